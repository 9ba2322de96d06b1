// The game view's floating dialogs on a view that hands them its children's
// notifications and the placement broadcasts: opening, bringing to the
// front and rebuilding, toggling and the remembered open state in the
// window preferences, restoring at the next map's entry, placements saved
// and restored, the close-all command and the start-menu items.
#include "vx/ui/game/gmfloatingdlg.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/mission_state.h"
#include "tests/support/party_state.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclipet.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/window/gmtrade.h"

namespace gmfloatingdlg_test {
namespace {

// The view's side: notifications of its dialogs and the placement
// broadcast go to the floating dialogs.
int ViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && !GmViewOnDialogNotify(hdr.frameId, *(const FrameMsgNotify *)msg))
        GmViewOnPartyNotify(hdr.frameId, *(const FrameMsgNotify *)msg);
    else if (hdr.msgId == UI_MSG_DIALOG_PLACEMENT_CHANGED)
        GmViewOnDialogPlacementChanged(hdr.frameId, *(const FrameId *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

// A child of the view that notes the messages it is sent.
std::vector<u32> s_childHeard;
int ChildProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId >= 70 && hdr.msgId <= 71)
        s_childHeard.push_back(hdr.msgId);
    return FrameCallBaseProc(hdr, msg, out);
}

// The records a window was sent with message 70, by kind.
std::vector<u32> s_records;
int RecordProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FLOATING_MSG_VENDOR_RECORD && msg)
        s_records.push_back(((const CharUiDialog *)msg)->kind);
    return FrameCallBaseProc(hdr, msg, out);
}

std::vector<u32> s_broadcasts;
int ListenProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_START_MENU_ITEM_3 || hdr.msgId == UI_MSG_START_MENU_ITEM_12)
        s_broadcasts.push_back(hdr.msgId);
    return FrameCallBaseProc(hdr, msg, out);
}

class FloatingDialogs : public FrameFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        FrameFixture::SetUp();
        MissionStateReset();
        MissionStateSetMap(0, MISSION_MAP_OUTPOST);
        s_childHeard.clear();
        s_broadcasts.clear();
        m_view = NewView();
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        MissionStateReset();
        FrameFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }
    FrameId NewView() {
        const FrameId view = FrameCreate(0, 0, 6, ViewProc, nullptr, u"GmView");
        FrameSetRect(view, {0, 0}, {800, 600});
        FrameSubscribe(view, UI_MSG_DIALOG_PLACEMENT_CHANGED);
        return view;
    }
    // The rows open under the view.
    std::vector<u32> Open() const {
        std::vector<u32> open;
        for (u32 dialog = 0; dialog < FLOATING_DIALOGS; ++dialog)
            if (DialogGetFrame(m_view, dialog))
                open.push_back(dialog);
        return open;
    }

    FrameId m_view = 0;
};

TEST_F(FloatingDialogs, OpenBringsToFrontRebuildsWithAParameterAndRemembersTheState) {
    const FloatingDialogDef &attributes = GmViewGetFloatingDialogs()[DLG_ATTRIBUTES];
    const FrameId first = DialogOpen(m_view, DLG_ATTRIBUTES, true, nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrameGetChild(m_view, CONTROL_FLOATING_DIALOG_FIRST + (i32)DLG_ATTRIBUTES), first);
    EXPECT_EQ(PrefIsWindowOpen(attributes.windowPref), 1u);

    EXPECT_EQ(DialogOpen(m_view, DLG_ATTRIBUTES, true, nullptr), first) << "open: brought to the front";
    u32 record = 7;
    const FrameId rebuilt = DialogOpen(m_view, DLG_ATTRIBUTES, true, &record);
    EXPECT_NE(rebuilt, first) << "a create parameter makes it anew";
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(DialogGetFrame(m_view, DLG_ATTRIBUTES), rebuilt);

    EXPECT_EQ(DialogToggle(m_view, DLG_ATTRIBUTES, nullptr), 0u);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_ATTRIBUTES), 0u);
    EXPECT_EQ(PrefIsWindowOpen(attributes.windowPref), 0u);
    EXPECT_NE(DialogToggle(m_view, DLG_ATTRIBUTES, nullptr), 0u);
    EXPECT_EQ(PrefIsWindowOpen(attributes.windowPref), 1u);

    // Closed by the player (its close box, Escape): the view hears 1 and
    // the window is closed and forgotten.
    FrameClose(DialogGetFrame(m_view, DLG_ATTRIBUTES));
    EXPECT_EQ(DialogGetFrame(m_view, DLG_ATTRIBUTES), 0u);
    EXPECT_EQ(PrefIsWindowOpen(attributes.windowPref), 0u);

    // A row that does not remember leaves its preference alone.
    const FloatingDialogDef &dye = GmViewGetFloatingDialogs()[DLG_DYE];
    EXPECT_NE(DialogOpen(m_view, DLG_DYE, true, nullptr), 0u);
    EXPECT_EQ(PrefIsWindowOpen(dye.windowPref), 0u);
}

