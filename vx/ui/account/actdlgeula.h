// The licence agreement dialog of the log-in: after a log-in whose account
// has not accepted the current agreement of its home territory, the log-in
// frame shows the agreement text in a scrolling list with "Accept" and
// "Decline". The text is the territory's agreement file for the text
// language, read from the data archive; while it cannot be had the list
// stays empty and "Accept" disabled, and a change of language tries again.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    EULA_CHILD_TITLE = 0,
    EULA_CHILD_TEXT = 1,
    EULA_CHILD_ACCEPT = 2,
    EULA_CHILD_DECLINE = 3,
};

// Notifications of the dialog to its parent.
enum : u32 {
    EULA_NOTIFY_ACCEPTED = 6, // the agreement's version (u32)
    EULA_NOTIFY_DECLINED = 7,
};

// Width taken off the list's width for the text, and the height the text
// is laid out in.
constexpr float EULA_TEXT_MARGIN = 20;
constexpr float EULA_TEXT_HEIGHT = 100000;

// The dialog (form "ActDlgEula"): the create parameter is the territory
// number (0 .. 6), asserted.
int ActDlgEulaProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A line of the agreement text: the create parameter points at its
// FrameTextLine, which it copies; message EULA_LINE_MSG_GET answers a
// pointer to the copy (out: const FrameTextLine *).
constexpr u32 EULA_LINE_MSG_GET = 70;
int ActDlgEulaLineProc(const FrameMsgHdr &hdr, void *msg, void *out);
