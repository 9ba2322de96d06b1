// A temporary bridge: small versions of the log-in dialog and of the
// dialogs that may follow a log-in, with the procedure names and the result
// record the log-in frame uses, until those screens are built in their own
// files (actdlglogin.h, actdlgeula.h, actdlgvalidationerror.h,
// actctlchangeemail.h, actdlgchooseacct.h, actdlgsecondaryauth.h). Then
// this pair goes and the log-in frame includes those headers.
//
// The log-in dialog logs in on message 70 {password} with the account name
// it was created with (else the "email" switch) and the "character" switch,
// keeps the e-mail status of net event 15 and, when the log-in succeeds,
// notifies 6 with a LoginDialogResult; a failed log-in is logged. Each other
// dialog is a titled window that only notes its creation in the call trace.
#pragma once

#include "engine/frame/frame.h"
#include "vx/net/cli/gclogin.h"

// What the log-in dialog's notification 6 carries.
struct LoginDialogResult {
    const GcLoginRecord *reply;
    u32 emailStatus;
};

int ActDlgLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActDlgEulaProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActDlgValidationErrorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActCtlChangeEmailProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActDlgChooseAcctProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActDlgSecondaryAuthProc(const FrameMsgHdr &hdr, void *msg, void *out);
