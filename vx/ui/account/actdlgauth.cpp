// The re-authentication dialog (see actdlgauth.h).
#include "vx/ui/account/actdlgauth.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/uierror.h"

namespace {

// Asks for the password again and repeats the log-in from a dialog, leaving the input fields to
// the log-in container child. The container reports whether its input suffices, which drives the
// log-in button, and hands over the credentials when LogIn asks for them. LogIn then locks the
// dialog behind the wait child until OnNetEvent receives the reply. Success or a cancel ends
// there, while an error frame keeps the dialog locked until OnErrorConfirmed gives it back.
constexpr u32 AUTH_TITLE_TEXT_STYLE = 1;
constexpr u32 AUTH_BTN_LOGIN_STYLES = 0x224002;
constexpr u32 AUTH_BTN_CANCEL_STYLES = 0x222000;

// Keeps no fields of its own: whether a request is running is read from the presence of the wait
// child.
class AuthDialog : public UiCtlBase {
public:
    void OnCreate(void *) override {
        if (const FrameId title = FrameCreate(m_frameId, 0, AUTH_CHILD_TITLE, CtlTextProc,
                                              (void *)TextEncodeId(AUTH_TEXT_TITLE), u"TxtTitle"))
            FrameSetTextStyle(title, AUTH_TITLE_TEXT_STYLE);
        // The session's account, and the security name the player's record
        // gives, else the remembered one.
        char16_t account[GC_ACCOUNT_NAME_CHARS];
        GcGetAccountEmail(account, GC_ACCOUNT_NAME_CHARS);
        char16_t security[GC_CHARACTER_NAME_CHARS] = {};
        if (const char16_t *name = CharCliPlayerGetAccountName(MissionCliGetPlayerId()))
            StrCopy(security, name, GC_CHARACTER_NAME_CHARS);
        // Tested before the remembered name is copied in, because only a name from the player's
        // record selects the container's style with security.
        const bool found = security[0] != 0;
        if (!found)
            StrCopy(security, PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), GC_CHARACTER_NAME_CHARS);
        // Holds pointers to the two local buffers, so they are valid for the container only until
        // OnCreate returns.
        const LoginAccountNames names = {account, security};
        FrameCreate(m_frameId, found ? AUTH_CONTAINER_STYLES_WITH_SECURITY : AUTH_CONTAINER_STYLES,
                    AUTH_CHILD_CONTAINER, LoginPageContainerProc, (void *)&names, u"CtlLogin");
        FrameCreate(m_frameId, AUTH_BTN_LOGIN_STYLES, AUTH_CHILD_BTN_LOGIN, UiCtlBtnProc,
                    (void *)TextEncodeId(AUTH_TEXT_BTN_LOGIN), u"BtnLogin");
        FrameCreate(m_frameId, AUTH_BTN_CANCEL_STYLES, AUTH_CHILD_BTN_CANCEL, UiCtlBtnProc,
                    (void *)TextEncodeId(AUTH_TEXT_BTN_CANCEL), u"BtnCancel");
        FrameSetForm(m_frameId, u"ActDlgAuth");
        // Sets the first state by asking the container, so it does not depend on a notification
        // having been sent while the container was being created. Later changes arrive through
        // OnNotify.
        EnableLoginButton(CanLogIn());
        if (const FrameId container = Child(AUTH_CHILD_CONTAINER))
            FrameSendMessage(container, LOGIN_CTL_MSG_FOCUS_FIRST, nullptr, nullptr);
    }

