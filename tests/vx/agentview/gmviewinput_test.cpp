// The game view's selection of agents over the agent views: who counts as
// a party member and a trade partner, what a click or a request does to an
// ally, a foe and the player's own character, the selection requests that
// other modules broadcast, and picking party members by roster slot and in
// turn. The world actions done are seen on the wire: attacking (45),
// talking to (58) or following (64) the agent; the walking is the movement
// control's own state and the wire.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/frame/framekey.h"
#include "engine/map/mapdata.h"
#include "engine/model/modelswitch.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_records.h"
#include "tests/support/party_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclihero.h"
#include "vx/const/const.h"
#include "vx/friend/friend.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missionmap.h"
#include "vx/trade/tradecli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/game/window/gmtrade.h"

namespace gmviewinput_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, ALLY_PLAYER = 5, FOE_PLAYER = 6, AWAY_PLAYER = 7;
constexpr u32 AGENT = 10, ALLY = 11, FOE = 12;
constexpr u32 PARTY = 3;
constexpr u32 ALLEGIANCE_ALLY = 1, ALLEGIANCE_FOE = 3;
constexpr u32 STATUS_NO_ACTIONS = 0x10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

using Sel = UiMsgGameSelect;

class GameViewSelect : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        NewView();
        AddPlayer(PLAYER, AGENT, 50, 500);
        Value(AGENT, 0x3);
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        AddPlayer(ALLY_PLAYER, ALLY, 50, 450);
        View(ALLY)->m_allegiance = ALLEGIANCE_ALLY;
        AddPlayer(FOE_PLAYER, FOE, 100, 450);
        View(FOE)->m_allegiance = ALLEGIANCE_FOE;
        CharCliOnPlayer(AWAY_PLAYER, 0, NO_LOOK, u"Away");
        m_conn.Open(false);
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        item_test::Reset();
        m_conn.Close();
        FrameDestroy(m_view);
        AvFixture::TearDown();
    }
    // The view made anew, as at a map's entry (its keys registered for the
    // player's flags then).
    void NewView() {
        if (m_view)
            FrameDestroy(m_view);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRect(m_view, {0, 0}, {1024, 768});
    }
    // A key pressed (and released) through the frame system's routing.
    static void Down(u32 key, u32 modifiers = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&hdr, &ev);
    }
    static void Up(u32 key, u32 modifiers = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&hdr, &ev);
    }
    static void Press(u32 key, u32 modifiers = 0) {
        Down(key, modifiers);
        Up(key, modifiers);
    }
    bool Open(u32 dialog) const { return DialogGetFrame(m_view, dialog) != 0; }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        CallTraceEnable(true);
        return std::string(text.begin(), text.Count() ? text.Count() - 1 : 0);
    }
    static void AddPlayer(u32 player, u32 agent, float x, float y) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + player, x, y), 1u);
        ASSERT_NE(View(agent), nullptr);
    }
    static void SetCannotAct(bool on) {
        u32 &status = View(AGENT)->m_dataVisible.status;
        status = on ? status | STATUS_NO_ACTIONS : status & ~STATUS_NO_ACTIONS;
    }
    // The world actions sent since the last call: "id agent[ flag];" each.
    std::string Actions() {
        const std::vector<u8> sent = m_conn.Sent();
        std::string actions;
        auto u32At = [&](size_t at) {
            return (u32)sent[at] | (u32)sent[at + 1] << 8 | (u32)sent[at + 2] << 16 | (u32)sent[at + 3] << 24;
        };
        for (size_t at = 0; at + 2 <= sent.size();) {
            const u32 id = sent[at] | sent[at + 1] << 8;
            const bool flag = id == 45 || id == 64 || id == 70 || id == 88;
            if (!flag && id != 58)
                return actions + "other " + std::to_string(id);
            actions += std::to_string(id) + " " + std::to_string(u32At(at + 2));
            if (flag)
                actions += " " + std::to_string(sent[at + 6]);
            actions += ";";
            at += flag ? 7 : 6;
        }
        return actions;
    }
    // The player holds a weapon (equipment slot 0): foes are attacked.
    static void HoldWeapon() {
        constexpr u32 INVENTORY = 7, WEAPON = 70, WEAPON_FLAG = 0x2000000;
        item_test::Inventory(INVENTORY);
        item_test::Set(WEAPON, ItemData{1000, 11, 0, 0, 1, WEAPON_FLAG});
        item_test::Equip(INVENTORY, 0, WEAPON);
    }

    GameChannelDouble m_conn;
    FrameId m_view = 0;
};

