// Decoding: filling templates, nested strings resolved innermost first,
// cancelled decodes, and whole texts in six languages over a generated
// archive, with the language fix-ups applied to their tags (digit
// separators, singular and plural, plural endings, particles).
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/text/text_fixture.h"

using namespace text_test;

namespace {

class TextDecodeTest : public TextFixture {
protected:
    // Decodes and runs frames until the result is there.
    std::u16string DecodeNow(const char16_t *coded) {
        Results results;
        TextDecode(coded, Results::Take, &results);
        EXPECT_TRUE(FramesUntil(0, 2000, [&] { return !results.texts.empty(); }));
        EXPECT_EQ(results.texts.size(), 1u);
        return results.texts.empty() ? u"(none)" : results.texts[0];
    }
};

TEST_F(TextDecodeTest, FillsTemplatesWithTheirParameters) {
    struct Case {
        std::u16string templateText;
        std::function<const char16_t *(u32 id)> coded;
        std::u16string result;
    } cases[] = {
        {u"Hello %str1%!", [](u32 id) { return TextEncodeIdParams(id, 7u, u"Bob", 0u); }, u"Hello Bob!"},
        {u"%num1% %num1%", [](u32 id) { return TextEncodeIdParams(id, 1u, 2u, 0u); }, u"2 2"},
        {u"100%%", [](u32 id) { return TextEncodeId(id); }, u"100%"},
        {u"a %num1", [](u32 id) { return TextEncodeIdParams(id, 1u, 5u, 0u); }, u"a "},
        {u"%num2%", [](u32 id) { return TextEncodeIdParams(id, 1u, 5u, 0u); }, u""},
        {u"%str1%", [](u32 id) { return TextEncodeIdParams(id, 10u, TextEncodeId(1), 0u); }, u"Hello !"},
        {u"%num1%, %num2%", [](u32 id) { return TextEncodeIdParams(id, 1u, 1234567u, 2u, 1u, 0u); },
         u"1,234,567, 1"},
        {u"%num1%", [](u32 id) { return TextEncodeIdParams(id, 1u, 0u, 0u); }, u"0"},
        // An empty nested segment (server text may hold one) fills nothing.
        {u"(%str1%)", [](u32 id) { return TextEncodeIdParams(id, 10u, u"", 0u); }, u"()"},
        // Names are compared without case, and only the nine names count.
        {u"%NUM1%|%Str2%|%nun1%|%str4%|%num7%",
         [](u32 id) { return TextEncodeIdParams(id, 8u, u"x", 1u, 3u, 0u); }, u"3|x|||"},
        // Literal and segment parameters fill the same placeholder; the
        // first one given wins. Parameters 13..15 fill nothing.
        {u"%str1%/%str2%", [](u32 id) { return TextEncodeIdParams(id, 10u, TextEncodeId(3), 7u, u"lit", 14u, 2u, 0u); },
         u"100%/"},
        // Player text keeps its brackets and angle brackets as plain characters.
        {u"<%str1%>", [](u32 id) { return TextEncodeIdParams(id, 7u, u"a[b]\\<c>", 0u); }, u"<a[b]\\<c>>"},
        // Control characters of a template become spaces; those that coded
        // text can carry are replaced at the end, with a log line.
        {u"a\tb\x1F" u"c\nd", [](u32 id) { return TextEncodeId(id); }, u"a b c\nd"},
    };
    strfile::FileBuilder builder;
    for (u32 i = 0; i < arrsize(cases); ++i)
        builder.Set(1 + i, {cases[i].templateText, i % 2 ? strfile::Kind::Plain : strfile::Kind::Packed});
    Put(TestFileId(0, 0), builder.Build());
    RegisterLanguages({0});
    for (u32 i = 0; i < arrsize(cases); ++i)
        EXPECT_EQ(DecodeNow(cases[i].coded(1 + i)), cases[i].result) << i;
    EXPECT_TRUE(Logged("Invalid string:"));
    EXPECT_TRUE(Logged("0061 0020 0062 001f 0063 000a 0064 "));
}

// Server text may name any id: one beyond the language's files shows as an
// empty string inside the text, and the rest of the text decodes.
TEST_F(TextDecodeTest, AnIdBeyondTheLanguagesFilesShowsAsEmpty) {
    strfile::FileBuilder builder;
    builder.Set(1, {u"(%str1%)", strfile::Kind::Plain});
    Put(TestFileId(0, 0), builder.Build());
    RegisterLanguages({0});
    const u32 strings = TEST_FILES_PER_LANGUAGE * TEXT_STRINGS_PER_FILE;
    EXPECT_EQ(DecodeNow(TextEncodeIdParams(1, 10u, TextEncodeId(strings), 0u)), u"()");
    EXPECT_TRUE(Logged("Text: string " + std::to_string(strings) + " is beyond the " + std::to_string(strings) +
                       " strings of language 0"));
    EXPECT_EQ(DecodeNow(TextConcatId(TextEncodeId(70000), 1)), u"()");
}

TEST_F(TextDecodeTest, ResolvesInnerStringsFirstAndFillsEqualIdsAtOnce) {
    strfile::FileBuilder outer, inner, other;
    outer.Set(7, {u"(%str1%)", strfile::Kind::Plain});
    inner.Set(8, {u"eight %num1%", strfile::Kind::Packed});
    other.Set(9, {u"<%num1%>", strfile::Kind::Packed});
    RegisterLanguages({0});
    DeliverLate(TestFileId(0, 0), outer.Build(), 2);
    DeliverLate(TestFileId(0, 1), inner.Build(), 2);
    Put(TestFileId(0, 2), other.Build());

    Results results;
    const char16_t *coded = TextEncodeIdParams(7, 10u, TextEncodeIdParams(1032, 1u, 4u, 0u), 0u);
    TextDecode(TextConcatIdParams(TextConcatIdParams(coded, 2057, 1u, 1u, 0u), 2057, 1u, 2u, 0u), Results::Take,
               &results);
    // The inner string is asked for first; the outer one only once it is in.
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 1), TestFileId(0, 2)}));
    ASSERT_TRUE(FramesUntil(0, 2000, [&] { return !results.texts.empty(); }));
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 1), TestFileId(0, 2), TestFileId(0, 0)}));
    EXPECT_EQ(results.texts, (std::vector<std::u16string>{u"(eight 4)<1><2>"}));
    // Everything is cached now: the result comes inside TextDecode.
    Results again;
    TextDecode(TextEncodeIdParams(7, 10u, TextEncodeIdParams(1032, 1u, 5u, 0u), 0u), Results::Take, &again);
    EXPECT_EQ(again.texts, (std::vector<std::u16string>{u"(eight 5)"}));
}

