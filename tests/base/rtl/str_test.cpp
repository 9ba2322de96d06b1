/*
 * Tests the string functions for narrow and UTF-16 text: bounded copying, comparison and search,
 * printf-style formatting, tokens and numbers, and conversion to and from UTF-8. Most tests walk a
 * table of inputs and compare the text, the return value and often a guard character placed behind
 * the allowed room. Narrow and Wide wrap the formatter so that a single expression gives a
 * comparable string. For numbers and floats the C library's own snprintf supplies the expected
 * text. Sizes passed to the functions count characters including the terminator, while returned
 * lengths leave it out.
 */
#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using u16string = std::u16string;

// Widens each UTF-16 unit to a number, so surrogates can be compared one by one and a failure
// prints values instead of text.
std::vector<u32> Units(const char16_t *text) {
    std::vector<u32> units;
    for (; *text; ++text)
        units.push_back(*text);
    return units;
}

// ---------------------------------------------------------------------------
// Copying and appending

TEST(Str, LengthAndBytes) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLen(u"abc"), 3u);
    EXPECT_EQ(StrLen("abcd"), 4u);
    // Unlike StrLen, the byte count includes the terminator: (3 + 1) * 2 = 8 for UTF-16 and 3 + 1
    // = 4 for narrow text.
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrBytes("abc"), 4u);
}

TEST(Str, CopyIsBoundedAndTerminated) {
    // The size includes the terminator: 6 is just enough for "abcde", 4 keeps three characters,
    // and 1 leaves only the terminator.
    struct Case {
        u32 chars;
        u16string expected;
        u32 copied;
    } cases[] = {
        {10, u"abcde", 5}, {6, u"abcde", 5}, {4, u"abc", 3}, {1, u"", 0},
    };
    for (const Case &c : cases) {
        char16_t dest[12];
        // The filler makes any write at or behind index chars visible in the guard check below.
        for (char16_t &ch : dest)
            ch = u'#';
        EXPECT_EQ(StrCopyCount(dest, u"abcde", c.chars), c.copied) << c.chars;
        EXPECT_EQ(u16string(dest), c.expected) << c.chars;
        EXPECT_EQ(dest[c.chars], u'#') << "wrote past the buffer, chars " << c.chars;

        char narrow[12] = "##########";
        StrCopy(narrow, "abcde", c.chars);
        EXPECT_EQ(std::string(narrow), std::string(c.expected.begin(), c.expected.end()));
    }
    char16_t untouched[2] = {u'x', 0};
    // A size of 0 leaves no room even for a terminator, so the destination must stay as it was.
    StrCopy(untouched, u"abc", 0);
    EXPECT_EQ(untouched[0], u'x');

    char16_t lower[8];
    // Only ASCII letters are folded here, so U+00C4 comes through unchanged.
    StrCopyLower(lower, u"AbC-Z\u00C4", 8);
    EXPECT_EQ(u16string(lower), u"abc-z\u00C4");
}

TEST(Str, CatIsBoundedAndTerminated) {
    char16_t dest[4] = u"ab";
    // The size is that of the whole destination and not of the room left: 4 holds "ab", one more
    // character and the terminator.
    StrCat(dest, u"cd", 4);
    EXPECT_EQ(u16string(dest), u"abc");

    char16_t full[3] = {u'x', u'y', u'z'}; // no terminator
    // With no terminator inside the given size there is nowhere to append, so the last character
    // is replaced by a terminator and "xy" remains.
    StrCat(full, u"q", 3);
    EXPECT_EQ(u16string(full), u"xy");

    char narrow[8] = "ab";
    StrCat(narrow, "cdefghij", 8);
    EXPECT_EQ(std::string(narrow), "abcdefg");

    char untouched[2] = {'x', 'y'};
    StrCat(untouched, "abc", 0);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(untouched[1], 'y');
}

TEST(Str, ToLowerStaysInBounds) {
    char16_t text[] = u"ABCDEF";
    // The limit covers the first four characters, and the rest keep their case.
    StrToLower(text, 4);
    EXPECT_EQ(u16string(text), u"abcDEF");
}

TEST(Str, DupCopiesIntoHeap) {
    char16_t *wide = StrDup(u"Kestrane");
    EXPECT_EQ(u16string(wide), u"Kestrane");
    // Eight characters and the terminator take 9 * 2 = 18 bytes. The copy belongs to the caller,
    // who releases it with MEM_FREE.
    EXPECT_GE(MemSize(wide), 18u);
    MEM_FREE(wide);
    char *narrow = StrDup("");
    EXPECT_EQ(narrow[0], 0);
    MEM_FREE(narrow);
}

