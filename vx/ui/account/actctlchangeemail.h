// The change of the account's e-mail address during the log-in (offered
// when the address could not be validated): the new address twice and the
// password. The address is checked here first (its form, that it is new,
// that both fields agree); the server then checks the password and takes
// the address, behind the network-wait dialog, which can cancel the
// request. A refusal shows its error and keeps the dialog for another try.
// The password lives only in its edit (a secret field for the event
// recorder) and the request; the dialog's copy is wiped after the call.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    CHANGE_EMAIL_CHILD_TITLE = 0,
    CHANGE_EMAIL_CHILD_EMAIL1 = 1,
    CHANGE_EMAIL_CHILD_EMAIL2 = 2,
    CHANGE_EMAIL_CHILD_PASSWORD = 3,
    CHANGE_EMAIL_CHILD_EMAIL1_LABEL = 4,
    CHANGE_EMAIL_CHILD_EMAIL2_LABEL = 5,
    CHANGE_EMAIL_CHILD_PASSWORD_LABEL = 6,
    CHANGE_EMAIL_CHILD_SUBMIT = 7,
    CHANGE_EMAIL_CHILD_CANCEL = 8,
    CHANGE_EMAIL_CHILD_WAIT = 9,
    CHANGE_EMAIL_CHILD_MESSAGE = 10,
};

// Notifications of the dialog to its parent.
enum : u32 {
    // The server's result record, valid during the call: {u32 error, old
    // e-mail UTF-16 [64] at offset 4, new e-mail UTF-16 [64] at offset 132}.
    CHANGE_EMAIL_NOTIFY_CHANGED = 6,
    CHANGE_EMAIL_NOTIFY_CANCELLED = 7,
};

// Characters the edits take (the password is cut there).
constexpr u32 CHANGE_EMAIL_ADDRESS_CHARS = 64;
constexpr u32 CHANGE_EMAIL_PASSWORD_CHARS = 101;
// Bytes of the server's result record.
constexpr u32 CHANGE_EMAIL_RESULT_BYTES = 260;

// Texts of the local refusals: a malformed address (with the address, its
// unusable characters marked), the current address again, fields that
// differ.
constexpr u32 CHANGE_EMAIL_TEXT_INVALID = 1276;
constexpr u32 CHANGE_EMAIL_TEXT_SAME = 317;
constexpr u32 CHANGE_EMAIL_TEXT_MISMATCH = 316;

// The dialog (form "ActCtlChangeEmail"; no create parameter).
int ActCtlChangeEmailProc(const FrameMsgHdr &hdr, void *msg, void *out);
