// The character action queue, through the view's operations on the
// stepped clock (frames of 1/60 s): attacks timed to their interval, the
// preparation of a slow attack against the speed-up of a fast one, the
// off-hand's earlier impact and second strike, an attack before the
// server told the attack speed, skill activations and casts (short ones
// without an animation), looping emotes, interruptions, waiting actions
// released by their triggers, the global callbacks, a queue that falls
// behind and the death that waits for the queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avstreak.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"

namespace avcharaction_test {

using av_test::AvModelFixture;

constexpr u32 ATTACKER = 11;
constexpr u32 VICTIM = 12;
constexpr float FRAME = 1.0f / 60;
constexpr u32 NAME_TEXT = 4321;

constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_PREPARE = 0x3712868a;      // 35 (and the alert idle 3)
constexpr u32 KEY_ATTACK = 0x337c96c1;       // 41
constexpr u32 KEY_OFF_HAND = 0x3001dcfe;     // 42
constexpr u32 KEY_STRONG = 0x3011e7b1;       // 43
constexpr u32 KEY_CAST_PREPARE = 0x30321b82; // 36, on oneself
constexpr u32 KEY_CAST_SELF = 0x305009be;    // 50, on oneself up to 1.5 s
constexpr u32 KEY_CAST_QUICK = 0x37306e37;   // 52, up to 0.667 s
constexpr u32 KEY_EMOTE = 0x4a11c0de;
constexpr u32 KEY_GESTURE = 0x35b1c59c; // 33, the pick-up

// The impact events of the sequences.
constexpr float ATTACK_IMPACT = 0.3f;
constexpr float OFF_HAND_IMPACT = 0.6f;
constexpr float STRONG_IMPACT = 0.2f, STRONG_SECOND = 0.6f;
constexpr float CAST_IMPACT = 0.2f;
constexpr float GESTURE_IMPACT = 0.4f;

constexpr u32 SKILL_SPELL = 1;   // type 3, 1 s activation
constexpr u32 SKILL_ATTACK = 13; // type 14 (an attack skill), no activation time

struct SkillHeard {
    u32 msgId, agent, skill;
    float impact, duration;
};

class CharAction : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        const std::vector<MwCharSequence> sequences = {
            Seq(KEY_IDLE, 'u', 2),
            Seq(KEY_PREPARE, 'u', 1),
            Seq(KEY_ATTACK, 'u', 1, {{ATTACK_IMPACT, 1}}),
            Seq(KEY_OFF_HAND, 'u', 1, {{OFF_HAND_IMPACT, 1}}),
            Seq(KEY_STRONG, 'u', 1, {{STRONG_IMPACT, 1}, {STRONG_SECOND, 21}}),
            Seq(KEY_CAST_PREPARE, 'u', 1),
            Seq(KEY_CAST_SELF, 'u', 1, {{CAST_IMPACT, 1}}),
            Seq(KEY_CAST_QUICK, 'u', 1, {{CAST_IMPACT, 1}}),
            Seq(KEY_GESTURE, 'u', 1, {{GESTURE_IMPACT, 1}}),
            Raw(KEY_EMOTE, 1),
        };
        StoreMonster(sequences);
        WithWorld();
        // The items the tests equip: a sword and an off-hand item.
        item_test::Reset();
        for (u32 item : {5u, 6u})
            item_test::Set(item, ItemData{0, 2, 0, 0, 0, 0});
        item_test::Set(77, ItemData{0, 24, 0, 0, 0, 0});
        s_skills.clear();
        m_skillListener = FrameCreate(0, 0, 1, ListenSkills, nullptr, nullptr);
        for (u32 msgId : {UI_MSG_SKILL_FINISHED, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_ACTIVATED})
            FrameSubscribe(m_skillListener, msgId);
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        FrameDestroy(m_skillListener);
        AvModelFixture::TearDown();
        item_test::Reset();
    }

    // A monster of its own class, drawn once (streaks need that), with the
    // attack speed the server would tell (interval 0: not told yet).
    CCharView *Monster(u32 agent, float interval = 1.0f) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        // Names are coded text, as the server sends them.
        const std::u16string name = TextEncodeId(NAME_TEXT);
        CharCliOnMonsterClass(agent, look, name.c_str());
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + agent, 300 + 50 * (float)agent, 50) != 1)
            return nullptr;
        CCharView *view = View(agent);
        if (!view || !view->m_animSet)
            return nullptr;
        CArray<HGrModel> models;
        view->AnimateAndCollect(false, 0, &models);
        view->m_attackInterval = interval;
        return view;
    }
    // One frame: the views' update and their drawing pass; whether a
    // streak was drawn.
    static bool Step(float seconds = FRAME) {
        AvUpdate(seconds);
        CArray<HGrModel> models;
        u32 first, count;
        const bool streak = AvCollectModels(seconds, &models, &first, &count) != 0;
        s_effects = models.Count() - first - count;
        return streak;
    }
    // The models drawn after the views' own in the last step: projectiles
    // and streaks.
    static inline u32 s_effects = 0;
    static float Clock() { return (float)AvTriggerGetClock(); }
    static u32 Id(u32 key) { return MwLetteredSequenceId(key, 'u'); }
    // Seconds from now to the first trigger of the type; -1 for none.
    static float Due(CCharView *view, u32 type) {
        const IAgentView::CTrigger *t = view->FindTrigger(type);
        return t ? t->Time() - Clock() : -1.0f;
    }
    static u32 Count(CCharView *view, u32 type) {
        u32 n = 0;
        for (IAgentView::CTrigger *t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            n += t->m_type == type;
        return n;
    }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        return text.m_data;
    }
    static bool Traced(const std::string &note) { return Trace().find(note) != std::string::npos; }
    // Steps until the view's waiting actions are released; returns the
    // clock of that frame (or -1 after ten seconds).
    float StepUntilReleased(CCharView *view) {
        for (u32 frame = 0; frame < 600; ++frame) {
            Step();
            if (!view->m_actionSidelineQueue.Head() && !view->m_actionQueue.Head())
                return Clock();
        }
        return -1;
    }

    static std::vector<SkillHeard> s_skills;

