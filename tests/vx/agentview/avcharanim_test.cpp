// Character animations: the movement, idle and stance choices, fitting a
// sequence to a wanted duration, what follows the end of an animation, the
// kneeling pose, idle fidgets and emotes, and the animation sets that find
// each animation's sequence for a weapon style (fallback styles and keys,
// variants, sharing and ageing).
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "base/rtl/clock.h"
#include "engine/text/text.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avutil.h"
#include "tests/vx/agentview/av_model_fixture.h"

namespace avcharanim_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
constexpr u32 MONSTER = 11;
constexpr u32 BEAST_NAME_TEXT = 555;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float FOREVER = std::numeric_limits<float>::infinity();

constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_FIDGET = 0x33e46e31;
constexpr u32 KEY_KNEEL = 0x33bbd495;
constexpr u32 KEY_ATTACK = 0x337c96c1;       // animation 41
constexpr u32 KEY_STYLE_ATTACK = 0x34d2901f; // animation 44, style only; falls back to KEY_ATTACK
constexpr u32 KEY_FALL = 0x3001eff5;
constexpr u32 KEY_LIE = 0x33e47bf0;

TEST(CharAnimDirection, StrictBoundariesAndTheSideByTheCrossProduct) {
    struct Row {
        float nx, ny;
        u32 direction;
    };
    const float c = 0.382683f, c2 = 0.92388f;
    const float s = std::sqrt(1 - c * c), s2 = std::sqrt(1 - c2 * c2);
    const Row rows[] = {
        {1, 0, 0},      {-1, 0, 4},      {0, 1, 6},       {0, -1, 2},       // ahead, behind, the two sides
        {c, s, 6},      {c, -s, 2},                                         // exactly 67.5 degrees: the side
        {-c, s, 5},     {-c, -s, 3},                                        // exactly 112.5 degrees: behind
        {c2, s2, 7},    {c2, -s2, 1},                                       // exactly 22.5 degrees: the diagonal
        {-c2, s2, 5},   {-c2, -s2, 3},                                      // exactly 157.5 degrees
        {0.7f, 0.7f, 7}, {-0.7f, -0.7f, 3},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CharAnimDirection(1, 0, row.nx, row.ny), row.direction) << row.nx << ", " << row.ny;
}

class CharAnim : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter(Everyday());
        StoreMonster(Everyday());
        WithWorld();
    }
    // Idle, fidget, kneel, attacks, falling and lying in style u; the idle
    // a 2-second sequence, everything else 1 second.
    static std::vector<MwCharSequence> Everyday() {
        return {Seq(KEY_IDLE, 'u', 2), Seq(KEY_FIDGET, 'u', 1), Seq(KEY_KNEEL, 'u', 1), Seq(KEY_ATTACK, 'u', 1),
                Seq(KEY_FALL, 'u', 1), Seq(KEY_LIE, 'u', 1)};
    }
    CCharView *Player() {
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        if (Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500) != 1)
            return nullptr;
        return View(AGENT);
    }
    // A monster of its own class (0, 1, ...) with the class flags.
    CCharView *Monster(u32 classFlags, u32 agent = MONSTER, u32 colorWord = 0) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        look[2] = colorWord;
        look[4] = classFlags;
        const u32 index = agent - MONSTER;
        // Names are coded text, as the server sends them.
        CharCliOnMonsterClass(index, look, TextEncodeId(BEAST_NAME_TEXT));
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + index, 300, 50) != 1)
            return nullptr;
        return View(agent);
    }
    static u32 Id(u32 key, char letter) { return MwLetteredSequenceId(key, letter); }
    static i32 First(CCharView *view, u32 id) {
        u32 count, first;
        ModelFindSequences(view->m_model, id, &count, &first);
        return count ? (i32)first : -1;
    }
};