// What was open at the last map opens again: a row with a start-menu item
// only while the start menu offers it, a row without one only when it is
// marked to be restored anyway; rows that do not remember never.
TEST_F(FloatingDialogs, TheNextMapReopensWhatWasOpenWhereTheStartMenuAllows) {
    for (u32 dialog : {DLG_PARTY_MINIONS, DLG_FRIENDS, DLG_QUEST, DLG_AGENT_COMMANDER_FIRST})
        DialogOpen(m_view, dialog, true, nullptr);
    PrefSetWindowOpen(GmViewGetFloatingDialogs()[DLG_DYE].windowPref, 1);
    FrameDestroy(m_view); // the map is left: the preferences stay
    for (u32 dialog : {DLG_PARTY_MINIONS, DLG_FRIENDS, DLG_QUEST})
        EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[dialog].windowPref), 1u) << dialog;

    // The quest log's item is refused to an observer.
    const struct {
        u32 observer;
        std::vector<u32> open;
    } cases[] = {
        {1, {DLG_FRIENDS, DLG_PARTY_MINIONS}},
        {0, {DLG_FRIENDS, DLG_PARTY_MINIONS, DLG_QUEST}},
    };
    for (const auto &c : cases) {
        m_view = NewView();
        MissionStateSetObserver(c.observer);
        GmViewRestoreDialogs(m_view);
        EXPECT_EQ(Open(), c.open) << "observer " << c.observer;
        FrameDestroy(m_view);
        m_view = 0;
        EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[DLG_QUEST].windowPref), 1u)
            << "a window left closed for want of its item is kept for a later map";
    }
}

// A window the player moved saves its place into its preference; the next
// time it opens there (with its stored size where its style says so).
TEST_F(FloatingDialogs, PlacementsAreSavedOnMovesAndRestoredAtOpening) {
    const FloatingDialogDef &quest = GmViewGetFloatingDialogs()[DLG_QUEST];
    ASSERT_TRUE(quest.dialogStyle & FLOATING_STYLE_RESTORE_WIDTH);
    ASSERT_TRUE(quest.dialogStyle & FLOATING_STYLE_RESTORE_HEIGHT);
    FrameId frame = DialogOpen(m_view, DLG_QUEST, true, nullptr);
    FrameSetRect(frame, {120, 80}, {300, 200});
    FramePlacement moved;
    FrameGetPosition(frame, &moved);
    FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &frame, nullptr);
    PrefWindow stored;
    PrefGetWindow(quest.windowPref, &stored);
    PrefWindow expected;
    PrefWindowFromPlacement(quest.windowPref, &moved, &expected);
    EXPECT_TRUE(PrefWindowEqual(&stored, &expected));
    EXPECT_TRUE(stored.flags & PREF_WINDOW_OPEN) << "the open bit stays";

    DialogOpen(m_view, DLG_QUEST, false, nullptr);
    frame = DialogOpen(m_view, DLG_QUEST, true, nullptr);
    FramePlacement restored;
    FrameGetPosition(frame, &restored);
    EXPECT_EQ(restored.flags, moved.flags);
    EXPECT_FLOAT_EQ(restored.x1, moved.x1);
    EXPECT_FLOAT_EQ(restored.y1, moved.y1);
    EXPECT_FLOAT_EQ(restored.x2, moved.x2);
    EXPECT_FLOAT_EQ(restored.y2, moved.y2);

    // A window that is not one of the view's rows saves nothing.
    const FrameId other = FrameCreate(m_view, 0, 100, ChildProc, nullptr, nullptr);
    FrameSetRect(other, {10, 10}, {50, 50});
    const PrefWindow before = stored;
    FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, (void *)&other, nullptr);
    PrefGetWindow(quest.windowPref, &stored);
    EXPECT_TRUE(PrefWindowEqual(&stored, &before));
}