private:
    static int ListenSkills(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        const CharSkillMsg *m = (const CharSkillMsg *)msg;
        SkillHeard h = {hdr.msgId, m->agent, m->skill, 0, 0};
        if (hdr.msgId == UI_MSG_SKILL_ACTIVATED) {
            h.impact = m->impact;
            h.duration = m->duration;
        }
        s_skills.push_back(h);
        return 0;
    }
    FrameId m_skillListener = 0;
};

std::vector<SkillHeard> CharAction::s_skills;

// The attack's wanted impact is half its interval. A sequence whose own
// impact comes at least 0.05 s earlier waits in the preparation and starts
// later through a trigger; any other is sped up (or slowed) so that its
// impact falls on time, and only then is the streak drawn with the attack.
// Before the server has told the attack speed the attack plays at the
// sequence's own speed.
TEST_F(CharAction, AnAttackIsPreparedOrSpedUpSoThatItsImpactFallsOnTime) {
    struct Row {
        const char *what;
        float interval;
        bool prepared;
        float hit; // the impact, seconds after the attack starts
    };
    const Row rows[] = {
        {"fast: sped up", 0.5f, false, 0.25f},
        {"slower, within 0.05 s of the sequence's impact: slowed", 0.68f, false, 0.34f},
        {"just beyond 0.05 s: prepared", 0.72f, true, 0.36f},
        {"slow: prepared", 2.0f, true, 1.0f},
        {"no attack speed told yet: the sequence's own speed", 0.0f, false, ATTACK_IMPACT},
    };
    u32 agent = ATTACKER;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharView *view = Monster(agent, row.interval);
        CCharView *victim = Monster(agent + 1);
        ASSERT_TRUE(view && victim);
        agent += 2;
        CallTraceEnable(true);
        // The streaks of the rows before are gone.
        AvStreakShutdown();
        view->QueueAttack(victim->m_agentId, false);
        view->QueueImpactWait();
        bool streak = Step();
        EXPECT_EQ(view->m_animFlags & CHAR_ANIM_QUEUE_BLOCKED, (u32)CHAR_ANIM_QUEUE_BLOCKED) << "the wait holds";
        EXPECT_NE(victim->m_viewFlags & CHAR_VIEW_COMBAT, 0u) << "the target is alerted";
        EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT), row.hit, 1e-4);
        EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT_LEAD), row.hit - 0.05f, 1e-4);
        EXPECT_NEAR(Due(view, CHAR_TRIGGER_SWING), row.hit - 0.1f, 1e-4);
        EXPECT_EQ(Due(view, CHAR_TRIGGER_SECOND_STRIKE), -1.0f) << "a main-hand attack strikes once";
        if (row.prepared) {
            EXPECT_EQ(view->m_animation, 35u);
            EXPECT_EQ(view->m_seqId, Id(KEY_PREPARE));
            EXPECT_NEAR(Due(view, CHAR_TRIGGER_ATTACK_START), row.hit - ATTACK_IMPACT, 1e-4);
            EXPECT_NE(view->m_animFlags & CHAR_ANIM_PENDING_ATTACK, 0u);
            EXPECT_FALSE(streak) << "no streak with the preparation";
            // The attack's sequence starts at its own speed when the
            // trigger comes, its streak lasting until the impact.
            while (view->m_animation == 35u)
                streak = Step();
            EXPECT_EQ(view->m_animation, 41u);
            EXPECT_EQ(view->m_seqId, Id(KEY_ATTACK));
            EXPECT_FLOAT_EQ(view->m_animScale, 1.0f);
            EXPECT_TRUE(streak) << "the weapon's streak";
        } else {
            EXPECT_EQ(view->m_animation, 41u);
            EXPECT_EQ(view->m_seqId, Id(KEY_ATTACK));
            EXPECT_NEAR(view->m_animScale, ATTACK_IMPACT / row.hit, 1e-4) << "the impact lands at the wanted time";
            EXPECT_EQ(view->FindTrigger(CHAR_TRIGGER_ATTACK_START), nullptr);
            EXPECT_TRUE(streak) << "the weapon's streak";
        }
        // The waiting action is released in the first frame that reaches
        // the impact.
        const float impactAt = view->FindTrigger(CHAR_TRIGGER_IMPACT)->Time();
        const float released = StepUntilReleased(view);
        EXPECT_GE(released, impactAt);
        EXPECT_LT(released - impactAt, FRAME);
        EXPECT_EQ(view->m_animFlags & CHAR_ANIM_QUEUE_BLOCKED, 0u);
        EXPECT_EQ(view->m_attackStreak, 0);
    }
}

