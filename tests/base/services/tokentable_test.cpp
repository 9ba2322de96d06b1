/*
 * Exercises a token table that maps text to values and back, ignoring ASCII case. Build derives
 * the slot count and hash length from the entries; Match then consumes a token at the start of a
 * text, while Find needs the whole text to be one. Build may be called again, and Release empties
 * the table.
 */
#include "base/services/tokentable.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenTableTest, SlotCountIsPowerOfTwoAtLeastTwiceTheTokens) {
    const TokenTableEntry entries[] = {
        {u"one", 1}, {u"two", 2}, {u"three", 3}, {u"four", 4}, {u"five", 5},
    };
    struct Case {
        // The slot count is the smallest power of two not below twice the tokens: 3 need 6 and get
        // 8, 5 need 10 and get 16.
        u32 count, slots;
    } cases[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}};
    for (const Case &c : cases) {
        CTokenTable table;
        table.Build(c.count, entries);
        EXPECT_EQ(table.SlotCount(), c.slots) << c.count;
        // The hash length is that of the shortest token, here "one", which is part of each case.
        EXPECT_EQ(table.m_hashLength, 3u);
    }
}

TEST(TokenTableTest, MatchTakesEarliestListedToken) {
    const TokenTableEntry entries[] = {{u"ab", 10}, {u"abc", 20}, {u"xyz", 30}};
    CTokenTable table;
    table.Build(3, entries);
    const char16_t *text = u"abcd";
    i32 value = 0;
    EXPECT_TRUE(table.Match(&text, &value));
    EXPECT_EQ(value, 10);
    EXPECT_EQ(text[0], u'c');

    // Listed the other way round the longer token wins.
    const TokenTableEntry reversed[] = {{u"abc", 20}, {u"ab", 10}};
    CTokenTable other;
    other.Build(2, reversed);
    text = u"ABCD";
    EXPECT_TRUE(other.Match(&text, &value));
    EXPECT_EQ(value, 20);
    EXPECT_EQ(text[0], u'D');
}

TEST(TokenTableTest, MatchAndFindIgnoreAsciiCase) {
    const TokenTableEntry entries[] = {
        {u"ab", 1}, {u"color", 2}, {u"Bold", 3}, {u"i", 4}, {u"br", 5},
    };
    CTokenTable table;
    table.Build(5, entries);
    EXPECT_EQ(table.m_hashLength, 1u);
    struct Case {
        const char16_t *text;
        bool matched;
        i32 value;
        u32 advance;
    } matches[] = {
        {u"COLOR=red", true, 2, 5}, {u"bold", true, 3, 4}, {u"italic", true, 4, 1},
        {u"bR/", true, 5, 2},       {u"b", false, -1, 0},  {u"", false, -1, 0},
        {u"xyz", false, -1, 0},     {u"colo", false, -1, 0},
    };
    for (const Case &c : matches) {
        const char16_t *text = c.text;
        // No entry has this value, so the expected -1 shows that a miss writes it; text must then
        // stay where it was.
        i32 value = 99;
        EXPECT_EQ(table.Match(&text, &value), c.matched);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(text, c.text + c.advance);
    }

    // "abx" begins with the token "ab", which would satisfy Match, but Find rejects it for the
    // trailing x.
    struct FindCase {
        const char16_t *text;
        i32 value;
    } finds[] = {
        {u"AB", 1}, {u"abx", -1}, {u"Color", 2}, {u"colors", -1}, {u"I", 4}, {u"", -1},
    };
    for (const FindCase &c : finds) {
        i32 value = 99;
        EXPECT_EQ(table.Find(c.text, &value), c.value != -1);
        EXPECT_EQ(value, c.value);
    }
}

TEST(TokenTableTest, ReverseLookupAndRebuild) {
    // Values that share a value slot, and one value listed twice.
    const TokenTableEntry entries[] = {{u"red", 1}, {u"green", 9}, {u"crimson", 1}, {u"blue", -3}};
    CTokenTable table;
    table.Build(4, entries);
    // Pointers are compared: the table hands back the caller's text, not a copy, so the entries
    // must outlive it. Value 1 is listed twice and yields the first entry.
    EXPECT_EQ(table.GetText(1), entries[0].m_text);
    EXPECT_EQ(table.GetText(9), entries[1].m_text);
    EXPECT_EQ(table.GetText(-3), entries[3].m_text);
    EXPECT_EQ(table.GetText(2), nullptr);

    const TokenTableEntry other[] = {{u"x", 7}};
    table.Build(1, other);
    i32 value;
    EXPECT_FALSE(table.Find(u"red", &value));
    EXPECT_TRUE(table.Find(u"X", &value));
    EXPECT_EQ(value, 7);
    // A released table may still be searched and finds nothing.
    table.Release();
    const char16_t *text = u"x";
    EXPECT_FALSE(table.Match(&text, &value));
    EXPECT_EQ(value, -1);
}

TEST(TokenTableDeathTest, Preconditions) {
    // The empty second token brings the shortest length down to 0, leaving nothing to hash.
    const TokenTableEntry entries[] = {{u"a", 1}, {u"", 2}};
    EXPECT_EXIT(
        {
            CTokenTable table;
            table.Build(0, entries);
        },
        testing::ExitedWithCode(1), "Assertion failed: count,");
    EXPECT_EXIT(
        {
            CTokenTable table;
            table.Build(2, entries);
        },
        testing::ExitedWithCode(1), "Assertion failed: m_hashLength,");
}

} // namespace