// Trade partners are other players' characters that are no foes; party
// membership counts the own character always, everyone while observing,
// and the party's players, henchmen and heroes only while the own
// character cannot act.
TEST_F(GameViewSelect, TradePartnersAndPartyMembership) {
    PartyStateOwnParty(PARTY, {PLAYER, ALLY_PLAYER});
    struct Case {
        const char *what;
        bool observer;
        bool cannotAct;
        u32 agent;
        bool trade;
        bool partyAgent;
    } cases[] = {
        {"own character", false, false, AGENT, false, true},
        {"ally in the party", false, false, ALLY, true, false},
        {"foe", false, false, FOE, false, false},
        {"no agent", false, false, 0, false, false},
        {"ally, own character cannot act", false, true, ALLY, true, true},
        {"foe, own character cannot act", false, true, FOE, false, false},
        {"foe while observing", true, false, FOE, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetObserver(c.observer);
        SetCannotAct(c.cannotAct);
        EXPECT_EQ(GmViewCanTradeWith(c.agent), c.trade);
        EXPECT_EQ(GmViewIsPartyAgent(c.agent), c.partyAgent);
        EXPECT_EQ(GmViewIsPartyPlayer(AvGetPlayerId(c.agent)), c.partyAgent || c.agent == AGENT);
    }
    MissionStateSetObserver(false);
    SetCannotAct(false);
    EXPECT_TRUE(GmViewIsPartyPlayer(PLAYER));
    EXPECT_FALSE(GmViewIsPartyPlayer(FOE_PLAYER));
}

// A single click on an ally only selects it, a double click talks to it; a
// click on a foe attacks it at once (the player holds a weapon); the
// primary-only request talks instead; the own character, a suppressed or
// disabled view and a character that cannot act do nothing.
TEST_F(GameViewSelect, ClicksAndRequestsActByAllegiance) {
    HoldWeapon();
    constexpr u32 SINGLE = Sel::FLAG_DUE_TO_CLICK, DOUBLE = Sel::FLAG_DUE_TO_CLICK | Sel::FLAG_DBL_CLICK;
    struct Case {
        const char *what;
        u32 agent;
        u32 primaryOnly;
        u32 flags;
        u32 viewFlags;
        bool cannotAct;
        const char *actions;
    } cases[] = {
        {"ally, single click", ALLY, 0, SINGLE, 0, false, ""},
        {"ally, double click", ALLY, 0, DOUBLE, 0, false, "58 11;"},
        {"foe, single click", FOE, 0, SINGLE, 0, false, "45 12 0;"},
        {"foe, request", FOE, 0, 0, 0, false, "45 12 0;"},
        {"foe, primary only", FOE, 1, 0, 0, false, "58 12;"},
        {"own character", AGENT, 0, DOUBLE, 0, false, ""},
        {"actions suppressed", FOE, 0, DOUBLE, GMVIEW_FLAG_SUPPRESS_ACTIONS, false, ""},
        {"no click action, single", FOE, 0, SINGLE, GMVIEW_FLAG_NO_CLICK_ACTION, false, ""},
        {"no click action, double", FOE, 0, DOUBLE, GMVIEW_FLAG_NO_CLICK_ACTION, false, "45 12 0;"},
        {"own character cannot act", FOE, 0, DOUBLE, 0, true, ""},
        {"gone agent", 99, 0, DOUBLE, 0, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GmViewChangeFlags(c.viewFlags, 0);
        SetCannotAct(c.cannotAct);
        Actions();
        GmViewSelect(c.agent, c.primaryOnly, c.flags);
        EXPECT_EQ(Actions(), c.actions);
        GmViewChangeFlags(0, c.viewFlags);
        SetCannotAct(false);
    }
    // Without the weapon a foe is talked to, also by the primary-only
    // request.
    item_test::Reset();
    GmViewSelect(FOE, 0, DOUBLE);
    GmViewSelect(FOE, 1, 0);
    EXPECT_EQ(Actions(), "58 12;58 12;");
    // Observing, nothing is done.
    MissionStateSetObserver(true);
    GmViewSelect(FOE, 0, DOUBLE);
    EXPECT_EQ(Actions(), "");
    MissionStateSetObserver(false);
}

// The selection requests other modules broadcast, by agent and by player:
// the agent becomes the manual target, and is acted on unless the request
// asks for no interaction.
TEST_F(GameViewSelect, SelectionRequestsTargetAndAct) {
    Sel select = {Sel::FLAG_NO_INTERACT, FOE};
    FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE);
    EXPECT_EQ(Actions(), "");

    select = {Sel::FLAG_NO_INTERACT, ALLY_PLAYER};
    FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY);
    EXPECT_EQ(Actions(), "");

    select = {Sel::FLAG_DUE_TO_CLICK | Sel::FLAG_DBL_CLICK, FOE_PLAYER};
    FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE);
    EXPECT_EQ(Actions(), "58 12;");

    // A player without an agent in sight changes nothing.
    select = {0, AWAY_PLAYER};
    FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE);
    EXPECT_EQ(Actions(), "");
}

