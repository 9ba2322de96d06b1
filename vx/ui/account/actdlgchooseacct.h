// The choice among the game accounts of a portal log-in: when the portal
// user holds several game accounts, the log-in frame lists them, sorted by
// name, and the player picks one. OK stays disabled for the account the
// game is already logged in with, and after the choice is made (a choice is
// made once).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    CHOOSE_ACCT_CHILD_TEXT = 0,
    CHOOSE_ACCT_CHILD_LIST = 1,
    CHOOSE_ACCT_CHILD_CANCEL = 2,
    CHOOSE_ACCT_CHILD_OK = 3,
};

// Notifications of the dialog to its parent.
enum : u32 {
    CHOOSE_ACCT_NOTIFY_CHOSEN = 6, // const char16_t * the account name, valid during the call
    CHOOSE_ACCT_NOTIFY_CANCELLED = 7,
};

// Children of an item.
enum : i32 {
    CHOOSE_ACCT_ITEM_HIGHLIGHT = 0,
    CHOOSE_ACCT_ITEM_NAME = 1,
};
// Notifications of an item to the list: a press selects it, a double
// click chooses it.
enum : u32 {
    CHOOSE_ACCT_ITEM_NOTIFY_SELECT = 7,
    CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK = 8,
};
constexpr float CHOOSE_ACCT_ITEM_HEIGHT = 32;
// The name colours of an item that is not selected and of one that is.
constexpr u32 CHOOSE_ACCT_COLOR_NAME = 0xFFF0F0F0;
constexpr u32 CHOOSE_ACCT_COLOR_SELECTED = 0xFFFFEAB8;

// The dialog: no create parameter; the names are the portal's
// (GcGetPortalAccounts).
int ActDlgChooseAcctProc(const FrameMsgHdr &hdr, void *msg, void *out);
// An item of the list: the create parameter is the account name. It answers
// the vendor name sort's message (VN_NAME_ITEM_MSG_GET_NAME).
int ActDlgChooseAcctItemProc(const FrameMsgHdr &hdr, void *msg, void *out);
