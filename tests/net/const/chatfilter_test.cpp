// The chat filter: normalisation, the actions per level and the matcher's
// reach.
#include <gtest/gtest.h>

#include <string>

#include "net/const/chatfilter.h"

namespace {

// Runs the chat filter over tables of texts and compares the whole result. Filter takes its text
// by value, so FilterChatText can overwrite the censored characters with '-' in a copy while the
// table's text stays as written. The length does not change, so an expected text has one '-' for
// each censored character. The tests go from the mapping of single characters, through matches at
// each level, to words about as long as the matcher's longest.
std::u16string Filter(std::u16string text, u32 level) {
    // No length is passed, so the zero that std::u16string keeps after its characters marks the
    // end. It is there for the empty text too.
    FilterChatText(text.data(), level);
    return text;
}

// Several pairs sit at the edges of ranges: 0x00BF becomes a space and 0x00C0 stays, 0x2670
// becomes a space and 0x2671 stays. Katakana move down by 0x60 to hiragana, 0x30A2 to 0x3042 and
// 0x30F6 to 0x3096, while 0x30FC keeps its value.
TEST(ChatFilterTest, NormalisedCharacters) {
    struct Case {
        char16_t in, out;
    } cases[] = {
        {u'a', u'a'},      {u'Q', u'q'},      {0xFF21, u'a'},   {0xFF41, u'a'},   {0xFF10, u'0'},
        {0xFF01, u' '},    {u'-', u' '},      {u'@', u' '},     {u'_', u' '},     {u'~', u' '},
        {0x00A9, u' '},    {0x00BF, u' '},    {0x00C0, 0x00C0}, {u'5', u'5'},     {0x3001, u' '},
        {0x2019, u' '},    {0x2670, u' '},    {0x2671, 0x2671}, {0xFF61, u' '},   {0xFF65, u' '},
        {0x30A2, 0x3042},  {0x30F6, 0x3096},  {0x30FC, 0x30FC}, {0xFF66, 0x3092}, {0xFF71, 0x3042},
        {0xFF9D, 0x3093},  {0xFF70, 0x309C},  {0xFF9E, 0x309B}, {0xFF9F, 0x309C}, {0x3042, 0x3042},
        {0x4E2D, 0x4E2D},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilterNormalizeChar(c.in), c.out) << std::hex << (u32)c.in;
}

// Normalised forms serve the comparison and are not written back: in the half-width katakana row
// the unmatched first character keeps its half-width form.
TEST(ChatFilterTest, ListedWordsAreCensoredByLevel) {
    struct Case {
        const char *what;
        std::u16string text;
        u32 level;
        std::u16string expected;
    } cases[] = {
        {"level 0 is off", u"drat it", 0, u"drat it"},
        {"levels above 3 are off", u"drat it", 4, u"drat it"},
        {"a word", u"oh drat it", 1, u"oh ---- it"},
        {"inside a longer word", u"xdratx", 1, u"x----x"},
        {"capitals", u"DrAt", 2, u"----"},
        {"full-width letters", u"\uFF24\uFF32\uFF21\uFF34!", 3, u"----!"},
        {"punctuation between letters is no match", u"d.rat", 1, u"d.rat"},
        {"word only at a higher level", u"heck", 2, u"heck"},
        {"word only at a higher level, there", u"heck", 3, u"----"},
        {"longest counting match", u"curse", 2, u"-----"},
        {"shorter match when the longer breaks off", u"cursor", 2, u"---sor"},
        {"shorter word not listed at the level", u"cursor", 1, u"cursor"},
        {"word start: at the start", u"zorp", 1, u"----"},
        {"word start: after a space", u"a zorpy", 1, u"a ----y"},
        {"word start: inside a word", u"azorp", 1, u"azorp"},
        {"whole word", u"blat!", 1, u"----!"},
        {"whole word: only the beginning of a longer word", u"blatant", 1, u"blatant"},
        {"whole word: end of a longer word", u"oblat", 1, u"oblat"},
        {"action 3 at one level, 4 at another", u"zounds", 2, u"zounds"},
        {"whole word at level 3", u"zounds", 3, u"------"},
        {"a word with a space, counted", u"a bad word", 1, u"a --- ----"},
        {"a word with a space, not when spaces are excluded", u"a bad word", 2, u"a bad word"},
        {"punctuation is a space", u"bad.word", 3, u"---.----"},
        {"katakana like hiragana", u"テスト", 1, u"---"},
        {"half-width katakana", u"ｱﾃｽﾄ", 1, u"ｱ---"},
        {"overlapping matches of different cursors", u"dratdarn", 2, u"--------"},
        {"two words", u"grot and gronk", 1, u"---- and -----"},
        {"empty text", u"", 3, u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filter(c.text, c.level), c.expected) << c.what;
}

// The last text is 18 spare s's, expected as 2 + 16, and then the 17-letter word. Each of its
// first 19 characters could begin the word, but just the 19th is followed by u.
TEST(ChatFilterTest, LongWordsAreCensoredWhateverTheirLength) {
    // The matcher keeps a cursor for every character of the longest word, so
    // words of 16 and of 17 letters are both found.
    EXPECT_GE(FilterLongestWord(), 17u);
    EXPECT_EQ(Filter(u"flibbertigibbets", 1), std::u16string(16, u'-'));
    EXPECT_EQ(Filter(u"supercalifragilis", 1), std::u16string(17, u'-'));
    EXPECT_EQ(Filter(u"x supercalifragilis y", 1), u"x " + std::u16string(17, u'-') + u" y");
    // Many cursors at once: a long word after a run of starts.
    EXPECT_EQ(Filter(u"sssssssssssssssssssupercalifragilis", 2),
              u"ss" + std::u16string(16, u's') + std::u16string(17, u'-'));
}

} // namespace
