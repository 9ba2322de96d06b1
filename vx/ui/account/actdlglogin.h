// The log-in dialog and the log-in control it holds.
//
// The control takes the account name (typed, with a regional service
// suffix shown after it), the password, the choice to remember the account
// and the security character name. The dialog checks the account name,
// starts the log-in through the network client, shows a network-wait child
// while the request runs and reports the reply to its parent frame, which
// may be any frame: the log-in screen or a dialog of the game.
//
// The password lives only in the password edit and, for the length of one
// call, in a credential record on the stack, which is wiped after use; it is
// never logged. The password edit is a password box, so an event recording
// keeps only '*' for what is typed into it.
//
// The same container and control serve the re-authentication dialog
// (actdlgauth.h).
#pragma once

#include <cstddef>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/net/cli/gclogin.h"

// --- The log-in dialog ---------------------------------------------------------------

// What notification 6 of the dialog carries: the 344-byte reply of the
// network client and the e-mail validation status last received.
struct LoginDialogResult {
    const GcLoginRecord *reply;
    u32 emailStatus;
};

// Messages of the log-in dialog.
enum : u32 {
    // const char16_t *password: log in with the typed account and security
    // names and this password.
    LOGIN_DIALOG_MSG_LOGIN = 70,
    LOGIN_DIALOG_MSG_CLEAR = 71,           // empties account name and password
    LOGIN_DIALOG_MSG_CLEAR_PASSWORD = 72,  // empties the password
    LOGIN_DIALOG_MSG_GET_CREDENTIALS = 73, // LoginCredentials * out
};

// Notifications of the log-in dialog to its parent.
enum : u32 {
    LOGIN_DIALOG_NOTIFY_LOGGED_IN = 6,   // const LoginDialogResult *
    LOGIN_DIALOG_NOTIFY_CREATE = 7,      // the create-account button was pressed
    LOGIN_DIALOG_NOTIFY_SECOND_AUTH = 10, // the portal's request kind
};

// Children of the log-in dialog, by control code.
enum : i32 {
    LOGIN_CHILD_CONTAINER = 1,
    LOGIN_CHILD_BTN_LOGIN = 2,
    LOGIN_CHILD_BTN_CREATE = 3,
    LOGIN_CHILD_DRP_TERRITORY = 4,
    LOGIN_CHILD_TXT_TERRITORY = 5,
    LOGIN_CHILD_BTN_FORGOT = 6,
    LOGIN_CHILD_URL_SUPPORT = 8,
    LOGIN_CHILD_BTN_NET_DIAG = 9,
    LOGIN_CHILD_ERROR_BUSY = 10, // the server is busy: shown as error 247
    LOGIN_CHILD_NET_WAIT = 11,
    LOGIN_CHILD_ERROR = 12, // other log-in errors, an invalid account name
};

// Log-in errors the dialog treats apart.
enum : u32 {
    LOGIN_ERROR_SERVER_BUSY = 3039,
    LOGIN_ERROR_SHOWN_BUSY = 247,
    LOGIN_ERROR_LOGOUT = 8,
};

// Text ids of the dialog.
enum : u32 {
    LOGIN_TEXT_BTN_LOGIN = 173,
    LOGIN_TEXT_BTN_CREATE = 174,
    LOGIN_TEXT_BTN_FORGOT = 177,
    LOGIN_TEXT_BTN_NET_DIAG = 82770,
    LOGIN_TEXT_TERRITORY = 47364,
    LOGIN_TEXT_BAD_ACCOUNT = 1276, // its parameter: the name with bad characters as '#'
};

// URL ids the dialog and the control open.
enum : u32 {
    LOGIN_URL_FORGOT = 11,
    LOGIN_URL_SUPPORT_ROW = 13, // the help-link row of "UrlSupport"
    LOGIN_URL_SECURITY = 15,
};

// The territory drop list's rows: the row's text, the territory it stands
// for and the login territory sent to the control.
struct LoginTerritoryRow {
    u32 textId;
    u32 territory;
    u32 value;
};
constexpr u32 LOGIN_TERRITORY_ROWS = 3;
const LoginTerritoryRow &LoginGetTerritoryRow(u32 row);

// The dialog: the create parameter is an account name or null. The account
// field is filled from the "email" switch, else this name, else the
// remembered account, the first that is not empty.
int ActDlgLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The log-in reply (net event 14) as the dialog handles it.
void LoginDialogOnAccountLogin(FrameId dialog, const GcLoginRecord *reply);
// Chooses the territory row for the text language (on create and on a
// language change) and shows the drop list where it matters.
void LoginDialogSelectTerritory(FrameId dialog, u32 language);

// Names of a log-in control's fields at creation; either may be null.
struct LoginAccountNames {
    const char16_t *account;
    const char16_t *security;
};
// The remembered account: with the flag preference "EmailAddress" set, the
// string preferences "Email" and "SecurityCharacterName", else none; the
// "email" and "character" switches, when given, replace them.
LoginAccountNames LoginGetRememberedAccount();

// --- The log-in page container ---------------------------------------------------------

