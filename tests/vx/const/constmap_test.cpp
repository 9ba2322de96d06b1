// Maps, chapters, world-map files, guild lists, the store index, observer
// names, manifests and the sealed-deck selection with its frozen vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "vx/const/const.h"

namespace {

// Pins the values of the six chapters, the start of the first world record and the two map sets.
TEST(ConstMapTest, ChaptersMapsAndWorlds) {
    const u32 value[] = {41844, 41845, 41846, 41847, 57896, 72577};
    const u32 valueA[] = {2153, 2155, 40924, 40926, 57897, 72578};
    const u32 valueB[] = {2154, 40923, 40925, 40927, 57898, 72579};
    for (u32 c = 0; c < CHAPTERS; ++c) {
        EXPECT_EQ(ConstChapterGetValue(c), value[c]);
        EXPECT_EQ(ConstChapterGetValueA(c), valueA[c]);
        EXPECT_EQ(ConstChapterGetValueB(c), valueB[c]);
    }
    // Comparing raw memory pins the order and packing of the first twelve u32 fields, 48 bytes, as
    // well as their values. Inserting or moving a field there fails this check.
    const ConstWorldData *world0 = ConstWorldGetData(0);
    const u32 expected[12] = {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216};
    EXPECT_EQ(memcmp(world0, expected, sizeof(expected)), 0);
    EXPECT_LE(ConstMissionGetClientData(CONST_MAPS - 1)->chapter, 5u);

    // Scanning well past both ranges also checks the neighbours: 822 and 837 must stay out of set
    // A, 720 and 726 out of set B.
    for (u32 map = 0; map < 1000; ++map) {
        EXPECT_EQ(ConstMapTestSetA(map), map == 796 || (map >= 823 && map <= 836)) << map;
        EXPECT_EQ(ConstMapTestSetB(map), map >= 721 && map <= 725) << map;
    }
}

// Walks every cell of every map level and requires that no two cells, in any world or level, name
// the same file.
TEST(ConstMapTest, WorldMapCellsNameDistinctFiles) {
    using Getter = const char16_t *(*)(u32, u32, u32);
    // Pairs a getter with the two members that give its grid size, so one loop serves all three
    // levels. A getter paired with the wrong members would run into the cell asserts or leave
    // cells untested.
    struct Level {
        Getter get;
        u32 ConstWorldData::*cx;
        u32 ConstWorldData::*cy;
    } levels[] = {
        {ConstWorldMapGetChunkFile, &ConstWorldData::chunkCX, &ConstWorldData::chunkCY},
        {ConstWorldMapGetParchmentFile, &ConstWorldData::parchmentCX, &ConstWorldData::parchmentCY},
        {ConstWorldMapGetSatelliteFile, &ConstWorldData::satelliteCX, &ConstWorldData::satelliteCY},
    };
    // Shared by all worlds and levels on purpose; a set made anew for each level would miss a file
    // used by two levels.
    std::set<u32> seen;
    for (u32 world = 0; world < WORLD_MAP_WORLDS; ++world) {
        const ConstWorldData *data = ConstWorldGetData(world);
        for (const Level &level : levels) {
            for (u32 y = 0; y < data->*level.cy; ++y) {
                for (u32 x = 0; x < data->*level.cx; ++x) {
                    const char16_t *path = level.get(world, x, y);
                    ASSERT_NE(path, nullptr);
                    // The insertion reports false when the id is already present. The ids taken
                    // from the paths are compared, not the pointers, which would differ even for
                    // equal texts.
                    EXPECT_TRUE(seen.insert(ExtractArchiveFileId(path)).second) << world << " " << x << " " << y;
                }
            }
        }
    }
    // Worlds without a world map give null before any cell check.
    for (const Level &level : levels) {
        // World 8 is asked for cell 999, 999 to show the order of the checks: the null answer has
        // to come first, since a cell outside the grid of a mapped world asserts.
        EXPECT_EQ(level.get(7, 0, 0), nullptr);
        EXPECT_EQ(level.get(8, 999, 999), nullptr);
    }
}

// An index past the end of a list gives entry 0 instead of an assert. Each list is probed at its
// count, the first bad index, and the emblems and layouts also at the last good one, which must
// differ from entry 0.
TEST(ConstMapTest, GuildListsFallBackToTheirFirstEntry) {
    EXPECT_EQ(ConstGuildEmblemCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstGuildEmblemGetValue(200), ConstGuildEmblemGetValue(0));
    EXPECT_EQ(ConstGuildEmblemGetValue(174), ConstGuildEmblemGetValue(0));
    EXPECT_NE(ConstGuildEmblemGetValue(173), ConstGuildEmblemGetValue(0));
    EXPECT_EQ(ConstGuildTabardLayoutGet(9), ConstGuildTabardLayoutGet(0));
    EXPECT_NE(ConstGuildTabardLayoutGet(8), ConstGuildTabardLayoutGet(0));
    EXPECT_EQ(ConstGuildTabardImageGet(32), ConstGuildTabardImageGet(0));
    EXPECT_EQ(ConstGuildTabardLayoutCount(), 9u);
    EXPECT_EQ(ConstGuildTabardImageCount(), 32u);
    // Both outputs start with values the call must replace: the record is null and extra is 1,
    // while a found record and 0 are expected.
    const ConstGuildService *record = nullptr;
    u32 extra = 1;
    ConstGuildGetService(14, &record, &extra);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->service, 14u);
    EXPECT_EQ(extra, 0u);
}

