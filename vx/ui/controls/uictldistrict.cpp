// The district picker and its selection dialog (see uictldistrict.h).
#include "vx/ui/controls/uictldistrict.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "vx/mission/missioncli.h"
#include "vx/lang/lang.h"
#include "vx/net/cli/gclogin.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/uidistrictcounts.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uilanguage.h"

namespace {

// Lets the player choose a district (territory, language and number) from a drop list, with a
// dialog of three lists for the choices the short list leaves out. Both are frame procedures that
// keep a heap object in the frame's parameter slot, made on create and freed on destroy. The
// picker holds the reported district apart from the displayed one, rebuilds its list from both,
// and either notifies its owner or broadcasts a travel request. The dialog fills region, then
// language, then number, because each list depends on the selections before it, and reports
// changes to the picker. Both ask for district counts when a number list opens, and stay disabled
// until the answer arrives.
constexpr u32 LANGUAGE_NONE_ID = 18;   // LANGUAGES
constexpr u32 COUNT_LANGUAGES = DISTRICT_COUNTS_LANGUAGES;
// Marks "no item was selected" while the picker rebuilds its list, so it must stay different from
// every real item kind.
constexpr u32 ITEM_KIND_NONE = 4;
constexpr u32 MAP_TYPE_INTERNATIONAL = 19;
constexpr float LIST_WIDTH = 150;
constexpr u32 LIST_STYLES = 0x300;

// Wait types.
enum : u32 {
    // The wait types are bit positions in Picker::m_wait, not masks, so each is shifted before
    // use. This one lasts from a counts request to the matching update message.
    WAIT_COUNTS = 0,
    // Set once a confirmed request has been broadcast, and cleared when travel is declined, a
    // party request is refused or an accepted party battle message arrives.
    WAIT_TRAVEL = 1,
    WAIT_DIALOG = 2,
    WAIT_CONFIRM = 3,
};

// Texts of the boxes and buttons.
enum : u32 {
    TEXT_ACCEPT = 25,
    TEXT_REFUSE = 26,
    TEXT_CANCEL = 24,
    TEXT_OK = 35,
    TEXT_TRAVEL = 687,
    TEXT_INTERNATIONAL_LANGUAGE = 3,
};

constexpr u32 CONFIRM_STYLES = 0x254000;
constexpr u32 DIALOG_STYLES = 0x10;
constexpr u32 DIALOG_STYLE_ADDED = 0x20;
constexpr u32 OK_STYLES = 0x24300, CANCEL_STYLES = 0x22300;

// The territories in the order the picker offers them.
constexpr i32 WALK_ORDER[] = {0, 2, 1, 4, 3, 6, 5, TERRITORY_INTERNATIONAL};
// The regions in the order the dialog lists them.
constexpr u32 REGION_ORDER[] = {0, 4, 3, 1, 2, 5};

// Ties a territory to its region group and says how its name is built. Several territories may
// share a region: 1, 3 and 4 all belong to region 3 and are told apart by nameLanguage.
struct RegionRow {
    i32 territory;
    u32 region;
    u32 nameText;
    u32 nameLanguage; // LANGUAGE_NONE_ID: the district language; NAME_ALONE: the region name alone
};
// Like LANGUAGE_NONE_ID, this is not below the language limit, so the test nameLanguage <
// LANGUAGE_NONE_ID picks out just the rows with a fixed language.
constexpr u32 NAME_ALONE = 0xFFFF;
// UiDistrictGetTerritory holds the reverse mapping as a switch, so a changed row here needs the
// same change there. Rows sharing a region must also share nameText, because the dialog shows one
// name per region.
constexpr RegionRow REGIONS[] = {
    {0, 0, 68161, LANGUAGE_NONE_ID}, {6, 1, 68162, 7}, {5, 2, 68162, 7},           {1, 3, 68162, 1},
    {3, 3, 68162, 6},                {4, 3, 68162, 8}, {2, 4, 68163, LANGUAGE_NONE_ID}, {-2, 5, 68164, NAME_ALONE},
};

// TERRITORIES itself fails this test. It serves as the "no territory" value, while the
// international territory lies outside the 0 to TERRITORIES - 1 range and needs its own
// comparison.
bool IsTerritory(i32 territory) {
    return (territory >= 0 && territory < TERRITORIES) || territory == TERRITORY_INTERNATIONAL;
}

// A linear search that expects the territory to have a row, so callers check or clamp first. The
// first row is returned after the assertion to give the reference something valid to bind to.
const RegionRow &RowOf(i32 territory) {
    for (const RegionRow &row : REGIONS)
        if (row.territory == territory)
            return row;
    AssertFail("No valid case for switch variable", __FILE__, __LINE__);
    return REGIONS[0];
}

bool SameDistrict(const UiDistrict &a, const UiDistrict &b) {
    return a.mission == b.mission && a.territory == b.territory && a.language == b.language &&
           a.instance == b.instance;
}

// The populated districts of a language: the counts' answer when there is
// a non-zero one, else 1. Languages without counts have one.
u32 PopulatedCount(u32 map, i32 territory, u32 language) {
    // The range test comes first so that the counts are not asked about a language they do not
    // cover.
    if (language >= COUNT_LANGUAGES || DistrictCountsGetStatus(map, territory) == DISTRICT_COUNTS_STATUS_NONE)
        return 1;
    const u32 count = DistrictCountsGet(map, territory, language);
    // An empty language still offers number 1. Counts of 0, 1 and 5 give 1, 1 and 5; RequestNumber
    // later turns a pick in an empty language into "any".
    if (!count)
        return 1;
    return count < UI_DISTRICT_NUMBER_MAX ? count : UI_DISTRICT_NUMBER_MAX;
}

// The number a travel asks for: any (0) when the counts know the language
// to be empty.
u32 RequestNumber(const UiDistrict &d) {
    // All three conditions matter: without counts, a zero would mean "unknown" rather than
    // "empty". If the counts are known and the language has 0, a chosen number 1 is sent as 0;
    // with a count of 3 it stays 1.
    if (d.language < COUNT_LANGUAGES && DistrictCountsGetStatus(d.mission, d.territory) != DISTRICT_COUNTS_STATUS_NONE &&
        !DistrictCountsGet(d.mission, d.territory, d.language))
        return 0;
    return d.instance;
}

bool IsInternationalMap(u32 map) {
    // The range check must precede the lookup, since the mission may hold the out-of-range "none"
    // value.
    return map < CONST_MAPS && ConstMissionGetClientData(map)->mapType == MAP_TYPE_INTERNATIONAL;
}

u32 FirstLanguage(i32 territory) {
    u32 count = 0;
    const u32 *languages = TerritoryLanguages(territory, &count);
    return count ? languages[0] : 0;
}

// Builds the visible label for a packed item. The "more" entry ignores the other arguments; the
// rest combine the district name with either a number or the "any" text.
const char16_t *ItemText(u32 kind, i32 territory, u32 language, u32 number) {
    if (kind == UI_DISTRICT_ITEM_MORE)
        return TextEncodeId(UI_DISTRICT_TEXT_MORE);
    const char16_t *which = kind == UI_DISTRICT_ITEM_NUMBER
                                ? TextEncodeIdParams(UI_DISTRICT_TEXT_NUMBER, TEXT_PARAM_NUM1, number, 0)
                                : TextEncodeId(UI_DISTRICT_TEXT_ANY);
    return TextEncodeIdParams(UI_DISTRICT_TEXT_ITEM, TEXT_PARAM_CODED1, UiDistrictGetName(territory, language),
                              TEXT_PARAM_CODED1 + 1, which, 0);
}

// Reverses UiDistrictItemData. The cast through i8 restores negative territories: a top byte of
// 0xFE becomes -2, where a plain shift would give 254 and match no row. Language is sign-extended
// too, which leaves ids below 128 unchanged.
void Decode(u32 data, u32 *kind, i32 *territory, u32 *language, u32 *number) {
    *territory = (i8)(data >> 24);
    *language = (u32)(i32)(i8)(data >> 16);
    *kind = (data >> 12) & 0xF;
    *number = data & UI_DISTRICT_NUMBER_MAX;
}

// The last item of the kind matching the keys (kind 2: any); -1 none.
i32 FindItem(FrameId list, u32 kind, i32 territory, u32 language, u32 number) {
    // The signed index lets the loop end below zero, and an empty list starts at -1 and skips it.
    // Searching from the end means that the later of two equal entries wins.
    for (i32 i = (i32)CtlDropListGetCount(list) - 1; i >= 0; --i) {
        u32 k, l, n;
        i32 t;
        Decode(CtlDropListGetItemData(list, (u32)i), &k, &t, &l, &n);
        if (k != kind)
            continue;
        // There is nothing to compare for this kind, as its item carries placeholder territory and
        // language values.
        if (kind == UI_DISTRICT_ITEM_MORE)
            return i;
        if (t == territory && l == language && (kind != UI_DISTRICT_ITEM_NUMBER || n == number))
            return i;
    }
    return -1;
}

// Instance 0 means any number, which the list stores as a language item rather than as a number
// item with value 0.
i32 FindDistrictItem(FrameId list, const UiDistrict &d) {
    return d.instance ? FindItem(list, UI_DISTRICT_ITEM_NUMBER, d.territory, d.language, d.instance)
                      : FindItem(list, UI_DISTRICT_ITEM_LANGUAGE, d.territory, d.language, 0);
}

// The first item holding `data`; -1 none.
i32 FindItemByData(FrameId list, u32 data) {
    // The count is read once, so the list must not change during the search.
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data)
            return (i32)i;
    return -1;
}

