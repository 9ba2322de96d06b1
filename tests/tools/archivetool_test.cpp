// The archive tool: a manifest becomes an archive whose streams, links and
// raw flags the program reads back; bad manifests are refused by line.
#include <gtest/gtest.h>

#include <fstream>

#include "base/compress/cmpapi.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/archive/archivetool.h"

using namespace file_test;

namespace {

TEST(ArchiveTool, ManifestBuildsAnArchiveThatListsAndReadsBack) {
    TempDir dir;
    Bytes text(6000, 'a');
    Bytes noise = Bytes(3000);
    // The factor 131 is odd, so every run of 256 bytes holds each byte value once: the bytes start
    // 7, 138, 13 (269 - 256). The text is one letter throughout, so the two streams differ in
    // content as well as length.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (u8)(i * 131 + 7);
    WriteHost(dir.Host("text.bin"), text);
    WriteHost(dir.Host("noise.bin"), noise);
    // Five lines give three entries, since the comment and the blank line add none. CRLF and LF
    // endings and decimal and hexadecimal ids are mixed on purpose.
    std::string manifest = "# fixture\r\n"
                           "100001 0 text.bin link=4097\n"
                           "\n"
                           "0x3000 0 noise.bin raw\n"
                           "0x3000 1 text.bin\n";
    std::vector<archivetool::Entry> entries;
    std::string error;
    ASSERT_TRUE(archivetool::ParseManifest(manifest, dir.host, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(archivetool::Build(dir.Host("Vx.dat"), entries, &error)) << error;

    std::vector<archivetool::Listed> files;
    ASSERT_TRUE(archivetool::List(dir.Host("Vx.dat"), &files, &error)) << error;
    ASSERT_EQ(files.size(), 3u);
    // The link id comes back as the low id and the entry's own id as the high one.
    EXPECT_EQ(files[0].lowFileId, 4097u);
    EXPECT_EQ(files[0].highFileId, 100001u);
    EXPECT_EQ(files[1].lowFileId, 0x3000u);
    EXPECT_EQ(files[1].stream, 0u);
    EXPECT_EQ(files[2].stream, 1u);

    u32 code = 0;
    HArchive archive = ArchiveOpen(dir.Path("Vx.dat").c_str(), FILE_OPEN_READ, &code, nullptr);
    ASSERT_NE(archive, nullptr);
    for (auto [id, stream, expected] :
         {std::tuple<u32, u8, Bytes>{4097, 0, text}, {0x3000, 0, noise}, {0x3000, 1, text}}) {
        // The first stream is opened by its link id 4097, not by 100001, so the read fails if the
        // link was not written.
        HFile file = FileOpenInArchive(archive, id, stream, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr) << id;
        EXPECT_EQ(ReadStream(file), expected) << id;
        FileClose(file);
    }
    ArchiveClose(archive);
    WaitClosed(dir.Path("Vx.dat"));
}

TEST(ArchiveTool, BadManifestLinesAreNamed) {
    TempDir dir;
    WriteHost(dir.Host("a.bin"), Bytes(4, 1));
    struct Row {
        const char *manifest, *error;
    } rows[] = {
        {"1 0 a.bin\nx 0 a.bin\n", "line 2"},
        {"0 0 a.bin\n", "line 1"},
        {"1 256 a.bin\n", "line 1"},
        {"1 0\n", "line 1"},
        {"1 0 a.bin zip\n", "unknown option 'zip'"},
        {"1 0 a.bin link=0\n", "bad link id"},
        {"1 0 missing.bin\n", "cannot read"},
    };
    for (const Row &row : rows) {
        // Fresh for each row, so a message from an earlier row cannot satisfy the search.
        std::vector<archivetool::Entry> entries;
        std::string error;
        EXPECT_FALSE(archivetool::ParseManifest(row.manifest, dir.host, &entries, &error)) << row.manifest;
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

} // namespace
