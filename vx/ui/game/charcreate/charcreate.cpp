// The character creation screen (see charcreate.h).
#include "vx/ui/game/charcreate/charcreate.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/composite/composite.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionproto.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/game/charcreate/charcreateappearance.h"
#include "vx/ui/game/charcreate/charcreatebodyscale.h"
#include "vx/ui/game/charcreate/charcreatechapter.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatedoll.h"
#include "vx/ui/game/charcreate/charcreateitemcolor.h"
#include "vx/ui/game/charcreate/charcreatename.h"
#include "vx/ui/game/charcreate/charcreatepanels.h"
#include "vx/ui/game/charcreate/charcreateprofession.h"
#include "vx/ui/game/charcreate/charcreatesex.h"
#include "vx/ui/game/charcreate/charcreatestate.h"
#include "vx/ui/store/storebtn.h"
#include "vx/ui/ui.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uiicon.h"

namespace {

// --- The screen's own controls ----------------------------------------------

// The create button: a skinned push button with its background art,
// emphasised as the way on (the bit the screens' own next buttons set), and
// its own text.
constexpr u32 CREATE_BUTTON_STYLES = UICTLBTN_STYLE_ART | 0x4000;
// Styles, base procedure and text are handed over in the base query. Create and destroy are
// answered here with 0, and every other message goes on to the base procedure.
int CreateButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The style bits are or-ed in, so those already in the word stay, while the procedure and
        // its create parameter are replaced outright.
        FrameMsgQueryBase &query = *(FrameMsgQueryBase *)msg;
        *query.styles |= CREATE_BUTTON_STYLES;
        *query.baseProc = UiCtlBtnProc;
        *query.baseCreateParam = (void *)TextEncodeId(CHAR_CREATE_TEXT_CREATE);
        return 0;
    }
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// The title: a text in the labels' colour that every state change gives
// the state's title.
int TitleProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The text given here is only a starting one: ShowState sends the state's own title in the
        // same pass that creates this row.
        FrameMsgQueryBase &query = *(FrameMsgQueryBase *)msg;
        *query.baseProc = CtlTextProc;
        *query.baseCreateParam = (void *)TextEncodeId(CHAR_CREATE_TEXT_TITLE);
        return 0;
    }
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// One child frame of the screen. The row's index in ROWS is also the child's code, so CreateRow,
// ShowState and CharCreateRowShown can go from one to the other without a lookup.
struct Row {
    const char16_t *name;
    FrameProc proc;
    // Bit n set means the row is shown in state n, counted as in STATES: 0x38 has bits 3, 4 and 5,
    // so the doll is up for appearance, body and name.
    u32 stateMask;
    // 0 leaves the layer the frame was created with; another value is set once, when the row is
    // created.
    i32 layer;
    // The row is subclassed with CtlDefDlgProc when created and takes the focus each time a state
    // shows it. No two rows with this set share a state, so they don't compete for it.
    bool focus;
};

// One bit for each state: six states give (1 << 6) - 1 = 0x3f.
constexpr u32 ALL_STATES = (1u << CREATE_STATES) - 1;

// The order must match the CHAR_CREATE_CHILD_ codes, since those index this table. A row added or
// moved here needs its code changed too, or notifications and child lookups reach the wrong frame.
// In the same way a new state needs its bit in the mask of each row it shows.
const Row ROWS[CHAR_CREATE_ROWS] = {
    {u"Appearance", CrAppearancePageProc, 0x08, 0, false},
    {u"BodyScale", CrBodyScaleProc, 0x10, 0, false},
    {u"CameraHelp", CrCameraHelpProc, 0x20, 0, false},
    {u"Chapter", CrChapterPageProc, 0x01, 0, false},
    {u"Doll", CrDollProc, 0x38, 0, false},
    {u"ItemColor", CrItemColorPageProc, 0x10, 0, false},
    {u"Name", CrNamePageProc, 0x20, 0, true},
    {u"Profession", CrProfessionPageProc, 0x02, 0, false},
    {u"Sex", CrSexPageProc, 0x04, 0, true},
    {u"State", CrStateBarProc, 0x3f, 0, false},
    {u"StateCancel", StoreBtnPrevProc, 0x01, 2, false},
    {u"StateCreate", CreateButtonProc, 0x20, 2, false},
    {u"StateNext", StoreBtnNextProc, 0x1f, 2, false},
    {u"StatePrev", StoreBtnPrevProc, 0x3e, 2, false},
    {u"StateTitle", TitleProc, ALL_STATES, 1, false},
};

