// The game's look of the engine's slider and scroll bar.
#pragma once

#include "engine/frame/framemsg.h"

// Frame style of a scroll bar that picks the second set of art (the
// engine's horizontal bar).
constexpr u32 UICTLSCROLL_STYLE_ALT = 0x2000;

int UiCtlSliderProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlScrollProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Art of the slider's track and thumb by enabled state.
u32 UiCtlSliderTrackArt(bool enabled);
u32 UiCtlSliderThumbArt(bool enabled);
// The arrow image of a scroll bar element (the engine's next or previous
// arrow) for the pressed element.
u32 UiCtlScrollArrowImage(u32 element, u32 pressed);
