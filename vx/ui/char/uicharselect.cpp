// The character select screen (see uicharselect.h).
#include "vx/ui/char/uicharselect.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "vx/pref/pref.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/char/uichdelete.h"
#include "vx/ui/char/uichinfo.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uichpurchase.h"
#include "vx/ui/char/uichrename.h"
#include "vx/ui/char/uichselector.h"
#include "vx/ui/char/uichsummary.h"
#include "vx/ui/char/uiconfirmname.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace {
namespace char_select {

// Runs the character select screen: buttons, card selector, info panel and the dialogs and
// requests started from them. Relist rebuilds the cards from the account's records and feeds the
// parent and the selector the same entries in the same order. Select moves the selection, and the
// buttons, info panel and selector follow m_selectedChar. Play and delete send a request, disable
// the screen behind a wait frame and finish in OnNetEvent, which enables it again. Notifications
// to the parent may destroy the screen, so many steps test a saved frame id before touching
// members again.
constexpr u32 NAME_CHARS = GC_CHARACTER_NAME_CHARS;
// Bounds the copies into m_selectedChar, so that array must hold at least this many characters.
constexpr u32 SELECTED_CHARS = 64;
constexpr u32 LIST_CAPACITY = 40;
// The friend statuses a player may enter the game with.
constexpr u32 FRIEND_STATUSES = 4;

constexpr u32 TITLE_STYLES = 0x24000;
constexpr u32 DIALOG_STYLES = 48;
constexpr u32 SLOT_COUNT_STYLES = 0x4000;
constexpr u32 SLOT_COUNT_TEXT_STYLE = 8;
constexpr u32 SORT_LIST_STYLES = 0x300;
constexpr u32 SORT_LABEL_STYLES = 0x8300;
constexpr u32 SORT_LABEL_TEXT_STYLE = 8;
constexpr u32 SORT_FORWARD_ABOVE = 5;
constexpr float SORT_GAP = 6;

constexpr u32 SOUND_CLICK = 175328;
constexpr u32 URL_PURCHASE = 48;
// The panel art behind the info panel, reaching below it.
constexpr u32 FILE_INFO_BACKGROUND = 191398;
constexpr u32 INFO_BACKGROUND_PIXELS = 256;
constexpr float INFO_BACKGROUND_BELOW = 36;

constexpr float FADE_SCREEN_SECONDS = 0.25f;
constexpr float FADE_INFO_SECONDS = 0.25f;
constexpr float FADE_PANEL_SECONDS = 0.5f;
constexpr u32 FADE_FIRST_SHOW = FRAME_FADE_FROM_SOURCE;

// Results of the requests' events.
constexpr u32 RESULT_OK = 0;
constexpr u32 RESULT_CANCELLED = 1;

// Copied byte for byte from the store offer event's data, so the order and size of these fields
// are the layout the event has to carry.
struct OfferReply {
    u32 result;
    u32 value;
};

// The PvP flag of a record whose summary decodes.
bool PvpOf(const GcCharacterInfo &info, u32 *pvp) {
    // The length comes with the record and is tested before Update gets to read that many bytes. A
    // false result means the flag is unknown, and pvp is left unwritten.
    if (info.summaryBytes > UI_CH_SUMMARY_MAX_BYTES)
        return false;
    UiChSummary summary;
    if (!summary.Update(info.summaryBytes, info.summary, nullptr))
        return false;
    *pvp = summary.m_pvp;
    return true;
}

void PlayClickSound() {
    if (HSound sound = UiSoundPlay(SOUND_CLICK, 0))
        HandleRelease(sound);
}

// Net event payloads come from the connection layer with the server's
// values: one too short is dropped.
bool PayloadFits(const FrameMsgNetEvent &event, u32 bytes) {
    // Only a lower bound: a longer payload passes, and the callers copy just the size of their own
    // record from its start. A null data pointer fails even when the stated length is enough.
    if (event.header[2] >= bytes && event.data)
        return true;
    LogMsg(2, "Character select: net event %u has %u bytes, fewer than its %u; dropped", event.header[0],
           event.header[2], bytes);
    return false;
}

// The info panel's background: the panel art over its rectangle and the
// band below it.
int InfoPainterProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & 1) {
            // Y grows upwards here, so the negative lower edge is what carries the art below the
            // frame. A panel 200 high is painted from -36 to 200, a band of 236.
            const float rect[4] = {0, -INFO_BACKGROUND_BELOW, paint.width, paint.height};
            const ImgDims dims = {INFO_BACKGROUND_PIXELS, INFO_BACKGROUND_PIXELS};
            FrameAddArt(hdr.frameId, rect, UiArtName(FILE_INFO_BACKGROUND), dims, ImgDims{0, 0}, dims, 0, 0, 0,
                        nullptr);
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The sort control.
class SortControl : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        const FrameId list =
            FrameCreate(m_frameId, SORT_LIST_STYLES, UI_CHAR_SELECT_SORT_CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
        if (list) {
            const u32 texts[] = {UI_CHAR_SELECT_TEXT_SORT_CUSTOM, UI_CHAR_SELECT_TEXT_SORT_NAME,
                                 UI_CHAR_SELECT_TEXT_SORT_TYPE};
            // Each item's data is its position in the texts array, which is also the sort mode
            // kept in the preference. Reordering the array would change the meaning of stored
            // preferences.
            for (u32 mode = 0; mode < arrsize(texts); ++mode)
                CtlDropListAddItem(list, TextEncodeId(texts[mode]), mode);
            const u32 mode = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
            // A stored mode outside the table, 3 or more, selects entry 0 instead of an item that
            // does not exist.
            FrameSendMessage(list, CTL_DROPLIST_MSG_SELECT, (void *)(unsigned_ptr)(mode < arrsize(texts) ? mode : 0),
                             nullptr);
        }
        if (const FrameId label = FrameCreate(m_frameId, SORT_LABEL_STYLES, UI_CHAR_SELECT_SORT_CHILD_LABEL,
                                              CtlTextProc, nullptr, nullptr)) {
            CtlTextSetCodedText(label, TextEncodeId(UI_CHAR_SELECT_TEXT_SORT_LABEL));
            FrameSetTextStyle(label, SORT_LABEL_TEXT_STYLE);
        }
    }
    void OnNotify(const FrameMsgNotify *notify) override {
        // Notifications numbered 5 or lower stay inside the control. Higher ones are passed on
        // under the sort control's own code, and that is how the list's selection reaches the
        // screen's OnNotify.
        if (notify->childCode == UI_CHAR_SELECT_SORT_CHILD_LIST && notify->notifyId > SORT_FORWARD_ABOVE)
            FrameNotifyParent(m_frameId, notify->notifyId, notify->param1, notify->param2);
    }
    // The label on the left at its own width, the list taking the rest.
    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth, h = layout->clientHeight;
        MathVec2 size = {0, 0};
        const FrameId label = FrameGetChild(m_frameId, UI_CHAR_SELECT_SORT_CHILD_LABEL);
        if (label)
            FrameMeasure(&size, label, MathVec2{w / 2, 0});
        // The label gets at most half the width. In a control 200 wide, a label measuring 60
        // leaves the list at x 66 with a width of 134. In one only 8 wide, a label of 4 would
        // leave -2, which MathMax below turns into 0.
        const float labelWidth = size.x < w / 2 ? size.x : w / 2;
        if (label)
            FrameSetRect(label, MathVec2{0, 0}, MathVec2{labelWidth, h});
        if (const FrameId list = FrameGetChild(m_frameId, UI_CHAR_SELECT_SORT_CHILD_LIST))
            FrameSetRect(list, MathVec2{labelWidth + SORT_GAP, 0}, MathVec2{MathMax(0.0f, w - labelWidth - SORT_GAP), h});
    }
};

} // namespace char_select
} // namespace