TEST_F(TextDecodeTest, ACancelledDecodeCallsNobody) {
    strfile::FileBuilder builder;
    builder.Set(1, {u"one", strfile::Kind::Packed});
    RegisterLanguages({0});
    DeliverLate(TestFileId(0, 0), builder.Build(), 3);
    Results cancelled, kept;
    TextDecode(TextEncodeId(1), Results::Take, &cancelled);
    TextDecode(TextEncodeId(1), Results::Take, &cancelled);
    TextDecode(TextEncodeId(1), Results::Take, &kept);
    TextDecodeCancel(Results::Take, &cancelled);
    TextDecodeCancel(Results::Take, &cancelled); // no live job left: nothing happens
    ASSERT_TRUE(FramesUntil(0, 2000, [&] { return !kept.texts.empty(); }));
    EXPECT_TRUE(cancelled.texts.empty());
    EXPECT_EQ(kept.texts, (std::vector<std::u16string>{u"one"}));
    // Finished jobs are reused.
    TextDecode(TextEncodeId(1), Results::Take, &cancelled);
    EXPECT_EQ(cancelled.texts, (std::vector<std::u16string>{u"one"}));
}

TEST_F(TextDecodeTest, AResultFunctionMayStartAnotherDecode) {
    strfile::FileBuilder builder;
    builder.Set(1, {u"one", strfile::Kind::Packed});
    builder.Set(2, {u"two", strfile::Kind::Packed});
    Put(TestFileId(0, 0), builder.Build());
    RegisterLanguages({0});
    static Results chained;
    chained.texts.clear();
    auto first = [](void *, const char16_t *text) {
        chained.texts.push_back(text);
        TextDecode(TextEncodeId(2), Results::Take, &chained);
    };
    TextDecode(TextEncodeId(1), first, nullptr);
    ASSERT_TRUE(FramesUntil(0, 2000, [&] { return chained.texts.size() == 2; }));
    EXPECT_EQ(chained.texts, (std::vector<std::u16string>{u"one", u"two"}));
}

// The languages' rows: greeting, coins, the sentence that holds both, a place
// in the second file, and a sealed string read with its server key.
struct LanguageText {
    u32 language;
    std::u16string greeting, coins, sentence, place, sealed, result;
};