TEST_F(FloatingDialogs, CloseAllLeavesTradeAndTheNpcWindowsCloseTogether) {
    const FrameId chat = FrameCreate(m_view, 0, CONTROL_FLOATING_CHAT, ChildProc, nullptr, nullptr);
    ASSERT_NE(chat, 0u);
    // The trade window as the partner's request shows it.
    GmTradeCreate prompt = {1, 77};
    for (u32 dialog : {DLG_INVENTORY, DLG_TRADE, DLG_FRIENDS, DLG_VENDOR})
        DialogOpen(m_view, dialog, true, dialog == DLG_TRADE ? &prompt : nullptr);
    GmViewCloseAllDialogs(m_view);
    EXPECT_EQ(Open(), std::vector<u32>{DLG_TRADE});
    EXPECT_EQ(s_childHeard, std::vector<u32>{FLOATING_MSG_CHAT_LEAVE_ENTRY}) << "the chat leaves its entry line";
    EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[DLG_FRIENDS].windowPref), 0u);

    for (u32 dialog : {DLG_NPC_INTERACT, DLG_VENDOR_INTERACT, DLG_VENDOR})
        DialogOpen(m_view, dialog, true, nullptr);
    GmViewCloseNpcDialogs(m_view);
    EXPECT_EQ(Open(), (std::vector<u32>{DLG_TRADE, DLG_VENDOR}));
}

TEST_F(FloatingDialogs, StartMenuItemsToggleTheirWindowsWhenOffered) {
    const FrameId listener = FrameCreate(0, 0, 2, ListenProc, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_START_MENU_ITEM_3);
    FrameSubscribe(listener, UI_MSG_START_MENU_ITEM_12);
    const struct {
        u32 item;
        u32 dialog;
    } items[] = {
        {0, DLG_INVENTORY_AGGREGATE}, {1, DLG_ATTRIBUTES}, {2, DLG_DECK_BUILDER},   {4, DLG_FRIENDS},
        {5, DLG_GUILD},         {6, DLG_HELP_GUIDE}, {7, DLG_INVENTORY},      {9, DLG_MAP_WINDOW},
        {10, DLG_OBSERVE_SELECT}, {14, DLG_PARTY_SEARCH}, {15, DLG_QUEST}, {16, DLG_SCORE_CHART},
    };
    // In an outpost, in a party, with a score history: every item is
    // offered; an observer is refused the items marked so.
    PartyStateOwnParty(7, {1, 2});
    const u32 scores[3] = {1, 2, 3};
    ASSERT_TRUE(CharCliGetContext()->scoreHistory.Load(1, 1, 3, scores));
    for (const auto &i : items) {
        const bool refusedToObservers = (START_MENU_FLAGS[i.item] & (START_MENU_USABLE_NOT_OBSERVING |
                                                                     START_MENU_SHOWN_NOT_OBSERVING)) != 0;
        MissionStateSetObserver(1);
        GmViewOpenStartMenuItem(m_view, i.item);
        EXPECT_EQ(DialogGetFrame(m_view, i.dialog) == 0, refusedToObservers) << "item " << i.item << " observing";
        DialogOpen(m_view, i.dialog, false, nullptr);
        MissionStateSetObserver(0);
        GmViewOpenStartMenuItem(m_view, i.item);
        EXPECT_NE(DialogGetFrame(m_view, i.dialog), 0u) << "item " << i.item;
        GmViewOpenStartMenuItem(m_view, i.item);
        EXPECT_EQ(DialogGetFrame(m_view, i.dialog), 0u) << "item " << i.item << " toggles";
    }
    CharCliGetContext()->scoreHistory.Clear();
    GmViewOpenStartMenuItem(m_view, 3);
    GmViewOpenStartMenuItem(m_view, 12);
    EXPECT_EQ(s_broadcasts, (std::vector<u32>{UI_MSG_START_MENU_ITEM_3, UI_MSG_START_MENU_ITEM_12}));
    EXPECT_TRUE(Open().empty());
    FrameDestroy(listener);
}