using namespace char_select;

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiCharSelect>(hdr, msg, out);
}

int UiCharSelectSortProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<SortControl>(hdr, msg, out);
}

void UiCharSelect::CreateButton(u32 styles, i32 code, u32 textId, const char16_t *name) {
    FrameCreate(m_frameId, styles, code, UiCtlBtnProc, (void *)TextEncodeId(textId), name);
}

void UiCharSelect::CreateTitle() {
    FrameCreate(m_frameId, TITLE_STYLES, UI_CHAR_SELECT_CHILD_TITLE, UiCtlHeadingProc,
                (void *)TextEncodeId(UI_CHAR_SELECT_TEXT_TITLE), u"Title");
}

void UiCharSelect::OnCreate(void *createParam) {
    // The dialogs receive the address of this pointer, not a copy of the name, so they read
    // through it whatever m_selectedChar holds at that moment. It has to be set before OpenDialog
    // can run.
    m_selectedAddress = m_selectedChar;
    CreateTitle();
    CreateButton(0x620000, UI_CHAR_SELECT_CHILD_PLAY, UI_CHAR_SELECT_TEXT_PLAY, u"Play");
    CreateButton(0x220000, UI_CHAR_SELECT_CHILD_CREATE, UI_CHAR_SELECT_TEXT_CREATE, u"CharCreate");
    CreateButton(0x220000, UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR, UI_CHAR_SELECT_TEXT_PLAY, u"PlayNoChar");
    CreateButton(0x620000, UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR, UI_CHAR_SELECT_TEXT_CREATE, u"CharCreateNoChar");
    CreateButton(0x220002, UI_CHAR_SELECT_CHILD_DELETE, UI_CHAR_SELECT_TEXT_DELETE, u"CharDelete");
    CreateButton(0x222000, UI_CHAR_SELECT_CHILD_LOGOUT, UI_CHAR_SELECT_TEXT_LOGOUT, u"Logout");
    CreateButton(0x220000, UI_CHAR_SELECT_CHILD_EDIT_ACCOUNT, UI_CHAR_SELECT_TEXT_EDIT_ACCOUNT, u"EditAcct");
    CreateButton(0x220002, UI_CHAR_SELECT_CHILD_RENAME, UI_CHAR_SELECT_TEXT_RENAME, u"CharRename");
    if (const FrameId status =
            FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_STATUS_OVERRIDE, UiCtlDropListProc, nullptr, u"StatusOverride")) {
        for (const UiCharSelectStatusEntry &entry : UI_CHAR_SELECT_STATUS_ENTRIES)
            CtlDropListAddItem(status, TextEncodeId(entry.textId), entry.status);
        FrameSendMessage(status, CTL_DROPLIST_MSG_SELECT, (void *)(unsigned_ptr)0, nullptr);
    }
    if (const FrameId selector =
            FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_SELECTOR, UiChSelectorProc, nullptr, u"Selector"))
        FrameSetLayer(selector, -1);
    if (const FrameId sort = FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_SORT, UiCharSelectSortProc, nullptr, u"Sort"))
        FrameSetLayer(sort, 2);
    if (const FrameId slots =
            FrameCreate(m_frameId, SLOT_COUNT_STYLES, UI_CHAR_SELECT_CHILD_SLOT_COUNT, CtlTextProc, nullptr, u"SlotCount"))
        FrameSetTextStyle(slots, SLOT_COUNT_TEXT_STYLE);
    // Zero seconds, so the button starts in its final state rather than fading into it. It is
    // enabled here without regard to the selection; UpdateButtons, run by Relist below, settles
    // that.
    UpdateRenameButton(0);
    const i32 home = GcGetHomeRegion();
    // Only regions 0 to 3 ask for the offer; a negative region or one above 3 does not. The reply
    // arrives as GC_EVENT_STORE_OFFER, and that event is what creates the purchase panel.
    if (home >= 0 && home <= 3)
        GcStoreQueryOffer();
    m_selectedChar[0] = 0;
    // Set after the named children exist, and set again where a later step makes another: the info
    // panel, the rebuilt title and the purchase panel.
    FrameSetForm(m_frameId, u"UiCharSelect");
    FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
    FrameSubscribe(m_frameId, UI_MSG_CHAPTERS_CHANGED);
    FrameSubscribe(m_frameId, UI_MSG_QUERY_CHAR_SELECT_OFFER);
    // Relist notifies the parent, which may destroy this screen and the object with it. The id is
    // kept in a local because m_frameId could then no longer be read; the same pattern is used
    // around the other notifications.
    const FrameId self = m_frameId;
    Relist(PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER));
    if (!FrameIsValid(self))
        return;
    FrameFade(m_frameId, 0, 1, FADE_SCREEN_SECONDS, FADE_FIRST_SHOW);
    // An account without characters goes straight to character creation.
    if (!m_charCount)
        Click(UI_CHAR_SELECT_CHILD_CREATE);
}

