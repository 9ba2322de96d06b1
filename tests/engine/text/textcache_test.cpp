// String records, the string-file walk and the text cache: loading,
// throttled polling, eviction, and files that fail.
#include <gtest/gtest.h>

#include "engine/text/textint.h"
#include "tests/engine/text/text_fixture.h"

using namespace text_test;

namespace {

std::u16string Decoded(const strfile::Bytes &record, u64 key = 0) {
    CArray<char16_t> text;
    TextRecordDecode(record.data(), key, &text);
    return std::u16string(text.begin());
}

TEST(TextRecordTest, DecodesTheThreeKinds) {
    using strfile::Kind;
    const u64 key = 0x1122334455667788ull;
    struct Case {
        std::u16string text;
        Kind kind;
        u16 base; // expected header
        u8 bits;
    } cases[] = {
        {u"Plain text, 100%", Kind::Plain, 0, 16},
        {u"hello world.", Kind::Packed, 0, 5},
        {u"Hello World!", Kind::Packed, u'!', 7},
        {u"안녕하세요, %str1%!", Kind::Packed, u'!', 16},
        {u"동전", Kind::Packed, u'동', 13},
        {u"Sealed gate", Kind::Keyed, u'S', 6},
        {u"", Kind::Plain, 0, 16},
    };
    for (const Case &c : cases) {
        strfile::Bytes record = strfile::EncodeRecord({c.text, c.kind, key});
        StringHeader header;
        memcpy(&header, record.data(), sizeof(header));
        EXPECT_EQ(header.bytes, record.size());
        EXPECT_EQ(header.base, c.base) << (int)c.kind;
        EXPECT_EQ(header.bits, c.bits) << (int)c.kind;
        EXPECT_EQ(Decoded(record, c.kind == Kind::Keyed ? key : 0), c.text);
    }
    // A keyed record read without its key (or with another) is not the text.
    strfile::Bytes keyed = strfile::EncodeRecord({u"Sealed gate", Kind::Keyed, key});
    EXPECT_NE(Decoded(keyed), u"Sealed gate");
    EXPECT_NE(Decoded(keyed, key + 1), u"Sealed gate");
    // Packing is worth it: five bits a letter.
    EXPECT_EQ(strfile::EncodeRecord({u"hello world.", Kind::Packed}).size(), 6u + (12 * 5 + 7) / 8);
}

TEST(TextRecordTest, PackedCodesReadLeastSignificantBitFirst) {
    // Width 6, codes 2 ('e'), 1 (' ') and 32 (the base, 'Z'), then zero bits.
    const u8 record[] = {9, 0, u'Z', 0, 6, 0, 0x42, 0x00, 0x02};
    CArray<char16_t> text;
    TextRecordDecode(record, 0, &text);
    EXPECT_EQ(std::u16string(text.begin()), u"e Z");
}

// A record's byte count is a 16-bit field: the writer makes records up to
// 65535 bytes that read back whole, and refuses longer ones rather than
// writing a wrapped count.
TEST(TextRecordTest, TheWriterRefusesARecordItsByteCountCannotHold) {
    using strfile::Kind;
    const std::u16string longest(32764, u'\u4E00'); // plain: 6 + 65528 bytes
    const strfile::Bytes record = strfile::EncodeRecord({longest, Kind::Plain});
    ASSERT_EQ(record.size(), 65534u);
    EXPECT_EQ(Decoded(record), longest);
    // Packed, a long text of letters fits.
    EXPECT_FALSE(strfile::EncodeRecord({std::u16string(33000, u'e'), Kind::Packed}).empty());

    std::u16string wide(33000, u'\u0100'); // too far apart to pack below 16 bits
    for (size_t i = 0; i < wide.size(); i += 2)
        wide[i] = u'\uF000';
    const strfile::Record refused[] = {
        {std::u16string(32765, u'x'), Kind::Plain},
        {std::u16string(33000, u'x'), Kind::Plain}, // once written with a count of 470
        {wide, Kind::Keyed, 0x1122334455667788ull},
    };
    for (const strfile::Record &r : refused) {
        SCOPED_TRACE(r.text.size());
        EXPECT_TRUE(strfile::EncodeRecord(r).empty());
        strfile::FileBuilder builder;
        builder.Set(0, {u"first", Kind::Packed}).Set(1, r);
        EXPECT_TRUE(builder.Refused());
        EXPECT_TRUE(builder.Build().empty()) << "no file with a record left out";
    }
}

struct Walked {
    std::vector<u32> ids;
    static void Take(void *param, u32 textId, const u8 *) { ((Walked *)param)->ids.push_back(textId); }
};

TEST(TextFileWalkTest, StopsAtTheFirstInvalidRecord) {
    strfile::FileBuilder builder;
    for (u32 i = 0; i < 8; ++i)
        builder.Set(i, {u"string", strfile::Kind::Packed});
    strfile::Bytes good = builder.Build();
    Walked all;
    u32 badId = 0;
    EXPECT_TRUE(TextFileWalk(good.data(), (u32)good.size(), 2048, 3072, Walked::Take, &all, &badId));
    ASSERT_EQ(all.ids.size(), 1024u);
    EXPECT_EQ(all.ids.front(), 2048u);
    EXPECT_EQ(all.ids.back(), 3071u);

    for (strfile::Fault fault : {strfile::Fault::ShortRecord, strfile::Fault::ZeroWidth, strfile::Fault::WideWidth,
                                 strfile::Fault::LongRecord, strfile::Fault::Truncated}) {
        strfile::Bytes bad = strfile::BreakFile(good, 4, fault);
        Walked walked;
        EXPECT_FALSE(TextFileWalk(bad.data(), (u32)bad.size(), 2048, 3072, Walked::Take, &walked, &badId))
            << (int)fault;
        EXPECT_EQ(badId, 2052u) << (int)fault;
        EXPECT_EQ(walked.ids, (std::vector<u32>{2048, 2049, 2050, 2051})) << (int)fault;
    }
    // A file with fewer records than ids stops where it ends.
    Walked shortFile;
    EXPECT_FALSE(TextFileWalk(good.data(), 60, 0, 1024, Walked::Take, &shortFile, &badId));
    EXPECT_EQ(badId, 6u); // records of 10 bytes
}

TEST(TextFileStepTest, PollsEvery32MsThenEvery128Ms) {
    std::vector<u32> due;
    for (u32 acc = 0; acc < 800; acc += 10) {
        if (TextFileStepDue(acc, acc + 10))
            due.push_back(acc);
    }
    EXPECT_EQ(due, (std::vector<u32>{0, 30, 60, 90, 120, 150, 190, 220, 250, 380, 510, 630, 760}));
}

// Ids 0 to 7 of language 0 hold "s0" to "s7"; id 3 is an empty record.
strfile::Bytes SmallFile() {
    strfile::FileBuilder builder;
    for (u32 i = 0; i < 8; ++i) {
        if (i != 3)
            builder.Set(i, {u"s" + std::u16string(1, (char16_t)(u'0' + i)), strfile::Kind::Packed});
    }
    return builder.Build();
}

class TextCacheTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        RegisterLanguages({0});
    }
    u32 Entries() {
        u32 n = 0;
        for (TextStringEntry *e = TextGetContext()->cache.stringHash.Head(); e;
             e = TextGetContext()->cache.stringHash.Next(e))
            ++n;
        return n;
    }
    bool Cached(u32 id) {
        for (TextStringEntry *e = TextGetContext()->cache.stringHash.Head(); e;
             e = TextGetContext()->cache.stringHash.Next(e))
            if (e->textId == id)
                return true;
        return false;
    }
    Results m_results;
};

