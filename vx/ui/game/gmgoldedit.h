// The gold and platinum edit: the control in which the player enters an
// amount of money, a platinum field and a gold field, each with a small
// up/down spin and its coin. The value always lies between a lower and an
// upper limit; by its style the upper limit follows the character's gold or
// the rules for moving gold between the character and the account storage.
// The trade window (the gold offered) and the gold split dialog use it.
//
// The value is max(min(value, upper), lower) after every change: the lower
// limit wins when the limits cross.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Frame styles: what the upper limit follows (at most one).
enum : u32 {
    GM_GOLD_EDIT_STYLE_DEPOSIT = 0x1000,   // gold the character may put into the storage
    GM_GOLD_EDIT_STYLE_WITHDRAW = 0x2000,  // gold the character may take out of the storage
    GM_GOLD_EDIT_STYLE_CHARACTER = 0x4000, // the character's gold
};
constexpr u32 GM_GOLD_EDIT_LIMIT_STYLES =
    GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW | GM_GOLD_EDIT_STYLE_CHARACTER;

// Messages; none of them notifies.
enum : u32 {
    // Nonzero: the upper limit follows the gold again (with a limit style);
    // 0: it stays as it is.
    GM_GOLD_EDIT_MSG_FOLLOW = 70,
    GM_GOLD_EDIT_MSG_GET_VALUE = 71, // -; u32
    GM_GOLD_EDIT_MSG_GET_MAX = 72,   // -; u32 the upper limit
    GM_GOLD_EDIT_MSG_SET_VALUE = 73, // u32 as the value (clamped)
    GM_GOLD_EDIT_MSG_SET_TO_MAX = 74, // the value becomes the upper limit (clamped)
    GM_GOLD_EDIT_MSG_SET_MAX = 75,   // u32 upper limit as the value; the value is clamped
    GM_GOLD_EDIT_MSG_SET_MIN = 76,   // u32 lower limit as the value; the value is clamped
};

// Notifications to the owner.
enum : u32 {
    GM_GOLD_EDIT_NOTIFY_VALUE = 6,   // param1 the new value
    GM_GOLD_EDIT_NOTIFY_MAX = 7,     // param1 the new upper limit
    GM_GOLD_EDIT_NOTIFY_CROSSED = 8, // the new upper limit is below the lower limit
};

// Children by control code.
enum : i32 {
    GM_GOLD_EDIT_CHILD_GOLD = 0,        // "EditGold": three digits
    GM_GOLD_EDIT_CHILD_PLATINUM = 1,    // "EditPlat": four digits
    GM_GOLD_EDIT_CHILD_GOLD_ICON = 2,
    GM_GOLD_EDIT_CHILD_PLATINUM_ICON = 3,
    GM_GOLD_EDIT_CHILD_GOLD_SPIN = 4,     // steps of 1
    GM_GOLD_EDIT_CHILD_PLATINUM_SPIN = 5, // steps of 1000
};

int GmGoldEditProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The most gold the character may deposit: what the storage still takes,
// at most the character's gold; 0 once the storage is full.
u32 GmGoldGetMaxDeposit();
// The most gold the character may withdraw: what the character may still
// carry, at most the storage's gold; 0 once the character carries the most.
u32 GmGoldGetMaxWithdraw();
