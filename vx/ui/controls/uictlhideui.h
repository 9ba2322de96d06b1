// The hide-interface button and the fading panel that holds it.
//
// The button is a check button. While checked it waits one second without
// input, counts ten seconds down in its caption, then hides the mouse
// cursor and blocks mouse input until the player touches a key or the
// mouse, which brings both back and starts the one-second wait again. At
// most one exists: creating another destroys the first one's frame.
//
// The fading panel rests half transparent and turns opaque while the mouse
// is over it or anything inside it.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Own message of the hide-interface button: on (non-zero value) or off, as
// checking or unchecking it does.
constexpr u32 UICTLHIDEUI_MSG_SET_ACTIVE = 71;
// The caption's text.
constexpr u32 UICTLHIDEUI_TEXT_CAPTION = 50513;
// The wait before the countdown, and the countdown, in seconds.
constexpr float UICTLHIDEUI_WAIT_SECONDS = 1.0f;
constexpr i32 UICTLHIDEUI_COUNT_SECONDS = 10;

int UiCtlHideUiProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The fading panel's resting opacity and its fade time.
constexpr float UICTLFADE_REST_OPACITY = 0.7f;
constexpr float UICTLFADE_SECONDS = 0.2f;

int UiCtlFadePanelProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Inside the interface and tests ---------------------------------------------------
// The frame of the hide-interface button that exists, or 0; whether it is
// counting, and the whole seconds left.
FrameId IUiCtlHideUiGetInstance();
bool IUiCtlHideUiIsCounting();
i32 IUiCtlHideUiGetSeconds();
