// The game context and the game UI's API: the context's life with its
// windows' contexts, its reset, the skill icon cache's references, the text
// scale, the item type names, the preference mappings and the display type
// of a map from its row and the character's progress.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/frame_fixture.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/const/const.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/guild/guild_standin.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/game/window/person.h"
#include "vx/ui/game/party/party_standin.h"

namespace gmapi_test {
namespace {

// One argument asks about all five contexts at once. A mix of living and missing contexts gives
// false for either argument, so expecting WindowContexts(false) proves that none is left, which a
// failed WindowContexts(true) would not.
bool WindowContexts(bool exist) {
    return AtnContextExists() == exist && GmGuildContextExists() == exist && HelpGuideExists() == exist &&
           ObContextExists() == exist && PersonExists() == exist;
}

TEST(GmContextLife, TheContextLivesWithItsWindowsAndInvalidatingResetsIt) {
    GmContextDestroy(); // without a context: only the windows' contexts, none here
    EXPECT_FALSE(GmContextExists());
    GmContextCreate();
    EXPECT_TRUE(WindowContexts(true));
    // The pointer is kept across GmContextInvalidate and read again afterwards, so the reset has
    // to happen in place. A reset that made a new context would leave these reads on a dead one.
    GmContext *context = GmContextGet();
    EXPECT_EQ(context->mapZoom, 1.0f);
    EXPECT_EQ(context->partyBattleKind, 11u);
    // An empty text still holds one element, its terminating zero, so its count is 1 and not 0.
    ASSERT_EQ(context->partyBattleTextA.Count(), 1u);
    EXPECT_EQ(context->partyBattleTextA[0], 0);
    EXPECT_GE(context->commanders.m_alloc, GM_HERO_COMMANDER_SLOTS);
    // The values written from here on differ from those a fresh context holds, so a field the
    // reset skips shows up in the checks after it.
    context->mapZoom = 3.0f;
    context->partyBattleKind = 4;
    context->partySearchTab = 2;
    context->deckPositions[3] = 9;
    context->heroCommanderSlot[6] = 21;
    ArrayAdd(context->commanders, GmHeroCommander{0xFFFFFFFF, 6, 21});
    ArrayAdd(context->partyBattleTextB, (char16_t)u'x');
    GmContextInvalidate();
    EXPECT_EQ(context->mapZoom, 1.0f);
    EXPECT_EQ(context->partyBattleKind, 11u);
    EXPECT_EQ(context->partySearchTab, 0u);
    EXPECT_EQ(context->deckPositions[3], 0u);
    EXPECT_EQ(context->heroCommanderSlot[6], 0u);
    EXPECT_EQ(context->commanders.Count(), 0u);
    EXPECT_EQ(context->partyBattleTextB.Count(), 1u);
    EXPECT_TRUE(WindowContexts(true));
    // A death test runs its statement in a child process. The context of this process outlives the
    // abort, and GmContextDestroy below still has one to end.
    EXPECT_DEATH(GmContextCreate(), "!s_context");
    GmContextDestroy();
    EXPECT_FALSE(GmContextExists());
    EXPECT_TRUE(WindowContexts(false));
    EXPECT_DEATH(GmContextGet(), "s_context");
    EXPECT_DEATH(GmContextInvalidate(), "s_context");
}

TEST(GmApiTexts, TheTextScaleGrowsWithTheLength) {
    // The three samples lie on 1 + 0.075 * length: no characters give 1.0, the 8 of "Well met"
    // give 1.6 and 40 give 4.0.
    EXPECT_FLOAT_EQ(GmApiGetTextScale(u""), 1.0f);
    const std::u16string forty(40, u'a');
    EXPECT_FLOAT_EQ(GmApiGetTextScale(forty.c_str()), 4.0f);
    EXPECT_FLOAT_EQ(GmApiGetTextScale(u"Well met"), 1.6f);
    EXPECT_DEATH(GmApiGetTextScale(nullptr), "text");
}

TEST(GmApiTexts, ItemTypesAreNamedByTheirFlags) {
    // Where a row has both A and B, A is tried first: type 2 has 8624 for A and 8636 for B, and A
    // | B gives 8624. Type 12 has no text for A, so A | B falls through to the 39659 of B.
    constexpr u32 A = 0x10000, B = 0x100000, ANY = 0x4000000, NONE = GM_ITEM_TYPE_NO_TEXT;
    // ANY overrides the type: 99, which has no text of its own, and 0 with A, which would give
    // 53717, both give 39906.
    const struct {
        u32 type, flags, text;
    } cases[] = {
        {0, A, 53717},       {19, B, 8629},      {7, 0, 8629},      {2, A, 8624},      {2, B, 8636},
        {2, 0, NONE},        {2, A | B, 8624},   {27, B, 8640},     {32, A, 21694},    {36, B, 39540},
        {12, A, NONE},       {12, A | B, 39659}, {12, B, 39659},    {22, B, 39660},    {24, 0, NONE},
        {99, A | B, NONE},   {1, A, NONE},       {99, ANY, 39906},  {0, ANY | A, 39906},
    };
    // The type is streamed before std::hex, so a failure prints the type in decimal and the flags
    // in hexadecimal.
    for (const auto &c : cases)
        EXPECT_EQ(GmApiGetItemTypeTextId(c.type, c.flags), c.text) << c.type << " flags " << std::hex << c.flags;
}

TEST(GmApiTexts, PreferenceMappingsPairClientAndStoredValues) {
    using Pairs = std::vector<std::pair<u32, u32>>;
    // The pairs are compared as a sequence, so the order 2, 0, 1 is part of what is checked.
    const Pairs choice = {{2, 2}, {0, 0}, {1, 1}};
    const struct {
        u32 kind;
        Pairs pairs;
    } cases[] = {
        {16, choice},
        {18, choice},
        {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
        {1, {}},
        {19, {}},
    };
    for (const auto &c : cases) {
        // Both outputs start with values that no case expects, so a call that leaves them
        // untouched for an unknown kind cannot pass.
        const u32 *table = (const u32 *)1;
        u32 pairs = 99;
        GmApiGetTypeIcons(c.kind, &table, &pairs);
        Pairs got;
        // The table is flat, with pair i at words 2i and 2i + 1: the pair {3, 7} of kind 17 stands
        // in words 6 and 7.
        for (u32 i = 0; i < pairs; ++i)
            got.push_back({table[2 * i], table[2 * i + 1]});
        EXPECT_EQ(got, c.pairs) << "kind " << c.kind;
        if (c.pairs.empty()) {
            EXPECT_EQ(table, nullptr) << "kind " << c.kind;
        }
    }
}

// The character's progress as bit sets: mission bits in the first word
// (bits 20-22 are the missions that open the gated map), a map's bonus bit
// and the challenge bits.
struct Progress {
    // The cases fill these by position, so reordering the members would silently change what each
    // case means.
    std::vector<u32> bonus, missions, bonusSecond, challenges;
};

// Bit n goes to word n / 32 at position n % 32, and the set is only as long as its highest bit
// needs: 20, 21 and 22 give the single word 0x00700000, while 861 gives 27 words with bit 29 set
// in the last.
std::vector<u32> Words(std::initializer_list<u32> bits) {
    std::vector<u32> words;
    for (u32 bit : bits) {
        // The set only ever grows, so a low bit listed after a high one does not cut words off;
        // resize fills the new words with zero.
        if (words.size() <= bit / 32)
            words.resize(bit / 32 + 1);
        words[bit / 32] |= 1u << (bit % 32);
    }
    return words;
}

class GmMapDisplay : public FrameFixture {};

TEST_F(GmMapDisplay, TheRowsTypeUnlessTheCharactersProgressHidesTheMap) {
    // Rows: 38 the gated map (type 7); 861 world 4, location-tagged, tag 3;
    // 862 world 5, location-tagged, no tag; 863 world 4 untagged by flag;
    // 864 world 3 with the flag; 2 a plain map (type 2). All others 13.
    const std::vector<u32> gate = Words({20, 21, 22});
    // The gate opens only when bits 20 to 22 all stand in both bonus and missions. The rows with
    // one set, with two bits or with bonusSecond alone each break one part of that rule.
    const struct {
        const char *what;
        u32 map;
        // A tagged map shows its row's type through either of two bits: its tag in challenges, or
        // its own map number in bonusSecond. Map 862 stays unowned even with the bit numbered
        // CONST_MAP_NO_LOCATION_TAG set, so that value must not be used as a bit index.
        Progress progress;
        u32 type;
    } cases[] = {
        {"gated, nothing done", 38, {}, GM_MAP_DISPLAY_UNOWNED},
        {"gated, the three in both sets", 38, {gate, gate, {}, {}}, GM_MAP_DISPLAY_GATE_OPEN},
        {"gated, bonus set only", 38, {gate, {}, {}, {}}, GM_MAP_DISPLAY_UNOWNED},
        {"gated, mission set only", 38, {{}, gate, {}, {}}, GM_MAP_DISPLAY_UNOWNED},
        {"gated, two of three", 38, {Words({20, 21}), Words({20, 21}), {}, {}}, GM_MAP_DISPLAY_UNOWNED},
        {"gated, the three in the second sets", 38, {{}, {}, gate, {}}, GM_MAP_DISPLAY_UNOWNED},
        {"tagged, tag not done", 861, {{}, {}, {}, Words({2, 4})}, GM_MAP_DISPLAY_UNOWNED},
        {"tagged, tag done", 861, {{}, {}, {}, Words({3})}, 13},
        {"tagged, bonus progress on it", 861, {{}, {}, Words({861}), {}}, 13},
        {"tagged, another map's bonus", 861, {{}, {}, Words({860}), {}}, GM_MAP_DISPLAY_UNOWNED},
        {"tagged without a tag", 862, {{}, {}, {}, Words({0, CONST_MAP_NO_LOCATION_TAG})}, GM_MAP_DISPLAY_UNOWNED},
        {"world 4 without the flag", 863, {}, 13},
        {"the flag in world 3", 864, {}, 13},
        {"a plain map", 2, {}, 2},
    };
    for (const auto &c : cases) {
        const Progress &p = c.progress;
        const u32 none = 0;
        // The call takes bonusSecond before missions, unlike the struct. Empty sets are sent too
        // and must replace the earlier ones: "another map's bonus" expects unowned although
        // challenge bit 3 was set two cases before.
        CharCliOnMissionBitsAll((u32)p.bonus.size(), p.bonus.data(), (u32)p.bonusSecond.size(),
                                p.bonusSecond.data(), (u32)p.missions.size(), p.missions.data(), 0, &none, 0, &none);
        CharCliOnChallengeBits((u32)p.challenges.size(), p.challenges.data());
        EXPECT_EQ(GmApiGetMapDisplayType(c.map), c.type) << c.what;
    }
}

} // namespace
} // namespace gmapi_test