// Roster slots select their member without acting; stepping through the
// party wraps around both ways and passes over members out of sight,
// unless the own character cannot act.
TEST_F(GameViewSelect, PartySlotsAndSteppingThroughTheParty) {
    PartyStateOwnParty(PARTY, {PLAYER, ALLY_PLAYER, AWAY_PLAYER, FOE_PLAYER});
    GmViewSelectPartySlot(1);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY);
    GmViewSelectPartySlot(9);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY) << "no such slot";
    EXPECT_EQ(Actions(), "");

    GmViewSelectPartyNext(true);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE) << "past the member out of sight";
    GmViewSelectPartyNext(true);
    EXPECT_EQ(AvSelectGetManualTarget(), AGENT) << "wrapped around";
    GmViewSelectPartyNext(false);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE) << "wrapped back";
    GmViewSelectPartyNext(false);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY);
    EXPECT_EQ(Actions(), "");
}

// A view made at a map's entry brings the skill lists up to the attributes
// of the controlled character and of each of its heroes.
TEST_F(GameViewSelect, EntrySyncsTheSkillListsOfTheCharacterAndItsHeroes) {
    constexpr u32 HERO = 1, HERO_AGENT = 13;
    HeroDataAdd(HERO, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroActivate(HERO, HERO_AGENT, 0, 0);
    Trace();
    NewView();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("SkillListContextSyncAgents 10 13"), std::string::npos) << trace;
}

// Key commands reach what they stand for: dialogs toggle, party slots and
// members are picked, held keys act until released, and the target keys
// clear and close in turn.
TEST_F(GameViewSelect, KeyCommandsActOnDialogsTargetsAndHeldStates) {
    PartyStateOwnParty(PARTY, {PLAYER, ALLY_PLAYER, FOE_PLAYER});

    Press(138);
    EXPECT_TRUE(Open(DLG_ATTRIBUTES));
    Press(185);
    EXPECT_TRUE(Open(DLG_FRIENDS));
    Press(138);
    EXPECT_FALSE(Open(DLG_ATTRIBUTES)) << "toggled";

    Press(151);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY) << "party slot 1";
    Press(202);
    EXPECT_EQ(AvSelectGetManualTarget(), FOE) << "the next member";
    Press(202, GMVIEW_MOD_REVERSE);
    EXPECT_EQ(AvSelectGetManualTarget(), ALLY) << "the previous one with the reverse bit";
    Press(160);
    EXPECT_EQ(AvSelectGetManualTarget(), AGENT) << "the own character";
    Press(227);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);

    // 302: the manual target goes first, then the dialogs close.
    Press(151);
    Press(302);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_TRUE(Open(DLG_FRIENDS));
    Press(302);
    EXPECT_FALSE(Open(DLG_FRIENDS));

    // Held keys: actions suppressed and the allies' names flipped until the
    // release.
    const bool alliesPref = PrefGetFlag(89) != 0;
    Down(208);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_SUPPRESS_ACTIONS);
    Down(137);
    EXPECT_EQ((GmViewGetFlags() & GMVIEW_FLAG_NAMES_ALLIES) != 0, !alliesPref);
    Up(137);
    EXPECT_EQ((GmViewGetFlags() & GMVIEW_FLAG_NAMES_ALLIES) != 0, alliesPref);
    Up(208);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_SUPPRESS_ACTIONS);

    // 204 acts on the target with the primary action (talking to it); 128
    // with its own (following a member of allegiance 6).
    View(ALLY)->m_allegiance = 6;
    Press(151);
    Actions();
    Press(204);
    EXPECT_EQ(Actions(), "58 11;");
    Press(128);
    EXPECT_EQ(Actions(), "64 11 0;");
}

// A key whose start-menu items are all unavailable does nothing, also its
// own meaning; an observer has no play keys; the walking logic sees the
// keys it may take first.
TEST_F(GameViewSelect, StartMenuObserverAndWalkingGateTheKeys) {
    // Chapter-5 game maps refuse the attributes' item.
    u32 chapter5 = 0;
    while (chapter5 < MISSIONS && ConstMissionGetClientData(chapter5)->chapter != 5)
        ++chapter5;
    ASSERT_LT(chapter5, MISSIONS);
    MissionStateSetMap(chapter5, MISSION_MAP_GAME);
    Press(138);
    EXPECT_FALSE(Open(DLG_ATTRIBUTES)) << "its menu item is not offered";
    MissionStateSetMap(1, MISSION_MAP_GAME);
    Press(138);
    EXPECT_TRUE(Open(DLG_ATTRIBUTES));
    // The walking takes its own keys.
    GmWalkTestState walk;
    Down(GMWALK_KEY_FORWARD);
    GmWalkTestGetState(&walk);
    EXPECT_EQ(walk.forward, 1u);
    Up(GMWALK_KEY_FORWARD);

    // The world map's key; while the map fills the screen other keys are
    // ignored.
    Press(140);
    EXPECT_NE(FrameGetChild(m_view, CONTROL_GMVIEW_WORLD_MAP), 0u);
    GmViewChangeFlags(GMVIEW_FLAG_WORLD_MAP_FULL, 0);
    Press(185);
    EXPECT_FALSE(Open(DLG_FRIENDS));
    GmViewChangeFlags(0, GMVIEW_FLAG_WORLD_MAP_FULL);

    MissionStateSetObserver(true);
    NewView();
    Press(139);
    EXPECT_FALSE(Open(DLG_INVENTORY)) << "a play key, not registered for an observer";
    Press(185);
    EXPECT_TRUE(Open(DLG_FRIENDS)) << "a key everyone has";
    Down(GMWALK_KEY_FORWARD);
    GmWalkTestGetState(&walk);
    EXPECT_EQ(walk.forward, 0u) << "an observer does not walk";
    Up(GMWALK_KEY_FORWARD);
    MissionStateSetObserver(false);
}

