// Path operations: the text rules as tables, and the file-system ones against
// a scratch folder under $TMPDIR.
#include "base/os/win32/ospath.h"

#include "base/os/win32/osansi.h"
#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "platform/win32/stringapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ospath_test {

namespace {

// A length of -1 converts through the terminating null, so the buffer comes back as a finished C
// string. The result is not checked, so the UTF-8 form must fit in 1024 bytes with its terminator.
std::string Narrow(const std::u16string &wide) {
    char text[1024];
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text, sizeof(text), nullptr, nullptr);
    return text;
}

// The reverse of Narrow, with the same limit. Here the size is a count of characters, not bytes,
// hence 1024 rather than sizeof(text).
std::u16string Wide(const std::string &utf8) {
    char16_t text[1024];
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text, 1024);
    return text;
}

// The program's form of a host path.
std::u16string Windows(const std::string &host) {
    // Separators are all that change and no drive is added: "/tmp/x" becomes "\tmp\x".
    std::u16string wide = Wide(host);
    for (char16_t &ch : wide) {
        if (ch == u'/')
            ch = u'\\';
    }
    return wide;
}

// Restores an environment variable at the end of a scope.
class EnvGuard {
public:
    // Keeps the name pointer itself, so the name must outlive the guard; the tests pass string
    // literals. The value is copied because a later setenv may invalidate what getenv returned.
    explicit EnvGuard(const char *name) : m_name(name) {
        const char *value = getenv(name);
        // Tells an unset variable from one set to an empty string, since the destructor treats the
        // two differently.
        m_had = value != nullptr;
        if (m_had)
            m_value = value;
    }
    ~EnvGuard() {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    std::string m_value;
};

// Collects the log's messages while it lives.
class LogCapture {
public:
    // The handler is a plain function with no object behind it, so the collected lines are static.
    // Two captures alive at once would share them.
    LogCapture() { EXPECT_TRUE(LogHandlerAdd(Collect)); }
    ~LogCapture() {
        LogHandlerRemove(Collect);
        // Emptied so that the next capture starts from zero; the tests compare exact line counts.
        s_lines.clear();
    }
    const std::vector<std::u16string> &Lines() const { return s_lines; }

private:
    static void Collect(int severity, const char16_t *text) {
        // Messages of other severities are dropped, so extra log output at those levels does not
        // upset the line counts.
        if (severity == 2)
            s_lines.push_back(text);
    }
    static std::vector<std::u16string> s_lines;
};
std::vector<std::u16string> LogCapture::s_lines;

class PathTest : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        // TMPDIR is used when it is an absolute path; a relative or empty value falls back to
        // /tmp. mkdtemp writes the final name over the X characters, so the pattern has to be a
        // modifiable string.
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxpath-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Links in the temporary folder's path are resolved first, because the tests compare paths
        // as text and a link would give the same folder two spellings. realpath allocates its
        // result, hence the free.
        char *real = realpath(pattern.c_str(), nullptr);
        m_host = real;
        free(real);
        m_dir = Windows(m_host);
        char16_t cwd[PATH_MAX_CHARS];
        // The current directory belongs to the whole process and some tests change it, so it is
        // saved here for TearDown.
        GetDir(PATH_MAX_CHARS, cwd);
        m_cwd = cwd;
    }
    void TearDown() override {
        // Leave the scratch folder before deleting it, so that the next test does not start in a
        // directory that is gone.
        OsAnsiSetCurrentDirectory(m_cwd.c_str());
        // Gives the owner full access to the top folder again, as removing its entries needs write
        // permission on it. Folders below it are not touched here.
        std::filesystem::permissions(m_host, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(m_host);
    }

    // Host builds names for the standard library and POSIX calls, Path for the functions under
    // test. Path leaves the name as it is, so a test can pass mixed separators through it.
    std::string Host(const std::string &name) const { return m_host + "/" + name; }
    std::u16string Path(const std::u16string &name) const { return m_dir + u"\\" + name; }
    void Touch(const std::string &name, const std::string &text = "x") const {
        // The parent folder must exist already, since a stream does not create directories; call
        // MakeDir first for nested names.
        std::ofstream(Host(name)) << text;
    }
    void MakeDir(const std::string &name) const { std::filesystem::create_directories(Host(name)); }

    // The same folder as m_dir, with forward slashes and links resolved.
    std::string m_host;
    std::u16string m_dir; // the scratch folder in the program's form
    std::u16string m_cwd;
};

