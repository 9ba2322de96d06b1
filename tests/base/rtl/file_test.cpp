// Archive file names, opening by path and by id, and path composition.
#include <gtest/gtest.h>

#include "base/rtl/file.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "tests/base/rtl/exe/file_fixture.h"

using namespace file_test;

namespace {

// Names number the ids from 1 in base 65280, low digit first, with 256 added to each digit so that
// no character is zero or plain ASCII. Id 65280 gives 65279 % 65280 + 256 = 0xFFFF and 65279 /
// 65280 + 256 = 0x100, and id 65281 carries into the second character. A nonzero stream adds a
// third character, 0x100 + stream, while stream 0 adds none.
TEST(ArchiveFileIdTest, FormatsAndExtractsNames) {
    struct Case {
        u32 fileId;
        u8 stream;
        std::u16string name;
    } cases[] = {
        {1, 0, {0x100, 0x100}},
        {2, 0, {0x101, 0x100}},
        {65280, 0, {0xFFFF, 0x100}},
        {65281, 0, {0x100, 0x101}},
        {1, 3, {0x100, 0x100, 0x103}},
        {0x80000000, 255, {(char16_t)(0x7FFFFFFF % 65280 + 256), (char16_t)(0x7FFFFFFF / 65280 + 256), 0x1FF}},
    };
    for (const Case &c : cases) {
        // The nonzero fill makes a missing terminator show: a 1 left behind a two-character name
        // would fail the comparison.
        char16_t name[ARCHIVE_STREAM_NAME_CHARS] = {1, 1, 1, 1};
        FormatArchiveFileId(c.fileId, c.stream, name);
        EXPECT_EQ(std::u16string(name), c.name) << c.fileId;
        // The overload without a stream has to agree with stream 0 and fit the shorter buffer.
        if (!c.stream) {
            char16_t shortName[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(c.fileId, shortName);
            EXPECT_EQ(std::u16string(shortName), c.name);
        }
        // No case uses stream 99, so the check below holds only if extraction writes the stream,
        // also when it is 0.
        u8 stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(name, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
    }
    // Texts that are not archive names, even when they start like one.
    const std::u16string others[] = {u"ab", u"", {0x100}, {0x100, 0x41}, {0x100, 0x100, 0x41},
                                     {0x100, 0x100, 0x103, 0x41}, {0x41, 0x100, 0x100}};
    // Zero can stand for "not an archive name" because ids start at 1. The whole text has to fit:
    // too short, a plain character in any position, or one character after the stream all give 0.
    for (const auto &text : others)
        EXPECT_EQ(ExtractArchiveFileId(text.c_str()), 0u);
}

// The order of steps matters: the first half needs the default archive unset, which turns every
// archive name or id into FILE_ERROR_NO_PATH. Once a default is set, the same name gives
// FILE_ERROR_NOT_FOUND instead.
TEST(FileOpenTest, ReportsErrorsForMissingThings) {
    TempDir dir;
    u32 error = 0;
    EXPECT_EQ(FileOpen(nullptr, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NO_PATH);

    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(5, name);
    EXPECT_EQ(FileOpen(name, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NO_PATH); // no default archive
    EXPECT_EQ(FileOpenById(5, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NO_PATH);
    EXPECT_FALSE(FileDeleteByName(name, &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_NO_PATH);

    std::u16string missing = dir.Path("missing.bin");
    EXPECT_EQ(FileOpen(missing.c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_FOUND);

    std::u16string archivePath = dir.Path("Vx.dat");
    // The folder is new, so this open also has to create the archive.
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    EXPECT_EQ(FileOpen(name, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_FOUND);
    EXPECT_FALSE(FileDeleteByName(name, &error));
    EXPECT_EQ(error, (u32)FILE_ERROR_NOT_FOUND);
    // Opened for writing, a missing stream is created by its first write.
    HFile file = FileOpen(name, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    Bytes data{1, 2, 3};
    EXPECT_TRUE(FileWrite(file, data.data(), 3));
    FileClose(file);
    EXPECT_TRUE(FileExistsByName(nullptr, name));
    EXPECT_TRUE(FileDeleteByName(name, &error));
    // A null archive means the default one, which is still set here, so this shows the deletion
    // itself and not the lack of an archive.
    EXPECT_FALSE(FileExists(nullptr, 5, 0));
    // The default is shared by the whole process, and other tests start by expecting none.
    ArchiveSetDefault(nullptr);
    // With no default archive every id is missing.
    EXPECT_FALSE(FileExists(nullptr, 5, 0));
    EXPECT_FALSE(FileExistsByName(nullptr, name));
    ArchiveClose(archive);
    // The wait comes before `dir` goes out of scope and removes the folder, as closing may leave
    // flushes pending.
    WaitClosed(archivePath);
}

// By path, archive names and disk files alike: a folder is no file, and a
// missing file is neither found nor deleted.
TEST(FileByPathTest, ExistsAndDeleteForArchiveNamesAndDiskFiles) {
    TempDir dir;
    const std::u16string disk = dir.Path("template.txt");
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(6, name);
    EXPECT_EQ(FileExistsByPath(name), 0u) << "no default archive";
    EXPECT_EQ(FileExistsByPath(disk.c_str()), 0u);
    EXPECT_EQ(FileDeleteByPath(disk.c_str()), 0u);
    // An empty name gives the path of the temporary folder itself.
    EXPECT_EQ(FileExistsByPath(dir.Path("").c_str()), 0u);
    EXPECT_EQ(FileExistsByPath(nullptr), 0u);

    HFile file = FileOpen(disk.c_str(), FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileWrite(file, "x", 1));
    FileClose(file);
    EXPECT_EQ(FileExistsByPath(disk.c_str()), 1u);
    EXPECT_EQ(FileDeleteByPath(disk.c_str()), 1u);
    EXPECT_EQ(FileExistsByPath(disk.c_str()), 0u);

    std::u16string archivePath = dir.Path("Vx.dat");
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    file = FileOpen(name, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileWrite(file, "y", 1));
    FileClose(file);
    EXPECT_EQ(FileExistsByPath(name), 1u);
    EXPECT_EQ(FileDeleteByPath(name), 1u);
    EXPECT_EQ(FileExistsByPath(name), 0u);
    // The second delete finds nothing and reports 0, as for a disk file that is not there.
    EXPECT_EQ(FileDeleteByPath(name), 0u);
    ArchiveSetDefault(nullptr);
    ArchiveClose(archive);
    WaitClosed(archivePath);
}

TEST(FileOpenDeathTest, StreamAccessBeyondTheArchivesIsFatal) {
    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveClose(archive);
    // Without the wait, the read-only open below could share the archive still open for writing
    // and so miss the failure it is meant to cause.
    WaitClosed(path);
    // The statement runs in a child process, which has to exit with code 1 and print the failed
    // condition. The pipe is escaped because the text is a regular expression.
    EXPECT_EXIT(
        {
            HArchive readOnly = ArchiveOpen(path.c_str(), FILE_OPEN_READ, nullptr, nullptr);
            FileOpenInArchive(readOnly, 1, 0, FILE_OPEN_WRITE, nullptr);
        },
        testing::ExitedWithCode(1), "FILE_OPEN_READ \\| FILE_OPEN_WRITE");
    // Opening a missing stream for writing succeeds, so the failure comes from FileLock, which
    // needs read access to the stream even when the archive itself has it.
    EXPECT_EXIT(
        {
            HArchive writable = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
            HFile file = FileOpenInArchive(writable, 1, 0, FILE_OPEN_WRITE, nullptr);
            u32 bytes;
            FileLock(file, &bytes);
        },
        testing::ExitedWithCode(1), "m_flags & FILE_OPEN_READ");
}

TEST(ArchiveDefaultPathTest, IsBesideTheProgramNamedLikeIt) {
    char16_t program[PATH_MAX_CHARS], archive[PATH_MAX_CHARS], dir[PATH_MAX_CHARS], archiveDir[PATH_MAX_CHARS];
    PathGetProgramFile(program, PATH_MAX_CHARS);
    PathGetProgramDir(dir, PATH_MAX_CHARS);
    ArchiveGetDefaultPath(archive, PATH_MAX_CHARS);
    PathGetDirectory(archiveDir, archive, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(archiveDir), std::u16string(dir));
    EXPECT_EQ(std::u16string(PathGetExtension(archive)), u".dat");
    // Taking off the last extension has to give back the whole program path, so a program at
    // C:\app\tool has its archive at C:\app\tool.dat.
    char16_t stripped[PATH_MAX_CHARS];
    PathStripExtension(stripped, archive, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(stripped), std::u16string(program));
}

// Only the last dot starts an extension: name.a.b strips to name.a and becomes name.a.txt, while
// the default extension leaves it alone because it already has one.
TEST(PathTest, ComposesAndDecomposes) {
    struct Case {
        const char16_t *src;
        const char16_t *fileName, *stripped, *withTxt, *defaultTxt;
    } cases[] = {
        {u"C:\\dir\\name.ext", u"name.ext", u"C:\\dir\\name", u"C:\\dir\\name.txt", u"C:\\dir\\name.ext"},
        {u"dir\\name", u"name", u"dir\\name", u"dir\\name.txt", u"dir\\name.txt"},
        {u"name.a.b", u"name.a.b", u"name.a", u"name.a.txt", u"name.a.b"},
    };
    for (const Case &c : cases) {
        char16_t out[PATH_MAX_CHARS];
        PathCopyFileName(out, c.src, PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(out), c.fileName);
        PathStripExtension(out, c.src, PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(out), c.stripped);
        PathSetExtension(out, c.src, u".txt", PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(out), c.withTxt);
        // The extension is given here without its dot and above with it; both forms yield a single
        // dot.
        PathSetDefaultExtension(out, c.src, u"txt", PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(out), c.defaultTxt);
    }

    char16_t separate[PATH_MAX_CHARS], same[PATH_MAX_CHARS] = u"C:\\base", file[PATH_MAX_CHARS] = u"sub\\f.dat";
    PathCombine(separate, same, file, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(separate), u"C:\\base\\sub\\f.dat");
    // The output may be the same buffer as either input. Here it is the folder, and in the next
    // call the file, which still holds sub\f.dat until then. That call also shows that a trailing
    // separator is not doubled.
    PathCombine(same, same, file, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(same), std::u16string(separate));
    PathCombine(file, u"C:\\base\\", file, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(file), std::u16string(separate));
    char16_t small[8];
    // The full result, C:\base\file, has 12 characters; a buffer of 8 keeps 7 and the terminator.
    PathCombine(small, u"C:\\base", u"file", arrsize(small));
    EXPECT_EQ(StrLen(small), 7u); // cut, always terminated
}

} // namespace
