// The account edit screen (see actedit.h).
#include "vx/ui/account/actedit.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/actcraddress.h"
#include "vx/ui/account/actcreate.h"
#include "vx/ui/account/actcremail.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/account/actpageart.h"
#include "vx/ui/account/actscreen.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/ui.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uisharedctl.h"
#include "vx/ui/uistate.h"

namespace {
namespace actedit {

// Drives the account pages from a table of child controls and a state machine that holds the
// current page and each page's forward link. A choice on a page sets that link, a refresh brings
// rows, title and form in line with it, and the next button follows it, opening the account web
// page when the link points to a change page. Requests run one at a time: starting one disables
// the rows and creates a wait child, and the matching net event removes the child and shows the
// outcome. The web panel asks its parent which page it stands for.
constexpr u32 TEXT_EMAIL_CHANGED = 314;
constexpr u32 TEXT_RESET_SENT = 341;
constexpr u32 TEXT_PASSWORD_CHANGED = 323;
constexpr u32 TEXT_WEB_TITLE = 97913;
constexpr u32 TEXT_WEB_OK = 173;
constexpr u32 BUTTON_STYLES = 0x24000;
constexpr u32 RADIO_STYLES = 0x40000;
constexpr u32 EXPLAIN_TEXT_STYLE = 8;
constexpr u32 WEB_TITLE_STYLES = 0x24000;

constexpr u32 Bit(u32 state) {
    return 1u << state;
}
// Sets the bits first to last, both included: all bits up to last, less those below first.
// Range(4, 10) is 0x7FF & ~0xF = 0x7F0. last must stay below 31, because a 32-bit value cannot be
// shifted by 32.
constexpr u32 Range(u32 first, u32 last) {
    return ((1u << (last + 1)) - 1) & ~((1u << first) - 1);
}
// Bit 15 and bits 17 to 21, together 0x3E8000. State 16 lies between them and is left out on
// purpose of the mask.
constexpr u32 TYPE_PAGES = Bit(ACT_EDIT_STATE_TYPE) | Range(ACT_EDIT_STATE_TYPE_NAME, ACT_EDIT_STATE_TYPE_WENDLE);

// The position of a row is its control code: row 10 is BtnNext because ACT_EDIT_NEXT is 10. Codes
// without a control keep an empty row, since dropping one would shift the codes of the rows after
// it. The third value is a mask of pages made with Bit and Range.
const ActScreenRow ROWS[ACT_EDIT_ROWS] = {
    {},
    {u"AccountEditWeb", ActEditWebProc, Range(ACT_EDIT_STATE_WEB_FIRST, ACT_EDIT_STATE_WEB_LAST), 0, 0, 0, 0, 0, 0},
    {u"Address", ActCrAddressProc, Bit(ACT_EDIT_STATE_ADDRESS), 0, ACT_ROW_FOCUS, 0, 0, 0, 0},
    {u"BottomBar", BottomBarProc, ACT_SCREEN_ALL_STATES, -1, 0, 0, 0, 0, 0},
    {},
    {},
    {},
    {u"BtnCancel", UiBtnCancelProc, 0, 1, 0, 0, 0, 0, 0},
    {u"BtnChange", UiCtlBtnProc, Bit(ACT_EDIT_STATE_ADDRESS) | Bit(ACT_EDIT_STATE_PASSWORD) | Bit(ACT_EDIT_STATE_EMAIL),
     1, ACT_ROW_NEEDS_FORWARD, BUTTON_STYLES, 33, 0, 0},
    {},
    {u"BtnNext", UiBtnNextProc, Bit(ACT_EDIT_STATE_RESET_WEB) | TYPE_PAGES, 1, ACT_ROW_NEEDS_FORWARD, 0, 0, 0, 0},
    {u"BtnPrev", UiBtnPrevProc, 0, 1, ACT_ROW_NEEDS_BACK, 0, 0, 0, 0},
    {u"BtnReset", UiCtlBtnProc, Bit(ACT_EDIT_STATE_RESET), 1, ACT_ROW_NEEDS_FORWARD, BUTTON_STYLES, 31, 0, 0},
    {u"TopBarText", UiTopBarTextProc, ACT_SCREEN_ALL_STATES, 1, 0, 0, 0, 0, 0},
    {u"Email", ActEditWebProc, Bit(ACT_EDIT_STATE_EMAIL), 0, ACT_ROW_FOCUS, 0, 0, 0, 0},
    {u"Password", ActEditWebProc, Bit(ACT_EDIT_STATE_PASSWORD), 0, ACT_ROW_FOCUS, 0, 0, 0, 0},
    {u"PasswordReset", ActEditWebProc, Bit(ACT_EDIT_STATE_RESET) | Bit(ACT_EDIT_STATE_RESET_WEB), 0, ACT_ROW_FOCUS, 0,
     0, 0, 0},
    {u"TypeExplainText", CtlTextProc, TYPE_PAGES, 0, 0, 0, 136, EXPLAIN_TEXT_STYLE, PAGE_ART_TYPE_EXPLAIN},
    {u"TypeAccountNameBtn", UiCtlBtnProc, Bit(ACT_EDIT_STATE_TYPE) | Bit(ACT_EDIT_STATE_TYPE_NAME), 0, 0, RADIO_STYLES,
     137, 0, 0},
    {},
    {u"TypePasswordBtn", UiCtlBtnProc, TYPE_PAGES, 0, 0, RADIO_STYLES, 140, 0, 0},
    {u"TypeAddressBtn", UiCtlBtnProc, TYPE_PAGES, 0, 0, RADIO_STYLES, 138, 0, 0},
    {u"Border", CtlTextProc, 0, -1, ACT_ROW_PANEL_ART, 0, 0, 0, 0},
    {u"WendleExplain", CtlTextMlProc, TYPE_PAGES, 0, 0, 0, 41047, 0, 0},
    {},
};

class EditScreen : public UiCtlBase {
public:
    void OnCreate(void *) override {
        // The reset style wins over the account's kind, so a screen opened for a password reset
        // starts on that page whatever account is known.
        m_state.Init(ACT_EDIT_STATES, (FrameTestStyles(m_frameId, ACT_EDIT_STYLE_RESET) ? ACT_EDIT_STATE_RESET
                                                                                      : ActEditStateOfAccountKind(
                                                                                            GcGetAccountKind())));
        Refresh();
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        const i32 code = notify->childCode;
        const u32 id = notify->notifyId;
        switch (code) {
        case ACT_EDIT_TYPE_NAME:
        case ACT_EDIT_TYPE_PASSWORD:
        case ACT_EDIT_TYPE_ADDRESS:
            if (id == CTLBTN_NOTIFY_CLICKED || id == CTLBTN_NOTIFY_CHECKED) {
                // The choice does not change the page. It only becomes the forward link of the
                // current page, and the refresh lets rows marked ACT_ROW_NEEDS_FORWARD, such as
                // BtnNext, follow it.
                m_state.SetNextStateOf(m_state.GetState(), ActEditTypeForwardLink(code, m_state.GetState()));
                Refresh();
            }
            return;
        case ACT_EDIT_NEXT:
            if (id == CTLBTN_NOTIFY_CLICKED)
                Next();
            return;
        case ACT_EDIT_WENDLE_EXPLAIN:
            if (id == CTLTEXT_ML_NOTIFY_LINK && notify->param1 == 1)
                UiOpenUrlId(ACT_EDIT_URL_WENDLE);
            return;
        case ACT_EDIT_ADDRESS:
        case ACT_EDIT_EMAIL:
        case ACT_EDIT_PASSWORD:
            // Whether the fields are valid is stored as the page's forward link: READY when they
            // are, none when they are not. Other notifications of these children leave the switch
            // and reach the web panel handling below, because ActEditWebProc also serves the
            // e-mail and password rows.
            if (id == ACT_CR_EMAIL_NOTIFY_VALID || id == ACT_CR_EMAIL_NOTIFY_INVALID) {
                m_state.SetNextStateOf(m_state.GetState(),
                                       id == ACT_CR_EMAIL_NOTIFY_VALID ? ACT_EDIT_STATE_READY : UI_STATE_NONE);
                Refresh();
                return;
            }
            break;
        case ACT_EDIT_CHANGE:
            if (id == CTLBTN_NOTIFY_CLICKED)
                Change();
            return;
        case ACT_EDIT_RESET:
            if (id == CTLBTN_NOTIFY_CLICKED)
                Reset();
            return;
        case ACT_EDIT_ERROR:
            if (id == UI_ERROR_NOTIFY_CLOSED) {
                // The link is cleared before the rows are enabled, because ActScreenEnableRows is
                // given the state machine and would otherwise see the old link.
                m_state.SetNextStateOf(m_state.GetState(), UI_STATE_NONE);
                ActScreenEnableRows(m_frameId, ROWS, ACT_EDIT_ROWS, m_state);
            }
            return;
        case ACT_EDIT_MESSAGE:
            if (id == UI_ERROR_NOTIFY_CLOSED)
                Close();
            return;
        case ACT_EDIT_WAIT_EMAIL:
        case ACT_EDIT_WAIT_RESET:
        case ACT_EDIT_WAIT_PASSWORD:
            // The wait codes are 30 plus the request kind, so the code alone tells what to cancel:
            // 34, the reset's wait child, gives kind 4. The wait child stays until the net event
            // arrives and EndRequest removes it.
            if (id >= FRAME_NOTIFY_EX)
                GcCancelRequests((u32)(code - 30));
            return;
        default:
            break;
        }
        // The web panels.
        if (id == ACT_EDIT_WEB_NOTIFY_QUERY_STATE && notify->param1)
            *(u32 *)notify->param1 = m_state.GetState();
        else if (id == ACT_EDIT_WEB_NOTIFY_CLOSE)
            Close();
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        const u32 kind = event->header[0];
        // With no request running m_waitingFor is 0, so an event of another kind, or one left over
        // from an earlier request, is ignored. The payload must hold at least the error code.
        if (kind != m_waitingFor || !event->data || event->header[2] < sizeof(u32))
            return;
        // Only the bytes the event has count; the rest of the record stays empty.
        struct {
            u32 error;
            char16_t first[64];
            char16_t second[64];
        } record = {};
        // The record is 260 bytes: the error and two texts of 64 characters. A reply of 4 bytes
        // fills only the error and leaves both texts empty; a longer one is cut at 260, and the
        // two writes below terminate texts that fill their fields.
        MemCopy(&record, event->data, event->header[2] < sizeof(record) ? event->header[2] : sizeof(record));
        record.first[63] = 0;
        record.second[63] = 0;
        // The request ends before its outcome is looked at, so the wait child is gone and
        // m_waitingFor is 0 in every branch below.
        EndRequest();
        if (record.error == GC_ERROR_CANCELLED) {
            // Nothing to tell: the player gave up.
        } else if (record.error == 0) {
            const char16_t *text = kind == GC_EVENT_EMAIL_CHANGED
                                       ? TextEncodeIdParams(TEXT_EMAIL_CHANGED, TEXT_PARAM_STR1, record.first,
                                                            TEXT_PARAM_STR1 + 1, record.second, 0)
                                   : kind == GC_EVENT_PASSWORD_RESET
                                       ? TextEncodeIdParams(TEXT_RESET_SENT, TEXT_PARAM_STR1, record.first, 0)
                                       : TextEncodeId(TEXT_PASSWORD_CHANGED);
            // When the player closes this message, OnNotify closes the whole screen: a change that
            // worked leaves nothing to do here.
            UiMessageFrameCreate(m_frameId, ACT_EDIT_MESSAGE, text, 0, 0);
        } else if (kind == GC_EVENT_PASSWORD_RESET && record.error == ACT_EDIT_ERROR_RESET_WEB) {
            // Page 14 gets page 10 as its forward link. As 10 lies in the range Next treats as
            // change pages, the call below opens the account web page at once, while the screen
            // stays on page 14, where BtnNext can open it again.
            m_state.GoTo(ACT_EDIT_STATE_RESET_WEB);
            m_state.SetNextStateOf(ACT_EDIT_STATE_RESET_WEB, ACT_EDIT_STATE_WEB_LAST);
            Refresh();
            Next();
        } else {
            UiErrorFrameCreate(m_frameId, ACT_EDIT_ERROR, kind, &record);
        }
        // Rows stay disabled under an error child; its close notification enables them.
        if (!FrameGetChild(m_frameId, ACT_EDIT_ERROR))
            ActScreenEnableRows(m_frameId, ROWS, ACT_EDIT_ROWS, m_state);
    }

