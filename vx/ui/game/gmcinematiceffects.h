// The cinematic effects: the frame over the game view (its child 1, layer
// 5) that shows what the cinematic client asks for while a cut scene runs:
// black letterbox bars above and below, a skip button with the count of
// players who voted to skip, the script's captions in the lower bar, title
// labels, and a full-screen colour that fades in and out. Created with
// GM_CINEMATIC_STYLE_BLACK (the map opens with a cinematic), the screen
// starts black.
//
// The cinematic client is the only sender of its UI messages; their
// payloads are its own records and are trusted as such, but the texts and
// numbers in them come from the server's script and are checked here.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_CINEMATIC_CHILD_BUTTON_SKIP = 0,
    GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM = 1,
    GM_CINEMATIC_CHILD_IMAGE_BAR_TOP = 2,
    GM_CINEMATIC_CHILD_OVERLAY = 3,
    GM_CINEMATIC_CHILD_TITLE = 4,
    GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT = 5,
    GM_CINEMATIC_CHILD_CAPTION = 6,
};

// The frame's style that starts it with a black screen.
constexpr u32 GM_CINEMATIC_STYLE_BLACK = 0x1000;
// The caption's timer.
constexpr u32 GM_CINEMATIC_TIMER_CAPTION = 0;
// How long the screen takes to clear when the cinematic ends.
constexpr float GM_CINEMATIC_END_FADE_SECONDS = 0.5f;
// The black of the bars and of the waiting screen.
constexpr u32 GM_CINEMATIC_BLACK = 0xFF000000;
// The letterbox's shape: the picture between the bars is this many times
// as wide as high, the bars together at least an eighth of the screen's
// height and at most half of it.
constexpr float GM_CINEMATIC_ASPECT = 1.85f;
// The developer's key that toggles the bars (with Ctrl and Shift).
constexpr u32 GM_CINEMATIC_KEY_BARS = 66;

int GmCinematicEffectsProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The height of each letterbox bar on a screen of the size.
float GmCinematicBarHeight(float screenWidth, float screenHeight);
// The bars as insets {left, bottom, right, top} of the current screen.
void GmCinematicGetBarRect(MathRect *out);
