// The e-mail validation error dialog (see actdlgvalidationerror.h).
#include "vx/ui/account/actdlgvalidationerror.h"

#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/uierror.h"

namespace {
namespace validation {

// Builds and runs the dialog shown when the account's e-mail address could not be validated.
// Clicks on the links and the button become notifications to the parent, except the resend link,
// which starts a request of its own. That request disables the dialog, creates a wait child and
// subscribes to net events; the reply ends the subscription and then notifies the parent, enables
// the dialog again or shows an error child. One flag ties these steps together: it is set while a
// reply is awaited and decides whether a net event counts and whether destruction has to
// unsubscribe.
constexpr u32 TEXT_ACCOUNT = 334;
constexpr u32 TEXT_LINKS[3] = {335, 336, 337};
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 ACCOUNT_STYLES = 0x20300;
constexpr u32 LINK_STYLES = 0x300;
constexpr u32 CANCEL_STYLES = 0x222300;
constexpr u32 COLOR_TEXT = 0xFFF0F0F0;
constexpr u32 COLOR_LINK = 0xFFFFEAB8;
constexpr u32 COLOR_LINK_HOVER = 0xFFFFF5DF;

class ValidationError : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        const LoginDialogResult *login = (const LoginDialogResult *)createParam;
        if (!login || !login->reply)
            AssertFail("login.reply", __FILE__, __LINE__);
        if (!(login->emailStatus == NET_MAIL_VALIDATION_REJECTED || login->emailStatus == NET_MAIL_VALIDATION_RETURNED))
            AssertFail("login.emailStatus == NET_MAIL_VALIDATION_REJECTED || login.emailStatus == "
                       "NET_MAIL_VALIDATION_RETURNED",
                       __FILE__, __LINE__);
        // The name is the server's: at most its field, terminated here.
        char16_t name[GC_ACCOUNT_NAME_CHARS + 1];
        u32 n = 0;
        for (; n < GC_ACCOUNT_NAME_CHARS && login->reply->accountName[n]; ++n)
            name[n] = login->reply->accountName[n];
        name[n] = 0;
        FrameCreate(m_frameId, ACCOUNT_STYLES, VALIDATION_CHILD_ACCOUNT, CtlTextProc,
                    (void *)TextEncodeIdParams(TEXT_ACCOUNT, TEXT_PARAM_STR1, name, 0), nullptr);
        // The loop relies on the change, resend and continue codes being 1, 2 and 3 in the order
        // of TEXT_LINKS: i = 1 creates code 2, the resend link, with text 336.
        for (i32 i = 0; i < 3; ++i) {
            const FrameId link = FrameCreate(m_frameId, LINK_STYLES, VALIDATION_CHILD_CHANGE + i, CtlTextMlProc, nullptr, nullptr);
            if (!link)
                continue;
            FrameSendMessage(link, CTLTEXT_ML_MSG_SET_COLOR, (void *)&COLOR_TEXT, nullptr);
            FrameSendMessage(link, CTLTEXT_ML_MSG_SET_LINK_COLOR, (void *)&COLOR_LINK, nullptr);
            CtlTextMlSetLinkHoverColor(link, COLOR_LINK_HOVER);
            CtlTextMlSetCodedText(link, TextEncodeId(TEXT_LINKS[i]));
        }
        FrameCreate(m_frameId, CANCEL_STYLES, VALIDATION_CHILD_CANCEL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CANCEL),
                    nullptr);
    }

    void OnDestroy() override {
        if (m_waiting)
            FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
    }

    // Stacks the account text and the links down from the top edge, where y is largest. Each takes
    // the height it measures at full width, with a gap of one font height above each link. With a
    // client height of 200, a font height of 10 and a text 40 high, the text's lower edge is at
    // 160 and that of a first link 20 high at 130.
    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth, font = FrameGetFontHeight(m_frameId);
        float top = layout->clientHeight;
        for (i32 code = VALIDATION_CHILD_ACCOUNT; code <= VALIDATION_CHILD_CONTINUE; ++code) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            if (code != VALIDATION_CHILD_ACCOUNT)
                top -= font;
            MathVec2 size;
            FrameMeasure(&size, child, MathVec2{w, 0});
            top -= size.y;
            FrameSetRect(child, MathVec2{0, top}, MathVec2{w, size.y});
        }
        // The button keeps its measured size in the corner at x = w and y = 0, outside the stack
        // above, so a tall text does not push it away.
        if (const FrameId cancel = FrameGetChild(m_frameId, VALIDATION_CHILD_CANCEL)) {
            MathVec2 size;
            FrameMeasure(&size, cancel, MathVec2{w, 0});
            FrameSetRect(cancel, MathVec2{w - size.x, 0}, size);
        }
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        const u32 id = notify->notifyId;
        switch (notify->childCode) {
        case VALIDATION_CHILD_CHANGE:
            // The link of the marked-up text.
            if (id == CTLTEXT_ML_NOTIFY_LINK_LIST || id == CTLTEXT_ML_NOTIFY_LINK)
                FrameNotifyParent(m_frameId, VALIDATION_NOTIFY_CHANGE_EMAIL, 0, 0);
            break;
        case VALIDATION_CHILD_RESEND:
            if (id == CTLTEXT_ML_NOTIFY_LINK)
                SendAgain();
            break;
        case VALIDATION_CHILD_CONTINUE:
            if (id == CTLTEXT_ML_NOTIFY_LINK)
                FrameNotifyParent(m_frameId, VALIDATION_NOTIFY_CONTINUE, 0, 0);
            break;
        case VALIDATION_CHILD_CANCEL:
            if (id == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VALIDATION_NOTIFY_CANCEL, 0, 0);
            break;
        case VALIDATION_CHILD_ERROR:
            // A refused request leaves the dialog disabled behind this child, so both answers
            // matter: 7 sends again, 6 gives the links back to the player.
            if (id == 7)
                SendAgain();
            else if (id == 6)
                FrameEnable(m_frameId, 1);
            break;
        case VALIDATION_CHILD_WAIT:
            // This only asks for the cancellation and blocks a second press. The wait itself ends
            // in OnNetEvent, which has a branch for GC_ERROR_CANCELLED.
            if (id == 7) {
                FrameEnable(notify->childId, 0);
                GcCancelRequests(GC_KIND_RESEND_VALIDATION);
            }
            break;
        default:
            break;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        if (event->header[0] != GC_EVENT_VALIDATION_SENT || !m_waiting)
            return;
        m_waiting = false;
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        if (const FrameId wait = FrameGetChild(m_frameId, VALIDATION_CHILD_WAIT))
            FrameDestroy(wait);
        // The starting value makes a reply too short for an error code count as a failure instead
        // of a success.
        u32 error = GC_ERROR_CONNECTION_LOST;
        if (event->header[2] >= sizeof(u32) && event->data)
            error = *(const u32 *)event->data;
        else
            LogMsg(2, "Validation mail reply of %u bytes is short", event->header[2]);
        // On success the dialog stays disabled. The log-in frame destroys it while handling this
        // notification, so nothing may touch a member afterwards.
        if (error == 0)
            FrameNotifyParent(m_frameId, VALIDATION_NOTIFY_MAIL_SENT, 0, 0);
        else if (error == GC_ERROR_CANCELLED)
            FrameEnable(m_frameId, 1);
        else
            UiErrorFrameCreate(m_frameId, VALIDATION_CHILD_ERROR, GC_EVENT_VALIDATION_SENT, &error);
    }

private:
    // Serves both the resend link and the retry of the error child, which is why an old error
    // child is removed first. The flag and the subscription are in place before the request goes
    // out, so its reply cannot come while OnNetEvent would still ignore it.
    void SendAgain() {
        if (m_waiting)
            return;
        if (const FrameId error = FrameGetChild(m_frameId, VALIDATION_CHILD_ERROR))
            FrameDestroy(error);
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, VALIDATION_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        m_waiting = true;
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        GcResendValidation();
    }

    bool m_waiting;
};

} // namespace validation
} // namespace

int ActDlgValidationErrorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<validation::ValidationError>(hdr, msg, out);
}