void UiCharSelect::OnDestroy() {
    // Undoes the three subscriptions made in OnCreate; one added there needs its partner here.
    FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
    FrameUnsubscribe(m_frameId, UI_MSG_CHAPTERS_CHANGED);
    FrameUnsubscribe(m_frameId, UI_MSG_QUERY_CHAR_SELECT_OFFER);
}

void UiCharSelect::OnEnable(u32 enabled) {
    // Nearly every button's state depends on whether the screen itself is enabled, so they are
    // worked out again on each change.
    UpdateButtons();
}

void UiCharSelect::OnShow(u32 shown) {
    if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
        FrameShow(selector, shown ? 1 : 0);
}

int UiCharSelect::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT:
        if (out)
            *(i32 *)out = m_selectedCard;
        break;
    case UI_CHAR_SELECT_MSG_PLAY: {
        const char16_t *name = (const char16_t *)msg;
        // Play asserts that something is selected, so an empty name must be turned away before
        // Select clears the selection.
        if (!name || !name[0]) {
            LogMsg(2, "Character select: play without a name ignored");
            break;
        }
        // The parent is not notified of a selection that was asked for by message; the selector
        // and the info panel still follow it.
        Select(name, false);
        Play();
        break;
    }
    case UI_CHAR_SELECT_MSG_SET_HIGHLIGHT:
        Select((const char16_t *)msg, false);
        break;
    case UI_MSG_CHAPTERS_CHANGED:
        Refresh();
        break;
    case UI_MSG_QUERY_CHAR_SELECT_OFFER:
        // The answer is three words, so the caller's buffer must have room for all of them. The
        // middle one is the value of the last store offer received.
        if (out) {
            u32 *answer = (u32 *)out;
            answer[0] = 0;
            answer[1] = m_offerValue;
            answer[2] = 0;
        }
        break;
    default:
        break;
    }
    return 0;
}

void UiCharSelect::Click(i32 code) {
    // Sends the click to the button rather than calling the action, so what follows comes back
    // through OnNotify and takes the same path as a player's click.
    if (const FrameId button = FrameGetChild(m_frameId, code))
        FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
}