// The developer keys: registered for a game master only, acting only with
// their modifier word; the concise toggle engages and disengages with its
// key's press and release; the free camera key switches the camera mode.
TEST_F(GameViewSelect, DeveloperKeysOnlyForGameMastersWithTheirModifiers) {
    constexpr u32 DEV = GMVIEW_DEV_MODIFIERS;
    const u32 concise = PrefGetFlag(50);
    Press(68, DEV);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE) << "a player has no developer keys";
    EXPECT_EQ(PrefGetFlag(50), concise);

    // The server makes the player a game master: the keys come at once.
    MissionStateSetGameMaster(1);
    FrameBroadcast(UI_MSG_PLAYER_FLAGS_CHANGED, nullptr, nullptr);
    EXPECT_EQ(GmViewDevCommand(m_view, 68, 0), 0u) << "without the modifier word";
    Down(68, DEV);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE);
    EXPECT_EQ(PrefGetFlag(50), concise ? 0u : 1u);
    EXPECT_TRUE(LoggedLine("Engaging quick-toggle of concise skill descriptions."));
    // The release arrives without the modifiers held any longer.
    Up(68);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE);
    EXPECT_EQ(PrefGetFlag(50), concise);
    EXPECT_TRUE(LoggedLine("Disengaging quick-toggle of concise skill descriptions."));

    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FREE), 0u);
    Press(70, DEV);
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FREE), 1u);
    Press(70, DEV);
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FREE), 0u);
    // Engine key 82 has no developer action.
    EXPECT_EQ(GmViewDevCommand(m_view, 82, DEV), 0u);
    // The developer's windows open and close with their keys.
    for (i32 code : {CONTROL_GMVIEW_DEV_SOUND, CONTROL_GMVIEW_DEV_TEXT}) {
        const u32 key = code == CONTROL_GMVIEW_DEV_SOUND ? 36 : 37;
        Press(key, DEV);
        EXPECT_NE(FrameGetChild(m_view, code), 0u) << key;
        Press(key, DEV);
        EXPECT_EQ(FrameGetChild(m_view, code), 0u) << key;
    }
    // The map's start points of the first kind in turn, round the list
    // both ways, each walked to.
    ArraySetCount(MapGetCurrent()->mission.starts[1], 0);
    ArrayAdd(MapGetCurrent()->mission.starts[1], MapMissionStart{100, 200, 0, 0});
    ArrayAdd(MapGetCurrent()->mission.starts[1], MapMissionStart{300, 400, 0, 0});
    GameChannelDouble conn;
    conn.Open(false);
    conn.Sent();
    for (u32 key : {27u, 27u, 27u, 26u, 26u})
        Press(key, DEV);
    GameWire walked;
    for (float xy : {100.0f, 300.0f, 100.0f, 300.0f, 100.0f})
        walked.U16(79).F32(xy).F32(xy + 100).U32(0);
    EXPECT_EQ(conn.Sent(), walked.bytes) << "each start point walked to";
    conn.Close();
    // Full animation without impostors, held while on.
    const i32 full = IModelGetFullAnimationCount(), impostors = IModelGetSuppressImpostorsCount();
    Press(34, DEV);
    EXPECT_EQ(IModelGetFullAnimationCount(), full + 1);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), impostors + 1);
    Press(34, DEV);
    EXPECT_EQ(IModelGetFullAnimationCount(), full);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), impostors);
    Press(34, DEV);
    NewView(); // a new map's view ends the hold
    EXPECT_EQ(IModelGetFullAnimationCount(), full);
    // The ray under the mouse meets no prop on a map without props.
    Press(42, DEV);
    EXPECT_TRUE(LoggedLine("No prop intersection found"));
    // And takes the rights away again.
    MissionStateSetGameMaster(0);
    FrameBroadcast(UI_MSG_PLAYER_FLAGS_CHANGED, nullptr, nullptr);
    Press(70, DEV);
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FREE), 0u);
}

