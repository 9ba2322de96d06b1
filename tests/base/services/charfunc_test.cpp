/*
 * Checks the character helpers: ASCII case mapping, sorting of UTF-16 codes into letters, ranges
 * and CJK classes, walking a run of zero-terminated strings, and copying by word. The case and
 * range tests run a table through two functions at a time, with rows placed at the edges of the
 * ranges. The string walk depends on call order, because each successful call moves the caller's
 * cursor on to the next string. The tests share no state.
 */
#include "base/services/charfunc.h"

#include <gtest/gtest.h>

namespace {

TEST(CharFuncTest, CaseMappingTouchesAsciiLettersOnly) {
    // '@', '[', '`' and '{' sit directly beside the letter ranges and catch a bound that is off by
    // one. The last row holds accented and full-width letters, which must stay as they are.
    struct Case {
        char16_t c, lower, upper;
    } cases[] = {
        {u'A', u'a', u'A'},     {u'Z', u'z', u'Z'},     {u'a', u'a', u'A'},
        {u'z', u'z', u'Z'},     {u'@', u'@', u'@'},     {u'[', u'[', u'['},
        {u'`', u'`', u'`'},     {u'{', u'{', u'{'},     {u'5', u'5', u'5'},
        {0x00C4, 0x00C4, 0x00C4}, {0x00E4, 0x00E4, 0x00E4}, {0xFF21, 0xFF21, 0xFF21},
    };
    for (const Case &c : cases) {
        // The cast to int makes a failure print the code as a hex number.
        EXPECT_EQ(CharToLowerAscii(c.c), c.lower) << std::hex << (int)c.c;
        EXPECT_EQ(CharToUpperAscii(c.c), c.upper) << std::hex << (int)c.c;
    }
}

TEST(CharFuncTest, LetterAndRangeTable) {
    struct Case {
        char16_t c;
        bool letter;
        // Index of the range that holds the character, or -1 for none. It is independent of
        // letter: 0xFF01 and 0xFF21 are both in range 14, but only the second is a letter.
        // Neighbouring rows pin the edges, such as 0x017F in range 2 and 0x0180 in none.
        int range;
    } cases[] = {
        {0x0000, false, 0},  {0x001F, false, 0},  {u' ', false, 1},    {u'0', false, 1},
        {u'A', true, 1},     {u'z', true, 1},     {0x007E, false, 1},  {0x007F, false, -1},
        {0x00A0, false, -1}, {0x00A1, false, 2},  {0x00BF, false, 2},  {0x00C0, true, 2},
        {0x017F, true, 2},   {0x0180, false, -1}, {0x0390, false, -1}, {0x0391, true, 3},
        {0x045F, true, 3},   {0x2010, false, 4},  {0x20B5, false, 4},  {0x20B6, false, -1},
        {0x2100, false, 5},  {0x266A, false, 5},  {0x3000, false, 6},  {0x3041, true, 7},
        {0x3094, true, 7},   {0x3095, false, -1}, {0x30A1, true, 8},   {0x30FE, true, 8},
        {0x3105, true, 9},   {0x3129, true, 9},   {0x3131, true, 10},  {0x318E, true, 10},
        {0x4DFF, false, -1}, {0x4E00, true, 11},  {0x9FA5, true, 11},  {0x9FA6, false, -1},
        {0xAC00, true, 12},  {0xD7A3, true, 12},  {0xD7A4, false, -1}, {0xF900, true, 13},
        {0xFA6A, true, 13},  {0xFF01, false, 14}, {0xFF21, true, 14},  {0xFF3A, true, 14},
        {0xFF3B, false, 14}, {0xFF41, true, 14},  {0xFF5A, true, 14},  {0xFF64, false, 14},
        {0xFF65, false, 15}, {0xFF9F, false, 15}, {0xFFA0, false, -1}, {0xFFE0, false, 16},
        {0xFFE6, false, 16}, {0xFFE7, false, -1}, {0xFFFF, false, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CharIsLetter(c.c), c.letter) << std::hex << (int)c.c;
        EXPECT_EQ(CharGetRangeIndex(c.c), c.range) << std::hex << (int)c.c;
    }
}

TEST(CharFuncTest, CjkClass) {
    EXPECT_EQ(CharGetCjkClass(0x4E00), 0x55);
    EXPECT_EQ(CharGetCjkClass(0x4E01), 0x55);
    EXPECT_EQ(CharGetCjkClass(0x4E02), 0x80);
    EXPECT_EQ(CharGetCjkClass(0x4E03), 0x55);
    // The codes just outside 0x4E00 to 0x9FA5 give 0, the result for a character that is no
    // ideograph.
    EXPECT_EQ(CharGetCjkClass(0x4DFF), 0);
    EXPECT_EQ(CharGetCjkClass(0x9FA6), 0);
    EXPECT_EQ(CharGetCjkClass(u'A'), 0);
    // Every ideograph belongs to at least one national set.
    for (u32 c = CHAR_CJK_FIRST; c <= CHAR_CJK_LAST; ++c)
        ASSERT_NE(CharGetCjkClass((char16_t)c), 0) << std::hex << c;
}

TEST(CharFuncTest, StrMultiNext) {
    const char16_t run[] = {u'a', u'b', 0, u'c', 0, u'd'};
    const char16_t *cursor = run;
    const char16_t *end = run + 6;
    EXPECT_EQ(StrMultiNext(&cursor, end), run);
    // The first call left the cursor behind the terminator at index 2, so "c" is found at index 3.
    EXPECT_EQ(StrMultiNext(&cursor, end), run + 3);
    // "d" has no terminator before the end.
    EXPECT_EQ(StrMultiNext(&cursor, end), nullptr);
    // A failed call leaves the cursor at the start of the unfinished string.
    EXPECT_EQ(cursor, run + 5);
    cursor = run;
    // The end is exclusive: the terminator at index 2 lies outside, so "ab" counts as unfinished.
    EXPECT_EQ(StrMultiNext(&cursor, run + 2), nullptr);

    // The literal has a sixth byte, its implicit terminator. Passing bytes + 5 as the end keeps
    // that byte from being taken as one more, empty string.
    const char bytes[] = "ab\0c\0";
    const char *narrow = bytes;
    EXPECT_STREQ(StrMultiNext(&narrow, bytes + 5), "ab");
    EXPECT_STREQ(StrMultiNext(&narrow, bytes + 5), "c");
    EXPECT_EQ(StrMultiNext(&narrow, bytes + 5), nullptr);
}

TEST(CharFuncTest, MemCopyWords) {
    u32 source[5] = {1, 2, 3, 4, 5};
    u32 dest[5] = {};
    MemCopyWords(dest, source, 4);
    // The count is in 32-bit words, not bytes: four words arrive and the fifth stays zero.
    EXPECT_EQ(dest[3], 4u);
    EXPECT_EQ(dest[4], 0u);
}

} // namespace
