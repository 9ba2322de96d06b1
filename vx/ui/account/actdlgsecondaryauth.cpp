// The portal's secondary authentication (see actdlgsecondaryauth.h).
#include "vx/ui/account/actdlgsecondaryauth.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/ui.h"

namespace {
namespace secondary_auth {

constexpr u32 TEXT_PROMPT_MAIL = 88922;
constexpr u32 TEXT_PROMPT_AUTHENTICATOR = 99707;
constexpr u32 TEXT_HELP = 100278;
constexpr u32 TEXT_LABEL = 100276;
constexpr u32 TEXT_TRUST = 100277;
constexpr u32 TEXT_SUBMIT = 173;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 EDIT_STYLES = 0xC00100;
constexpr u32 TRUST_STYLES = 0x8000;
constexpr u32 SUBMIT_STYLES = 0x24100;
constexpr u32 CANCEL_STYLES = 0x22100;
constexpr u32 URL_ACCOUNTS = 10;
constexpr u32 URL_CHARS = 256;
// Shared by the code edit and both buttons, so changing it also moves the buttons, whose left
// edges are counted in steps of this width.
constexpr float FIELD_WIDTH = 100;
// Log-in errors after which the player may still cancel: the portal asks
// again or the account needs another step.
constexpr u32 ERRORS_KEEPING_CANCEL[] = {42, 49, 241, 244};

// Control runs from the kind given at creation, through one submitted code, to the log-in event
// that answers it. Submit only sends; the dialog stays up until that event arrives or the player
// cancels, and both ways end in the same closed notification to the parent. The object holds no
// fields of its own: the typed code and the trust choice are read from the child frames when
// needed.
class SecondaryAuth : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        // Paired with the unsubscribe in OnDestroy; without it OnNetEvent would not hear the
        // log-in reply.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        // Centred in its parent, which fills the screen: a placement without
        // anchors measures from the middle.
        const FramePlacement centred = {0, SECONDARY_AUTH_WIDTH / 2, SECONDARY_AUTH_HEIGHT / 2, SECONDARY_AUTH_WIDTH / 2,
                                        SECONDARY_AUTH_HEIGHT / 2};
        FrameSetPlacement(m_frameId, centred);
        // The create parameter is the kind number itself, not a pointer, so it must not be
        // dereferenced. Any value but the authenticator kind, null included, gets the mail prompt.
        const u32 kind = (u32)(unsigned_ptr)createParam;
        Markup(SECONDARY_AUTH_CHILD_PROMPT,
               TextEncodeId(kind == SECONDARY_AUTH_KIND_AUTHENTICATOR ? TEXT_PROMPT_AUTHENTICATOR : TEXT_PROMPT_MAIL));
        char url[URL_CHARS];
        UrlGet(URL_ACCOUNTS, URL_CHARS, url);
        char16_t address[URL_CHARS];
        // One size serves both buffers because UTF-16 never needs more units than UTF-8 needs
        // bytes for the same text.
        StrFromUtf8(address, url, URL_CHARS);
        Markup(SECONDARY_AUTH_CHILD_HELP, TextEncodeIdParams(TEXT_HELP, TEXT_PARAM_STR1, address, 0));
        FrameCreate(m_frameId, 0, SECONDARY_AUTH_CHILD_LABEL, CtlTextProc, (void *)TextEncodeId(TEXT_LABEL), nullptr);
        if (const FrameId code = FrameCreate(m_frameId, EDIT_STYLES, SECONDARY_AUTH_CHILD_CODE, UiCtlEditProc, nullptr, nullptr))
            FrameSendMessage(code, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)(SECONDARY_AUTH_CODE_CHARS + 1), nullptr);
        // The box starts checked, so a player who leaves it alone submits with trust on.
        if (const FrameId trust = FrameCreate(m_frameId, TRUST_STYLES, SECONDARY_AUTH_CHILD_TRUST, UiCtlBtnProc,
                                              (void *)TextEncodeId(TEXT_TRUST), nullptr))
            FrameSendMessage(trust, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)1, nullptr);
        FrameCreate(m_frameId, SUBMIT_STYLES, SECONDARY_AUTH_CHILD_SUBMIT, UiCtlBtnProc, (void *)TextEncodeId(TEXT_SUBMIT),
                    nullptr);
        FrameCreate(m_frameId, CANCEL_STYLES, SECONDARY_AUTH_CHILD_CANCEL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CANCEL),
                    nullptr);
    }

    void OnDestroy() override { FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT); }

    // Heights count up from the bottom edge. The prompt, label, code edit and trust box stack down
    // from the top, while the buttons and the help text build up from the bottom.
    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth, font = FrameGetFontHeight(m_frameId);
        float top = layout->clientHeight;
        for (i32 code : {SECONDARY_AUTH_CHILD_PROMPT, SECONDARY_AUTH_CHILD_LABEL, SECONDARY_AUTH_CHILD_CODE,
                         SECONDARY_AUTH_CHILD_TRUST}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            const float width = code == SECONDARY_AUTH_CHILD_CODE ? FIELD_WIDTH : w;
            MathVec2 measured;
            FrameMeasure(&measured, child, MathVec2{width, 0});
            // The top edge drops by the child's height before placing and by one font height
            // after. With a client height of 200, a font of 12 and a prompt 40 high, the prompt
            // sits at 160 and the label's upper edge at 148. A missing child takes no room.
            top -= measured.y;
            FrameSetRect(child, MathVec2{0, top}, MathVec2{width, measured.y});
            top -= font;
        }
        // Buttons go from right to left, cancel first: with a width of 300, cancel starts at 200
        // and submit at 100.
        float right = w, buttonHeight = 0;
        for (i32 code : {SECONDARY_AUTH_CHILD_CANCEL, SECONDARY_AUTH_CHILD_SUBMIT}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            if (!button)
                continue;
            MathVec2 measured;
            FrameMeasure(&measured, button, MathVec2{FIELD_WIDTH, 0});
            right -= FIELD_WIDTH;
            FrameSetRect(button, MathVec2{right, 0}, MathVec2{FIELD_WIDTH, measured.y});
            buttonHeight = measured.y > buttonHeight ? measured.y : buttonHeight;
        }
        // Must follow the button loop, since the text rests half a font height above the taller
        // button.
        if (const FrameId help = FrameGetChild(m_frameId, SECONDARY_AUTH_CHILD_HELP)) {
            MathVec2 measured;
            FrameMeasure(&measured, help, MathVec2{w, 0});
            FrameSetRect(help, MathVec2{0, buttonHeight + font / 2}, MathVec2{w, measured.y});
        }
    }

    // A fixed size, whatever the children need; it matches the half extents given to the placement
    // in OnCreate.
    void OnMeasure(const FrameMsgMeasure *measure) override {
        measure->size[0] = SECONDARY_AUTH_WIDTH;
        measure->size[1] = SECONDARY_AUTH_HEIGHT;
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        switch (notify->childCode) {
        case SECONDARY_AUTH_CHILD_SUBMIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Submit(notify->childId);
            break;
        case SECONDARY_AUTH_CHILD_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // Disabled before the parent is told, so a second click cannot send the
                // notification again.
                FrameEnable(notify->childId, 0);
                FrameNotifyParent(m_frameId, SECONDARY_AUTH_NOTIFY_CLOSED, 0, 0);
            }
            break;
        case SECONDARY_AUTH_CHILD_HELP:
            if (notify->notifyId == CTLTEXT_ML_NOTIFY_LINK && notify->param1 == 1)
                UiOpenUrlId(URL_ACCOUNTS);
            break;
        default:
            break;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        if (event->header[0] != GC_EVENT_LOGIN)
            return;
        // Stays the result when the reply is too short to hold an error code.
        u32 error = GC_ERROR_CONNECTION_LOST;
        if (event->header[2] >= sizeof(u32) && event->data)
            MemCopy(&error, event->data, sizeof(error));
        else
            LogMsg(2, "Log-in result of %u bytes is short", event->header[2]);
        // Cancel stays usable only for the listed errors; any other code, 0 included, disables it.
        bool keep = false;
        for (u32 kept : ERRORS_KEEPING_CANCEL)
            keep = keep || error == kept;
        if (!keep)
            if (const FrameId cancel = FrameGetChild(m_frameId, SECONDARY_AUTH_CHILD_CANCEL))
                FrameEnable(cancel, 0);
        // Sent for every log-in reply, whatever its error, and with zero parameters, so the parent
        // cannot tell a reply from a cancel by this alone.
        FrameNotifyParent(m_frameId, SECONDARY_AUTH_NOTIFY_CLOSED, 0, 0);
    }

