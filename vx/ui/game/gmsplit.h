// The two small dialogs that ask for an amount before an operation: the
// gold split dialog (how much gold to drop, deposit or withdraw) and the
// item split dialog (how many of a stack to drop, move or offer). The
// window that needs the amount creates one as its child and pushes
// UiCtlDlgProc on it; the dialog reports the confirmed amount with
// GM_SPLIT_NOTIFY_CHOSEN and destroys itself on confirm and on cancel.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// The confirmed amount, to the creator: the gold (param1) of a gold split,
// a const GmItemSplitChosen * (param1) of an item split.
constexpr u32 GM_SPLIT_NOTIFY_CHOSEN = 6;

// --- Gold split -----------------------------------------------------------------------

// Frame styles: the limit of the amount (neither: the character's gold).
enum : u32 {
    GM_GOLD_SPLIT_STYLE_DEPOSIT = 0x1000,
    GM_GOLD_SPLIT_STYLE_WITHDRAW = 0x2000,
};
// Create record: coded texts, valid during the creation.
struct GmGoldSplitCreate {
    const char16_t *prompt;
    const char16_t *confirm;
};
enum : i32 {
    GM_GOLD_SPLIT_CHILD_PROMPT = 0,
    GM_GOLD_SPLIT_CHILD_EDIT = 1, // the gold and platinum edit
    GM_GOLD_SPLIT_CHILD_MAX = 2,
    GM_GOLD_SPLIT_CHILD_OK = 3,
    GM_GOLD_SPLIT_CHILD_CANCEL = 4,
};
int GmGoldSplitProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Item split -----------------------------------------------------------------------

// Create record: the item (nonzero, a stack of more than one) and coded
// texts valid during the creation.
struct GmItemSplitCreate {
    u32 itemId;
    const char16_t *confirm;
    const char16_t *prompt;
};
struct GmItemSplitChosen {
    u32 itemId;
    u32 quantity;
};
// Messages: the inventory place the creator keeps with the dialog.
enum : u32 {
    GM_ITEM_SPLIT_MSG_GET_SLOT = 70, // -; u32[2] (the out pointer is required)
    GM_ITEM_SPLIT_MSG_SET_SLOT = 71, // const u32[2]; -
};
enum : i32 {
    GM_ITEM_SPLIT_CHILD_PROMPT = 0,
    GM_ITEM_SPLIT_CHILD_VALUE = 1,
    GM_ITEM_SPLIT_CHILD_SPINNER = 2,
    GM_ITEM_SPLIT_CHILD_OK = 3,
    GM_ITEM_SPLIT_CHILD_MAX = 4,
    GM_ITEM_SPLIT_CHILD_CANCEL = 5,
};
int GmItemSplitProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The count a typed text asks for: a leading "0x" reads hexadecimal, a
// leading 0 octal, else decimal; a text without a number is 0, one past
// the type's range its end.
u32 GmItemSplitParseCount(const char16_t *text);