TEST_F(CharAnim, ANewCharacterStandsInItsIdleOnItsRealModel) {
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_animSet, nullptr);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);
    EXPECT_EQ(view->m_seqId, Id(KEY_IDLE, 'u'));
    EXPECT_EQ(view->m_seqIndex, First(view, Id(KEY_IDLE, 'u')));
    EXPECT_FLOAT_EQ(view->m_seqDuration, 2.0f);
    // The model hears of it at the next frame, with the sequence's end
    // scheduled.
    CArray<HGrModel> models;
    view->AnimateAndCollect(false, 0, &models);
    u32 played = 99, flags = 0;
    ASSERT_TRUE(IModelGetPlayedSequence(view->m_model, &played, &flags));
    EXPECT_EQ((i32)played, view->m_seqIndex);
    ASSERT_NE(view->FindTrigger(CHAR_TRIGGER_ANIM_END), nullptr);
    EXPECT_FLOAT_EQ(view->FindTrigger(CHAR_TRIGGER_ANIM_END)->Time() - (float)AvTriggerGetClock(), 2.0f);
    EXPECT_NE(view->m_animFlags & CHAR_ANIM_PENDING_END, 0u);
    EXPECT_NE(view->FindTrigger(CHAR_TRIGGER_IDLE), nullptr) << "the first fidget is armed";
}

// Byte 3 of a monster's colour word is its size in percent: 0 is full size
// (the view refuses a scale of 0), and sizes of 5% and less are raised.
TEST_F(CharAnim, AMonsterIsSizedByItsColourWord) {
    const struct {
        u32 percent;
        float scale;
        bool logged;
    } rows[] = {{0, 1.0f, false}, {100, 1.0f, false}, {50, 0.5f, false}, {250, 2.5f, false}, {3, 0.06f, true}};
    u32 agent = MONSTER;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.percent);
        Logged().clear();
        CCharView *view = Monster(0, agent++, row.percent << 24);
        ASSERT_NE(view, nullptr);
        EXPECT_FLOAT_EQ(view->m_scale, row.scale);
        EXPECT_FLOAT_EQ(ModelGetScale(view->m_model), row.scale);
        EXPECT_EQ(LoggedLine("drawn at 6%"), row.logged);
    }
}

TEST_F(CharAnim, MovementRowsBySpeedKindStanceAndStatus) {
    CCharView *player = Player();
    CCharView *monster = Monster(0);
    ASSERT_TRUE(player && monster);
    struct Row {
        const char *what;
        bool isPlayer;
        float speed; // straight ahead
        bool alert;
        u32 status;
        u32 anim;
    };
    const float run = std::sqrt(99225.0f), fast = 150.0f;
    const Row rows[] = {
        {"player running", true, run, false, 0, 30},
        {"monster at a player's run", false, run, false, 0, 24},
        {"monster at a player's run, alert", false, run, true, 0, 21},
        {"player just below running", true, run - 0.01f, false, 0, 24},
        {"fast", false, fast, false, 0, 24},
        {"slower", false, fast - 0.01f, false, 0, 17},
        {"status 0x8 whatever the speed", true, run, false, 0x8, 29},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharView *view = row.isPlayer ? player : monster;
        view->m_facing = {1, 0};
        view->m_velocity = {row.speed, 0, 0};
        view->m_viewFlags = row.alert ? view->m_viewFlags | CHAR_VIEW_COMBAT : view->m_viewFlags & ~CHAR_VIEW_COMBAT;
        view->m_dataVisible.status = row.status;
        EXPECT_EQ(view->ChooseMovementAnimation(), row.anim);
    }
    // Standing still: turning on the spot, or nothing.
    monster->m_velocity = {0, 0, 0};
    monster->m_dataVisible.status = 0;
    EXPECT_EQ(monster->ChooseMovementAnimation(), CHAR_ANIM_NONE);
    monster->m_flags |= AV_FLAG_TURN_POSITIVE;
    EXPECT_EQ(monster->ChooseMovementAnimation(), (u32)CHAR_ANIM_TURN_POSITIVE);
    monster->m_flags = (monster->m_flags & ~AV_FLAG_TURN_POSITIVE) | AV_FLAG_TURN_NEGATIVE;
    EXPECT_EQ(monster->ChooseMovementAnimation(), (u32)CHAR_ANIM_TURN_NEGATIVE);
}

