// The status bars and the target frame of the game view's heads-up display
// with characters in the world, fed by the server's channel-0 messages
// through the in-memory game channel: the numbers, pips and lengths of the
// health and energy bars, the manual-target mark in an outpost and on a
// game map, and the target frame's emptiness, fade and panel tint. Time
// moves only by the stepped clock.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/agent/agentlocal.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avselect.h"
#include "vx/mission/missionmap.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/gmagentselection.h"
#include "vx/ui/game/gmagentstatus.h"
#include "vx/ui/game/gmview.h"

namespace gmagentstatus_test {

using av_test::AvFixture;
using av_test::TestView;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10, WOLF = 20, OTHER_WOLF = 21, GADGET = 30, NEUTRAL = 31;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
// The server's agent values (160) and floats (163) by type.
constexpr u32 LEVEL = 36, ENERGY_MAX = 41, HEALTH_MAX = 42;
constexpr u32 ENERGY = 33, HEALTH = 34, ENERGY_REGEN = 43, HEALTH_REGEN = 44;
constexpr u32 NEUTRAL_TEAM = 0x6E6F6E63;

// The panel colours the target frame sends, noted by a class over the
// panel's own.
std::vector<u32> s_panelColors;
int NotePanelColor(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UICTL_MSG_SET_COLOR)
        s_panelColors.push_back((u32)(unsigned_ptr)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

class StatusHud : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetPlayerId(PLAYER);
        m_server.Open(false);
    }
    void TearDown() override {
        AvSelectSetManualTarget(0);
        if (m_view)
            FrameDestroy(m_view);
        m_server.Close();
        AvFixture::TearDown();
    }