    static bool OwnsMessage(u32 msgId) { return msgId == ACT_EDIT_MSG_GET_STATE; }
    int OnOwnMessage(const FrameMsgHdr &, void *, void *out) {
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        *(u32 *)out = m_state.GetState();
        return 0;
    }

private:
    // Has to follow each change of the page or its link, as the state machine does not touch the
    // controls by itself.
    void Refresh() {
        const u32 state = m_state.GetState();
        const ActScreenPage page = {ActEditTitleOf(state), ActEditFormOf(state)};
        ActScreenRefresh(m_frameId, ROWS, ACT_EDIT_ROWS, m_state, page, ACT_EDIT_TOP_BAR);
    }

    // Pages 2 to 11 are never entered from here; the account web page opens in their place. That
    // covers each link ActEditTypeForwardLink returns for a type button. A link that fails
    // validation, or READY, which only marks valid fields, does nothing; any other link becomes
    // the current page.
    void Next() {
        const u32 next = m_state.GetNextState();
        if (next >= ACT_EDIT_STATE_ADDRESS && next <= ACT_EDIT_STATE_EMAIL) {
            UiOpenUrlId(ACT_EDIT_URL_ACCOUNT);
            return;
        }
        if (!m_state.ValidateState(next) || next == ACT_EDIT_STATE_READY)
            return;
        ActScreenStepForward(&m_state);
        Refresh();
    }