// The off-hand attacks with animation 42 over an interval 1.25 times longer
// and strikes at 0.4 of it; without a second strike of its sequence it
// strikes again 0.3 of the interval after the first. The off-hand flag is
// used by one attack only. A sequence's own second strike moves with the
// preparation's delay.
TEST_F(CharAction, TheOffHandStrikesEarlierAndTwice) {
    CCharView *view = Monster(ATTACKER, 0.8f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    CharActionSetNextOffHand();
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    view->QueueSecondStrikeWait();
    Step();
    const float interval = 0.8f * 1.25f, hit = 0.4f * interval;
    EXPECT_EQ(view->m_animation, 42u);
    EXPECT_EQ(view->m_seqId, Id(KEY_OFF_HAND));
    EXPECT_NEAR(view->m_animScale, OFF_HAND_IMPACT / hit, 1e-4) << "sped up: its impact at 0.6 s comes late";
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT), hit, 1e-4);
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_SECOND_STRIKE), hit + 0.3f * interval, 1e-4)
        << "0.3 of the interval after the first, whatever the speed-up";
    EXPECT_EQ(Count(view, CHAR_TRIGGER_SWING), 2u) << "a swing before each strike";
    ASSERT_EQ(view->m_triggerList.Head() != nullptr, true);
    // Both waits hang on their triggers; the first strike releases the
    // first, the second strike the second.
    const float second = view->FindTrigger(CHAR_TRIGGER_SECOND_STRIKE)->Time();
    const float released = StepUntilReleased(view);
    EXPECT_GE(released, second);
    EXPECT_LT(released - second, FRAME);

    // The next attack is the main hand's.
    Step(2.0f);
    view->m_attackInterval = 0.6f;
    view->QueueAttack(VICTIM, false);
    Step();
    EXPECT_EQ(view->m_animation, 44u) << "the main hand's attack of the stance the first attack left";
    EXPECT_EQ(Due(view, CHAR_TRIGGER_SECOND_STRIKE), -1.0f);

    // A strong attack whose sequence has its own second strike: prepared
    // (its impact at 0.2 s is early for 0.5 s), both strikes move by the
    // delay.
    Step(2.0f);
    view->m_attackInterval = 1.0f;
    view->QueueAttack(VICTIM, true);
    Step();
    EXPECT_EQ(view->m_animation, 35u);
    const float d = 0.5f - STRONG_IMPACT;
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_ATTACK_START), d, 1e-4);
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_SECOND_STRIKE), STRONG_SECOND + d, 1e-4);
    while (view->m_animation == 35u)
        Step();
    EXPECT_EQ(view->m_animation, 43u);
}