    void OnNotify(const FrameMsgNotify *n) override {
        switch (n->childCode) {
        case AUTH_CHILD_CONTAINER:
            if (n->notifyId == LOGIN_CTL_NOTIFY_CAN_LOG_IN)
                EnableLoginButton(n->param1 != 0);
            break;
        case AUTH_CHILD_BTN_LOGIN:
            if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                LogIn();
            break;
        case AUTH_CHILD_BTN_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, AUTH_NOTIFY_CANCELLED, 0, 0);
            break;
        case AUTH_CHILD_NET_WAIT:
            // Only asks for the cancellation. The wait child and the lock remain until the log-in
            // event comes in, where GC_ERROR_CANCELLED enables the dialog again.
            if (n->notifyId == 7)
                GcCancelRequests(GC_KIND_LOGIN);
            break;
        case AUTH_CHILD_ERROR_NOT_ALLOWED:
        case AUTH_CHILD_ERROR_BUSY:
        case AUTH_CHILD_ERROR:
            if (n->notifyId == UI_ERROR_NOTIFY_CLOSED)
                OnErrorConfirmed(n->childCode);
            break;
        default:
            break;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        if (event->header[0] != GC_EVENT_LOGIN)
            return;
        if (event->header[2] < sizeof(GcLoginRecord)) {
            LogMsg(2, "Log-in reply of %u bytes is too short; dropped", event->header[2]);
            return;
        }
        GcLoginRecord reply;
        // Works on a copy, which lets the busy case below change the error without touching the
        // event's data.
        memcpy(&reply, event->data, sizeof(reply));
        if (const FrameId wait = Child(AUTH_CHILD_NET_WAIT))
            FrameDestroy(wait);
        // Done for every outcome before the switch, since each new attempt in LogIn subscribes
        // again.
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        if (reply.error)
            LogMsg(0, "OnAccountLogin err=%u", reply.error);
        switch (reply.error) {
        case 0:
            // Comes before the notification, so the chapters are already invalidated when the
            // parent reacts. The dialog itself stays disabled.
            MissionCliInvalidateChapters();
            FrameNotifyParent(m_frameId, AUTH_NOTIFY_DONE, 0, 0);
            break;
        case GC_ERROR_CANCELLED:
            FrameEnable(m_frameId, 1);
            break;
        case AUTH_ERROR_NOT_ALLOWED:
            // The child code records which kind of error is on show; OnErrorConfirmed later picks
            // the field to focus from it.
            UiErrorFrameCreate(m_frameId, AUTH_CHILD_ERROR_NOT_ALLOWED, GC_EVENT_LOGIN, &reply);
            break;
        case LOGIN_ERROR_SERVER_BUSY:
            // The error frame takes its text from the record, so the code has to be replaced
            // before the frame is created.
            reply.error = LOGIN_ERROR_SHOWN_BUSY;
            UiErrorFrameCreate(m_frameId, AUTH_CHILD_ERROR_BUSY, GC_EVENT_LOGIN, &reply);
            break;
        case LOGIN_ERROR_LOGOUT:
            // This error also ends the session before the message appears; the other errors leave
            // it alone.
            GcLogout();
            UiErrorFrameCreate(m_frameId, AUTH_CHILD_ERROR, GC_EVENT_LOGIN, &reply);
            break;
        default:
            UiErrorFrameCreate(m_frameId, AUTH_CHILD_ERROR, GC_EVENT_LOGIN, &reply);
            break;
        }
    }

private:
    // Treats a child that is already being destroyed as absent. A wait child on its way out
    // therefore does not block a new attempt in LogIn.
    FrameId Child(i32 code) const {
        const FrameId f = FrameGetChild(m_frameId, code);
        return f && !FrameIsDestroying(f) ? f : 0;
    }

    // Stays false when the container is missing or leaves the answer unwritten, so the button is
    // disabled in doubt.
    bool CanLogIn() const {
        u32 can = 0;
        if (const FrameId container = Child(AUTH_CHILD_CONTAINER))
            FrameSendMessage(container, LOGIN_CTL_MSG_CAN_LOG_IN, nullptr, &can);
        return can != 0;
    }

    void EnableLoginButton(bool on) {
        if (const FrameId button = Child(AUTH_CHILD_BTN_LOGIN))
            FrameEnable(button, on ? 1 : 0);
    }

    void LogIn() {
        const FrameId container = Child(AUTH_CHILD_CONTAINER);
        // Without a container there is nothing to send, and a live wait child means that a request
        // is already out, so a repeated click has no effect.
        if (!container || Child(AUTH_CHILD_NET_WAIT))
            return;
        LoginCredentials credentials;
        // Wiped before use as well, so a field the container does not fill cannot hold leftovers
        // from the stack.
        MemWipe(&credentials, sizeof(credentials));
        FrameSendMessage(container, LOGIN_CTL_MSG_GET_CREDENTIALS, nullptr, &credentials);
        FrameCreate(m_frameId, 0, AUTH_CHILD_NET_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Subscribed before the request is sent, so that its reply finds the dialog listening.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        FrameEnable(m_frameId, 0);
        GcLogin(credentials.account, credentials.password, nullptr, credentials.security);
        // The password in the local copy is needed only for the call, so it is cleared as soon as
        // the call returns.
        MemWipe(&credentials, sizeof(credentials));
    }

    // The player confirmed an error: the dialog is usable again, with the
    // caret where typing goes on. Every error frame gives the dialog back,
    // the busy server's too, so that no error leaves it disabled for good.
    void OnErrorConfirmed(i32 code) {
        if (const FrameId error = Child(code))
            FrameDestroy(error);
        FrameEnable(m_frameId, 1);
        if (const FrameId container = Child(AUTH_CHILD_CONTAINER)) {
            // The password is cleared before the focus moves. After the general error the account
            // field gets the caret, since the name may be wrong too; after the other two it goes
            // to the container's first choice.
            FrameSendMessage(container, LOGIN_CTL_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            const u32 focus = code == AUTH_CHILD_ERROR ? LOGIN_CTL_MSG_FOCUS_ACCOUNT : LOGIN_CTL_MSG_FOCUS_FIRST;
            FrameSendMessage(container, focus, nullptr, nullptr);
        }
    }
};

} // namespace

int ActDlgAuthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<AuthDialog>(hdr, msg, out);
}
