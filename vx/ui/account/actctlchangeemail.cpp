// The change of the account's e-mail address (see actctlchangeemail.h).
#include "vx/ui/account/actctlchangeemail.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "net/gamelib/gmname.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/uierror.h"

namespace {
namespace change_email {

// Runs one address change at a time, from typed input to the server's answer. Submit checks the
// fields locally, locks the dialog, puts up the wait child, subscribes to network events and only
// then sends the request. OnNetEvent undoes the wait and the subscription and either reports
// success to the parent, unlocks the dialog after a cancel, or shows an error whose confirmation
// unlocks it. m_waiting ties these steps together: it is set while a request is out and guards
// against a second one.
constexpr u32 TEXT_TITLE = 310;
constexpr u32 TEXT_EMAIL1 = 312;
constexpr u32 TEXT_EMAIL2 = 313;
constexpr u32 TEXT_PASSWORD = 172;
constexpr u32 TEXT_SUBMIT = 33;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TITLE_STYLES = 0x40000;
constexpr u32 SUBMIT_STYLES = 0x224002;
constexpr u32 CANCEL_STYLES = 0x222000;
constexpr u32 COLOR_LABEL = 0xFFFFEAB8;
// Notification ids have meaning only together with the child that sends them: 7 from the message
// child submits again, while 7 from the wait child cancels the request.
constexpr u32 MESSAGE_CONFIRMED = 6;
constexpr u32 MESSAGE_SECOND = 7;
constexpr u32 WAIT_CANCELLED = 7;

class ChangeEmail : public UiCtlBase {
public:
    // Shows the account's current address in the title and builds the three labelled edits. Submit
    // starts disabled because all three are empty.
    void OnCreate(void *) override {
        char16_t account[GC_ACCOUNT_NAME_CHARS];
        GcGetAccountEmail(account, GC_ACCOUNT_NAME_CHARS);
        FrameCreate(m_frameId, TITLE_STYLES, CHANGE_EMAIL_CHILD_TITLE, CtlTextProc,
                    (void *)TextEncodeIdParams(TEXT_TITLE, TEXT_PARAM_STR1, account, 0), u"TxtTitle");
        Field(CHANGE_EMAIL_CHILD_EMAIL1_LABEL, TEXT_EMAIL1, u"TxtEmail1", CHANGE_EMAIL_CHILD_EMAIL1, 0,
              CHANGE_EMAIL_ADDRESS_CHARS, u"EditEmail1");
        Field(CHANGE_EMAIL_CHILD_EMAIL2_LABEL, TEXT_EMAIL2, u"TxtEmail2", CHANGE_EMAIL_CHILD_EMAIL2, 0,
              CHANGE_EMAIL_ADDRESS_CHARS, u"EditEmail2");
        Field(CHANGE_EMAIL_CHILD_PASSWORD_LABEL, TEXT_PASSWORD, u"TxtPass", CHANGE_EMAIL_CHILD_PASSWORD,
              CTL_EDIT_STYLE_PASSWORD, CHANGE_EMAIL_PASSWORD_CHARS, u"EditPass");
        if (const FrameId submit = FrameCreate(m_frameId, SUBMIT_STYLES, CHANGE_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                                               (void *)TextEncodeId(TEXT_SUBMIT), u"BtnSubmit"))
            FrameEnable(submit, 0);
        FrameCreate(m_frameId, CANCEL_STYLES, CHANGE_EMAIL_CHILD_CANCEL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CANCEL),
                    u"BtnCancel");
        FrameSetForm(m_frameId, u"ActCtlChangeEmail");
    }