void UiCharSelect::UpdateButtons() {
    const bool enabled = FrameIsEnabled(m_frameId);
    // An empty m_selectedChar is the one sign that nothing is selected, or that the chosen card is
    // a free slot.
    const bool selected = m_selectedChar[0] != 0;
    const auto set = [this](i32 code, bool on) {
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameEnable(child, on ? 1 : 0);
    };
    const auto show = [this](i32 code, bool on) {
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameShow(child, on ? 1 : 0);
    };
    // Create and Play each exist twice, and exactly one of each pair is shown: the first two with
    // a character selected, the other two without.
    show(UI_CHAR_SELECT_CHILD_CREATE, selected);
    show(UI_CHAR_SELECT_CHILD_PLAY, selected);
    show(UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR, !selected);
    show(UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR, !selected);
    // Needs a free slot: with 3 characters in 4 slots creation is on, with 4 in 4 it is off. Both
    // variants get the same state, so it does not matter which one is showing.
    const bool create = enabled && m_charCount < m_slotCount;
    set(UI_CHAR_SELECT_CHILD_CREATE, create);
    set(UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR, create);
    const bool edit = enabled && m_charCount > 0 && selected;
    set(UI_CHAR_SELECT_CHILD_DELETE, edit);
    // Without a rename credit the paid rename stays off (it is faded out).
    set(UI_CHAR_SELECT_CHILD_RENAME, edit && UiChRenameCredits() > 0);
    set(UI_CHAR_SELECT_CHILD_EDIT_ACCOUNT, enabled);
    set(UI_CHAR_SELECT_CHILD_LOGOUT, enabled);
    set(UI_CHAR_SELECT_CHILD_PLAY, enabled && selected);
    set(UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR, enabled && selected);
    set(UI_CHAR_SELECT_CHILD_STATUS_OVERRIDE, enabled && selected);
}

void UiCharSelect::UpdateRenameButton(float seconds) {
    const FrameId rename = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_RENAME);
    if (!rename)
        return;
    // Without a credit the button is both disabled and faded out, since fading alone would not
    // stop it from taking input. The credit count is asked for anew on each call.
    const bool credit = UiChRenameCredits() > 0;
    if (credit) {
        FrameEnable(rename, 1);
        FrameFade(rename, 0, 1, seconds, 0);
    } else {
        FrameEnable(rename, 0);
        FrameFade(rename, 1, 0, seconds, 0);
    }
}

void UiCharSelect::UpdateSlotText() {
    if (const FrameId slots = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SLOT_COUNT))
        CtlTextSetCodedText(slots, TextEncodeIdParams(UI_CHAR_SELECT_TEXT_SLOTS, TEXT_PARAM_NUM1, m_slotCount,
                                                      TEXT_PARAM_NUM1 + 1, m_charCount, 0));
}

void UiCharSelect::Relist(u32 sortMode) {
    const FrameId self = m_frameId;
    m_sortMode = sortMode;
    // Building the list also renews both counts, so anything that changes the account's characters
    // can call Relist without adjusting them itself. The slot text is set after that for the same
    // reason.
    CArray<CharSelectEntry> list{LIST_CAPACITY};
    m_charCount = CharSelectBuildList(&list, &m_slotCount);
    UpdateSlotText();
    CharSelectSortList(&list, sortMode, PvpOf);
    // The parent is told to start over and the selector is emptied before the first entry goes
    // out; otherwise the new cards would be added behind the old ones.
    FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_REBUILD, 0, 0);
    if (!FrameIsValid(self))
        return;
    const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR);
    if (selector)
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
    for (u32 i = 0; i < list.Count(); ++i) {
        const GcCharacterInfo &info = list[i].info;
        // An entry with an empty name is a free slot. It still goes to the parent and the
        // selector, with neither record nor model, so that it takes up a card.
        UiChModel *model = info.characterName[0] ? UiChModel::Create() : nullptr;
        UiPregameCharacterEntry entry = {model ? &info : nullptr, model};
        FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_CARD, (unsigned_ptr)&entry, 0);
        UiChSelectorAdd add = {entry.record, model};
        if (FrameIsValid(self) && selector)
            FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
        // Released only after the parent and the selector have both been offered the model, and
        // before the validity test, so that leaving early does not leak the reference.
        if (model)
            model->Release();
        if (!FrameIsValid(self))
            return;
    }
    // An existing selection survives the rebuild by name, not by card position, since a new sort
    // order may have moved it.
    if (m_selectedChar[0]) {
        char16_t name[SELECTED_CHARS];
        StrCopy(name, m_selectedChar, SELECTED_CHARS);
        Select(name, true);
    } else {
        // The account's current character (the one last played, or the one
        // the log-in named) comes up selected.
        GcCharacterInfo current;
        GcGetCharacterInfo(nullptr, &current);
        // A hidden current character is not taken: the selection stays empty and the parent is not
        // notified of one.
        if (!current.hidden) {
            // Terminates the name by force, so the copy below cannot run past the record's field
            // when all of it is filled.
            current.characterName[NAME_CHARS - 1] = 0;
            StrCopy(m_selectedChar, current.characterName, SELECTED_CHARS);
            if (m_selectedChar[0])
                ShowInfo(m_selectedChar);
            else
                HideInfo();
            UpdateButtons();
            const char16_t *name = m_selectedChar[0] ? m_selectedChar : nullptr;
            FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_SELECTION, (unsigned_ptr)name, 0);
            if (!FrameIsValid(self))
                return;
            if (selector)
                FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, (void *)name, nullptr);
        }
    }
    UpdateButtons();
    // The card stays -1 when there is no selector to answer, and a negative answer is stored as 0,
    // so m_selectedCard can serve as a card index without another test.
    i32 card = -1;
    if (selector)
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_CURRENT, nullptr, &card);
    m_selectedCard = card < 0 ? 0 : card;
}