    // To be called before the request is sent: OnNetEvent accepts a reply only when m_waitingFor
    // holds its kind and the frame is subscribed. EndRequest undoes these steps but leaves the
    // rows disabled, so that the caller can decide.
    void BeginRequest(i32 waitCode, u32 eventKind) {
        ActScreenDisableRows(m_frameId, ACT_EDIT_ROWS);
        FrameCreate(m_frameId, 0, waitCode, DlgNetCancelProc, nullptr, nullptr);
        m_waitingFor = eventKind;
        m_waitCode = waitCode;
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
    }

    void EndRequest() {
        if (const FrameId wait = FrameGetChild(m_frameId, m_waitCode))
            FrameDestroy(wait);
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        m_waitingFor = 0;
        m_waitCode = 0;
    }

    void Change() {
        // One request at a time, and none once the screen fades out: m_waitingFor and m_waitCode
        // have room for a single request.
        if (m_waitingFor || m_closing)
            return;
        const u32 state = m_state.GetState();
        if (state == ACT_EDIT_STATE_PASSWORD) {
            // Zeroed first, so a missing page or an unanswered message gives empty strings. The
            // last element, index 100 of 101, is then forced to zero to keep both strings
            // terminated.
            ActEditPasswordFields fields = {};
            if (const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_PASSWORD))
                FrameSendMessage(page, ACT_EDIT_PAGE_MSG_GET_FIELDS, nullptr, &fields);
            fields.oldPassword[100] = 0;
            fields.newPassword[100] = 0;
            BeginRequest(ACT_EDIT_WAIT_PASSWORD, GC_EVENT_PASSWORD_CHANGED);
            GcChangePassword(fields.oldPassword, fields.newPassword);
            // Clears this copy of the passwords from the stack as soon as the request call has
            // returned.
            MemWipe(&fields, sizeof(fields));
        } else if (state == ACT_EDIT_STATE_EMAIL) {
            ActCrEmailRecord fields = {};
            if (const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_EMAIL))
                FrameSendMessage(page, ACT_EDIT_PAGE_MSG_GET_FIELDS, nullptr, &fields);
            fields.email[ACT_CR_EMAIL_CHARS - 1] = 0;
            fields.password[ACT_CR_PASSWORD_CHARS - 1] = 0;
            BeginRequest(ACT_EDIT_WAIT_EMAIL, GC_EVENT_EMAIL_CHANGED);
            GcChangeEmail(fields.email, fields.password);
            MemWipe(&fields, sizeof(fields));
        }
    }

