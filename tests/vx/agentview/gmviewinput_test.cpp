// The game view's selection of agents over the agent views: who counts as
// a party member and a trade partner, what a click or a request does to an
// ally, a foe and the player's own character, the selection requests that
// other modules broadcast, and picking party members by roster slot and in
// turn. The default world action and the actions done are the stand-in's
// (vx/ui/game/hud/gmwalk_standin.h), seen in the call trace.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/calltrace.h"
#include "engine/frame/framekey.h"
#include "tests/support/party_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avcharapi.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/hud/gmstartmenu_standin.h"
#include "vx/ui/game/hud/gmwalk_standin.h"

namespace gmviewinput_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, ALLY_PLAYER = 5, FOE_PLAYER = 6, AWAY_PLAYER = 7;
constexpr u32 AGENT = 10, ALLY = 11, FOE = 12;
constexpr u32 PARTY = 3;
constexpr u32 ALLEGIANCE_ALLY = 1, ALLEGIANCE_FOE = 3;
constexpr u32 STATUS_NO_ACTIONS = 0x10;
constexpr u32 ACTION = 2;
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
        GmWalkTestSetDefaultAction(ACTION);
        CallTraceEnable(true);
    }
    void TearDown() override {
        GmStartMenuTestSetAvailable(0);
        CallTraceEnable(false);
        GmWalkTestSetDefaultAction(GM_CORE_ACTION_NONE);
        GmWalkTestSetCalloutKeyHeld(false);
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
    // The actions done since the last call.
    static std::string Actions() {
        CArray<char> text;
        CallTraceGet(&text);
        CallTraceEnable(true);
        std::string all(text.begin(), text.Count() ? text.Count() - 1 : 0), actions;
        for (size_t at = all.find("GmCoreActionDo"); at != std::string::npos;
             at = all.find("GmCoreActionDo", at + 1))
            actions += all.substr(at, all.find(' ', all.find(' ', all.find(' ', at + 15) + 1) + 1) - at) + ";";
        return actions;
    }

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

// A single click on an ally only selects it, a double click acts; a click
// on a foe acts at once; the primary-only request narrows the action; the
// own character, a suppressed or disabled view and a character that cannot
// act do nothing.
TEST_F(GameViewSelect, ClicksAndRequestsActByAllegiance) {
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
        {"ally, double click", ALLY, 0, DOUBLE, 0, false, "GmCoreActionDo 2 11 0;"},
        {"foe, single click", FOE, 0, SINGLE, 0, false, "GmCoreActionDo 2 12 1;"},
        {"foe, request", FOE, 0, 0, 0, false, "GmCoreActionDo 2 12 0;"},
        {"foe, primary only", FOE, 1, 0, 0, false, "GmCoreActionDo 1 12 0;"},
        {"own character", AGENT, 0, DOUBLE, 0, false, ""},
        {"actions suppressed", FOE, 0, DOUBLE, GMVIEW_FLAG_SUPPRESS_ACTIONS, false, ""},
        {"no click action, single", FOE, 0, SINGLE, GMVIEW_FLAG_NO_CLICK_ACTION, false, ""},
        {"no click action, double", FOE, 0, DOUBLE, GMVIEW_FLAG_NO_CLICK_ACTION, false, "GmCoreActionDo 2 12 0;"},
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
    // The primary-only request keeps actions 1 and 4.
    GmWalkTestSetDefaultAction(4);
    GmViewSelect(FOE, 1, 0);
    EXPECT_EQ(Actions(), "GmCoreActionDo 4 12 0;");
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
    EXPECT_EQ(Actions(), "GmCoreActionDo 2 12 0;");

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

// Key commands reach what they stand for: dialogs toggle, party slots and
// members are picked, held keys act until released, and the target keys
// clear and close in turn.
TEST_F(GameViewSelect, KeyCommandsActOnDialogsTargetsAndHeldStates) {
    GmStartMenuTestSetAvailable(0xffffffff);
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

    // 204 acts on the target with the primary action; 128 with its own.
    Press(151);
    Trace();
    Press(204);
    Press(128);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("GmWalkOnKeyDown 204 GmCoreActionDo 1 11 0 GmWalkOnKeyUp 204 GmWalkOnKeyDown 128 GmCoreActionDo 2 11 0"), std::string::npos) << trace;
}

// A key whose start-menu items are all unavailable does nothing, also its
// own meaning; an observer has no play keys; the walking logic sees the
// keys it may take first.
TEST_F(GameViewSelect, StartMenuObserverAndWalkingGateTheKeys) {
    GmStartMenuTestSetAvailable(0);
    Press(138);
    EXPECT_FALSE(Open(DLG_ATTRIBUTES)) << "its menu item is not offered";
    GmStartMenuTestSetAvailable(1u << GmViewGetFloatingDialogs()[DLG_ATTRIBUTES].startMenuItem);
    Trace();
    Press(138);
    EXPECT_TRUE(Open(DLG_ATTRIBUTES));
    const std::string trace = Trace();
    EXPECT_EQ(trace.find("GmWalkOnKeyDown 138"), 0u) << "the walking logic sees the key first: " << trace;

    GmStartMenuTestSetAvailable(0xffffffff);
    MissionStateSetObserver(true);
    NewView();
    Press(139);
    EXPECT_FALSE(Open(DLG_INVENTORY)) << "a play key, not registered for an observer";
    Trace();
    Press(185);
    EXPECT_TRUE(Open(DLG_FRIENDS)) << "a key everyone has";
    EXPECT_EQ(Trace().find("GmWalk"), std::string::npos) << "an observer does not walk";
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
        const char *expected;
        bool walks;
    } cases[] = {
        {"on the ground", 0, false, "GmWalkBeginMouseMove 0.25 -0.5 GmWalkMouseButtons 1 1 GmWalkMouseButtonUp", true},
        {"clicks do not walk", GMVIEW_FLAG_NO_CLICK_MOVE, false, "GmWalkBeginMouseMove", false},
        {"actions suppressed", GMVIEW_FLAG_SUPPRESS_ACTIONS, false, "GmWalkBeginMouseMove", false},
        {"observing", 0, true, "GmWalk", false},
        {"world map open", GMVIEW_FLAG_WORLD_MAP_FULL, false, "GmWalkBeginMouseMove", false},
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
        Trace();
        send(FRAME_MSG_MOUSE_DOWN, down);
        send(FRAME_MSG_MOUSE_UP, up);
        const std::string trace = Trace();
        EXPECT_EQ(trace.find(c.expected) != std::string::npos, c.walks) << trace;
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

} // namespace gmviewinput_test
