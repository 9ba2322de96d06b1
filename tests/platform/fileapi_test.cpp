// Files, directories, searches and paths of the stand-in platform layer,
// against a scratch folder under $TMPDIR.
#include "platform/win32/fileapi.h"

#include "platform/control/platform_control.h"
#include "platform/win32/stringapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fileapi_test {

namespace {

// Calls the conversion twice: a null buffer first gives the length, then the second call fills the
// string. The length argument -1 makes both calls count the terminator, so "ab" gives 3 and the
// final resize drops the extra null to leave 2 characters.
std::u16string Wide(const std::string &utf8) {
    int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), chars);
    wide.resize(static_cast<size_t>(chars - 1));
    return wide;
}

// The layer's form of a host path.
std::u16string Windows(const std::string &host) {
    // Swaps separators one for one after widening, so the length stays the same.
    std::u16string wide = Wide(host);
    for (char16_t &ch : wide) {
        if (ch == u'/')
            ch = u'\\';
    }
    return wide;
}

// Gives each test its own scratch folder. Host() names an entry for direct POSIX and standard
// library calls, Path() names the same entry for the layer, so one side can set up or check what
// the other side did.
class FileApiTest : public testing::Test {
protected:
    void SetUp() override {
        // An unset, empty or relative TMPDIR falls back to /tmp, which keeps m_host absolute even
        // when a test changes the current directory.
        const char *tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxfileapi-XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it needs the writable string, and m_host is
        // copied only once the final name is known.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_host = pattern;
    }
    // remove_all deletes symbolic links themselves without following them, so links left by a test
    // need no special care.
    void TearDown() override { std::filesystem::remove_all(m_host); }

