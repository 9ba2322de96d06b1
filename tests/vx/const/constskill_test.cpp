// Skill rows, scaling, skill-bar conflicts, the attribute order and the
// small tables of skills and effects.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/log.h"
#include "vx/const/const.h"

namespace constskill_test {

namespace {

// Another test file uses the same names for its counter and handler. The named namespace around
// the unnamed one keeps them apart even if both files are compiled as one unit.
int s_failuresLogged = 0;
void CountFailures(int severity, const char16_t *) {
    s_failuresLogged += severity == 2;
}

// The value runs along a line through value0 at level 0 and value15 at level 15, rounded to the
// nearest whole number: level 8 from 10 to 40 gives 10 + 30 * 8 / 15 = 26. The result is unsigned,
// so a line that falls to -20 must stop at 0 or it would wrap to a huge number.
TEST(ConstSkillTest, ScaleValueRoundsTheFifteenthsAndStopsAtZero) {
    struct Case {
        u32 level;
        i32 value0, value15;
        u32 expected;
    } cases[] = {
        {0, 10, 40, 10}, {15, 10, 40, 40}, {8, 10, 40, 26}, {15, 5, -20, 0},
        {1, 0, 10, 1},   // 10 / 15 = 0.67 rounds up
        {1, 0, 7, 0},    // 7 / 15 = 0.47 rounds down
        {7, 20, 5, 13},  // falling scale: 20 - 7
        {20, 0, 15, 20}, // levels beyond 15 go on along the line
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConstSkillScaleValue(c.level, c.value0, c.value15), c.expected)
            << c.level << " " << c.value0 << " " << c.value15;
}

TEST(ConstSkillTest, RowsSitAtTheirSkillIdAndEnergyTableIsTheQuotedOne) {
    // Lookups use the skill id directly as the row index, so one inserted or missing row would
    // shift every skill after it.
    for (u32 skill = 0; skill < CONST_SKILLS; ++skill)
        ASSERT_EQ(ConstSkillGetData(skill)->skillId, skill);
    // A skill stores an index into this table, not the cost itself. Up to 10 the two agree, but
    // index 11 means 15 and index 12 means 25.
    const i32 expected[CONST_ENERGY_COSTS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (u32 i = 0; i < CONST_ENERGY_COSTS; ++i)
        EXPECT_EQ(*ConstSkillGetEnergy(i), expected[i]);
    for (u32 type = 0; type < 30; ++type)
        EXPECT_EQ(ConstSkillTypeTest(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

// Reads the row as raw bytes and compares them with the named members, so a change of member
// order, type or padding shows up here.
TEST(ConstSkillTest, RowLayoutReadsFieldsAtTheirOffsets) {
    const ConstSkill *row = ConstSkillGetData(1);
    // The last word read starts at 156 and takes four bytes, so 160 bytes are just enough; a check
    // at a later offset needs a larger buffer.
    u8 bytes[160];
    memcpy(bytes, row, sizeof(bytes));
    auto word = [&](u32 offset) {
        u32 value;
        memcpy(&value, bytes + offset, 4);
        return value;
    };
    EXPECT_EQ(word(0), row->skillId);
    EXPECT_EQ(word(16), row->flags);
    EXPECT_EQ(bytes[40], row->profession);
    EXPECT_EQ(bytes[41], row->attribute);
    EXPECT_EQ(bytes[53], row->energyIndex);
    EXPECT_EQ(word(76), row->recharge);
    EXPECT_EQ((i32)word(92), row->scale1[0]);
    EXPECT_EQ((i32)word(96), row->scale1[1]);
    EXPECT_EQ(word(148), row->nameText);
    EXPECT_EQ(word(156), row->conciseText);
}

// Finds skills by their flags, so the cases hold for any skill data.
u32 FindSkill(u32 flagsSet, u32 flagsClear, u8 skillClass, u32 after = 0) {
    // The search begins one past the given skill, so passing the previous result yields the next
    // match. With the default of 0, skill 0 itself is never returned.
    for (u32 skill = after + 1; skill < CONST_SKILLS; ++skill) {
        const ConstSkill *row = ConstSkillGetData(skill);
        // All bits of flagsSet must be present and none of flagsClear. A skillClass of 0 switches
        // the class filter off.
        if ((row->flags & flagsSet) == flagsSet && !(row->flags & flagsClear) &&
            (skillClass == 0 || row->skillClass == skillClass))
            return skill;
    }
    return CONST_SKILL_NONE;
}

// The result is a mask in which bit n stands for slot n, so 0x20 names slot 5 and 0x0A names slots
// 1 and 3.
TEST(ConstSkillTest, BarConflictsFollowTheBarRules) {
    const u32 N = CONST_SKILL_NONE;
    const u32 plain = FindSkill(0, SKILLFLAG_ELITE | SKILL_FLAG_DUPLICATE | SKILL_FLAG_LIMITED, SKILL_CLASS_NONE);
    const u32 twice = FindSkill(SKILL_FLAG_DUPLICATE, SKILLFLAG_ELITE | SKILL_FLAG_LIMITED, SKILL_CLASS_NONE);
    const u32 elite1 = FindSkill(SKILLFLAG_ELITE, SKILL_FLAG_DUPLICATE, 0);
    // Continuing after elite1 gives a different skill; with the same one the same-skill rule would
    // hide the elite rule.
    const u32 elite2 = FindSkill(SKILLFLAG_ELITE, SKILL_FLAG_DUPLICATE, 0, elite1);
    const u32 lim1 = FindSkill(SKILL_FLAG_LIMITED, SKILL_FLAG_DUPLICATE, 0);
    const u32 lim2 = FindSkill(SKILL_FLAG_LIMITED, SKILL_FLAG_DUPLICATE, 0, lim1);
    const u32 lim3 = FindSkill(SKILL_FLAG_LIMITED, SKILL_FLAG_DUPLICATE, 0, lim2);
    const u32 lim4 = FindSkill(SKILL_FLAG_LIMITED, SKILL_FLAG_DUPLICATE, 0, lim3);
    const u32 classA = FindSkill(0, 0, SKILL_CLASS_EXCLUSIVE_A);
    const u32 classB = FindSkill(0, 0, SKILL_CLASS_EXCLUSIVE_B);
    // A kind that was not found would come back as the empty-slot value, and the cases below would
    // then test an empty slot instead of a conflict.
    for (u32 s : {plain, twice, elite1, elite2, lim1, lim2, lim3, lim4, classA, classB})
        ASSERT_NE(s, N) << "the skill data lacks a skill of a needed kind";

    // In the limited case that gives 0x0A, counting from slot 7 downwards uses up the allowance of
    // two at slots 7 and 6. The limited skills at slots 3 and 1 are then reported, as 0x08 + 0x02.
    struct Case {
        const char *what;
        u32 skill, slot;
        u32 bar[8];
        u32 expected;
    } cases[] = {
        {"same skill", plain, 0, {N, N, N, plain, N, N, N, N}, 0x08},
        {"same skill that may stand twice", twice, 0, {N, N, N, twice, N, N, N, N}, 0},
        {"another elite", elite1, 2, {N, N, N, N, N, elite2, N, N}, 0x20},
        {"replacing the elite in its own slot", elite1, 5, {N, N, N, N, N, elite2, N, N}, 0},
        {"two limited skills are fine", lim1, 0, {N, N, N, N, N, N, lim2, lim3}, 0},
        {"limited beyond two, counted from slot 7", lim1, 0, {N, lim4, N, lim2, N, N, lim3, lim4}, 0x0A},
        {"limited skill in the target slot is not counted", lim1, 3, {N, N, lim4, lim2, N, N, lim3, N}, 0},
        {"exclusive classes", classA, 0, {N, classB, N, N, N, N, N, N}, 0x02},
        {"exclusive classes the other way", classB, 0, {N, N, N, N, classA, N, N, N}, 0x10},
        {"empty bar", elite1, 0, {N, N, N, N, N, N, N, N}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.slot, c.bar), c.expected) << c.what;
}

// The walk keeps its place in the caller's cursor, which starts at 0, and returns CHAR_ATTRIBS
// once nothing is left.
TEST(ConstSkillTest, AttributesOfAProfessionComeInAttributeIdOrder) {
    u32 total = 0;
    for (u32 profession = 0; profession <= CHAR_PROFESSION_NONE_ATTRIB; ++profession) {
        u32 cursor = 0;
        u32 previous = 0;
        // A separate flag is needed because 0 can be a real attribute id, so previous cannot show
        // by itself that no id has been seen.
        bool first = true;
        u32 count = 0;
        for (u32 id; (id = ConstAttribNextOfProfession(profession, &cursor)) != CHAR_ATTRIBS;) {
            EXPECT_EQ(ConstAttribGetProfession(id), profession);
            if (!first) {
                EXPECT_GT(id, previous) << "profession " << profession;
            }
            previous = id;
            first = false;
            ++count;
            // Stops the test if the cursor fails to advance; otherwise the loop would never end.
            ASSERT_LE(count, CHAR_ATTRIBS);
        }
        // Counts the same attributes by a plain scan over all ids, so one skipped by the walk is
        // noticed.
        u32 expected = 0;
        for (u32 id = 0; id < CHAR_ATTRIBS; ++id)
            expected += ConstAttribGetProfession(id) == profession;
        EXPECT_EQ(count, expected) << "profession " << profession;
        // An exhausted walk stays exhausted.
        EXPECT_EQ(ConstAttribNextOfProfession(profession, &cursor), CHAR_ATTRIBS);
        total += count;
    }
    // Each attribute belongs to exactly one of the professions walked, so the counts add up to the
    // whole table.
    EXPECT_EQ(total, CHAR_ATTRIBS);
    u32 unknown = 0;
    // A profession without attributes gives the end value on the very first call.
    EXPECT_EQ(ConstAttribNextOfProfession(200, &unknown), CHAR_ATTRIBS);
}

TEST(ConstSkillTest, GlowsAreTheQuotedColours) {
    const u8 expected[CONST_GLOWS][3] = {{148, 94, 0}, {0, 148, 64},    {0, 0, 192},     {0, 128, 0},
                                         {128, 0, 128}, {192, 0, 0},    {167, 135, 233}, {0, 200, 200},
                                         {181, 142, 132}, {247, 247, 140}, {0, 96, 96}};
    for (u32 i = 0; i < CONST_GLOWS; ++i) {
        const ConstGlow *glow = ConstGlowGet(i);
        EXPECT_EQ(glow->index, i);
        EXPECT_EQ(memcmp(glow->color, expected[i], 3), 0) << i;
    }
}

TEST(ConstSkillTest, StreakPairChecksTheIndexFromAgentData) {
    ASSERT_TRUE(LogHandlerAdd(CountFailures));
    // The count runs over the whole test: the valid index must add nothing, and each of the three
    // bad ones adds one.
    s_failuresLogged = 0;
    u32 a = 1, b = 1;
    EXPECT_TRUE(ConstStreakGetPair(0, &a, &b));
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(s_failuresLogged, 0);
    for (u32 index : {CONST_STREAK_PAIRS, CONST_STREAK_PAIRS + 1, 0xFFFFFFFFu}) {
        // Set back to 1 each time so that the zeros written on failure can be told from leftovers
        // of the previous round.
        a = b = 1;
        EXPECT_FALSE(ConstStreakGetPair(index, &a, &b)) << index;
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 0u);
    }
    EXPECT_EQ(s_failuresLogged, 3);
    LogHandlerRemove(CountFailures);
}

TEST(ConstSkillDeathTest, AccessorsAssertTheirTable) {
    EXPECT_DEATH(ConstSkillGetData(CONST_SKILLS), "index < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetEnergy(CONST_ENERGY_COSTS), "index < arrsize\\(s_energyTable\\)");
    EXPECT_DEATH(ConstAttribGetValue(CHAR_ATTRIBS), "index < arrsize\\(s_attrib\\)");
    EXPECT_DEATH(ConstEffectGetData(CONST_EFFECTS), "index < arrsize\\(s_effect\\)");
    EXPECT_DEATH(ConstStreakGet(CONST_STREAK_CLASSES), "index < arrsize\\(s_streakClass\\)");
    // The bad entry sits in the last slot while the skill goes to slot 0, so the check has to
    // reach slots other than the target.
    const u32 bar[8] = {0, 0, 0, 0, 0, 0, 0, CONST_SKILLS + 5};
    EXPECT_DEATH(ConstSkillGetBarConflicts(1, 0, bar), "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)");
}

} // namespace

} // namespace constskill_test