TEST_F(CharAnim, IdlesByStatusLifeAndStance) {
    CCharView *view = Monster(0);
    ASSERT_NE(view, nullptr);
    struct Row {
        u32 viewFlags, status;
        std::set<u32> anims;
    };
    const Row rows[] = {
        {CHAR_VIEW_DEAD, 0x4000, {61}}, {0, 0x4000 | 0x2000, {0}}, {0, 0x2000, {1}},
        {CHAR_VIEW_COMBAT, 0, {3, 7}},  {0, 0, {2}},
    };
    for (const Row &row : rows) {
        view->m_viewFlags = (view->m_viewFlags & ~(CHAR_VIEW_DEAD | CHAR_VIEW_COMBAT)) | row.viewFlags;
        view->m_dataVisible.status = row.status;
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(row.anims.count(view->ChooseIdleAnimation())) << row.viewFlags << " " << row.status;
    }
    // A restless class (flag 0x8000) sometimes stands alert out of combat.
    CCharView *restless = Monster(0x8000, MONSTER + 1);
    ASSERT_NE(restless, nullptr);
    std::set<u32> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(restless->ChooseIdleAnimation());
    EXPECT_EQ(seen, (std::set<u32>{2, 3, 7}));
}

TEST_F(CharAnim, AWantedDurationSetsTheSpeedUpToFiftyTimes) {
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    const i32 attack = First(view, Id(KEY_ATTACK, 'u'));
    struct Row {
        float wanted, scale;
    };
    // Faster than fifty times is refused: the sequence plays at its own
    // speed.
    const Row rows[] = {{FOREVER, 1}, {0.5f, 2}, {2, 0.5f}, {0.02f, 50}, {0.019f, 1}};
    for (const Row &row : rows) {
        view->StartAnimation(41, Id(KEY_ATTACK, 'u'), attack, row.wanted);
        EXPECT_FLOAT_EQ(view->m_animScale, row.scale) << row.wanted;
    }
    // The end trigger follows the scaled length.
    view->StartAnimation(41, Id(KEY_ATTACK, 'u'), attack, 0.25f);
    CArray<HGrModel> models;
    view->AnimateAndCollect(false, 0, &models);
    EXPECT_FLOAT_EQ(view->FindTrigger(CHAR_TRIGGER_ANIM_END)->Time() - (float)AvTriggerGetClock(), 0.25f);
}

TEST_F(CharAnim, HoldAndStanceBitsFollowTheAnimation) {
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    struct Step {
        u32 anim;
        u32 set, clear;
    };
    const Step steps[] = {
        {35, CHAR_ANIM_STANCE, 0},                          // preparing an attack enters the stance
        {3, CHAR_ANIM_STANCE, 0},                           // the alert idle keeps it
        {36, CHAR_ANIM_CASTING, CHAR_ANIM_STANCE},          // a cast holds 0x1 and leaves the stance
        {55, CHAR_ANIM_KNOCKED_DOWN | CHAR_ANIM_QUEUE_BLOCKED, CHAR_ANIM_CASTING}, // the cast's bit goes
        {2, 0, CHAR_ANIM_KNOCKED_DOWN | CHAR_ANIM_QUEUE_BLOCKED},
    };
    for (const Step &step : steps) {
        view->PlayAnimation(step.anim);
        EXPECT_EQ(view->m_animation, step.anim);
        EXPECT_EQ(view->m_animFlags & step.set, step.set) << step.anim;
        EXPECT_EQ(view->m_animFlags & step.clear, 0u) << step.anim;
    }
}

