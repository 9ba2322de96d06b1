// The account creation screen (see actcreate.h).
#include "vx/ui/account/actcreate.h"

#include "base/rtl/mem.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/actcremail.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/account/actscreen.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uisharedctl.h"
#include "vx/ui/uistate.h"

namespace {
namespace actcreate {

constexpr u32 TEXT_CREATE = 447;
constexpr u32 TEXT_CREATED = 298;
constexpr u32 TEXT_LOGIN_CREATE = 162;
constexpr u32 TEXT_LOGIN_HEADER = 160;
constexpr u32 HEADER_TEXT_STYLE = 8;
constexpr u32 CREATE_STYLES = 0x24000;
constexpr u32 RADIO_STYLES = 0x40000;

// The entries are positional: the empty ones keep the later rows at their index, so rows must not
// be closed up. The third value is a mask of states. The start state has Login, BtnCancel and
// BtnNext, the email state has Email, BtnCreate and BtnPrev, and the bars belong to all states.
const ActScreenRow ROWS[ACT_CREATE_ROWS] = {
    {u"BottomBar", BottomBarProc, ACT_SCREEN_ALL_STATES, -1, 0, 0, 0},
    {},
    {},
    {},
    {u"Email", ActCrEmailProc, 1u << ACT_CREATE_STATE_EMAIL, 0, ACT_ROW_FOCUS | ACT_ROW_PANEL_ART, 0, 0},
    {},
    {u"BtnCancel", UiBtnCancelProc, 1u << ACT_CREATE_STATE_START, 1, 0, 0, 0},
    {u"BtnCreate", UiCtlBtnProc, 1u << ACT_CREATE_STATE_EMAIL, 1, ACT_ROW_NEEDS_FORWARD, CREATE_STYLES, TEXT_CREATE},
    {u"Login", ActCreateLoginProc, 1u << ACT_CREATE_STATE_START, 0, ACT_ROW_PANEL_ART, 0, 0},
    {},
    {u"BtnNext", UiBtnNextProc, 1u << ACT_CREATE_STATE_START, 1, ACT_ROW_NEEDS_FORWARD, 0, 0},
    {},
    {u"BtnPrev", UiBtnPrevProc, 1u << ACT_CREATE_STATE_EMAIL, 1, 0, 0, 0},
    {u"TopBarText", UiTopBarTextProc, ACT_SCREEN_ALL_STATES, 1, 0, 0, 0},
};

// Refresh indexes this with the current state, so the order must follow the ACT_CREATE_STATE
// values. Entry 0 has no page of its own.
const ActScreenPage PAGES[ACT_CREATE_STATES] = {
    {0, nullptr},
    {78, u"ActCreate-Base"},
    {76, u"ActCreate-Base"},
};

// The screen is driven by m_state: notifications from the children change the current or next
// state, and Refresh then applies ROWS and PAGES for it. Creating the account leaves the state
// alone; Create sends the request, OnNetEvent takes the answer, and m_busy links the two.
class CreateScreen : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        m_createMode = 1;
        m_state.Init(ACT_CREATE_STATES, ACT_CREATE_STATE_START);
        // Without this subscription the answer to the creation request would not be delivered to
        // OnNetEvent, and the screen would stay behind its wait dialog.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        if (createParam) {
            const i32 territory = *(const i32 *)createParam;
            // A territory of -1 is stored as 0; any other value is kept as given.
            m_territory = territory == -1 ? 0 : territory;
        }
        Refresh();
    }

    void OnLanguageChanged(const FrameMsgLanguageChanged *) override { Refresh(); }

    void OnNotify(const FrameMsgNotify *notify) override {
        switch (notify->childCode) {
        case ACT_CREATE_LOGIN:
            // The start page's choice makes the email state the one that follows, and the refresh
            // lets the rows that need a way forward take account of it.
            if (notify->notifyId == ACT_CREATE_NOTIFY_MODE && notify->param1 == 1) {
                m_createMode = 1;
                m_state.SetNextStateOf(ACT_CREATE_STATE_START, ACT_CREATE_STATE_EMAIL);
                Refresh();
            }
            break;
        case ACT_CREATE_EMAIL:
            if (notify->notifyId == ACT_CR_EMAIL_NOTIFY_VALID || notify->notifyId == ACT_CR_EMAIL_NOTIFY_INVALID) {
                // A valid email page gets READY as its next state and an invalid one gets none, so
                // the Create button's row, which needs a way forward, follows the page's verdict.
                m_state.SetNextStateOf(ACT_CREATE_STATE_EMAIL, notify->notifyId == ACT_CR_EMAIL_NOTIFY_VALID
                                                                   ? ACT_CREATE_STATE_READY
                                                                   : UI_STATE_NONE);
                Refresh();
            }
            break;
        case ACT_CREATE_NEXT:
            // READY only marks the email page as complete and is never entered from here: the last
            // step is taken by the Create button through Create, not by a change of state.
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && m_state.ValidateState(m_state.GetNextState()) &&
                m_state.GetNextState() != ACT_CREATE_STATE_READY) {
                ActScreenStepForward(&m_state);
                Refresh();
            }
            break;
        case ACT_CREATE_PREV:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && m_state.ValidateState(m_state.GetPrevState())) {
                m_state.GoBack();
                Refresh();
            }
            break;
        case ACT_CREATE_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Close();
            break;
        case ACT_CREATE_CREATE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Create();
            break;
        case ACT_CREATE_MESSAGE:
            // This frame appears only after a successful creation, so closing it ends the whole
            // screen.
            if (notify->notifyId == UI_ERROR_NOTIFY_CLOSED)
                Close();
            break;
        case ACT_CREATE_ERROR:
            // After a failure the screen stays: the rows that Create disabled are enabled again
            // for the current state, and the player can correct the entries and retry.
            if (notify->notifyId == UI_ERROR_NOTIFY_CLOSED)
                ActScreenEnableRows(m_frameId, ROWS, ACT_CREATE_ROWS, m_state);
            break;
        case ACT_CREATE_WAIT:
            // Only the request is cancelled here. The wait dialog, m_busy and the disabled rows
            // are put right in OnNetEvent, when the request ends with GC_ERROR_CANCELLED.
            if (notify->notifyId == 7)
                GcCancelRequests(GC_KIND_CREATE_ACCOUNT);
            break;
        default:
            break;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        // An answer counts only while a request of this screen is outstanding, so an account event
        // that arrives at any other time is dropped.
        if (event->header[0] != GC_EVENT_ACCOUNT_CREATED || !m_busy)
            return;
        // The record is the server's answer: only the bytes it has count.
        GcAccountCreatedRecord record = {};
        // A shorter answer fills the front of the record and leaves the rest zero from the
        // initialiser; a longer one is cut at the record's size, so the copy cannot overrun it.
        const u32 bytes = event->header[2] < sizeof(record) ? event->header[2] : (u32)sizeof(record);
        if (bytes < sizeof(record.error) || !event->data)
            return;
        MemCopy(&record, event->data, bytes);
        m_busy = false;
        // The wait dialog goes before any result is shown, whatever the outcome.
        if (const FrameId wait = FrameGetChild(m_frameId, ACT_CREATE_WAIT))
            FrameDestroy(wait);
        // Success and failure each open a frame whose closing is handled in OnNotify, and the rows
        // stay disabled until then. A cancelled request opens none, so its rows are enabled at
        // once.
        if (record.error == 0)
            UiMessageFrameCreate(m_frameId, ACT_CREATE_MESSAGE, TextEncodeId(TEXT_CREATED), 0, 0);
        else if (record.error == GC_ERROR_CANCELLED)
            ActScreenEnableRows(m_frameId, ROWS, ACT_CREATE_ROWS, m_state);
        else
            UiErrorFrameCreate(m_frameId, ACT_CREATE_ERROR, GC_EVENT_ACCOUNT_CREATED, &record);
    }

    static bool OwnsMessage(u32 msgId) {
        return msgId == ACT_CREATE_MSG_GET_STATE || msgId == ACT_CREATE_MSG_GET_TERRITORY;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *, void *out) {
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        // Anything but the state query is answered as the territory query, so an id added to
        // OwnsMessage needs a branch here. The caller's variable must be a u32 for the state and
        // an i32 for the territory.
        if (hdr.msgId == ACT_CREATE_MSG_GET_STATE)
            *(u32 *)out = m_state.GetState();
        else
            *(i32 *)out = m_territory;
        return 0;
    }

