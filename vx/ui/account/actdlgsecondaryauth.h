// The portal's secondary authentication during a log-in: the portal asks
// for a code it sent the player (by mail, or from an authenticator when
// the request kind is 4). The dialog takes the code and whether to trust
// this computer from now on, hands both to the portal and closes when the
// log-in has its result; cancelling closes it at once.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    SECONDARY_AUTH_CHILD_PROMPT = 0,
    SECONDARY_AUTH_CHILD_HELP = 1,
    SECONDARY_AUTH_CHILD_LABEL = 2,
    SECONDARY_AUTH_CHILD_CODE = 3,
    SECONDARY_AUTH_CHILD_TRUST = 4,
    SECONDARY_AUTH_CHILD_SUBMIT = 5,
    SECONDARY_AUTH_CHILD_CANCEL = 6,
};

// Notification of the dialog to its parent: it is done (the log-in ended,
// or the player cancelled).
constexpr u32 SECONDARY_AUTH_NOTIFY_CLOSED = 6;

// The request kind that asks for an authenticator's code.
constexpr u32 SECONDARY_AUTH_KIND_AUTHENTICATOR = 4;
// Characters the code edit takes, and the most read from it.
constexpr u32 SECONDARY_AUTH_CODE_CHARS = 8;
constexpr u32 SECONDARY_AUTH_READ_CHARS = 16;
// Measured size.
constexpr float SECONDARY_AUTH_WIDTH = 400;
constexpr float SECONDARY_AUTH_HEIGHT = 200;

// The dialog: the create parameter is the portal request kind (u32).
int ActDlgSecondaryAuthProc(const FrameMsgHdr &hdr, void *msg, void *out);