// Left clicks: on an agent they select it (a double click acting), on the
// ground they start walking unless the view or the player forbids it;
// nothing while the world map fills the screen.
TEST_F(GameViewSelect, LeftClicksSelectOrWalk) {
    struct Case {
        const char *what;
        u32 viewFlags;
        bool observer;
        bool walks;
    } cases[] = {
        {"on the ground", 0, false, true},
        {"clicks do not walk", GMVIEW_FLAG_NO_CLICK_MOVE, false, false},
        {"actions suppressed", GMVIEW_FLAG_SUPPRESS_ACTIONS, false, false},
        {"observing", 0, true, false},
        {"world map open", GMVIEW_FLAG_WORLD_MAP_FULL, false, false},
    };
    // The left button, alone, on a point where no agent was picked.
    FrameMsgMouse down = {0, 0, 0.25f, -0.5f, 1, 1, 0}, up = {0, 0, 0.25f, -0.5f, 1, 0, 0};
    const auto send = [this](u32 msgId, FrameMsgMouse &mouse) {
        const FrameMsgHdr hdr = {m_view, msgId, nullptr, 0, 0, 0};
        GmViewProc(hdr, &mouse, nullptr);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GmViewChangeFlags(c.viewFlags, 0);
        MissionStateSetObserver(c.observer);
        // A click on the ground arms the mouse walk until the release.
        GmWalkTestState walk;
        send(FRAME_MSG_MOUSE_DOWN, down);
        GmWalkTestGetState(&walk);
        EXPECT_EQ(walk.mouseButtons == GMWALK_BUTTON_LEFT, c.walks);
        send(FRAME_MSG_MOUSE_UP, up);
        GmWalkTestGetState(&walk);
        EXPECT_EQ(walk.mouseButtons, 0u);
        GmViewChangeFlags(0, c.viewFlags);
        MissionStateSetObserver(false);
    }
}

// What the world accepts of a drag, by kind and map.
TEST_F(GameViewSelect, DragsOverTheWorldByKindAndMap) {
    struct Case {
        u32 kind;
        u32 mapKind;
        u32 thirdWord;
        u32 accept;
    } cases[] = {
        {GMVIEW_DRAG_COMPASS, MISSION_MAP_OUTPOST, 0, 1},
        {GMVIEW_DRAG_GOLD, MISSION_MAP_GAME, 0, 5},
        {GMVIEW_DRAG_GOLD, MISSION_MAP_OUTPOST, 0, 0},
        {GMVIEW_DRAG_ITEM, MISSION_MAP_GAME, 0, 0}, // no such item
        {7, MISSION_MAP_OUTPOST, 0, 5},
        {8, MISSION_MAP_OUTPOST, 0, 5},
        {8, MISSION_MAP_OUTPOST, 8, 77}, // left as it was
        {8, MISSION_MAP_GAME, 0, 77},
        {9, MISSION_MAP_GAME, 0, 9},
        {10, MISSION_MAP_GAME, 0, 10},
        {GMVIEW_DRAG_GADGET, MISSION_MAP_GAME, 0, 0}, // no gadget under the mouse
        {12, MISSION_MAP_GAME, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " map " << c.mapKind);
        MissionStateSetMap(1, c.mapKind);
        u32 data[3] = {0, 0, c.thirdWord};
        u32 accept = 77;
        FrameMsgDrag drag = {0.5f, 0.5f, c.kind, data, (unsigned_ptr)&accept, 0, 0};
        const FrameMsgHdr hdr = {m_view, FRAME_MSG_DRAG_OVER, nullptr, 0, 0, 0};
        GmViewProc(hdr, &drag, nullptr);
        EXPECT_EQ(accept, c.accept);
    }
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_DRAG_OVER) << "the gadget drag marks the world";
}