    // The subscription exists only while a request is out, so it is dropped here only if the
    // dialog goes away before the reply.
    void OnDestroy() override {
        if (m_waiting)
            FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        const u32 id = notify->notifyId;
        switch (notify->childCode) {
        case CHANGE_EMAIL_CHILD_EMAIL1:
        case CHANGE_EMAIL_CHILD_EMAIL2:
        case CHANGE_EMAIL_CHILD_PASSWORD:
            if (id == CTL_EDIT_NOTIFY_CHANGED)
                UpdateSubmit();
            break;
        case CHANGE_EMAIL_CHILD_SUBMIT:
            if (id == CTLBTN_NOTIFY_CLICKED)
                Submit();
            break;
        case CHANGE_EMAIL_CHILD_CANCEL:
            if (id == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, CHANGE_EMAIL_NOTIFY_CANCELLED, 0, 0);
            break;
        case CHANGE_EMAIL_CHILD_MESSAGE:
            if (id == MESSAGE_CONFIRMED)
                OnMessageConfirmed(notify->childId);
            else if (id == MESSAGE_SECOND)
                Submit();
            break;
        case CHANGE_EMAIL_CHILD_WAIT:
            if (id == WAIT_CANCELLED) {
                // Disabled at once so that cancelling is not asked for twice. The wait child stays
                // up, and the dialog locked, until the event that ends the request arrives in
                // OnNetEvent.
                FrameEnable(notify->childId, 0);
                GcCancelRequests(GC_KIND_CHANGE_EMAIL);
            }
            break;
        default:
            break;
        }
    }

