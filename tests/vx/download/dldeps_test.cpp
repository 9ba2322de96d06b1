// The dependency table: load errors, resolution order, and tables that
// break their own rules (a server's bytes are not trusted).
#include "tools/depwrite/depwrite.h"
#include "vx/download/dldeps.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class DepTableTest : public ::testing::Test {
protected:
    void SetUp() override { FileDepDestroy(); }
    void TearDown() override {
        FileDepFreeWorkspace(m_ws);
        FileDepDestroy();
    }

    void Load(const std::vector<DepRecord> &records) {
        std::vector<uint8_t> table = DepTableWrite(records);
        ASSERT_EQ(FileDepLoad((u32)table.size(), table.data()), 0u);
    }
    // Resolves base ids, giving "file:base" words.
    std::string Resolve(const std::vector<u32> &bases, bool listedOnly) {
        CArray<FileDepPair> pairs;
        for (u32 base : bases)
            ArrayAdd(pairs, FileDepPair{0, base});
        FileDepResolve(&pairs, &m_ws, listedOnly);
        std::string out;
        for (const FileDepPair &pair : pairs)
            out += (out.empty() ? "" : " ") + std::to_string(pair.fileId) + ":" + std::to_string(pair.baseId);
        return out;
    }

    FileDepWorkspace *m_ws = nullptr;
};

// A (10) needs C (30) and D (40); C needs E (50); F (60) is shared by D and B.
const std::vector<DepRecord> kGame = {
    {110, 10, {30, 40}}, {120, 20, {60}}, {130, 30, {50}}, {140, 40, {60}},
    {150, 50, {}},       {160, 60, {}},   {170, 70, {}},
};

TEST_F(DepTableTest, ResolutionPutsDependenciesFirstEachOnce) {
    Load(kGame);
    struct Case {
        std::vector<u32> bases;
        bool listedOnly;
        const char *expect;
    } cases[] = {
        // The last dependency is handled first: D's subtree, then C's.
        {{10, 70}, false, "160:60 140:40 150:50 130:30 110:10 170:70"},
        {{70, 10}, false, "170:70 160:60 140:40 150:50 130:30 110:10"},
        // F reached through D and through B, and B listed twice: once each.
        {{10, 20, 20}, false, "160:60 140:40 150:50 130:30 110:10 120:20"},
        {{10, 20, 99}, true, "110:10 120:20"},
        {{99, 98}, false, ""},
        {{}, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Resolve(c.bases, c.listedOnly), c.expect);
}

TEST_F(DepTableTest, LoadErrorsLeaveNothingLoaded) {
    Load({});
    EXPECT_EQ(FileDepGetCount(), 0u);
    struct Case {
        std::vector<u32> words;
        u32 trailingBytes;
        u32 code;
    } cases[] = {
        {{}, 3, FILEDEP_ERROR_TRUNCATED},
        {{1}, 0, FILEDEP_ERROR_FORMAT},
        {{0, 100}, 0, FILEDEP_ERROR_TRUNCATED},
        {{0, 100, 10, 0}, 2, FILEDEP_ERROR_TRUNCATED},
        {{0, 0, 10, 0}, 0, FILEDEP_ERROR_FILE_ID},
        {{0, 100, 0, 0}, 0, FILEDEP_ERROR_BASE_ID},
        {{0, 100, 10, 20}, 0, FILEDEP_ERROR_UNTERMINATED},
        {{0, 100, 10, 0, 200, 20, 10}, 0, FILEDEP_ERROR_UNTERMINATED},
    };
    for (const Case &c : cases) {
        std::vector<u8> bytes(c.words.size() * 4 + c.trailingBytes);
        if (!c.words.empty())
            memcpy(bytes.data(), c.words.data(), c.words.size() * 4);
        EXPECT_EQ(FileDepLoad((u32)bytes.size(), bytes.data()), c.code) << c.words.size();
        EXPECT_EQ(FileDepGetCount(), 0u);
    }
}

TEST_F(DepTableTest, BrokenInvariantsAreSkippedNotFollowed) {
    // A cycle (10 -> 20 -> 10), a dependency without a record (30 -> 99) and
    // a base listed twice (the later record is ignored).
    Load({{110, 10, {20}}, {120, 20, {10}}, {130, 30, {99, 40}}, {140, 40, {}}, {141, 40, {}}});
    EXPECT_EQ(FileDepGetCount(), 4u);
    EXPECT_EQ(Resolve({10}, false), "120:20 110:10");
    EXPECT_EQ(Resolve({30}, false), "140:40 130:30");
    // The workspace is reusable after each call.
    EXPECT_EQ(Resolve({20, 40}, false), "110:10 120:20 140:40");
}

TEST_F(DepTableTest, GetAllAndParseListRecordsInOrder) {
    std::vector<uint8_t> table = DepTableWrite(kGame);
    CArray<FileDepPair> parsed;
    FileDepParse((u32)table.size(), table.data(), &parsed);
    ASSERT_EQ(Count(parsed), 7u);
    EXPECT_EQ(parsed[0].fileId, 110u);
    EXPECT_EQ(parsed[6].baseId, 70u);
    EXPECT_EQ(FileDepGetCount(), 0u); // parsing loads nothing

    Load(kGame);
    CArray<FileDepPair> all;
    FileDepGetAll(&all);
    ASSERT_EQ(Count(all), 7u);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(all[i].fileId, parsed[i].fileId);

    // A cut buffer yields the records before the cut.
    CArray<FileDepPair> cut;
    FileDepParse((u32)table.size() - 4, table.data(), &cut);
    EXPECT_EQ(Count(cut), 6u);
}

TEST(DepWriterTest, ManifestChecksWhatTheClientReliesOn) {
    std::vector<DepRecord> records;
    std::string error;
    ASSERT_TRUE(DepManifestParse("# game\n110 10 30\n130 0x1e\n", &records, &error)) << error;
    std::vector<uint8_t> bytes = DepTableWrite(records);
    std::vector<DepRecord> back;
    ASSERT_TRUE(DepTableRead(bytes, &back, &error));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].baseId, 30u);
    for (const char *bad : {"110 10 30\n", "110 10\n111 10\n", "110 10 20\n120 20 10\n", "110\n", "0 10\n"}) {
        records.clear();
        EXPECT_FALSE(DepManifestParse(bad, &records, &error)) << bad;
    }
}

} // namespace