// An interruption ends the attack's animation and drops its triggers, but
// a trigger that an action still waits for stays: the second strike's wait
// is released at its time.
TEST_F(CharAction, AnInterruptionKeepsTheTriggersActionsWaitFor) {
    CCharView *view = Monster(ATTACKER, 2.0f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    // A projectile in hand, as an attack's release leaves it.
    view->AddLink(CHAR_LINK_PROJECTILE, 0, CHAR_FILE_RELEASE, 1.0f, CHAR_LINK_UNLOADED);
    ASSERT_NE(view->m_linkList.Head(), nullptr);
    view->QueueAttack(VICTIM, false);
    view->QueueAttackInterrupt();
    Step();
    EXPECT_NE(view->m_animation, 35u);
    EXPECT_NE(view->m_animation, 41u);
    for (u32 type : {CHAR_TRIGGER_ATTACK_START, CHAR_TRIGGER_SWING, CHAR_TRIGGER_IMPACT_LEAD, CHAR_TRIGGER_IMPACT})
        EXPECT_EQ(view->FindTrigger(type), nullptr) << type;
    EXPECT_EQ(view->m_animFlags & CHAR_ANIM_PENDING_ATTACK, 0u);
    EXPECT_EQ(view->m_linkList.Head(), nullptr) << "the projectile in hand went at once";

    Step(2.0f);
    CharActionSetNextOffHand();
    view->m_attackInterval = 0.8f;
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    view->QueueSecondStrikeWait();
    view->QueueAttackInterrupt();
    Step();
    ASSERT_NE(view->FindTrigger(CHAR_TRIGGER_SECOND_STRIKE), nullptr);
    const float second = view->FindTrigger(CHAR_TRIGGER_SECOND_STRIKE)->Time();
    // The impact opens the queue: the interruption plays, the second
    // strike keeps its waiting action.
    while (view->FindTrigger(CHAR_TRIGGER_IMPACT))
        Step();
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr) << "the interruption has played";
    ASSERT_NE(view->FindTrigger(CHAR_TRIGGER_SECOND_STRIKE), nullptr);
    EXPECT_FLOAT_EQ(view->FindTrigger(CHAR_TRIGGER_SECOND_STRIKE)->Time(), second);
    EXPECT_NE(view->m_actionSidelineQueue.Head(), nullptr);
    const float released = StepUntilReleased(view);
    EXPECT_GE(released, second);
}