// A page control with one page, the log-in control, made with the
// container's create parameter (const LoginAccountNames *) and the
// container's styles masked with LOGIN_CTL_STYLE_MASK. The log-in control's
// messages are passed on to the page; its can-log-in notification comes out
// as the container's notification 6.
int LoginPageContainerProc(const FrameMsgHdr &hdr, void *msg, void *out);
constexpr u32 LOGIN_CONTAINER_TAB_TEXT = 89218;

// --- The log-in control ----------------------------------------------------------------

// The credential record (572 bytes), zeroed and filled by message 1070.
struct LoginCredentials {
    char16_t account[64];   // with the regional suffix
    char16_t password[202]; // at most LOGIN_PASSWORD_CHARS characters are kept
    char16_t security[20];
};
static_assert(sizeof(LoginCredentials) == 572, "the credential record is 572 bytes");
static_assert(offsetof(LoginCredentials, password) == 128, "the password lies at 128");
static_assert(offsetof(LoginCredentials, security) == 532, "the security name lies at 532");

// Characters of the password that are kept and sent, and that the edit takes.
constexpr u32 LOGIN_PASSWORD_CHARS = 101;
constexpr u32 LOGIN_PASSWORD_EDIT_CHARS = 404;
constexpr u32 LOGIN_ACCOUNT_CHARS = 64;
constexpr u32 LOGIN_SECURITY_CHARS = 20;

// Messages of the log-in control; the container passes them on.
enum : u32 {
    LOGIN_CTL_MSG_GET_CREDENTIALS = 1070, // LoginCredentials * out
    LOGIN_CTL_MSG_CLEAR = 1071,           // password and account name
    LOGIN_CTL_MSG_CLEAR_PASSWORD = 1072,
    LOGIN_CTL_MSG_CAN_LOG_IN = 1073,     // u32 out
    LOGIN_CTL_MSG_FOCUS_ACCOUNT = 1074,
    LOGIN_CTL_MSG_FOCUS_FIRST = 1075,    // the account edit when empty and enabled, else the password
    LOGIN_CTL_MSG_SET_TERRITORY = 1076,  // login territory 0..2 as the value
};
// The control's notification: whether a log-in may start (the value).
constexpr u32 LOGIN_CTL_NOTIFY_CAN_LOG_IN = 6;

// Frame styles of the log-in control.
enum : u32 {
    LOGIN_CTL_STYLE_ACCOUNT_FIXED = 0x1000,
    LOGIN_CTL_STYLE_SECURITY_FIXED = 0x2000,
    LOGIN_CTL_STYLE_NO_REMEMBER = 0x4000,
};
constexpr u32 LOGIN_CTL_STYLE_MASK = 0x17000;

// Children of the log-in control, by control code.
enum : i32 {
    LOGIN_CTL_TXT_ACCOUNT = 0,
    LOGIN_CTL_EDIT_ACCOUNT = 1,
    LOGIN_CTL_BTN_REMEMBER = 2,
    LOGIN_CTL_TXT_PASSWORD = 3,
    LOGIN_CTL_EDIT_PASSWORD = 4,
    LOGIN_CTL_TXT_SECURITY_TITLE = 5,
    LOGIN_CTL_TXT_SECURITY_DESC = 6,
    LOGIN_CTL_EDIT_SECURITY = 7,
};

// The control: the create parameter is const LoginAccountNames * or null.
int ActCtlLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- The account-name edit -------------------------------------------------------------

// Login territories a player may choose; LOGIN_TERRITORY_NONE is none.
constexpr u32 LOGIN_TERRITORIES = 3;
constexpr u32 LOGIN_TERRITORY_NONE = 3;

// Kinds of the regional suffix.
enum : u32 {
    LOGIN_SUFFIX_KOREA = 1,
    LOGIN_SUFFIX_TAIWAN = 3,
    LOGIN_SUFFIX_JAPAN = 4,
    LOGIN_SUFFIX_CHINA_FIRST = 5,
    LOGIN_SUFFIX_CHINA_SECOND = 6,
    LOGIN_SUFFIX_NONE = 7,
};
// The suffix text of a kind: an at sign and the regional service's name.
const char16_t *LoginSuffixText(u32 kind);

// Messages of the account-name edit.
enum : u32 {
    LOGIN_ACCOUNT_MSG_GET_TEXT = 82,      // const LoginAccountText *: typed text and suffix
    LOGIN_ACCOUNT_MSG_SET_TERRITORY = 83, // login territory below LOGIN_TERRITORIES as the value
};
struct LoginAccountText {
    u32 chars; // the buffer's size, terminator included
    char16_t *buffer;
};
// The suffix child of the edit.
constexpr i32 LOGIN_ACCOUNT_CHILD_SUFFIX = 0;
constexpr u32 LOGIN_ACCOUNT_SUFFIX_COLOR = 0x60FFFFFF;

// A single-line edit without white space that shows the regional suffix
// after the typed name and marks the characters an account name cannot
// hold.
int LoginAccountEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The suffix kind the edit shows now (LOGIN_SUFFIX_NONE for none).
u32 LoginAccountEditGetSuffix(FrameId edit);
