// The crash dialog: after an assertion, when windows can be shown, the
// player sees the report's summary, may add notes, choose whether the reply
// address goes along and whether the report is mailed at all. Pressing the
// send button is the player's consent for this report; "Don't send" (or
// closing the dialog) mails nothing. Without a display there is no dialog
// and the standing consent decides, as before.
#pragma once

#include "base/rtl/types.h"

// Control ids of the dialog.
enum : int {
    ERR_DLG_SEND = 1,
    ERR_DLG_DONT_SEND = 2,
    ERR_DLG_EXPLAIN = 1000,
    ERR_DLG_ASSIST = 1001,
    ERR_DLG_NOTES_LABEL = 1002,
    ERR_DLG_REPORT = 1003,
    ERR_DLG_NOTES = 1004,
    ERR_DLG_REPLY_ADDRESS = 1005,
    ERR_DLG_DETAILS = 1006,
};
// Characters of the player's notes.
constexpr u32 ERR_DLG_NOTES_CHARS = 512;

// Whether a dialog can be shown: the process's window station is visible.
bool ErrCrashDialogCanShow();
// Runs the dialog over the report text (`capacity` bytes of buffer, the
// tail of which a mail uses); returns when the player has decided and any
// mail has ended or timed out.
void ErrCrashDialog(const char *caption, const char *kind, const char *file, int line, u32 capacity,
                    char *reportText);