// ---------------------------------------------------------------------------
// Text rules

TEST(PathText, SplitFindsDriveDirNameAndExtension) {
    struct Case {
        const char16_t *path, *drive, *dir, *fname, *ext;
    };
    // In these rows the four parts joined in order give the path back unchanged. The last dot of
    // the last component starts the extension, so "name.tar.gz" splits into "name.tar" and ".gz",
    // ".profile" is all extension, and the dot in "\a.b\" counts for nothing. A server without a
    // share is still a drive.
    const Case cases[] = {
        {u"\\\\server\\share\\dir\\file.txt", u"\\\\server\\share", u"\\dir\\", u"file", u".txt"},
        {u"C:file", u"C:", u"", u"file", u""},
        {u"C:\\a.b\\c", u"C:", u"\\a.b\\", u"c", u""},
        {u"dir/sub/name.tar.gz", u"", u"dir/sub/", u"name.tar", u".gz"},
        {u".profile", u"", u"", u"", u".profile"},
        {u"\\\\server", u"\\\\server", u"", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case &c : cases) {
        char16_t drive[PATH_MAX_CHARS], dir[PATH_MAX_CHARS], fname[PATH_MAX_NAME],
            ext[PATH_MAX_NAME];
        PathSplit(c.path, drive, dir, fname, ext);
        std::string path = Narrow(c.path);
        EXPECT_EQ(std::u16string(drive), c.drive) << path;
        EXPECT_EQ(std::u16string(dir), c.dir) << path;
        EXPECT_EQ(std::u16string(fname), c.fname) << path;
        EXPECT_EQ(std::u16string(ext), c.ext) << path;
    }
    char16_t fname[PATH_MAX_NAME];
    // Null skips a part the caller does not want.
    PathSplit(u"a\\b.c", nullptr, nullptr, fname, nullptr);
    EXPECT_EQ(std::u16string(fname), u"b");
}

TEST(PathText, MakeJoinsPartsWithBackslashes) {
    struct Case {
        const char16_t *drive, *dir, *fname, *ext;
        u32 chars;
        const char16_t *path;
    };
    // One separator is left where parts meet, so "a/b" and "/c" give "a\b\c", and a dot is added
    // to "txt" but not to ".e". The size includes the terminator: with 6 characters, "abc\defgh"
    // is cut to the five of "abc\d", and with 1 there is room for the terminator alone.
    const Case cases[] = {
        {nullptr, u"a/b", u"/c", nullptr, PATH_MAX_CHARS, u"a\\b\\c"},
        {u"C:", u"\\x\\", u"f", u"txt", PATH_MAX_CHARS, u"C:\\x\\f.txt"},
        {u"\\\\srv\\sh", u"\\d", u"f", u".e", PATH_MAX_CHARS, u"\\\\srv\\sh\\d\\f.e"},
        {nullptr, nullptr, u"f", nullptr, PATH_MAX_CHARS, u"f"},
        {u"", u"", u"", u"", PATH_MAX_CHARS, u""},
        {nullptr, u"abc", u"defgh", nullptr, 6, u"abc\\d"},
        {nullptr, u"abc", u"defgh", nullptr, 1, u""},
    };
    for (const Case &c : cases) {
        char16_t path[PATH_MAX_CHARS];
        // The result is 0 for the cut rows too, so a caller cannot detect truncation from it.
        EXPECT_EQ(PathMake(path, c.chars, c.drive, c.dir, c.fname, c.ext), 0);
        EXPECT_EQ(std::u16string(path), c.path) << Narrow(c.path);
    }
}

TEST(PathTextDeathTest, SplitAndMakeRejectTheirOwnBuffers) {
    char16_t path[PATH_MAX_CHARS] = u"C:\\x";
    // The statement runs in a child process, which must exit with code 1 and print text matching
    // the pattern. Here the source is also passed as the drive output.
    EXPECT_EXIT(PathSplit(path, path, nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
                "path != drive");
    // The rejected input here is a drive that already ends in a slash; "C:" without it is accepted
    // in the table above.
    EXPECT_EXIT(PathMake(path, PATH_MAX_CHARS, u"C:\\", nullptr, u"f", nullptr),
                testing::ExitedWithCode(1), "!IsSlash\\(path\\[-1\\]\\)");
}

TEST(PathText, FileNameExtensionAndRelativity) {
    struct Case {
        const char16_t *path, *name, *ext;
        bool relative;
    };
    // A drive, a share or a leading slash makes a path not relative, so "C:b" counts as not
    // relative although it has no slash after the drive. A share alone has no file name, and a
    // trailing dot is an extension of its own.
    const Case cases[] = {
        {u"C:\\a\\b.txt", u"b.txt", u".txt", false},
        {u"C:b", u"b", u"", false},
        {u"\\\\srv\\share", u"", u"", false},
        {u"\\\\srv\\share\\f.x", u"f.x", u".x", false},
        {u"a/b.c/d", u"d", u"", true},
        {u"x.", u"x.", u".", true},
        {u"/x", u"x", u"", false},
        {u".\\x", u"x", u"", true},
        {u"", u"", u"", true},
    };
    for (const Case &c : cases) {
        std::string path = Narrow(c.path);
        EXPECT_EQ(std::u16string(PathGetFileName(c.path)), c.name) << path;
        EXPECT_EQ(std::u16string(PathGetExtension(c.path)), c.ext) << path;
        EXPECT_EQ(PathIsRelative(c.path), c.relative) << path;
    }
}

TEST(PathText, RelativePaths) {
    // With this flag the starting path is itself a directory. Without it the last component is
    // taken as a file name and dropped before the comparison.
    constexpr u32 DIR = PATH_RELATIVE_DIRECTORY;
    struct Case {
        u32 fromFlags;
        const char16_t *from, *to;
        const char16_t *expected; // null: false
    };
    // From "C:\a\b" to "C:\a\c\d.txt" the common part is "C:\a", so one ".." leaves b and
    // "c\d.txt" follows. Targets at or below the start begin with "." instead. Different drives,
    // or two relative paths, have no answer.
    const Case cases[] = {
        {DIR, u"C:\\a\\b", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {DIR, u"C:\\a", u"C:\\a\\x", u".\\x"},
        {DIR, u"c:\\A\\b", u"C:\\a\\B", u"."},
        {DIR, u"C:\\a\\b", u"C:\\a", u".."},
        {DIR, u"C:\\x", u"C:\\y", u"..\\y"},
        {DIR, u"\\home\\u\\a\\b", u"\\home\\v", u"..\\..\\..\\v"},
        {DIR, u"\\x", u"\\y", u"..\\y"},
        {DIR, u"\\\u00C9", u"\\\u00E9\\f", u"..\\\u00E9\\f"}, // only A-Z fold
        {0, u"C:\\a\\b.txt", u"C:\\a\\c.txt", u".\\c.txt"},
        {0, u"C:\\a\\x", u"C:\\a\\x\\y", u".\\x\\y"}, // the file's own name is not a directory
        {0, u"C:\\a\\b.txt", u"C:\\a", u"."},
        {DIR, u"C:\\a", u"D:\\a", nullptr},
        {DIR, u"a", u"b", nullptr},
    };
    for (const Case &c : cases) {
        char16_t dest[PATH_MAX_CHARS];
        bool result = PathGetRelative(dest, c.fromFlags, c.from, 0, c.to, PATH_MAX_CHARS);
        std::string label = Narrow(c.from) + " -> " + Narrow(c.to);
        EXPECT_EQ(result, c.expected != nullptr) << label;
        // Failure must also leave the destination empty, not just return false.
        EXPECT_EQ(std::u16string(dest), c.expected ? c.expected : u"") << label;
    }

    // A cut result would lead elsewhere: it fails instead.
    char16_t small[6];
    // The full answer "..\c\d.txt" needs 11 characters with its terminator. Unlike PathMake, this
    // function does not hand back a shortened path.
    EXPECT_FALSE(PathGetRelative(small, DIR, u"C:\\a\\b", 0, u"C:\\a\\c\\d.txt", 6));
    EXPECT_EQ(small[0], 0);
}

// ---------------------------------------------------------------------------
// Full paths

TEST_F(PathTest, FromStringResolvesAgainstTheCurrentDirectory) {
    // The relative sources below resolve against the scratch folder once it is current; TearDown
    // puts the old directory back.
    ASSERT_TRUE(OsAnsiSetCurrentDirectory(m_dir.c_str()));
    struct Case {
        const char16_t *source;
        std::u16string expected; // empty: false
    };
    // Dot components are resolved as text: "a" does not exist here, yet "a/../b/./c" still gives
    // "b\c". A trailing separator survives, and an empty source is refused.
    const Case cases[] = {
        {u"x\\y.txt", Path(u"x\\y.txt")},
        {u"a/../b/./c", Path(u"b\\c")},
        {u".\\", m_dir + u"\\"},
        {u"", u""},
    };
    for (const Case &c : cases) {
        char16_t dest[PATH_MAX_CHARS];
        EXPECT_EQ(PathFromString(dest, c.source, PATH_MAX_CHARS), !c.expected.empty())
            << Narrow(c.source);
        EXPECT_EQ(std::u16string(dest), c.expected) << Narrow(c.source);
    }

    // The source may be the destination.
    char16_t inPlace[PATH_MAX_CHARS] = u"q";
    EXPECT_TRUE(PathFromString(inPlace, inPlace, PATH_MAX_CHARS));
    EXPECT_EQ(std::u16string(inPlace), Path(u"q"));

    // Too long for the result, or for a path at all: empty and false.
    char16_t small[4] = u"abc";
    EXPECT_FALSE(PathFromString(small, u"x", 4));
    EXPECT_EQ(small[0], 0);
    std::u16string longPath(300, u'n');
    char16_t dest[400];
    EXPECT_FALSE(PathFromString(dest, longPath.c_str(), 400));
    EXPECT_EQ(dest[0], 0);
}

TEST_F(PathTest, FromStringInDirKeepsTheCurrentDirectory) {
    MakeDir("base");
    char16_t dest[PATH_MAX_CHARS];
    // "..\x" climbs out of base, which shows that the given folder is the starting point and not
    // the current directory.
    EXPECT_TRUE(PathFromStringInDir(dest, u"..\\x", PATH_MAX_CHARS, Path(u"base").c_str()));
    EXPECT_EQ(std::u16string(dest), Path(u"x"));
    char16_t cwd[PATH_MAX_CHARS];
    GetDir(PATH_MAX_CHARS, cwd);
    EXPECT_EQ(std::u16string(cwd), m_cwd);

    // A folder that does not exist fails the call, and the current directory must still be the old
    // one afterwards.
    EXPECT_FALSE(PathFromStringInDir(dest, u"x", PATH_MAX_CHARS, Path(u"missing").c_str()));
    EXPECT_EQ(dest[0], 0);
    GetDir(PATH_MAX_CHARS, cwd);
    EXPECT_EQ(std::u16string(cwd), m_cwd);

    // Without the current directory to come back to, the path is still
    // resolved and the loss is logged.
    LogCapture log;
    // Makes GetCurrentDirectoryW fail with error 5, access denied, which is the 0x5 in the logged
    // line. Wherever this leaves the process, TearDown returns to the directory saved in SetUp.
    PlatformFaultSet("GetCurrentDirectoryW", 1);
    EXPECT_TRUE(PathFromStringInDir(dest, u"y", PATH_MAX_CHARS, Path(u"base").c_str()));
    EXPECT_EQ(std::u16string(dest), Path(u"base\\y"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], u"GetDir() failed 0x5");
}

// ---------------------------------------------------------------------------
// Directories

TEST_F(PathTest, CreateDirectoryResults) {
    Touch("file");
    // A single name of 300 characters, too long for a path whatever the scratch folder is called.
    const std::u16string tooLong = Path(std::u16string(300, u'n'));
    // The result has two vocabularies: PATH_CREATE_ codes by default, Win32 error codes with
    // PATH_CREATE_WIN32_ERROR. An existing directory is success in both unless
    // PATH_CREATE_NEW_ONLY is set. An existing file has its own code in the first, but shares
    // ERROR_ALREADY_EXISTS with directories in the second.
    struct Case {
        std::u16string path;
        u32 flags;
        u32 result;
    };
    // In order: each row sees what the rows before it made.
    const Case cases[] = {
        {Path(u"new"), 0, PATH_CREATE_OK},
        {Path(u"new"), 0, PATH_CREATE_OK},
        {Path(u"new"), PATH_CREATE_NEW_ONLY, PATH_CREATE_EXISTS},
        {Path(u"new"), PATH_CREATE_WIN32_ERROR, 0},
        {Path(u"new"), PATH_CREATE_NEW_ONLY | PATH_CREATE_WIN32_ERROR, ERROR_ALREADY_EXISTS},
        {Path(u"file"), 0, PATH_CREATE_NOT_DIRECTORY},
        {Path(u"file"), PATH_CREATE_WIN32_ERROR, ERROR_ALREADY_EXISTS},
        {Path(u"a\\b\\c"), 0, PATH_CREATE_FAILED},
        {Path(u"a\\b\\c"), PATH_CREATE_WIN32_ERROR, ERROR_PATH_NOT_FOUND},
        {Path(u"a/b\\c"), PATH_CREATE_ALL, PATH_CREATE_OK},
        {Path(u"d\\e\\f.txt"), PATH_CREATE_ALL | PATH_CREATE_FILE_FOLDER, PATH_CREATE_OK},
        {Path(u"file\\x"), PATH_CREATE_ALL, PATH_CREATE_FAILED},
        {tooLong, 0, PATH_CREATE_FAILED},
        {tooLong, PATH_CREATE_WIN32_ERROR, ERROR_FILENAME_EXCED_RANGE},
    };
    // Failures are labelled by row number because several rows share a path and differ in flags
    // alone.
    for (size_t i = 0; i < arrsize(cases); ++i)
        EXPECT_EQ(PathCreateDirectory(cases[i].path.c_str(), cases[i].flags), cases[i].result)
            << "row " << i;
    EXPECT_TRUE(std::filesystem::is_directory(Host("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(Host("d/e")));
    // With PATH_CREATE_FILE_FOLDER the last component is a file name: its folders are made, but
    // nothing is created under that name.
    EXPECT_FALSE(std::filesystem::exists(Host("d/e/f.txt")));
}

TEST_F(PathTest, CreateDirectoryReportsAccessDenied) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into a read-only folder";
    MakeDir("ro");
    // Mode 0555 lets the folder be read and entered but not written to, so creating an entry in it
    // is refused.
    ASSERT_EQ(chmod(Host("ro").c_str(), 0555), 0);
    EXPECT_EQ(PathCreateDirectory(Path(u"ro\\sub").c_str(), 0), PATH_CREATE_ACCESS_DENIED);
    EXPECT_EQ(PathCreateDirectory(Path(u"ro\\sub").c_str(), PATH_CREATE_WIN32_ERROR),
              ERROR_ACCESS_DENIED);
    chmod(Host("ro").c_str(), 0755);
}

TEST_F(PathTest, RemoveDirectoryClimbsWhileItCan) {
    Touch("keep");
    MakeDir("a/b/c");
    MakeDir("a/b/d");
    // The result speaks for the named folder. c is removed, then the climb stops at b, which still
    // holds d, and the call succeeds all the same.
    EXPECT_TRUE(PathRemoveDirectory(Path(u"a\\b\\c").c_str(), PATH_REMOVE_PARENTS));
    EXPECT_TRUE(std::filesystem::exists(Host("a/b/d"))); // b was not empty

    // file.txt need not exist: the flag drops the last component and removal starts at d. b and a
    // are empty by then and go too, until the scratch folder stops the climb because it holds
    // keep.
    EXPECT_TRUE(PathRemoveDirectory(Path(u"a\\b\\d\\file.txt").c_str(),
                                    PATH_REMOVE_PARENTS | PATH_REMOVE_FILE_FOLDER));
    EXPECT_FALSE(std::filesystem::exists(Host("a")));
    EXPECT_TRUE(std::filesystem::exists(Host("keep"))); // stopped at the first folder in use

    // Not a directory, or a link to one: left alone.
    MakeDir("target");
    ASSERT_EQ(symlink(Host("target").c_str(), Host("link").c_str()), 0);
    EXPECT_FALSE(PathRemoveDirectory(Path(u"link").c_str(), 0));
    EXPECT_FALSE(PathRemoveDirectory(Path(u"keep").c_str(), 0));
    EXPECT_FALSE(PathRemoveDirectory(Path(u"missing").c_str(), 0));
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Host("link"))));
}

// ---------------------------------------------------------------------------
// Finding files

class PathFindTest : public PathTest {
protected:
    void SetUp() override {
        // The base part must run first, since it creates the folder that the rest fills.
        PathTest::SetUp();
        // Five bytes, which RecordsCarrySizeAndTime expects as the size.
        Touch("a.txt", "12345");
        Touch("b.dat");
        Touch(".h.txt");
        MakeDir("sub/deeper");
        Touch("sub/c.txt");
        Touch("sub/deeper/d.txt");
        MakeDir(".hiddendir");
        Touch(".hiddendir/e.txt");
        // A search that followed this link would find the same tree again beneath itself.
        ASSERT_EQ(symlink(m_host.c_str(), Host("sub/loop").c_str()), 0); // back to the top
        ASSERT_EQ(symlink(Host("a.txt").c_str(), Host("link.txt").c_str()), 0);
        // A pipe is neither a regular file nor a directory, and gives the searches an entry that
        // needs PATH_FIND_SYSTEM to be listed.
        ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0666), 0);
    }

    // "kind path" of each record, the path relative to the scratch folder.
    std::vector<std::string> Find(const std::u16string &pattern, u32 flags) {
        CArray<PathFindRecord> records;
        PathFindFiles(&records, Path(pattern).c_str(), flags);
        // A search must leave the array growing by at least 64 records at a time, even when it
        // found nothing.
        EXPECT_GE(records.m_chunk, 64u);
        std::vector<std::string> found;
        for (const PathFindRecord &record : records) {
            std::u16string path(record.path);
            // Checked before the prefix is cut off below, so that a path outside the scratch
            // folder is reported as such.
            EXPECT_EQ(path.compare(0, m_dir.size() + 1, m_dir + u"\\"), 0);
            EXPECT_EQ(record.reserved, 0u);
            // Kinds are sums of bits, as the expected lists show: 1 for a file, 2 for a directory,
            // plus 4 when hidden and 8 when system. So ".h.txt" is 5 and the pipe is 9. The order
            // found is kept, so the lists check it as well.
            found.push_back(std::to_string(record.kind) + " " +
                            Narrow(path.substr(m_dir.size() + 1)));
        }
        return found;
    }
};

