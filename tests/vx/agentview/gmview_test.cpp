// The game view's stand-in drives the agent views: its camera follows the
// controlled character, the character under the mouse is picked through the
// frame's own update, a click makes it the target, and the camera query is
// answered with the camera it draws from.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vx/agentview/av_fixture.h"
#include "vx/char/cli/chclirelation_standin.h"
#include "vx/ui/game/gmview_standin.h"

namespace gmview_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class GameViewAgents : public AvFixture {
protected:
    // The software device: the frames are drawn, so the views are.
    GameViewAgents() : AvFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}

    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        CharCliRelationStandinSet(1);
    }
    void TearDown() override {
        CharCliRelationStandinSet(0);
        AvFixture::TearDown();
    }
};

TEST_F(GameViewAgents, TheMousePicksTheCharacterTheCameraFollows) {
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    MissionTeamStandinSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
    Value(AGENT, 0x3);
    ASSERT_EQ(AvGetFocusAgent(), AGENT);

    // The mouse a little below the middle of the screen: on the body of
    // the character the camera looks at.
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.5f, 0.45f, 0);
    Pass(16);
    Pass(16);
    EXPECT_EQ(GmStandinGetPicked(), AGENT);
    EXPECT_EQ(AvSelectGetHighlight(), AGENT);
    // Off to the side of the screen nothing is there.
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.9f, 0.45f, 0);
    Pass(16);
    EXPECT_EQ(GmStandinGetPicked(), 0u);

    // The camera query: behind the character, looking at it.
    MathVec3 eye = {INFINITY, INFINITY, INFINITY}, lookAt = eye;
    float fov = INFINITY;
    GmCameraQuery query = {&eye, &fov, &lookAt};
    FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    MathVec3 at;
    AvGetPosition(&at, AGENT);
    EXPECT_FLOAT_EQ(lookAt.x, at.x);
    EXPECT_FLOAT_EQ(lookAt.y, at.y);
    EXPECT_FLOAT_EQ(eye.y, at.y + 400) << "behind it: it faces towards smaller y";
    EXPECT_LT(eye.z, at.z) << "above it";
    EXPECT_TRUE(std::isfinite(fov));

    // The character walks; the views advance with the frames.
    CharCliAgentGetChar(AGENT)->MoveToPoint({{50, 300}, 0, 0});
    for (int i = 0; i < 10; ++i)
        Pass(100);
    AvGetPosition(&at, AGENT);
    EXPECT_LT(at.y, 500.0f);
    FrameDestroy(view);
}

} // namespace gmview_test