// Broadcasts a child's notification makes.
std::vector<std::pair<u32, u32>> s_broadcasts;
int BroadcastListener(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId >= 0x10000000)
        s_broadcasts.push_back({hdr.msgId, msg ? *(const u32 *)msg : 0u});
    return 0;
}
int PlainChild(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// The view's children's notifications: the level progress opens the deck
// builder, the trade button asks to trade with the target, the
// leave-observation box leaves, the start menu and its icons perform
// their items.
TEST_F(GameViewSelect, ChildNotificationsPerformTheirActions) {
    s_broadcasts.clear();
    const FrameId listener = FrameCreate(0, 0, 1, BroadcastListener, nullptr, nullptr);
    FrameSubscribe(listener, 0x100001a0);
    FrameSubscribe(listener, 0x10000178);

    ASSERT_NE(FrameGetChild(m_view, CONTROL_GMVIEW_LEVEL_PROGRESS), 0u);
    FrameNotifyParent(FrameGetChild(m_view, CONTROL_GMVIEW_LEVEL_PROGRESS), 6, 0, 0);
    EXPECT_TRUE(Open(DLG_DECK_BUILDER));

    AvSelectSetManualTarget(ALLY);
    ASSERT_NE(FrameGetChild(m_view, CONTROL_GMVIEW_TRADE_BUTTON), 0u);
    FrameNotifyParent(FrameGetChild(m_view, CONTROL_GMVIEW_TRADE_BUTTON), 6, 0, 0);
    const FrameId leave = FrameCreate(m_view, 0, 87, PlainChild, nullptr, nullptr);
    FrameNotifyParent(leave, 11, 0, 0);
    FrameNotifyParent(leave, 6, 0, 0); // not its notification
    const std::vector<std::pair<u32, u32>> expected = {{0x100001a0, ALLY}, {0x10000178, 0}};
    EXPECT_EQ(s_broadcasts, expected);

    const u32 friendsItem = GmViewGetFloatingDialogs()[DLG_FRIENDS].startMenuItem;
    ASSERT_NE(FrameGetChild(m_view, CONTROL_GMVIEW_START_MENU_BAR), 0u);
    FrameNotifyParent(FrameGetChild(m_view, CONTROL_GMVIEW_START_MENU_BAR), 10, friendsItem, 0);
    EXPECT_TRUE(Open(DLG_FRIENDS));
    const FrameId icon = FrameCreate(m_view, 0, 114 + (i32)friendsItem, PlainChild, nullptr, nullptr);
    FrameNotifyParent(icon, 6, 0, 0);
    EXPECT_FALSE(Open(DLG_FRIENDS)) << "the icon toggles it back";
    FrameDestroy(listener);
}

// Drops on the ground through the frame system's order: the drag over the
// world gives the acceptance, the drop carries it. The player holds a
// stack, a single item, an empty bag and a bag with something in it.
class GameViewDrops : public GameViewSelect {
protected:
    static constexpr u32 INVENTORY = 7, STACK = 60, SINGLE = 61, EMPTY_BAG = 62, FULL_BAG = 63;
    void SetUp() override {
        GameViewSelect::SetUp();
        item_test::Inventory(INVENTORY);
        for (u32 id : {STACK, SINGLE, EMPTY_BAG, FULL_BAG})
            item_test::Set(id, ItemData{1000, (u8)(id == EMPTY_BAG || id == FULL_BAG ? ITEM_TYPE_BAG : 11), 0, 0, 1, 0});
        item_test::Detail(STACK, 5);
        item_test::Detail(SINGLE, 1);
        ItemClient::CBag *first = item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 0, 11, 3);
        item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 1, 12, 4, EMPTY_BAG);
        ItemClient::CBag *full = item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 2, 13, 2, FULL_BAG);
        item_test::Place(INVENTORY, first, 0, STACK);
        item_test::Place(INVENTORY, full, 0, SINGLE);
        m_conn.Sent();
        // The last trade lies well back.
        Pass(GMVIEW_DROP_AFTER_TRADE_MS);
        Trace();
    }
    void TearDown() override {
        item_test::Reset();
        GameViewSelect::TearDown();
    }
    // A drag of `kind` over the world and, when accepted, its drop.
    u32 Drop(u32 kind, u32 data) {
        u32 words[3] = {data, 0, 0};
        u32 accept = 0;
        FrameMsgDrag drag = {0.5f, 0.5f, kind, words, (unsigned_ptr)&accept, 0, 0};
        GmViewProc({m_view, FRAME_MSG_DRAG_OVER, nullptr, 0, 0, 0}, &drag, nullptr);
        if (accept) {
            drag.accept = accept;
            GmViewProc({m_view, FRAME_MSG_DROP, nullptr, 0, 0, 0}, &drag, nullptr);
        }
        return accept;
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    void Notify(i32 code, u32 notifyId, u32 param1 = 0, u32 param2 = 0) {
        FrameMsgNotify notify = {Child(code), code, notifyId, param1, param2};
        GmViewProc({m_view, FRAME_MSG_NOTIFY, nullptr, 0, 0, 0}, &notify, nullptr);
    }
    // An item split dialog's answer: the item and the count chosen.
    void Chosen(i32 code, u32 item, u32 count) {
        const GmItemSplitChosen chosen = {item, count};
        FrameMsgNotify notify = {Child(code), code, GM_SPLIT_NOTIFY_CHOSEN, (unsigned_ptr)&chosen, 0};
        GmViewProc({m_view, FRAME_MSG_NOTIFY, nullptr, 0, 0, 0}, &notify, nullptr);
    }
    static void SetGold(u32 gold) { item_test::Inventory(INVENTORY)->gold = gold; }
    std::vector<u8> Sent() { return m_conn.Sent(); }
    // The character client's drop requests: 51 {item, count}, 54 {gold}.
    static std::vector<u8> DropItem(u32 item, u32 count) { return GameWire().U16(51).U32(item).U8(count).bytes; }
    static std::vector<u8> DropGold(u32 amount) { return GameWire().U16(54).U32(amount).bytes; }
};