TEST_F(TextCacheTest, LoadsAFileOnceAndServesCachedStringsAtOnce) {
    Put(TestFileId(0, 0), SmallFile());
    TextDecode(TextEncodeId(2), Results::Take, &m_results);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return !m_results.texts.empty(); }));
    EXPECT_EQ(m_results.texts, (std::vector<std::u16string>{u"s2"}));
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 0)}));
    // Strings the file held are cached: served inside TextDecode.
    TextDecode(TextEncodeId(5), Results::Take, &m_results);
    EXPECT_EQ(m_results.texts.back(), u"s5");
    // The empty record was not stored, but asked for it reads the file again
    // (straight from the archive) and gives the empty string.
    EXPECT_FALSE(Cached(3));
    TextDecode(TextEncodeId(3), Results::Take, &m_results);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return m_results.texts.size() == 3; }));
    EXPECT_EQ(m_results.texts.back(), u"");
    EXPECT_TRUE(Cached(3));
    EXPECT_EQ(m_requests.size(), 1u);
}

TEST_F(TextCacheTest, EvictsStringsUnusedForMoreThanSixtySeconds) {
    Put(TestFileId(0, 0), SmallFile());
    TextDecode(TextEncodeId(2), Results::Take, &m_results);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return !m_results.texts.empty(); }));
    EXPECT_EQ(Entries(), 7u);
    Frame(60000);
    EXPECT_EQ(Entries(), 7u);
    Frame(1);
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(TextCacheTest, EvictionPassesOverStringsStillAwaited) {
    Put(TestFileId(0, 0), SmallFile());
    TextDecode(TextEncodeId(2), Results::Take, &m_results);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return !m_results.texts.empty(); }));
    // Id 1030 lies in a file that is not there. Its entry, put at the old
    // end of the list, must not keep the loaded strings from going.
    Results waiting;
    TextDecode(TextEncodeId(1030), Results::Take, &waiting);
    TextCache &cache = TextGetContext()->cache;
    cache.stringHash.HashMoveNode(cache.stringHash.Tail(), LIST_LINK_AFTER, nullptr);
    Frame(60001);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_TRUE(Cached(1030));
    EXPECT_TRUE(waiting.texts.empty()) << "its file has not come: it waits on";
}

