// Name rules per mode and kind, the modes of each territory, normalisation
// and the e-mail check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services/charfunc.h"
#include "net/gamelib/gmname.h"

namespace {

// Ideographs of the tests: 中 and 文 are in every national set; 體 is a
// traditional form outside the simplified set.
constexpr char16_t ZHONG = 0x4E2D;
constexpr char16_t WEN = 0x6587;
constexpr char16_t TI = 0x9AD4;

// The name tests depend on these class bits. 0x54 is the bits 0x40, 0x10 and 0x04: ZHONG and WEN
// have all three, while TI has 0x10 without 0x40, which is why it is refused in NAME_MODE_CHS and
// accepted in NAME_MODE_CHT.
TEST(GmNameTest, IdeographsOfTheTestsHaveTheirClasses) {
    for (char16_t c : {ZHONG, WEN})
        EXPECT_EQ(CharGetCjkClass(c) & 0x54, 0x54) << std::hex << (u32)c;
    EXPECT_EQ(CharGetCjkClass(TI) & 0x40, 0);
    EXPECT_NE(CharGetCjkClass(TI) & 0x10, 0);
}

// Selects the validator that Check calls.
enum Kind { KIND_NAME, KIND_LONG, KIND_SHORT };

struct NameCase {
    const char *what;
    u32 mode;
    Kind kind;
    std::u16string src;
    u32 failures;
    std::u16string dst;
    // Includes the terminating zero, so a result has at most maxDst - 1 characters. Rows that do
    // not test a short destination leave it at 64.
    u32 maxDst = 64;
};

// Runs one row and checks the flags, the text and the bounds of the write. The buffer is larger
// than the function is told, and the '?' just past maxDst must still be there afterwards. The
// 0xDEAD start values make an output that was not set visible.
void Check(const NameCase &c) {
    std::vector<char16_t> dst(c.maxDst + 4, u'?');
    u32 failures = 0xDEAD, vacant = 0xDEAD;
    // The three validators have the same signature, so one pointer can stand for any of them.
    auto *validate = c.kind == KIND_NAME   ? GmNameValidateName
                     : c.kind == KIND_LONG ? GmNameValidateLongName
                                           : GmNameValidateShortName;
    validate(dst.data(), c.src.c_str(), c.maxDst, c.mode, &failures, &vacant);
    EXPECT_EQ(failures, c.failures) << c.what;
    EXPECT_EQ(std::u16string(dst.data()), c.dst) << c.what;
    EXPECT_LT(std::u16string(dst.data()).size(), c.maxDst) << c.what;
    EXPECT_EQ(dst[c.maxDst], u'?') << c.what << ": written past the destination";
}

// The flags add up. "Ab-Cd" gives 0x18: 0x10 for the misplaced character and 0x08 because without
// a space it is one word. The empty name gives 0x0A, too short (0x02) and one word. A full name
// may have 19 characters, so the 20th becomes '#', but with maxDst 20 there is no room for that
// '#' and the text just ends. With maxDst 5 "Abcdef Gh" is cut before its space, hence 0x08 beside
// 0x01.
TEST(GmNameTest, EnglishNames) {
    const NameCase cases[] = {
        {"two capitalised words", NAME_MODE_ENGLISH, KIND_NAME, u"Ab Cd", 0, u"Ab Cd"},
        {"first letter lower-case", NAME_MODE_ENGLISH, KIND_NAME, u"ab Cd", 0x10, u"#b Cd"},
        {"one word", NAME_MODE_ENGLISH, KIND_NAME, u"Abcd", 0x08, u"Abcd"},
        {"two spaces", NAME_MODE_ENGLISH, KIND_NAME, u"Ab  Cd", 0x10, u"Ab #Cd"},
        {"trailing space", NAME_MODE_ENGLISH, KIND_NAME, u"Ab Cd ", 0x10, u"Ab Cd#"},
        {"two trailing spaces", NAME_MODE_ENGLISH, KIND_NAME, u"Ab Cd  ", 0x10, u"Ab Cd #"},
        {"digit", NAME_MODE_ENGLISH, KIND_NAME, u"Ab C3d", 0x20, u"Ab C#d"},
        {"capital inside a word", NAME_MODE_ENGLISH, KIND_NAME, u"AB Cd", 0x10, u"A# Cd"},
        {"other character", NAME_MODE_ENGLISH, KIND_NAME, u"Ab-Cd", 0x18, u"Ab#Cd"},
        {"empty", NAME_MODE_ENGLISH, KIND_NAME, u"", 0x0A, u""},
        {"too short", NAME_MODE_ENGLISH, KIND_NAME, u"A", 0x0A, u"A"},
        {"20 characters", NAME_MODE_ENGLISH, KIND_NAME, u"Abcdefghij Klmnopqrs", 0x01, u"Abcdefghij Klmnopqr#"},
        {"20 characters in a short destination", NAME_MODE_ENGLISH, KIND_NAME, u"Abcdefghij Klmnopqrs", 0x01,
         u"Abcdefghij Klmnopqr", 20},
        {"19 characters", NAME_MODE_ENGLISH, KIND_NAME, u"Abcdefghij Klmnopqr", 0, u"Abcdefghij Klmnopqr"},
        {"source longer than the destination", NAME_MODE_ENGLISH, KIND_NAME, u"Abcdef Gh", 0x09, u"Abcd", 5},
        {"long kind allows 31", NAME_MODE_ENGLISH, KIND_LONG, u"Abcdefghijklmn Opqrstuvwxyzabcd", 0,
         u"Abcdefghijklmn Opqrstuvwxyzabcd"},
        {"short: lower-case start", NAME_MODE_ENGLISH, KIND_SHORT, u"ab", 0, u"ab"},
        {"short: capitals anywhere", NAME_MODE_ENGLISH, KIND_SHORT, u"aBcD", 0, u"aBcD"},
        {"short: space", NAME_MODE_ENGLISH, KIND_SHORT, u"a b", 0x40, u"a#b"},
        {"short: too long", NAME_MODE_ENGLISH, KIND_SHORT, u"abcde", 0x01, u"abcd#"},
        {"short: too short", NAME_MODE_ENGLISH, KIND_SHORT, u"a", 0x02, u"a"},
    };
    for (const NameCase &c : cases)
        Check(c);
}

// In a full Chinese name an ideograph counts two and a Latin letter one, against limits of 4 and
// 16 in NAME_MODE_CHS. "Ab" and one ideograph make 2 + 2 = 4 and pass; eight ideographs make 16,
// so the ninth becomes '#'. One ideograph and a digit give 0x22, because the digit is refused
// (0x20) and the count is below 4 (0x02). Flag 0x04 means no character of the mode's own script
// was found. A trailing space in Japanese gives 0x50, both the space flag 0x40 and the position
// flag 0x10.
TEST(GmNameTest, ChineseJapaneseAndKoreanNames) {
    const std::u16string zw = {ZHONG, WEN};
    const std::u16string nine = {ZHONG, WEN, ZHONG, WEN, ZHONG, WEN, ZHONG, WEN, ZHONG};
    const std::u16string nineCut = {ZHONG, WEN, ZHONG, WEN, ZHONG, WEN, ZHONG, WEN, u'#'};
    const NameCase cases[] = {
        {"two ideographs count four", NAME_MODE_CHS, KIND_NAME, zw, 0, zw},
        {"as a short name they count two", NAME_MODE_CHS, KIND_SHORT, zw, 0, zw},
        {"one ideograph", NAME_MODE_CHS, KIND_NAME, {ZHONG}, 0x02, {ZHONG}},
        {"three latin letters need an ideograph", NAME_MODE_CHT, KIND_NAME, u"Abc", 0x04, u"Abc"},
        {"latin and ideograph", NAME_MODE_CHS, KIND_NAME, u"Ab" + std::u16string{ZHONG}, 0,
         u"Ab" + std::u16string{ZHONG}},
        {"digit", NAME_MODE_CHS, KIND_NAME, std::u16string{ZHONG} + u"1", 0x22, std::u16string{ZHONG} + u"#"},
        {"space", NAME_MODE_CHT, KIND_NAME, std::u16string{ZHONG, u' ', WEN}, 0x40, std::u16string{ZHONG, u'#', WEN}},
        {"ideograph of the other script", NAME_MODE_CHS, KIND_NAME, std::u16string{ZHONG, TI, WEN}, 0x10,
         std::u16string{ZHONG, u'#', WEN}},
        {"the same ideograph in its own script", NAME_MODE_CHT, KIND_NAME, std::u16string{ZHONG, TI, WEN}, 0,
         std::u16string{ZHONG, TI, WEN}},
        {"nine ideographs count 18", NAME_MODE_CHS, KIND_NAME, nine, 0x01, nineCut},
        {"kana", NAME_MODE_JPN, KIND_NAME, u"あい", 0, u"あい"},
        {"prolonged mark after kana", NAME_MODE_JPN, KIND_NAME, u"カー", 0, u"カー"},
        {"prolonged mark first", NAME_MODE_JPN, KIND_NAME, u"ーあ", 0x10, u"#あ"},
        {"middle dot at the end", NAME_MODE_JPN, KIND_NAME, u"あい・", 0x10, u"あい#"},
        {"space at the end", NAME_MODE_JPN, KIND_NAME, u"あいう ", 0x50, u"あいう#"},
        {"middle dot between", NAME_MODE_JPN, KIND_NAME, u"あ・い", 0, u"あ・い"},
        {"latin letters only", NAME_MODE_JPN, KIND_NAME, u"Abcd", 0x04, u"Abcd"},
        {"Hangul and digit", NAME_MODE_KOR, KIND_NAME, u"한국1", 0, u"한국1"},
        {"Hangul words", NAME_MODE_KOR, KIND_NAME, u"한국 사람", 0, u"한국 사람"},
        {"Hangul trailing space", NAME_MODE_KOR, KIND_NAME, u"한국 ", 0x10, u"한국#"},
        {"Hangul two spaces", NAME_MODE_KOR, KIND_NAME, u"한  국", 0x10, u"한 #국"},
        {"latin only in Korean", NAME_MODE_KOR, KIND_NAME, u"Abc", 0x04, u"Abc"},
        {"short Korean with a digit", NAME_MODE_KOR, KIND_SHORT, u"한1", 0x20, u"한#"},
        {"short Korean", NAME_MODE_KOR, KIND_SHORT, u"한국", 0, u"한국"},
    };
    for (const NameCase &c : cases)
        Check(c);
}

// The vacant count is the mode's maximum less the counted length. "Ab Cd" leaves 19 - 5 = 14, two
// ideographs leave 16 - 4 = 12 as a full name and 4 - 2 = 2 as a short one. Hangul counts once
// here: 19 - 2 = 17. The last row has 24 characters for a maximum of 19 and must give 0, not an
// unsigned value that wrapped round.
TEST(GmNameTest, VacantCountCountsNativeCharactersTwice) {
    struct Case {
        u32 mode;
        Kind kind;
        std::u16string src;
        u32 vacant;
    } cases[] = {
        {NAME_MODE_ENGLISH, KIND_NAME, u"Ab Cd", 14},
        {NAME_MODE_CHS, KIND_NAME, {ZHONG, WEN}, 12},
        {NAME_MODE_CHS, KIND_SHORT, {ZHONG, WEN}, 2},
        {NAME_MODE_KOR, KIND_NAME, u"한국", 17},
        {NAME_MODE_ENGLISH, KIND_NAME, u"Abcdefghij Klmnopqrstuvw", 0},
    };
    for (const Case &c : cases) {
        char16_t dst[64];
        u32 failures, vacant;
        // No row has KIND_LONG, so two validators are enough.
        auto *validate = c.kind == KIND_NAME ? GmNameValidateName : GmNameValidateShortName;
        validate(dst, c.src.c_str(), 64, c.mode, &failures, &vacant);
        EXPECT_EQ(vacant, c.vacant) << c.mode;
    }
}

// Territories 1 and 3 to 6 list their national mode first and English second; the others here,
// 0xFFFFFFFF included, have English alone. Short names get a single mode, the first of that list.
TEST(GmNameTest, ModesAndLimitsByTerritory) {
    struct Case {
        u32 territory;
        std::vector<u32> modes;
        u32 shortMode;
    } cases[] = {
        {0, {NAME_MODE_ENGLISH}, NAME_MODE_ENGLISH},
        {1, {NAME_MODE_KOR, NAME_MODE_ENGLISH}, NAME_MODE_KOR},
        {2, {NAME_MODE_ENGLISH}, NAME_MODE_ENGLISH},
        {3, {NAME_MODE_CHT, NAME_MODE_ENGLISH}, NAME_MODE_CHT},
        {4, {NAME_MODE_JPN, NAME_MODE_ENGLISH}, NAME_MODE_JPN},
        {5, {NAME_MODE_CHS, NAME_MODE_ENGLISH}, NAME_MODE_CHS},
        {6, {NAME_MODE_CHS, NAME_MODE_ENGLISH}, NAME_MODE_CHS},
        {7, {NAME_MODE_ENGLISH}, NAME_MODE_ENGLISH},
        {0xFFFFFFFF, {NAME_MODE_ENGLISH}, NAME_MODE_ENGLISH},
    };
    for (const Case &c : cases) {
        u32 count = 0;
        const u32 *modes = GmNameGetModes(c.territory, &count);
        EXPECT_EQ(std::vector<u32>(modes, modes + count), c.modes) << c.territory;
        modes = GmNameGetShortModes(c.territory, &count);
        // An assertion, because modes[0] is read next and an empty list would have no such
        // element.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(modes[0], c.shortMode);
    }
    // The columns are the lower and upper limits for full, long and short names. Long names differ
    // from full ones in modes 2 and 4, where the maximum rises from 19 to 31. Mode 5 has zeros
    // throughout.
    struct Limits {
        u32 mode, flags, min0, max0, min1, max1, minShort, maxShort;
    } limits[] = {
        {0, 0x77, 4, 16, 4, 16, 2, 4}, {1, 0x77, 3, 16, 3, 16, 2, 4}, {2, 0x3B, 3, 19, 3, 31, 2, 4},
        {3, 0x77, 4, 16, 4, 16, 2, 4}, {4, 0x17, 3, 19, 3, 31, 2, 4}, {5, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Limits &l : limits) {
        u32 min, max;
        EXPECT_EQ(GmNameGetRuleFlags(l.mode), l.flags);
        GmNameGetLimits(l.mode, &min, &max);
        EXPECT_EQ(min, l.min0);
        EXPECT_EQ(max, l.max0);
        GmNameGetLongLimits(l.mode, &min, &max);
        EXPECT_EQ(min, l.min1);
        EXPECT_EQ(max, l.max1);
        GmNameGetShortLimits(l.mode, &min, &max);
        EXPECT_EQ(min, l.minShort);
        EXPECT_EQ(max, l.maxShort);
        // The same for every row, even mode 5. 0x73 lacks 0x04 and 0x08, so a short name needs
        // neither a native character nor a second word.
        EXPECT_EQ(GmNameGetShortRuleFlags(l.mode), 0x73u);
    }
}

// Blanks at both ends go, a run of blanks inside becomes one space, and each word gets a capital
// followed by small letters. Tabs, line ends and vertical tabs count as blanks. A result of one
// character or none returns 27, but the tidied text is still written, as "B" shows. In "élan" the
// first letter is not ASCII and stays, and the l after it is not made a capital.
TEST(GmNameTest, NormalizeTidiesNames) {
    struct Case {
        std::u16string in, out;
        u32 result;
    } cases[] = {
        {u"  hello   wORLD  ", u"Hello World", 0},
        {u"\tab\n\r cd\v", u"Ab Cd", 0},
        {u"x y", u"X Y", 0},
        {u"a", u"A", 27},
        {u"  b  ", u"B", 27},
        {u"", u"", 27},
        {u"élan vital", u"élan Vital", 0}, // ASCII letters only change case
    };
    for (const Case &c : cases) {
        // The function works in place, so it gets a copy of the table's text.
        std::u16string buffer = c.in;
        EXPECT_EQ(GmNameNormalize(buffer.data()), c.result);
        // The buffer keeps its old size when the name shrinks, so the comparison goes through
        // c_str() and stops at the new terminating zero.
        EXPECT_EQ(std::u16string(buffer.c_str()), c.out);
    }
}

// 27 marks an address that is incomplete, such as one with nothing before the @ or no dot after
// it. 28 marks a character that is refused where it stands and replaced by '#': a second @, a plus
// sign after the @, or a dot at the end. 30 means the address did not fit, as when maxDst 5 leaves
// "abcd". With EMAIL_OPTION_BACKSLASH a backslash can take the place of the @, and a semicolon is
// accepted too.
TEST(GmNameTest, EmailAddresses) {
    struct Case {
        std::u16string src;
        u32 options;
        u32 result;
        std::u16string dst;
        u32 maxDst = 64;
    } cases[] = {
        {u"a@b.c", 0, 0, u"a@b.c"},
        {u"First.Last+tag@Example.com", 0, 0, u"first.last+tag@example.com"},
        {u"@b.c", 0, 27, u"@b.c"},
        {u"a@b", 0, 27, u"a@b"},
        {u"a@b", EMAIL_OPTION_NO_DOT, 0, u"a@b"},
        {u"a@@b.c", 0, 28, u"a@#b.c"},
        {u"a@b@c.d", 0, 28, u"a@b#c.d"},
        {u"a@b+c.d", 0, 28, u"a@b#c.d"},
        {u"a.@b.c", 0, 28, u"a.#b.c"},
        {u"a@b..c", 0, 28, u"a@b.#c"},
        {u"a@b.c.", 0, 28, u"a@b.c#"},
        {u"a b@c.d", 0, 28, u"a#b@c.d"},
        {u"a\\b.c", 0, 27, u"a#b.c"},
        {u"a\\b.c", EMAIL_OPTION_BACKSLASH, 0, u"a\\b.c"},
        {u"a;b@c.d", EMAIL_OPTION_BACKSLASH, 0, u"a;b@c.d"},
        {u"abcdef@g.h", 0, 30, u"abcd", 5},
        {u"", 0, 27, u""},
    };
    for (const Case &c : cases) {
        std::vector<char16_t> dst(c.maxDst + 1, u'?');
        // The sources are plain ASCII, so narrowing them for the message loses nothing.
        EXPECT_EQ(GmNameValidateEmail(dst.data(), c.src.c_str(), c.maxDst, c.options), c.result)
            << std::string(c.src.begin(), c.src.end());
        EXPECT_EQ(std::u16string(dst.data()), c.dst) << std::string(c.src.begin(), c.src.end());
        EXPECT_EQ(dst[c.maxDst], u'?');
    }
    const char16_t allowed[] = u"+-.0123456789@_abcdefghijklmnopqrstuvwxyz";
    // Capitals are refused here although GmNameValidateEmail accepts them and writes them in lower
    // case. The zero character is refused too: the string built from allowed stops at its
    // terminator, so find does not meet a zero.
    for (u32 c = 0; c < 0x80; ++c) {
        const bool plain = std::u16string(allowed).find((char16_t)c) != std::u16string::npos;
        EXPECT_EQ(ValidateEmailChar((char16_t)c, 0), plain) << c;
        EXPECT_EQ(ValidateEmailChar((char16_t)c, EMAIL_OPTION_BACKSLASH), plain || c == ';' || c == '\\') << c;
    }
}

// Each statement runs in a child process that must die, so the test itself goes on. The second
// argument is a regular expression matched against the child's error output, which is why the
// brackets of the cast are escaped. The three calls break one precondition each: a mode equal to
// NAME_MODES, a destination with room for nothing but the zero, and a null source.
TEST(GmNameDeathTest, BadArgumentsAreFatal) {
    char16_t dst[8];
    u32 failures, vacant;
    EXPECT_DEATH(GmNameValidateName(dst, u"Ab", 8, NAME_MODES, &failures, &vacant),
                 "\\(unsigned\\)nameMode < NAME_MODES");
    EXPECT_DEATH(GmNameValidateShortName(dst, u"Ab", 1, NAME_MODE_ENGLISH, &failures, &vacant), "1 < maxDstChars");
    EXPECT_DEATH(GmNameValidateName(dst, nullptr, 8, NAME_MODE_ENGLISH, &failures, &vacant), "src");
}

} // namespace
