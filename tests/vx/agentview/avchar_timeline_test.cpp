// Timelines of what two characters show, frame by frame, when actions and
// effects are queued the way the character client queues them for the
// server's reports: an attack with its damage, a skill cast broken off, a
// knock-down and a death. Each list is compared with its reviewed golden
// file; the moments that matter most are checked besides.
#include <gtest/gtest.h>

#include "tests/vx/agentview/av_timeline.h"

namespace avchar_timeline_test {

using av_test::AvTimeline;

// Skill 1: a spell of 1 s activation.
constexpr u32 SKILL_SPELL = 1;

class CharTimeline : public AvTimeline {
protected:
    // The attacker's weapon takes 1.5 s a blow (the server's message 54):
    // the blow is wanted at 0.75 s, after the sequence's own impact at
    // 0.5 s, so the attack is prepared for a quarter of a second.
    void AttackSpeed() {
        At(0, "A attack speed 1.5 s", [] {
            View(A)->m_attackInterval = 1.5f;
            View(A)->m_attackModifier = 1.0f;
        });
    }
};

// The damage is the attack's: its number, the flash and the hit reaction
// come when the attack's impact releases the waiting action, not when the
// server's message arrives.
TEST_F(CharTimeline, AnAttackAndItsDamage) {
    Start();
    AttackSpeed();
    At(0, "A attacks V and waits for the impact; V takes a quarter of its health from A", [] {
        View(A)->QueueAttack(V, false);
        View(A)->QueueImpactWait();
        View(V)->EffectDamage(A, -0.25f, 0, 0);
    });
    Run(150);

    const int impact = FrameOf("A trigger! 6 impact");
    ASSERT_GT(impact, 40) << Text();
    EXPECT_EQ(FrameOf("V ui number -120 from A"), impact);
    EXPECT_EQ(FrameOf("V ModelAddEffect 8"), impact);
    // The hit reaction blends over the victim's stance at the impact lead,
    // 0.05 s before.
    EXPECT_EQ(FrameOf("V ModelBlendSequence"), FrameOf("A trigger! 8 impact-lead"));
    EXPECT_LT(FrameOf("V ModelBlendSequence"), impact);
    // The preparation first, the attack a quarter of a second later.
    EXPECT_EQ(FrameOf("A anim 35"), 0);
    EXPECT_EQ(FrameOf("A anim 41"), FrameOf("A trigger! 4 attack-start"));
    ExpectGolden("timeline_attack.txt");
}

// A cast of 1 s at another prepares for 0.6 s before the cast sequence's
// impact at 0.4 s; broken off after half a second it tells the interface,
// starts the interruption model and sound, and goes back to the stance; the
// cast's start and impact never come.
TEST_F(CharTimeline, ASkillCastBrokenOff) {
    Start();
    At(0, "A casts skill 1 at V", [] { View(A)->QueueCast(V, SKILL_SPELL); });
    At(30, "A's cast is broken off", [] { View(A)->QueueCastInterrupt(); });
    Run(90);

    EXPECT_EQ(FrameOf("A ui skill-activated skill 1 impact 1.000 duration 1.000"), 0) << Text();
    EXPECT_EQ(FrameOf("A anim 37"), 0);
    EXPECT_EQ(FrameOf("A ui skill-interrupted skill 1"), 30);
    EXPECT_EQ(FrameOf("A trigger- 5 cast-start"), 30);
    EXPECT_EQ(FrameOf("A trigger- 6 impact"), 30);
    EXPECT_EQ(Count("A Sound 230194 "), 1) << "the interruption sound at the caster";
    EXPECT_EQ(FrameOf("A trigger! 5"), -1);
    EXPECT_EQ(FrameOf("A ui skill-finished"), -1);
    ExpectGolden("timeline_cast_interrupted.txt");
}

// A strong blow that knocks the victim down: no hit reaction blends over
// the fall; the victim falls (0.6 s), stays down when the fall ends (lying,
// of a lower priority than falling, does not take over), gets up 1 s before
// the two seconds are over and stands in its stance when they are.
TEST_F(CharTimeline, AKnockDown) {
    Start();
    AttackSpeed();
    At(0, "A strikes V hard and waits for the impact; V takes damage and is knocked down for 2 s", [] {
        View(A)->QueueAttack(V, true);
        View(A)->QueueImpactWait();
        View(V)->EffectDamage(A, -0.1f, 0, 0);
        View(V)->EffectKnockDown(2.0f);
    });
    Run(240);

    const int impact = FrameOf("A trigger! 6 impact");
    ASSERT_GT(impact, 0) << Text();
    EXPECT_EQ(FrameOf("A anim 43"), FrameOf("A trigger! 4 attack-start"));
    EXPECT_EQ(FrameOf("V ModelBlendSequence"), -1);
    EXPECT_EQ(FrameOf("V anim 56"), impact);
    EXPECT_EQ(FrameOf("V trigger! 3 anim-end"), impact + 36);
    EXPECT_EQ(FrameOf("V anim 57"), -1);
    EXPECT_EQ(FrameOf("V anim 58"), impact + 60);
    EXPECT_TRUE(Holds(impact + 120, "V anim 3"));
    ExpectGolden("timeline_knockdown.txt");
}

// A lethal blow: the death that comes with the damage takes the hit
// reaction's animation away (the sound knows the blow was lethal); once the
// attack's impact releases both, the victim's queue is played out and it
// dies (62, 1.2 s), lying still on the dying sequence's last frame.
TEST_F(CharTimeline, ADeath) {
    Start();
    AttackSpeed();
    At(0, "A attacks V and waits for the impact; V loses all its health and dies", [] {
        View(A)->QueueAttack(V, false);
        View(A)->QueueImpactWait();
        View(V)->EffectDamage(A, -1.0f, 0, 0);
        View(V)->EffectChangeStatus(0x10);
    });
    Run(180);

    const int impact = FrameOf("A trigger! 6 impact");
    ASSERT_GT(impact, 0) << Text();
    EXPECT_EQ(FrameOf("V ModelBlendSequence"), -1);
    EXPECT_EQ(FrameOf("V Sound 78986 "), FrameOf("A trigger! 8 impact-lead")) << "the hit at the victim";
    EXPECT_EQ(FrameOf("V ui number -480 from A"), impact);
    EXPECT_EQ(FrameOf("V ui status-changed 0x10 changed 0x10"), impact);
    EXPECT_EQ(FrameOf("V anim 62"), impact);
    EXPECT_EQ(Count("V anim"), 2) << "the alert stance at the start, then the death";
    ExpectGolden("timeline_death.txt");
}

} // namespace avchar_timeline_test