// The index is a set of pointer ranges, one for each category, over the rows of the store table.
TEST(ConstMapTest, StoreIndexListsEveryRowUnderItsCategory) {
    u32 total = 0;
    for (u32 c = 0; c < ConstStoreGetCategoryCount(); ++c) {
        const ConstStoreCategory *category = ConstStoreGetCategory(c);
        // Starts as null for each category, because order is only promised within one.
        const ConstStoreItem *previous = nullptr;
        // The range is half open: last points one past the final entry, and an empty category has
        // first equal to last. The entries are themselves pointers to rows, hence the double
        // indirection.
        for (const ConstStoreItem *const *row = category->first; row != category->last; ++row) {
            EXPECT_EQ((*row)->category, c);
            if (previous) {
                EXPECT_LT(previous, *row); // row order kept within a category
            }
            previous = *row;
            ++total;
        }
    }
    // Rising order rules out a repeat within a category, and the category check rules out a row
    // listed under two. A matching total therefore means that each row is listed exactly once.
    EXPECT_EQ(total, CONST_STORE_ITEMS);
    // Modes 0, 1 and 3 are expected to give 1 for the types tried. Only mode 2 looks at the type:
    // 2, 3, 4 and 5 give 3, 5, 4 and 6, and anything else gives 2.
    struct Case {
        u32 mode, type, expected;
    } cases[] = {{0, 2, 1}, {1, 3, 1}, {3, 4, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4},
                 {2, 5, 6}, {2, 0, 2}, {2, 1, 2}, {2, 6, 2}, {2, 0xFFFFFFFF, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(ConstStoreMapType(c.mode, c.type), c.expected) << c.mode << " " << c.type;
}

TEST(ConstMapTest, ObserveKindsAndManifests) {
    // The values lie just outside the two valid ranges, 1 to 24 and 100 to 102, and inside the gap
    // between them.
    for (u32 kind : {0u, 25u, 50u, 99u, 103u, 0xFFFFFFFFu})
        EXPECT_EQ(ConstObserveGetKindText(kind), TEXT_ID_NONE) << kind;
    // A set drops repeats, so a size of 24 + 3 = 27 shows that every valid kind has a text of its
    // own.
    std::set<u32> texts;
    for (u32 kind = 1; kind <= 24; ++kind)
        texts.insert(ConstObserveGetKindText(kind));
    for (u32 kind = 100; kind <= 102; ++kind)
        texts.insert(ConstObserveGetKindText(kind));
    EXPECT_EQ(texts.size(), 27u);
    EXPECT_EQ(texts.count(TEXT_ID_NONE), 0u);

    const u32 sizes[] = {4711, 3649, 109};
    for (u32 m = 0; m < 3; ++m) {
        u32 count = 0;
        const u32 *ids = ConstManifestGet(m, &count);
        EXPECT_EQ(count, sizes[m]);
        // Strictly rising order also means that no id occurs twice. The assertion ends the test at
        // the first id out of order, so one misplaced block does not flood the log.
        for (u32 i = 1; i < count; ++i)
            ASSERT_LT(ids[i - 1], ids[i]);
    }
    EXPECT_EQ(ConstManifestGetBuild(), 381153u);
}

// Gives each test a property context of its own, current from before the body until after the text
// buffers are released.
class ConstMapTextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The order matters: the buffers are released while the context is still current, and the
        // context is taken out of use before it is destroyed, so no dangling pointer stays set.
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext *m_context = nullptr;
};

TEST_F(ConstMapTextTest, ObservedMatchNamesByKind) {
    // Copies the text into a string so that names are compared by content and can be kept across
    // calls. The copy reads up to the terminating null, so the getter must not return a null
    // pointer.
    auto name = [](u32 kind, u32 a, u32 b) { return std::u16string(ConstObserveGetTypeName({kind, a, b})); };
    std::set<std::u16string> names;
    for (u32 kind = 0; kind <= 5; ++kind)
        names.insert(name(kind, 3, 4));
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(name(9, 3, 4), name(5, 3, 4)); // every other kind shares one text
    EXPECT_NE(name(1, 3, 4), name(1, 4, 3)); // the two fields are its parameters
    // Parameters at both ends of the u32 range must still give a well-formed coded text.
    EXPECT_TRUE(TextValidateCoded(ConstObserveGetTypeName({2, 0, 0xFFFFFFFF})));
}

// The two parts are counted separately and need not add up to the total: profession 1 gets 17 + 3
// = 20 of 20, but profession 4 gets 20 + 5 = 25. One count cannot be derived from the other by
// subtraction.
TEST(ConstSealedDeckTest, DeckSizes) {
    struct Case {
        u32 total, profession, primary, secondary;
    } cases[] = {
        {20, 1, 17, 3}, {20, 2, 19, 4}, {20, 3, 16, 4}, {20, 4, 20, 5},  {20, 7, 17, 3},
        {20, 8, 16, 4}, {20, 10, 17, 3}, {24, 3, 18, 6}, {0, 5, 0, 0},   {3, 1, 3, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConstSealedDeckCountPrimary(c.total, c.profession), c.primary) << c.total << " " << c.profession;
        EXPECT_EQ(ConstSealedDeckCountSecondary(c.total, c.profession), c.secondary) << c.total << " " << c.profession;
    }
}

// Frozen vectors: the server makes the same draws, so these may never change.
TEST(ConstSealedDeckTest, GeneratorDrawsAreFrozen) {
    // Seed 1 gives 48271 and then 48271 * 48271 mod 2147483647 = 182605794. For seed 2147483646
    // that formula would give 2147435376, while the frozen draw is 2147435377, so std::minstd_rand
    // cannot replace this generator. Seed 0 has a sequence of its own and does not stick at 0.
    struct Case {
        u32 seed;
        u32 draws[20];
    } cases[] = {
        {1, {48271, 182605794, 1291394886, 1914720637, 2078669042, 407403954, 1288507955, 2146111392, 331871952,
             1710472019, 1891052940, 2076567359, 2036278918, 745643941, 1152752291, 1057061444, 1201510604,
             1027511155, 708651893, 68513940}},
        {0, {264553971, 1346969079, 182032190, 1520243613, 2015741486, 1520708783, 847642439, 542246678, 1258704102,
             150883071, 1159673264, 131900195, 1812783137, 1338641818, 1943742095, 666646668, 1806344380,
             1918531486, 1348567478, 28939027}},
        {2147483646, {2147435377, 1964926124, 1038694555, 1524157896, 1983535243, 1671313358, 1448937169,
                      251185656, 290129814, 1115389507, 1404378460, 1136357811, 2100583108, 1659329516, 650001030,
                      1463636460, 1131058007, 1824298216, 984755654, 589647889}},
        {20261213, {923953338, 1211197702, 481983667, 2143241807, 1400571472, 2052833706, 997898805, 1515013945,
                    830024157, 493680468, 1971323716, 619212819, 1344587003, 1160958532, 2043529707, 708645299,
                    1897698613, 747301691, 1717107602, 74732883}},
    };
    for (const Case &c : cases) {
        RandomLcg lcg;
        RandomLcgSeed(&lcg, c.seed);
        // Each draw depends on the state left by the one before, so the test stops at the first
        // mismatch.
        for (u32 i = 0; i < 20; ++i)
            ASSERT_EQ(RandomLcgNext(&lcg), c.draws[i]) << "seed " << c.seed << " draw " << i + 1;
    }
}

// Half open: Range(100, 105) gives 100 to 104, and equal bounds give an empty list.
std::vector<u32> Range(u32 first, u32 end) {
    std::vector<u32> out;
    for (u32 v = first; v < end; ++v)
        out.push_back(v);
    return out;
}

// The expected lists are in the order of selection, which is part of the contract. No value
// repeats, so a pick leaves the pool: ten picks from five candidates give just those five.
TEST(ConstSealedDeckTest, SelectionIsFrozen) {
    struct Case {
        const char *what;
        u32 seed;
        std::vector<u32> p1, p2, p3;
        u32 picks;
        std::vector<u32> expected;
    } cases[] = {
        {"one pool", 12345, Range(0, 102), {}, {}, 16,
         {75, 92, 90, 100, 32, 50, 30, 36, 26, 23, 20, 69, 85, 53, 33, 1}},
        {"two pools", 987654321, Range(0, 100), Range(100, 105), {}, 19,
         {91, 104, 101, 98, 74, 9, 76, 96, 65, 28, 72, 33, 6, 53, 79, 68, 58, 16, 45}},
        {"three pools", 42, Range(0, 69), Range(69, 78), Range(78, 83), 16,
         {24, 75, 30, 57, 16, 33, 13, 8, 19, 48, 71, 56, 34, 6, 1, 7}},
        {"secondary", 7, Range(0, 36), {}, {}, 3, {1, 29, 27}},
        {"more picks than candidates", 0, {}, {}, Range(0, 5), 10, {1, 4, 3, 2, 0}},
        {"no picks", 5, Range(0, 10), {}, {}, 0, {}},
    };
    for (const Case &c : cases) {
        // Room for 64 entries is well above the largest case, 19 picks, so the buffer size never
        // shapes these results.
        u32 out[64];
        const u32 count = ConstSealedDeckSelect(c.seed, {c.p1.data(), (u32)c.p1.size()},
                                                {c.p2.data(), (u32)c.p2.size()}, {c.p3.data(), (u32)c.p3.size()},
                                                c.picks, out, 64);
        EXPECT_EQ(std::vector<u32>(out, out + count), c.expected) << c.what;
    }
    // A short output buffer takes the first selections only.
    std::vector<u32> pool = Range(0, 102);
    // Same seed, pool and number of picks as the "one pool" case, so the four values must be the
    // first four of that list. A small buffer cuts the output short without changing the draws.
    u32 out[4];
    EXPECT_EQ(ConstSealedDeckSelect(12345, {pool.data(), 102}, {}, {}, 16, out, 4), 4u);
    EXPECT_EQ(std::vector<u32>(out, out + 4), (std::vector<u32>{75, 92, 90, 100}));
}

// Checks the membership test against the built list in both directions: every skill in the deck is
// accepted and every other skill in the table is refused.
TEST(ConstSealedDeckTest, MembershipAgreesWithTheBuiltDeck) {
    for (u32 seed : {1u, 77u, 20261213u}) {
        for (u32 profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
            for (bool secondary : {false, true}) {
                u32 deck[256];
                const u32 count = ConstSealedDeckBuild(seed, profession, secondary, deck, 256);
                const std::set<u32> members(deck, deck + count);
                EXPECT_EQ(members.size(), count) << "a skill twice in one deck";
                const u32 selected = secondary ? ConstSealedDeckCountSecondary(20, profession)
                                               : ConstSealedDeckCountPrimary(20, profession);
                // A primary deck may come out up to two short of its count, a secondary one may
                // not. The values are unsigned, so selected - 2 relies on a primary count of at
                // least 2.
                EXPECT_GE(count, secondary ? selected : selected - 2) << profession;
                for (u32 skill = 0; skill < CONST_SKILLS; ++skill)
                    ASSERT_EQ(ConstSealedDeckHasSkill(seed, profession, skill, secondary), members.count(skill) == 1)
                        << seed << " " << profession << " " << skill;
                // Seed 0 means no deck: every skill is allowed.
                EXPECT_TRUE(ConstSealedDeckHasSkill(0, profession, 5, secondary));
            }
        }
        // Profession 0 builds the short list common to all decks, and the 16 entries here are its
        // upper limit in this test.
        u32 common[16];
        const u32 count = ConstSealedDeckBuild(seed, 0, false, common, 16);
        // An empty result would leave common[0] uninitialised, so the test must not go on to read
        // it.
        ASSERT_GT(count, 0u);
        EXPECT_TRUE(ConstSealedDeckHasSkill(seed, 0, common[0], false));
        EXPECT_FALSE(ConstSealedDeckHasSkill(seed, 0, CONST_SKILL_NONE, false));
    }
}

// A character places a skill of its profession from the primary part of the
// deck, or from the secondary part unless the skill is elite.
TEST(ConstSealedDeckTest, ContainsTakesTheSecondaryPartOnlyForPlainSkills) {
    constexpr u32 SEED = 77;
    // Counts how often the interesting case came up. The check after the loop fails if no
    // profession had a skill in the secondary part alone, since the elite rule would then have
    // gone untested.
    u32 secondaryOnly = 0;
    for (u32 profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
        u32 primary[256], secondary[256];
        const u32 primaryCount = ConstSealedDeckBuild(SEED, profession, false, primary, 256);
        const u32 secondaryCount = ConstSealedDeckBuild(SEED, profession, true, secondary, 256);
        const std::set<u32> inPrimary(primary, primary + primaryCount);
        for (bool elite : {false, true})
            EXPECT_TRUE(ConstSealedDeckContains(primary[0], SEED, profession, elite)) << profession;
        for (u32 i = 0; i < secondaryCount; ++i) {
            // A skill found in both parts is accepted through the primary one whether elite or
            // not, so it says nothing about the secondary rule.
            if (inPrimary.count(secondary[i]))
                continue;
            ++secondaryOnly;
            EXPECT_TRUE(ConstSealedDeckContains(secondary[i], SEED, profession, false)) << profession;
            EXPECT_FALSE(ConstSealedDeckContains(secondary[i], SEED, profession, true)) << profession;
        }
        // Finds the lowest skill id in neither part. The search ends because the two parts
        // together hold at most 512 ids.
        u32 outside = 0;
        while (inPrimary.count(outside) || std::count(secondary, secondary + secondaryCount, outside))
            ++outside;
        EXPECT_FALSE(ConstSealedDeckContains(outside, SEED, profession, false)) << profession;
        // With seed 0 even a skill outside both parts is accepted, and the elite flag makes no
        // difference.
        EXPECT_TRUE(ConstSealedDeckContains(outside, 0, profession, true)) << "no deck: " << profession;
    }
    EXPECT_GT(secondaryOnly, 0u);
    u32 common[16];
    ASSERT_GT(ConstSealedDeckBuild(SEED, 0, false, common, 16), 0u);
    EXPECT_TRUE(ConstSealedDeckContains(common[0], SEED, 0, true)) << "the list every deck holds";
    // CHAR_PROFESSIONS is the first invalid value. The membership check answers false for it,
    // whereas the deck size functions assert on a bad profession.
    EXPECT_FALSE(ConstSealedDeckContains(common[0], SEED, CHAR_PROFESSIONS, false)) << "no such profession";
}

// These accessors treat a bad index as a programming error and stop, unlike the guild lists, which
// fall back to entry 0.
TEST(ConstMapDeathTest, AccessorsAssertTheirTables) {
    u32 count;
    EXPECT_DEATH(ConstManifestGet(3, &count), "No valid case for switch variable 'manifest'");
    EXPECT_DEATH(ConstWorldMapGetChunkFile(9, 0, 0), "world < WORLDS");
    EXPECT_DEATH(ConstWorldMapGetChunkFile(0, 16, 0), "x < cx");
    EXPECT_DEATH(ConstChapterGetValue(CHAPTERS), "chapter < CHAPTERS");
    EXPECT_DEATH(ConstMissionGetClientData(CONST_MAPS), "index < arrsize\\(s_missionClientData\\)");
    EXPECT_DEATH(ConstStoreGetCategory(ConstStoreGetCategoryCount()), "category < s_categories");
    // Deck sizes need a real profession, although ConstSealedDeckBuild takes 0 for the common
    // list.
    EXPECT_DEATH(ConstSealedDeckCountPrimary(20, 0), "profession != CHAR_PROFESSION_NONE");
    EXPECT_DEATH(ConstSealedDeckCountSecondary(20, 11), "profession < CHAR_PROFESSIONS");
}

} // namespace