    // The game view of a map of the kind with the player's character in the
    // world, controlled.
    void Enter(u32 mapKind) {
        MissionStateSetMap(1, mapKind);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        Value(AGENT, 1);
        SendValue(LEVEL, AGENT, 5);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRect(m_view, {0, 0}, {1024, 768});
        Pass(16);
    }
    // A monster of the team token at (x, y), with its level.
    static void AddMonster(u32 agent, float x, float y, u32 team = 0) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = CHAR_CLASS_MONSTER_BASE + agent;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{x, y}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.teamToken = team;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        Dispatch();
        ASSERT_NE(View(agent), nullptr);
    }
    void SendValue(u32 type, u32 agent, u32 value) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(160).U32(type).U32(agent).U32(value)), 1u);
    }
    void SendFloat(u32 type, u32 agent, float value) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(163).U32(type).U32(agent).F32(value)), 1u);
    }
    void SendStatus(u32 agent, u32 status) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(241).U32(agent).U32(status)), 1u);
    }
    // The player's health and energy as the server tells them.
    void SendPools(u32 healthMax, float health, float healthRegen, u32 energyMax, float energy, float energyRegen) {
        SendValue(HEALTH_MAX, AGENT, healthMax);
        SendFloat(HEALTH, AGENT, health);
        SendFloat(HEALTH_REGEN, AGENT, healthRegen);
        SendValue(ENERGY_MAX, AGENT, energyMax);
        SendFloat(ENERGY, AGENT, energy);
        SendFloat(ENERGY_REGEN, AGENT, energyRegen);
    }

    // What a bar of a status control shows: its value and its skin's state,
    // and the number the control wrote on it.
    struct Shown {
        u32 value;
        u32 lowMax;
        i32 pips;
        u32 number;
        bool hasText;
        u32 skin;
    };
    static Shown BarOf(FrameId status, i32 code) {
        const FrameId bar = FrameGetChild(status, code);
        EXPECT_NE(bar, 0u);
        Shown shown = {};
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &shown.value);
        UiProgressStatState state = {};
        EXPECT_TRUE(UiProgressGetStatState(bar, &state));
        shown.lowMax = state.reducedMax;
        shown.pips = state.arrows;
        shown.skin = state.skin;
        GmAgentStatusBar told = {};
        EXPECT_EQ(FrameSendMessage(status, AGENT_STATUS_MSG_GET_BAR, (void *)(unsigned_ptr)code, &told), 1);
        shown.number = told.number;
        shown.hasText = told.hasText;
        return shown;
    }
    static u32 FlagsOf(FrameId status) {
        u32 flags = 0;
        FrameSendMessage(status, AGENT_STATUS_MSG_GET_FLAGS, nullptr, &flags);
        return flags;
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

// The HUD's bars from the server's pools: a living character with less than
// one point shows 1, energy may show 0, a dead one shows 0 and no pips on
// an empty bar; state flag 0x20 ends the health bar at 80 %; a regeneration
// of 6 points a second gives 3 health pips and 4 give 2, each energy pip
// 0.33 points a second.
TEST_F(StatusHud, TheBarsShowTheServersPools) {
    Enter(MISSION_MAP_GAME);
    const FrameId health = Child(CONTROL_GMVIEW_STAT_HEALTH), energy = Child(CONTROL_GMVIEW_STAT_ENERGY);
    ASSERT_NE(health, 0u);
    ASSERT_NE(energy, 0u);
    ASSERT_NE(FrameGetChild(health, AGENT_STATUS_CHILD_HEALTH), 0u);
    EXPECT_EQ(FrameGetChild(health, AGENT_STATUS_CHILD_ENERGY), 0u);
    EXPECT_EQ(FrameGetChild(health, AGENT_STATUS_CHILD_NAME), 0u) << "the values' style has no name plate";
    ASSERT_NE(FrameGetChild(energy, AGENT_STATUS_CHILD_ENERGY), 0u);

    struct Case {
        const char *what;
        float health, healthRegen;
        float energy, energyRegen;
        u32 status;
        u32 healthNumber, healthValue, healthLowMax;
        i32 healthPips;
        u32 energyNumber;
        i32 energyPips;
    } cases[] = {
        // 500 points: 0.012 of them a second is 6, 0.008 is 4.
        {"full, 6 points a second", 1.0f, 0.012f, 0.5f, 0.033f, 0, 500, 2048, 2048, 3, 15, 3},
        {"half, 4 points a second", 0.5f, 0.008f, 0.0f, 0.0f, 0, 250, 1024, 2048, 2, 0, 0},
        {"below one point", 0.001f, 0.0f, 0.5f, -0.033f, 0, 1, 2, 2048, 0, 15, -3},
        {"reduced to 80 %", 0.5f, 0.0f, 1.0f, 0.0f, 0x20, 250, 819, 1638, 0, 30, 0},
        {"dead", 0.5f, 0.012f, 0.5f, 0.0f, 0x10, 0, 0, 2048, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SendPools(500, c.health, c.healthRegen, 30, c.energy, c.energyRegen);
        SendStatus(AGENT, c.status);
        Pass(16);
        const Shown h = BarOf(health, AGENT_STATUS_CHILD_HEALTH);
        EXPECT_TRUE(h.hasText);
        EXPECT_EQ(h.number, c.healthNumber);
        EXPECT_NEAR((double)h.value, (double)c.healthValue, 2.0);
        EXPECT_EQ(h.lowMax, c.healthLowMax);
        EXPECT_EQ(h.pips, c.healthPips);
        const Shown e = BarOf(energy, AGENT_STATUS_CHILD_ENERGY);
        // Energy runs by its regeneration between the server's word and
        // the tick: at most a point.
        EXPECT_NEAR((double)e.number, (double)c.energyNumber, 1.0);
        EXPECT_EQ(e.pips, c.energyPips);
        EXPECT_EQ(e.skin, (u32)AGENT_STATUS_SKIN_ENERGY);
    }
}

// A character the client knows nothing of keeps the empty bar; once its
// data arrives the bar fills, and it empties again for no agent.
TEST_F(StatusHud, AnAgentWithoutDataKeepsTheEmptyBar) {
    Enter(MISSION_MAP_GAME);
    const FrameId status = FrameCreate(0, AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_VALUES, 40,
                                       GmAgentStatusProc, (void *)(unsigned_ptr)OTHER_WOLF, nullptr);
    ASSERT_NE(status, 0u);
    Pass(16);
    Shown shown = BarOf(status, AGENT_STATUS_CHILD_HEALTH);
    EXPECT_EQ(shown.skin, (u32)AGENT_STATUS_SKIN_NO_DATA);
    EXPECT_EQ(shown.value, 0u);
    EXPECT_FALSE(shown.hasText);
    SendValue(LEVEL, OTHER_WOLF, 3);
    SendValue(HEALTH_MAX, OTHER_WOLF, 100);
    SendFloat(HEALTH, OTHER_WOLF, 0.75f);
    Pass(16);
    shown = BarOf(status, AGENT_STATUS_CHILD_HEALTH);
    EXPECT_EQ(shown.skin, (u32)AGENT_STATUS_SKIN_HEALTH);
    EXPECT_EQ(shown.number, 75u);
    FrameDestroy(status);
}

// The manual-target mark follows the target on a game map; in an outpost a
// change to another agent leaves it (the party windows keep their row).
TEST_F(StatusHud, TheManualTargetMarkInAnOutpostAndOnAGameMap) {
    for (u32 kind : {MISSION_MAP_GAME, MISSION_MAP_OUTPOST}) {
        SCOPED_TRACE(kind == MISSION_MAP_GAME ? "game map" : "outpost");
        Enter(kind);
        AddMonster(WOLF, 200, 500);
        AddMonster(OTHER_WOLF, 300, 500);
        const FrameId status = FrameCreate(0, AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_NO_DOT, 40,
                                           GmAgentStatusProc, (void *)(unsigned_ptr)WOLF, nullptr);
        ASSERT_NE(status, 0u);
        EXPECT_EQ(FlagsOf(status) & AGENT_STATUS_FLAG_MANUAL_TARGET, 0u);
        AvSelectSetManualTarget(WOLF);
        EXPECT_NE(FlagsOf(status) & AGENT_STATUS_FLAG_MANUAL_TARGET, 0u);
        AvSelectSetManualTarget(OTHER_WOLF);
        EXPECT_EQ((FlagsOf(status) & AGENT_STATUS_FLAG_MANUAL_TARGET) != 0, kind == MISSION_MAP_OUTPOST);
        // Setting the agent again reads the flags afresh.
        FrameSendMessage(status, AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
        EXPECT_NE(FlagsOf(status) & AGENT_STATUS_FLAG_DISABLED, 0u);
        FrameSendMessage(status, AGENT_STATUS_MSG_SET_AGENT, (void *)(unsigned_ptr)WOLF, nullptr);
        EXPECT_EQ(FlagsOf(status) & AGENT_STATUS_FLAG_DISABLED, 0u) << "setting an agent enables the control";
        FrameDestroy(status);
        AvSelectSetManualTarget(0);
        FrameDestroy(m_view);
        m_view = 0;
        Remove(WOLF);
        Remove(OTHER_WOLF);
        Remove(AGENT);
        CharCliLeaveGame();
    }
}

// With only the automatic target the frame is empty; the first clicked
// target shows at full opacity at once, another one fades in from 0.65
// over a quarter second; the button drops the target and empties it.
TEST_F(StatusHud, TheTargetFrameShowsTheClickedTarget) {
    Enter(MISSION_MAP_GAME);
    AddMonster(WOLF, 200, 500);
    AddMonster(OTHER_WOLF, 300, 500);
    const FrameId frame = Child(CONTROL_GMVIEW_TARGET);
    ASSERT_NE(frame, 0u);
    const FrameId status = FrameGetChild(frame, GM_AGENT_SELECTION_STATUS);
    const FrameId panel = FrameGetChild(frame, GM_AGENT_SELECTION_PANEL);
    const FrameId button = FrameGetChild(frame, GM_AGENT_SELECTION_CLEAR);
    ASSERT_NE(status, 0u);
    auto shown = [&] {
        EXPECT_EQ(FrameIsShown(panel), FrameIsShown(status));
        EXPECT_EQ(FrameIsShown(button), FrameIsShown(status));
        return FrameIsShown(status);
    };
    EXPECT_FALSE(shown());
    AvSelectSetTargets(0, WOLF);
    EXPECT_EQ(AvSelectGetTarget(), WOLF);
    EXPECT_FALSE(shown()) << "an automatic target alone";

    AvSelectSetManualTarget(WOLF);
    EXPECT_TRUE(shown());
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);

    AvSelectSetManualTarget(OTHER_WOLF);
    EXPECT_TRUE(shown());
    EXPECT_NEAR(FrameGetOpacity(status), 0.65f, 0.01f);
    FrameContentUpdate(0.125f);
    const float halfway = FrameGetOpacity(status);
    EXPECT_GT(halfway, 0.66f);
    EXPECT_LT(halfway, 1.0f);
    FrameContentUpdate(0.15f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);

    // The status control shows the name plate and the dots over the health
    // bar, no energy.
    EXPECT_NE(FrameGetChild(status, AGENT_STATUS_CHILD_NAME), 0u);
    EXPECT_NE(FrameGetChild(status, AGENT_STATUS_CHILD_DOT), 0u);
    EXPECT_EQ(FrameGetChild(status, AGENT_STATUS_CHILD_ENERGY), 0u);

    // A click on the button drops the target.
    Pass(16);
    IFrameLayoutPass();
    MathRect rect;
    FrameGetFrameRect(&rect, button);
    EXPECT_GT(rect.x1 - rect.x0, 0.0f);

    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float x = (rect.x0 + rect.x1) / 2 / screen.x, y = (rect.y0 + rect.y1) / 2 / screen.y;
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, x, y, 0);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_FALSE(shown());
}

// The panel takes the target's name colour, half transparent, on a game
// map for a character of a team; in an outpost, on a gadget and on a
// neutral team it is untinted.
TEST_F(StatusHud, ThePanelIsTintedOnlyForACharacterOfATeamOnAGameMap) {
    Enter(MISSION_MAP_GAME);
    AddMonster(WOLF, 200, 500);
    AddMonster(NEUTRAL, 300, 500, NEUTRAL_TEAM);
    TestView *gadget = AddTestView(GADGET, 400, 500);
    ASSERT_NE(gadget, nullptr);
    // The game view writes the gadget's name over it: a coded text.
    gadget->m_name = TextEncodeId(750);
    const FrameId panel = FrameGetChild(Child(CONTROL_GMVIEW_TARGET), GM_AGENT_SELECTION_PANEL);
    ASSERT_NE(panel, 0u);
    FrameSubclass(panel, NotePanelColor, 0);
    struct Case {
        const char *what;
        u32 mapKind;
        u32 agent;
        bool tinted;
    } cases[] = {
        {"wolf", MISSION_MAP_GAME, WOLF, true},
        {"neutral team", MISSION_MAP_GAME, NEUTRAL, false},
        {"gadget", MISSION_MAP_GAME, GADGET, false},
        {"wolf in an outpost", MISSION_MAP_OUTPOST, WOLF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetMap(1, c.mapKind);
        AvSelectSetManualTarget(0);
        s_panelColors.clear();
        AvSelectSetManualTarget(c.agent);
        ASSERT_EQ(AvSelectGetManualTarget(), c.agent);
        ASSERT_EQ(s_panelColors.size(), 1u);
        if (c.tinted) {
            EXPECT_EQ(s_panelColors[0], (AvGetNameColour(c.agent, 0) & 0xFFFFFF) | 0x80000000);
            EXPECT_NE(s_panelColors[0] & 0xFFFFFF, 0u) << "a colour of its own";
        } else {
            EXPECT_EQ(s_panelColors[0], 0u);
        }
    }
    AvSelectSetManualTarget(0);
    FrameDestroy(m_view);
    m_view = 0;
    Remove(GADGET);
}

// Records the client's pools should never hold but a server can make: a
// fraction above its limit is shown at the limit and logged, never
// asserted; a maximum of 2^32 - 1 points and an endless regeneration give a
// capped number and arrows, no overflow.
TEST_F(StatusHud, RecordsPastTheirRangesAreClampedAndLogged) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *what;
        AvCharStatRecord record;
        u32 value, lowMax, number;
        i32 pips;
    } cases[] = {
        {"above the limit", {1.5f, 100, 0, 1.5f, 0}, 2048, 2048, 150, 0},
        {"the largest maximum", {1.0f, 0xFFFFFFFF, inf, 1.0f, 0}, 2048, 2048, 0xFFFFFFFF, 1000},
        {"degenerating without end", {0.5f, 100, -inf, 1.0f, 0}, 1024, 2048, 50, -1000},
        {"no rate", {0.5f, 100, nan, 1.0f, 0}, 1024, 2048, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const GmAgentStatusBar bar = GmAgentStatusComputeBar(c.record, true, 2.0f, 1.0f, 0);
        EXPECT_EQ(bar.value, c.value);
        EXPECT_EQ(bar.lowMax, c.lowMax);
        EXPECT_EQ(bar.number, c.number);
        EXPECT_EQ(bar.pips, c.pips);
    }
    EXPECT_TRUE(LoggedLine("Agent status")) << "one line for the clamp";
}

} // namespace gmagentstatus_test
