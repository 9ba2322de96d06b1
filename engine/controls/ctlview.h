// The view: a scrolling container that shows one page frame, which may be
// larger than the view, through a clip frame, with an optional header above
// it and up to two scroll bars created and destroyed as the page's size
// requires. Control messages the view does not know go on to the page and
// the page's notifications come up from the view, so a window talks to a
// view as if it were the page; the view's own ids count down from
// 0x7fffffff to stay out of the page's way.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Styles.
constexpr u32 CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000;     // a short page sits at the bottom
constexpr u32 CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000;      // a narrow page sits at the right
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000; // horizontal bar at the bottom
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;  // vertical bar on the left
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000; // vertical bar on the right
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;   // horizontal bar at the top
constexpr u32 CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000;   // requested bars exist even when the page fits

// Child codes.
enum : i32 {
    CTL_VIEW_CHILD_CLIP = 0, // holds the page as its child 0
    CTL_VIEW_CHILD_HEADER = 1,
    CTL_VIEW_CHILD_SCROLL_H = 2,
    CTL_VIEW_CHILD_SCROLL_V = 3,
};

// Messages.
enum : u32 {
    CTL_VIEW_MSG_GET_HEADER = 0x7fffffff,        // FrameId out
    CTL_VIEW_MSG_GET_SCROLL_H = 0x7ffffffe,      // CtlViewScrollData out
    CTL_VIEW_MSG_QUERY_SCROLL_PROC = 0x7ffffffd, // FrameProc out; sent by the view to its own classes
    CTL_VIEW_MSG_GET_PAGE = 0x7ffffffc,          // FrameId out
    CTL_VIEW_MSG_GET_SCROLL_V = 0x7ffffffb,      // CtlViewScrollData out
    CTL_VIEW_MSG_SHOW_SCROLL_BARS = 0x7ffffffa,  // u32 in the argument: nonzero shows them
    CTL_VIEW_MSG_SCROLL_TO_RECT = 0x7ffffff9,    // MathRect in page coordinates
    CTL_VIEW_MSG_CREATE_HEADER = 0x7ffffff8,     // CtlViewPageSpec
    CTL_VIEW_MSG_SET_SCROLL_H = 0x7ffffff7,      // i32 position in the argument
    CTL_VIEW_MSG_SET_SCROLL_STEP = 0x7ffffff6,   // i32 step in the argument
    CTL_VIEW_MSG_SET_PAGE_CONTENT = 0x7ffffff5,  // CtlViewPageSpec
    CTL_VIEW_MSG_SET_SCROLL_V = 0x7ffffff4,      // i32 position in the argument
    CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3,       // flag in the argument
};

// Notification raised when a layout changed the page's size
// (CtlViewPageResized in the first parameter).
constexpr u32 CTL_VIEW_NOTIFY_PAGE_RESIZED = 0x7fffffff;

// A frame the view creates (the page or the header); the view adds 0x300.
struct CtlViewPageSpec {
    u32 styles;
    FrameProc proc;
    void *param;
};

// One scroll bar's state; all zero when the bar does not exist.
struct CtlViewScrollData {
    i32 page;
    i32 min;
    i32 max;
    i32 position;
};

struct CtlViewPageResized {
    MathVec2 sizeBefore;
    CtlViewScrollData scrollHBefore;
    CtlViewScrollData scrollVBefore;
    MathVec2 sizeAfter;
    CtlViewScrollData scrollHAfter;
    CtlViewScrollData scrollVAfter;
};

constexpr i32 CTL_VIEW_DEFAULT_SCROLL_STEP = 32;

int CtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The clip frame between the view and the page.
int CtlViewClipProc(const FrameMsgHdr &hdr, void *msg, void *out);

FrameId CtlViewGetHeader(FrameId viewId);
void CtlViewGetScrollData2(FrameId viewId, CtlViewScrollData *data);
FrameId CtlViewGetPage(FrameId viewId);
void CtlViewGetScrollData3(FrameId viewId, CtlViewScrollData *data);
void CtlViewShowScrollBars(FrameId viewId, u32 show);
void CtlViewScrollToRect(FrameId viewId, const MathRect &rect);
void CtlViewCreateHeader(FrameId viewId, const CtlViewPageSpec &desc);
void CtlViewSetScroll2(FrameId viewId, i32 position);
void CtlViewSetScrollStep(FrameId viewId, i32 step);
void CtlViewSetPageContent(FrameId viewId, const CtlViewPageSpec &desc);
void CtlViewSetScroll3(FrameId viewId, i32 position);
void CtlViewShowHeader(FrameId viewId, int show);