// The inventory's and the map window's requests that reach other windows.
TEST_F(FloatingDialogs, InventoryNotificationsReachItsSideWindows) {
    const FrameId inventory = DialogOpen(m_view, DLG_INVENTORY, true, nullptr);
    DialogOpen(m_view, DLG_INVENTORY_AGGREGATE, true, nullptr);
    u32 isOpen = 9;
    FrameNotifyParent(inventory, 8, (unsigned_ptr)&isOpen, 0);
    EXPECT_EQ(isOpen, 1u);
    FrameNotifyParent(inventory, 7, 0, 0);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_INVENTORY_AGGREGATE), 0u);
    EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[DLG_INVENTORY_AGGREGATE].windowPref), 0u);
    FrameNotifyParent(inventory, 8, (unsigned_ptr)&isOpen, 0);
    EXPECT_EQ(isOpen, 0u);
    FrameNotifyParent(inventory, 9, 0, 0);
    EXPECT_NE(DialogGetFrame(m_view, DLG_INV_EQUIP_SET), 0u);
    FrameNotifyParent(inventory, 9, 0, 0);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_INV_EQUIP_SET), 0u);

    // The PvP items' window: a PvP character in an outpost only.
    MissionStateReset();
    MissionStateSetMap(11, 0);
    FrameNotifyParent(inventory, 10, 0, 0);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PVP_ITEM_CREATE), 0u);
    MissionStateSetPvp(1);
    FrameNotifyParent(inventory, 10, 0, 0);
    EXPECT_NE(DialogGetFrame(m_view, DLG_PVP_ITEM_CREATE), 0u);
    MissionStateReset();

    // The party window asks for the mission selection, which then talks to
    // it.
    PartyStateOwnParty(5, {1});
    GmViewShowParty(m_view, true);
    const FrameId party = FrameGetChild(m_view, CONTROL_FLOATING_PARTY);
    ASSERT_NE(party, 0u);
    FrameSubclass(party, ChildProc, 0);
    FrameNotifyParent(party, FLOATING_PARTY_NOTIFY_SELECT_MISSION, 0, 0);
    const FrameId select = DialogGetFrame(m_view, DLG_SELECT_MISSION);
    ASSERT_NE(select, 0u);
    s_childHeard.clear();
    FrameNotifyParent(select, 6, 1, 2);
    EXPECT_EQ(s_childHeard, std::vector<u32>{71});

    const u32 templates[TEMPLATES_DIALOGS] = {46, 47, 48, 49, 50, 51, 52};
    for (u32 t = 0; t < TEMPLATES_DIALOGS; ++t)
        EXPECT_EQ(GmViewTemplatesDialog(t), templates[t]);
}

