// Two value controls.
//
// The slider picks a whole value inside a range: the thumb is dragged along
// the track, steps toward the pointer while the track is held, or moves by
// one value per arrow key; the parent hears the press, every change of the
// value made by the user and the release.
//
// The progress bar shows a current value against a maximum as a filled bar
// (horizontal, or vertical when taller than wide) with an optional text: the
// caller's coded text, or the automatic "%u%%" or "%u / %u". It can count up
// or down by itself at a rate and tell its parent when it gets there.
//
// Both draw their parts through prepaint requests and messages to their own
// classes, so that a skin above them can draw them its own way; the defaults
// are solid greys.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// --- Slider ------------------------------------------------------------------------

constexpr u32 CTL_SLIDER_STYLE_VERTICAL = 0x2000; // else horizontal

// Prepaint elements.
enum : u32 {
    CTL_SLIDER_ELEMENT_TRACK = 1,
    CTL_SLIDER_ELEMENT_THUMB = 2,
};

enum : u32 {
    CTL_SLIDER_MSG_SET_RANGE = 70,     // const CtlSliderRange *
    CTL_SLIDER_MSG_SET_VALUE = 71,     // i32 value in the argument, inside the range; no notification
    CTL_SLIDER_MSG_GET_VALUE = 72,     // i32 out
    CTL_SLIDER_MSG_QUERY_METRICS = 73, // CtlSliderMetrics out; sent by the slider to its own classes
};

enum : u32 {
    CTL_SLIDER_NOTIFY_PRESS = 6,   // left button pressed; 0
    CTL_SLIDER_NOTIFY_CHANGE = 7,  // value changed by the user; the new value
    CTL_SLIDER_NOTIFY_RELEASE = 8, // left button released; the final value
};

// Also the create parameter (a pointer to one, or null for {0, 1}). A range
// without width, max not above min, counts as {min, min + 1}.
struct CtlSliderRange {
    i32 min;
    i32 max;
};

struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};

// The content layers of the track and of the thumb.
constexpr u32 CTL_SLIDER_LAYER_TRACK = 4;
constexpr u32 CTL_SLIDER_LAYER_THUMB = 5;

int CtlSliderProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Progress bar ------------------------------------------------------------------

enum : u32 {
    CTL_PROGRESS_STYLE_TEXT_PERCENT = 0x2000, // "%u%%" of current x 100 / max; wins over the count
    CTL_PROGRESS_STYLE_TEXT_COUNT = 0x4000,   // "%u / %u" of current and max
    CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000,
};

// Prepaint element of the filled part.
constexpr u32 CTL_PROGRESS_ELEMENT_BAR = 1;

enum : u32 {
    CTL_PROGRESS_MSG_GET_CURRENT = 70, // u32 out
    CTL_PROGRESS_MSG_GET_MAX = 71,     // u32 out
    CTL_PROGRESS_MSG_SET_CURRENT = 72, // u32 value in the argument
    CTL_PROGRESS_MSG_SET_RATE = 73,    // const float *: increments per second, negative counts down, 0 stops
    CTL_PROGRESS_MSG_SET_MAX = 74,     // u32 value in the argument
    CTL_PROGRESS_MSG_SET_PERCENT = 75, // u32 percentage of the maximum in the argument
    CTL_PROGRESS_MSG_SET_TEXT = 76,    // coded text, or null to drop it; not with an automatic text
    CTL_PROGRESS_MSG_TEXT = 77,        // const FrameTextMsg *: adds the bar's text
    CTL_PROGRESS_MSG_DRAW = 78,        // const CtlProgressDraw *: draws the bar
    CTL_PROGRESS_MSG_INVALIDATE = 79,  // mask in the argument: 3 the bar, 4 the text
};

enum : u32 {
    CTL_PROGRESS_NOTIFY_DONE = 6, // automatic counting reached the maximum or 0; 0
};

// What the bar sends itself to be drawn: the paint record's first words,
// then the values and the text to show (null for none).
struct CtlProgressDraw {
    u32 layers;
    float width;
    float height;
    float frameRect[4];
    u32 current;
    u32 max;
    const char16_t *text;
};

int CtlProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Taller than wide; the rectangle must be valid.
bool CtlProgressRectIsVertical(const MathRect &rect);
// Turns a vertical rectangle {x0, y0, x1, y1} into the horizontal
// {y0, -x1, y1, -x0} the bar is built in.
void CtlProgressRotateRect(MathRect *rect);
// Gives each model the world transform that turns the horizontal bar back
// upright (x to -y, y to x).
void CtlProgressRotateModels(u32 count, const HGrModel *models);
// Sets the counting rate.
int CtlProgressSet(FrameId frameId, float incrementsPerSecond);
// The automatic texts (UTF-16, terminated) for the values, into a buffer of
// `chars` units.
void CtlProgressPercentText(char16_t *dest, u32 chars, u32 current, u32 max);
void CtlProgressCountText(char16_t *dest, u32 chars, u32 current, u32 max);