TEST_F(CharAnim, WhatFollowsTheEndOfAnAnimation) {
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    AvSetFocusAgent(AGENT);
    struct Row {
        const char *what;
        u32 current, ended;
        u32 next;
    };
    const Row rows[] = {
        {"a fidget returns to its idle", 6, 6, 2},
        {"an attack's end stands alert", 41, 41, 3},
        // Falling (0x201) outranks lying (0x200): lying waits for getting up.
        {"falling ends while still falling", 56, 56, 56},
        {"falling ends after something lower", 55, 56, 57},
        {"the kneel ends in the stance", 16, 16, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        view->PlayAnimation(row.current);
        view->OnAnimationEnd(row.ended);
        if (row.next == 3)
            EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7) << view->m_animation;
        else
            EXPECT_EQ(view->m_animation, row.next);
    }
    // Dying's end tells the interface that the focus character died.
    s_heard.clear();
    view->PlayAnimation(CHAR_ANIM_DYING);
    view->OnAnimationEnd(CHAR_ANIM_DYING);
    EXPECT_EQ(HeardOf(UI_MSG_FOCUS_CHAR_DIED).size(), 1u);
}

TEST_F(CharAnim, AKneelingCharacterStandsUpWhenTheStatusClears) {
    StoreCharacter({Seq(KEY_IDLE, 'u', 2), Seq(KEY_KNEEL, 'u', 1), Raw(0xd5aa4667, 3)});
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    // With pose 2 the pose's own sequence plays.
    view->m_dataVisible.pose = 2;
    view->SetKneelPose(true);
    EXPECT_NE(view->m_viewFlags & CHAR_VIEW_KNEELING, 0u);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_KNEEL);
    EXPECT_EQ(view->m_seqId, 0xd5aa4667u);
    // Clearing the status stands up: the pose bit goes and the kneel
    // animation plays to its end, then the idle.
    view->SetKneelPose(false);
    EXPECT_EQ(view->m_viewFlags & CHAR_VIEW_KNEELING, 0u);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_KNEEL);
    EXPECT_EQ(view->m_seqId, Id(KEY_KNEEL, 'u'));
    view->OnAnimationEnd(CHAR_ANIM_KNEEL);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);
    // Kneeling again works as the first time.
    view->SetKneelPose(true);
    EXPECT_NE(view->m_viewFlags & CHAR_VIEW_KNEELING, 0u);
}