void AddItem(FrameId list, u32 kind, i32 territory, u32 language, u32 number) {
    CtlDropListAddItem(list, ItemText(kind, territory, language, number),
                       UiDistrictItemData(territory, language, kind, number));
}

// --- Picker ------------------------------------------------------------------------------

struct Picker {
    // The state behind the picker frame. It is created with the frame, found through the frame's
    // parameter slot and deleted on destroy.
    FrameId m_frameId;
    // The clamped district last reported through UICTL_DISTRICT_MSG_SET. Refused, cancelled or
    // declined choices fall back to it.
    UiDistrict m_current;
    // The district on display, which may be a choice still awaiting an answer. A mission of
    // MISSIONS means that nothing has been shown yet.
    UiDistrict m_shown;
    // One bit per wait type. Any set bit keeps the list disabled, so overlapping waits must all
    // end before the player can use it again.
    u32 m_wait;

    FrameId List() const { return FrameGetChild(m_frameId, UICTL_DISTRICT_CHILD_LIST); }
    // The frame's own state and the waits both count here: enabling the frame during a wait must
    // not unlock the list, nor may the end of a wait unlock it in a disabled frame.
    void ApplyEnable() { FrameEnable(List(), FrameIsEnabled(m_frameId) && !m_wait); }
    void SetWait(u32 type, bool on);
    void Rebuild();
    void Show(const UiDistrict &district);
    void SetCurrent(const UiDistrict &district);
    void OnChoice(i32 index);
    void OnOpenRequest();
    void SendTravel(const UiDistrict &district);
    void OnNotify(const FrameMsgNotify &n);
    void OnUiMessage(u32 msgId, const void *msg);
};

void Picker::SetWait(u32 type, bool on) {
    // Checked before the shift below, which is undefined for a type as large as the word.
    if (type >= WAIT_TYPES)
        AssertFail("waitType < WAIT_TYPES", __FILE__, __LINE__);
    const u32 before = m_wait;
    m_wait = on ? m_wait | (1u << type) : m_wait & ~(1u << type);
    // Acts only when the mask changes between zero and non-zero. Starting COUNTS (0 to 1) disables
    // the list, adding TRAVEL (1 to 3) and dropping COUNTS (3 to 2) change nothing, and dropping
    // TRAVEL (2 to 0) applies the enabled state again.
    if (!before != !m_wait)
        ApplyEnable();
}