void UiCharSelect::Select(const char16_t *name, bool notify) {
    const FrameId self = m_frameId;
    char16_t copy[SELECTED_CHARS];
    // The local copy allows name to point into m_selectedChar or into storage that a notification
    // may change. Null and an empty string both mean no selection, and both are passed on as null.
    StrCopy(copy, name ? name : u"", SELECTED_CHARS);
    StrCopy(m_selectedChar, copy, SELECTED_CHARS);
    if (copy[0])
        ShowInfo(copy);
    else
        HideInfo();
    UpdateButtons();
    const char16_t *shown = copy[0] ? copy : nullptr;
    // Left out for selections asked for by message and after a create request; the selector's own
    // choices and a relist do notify. The screen may be gone afterwards, hence the test before the
    // selector is looked up.
    if (notify) {
        FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_SELECTION, (unsigned_ptr)shown, 0);
        if (!FrameIsValid(self))
            return;
    }
    if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, (void *)shown, nullptr);
}

void UiCharSelect::ShowInfo(const char16_t *name) {
    // The panel is created on first use with the name as its create parameter; later names are
    // sent to it as a message. The first fade carries FADE_FIRST_SHOW, later ones no flags.
    FrameId info = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_INFO);
    u32 flags = 0;
    if (info) {
        FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, (void *)name, nullptr);
    } else {
        info = FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_INFO, UiChInfoProc, (void *)name, u"Info");
        if (!info)
            return;
        FrameSetForm(m_frameId, u"UiCharSelect");
        FrameSubclass(info, InfoPainterProc, 0);
        FrameSetLayer(info, 1);
        flags = FADE_FIRST_SHOW;
    }
    // Also run for an existing panel, because HideInfo may have faded it out and the new name
    // alone would not bring it back.
    FrameFade(info, 0, 1, FADE_INFO_SECONDS, flags);
}

void UiCharSelect::HideInfo() {
    // Only faded, not destroyed, so the next ShowInfo finds the same frame and reuses it.
    if (const FrameId info = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_INFO))
        FrameFade(info, 1, 0, FADE_INFO_SECONDS, 0);
}

void UiCharSelect::OpenDialog(i32 code, FrameProc proc) {
    if (!m_selectedChar[0])
        AssertFail("m_selectedChar[0]", __FILE__, __LINE__);
    // One dialog for each control code: a second request while it is open does nothing.
    if (FrameGetChild(m_frameId, code))
        return;
    if (const FrameId dialog = FrameCreate(m_frameId, DIALOG_STYLES, code, proc, (void *)&m_selectedAddress, nullptr))
        FrameSubclass(dialog, UiCtlDlgProc, 0);
}

void UiCharSelect::Play() {
    if (!m_selectedChar[0])
        AssertFail("m_selectedChar[0]", __FILE__, __LINE__);
    GcCharacterInfo record;
    // The name is compared again below because a filled record alone does not prove that it
    // belongs to the name asked for.
    GcGetCharacterInfo(m_selectedChar, &record);
    // A name the account does not hold (the automatic log-in's, say) plays
    // nothing.
    if (!record.characterName[0] || StrCmp(record.characterName, m_selectedChar, NAME_CHARS) || record.hidden) {
        // A UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair takes four for
        // two units, so three per character plus the terminator holds a full name.
        char name[NAME_CHARS * 3 + 1];
        StrToUtf8(name, m_selectedChar, sizeof(name));
        LogMsg(2, "Character select: no character '%s' to play", name);
        return;
    }
    // Has to come before the general test: a required rename is also a non-zero status and would
    // otherwise end in the error frame instead of the rename dialog.
    if (record.playStatus == UI_CHAR_SELECT_STATUS_RENAME) {
        OpenDialog(UI_CHAR_SELECT_CHILD_RENAME_DIALOG, UiChRenameProc);
        return;
    }
    if (record.playStatus) {
        // The error frame has one control code, so an earlier one is removed to make room for the
        // new.
        if (const FrameId old = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorFrameCreateByCode(m_frameId, UI_CHAR_SELECT_CHILD_ERROR, record.playStatus);
        return;
    }
    GcCharacterInfo current;
    GcGetCharacterInfo(nullptr, &current);
    // The character is already the account's current one, so no request is sent and there is no
    // reply to wait for; the game is entered at once.
    if (current.characterName[0] && !StrCmp(current.characterName, m_selectedChar, NAME_CHARS)) {
        char16_t name[NAME_CHARS];
        StrCopy(name, m_selectedChar, NAME_CHARS);
        PlayConfirmed(name);
        return;
    }
    // The screen stays disabled until GC_EVENT_CHARACTER_PLAY arrives, whatever its result. The
    // wait frame is in place before the request goes out, and its cancel notification ends up in
    // OnNotify.
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_PLAY_WAIT, DlgNetCancelProc, nullptr, nullptr);
    u32 words[2] = {0, 0};
    FrameBroadcast(UI_MSG_PLAYING_CHANGED, words, nullptr);
    GcPlayCharacter(m_selectedChar);
}