TEST_F(CharAnim, IdleFidgetsAndEmotesAndAMissingEmoteFidgets) {
    const u32 emote = MwCharacterIdleEmoteIds()[2];
    std::vector<MwCharSequence> withEmote = Everyday();
    withEmote.push_back(Raw(emote, 1));
    StoreMonster(withEmote);
    CCharView *emoter = Monster(CHAR_CLASS_FLAG_IDLE_EMOTES);
    ASSERT_NE(emoter, nullptr);
    ASSERT_EQ(emoter->m_animation, (u32)CHAR_ANIM_IDLE);
    AvTriggerFire(emoter->FindTrigger(CHAR_TRIGGER_IDLE));
    EXPECT_EQ(emoter->m_animation, (u32)CHAR_ANIM_EMOTE_ONCE);
    EXPECT_EQ(emoter->m_seqId, emote);
    EXPECT_NE(emoter->FindTrigger(CHAR_TRIGGER_IDLE), nullptr) << "re-armed";

    // The set in use offers the emote but the model shown lacks it (a
    // transformation's): the character fidgets instead.
    emoter->m_animSetTransform = emoter->m_animSet;
    emoter->m_animSet = nullptr;
    StoreMonster(Everyday(), 302099);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(302099, name);
    const MathVec3 at = emoter->m_position;
    HModel plain = ModelCreateEx(name, &at, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    emoter->SetModel(plain);
    HandleRelease(plain);
    emoter->m_animSet = AnimSetGet(emoter->m_model, true);
    emoter->PlayAnimation(CHAR_ANIM_IDLE);
    AvTriggerFire(emoter->FindTrigger(CHAR_TRIGGER_IDLE));
    EXPECT_EQ(emoter->m_animation, (u32)CHAR_ANIM_FIDGET);

    // Idles of status 0x4000 and 0x2000 have their own fidgets; the alert
    // stance has none from this trigger.
    struct Row {
        u32 idle, fidget;
    };
    CCharView *player = Player();
    ASSERT_NE(player, nullptr);
    for (const Row row : {Row{0, 4}, Row{1, 5}, Row{3, 3}}) {
        player->PlayAnimation(row.idle);
        AvTriggerFire(player->FindTrigger(CHAR_TRIGGER_IDLE));
        EXPECT_EQ(player->m_animation, row.fidget) << row.idle;
        const float delay = player->FindTrigger(CHAR_TRIGGER_IDLE)->Time() - (float)AvTriggerGetClock();
        EXPECT_TRUE(delay >= 5 && delay < 20) << "a player fidgets every 5 to 20 s: " << delay;
    }
}

TEST_F(CharAnim, TwoPendingSequenceEndsKeepTheirBitUntilTheLast) {
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    view->CancelTriggers(CHAR_TRIGGER_ANIM_END);
    EXPECT_EQ(view->m_animFlags & CHAR_ANIM_PENDING_END, 0u);
    IAgentView::CTrigger *a = view->AddTrigger(1, CHAR_TRIGGER_ANIM_END, CHAR_ANIM_IDLE, nullptr);
    view->AddTrigger(2, CHAR_TRIGGER_ANIM_END, CHAR_ANIM_IDLE, nullptr);
    AvTriggerFire(a);
    EXPECT_NE(view->m_animFlags & CHAR_ANIM_PENDING_END, 0u);
    AvTriggerFire(view->FindTrigger(CHAR_TRIGGER_ANIM_END));
    EXPECT_EQ(view->m_animFlags & CHAR_ANIM_PENDING_END, 0u);
    // A flush drops footsteps and the fidget, and fires the rest.
    view->AddTrigger(1, CHAR_TRIGGER_FOOTSTEP, 0, nullptr);
    view->FlushTriggers();
    EXPECT_EQ(view->m_triggerList.Head(), nullptr);
    EXPECT_EQ(view->m_animFlags & (CHAR_ANIM_PENDING_END | CHAR_ANIM_PENDING_FOOTSTEP), 0u);
}

TEST_F(CharAnim, ScriptedSequencesYieldOnlyToHigherPriorities) {
    StoreCharacter({Seq(KEY_IDLE, 'u', 2), Raw(0x12345678, 1), Raw(0x12345678, 1), Seq(0x30213bc4, 'u', 1)});
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->PlayScriptedSequence(0x11111111, false, 0)) << "not on the model";
    ASSERT_TRUE(view->PlayScriptedSequence(0x12345678, true, 2));
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_SCRIPTED_LOOP);
    EXPECT_EQ(view->m_seqIndex, First(view, 0x12345678) + 1) << "variant 2 of two";
    view->StopScriptedSequence();
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);
    view->PlayAnimation(CHAR_ANIM_DEAD);
    EXPECT_FALSE(view->PlayScriptedSequence(0x12345678, false, 1)) << "the dead outrank scripts";
}

// A cinematic's looping sequences end with the cinematic.
TEST_F(CharAnim, TheEndOfACinematicStopsTheScriptedSequences) {
    StoreCharacter({Seq(KEY_IDLE, 'u', 2), Raw(0x12345678, 1)});
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    AvCinematicBegin();
    ASSERT_TRUE(AvPlayScriptedSequence(AGENT, 0x12345678, true, 1));
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_SCRIPTED_LOOP);
    AvResetCharViews();
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_IDLE);
}

// --- Animation sets ------------------------------------------------------------------