// A vendor's interaction: the person's window for kind 6, else the vendor's,
// big for kinds 8 and 9 (a small one grows, a big one stays big); the small
// one stands where the player left it.
TEST_F(FloatingDialogs, VendorsOpenSmallOrBigAndTheReplaceFlagStartsAnew) {
    PrefWindow place = {};
    place.coord[0] = 40;
    place.coord[1] = 300;
    place.coord[2] = 200;
    place.coord[3] = 30;
    PrefSetWindow(FLOATING_VENDOR_PREF, &place);
    auto vendor = [&] { return DialogGetFrame(m_view, DLG_VENDOR); };
    auto watch = [](FrameId frame) {
        if (frame && !FrameHasClass(frame, RecordProc))
            FrameSubclass(frame, RecordProc, 0);
    };

    CharUiDialog small = {2, 0, 0, 1};
    GmViewOpenVendor(m_view, &small);
    ASSERT_NE(vendor(), 0u);
    EXPECT_EQ(FrameGetUserData(vendor()), 0u);
    FramePlacement at;
    FrameGetPosition(vendor(), &at);
    EXPECT_FLOAT_EQ(at.x1, 40);
    EXPECT_FLOAT_EQ(at.y1, 30);
    watch(vendor());
    const FrameId smallFrame = vendor();

    CharUiDialog more = {3, 0, 0, 0};
    GmViewOpenVendor(m_view, &more);
    EXPECT_EQ(vendor(), smallFrame) << "an open vendor takes the next record";
    CharUiDialog big = {8, 0, 0, 0};
    GmViewOpenVendor(m_view, &big);
    EXPECT_EQ(vendor(), smallFrame) << "the small vendor grows";
    EXPECT_EQ(FrameGetUserData(vendor()), 1u);
    CharUiDialog smallAgain = {2, 0, 0, 0};
    GmViewOpenVendor(m_view, &smallAgain);
    EXPECT_EQ(FrameGetUserData(vendor()), 1u) << "a big vendor stays big";
    EXPECT_EQ(s_records, (std::vector<u32>{3, 8, 2}));

    // The replace flag: a new window, the agent remembered, the people's
    // windows closed.
    DialogOpen(m_view, DLG_NPC_INTERACT, true, nullptr);
    CharUiDialog replace = {9, 42, 0, 1};
    GmViewOpenVendor(m_view, &replace);
    EXPECT_NE(vendor(), smallFrame);
    EXPECT_FALSE(FrameIsValid(smallFrame));
    EXPECT_EQ(FrameGetUserData(vendor()), 1u);
    EXPECT_EQ(GmViewGetLastInteractionAgent(), 42u);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_NPC_INTERACT), 0u);

    CharUiDialog person = {6, 0, 0, 0};
    GmViewOpenVendor(m_view, &person);
    EXPECT_NE(DialogGetFrame(m_view, DLG_VENDOR_INTERACT), 0u);

    // Moved, the vendor keeps its place in its own slot; the party window in
    // its.
    FrameId frame = vendor();
    FrameSetRect(frame, {70, 90}, {200, 100});
    FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &frame, nullptr);
    PrefWindow stored;
    PrefGetWindow(FLOATING_VENDOR_PREF, &stored);
    FramePlacement moved;
    FrameGetPosition(frame, &moved);
    EXPECT_FLOAT_EQ(stored.coord[0], moved.x1);
    EXPECT_FLOAT_EQ(stored.coord[3], moved.y1);
    GmViewSetLastInteractionAgent(0);
}

// The party window needs an own party; the party command toggles it outside
// outposts and only brings it to the front in them.
TEST_F(FloatingDialogs, ThePartyWindowNeedsAPartyAndTogglesOutsideOutposts) {
    MissionStateReset();
    auto party = [&] { return FrameGetChild(m_view, CONTROL_FLOATING_PARTY); };
    GmViewShowParty(m_view, true);
    EXPECT_EQ(party(), 0u) << "no party";
    PartyStateOwnParty(5, {1});
    ASSERT_NE(PartyCliGetPartyId(), 0u);

    MissionStateSetMap(10, 1);
    GmViewToggleParty(m_view);
    ASSERT_NE(party(), 0u);
    GmViewToggleParty(m_view);
    EXPECT_EQ(party(), 0u);

    MissionStateSetMap(11, 0);
    GmViewToggleParty(m_view);
    EXPECT_EQ(party(), 0u) << "in an outpost the command only brings it forward";
    GmViewShowParty(m_view, true);
    const FrameId shown = party();
    ASSERT_NE(shown, 0u);
    GmViewToggleParty(m_view);
    EXPECT_EQ(party(), shown);
    GmViewShowParty(m_view, false);
    EXPECT_EQ(party(), 0u);
    MissionStateReset();
}

