// The agent status dot over real agent views: the condition dots and the
// combo icon follow the agent's state flags and combo state as the game
// tells them, packed against the right edge (combo icon rightmost, then dots
// 1 to 4) and measured as wide as they are; a gadget, an agent without a
// view and an id beyond the game's agents show nothing; a combo state the
// client does not know is logged once and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avcharview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/ui/game/gmagentdot.h"

namespace gm_agent_dot_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, OTHER_PLAYER = 5;
constexpr u32 AGENT = 10, OTHER = 11, GADGET = 40, NO_VIEW = 30;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float STEP = 1.0f / 30;
constexpr float WIDTH = 200, HEIGHT = 16;

// One shown icon: its code, its place from the row's left and bottom, its
// side and its image.
struct Icon {
    i32 code;
    float x, y, side;
    u32 image;
    bool operator==(const Icon &o) const {
        return code == o.code && x == o.x && y == o.y && side == o.side && image == o.image;
    }
};
std::ostream &operator<<(std::ostream &out, const Icon &i) {
    return out << "{code " << i.code << " at " << i.x << "," << i.y << " side " << i.side << " image " << i.image
               << "}";
}

class GmAgentDot : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        // Lines logged "once" by an earlier test (on the same manual clock)
        // are forgotten: each test starts later than the last.
        static u32 s_later;
        s_later += LOG_ONCE_INTERVAL_MS;
        Pass(s_later);
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        AddPlayer(PLAYER, AGENT, 50);
        AddPlayer(OTHER_PLAYER, OTHER, 100);
        ASSERT_NE(AddTestView(GADGET, 150, 450), nullptr);
    }
    void TearDown() override {
        for (FrameId f : m_dots)
            FrameDestroy(f);
        AvFixture::TearDown();
    }
    static void AddPlayer(u32 player, u32 agent, float x) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + player, x, 450), 1u);
        ASSERT_NE(View(agent), nullptr);
    }
    // One drawn frame of the agent views: queued effects play.
    static void Step() {
        AvUpdate(STEP);
        CArray<HGrModel> models;
        for (u32 agent : {AGENT, OTHER})
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, STEP, &models);
    }
    FrameId Dot(u32 agent, float height = HEIGHT) {
        const GmAgentStatusDotCreate create = {agent};
        const FrameId f = FrameCreate(0, 0, (i32)m_dots.size() + 2, GmAgentStatusDotProc, (void *)&create, nullptr);
        m_dots.push_back(f);
        FrameSetRect(f, {100, 100}, {WIDTH, height});
        return f;
    }
    // The shown icons after a layout pass, from the right.
    static std::vector<Icon> Shown(FrameId dot) {
        IFrameLayoutPass();
        MathRect row;
        FrameGetFrameRect(&row, dot);
        std::vector<Icon> icons;
        for (i32 code = 0; code < GM_AGENT_STATUS_DOT_CHILD_TERM; ++code) {
            const FrameId icon = FrameGetChild(dot, code);
            if (!FrameIsShown(icon))
                continue;
            MathRect r;
            FrameGetFrameRect(&r, icon);
            EXPECT_EQ(r.x1 - r.x0, r.y1 - r.y0) << "square";
            u32 image = CTLIMAGELIST_NO_INDEX;
            CtlImageListGetImage(icon, nullptr, &image);
            icons.push_back({code, r.x0 - row.x0, r.y0 - row.y0, r.x1 - r.x0, image});
        }
        return icons;
    }
    // {width, height} measured in a room 40 (or `height`) high.
    static std::vector<float> Measured(FrameId dot, float height = 40) {
        MathVec2 size = {-1, -1};
        FrameMeasure(&size, dot, {500, height});
        return {size.x, size.y};
    }
    // The lines logged by the dots.
    static std::vector<std::string> DotLines() {
        std::vector<std::string> lines;
        for (const std::string &line : Logged())
            if (line.rfind("Agent status dot:", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    std::vector<FrameId> m_dots;
};

// Flags 0x80 and 0x8000 show dots 1 and 4 side by side, dot 1 nearer the
// right edge; the combo icon takes the rightmost place; each change of the
// flags and of the combo state arrives through the agent views.
TEST_F(GmAgentDot, DotsAndComboIconFollowTheAgentFromTheRight) {
    AvCharEffect17(AGENT, 0x80 | 0x8000);
    Step();
    const FrameId dot = Dot(AGENT);
    const float right = WIDTH - HEIGHT;
    EXPECT_EQ(Shown(dot), (std::vector<Icon>{{1, right, 0, 16, 0}, {4, right - 16, 0, 16, 3}}));
    EXPECT_EQ(Measured(dot), (std::vector<float>{32, 16}));

    AvCharEffect3(AGENT, 2);
    Step();
    EXPECT_EQ(Shown(dot), (std::vector<Icon>{{0, right, 0, 16, 1}, {1, right - 16, 0, 16, 0}, {4, right - 32, 0, 16, 3}}))
        << "combo state 2 shows combo picture 1";
    EXPECT_EQ(Measured(dot), (std::vector<float>{48, 16}));

    AvCharEffect17(AGENT, 0x2 | 0x800);
    Step();
    EXPECT_EQ(Shown(dot), (std::vector<Icon>{{0, right, 0, 16, 1}, {2, right - 16, 0, 16, 1}, {3, right - 32, 0, 16, 2}}));

    AvCharEffect3(AGENT, 0);
    EXPECT_EQ(Shown(dot), (std::vector<Icon>{{2, right, 0, 16, 1}, {3, right - 16, 0, 16, 2}})) << "state 0 hides it";

    // Another agent's combo change hides the icon; the agent's own shows it again.
    AvCharEffect3(AGENT, 3);
    Step();
    EXPECT_EQ(Shown(dot).front(), (Icon{0, right, 0, 16, 2}));
    AvCharEffect3(OTHER, 1);
    Step();
    EXPECT_EQ(Shown(dot).front().code, 2);

    // A dot made for an agent already in a state shows it at once.
    const FrameId late = Dot(OTHER);
    EXPECT_EQ(Shown(late), (std::vector<Icon>{{0, right, 0, 16, 0}}));
    EXPECT_TRUE(DotLines().empty()) << testing::PrintToString(Logged());
}

// Nothing but a character's view shows anything: a gadget, an agent without
// a view, no agent, an agent whose view went and an id beyond the game's
// agents all measure 0 wide.
TEST_F(GmAgentDot, OnlyCharactersShowAnything) {
    AvCharEffect17(AGENT, 0x80);
    AvCharEffect3(AGENT, 1);
    Step();
    const FrameId dot = Dot(AGENT);
    ASSERT_EQ(Shown(dot).size(), 2u);
    const struct {
        const char *what;
        u32 agent;
    } cases[] = {
        {"a gadget", GADGET}, {"no view", NO_VIEW}, {"no agent", 0}, {"beyond the game's agents", 0x1000000 + AGENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FrameSendMessage(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);
        ASSERT_EQ(Shown(dot).size(), 2u);
        FrameSendMessage(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, (void *)(unsigned_ptr)c.agent, nullptr);
        EXPECT_TRUE(Shown(dot).empty());
        EXPECT_EQ(Measured(dot)[0], 0.0f);
        // The agent's later changes are not the dot's any more.
        AvCharEffect17(AGENT, 0x8000);
        Step();
        EXPECT_TRUE(Shown(dot).empty());
        AvCharEffect17(AGENT, 0x80);
        Step();
    }
    EXPECT_EQ(DotLines(), (std::vector<std::string>{"Agent status dot: agent id 16777226 is beyond the game's agents; shown as none"})) << testing::PrintToString(Logged());

    FrameSendMessage(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, (void *)(unsigned_ptr)OTHER, nullptr);
    Remove(OTHER);
    ASSERT_EQ(View(OTHER), nullptr);
    FrameSendMessage(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, (void *)(unsigned_ptr)OTHER, nullptr);
    EXPECT_TRUE(Shown(dot).empty()) << "a view that went";
}

// A row lower than the icons' 16 units draws its icons as high as itself.
TEST_F(GmAgentDot, ALowRowDrawsSmallerIcons) {
    AvCharEffect17(AGENT, 0x80 | 0x2);
    AvCharEffect3(AGENT, 1);
    Step();
    const FrameId dot = Dot(AGENT, 10);
    EXPECT_EQ(Shown(dot), (std::vector<Icon>{{0, WIDTH - 10, 0, 10, 0}, {1, WIDTH - 20, 0, 10, 0},
                                             {2, WIDTH - 30, 0, 10, 1}}));
    EXPECT_EQ(Measured(dot, 10), (std::vector<float>{30, 10}));
    EXPECT_EQ(Measured(dot, 40), (std::vector<float>{48, 16}));
}

// A combo state from the server beyond the known ones (4 and up) is logged
// once for every dot and message and leaves the icon as it was.
TEST_F(GmAgentDot, AnUnknownComboStateIsLoggedAndChangesNothing) {
    AvCharEffect3(AGENT, 2);
    Step();
    const FrameId dot = Dot(AGENT), second = Dot(AGENT);
    for (u32 state : {4u, 7u, 255u}) {
        AvCharEffect3(AGENT, state);
        Step();
        for (FrameId f : {dot, second})
            EXPECT_EQ(Shown(f), (std::vector<Icon>{{0, WIDTH - 16, 0, 16, 1}})) << state;
    }
    EXPECT_EQ(DotLines().size(), 3u) << "once for each message, not for each dot: " << testing::PrintToString(Logged());
    // A dot made while the view holds such a state shows no combo icon.
    EXPECT_TRUE(Shown(Dot(AGENT)).empty());
}

} // namespace gm_agent_dot_test
