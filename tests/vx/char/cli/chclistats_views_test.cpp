// Stat increments behind the character views' action queue: the gains show
// over the controlled character at once, while the published values wait
// for the actions queued before the flush and change once, on the frame
// the last of them completes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/cli/chclistats.h"
#include "vx/const/const.h"
#include "engine/text/text.h"

namespace stats_views_test {

constexpr u32 HERO = 11;
constexpr u32 VICTIM = 12;
constexpr float FRAME = 1.0f / 60;
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_PREPARE = 0x3712868a;
constexpr u32 KEY_ATTACK = 0x337c96c1;

class CharStatViews : public av_test::AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreMonster({Seq(KEY_IDLE, 'u', 2), Seq(KEY_PREPARE, 'u', 1), Seq(KEY_ATTACK, 'u', 1, {{0.3f, 1}})});
        WithWorld();
        s_stats.clear();
        m_ui = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        FrameSubscribe(m_ui, UI_MSG_STAT);
    }
    void TearDown() override {
        FrameDestroy(m_ui);
        AvModelFixture::TearDown();
    }
    CCharView *Monster(u32 agent) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        const std::u16string name = TextEncodeId(4321);
        CharCliOnMonsterClass(agent, look, name.c_str());
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + agent, 300 + 50 * (float)agent, 50) != 1)
            return nullptr;
        CCharView *view = View(agent);
        if (!view || !view->m_animSet)
            return nullptr;
        CArray<HGrModel> models;
        view->AnimateAndCollect(false, 0, &models);
        view->m_attackInterval = 1.0f;
        return view;
    }
    static void Step() {
        AvUpdate(FRAME);
        CArray<HGrModel> models;
        u32 first, count;
        AvCollectModels(FRAME, &models, &first, &count);
    }
    // The gain effects queued on the view: {code, q0, q1}.
    static std::vector<std::vector<u32>> Gains(CCharView *view) {
        std::vector<std::vector<u32>> gains;
        for (IAgentView::EffectChar *e = view->m_effectQueue.Head(); e; e = view->m_effectQueue.Next(e)) {
            if (e->m_code == CHAR_EFFECT_VALUE_TEXT || e->m_code == CHAR_EFFECT_COLOUR_TEXT)
                gains.push_back({e->m_code, e->m_q[0], e->m_code == CHAR_EFFECT_COLOUR_TEXT ? e->m_q[1] : 0});
        }
        return gains;
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == UI_MSG_STAT)
            s_stats.push_back((u32)(uintptr_t)msg);
        return 0;
    }
    static inline std::vector<u32> s_stats;
    FrameId m_ui = 0;
};

// Three increments of stat 2 while an attack waits for its impact publish
// once, with one UI message; the faction and plain gains show at once
// with their colours, a negative delta shows none.
TEST_F(CharStatViews, IncrementsWaitForTheQueuedActionsAndPublishOnce) {
    CCharView *hero = Monster(HERO);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(hero && victim);
    // The controlled character's record (a monster stands in for the
    // player's character: the gains need only its view).
    CharCliGetContext()->playerControlledChar = CharCliAgentGetChar(HERO);

    hero->QueueAttack(VICTIM, false);
    hero->QueueImpactWait();
    for (u32 i = 0; i < 3; ++i)
        CharCliOnStatIncrement(2, 4);
    CharCliOnStatIncrement(0, 7);
    CharCliOnStatIncrement(3, 8);
    CharCliOnStatIncrement(11, 9);
    CharCliOnStatIncrement(5, (u32)-2);
    EXPECT_EQ(CharCliGetContext()->pendingStat, 1u);
    EXPECT_EQ(CharActionSequenceCount(), 3u) << "the attack, its wait and one flush";
    EXPECT_EQ(Gains(hero), (std::vector<std::vector<u32>>{{CHAR_EFFECT_VALUE_TEXT, 7, 0},
                                                          {CHAR_EFFECT_COLOUR_TEXT, 1, 8},
                                                          {CHAR_EFFECT_COLOUR_TEXT, 2, 9}}));
    EXPECT_EQ(CharCliGetStat(2), 0u);

    u32 frames = 0;
    while (CharActionSequenceCount() && frames < 600) {
        EXPECT_TRUE(s_stats.empty()) << "frame " << frames;
        Step();
        ++frames;
    }
    ASSERT_LT(frames, 600u);
    EXPECT_EQ(s_stats, (std::vector<u32>{0, 2, 3, 5, 11}));
    EXPECT_EQ(CharCliGetStat(2), 12u);
    EXPECT_EQ(CharCliGetStat(5), (u32)-2);
    EXPECT_EQ(CharCliGetContext()->pendingStat, 0u);

    // Nothing queued: the next increment publishes at once.
    CharCliOnStatIncrement(2, 1);
    EXPECT_EQ(CharCliGetStat(2), 13u);
}

// Leaving the game while a flush waits in the queue: the next game's
// increment schedules a flush of its own, the first of the two publishes
// the new game's values once and the one left over finds nothing to do.
TEST_F(CharStatViews, AFlushFromAGameLeftDoesNothing) {
    CCharView *hero = Monster(HERO);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(hero && victim);
    hero->QueueAttack(VICTIM, false);
    hero->QueueImpactWait();
    CharCliOnStatIncrement(2, 4);
    CharCliLeaveGame();
    CharCliOnStatIncrement(3, 5);
    EXPECT_EQ(CharActionSequenceCount(), 4u) << "the attack, its wait and two flushes";
    for (u32 frame = 0; CharActionSequenceCount() && frame < 600; ++frame)
        Step();
    EXPECT_EQ(CharActionSequenceCount(), 0u);
    EXPECT_EQ(CharCliGetStat(2), 0u) << "gone with the game";
    EXPECT_EQ(CharCliGetStat(3), 5u);
    EXPECT_EQ(s_stats, (std::vector<u32>{3}));
    EXPECT_EQ(CharCliGetContext()->pendingStat, 0u);
}

} // namespace stats_views_test