// The template windows' messages: load and save by type, not opened twice;
// the code window made anew with its record; load not on game maps.
TEST_F(FloatingDialogs, TemplateMessagesOpenQueryAndCloseTheirWindows) {
    MissionStateReset();
    MissionStateSetMap(11, 0);
    u32 load[2] = {TEMPLATE_TYPE_EQUIPMENT, 7};
    EXPECT_TRUE(GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_LOAD, load, nullptr));
    const FrameId loaded = DialogGetFrame(m_view, DLG_TEMPLATES_LOAD_EQUIP);
    ASSERT_NE(loaded, 0u);
    GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_LOAD, load, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_TEMPLATES_LOAD_EQUIP), loaded) << "not opened twice";
    u32 which = 2, shown = 9;
    GmViewOnTemplatesMessage(m_view, UI_MSG_QUERY_TEMPLATES_DIALOG, &which, &shown);
    EXPECT_EQ(shown, 1u);
    GmViewOnTemplatesMessage(m_view, UI_MSG_CLOSE_TEMPLATES_DIALOG, &which, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_TEMPLATES_LOAD_EQUIP), 0u);
    GmViewOnTemplatesMessage(m_view, UI_MSG_QUERY_TEMPLATES_DIALOG, &which, &shown);
    EXPECT_EQ(shown, 0u);

    u32 save[2] = {TEMPLATE_TYPE_SKILL, 7};
    GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_SAVE, save, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_TEMPLATES_SAVE_SKILL), 0u);
    u32 code[3] = {7, TEMPLATE_TYPE_SKILL, 0};
    GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_CODE, code, nullptr);
    const FrameId coded = DialogGetFrame(m_view, DLG_TEMPLATES_CODE_SKILL);
    ASSERT_NE(coded, 0u);
    GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_CODE, code, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_TEMPLATES_CODE_SKILL), coded) << "made anew";

    MissionStateSetMap(12, 1);
    u32 loadSkill[2] = {TEMPLATE_TYPE_SKILL, 7};
    GmViewOnTemplatesMessage(m_view, UI_MSG_OPEN_TEMPLATES_LOAD, loadSkill, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_TEMPLATES_LOAD_SKILL), 0u) << "no loading on a game map";
    EXPECT_FALSE(GmViewOnTemplatesMessage(m_view, UI_MSG_DIALOG_PLACEMENT_CHANGED, nullptr, nullptr));
    MissionStateReset();
}

// The commander windows of heroes by their commander slot: opened with the
// hero's agent, toggled, closed; heroes the server names without a slot or
// without an agent in the world change nothing.
std::vector<u32> s_agents;
int CommanderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FLOATING_MSG_COMMANDER_AGENT && msg)
        s_agents.push_back(*(const u32 *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(FloatingDialogs, HeroCommandersFollowTheirSlots) {
    GmContextCreate();
    ArrayAdd(GmContextGet()->commanders, GmHeroCommander{0, 2, 5});
    ArrayAdd(GmContextGet()->commanders, GmHeroCommander{1, 3, 6});
    HeroDataAdd(5, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroDataAdd(6, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroActivate(5, 77, 0, 0);
    ASSERT_NE(CharCliFindHeroById(5), nullptr);
    const u32 slot2 = DLG_AGENT_COMMANDER_FIRST + 2, slot3 = DLG_AGENT_COMMANDER_FIRST + 3;
    s_agents.clear();

    EXPECT_TRUE(GmViewOnHeroCommanderMessage(m_view, UI_MSG_OPEN_HERO_COMMANDER, 5));
    const FrameId window = DialogGetFrame(m_view, slot2);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[slot2].windowPref), 1u);
    FrameSubclass(window, CommanderProc, 0);
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_OPEN_HERO_COMMANDER, 5);
    EXPECT_EQ(DialogGetFrame(m_view, slot2), window) << "brought to the front";
    EXPECT_EQ(s_agents, std::vector<u32>{77});
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_TOGGLE_HERO_COMMANDER, 5);
    EXPECT_EQ(DialogGetFrame(m_view, slot2), 0u);
    EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[slot2].windowPref), 0u);
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_TOGGLE_HERO_COMMANDER, 5);
    EXPECT_NE(DialogGetFrame(m_view, slot2), 0u);
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_CLOSE_HERO_COMMANDER, 5);
    EXPECT_EQ(DialogGetFrame(m_view, slot2), 0u);

    // Hero 6 has a slot but no agent; hero 9 no slot.
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_OPEN_HERO_COMMANDER, 6);
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_TOGGLE_HERO_COMMANDER, 9);
    GmViewOnHeroCommanderMessage(m_view, UI_MSG_CLOSE_HERO_COMMANDER, 9);
    EXPECT_EQ(DialogGetFrame(m_view, slot3), 0u);
    EXPECT_TRUE(Open().empty());
    EXPECT_FALSE(GmViewOnHeroCommanderMessage(m_view, UI_MSG_OPEN_TEMPLATES_LOAD, 5));
    GmContextDestroy();
}