    void Reset() {
        if (m_waitingFor || m_closing)
            return;
        ActEditResetFields fields = {};
        if (const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_PASSWORD_RESET))
            FrameSendMessage(page, ACT_EDIT_PAGE_MSG_GET_FIELDS, nullptr, &fields);
        // Index 63 is the last of the 64 characters, so an address that fills the field is still
        // terminated.
        fields.email[63] = 0;
        BeginRequest(ACT_EDIT_WAIT_RESET, GC_EVENT_PASSWORD_RESET);
        GcRequestPasswordReset(fields.email);
    }

    // Runs once, however many closes arrive: the web panel's button and the result message can
    // both ask for it. The object lives on until the fade ends, and m_closing keeps Change and
    // Reset from starting requests in that time.
    void Close() {
        if (m_closing)
            return;
        m_closing = true;
        FrameFade(m_frameId, 1, 0, ACT_SCREEN_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        FrameNotifyParent(m_frameId, ACT_EDIT_NOTIFY_CLOSED, 0, 0);
    }

    u32 m_waitingFor; // the event kind of the request that runs, 0 for none
    // Control code of the wait child that belongs to m_waitingFor. EndRequest needs it to find the
    // child, since each request kind uses its own code.
    i32 m_waitCode;
    bool m_closing;
    UiInterfaceState m_state;
};

