// Small controls of the game's windows: the stat control (a name beside a
// framed value, for character statistics and similar rows), the titled
// panel (a title band across the top of a frame with the frame's title in
// it), the plus button (a small "+" button that raises a value) and the
// interface label (a text in the controls' text style).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Own messages of UiCtlStatProc.
enum : u32 {
    UICTLSTAT_MSG_SET_NAME = 70,  // const char16_t *coded text (must be given)
    UICTLSTAT_MSG_SET_TEXT = 71,  // const char16_t *coded text (must be given)
    UICTLSTAT_MSG_SET_VALUE = 72, // i32 value as the argument
};

// Children of the stat control, by control code.
enum : i32 {
    UICTLSTAT_CHILD_NAME = 0,
    UICTLSTAT_CHILD_VALUE = 1,
};

// Text ids of the stat control's number: zero and up, and below zero (shown
// with the number's magnitude).
constexpr u32 UICTLSTAT_TEXT_NUMBER = 4;
constexpr u32 UICTLSTAT_TEXT_NEGATIVE = 5;
// The narrowest a value box is measured.
constexpr float UICTLSTAT_VALUE_MIN_WIDTH = 23.0f;
// Space between the name and the value box.
constexpr float UICTLSTAT_GAP = 5.0f;
// Art of the titled panel's band.
constexpr u32 UICTLTITLED_ART_FILE = 134732;
// Height of the titled panel's band, taken from the frame's top.
constexpr float UICTLTITLED_BAND = 20.0f;

int UiCtlStatProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The stat control's value: a text in a plain panel.
int UiCtlStatValueProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlTitledPanelProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlPlusBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlInterfaceTextProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The coded text message UICTLSTAT_MSG_SET_VALUE shows for a value.
const char16_t *UiCtlStatValueText(i32 value);