// The trade window as the drop asks it: a trade is under way.
int TradeUnderWay(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == 71 && out) {
        *(u32 *)out = 1;
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// What a drop does by what is dropped, the map and the trade: a single item
// falls at once; a stack, gold beyond one coin, and a single item during or
// shortly after a trade ask first; outside game maps and for a bag with
// something in it nothing is accepted.
TEST_F(GameViewDrops, WhatFallsAtOnceAndWhatAsksFirst) {
    enum Trade { NONE, UNDER_WAY, JUST_DONE };
    struct Case {
        const char *what;
        u32 kind, data, gold, mapKind;
        Trade trade;
        std::vector<u8> dropped; // the drop request sent, or nothing
        i32 asks;                // the child that asks, or 0
    } cases[] = {
        {"a single item", GMVIEW_DRAG_ITEM, SINGLE, 0, MISSION_MAP_GAME, NONE, DropItem(SINGLE, 1), 0},
        {"a stack", GMVIEW_DRAG_ITEM, STACK, 0, MISSION_MAP_GAME, NONE, {}, CONTROL_GMVIEW_ITEM_SPLIT},
        {"during a trade", GMVIEW_DRAG_ITEM, SINGLE, 0, MISSION_MAP_GAME, UNDER_WAY, {}, CONTROL_GMVIEW_DROP_CONFIRM},
        {"just after a trade", GMVIEW_DRAG_ITEM, SINGLE, 0, MISSION_MAP_GAME, JUST_DONE, {}, CONTROL_GMVIEW_DROP_CONFIRM},
        {"in an outpost", GMVIEW_DRAG_ITEM, SINGLE, 0, MISSION_MAP_OUTPOST, NONE, {}, 0},
        {"an empty bag", GMVIEW_DRAG_BAG, EMPTY_BAG, 0, MISSION_MAP_GAME, NONE, DropItem(EMPTY_BAG, 1), 0},
        {"a bag with an item in it", GMVIEW_DRAG_BAG, FULL_BAG, 0, MISSION_MAP_GAME, NONE, {}, 0},
        {"one coin", GMVIEW_DRAG_GOLD, 0, 1, MISSION_MAP_GAME, NONE, DropGold(1), 0},
        {"many coins", GMVIEW_DRAG_GOLD, 0, 500, MISSION_MAP_GAME, NONE, {}, CONTROL_GMVIEW_GOLD_SPLIT},
        {"no coin", GMVIEW_DRAG_GOLD, 0, 0, MISSION_MAP_GAME, NONE, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetMap(1, c.mapKind);
        SetGold(c.gold);
        FrameId trade = 0;
        if (c.trade == UNDER_WAY)
            trade = FrameCreate(m_view, 0, CONTROL_GMVIEW_FLOATING_FIRST + (i32)DLG_TRADE, TradeUnderWay, nullptr, nullptr);
        if (c.trade == JUST_DONE) {
            GmTradeCreate prompt = {1, 77};
            const FrameId window = DialogOpen(m_view, DLG_TRADE, true, &prompt);
            FrameNotifyParent(window, 6, 0, 0);
            FrameDestroy(window);
        }
        Sent();
        Drop(c.kind, c.data);
        EXPECT_EQ(Sent(), c.dropped) << "the drop request on the wire, and nothing else";
        for (i32 code : {CONTROL_GMVIEW_DROP_CONFIRM, CONTROL_GMVIEW_GOLD_SPLIT, CONTROL_GMVIEW_ITEM_SPLIT}) {
            EXPECT_EQ(Child(code) != 0, code == c.asks) << code;
            if (const FrameId child = Child(code))
                FrameDestroy(child);
        }
        if (trade)
            FrameDestroy(trade);
        // A completion just now holds until the time has passed.
        if (c.trade == JUST_DONE)
            Pass(GMVIEW_DROP_AFTER_TRADE_MS);
    }
}

// The answers: the confirmation box drops the item it asked about (not one
// that went meanwhile), the split dialogs drop the count or the gold
// chosen, and the move split moves the whole stack or splits it into the
// bag and slot it was told.
TEST_F(GameViewDrops, AnswersDropOrMoveWhatWasChosen) {
    GmTradeCreate prompt = {1, 77};
    FrameNotifyParent(DialogOpen(m_view, DLG_TRADE, true, &prompt), 6, 0, 0);
    FrameDestroy(DialogGetFrame(m_view, DLG_TRADE));
    GmViewDropItem(m_view, SINGLE);
    ASSERT_NE(Child(CONTROL_GMVIEW_DROP_CONFIRM), 0u);
    Sent();
    Notify(CONTROL_GMVIEW_DROP_CONFIRM, GMVIEW_BOX_NOTIFY_NO);
    EXPECT_EQ(Child(CONTROL_GMVIEW_DROP_CONFIRM), 0u);
    EXPECT_TRUE(Sent().empty()) << "no drops nothing";
    GmViewDropItem(m_view, SINGLE);
    Notify(CONTROL_GMVIEW_DROP_CONFIRM, GMVIEW_BOX_NOTIFY_YES);
    EXPECT_EQ(Child(CONTROL_GMVIEW_DROP_CONFIRM), 0u);
    EXPECT_EQ(Sent(), DropItem(SINGLE, 1));

    // The item went while the box was up.
    GmViewDropItem(m_view, SINGLE);
    item_test::Reset();
    item_test::Inventory(INVENTORY);
    Notify(CONTROL_GMVIEW_DROP_CONFIRM, GMVIEW_BOX_NOTIFY_YES);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(LoggedLine("Game view: the item 61 to drop is no longer held"));
    item_test::Set(STACK, ItemData{1000, 11, 0, 0, 1, 0});
    item_test::Detail(STACK, 5);
    item_test::Place(INVENTORY, item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 0, 11, 3), 0, STACK);
    item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 1, 12, 4);

    GmViewDropItem(m_view, STACK);
    Chosen(CONTROL_GMVIEW_ITEM_SPLIT, STACK, 2);
    EXPECT_EQ(Child(CONTROL_GMVIEW_ITEM_SPLIT), 0u);
    EXPECT_EQ(Sent(), DropItem(STACK, 2));
    SetGold(500);
    Drop(GMVIEW_DRAG_GOLD, 0);
    Notify(CONTROL_GMVIEW_GOLD_SPLIT, 6, 300);
    EXPECT_EQ(Child(CONTROL_GMVIEW_GOLD_SPLIT), 0u);
    EXPECT_EQ(Sent(), DropGold(300));
    // A count the request cannot carry is refused with a line, not cut.
    item_test::Detail(STACK, 300);
    GmViewDropItem(m_view, STACK);
    Chosen(CONTROL_GMVIEW_ITEM_SPLIT, STACK, 256);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(LoggedLine("Game view: 256 of item 60 cannot be dropped at once"));
    item_test::Detail(STACK, 5);

    // Moving: part of the stack is split off, the whole stack moves, more
    // than the stack (a stack that shrank meanwhile) moves what there is.
    struct Move {
        u32 count;
        std::vector<u8> sent;
    } moves[] = {
        {3, GameWire().U16(124).U32(STACK).U32(3).U16(12).U8(2).bytes},
        {5, GameWire().U16(121).U32(STACK).U16(12).U8(2).bytes},
        {6, GameWire().U16(121).U32(STACK).U16(12).U8(2).bytes},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.count);
        GmViewAskMoveItem(m_view, STACK, 1, 2);
        ASSERT_NE(Child(CONTROL_GMVIEW_SPLIT), 0u);
        Chosen(CONTROL_GMVIEW_SPLIT, STACK, m.count);
        EXPECT_EQ(Child(CONTROL_GMVIEW_SPLIT), 0u);
        EXPECT_EQ(Sent(), m.sent);
    }
}