    // Events of other kinds, and a reply that comes when no request is out, are ignored.
    void OnNetEvent(const FrameMsgNetEvent *event) override {
        if (event->header[0] != GC_EVENT_EMAIL_CHANGED || !m_waiting)
            return;
        // Cleared before the result is handled, so that a new attempt started from the error
        // message is not turned away by Submit.
        m_waiting = false;
        if (const FrameId wait = FrameGetChild(m_frameId, CHANGE_EMAIL_CHILD_WAIT))
            FrameDestroy(wait);
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        // The record is the server's: a short one counts as a lost reply.
        u8 record[CHANGE_EMAIL_RESULT_BYTES] = {};
        // Assumed until a full record proves otherwise, so a short reply takes the ordinary error
        // path below.
        u32 error = GC_ERROR_CONNECTION_LOST;
        // A full record is 4 bytes of error and two addresses of 64 UTF-16 units: 4 + 128 + 128 =
        // 260. With 259 bytes nothing is copied; anything beyond 260 is ignored.
        if (event->header[2] >= CHANGE_EMAIL_RESULT_BYTES && event->data) {
            MemCopy(record, event->data, CHANGE_EMAIL_RESULT_BYTES);
            MemCopy(&error, record, sizeof(error));
        } else {
            LogMsg(2, "E-mail change reply of %u bytes is short", event->header[2]);
        }
        // For a short reply this puts the assumed error into the zeroed record, which is what the
        // error frame receives. For a full one it writes back the value just read.
        MemCopy(record, &error, sizeof(error));
        // The record is a local array, so the parent must copy what it wants to keep during the
        // notification. The dialog is not unlocked on success.
        if (error == 0)
            FrameNotifyParent(m_frameId, CHANGE_EMAIL_NOTIFY_CHANGED, (unsigned_ptr)record, 0);
        else if (error == GC_ERROR_CANCELLED)
            FrameEnable(m_frameId, 1);
        else
            UiErrorFrameCreate(m_frameId, CHANGE_EMAIL_CHILD_MESSAGE, GC_EVENT_EMAIL_CHANGED, record);
    }

private:
    // Creates a label and its edit. `chars` leaves out the terminator while the edit's limit
    // includes it, hence the + 1: an address limit of 64 is set as 65.
    void Field(i32 labelCode, u32 labelText, const char16_t *labelName, i32 editCode, u32 editStyles, u32 chars,
               const char16_t *editName) {
        if (const FrameId label = FrameCreate(m_frameId, 0, labelCode, CtlTextProc, (void *)TextEncodeId(labelText),
                                              labelName))
            CtlTextSetColor(label, &COLOR_LABEL);
        if (const FrameId edit = FrameCreate(m_frameId, editStyles, editCode, UiCtlEditProc, nullptr, editName))
            FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)(chars + 1), nullptr);
    }

    u32 Length(i32 code) const {
        const FrameId edit = FrameGetChild(m_frameId, code);
        return edit ? CtlEditGetTextLength(edit) : 0;
    }

    // At most `chars` characters and the terminator.
    void Read(i32 code, u32 chars, char16_t *buffer) const {
        buffer[0] = 0;
        if (const FrameId edit = FrameGetChild(m_frameId, code))
            CtlEditGetText(edit, chars + 1, buffer);
    }

    // Tests only that the three fields are not empty. Form and agreement are left to Submit, which
    // can explain a refusal with a message.
    void UpdateSubmit() {
        const bool filled =
            Length(CHANGE_EMAIL_CHILD_EMAIL1) && Length(CHANGE_EMAIL_CHILD_EMAIL2) && Length(CHANGE_EMAIL_CHILD_PASSWORD);
        if (const FrameId submit = FrameGetChild(m_frameId, CHANGE_EMAIL_CHILD_SUBMIT))
            FrameEnable(submit, filled ? 1 : 0);
    }

    // A new message reuses the child code of the old one, so the old one is destroyed first and
    // lookups by that code find the current message.
    void Message(const char16_t *codedText) {
        if (const FrameId old = FrameGetChild(m_frameId, CHANGE_EMAIL_CHILD_MESSAGE))
            FrameDestroy(old);
        UiMessageFrameCreate(m_frameId, CHANGE_EMAIL_CHILD_MESSAGE, codedText, 0, 0);
    }

    // The checks run in a fixed order and the first failure ends the attempt: form of the address,
    // difference from the current address, agreement of both fields. Nothing is locked or sent
    // before all of them pass, so a local refusal has no state to undo.
    void Submit() {
        if (m_waiting)
            return;
        char16_t address[CHANGE_EMAIL_ADDRESS_CHARS + 1];
        Read(CHANGE_EMAIL_CHILD_EMAIL1, CHANGE_EMAIL_ADDRESS_CHARS, address);
        char16_t marked[CHANGE_EMAIL_ADDRESS_CHARS + 1];
        if (GmNameValidateEmail(marked, address, CHANGE_EMAIL_ADDRESS_CHARS + 1, 0) != NAME_RESULT_OK) {
            // Shows the marked copy that the validation wrote, not the text as typed.
            Message(TextEncodeIdParams(CHANGE_EMAIL_TEXT_INVALID, TEXT_PARAM_STR1, marked, 0));
            return;
        }
        char16_t account[GC_ACCOUNT_NAME_CHARS];
        GcGetAccountEmail(account, GC_ACCOUNT_NAME_CHARS);
        if (!StrCmp(address, account)) {
            Message(TextEncodeId(CHANGE_EMAIL_TEXT_SAME));
            return;
        }
        char16_t again[CHANGE_EMAIL_PASSWORD_CHARS + 1];
        Read(CHANGE_EMAIL_CHILD_EMAIL2, CHANGE_EMAIL_PASSWORD_CHARS, again);
        if (StrCmp(again, address)) {
            Message(TextEncodeId(CHANGE_EMAIL_TEXT_MISMATCH));
            return;
        }
        char16_t password[CHANGE_EMAIL_PASSWORD_CHARS + 1];
        Read(CHANGE_EMAIL_CHILD_PASSWORD, CHANGE_EMAIL_PASSWORD_CHARS, password);
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, CHANGE_EMAIL_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Flag and subscription are in place before the request goes out; OnNetEvent would ignore
        // a reply that found the flag unset.
        m_waiting = true;
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        GcChangeEmail(address, password);
        MemWipe(password, sizeof(password));
    }

    // A refusal was read: the password is typed again.
    void OnMessageConfirmed(FrameId message) {
        const FrameId password = FrameGetChild(m_frameId, CHANGE_EMAIL_CHILD_PASSWORD);
        if (password)
            CtlEditSetText(password, u"");
        if (message)
            FrameDestroy(message);
        FrameEnable(m_frameId, 1);
        if (password)
            FrameSetFocus(password);
        // With the password cleared its length is 0, so Submit goes back to disabled until
        // something is typed.
        UpdateSubmit();
    }

    // True from a request going out until its reply is taken; the network subscription is held for
    // the same span.
    bool m_waiting;
};

} // namespace change_email
} // namespace

int ActCtlChangeEmailProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<change_email::ChangeEmail>(hdr, msg, out);
}
