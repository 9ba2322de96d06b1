// The temporary bridge of the log-in frame's dialogs (see
// actfrlogin_interim.h).
#include "vx/ui/account/actfrlogin_interim.h"

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"

namespace {

constexpr u32 MSG_SUBMIT = 70;
constexpr u32 MSG_CLEAR = 71;
constexpr u32 NOTIFY_LOGGED_IN = 6;
constexpr i32 CHILD_ACCOUNT = 0;
constexpr u32 ACCOUNT_STYLES = CTLTEXT_STYLE_CENTER_H | CTLTEXT_STYLE_CENTER_V;

// Kept in the frame's parameter slot from create to destroy. A submit sends the account; the net
// events that follow fill in the status and the reply. The status comes in an event of its own, so
// it is held here until an accepted reply can carry both to the parent.
struct LoginDialog {
    char16_t account[GC_ACCOUNT_NAME_CHARS];
    u32 emailStatus;
    GcLoginRecord reply;
};

// Null while the slot is empty, before create and after destroy, so handlers test the result
// before using it.
LoginDialog *Of(const FrameMsgHdr &hdr) {
    return hdr.param ? (LoginDialog *)*hdr.param : nullptr;
}

void OnCreate(const FrameMsgHdr &hdr, const char16_t *account) {
    if (!hdr.param || *hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    LoginDialog *dialog = (LoginDialog *)MEM_ALLOC(sizeof(LoginDialog), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)dialog;
    // A null or empty account name falls back to the stored e-mail parameter.
    const char16_t *name = account && account[0] ? account : ParamGetString(PARAM_STRING_EMAIL);
    StrCopy(dialog->account, name, GC_ACCOUNT_NAME_CHARS);
    const FrameId label = FrameCreate(hdr.frameId, ACCOUNT_STYLES, CHILD_ACCOUNT, CtlTextProc, nullptr, u"Account");
    FrameSendMessage(label, CTLTEXT_MSG_SET_TEXT, (void *)dialog->account, nullptr);
}

void OnNetEvent(const FrameMsgHdr &hdr, LoginDialog *dialog, const FrameMsgNetEvent &event) {
    // A status event too short for a u32 fails this test, then the next one, and is dropped
    // without a log line.
    if (event.header[0] == GC_EVENT_EMAIL_STATUS && event.header[2] >= sizeof(u32)) {
        memcpy(&dialog->emailStatus, event.data, sizeof(u32));
        return;
    }
    if (event.header[0] != GC_EVENT_LOGIN)
        return;
    if (event.header[2] < sizeof(GcLoginRecord)) {
        LogMsg(2, "Log-in dialog: a log-in result of %u bytes is too short; dropped", event.header[2]);
        return;
    }
    // One complete result ends the attempt, whether accepted or refused; the next submit
    // subscribes again.
    FrameUnsubscribe(hdr.frameId, FRAME_MSG_NET_EVENT);
    memcpy(&dialog->reply, event.data, sizeof(dialog->reply));
    if (dialog->reply.error) {
        LogMsg(0, "OnAccountLogin err=%u", dialog->reply.error);
        // Undoes the disable made at submit so the user can try again. After an accepted log-in
        // the dialog stays disabled here.
        FrameEnable(hdr.frameId, 1);
        return;
    }
    // The result lives on the stack and points into the dialog's own memory, so the parent must
    // copy what it wants to keep before it returns.
    LoginDialogResult result = {&dialog->reply, dialog->emailStatus};
    FrameNotifyParent(hdr.frameId, NOTIFY_LOGGED_IN, (unsigned_ptr)&result, 0);
}

// A titled window that is nothing more yet.
int Placeholder(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace

int ActDlgLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    LoginDialog *dialog = Of(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msg ? *(const char16_t *const *)msg : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (dialog) {
            // Clears the account name and reply before the memory goes back to the heap.
            MemWipe(dialog, sizeof(*dialog));
            MEM_FREE(dialog);
            *hdr.param = 0;
        }
        break;
    case MSG_SUBMIT:
        if (dialog && msg) {
            FrameEnable(hdr.frameId, 0);
            // Reset so that a status from an earlier attempt is not reported with this one.
            dialog->emailStatus = 0;
            // Subscribed before the request goes out, so the reply cannot arrive unheard.
            FrameSubscribe(hdr.frameId, FRAME_MSG_NET_EVENT);
            // The password goes straight from the message into the request and is not stored in
            // the dialog.
            GcLogin(dialog->account, (const char16_t *)msg, ParamGetString(PARAM_STRING_CHARACTER), u"");
        }
        return 0;
    case MSG_CLEAR:
        if (dialog)
            dialog->account[0] = 0;
        return 0;
    case FRAME_MSG_NET_EVENT:
        if (dialog)
            OnNetEvent(hdr, dialog, *(const FrameMsgNetEvent *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        if (const FrameId label = FrameGetChild(hdr.frameId, CHILD_ACCOUNT))
            FrameSetRect(label, {0, 0}, {layout.clientWidth, layout.clientHeight});
        break;
    }
    default:
        break;
    }
    // Create, destroy, net events and layout reach the base as well; only submit and clear end
    // here.
    return FrameCallBaseProc(hdr, msg, out);
}

int ActDlgEulaProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return Placeholder(hdr, msg, out);
}

int ActDlgValidationErrorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return Placeholder(hdr, msg, out);
}

int ActCtlChangeEmailProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return Placeholder(hdr, msg, out);
}

int ActDlgChooseAcctProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return Placeholder(hdr, msg, out);
}

int ActDlgSecondaryAuthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return Placeholder(hdr, msg, out);
}
