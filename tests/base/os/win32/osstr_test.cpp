// Conversions between UTF-16 and the ANSI code page (UTF-8 here), system
// error texts and the command-line copy.
#include "base/os/win32/osstr.h"

#include "platform/win32/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Both calls return the length without the terminator: 19 bytes one way and 14 UTF-16 units back,
// the last character before the exclamation mark taking four bytes or two units.
TEST(OsStr, RoundTripKeepsCharactersBeyondTheBasicPlane) {
    const char16_t text[] = u"Kestrane \u00E9\u20AC\U0001F600!";
    const char utf8[] = "Kestrane \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!";
    char narrow[64];
    EXPECT_EQ(OsStrToAnsi(narrow, text, sizeof(narrow)), strlen(utf8));
    EXPECT_STREQ(narrow, utf8);
    char16_t wide[64];
    EXPECT_EQ(OsStrToWide(wide, narrow, 64), std::char_traits<char16_t>::length(text));
    EXPECT_EQ(std::u16string(wide), text);
}

TEST(OsStr, InvalidInputBecomesReplacementCharacters) {
    // A high surrogate followed by a letter, then a low surrogate with nothing before it; each
    // becomes the three bytes of U+FFFD.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    char narrow[32];
    OsStrToAnsi(narrow, lone, sizeof(narrow));
    // The literal is split because a hex escape takes in every hex digit that follows, and `b` is
    // one.
    EXPECT_STREQ(narrow, "a\xEF\xBF\xBD"
                         "b\xEF\xBF\xBD");

    // Each bad sequence gives one U+FFFD: a stray continuation byte, an
    // overlong form, a sequence cut short, an encoded surrogate.
    struct Case {
        const char *utf8;
        std::u16string wide;
    };
    // How many replacements appear depends on where decoding fails. E2 82 is a valid beginning and
    // counts once, but ED A0 and F4 90 already fail at the second byte, so every byte there counts
    // separately.
    const Case cases[] = {
        {"a\x80"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE2\x82"
         "x",
         u"\uFFFDx"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case &c : cases) {
        char16_t wide[16];
        OsStrToWide(wide, c.utf8, 16);
        EXPECT_EQ(std::u16string(wide), c.wide) << c.utf8;
    }
}

TEST(OsStr, TextThatDoesNotFitIsCutAtAWholeCharacter) {
    struct ToAnsi {
        const char16_t *source;
        u32 chars;
        const char *expected;
    };
    // Sizes are in bytes and include the terminator. With 4, "ab" leaves one byte free and the
    // euro sign needs three, so it is dropped whole.
    const ToAnsi toAnsi[] = {
        {u"abcdef", 4, "abc"}, // the buffer size - 1
        {u"abcdef", 1, ""},
        {u"ab\u20AC", 4, "ab"},  // the three-byte euro sign does not fit
        {u"\U0001F600x", 4, ""}, // nor a four-byte character
        {u"\U0001F600x", 5, "\xF0\x9F\x98\x80"},
    };
    for (const ToAnsi &c : toAnsi) {
        char dest[8];
        memset(dest, '#', sizeof(dest));
        EXPECT_EQ(OsStrToAnsi(dest, c.source, c.chars), strlen(c.expected));
        EXPECT_STREQ(dest, c.expected);
    }

    struct ToWide {
        const char *source;
        u32 chars;
        std::u16string expected;
    };
    // Here sizes count UTF-16 units: 3 leaves two for text, and "a" plus a pair needs three.
    const ToWide toWide[] = {
        {"abcdef", 4, u"abc"},
        {"a\xF0\x9F\x98\x80", 3, u"a"}, // a surrogate pair is not split
        {"a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
    };
    for (const ToWide &c : toWide) {
        char16_t dest[8];
        EXPECT_EQ(OsStrToWide(dest, c.source, c.chars), c.expected.size());
        EXPECT_EQ(std::u16string(dest), c.expected);
    }

    // With size 0 not even a terminator is written.
    char untouched[2] = {'#', 0};
    EXPECT_EQ(OsStrToAnsi(untouched, u"abc", 0), 0u);
    EXPECT_EQ(untouched[0], '#');
}

TEST(OsStrDeathTest, ConversionsCheckTheirArguments) {
    char16_t wide[4];
    char narrow[4];
    EXPECT_EXIT(OsStrToAnsi(nullptr, u"x", 4), testing::ExitedWithCode(1), "dest != NULL");
    EXPECT_EXIT(OsStrToAnsi(narrow, u"x", (u32)-1), testing::ExitedWithCode(1),
                "destChars != \\(unsigned\\)-1");
    EXPECT_EXIT(OsStrToWide(wide, "x", (u32)-1), testing::ExitedWithCode(1),
                "destChars != \\(unsigned\\)-1");
    // Unlike the conversions, which accept a size of 0, this call exits on it.
    EXPECT_EXIT(OsFormatError(2, 0, wide), testing::ExitedWithCode(1), "chars");
}

TEST(OsStr, ErrorTextsHaveNoLineBreaks) {
    char16_t text[256];
    OsFormatError(2, 256, text);
    std::u16string message(text);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of(u"\r\n"), std::u16string::npos);
    // The text ends in a space, which a comparison with the bare message must allow for.
    EXPECT_EQ(message.back(), u' ');

    char16_t cut[8];
    OsFormatError(2, 8, cut);
    EXPECT_EQ(std::u16string(cut), message.substr(0, 7));

    // A code without a text gives an empty string, replacing the message still in the buffer.
    OsFormatError(0xDEAD, 256, text);
    EXPECT_EQ(text[0], 0);
}

TEST(OsStr, CommandLineAndVersion) {
    ASSERT_NE(OsGetCommandLine(), nullptr);
    // Compares the characters, not the pointers, because the function hands out a copy.
    EXPECT_EQ(std::u16string(OsGetCommandLine()), std::u16string(GetCommandLineW()));
    EXPECT_FALSE(OsIsWin9x());
}

} // namespace
