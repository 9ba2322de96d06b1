// The heads-up display's bundle button and level progress bar in the game
// view, fed by the server's channel-0 messages through the in-memory game
// channel and clicked through the frame system's mouse path: the bundle
// button's fades as bundles are taken up and dropped, and the request its
// click sends; the level bar's fill between the experience bounds, its
// label, and the reminder button that comes with a level and goes with the
// last attribute point or a click. Time moves only by the stepped clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclistats.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/gmbundle.h"
#include "vx/ui/game/gmlevelprogress.h"
#include "vx/ui/game/gmview.h"

namespace gmmissionhud_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10, OTHER_AGENT = 11;
constexpr u32 BUNDLE = 71, SECOND_BUNDLE = 72;
constexpr u32 ITEM_TYPE_CARRIED = 6;
// The character client's message of one equipment prop (prop 0: the hands).
constexpr u32 EQUIP_PROP = 111;
// The server's stats baseline, and a stat's increment.
constexpr u32 STATS = 234, STAT_GAIN = 239;
// The client's drop request.
constexpr u32 DROP_CARRIED = 53;

class MissionHud : public ui_screen::ScreenFixture {
protected:
    MissionHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        LogHandlerAdd(Collect);
        s_logged.clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
        if (MapIsCreated()) {
            AgentClearAll(1);
            MapDestroy();
        }
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The player's character, controlled, in a map of the kind; the view is
    // made by Open.
    void Join(u32 mapKind = MISSION_MAP_OUTPOST) {
        MissionStateSetMap(MAP_ID, mapKind);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        if (!MapIsCreated()) {
            ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
            AgentSetWorldBounds(MapGetCurrent()->params.rect);
        }
        StandInTheWorld(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER);
        StandInTheWorld(OTHER_AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER + 1);
        // Controlled, as the server's agent value makes it.
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, AGENT), nullptr, 1);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }
    // A character agent in the world, as the server's agent messages make it.
    static void StandInTheWorld(u32 agent, u32 classValue) {
        if (IAgent::IAgentFind(WORLD_SYNC, agent))
            return;
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = classValue;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{0, 0}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_NE(IAgent::IAgentCreateInWorlds(p), 0u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }
    void Open() {
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        m_server.Sent();
    }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }
    // A bundle the server made, taken into the agent's hands (0: emptied).
    void Hold(u32 agent, u32 item) {
        if (item)
            Receive(item_msg::SummaryMsg({item, 0, ITEM_TYPE_CARRIED}));
        Receive(GameWire().U16(EQUIP_PROP).U32(agent).U32(0).U32(item));
    }
    void SendStats(u32 experience, u32 level) {
        GameWire wire;
        wire.U16(STATS);
        for (u32 stat = 0; stat < CHAR_STATS; ++stat)
            wire.U32(stat == GM_LEVEL_PROGRESS_STAT_EXPERIENCE ? experience
                     : stat == GM_LEVEL_PROGRESS_STAT_LEVEL  ? level
                                                             : 0);
        Receive(wire);
    }
    void Gain(u32 stat, u32 delta) {
        Receive(GameWire().U16(STAT_GAIN).U32(stat).U32(delta));
        Frame(0);
    }

    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    FrameId BundleButton() const { return FrameGetChild(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_CHILD_BUTTON); }
    FrameId LevelBar() const {
        return FrameGetChild(Child(CONTROL_GMVIEW_LEVEL_PROGRESS), GM_LEVEL_PROGRESS_CHILD_BAR);
    }
    FrameId Reminder() const {
        return FrameGetChild(Child(CONTROL_GMVIEW_LEVEL_PROGRESS), GM_LEVEL_PROGRESS_CHILD_BUTTON);
    }
    static u32 Get(FrameId f, u32 msgId) {
        u32 value = 0;
        FrameSendMessage(f, msgId, nullptr, &value);
        return value;
    }

    // The middle of a frame as a fraction of the screen (y upward).
    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    void Click(FrameId f) {
        const MathVec2 at = Middle(f);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        Frame(0);
    }

    static void Collect(int severity, const char16_t *text) {
        if (severity >= 2)
            s_logged.push_back(std::u16string(text));
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
    static inline std::vector<std::u16string> s_logged;
};

