// The e-mail validation error of the log-in: the server could not validate
// the account's e-mail address (the mail was rejected or came back). The
// dialog names the account and offers, as links, to change the address, to
// send the validation mail again or to go on; the button cancels the log-in.
// Sending again waits for the server behind the network-wait dialog, which
// can cancel it; a refusal shows its error and keeps the dialog for another
// try.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    VALIDATION_CHILD_ACCOUNT = 0,
    VALIDATION_CHILD_CHANGE = 1,
    VALIDATION_CHILD_RESEND = 2,
    VALIDATION_CHILD_CONTINUE = 3,
    VALIDATION_CHILD_CANCEL = 4,
    VALIDATION_CHILD_ERROR = 5,
    VALIDATION_CHILD_WAIT = 6,
};

// Notifications of the dialog to its parent.
enum : u32 {
    VALIDATION_NOTIFY_CHANGE_EMAIL = 6,
    VALIDATION_NOTIFY_CANCEL = 7,
    VALIDATION_NOTIFY_CONTINUE = 8,
    VALIDATION_NOTIFY_MAIL_SENT = 9,
};

// The dialog: the create parameter is the log-in dialog's result record
// {const GcLoginRecord *reply, u32 e-mail status}; the status must be
// NET_MAIL_VALIDATION_REJECTED or NET_MAIL_VALIDATION_RETURNED (asserted).
int ActDlgValidationErrorProc(const FrameMsgHdr &hdr, void *msg, void *out);