// Indexed by state number, so the order has to agree with the bits of Row::stateMask. The form is
// the name given to FrameSetForm, and the title is a text id that is encoded before it is sent to
// the title row.
const struct {
    const char16_t *form;
    u32 title;
} STATES[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

// FRAME_MSG_NET_EVENT is left out on purpose: OnCreated subscribes to it just before asking to
// play the new character, and OnNetEvent drops it when the answer comes.
const u32 SUBSCRIPTIONS[] = {
    CR_MSG_STATE_CHANGED,      CR_MSG_READY_CHANGED,  FRAME_MSG_UPDATE,       UI_MSG_ATTRIB_CHANGED,
    UI_MSG_PROFESSIONS,        UI_MSG_CREATE_FAILED,  UI_MSG_CHAR_CREATED,    UI_MSG_ITEM_REPLACEMENT,
    UI_MSG_ITEM_DESTROYED,     UI_MSG_ITEM_KEPT,      UI_MSG_ITEM_RELAY_351,  UI_MSG_QUERY_CHAR_CREATE_OPEN,
    UI_MSG_QUERY_CHAR_CREATE_BUSY,
};

// The error code the screen's own error frame shows when an answer cannot
// be taken as the server sent it: a code no table knows, so the frame
// shows the text of an unknown error with it.
constexpr u32 ERROR_UNREADABLE = 2;

// The screen's instance. The current state lives in the context: buttons and pages notify,
// OnNotify sets the context's state, and CR_MSG_STATE_CHANGED brings ShowState to swap the rows.
// The create button reads the name and sends the request. A refusal comes back through OnRefused;
// success goes through OnCreated, which asks to play the character, and OnNetEvent, which reports
// the result to the parent.
class CharCreate : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        const CharCreateParam &create = *(const CharCreateParam *)param;
        UiIconCreateSkillOverlays();
        // The context has to exist before the first row, because CreateRow passes it to each child
        // as its create parameter.
        m_context = CrContextCreate(create.modelFrame);
        CrContextStart(m_context, create.pvp);
        // The doll is made at once although its first state is 3; ShowState then hides it if the
        // starting state doesn't include it. The other rows wait until a state first needs them.
        CreateRow(CHAR_CREATE_CHILD_DOLL);
        // Called directly because the screen has not yet subscribed to CR_MSG_STATE_CHANGED, so
        // the starting state would otherwise not be drawn.
        ShowState();
        for (u32 id : SUBSCRIPTIONS)
            FrameSubscribe(m_frameId, id);
    }
    void OnDestroy() {
        CompositeReleaseAll();
        UiIconShutdown();
        if (!m_context)
            AssertFail("m_context", __FILE__, __LINE__);
        CrContextDestroy(m_context);
        m_context = nullptr;
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_UPDATE:
            CrContextUpdate(m_context);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_NET_EVENT:
            OnNetEvent(*(const FrameMsgNetEvent *)msg);
            break;
        case CR_MSG_STATE_CHANGED:
            ShowState();
            break;
        case CR_MSG_READY_CHANGED:
            EnableCreate();
            break;
        case UI_MSG_ITEM_REPLACEMENT:
            CrContextOnItemArrived(m_context, Word(msg));
            break;
        case UI_MSG_ITEM_DESTROYED:
            CrContextOnItemGone(m_context, Word(msg));
            break;
        // The same item is taken out and then put in again, in that order; the other way round the
        // item would end up gone.
        case UI_MSG_ITEM_KEPT:
        case UI_MSG_ITEM_RELAY_351:
            CrContextOnItemGone(m_context, Word(msg));
            CrContextOnItemArrived(m_context, Word(msg));
            break;
        case UI_MSG_PROFESSIONS: {
            const CharUiProfessions *professions = (const CharUiProfessions *)msg;
            // The message can be about another agent, so only the player's own agent confirms the
            // profession.
            if (professions && professions->agent == CharCliGetValueAgent64())
                CrContextOnProfessionConfirmed(m_context, professions->primary);
            break;
        }
        case UI_MSG_QUERY_CHAR_CREATE_OPEN:
            if (out)
                *(u32 *)out = 1;
            break;
        // Busy covers the time from asking to play the created character until its answer, not the
        // wait for the create request itself, which doesn't set the flag.
        case UI_MSG_QUERY_CHAR_CREATE_BUSY:
            if (out)
                *(u32 *)out = (m_flags & CHAR_CREATE_FLAG_REQUEST) ? 1 : 0;
            break;
        case UI_MSG_CREATE_FAILED:
            OnRefused(Word(msg));
            break;
        case UI_MSG_CHAR_CREATED:
            if (msg)
                OnCreated(*(const UiCharCreated *)msg);
            break;
        default:
            break;
        }
    }