// Empties and refills the list, keeping the old selection if its item survives. Order of entries:
// current language, its numbers, the shown district if not covered, other useful languages, then a
// way to another territory and the "more" entry.
void Picker::Rebuild() {
    const FrameId list = List();
    u32 rememberedKind = ITEM_KIND_NONE, rememberedLanguage = 0, rememberedNumber = 0;
    i32 rememberedTerritory = 0;
    // The packed keys are saved before the clear because indexes change when items are added or
    // dropped, while the keys still identify the same district afterwards.
    const i32 selected = CtlDropListGetSelection(list);
    if (selected >= 0)
        Decode(CtlDropListGetItemData(list, (u32)selected), &rememberedKind, &rememberedTerritory,
               &rememberedLanguage, &rememberedNumber);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // Nothing to offer before the game told the district.
    if (!IsTerritory(m_current.territory))
        return;

    const UiDistrict &cur = m_current;
    const u32 populated = PopulatedCount(cur.mission, cur.territory, cur.language);
    AddItem(list, UI_DISTRICT_ITEM_LANGUAGE, cur.territory, cur.language, 0);
    for (u32 n = 1; n <= populated; ++n)
        AddItem(list, UI_DISTRICT_ITEM_NUMBER, cur.territory, cur.language, n);
    // Keeps the player's own district selectable when its number exceeds the populated range. With
    // 3 populated and current number 7, the entries are any, 1, 2, 3 and 7. This also guarantees
    // that the fallback search at the end finds the current district.
    if (cur.instance > populated)
        AddItem(list, UI_DISTRICT_ITEM_NUMBER, cur.territory, cur.language, cur.instance);

    const UiDistrict &shown = m_shown;
    // Adds the shown district only if the entries above do not cover it: another territory or
    // language, or a number beyond the populated range that is not the current one. With 3
    // populated and current 7, shown 2 and 7 are covered and shown 9 is added.
    if (shown.mission != MISSIONS &&
        (shown.territory != cur.territory || shown.language != cur.language ||
         (shown.instance > populated && shown.instance != cur.instance))) {
        if (shown.instance)
            AddItem(list, UI_DISTRICT_ITEM_NUMBER, shown.territory, shown.language, shown.instance);
        else
            AddItem(list, UI_DISTRICT_ITEM_LANGUAGE, shown.territory, shown.language, 0);
    }

    u32 count = 0;
    const u32 *languages = TerritoryLanguages(cur.territory, &count);
    const u32 uiLanguage = UiLanguageGet(LANGUAGE_USE_TEXT);
    // Limits the extra languages to id 0 and the player's text language. The rest stay reachable
    // through the dialog, and the current language is already at the top.
    for (u32 i = 0; i < count; ++i)
        if (languages[i] != cur.language && (languages[i] == 0 || languages[i] == uiLanguage))
            AddItem(list, UI_DISTRICT_ITEM_LANGUAGE, cur.territory, languages[i], 0);

    const i32 home = GcGetHomeRegion();
    // On an international map, a player who may use the international territory gets no
    // cross-territory shortcut and no "more" entry.
    if (!(IsInternationalMap(cur.mission) && DistrictRegionIsAllowed(home, TERRITORY_INTERNATIONAL))) {
        // Looks for the first allowed territory offering something besides the current territory
        // and language. One hit is enough, so the entries are added at most once.
        for (i32 territory : WALK_ORDER) {
            if (!DistrictRegionIsAllowed(home, territory))
                continue;
            const u32 *own = TerritoryLanguages(territory, &count);
            u32 i = 0;
            // Advances only past languages equal to the current one, and only in the current
            // territory. If that territory has just the current language, i reaches count and the
            // territory is skipped; for another territory i stays 0 and it counts as an
            // alternative, unless it has no languages.
            while (i < count && territory == cur.territory && own[i] == cur.language)
                ++i;
            if (i == count)
                continue;
            if (cur.territory == TERRITORY_INTERNATIONAL) {
                i32 t = (i32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_TERRITORY);
                u32 l = PrefGetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_LANGUAGE);
                // The stored preference may be out of range or no longer allowed for this home
                // region, so it is checked before use. The territory range is tested first because
                // the later calls take it as an argument, and the last test rejects a language the
                // territory would replace.
                if (!(t >= 0 && t < TERRITORIES && l < COUNT_LANGUAGES && DistrictRegionIsAllowed(home, t) &&
                      DistrictLanguageGet(t, l) == l)) {
                    t = home;
                    l = DistrictLanguageGet(home, uiLanguage);
                }
                AddItem(list, UI_DISTRICT_ITEM_LANGUAGE, t, l, 0);
            } else if (DistrictRegionIsAllowed(home, TERRITORY_INTERNATIONAL)) {
                AddItem(list, UI_DISTRICT_ITEM_LANGUAGE, TERRITORY_INTERNATIONAL,
                        FirstLanguage(TERRITORY_INTERNATIONAL), 0);
            }
            // The placeholder territory and language name no district, so OnChoice must not use
            // them as a choice.
            CtlDropListAddItem(list, TextEncodeId(UI_DISTRICT_TEXT_MORE),
                               UiDistrictItemData(TERRITORIES, LANGUAGE_NONE_ID, UI_DISTRICT_ITEM_MORE, 0));
            break;
        }
    }

    i32 index = rememberedKind == ITEM_KIND_NONE
                    ? -1
                    : FindItem(list, rememberedKind, rememberedTerritory, rememberedLanguage, rememberedNumber);
    // The remembered item may be gone, for instance after the counts shrank or the current
    // district moved. The current district has just been added, so it serves as the fallback.
    if (index < 0)
        index = FindDistrictItem(list, cur);
    if (index < 0)
        AssertFail("entryWasFound", __FILE__, __LINE__);
    CtlDropListSelect(list, index);
}

// Displays a district without changing m_current. Calling it with the district already shown does
// nothing, so the list is not rebuilt needlessly.
void Picker::Show(const UiDistrict &district) {
    if (SameDistrict(district, m_shown))
        return;
    // Stored before the rebuild because Rebuild reads m_shown to add an entry for districts it
    // would otherwise omit. Reversing the two could leave the search below without a match.
    m_shown = district;
    Rebuild();
    const i32 index = FindDistrictItem(List(), district);
    if (index < 0)
        AssertFail("entryWasFound", __FILE__, __LINE__);
    // Rebuild restores the previous selection, so the new district has to be selected explicitly.
    CtlDropListSelect(List(), index);
}

void Picker::SetCurrent(const UiDistrict &reported) {
    UiDistrict district = reported;
    // Clamping precedes the comparison so that differently written invalid reports, which clamp to
    // the same district, do not cause a rebuild.
    UiDistrictClamp(&district);
    if (SameDistrict(district, m_current))
        return;
    m_current = district;
    CtlDropListClose(List());
    Rebuild();
    // While a wait or a disabled frame locks the list, the pending choice stays on display; the
    // refusal and cancel paths return to m_current themselves.
    if (FrameIsEnabled(List()))
        Show(m_current);
}

void Picker::SendTravel(const UiDistrict &district) {
    // The receivers read four words in this order. The array lives on the stack, so a receiver
    // that needs it after the broadcast must copy it.
    const u32 words[4] = {district.mission, (u32)district.territory, district.language, district.instance};
    FrameBroadcast(UI_MSG_TRAVEL_TO_DISTRICT, (void *)words, nullptr);
}