const LanguageText s_languages[] = {
    {0, u"Hello, %str1%!", u"%num1% coin[s]", u"%str1% You found %str2%. ", u" Old Harbour. ", u"Sealed gate",
     u"Hello, Bob! You found 1,234,567 coins. 1 coin Old Harbour. Sealed gate"},
    {1, u"안녕하세요, %str1%님!", u"동전 %num1%개", u"%str1% %str2%[을를] 찾았습니다. ", u" 옛 항구. ", u"봉인된 문",
     u"안녕하세요, Bob님! 동전 1,234,567개를 찾았습니다. 동전 1개 옛 항구. 봉인된 문"},
    {2, u"Bonjour, %str1% !", u"%num1% pièce[s]", u"%str1% Vous avez trouvé %str2%. ", u" Vieux port. ",
     u"Porte scellée",
     u"Bonjour, Bob ! Vous avez trouvé 1.234.567 pièces. 1 pièce Vieux port. Porte scellée"},
    {3, u"Hallo, %str1%!", u"%num1% Münze[n]", u"%str1% Du hast %str2% gefunden. ", u" Alter Hafen. ",
     u"Versiegeltes Tor",
     u"Hallo, Bob! Du hast 1.234.567 Münzen gefunden. 1 Münze Alter Hafen. Versiegeltes Tor"},
    {4, u"Ciao, %str1%!", u"%num1% moneta[e]", u"%str1% Hai trovato %str2%. ", u" Porto vecchio. ",
     u"Porta sigillata",
     u"Ciao, Bob! Hai trovato 1.234.567 monete. 1 moneta Porto vecchio. Porta sigillata"},
    {5, u"¡Hola, %str1%!", u"%num1% moneda[s]", u"%str1% Has encontrado %str2%. ", u" Puerto viejo. ",
     u"Puerta sellada",
     u"¡Hola, Bob! Has encontrado 1.234.567 monedas. 1 moneda Puerto viejo. Puerta sellada"},
};

constexpr u32 ID_GREETING = 5, ID_COINS = 6, ID_SENTENCE = 7, ID_SEALED = 8, ID_PLACE = 1030;
constexpr u64 SEALED_KEY = 0x1122334455667788ull;
constexpr u32 LATE_LANGUAGE = 3, LATE_FRAMES = 10;

struct TimedResults {
    std::vector<std::u16string> texts;
    u32 frame = 0;
    const u32 *clock = nullptr;
    static void Take(void *param, const char16_t *text) {
        TimedResults *self = (TimedResults *)param;
        self->texts.push_back(text);
        self->frame = *self->clock;
    }
};

TEST_F(TextDecodeTest, DecodesWholeTextsInSixLanguagesWithOneFileLate) {
    using strfile::Kind;
    RegisterLanguages({0, 1, 2, 3, 4, 5});
    for (const LanguageText &row : s_languages) {
        strfile::FileBuilder first, second;
        first.Set(ID_GREETING, {row.greeting, Kind::Packed})
            .Set(ID_COINS, {row.coins, Kind::Plain})
            .Set(ID_SENTENCE, {row.sentence, Kind::Packed})
            .Set(ID_SEALED, {row.sealed, Kind::Keyed, SEALED_KEY});
        second.Set(ID_PLACE % 1024, {row.place, Kind::Packed});
        Put(TestFileId(row.language, 0), first.Build());
        if (row.language == LATE_LANGUAGE)
            DeliverLate(TestFileId(row.language, 1), second.Build(), LATE_FRAMES);
        else
            Put(TestFileId(row.language, 1), second.Build());
    }
    // The sealed string is flagged: the client cannot name it, only server
    // text with its key can.
    static const u32 bits[1] = {1u << ID_SEALED};
    TextSetSecureStrings(32, bits);
    EXPECT_EQ(WordsOf(TextEncodeId(ID_SEALED)), (Words{0x0100, 0}));
    CArray<char16_t> sealed;
    TextWriteValue(&sealed, ID_SEALED);
    TextWriteValue(&sealed, SEALED_KEY);
    ArrayAdd(sealed, (char16_t)0);
    ASSERT_TRUE(TextValidateCoded(sealed.begin()));

    CArray<char16_t> coded;
    TextBufferSetIdParams(&coded, ID_SENTENCE, 10u, TextEncodeIdParams(ID_GREETING, 7u, u"Bob", 0u), 11u,
                          TextEncodeIdParams(ID_COINS, 1u, 1234567u, 0u), 0u);
    TextBufferAppendIdParams(&coded, ID_COINS, 1u, 1u, 0u);
    TextBufferAppendId(&coded, ID_PLACE);
    TextBufferAppendCoded(&coded, sealed.begin());

    u32 frame = 0;
    TimedResults results[arrsize(s_languages)];
    for (const LanguageText &row : s_languages) {
        results[row.language].clock = &frame;
        TextSetLanguage(row.language);
        TextDecode(coded.begin(), TimedResults::Take, &results[row.language]);
    }
    auto all = [&] {
        for (const TimedResults &r : results)
            if (r.texts.empty())
                return false;
        return true;
    };
    for (; frame < 3000 && !all(); ++frame) {
        Frame(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const LanguageText &row : s_languages)
        EXPECT_EQ(results[row.language].texts, (std::vector<std::u16string>{row.result})) << row.language;
    // The late file holds the German text back until it is delivered: it is
    // asked for before the first frame and reaches the archive in the tenth
    // (frame 9, counting from 0), where a quick read may already serve it.
    EXPECT_GE(results[LATE_LANGUAGE].frame, LATE_FRAMES - 1);
    ArrayClear(coded);
    ArrayClear(sealed);
}

} // namespace
