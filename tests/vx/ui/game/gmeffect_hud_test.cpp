// The effects monitor on the game view's heads-up display, drawn: the
// effect the demo's peer puts on the character (a skill of the demo's bar,
// thirty seconds), its icon back from its pop-in with the bar of its
// remaining time under it. The picture is the same whatever ran before it
// in the process.
#include <gtest/gtest.h>

#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/map/map.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmeffect.h"
#include "vx/ui/game/gmview.h"

namespace gmeffect_hud_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10;
// A skill of the demo's bar, with its icon in the asset pack.
constexpr u32 EFFECT_SKILL = 302;

class EffectsHud : public ui_screen::ScreenFixture {
protected:
    EffectsHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

TEST_F(EffectsHud, ThePeersEffectWithItsRemainingTime) {
    MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
    MissionStateSetPlayerId(PLAYER);
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
    m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(m_view, 0u);
    FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    const FrameId effects = FrameGetChild(m_view, CONTROL_GMVIEW_EFFECTS);
    ASSERT_NE(effects, 0u);
    FrameSendMessage(effects, GM_EFFECT_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);

    // The peer's world-effect line (66).
    ASSERT_EQ(m_server.Receive(GameWire().U16(66).U32(AGENT).U16(EFFECT_SKILL).U32(0).U32(1).F32(30)), 1u);
    const FrameId entry = FrameGetChild(effects, CTL_EFFECT_SKILL_FIRST + (i32)EFFECT_SKILL);
    ASSERT_NE(entry, 0u);
    FrameUntilTexturesArrive();
    // The pop-in played out, the icon back with its duration bar.
    for (u32 i = 0; i < 10; ++i)
        Frame(100);
    golden::Image picture;
    Frame(0, &picture);

    // The monitor and a few pixels around it, in the picture's pixels.
    MathRect r;
    FrameGetFrameRect(&r, effects);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
    const u32 x0 = (u32)((r.x0 - 4) * sx), x1 = (u32)((r.x1 + 4) * sx);
    const u32 top = (u32)((screen.y - (r.y1 + 4)) * sy), bottom = (u32)((screen.y - (r.y0 - 4)) * sy);
    ASSERT_LT(x1, picture.width);
    ASSERT_LT(bottom, picture.height);
    golden::Image monitor;
    monitor.width = x1 - x0;
    monitor.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = x0; x < x1; ++x)
            monitor.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("effects_hud", monitor));
}

} // namespace gmeffect_hud_test
