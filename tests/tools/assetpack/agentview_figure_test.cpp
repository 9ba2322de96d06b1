// The demo's player character, built from the asset pack's composite set
// by a character view: it stands in its idle, walks with
// its walk (putting its feet down at its footstep events) when the agent
// moves, and stands in its idle again when the agent has arrived.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/calltrace.h"
#include "tests/support/assetpack_cache.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tools/assetpack/assets_agentview.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avfootprint.h"
#include "vx/char/cli/chclibase.h"
#include "tests/support/mission_state.h"

namespace agentview_figure_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
constexpr float FRAME = 1.0f / 60;
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_WALK = 0x365be353;

class DemoFigure : public AvModelFixture {
protected:
    void SetUp() override {
        // The pack's archive, packed once per program, is copied to where the
        // fixture opens its archive.
        const bool copied = assetpack_cache::CopyArchive(m_dir.Host("Vx.dat"));
        AvModelFixture::SetUp();
        ASSERT_TRUE(copied);
        // The pack's composite data builds the player characters.
        CompositeInit();
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        AvModelFixture::TearDown();
    }
    // A frame as the game view runs it; the id of the sequence the model
    // plays then.
    static u32 Frame(CCharView *view) {
        AvUpdate(FRAME);
        CArray<HGrModel> models;
        view->AnimateAndCollect(false, FRAME, &models);
        u32 index = 0, flags = 0;
        if (!IModelGetPlayedSequence(view->m_model, &index, &flags))
            return 0;
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(view->m_model, index, &info);
        return info.id;
    }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        return text.m_data ? std::string(text.m_data) : std::string();
    }
};

TEST_F(DemoFigure, WalksAndIdlesWithItsAnimations) {
    // On an outpost the controlled character puts its own feet down.
    MissionStateSetMap(7, MISSION_MAP_OUTPOST);
    MissionStateSetPlayerId(PLAYER);
    WithWorld();
    // The demo's character: race 0, profession 1, in the pack's composite
    // figure.
    u32 look[CHAR_APPEARANCE_WORDS] = {};
    look[3] = 0x00100000;
    CharCliOnPlayer(PLAYER, AGENT, look, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
    Value(AGENT, 0x3);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_animSet, nullptr) << "the pack's figure is built";

    EXPECT_EQ(Frame(view), MwLetteredSequenceId(KEY_IDLE, 'u'));
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);

    // Walking 200 units at 100 a second.
    CharCliAgentGetChar(AGENT)->MoveToPoint({{50, 300}, 0, 0});
    u32 walkFrames = 0;
    for (u32 i = 0; i < 60; ++i)
        walkFrames += Frame(view) == MwLetteredSequenceId(KEY_WALK, 'u');
    EXPECT_GE(walkFrames, 50u);
    EXPECT_EQ(view->m_animation, 17u);
    EXPECT_GT(FootprintGetChunkCount(), 0u) << "the feet leave prints";

    // Arrived: the idle again (one of its variants, or a fidget of it).
    for (u32 i = 0; i < 150; ++i)
        Frame(view);
    MathVec3 at;
    AvGetPosition(&at, AGENT);
    EXPECT_NEAR(at.y, 300.0f, 1.0f);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);
    EXPECT_EQ(Frame(view), MwLetteredSequenceId(KEY_IDLE, 'u'));
}

} // namespace agentview_figure_test