// A pet commander answers with the pet it shows (here: its user data).
int PetWindowProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FLOATING_MSG_COMMANDER_PET && out)
        *(u32 *)out = (u32)FrameGetUserData(hdr.frameId);
    return FrameCallBaseProc(hdr, msg, out);
}

// Pets' commander windows: the player's pet in the player's window, a hero's
// pet in its hero's slot; closed by the pet they show; pets not held and
// heroes without a slot change nothing.
TEST_F(FloatingDialogs, PetCommandersFollowThePetsOwner) {
    GmContextCreate();
    ArrayAdd(GmContextGet()->commanders, GmHeroCommander{0, 2, 5});
    HeroDataAdd(5, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroDataAdd(6, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroActivate(5, 77, 0, 0);
    HeroActivate(6, 78, 0, 0);
    const u32 own = CharCliAgentGetControlled();
    PetAdd(90, own, u"Rex", 0, 0, 0);
    PetAdd(91, 77, u"Fang", 0, 0, 0);
    PetAdd(92, 78, u"Stray", 0, 0, 0);
    auto watch = [](FrameId frame, u32 pet) {
        ASSERT_NE(frame, 0u);
        FrameSetUserData(frame, pet);
        FrameSubclass(frame, PetWindowProc, 0);
    };

    EXPECT_TRUE(GmViewOnPetCommanderMessage(m_view, UI_MSG_OPEN_PET_COMMANDER, 90));
    watch(DialogGetFrame(m_view, DLG_PET_COMMANDER_PLAYER), 90);
    GmViewOnPetCommanderMessage(m_view, UI_MSG_OPEN_PET_COMMANDER, 91);
    watch(DialogGetFrame(m_view, DLG_PET_COMMANDER_HERO_FIRST + 2), 91);
    GmViewOnPetCommanderMessage(m_view, UI_MSG_OPEN_PET_COMMANDER, 92); // hero 6 has no slot
    GmViewOnPetCommanderMessage(m_view, UI_MSG_OPEN_PET_COMMANDER, 93); // no such pet
    EXPECT_EQ(Open(), (std::vector<u32>{DLG_PET_COMMANDER_PLAYER, DLG_PET_COMMANDER_HERO_FIRST + 2}));

    GmViewOnPetCommanderMessage(m_view, UI_MSG_CLOSE_PET_COMMANDER, 91);
    EXPECT_EQ(Open(), std::vector<u32>{DLG_PET_COMMANDER_PLAYER});
    GmViewOnPetCommanderMessage(m_view, UI_MSG_TOGGLE_PET_COMMANDER, 91);
    EXPECT_EQ(Open(), (std::vector<u32>{DLG_PET_COMMANDER_PLAYER, DLG_PET_COMMANDER_HERO_FIRST + 2}))
        << "nobody asked it closed: opened";
    EXPECT_FALSE(GmViewOnPetCommanderMessage(m_view, UI_MSG_OPEN_HERO_COMMANDER, 91));
    GmContextDestroy();
}

} // namespace
} // namespace gmfloatingdlg_test
