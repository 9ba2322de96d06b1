// The composite data file: its walk over whole, truncated and padded files,
// the id lists with their chapter fallback, the records' files for the
// downloads, and the load from the archive with its recovery from a missing
// or corrupt file. The writer's description and check mode are checked
// against the client's reading.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "tests/support/composite_data.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/scratch_dir.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"

namespace {

// Two races; professions 1 and 7 (chapter 2, so its fallback race is 1).
// Records: 1 a face, 2 a DEV face, 3 an item with all slots of sex 0 and
// its model, 4 a body part with both sexes' geometry.
const char DESCRIPTION[] = R"(# a small composite set
races 2
list 0 1 10 1 2
list 1 7 10 1
list 0 1 14 3
item 1 10 1 0:100 1:110 2:120
item 2 10 1 dev 0:200
item 3 14 0 masked 0:300 1:310 3:330 10:390
item 4 3 1 0:400 5:450  # both sexes
)";

CwData Described() {
    CwData data;
    std::string error;
    EXPECT_TRUE(CwParseDescription(DESCRIPTION, &data, &error)) << error;
    return data;
}

std::vector<uint8_t> DescribedBytes() {
    return CwWrite(Described());
}

std::vector<u32> Ids(u32 type, u32 race, u32 profession) {
    u32 count = 99;
    const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
    EXPECT_EQ(ids == nullptr, count == 0);
    return ids ? std::vector<u32>(ids, ids + count) : std::vector<u32>();
}

std::vector<u32> Files(const CArray<u32> &files) {
    return std::vector<u32>(files.begin(), files.end());
}

class CompositeData : public ModelArchiveFixture {
protected:
    void TearDown() override {
        CompositeDataClear();
        ModelArchiveFixture::TearDown();
    }
    u32 ItemCount() {
        u32 count = 0;
        CompositeDataGetItems(&count);
        return count;
    }
};

TEST_F(CompositeData, ParseAcceptsWholeFilesAndRefusesTruncatedOnes) {
    const std::vector<uint8_t> whole = DescribedBytes();
    // Three races with empty tables and one record announcing slots 0 and 5.
    std::vector<uint8_t> slot5(1 + 3 * 11 * 20 * 2, 0);
    slot5[0] = 3;
    for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00})
        slot5.push_back(b);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        u32 parses;
        u32 records;
    };
    const Case cases[] = {
        {"whole", whole, 1, 5},
        {"two stray bytes", [&] { auto b = whole; b.push_back(7), b.push_back(9); return b; }(), 1, 5},
        {"three stray bytes", [&] { auto b = whole; b.insert(b.end(), 3, 0xFF); return b; }(), 1, 5},
        {"record ends after slot 0 of slots 0 and 5", slot5, 0, 0},
        {"tables end early", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), 0, 0},
        {"list's ids end early", std::vector<uint8_t>{1, 0, 0, 3, 0, 1, 0}, 0, 0},
        {"empty", {}, 0, 0},
        {"no races, no records", {0}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompositeDataLoadBytes(c.bytes.data(), (u32)c.bytes.size()), c.parses);
        EXPECT_EQ(ItemCount(), c.records);
    }
    // A failed parse leaves no half-filled tables behind.
    ASSERT_TRUE(CompositeDataLoadBytes(whole.data(), (u32)whole.size()));
    EXPECT_FALSE(CompositeDataLoadBytes(slot5.data(), (u32)slot5.size()));
    EXPECT_TRUE(Ids(10, 0, 1).empty());
    EXPECT_EQ(CompositeDataGetItem(1), nullptr);
}