// Taking a bundle up fades the drop button in over 0.15 s and enables it;
// a second bundle taken while carrying only changes the carried id; a
// click asks the server to drop it; dropping it disables the button and
// fades it out. Another agent's bundles change nothing.
TEST_F(MissionHud, BundleButtonFollowsTheCarriedBundle) {
    Join();
    Open();
    const FrameId button = BundleButton();
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);

    Hold(OTHER_AGENT, BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), 0u) << "not the controlled character";

    Hold(AGENT, BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), BUNDLE);
    EXPECT_TRUE(FrameIsEnabled(button));
    Frame(100);
    const float midway = FrameGetOpacity(button);
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.0f);
    Frame(100);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);

    // A second bundle: stored, no fade replayed.
    Hold(AGENT, SECOND_BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), SECOND_BUNDLE);
    Frame(16);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);

    Click(button);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(DROP_CARRIED).bytes);

    Hold(AGENT, 0);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    Frame(200);
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);
}

// Entering a map while carrying shows the button at once, fading in.
TEST_F(MissionHud, BundleButtonShowsWhenEnteringWhileCarrying) {
    Join();
    Hold(AGENT, BUNDLE);
    Open();
    const FrameId button = BundleButton();
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), BUNDLE);
    Frame(200);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);
}

// The bar's range is the distance between the experience bounds around the
// experience and its value the experience past the lower one; at the top of
// the table there is no upper bound and the bar is full. Experience gained
// moves it; the label names the level.
TEST_F(MissionHud, LevelBarFillsBetweenTheExperienceBounds) {
    const struct {
        const char *what;
        u32 experience;
        bool full;
    } cases[] = {
        {"no experience", 0, false},
        {"inside the first step", 1200, false},
        {"far into the linear steps", 2000000, false},
        {"no further bound", 0xFFFFFFF0u, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Join();
        SendStats(c.experience, 3);
        Open();
        u32 lower = 0, upper = 0;
        CharCliExperienceGetSkillBounds(c.experience, &lower, &upper);
        EXPECT_EQ(upper == 0xFFFFFFFFu, c.full);
        const GmLevelProgressFill fill = GmLevelProgressComputeFill(c.experience, lower, upper);
        EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX), c.full ? 1u : upper - lower);
        EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_CURRENT), c.full ? 1u : c.experience - lower);
        EXPECT_EQ(fill.range, Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX));
        FrameDestroy(m_view);
        m_view = 0;
    }

    Join();
    SendStats(100, 2);
    Open();
    Gain(GM_LEVEL_PROGRESS_STAT_EXPERIENCE, 250);
    u32 lower = 0, upper = 0;
    CharCliExperienceGetSkillBounds(350, &lower, &upper);
    EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_CURRENT), 350 - lower);
    EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX), upper - lower);
}

// A level gained brings the reminder button; spending the last attribute
// point removes it, and so does a click on it, which tells the game view.
TEST_F(MissionHud, ReminderButtonComesWithALevelAndGoesWithThePoints) {
    Join();
    SendStats(100, 2);
    Open();
    EXPECT_EQ(Reminder(), 0u);

    Gain(GM_LEVEL_PROGRESS_STAT_LEVEL, 1);
    ASSERT_NE(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 1u);

    // The character client hears the points left: none.
    CharAttribOnCreate(AGENT, 1, 1);
    CharAttribOnPointsAvail(AGENT, 0);
    EXPECT_EQ(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 0u);

    Gain(GM_LEVEL_PROGRESS_STAT_LEVEL, 1);
    ASSERT_NE(Reminder(), 0u);
    Frame(16);
    Click(Reminder());
    EXPECT_EQ(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 0u);

    // The preference alone brings it back (another window set it).
    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 1);
    EXPECT_NE(Reminder(), 0u);
}

} // namespace gmmissionhud_test