TEST_F(CharAnim, LookupsFollowTheStyleOrderThenEveryStyleThenTheKeysFallbacks) {
    // Only style y has the plain idle; the attack exists in u only; the
    // style-only attack's own key exists in u only.
    StoreCharacter({Seq(KEY_IDLE, 'y', 1), Seq(KEY_ATTACK, 'u', 1), Seq(KEY_STYLE_ATTACK, 'u', 1),
                    Seq(KEY_ATTACK, 's', 1)});
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    IAgentView::CAnimSet *set = view->GetAnimSet();
    struct Row {
        const char *what;
        u32 style, anim;
        bool found;
        u32 id;
    };
    const Row rows[] = {
        {"own style", 0, 41, true, Id(KEY_ATTACK, 'u')},
        {"first fallback style (s before u)", 9, 41, true, Id(KEY_ATTACK, 's')},
        {"style y is outside style u's eight: found in the rest", 0, 2, true, Id(KEY_IDLE, 'y')},
        {"style-only in its own style", 0, 44, true, Id(KEY_STYLE_ATTACK, 'u')},
        {"style-only elsewhere: the key's fallback, any style", 1, 44, true, Id(KEY_ATTACK, 's')},
        {"missing everywhere", 0, 57, false, SEQ_KEY_NONE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (int again = 0; again < 2; ++again) { // the remembered choice answers the same
            u32 id = 0;
            i32 index = -5;
            EXPECT_EQ(AnimSetLookup(set, row.style, row.anim, &id, &index), row.found);
            EXPECT_EQ(id, row.id);
            EXPECT_EQ(index, row.found ? First(view, row.id) : 0);
        }
    }
    // A skill's own key: the style, its second and third fallbacks, then u.
    i32 index = -1;
    EXPECT_TRUE(AnimSetLookupSkill(set, 10, KEY_ATTACK, &index));
    EXPECT_EQ(index, First(view, Id(KEY_ATTACK, 'u')));
    EXPECT_FALSE(AnimSetLookupSkill(set, 10, KEY_LIE, &index));
    EXPECT_TRUE(AnimSetHasAttachPoint(set, MW_POINT_PROJECTILE));
    EXPECT_FALSE(AnimSetHasAttachPoint(set, 0x1234));
}

TEST_F(CharAnim, EveryWeaponStyleFindsItsOwnLetteredSequence) {
    std::vector<MwCharSequence> sequences;
    for (const char *letter = MW_STYLE_LETTERS; *letter; ++letter)
        sequences.push_back(Seq(KEY_ATTACK, *letter, 1));
    StoreCharacter(sequences);
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    for (u32 style = 0; style < CHAR_WEAPON_STYLES; ++style) {
        u32 id;
        i32 index;
        ASSERT_TRUE(AnimSetLookup(view->GetAnimSet(), style, 41, &id, &index));
        EXPECT_EQ(id, Id(KEY_ATTACK, MW_STYLE_LETTERS[style])) << style;
        EXPECT_EQ(AnimSetStyleLetter(style), MW_STYLE_LETTERS[style]);
    }
}

TEST_F(CharAnim, VariantsOfOneIdTakeTurnsAtRandom) {
    StoreCharacter({Seq(KEY_IDLE, 'u', 1), Seq(KEY_IDLE, 'u', 2), Seq(KEY_IDLE, 'u', 3), Seq(KEY_FIDGET, 'u', 1)});
    CCharView *view = Player();
    ASSERT_NE(view, nullptr);
    const i32 first = First(view, Id(KEY_IDLE, 'u'));
    std::set<i32> seen;
    for (int i = 0; i < 30; ++i) {
        view->OnAnimationEnd(CHAR_ANIM_IDLE); // the idle plays again: a new variant
        seen.insert(view->m_seqIndex);
    }
    EXPECT_EQ(seen, (std::set<i32>{first, first + 1, first + 2}));
}

TEST_F(CharAnim, SetsAreSharedAndKeptAMinuteAfterTheirLastUser) {
    CCharView *a = Player();
    CCharView *b = Monster(0);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->m_animSet, b->m_animSet) << "two model files";
    const u32 sets = AnimSetCount();
    IAgentView::CAnimSet *kept = b->m_animSet;
    Remove(MONSTER);
    EXPECT_EQ(AnimSetCount(), sets);
    TimeAdvance(59000);
    b = Monster(0);
    EXPECT_EQ(b->m_animSet, kept) << "requested again within a minute: the same set";
    Remove(MONSTER);
    TimeAdvance(61000);
    AnimSetRelease(AnimSetGet(a->m_model, false)); // any use ages the cache
    EXPECT_EQ(AnimSetCount(), sets - 1) << "unused for over a minute";
}

} // namespace avcharanim_test