// Key 194 and the start menu's item ask an observer whether to leave (one
// box at a time); a player's key 194 toggles the observation choice.
TEST_F(GameViewSelect, ObserversAreAskedBeforeLeaving) {
    // The observation choice is an outpost's.
    MissionStateSetMap(1, MISSION_MAP_OUTPOST);
    NewView();
    Press(194);
    EXPECT_TRUE(Open(DLG_OBSERVE_SELECT));
    EXPECT_EQ(FrameGetChild(m_view, CONTROL_GMVIEW_LEAVE_OBSERVING), 0u);
    MissionStateSetObserver(true);
    NewView();
    Press(194);
    const FrameId box = FrameGetChild(m_view, CONTROL_GMVIEW_LEAVE_OBSERVING);
    EXPECT_NE(box, 0u);
    GmViewOpenStartMenuItem(m_view, START_MENU_ITEM_LEAVE_OBSERVING);
    EXPECT_EQ(FrameGetChild(m_view, CONTROL_GMVIEW_LEAVE_OBSERVING), box) << "the box stays the one asked";
    FrameDestroy(box);
    GmViewOpenStartMenuItem(m_view, START_MENU_ITEM_LEAVE_OBSERVING);
    EXPECT_NE(FrameGetChild(m_view, CONTROL_GMVIEW_LEAVE_OBSERVING), 0u);
    MissionStateSetObserver(false);
}

// A trade with a player in view opens the trade window and remembers the
// partner in the friend list as met in a trade.
TEST_F(GameViewSelect, ATradePartnerIsRememberedAsMet) {
    FriendClear();
    const u32 request[2] = {0, ALLY_PLAYER};
    FrameBroadcast(UI_MSG_TRADE_START, (void *)request, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_TRADE), 0u);
    const FriendEntry *met = FriendFindByName(CharCliPlayerGetAccountName(ALLY_PLAYER));
    ASSERT_NE(met, nullptr);
    EXPECT_EQ(met->category, (u32)GMVIEW_MET_IN_TRADE);
    FriendClear();
}

// Key 175 stops the character: the character client reports where it
// stands (once, while it does not move), the walking stops, and the
// compass's party flags are cleared with the flag count.
TEST_F(GameViewSelect, TheCancelKeyStopsTheCharacterWhereItStands) {
    GameChannelDouble conn;
    conn.Open(false);
    CharCliResetLastSentPosition();
    conn.Sent();
    Trace();
    Press(175);
    EXPECT_EQ(conn.Sent(), GameWire().U16(78).F32(50).F32(500).U32(0).bytes);
    EXPECT_NE(Trace().find("Compass 4a"), std::string::npos) << "the compass's flags cleared";
    GmWalkTestState walk;
    GmWalkTestGetState(&walk);
    EXPECT_EQ(walk.stopped, 1u) << "the walking stops";
    Press(175);
    EXPECT_TRUE(conn.Sent().empty()) << "standing still: no second report";
    conn.Close();
}

} // namespace gmviewinput_test