TEST_F(TextCacheTest, ASlowFileKeepsItsDecodesWaitingAndIsAskedForAgainUntilItArrives) {
    TextDecode(TextEncodeId(1030), Results::Take, &m_results);
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 1)}));
    // Long past the wait nothing is given up: the file is asked for again,
    // each time after twice the wait before.
    for (u32 i = 0; i < 3 * TEXT_FILE_WAIT_MS / 1000; ++i)
        Frame(1000);
    EXPECT_TRUE(m_results.texts.empty());
    EXPECT_FALSE(Logged("could not be loaded"));
    EXPECT_TRUE(Logged("string file 1001 of language 0 has not arrived after 30 s"));
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 1), TestFileId(0, 1), TestFileId(0, 1)}));
    EXPECT_EQ(m_requestTimes, (std::vector<u64>{0, TEXT_FILE_WAIT_MS, 3 * TEXT_FILE_WAIT_MS}));

    // It arrives: the decode that waited gets its string, as does a new one.
    Put(TestFileId(0, 1), SmallFile());
    Results later;
    TextDecode(TextEncodeId(1031), Results::Take, &later);
    // Frames of a millisecond: the file system's threads may be slow on a
    // loaded machine.
    ASSERT_TRUE(FramesUntil(1, 20000, [&] { return !m_results.texts.empty() && !later.texts.empty(); }));
    EXPECT_EQ(m_results.texts, (std::vector<std::u16string>{u"s6"}));
    EXPECT_EQ(later.texts, (std::vector<std::u16string>{u"s7"}));
}