// A skill activation of an attack skill plays as an attack timed to the
// attack interval (the skill has no activation time) and tells the
// interface the impact and the animation's length; the skill's end is
// announced when its wait is released at the impact. An interrupted skill
// announces that instead.
TEST_F(CharAction, ASkillAttackAnnouncesItsTimesAndItsEnd) {
    CCharView *view = Monster(ATTACKER, 0.5f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    ASSERT_EQ(ConstSkillGetData(SKILL_ATTACK)->type, 14u);
    view->QueueSkillAttack(VICTIM, SKILL_ATTACK);
    view->QueueSkillImpactWait();
    Step();
    EXPECT_EQ(view->m_animation, 45u);
    EXPECT_EQ(view->m_seqId, Id(KEY_ATTACK)) << "no key of its own: the attack's";
    EXPECT_EQ(view->m_activeSkill, SKILL_ATTACK);
    ASSERT_EQ(s_skills.size(), 1u);
    EXPECT_EQ(s_skills[0].msgId, UI_MSG_SKILL_ACTIVATED);
    EXPECT_EQ(s_skills[0].agent, ATTACKER);
    EXPECT_EQ(s_skills[0].skill, SKILL_ATTACK);
    EXPECT_NEAR(s_skills[0].impact, 0.25f, 1e-5);
    EXPECT_NEAR(s_skills[0].duration, 0.25f / ATTACK_IMPACT, 1e-4) << "sped up: the impact at 0.3 s comes late";
    StepUntilReleased(view);
    ASSERT_EQ(s_skills.size(), 2u);
    EXPECT_EQ(s_skills[1].msgId, UI_MSG_SKILL_FINISHED);
    EXPECT_EQ(s_skills[1].skill, SKILL_ATTACK);
    EXPECT_EQ(view->m_activeSkill, 0);

    Step(2.0f);
    s_pending.clear();
    view->QueueSkillAttack(VICTIM, SKILL_ATTACK);
    view->QueueSkillInterrupt();
    Step();
    ASSERT_EQ(s_skills.size(), 4u);
    EXPECT_EQ(s_skills[3].msgId, UI_MSG_SKILL_INTERRUPTED);
    EXPECT_EQ(s_skills[3].skill, SKILL_ATTACK);
    EXPECT_EQ(view->m_activeSkill, 0);
    EXPECT_NE(view->m_animation, 45u);
    // The interruption's model, linked when it has an attach point.
    EXPECT_EQ(Pending("PendingGhost 11 22223 0 0x1 "), 1u);
}

// A cast below 0.1 s plays no animation and only schedules its impact; a
// longer one whose sequence would reach its impact too early waits in the
// preparation; one within 0.1 s of it starts at once, fitted so that its
// impact falls at the cast's end. The cast duration the server sends
// first replaces the skill's own once.
TEST_F(CharAction, CastsBelowATenthOfASecondPlayNoAnimation) {
    struct Row {
        const char *what;
        float seconds;
        bool onSelf;
        u32 anim;      // after the first frame
        float prepare; // the cast-start trigger's delay; -1 none
        float scale;
    };
    const Row rows[] = {
        {"0.05 s", 0.05f, true, CHAR_ANIM_IDLE, -1, 1},
        {"just below 0.1 s", 0.099f, false, CHAR_ANIM_IDLE, -1, 1},
        {"1 s on oneself: prepared", 1.0f, true, 36, 1.0f - CAST_IMPACT, 1},
        {"0.25 s on another: fitted", 0.25f, false, 52, -1, CAST_IMPACT / 0.25f},
    };
    u32 agent = ATTACKER;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharView *view = Monster(agent);
        ASSERT_NE(view, nullptr);
        ++agent;
        s_skills.clear();
        view->QueueCastDuration(row.seconds);
        view->QueueCast(row.onSelf ? 0 : VICTIM, SKILL_SPELL);
        Step();
        EXPECT_EQ(view->m_animation, row.anim);
        EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT), row.seconds, 1e-4);
        EXPECT_NEAR(Due(view, CHAR_TRIGGER_CAST_START), row.prepare, 1e-4);
        EXPECT_NEAR(view->m_animScale, row.scale, 1e-4);
        EXPECT_EQ(CharActionGetNextCastDuration(), std::numeric_limits<float>::infinity()) << "used once";
        ASSERT_EQ(s_skills.size(), 1u);
        EXPECT_EQ(s_skills[0].skill, SKILL_SPELL);
        EXPECT_FLOAT_EQ(s_skills[0].impact, row.seconds);
        EXPECT_FLOAT_EQ(s_skills[0].duration, row.seconds);
        if (row.prepare > 0) {
            while (view->m_animation == 36u)
                Step();
            EXPECT_EQ(view->m_animation, 50u);
            EXPECT_EQ(view->m_seqId, Id(KEY_CAST_SELF));
        }
    }
    // Without a duration sent the skill's own 1 s counts.
    CCharView *view = Monster(agent);
    ASSERT_NE(view, nullptr);
    view->QueueCast(agent, SKILL_SPELL);
    Step();
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT), 1.0f, 1e-4);
    EXPECT_EQ(view->m_animation, 36u) << "a cast on the caster itself is one on oneself";
}