    std::string Host(const std::string &name) const { return m_host + "/" + name; }
    // Mixed separators on purpose: both must work.
    std::u16string Path(const std::string &name) const { return Wide(m_host + "\\" + name); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call looks at it. An existing file is truncated. The parent folder must exist, as a
    // failed open is not reported here.
    void Touch(const std::string &name, const std::string &text = "x") const {
        std::ofstream(Host(name)) << text;
    }

    std::string m_host;
};

// Works on the text of paths: the absolute cases name entries that need not exist.
TEST_F(FileApiTest, FullPathNormalises) {
    // filePart tells whether the call should return a pointer to the last component. A result that
    // ends in a separator has none.
    struct Case {
        const char16_t *path;
        const char16_t *full;
        bool filePart;
    };
    // A trailing separator survives, repeated separators collapse, and ".." at the root stays at
    // the root: "\..\.." ends as "\".
    const Case cases[] = {
        {u"/a/b/../c", u"\\a\\c", true},
        {u"\\a\\.\\b\\", u"\\a\\b\\", false},
        {u"\\a\\\\b//c", u"\\a\\b\\c", true},
        {u"\\..\\..", u"\\", false},
        {u"/", u"\\", false},
    };
    for (const Case &c : cases) {
        WCHAR buffer[MAX_PATH];
        LPWSTR filePart = nullptr;
        DWORD length = GetFullPathNameW(c.path, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(std::u16string(buffer), c.full);
        EXPECT_EQ(length, std::char_traits<char16_t>::length(c.full));
        if (c.filePart) {
            ASSERT_NE(filePart, nullptr);
            // The pointer must lead into the buffer just past the last separator. Reading index -1
            // is in bounds because every expected path starts with a backslash.
            EXPECT_EQ(filePart[-1], u'\\');
        } else {
            EXPECT_EQ(filePart, nullptr);
        }
    }

    // With a null buffer getcwd allocates the result itself, hence the free() below. A relative
    // path is resolved against this directory.
    char *cwd = getcwd(nullptr, 0);
    std::u16string expected = Windows(cwd) + u"\\x\\y";
    free(cwd);
    WCHAR buffer[MAX_PATH];
    ASSERT_GT(GetFullPathNameW(u"x/./y", MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(std::u16string(buffer), expected);

    // Too small: the size needed with the terminator, and the buffer untouched.
    WCHAR small[3] = {u'k', u'k', 0};
    // "\abc" has 4 characters, so 5 are needed with the terminator. On success the same return
    // value leaves the terminator out.
    EXPECT_EQ(GetFullPathNameW(u"\\abc", 3, small, nullptr), 5u);
    EXPECT_EQ(std::u16string(small), u"kk");
}

TEST_F(FileApiTest, CreateAndRemoveDirectoryErrors) {
    Touch("file");
    struct Case {
        std::string name;
        BOOL result;
        DWORD error;
    };
    // The rows run in order and build on each other: the first creates "d", which the second then
    // finds in place. A parent that is missing and a parent that is a file give the same error.
    const Case creates[] = {
        {"d", TRUE, 0},
        {"d", FALSE, ERROR_ALREADY_EXISTS},
        {"file", FALSE, ERROR_ALREADY_EXISTS},
        {"missing/d", FALSE, ERROR_PATH_NOT_FOUND},
        {"file/d", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : creates) {
        // Clears the code left by the previous row, so a failing call must set its own error to
        // pass.
        SetLastError(0);
        EXPECT_EQ(CreateDirectoryW(Path(c.name).c_str(), nullptr), c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }

    // Makes "d" non-empty for the first removal below, and later serves as proof that the link's
    // target was left alone.
    Touch("d/inner");
    // Every row is a refusal, which is why the loop can check the error without looking at the
    // result first.
    const Case removes[] = {
        {"d", FALSE, ERROR_DIR_NOT_EMPTY},
        {"file", FALSE, ERROR_DIRECTORY},
        {"gone", FALSE, ERROR_FILE_NOT_FOUND},
    };
    for (const Case &c : removes) {
        EXPECT_EQ(RemoveDirectoryW(Path(c.name).c_str()), c.result) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }

    // A link to a directory goes, its target stays.
    ASSERT_EQ(symlink(Host("d").c_str(), Host("link").c_str()), 0);
    EXPECT_TRUE(RemoveDirectoryW(Path("link").c_str()));
    // symlink_status looks at the link itself. A plain exists() would follow it and could not tell
    // a removed link from a dangling one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host("link"))));
    EXPECT_TRUE(std::filesystem::exists(Host("d/inner")));
}

TEST_F(FileApiTest, CreateFileDispositions) {
    std::u16string name = Path("f");
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Success also sets the last error, because OPEN_ALWAYS uses it to tell a new file from an
    // existing one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(file));

    // The file now exists, so the same CREATE_NEW call has to fail.
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // The open succeeds and still leaves ERROR_ALREADY_EXISTS, so that code alone does not mean
    // failure; the handle decides.
    file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(file);

    struct Case {
        std::string name;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    };
    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    // A missing file and a missing parent folder give different errors. The last row names an
    // existing file, so its failure comes from the disposition 0 alone.
    const Case failures[] = {
        {"none", OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"none/f", CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"dir", OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"f", 0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : failures) {
        EXPECT_EQ(CreateFileW(Path(c.name).c_str(), GENERIC_READ, 0, nullptr, c.disposition,
                              c.flags, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The directory refused in the table above with flags 0 opens once FILE_FLAG_BACKUP_SEMANTICS
    // is given.
    file = CreateFileW(Path("dir").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(FileApiTest, AttributesOfEntryKinds) {
    Touch("plain");
    Touch(".hidden");
    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    ASSERT_EQ(symlink(Host("dir").c_str(), Host("dirlink").c_str()), 0);
    // The target is never created, so the layer has to report on the link itself.
    ASSERT_EQ(symlink(Host("nowhere").c_str(), Host("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0666), 0);
    struct Case {
        std::string name;
        DWORD attributes;
    };
    // A leading dot adds the hidden attribute, and a trailing separator on a directory is
    // accepted. A link to a directory carries both the directory and reparse point bits, while a
    // dangling one has only the latter.
    const Case cases[] = {
        {"plain", FILE_ATTRIBUTE_ARCHIVE},
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"dir", FILE_ATTRIBUTE_DIRECTORY},
        {"dir/", FILE_ATTRIBUTE_DIRECTORY},
        {"dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
        {"pipe", FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetFileAttributesW(Path(c.name).c_str()), c.attributes) << c.name;

    EXPECT_EQ(GetFileAttributesW(Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(Path("none/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A high surrogate followed by "x" has no UTF-8 form, so the name cannot be turned into a host
    // path and is rejected as a bad name, not as a missing file.
    const char16_t lone[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(GetFileAttributesW(lone), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FileApiTest, ReadOnlyFilesResistWritesAndDeletion) {
    Touch("ro");
    std::u16string name = Path("ro");
    // Only the read-only bit is passed, yet the archive bit is still reported afterwards.
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(name.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // POSIX unlink checks the permissions of the folder, not of the file, so this refusal has to
    // come from the layer.
    EXPECT_FALSE(DeleteFileW(name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The attribute must be cleared first; the same delete that was refused above then succeeds.
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(name.c_str()));
    EXPECT_FALSE(std::filesystem::exists(Host("ro")));

    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    EXPECT_FALSE(DeleteFileW(Path("dir").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, MoveNeverReplaces) {
    Touch("a", "first");
    Touch("b", "second");
    // Each of the three refused moves must leave "a" in place, since the successful move below
    // still needs it.
    EXPECT_FALSE(MoveFileW(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(Path("none").c_str(), Path("c").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW(Path("a").c_str(), Path("none/c").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(MoveFileW(Path("a").c_str(), Path("c").c_str()));
    std::ifstream moved(Host("c"));
    std::string text;
    moved >> text;
    // The contents, not just the name, show that "a" was moved. One word is enough because the
    // text has no spaces.
    EXPECT_EQ(text, "first");
    EXPECT_FALSE(std::filesystem::exists(Host("a")));
}

TEST_F(FileApiTest, MoveExReplacesInOneStepOnlyWhenAsked) {
    // Reads the first word of a file through the host, and gives an empty string if the file is
    // missing.
    auto text = [&](const std::string &name) {
        std::ifstream in(Host(name));
        std::string read;
        in >> read;
        return read;
    };
    Touch("a", "first");
    Touch("b", "second");
    // Write-through alone does not permit replacing, so the existing target still blocks the move.
    EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // This flag value is refused as a bad parameter, although the existing target would also have
    // stopped the move.
    EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), 0x4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(text("b"), "second");

    // The inode of the new contents takes the name: an open of the old file
    // keeps reading the old bytes.
    std::ifstream before(Host("b"));
    const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    ASSERT_TRUE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), replace));
    EXPECT_FALSE(std::filesystem::exists(Host("a")));
    EXPECT_EQ(text("b"), "first");
    std::string old;
    // The stream was opened before the move but reads its first bytes only now, so they come from
    // the old inode.
    before >> old;
    EXPECT_EQ(old, "second");
    // Into a missing name it is a plain move.
    ASSERT_TRUE(MoveFileExW(Path("b").c_str(), Path("c").c_str(), replace));
    EXPECT_EQ(text("c"), "first");

    // Never over a directory or a read-only file, never a directory over a file.
    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    Touch("ro", "kept");
    ASSERT_TRUE(SetFileAttributesW(Path("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    // Both targets exist and the replace flag is set, yet each must be refused; the trace names
    // the one that failed.
    for (const char *target : {"dir", "ro"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(MoveFileExW(Path("c").c_str(), Path(target).c_str(), replace));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(MoveFileExW(Path("dir").c_str(), Path("c").c_str(), replace));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(text("ro"), "kept");
    EXPECT_EQ(text("c"), "first");
    ASSERT_TRUE(SetFileAttributesW(Path("ro").c_str(), FILE_ATTRIBUTE_NORMAL));

    // The target exists here, so the error must describe the missing source.
    EXPECT_FALSE(MoveFileExW(Path("none").c_str(), Path("c").c_str(), replace));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(Path("c").c_str(), Path("none/c").c_str(), replace));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileApiTest, MoveExFaults) {
    Touch("a", "first");
    Touch("b", "second");
    const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // The plain fault moves nothing.
    PlatformFaultSet("MoveFileExW", 1);
    EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), replace));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::exists(Host("a")));
    // A failed folder flush reports failure after the move took place.
    PlatformFaultSet("MoveFileExW.WriteThrough", 1);
    // The first fault has been used up by the call above: this call gets as far as the move, and
    // "a" is gone despite the FALSE result. A caller cannot take failure to mean that nothing
    // changed.
    EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), replace));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_FALSE(std::filesystem::exists(Host("a")));
    PlatformFaultReset();
    // MoveFileW is not affected by either.
    PlatformFaultSet("MoveFileExW", 1);
    PlatformFaultSet("MoveFileExW.WriteThrough", 1);
    // "b" is still there, holding the contents moved from "a", so this move has a valid source.
    EXPECT_TRUE(MoveFileW(Path("b").c_str(), Path("c").c_str()));
    // Neither fault has fired, so both must be cleared before another test calls MoveFileExW.
    PlatformFaultReset();
}

TEST_F(FileApiTest, FindMatchesWildcardsInNameOrder) {
    for (const char *name : {"b.txt", "a.txt", "A.TXT", "c.dat", "noext", "ab.txt"})
        Touch(name);
    struct Case {
        const char *pattern;
        std::vector<std::u16string> names;
    };
    // Matching is case-sensitive, so "*.txt" skips "A.TXT", and "?" stands for exactly one
    // character, so "ab.txt" is left out. "*.*" also matches names without a dot. Order follows
    // character values: "A" (0x41) sorts before "a" (0x61), and "a.txt" before "ab.txt" because
    // "." is below "b".
    const Case cases[] = {
        {"*.txt", {u"a.txt", u"ab.txt", u"b.txt"}},
        {"?.txt", {u"a.txt", u"b.txt"}},
        {"A*", {u"A.TXT"}},
        {"*.*", {u".", u"..", u"A.TXT", u"a.txt", u"ab.txt", u"b.txt", u"c.dat", u"noext"}},
        {"noext", {u"noext"}},
    };
    for (const Case &c : cases) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(Path(c.pattern).c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.pattern;
        std::vector<std::u16string> names;
        // FindFirstFileW has already filled in the first match, so the name is taken before asking
        // for the next one.
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(find, &data));
        // Checked before FindClose, which could change the last error. This code tells a finished
        // search from a broken one.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        EXPECT_EQ(names, c.names) << c.pattern;
    }

    WIN32_FIND_DATAW data;
    Touch("sized", "12345");
    HANDLE find = FindFirstFileW(Path("sized").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    FindClose(find);

    EXPECT_EQ(FindFirstFileW(Path("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A pattern without matches reports a missing file, while a missing folder reports a missing
    // path.
    EXPECT_EQ(FindFirstFileW(Path("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, NamesBeyondTheBasicPlaneRoundTrip) {
    // U+1F600 is stored on disk as its four UTF-8 bytes.
    std::u16string name = Path("") + u"smile\xD83D\xDE00.txt";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(Host("smile\xF0\x9F\x98\x80.txt")));

    WIN32_FIND_DATAW data;
    // The pattern leaves out the character beyond the basic plane, so the surrogate pair checked
    // below must come from decoding the name on disk.
    HANDLE find = FindFirstFileW((Path("") + u"smile*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"smile\xD83D\xDE00.txt");
    FindClose(find);
}

TEST_F(FileApiTest, HostPathNamesTheFileTheCallsUse) {
    // A file made through the layer, named in its form, is the one at the
    // host path the mapping gives.
    const std::u16string name = Path("") + u"mixed/..\\r\x00E9port\xD83D\xDE00.log";
    // The host looks up "mixed" before going back through "..", so the folder has to exist for the
    // path to resolve.
    std::filesystem::create_directory(Host("mixed"));
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    char host[512];
    DWORD bytes = PlatformHostPath(name.c_str(), host, sizeof(host));
    EXPECT_EQ(bytes, strlen(host));
    // The mapping swaps separators and encodes to UTF-8 but does not fold "..": "mixed/.." is
    // still there, and U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(std::string(host), Host("mixed/../r\xC3\xA9port\xF0\x9F\x98\x80.log"));
    EXPECT_TRUE(std::filesystem::exists(host));

    // "/tmp/a" takes 6 bytes, so 7 is the smallest buffer that works. U+00E9 after the slash needs
    // 3 bytes plus the terminator, so 3 is refused outright. The literal with the low surrogate is
    // split so that "b" is not read as another hex digit.
    struct Case {
        std::u16string path;
        DWORD bufferBytes;
        const char *host; // "" for a refusal
    } cases[] = {
        {u"\\tmp\\a", 8, "/tmp/a"},
        {u"\\tmp\\a", 7, "/tmp/a"},
        {u"\\tmp\\a", 6, ""},       // no room for the terminator
        {u"\\\x00E9", 3, ""},        // a character is never cut
        {u"", 8, ""},
        {u"a\xD800", 8, ""},         // a lone high surrogate
        {u"a\xDC00" u"b", 8, ""},    // a lone low surrogate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.host << " in " << c.bufferBytes);
        char out[16];
        // Filling the buffer with "x" means a refusal passes only if the call itself writes an
        // empty string.
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(PlatformHostPath(c.path.c_str(), out, c.bufferBytes), strlen(c.host));
        EXPECT_STREQ(out, c.host);
    }
}

TEST_F(FileApiTest, TempPathFollowsTmpdir) {
    const char *saved = getenv("TMPDIR");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv. Afterwards
    // "saved" only tells whether the variable was set.
    std::string restore = saved ? saved : "";
    struct Case {
        const char *tmpdir;
        const char16_t *expected;
    };
    // The result ends in exactly one separator whether or not TMPDIR does. A relative or unset
    // value gives \tmp\.
    const Case cases[] = {
        {"/var/scratch", u"\\var\\scratch\\"},
        {"/var/scratch/", u"\\var\\scratch\\"},
        {"relative", u"\\tmp\\"},
        {nullptr, u"\\tmp\\"},
    };
    for (const Case &c : cases) {
        if (c.tmpdir)
            setenv("TMPDIR", c.tmpdir, 1);
        else
            unsetenv("TMPDIR");
        WCHAR buffer[MAX_PATH];
        DWORD length = GetTempPathW(MAX_PATH, buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(length, std::char_traits<char16_t>::length(c.expected));
        // Two characters are too few for any row, so the call returns the size with the
        // terminator: 6 for \tmp\, whose length is 5.
        EXPECT_EQ(GetTempPathW(2, buffer), length + 1);
    }
    // SetUp reads the same variable, so later tests depend on its being put back, including the
    // case where it was unset.
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(FileApiTest, CurrentDirectoryRoundTrip) {
    WCHAR saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(Path("").c_str()));
    WCHAR now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    // The scratch path may lead through a symbolic link, while the current directory is reported
    // resolved, so the expected value is resolved too.
    char *real = realpath(m_host.c_str(), nullptr);
    EXPECT_EQ(std::u16string(now), Windows(real));
    free(real);
    // The current directory belongs to the whole process. It is restored before TearDown deletes
    // the folder, so later tests do not run from a removed directory.
    EXPECT_TRUE(SetCurrentDirectoryW(saved));
    EXPECT_FALSE(SetCurrentDirectoryW(Path("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiTest, DiskFreeSpaceAgrees) {
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(Path("").c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // The space available to the caller can be below the free space, since a file system may hold
    // some back, but it cannot exceed it.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    DWORD sectors, bytes, freeClusters, totalClusters;
    ASSERT_TRUE(
        GetDiskFreeSpaceW(Path("").c_str(), &sectors, &bytes, &freeClusters, &totalClusters));
    EXPECT_EQ(bytes, 512u);
    EXPECT_GE(totalClusters, freeClusters);
    // The path is missing, so the call must fail; the two totals are passed as null because only
    // the result matters.
    EXPECT_FALSE(GetDiskFreeSpaceExW(Path("missing").c_str(), &available, nullptr, nullptr));
}

} // namespace

} // namespace fileapi_test