void UiCharSelect::PlayConfirmed(const char16_t *name) {
    GcCharacterInfo record;
    GcGetCharacterInfo(name, &record);
    // The record may have gone while the request ran (the server listed the
    // account again): nothing to enter the game with.
    if (!record.characterName[0] || StrCmp(name, record.characterName, NAME_CHARS)) {
        LogMsg(2, "Character select: the played character is no longer on the account");
        return;
    }
    // The first table entry's status applies when the drop list is missing or has nothing
    // selected. The item's data is used, not its position, so the table may be in any order.
    u32 statusOverride = UI_CHAR_SELECT_STATUS_ENTRIES[0].status;
    if (const FrameId status = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_STATUS_OVERRIDE)) {
        const i32 selected = CtlDropListGetSelection(status);
        if (selected >= 0)
            statusOverride = CtlDropListGetItemData(status, (u32)selected);
    }
    // Only 0 to 3 are accepted, so a status entry added to the table with a higher value would
    // stop here.
    if (!(statusOverride < FRIEND_STATUSES))
        AssertFail("statusOverride < FRIEND_STATUSES", __FILE__, __LINE__);
    UiGameCharacter character;
    // Cleared first, so a field not filled in below reaches the parent as zero.
    MemZero(&character, sizeof(character));
    MemCopy(character.key, record.characterId, sizeof(character.key));
    StrCopy(character.name, record.characterName, NAME_CHARS);
    // The summary length is the server's: a record holds at most 64 bytes,
    // and a longer length enters the game without a summary.
    character.summaryBytes = record.summaryBytes;
    if (record.summaryBytes > sizeof(character.summary)) {
        LogMsg(2, "Character select: summary of %u bytes is more than a record holds; played without it",
               record.summaryBytes);
        character.summaryBytes = 0;
    }
    // Copies the field's full size whatever the stated length, so a length above that size cannot
    // make it read too far. A stated 80 bytes becomes 0 above, while 64 or fewer are kept.
    MemCopy(character.summary, record.summary, sizeof(character.summary));
    character.friendStatus = statusOverride;
    // Comes last, as the parent may take the screen down while entering the game. The character is
    // on the stack and has to be taken over during the call.
    FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_PLAY, (unsigned_ptr)&character, 0);
}

void UiCharSelect::OnCharacterDeleted(const char16_t *deletedName) {
    const FrameId self = m_frameId;
    char16_t name[NAME_CHARS];
    StrCopy(name, deletedName, NAME_CHARS);
    // Also protects the decrement further down, which must not run with a count of 0.
    if (!m_charCount) {
        // Nothing listed to lose: the list is simply shown again.
        LogMsg(2, "Character select: a delete result with no character listed");
        Relist(m_sortMode);
        return;
    }
    FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_DELETED, (unsigned_ptr)name, 0);
    if (!FrameIsValid(self))
        return;
    if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_REMOVE, name, nullptr);
    if (!FrameIsValid(self))
        return;
    // Cleared before Relist, which would otherwise select the deleted name again. With no
    // selection it turns to the account's current character.
    m_selectedChar[0] = 0;
    UpdateButtons();
    HideInfo();
    // The stored order loses the deleted character; the others keep their
    // places.
    CharSelectForgetDeleted(name);
    // The count matters only for the test here, since Relist takes a new one from the account.
    // Losing the last character, from 1 to 0, sends the player to creation at card 0.
    if (--m_charCount == 0) {
        m_selectedChar[0] = 0;
        UpdateButtons();
        if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
            FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, nullptr, nullptr);
        FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_CREATE, 0, 0);
        if (!FrameIsValid(self))
            return;
    }
    Relist(m_sortMode);
}

void UiCharSelect::Refresh() {
    // The old title has to go first, as the new one takes the same control code.
    if (const FrameId title = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_TITLE))
        FrameDestroy(title);
    CreateTitle();
    FrameSetForm(m_frameId, u"UiCharSelect");
    const FrameId self = m_frameId;
    const u32 slots = CharSelectSlotCount(GcGetAccountValue(CHAR_SELECT_ACCOUNT_VALUE_SLOTS));
    // Adds empty cards only for slots gained since the last count: going from 2 to 5 runs i
    // through 2, 3 and 4 and adds three. Existing cards and the selection are left alone, which a
    // Relist would not do.
    for (u32 i = m_slotCount; i < slots; ++i) {
        UiPregameCharacterEntry entry = {nullptr, nullptr};
        FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_CARD, (unsigned_ptr)&entry, 0);
        if (!FrameIsValid(self))
            return;
        UiChSelectorAdd add = {nullptr, nullptr};
        if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
            FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    }
    // This enables the button whenever there is a credit, so UpdateButtons has to follow and
    // switch it off again when no character is selected.
    UpdateRenameButton(0);
    // The count is raised here but not lowered, because the cards already added stay; only a
    // Relist can take it down.
    if (slots > m_slotCount)
        m_slotCount = slots;
    UpdateSlotText();
    UpdateButtons();
}