private:
    void Refresh() {
        // Once the screen is closing its rows are left alone, so a late notification or language
        // change does not rebuild them during the fade.
        if (!m_closing)
            ActScreenRefresh(m_frameId, ROWS, ACT_CREATE_ROWS, m_state, PAGES[m_state.GetState()], ACT_CREATE_TOP_BAR);
    }

    void Create() {
        // A second click while a request is out, or one during the fade, sends nothing.
        if (m_busy || m_closing)
            return;
        // Looked up before anything is disabled, so that leaving early without an email page does
        // not lock the screen.
        const FrameId page = FrameGetChild(m_frameId, ACT_CREATE_EMAIL);
        if (!page)
            return;
        ActScreenDisableRows(m_frameId, ACT_CREATE_ROWS);
        FrameCreate(m_frameId, 0, ACT_CREATE_WAIT, DlgNetCancelProc, nullptr, nullptr);
        ActCrEmailRecord record;
        FrameSendMessage(page, ACT_CR_EMAIL_MSG_GET_RECORD, nullptr, &record);
        // Set before the request goes out: OnNetEvent ignores answers while m_busy is false, so
        // one that came during the call would be lost if this line followed it.
        m_busy = true;
        GcCreateAccount(record.email, record.password);
        // The record holds the password in plain text on the stack, so it is erased as soon as the
        // request has been made.
        MemWipe(&record, sizeof(record));
    }

    // Reached from the cancel button and from closing the success message. m_closing makes it run
    // once, so a second trigger during the fade neither notifies the parent again nor logs out
    // twice.
    void Close() {
        if (m_closing)
            return;
        m_closing = true;
        // The frame is destroyed by the fade when it ends, not here, so the object still exists
        // for the calls below and goes on receiving messages until then.
        FrameFade(m_frameId, 1, 0, ACT_SCREEN_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        FrameNotifyParent(m_frameId, ACT_CREATE_NOTIFY_CLOSED, 0, 0);
        GcLogout();
    }

    u32 m_createMode;
    i32 m_territory;
    // True from sending the creation request until its answer is taken.
    bool m_busy;
    // Set once by Close and never cleared; it blocks Refresh, Create and a second Close.
    bool m_closing;
    UiInterfaceState m_state;
};

