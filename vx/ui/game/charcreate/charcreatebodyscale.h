// The body scale of character creation ("BodyScale", shown in the body
// state): a label and a slider over the character's height, -8 to 7, with
// a marker beside it. Moving the slider sets the height in the creation
// context; the slider follows the height when it changes elsewhere. The
// slider stands beside the character's head on screen: every animation
// tick the page asks the model frame for the creation model's vertical
// screen extent, moves the slider beside the top of it when the head has
// moved noticeably (or the slider is nearly gone, or the page was laid out
// anew), and fades it out while the head is off screen. The slider stands
// upright, the tallest height at the top.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the page.
enum : i32 {
    CR_BODY_SCALE_CHILD_LABEL = 0,
    CR_BODY_SCALE_CHILD_SLIDER = 1,
    CR_BODY_SCALE_CHILD_MARKER = 2,
};
// The slider's range: the signed 4-bit height.
constexpr i32 CR_BODY_SCALE_MIN = -8, CR_BODY_SCALE_MAX = 7;
// The slider moves when the head has moved more than this (screen units),
// or when the slider has faded below CR_BODY_SCALE_REPLACE_OPACITY.
constexpr float CR_BODY_SCALE_MOVE = 0.1f;
constexpr float CR_BODY_SCALE_REPLACE_OPACITY = 0.2f;
constexpr float CR_BODY_SCALE_FADE_SECONDS = 0.25f;
// The slider's left edge lies this far right of the head; it is centred
// on the head's height.
constexpr float CR_BODY_SCALE_GAP = 40;

// The head's point in -1..1 screen units, y upward, from the creation
// model's vertical screen extent {lower y, upper y} as the model frame
// reports it; (0, 0), not seen, when the extent is (0, 0).
MathVec2 CrBodyScaleHeadPoint(const float extent[2]);

// Where the slider of `size` goes in a page of `page` size for a head
// point in -1..1 screen units; both run upward, as frame positions do.
MathVec2 CrBodyScaleSliderPos(const MathVec2 &head, const MathVec2 &page, const MathVec2 &size);

// The page; its create parameter is the creation context.
int CrBodyScaleProc(const FrameMsgHdr &hdr, void *msg, void *out);