private:
    void Markup(i32 code, const char16_t *codedText) {
        if (const FrameId text = FrameCreate(m_frameId, 0, code, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(text, codedText);
    }

    // The button is disabled first and not enabled again in this class, so one dialog sends one
    // code.
    void Submit(FrameId submit) {
        FrameEnable(submit, 0);
        char16_t code[SECONDARY_AUTH_READ_CHARS + 1];
        // Keeps the string empty and terminated if the edit is missing.
        code[0] = 0;
        if (const FrameId edit = FrameGetChild(m_frameId, SECONDARY_AUTH_CHILD_CODE))
            CtlEditGetText(edit, SECONDARY_AUTH_READ_CHARS + 1, code);
        u32 trusted = 0;
        if (const FrameId trust = FrameGetChild(m_frameId, SECONDARY_AUTH_CHILD_TRUST))
            FrameSendMessage(trust, CTLBTN_MSG_GET_CHECKED, nullptr, &trusted);
        GcPortalSecondAuth(code, trusted);
        // Clears the whole array, not just the typed part. The request call must be done with the
        // buffer when it returns, as the code is gone from here on.
        MemWipe(code, sizeof(code));
    }
};

} // namespace secondary_auth
} // namespace

int ActDlgSecondaryAuthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<secondary_auth::SecondaryAuth>(hdr, msg, out);
}
