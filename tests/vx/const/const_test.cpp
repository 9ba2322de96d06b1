// The compiled-in tables of the text system, keys and time: their rows,
// the checks of their accessors, and the coded text built from them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/os/win32/ostime.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "platform/control/sysinfo_control.h"
#include "vx/const/const.h"

namespace {

using Words = std::vector<char16_t>;

// Copies the words up to the terminator and adds the terminator back, so EXPECT_EQ compares
// contents rather than pointers and prints the words on failure. An empty text gives {0}. The
// argument must not be null, because it is read at once.
Words WordsOf(const char16_t *coded) {
    Words out;
    while (*coded)
        out.push_back(*coded++);
    out.push_back(0);
    return out;
}

// Builders pool their results in the text context of a property context.
class ConstTest : public testing::Test {
protected:
    // The context has to be current before a test body runs: the expected texts are built with the
    // same pooling builders as the texts under test.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The language test leaves its last locale set, so it is reset here and does not carry
        // over into the next test.
        PlatformUserLocaleSet(nullptr);
        // The context stops being the current one before it is destroyed, so the current context
        // never points at a dead object.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext *m_context = nullptr;
};

using ConstDeathTest = ConstTest;

// Fields are set by position, so the order must follow TimeDesc. The zero fills the field between
// day and hour, for which callers have no argument.
u64 UtcTime(u32 year, u32 month, u32 day, u32 hour, u32 minute, u32 second) {
    TimeDesc desc = {year, month, day, 0, hour, minute, second};
    return OsTimeFromDesc(&desc);
}

TEST_F(ConstTest, StringFileRowsNameDistinctFilesForTheTextLanguages) {
    // Declared outside both loops, so an id shared by two languages is caught as well as one
    // repeated within a row.
    std::set<u32> seen;
    for (u32 language = 0; language < CONST_TEXT_LANGUAGES; ++language) {
        const char16_t *const *row = ConstTextGetFileIds(language);
        // Languages 0 to 10 are eleven rows and 17 is the twelfth, which is where the 12 in the
        // final count comes from. Filling another row means changing both places.
        const bool filled = language <= 10 || language == 17;
        for (u32 k = 0; k < CONST_STRING_FILES; ++k) {
            if (!filled) {
                // A language without files still has a row to index; its entries are null, not the
                // row pointer itself.
                EXPECT_EQ(row[k], nullptr) << language << " " << k;
                continue;
            }
            // An ASSERT, since the checks below read through the pointer and could not go on with
            // null.
            ASSERT_NE(row[k], nullptr) << language << " " << k;
            EXPECT_EQ(StrLen(row[k]), ARCHIVE_FILE_NAME_CHARS - 1);
            const u32 fileId = ExtractArchiveFileId(row[k]);
            EXPECT_NE(fileId, 0u);
            // Turning the id back into a name must give the row's own text. This catches names
            // that parse to an id but are not in the form the formatter writes. The buffer size
            // includes the terminator, hence the length check against one less.
            char16_t again[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(fileId, again);
            EXPECT_EQ(StrCmp(again, row[k]), 0);
            EXPECT_TRUE(seen.insert(fileId).second) << "file id used twice: " << fileId;
        }
    }
    EXPECT_EQ(seen.size(), 12u * CONST_STRING_FILES);
}

TEST_F(ConstTest, SecureBitsHideTheirStringsFromTheClient) {
    const u32 *bits = ConstTextGetSecureBits();
    // One bit per id, low bit first in each 32-bit word. Id 49152 is bit 0 of word 1536 and id
    // 49407 is bit 31 of word 1543, so the hidden range fills eight whole words.
    auto bit = [&](u32 id) { return (bits[id / 32] >> (id % 32)) & 1; };
    EXPECT_EQ(bit(49152), 1u);
    EXPECT_EQ(bit(49407), 1u);
    // The neighbours on both sides, bit 31 of word 1535 and bit 0 of word 1544, show that the
    // range does not spill over by one.
    EXPECT_EQ(bit(49151), 0u);
    EXPECT_EQ(bit(49408), 0u);
    EXPECT_EQ(bit(0), 0u);
    // No bit past the declared ids.
    EXPECT_EQ(bits[TEXT_IDS / 32] >> (TEXT_IDS % 32), 0u);

    // The table takes effect in the encoder only once it is handed over. After that a hidden id
    // encodes as the single word 0x0100, which no longer tells which id was asked for, while 49151
    // just below the range keeps a coding of its own.
    TextSetSecureStrings(TEXT_IDS, bits);
    EXPECT_EQ(WordsOf(TextEncodeId(49152)), (Words{0x0100, 0}));
    EXPECT_NE(WordsOf(TextEncodeId(49151)), (Words{0x0100, 0}));
    TextBufferReleaseAll();
}

TEST_F(ConstTest, CompiledInTextsFollowTheUsersLanguage) {
    struct Case {
        const char *locale;
        u32 row;
        const char *text;
    } cases[] = {
        {"de_DE.UTF-8", 34, "Abbrechen"},
        {"de_DE.UTF-8", 27, "Kestrane"},
        {"ko_KR.UTF-8", 34, "취소"},
        {"fr_FR.UTF-8", 56, "Voulez-vous continuer ?"},
        {"it_IT.UTF-8", 53, "Sì"},
        {"es_ES.UTF-8", 21, "¡Error en la descarga!"},
        {"en_US.UTF-8", 34, "Cancel"},
        // Languages without a translation of the row get English.
        {"pl_PL.UTF-8", 34, "Cancel"},
        {"de_DE.UTF-8", 38, "https://www.kestrane.example/"},
        {"nl_NL.UTF-8", 13, "OK"},
        {"C", 71, "&View results"},
    };
    for (const Case &c : cases) {
        PlatformUserLocaleSet(c.locale);
        // Compares bytes, so the literals above must be stored as UTF-8 for the accented and
        // Korean rows to match.
        EXPECT_STREQ(ConstTextEmbGet(c.row), c.text) << c.locale << " " << c.row;
    }
    // Every variant of every row is text in UTF-8.
    const char *locales[] = {"en_US", "ko_KR", "fr_FR", "de_DE", "it_IT", "es_ES",
                             "zh_TW", "zh_CN", "ja_JP", "pl_PL", "ru_RU"};
    for (const char *locale : locales) {
        PlatformUserLocaleSet(locale);
        for (u32 row = 0; row < TEXTEMBS; ++row) {
            const char *text = ConstTextEmbGet(row);
            // Null has to stop the test here, because the length is taken on the next line.
            ASSERT_NE(text, nullptr);
            EXPECT_GT(StrLen(text), 0u);
            // UTF-8 never decodes to more UTF-16 units than it has bytes, so the byte length plus
            // a terminator is always enough: "Sì" is three bytes and two units.
            std::u16string wide(StrLen(text) + 1, 0);
            const int chars = StrFromUtf8(wide.data(), text, (u32)wide.size());
            // U+FFFD is the replacement character a decoder customarily writes for malformed
            // input, so finding one points to a damaged byte sequence in the table.
            EXPECT_EQ(wide.find(u'\xFFFD'), std::u16string::npos) << locale << " " << row;
            EXPECT_GT(chars, 0);
        }
    }
}

TEST_F(ConstTest, FontRowsCoverEachLanguageSizeAndFontOnce) {
    const ConstFont *first = ConstFontGet(0);
    EXPECT_EQ(first->language, 0u);
    EXPECT_EQ(first->sizeClass, 0u);
    EXPECT_EQ(first->fontId, 0u);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(first->extentX, 14u);
    EXPECT_EQ(first->extentY, 12u);

    // The place of a range matters: a font's file array is checked below by the same index, with 0
    // for Latin and 9 for the Hangul syllables.
    const ConstCharRange *ranges = ConstFontGetCharRanges();
    EXPECT_EQ(ranges[0].first, 0x21u);
    EXPECT_EQ(ranges[0].last, 0x7Fu);
    EXPECT_EQ(ranges[9].first, 0xAC00u);
    EXPECT_EQ(ranges[9].last, 0xD7A4u);
    EXPECT_EQ(ranges[12].last, 0xFFE7u);

    // Language, size class and font id together identify a row. Inserting a triple that is already
    // present reports false, so a duplicate row fails with its index.
    std::set<std::vector<u32>> keys;
    for (u32 i = 0; i < CONST_FONTS; ++i) {
        const ConstFont *font = ConstFontGet(i);
        EXPECT_TRUE(font->language == 0 || font->language == 1 || (font->language >= 6 && font->language <= 8));
        EXPECT_LE(font->sizeClass, 2u);
        EXPECT_LE(font->fontId, 7u);
        EXPECT_NE(font->extentY, 0u);
        EXPECT_TRUE(keys.insert({font->language, font->sizeClass, font->fontId}).second) << i;
        // Latin text is drawable in every font; Hangul only in Korean ones.
        EXPECT_NE(font->file[0], nullptr);
        // Compares two truth values, so it fails both for a Korean font without a Hangul file and
        // for any other font that has one.
        EXPECT_EQ(font->file[9] != nullptr, font->language == 1) << i;
    }
}

TEST_F(ConstTest, TextStylesKeepTheirColoursFlagsAndTags) {
    struct Row {
        u32 index, font, flags, red, green, blue;
        const char16_t *tag;
    } rows[] = {
        {0, 0, 0x00, 240, 240, 240, u"Body"},      {1, 1, 0x00, 255, 255, 255, u"Emphasis"},
        {2, 0, 0x00, 180, 180, 180, u"Deemphasis"}, {3, 0, 0x42, 255, 234, 184, u""},
        {7, 3, 0x40, 255, 245, 223, u"Header1"},   {8, 4, 0x40, 255, 234, 184, u"Header2"},
        {9, 6, 0x10, 235, 215, 160, u"BannerSub"}, {14, 4, 0x00, 0, 21, 71, u""},
    };
    for (const Row &row : rows) {
        const ConstTextStyle *style = ConstTextStyleGet(row.index);
        // Each sampled row stores its own index, so inserting or reordering table rows shows up
        // here.
        EXPECT_EQ(style->style, row.index);
        EXPECT_EQ(style->fontId, row.font) << row.index;
        EXPECT_EQ(style->flags, row.flags) << row.index;
        EXPECT_EQ(style->red, row.red) << row.index;
        EXPECT_EQ(style->green, row.green) << row.index;
        EXPECT_EQ(style->blue, row.blue) << row.index;
        // A style without a tag holds an empty string, not null; StrCmp is given the pointer
        // without a check.
        EXPECT_EQ(StrCmp(style->tagName, row.tag), 0) << row.index;
    }
}

// The key-name and command texts of this data: key n is text 1700 + n,
// command c is named by text 1900 + c - 128 and described by 2100 + c - 128;
// a family uses the texts of its first code.
TEST_F(ConstTest, KeyNamesCarryTheirFamilyParameters) {
    // Parameters come as pairs of a tag and a value, closed by a 0 where the next tag would stand.
    // That is why keypad 0 ends in "1u, 0u, 0u": the first zero is the value and the second ends
    // the list. F12 is key 43, eleven after the F1 code 32, so it borrows text 1732 with the
    // number 12.
    struct Case {
        u32 key;
        const char16_t *expected;
    } cases[] = {
        {33, TextEncodeIdParams(1732, 1u, 2u, 0u)},         // F2
        {43, TextEncodeIdParams(1732, 1u, 12u, 0u)},        // F12
        {95, TextEncodeIdParams(1795, 1u, 0u, 0u)},         // keypad 0, never asked of the layout
        {111, TextEncodeIdParams(1807, 1u, 5u, 0u)},        // the second extra mouse button
        {9, TextEncodeId(1709)},                            // Esc types nothing printable
        {'A', TextEncodeIdParams(CONST_TEXT_KEY_CHAR, 7u, u"A", 0u)},
        {'7', TextEncodeIdParams(CONST_TEXT_KEY_CHAR, 7u, u"7", 0u)},
        {128, TextEncodeId(1900)},
        {131, TextEncodeIdParams(1901, 1u, 3u, 0u)},
        {200, TextEncodeIdParams(1900 + 198 - 128, 1u, 11u, 0u)},
        {235, TextEncodeIdParams(1900 + 229 - 128, 1u, 7u, 2u, 1u, 0u)},
        {286, TextEncodeIdParams(1900 + 229 - 128, 1u, 1u, 2u, 7u, 0u)},
        {297, TextEncodeId(1900 + 297 - 128)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WordsOf(ConstKeyGetName(c.key)), WordsOf(c.expected)) << c.key;
    // The description takes the same family and parameters as the name of 235 above, only counted
    // from 2100: 2100 + 229 - 128 is text 2201.
    EXPECT_EQ(WordsOf(ConstKeyGetInfo(235)), WordsOf(TextEncodeIdParams(2100 + 229 - 128, 1u, 7u, 2u, 1u, 0u)));
    // Command 140 stands alone, so its text is its own, 2100 + 12, without parameters.
    EXPECT_EQ(WordsOf(ConstKeyGetInfo(140)), WordsOf(TextEncodeId(2112)));
    TextBufferReleaseAll();
}

TEST_F(ConstTest, DefaultBindingsAreKeysCommandsOrUnbound) {
    const u32 *bindings = ConstKeyGetDefaultBindings();
    for (u32 key = 0; key < CONST_ENGINE_KEYS; ++key) {
        const u32 code = bindings[key];
        // A key may stand for itself, for the unbound code, or for a command from CONST_KEY_FIRST
        // up to but not including CONST_KEY_TERM.
        EXPECT_TRUE(code == key || code == CONST_KEY_UNBOUND || (code >= CONST_KEY_FIRST && code < CONST_KEY_TERM))
            << key;
    }
    for (u32 noKey : {44u, 47u, 58u, 64u, 107u, 109u})
        EXPECT_EQ(bindings[noKey], CONST_KEY_UNBOUND) << noKey;
    EXPECT_EQ(bindings[110], 110u);
    // The unbound code is itself an index into the table and maps to itself, so looking up an
    // unbound result again changes nothing.
    EXPECT_EQ(bindings[CONST_KEY_UNBOUND], CONST_KEY_UNBOUND);
}

// The shipped table, key by key, as the physical keys name it (US layout).
TEST_F(ConstTest, DefaultBindingsAreTheShippedTable) {
    // Entries below are matched to engine keys purely by position, so adding or dropping one
    // shifts every key after it. Several keys may share a command: backslash and C both give 147.
    constexpr u32 INERT = CONST_KEY_UNBOUND;
    // clang-format off
    const u32 expected[CONST_ENGINE_KEYS] = {
        137, 148, 208, 160, 147,                   // 0..4 Alt Ctrl Shift ' backslash
        5, 6, 7, 8,                                // 5..8 themselves
        175, 158, 11, 12, 149, 195, 192, 174,      // 9..16 Esc [ , - ] ; / (none)
        161, 190, 19, 136, 128, 149,               // 17..22 ` Backspace = Enter Space Tab
        23, 24, 25, 26, 27,                        // 23..27 themselves
        172, 162, 163, 173,                        // 28..31 Down Left Right Up
        129, 130, 131, 132, 178, 179, 180, 181,    // 32..39 F1..F8
        184, 228, 141, 135,                        // 40..43 F9..F12
        INERT, INERT, INERT, INERT,                // 44..47
        48, 164, 165, 166, 167, 168, 169, 170, 171, 57, // 48..57 digits 0..9
        INERT, INERT, INERT, INERT, INERT, INERT, INERT, // 58..64
        162, 194, 147, 163, 146, 160, 186, 138, 139, 218, 143, 142, 140, // A..M
        185, 189, 191, 145, 183, 172, 159, 182, 188, 173, 177, 253, 144, // N..Z
        91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104,    // 91..104 themselves
        136, 106, INERT, INERT, INERT, 110, 111,   // 105 pad Enter, 106..111
        INERT, 187, INERT, 187, 116,               // 112..116
    };
    // clang-format on
    const u32 *bindings = ConstKeyGetDefaultBindings();
    for (u32 key = 0; key < CONST_ENGINE_KEYS; ++key)
        EXPECT_EQ(bindings[key], expected[key]) << "engine key " << key;
    // No key carries the customisation action by default.
    for (u32 key = 0; key < CONST_ENGINE_KEYS; ++key)
        EXPECT_NE(bindings[key], 0xc1u) << key;
}

// Each call runs in a child process, and its error output must match the pattern. The patterns
// quote the assertion's expression, so renaming a table or parameter in the accessors breaks them.
// Brackets and bars are escaped because the text is a regular expression.
TEST_F(ConstDeathTest, AccessorsRefuseRowsOutOfRange) {
    EXPECT_DEATH(ConstTextGetFileIds(CONST_TEXT_LANGUAGES), "index < arrsize\\(s_fileId\\)");
    EXPECT_DEATH(ConstTextEmbGet(TEXTEMBS), "textEmb < TEXTEMBS");
    EXPECT_DEATH(ConstFontGet(CONST_FONTS), "index < arrsize\\(s_font\\)");
    EXPECT_DEATH(ConstTextStyleGet(CONST_TEXT_STYLES), "index < arrsize\\(s_textStyle\\)");
    // 120 lies past the engine keys but below the first command. The unsigned subtraction 120 -
    // 128 wraps to 4294967288, so the single upper-bound check refuses it too.
    EXPECT_DEATH(ConstKeyGetName(120), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    EXPECT_DEATH(ConstKeyGetName(CONST_KEY_TERM), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    EXPECT_DEATH(ConstKeyGetInfo(127), "key >= CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetInfo(CONST_KEY_TERM), "key < CONST_KEY_TERM");
    // Months count from 1, so 0 is refused by a check of its own and 13 by the table size.
    EXPECT_DEATH(ConstTimeGetMonthName(0, false), "month");
    EXPECT_DEATH(ConstTimeGetMonthName(13, true), "month < arrsize\\(s_monthStr\\)");
    EXPECT_DEATH(ConstTimeFormatElapsedDesc(TimeElapsed{7, 1}), "simpleElapsedDesc.unit < arrsize\\(s_unitStrs\\)");
    // The two flags contradict each other, and the formatter refuses the pair rather than letting
    // one win.
    EXPECT_DEATH(ConstTimeFormatTimeOfDay(0, CONST_TIME_24_HOUR | CONST_TIME_AM_PM), "!showAmPm \\|\\| !use24");
}

TEST_F(ConstTest, ClockTimes) {
    // Keeps the cases free of the machine's time zone; without it the expected hours would hold
    // only where local time is UTC.
    const u32 NO_LOCAL = CONST_TIME_NO_LOCAL;
    // Midnight shows as 12 on the 12-hour clock and as 0 or 00 on the 24-hour one, and 13 becomes
    // 1 or 01. Minutes always have two digits. Text 1634 is used when the AM/PM mark is asked for
    // and 100275 otherwise, yet the half-day text is passed in both: 1632 before noon, 1633 from
    // 12:00 on.
    struct Case {
        u32 hour, minute, flags;
        const char16_t *expected;
    } cases[] = {
        {0, 5, CONST_TIME_AM_PM, TextEncodeIdParams(1634, 7u, u"12", 8u, u"05", 12u, TextEncodeId(1632), 0u)},
        {0, 5, CONST_TIME_24_HOUR | CONST_TIME_TWO_DIGIT_HOUR,
         TextEncodeIdParams(100275, 7u, u"00", 8u, u"05", 12u, TextEncodeId(1632), 0u)},
        {0, 5, CONST_TIME_24_HOUR, TextEncodeIdParams(100275, 7u, u"0", 8u, u"05", 12u, TextEncodeId(1632), 0u)},
        {13, 7, 0, TextEncodeIdParams(100275, 7u, u"1", 8u, u"07", 12u, TextEncodeId(1633), 0u)},
        {13, 7, CONST_TIME_TWO_DIGIT_HOUR, TextEncodeIdParams(100275, 7u, u"01", 8u, u"07", 12u, TextEncodeId(1633), 0u)},
        {12, 0, CONST_TIME_AM_PM, TextEncodeIdParams(1634, 7u, u"12", 8u, u"00", 12u, TextEncodeId(1633), 0u)},
        {23, 59, CONST_TIME_24_HOUR, TextEncodeIdParams(100275, 7u, u"23", 8u, u"59", 12u, TextEncodeId(1633), 0u)},
    };
    for (const Case &c : cases) {
        // The 30 seconds are there to show that they are dropped and not rounded into the minute.
        EXPECT_EQ(WordsOf(ConstTimeFormatTimeOfDay(UtcTime(2026, 3, 14, c.hour, c.minute, 30), c.flags | NO_LOCAL)),
                  WordsOf(c.expected))
            << c.hour << ":" << c.minute << " flags " << c.flags;
    }
    // Without the flag the time is shown as local time.
    const u64 time = UtcTime(2026, 3, 14, 9, 41, 0);
    TimeDesc local;
    // The expected text is built from the system's own conversion, so the check holds in whatever
    // zone the test runs.
    OsTimeGetLocalDesc(time, &local);
    char16_t hours[4], minutes[4];
    StrPrintf(hours, 4, u"%02u", local.hour);
    StrPrintf(minutes, 4, u"%02u", local.minute);
    EXPECT_EQ(WordsOf(ConstTimeFormatTimeOfDay(time, CONST_TIME_24_HOUR | CONST_TIME_TWO_DIGIT_HOUR)),
              WordsOf(TextEncodeIdParams(100275, 7u, hours, 8u, minutes, 12u,
                                         TextEncodeId(local.hour >= 12 ? 1633 : 1632), 0u)));
    TextBufferReleaseAll();
}

TEST_F(ConstTest, DurationsAndElapsedTimes) {
    // Both pointers are kept while later rows are still being built, so no pooled text may be
    // released before the loop has compared them all. Hours appear from 3600 seconds on: 3723 is
    // 01, 02, 03, and hours with minutes drops the 3 seconds. Elapsed time comes in milliseconds
    // and is cut, not rounded: 45999 gives 45 seconds.
    struct Case {
        const char16_t *got, *expected;
    } cases[] = {
        {ConstTimeFormatDuration(0), TextEncodeIdParams(31896, 8u, u"00", 9u, u"00", 0u)},
        {ConstTimeFormatDuration(59), TextEncodeIdParams(31896, 8u, u"00", 9u, u"59", 0u)},
        {ConstTimeFormatDuration(3599), TextEncodeIdParams(31896, 8u, u"59", 9u, u"59", 0u)},
        {ConstTimeFormatDuration(3600), TextEncodeIdParams(31895, 7u, u"01", 8u, u"00", 9u, u"00", 0u)},
        {ConstTimeFormatDuration(3723), TextEncodeIdParams(31895, 7u, u"01", 8u, u"02", 9u, u"03", 0u)},
        // A thousand hours and more keep every digit.
        {ConstTimeFormatDuration(3600000 + 61), TextEncodeIdParams(31895, 7u, u"1000", 8u, u"01", 9u, u"01", 0u)},
        {ConstTimeFormatHoursMinutes(3723),
         TextEncodeIdParams(59835, 1u, 1u, 10u, TextEncodeId(1638), 2u, 2u, 11u, TextEncodeId(1637), 0u)},
        {ConstTimeFormatElapsedDesc(TimeElapsed{TIME_UNIT_WEEKS, 2}),
         TextEncodeIdParams(1635, 1u, 2u, 10u, TextEncodeId(1694), 0u)},
        {ConstTimeFormatElapsed(45 * 1000 + 999), TextEncodeIdParams(1635, 1u, 45u, 10u, TextEncodeId(1690), 0u)},
        {ConstTimeFormatElapsed(3 * 86400 * 1000), TextEncodeIdParams(1635, 1u, 3u, 10u, TextEncodeId(1693), 0u)},
    };
    for (u32 i = 0; i < arrsize(cases); ++i)
        EXPECT_EQ(WordsOf(cases[i].got), WordsOf(cases[i].expected)) << i;
    TextBufferReleaseAll();
}

TEST_F(ConstTest, DatesAndMonthNames) {
    const u64 time = UtcTime(2026, 12, 13, 12, 0, 0);
    TimeDesc local;
    // Noon UTC is already the next day in zones twelve or more hours ahead, so day and weekday are
    // taken from the local description, not from the arguments above.
    OsTimeGetLocalDesc(time, &local);
    // Weekday texts are counted from 1640 with a zero-based day. Month texts are counted from 1649
    // because months start at 1: December is 1661.
    EXPECT_EQ(WordsOf(ConstTimeFormatDateLong(time)),
              WordsOf(TextEncodeIdParams(1631, 10u, TextEncodeId(1640 + local.dayOfWeek), 2u, local.day, 12u,
                                         TextEncodeId(1649 + local.month), 4u, local.year, 0u)));
    // The flag changes only the pattern text, 1630 or 61774; the parameters stay the same.
    EXPECT_EQ(WordsOf(ConstTimeFormatDate(time, true)),
              WordsOf(TextEncodeIdParams(1630, 2u, local.day, 3u, local.month, 4u, local.year, 0u)));
    EXPECT_EQ(WordsOf(ConstTimeFormatDate(time, false)),
              WordsOf(TextEncodeIdParams(61774, 2u, local.day, 3u, local.month, 4u, local.year, 0u)));
    EXPECT_EQ(WordsOf(ConstTimeGetMonthName(1, false)), WordsOf(TextEncodeId(1650)));
    // Passing true selects a second set of month texts: December is 1681 there and 1661 in the set
    // used by the long date.
    EXPECT_EQ(WordsOf(ConstTimeGetMonthName(12, true)), WordsOf(TextEncodeId(1681)));
    TextBufferReleaseAll();
}

} // namespace