// Emotes play only over animations of at most their priority. A looping
// emote flagged 0x8 whose key already plays completes without restarting
// it; without the flag the loop starts again.
TEST_F(CharAction, ALoopingEmoteAlreadyPlayingIsNotRestarted) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_NE(view, nullptr);
    view->QueueEmote(KEY_EMOTE, 0x10, 0);
    AvUpdate(FRAME);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_EMOTE_LOOP);
    EXPECT_EQ(view->m_seqId, KEY_EMOTE);
    EXPECT_NE(view->m_viewFlags & CHAR_VIEW_SEQ_RESTART, 0u);
    Step();

    view->QueueEmote(KEY_EMOTE, 0x18, 0);
    AvUpdate(FRAME);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_EMOTE_LOOP);
    EXPECT_EQ(view->m_viewFlags & (CHAR_VIEW_SEQ_RESTART | CHAR_VIEW_SEQ_CHANGED), 0u) << "left playing";
    Step();

    view->QueueEmote(KEY_EMOTE, 0x10, 0);
    AvUpdate(FRAME);
    EXPECT_NE(view->m_viewFlags & CHAR_VIEW_SEQ_RESTART, 0u) << "without 0x8 the loop restarts";
    Step();

    // A one-shot emote; an emote during an attack does nothing.
    view->QueueEmote(KEY_EMOTE, 0, 0);
    Step();
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_EMOTE_ONCE);
    view->m_attackInterval = 0;
    view->QueueAttack(0, false);
    view->QueueEmote(KEY_EMOTE, 0x10, 0);
    Step();
    EXPECT_EQ(view->m_animation, 41u);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
}

int s_called;
void Called() {
    ++s_called;
}

// A global callback runs at once when no action is queued anywhere, else
// once every action queued before it has completed or left the sequence.
TEST_F(CharAction, GlobalCallbacksWaitForTheActionsQueuedBeforeThem) {
    CCharView *view = Monster(ATTACKER, 1.0f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    s_called = 0;
    QueueGlobalCallback(Called);
    EXPECT_EQ(s_called, 1);

    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    QueueGlobalCallback(Called);
    EXPECT_EQ(CharActionSequenceCount(), 3u);
    Step();
    EXPECT_EQ(s_called, 1) << "the wait is sidelined but stays in the sequence";
    while (view->m_actionSidelineQueue.Head()) {
        EXPECT_EQ(s_called, 1);
        Step();
    }
    EXPECT_EQ(s_called, 2);
    EXPECT_EQ(CharActionSequenceCount(), 0u);

    // A landing wait leaves the sequence when it is played.
    view->QueueLanding(77, 0);
    QueueGlobalCallback(Called);
    EXPECT_EQ(s_called, 2);
    AvUpdate(FRAME);
    EXPECT_EQ(s_called, 3);
    EXPECT_NE(view->m_actionSidelineQueue.Head(), nullptr) << "still waiting for its landing";
    Step();
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
}

// A queue blocked for more than 6 s is logged and played on; its waiting
// triggers fire at once. Past 30 s on the clock, the manager flushes every
// character view when the sequence's oldest action is more than 5 s old.
TEST_F(CharAction, AQueueThatFallsBehindCatchesUp) {
    CCharView *view = Monster(ATTACKER, 20.0f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    view->QueueEquip(0, 5);
    Step();
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_IMPACT), 10.0f, 1e-3);
    Step(5.9f);
    EXPECT_NE(view->m_actionQueue.Head(), nullptr) << "waiting";
    EXPECT_NE(view->m_animFlags & CHAR_ANIM_QUEUE_BLOCKED, 0u);
    EXPECT_EQ(view->m_mainHandItem, 0u);
    Step(0.1f);
    EXPECT_EQ(view->m_mainHandItem, 5u);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(view->FindTrigger(CHAR_TRIGGER_IMPACT), nullptr) << "fired early";
    EXPECT_FALSE(LoggedLine("Sequence queue congestion")) << "not before 30 s";

    Step(30.0f);
    Logged().clear();
    EXPECT_FALSE(ActionSequenceCongested());
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    view->QueueEquip(0, 6);
    Step();
    Step(4.9f);
    EXPECT_FALSE(ActionSequenceCongested());
    Step(0.2f);
    EXPECT_TRUE(LoggedLine("Sequence queue congestion")) << "flushed before the view's own limit";
    EXPECT_EQ(view->m_mainHandItem, 6u);
    EXPECT_EQ(CharActionSequenceCount(), 0u);
}

