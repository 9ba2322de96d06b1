// The skill bars' adrenaline catch-up on real character views: the shown
// adrenaline follows a gain once the views have played the actions queued
// before it, and a catch-up left waiting when the game ends finds nothing
// to show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharaction.h"
#include "vx/char/cli/chcliskillbar.h"

namespace avskillcatchup_test {

using av_test::AvModelFixture;

// Two monster views are built from a stored model, and the attacker gets a bar with one adrenaline
// skill. Gains are reported through the client's handler and read back as the shown value, which
// trails while earlier actions wait in the shared sequence. AvUpdate advances the views until that
// sequence is empty, so queueing order decides what a gain has to wait for.
constexpr u32 ATTACKER = 11;
constexpr u32 VICTIM = 12;
constexpr float FRAME = 1.0f / 60;
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_PREPARE = 0x3712868a;
constexpr u32 KEY_ATTACK = 0x337c96c1;
// Needs 200 adrenaline.
constexpr u32 RAGE = 11;

class SkillCatchUp : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreMonster({Seq(KEY_IDLE, 'u', 2), Seq(KEY_PREPARE, 'u', 1), Seq(KEY_ATTACK, 'u', 1, {{0.3f, 1}})});
        WithWorld();
    }

    // Returns null when Create does not report 1 or no view is found. Both views get the same
    // one-second attack interval.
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
    static void MakeBar(u32 agent) {
        const u32 skills[] = {RAGE}, copies[] = {0};
        CharSkillOnBar(agent, 1, skills, 1, copies, 1);
    }
    static u32 Shown() { return CharSkillGetAdrenalineShown(ATTACKER, 0); }
};

TEST_F(SkillCatchUp, AGainIsShownOnceTheActionsQueuedBeforeItHavePlayed) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_TRUE(view && Monster(VICTIM));
    MakeBar(ATTACKER);
    CharSkillOnAdrenalineGain(ATTACKER, 50);
    EXPECT_EQ(Shown(), 50u) << "nothing queued: shown at once";

    // The attack and the impact wait go in before the second gain, so that gain has to wait behind
    // them, unlike the first.
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    CharSkillOnAdrenalineGain(ATTACKER, 50);
    EXPECT_EQ(Shown(), 50u);
    u32 frames = 0;
    while (CharActionSequenceCount() && frames < 600) {
        EXPECT_EQ(Shown(), 50u) << "frame " << frames;
        AvUpdate(FRAME);
        ++frames;
    }
    EXPECT_GT(frames, 1u) << "the attack took frames to play";
    EXPECT_EQ(CharActionSequenceCount(), 0u);
    EXPECT_EQ(Shown(), 100u);
    // The catch-up's record must be gone too, not just its effect on the bar.
    EXPECT_EQ(CharCliGetContext()->skillAdrenalineUpdateArray.Count(), 0u);
}

TEST_F(SkillCatchUp, ACatchUpLeftWaitingWhenTheGameEndsShowsNothing) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_TRUE(view && Monster(VICTIM));
    MakeBar(ATTACKER);
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    CharSkillOnAdrenalineGain(ATTACKER, 70);
    // Leaves with the 70 still waiting behind the attack. The new bar has the same agent, skill
    // and slot, so a late catch-up would find a match and show up as a value other than 0.
    CharCliLeaveGame();
    // The same agent's bar in the next game.
    MakeBar(ATTACKER);
    for (u32 frames = 0; CharActionSequenceCount() && frames < 600; ++frames)
        AvUpdate(FRAME);
    EXPECT_EQ(CharActionSequenceCount(), 0u);
    EXPECT_EQ(Shown(), 0u);
}

} // namespace avskillcatchup_test
