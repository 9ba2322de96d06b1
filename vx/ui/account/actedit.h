// The account edit screen: over the hidden pregame page, the player picks
// what to change about the account (the type page, whose choices depend on
// the account's kind) or asks for a password reset. The change pages of
// this build are panels that point to the account web page: moving on from
// the type page to a change page opens that page instead. The screen sends
// the e-mail change, the password change and the password reset for the
// pages that hold their fields, waits for the result with the network-wait
// dialog and shows it. It tells its parent when it closes (notification 6)
// and fades out, destroying itself when the fade ends.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Pages (states) of the screen.
enum : u32 {
    ACT_EDIT_STATE_READY = 0, // never shown: a page's forward link points here while it is ready
    ACT_EDIT_STATE_ADDRESS = 2,
    ACT_EDIT_STATE_PASSWORD = 3,
    ACT_EDIT_STATE_WEB_FIRST = 4, // 4 to 10: the web panel
    ACT_EDIT_STATE_WEB_LAST = 10,
    ACT_EDIT_STATE_EMAIL = 11,
    ACT_EDIT_STATE_RESET = 13,
    ACT_EDIT_STATE_RESET_WEB = 14,
    ACT_EDIT_STATE_TYPE = 15,
    ACT_EDIT_STATE_TYPE_NAME = 17,
    ACT_EDIT_STATE_TYPE_COIN_A = 18,
    ACT_EDIT_STATE_TYPE_COIN_B = 19,
    ACT_EDIT_STATE_TYPE_COIN_C = 20,
    ACT_EDIT_STATE_TYPE_WENDLE = 21,
    ACT_EDIT_STATES = 24,
};

// Children of the screen, by control code.
enum : i32 {
    ACT_EDIT_WEB = 1,
    ACT_EDIT_ADDRESS = 2,
    ACT_EDIT_BOTTOM_BAR = 3,
    ACT_EDIT_CANCEL = 7,
    ACT_EDIT_CHANGE = 8,
    ACT_EDIT_NEXT = 10,
    ACT_EDIT_PREV = 11,
    ACT_EDIT_RESET = 12,
    ACT_EDIT_TOP_BAR = 13,
    ACT_EDIT_EMAIL = 14,
    ACT_EDIT_PASSWORD = 15,
    ACT_EDIT_PASSWORD_RESET = 16,
    ACT_EDIT_TYPE_EXPLAIN = 17,
    ACT_EDIT_TYPE_NAME = 18,
    ACT_EDIT_TYPE_PASSWORD = 20,
    ACT_EDIT_TYPE_ADDRESS = 21,
    ACT_EDIT_BORDER = 22,
    ACT_EDIT_WENDLE_EXPLAIN = 23,
    ACT_EDIT_ROWS = 25,
    ACT_EDIT_ERROR = 28,
    ACT_EDIT_MESSAGE = 29,
    ACT_EDIT_WAIT_EMAIL = 32,    // 30 + the request kind it waits for
    ACT_EDIT_WAIT_RESET = 34,
    ACT_EDIT_WAIT_PASSWORD = 35,
};

// Frame style: open the password reset.
constexpr u32 ACT_EDIT_STYLE_RESET = 0x2000;
// Notification to the parent: the screen closes.
constexpr u32 ACT_EDIT_NOTIFY_CLOSED = 6;
// Notifications of the web panel to the screen: close (70) and the current
// page (71, param1 a u32 * the screen fills).
enum : u32 {
    ACT_EDIT_WEB_NOTIFY_CLOSE = 70,
    ACT_EDIT_WEB_NOTIFY_QUERY_STATE = 71,
};
// Messages of the screen and the web panel.
enum : u32 {
    ACT_EDIT_MSG_GET_STATE = 70,     // screen: -; u32 the page
    ACT_EDIT_WEB_MSG_GET_STATE = 72, // web panel: -; u32 the page it was told
};
// URL ids the screen opens: the account web page and the explanation's link.
constexpr u32 ACT_EDIT_URL_ACCOUNT = 17;
constexpr u32 ACT_EDIT_URL_WENDLE = 34;
// Password reset refusal that sends the player to the account web page.
constexpr u32 ACT_EDIT_ERROR_RESET_WEB = 84;

// Request fields the pages answer message 70 with (zeroed by the screen):
// the password change, and the password reset. The e-mail change takes the
// e-mail page's record (ActCrEmailRecord).
constexpr u32 ACT_EDIT_PAGE_MSG_GET_FIELDS = 70;
struct ActEditPasswordFields {
    char16_t oldPassword[101];
    char16_t newPassword[101];
};
struct ActEditResetFields {
    char16_t email[64];
};

// The type page a kind of account opens on.
u32 ActEditStateOfAccountKind(u32 accountKind);
// Where the type page leads after the player chose a radio button (its
// control code) on page `state`.
u32 ActEditTypeForwardLink(i32 buttonCode, u32 state);
// The page's title (text id, 0 for none) and form.
u32 ActEditTitleOf(u32 state);
const char16_t *ActEditFormOf(u32 state);

int ActEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The panels that point to the account web page.
int ActEditWebProc(const FrameMsgHdr &hdr, void *msg, void *out);