void UiCharSelect::OnNetEvent(const FrameMsgNetEvent *event) {
    switch (event->header[0]) {
    case UI_CHAR_SELECT_EVENT_ACCOUNT_DATA:
    case GC_EVENT_ACCOUNT_UPDATED:
        Refresh();
        break;
    case GC_EVENT_CHARACTER_DELETED: {
        // The wait frame goes and the screen is enabled before the payload is looked at, so a
        // reply that is too short and gets dropped does not leave the player locked out.
        if (const FrameId wait = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_DELETE_WAIT))
            FrameDestroy(wait);
        FrameEnable(m_frameId, 1);
        if (!PayloadFits(*event, sizeof(GcDeleteRecord)))
            break;
        GcDeleteRecord record;
        MemCopy(&record, event->data, sizeof(record));
        // The name is server data and may fill its field; it is terminated in the local copy
        // before being used as a string.
        record.name[NAME_CHARS - 1] = 0;
        if (record.error == RESULT_OK) {
            OnCharacterDeleted(record.name);
        } else if (record.error != RESULT_CANCELLED) {
            if (const FrameId old = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_ERROR))
                FrameDestroy(old);
            UiErrorFrameCreate(m_frameId, UI_CHAR_SELECT_CHILD_ERROR, GC_EVENT_CHARACTER_DELETED, &record);
        }
        break;
    }
    case GC_EVENT_CHARACTER_PLAY: {
        if (const FrameId wait = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_PLAY_WAIT))
            FrameDestroy(wait);
        FrameEnable(m_frameId, 1);
        if (!PayloadFits(*event, sizeof(GcPlayRecord)))
            break;
        GcPlayRecord record;
        MemCopy(&record, event->data, sizeof(record));
        if (record.error == RESULT_OK) {
            // The selection may have been cleared while the request was running; then there is no
            // name to enter the game with.
            if (m_selectedChar[0]) {
                char16_t name[NAME_CHARS];
                StrCopy(name, m_selectedChar, NAME_CHARS);
                PlayConfirmed(name);
            }
        } else if (record.error != RESULT_CANCELLED) {
            if (const FrameId old = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_ERROR))
                FrameDestroy(old);
            UiErrorFrameCreate(m_frameId, UI_CHAR_SELECT_CHILD_ERROR, GC_EVENT_CHARACTER_PLAY, &record);
        }
        break;
    }
    case GC_EVENT_CHARACTER_CREATED:
        // Run in full because the new character changes the count and the order; a selection made
        // before is kept by name.
        Relist(m_sortMode);
        break;
    case GC_EVENT_STORE_OFFER: {
        if (!PayloadFits(*event, sizeof(OfferReply)))
            break;
        OfferReply reply;
        MemCopy(&reply, event->data, sizeof(reply));
        m_offerValue = reply.value;
        m_offerShown = 1;
        // A later offer reuses the panel and only sends it the new value. The value is also kept
        // in m_offerValue for UI_MSG_QUERY_CHAR_SELECT_OFFER.
        FrameId purchase = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_PURCHASE);
        if (!purchase)
            purchase = FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_PURCHASE, UiChPurchaseProc, nullptr, u"Purchase");
        if (purchase)
            FrameSendMessage(purchase, UI_CH_PURCHASE_MSG_SET_OFFER, (void *)(unsigned_ptr)m_offerValue, nullptr);
        FrameSetForm(m_frameId, u"UiCharSelect");
        break;
    }
    default:
        break;
    }
}

