// The skill bars with real character views and a data archive: the shown
// adrenaline follows a gain once the views have played the actions queued
// before it, a catch-up left waiting when the game ends finds nothing to
// show, and the models of a skill's effects are preloaded when it comes to
// a bar on a game map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/mdlpreload.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharaction.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/const/const.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"

namespace avskillbar_test {

using av_test::AvModelFixture;

// Each test stores a small monster model, builds a world and calls the client's handlers directly,
// then reads back the shown adrenaline or asks the preloader about a file. Queued view actions and
// adrenaline catch-ups go through one action sequence: while entries are ahead of a gain the shown
// value lags, and AvUpdate plays them down frame by frame. The tests create the views first, then
// the bar, then queue attacks and report gains in the order under test.
constexpr u32 ATTACKER = 11;
constexpr u32 VICTIM = 12;
constexpr float FRAME = 1.0f / 60;
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_PREPARE = 0x3712868a;
constexpr u32 KEY_ATTACK = 0x337c96c1;
// Needs 200 adrenaline.
constexpr u32 RAGE = 11;
// Its effects are 1 and 2, whose models are files 200001 and 200002.
constexpr u32 EFFECTS_SKILL = 40;
constexpr u32 EFFECT_FILE = 200001, MISSING_EFFECT_FILE = 200002;

class SkillBarViews : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreMonster({Seq(KEY_IDLE, 'u', 2), Seq(KEY_PREPARE, 'u', 1), Seq(KEY_ATTACK, 'u', 1, {{0.3f, 1}})});
        WithWorld();
    }

    // The class is announced before the agent that uses it, with one class per agent. The first
    // coordinate is 300 + 50 * agent, so agents 11 and 12 stand at 850 and 900. A failed creation
    // gives null, which stops the calling test at its ASSERT_TRUE.
    CCharView *Monster(u32 agent) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        const std::u16string name = TextEncodeId(4321);
        CharCliOnMonsterClass(agent, look, name.c_str());
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + agent, 300 + 50 * (float)agent, 50) != 1)
            return nullptr;
        CCharView *view = View(agent);
        if (view)
            view->m_attackInterval = 1.0f;
        return view;
    }
    // RAGE sits alone in slot 0, the slot Shown reads. The largest total gained here is 100, below
    // the skill's need of 200.
    static void MakeBar(u32 agent) {
        const u32 skills[] = {RAGE}, copies[] = {0};
        CharSkillOnBar(agent, 1, skills, 1, copies, 1);
    }
    static u32 Shown() { return CharSkillGetAdrenalineShown(ATTACKER, 0); }
    // The pending flag is ignored, so a file still being loaded counts as preloaded.
    static bool Preloaded(u32 fileId) {
        bool pending;
        return IMdlPreloadHolds(fileId, &pending);
    }
};

TEST_F(SkillBarViews, AGainIsShownOnceTheActionsQueuedBeforeItHavePlayed) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_TRUE(view && Monster(VICTIM));
    MakeBar(ATTACKER);
    CharSkillOnAdrenalineGain(ATTACKER, 50);
    EXPECT_EQ(Shown(), 50u) << "nothing queued: shown at once";

    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    CharSkillOnAdrenalineGain(ATTACKER, 50);
    EXPECT_EQ(Shown(), 50u);
    u32 frames = 0;
    // The limit of 600 frames is ten seconds of play, so a sequence that never drains fails the
    // count check below instead of hanging. Shown is checked before each update, because the
    // update that empties the sequence may also raise it to 100.
    while (CharActionSequenceCount() && frames < 600) {
        EXPECT_EQ(Shown(), 50u) << "frame " << frames;
        AvUpdate(FRAME);
        ++frames;
    }
    EXPECT_GT(frames, 1u) << "the attack took frames to play";
    EXPECT_EQ(CharActionSequenceCount(), 0u);
    EXPECT_EQ(Shown(), 100u);
    EXPECT_EQ(CharCliGetContext()->skillAdrenalineUpdateArray.Count(), 0u);
}

TEST_F(SkillBarViews, ACatchUpLeftWaitingWhenTheGameEndsShowsNothing) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_TRUE(view && Monster(VICTIM));
    MakeBar(ATTACKER);
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    CharSkillOnAdrenalineGain(ATTACKER, 70);
    CharCliLeaveGame();
    // The same agent's bar in the next game.
    MakeBar(ATTACKER);
    // Plays whatever is still queued; a surviving catch-up would put its 70 on the new bar.
    for (u32 frames = 0; CharActionSequenceCount() && frames < 600; ++frames)
        AvUpdate(FRAME);
    EXPECT_EQ(CharActionSequenceCount(), 0u);
    EXPECT_EQ(Shown(), 0u);
}

TEST_F(SkillBarViews, ASkillsEffectModelsArePreloadedOnAGameMap) {
    const auto &row = *ConstSkillGetData(EFFECTS_SKILL);
    // These stop the test if the skill table no longer leads to the two files. Only the first is
    // stored below.
    ASSERT_EQ(ConstEffectGetData(row.effect[0])->fileId, EFFECT_FILE);
    ASSERT_EQ(ConstEffectGetData(row.effect[2])->fileId, MISSING_EFFECT_FILE);
    Store(EFFECT_FILE, MDL_STREAM_LOADABLE,
          MwWriteLoadable(MwCharacterModel(Figure({Seq(KEY_IDLE, 'u', 1)}))));
    MakeBar(ATTACKER);
    MissionStateSetMap(100, MISSION_MAP_OUTPOST);
    CharSkillOnHotKey(ATTACKER, 1, EFFECTS_SKILL, 0);
    EXPECT_FALSE(Preloaded(EFFECT_FILE)) << "not in an outpost";

    MissionStateSetMap(100, MISSION_MAP_GAME);
    // Slot 2 did not hold the skill yet, and only the map type has changed since the outpost call.
    CharSkillOnHotKey(ATTACKER, 2, EFFECTS_SKILL, 0);
    EXPECT_TRUE(Preloaded(EFFECT_FILE));
    EXPECT_FALSE(Preloaded(MISSING_EFFECT_FILE)) << "a file the archive lacks needs no wait";
}

} // namespace avskillbar_test