// --- The web panel ---------------------------------------------------------------------------

class WebPanel : public UiCtlBase {
public:
    void OnCreate(void *) override {
        FrameCreate(m_frameId, BUTTON_STYLES, 0, UiCtlBtnProc, (void *)TextEncodeId(TEXT_WEB_OK), u"BtnOk");
        if (const FrameId title =
                FrameCreate(m_frameId, WEB_TITLE_STYLES, 1, CtlTextProc, (void *)TextEncodeId(TEXT_WEB_TITLE), u"Title"))
            FrameSetTextStyle(title, EXPLAIN_TEXT_STYLE);
        FrameSubclass(m_frameId, PagePanelArtProc, PAGE_ART_WEB);
        FrameSetForm(m_frameId, u"ActEditWeb");
        AskState();
    }

    void OnShow(u32 shown) override {
        // The screen may have moved to another page while the panel was hidden, so the answer from
        // creation can be out of date.
        if (shown)
            AskState();
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->childCode == 0 && notify->notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, ACT_EDIT_WEB_NOTIFY_CLOSE, 0, 0);
    }

    static bool OwnsMessage(u32 msgId) { return msgId == ACT_EDIT_WEB_MSG_GET_STATE; }
    int OnOwnMessage(const FrameMsgHdr &, void *, void *out) {
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        *(u32 *)out = m_state;
        return 0;
    }

private:
    // The parent writes through the pointer to the local variable, so the answer has to be there
    // when FrameNotifyParent returns. A parent that does not answer leaves UI_STATE_NONE.
    void AskState() {
        u32 state = UI_STATE_NONE;
        FrameNotifyParent(m_frameId, ACT_EDIT_WEB_NOTIFY_QUERY_STATE, (unsigned_ptr)&state, 0);
        m_state = state;
    }

    // The page the screen named last. It is a copy and does not follow the screen until AskState
    // runs again.
    u32 m_state;
};

} // namespace actedit
} // namespace

