// The account creation screen: a wizard over the hidden pregame page. Its
// start page offers the creation; the e-mail page takes the address and the
// password; "BtnCreate" sends the creation request to the authentication
// server and shows the result. Which children show depends on the page (the
// state of the screen's UiInterfaceState); the table of children names each
// child's pages. The screen tells its parent when it closes (notification 6)
// and fades out, destroying itself when the fade ends.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Pages (states). State 0 is never shown: the e-mail page's forward link
// points at it to mark the page ready for the request.
enum : u32 {
    ACT_CREATE_STATE_READY = 0,
    ACT_CREATE_STATE_START = 1,
    ACT_CREATE_STATE_EMAIL = 2,
    ACT_CREATE_STATES = 3,
};

// Children of the screen, by control code.
enum : i32 {
    ACT_CREATE_BOTTOM_BAR = 0,
    ACT_CREATE_EMAIL = 4,
    ACT_CREATE_CANCEL = 6,
    ACT_CREATE_CREATE = 7,
    ACT_CREATE_LOGIN = 8,
    ACT_CREATE_NEXT = 10,
    ACT_CREATE_PREV = 12,
    ACT_CREATE_TOP_BAR = 13,
    ACT_CREATE_ROWS = 14,
    ACT_CREATE_WAIT = 15,
    ACT_CREATE_ERROR = 17,
    ACT_CREATE_MESSAGE = 18,
};

// Notification to the parent: the screen closes.
constexpr u32 ACT_CREATE_NOTIFY_CLOSED = 6;
// Notification of the start page: the player chose to create an account
// (value 1).
constexpr u32 ACT_CREATE_NOTIFY_MODE = 8;
// Children of the start page.
enum : i32 {
    ACT_CREATE_LOGIN_BORDER = 1,
    ACT_CREATE_LOGIN_CREATE = 3,
    ACT_CREATE_LOGIN_BANNER = 4,
    ACT_CREATE_LOGIN_HEADER = 6,
};
constexpr u32 ACT_CREATE_BANNER_FILE = 192400; // 512 x 64

// Messages of the screen that tell what it shows.
enum : u32 {
    ACT_CREATE_MSG_GET_STATE = 70,     // -; u32 the page
    ACT_CREATE_MSG_GET_TERRITORY = 71, // -; i32
};

// The screen: the create parameter points at the territory (i32) or is
// null; -1 counts as 0.
int ActCreateProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Its start page ("ActCreate-CreateLogin").
int ActCreateLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);
