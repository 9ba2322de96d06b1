// The game view's selection of agents over the agent views: who counts as
// a party member and a trade partner, what a click or a request does to an
// ally, a foe and the player's own character, the selection requests that
// other modules broadcast, and picking party members by roster slot and in
// turn. The default world action and the actions done are the stand-in's
// (vx/ui/game/hud/gmwalk_standin.h), seen in the call trace.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/calltrace.h"
#include "tests/support/party_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avcharapi.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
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
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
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
        CallTraceEnable(false);
        GmWalkTestSetDefaultAction(GM_CORE_ACTION_NONE);
        GmWalkTestSetCalloutKeyHeld(false);
        FrameDestroy(m_view);
        AvFixture::TearDown();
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

} // namespace gmviewinput_test
