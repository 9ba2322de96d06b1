// Character texts, appearance choices, weekly rotations, countries and
// states, account features, licence agreements and credits.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "vx/const/const.h"

namespace {

// Building a string from a null pointer is undefined, so null becomes a visible marker and a
// failed comparison prints it instead of crashing.
std::u16string Str(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

TEST(ConstCharTest, TextTablesHoldTheQuotedIds) {
    // The accessors share one signature, so a single table can drive them through function
    // pointers. Out-of-table keys are part of the contract: ConstCharGetIdValue gives 38 for 8 and
    // for the largest u32 alike, and a feature without a name gives TEXT_ID_NONE.
    struct Case {
        u32 (*get)(u32);
        u32 key;
        u32 expected;
    } cases[] = {
        {ConstCharGetProfessionName, 0, 2040},   {ConstCharGetProfessionName, 10, 31549},
        {ConstCharGetProfessionAbbrev, 9, 31553}, {ConstCharGetProfessionText2, 10, 34524},
        {ConstCharGetProfessionChapter, 6, 0},   {ConstCharGetProfessionChapter, 7, 2},
        {ConstCharGetProfessionChapter, 10, 3},  {ConstCharGetConditionName, 8, 24984},
        {ConstCharGetDamageName, 11, 2005},      {ConstCharGetDamageName2, 13, 2022},
        {ConstCharGetFactionName, 3, 95122},     {ConstCharGetKindName, 0, 2039},
        {ConstCharGetKindSlayingName, 11, 2403}, {ConstCharGetMedalName, 2, 33635},
        {ConstCharGetIdValue, 0, 28},            {ConstCharGetIdValue, 7, 35},
        {ConstCharGetIdValue, 8, 38},            {ConstCharGetIdValue, 0xFFFFFFFF, 38},
        {ConstAccountFeatureGetName, 1, 2073},   {ConstAccountFeatureGetName, 44, 2074},
        {ConstAccountFeatureGetName, 45, 2075},  {ConstAccountFeatureGetName, 4, 2077},
        {ConstAccountFeatureGetName, 5, 2076},   {ConstAccountFeatureGetName, 36, 78987},
        {ConstAccountFeatureGetName, 6, TEXT_ID_NONE}, {ConstAccountFeatureGetName, 131, TEXT_ID_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.get(c.key), c.expected) << c.key;
    // The first character sits in the lowest byte. Both "cnon" and "nnon" count as none, while
    // "nonc", the first one's letters in reverse, does not, so byte order matters.
    EXPECT_TRUE(ConstCharIsNoneTag('c' | 'n' << 8 | 'o' << 16 | 'n' << 24));
    EXPECT_TRUE(ConstCharIsNoneTag('n' | 'n' << 8 | 'o' << 16 | 'n' << 24));
    EXPECT_FALSE(ConstCharIsNoneTag('n' | 'o' << 8 | 'n' << 16 | 'c' << 24));
}

TEST(ConstCharTest, WeeklyRotationsTurnOnceAWeekFromTheirOrigin) {
    // Times are in minutes, and a week is 7 * 24 * 60 = 10080 of them. The week number is the
    // whole weeks since the origin, so the last minute of week 0 still gives the first pair. The
    // two lists turn independently: B is back at 28 after six weeks while A shows 23, and A is
    // back at 12 after nine while B shows 92.
    const u32 origin = 222660, week = 10080;
    struct Case {
        u32 minutes;
        u32 a, b;
    } cases[] = {
        {0, 12, 28},                      // before the origin: the first week
        {origin, 12, 28},
        {origin + week - 1, 12, 28},
        {origin + week, 130, 9},
        {origin + 6 * week, 23, 28},
        {origin + 9 * week + 5, 12, 92},
        {origin + 53 * week, 128, 30},    // week 53: the last entry of each list
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConstCharGetWeeklyAOf(c.minutes), c.a) << c.minutes;
        EXPECT_EQ(ConstCharGetWeeklyBOf(c.minutes), c.b) << c.minutes;
    }
}

TEST(ConstCharTest, AppearanceCountsAndChapterSplits) {
    // Indexed by profession minus one, since professions start at 1 here. The zeros at the end are
    // professions 7 to 10, which have no choices for this appearance.
    const u32 sex0[] = {9, 11, 10, 11, 12, 11, 0, 0, 0, 0};
    const u32 sex1[] = {16, 13, 11, 15, 13, 12, 0, 0, 0, 0};
    for (u32 p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, p, 0), sex0[p - 1]) << p;
        EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, p, 1), sex1[p - 1]) << p;
        EXPECT_EQ(ConstCharGetAppearanceCount(1, 2, p, 0), p == 7 || p == 8 ? 0u : 16u) << p;
        for (u32 a = 3; a <= 6; ++a)
            EXPECT_EQ(ConstCharGetAppearanceCount(a, 1, p, 1), 0u);
    }
    EXPECT_EQ(ConstCharGetAppearanceTotalA(4), 28u);
    EXPECT_EQ(ConstCharGetAppearanceTotalB(10), 8u);
    EXPECT_EQ(ConstCharGetAppearanceTotalC(4, 1), 32u);

    // Every combined index splits into a chapter's index and back.
    for (u32 p = 1; p <= 10; ++p) {
        for (u32 index = 0; index < 32; ++index) {
            // Starts at a value no chapter has, so a call that fails to write its output is caught
            // by the range check.
            u32 chapter = 9;
            u32 local = ConstCharAppearanceToChapterA(p, index, &chapter);
            ASSERT_LT(chapter, 3u);
            // The pair of local index and chapter must lead back to the combined index, so no two
            // combined indexes of a profession may share a pair.
            EXPECT_EQ(ConstCharAppearanceFromChapterA(p, local, chapter), index) << p << " " << index;
            for (u32 sex = 0; sex < 2; ++sex) {
                local = ConstCharAppearanceToChapterB(p, sex, index, &chapter);
                // The B split also depends on sex, so both directions must be given the same one.
                EXPECT_EQ(ConstCharAppearanceFromChapterB(p, sex, local, chapter), index);
            }
            local = ConstCharAppearanceToChapterC(p, index, &chapter);
            EXPECT_EQ(ConstCharAppearanceFromChapterC(p, local, chapter), index);
        }
        // Indexes from 32 count as 0; chapter 0 keeps its indexes.
        u32 chapter = 9;
        // Index 0 need not land in chapter 0, so its result is recorded first and index 32 is
        // compared with that rather than with fixed numbers.
        u32 zero = ConstCharAppearanceToChapterA(p, 0, &chapter);
        u32 zeroChapter = chapter;
        EXPECT_EQ(ConstCharAppearanceToChapterA(p, 32, &chapter), zero);
        EXPECT_EQ(chapter, zeroChapter);
        EXPECT_EQ(ConstCharAppearanceFromChapterC(p, 5, 0), 5u);
    }
    // Professions 9 and 10 keep their index in the last chapter.
    u32 chapter = 0;
    EXPECT_EQ(ConstCharAppearanceToChapterA(9, 7, &chapter), 7u);
    EXPECT_EQ(chapter, 2u);
    EXPECT_EQ(ConstCharAppearanceFromChapterB(10, 1, 7, 2), 7u);
}

