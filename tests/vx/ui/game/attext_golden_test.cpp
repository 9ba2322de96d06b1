// Texts over a character standing in the game view, drawn on the asset
// pack's art and compared with reviewed golden pictures: its name with a
// second line, a speech bubble pushed above the name, and damage numbers
// rising beside each other; the frames sit on whole pixels and never
// overlap.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/atfloat.h"
#include "vx/ui/game/atmonolog.h"
#include "vx/ui/game/atname.h"
#include "vx/ui/game/gmview_standin.h"

namespace {

using ui_screen::H;
using ui_screen::W;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
// The texts' own string file.
constexpr u32 TEXT_BLOCK = 98;
constexpr u32 TEXT_NAME = TEXT_BLOCK * TEXT_STRINGS_PER_FILE + 40;
constexpr u32 TEXT_TITLE = TEXT_NAME + 1;
constexpr u32 TEXT_SPEECH = TEXT_NAME + 2;

class AtTextGolden : public ui_screen::ScreenFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateResetTeams();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        WriteStringFile(TEXT_BLOCK, {{TEXT_NAME, u"Ada Quill"},
                                     {TEXT_TITLE, u"Wayfarer"},
                                     {TEXT_SPEECH, u"See the [old bridge;77] over there?<p>"}});
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        IAgent::AgentCreateParams p = {};
        p.agent = AGENT;
        p.classValue = CHAR_CLASS_PLAYER_BASE + PLAYER;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{0, 0}, 0, 0};
        p.facing = {0, -1};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        // The server's value: the controlled character, which the view follows.
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, AGENT), nullptr, 3);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        ASSERT_EQ(AvGetFocusAgent(), AGENT);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        EXPECT_EQ(AtAvoidGetCount(), 0u) << "every text went with its frame";
        EXPECT_EQ(AtFloatGetList(), nullptr);
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
        CharCliLeaveGame();
        ScreenFixture::TearDown();
        MissionStateResetTeams();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    FrameId Number(i32 value, i32 n) {
        AtModelNumberCreate create = {AGENT, 0, nullptr, 0, 0, 0, 0, 0, 0, value};
        i32 code = 0;
        EXPECT_TRUE(AtChildCode(AT_CODE_FLOAT, (u32)n, &code));
        return FrameCreate(m_view, 0, code, AtModelNumberProc, &create, nullptr);
    }

    // One pass of the client's loop `ms` later (the frames' updates: the
    // game view places the texts, the numbers rise), then the frames drawn
    // over a dark screen (the scene under them is left out: the texts are
    // what is pinned here) and read back when asked.
    void Shot(u32 ms, golden::Image *picture = nullptr) {
        Pass(ms);
        Frame(0, picture);
    }

    static MathRect Rect(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return r;
    }

    FrameId m_view = 0;
};

TEST_F(AtTextGolden, ANameABubbleAndRisingNumbersOverAStandingCharacter) {
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_NAME, AGENT, &code));
    AtNameCreate name = {AGENT, 0, 1, TextEncodeId(TEXT_NAME), -7, 0xFFFFFFFF, 8, 0,
                         TextEncodeId(TEXT_TITLE), 0xFFC0C0C0, 0};
    const FrameId nameFrame = FrameCreate(m_view, 0x100, code, AtNameProc, &name, nullptr);
    ASSERT_NE(nameFrame, 0u);
    ASSERT_TRUE(AtChildCode(AT_CODE_MONOLOG, AGENT, &code));
    AtMonologCreate speech = {AGENT, TextEncodeId(TEXT_SPEECH), 0, 0};
    const FrameId bubble = FrameCreate(m_view, 0, code, AtMonologProc, &speech, nullptr);
    ASSERT_NE(bubble, 0u);
    // Until both texts are decoded (without time passing: the bubble's
    // clock starts with its text), then one frame places them.
    auto width = [](FrameId f) {
        MathVec2 size;
        FrameMeasureUnconstrained(&size, f);
        return size.x;
    };
    SettleUntil([&] { return width(nameFrame) > 20 && width(bubble) > 40; });
    EXPECT_FALSE(FrameIsShown(nameFrame)) << "hidden until placed";
    golden::Image picture;
    Shot(100, &picture);
    EXPECT_TRUE(golden::Match("attext_name_bubble", picture));
    const MathRect n = Rect(nameFrame), b = Rect(bubble);
    EXPECT_GE(b.y0, n.y1) << "the bubble was pushed above the name";
    EXPECT_EQ(n.x0, std::round(n.x0));
    EXPECT_EQ(b.y0, std::round(b.y0));

    // The name and the bubble go; three numbers in one frame step aside
    // right, then left.
    FrameDestroy(nameFrame);
    FrameDestroy(bubble);
    EXPECT_EQ(AtAvoidGetCount(), 0u);
    const FrameId hits[3] = {Number(-7, 1), Number(123456, 2), Number(0, 3)};
    for (FrameId hit : hits)
        ASSERT_NE(hit, 0u);
    for (int i = 0; i < 3; ++i)
        Shot(100);
    Shot(100, &picture);
    EXPECT_TRUE(golden::Match("attext_numbers", picture));
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const MathRect a = Rect(hits[i]), c = Rect(hits[j]);
            EXPECT_FALSE(AtRectsOverlap(a, c)) << i << " and " << j;
        }
    EXPECT_LT(Rect(hits[2]).x1, Rect(hits[0]).x0 + 1) << "the third stepped left";
    EXPECT_GT(Rect(hits[1]).x0, Rect(hits[0]).x1 - 1) << "the second stepped right";

    // The numbers end after their 1.25 seconds.
    for (int i = 0; i < 10; ++i)
        Shot(100);
    EXPECT_EQ(AtFloatGetList(), nullptr);
    for (FrameId hit : hits)
        EXPECT_FALSE(FrameIsValid(hit));
}

} // namespace