TEST_F(TextCacheTest, AFileWhoseDownloadFailedForGoodGivesEmptyTextLogged) {
    Put(TestFileId(0, 0), SmallFile());
    Results cached;
    TextDecode(TextEncodeId(2), Results::Take, &cached);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return !cached.texts.empty(); }));
    TextDecode(TextEncodeId(1030), Results::Take, &m_results);
    Frame(1000);
    // A failure of a file nobody waits for, or of an unknown file, changes nothing.
    TextDownloadFailed(TestFileId(0, 0));
    TextDownloadFailed(77);
    Frame(0);
    EXPECT_TRUE(m_results.texts.empty());
    EXPECT_FALSE(Logged("could not be downloaded"));

    TextDownloadFailed(TestFileId(0, 1));
    EXPECT_TRUE(m_results.texts.empty()) << "served by the next update, not inside the call";
    Frame(0);
    EXPECT_EQ(m_results.texts, (std::vector<std::u16string>{u""}));
    EXPECT_TRUE(Logged("string file 1001 of language 0 could not be downloaded"));
    EXPECT_TRUE(Logged("string 1030 of language 0 could not be loaded"));
    // Strings already at hand are not touched; a later request asks for the
    // file again, and it may still come.
    TextDecode(TextEncodeId(5), Results::Take, &cached);
    EXPECT_EQ(cached.texts.back(), u"s5");
    Put(TestFileId(0, 1), SmallFile());
    Results later;
    TextDecode(TextEncodeId(1031), Results::Take, &later);
    ASSERT_TRUE(FramesUntil(1, 20000, [&] { return !later.texts.empty(); }));
    EXPECT_EQ(later.texts, (std::vector<std::u16string>{u"s7"}));
    EXPECT_EQ(m_requests, (std::vector<u32>{TestFileId(0, 0), TestFileId(0, 1), TestFileId(0, 1)}));
}

TEST_F(TextCacheTest, AnInvalidRecordServesWhatCameBeforeItAndKeepsTheRestWaiting) {
    Put(TestFileId(0, 0), strfile::BreakFile(SmallFile(), 4, strfile::Fault::ZeroWidth));
    Results before, after;
    TextDecode(TextEncodeId(2), Results::Take, &before);
    TextDecode(TextEncodeId(6), Results::Take, &after);
    ASSERT_TRUE(FramesUntil(0, 1000, [&] { return !before.texts.empty(); }));
    EXPECT_EQ(before.texts, (std::vector<std::u16string>{u"s2"}));
    EXPECT_TRUE(Logged("Invalid text string file data at language 0 string 4"));
    EXPECT_TRUE(Cached(0) && Cached(1) && Cached(2) && !Cached(4) && !Cached(5));
    for (u32 i = 0; i < 100; ++i)
        Frame(0);
    EXPECT_TRUE(after.texts.empty());
    EXPECT_FALSE(Logged("could not be loaded"));

    // The file is asked for again after a wait; a sound one gives the rest.
    // Once it is asked for, frames of a millisecond wait for the file
    // system's threads to read it: on a loaded machine a read may outlast
    // whole seconds of frames, and the wait after which it would be asked for
    // once more.
    Put(TestFileId(0, 0), SmallFile());
    ASSERT_TRUE(FramesUntil(1000, 1000, [&] { return m_requests.size() == 2; }));
    ASSERT_TRUE(FramesUntil(1, 20000, [&] { return !after.texts.empty(); }));
    EXPECT_EQ(after.texts, (std::vector<std::u16string>{u"s6"}));
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_requestTimes[1], TEXT_RETRY_FIRST_MS);
}

// Coded text may come from a server: an id beyond the registered files
// names no string and shows as empty, with a log line; nothing is asked for.
TEST_F(TextCacheTest, RequestsBeyondTheRegisteredFilesShowAsEmpty) {
    const u32 strings = TEST_FILES_PER_LANGUAGE * TEXT_STRINGS_PER_FILE;
    TextDecode(TextEncodeId(strings), Results::Take, &m_results);
    TextSetLanguage(4);
    TextDecode(TextEncodeId(1), Results::Take, &m_results);
    EXPECT_EQ(m_results.texts, (std::vector<std::u16string>{u"", u""}));
    EXPECT_TRUE(Logged("Text: string " + std::to_string(strings) + " is beyond the " + std::to_string(strings) +
                       " strings of language 0; it shows as empty"));
    EXPECT_TRUE(Logged("Text: string 1 is beyond the 0 strings of language 4"));
    Frame(0);
    EXPECT_TRUE(m_requests.empty());
}

} // namespace
