// The re-authentication dialog: while playing, a service may ask the player
// to log in again. The dialog shows the log-in control (log-in container)
// with the account name of the session fixed and the security character
// name of the player, takes the password and logs in again through the
// network client, with a network-wait child while the request runs.
//
// The password lives only in the password edit and, for one call, in a
// credential record on the stack that is wiped after use.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    AUTH_CHILD_TITLE = 0,
    AUTH_CHILD_CONTAINER = 1,
    AUTH_CHILD_BTN_LOGIN = 2,
    AUTH_CHILD_BTN_CANCEL = 3,
    AUTH_CHILD_NET_WAIT = 4,
    AUTH_CHILD_ERROR_NOT_ALLOWED = 5, // log-in error 11
    AUTH_CHILD_ERROR_BUSY = 6,        // the server is busy: shown as error 247
    AUTH_CHILD_ERROR = 7,             // other log-in errors
};

// Notifications to the parent.
enum : u32 {
    AUTH_NOTIFY_DONE = 6,      // logged in again
    AUTH_NOTIFY_CANCELLED = 7, // the player gave up
};

// Text ids of the dialog.
enum : u32 {
    AUTH_TEXT_TITLE = 343,
    AUTH_TEXT_BTN_LOGIN = 344,
    AUTH_TEXT_BTN_CANCEL = 345,
};

// The log-in error that has a frame of its own.
constexpr u32 AUTH_ERROR_NOT_ALLOWED = 11;

// Styles of the container: the account (and, when the player's record
// names one, the security name) fixed, no remember box.
constexpr u32 AUTH_CONTAINER_STYLES_WITH_SECURITY = 0x7000;
constexpr u32 AUTH_CONTAINER_STYLES = 0x5000;

int ActDlgAuthProc(const FrameMsgHdr &hdr, void *msg, void *out);