void Picker::OnChoice(i32 index) {
    if (index < 0)
        return;
    u32 kind, language, number;
    i32 territory;
    // Everything needed from the item is unpacked before Show, since that may rebuild the list and
    // make the index stale.
    Decode(CtlDropListGetItemData(List(), (u32)index), &kind, &territory, &language, &number);
    // Starts as "any number" of the item's language, which is already right for a language item;
    // the branches below adjust the other kinds.
    UiDistrict choice = {m_current.mission, territory, language, 0};
    if (kind == UI_DISTRICT_ITEM_NUMBER)
        choice.instance = number;
    else if (kind == UI_DISTRICT_ITEM_MORE)
        choice = {m_current.mission, m_current.territory, m_current.language, 0};
    else if (kind != UI_DISTRICT_ITEM_LANGUAGE)
        AssertFail("No valid case for switch variable", __FILE__, __LINE__);
    Show(choice);
    const bool travel = FrameTestStyles(m_frameId, UICTL_DISTRICT_STYLE_TRAVEL);
    if (kind == UI_DISTRICT_ITEM_MORE) {
        if (FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG))
            AssertFail("!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)", __FILE__, __LINE__);
        const FrameId dialog =
            FrameCreate(m_frameId, DIALOG_STYLES | (travel ? UICTL_DISTRICT_SELECT_STYLE_TRAVEL : 0),
                        CHILD_SELECTION_DIALOG, UiCtlDistrictSelectProc, nullptr, nullptr);
        // The new dialog's lists are empty until this message arrives, and it must know the
        // mission before it can report a valid choice.
        FrameSendMessage(dialog, UICTL_DISTRICT_MSG_SET, &choice, nullptr);
        // Locks the list behind the dialog, which also keeps the player from opening a second one.
        SetWait(WAIT_DIALOG, true);
    } else if (!travel) {
        FrameNotifyParent(m_frameId, UICTL_DISTRICT_NOTIFY_CHOSEN, (unsigned_ptr)&choice, 0);
    } else if ((u32)choice.mission != MissionCliGetMapId() || choice.territory != GcGetRegion() ||
               choice.language != MissionCliGetDistrictLanguage() ||
               choice.instance != MissionCliGetDistrictNumber()) {
        DlgMsgCreate create = {TextEncodeId(UI_DISTRICT_TEXT_CONFIRM)};
        const FrameId box =
            FrameCreate(m_frameId, CONFIRM_STYLES, UICTL_DISTRICT_CHILD_CONFIRM, UiCtlMsgBoxProc, &create, nullptr);
        FrameSubclass(box, UiCtlDlgProc, 0);
        FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(TEXT_ACCEPT), nullptr);
        FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(TEXT_REFUSE), nullptr);
        // The box carries no district. The pending choice stays in m_shown, where OnNotify picks
        // it up when the player accepts.
        SetWait(WAIT_CONFIRM, true);
    }
}

void Picker::OnOpenRequest() {
    const FrameId list = List();
    if (!IsTerritory(m_current.territory)) {
        CtlDropListClose(list);
        return;
    }
    // Up-to-date counts allow an immediate refresh: the list is closed, refilled and opened again,
    // so it does not show numbers from before the refresh.
    if (DistrictCountsGetStatus(m_current.mission, m_current.territory) == DISTRICT_COUNTS_STATUS_CURRENT) {
        CtlDropListClose(list);
        Rebuild();
        CtlDropListOpen(list);
        return;
    }
    // Without current counts, the list stays shut and disabled until the update message reopens it
    // through OnUiMessage.
    CtlDropListClose(list);
    DistrictCountsRequest(m_current.mission, m_current.territory);
    SetWait(WAIT_COUNTS, true);
}

void Picker::OnNotify(const FrameMsgNotify &n) {
    switch (n.childCode) {
    case UICTL_DISTRICT_CHILD_LIST:
        if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
            OnChoice((i32)n.param1);
        else if (n.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
            OnOpenRequest();
        break;
    case UICTL_DISTRICT_CHILD_CONFIRM:
        if (n.notifyId == DLG_MSG_NOTIFY_BTN_6) {
            // The confirm wait ends before the travel wait begins, as each has its own bit.
            // Leaving it set would keep the list locked even after the travel is declined.
            SetWait(WAIT_CONFIRM, false);
            // Works on a copy so that the list keeps showing the number the player picked even
            // when "any" is what gets sent.
            UiDistrict request = m_shown;
            request.instance = RequestNumber(m_shown);
            SendTravel(request);
            SetWait(WAIT_TRAVEL, true);
        } else if (n.notifyId == DLG_MSG_NOTIFY_BTN_4) {
            SetWait(WAIT_CONFIRM, false);
            Show(m_current);
        }
        break;
    case CHILD_SELECTION_DIALOG:
        if (n.notifyId == UICTL_DISTRICT_SELECT_NOTIFY_OK) {
            SetWait(WAIT_DIALOG, false);
            // The notification points to a local variable of the dialog, so the value is copied
            // here. The dialog sends the district it resolved, which need not equal m_shown.
            const UiDistrict chosen = *(const UiDistrict *)n.param1;
            if (FrameTestStyles(m_frameId, UICTL_DISTRICT_STYLE_TRAVEL))
                SendTravel(chosen);
            else
                FrameNotifyParent(m_frameId, UICTL_DISTRICT_NOTIFY_CHOSEN, (unsigned_ptr)&chosen, 0);
        } else if (n.notifyId == UICTL_DISTRICT_SELECT_NOTIFY_CANCEL) {
            SetWait(WAIT_DIALOG, false);
            Show(m_current);
        } else if (n.notifyId == UICTL_DISTRICT_SELECT_NOTIFY_CHANGED) {
            // Lets the closed picker follow the dialog's selections as they change; a later cancel
            // returns it to m_current.
            Show(*(const UiDistrict *)n.param1);
        }
        break;
    }
}

void Picker::OnUiMessage(u32 msgId, const void *msg) {
    switch (msgId) {
    case UI_MSG_DISTRICT_COUNTS_UPDATED: {
        const UiDistrictCountsUpdated &updated = *(const UiDistrictCountsUpdated *)msg;
        // An update for another map or territory, or one this picker did not wait for, must not
        // pop its list open.
        if (updated.mapId != m_current.mission || updated.territory != m_current.territory ||
            !(m_wait & (1u << WAIT_COUNTS)))
            return;
        // The wait ends first because the list is disabled while it lasts; then the new numbers go
        // in before the list opens.
        SetWait(WAIT_COUNTS, false);
        Rebuild();
        CtlDropListOpen(List());
        break;
    }
    case UI_MSG_OPEN_PARTY_BATTLE:
        // A non-zero first word leaves the travel wait alone. A null message or a zero word falls
        // through and is handled like a declined travel.
        if (msg && *(const u32 *)msg)
            return;
        [[fallthrough]];
    case UI_MSG_TRAVEL_DECLINED:
    case UI_MSG_PARTY_REQUEST_REFUSED:
        SetWait(WAIT_TRAVEL, false);
        Show(m_current);
        break;
    }
}

// Gives null when the frame has no parameter slot or the slot is empty, as before create and after
// destroy. Handlers that use the object test for this.
Picker *GetPicker(const FrameMsgHdr &hdr) {
    return hdr.param ? (Picker *)*hdr.param : nullptr;
}

} // namespace