// A death waits for the queue: once the view's update reaches it, every
// action completes, the character lies dead and the dying animation plays.
TEST_F(CharAction, TheDeathPlaysOnceTheQueueAllows) {
    CCharView *view = Monster(ATTACKER, 2.0f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    s_called = 0;
    view->QueueAttack(VICTIM, false);
    view->QueueImpactWait();
    view->QueueEquip(0, 5);
    QueueGlobalCallback(Called);
    Step();
    view->m_viewFlags |= CHAR_VIEW_DEATH_PENDING;
    Step();
    EXPECT_NE(view->m_viewFlags & CHAR_VIEW_DEAD, 0u);
    EXPECT_EQ(view->m_viewFlags & CHAR_VIEW_DEATH_PENDING, 0u);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_DYING);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(view->m_mainHandItem, 5u) << "the queued actions played out";
    EXPECT_EQ(s_called, 1);
}

// A projectile waits for the attack's impact to leave the hand; the
// landing wait queued after it binds to the landing of the same key, which
// comes the flight time later.
TEST_F(CharAction, AProjectileFliesAtTheImpactAndItsLandingReleasesTheWait) {
    CCharView *view = Monster(ATTACKER, 1.0f);
    CCharView *victim = Monster(VICTIM);
    ASSERT_TRUE(view && victim);
    view->m_attackInterval = 0.5f;
    view->QueueAttack(VICTIM, false);
    // Effect 2's model file (none in the archive: the placeholder flies).
    view->QueueProjectile({victim->m_position.x, victim->m_position.y}, 0, 0.75f, 2, 42);
    view->QueueLanding(42, 0);
    EXPECT_EQ(CharActionGetLastCode(), (u32)CHAR_ACTION_LANDING);
    EXPECT_EQ(CharActionGetLastAgent(), ATTACKER);
    EXPECT_EQ(CharActionFindLast(), view->m_actionQueue.Tail()) << "effects would bind to the landing";
    Step();
    ASSERT_NE(view->FindTrigger(CHAR_TRIGGER_IMPACT), nullptr);
    const float impact = view->FindTrigger(CHAR_TRIGGER_IMPACT)->Time();
    EXPECT_EQ(view->m_actionQueue.Head()->m_code, (u32)CHAR_ACTION_LANDING) << "held behind the launch";
    // The attack's own streak aside, nothing flies before the impact.
    AvStreakShutdown();
    Step();
    EXPECT_EQ(s_effects, 0u);
    while (view->FindTrigger(CHAR_TRIGGER_IMPACT))
        Step();
    EXPECT_GT(s_effects, 0u) << "the projectile flies";
    ASSERT_NE(view->FindTrigger(CHAR_TRIGGER_LANDING), nullptr);
    EXPECT_EQ(view->FindTrigger(CHAR_TRIGGER_LANDING)->m_value, 42u);
    EXPECT_NEAR(view->FindTrigger(CHAR_TRIGGER_LANDING)->Time() - impact, 0.75f, FRAME);
    EXPECT_EQ(view->FindTrigger(CHAR_TRIGGER_LANDING)->m_actions.Head(), view->m_actionSidelineQueue.Head())
        << "the landing wait hangs on the launch's landing";
    const float landing = view->FindTrigger(CHAR_TRIGGER_LANDING)->Time();
    const float released = StepUntilReleased(view);
    EXPECT_GE(released, landing);
    EXPECT_LT(released - landing, FRAME);
    Step();
    EXPECT_EQ(s_effects, 0u) << "landed";

    // The mannequin's landings (of gadgets' projectiles) complete by key.
    CCharView *mannequin = (CCharView *)AvGetMannequin();
    ASSERT_NE(mannequin, nullptr);
    mannequin->QueueLanding(5, 0);
    mannequin->QueueLanding(6, 0);
    EXPECT_EQ(CharActionGetLastAgent(), 0u) << "agent-less";
    mannequin->CompleteLandingActions(5);
    ASSERT_NE(mannequin->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(CharActionParam(mannequin->m_actionQueue.Head(), 0), 6u);
    mannequin->CompleteLandingActions(6);
    EXPECT_EQ(mannequin->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(CharActionSequenceCount(), 0u);
}

// The gestures start the level effect of their table; equipment, pick-ups
// and composite changes go to the held items, the item views and the
// composite.
TEST_F(CharAction, GesturesStartTheirLevelEffects) {
    CCharView *view = Monster(ATTACKER);
    ASSERT_NE(view, nullptr);
    struct Row {
        u32 code, level, file; // file 0: none
    };
    const Row rows[] = {
        {7, 0, 143808},  {7, 5, 143808},  {7, 6, 143811}, {7, 9, 151825}, {7, 12, 157995},
        {7, 15, 345363}, {7, 99, 345363}, {8, 0, 0},      {8, 1, 344776}, {8, 12, 344825},
        {8, 13, 344825}, {6, 0, 0},       {6, 1, 352171}, {6, 2, 352174}, {6, 9, 352174},
    };
    for (const Row &row : rows) {
        s_pending.clear();
        if (row.code == 7)
            view->QueueLevelGesture(KEY_EMOTE, row.level);
        else if (row.code == 8)
            view->QueueRankGesture(KEY_EMOTE, row.level);
        else
            view->QueueProfessionGesture(0, row.level);
        Step();
        const std::string note = "PendingGhost " + std::to_string(ATTACKER) + " ";
        if (row.file) {
            EXPECT_EQ(Pending(note + std::to_string(row.file) + " "), 1u) << row.code << " " << row.level;
        } else {
            EXPECT_EQ(Pending(note), 0u) << row.code << " " << row.level;
        }
        if (row.code != 6) {
            EXPECT_EQ(view->m_seqId, KEY_EMOTE);
        }
    }

    // An item this character picks up stays until the gesture's impact.
    ASSERT_NE(AddItemView(71, 100, 400), nullptr);
    AvItemPickUp(71, view->m_agentId);
    CallTraceEnable(true);
    view->QueueEquip(1, 77);
    view->QueueUnequip(0);
    view->QueueCompositeRefresh();
    view->QueuePickup(0);
    Step();
    EXPECT_EQ(view->m_offHandItem, 77u);
    EXPECT_EQ(view->m_offHandType, 24u);
    EXPECT_EQ(view->m_mainHandType, CHAR_ITEM_TYPE_NONE);
    EXPECT_EQ(view->m_animation, 33u) << "the pick-up gesture";
    EXPECT_EQ(view->m_seqId, Id(KEY_GESTURE));
    EXPECT_NEAR(Due(view, CHAR_TRIGGER_PICKUP), GESTURE_IMPACT, 1e-4) << "the item is taken at the impact";
    ASSERT_NE(ManagerFindItemAgent(71), nullptr);
    EXPECT_TRUE(ManagerFindItemAgent(71)->m_flags & AV_FLAG_ITEM_PICKUP);
    while (view->FindTrigger(CHAR_TRIGGER_PICKUP))
        Step();
    EXPECT_EQ(ManagerFindItemAgent(71), nullptr) << "the picked item goes at the impact";
    EXPECT_EQ(AvItemPickUpCount(), 0u);
}

} // namespace avcharaction_test