// Kinds 4 and 13 share one type page; a kind not listed here gets the general one. The result is
// used as the screen's first page, so it must be a valid state.
u32 ActEditStateOfAccountKind(u32 accountKind) {
    switch (accountKind) {
    case 4:
    case 13:
        return ACT_EDIT_STATE_TYPE_COIN_B;
    case 8:
        return ACT_EDIT_STATE_TYPE_WENDLE;
    case 9:
        return ACT_EDIT_STATE_TYPE_COIN_A;
    default:
        return ACT_EDIT_STATE_TYPE;
    }
}

// The same button leads to different pages depending on the type page it stands on. The password
// button gives 6 on COIN_B but ACT_EDIT_STATE_PASSWORD on the general page. The plain numbers 5 to
// 10 are pages of the web panel range, and a code that is no type button is asserted.
u32 ActEditTypeForwardLink(i32 buttonCode, u32 state) {
    switch (buttonCode) {
    case ACT_EDIT_TYPE_NAME:
        if (state == ACT_EDIT_STATE_TYPE_NAME)
            return 5;
        return ACT_EDIT_STATE_EMAIL;
    case ACT_EDIT_TYPE_PASSWORD:
        switch (state) {
        case ACT_EDIT_STATE_TYPE_COIN_A:
            return 7;
        case ACT_EDIT_STATE_TYPE_COIN_B:
            return 6;
        case ACT_EDIT_STATE_TYPE_COIN_C:
            return 9;
        default:
            return ACT_EDIT_STATE_PASSWORD;
        }
    case ACT_EDIT_TYPE_ADDRESS:
        switch (state) {
        case ACT_EDIT_STATE_TYPE_COIN_A:
            return 7;
        case ACT_EDIT_STATE_TYPE_COIN_B:
            return 6;
        case ACT_EDIT_STATE_TYPE_COIN_C:
            return 8;
        case ACT_EDIT_STATE_TYPE_WENDLE:
            return 10;
        default:
            return ACT_EDIT_STATE_ADDRESS;
        }
    default:
        AssertFail("buttonCode is a type button", __FILE__, __LINE__);
        return UI_STATE_NONE;
    }
}

u32 ActEditTitleOf(u32 state) {
    // Indexed by state, so a new state needs its entry at the same position: state 13 reads 339
    // and state 21 reads 153. Zero marks a state without a title, which ActEditFormOf also reads
    // as having no form.
    static const u16 TITLES[ACT_EDIT_STATES] = {0,   0,   147, 146, 80,  148, 80,  80,  80,  80,  80,  148,
                                                0,   339, 339, 149, 0,   149, 151, 150, 152, 153, 0,   0};
    return state < ACT_EDIT_STATES ? TITLES[state] : 0;
}

const char16_t *ActEditFormOf(u32 state) {
    if (state == ACT_EDIT_STATE_TYPE || state == ACT_EDIT_STATE_TYPE_NAME)
        return u"ActEdit-TypeDefault";
    if (state >= ACT_EDIT_STATE_TYPE_COIN_A && state <= ACT_EDIT_STATE_TYPE_COIN_C)
        return u"ActEdit-TypeBraskCoin";
    if (state == ACT_EDIT_STATE_TYPE_WENDLE)
        return u"ActEdit-TypeWendle";
    // States such as 0, 12 and 16 have no title and therefore get no form.
    return ActEditTitleOf(state) ? u"ActEdit-Base" : nullptr;
}

int ActEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The styles are added with OR, which keeps those already set, and the query is answered here
    // without reaching the screen object.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->styles |= ACT_SCREEN_STYLES;
        return 0;
    }
    return UiCtlInstance<actedit::EditScreen>(hdr, msg, out);
}

int ActEditWebProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<actedit::WebPanel>(hdr, msg, out);
}