TEST_F(PathFindTest, FlagsSelectKindsAndRecursionSkipsLinks) {
    using List = std::vector<std::string>;
    struct Case {
        const char16_t *pattern;
        u32 flags;
        List found;
    };
    // A folder's own matches come before those of its subfolders. "**.txt" recurses without the
    // flag and finds what "*.txt" finds with it. PATH_FIND_HIDDEN also decides whether hidden
    // folders are entered: e.txt appears with it, as a plain 1 because its own name is not hidden.
    const Case cases[] = {
        {u"*.txt", PATH_FIND_FILE, List{"1 a.txt", "1 link.txt"}},
        {u"*.txt", PATH_FIND_FILE | PATH_FIND_HIDDEN, List{"5 .h.txt", "1 a.txt", "1 link.txt"}},
        {u"*", PATH_FIND_DIRECTORY, List{"2 sub"}},
        {u"*", PATH_FIND_FILE | PATH_FIND_SYSTEM,
         List{"1 a.txt", "1 b.dat", "1 link.txt", "9 pipe"}},
        {u"*.txt", PATH_FIND_FILE | PATH_FIND_RECURSE,
         List{"1 a.txt", "1 link.txt", "1 sub\\c.txt", "1 sub\\deeper\\d.txt"}},
        {u"**.txt", PATH_FIND_FILE,
         List{"1 a.txt", "1 link.txt", "1 sub\\c.txt", "1 sub\\deeper\\d.txt"}},
        {u"*.txt", PATH_FIND_FILE | PATH_FIND_HIDDEN | PATH_FIND_RECURSE,
         List{"5 .h.txt", "1 a.txt", "1 link.txt", "1 .hiddendir\\e.txt", "1 sub\\c.txt",
              "1 sub\\deeper\\d.txt"}},
        // The loop is listed as a directory but never entered.
        {u"*", PATH_FIND_DIRECTORY | PATH_FIND_RECURSE,
         List{"2 sub", "2 sub\\deeper", "2 sub\\loop"}},
        {u"missing\\*", PATH_FIND_FILE | PATH_FIND_RECURSE, List{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Find(c.pattern, c.flags), c.found) << Narrow(c.pattern);
}

TEST_F(PathFindTest, RecordsCarrySizeAndTime) {
    CArray<PathFindRecord> records(1);
    PathFindFiles(&records, Path(u"a.txt").c_str(), PATH_FIND_FILE);
    // Fatal on purpose: the lines below read the first record.
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_EQ(records[0].size, 5u);
    struct stat status;
    ASSERT_EQ(stat(Host("a.txt").c_str(), &status), 0);
    // Seconds are shifted by the fixed offset and scaled to units of 100 nanoseconds, then the
    // nanoseconds are added in the same unit, dropping any remainder. A file time of 1 s and 250
    // ns gives 116444736010000002.
    u64 expected =
        (u64)(status.st_mtim.tv_sec + 11644473600) * 10000000 + status.st_mtim.tv_nsec / 100;
    EXPECT_EQ(records[0].writeTime, expected);
    EXPECT_GE(records.m_chunk, 64u);
}

TEST_F(PathFindTest, SearchFailuresAreLogged) {
    LogCapture log;
    CArray<PathFindRecord> records;
    std::u16string pattern = Path(u"*.txt");
    PlatformFaultSet("FindFirstFileW", 1);
    PathFindFiles(&records, pattern.c_str(), PATH_FIND_FILE);
    // Read before anything else runs, as a later system call could replace the error. The search
    // has to keep it intact even though it writes to the log.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(records.Count(), 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], u"PathFindFiles(" + pattern + u") failed 0x5");

    // Nothing to find is no failure.
    PathFindFiles(&records, Path(u"missing\\*").c_str(), PATH_FIND_FILE);
    // The line from the first search is still held, so a count of 1 means that this one added
    // nothing.
    EXPECT_EQ(log.Lines().size(), 1u);
}

// ---------------------------------------------------------------------------
// Files and folders

TEST_F(PathTest, FilesAreTold) {
    Touch("f");
    MakeDir("d");
    EXPECT_TRUE(PathIsFile(Path(u"f").c_str()));
    EXPECT_FALSE(PathIsFile(Path(u"d").c_str()));
    EXPECT_FALSE(PathIsFile(Path(u"none").c_str()));
    EXPECT_TRUE(PathDeleteFile(Path(u"f").c_str()));
    // The second delete fails because the file is already gone, and a folder is refused just
    // below.
    EXPECT_FALSE(PathDeleteFile(Path(u"f").c_str()));
    EXPECT_FALSE(PathDeleteFile(Path(u"d").c_str()));
}

TEST_F(PathTest, TempDirFollowsTmpdirOrFallsBack) {
    // Must come before the setenv, so that the guard records the original value and later tests
    // get it back.
    EnvGuard guard("TMPDIR");
    setenv("TMPDIR", m_host.c_str(), 1);
    char16_t dest[PATH_MAX_CHARS];
    PathGetTempDir(dest, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(dest), m_dir + u"\\");

    // Too small for the scratch folder's path but enough for the fallback: "C:\temp\" takes 8
    // characters and a terminator.
    char16_t small[10];
    PathGetTempDir(small, 10);
    EXPECT_EQ(std::u16string(small), u"C:\\temp\\");
}

TEST_F(PathTest, PersonalDirIsTheDocumentsFolder) {
    EnvGuard docs("XDG_DOCUMENTS_DIR");
    EnvGuard home("HOME");
    // Cleared so that the first half is decided by HOME alone, whatever the machine has set.
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", m_host.c_str(), 1);
    char16_t dest[PATH_MAX_CHARS];
    std::u16string expected = Path(u"Documents");
    // The length returned does not count the terminator.
    EXPECT_EQ(PathGetPersonalDir(dest, PATH_MAX_CHARS), expected.size());
    EXPECT_EQ(std::u16string(dest), expected);
    EXPECT_TRUE(std::filesystem::is_directory(Host("Documents"))); // made when missing

    // HOME is still set, so this also shows that XDG_DOCUMENTS_DIR takes precedence.
    setenv("XDG_DOCUMENTS_DIR", Host("papers/mine").c_str(), 1);
    PathGetPersonalDir(dest, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(dest), Path(u"papers\\mine"));

    LogCapture log;
    EXPECT_EQ(PathGetPersonalDir(dest, 4), 0u);
    EXPECT_EQ(dest[0], 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. The error code after it is left open.
    EXPECT_EQ(log.Lines()[0].rfind(u"GetPersonalDir() failed ", 0), 0u);
}

TEST_F(PathTest, ProgramFileAndFolder) {
    // On Linux this link leads to the running executable, which gives an expected value
    // independent of the functions under test.
    char *exe = realpath("/proc/self/exe", nullptr);
    std::u16string expected = Windows(exe);
    free(exe);
    char16_t file[PATH_MAX_CHARS];
    PathGetProgramFile(file, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(file), expected);

    char16_t dir[PATH_MAX_CHARS];
    PathGetProgramDir(dir, PATH_MAX_CHARS);
    // The folder keeps its trailing backslash: "\bin\t" gives "\bin\".
    std::u16string expectedDir = expected.substr(0, expected.rfind(u'\\') + 1);
    EXPECT_EQ(std::u16string(dir), expectedDir);

    OsSetCurrentDirToProgram();
    char16_t cwd[PATH_MAX_CHARS];
    GetDir(PATH_MAX_CHARS, cwd);
    // GetDir returns the folder without a trailing backslash, so one is added before comparing.
    EXPECT_EQ(std::u16string(cwd) + u"\\", expectedDir);
}

TEST_F(PathTest, ModuleFileFailuresAreLogged) {
    LogCapture log;
    char16_t dest[4] = u"abc";
    // NULL stands for the program itself.
    PathGetModuleFile(NULL, dest, 4); // the program's path does not fit
    EXPECT_EQ(dest[0], 0);
    // The address of a local variable serves as a handle that matches no loaded module.
    PathGetModuleFile((HMODULE)&log, dest, 4); // no such module
    ASSERT_EQ(log.Lines().size(), 2u);
    // The two failures are told apart by the name in the message: a path that does not fit is
    // logged under GetFullPathName, an unknown module under GetModuleName with 0x7e, module not
    // found.
    EXPECT_EQ(log.Lines()[0].rfind(u"GetFullPathName() failed ", 0), 0u);
    EXPECT_EQ(log.Lines()[1], u"GetModuleName() failed 0x7e");
}

TEST_F(PathTest, DiskFreeSpace) {
    EXPECT_GT(OsAnsiGetDiskFreeSpace(m_dir.c_str()), 0u);
    // The folder must be accepted with a trailing backslash as well as without one.
    EXPECT_GT(OsAnsiGetDiskFreeSpace((m_dir + u"\\").c_str()), 0u);
    // Zero is how failure is reported, so it cannot be told from a full disk by the value alone.
    EXPECT_EQ(OsAnsiGetDiskFreeSpace(Path(u"missing").c_str()), 0u);
    PlatformFaultSet("GetDiskFreeSpaceExW", 1); // the older call answers instead
    EXPECT_GT(OsAnsiGetDiskFreeSpace(m_dir.c_str()), 0u);
}

} // namespace

} // namespace ospath_test