// ---------------------------------------------------------------------------
// Comparison, search, hashing

TEST(Str, Compare) {
    // The limit stops the comparison before the differing third character. Results are exactly -1,
    // 0 or 1, and a limit of 0 makes any two strings equal.
    EXPECT_EQ(StrCmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(StrCmp(u"abX", u"abY"), -1);
    EXPECT_EQ(StrCmp(u"abY", u"abX"), 1);
    EXPECT_EQ(StrCmp(u"ab", u"abc"), -1);
    EXPECT_EQ(StrCmp(u"abc", u"abc"), 0);
    EXPECT_EQ(StrCmp(u"a", u"b", 0), 0);
    // Narrow bytes are signed, UTF-16 units unsigned.
    EXPECT_EQ(StrCmp("\xE9", "a"), -1);
    EXPECT_EQ(StrCmp(u"\u00E9", u"a"), 1);
    EXPECT_EQ(StrCmp(u"\uFFFF", u"a"), 1);

    EXPECT_EQ(StrCmpI(u"KeStRaNe", u"kEsTrAnE"), 0);
    EXPECT_EQ(StrCmpI("ABC", "abd"), -1);
    // Case folding covers ASCII only, so the two cases of this letter remain different.
    EXPECT_NE(StrCmpI(u"\u00C4", u"\u00E4"), 0);
    EXPECT_EQ(StrCmpI("[", "a"), -1); // folds to lower case: '[' lies between 'Z' and 'a'
}

TEST(Str, Search) {
    const char16_t *text = u"abcabc";
    EXPECT_EQ(StrChr(text, u'c'), text + 2);
    // A limit of 2 searches only "ab", so the 'c' at index 2 is not reached.
    EXPECT_EQ(StrChr(text, u'c', 2), nullptr);
    // The forward search can find the terminator itself, at index 6, while the backward search
    // below returns null for it.
    EXPECT_EQ(StrChr(text, u'\0'), text + 6);
    EXPECT_EQ(StrChr(text, u'z'), nullptr);
    EXPECT_EQ(StrChrR(text, u'a'), text + 3);
    EXPECT_EQ(StrChrR(u"", u'a'), nullptr);
    EXPECT_EQ(StrChrR(text, u'\0'), nullptr);

    // An empty search text matches at the very start.
    EXPECT_EQ(StrStr(text, u""), text);
    EXPECT_EQ(StrStr(text, u"ca"), text + 2);
    EXPECT_EQ(StrStr(text, u"abd"), nullptr);
    EXPECT_EQ(StrStr(u"ab", u"abc"), nullptr);
    EXPECT_EQ(StrStrI(text, u"CAB"), text + 2);

    const char *narrow = "Hello World";
    EXPECT_EQ(StrStrI(narrow, "WORLD"), narrow + 6);
    EXPECT_EQ(StrChr(narrow, 'o'), narrow + 4);
    EXPECT_EQ(StrChrR(narrow, 'o'), narrow + 7);
}

TEST(Str, Hash) {
    // Empty text yields the starting value of the hash. For ASCII the narrow and the UTF-16 form
    // of a text hash alike, so either can be used to look up the other.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"Kestrane"), 0x47372DB7u);
    EXPECT_EQ(StrHash("Kestrane"), 0x47372DB7u);
    EXPECT_EQ(StrHash(u"Kestrane xyz", 8), 0x47372DB7u);
    EXPECT_EQ(StrHashI(u"Kestrane"), 0x44B4A657u);
    // The case-blind hash equals the plain hash of the upper-case text, whereas StrCmpI folds to
    // lower case.
    EXPECT_EQ(StrHashI(u"kEsTrAnE"), StrHash(u"KESTRANE"));
    // A narrow byte is sign-extended; a UTF-16 unit is not.
    EXPECT_EQ(StrHash(u"\u00E9A"), 0x468DFD84u);
    // The literal is split because a hex escape takes every hex digit that follows, so an A
    // directly after E9 would become part of it.
    EXPECT_EQ(StrHash("\xE9" "A"), 0xCBB5BC84u);
}

// ---------------------------------------------------------------------------
// Formatting

std::string Narrow(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    StrVPrintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

u16string Wide(const char16_t *format, ...) {
    char16_t buffer[512];
    va_list args;
    va_start(args, format);
    // The size counts characters: sizeof(buffer) would be 1024 here and promise twice the room
    // there is.
    StrVPrintf(buffer, 512, format, args);
    va_end(args);
    return buffer;
}

TEST(StrPrintf, IntegersMatchTheCLibrary) {
    const char *formats[] = {"%d",   "%i",   "%5d|", "%-5d|", "%05d", "%+d",   "% d",  "%.3d",
                             "%.0d", "%8.3d", "%-+8.3d|", "%u",  "%x",   "%X",    "%#x",  "%#X",
                             "%08x", "%#010x", "%o",  "%#o", "%#.0o", "%hhd", "%hd",  "%hhu",
                             "%02d", "%+05d", "%- 6d|", "%+u"};
    // The values reach past the short length modifiers: 300 printed with %hhd is 300 - 256 = 44,
    // and 70000 with %hd is 70000 - 65536 = 4464.
    const int values[] = {0, 1, -1, 42, 255, 300, 70000, INT_MIN, INT_MAX};
    for (const char *format : formats) {
        for (int value : values) {
            char expected[128];
            snprintf(expected, sizeof(expected), format, value);
            EXPECT_EQ(Narrow(format, value), expected) << format << " " << value;
            // Formats and expected texts are pure ASCII, so widening them byte by byte gives the
            // exact UTF-16 equivalent.
            std::u16string wideFormat(format, format + strlen(format));
            EXPECT_EQ(Wide(wideFormat.c_str(), value),
                      u16string(expected, expected + strlen(expected)))
                << format << " " << value;
        }
    }
}

TEST(StrPrintf, WidthAndPrecisionFromArguments) {
    EXPECT_EQ(Narrow("[%*d]", 5, 42), "[   42]");
    // A negative width argument means left alignment in the absolute width, and a negative
    // precision argument counts as no precision at all.
    EXPECT_EQ(Narrow("[%*d]", -5, 42), "[42   ]");
    EXPECT_EQ(Narrow("[%.*d]", 4, 42), "[0042]");
    EXPECT_EQ(Narrow("[%.*d]", -1, 42), "[42]");
    EXPECT_EQ(Narrow("[%*.*s]", 6, 2, "abcdef"), "[    ab]");
}

TEST(StrPrintf, LengthModifiers) {
    // Variable arguments are not converted to what the format expects, so each cast gives its
    // argument the size that the modifier reads. A wrong size would also upset the arguments after
    // it.
    EXPECT_EQ(Narrow("%lld %llu", (long long)-5000000000, 18000000000000000000ull),
              "-5000000000 18000000000000000000");
    EXPECT_EQ(Narrow("%I64d %I64x", (i64)-5000000000, (u64)0x123456789Aull),
              "-5000000000 123456789a");
    EXPECT_EQ(Narrow("%zu %td %jd", (size_t)4000000000u, (ptrdiff_t)-3, (intmax_t)7),
              "4000000000 -3 7");
    // The platform's long is 32 bits.
    EXPECT_EQ(Narrow("%ld %08lx %lu", (i32)-5, (u32)0xABCDEF, (u32)0xFFFFFFFF),
              "-5 00abcdef 4294967295");
    EXPECT_EQ(Wide(u"%I64u", (u64)10000000000ull), u"10000000000");
}

TEST(StrPrintf, FloatsMatchTheCLibrary) {
    const char *formats[] = {"%f", "%.2f", "%10.3f|", "%-10.2e|", "%e", "%E", "%g", "%G",
                             "%+.1f", "%08.2f", "%#.0f", "% g", "%.0e", "%F"};
    const double values[] = {0.0, 1.5, -2.25, 1234567.891, 1e-10, 6.02e23};
    for (const char *format : formats) {
        for (double value : values) {
            char expected[128];
            snprintf(expected, sizeof(expected), format, value);
            EXPECT_EQ(Narrow(format, value), expected) << format << " " << value;
        }
    }
    EXPECT_EQ(Wide(u"%.3f|%Lg", 3.14159, (long double)2.5), u"3.142|2.5");
    // Longer than any local buffer.
    std::string big = Narrow("%.300f", 1.0);
    // One digit, the point and 300 decimals make 302 characters, which still fit the 512 of the
    // Narrow helper.
    EXPECT_EQ(big.size(), 302u);
    EXPECT_EQ(big.substr(0, 4), "1.00");
}

TEST(StrPrintf, StringKindsCrossInBothDirections) {
    // Narrow format: %s narrow, %S and %ls UTF-16 (encoded as UTF-8).
    EXPECT_EQ(Narrow("%s|%S|%ls", "abc", u"d\u00E9f\u20AC", u"x"), "abc|d\xC3\xA9" "f\xE2\x82\xAC|x");
    EXPECT_EQ(Narrow("%c%C%lc", 'a', u'\u00E9', u'z'), "a\xC3\xA9z");
    // The surrogate pair is joined into one code point before encoding, giving four bytes instead
    // of two three-byte halves.
    EXPECT_EQ(Narrow("%S", u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Narrow("[%S]", u"a\xD800" "b"), "[a\xEF\xBF\xBD" "b]"); // lone surrogate

    // UTF-16 format: %s UTF-16, %S and %hs narrow (decoded as UTF-8).
    EXPECT_EQ(Wide(u"%s|%S|%hs", u"abc", "d\xC3\xA9", "x"), u"abc|d\u00E9|x");
    EXPECT_EQ(Wide(u"%c%C%hc", u'\u20AC', 'q', 'r'), u"\u20ACqr");
    EXPECT_EQ(Wide(u"%S", "\xF0\x9F\x98\x80"), u"\U0001F600");
    // The overlong form is not decoded to a slash: each of its two bytes becomes a replacement
    // character.
    EXPECT_EQ(Wide(u"%S", "\xC0\xAF"), u"\uFFFD\uFFFD");

    // The program's own format texts.
    EXPECT_EQ(Wide(u"%s%u%s.%S%s", u"vx", 7u, u"-", "txt", u"!"), u"vx7-.txt!");
    EXPECT_EQ(Narrow("GcApi: %#x received '%S'", 0x2Au, u"Hi"), "GcApi: 0x2a received 'Hi'");
}

TEST(StrPrintf, StringWidthPrecisionAndNull) {
    EXPECT_EQ(Narrow("[%-5s]", "ab"), "[ab   ]");
    // The precision cuts the text to "ab" first, and then the width pads it to five.
    EXPECT_EQ(Narrow("[%5.2s]", "abcdef"), "[   ab]");
    EXPECT_EQ(Narrow("[%s]", (const char *)nullptr), "[(null)]");
    EXPECT_EQ(Wide(u"[%S|%s]", (const char *)nullptr, (const char16_t *)nullptr),
              u"[(null)|(null)]");
    // Precision counts output characters and never cuts one.
    EXPECT_EQ(Narrow("[%.4S]", u"\u65E5\u672C"), "[\xE6\x97\xA5]");
    EXPECT_EQ(Narrow("[%.3S]", u"\U0001F600"), "[]");
    // The character needs two UTF-16 units, so a precision of 1 prints nothing rather than half a
    // pair.
    EXPECT_EQ(Wide(u"[%.1S]", "\xF0\x9F\x98\x80"), u"[]");
    EXPECT_EQ(Wide(u"[%4S]", "\xC3\xA9"), u"[   \u00E9]"); // width counts UTF-16 units
    // Precision bounds the read of an unterminated narrow array.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(Narrow("[%.3s]", unterminated), "[xyz]");
}

TEST(StrPrintf, PointersPercentAndUnknownConversions) {
    EXPECT_EQ(Narrow("%p", (void *)0x1234), "0000000000001234");
    // A conversion that the formatter does not know is copied as it stands, and so is one cut off
    // by the end of the format.
    EXPECT_EQ(Narrow("100%% %y"), "100% %y");
    // %n is treated as unknown: its text is copied and nothing is stored through the pointer.
    int untouched = 7;
    EXPECT_EQ(Narrow("a%nb", &untouched), "a%nb");
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(Narrow("end%-"), "end%-");
}

TEST(StrPrintf, Truncation) {
    // The result is the number of characters stored, not the length that was needed: for size 5 it
    // is 4, where the C library's snprintf would return 5.
    struct Case {
        u32 chars;
        const char *expected;
        int result;
    } cases[] = {
        {10, "abcde", 5}, {6, "abcde", 5}, {5, "abcd", 4}, {4, "abc", 3}, {1, "", 0},
    };
    for (const Case &c : cases) {
        char dest[12] = "##########";
        EXPECT_EQ(StrPrintf(dest, c.chars, "%s", "abcde"), c.result) << c.chars;
        EXPECT_STREQ(dest, c.expected);
        char16_t wide[12];
        EXPECT_EQ(StrPrintf(wide, c.chars, u"ab%s", u"cde"), c.result) << c.chars;
        EXPECT_EQ(u16string(wide), u16string(c.expected, c.expected + strlen(c.expected)));
    }
    // Exactly four characters into four also keeps three.
    char four[4];
    EXPECT_EQ(StrPrintf(four, 4, "%d", 1234), 3);
    EXPECT_STREQ(four, "123");
    char untouched[2] = {'x', 'y'};
    EXPECT_EQ(StrPrintf(untouched, 0, "abc"), 0);
    EXPECT_EQ(untouched[0], 'x');
}

TEST(StrPrintf, PrimitiveReportsWhatFits) {
    // StrFormat takes a va_list, so this lambda provides the variable arguments. Unlike StrPrintf,
    // it returns -1 when the text does not fit and may fill the room without a terminator.
    auto call = [](char *dest, u32 chars, const char *format, ...) {
        va_list args;
        va_start(args, format);
        int result = StrFormat(dest, chars, format, args);
        va_end(args);
        return result;
    };
    char dest[8] = "#######";
    EXPECT_EQ(call(dest, 8, "%s", "abc"), 3);
    EXPECT_STREQ(dest, "abc");
    // The array has one element more than the size passed, so the last '#' shows whether a
    // terminator was written behind the room.
    char exact[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(call(exact, 3, "%s", "xyz"), 3); // fits exactly: no terminator
    EXPECT_EQ(exact[3], '#');
    EXPECT_EQ(call(dest, 2, "%s", "xyz"), -1);
}

TEST(StrArrayPrintf, AppendsToTheTerminatedString) {
    CArray<char> narrow;
    StrArrayPrintf(&narrow, "%s", "ab");
    StrArrayPrintf(&narrow, "%d", 12);
    // The count includes the terminator: "ab12" and one more. The second call must overwrite the
    // terminator of the first, or the text would end after "ab".
    EXPECT_EQ(narrow.Count(), 5u);
    EXPECT_STREQ(narrow.m_data, "ab12");

    // An array without a terminator is appended to as it stands.
    CArray<char16_t> wide;
    ArrayAdd(wide, u'x');
    StrArrayPrintf(&wide, u"%s=%u", u"n", 5u);
    EXPECT_EQ(wide.Count(), 5u);
    EXPECT_EQ(u16string(wide.m_data), u"xn=5");
}

TEST(StrArrayPrintf, RetriesWithDoubledRoom) {
    std::string long300(300, 'k');
    CArray<char> narrow;
    StrArrayPrintf(&narrow, "%s", long300.c_str());
    // 300 characters and the terminator.
    EXPECT_EQ(narrow.Count(), 301u);
    EXPECT_EQ(std::string(narrow.m_data), long300);
    EXPECT_EQ(narrow.m_alloc, 512u); // 128, 256, then 512 characters of room

    std::u16string wide128(128, u'w'); // exactly the first room: needs a retry too
    CArray<char16_t> wide;
    StrArrayPrintf(&wide, u"%s", wide128.c_str());
    EXPECT_EQ(wide.Count(), 129u);
    EXPECT_EQ(u16string(wide.m_data), wide128);

    auto vprintf = [](CArray<char> *dest, const char *format, ...) {
        va_list args;
        va_start(args, format);
        StrArrayVPrintf(dest, format, args);
        va_end(args);
    };
    vprintf(&narrow, "+%s", long300.c_str());
    // The 300 characters already there, the plus sign, another 300 and one terminator make 602.
    EXPECT_EQ(narrow.Count(), 602u);
}

// ---------------------------------------------------------------------------
// Tokens and numbers

const char16_t *const COMMAND_SEPARATORS = u" \"\t\r\n";

TEST(StrGetToken, QuotesAndEmptyTokens) {
    const char16_t *cursor = u"  a \"b c\" \"\"";
    char16_t token[16];
    std::vector<u16string> tokens;
    // The loop depends on the return value, because the quoted empty token is a real token and an
    // empty result does not mean the end. Blanks inside quotes do not split a token.
    while (StrGetToken(&cursor, token, 16, COMMAND_SEPARATORS))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<u16string>{u"a", u"b c", u""}));
    EXPECT_EQ(*cursor, 0);
}

TEST(StrGetToken, QuoteIsOrdinaryUnlessASeparator) {
    const char16_t *cursor = u"x\"y z";
    char16_t token[16];
    // The quote is missing from this separator list, so it neither groups nor ends a token.
    ASSERT_TRUE(StrGetToken(&cursor, token, 16, u" "));
    EXPECT_EQ(u16string(token), u"x\"y");
}

TEST(StrGetToken, LongTokenIsCutButConsumed) {
    const char16_t *cursor = u"abcdefgh next";
    char16_t token[4];
    // Room for 4 keeps three characters, but the cursor moves past the whole word. Otherwise the
    // next call would return "def" instead of the start of "next".
    ASSERT_TRUE(StrGetToken(&cursor, token, 4, u" "));
    EXPECT_EQ(u16string(token), u"abc");
    ASSERT_TRUE(StrGetToken(&cursor, token, 4, u" "));
    EXPECT_EQ(u16string(token), u"nex");
    EXPECT_FALSE(StrGetToken(&cursor, token, 4, u" "));
}

TEST(StrGetToken, ArrayForm) {
    const char16_t *cursor = u" first \"a b\"";
    CArray<char16_t> token;
    ASSERT_TRUE(StrGetToken(&cursor, &token, COMMAND_SEPARATORS));
    EXPECT_EQ(u16string(token.m_data), u"first");
    EXPECT_EQ(token.Count(), 6u);
    // The array has to be empty on entry, so it is cleared between calls.
    ArrayClear(token);
    ASSERT_TRUE(StrGetToken(&cursor, &token, COMMAND_SEPARATORS));
    EXPECT_EQ(u16string(token.m_data), u"a b");
    ArrayClear(token);
    EXPECT_FALSE(StrGetToken(&cursor, &token, COMMAND_SEPARATORS));
    // The failed call still leaves a terminator in the array, so the count is 1 and the next call
    // without a clear stops on the assertion.
    EXPECT_EQ(token.Count(), 1u);
    EXPECT_EXIT(StrGetToken(&cursor, &token, u" "), testing::ExitedWithCode(1),
                "!destArray->Count\\(\\)");
}

TEST(StrToNumber, Integers) {
    // The last column is the offset where parsing stopped. Base 0 goes by the prefix, so "0x1F" is
    // hexadecimal and "077" is octal, 7 * 8 + 7 = 63. Text without a number gives 0 and leaves the
    // end at the start. Values out of range are clamped to INT_MAX or INT_MIN, yet all their
    // digits are consumed.
    struct Case {
        const char16_t *text;
        int base;
        int value;
        u32 end;
    } cases[] = {
        {u"  42abc", 10, 42, 4},
        {u"-0x1F", 16, -31, 5},
        {u"0x1F", 0, 31, 4},
        {u"077", 0, 63, 3},
        {u"+12\u20AC", 10, 12, 3},
        {u"junk", 10, 0, 0},
        {u"\u00A0" u"5", 10, 0, 0}, // only ASCII blanks are skipped
        {u"2147483648", 10, INT_MAX, 10},
        {u"-2147483649", 10, INT_MIN, 11},
        {u"99999999999999999999999", 10, INT_MAX, 23},
    };
    for (const Case &c : cases) {
        const char16_t *end = nullptr;
        EXPECT_EQ(StrToInt(c.text, &end, c.base), c.value) << (const void *)c.text;
        EXPECT_EQ((u32)(end - c.text), c.end);

        std::string narrow;
        // Each non-ASCII unit becomes a single '?', which is neither a blank nor a digit, so the
        // offsets expected for the UTF-16 text apply to the narrow text too.
        for (const char16_t *p = c.text; *p; ++p)
            narrow.push_back(*p < 0x80 ? (char)*p : '?');
        const char *narrowEnd = nullptr;
        EXPECT_EQ(StrToInt(narrow.c_str(), &narrowEnd, c.base), c.value) << narrow;
        EXPECT_EQ((u32)(narrowEnd - narrow.c_str()), c.end) << narrow;
    }
    EXPECT_EQ(StrToInt(u"17", nullptr, 10), 17);
}

TEST(StrToNumber, Unsigned) {
    // A minus sign negates modulo 2^32, so "-4294967295" gives 1. A magnitude that does not fit,
    // as in "-4294967296", gives the maximum whatever the sign.
    struct Case {
        const char *text;
        unsigned value;
    } cases[] = {
        {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0xFFFFFFFFu}, {"-1", 0xFFFFFFFFu},
        {"-4294967295", 1u},         {"-4294967296", 0xFFFFFFFFu}, {"0xFFFF", 0xFFFFu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StrToUnsigned(c.text, nullptr, 0), c.value) << c.text;
        std::u16string wide(c.text, c.text + strlen(c.text));
        const char16_t *end = nullptr;
        EXPECT_EQ(StrToUnsigned(wide.c_str(), &end, 0), c.value) << c.text;
        EXPECT_EQ(end, wide.c_str() + wide.size());
    }
}

TEST(StrToNumber, Float) {
    const char16_t *end = nullptr;
    const char16_t *text = u" 3.5e2x";
    EXPECT_EQ(StrToFloat(text, &end), 350.0f);
    // One blank and the five characters of "3.5e2" are consumed, and the 'x' ends the number.
    EXPECT_EQ(end, text + 6);
    EXPECT_EQ(StrToFloat(u"-0.25", nullptr), -0.25f);
    text = u"abc";
    // When nothing can be parsed the result is 0 and the end stays at the start, which is how a
    // caller tells this from a real zero.
    EXPECT_EQ(StrToFloat(text, &end), 0.0f);
    EXPECT_EQ(end, text);
    // Longer than the local copy.
    std::u16string longNumber = u"1." + std::u16string(300, u'0') + u"1";
    EXPECT_EQ(StrToFloat(longNumber.c_str(), &end), 1.0f);
    // The last digit is too small to change the float, but it still has to be consumed.
    EXPECT_EQ(end, longNumber.c_str() + longNumber.size());
}

// ---------------------------------------------------------------------------
// UTF-8

TEST(StrUtf8, EncodeKeepsCharactersWholeAndTerminates) {
    // The size is in bytes and includes the terminator: U+00E9 encodes to two bytes and needs 3,
    // and with 2 it is left out whole. Each lone surrogate becomes the three bytes of U+FFFD.
    struct Case {
        const char16_t *text;
        u32 size;
        const char *expected;
    } cases[] = {
        {u"\u00E9", 3, "\xC3\xA9"},
        {u"\u00E9", 2, ""},
        {u"a\u20AC", 4, "a"},
        {u"a\u20AC", 5, "a\xE2\x82\xAC"},
        {u"\U0001F600", 5, "\xF0\x9F\x98\x80"},
        {u"\U0001F600", 4, ""},
        {u"\xD800" "a", 8, "\xEF\xBF\xBD" "a"}, // lone high surrogate
        {u"\xDC00", 8, "\xEF\xBF\xBD"},           // lone low surrogate
        {u"\xDC00\xD800", 8, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // wrong order
        {u"abc", 1, ""},
    };
    for (const Case &c : cases) {
        char dest[16];
        memset(dest, '#', sizeof(dest));
        int written = StrToUtf8(dest, c.text, c.size);
        EXPECT_EQ(std::string(dest), c.expected) << c.size;
        EXPECT_EQ(written, (int)strlen(c.expected));
        EXPECT_EQ(dest[c.size], '#') << "wrote past the buffer";
    }
    char untouched = '#';
    EXPECT_EQ(StrToUtf8(&untouched, u"abc", 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(StrUtf8, BytesNeeded) {
    // The result includes the terminator, so it can be used directly as a buffer size.
    EXPECT_EQ(StrUtf8Bytes(u""), 1);
    EXPECT_EQ(StrUtf8Bytes(u"\u20AC"), 4);
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC"), 7);
    EXPECT_EQ(StrUtf8Bytes(u"\U0001F600"), 5);
    // A lone surrogate is counted as its three-byte replacement plus the terminator, matching what
    // StrToUtf8 writes.
    EXPECT_EQ(StrUtf8Bytes(u"\xD800"), 4);
    EXPECT_EQ(StrUtf8Bytes(u"abc", 0), 1);
    EXPECT_EQ(StrUtf8Bytes(u"abc", 2), 3);
    EXPECT_EQ(StrUtf8Bytes(u"\U0001F600", 1), 4); // the pair is cut by the limit
    for (const char16_t *text : {u"x\U0001F600\u00E9", u"\xDBFF", u"plain"}) {
        char dest[32];
        // StrToUtf8 returns the bytes without the terminator, hence the 1 added before comparing.
        EXPECT_EQ(StrToUtf8(dest, text, sizeof(dest)) + 1, StrUtf8Bytes(text));
    }
}

TEST(StrUtf8, DecodeMapsMalformedInputToReplacement) {
    constexpr u32 R = 0xFFFD;
    // A sequence that is valid so far and then breaks off gives one replacement, as E2 82 does. A
    // byte that cannot stand at its place gives one of its own: after E0 the byte 80 is not
    // allowed, so E0 80 AF gives three. Decoding resumes at the offending byte, which is why C3 C3
    // A9 still yields U+00E9.
    struct Case {
        const char *bytes;
        std::vector<u32> units;
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", {0x41, 0xE9, 0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"\xEF\xBF\xBD", {R}},
        {"\xC0\xAF", {R, R}},                  // overlong "/"
        {"\xE0\x80\xAF", {R, R, R}},           // overlong three-byte form
        {"\xF0\x80\x80\xAF", {R, R, R, R}},    // overlong four-byte form
        {"\xED\xA0\x80", {R, R, R}},           // encoded surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},    // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
        {"\xE2\x82", {R}},                     // cut by the terminator
        {"\xF0\x9F\x98", {R}},
        {"\xE2\x82" "A", {R, 0x41}},           // cut by an ordinary character
        {"\x80\xBF" "A", {R, R, 0x41}},        // stray continuation bytes
        {"\xC3\xC3\xA9", {R, 0xE9}},           // a lead where a continuation belongs
        {"\xFF", {R}},
    };
    for (const Case &c : cases) {
        char16_t dest[16];
        int written = StrFromUtf8(dest, c.bytes, 16);
        EXPECT_EQ(Units(dest), c.units) << c.bytes;
        EXPECT_EQ(written, (int)c.units.size());
    }
}

TEST(StrUtf8, DecodeRoomRules) {
    char16_t dest[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(StrFromUtf8(dest, "abcdef", 3), 2);
    EXPECT_EQ(u16string(dest), u"ab");
    EXPECT_EQ(dest[3], u'#');

    // A pair is written only when both units and the terminator fit.
    EXPECT_EQ(StrFromUtf8(dest, "a\xF0\x9F\x98\x80", 3), 1);
    EXPECT_EQ(u16string(dest), u"a");
    EXPECT_EQ(StrFromUtf8(dest, "\xF0\x9F\x98\x80", 3), 2);
    EXPECT_EQ(Units(dest), (std::vector<u32>{0xD83D, 0xDE00}));
    EXPECT_EQ(StrFromUtf8(dest, "abc", 1), 0);
    EXPECT_EQ(dest[0], 0);

    char16_t untouched = u'#';
    EXPECT_EQ(StrFromUtf8(&untouched, "abc", 0), 0);
    EXPECT_EQ(untouched, u'#');
}

TEST(StrUtf8, RoundTripWithNonBmpCharacter) {
    // Mixes characters of one to four UTF-8 bytes, up to the highest code point U+10FFFF, so each
    // encoding length is covered in both directions.
    const char16_t *text = u"K\u00E9str\u20ACne \U0001F600 \U0010FFFF end";
    char utf8[64];
    int bytes = StrToUtf8(utf8, text, sizeof(utf8));
    EXPECT_EQ(bytes + 1, StrUtf8Bytes(text));
    char16_t back[64];
    int chars = StrFromUtf8(back, utf8, 64);
    EXPECT_EQ(u16string(back), u16string(text));
    EXPECT_EQ(chars, (int)StrLen(text));
}

TEST(StrUtf8, SingleCharacterHelpers) {
    u32 codePoint = 1;
    // At the terminator the decoder reports 0 bytes, which lets a loop over the text stop there.
    EXPECT_EQ(StrUtf8Decode("", &codePoint), 0u);
    EXPECT_EQ(StrUtf8Decode("\xE2\x82\xAC!", &codePoint), 3u);
    EXPECT_EQ(codePoint, 0x20ACu);
    char out[4];
    // A value above U+10FFFF is encoded as U+FFFD. The bytes are read back by the returned length,
    // since the buffer has room for four bytes and no terminator.
    EXPECT_EQ(StrUtf8Encode(0x110000, out), 3u);
    EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(StrUtf8Encode(0x10FFFF, out), 4u);
}

// ---------------------------------------------------------------------------
// Characters

TEST(Str, CharToLower) {
    // Unlike the ASCII-only string functions above, this one also maps some characters above 0x7F:
    // 0xC0 and 0xDD move up by 0x20, while the other entries in that range stay as they are.
    struct Case {
        char16_t in, out;
    } cases[] = {
        {u'A', u'a'},       {u'Z', u'z'},       {u'a', u'a'},       {u'@', u'@'},
        {0xC0, 0xE0},       {0xDD, 0xFD},       {0xD7, 0xD7},       {0xD8, 0xD8},
        {0xDE, 0xDE},       {0xBF, 0xBF},       {0x100, 0x100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharToLower(c.in), c.out) << (u32)c.in;
    EXPECT_EQ(CharToHex(0), u'0');
    EXPECT_EQ(CharToHex(10), u'A');
    // Only the low four bits count: 0x1F is treated as 15.
    EXPECT_EQ(CharToHex(0x1F), u'F');
}

} // namespace