void UiCharSelect::OnNotify(const FrameMsgNotify *notify) {
    const i32 code = notify->childCode;
    const u32 id = notify->notifyId;
    // Played before the switch, so clicks that end up doing nothing are heard as well. The title
    // has no action and stays silent.
    if (id == CTLBTN_NOTIFY_CLICKED && code != UI_CHAR_SELECT_CHILD_TITLE)
        PlayClickSound();
    switch (code) {
    case UI_CHAR_SELECT_CHILD_PANEL_A:
        if (id == 6) {
            if (const FrameId b = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_PANEL_B))
                FrameFade(b, 0, 1, FADE_PANEL_SECONDS, FRAME_FADE_FOCUS);
            FrameFade(notify->childId, 1, 0, FADE_PANEL_SECONDS, 0);
        } else if (id == 7) {
            // The panel reports how many items it has; at 0 it is not faded in at all.
            m_panelCounter = (u32)notify->param1;
            if (m_panelCounter)
                FrameFade(notify->childId, 0, 1, FADE_PANEL_SECONDS, 0);
        }
        break;
    case UI_CHAR_SELECT_CHILD_PANEL_B:
        if (id == 8) {
            // Never steps below 0. With a counter of 2, a non-zero param1 leaves 1 and the first
            // panel stays; with a counter of 1 it reaches 0 and that panel fades out too.
            if (notify->param1 && m_panelCounter)
                --m_panelCounter;
            if (const FrameId a = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_PANEL_A))
                FrameFade(a, 1, m_panelCounter ? 1.0f : 0.0f, FADE_PANEL_SECONDS, 0);
            FrameFade(notify->childId, 1, 0, FADE_PANEL_SECONDS, 0);
        }
        break;
    case UI_CHAR_SELECT_CHILD_LOGOUT:
        if (id == CTLBTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_LOGOUT, 0, 0);
        break;
    case UI_CHAR_SELECT_CHILD_PLAY:
    case UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR:
        if (id == CTLBTN_NOTIFY_CLICKED && m_selectedChar[0])
            Play();
        break;
    case UI_CHAR_SELECT_CHILD_PURCHASE:
        if (id == UI_CH_PURCHASE_NOTIFY_CLICKED)
            UiOpenUrlId(URL_PURCHASE);
        break;
    case UI_CHAR_SELECT_CHILD_CREATE:
    case UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR:
        if (id == CTLBTN_NOTIFY_CLICKED) {
            // The selector's current card says which slot to create in. Without a selector, or
            // with a negative answer, the last stored card is used.
            i32 card = -1;
            if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
                FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_CURRENT, nullptr, &card);
            if (card < 0)
                card = m_selectedCard;
            const FrameId self = m_frameId;
            FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_CREATE, (unsigned_ptr)(u32)card, 0);
            // The selection is dropped once creation has begun, without a notification, as the
            // parent has just been told to leave for it.
            if (FrameIsValid(self))
                Select(nullptr, false);
        }
        break;
    case UI_CHAR_SELECT_CHILD_DELETE:
        if (id == CTLBTN_NOTIFY_CLICKED)
            OpenDialog(UI_CHAR_SELECT_CHILD_DELETE_DIALOG, UiChDeleteProc);
        break;
    case UI_CHAR_SELECT_CHILD_EDIT_ACCOUNT:
        if (id == CTLBTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_EDIT_ACCOUNT, 0, 0);
        break;
    case UI_CHAR_SELECT_CHILD_DELETE_DIALOG:
        // The dialog's notification 2 disables the screen behind it and 3 enables it again.
        if (id == 2 || id == 3) {
            FrameEnable(m_frameId, id == 3 ? 1 : 0);
        } else if (id == UI_CONFIRM_NAME_NOTIFY_CONFIRMED) {
            const char16_t *characterName = (const char16_t *)notify->param1;
            if (!characterName)
                AssertFail("characterName", __FILE__, __LINE__);
            // Disabled again for the length of the request. The enabling is left to
            // GC_EVENT_CHARACTER_DELETED, which also removes the wait frame made here.
            FrameEnable(m_frameId, 0);
            FrameCreate(m_frameId, 0, UI_CHAR_SELECT_CHILD_DELETE_WAIT, DlgNetCancelProc, nullptr, nullptr);
            GcDeleteCharacter(characterName);
        }
        break;
    case UI_CHAR_SELECT_CHILD_RENAME:
        if (id == CTLBTN_NOTIFY_CLICKED && m_selectedChar[0])
            OpenDialog(UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG, UiChPaidRenameProc);
        break;
    case UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG:
    case UI_CHAR_SELECT_CHILD_RENAME_DIALOG:
        if (id == 2 || id == 3) {
            FrameEnable(m_frameId, id == 3 ? 1 : 0);
        } else if (id == UI_CH_RENAME_NOTIFY_RENAMED && notify->param1) {
            UiChRenamed renamed;
            // Taken as a copy because the data belongs to the sender, while it is still needed
            // after the parent has been notified.
            MemCopy(&renamed, (const void *)notify->param1, sizeof(renamed));
            const FrameId self = m_frameId;
            HideInfo();
            ShowInfo(renamed.newName);
            // The new name has to be stored before the parent hears of it, so that a query or a
            // relist started from there no longer looks for the old one.
            StrCopy(m_selectedChar, renamed.newName, SELECTED_CHARS);
            FrameNotifyParent(m_frameId, UI_CHAR_SELECT_NOTIFY_RENAMED, (unsigned_ptr)&renamed, 0);
            if (!FrameIsValid(self))
                return;
            if (const FrameId selector = FrameGetChild(m_frameId, UI_CHAR_SELECT_CHILD_SELECTOR))
                FrameSendMessage(selector, UI_CH_SELECTOR_MSG_RENAME, &renamed, nullptr);
        }
        break;
    case UI_CHAR_SELECT_CHILD_SELECTOR:
        if (id == UI_CH_SELECTOR_NOTIFY_CHOSEN && notify->param1) {
            // Copied before Select, whose notifications can reach code that changes what param1
            // points to.
            const UiChSelectorChosen chosen = *(const UiChSelectorChosen *)notify->param1;
            const FrameId self = m_frameId;
            Select(chosen.name, true);
            if (!FrameIsValid(self))
                return;
            // Stored before the double click is acted on, because the create path falls back on
            // this card. A double click on a named card plays it; one on a free slot starts
            // creation.
            m_selectedCard = (i32)chosen.index < 0 ? 0 : (i32)chosen.index;
            if (chosen.doubleClick)
                Click(chosen.name && chosen.name[0] ? UI_CHAR_SELECT_CHILD_PLAY : UI_CHAR_SELECT_CHILD_CREATE);
        }
        break;
    case UI_CHAR_SELECT_CHILD_SORT:
        if (id == CTL_DROPLIST_NOTIFY_SELECT) {
            const u32 mode = (u32)notify->param1;
            // Saved before the list is rebuilt; OnCreate reads the same preference when the screen
            // is next opened.
            PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, mode);
            Relist(mode);
        }
        break;
    case UI_CHAR_SELECT_CHILD_DELETE_WAIT:
        // Cancelling does not enable the screen or remove the wait frame here; both are done when
        // the event for the request arrives, where RESULT_CANCELLED shows no error.
        if (id == 7)
            GcCancelRequests(GC_KIND_DELETE_CHARACTER);
        break;
    case UI_CHAR_SELECT_CHILD_PLAY_WAIT:
        if (id == 7)
            GcCancelRequests(GC_KIND_PLAY_CHARACTER);
        break;
    default:
        break;
    }
}
