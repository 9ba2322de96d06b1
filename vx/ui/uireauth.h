// The re-authentication panel: stands in a window whose service needs the
// player to log in again, explains this and offers a button that opens the
// log-in retry frame. The button stays disabled while the retry frame is
// open, so a second retry frame can never be opened over the first.
//
// The panel holds no text input of its own: the account's secret is typed
// into the log-in dialog inside the retry frame, which handles it as the
// log-in screen does.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the panel, by control code.
enum : i32 {
    UI_REAUTH_BUTTON = 0,
    UI_REAUTH_LABEL = 1,
    UI_REAUTH_RETRY = 2, // while the log-in retry frame is open
};

// Text ids of the button and the explanation.
constexpr u32 UI_REAUTH_TEXT_BUTTON = 485;
constexpr u32 UI_REAUTH_TEXT_LABEL = 484;

int UiReauthProc(const FrameMsgHdr &hdr, void *msg, void *out);
