// The character rename dialogs of the select screen. The free rename
// (UiChRename) opens when the server says a character must be renamed before
// it can be played; the paid rename (UiChPaidRename) spends one of the
// account's rename credits and asks the player to type the current name
// again and to confirm. Each sends its request itself, waits behind the
// network-wait dialog and reports a success to the screen; a refusal shows
// its error and keeps the dialog open for another name. Both are created
// with a pointer to the address of the character's name as create
// parameter.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/net/cli/gclogin.h"

// Children of the rename dialogs, by control code.
enum : i32 {
    UI_CH_RENAME_CHILD_CANCEL = 0,
    UI_CH_RENAME_CHILD_RENAME = 1,
    UI_CH_RENAME_CHILD_WAIT = 2,
    UI_CH_RENAME_CHILD_ERROR = 3,
    // Free rename: the name creator and the line naming the old name.
    UI_CH_RENAME_CHILD_NAME = 4,
    UI_CH_RENAME_CHILD_LABEL = 5,
    // Paid rename.
    UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT = 4, // the current name typed again
    UI_CH_PAID_RENAME_CHILD_NAME = 5,         // name creator: the new name
    UI_CH_PAID_RENAME_CHILD_CREDITS = 6,
    UI_CH_PAID_RENAME_CHILD_CONFIRM_LABEL = 7,
    UI_CH_PAID_RENAME_CHILD_NAME_LABEL = 8,
    UI_CH_PAID_RENAME_CHILD_CREDIT_MARK = 9,
    UI_CH_PAID_RENAME_CHILD_CREDIT_TEXT = 10,
    UI_CH_PAID_RENAME_CHILD_MATCH_MARK = 11,
    UI_CH_PAID_RENAME_CHILD_MATCH_TEXT = 12,
    UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX = 13,
};

// Notifications of the rename dialogs to the select screen.
enum : u32 {
    UI_CH_RENAME_NOTIFY_RENAMED = 6,   // first parameter: const UiChRenamed *
    UI_CH_RENAME_NOTIFY_CANCELLED = 7,
};

struct UiChRenamed {
    char16_t oldName[GC_CHARACTER_NAME_CHARS];
    char16_t newName[GC_CHARACTER_NAME_CHARS];
};

// Texts.
enum : u32 {
    UI_CH_RENAME_TEXT_CANCEL = 444,
    UI_CH_RENAME_TEXT_RENAME = 445,
    UI_CH_RENAME_TEXT_OLD_NAME = 446,      // the old name as literal parameter
    UI_CH_PAID_RENAME_TEXT_CREDITS = 87530, // old name (literal), credits (number)
    UI_CH_PAID_RENAME_TEXT_CONFIRM = 87531,
    UI_CH_PAID_RENAME_TEXT_NEW_NAME = 87532,
    UI_CH_PAID_RENAME_TEXT_NO_CREDIT = 87733,
    UI_CH_PAID_RENAME_TEXT_CREDIT = 87734,
    UI_CH_PAID_RENAME_TEXT_NO_MATCH = 87735,
    UI_CH_PAID_RENAME_TEXT_MATCH = 87736,
    UI_CH_PAID_RENAME_TEXT_ASK = 87755,
    UI_CH_PAID_RENAME_TEXT_YES = 25,
    UI_CH_PAID_RENAME_TEXT_NO = 26,
};

// The marks of the paid dialog's image list.
enum : u32 {
    UI_CH_PAID_RENAME_IMAGE_YES = 1,
    UI_CH_PAID_RENAME_IMAGE_NO = 3,
};
// The account value that counts the renames bought.
constexpr u32 UI_CH_RENAME_ACCOUNT_VALUE_CREDITS = 89;

// Layout limits.
constexpr float UI_CH_RENAME_MAX_WIDTH = 450;
constexpr float UI_CH_RENAME_BUTTON_MIN_WIDTH = 100;
constexpr float UI_CH_PAID_RENAME_EDIT_MIN_WIDTH = 250;
constexpr float UI_CH_PAID_RENAME_IMAGE_SIZE = 32;
constexpr float UI_CH_PAID_RENAME_IMAGE_OFFSET = 8;

// The account's rename credits: those bought less those spent, never below 0.
u32 UiChRenameCredits();

int UiChRenameProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiChPaidRenameProc(const FrameMsgHdr &hdr, void *msg, void *out);