// --- The start page --------------------------------------------------------------------------

class CreateLogin : public UiCtlBase {
public:
    void OnCreate(void *) override {
        if (const FrameId border = FrameCreate(m_frameId, 0, ACT_CREATE_LOGIN_BORDER, CtlTextProc, nullptr,
                                               u"BorderCreate")) {
            FrameSubclass(border, UiArtPanelProc, 0);
            FrameSetLayer(border, -1);
        }
        FrameCreate(m_frameId, RADIO_STYLES, ACT_CREATE_LOGIN_CREATE, UiCtlBtnProc,
                    (void *)TextEncodeId(TEXT_LOGIN_CREATE), u"BtnCreate");
        if (const FrameId header = FrameCreate(m_frameId, 0, ACT_CREATE_LOGIN_HEADER, CtlTextProc,
                                               (void *)TextEncodeId(TEXT_LOGIN_HEADER), u"Header"))
            FrameSetTextStyle(header, HEADER_TEXT_STYLE);
        if (const FrameId banner = FrameCreate(m_frameId, 0, ACT_CREATE_LOGIN_BANNER, CtlImgProc, nullptr, u"ImgBanner")) {
            ActScreenSetArtImage(banner, ACT_CREATE_BANNER_FILE, 512, 64);
            FrameSetLayer(banner, 1);
        }
        FrameSetForm(m_frameId, u"ActCreate-CreateLogin");
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        // Choosing the option can arrive as a click, as a check or as both. Each reports mode 1 to
        // the screen, where a repeat only sets the same next state and refreshes again.
        if (notify->childCode == ACT_CREATE_LOGIN_CREATE &&
            (notify->notifyId == CTLBTN_NOTIFY_CLICKED || notify->notifyId == CTLBTN_NOTIFY_CHECKED))
            FrameNotifyParent(m_frameId, ACT_CREATE_NOTIFY_MODE, 1, 0);
    }
};

// --- The bottom strip ------------------------------------------------------------------------

} // namespace actcreate
} // namespace

int ActCreateProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The styles are added with an OR, which keeps those already in the caller's value. The query
    // is answered here and is not passed on to the screen object.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->styles |= ACT_SCREEN_STYLES;
        return 0;
    }
    return UiCtlInstance<actcreate::CreateScreen>(hdr, msg, out);
}

int ActCreateLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<actcreate::CreateLogin>(hdr, msg, out);
}