private:
    // Reads the message's first word, with 0 standing in for a null message.
    static u32 Word(const void *msg) { return msg ? *(const u32 *)msg : 0; }

    // Creates the child of one row under its own index as code. The code must be a valid row
    // index, and 0 comes back when the frame can't be created.
    FrameId CreateRow(i32 code) {
        const Row &row = ROWS[code];
        const FrameId child = FrameCreate(m_frameId, 0, code, row.proc, m_context, row.name);
        if (!child)
            return 0;
        if (row.focus)
            FrameSubclass(child, CtlDefDlgProc, 0);
        if (row.layer)
            FrameSetLayer(child, row.layer);
        return child;
    }

    // Brings the rows in line with the context's state. Rows outside the state are hidden, not
    // destroyed, so a page that was already made is shown again when the player steps back to it.
    // A state out of range changes nothing.
    void ShowState() {
        const u32 state = CrContextGetState(m_context);
        if (!(state < CREATE_STATES))
            return;
        for (i32 code = 0; code < CHAR_CREATE_ROWS; ++code) {
            FrameId child = FrameGetChild(m_frameId, code);
            // A row that was never created needs no hiding, so moving through the early states
            // doesn't create the later pages.
            if (!CharCreateRowShown(code, state)) {
                if (child)
                    FrameShow(child, 0);
                continue;
            }
            if (child)
                FrameShow(child, 1);
            else
                child = CreateRow(code);
            if (!child)
                continue;
            if (ROWS[code].focus)
                FrameSetFocus(child);
            if (code == CHAR_CREATE_CHILD_TITLE)
                FrameSendMessage(child, CTLTEXT_MSG_SET_CODED_TEXT, (void *)TextEncodeId(STATES[state].title),
                                 nullptr);
        }
        // This comes after the loop because the create button may only just have been created
        // there, and it must start with the right enabled state.
        EnableCreate();
        FrameSetForm(m_frameId, STATES[state].form);
    }

    // The button works only when the context is ready and no request holds the controls. Before
    // the name state has been shown the button doesn't exist, and the call does nothing.
    void EnableCreate() {
        if (const FrameId create = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_CREATE))
            FrameEnable(create, (CrContextIsReady(m_context) && !m_controlsDisabled) ? 1 : 0);
    }

    // Locks or frees all rows that exist, and keeps the lock in m_controlsDisabled so that a later
    // CR_MSG_READY_CHANGED can't enable the create button during a request.
    void EnableControls(bool enable) {
        m_controlsDisabled = !enable;
        for (i32 code = 0; code < CHAR_CREATE_ROWS; ++code)
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameEnable(child, enable ? 1 : 0);
        // The loop treats the create button like any other row, so enabling would switch it on
        // even with an unready context; this sets it right again.
        EnableCreate();
    }

    // The child's code tells who speaks and the notification id what happened; other pairs are
    // ignored. State steps only set the context's state, and the rows follow when
    // CR_MSG_STATE_CHANGED arrives.
    void OnNotify(const FrameMsgNotify &notify) {
        const u32 state = CrContextGetState(m_context);
        switch (notify.childCode) {
        case CHAR_CREATE_CHILD_CHAPTER:
        case CHAR_CREATE_CHILD_PROFESSION:
        case CHAR_CREATE_CHILD_SEX:
        case CHAR_CREATE_CHILD_NEXT:
            // The pages and the next button share this branch, so each has to report with
            // CR_PAGE_NOTIFY_NEXT. In the last state, 5, the test 6 < 6 fails and nothing happens.
            if (notify.notifyId == CR_PAGE_NOTIFY_NEXT && state + 1 < CREATE_STATES) {
                CrPlayClickSound();
                CrContextSetState(m_context, state + 1);
            }
            break;
        case CHAR_CREATE_CHILD_PREV:
            // State 0 has to be kept out, since the unsigned state - 1 would wrap round to a huge
            // number.
            if (notify.notifyId == STORE_BTN_NOTIFY_CLICKED && state > 0 && state < CREATE_STATES) {
                CrPlayClickSound();
                CrContextSetState(m_context, state - 1);
            }
            break;
        case CHAR_CREATE_CHILD_CANCEL:
            if (notify.notifyId == STORE_BTN_NOTIFY_CLICKED) {
                CrPlayClickSound();
                m_flags |= CHAR_CREATE_FLAG_CANCELLED;
                FrameNotifyParent(m_frameId, CHAR_CREATE_NOTIFY_CANCELLED, 0, 0);
            }
            break;
        case CHAR_CREATE_CHILD_CREATE:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The name is read before the request because both the stored order and the
                // message to the server use m_name.
                ReadName();
                SendRequest();
            }
            break;
        // The refusal frame's first choice sends again with the name OnRefused read, without
        // reading the page anew; closing the frame gives the controls back.
        case CHAR_CREATE_CHILD_REFUSED:
            if (notify.notifyId == UI_ERROR_NOTIFY_FIRST)
                SendRequest();
            else if (notify.notifyId == UI_ERROR_NOTIFY_CLOSED)
                EnableControls(true);
            break;
        // After such an error the screen can't go on: either way of leaving the frame tells the
        // parent that creation ended.
        case CHAR_CREATE_CHILD_ERROR:
            if (notify.notifyId == UI_ERROR_NOTIFY_CLOSED || notify.notifyId == UI_ERROR_NOTIFY_FIRST)
                FrameNotifyParent(m_frameId, CHAR_CREATE_NOTIFY_ENDED, 0, 0);
            break;
        default:
            break;
        }
    }

    // Fills m_name from the name page. The buffer is cleared first, so a missing page leaves an
    // empty name, and the last character is forced to 0, so the name is terminated whatever the
    // page wrote.
    void ReadName() {
        MemZero(m_name, sizeof(m_name));
        if (const FrameId page = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_NAME))
            FrameSendMessage(page, CR_NAME_MSG_GET_NAME, (void *)(unsigned_ptr)CHAR_CREATE_NAME_CHARS, m_name);
        m_name[CHAR_CREATE_NAME_CHARS - 1] = 0;
    }

    // Sends the create request from m_name and the context's appearance. The controls are locked
    // before anything is sent, so a second click can't start another request; OnRefused or closing
    // the refusal frame unlocks them.
    void SendRequest() {
        CrPlayClickSound();
        m_appearance = CrContextGetAppearanceWord(m_context);
        EnableControls(false);
        StoreOrder();
        // The appearance word fills the start of the block and the rest stays zero.
        u8 block[MISSION_CHARACTER_BLOCK_BYTES] = {};
        MemCopy(block, &m_appearance, sizeof(m_appearance));
        MissionCliSendCharacterName(m_name, block);
    }

    // The custom character order gains the new character where its name
    // sorts among the listed ones.
    void StoreOrder() {
        CArray<GcCharacterInfo> listed;
        GcCharacterInfo info;
        for (u32 i = 0; GcGetCharacterInfoByIndex(i, &info); ++i)
            if (!info.hidden)
                *ArrayPush(listed) = info;
        // The name pointers are gathered only once the list is complete, because a push can move
        // the records. For the same reason nothing may be added to listed while names is in use.
        CArray<const char16_t *> names;
        for (u32 i = 0; i < listed.Count(); ++i)
            *ArrayPush(names) = listed[i].characterName;
        // Stays 0 when there is no model frame to ask, which CharCreateInsertOrder then writes as
        // the byte 1.
        i32 orderIndex = 0;
        if (const FrameId model = CrContextGetModelFrame(m_context))
            FrameSendMessage(model, UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &orderIndex);
        u8 stored[CHAR_SELECT_ORDER_BYTES];
        const u32 storedBytes = CharSelectOrderFromText(PrefGetString(PREF_STRING_SLOT_ORDER), stored, sizeof(stored));
        u8 order[CHAR_SELECT_ORDER_BYTES];
        // An empty list passes null with a count of 0, as there is no first element to take the
        // address of.
        const u32 bytes = CharCreateInsertOrder(stored, storedBytes, names.Count() ? &names[0] : nullptr,
                                                names.Count(), m_name, (u32)orderIndex, order, sizeof(order));
        char16_t text[PREF_STRING_CHARS];
        CharSelectOrderToText(order, bytes, text, PREF_STRING_CHARS);
        PrefSetString(PREF_STRING_SLOT_ORDER, text);
    }

    // The controls are freed first so the player can correct the name. The name is read again
    // because it is shown with the error and is what a retry from the frame will send.
    void OnRefused(u32 code) {
        EnableControls(true);
        ReadName();
        // The new frame reuses the child code, so an earlier refusal has to go first.
        if (const FrameId old = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_REFUSED))
            FrameDestroy(old);
        UiErrorFrameCreateWithParam(m_frameId, CHAR_CREATE_CHILD_REFUSED, code, m_name);
    }

    // Takes the server's report of the new character, copies what the parent will need and asks to
    // play the character. The parent is told only after OnNetEvent has the answer, so nothing may
    // depend on the message's own pointers after this returns.
    void OnCreated(const UiCharCreated &created) {
        if (m_flags & CHAR_CREATE_FLAG_REQUEST) {
            LogMsg(2, "Character creation: a second created character while the first is being made current; "
                      "ignored");
            return;
        }
        // A missing name gives an empty one, and a long one is cut to the buffer.
        char16_t name[CHAR_CREATE_NAME_CHARS] = {};
        if (created.name)
            StrCopy(name, created.name, CHAR_CREATE_NAME_CHARS);
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, name);
        EnableControls(false);
        CrContextFreeze(m_context);
        // A summary longer than a character record holds cannot be played:
        // creation ends with its error frame instead of taking a part of it.
        if (created.bytes > NET_CHARACTER_SUMMARY_MAX || (created.bytes && !created.data)) {
            LogMsg(2, "Character creation: the created character's summary has %u bytes, more than %u; creation "
                      "ended",
                   created.bytes, NET_CHARACTER_SUMMARY_MAX);
            ShowError(ERROR_UNREADABLE);
            return;
        }
        FrameCreate(m_frameId, 0, CHAR_CREATE_CHILD_NET_WAIT, DlgNetCancelProc, nullptr, nullptr);
        u32 playing[2] = {0, 0};
        FrameBroadcast(UI_MSG_PLAYING_CHANGED, playing, nullptr);
        MemCopy(m_created.characterId, created.block, sizeof(m_created.characterId));
        StrCopy(m_created.name, name, CHAR_CREATE_NAME_CHARS);
        m_created.value = created.value;
        m_created.summaryBytes = created.bytes;
        // Clearing the whole buffer first keeps bytes of an earlier summary from following a
        // shorter one.
        MemZero(m_summary, sizeof(m_summary));
        if (created.bytes)
            MemCopy(m_summary, created.data, created.bytes);
        // The record points into this instance, so the parent can use the summary only as long as
        // the screen exists.
        m_created.summary = m_summary;
        // Subscription and flag come before the play request: OnNetEvent ignores an answer that
        // finds the flag clear.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        m_flags |= CHAR_CREATE_FLAG_REQUEST;
        GcPlayCharacter(m_created.name);
    }

    // Handles one answer for each play request. header[0] is the event and header[2] the size of
    // its data in bytes; other events, and answers nobody is waiting for, are passed over.
    void OnNetEvent(const FrameMsgNetEvent &event) {
        if (event.header[0] != GC_EVENT_CHARACTER_PLAY || !(m_flags & CHAR_CREATE_FLAG_REQUEST))
            return;
        // The wait is undone before the answer is looked at, so each outcome below, the unreadable
        // one included, leaves the screen no longer busy and the wait frame gone.
        m_flags &= ~CHAR_CREATE_FLAG_REQUEST;
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        if (const FrameId wait = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_NET_WAIT))
            FrameDestroy(wait);
        // The answer's first word is its result; the rest is read as far
        // as it came.
        if (!event.data || event.header[2] < sizeof(u32)) {
            LogMsg(2, "Character creation: the answer making the new character current has %u bytes, no result",
                   event.header[2]);
            ShowError(ERROR_UNREADABLE);
            return;
        }
        GcPlayRecord record;
        // Clearing first makes the fields of a short answer read as 0: with 4 bytes only the first
        // word is filled. A longer answer is cut to the record's size.
        MemZero(&record, sizeof(record));
        MemCopy(&record, event.data, event.header[2] < sizeof(record) ? event.header[2] : sizeof(record));
        if (record.error == 0) {
            FrameNotifyParent(m_frameId, CHAR_CREATE_NOTIFY_CREATED, (unsigned_ptr)&m_created, 0);
        } else if (record.error == 1) {
            // Result 1 ends creation without an error frame, while the other non-zero results show
            // one, and closing that frame ends creation through OnNotify.
            FrameNotifyParent(m_frameId, CHAR_CREATE_NOTIFY_ENDED, 0, 0);
        } else {
            if (const FrameId old = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_ERROR))
                FrameDestroy(old);
            UiErrorFrameCreate(m_frameId, CHAR_CREATE_CHILD_ERROR, GC_EVENT_CHARACTER_PLAY, &record);
        }
    }

    // Shows the ending error by code, replacing an earlier one under the same child code. Leaving
    // the frame comes back to OnNotify, which ends creation.
    void ShowError(u32 code) {
        if (const FrameId old = FrameGetChild(m_frameId, CHAR_CREATE_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorFrameCreateByCode(m_frameId, CHAR_CREATE_CHILD_ERROR, code);
    }

    // Owned by the screen from OnCreate to OnDestroy and shared with each row as its create
    // parameter.
    CrContext *m_context = nullptr;
    // CHAR_CREATE_FLAG_REQUEST is set while the play request is open; CHAR_CREATE_FLAG_CANCELLED
    // is set once the player cancels.
    u32 m_flags = 0;
    bool m_controlsDisabled = false;
    u32 m_appearance = 0;
    // The last name read from the page, kept so that a retry after a refusal can send it again.
    char16_t m_name[CHAR_CREATE_NAME_CHARS] = {};
    // Filled by OnCreated and handed to the parent by address when the play request succeeds; its
    // summary pointer leads to m_summary.
    CharCreateCreated m_created = {};
    u8 m_summary[NET_CHARACTER_SUMMARY_MAX] = {};
};

} // namespace

