// The character data rules against values worked out by hand: appearance
// fields, attribute costs, the experience bounds on both sides of the
// change from the quadratic to the linear requirement, and skill prices.
#include "vx/char/chardata.h"

#include <gtest/gtest.h>

namespace {

// Where each slot's field lies, written out independently of the module's
// table: {lowest bit, bits}.
const u32 FIELD[CHAR_APPEARANCE_SLOTS][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};

TEST(CharDataTest, AppearanceSlotsFillTheWordAndRoundTrip) {
    u32 covered = 0;
    for (u32 slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot) {
        SCOPED_TRACE(slot);
        const u32 mask = (1u << FIELD[slot][1]) - 1;
        const u32 bits = CharDataAppearancePack(slot, 0xFFFFFFFF);
        EXPECT_EQ(bits, mask << FIELD[slot][0]);
        EXPECT_EQ(covered & bits, 0u) << "fields overlap";
        covered |= bits;
        for (u32 value : {0u, 1u, mask, mask + 1, 0x5Au, 0xFFFFFFFFu})
            EXPECT_EQ(CharDataAppearanceUnpack(slot, CharDataAppearancePack(slot, value)), value & mask);
        // Other slots' bits do not leak into this one.
        EXPECT_EQ(CharDataAppearanceUnpack(slot, ~bits), 0u);
    }
    EXPECT_EQ(covered, 0xFFFFFFFFu);
    EXPECT_EQ(CharDataAppearancePack(4, 0x3F), 0xC0000000u);
    EXPECT_EQ(CharDataAppearanceUnpack(3, 0x00A00000), 0xAu);
}

TEST(CharDataTest, AttributeCosts) {
    EXPECT_EQ(CharDataAttribPointsBelow(0), 0u);
    EXPECT_EQ(CharDataAttribPointsAbove(CHAR_ATTRIB_LEVEL_MAX), CHAR_ATTRIB_POINTS_NONE);
    u32 total = 0;
    for (u32 level = 0; level < CHAR_ATTRIB_LEVEL_MAX; ++level) {
        // What raising a level costs, lowering it again gives back.
        EXPECT_EQ(CharDataAttribPointsBelow(level + 1), CharDataAttribPointsAbove(level));
        total += CharDataAttribPointsAbove(level);
    }
    EXPECT_EQ(total, 97u);
    EXPECT_EQ(CharDataAttribPointsAbove(7), 9u);
    EXPECT_EQ(CharDataAttribPointsBelow(CHAR_ATTRIB_LEVEL_MAX), 20u);
}

TEST(CharDataTest, AppearanceSlotsAndLevelsOutsideTheTablesAreCallerFaults) {
    EXPECT_DEATH(CharDataAppearancePack(CHAR_APPEARANCE_SLOTS, 0), "slot < arrsize");
    EXPECT_DEATH(CharDataAttribPointsAbove(CHAR_ATTRIB_LEVEL_MAX + 1), "level < arrsize");
}

TEST(CharDataTest, ExperienceBounds) {
    struct Case {
        u32 experience, lower, upper;
    };
    const Case cases[] = {
        {0, 0, 2000},
        {1999, 0, 2000},
        {2000, 2000, 4600},
        {4599, 2000, 4600},
        {4600, 4600, 7800},
        {167999, 154000, 168000},
        {168000, 168000, 182600},
        {182599, 168000, 182600},
        {182600, 182600, 197600},
        {197600, 197600, 212600},
        // Near the top of the u32 range the sum in the linear formula would
        // wrap; the next requirement lies above 2^32 and saturates.
        {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
        {4294952600u, 4294952600u, 0xFFFFFFFF},
        {4294952599u, 4294937600u, 4294952600u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.experience);
        u32 lower = 1, upper = 1;
        CharDataExperienceGetSkillBounds(c.experience, &lower, &upper);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST(CharDataTest, ExperienceBoundsAgreeWithTheRequirementEverywhere) {
    // Every count's first and last experience, through the root estimate's
    // correction steps.
    for (u32 skills = 0; skills < 40; ++skills) {
        SCOPED_TRACE(skills);
        const u32 low = CharDataExperienceGetSkillRequirement(skills);
        const u32 high = CharDataExperienceGetSkillRequirement(skills + 1);
        ASSERT_LT(low, high);
        for (u32 experience : {low, high - 1}) {
            u32 lower = 0, upper = 0;
            CharDataExperienceGetSkillBounds(experience, &lower, &upper);
            EXPECT_EQ(lower, low);
            EXPECT_EQ(upper, high);
        }
    }
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(21), 168000u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(22), 182600u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(1000000), 0xFFFFFFFFu);
}

TEST(CharDataTest, SkillPrices) {
    const u32 cases[][2] = {{0, 50}, {5, 100}, {6, 125}, {14, 475}, {20, 1000}, {21, 1000}, {25, 1000}, {0xFFFFFFFF, 1000}};
    for (const auto &c : cases)
        EXPECT_EQ(CharDataGetSkillPrice(c[0]), c[1]) << c[0];
}

} // namespace