TEST_F(CompositeData, IdListsFallBackToTheProfessionsChapterRace) {
    const std::vector<uint8_t> bytes = DescribedBytes();
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
    ASSERT_EQ(ConstCharGetProfessionChapter(7), 2u);
    ASSERT_EQ(ConstCharGetProfessionChapter(1), 0u);
    const struct {
        u32 type, race, profession;
        std::vector<u32> ids;
    } rows[] = {
        {10, 0, 1, {1, 2}},
        {14, 0, 1, {3}},
        {10, 1, 7, {1}},
        {10, 0, 7, {1}}, // race 0 has none: chapter 2's race 1
        {10, 1, 1, {1, 2}}, // race 1 has none: chapter 0 falls back to race 0
        {14, 1, 7, {}},  // the chapter race is the same one, which has none
        {10, 2, 1, {}},  // beyond the races
        {11, 0, 1, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.race << " " << row.profession);
        EXPECT_EQ(Ids(row.type, row.race, row.profession), row.ids);
    }
}

TEST_F(CompositeData, RecordsAnswerByIdAndUnknownIdsHaveNone) {
    const std::vector<uint8_t> bytes = DescribedBytes();
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
    const CompositeItemData *item = CompositeDataGetItem(3);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->flags & COMPOSITE_FLAG_SLOTS, 0x40Bu);
    EXPECT_TRUE(item->flags & COMPOSITE_FLAG_MASKED_TEXTURE2);
    EXPECT_EQ(item->fileId[3], 330u);
    EXPECT_EQ(item->fileId[2], 0u);
    for (u32 id : {0u, 5u, 0xFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(CompositeDataGetItem(id), nullptr) << id;

    const struct {
        u32 id, type, isItem, typeOfFaceForProfession1;
    } rows[] = {
        {0, COMPOSITE_TYPE_NONE, 0, 0},
        {1, 10, 0, 1},
        {3, 14, 1, 0},
        {4, 3, 0, 0},
        {9, COMPOSITE_TYPE_NONE, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(CompositeGetType(row.id), row.type);
        EXPECT_EQ(CompositeIsItem(row.id), row.isItem);
        EXPECT_EQ(CompositeIsTypeOf(row.id, 1, 10), row.typeOfFaceForProfession1);
    }
    for (u32 slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
        EXPECT_EQ(CompositeDataIsTextureSlot(slot), slot % 5 != 0 && slot != 10) << slot;
}

TEST_F(CompositeData, FileListsForDownloads) {
    const std::vector<uint8_t> bytes = DescribedBytes();
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
    // Every file but the DEV record's; textures by their half-size copies.
    CArray<u32> all;
    CompositeGetAllFiles(&all);
    EXPECT_EQ(Files(all), (std::vector<u32>{100, 111, 121, 300, 311, 331, 390, 400, 450}));

    // A map's list: files as they are, duplicates kept; a non-item is noted
    // and listed, an unknown id logged and skipped, a DEV record skipped.
    CArray<u32> manifest;
    const u32 ids[] = {3, 1, 3, 77, 0, 2};
    CompositeGetManifestFiles(6, ids, &manifest);
    EXPECT_EQ(Files(manifest), (std::vector<u32>{300, 310, 330, 390, 100, 110, 120, 300, 310, 330, 390}));
    EXPECT_EQ(LogCount(u"Non-item composite 1 requested for manifest"), 1u);
    EXPECT_EQ(LogCount(u"Non-item composite 2 requested for manifest"), 1u);
    EXPECT_EQ(LogCount(u"Unknown composite 77 requested"), 1u);
    EXPECT_EQ(LogCount(u"Unknown composite 0 requested"), 1u);

    // An outpost's list: the body parts of every race and profession (the
    // face and the body part), not the item, not the DEV record.
    CArray<u32> outpost;
    ArrayAdd(outpost, 7u);
    CompositeAddOutpostFiles(&outpost);
    EXPECT_EQ(Files(outpost), (std::vector<u32>{7, 100, 110, 120, 400, 450}));
}

TEST_F(CompositeData, LoadFromTheArchiveRecoversFromMissingAndCorruptFiles) {
    const std::vector<uint8_t> bytes = DescribedBytes();
    StoreStream(COMPOSITE_DATA_FILE_ID, 0, bytes);
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
    EXPECT_EQ(ItemCount(), 5u);
    EXPECT_EQ(Ids(10, 0, 1), (std::vector<u32>{1, 2}));

    // Missing: logged, the client runs on with empty tables.
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID + 1);
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_EQ(LogCount(u"Failed to open composite data file"), 1u);

    // Corrupt: logged, deleted so that the download fetches it again, and
    // the tables stay empty.
    StoreStream(COMPOSITE_DATA_FILE_ID, 0, std::vector<uint8_t>(bytes.begin(), bytes.end() - 5));
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_EQ(LogCount(u"Failed to parse composite data file"), 1u);
    EXPECT_FALSE(FileExists(m_archive, COMPOSITE_DATA_FILE_ID, 0));
}

TEST(CompositeWriter, DescriptionErrorsNameTheLine) {
    const struct {
        const char *text;
        const char *error;
    } rows[] = {
        {"races 2\nlist 2 0 0 1\n", "line 2"},
        {"races 1\nitem 1 20 0\n", "line 2"},
        {"item 1 3 0 11:5\n", "line 1"},
        {"item 1 3 0 0:0\n", "line 1"},
        {"item 0 3 0\n", "line 1"},
        {"\n\nrace 1\n", "line 3"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        CwData data;
        std::string error;
        EXPECT_FALSE(CwParseDescription(row.text, &data, &error));
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    }
}

TEST(CompositeWriter, CheckModeFindsWhatTheClientWouldRefuseOrMisread) {
    std::vector<std::string> problems, notes;
    EXPECT_TRUE(CwCheck(DescribedBytes(), &problems, &notes));
    EXPECT_TRUE(problems.empty() && notes.empty());

    std::vector<uint8_t> stray = DescribedBytes();
    stray.push_back(1), stray.push_back(2);
    EXPECT_TRUE(CwCheck(stray, &problems, &notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "2 stray bytes after the last record");

    const std::vector<uint8_t> whole = DescribedBytes();
    problems.clear();
    EXPECT_FALSE(CwCheck(std::vector<uint8_t>(whole.begin(), whole.end() - 5), &problems, &notes));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("corrupt: record 4 ends before its slot", 0), 0u) << problems[0];

    // A list naming a record of another type, and one naming no record.
    CwData data = Described();
    data.lists.push_back({1, 0, 12, {3, 40}});
    problems.clear();
    EXPECT_FALSE(CwCheck(CwWrite(data), &problems, &notes));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("id 3 is of type 14"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("id 40 has no record"), std::string::npos) << problems[1];
}

// The program: a description to a file the client reads, and its check.
TEST(CompositeWriter, ProgramWritesAndChecksFiles) {
    ScratchDir dir("vxcw");
    ASSERT_FALSE(dir.Path().empty());
    const std::string description = dir.Path() + "/set.txt", file = dir.Path() + "/13290", log = dir.Path() + "/log";
    std::ofstream(description) << DESCRIPTION;
    auto run = [&](const std::string &args) {
        const std::string command = std::string(VX_COMPOSITEWRITE_PROGRAM) + " " + args + " >" + log + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto output = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(run(description + " " + file), 0) << output();
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, DescribedBytes());
    EXPECT_EQ(run("-check " + file), 0) << output();

    std::ofstream(file, std::ios::binary | std::ios::trunc).write((const char *)written.data(), written.size() - 5);
    EXPECT_EQ(run("-check " + file), 1);
    EXPECT_NE(output().find("corrupt: record 4 ends before its slot"), std::string::npos) << output();

    std::ofstream(description) << "races 1\nlist 0 11 0 1\n";
    EXPECT_EQ(run(description + " " + file), 1);
    EXPECT_NE(output().find("line 2"), std::string::npos) << output();
}

} // namespace
