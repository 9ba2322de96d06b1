// Coded text: values, the grammar, the builders and the pooled buffers.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/text/textint.h"
#include "tests/engine/text/text_fixture.h"

using namespace text_test;

namespace {

// Compares coded text, held as 16-bit words, with hand-worked word lists: digit values, the
// grammar, the builders and the buffers they return. ValueWords copies out a bare value with no
// final word, while WordsOf results include the final 0, so expected builder lists end in 0.
// Builder results are plain pointers into pooled buffers: several can be held at once, and
// TextBufferReleaseAll hands them back for reuse. The flag table set by TextSetSecureStrings is
// shared state that later builder calls consult, and s_log collects what they report.
Words ValueWords(u64 value) {
    CArray<char16_t> buffer;
    TextWriteValue(&buffer, value);
    return Words(buffer.begin(), buffer.end());
}

// A value is written in base 32512 (0x7F00), highest digit first. Each digit is stored plus
// 0x0100, which keeps it clear of the control words 0 to 3, and 0x8000 marks that another digit
// follows. 40000 is 1 * 32512 + 7488, so it becomes 0x8101, then 0x1D40 + 0x0100 = 0x1E40.
TEST(TextValueTest, WritesAndReadsDigitWords) {
    struct Case {
        u64 value;
        Words words;
    } cases[] = {
        {0, {0x0100}},
        {5, {0x0105}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {40000, {0x8101, 0x1E40}},
        {100297, {0x8103, 0x0BC9}},
        {4294967295ull, {0x8104, 0x8908, 0x08FF}},
        {0x1122334455667788ull, ValueWords(0x1122334455667788ull)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ValueWords(c.value), c.words) << c.value;
        // The final 0 lets the cursor check show that reading stops right after the value's own
        // words.
        Words terminated = c.words;
        terminated.push_back(0);
        const char16_t *cursor = terminated.data();
        EXPECT_EQ(TextReadValue(&cursor), c.value);
        EXPECT_EQ(cursor, terminated.data() + c.words.size());
    }
    // The table row for this value takes its expected words from ValueWords, so the length is
    // pinned here: 32512 to the fourth power is about 1.12e18, below the value's 1.23e18, hence
    // five digits.
    EXPECT_EQ(ValueWords(0x1122334455667788ull).size(), 5u);
}

// Only a return of the exact end counts as valid, so a null result and a stop before the last word
// both read as refusal.
bool Valid(const Words &words) {
    return CParser::Validate(words.data(), words.data() + words.size(), false) == words.data() + words.size();
}

// A text is a run of pieces up to a final 0. 0x0003 opens a literal, 0x0002 joins an id to what
// stands before it, and 0x0001 closes a literal or a nested segment. Parameters are the words
// 0x0101 to 0x010F. After an id a key must start with a 0x8000 word, since a single word would be
// read as a parameter: that is why small key 7 is padded to 0x8100, 0x0107, and why 0x0106 after
// parameters is no second id.
TEST(TextValidateTest, AcceptsTheGrammarAndRefusesItsBreaks) {
    struct Case {
        const char *what;
        Words words;
        bool valid;
    } cases[] = {
        {"id", {0x0105, 0x0000}, true},
        {"id 40000", {0x8101, 0x1E40, 0x0000}, true},
        {"number parameter", {0x05D2, 0x0101, 0x012A, 0x0000}, true},
        {"escaped literal", {0x0105, 0x0107, 0x0061, 0x005C, 0x005B, 0x0062, 0x005C, 0x005D, 0x0001, 0x0000}, true},
        {"nested segment", {0x0105, 0x010A, 0x0106, 0x0102, 0x0103, 0x0001, 0x0000}, true},
        {"two ids", {0x0105, 0x0002, 0x0106, 0x0000}, true},
        {"literal then id", {0x0003, 0x006F, 0x006B, 0x0001, 0x0106, 0x0000}, true},
        {"key", {0x0105, 0x8100, 0x0107, 0x0000}, true},
        {"key then parameter", {0x0105, 0x8100, 0x0107, 0x0101, 0x0102, 0x0000}, true},
        {"leading join", {0x0002, 0x0105, 0x0000}, true},
        {"only final", {0x0000}, true},
        {"tab in literal", {0x0105, 0x0107, 0x0061, 0x0009, 0x0001, 0x0000}, false},
        {"parameter 0x110", {0x0105, 0x0110, 0x0100, 0x0000}, false},
        {"parameter 0x100", {0x0105, 0x0100, 0x0100, 0x0000}, false},
        {"single-word key", {0x0105, 0x0120, 0x0000}, false},
        {"join before literal", {0x0105, 0x0002, 0x0003, 0x0061, 0x0001, 0x0000}, false},
        {"words after final", {0x0105, 0x0000, 0x0105}, false},
        {"id without join after parameters", {0x0105, 0x0101, 0x0102, 0x0106, 0x0000}, false},
        {"second id after parameters", {0x0105, 0x0101, 0x0102, 0x8101, 0x0100, 0x0000}, false},
        {"word 4", {0x0004, 0x0000}, false},
        {"intermediate at the end", {0x0105, 0x0001, 0x0000}, false},
        {"segment ending with final", {0x0105, 0x010A, 0x0106, 0x0000}, false},
        {"unterminated literal", {0x0003, 0x0061, 0x0000}, false},
        {"digit word without end", {0x8101}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Valid(c.words), c.valid) << c.what;
    const char16_t none[1] = {0};
    EXPECT_EQ(CParser::Validate(none, none, false), nullptr);
    // Server text must also start with a text id.
    EXPECT_FALSE(TextValidateCoded(u""));
    EXPECT_FALSE(TextValidateCoded(u"\x0003\x006F\x0001"));
    EXPECT_TRUE(TextValidateCoded(u"\x0105\x0002\x0106"));
    EXPECT_FALSE(TextValidateCoded(nullptr));
}

TEST(TextValidateTest, RefusesNestingBeyondItsDepth) {
    auto nested = [](u32 depth) {
        // Depth 1 gives 0x0105, 0x010A, 0x0106, 0x0001, 0: each level opens one segment and needs
        // its own closing word.
        Words words;
        for (u32 i = 0; i < depth; ++i)
            words.insert(words.end(), {0x0105, 0x010A});
        words.push_back(0x0106);
        for (u32 i = 0; i < depth; ++i)
            words.push_back(0x0001);
        words.push_back(0x0000);
        return words;
    };
    EXPECT_TRUE(Valid(nested(TEXT_MAX_DEPTH)));
    EXPECT_FALSE(Valid(nested(TEXT_MAX_DEPTH + 1)));
    EXPECT_FALSE(Valid(nested(20000)));
}

using TextValidateDeathTest = text_test::TextFixture;

// With the last argument true, a refusal ends the process instead of returning. 0x0110 is one past
// the last parameter word, and the parentheses are escaped because the expected message is a
// regular expression.
TEST_F(TextValidateDeathTest, AssertingValidationDumpsAndNamesTheRule) {
    Words bad = {0x0105, 0x0110, 0x0100, 0x0000};
    EXPECT_DEATH(CParser::Validate(bad.data(), bad.data() + bad.size(), true), "IsParam\\(data\\)");
}

class TextBuildTest : public TextFixture {};

TEST_F(TextBuildTest, BuildersWriteTheWorkedStrings) {
    EXPECT_EQ(WordsOf(TextEncodeId(0)), (Words{0x0100, 0}));
    EXPECT_EQ(WordsOf(TextEncodeId(40000)), (Words{0x8101, 0x1E40, 0}));
    EXPECT_EQ(WordsOf(TextEncodeIdParams(1234, 1u, 42u, 0u)), (Words{0x05D2, 0x0101, 0x012A, 0}));
    EXPECT_EQ(WordsOf(TextEncodeIdParams(5, 7u, u"a[b]", 0u)),
              (Words{0x0105, 0x0107, 0x0061, 0x005C, 0x005B, 0x0062, 0x005C, 0x005D, 0x0001, 0}));
    const char16_t *inner = TextEncodeIdParams(6, 2u, 3u, 0u);
    // The inner string's final 0 is not copied; 0x0001 closes the segment in its place.
    EXPECT_EQ(WordsOf(TextEncodeIdParams(5, 10u, inner, 0u)), (Words{0x0105, 0x010A, 0x0106, 0x0102, 0x0103, 0x0001, 0}));
    EXPECT_EQ(WordsOf(TextConcatId(TextEncodeId(5), 6)), (Words{0x0105, 0x0002, 0x0106, 0}));
    // Nothing stands before the id, so no join word is written.
    EXPECT_EQ(WordsOf(TextConcatId(u"", 6)), (Words{0x0106, 0}));
    EXPECT_EQ(WordsOf(TextConcatCoded(TextEncodeId(5), TextEncodeIdParams(6, 1u, 1u, 0u))),
              (Words{0x0105, 0x0002, 0x0106, 0x0101, 0x0101, 0}));
    EXPECT_EQ(WordsOf(TextConcatIdParams(TextEncodeId(5), 6, 8u, u"x", 0u)),
              (Words{0x0105, 0x0002, 0x0106, 0x0108, 0x0078, 0x0001, 0}));

    CArray<char16_t> buffer;
    TextBufferAppendId(&buffer, 7);
    EXPECT_EQ(WordsOf(buffer.begin()), (Words{0x0107, 0}));
    TextBufferSetId(&buffer, 5);
    EXPECT_EQ(WordsOf(TextBufferAppendId(&buffer, 6)), (Words{0x0105, 0x0002, 0x0106, 0}));
    // The parameter list ends at a 0 in the place of a parameter number. The first 0u here is the
    // value of parameter 1 and is written as 0x0100.
    EXPECT_EQ(WordsOf(TextBufferAppendIdParams(&buffer, 7, 1u, 0u, 0u)),
              (Words{0x0105, 0x0002, 0x0106, 0x0002, 0x0107, 0x0101, 0x0100, 0}));
    EXPECT_EQ(WordsOf(TextBufferSetIdParams(&buffer, 9, 3u, 32512u, 0u)), (Words{0x0109, 0x0103, 0x8101, 0x0100, 0}));
    // Text that opens with a literal is appended without a join, which the grammar refuses before
    // 0x0003.
    EXPECT_EQ(WordsOf(TextBufferAppendCoded(&buffer, u"\x0003\x006F\x0001\x0106")),
              (Words{0x0109, 0x0103, 0x8101, 0x0100, 0x0003, 0x006F, 0x0001, 0x0106, 0}));
    ArrayClear(buffer);
}

TEST_F(TextBuildTest, LiteralsCarryAnyPlayerText) {
    // Control characters (a pasted tab) become spaces instead of failing the
    // builder; '<' is escaped like the fix-up brackets, so player text cannot
    // open markup.
    const char16_t *coded = TextEncodeIdParams(5, 7u, u"a\tb\x01<img>", 0u);
    // A raw 0x01 would close the literal early, so it must not survive as a word.
    EXPECT_EQ(WordsOf(coded),
              (Words{0x0105, 0x0107, u'a', u' ', u'b', u' ', u'\\', u'<', u'i', u'm', u'g', u'>', 0x0001, 0}));
    EXPECT_TRUE(TextValidateCoded(coded));
    EXPECT_EQ(WordsOf(TextEncodeIdParams(5, 8u, u"", 0u)), (Words{0x0105, 0x0108, 0x0001, 0}));
}

TEST_F(TextBuildTest, FlaggedIdsBecomeIdZeroButServerKeysPass) {
    static const u32 bits[2] = {1u << 8, 1u << 8}; // ids 8 and 40
    TextSetSecureStrings(40, bits);
    // Only the id is replaced; its parameters are still written.
    EXPECT_EQ(WordsOf(TextEncodeIdParams(8, 1u, 2u, 0u)), (Words{0x0100, 0x0101, 0x0102, 0}));
    EXPECT_TRUE(Logged("Text: Encoding encrypted string (8). Check this string's security field."));
    s_log.clear();
    EXPECT_EQ(WordsOf(TextEncodeId(9)), (Words{0x0109, 0}));
    EXPECT_EQ(WordsOf(TextEncodeId(40)), (Words{0x0128, 0})); // beyond the declared ids
    EXPECT_FALSE(Logged("Encoding encrypted"));
    // A server string with its key is re-used with new parameters; its own
    // parameters and later pieces are left behind.
    const char16_t server[] = {0x0108, 0x8102, 0x0345, 0x0101, 0x0105, 0x0002, 0x0106, 0};
    EXPECT_EQ(WordsOf(TextEncodeCodedIdParams(server, 1u, 7u, 0u)), (Words{0x0108, 0x8102, 0x0345, 0x0101, 0x0107, 0}));
    // This builder keeps the flagged id 8 even with no key behind it, and drops the joined id 6.
    EXPECT_EQ(WordsOf(TextEncodeCodedIdParams(u"\x0108\x0002\x0106", 0u)), (Words{0x0108, 0}));
}

TEST_F(TextBuildTest, SubstitutesResolvedParameters) {
    auto resolve = [](u32 value) -> const char16_t * { return value == 3 ? TextEncodeId(30) : nullptr; };
    const char16_t *coded = TextEncodeIdParams(5, 13u, 3u, 14u, 4u, 1u, 9u, 10u, TextEncodeIdParams(6, 15u, 3u, 0u), 0u);
    // Parameters 13 to 15 turn into segments 10 to 12 holding the callback's text, so 13 with
    // value 3 becomes 0x010A, 0x011E, 0x0001. For value 4 the callback gives null, and 14 becomes
    // the empty literal 0x0108, 0x0001. Parameter 1 is copied as it is, and the nested segment is
    // searched too.
    EXPECT_EQ(WordsOf(TextSubstituteParams(coded, 13, 15, resolve)),
              (Words{0x0105, 0x010A, 0x011E, 0x0001, 0x0108, 0x0001, 0x0101, 0x0109, 0x010A, 0x0106, 0x010C, 0x011E,
                     0x0001, 0x0001, 0}));
    // A callback result that breaks the text gives id 0.
    auto broken = [](u32) -> const char16_t * { return u"\x0105\x0110\x0100"; };
    EXPECT_EQ(WordsOf(TextSubstituteParams(TextEncodeIdParams(5, 13u, 1u, 0u), 13, 15, broken)), (Words{0x0100, 0}));
}

TEST_F(TextBuildTest, PooledBuffersAreReusedAndAtMostSixteenStay) {
    const char16_t *a = TextEncodeId(1);
    const char16_t *b = TextEncodeId(2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[0], 0x0101);
    TextBufferReleaseAll();
    const char16_t *c = TextEncodeId(3);
    EXPECT_TRUE(c == a || c == b);
    TextBufferReleaseAll();

    std::vector<const char16_t *> handed;
    for (u32 i = 0; i < 40; ++i)
        handed.push_back(TextEncodeId(i));
    std::sort(handed.begin(), handed.end());
    // No two live buffers share an address. With nothing to remove, the list also stays whole and
    // sorted for the binary search below.
    EXPECT_EQ(std::unique(handed.begin(), handed.end()), handed.end());
    TextBufferReleaseAll();
    EXPECT_EQ(TextGetContext()->m_freeCount, TEXT_POOL_KEEP);
    // The 16 that stay are handed out again before any new one is made.
    std::vector<const char16_t *> again;
    for (u32 i = 0; i < 17; ++i)
        again.push_back(TextEncodeId(i));
    u32 reused = 0;
    for (const char16_t *p : again)
        reused += std::binary_search(handed.begin(), handed.end(), p);
    // At least 16 rather than exactly 16, because the seventeenth buffer is new and may land on an
    // address freed earlier.
    EXPECT_GE(reused, 16u);
    TextBufferReleaseAll();
}

} // namespace