// Only tests that encode texts need this fixture; the plain table tests run without a property
// context.
class ConstCharTextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // Unset first, so the destroyed context is never the current one.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext *m_context = nullptr;
};

TEST_F(ConstCharTextTest, CountriesAndStatesInListOrder) {
    EXPECT_EQ(Str(ConstCountryGetCode(0)), u"AF");
    EXPECT_EQ(Str(ConstCountryGetCode(118)), u"GF");
    EXPECT_EQ(Str(ConstCountryGetCode(195)), u"ZW");
    // Past the end these accessors return null instead of asserting, so a caller can walk the list
    // until null.
    EXPECT_EQ(ConstCountryGetCode(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(196), nullptr);
    EXPECT_NE(ConstCountryGetName(195), nullptr);
    // The list keeps its repeated codes: the forms send the place in the list.
    u32 repeats = 0;
    for (u32 i = 0; i < CONST_COUNTRIES; ++i) {
        // Starting after i counts each pair once and never an entry with itself. A code listed
        // twice adds one; one listed three times would add three.
        for (u32 j = i + 1; j < CONST_COUNTRIES; ++j)
            repeats += StrCmp(ConstCountryGetCode(i), ConstCountryGetCode(j)) == 0;
    }
    EXPECT_EQ(repeats, 6u); // AN, AU, LC, PF, SK, SV
    EXPECT_EQ(Str(ConstStateGetCode(0)), u"AL");
    EXPECT_EQ(Str(ConstStateGetCode(60)), u"Ot");
    EXPECT_EQ(ConstStateGetCode(61), nullptr);
    EXPECT_EQ(ConstStateGetName(61), nullptr);
    // Compares coded texts: the name is the encoded id 40405, not yet the readable state name.
    EXPECT_EQ(Str(ConstStateGetName(5)), Str(TextEncodeId(40405)));
    TextBufferReleaseAll();
}

TEST(ConstCharTest, LicenceRowsAndCreditCategories) {
    // Territories 4 to 6 have no agreement to accept.
    const u32 versions[CONST_TERRITORIES] = {17, 1, 23, 10, 0, 0, 0};
    for (u32 t = 0; t < CONST_TERRITORIES; ++t) {
        const ConstEula *eula = ConstEulaGet(t);
        // The row must sit at its territory's index, because the lookup is by position.
        EXPECT_EQ(eula->territory, t);
        EXPECT_EQ(eula->version, versions[t]) << t;
        // The file names are present even for territories whose version is 0.
        for (u32 l = 0; l < CONST_EULA_LANGUAGES; ++l)
            EXPECT_EQ(StrLen(eula->file[l]), 2u);
    }
    struct Case {
        u32 category;
        u32 rows;
    } cases[] = {{0, 0}, {1, 30}, {2, 40}, {5, 0}, {9, 20}, {10, 0}, {0xFFFFFFFF, 0}};
    u32 total = 0;
    for (const Case &c : cases) {
        // The cursor carries the position between calls, so each category must begin again from 0.
        u32 cursor = 0;
        u32 rows = 0;
        // The walk has no step of its own: each call moves the cursor on and null ends the loop.
        // An unknown category gives null on the first call.
        for (const ConstCredit *row; (row = ConstCreditsNext(c.category, &cursor));) {
            EXPECT_EQ(row->category, c.category);
            ++rows;
        }
        EXPECT_EQ(rows, c.rows) << c.category;
        // Asking again after the end must keep giving null, not start the list over.
        EXPECT_EQ(ConstCreditsNext(c.category, &cursor), nullptr);
        total += rows;
    }
    EXPECT_GT(total, 0u);
    // For 81 the first argument makes no difference between 0 and 5, while 80 and 81 give
    // different images.
    EXPECT_EQ(ConstAccountPromotionGetImage(0, 81), ConstAccountPromotionGetImage(5, 81));
    EXPECT_NE(ConstAccountPromotionGetImage(0, 80), ConstAccountPromotionGetImage(0, 81));
}

TEST(ConstCharDeathTest, AccessorsAssertTheirTables) {
    // Medal 0 means none and has its own check, so it is refused although it is within the table's
    // size.
    EXPECT_DEATH(ConstCharGetMedalName(0), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    EXPECT_DEATH(ConstCharGetMedalName(4), "missionMedal < arrsize\\(s_charMissionMedal\\)");
    EXPECT_DEATH(ConstCharGetProfessionName(11), "profession < arrsize\\(s_charProfession\\)");
    EXPECT_DEATH(ConstCharGetAppearanceCount(8, 0, 1, 0), "appearance < CHAR_APPEARANCES");
    // Appearance counts refuse profession 0, unlike the name table, which has a text for it.
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 0, 0), "profession");
    EXPECT_DEATH(ConstAccountFeatureGetName(ACCOUNT_FEATURES), "accountFeature < ACCOUNT_FEATURES");
    EXPECT_DEATH(ConstEulaGet(7), "index < arrsize\\(s_eula\\)");
}

} // namespace
