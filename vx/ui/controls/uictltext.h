// Two text skins (a caption and a shy text that fades away while the mouse
// is over a sibling) and the divider line control.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"

enum : u32 {
    UICTLCAPTION_STYLE_PADDED = 0x20000,  // half a line above and below
    UICTLDIVIDER_STYLE_LIGHT = 0x1000,    // the lighter plain line
    UICTLDIVIDER_STYLE_ORNATE = 0x2000,
    UICTLDIVIDER_STYLE_VERTICAL = 0x4000,
};

// Own message of UiCtlTextShyProc: the child code of the watched sibling as
// the value (-1 for none).
constexpr u32 UICTLSHY_MSG_SET_WATCHED = 78;
// Opacity while the mouse is over the watched sibling, and the fade times.
constexpr float UICTLSHY_OPACITY = 0.2f;
constexpr float UICTLSHY_FADE_OUT_SECONDS = 0.2f;
constexpr float UICTLSHY_FADE_IN_SECONDS = 0.6f;

int UiCtlCaptionProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlTextShyProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlDividerProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The divider's insets (left, bottom, right, top) for its styles and the
// size of one pixel.
MathRect UiCtlDividerInsets(u32 styles, float pixel);
