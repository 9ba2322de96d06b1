// The skill monitor and the skill warm-up bar on the game view's heads-up
// display. Skills without activation arrive as the server's agent value
// through the in-memory game channel; activations, their ends and changes
// of target are the agent views' UI messages with the records the views
// broadcast. Time runs in stepped frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/controls/gmctlskprogress.h"
#include "vx/ui/game/gmskmonitor.h"
#include "vx/ui/game/gmskwarmup.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/help/helpguide.h"

namespace gmskmonitor_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10, WOLF = 30, IMP = 31;
constexpr u32 SKILL_A = 12, SKILL_B = 13;
constexpr u32 WARMUP = GM_SKILL_MONITOR_WARMUP_FIRST, INSTANT = GM_SKILL_MONITOR_INSTANT_FIRST;

class SkillMonitors : public ui_screen::ScreenFixture {
protected:
    SkillMonitors() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        HelpGuideCreate();
        MissionStateSetMap(MAP_ID, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        HelpGuideDestroy();
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The server's agent value 48: the agent used a skill without activation.
    void Used(u32 agent, u32 skill) { ASSERT_EQ(m_server.Receive(GameWire().U16(160).U32(48).U32(agent).U32(skill)), 1u); }
    // The agent views' messages of an activation and its end.
    static void Activated(u32 agent, u32 skill, float seconds) {
        CharSkillMsg msg = {agent, skill, seconds, seconds};
        FrameBroadcast(UI_MSG_SKILL_ACTIVATED, &msg, nullptr);
    }
    static void Ended(u32 msgId, u32 agent, u32 skill) {
        CharSkillMsg msg = {agent, skill, 0, 0};
        FrameBroadcast(msgId, &msg, nullptr);
    }
    static void Target(u32 agent) {
        AvTargetChangedMsg msg = {agent, 1, 0, 0, agent, 1};
        FrameBroadcast(UI_MSG_TARGET_CHANGED, &msg, nullptr);
    }
    void Run(u32 ms) {
        for (u32 t = 0; t < ms; t += 50)
            Frame(50);
    }
    FrameId Monitor() const { return FrameGetChild(m_view, CONTROL_GMVIEW_SKILL_MONITOR); }
    FrameId Warmup() const { return FrameGetChild(m_view, CONTROL_GMVIEW_SKILL_WARMUP); }
    FrameId AgentMonitor(u32 agent) const { return FrameGetChild(Monitor(), (i32)(GM_SKILL_MONITOR_CHILD_FIRST + agent)); }
    FrameId Entry(u32 agent, u32 code) const {
        const FrameId a = AgentMonitor(agent);
        return a ? FrameGetChild(a, (i32)code) : 0;
    }
    static u32 Children(FrameId f) {
        u32 n = 0;
        for (FrameId c = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, c))
            ++n;
        return n;
    }
    static u32 BarMax(FrameId entry) {
        u32 max = 0;
        FrameSendMessage(FrameGetChild(entry, GM_SKILL_PROGRESS_CHILD_BAR), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return max;
    }
    static u32 BarSkin(FrameId entry) {
        UiProgressActionState look = {};
        EXPECT_TRUE(UiProgressGetActionState(FrameGetChild(entry, GM_SKILL_PROGRESS_CHILD_BAR), &look));
        return look.currentSource;
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

// Selecting another agent hides the previous agent's entries at once and
// shows the new one's, with the entries that came while it was not shown.
TEST_F(SkillMonitors, ASwitchOfTargetFadesTheOldAgentOutAndTheNewInWithinATenth) {
    Target(WOLF);
    Used(WOLF, SKILL_A);
    Used(IMP, SKILL_B);
    Run(200);
    ASSERT_NE(Entry(WOLF, INSTANT), 0u);
    ASSERT_NE(Entry(IMP, INSTANT), 0u) << "an agent not shown keeps its entries";
    EXPECT_FLOAT_EQ(FrameGetOpacity(AgentMonitor(WOLF)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(AgentMonitor(IMP)), 0.0f);
    Target(IMP);
    Frame(50);
    EXPECT_GT(FrameGetOpacity(AgentMonitor(WOLF)), 0.0f);
    EXPECT_LT(FrameGetOpacity(AgentMonitor(WOLF)), 1.0f);
    Run(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(AgentMonitor(WOLF)), 0.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(AgentMonitor(IMP)), 1.0f);
    u32 skill = 0;
    FrameSendMessage(Entry(IMP, INSTANT), GM_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
    EXPECT_EQ(skill, SKILL_B);
    // The instant entry stands half a side right of and below the monitor.
    MathRect monitor, entry;
    FrameGetFrameRect(&monitor, AgentMonitor(IMP));
    FrameGetFrameRect(&entry, Entry(IMP, INSTANT));
    const float h = std::min(monitor.x1 - monitor.x0, monitor.y1 - monitor.y0) / 2;
    EXPECT_NEAR(entry.x0 - monitor.x0, h, 0.01f);
    EXPECT_NEAR(entry.y0 - monitor.y0, -h, 0.01f);
}

// Two activations that follow each other quickly: the second gets a code of
// its own and the end goes to it; the first keeps running until its timer.
// An entry fades out five seconds after its activation time.
TEST_F(SkillMonitors, AQuickSecondActivationGetsItsOwnEntryAndEachFadesOnItsTimer) {
    Target(WOLF);
    Activated(WOLF, SKILL_A, 2.0f);
    Run(500);
    Activated(WOLF, SKILL_B, 1.0f);
    Frame(0);
    ASSERT_NE(Entry(WOLF, WARMUP), 0u);
    ASSERT_NE(Entry(WOLF, WARMUP + 1), 0u);
    EXPECT_EQ(BarMax(Entry(WOLF, WARMUP)), 2000u);
    EXPECT_EQ(BarMax(Entry(WOLF, WARMUP + 1)), 1000u);
    Ended(UI_MSG_SKILL_INTERRUPTED, WOLF, SKILL_B);
    EXPECT_EQ(BarSkin(Entry(WOLF, WARMUP + 1)), GM_SKILL_PROGRESS_SKIN_BROKEN);
    EXPECT_EQ(BarSkin(Entry(WOLF, WARMUP)), GM_SKILL_PROGRESS_SKIN_FILLING) << "the first runs on";
    // Each entry's timer: its activation and five seconds after it began,
    // then a second's fade: the second (0.5 + 1 + 5) goes before the first
    // (2 + 5).
    Run(6400);
    EXPECT_NE(Entry(WOLF, WARMUP), 0u);
    EXPECT_NE(Entry(WOLF, WARMUP + 1), 0u);
    Run(700);
    EXPECT_EQ(Entry(WOLF, WARMUP + 1), 0u);
    EXPECT_NE(Entry(WOLF, WARMUP), 0u);
    Run(500);
    EXPECT_EQ(Entry(WOLF, WARMUP), 0u);
    // A skill of 0 or beyond the game's from the server makes no entry.
    Used(WOLF, 0);
    Used(WOLF, 5000);
    Frame(0);
    EXPECT_EQ(Children(AgentMonitor(WOLF)), 0u);
}

TEST_F(SkillMonitors, AViewThatGoesAwayTakesItsAgentsEntriesWithIt) {
    Target(WOLF);
    Used(WOLF, SKILL_A);
    Activated(WOLF, SKILL_B, 3.0f);
    Used(IMP, SKILL_A);
    Frame(0);
    ASSERT_EQ(Children(AgentMonitor(WOLF)), 2u);
    FrameBroadcast(UI_MSG_AGENT_VIEW_REMOVED, (void *)(unsigned_ptr)WOLF, nullptr);
    Frame(0);
    EXPECT_EQ(AgentMonitor(WOLF), 0u);
    EXPECT_NE(AgentMonitor(IMP), 0u);
    // A view gone beyond the agents changes nothing.
    FrameBroadcast(UI_MSG_AGENT_VIEW_REMOVED, (void *)(unsigned_ptr)0xFFFFFFFFu, nullptr);
    EXPECT_NE(AgentMonitor(IMP), 0u);
}

// The warm-up bar: only the player's own activations of 1.5 s or more; the
// bar fills over the activation; an interrupted one flashes and fades over
// two seconds, a finished one over one.
TEST_F(SkillMonitors, TheWarmupShowsOwnLongActivationsAndFadesAfterTheirEnd) {
    const u32 first = GM_SKILL_WARMUP_ENTRY_FIRST + 1;
    Activated(AGENT, SKILL_A, 1.4f);
    Activated(WOLF, SKILL_A, 3.0f);
    Frame(0);
    EXPECT_EQ(Children(Warmup()), 0u) << "short, or not the player's";

    const struct {
        const char *what;
        u32 end, skin, fadeMs;
    } cases[] = {
        {"interrupted", UI_MSG_SKILL_INTERRUPTED, GM_SKILL_PROGRESS_SKIN_BROKEN, 2000},
        {"finished", UI_MSG_SKILL_FINISHED, GM_SKILL_PROGRESS_SKIN_FINISHED, 1000},
    };
    u32 code = first;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Activated(AGENT, SKILL_B, 2.5f);
        Frame(0);
        const FrameId entry = FrameGetChild(Warmup(), (i32)code);
        ASSERT_NE(entry, 0u);
        EXPECT_EQ(BarMax(entry), 2500u);
        Run(1000);
        Ended(c.end, AGENT, SKILL_B);
        EXPECT_EQ(BarSkin(entry), c.skin);
        Run(c.fadeMs - 200);
        EXPECT_NE(FrameGetChild(Warmup(), (i32)code), 0u);
        Run(400);
        EXPECT_EQ(FrameGetChild(Warmup(), (i32)code), 0u);
        code += 2; // the end moved the newest code on
    }
    // A bar that fills before its end came fades out by itself.
    Activated(AGENT, SKILL_A, 1.5f);
    Run(1600);
    EXPECT_NE(FrameGetChild(Warmup(), (i32)code), 0u);
    Run(1200);
    EXPECT_EQ(FrameGetChild(Warmup(), (i32)code), 0u);
    // A second activation while one runs: both show.
    Activated(AGENT, SKILL_A, 3.0f);
    Activated(AGENT, SKILL_B, 3.0f);
    Frame(0);
    EXPECT_EQ(Children(Warmup()), 2u);
}

TEST_F(SkillMonitors, TheWarmupIsAThinBarOfItsWidth) {
    const struct {
        float availWidth, availHeight, height;
    } cases[] = {{500, 100, 40}, {100, 100, 20}, {500, 30, 30}};
    for (const auto &c : cases) {
        MathVec2 size = {};
        FrameMeasure(&size, Warmup(), {c.availWidth, c.availHeight});
        EXPECT_FLOAT_EQ(size.x, c.availWidth);
        EXPECT_FLOAT_EQ(size.y, c.height);
    }
}

// The warm-up bar in the game view, half way through the player's
// three-second activation of Mending Touch.
class SkillWarmupGolden : public SkillMonitors {};

TEST_F(SkillWarmupGolden, ThePictureOfTheWarmupInTheGameView) {
    Activated(AGENT, 304, 3.0f);
    SettleUntil([&] { return true; });
    FrameUntilTexturesArrive();
    Run(1500);
    golden::Image picture;
    Frame(0, &picture);
    MathRect r;
    FrameGetFrameRect(&r, Warmup());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
    const u32 x0 = (u32)((r.x0 - 6) * sx), x1 = (u32)((r.x1 + 6) * sx);
    const u32 top = (u32)((screen.y - (r.y1 + 4)) * sy), bottom = (u32)((screen.y - (r.y0 - 4)) * sy);
    golden::Image warmup;
    warmup.width = x1 - x0;
    warmup.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = x0; x < x1; ++x)
            warmup.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("skill_warmup_hud", warmup));
}

} // namespace gmskmonitor_test