const char16_t *CharCreateStateForm(u32 state) {
    if (!(state < CREATE_STATES))
        AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
    return STATES[state].form;
}

u32 CharCreateStateTitle(u32 state) {
    if (!(state < CREATE_STATES))
        AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
    return STATES[state].title;
}

// Shifts the state's bit down to the lowest place: for mask 0x38, state 4 gives 3, whose low bit
// is 1 (shown), and state 2 gives 0xe, whose low bit is 0 (hidden). A state out of range is simply
// not shown, and testing it first also keeps the shift in range.
bool CharCreateRowShown(i32 code, u32 state) {
    if (!(code >= 0 && code < CHAR_CREATE_ROWS))
        AssertFail("code < CHAR_CREATE_ROWS", __FILE__, __LINE__);
    return state < CREATE_STATES && (ROWS[code].stateMask >> state) & 1;
}

// Writes the stored order with one byte added for the new character and returns the bytes written,
// at most capacity. With names Cara, Abe, Dan, stored bytes 2 1 3, new name Bea and orderIndex 3,
// the sorted names are Abe, Cara, Dan; Cara is the first after Bea, so the position is 1 and the
// result is 2 4 1 3.
u32 CharCreateInsertOrder(const u8 *stored, u32 storedBytes, const char16_t *const *names, u32 count,
                          const char16_t *newName, u32 orderIndex, u8 *out, u32 capacity) {
    // The listed names in ascending order; the first that sorts after the
    // new name is where its byte goes.
    CArray<u32> sorted;
    // An insertion sort of indices, leaving names itself untouched. The strict comparison keeps
    // equal names in their given order.
    for (u32 i = 0; i < count; ++i) {
        u32 at = sorted.Count();
        *ArrayPush(sorted) = i;
        while (at > 0 && StrCmp(names[sorted[at - 1]], names[i]) > 0) {
            sorted[at] = sorted[at - 1];
            --at;
        }
        sorted[at] = i;
    }
    // With no name sorting after the new one it goes at the end; an equal name stays in front of
    // it.
    u32 position = count;
    for (u32 i = 0; i < count; ++i)
        if (StrCmp(names[sorted[i]], newName) > 0) {
            position = i;
            break;
        }
    // Stored bytes beyond the number of listed names are dropped. If fewer are stored than listed,
    // the position is pulled back to their end: 3 names, 1 stored byte and position 2 give
    // position 1, so the copy below never reads past the stored bytes.
    const u32 kept = count < storedBytes ? count : storedBytes;
    if (position > kept)
        position = kept;
    u32 n = 0;
    for (u32 i = 0; i < position && n < capacity; ++i)
        out[n++] = stored[i];
    // The byte is the slot's index plus one, so slot 0 is written as 1. If the bytes before it
    // already fill the output, it is left out.
    if (n < capacity)
        out[n++] = (u8)(orderIndex + 1);
    for (u32 i = position; i < kept && n < capacity; ++i)
        out[n++] = stored[i];
    return n;
}

// The create message has to carry a CharCreateParam, since OnCreate asserts on null and reads the
// model frame and the pvp choice from it.
int CharCreateProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CharCreate>(hdr, msg, out);
}