// Packs territory, language, kind and number into one word, from the high bits down. Territory -2,
// language 0, kind 1 and number 0 give 0xFE001000. UI_DISTRICT_NUMBER_MAX doubles as the bit mask
// for the number, so it must stay clear of the kind in bits 12 to 15.
u32 UiDistrictItemData(i32 territory, u32 language, u32 kind, u32 number) {
    return ((u32)(u8)(i8)territory << 24) | ((u32)(u8)language << 16) | ((kind & 0xF) << 12) |
           (number & UI_DISTRICT_NUMBER_MAX);
}

u32 UiDistrictGetRegion(i32 territory) {
    return RowOf(territory).region;
}

// The inverse of the region table. TERRITORIES is returned when region and language identify no
// territory, and callers must check for it.
i32 UiDistrictGetTerritory(u32 region, u32 language) {
    switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    case 4: return 2;
    case 5: return TERRITORY_INTERNATIONAL;
    case 3:
        // Only region 3 needs the language: 1, 6 and 8 lead to territories 1, 3 and 4, and any
        // other language to none.
        return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : TERRITORIES;
    default: return TERRITORIES;
    }
}

const char16_t *UiDistrictGetName(i32 territory, u32 language) {
    const RegionRow &row = RowOf(territory);
    if (row.nameLanguage == NAME_ALONE)
        return TextEncodeId(row.nameText);
    // A fixed row language overrides the argument: territory 3 is named with language 6 whatever
    // is passed, while territory 0 uses the language given.
    const u32 nameLanguage = row.nameLanguage == LANGUAGE_NONE_ID ? language : row.nameLanguage;
    return TextEncodeIdParams(UI_DISTRICT_TEXT_NAME, TEXT_PARAM_CODED1, TextEncodeId(row.nameText),
                              TEXT_PARAM_CODED1 + 1, TextEncodeId(LangGetTextId(nameLanguage)), 0);
}

// Turns a district into one the lists can show. MISSIONS is kept as the "no mission" value, and an
// unknown territory becomes the home region, or 0 if that is not an ordinary territory.
void UiDistrictClamp(UiDistrict *district) {
    ASSERT(district);
    if (district->mission > MISSIONS)
        district->mission = MISSIONS;
    if (!IsTerritory(district->territory)) {
        const i32 home = GcGetHomeRegion();
        district->territory = home >= 0 && home < TERRITORIES ? home : 0;
    }
    // Done after the territory is settled, since the language is looked up for that territory.
    district->language = DistrictLanguageGet(district->territory, district->language);
    // Too large a number becomes 0 (any) rather than the maximum. This also covers the "unset"
    // value (u32)-1.
    if (district->instance > UI_DISTRICT_NUMBER_MAX)
        district->instance = 0;
}

int UiCtlDistrictProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (GetPicker(hdr))
            AssertFail("!obj", __FILE__, __LINE__);
        // Every field holds an "unset" value, so Rebuild offers nothing and the first reported
        // district differs from m_current.
        const UiDistrict none = {MISSIONS, TERRITORIES, LANGUAGE_NONE_ID, (u32)-1};
        Picker *picker = new Picker{hdr.frameId, none, none, 0};
        *hdr.param = (unsigned_ptr)picker;
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        const FrameId list =
            FrameCreate(hdr.frameId, LIST_STYLES, UICTL_DISTRICT_CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetListWidth(list, LIST_WIDTH);
        for (u32 id : {UI_MSG_DISTRICT_COUNTS_UPDATED, (u32)UI_MSG_TRAVEL_DECLINED, (u32)UI_MSG_OPEN_PARTY_BATTLE,
                       (u32)UI_MSG_PARTY_REQUEST_REFUSED})
            FrameSubscribe(hdr.frameId, id);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The slot is cleared after the delete so that messages reaching the frame during the rest
        // of its destruction find no object.
        delete GetPicker(hdr);
        *hdr.param = 0;
        break;
    case UICTL_DISTRICT_MSG_SET:
        if (Picker *picker = GetPicker(hdr))
            picker->SetCurrent(*(const UiDistrict *)msg);
        return 0;
    case FRAME_MSG_ENABLE:
        // The list has its own enabled flag that also depends on the waits, so it is recomputed
        // whenever the frame's state changes.
        if (Picker *picker = GetPicker(hdr))
            picker->ApplyEnable();
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        const FrameId list = FrameGetChild(hdr.frameId, UICTL_DISTRICT_CHILD_LIST);
        MathVec2 size = {0, 0};
        FrameMeasure(&size, list, {l.clientWidth, l.clientHeight});
        // The list otherwise keeps its measured width. The picker itself claims the whole
        // available width when measured, so this style decides whether the list fills it.
        const float width = (hdr.styles & UICTL_DISTRICT_STYLE_FULL_WIDTH) ? l.clientWidth : size.x;
        FrameSetRectEx(list, {0, 0}, {width, size.y}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure &m = *(FrameMsgMeasure *)msg;
        MathVec2 size = {0, 0};
        FrameMeasure(&size, FrameGetChild(hdr.frameId, UICTL_DISTRICT_CHILD_LIST), {m.availWidth, m.availHeight});
        m.size[0] = m.availWidth;
        m.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        if (Picker *picker = GetPicker(hdr))
            picker->OnNotify(*(const FrameMsgNotify *)msg);
        break;
    default:
        // Broadcast messages share one range from FRAME_MSG_UI upward and are sorted out in
        // OnUiMessage; they are still passed to the base procedure afterwards.
        if (hdr.msgId >= FRAME_MSG_UI)
            if (Picker *picker = GetPicker(hdr))
                picker->OnUiMessage(hdr.msgId, msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Selection dialog --------------------------------------------------------------------

namespace {

// The OK and Cancel buttons are at least 100 wide.
int SelectButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlBtnProc;
        *q.baseFlags = UICTLBTN_CLASS_MIN_100;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The state of the open dialog. The choice itself is not stored but read back from the three
// lists, so they cannot disagree with a cached copy.
struct Selector {
    FrameId m_frameId;
    float m_widths[3]; // number, language and region lists; they only grow
    u32 m_mission;
    // Non-zero from a counts request to the matching update; it disables all three lists
    // meanwhile.
    u32 m_waiting;

    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    // The caller supplies a value that no real item uses, so an empty selection stays
    // distinguishable from item value 0, which is a valid region, language and number.
    static u32 SelectedData(FrameId list, u32 none) {
        const i32 index = CtlDropListGetSelection(list);
        return index < 0 ? none : CtlDropListGetItemData(list, (u32)index);
    }
    u32 Region() const { return SelectedData(Child(UICTL_DISTRICT_SELECT_CHILD_REGION), DISTRICT_REGIONS); }
    u32 Language() const { return SelectedData(Child(UICTL_DISTRICT_SELECT_CHILD_LANGUAGE), LANGUAGE_NONE_ID); }
    u32 Number() const { return SelectedData(Child(UICTL_DISTRICT_SELECT_CHILD_NUMBER), (u32)-1); }
    UiDistrict Choice() const;
    void ApplyEnable();
    void FillRegions(u32 region);
    void FillLanguages(u32 language);
    void FillNumbers(u32 number);
    void Set(const UiDistrict &district);
    void Measure(float *size);
    void Layout(float width, float height);
    void OnNotify(const FrameMsgNotify &n);
};

// Turns the three selections into a district, with "none" values where a selection is missing or
// the region and language do not match. OnNotify checks for these before it reports OK.
UiDistrict Selector::Choice() const {
    const u32 region = Region();
    const u32 language = Language();
    i32 territory = region == DISTRICT_REGIONS ? TERRITORIES : UiDistrictGetTerritory(region, language);
    u32 districtLanguage = LANGUAGE_NONE_ID;
    if (territory != TERRITORIES && language != LANGUAGE_NONE_ID)
        districtLanguage = DistrictLanguageGet(territory, language);
    return {m_mission, territory, districtLanguage, Number()};
}

void Selector::ApplyEnable() {
    for (i32 code : {UICTL_DISTRICT_SELECT_CHILD_NUMBER, UICTL_DISTRICT_SELECT_CHILD_LANGUAGE,
                     UICTL_DISTRICT_SELECT_CHILD_REGION}) {
        const FrameId list = Child(code);
        // A list with one entry offers no choice and is disabled. The number list has at least
        // "any" and 1 after FillNumbers, so it is locked only while waiting.
        FrameEnable(list, !m_waiting && CtlDropListGetCount(list) > 1);
    }
}

// Regions the home territory may visit; keeps the region, else the one of
// the player's territory.
void Selector::FillRegions(u32 region) {
    const FrameId list = Child(UICTL_DISTRICT_SELECT_CHILD_REGION);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const i32 home = GcGetHomeRegion();
    bool allowed[DISTRICT_REGIONS] = {};
    // Several territories can allow the same region, so flags are collected first and each region
    // is added once. The international territory lies outside this loop and is handled below.
    for (i32 territory = TERRITORIES - 1; territory >= 0; --territory)
        if (DistrictRegionIsAllowed(home, territory))
            allowed[UiDistrictGetRegion(territory)] = true;
    allowed[DISTRICT_REGION_INTERNATIONAL_GROUP] = DistrictRegionIsAllowed(home, TERRITORY_INTERNATIONAL);
    for (u32 r : REGION_ORDER) {
        if (!allowed[r])
            continue;
        u32 nameText = 0;
        for (const RegionRow &row : REGIONS)
            if (row.region == r)
                nameText = row.nameText;
        CtlDropListAddItem(list, TextEncodeId(nameText), r);
    }
    i32 index = FindItemByData(list, region);
    if (index < 0) {
        const i32 current = GcGetRegion();
        if (IsTerritory(current))
            index = FindItemByData(list, UiDistrictGetRegion(current));
    }
    // The index is still -1 if neither the wanted region nor the player's own is offered; Region()
    // then returns DISTRICT_REGIONS.
    CtlDropListSelect(list, index);
}

// The languages of the region: the international territory's first, or the
// union of the allowed territories' languages in increasing order. Keeps the
// language, else the first.
void Selector::FillLanguages(u32 language) {
    const FrameId list = Child(UICTL_DISTRICT_SELECT_CHILD_LANGUAGE);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const u32 region = Region();
    if (region == DISTRICT_REGION_INTERNATIONAL_GROUP) {
        u32 count = 0;
        const u32 *languages = TerritoryLanguages(TERRITORY_INTERNATIONAL, &count);
        if (!count)
            AssertFail("outpostLanguageCount", __FILE__, __LINE__);
        CtlDropListAddItem(list, TextEncodeId(TEXT_INTERNATIONAL_LANGUAGE), languages[0]);
    } else if (region < DISTRICT_REGIONS) {
        // Flags remove duplicates and put the ids in increasing order. Every language id used as
        // an index here must be below LANGUAGE_NONE_ID.
        bool offered[LANGUAGE_NONE_ID] = {};
        const i32 home = GcGetHomeRegion();
        for (const RegionRow &row : REGIONS) {
            if (row.region != region || !DistrictRegionIsAllowed(home, row.territory))
                continue;
            // For a row with a fixed language, the language entry stands for the territory. With
            // all of region 3 allowed, the list offers 1, 6 and 8, which UiDistrictGetTerritory
            // maps back to 1, 3 and 4.
            if (row.nameLanguage < LANGUAGE_NONE_ID) {
                offered[row.nameLanguage] = true;
                continue;
            }
            u32 count = 0;
            const u32 *languages = TerritoryLanguages(row.territory, &count);
            for (u32 i = 0; i < count; ++i)
                offered[languages[i]] = true;
        }
        for (u32 l = 0; l < LANGUAGE_NONE_ID; ++l)
            if (offered[l])
                CtlDropListAddItem(list, TextEncodeId(LangGetTextId(l)), l);
    }
    const i32 index = FindItemByData(list, language);
    // An empty list gets -1, which clears the selection, because index 0 would not exist.
    CtlDropListSelect(list, index >= 0 ? index : (CtlDropListGetCount(list) ? 0 : -1));
}

// Any number, then 1 to the populated count, and the number itself above
// that. Keeps the number, else "any".
void Selector::FillNumbers(u32 number) {
    const FrameId list = Child(UICTL_DISTRICT_SELECT_CHILD_NUMBER);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    CtlDropListAddItem(list, TextEncodeId(UI_DISTRICT_TEXT_ANY), 0);
    // Reads the region and language lists, so both must be filled and selected before this call.
    // The number in this choice is not used, as its list has just been cleared.
    const UiDistrict choice = Choice();
    const u32 populated = choice.territory == TERRITORIES
                              ? 1
                              : PopulatedCount(m_mission, choice.territory, choice.language);
    for (u32 n = 1; n <= populated; ++n)
        CtlDropListAddItem(list, TextEncodeIdParams(UI_DISTRICT_TEXT_NUMBER, TEXT_PARAM_NUM1, n, 0), n);
    // Keeps a number beyond the populated range: number 9 with 4 populated gives any, 1, 2, 3, 4
    // and 9. The "unset" value and numbers above the maximum are left out and end up as "any".
    if (number != (u32)-1 && number > populated && number <= UI_DISTRICT_NUMBER_MAX)
        CtlDropListAddItem(list, TextEncodeIdParams(UI_DISTRICT_TEXT_NUMBER, TEXT_PARAM_NUM1, number, 0), number);
    const i32 index = FindItemByData(list, number);
    CtlDropListSelect(list, index >= 0 ? index : 0);
}

void Selector::Set(const UiDistrict &reported) {
    UiDistrict district = reported;
    UiDistrictClamp(&district);
    m_mission = district.mission;
    // The lists are filled in dependency order below: region, language, number. Another order
    // would compute the later ones from old selections.
    const u32 region = UiDistrictGetRegion(district.territory);
    FillRegions(region);
    // FillRegions falls back to the player's own region when the wanted one is not offered, and
    // this catches that substitution.
    if (Region() != region)
        AssertFail("regionWasFound", __FILE__, __LINE__);
    const u32 nameLanguage = RowOf(district.territory).nameLanguage;
    // For a territory identified by its language, that language must be selected, not the
    // district's. Territory 4 selects 8, which with region 3 resolves back to territory 4.
    FillLanguages(nameLanguage < LANGUAGE_NONE_ID ? nameLanguage : district.language);
    FillNumbers(district.instance);
    const FrameId languages = Child(UICTL_DISTRICT_SELECT_CHILD_LANGUAGE);
    // The international group has a single language entry, so its list is hidden and the layout is
    // run again to close the gap.
    const bool show = region != DISTRICT_REGION_INTERNATIONAL_GROUP;
    if (FrameIsShown(languages) != show) {
        FrameShow(languages, show);
        FrameInvalidateLayout(m_frameId);
    }
    ApplyEnable();
}

void Selector::Measure(float *size) {
    const i32 codes[3] = {UICTL_DISTRICT_SELECT_CHILD_NUMBER, UICTL_DISTRICT_SELECT_CHILD_LANGUAGE,
                          UICTL_DISTRICT_SELECT_CHILD_REGION};
    float listHeight = 0;
    for (u32 i = 0; i < 3; ++i) {
        MathVec2 s = {0, 0};
        FrameMeasureUnconstrained(&s, Child(codes[i]));
        // Widths only grow, so the dialog does not shrink and jump as the lists are refilled with
        // shorter texts. Layout uses these widths.
        if (s.x > m_widths[i])
            m_widths[i] = s.x;
        if (s.y > listHeight)
            listHeight = s.y;
    }
    MathVec2 ok = {0, 0}, cancel = {0, 0};
    FrameMeasureUnconstrained(&ok, Child(UICTL_DISTRICT_SELECT_CHILD_OK));
    FrameMeasureUnconstrained(&cancel, Child(UICTL_DISTRICT_SELECT_CHILD_CANCEL));
    const float lists = m_widths[0] + m_widths[1] + m_widths[2];
    const float buttons = ok.x + cancel.x;
    // The wider row decides: lists of 80, 150 and 120 need 350, and two buttons of 100 need 200,
    // so 350 is used. The heights of the two rows are added.
    size[0] = lists > buttons ? lists : buttons;
    size[1] = listHeight + (ok.y > cancel.y ? ok.y : cancel.y);
}

void Selector::Layout(float width, float height) {
    MathRect margins = {0, 0, width, height};
    MathVec2 ok = {0, 0}, cancel = {0, 0};
    FrameMeasureUnconstrained(&ok, Child(UICTL_DISTRICT_SELECT_CHILD_OK));
    FrameMeasureUnconstrained(&cancel, Child(UICTL_DISTRICT_SELECT_CHILD_CANCEL));
    constexpr u32 BUTTON_FLAGS = FrameMargins::BOTTOM | FrameMargins::RIGHT | FrameMargins::CONSUME_H;
    // Cancel goes first and takes the right edge. CONSUME_H then removes its width from the
    // margins, so OK lands to its left.
    FramePlace(Child(UICTL_DISTRICT_SELECT_CHILD_CANCEL), BUTTON_FLAGS, &margins, nullptr);
    FramePlace(Child(UICTL_DISTRICT_SELECT_CHILD_OK), BUTTON_FLAGS, &margins, nullptr);
    // Starts again with the full width and raises the bottom edge above the taller button, leaving
    // the rest for the lists.
    margins = {0, ok.y > cancel.y ? ok.y : cancel.y, width, height};
    constexpr u32 COLUMN_FLAGS = FrameMargins::RIGHT | FrameMargins::TOP | FrameMargins::CONSUME_H;
    constexpr float SPACING = 4;
    FrameMarginsParams params = {};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH;
    // The columns are placed from right to left: number, language if shown, then region.
    params.width = m_widths[0];
    FramePlace(Child(UICTL_DISTRICT_SELECT_CHILD_NUMBER), COLUMN_FLAGS, &margins, &params);
    FrameMarginsAdjust(SPACING, FrameMargins::RIGHT, &margins);
    const FrameId languages = Child(UICTL_DISTRICT_SELECT_CHILD_LANGUAGE);
    if (FrameIsShown(languages)) {
        params.width = m_widths[1];
        FramePlace(languages, COLUMN_FLAGS, &margins, &params);
        FrameMarginsAdjust(SPACING, FrameMargins::RIGHT, &margins);
    }
    // Region takes whatever width is left, so it also fills the space of a hidden language list.
    FramePlace(Child(UICTL_DISTRICT_SELECT_CHILD_REGION), FrameMargins::TOP | FrameMargins::FILL_H, &margins,
               nullptr);
}

void Selector::OnNotify(const FrameMsgNotify &n) {
    // Copied because a notified owner may destroy the frame, which deletes this object; after a
    // notification only the local copy may be used.
    const FrameId frameId = m_frameId;
    switch (n.childCode) {
    case UICTL_DISTRICT_SELECT_CHILD_OK:
    case UICTL_DISTRICT_SELECT_CHILD_CANCEL: {
        if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        if (n.childCode == UICTL_DISTRICT_SELECT_CHILD_CANCEL) {
            FrameNotifyParent(frameId, UICTL_DISTRICT_SELECT_NOTIFY_CANCEL, 0, 0);
        } else {
            const UiDistrict district = Choice();
            if (district.mission == MISSIONS)
                AssertFail("MISSIONS != district.mission", __FILE__, __LINE__);
            if (district.territory == TERRITORIES)
                AssertFail("TERRITORIES != district.territory", __FILE__, __LINE__);
            if (district.language == LANGUAGE_NONE_ID)
                AssertFail("LANGUAGES != district.language", __FILE__, __LINE__);
            if (district.instance == (u32)-1)
                AssertFail("(unsigned)-1 != district.instance", __FILE__, __LINE__);
            // The district lives on this stack frame, so the owner has to copy it during the
            // notification.
            FrameNotifyParent(frameId, UICTL_DISTRICT_SELECT_NOTIFY_OK, (unsigned_ptr)&district, 0);
        }
        // The owner may already have destroyed the dialog in response, so it is destroyed here
        // only if that has not happened or begun.
        if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
            FrameDestroy(frameId);
        return;
    }
    case UICTL_DISTRICT_SELECT_CHILD_REGION:
    case UICTL_DISTRICT_SELECT_CHILD_LANGUAGE:
    case UICTL_DISTRICT_SELECT_CHILD_NUMBER:
        break;
    default:
        return;
    }
    if (n.notifyId == CTL_DROPLIST_NOTIFY_OPENED && n.childCode == UICTL_DISTRICT_SELECT_CHILD_NUMBER) {
        const FrameId list = Child(UICTL_DISTRICT_SELECT_CHILD_NUMBER);
        const UiDistrict choice = Choice();
        CtlDropListClose(list);
        if (choice.territory == TERRITORIES)
            return;
        if (DistrictCountsGetStatus(m_mission, choice.territory) == DISTRICT_COUNTS_STATUS_CURRENT) {
            // The argument is evaluated before FillNumbers clears the list, so the selected number
            // is carried over into the refilled one.
            FillNumbers(Number());
            CtlDropListOpen(list);
        } else {
            DistrictCountsRequest(m_mission, choice.territory);
            // Disables all lists, so the player cannot change the region or language while the
            // counts for this territory are on their way.
            m_waiting = 1;
            ApplyEnable();
        }
        return;
    }
    if (n.notifyId != CTL_DROPLIST_NOTIFY_SELECT)
        return;
    if (n.childCode == UICTL_DISTRICT_SELECT_CHILD_REGION) {
        // The previous language is read before the list is cleared, and it stays selected if the
        // new region offers it too.
        FillLanguages(Language());
        const FrameId languages = Child(UICTL_DISTRICT_SELECT_CHILD_LANGUAGE);
        const bool show = Region() != DISTRICT_REGION_INTERNATIONAL_GROUP;
        if (FrameIsShown(languages) != show) {
            FrameShow(languages, show);
            FrameInvalidateLayout(frameId);
        }
    }
    // A new region or language has its own populated count. A change of the number list itself
    // needs no refill.
    if (n.childCode != UICTL_DISTRICT_SELECT_CHILD_NUMBER)
        FillNumbers(Number());
    // The refilled lists may have gained or lost their second entry, which decides whether they
    // are enabled.
    ApplyEnable();
    const UiDistrict district = Choice();
    FrameNotifyParent(frameId, UICTL_DISTRICT_SELECT_NOTIFY_CHANGED, (unsigned_ptr)&district, 0);
}

Selector *GetSelector(const FrameMsgHdr &hdr) {
    return hdr.param ? (Selector *)*hdr.param : nullptr;
}

} // namespace

int UiCtlDistrictSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlDlgProc;
        *q.styles |= DIALOG_STYLE_ADDED;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        if (GetSelector(hdr))
            AssertFail("!obj", __FILE__, __LINE__);
        // MISSIONS stands for "not set yet"; the lists stay empty and the mission unset until
        // UICTL_DISTRICT_MSG_SET arrives.
        Selector *selector = new Selector{hdr.frameId, {0, 0, 0}, MISSIONS, 0};
        *hdr.param = (unsigned_ptr)selector;
        const bool travel = hdr.styles & UICTL_DISTRICT_SELECT_STYLE_TRAVEL;
        const FrameId ok =
            FrameCreate(hdr.frameId, OK_STYLES, UICTL_DISTRICT_SELECT_CHILD_OK, SelectButtonProc, nullptr, nullptr);
        CtlBtnSetCodedText(ok, TextEncodeId(travel ? TEXT_TRAVEL : TEXT_OK));
        const FrameId cancel = FrameCreate(hdr.frameId, CANCEL_STYLES, UICTL_DISTRICT_SELECT_CHILD_CANCEL,
                                           SelectButtonProc, nullptr, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
        const FrameId number = FrameCreate(hdr.frameId, LIST_STYLES, UICTL_DISTRICT_SELECT_CHILD_NUMBER,
                                           UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetListWidth(number, LIST_WIDTH);
        FrameCreate(hdr.frameId, LIST_STYLES, UICTL_DISTRICT_SELECT_CHILD_LANGUAGE, UiCtlDropListProc, nullptr,
                    nullptr);
        FrameCreate(hdr.frameId, LIST_STYLES, UICTL_DISTRICT_SELECT_CHILD_REGION, UiCtlDropListProc, nullptr,
                    nullptr);
        FrameSubscribe(hdr.frameId, UI_MSG_DISTRICT_COUNTS_UPDATED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete GetSelector(hdr);
        *hdr.param = 0;
        break;
    case UICTL_DISTRICT_MSG_SET:
        if (Selector *selector = GetSelector(hdr))
            selector->Set(*(const UiDistrict *)msg);
        return 0;
    case FRAME_MSG_MEASURE:
        if (Selector *selector = GetSelector(hdr)) {
            selector->Measure(((FrameMsgMeasure *)msg)->size);
            return 0;
        }
        break;
    case FRAME_MSG_LAYOUT:
        if (Selector *selector = GetSelector(hdr)) {
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            selector->Layout(l.clientWidth, l.clientHeight);
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (Selector *selector = GetSelector(hdr))
            selector->OnNotify(*(const FrameMsgNotify *)msg);
        break;
    case UI_MSG_DISTRICT_COUNTS_UPDATED:
        if (Selector *selector = GetSelector(hdr)) {
            const UiDistrictCountsUpdated &updated = *(const UiDistrictCountsUpdated *)msg;
            const UiDistrict choice = selector->Choice();
            // The update has to match the request by map and territory. An update that arrives
            // while nothing is awaited must not open the list.
            if (selector->m_waiting && updated.mapId == selector->m_mission && updated.territory == choice.territory) {
                // The flag is cleared before ApplyEnable so that the number list is enabled again
                // by the time it opens. An unset number ends up as "any" in the refill.
                selector->m_waiting = 0;
                selector->FillNumbers(choice.instance);
                selector->ApplyEnable();
                CtlDropListOpen(selector->Child(UICTL_DISTRICT_SELECT_CHILD_NUMBER));
            }
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
