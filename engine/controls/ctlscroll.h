// The scroll bar: an integer position inside a range with a page size, on a
// vertical or horizontal axis, drawn as two arrows, the track on either side
// of the thumb, and the thumb.
//
// The bar never moves its own position in answer to the user: it reports
// what the user asked for (one step, one page, a new position) to its parent
// as notifications, and the parent sets the position back with
// CTL_SCROLL_MSG_SET_POS. A skin class above the bar draws the elements
// through the prepaint requests and answers the metrics query.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Styles.
constexpr u32 CTL_SCROLL_STYLE_HORIZONTAL = 0x2000;  // horizontal axis, else vertical
constexpr u32 CTL_SCROLL_STYLE_REVERSED = 0x4000;    // larger positions toward the top or left
constexpr u32 CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000; // only the arrows; the length is not stretched

// Elements: the prepaint element ids and the pressed element.
enum : u32 {
    CTL_SCROLL_ELEMENT_NONE = 0,
    CTL_SCROLL_ELEMENT_ARROW_NEXT = 1,
    CTL_SCROLL_ELEMENT_ARROW_PREV = 2,
    CTL_SCROLL_ELEMENT_TRACK_NEXT = 3,
    CTL_SCROLL_ELEMENT_TRACK_PREV = 4,
    CTL_SCROLL_ELEMENT_THUMB = 5,
};

// Messages.
enum : u32 {
    CTL_SCROLL_MSG_QUERY_METRICS = 70, // CtlScrollMetrics out; sent by the bar to its own classes
    CTL_SCROLL_MSG_GET_ELEMENT = 71,   // u32 out: the pressed element
    CTL_SCROLL_MSG_GET_PAGE = 72,      // u32 out
    CTL_SCROLL_MSG_GET_POS = 73,       // i32 out
    CTL_SCROLL_MSG_GET_RANGE = 74,     // CtlScrollRange out
    CTL_SCROLL_MSG_ANIMATE = 75,       // i32 distance in the argument: animated scroll over 0.25 s
    CTL_SCROLL_MSG_ENSURE_VISIBLE = 76, // CtlScrollRange span, max excluded
    CTL_SCROLL_MSG_SET_PAGE = 77,      // u32 page in the argument
    CTL_SCROLL_MSG_SET_POS = 78,       // i32 position in the argument; no notification
    CTL_SCROLL_MSG_SET_RANGE = 79,     // CtlScrollRange
};

// Notifications to the parent (the new position in the first parameter of
// CTL_SCROLL_NOTIFY_POSITION).
enum : u32 {
    CTL_SCROLL_NOTIFY_LINE_NEXT = 6,
    CTL_SCROLL_NOTIFY_LINE_PREV = 7,
    CTL_SCROLL_NOTIFY_PAGE_NEXT = 8,
    CTL_SCROLL_NOTIFY_PAGE_PREV = 9,
    CTL_SCROLL_NOTIFY_POSITION = 10,
};

struct CtlScrollRange {
    i32 min;
    i32 max; // included, except in an ensure-visible span
};

// The skin's answer to CTL_SCROLL_MSG_QUERY_METRICS; 0 means the default
// (breadth 12, minimum length 24).
struct CtlScrollMetrics {
    float breadth;
    float arrowLength;
};

// The content layers of the arrows and track, and of the thumb alone.
constexpr u32 CTL_SCROLL_LAYER_FRAME = 4;
constexpr u32 CTL_SCROLL_LAYER_THUMB = 5;

int CtlScrollProc(const FrameMsgHdr &hdr, void *msg, void *out);

CtlScrollRange CtlScrollGetRange(FrameId frameId);
// True when the page is smaller than the range.
bool CtlScrollIsNeeded(FrameId frameId);

// The pure arithmetic of the bar, shared with its tests.
// Thumb length and units per position for a track of length trackLength.
void CtlScrollThumbMetrics(float trackLength, u32 page, i32 rangeLength, float *thumbLength, float *unitsPerPos);
// The position clamped to the range and page.
i32 CtlScrollClampPos(i32 pos, u32 page, const CtlScrollRange &range);
// The share of an animated scroll done after t seconds (t in [0, 0.25]).
float CtlScrollAnimProgress(float t);
