// File input and output of the stand-in platform layer: the file pointer,
// reads and writes, sizes, flushes, types, times, sharing (also with another
// process) and the file faults, against a scratch folder under $TMPDIR.
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each fixture test drives the Win32-style file calls through handles and then checks the result
// from the other side, by reading the same file with plain host calls. The fixture gives a test
// its own scratch folder and two spellings of a path in it, one for the host and one for the
// layer. Most checks pair a call's return value with GetLastError, so no other platform call may
// come between the two. The cross-process tests start this same program again with a filter that
// selects one disabled test, and two pipes carry the child's outcome back and tell it when to end.
// Fault tests arm a named fault, make the call and reset, since an armed fault outlives the call
// that set it up.
extern char **environ;

namespace fileio_test {

namespace {

// Converts in two passes: the first call, given no buffer, returns the length needed. Because the
// input length is -1, that count includes the terminating null, so the string is shrunk by one at
// the end. For "ab" the count is 3 and the result has 2 characters; for an empty string the count
// is 1 and the result is empty.
std::u16string Wide(const std::string &utf8) {
    int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), chars);
    wide.resize(static_cast<size_t>(chars - 1));
    return wide;
}

// Reads through the host rather than through a handle, so it sees the stored bytes whatever the
// handle's file pointer or share mode. A file that cannot be opened gives an empty string, just
// like an empty file.
std::string Slurp(const std::string &host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Passes no flags, so it does not suit folders; TypesOfEntries calls CreateFileW itself for that
// reason. The caller owns the returned handle and has to close it, or its share mode keeps
// affecting later opens.
HANDLE Open(const std::u16string &path, DWORD access, DWORD share,
            DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
}

constexpr DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

class FileIoTest : public testing::Test {
protected:
    // A TMPDIR that is unset or not absolute falls back to /tmp. mkdtemp replaces the six X
    // characters in place, which is why the pattern is a writable string and is stored only after
    // the call.
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxfileio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_host = pattern;
    }
    void TearDown() override {
        // Done here as well as in the tests, because a failed ASSERT leaves a test early and an
        // armed fault would then spill over into the next one.
        PlatformFaultReset();
        std::filesystem::remove_all(m_host);
    }

    std::string Host(const std::string &name) const { return m_host + "/" + name; }
    // Joins with a backslash while the folder part keeps the host's slashes, so the layer is
    // handed paths with both separators.
    std::u16string Path(const std::string &name) const { return Wide(m_host + "\\" + name); }
    // The temporary stream closes at the end of the statement, so the bytes are visible to the
    // next one. An existing file is truncated and refilled, not replaced, so a handle already open
    // on it still refers to the same file.
    void Put(const std::string &name, const std::string &bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }

    std::string m_host;
};

// Whether the host's file system of `host` reads a file's cached pages
// without waiting, or refuses such reads altogether (tmpfs answers
// EOPNOTSUPP).
bool ReadsWithoutWaiting(const std::string &host) {
    int fd = open(host.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char byte;
    struct iovec part = {&byte, 1};
    // Only EOPNOTSUPP counts as a refusal. A failure such as EAGAIN means the byte was not in
    // memory, which still shows that the file system understands the request. errno is tested
    // here, before close can change it.
    const bool refused = preadv2(fd, &part, 1, 0, RWF_NOWAIT) < 0 && errno == EOPNOTSUPP;
    close(fd);
    return !refused;
}

TEST_F(FileIoTest, ReadsAndWritesFollowTheFilePointer) {
    HANDLE file = Open(Path("f"), READ_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    LARGE_INTEGER position;
    // The write left the pointer at 11, so five back is 6, the index of the "w" that the next
    // write replaces.
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{-5}, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 6);
    ASSERT_TRUE(WriteFile(file, "W", 1, &done, nullptr));

    char buffer[16] = {};
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 11u); // the end of the file is no error
    EXPECT_EQ(std::string(buffer, done), "hello World");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u);

    // A write far beyond the end leaves a hole that reads as zeros.
    LONG high = 1;
    // The high half counts units of 4 GB, so this moves to 4294967296 + 2. One byte written there
    // makes the size 4294967299, which GetFileSize reports as high 1 and low 3.
    EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(high, 1);
    ASSERT_TRUE(WriteFile(file, "z", 1, &done, nullptr));
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 3u);
    EXPECT_EQ(sizeHigh, 1u);
    // Offset 11 is the old end of the file and so the first byte of the hole. The buffer still
    // holds the earlier text, so zeros in it must come from this read.
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{11}, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
    CloseHandle(file);
}

TEST_F(FileIoTest, MovesOutsideTheFileFail) {
    Put("f", "12345");
    HANDLE file = Open(Path("f"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Case {
        LONG distance;
        bool withHigh;
        LONG high;
        DWORD method;
        DWORD error;
    };
    // The rows run in order on one handle, and later ones build on the pointer left by earlier
    // ones. The zero move from the end puts it at 5; adding 0x7FFFFFFF gives 0x80000004, which
    // still fits in 32 bits. Adding it again would give 0x100000003, which cannot be returned
    // without a high half, so that move is refused.
    const Case cases[] = {
        {-6, false, 0, FILE_END, ERROR_NEGATIVE_SEEK},
        {-1, false, 0, FILE_BEGIN, ERROR_NEGATIVE_SEEK},
        {0, true, 1, FILE_BEGIN, ERROR_SUCCESS}, // 4 GB needs the high half...
        {0, false, 0, FILE_END, ERROR_SUCCESS},
        {0x7FFFFFFF, false, 0, FILE_CURRENT, ERROR_SUCCESS},
        {0x7FFFFFFF, false, 0, FILE_CURRENT, ERROR_INVALID_PARAMETER}, // ...to be returned
        {0, false, 0, 7, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        LONG high = c.high;
        DWORD result = SetFilePointer(file, c.distance, c.withHigh ? &high : nullptr, c.method);
        // Checked on success too: a successful move has to clear the error of the failed one
        // before it, since callers rely on it to tell a low half of 0xFFFFFFFF from a failure.
        EXPECT_EQ(GetLastError(), c.error) << c.distance;
        if (c.error) {
            EXPECT_EQ(result, INVALID_SET_FILE_POINTER);
        }
    }
    // A failed move leaves the pointer where it was.
    LARGE_INTEGER position;
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{0}, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 5 + 0x7FFFFFFFLL);
    CloseHandle(file);
}

TEST_F(FileIoTest, SizeAndEndOfFile) {
    Put("f", "0123456789");
    HANDLE file = Open(Path("f"), READ_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);

    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{4}, nullptr, FILE_BEGIN));
    // The file ends where the pointer stands, so moving to 4 cuts it to four bytes, and moving to
    // 6 afterwards extends it with two zero bytes.
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(Slurp(Host("f")), "0123");
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{6}, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    // The explicit length is needed because a string built from the literal alone would stop at
    // the first zero.
    EXPECT_EQ(Slurp(Host("f")), std::string("0123\0\0", 6));
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
}

TEST_F(FileIoTest, CallsNeedTheirAccess) {
    Put("f", "data");
    // Both handles share reading and writing, otherwise the second open would be refused before
    // any access check could be tested.
    HANDLE reader = Open(Path("f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE writer = Open(Path("f"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD done;
    FILETIME time = {};
    struct Case {
        const char *call;
        BOOL result;
    };
    // The calls run while the array is being filled, from top to bottom. The single GetLastError
    // check after the loop therefore sees the error of the last one, SetFileTime.
    const Case cases[] = {
        {"ReadFile on a writer", ReadFile(writer, buffer, 4, &done, nullptr)},
        {"WriteFile on a reader", WriteFile(reader, "x", 1, &done, nullptr)},
        {"SetEndOfFile on a reader", SetEndOfFile(reader)},
        {"FlushFileBuffers on a reader", FlushFileBuffers(reader)},
        {"SetFileTime on a reader", SetFileTime(reader, nullptr, nullptr, &time)},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.result) << c.call;
    }
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A SetEndOfFile let through at pointer 0 would have emptied the file, and the write would
    // have changed its first byte.
    EXPECT_EQ(Slurp(Host("f")), "data");

    // A handle of another kind is no file.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(event, buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileType(event), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(FileIoTest, TypesOfEntries) {
    Put("f", "x");
    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0666), 0);
    // The flags also choose the access: a row with flags is opened for reading only, because the
    // host does not open a folder for writing.
    struct Case {
        std::u16string path;
        DWORD flags;
        DWORD type;
    };
    const Case cases[] = {
        {Path("f"), 0, FILE_TYPE_DISK},
        {u"\\dev\\null", 0, FILE_TYPE_CHAR},
        {Path("pipe"), 0, FILE_TYPE_PIPE},
        {Path("dir"), FILE_FLAG_BACKUP_SEMANTICS, FILE_TYPE_UNKNOWN},
    };
    for (const Case &c : cases) {
        // Read and write, so that opening the pipe does not wait for a peer.
        HANDLE file = CreateFileW(c.path.c_str(), c.flags ? GENERIC_READ : READ_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  c.flags, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(file), c.type);
        CloseHandle(file);
    }
}

TEST_F(FileIoTest, LastWriteTimeRoundTrips) {
    Put("f", "x");
    HANDLE file = Open(Path("f"), READ_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 2001-02-04 04:25:06.7 UTC, and a time before 1970.
    for (uint64_t ticks : {uint64_t{126257343067000000}, uint64_t{116000000000000000}}) {
        FILETIME set = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        FILETIME access = {}, write = {};
        // Taken before the change, so that the later comparison shows that a null pointer for the
        // access time leaves that time as it was.
        ASSERT_TRUE(GetFileTime(file, nullptr, &access, nullptr));
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &set));
        FILETIME accessAfter = {};
        ASSERT_TRUE(GetFileTime(file, nullptr, &accessAfter, &write));
        EXPECT_EQ((uint64_t{write.dwHighDateTime} << 32) | write.dwLowDateTime, ticks);
        EXPECT_EQ(accessAfter.dwLowDateTime, access.dwLowDateTime); // left alone
    }
    CloseHandle(file);
}

// --- Sharing -------------------------------------------------------------------------

TEST_F(FileIoTest, ShareModesDecideSecondOpens) {
    Put("f", "data");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    // An open is admitted when each side's access is covered by the other side's share mode. For
    // example, a holder with R|W and SR lets a second open read, but that open must itself include
    // SW because the holder writes; with SR alone it is refused.
    struct Case {
        DWORD access1, share1, access2, share2;
        bool admitted;
    };
    const Case cases[] = {
        {R | W, 0, R, SR | SW, false}, // no sharing excludes everybody
        {R | W, 0, W, SR | SW, false},
        {R, SR, R, SR, true},      // readers among themselves
        {R, SR, R | W, SR, false}, // but no writer
        {R, SR | SW, R | W, SR | SW, true},
        {R | W, SR, R, SR, false}, // a reader must share the writer's writing
        {R | W, SR, R, SR | SW, true},
        {R, SR, R, 0, false}, // refusing what another does
        {R, SR, 0, 0, true},  // no access: never checked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
        HANDLE first = Open(Path("f"), c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(Path("f"), c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.admitted);
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        else
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        CloseHandle(first);
        // Closing the first admits anybody again.
        second = Open(Path("f"), R | W, 0);
        // This open shares nothing, so it succeeds only if neither of the two closed handles has
        // left its mark behind.
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST_F(FileIoTest, RefusedOpenTruncatesNothing) {
    Put("f", "keep me");
    HANDLE holder = Open(Path("f"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Both dispositions empty an existing file, so the share check has to come before the
    // truncation. The holder shares reading only, which makes the requested write access the
    // reason for the refusal.
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(Path("f"), READ_WRITE, FILE_SHARE_READ, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(Slurp(Host("f")), "keep me");
    CloseHandle(holder);

    HANDLE file = Open(Path("f"), READ_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The open succeeded: with CREATE_ALWAYS this code reports that a file was already there, so
    // the handle and not the last error decides success.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(Host("f")), "");
    CloseHandle(file);
}

// The other process: opens the file named by the environment with the given
// access and share mode, reports the outcome on the given descriptor and
// keeps the file open until that descriptor's peer closes its input.
TEST(FileIoChild, DISABLED_HoldFile) {
    const char *path = getenv("VX_FILEIO_PATH");
    const char *access = getenv("VX_FILEIO_ACCESS");
    const char *share = getenv("VX_FILEIO_SHARE");
    const char *pipes = getenv("VX_FILEIO_PIPES");
    // Without the variables that Holder sets there is nothing to open, so a run of the disabled
    // tests by hand fails here.
    ASSERT_TRUE(path && access && share && pipes);
    int report = 0, hold = 0;
    // The numbers are valid in this process because descriptors from pipe() are inherited across
    // the spawn.
    ASSERT_EQ(sscanf(pipes, "%d,%d", &report, &hold), 2);
    HANDLE file = Open(Wide(path), static_cast<DWORD>(strtoul(access, nullptr, 0)),
                       static_cast<DWORD>(strtoul(share, nullptr, 0)));
    // A refused open is an answer and not a test failure, so the child still exits with 0 in that
    // case.
    char outcome = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
    ASSERT_EQ(write(report, &outcome, 1), 1);
    char byte;
    // Nothing is sent on this pipe; read returns 0 once the parent closes its end or dies, and
    // that ends the loop.
    while (read(hold, &byte, 1) > 0) {
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// Runs FileIoChild.HoldFile in a new process of this program.
class Holder {
public:
    // Returns only after the child has reported or ended, so the test can rely on the file being
    // held, or refused, without sleeping. If the pipes cannot be made, the members keep their
    // defaults and Release gives false.
    Holder(const std::string &path, DWORD access, DWORD share) {
        int report[2], hold[2];
        if (pipe(report) != 0 || pipe(hold) != 0)
            return;
        std::string self = std::filesystem::read_symlink("/proc/self/exe");
        // These entries come before the inherited ones because getenv takes the first match, so a
        // variable of the same name in this process's environment does not win.
        std::vector<std::string> env = {
            "VX_FILEIO_PATH=" + path,
            "VX_FILEIO_ACCESS=" + std::to_string(access),
            "VX_FILEIO_SHARE=" + std::to_string(share),
            "VX_FILEIO_PIPES=" + std::to_string(report[1]) + "," + std::to_string(hold[0]),
        };
        for (char **entry = environ; *entry; ++entry)
            env.push_back(*entry);
        // The pointers are collected after env is complete, since a later push_back could move the
        // strings and leave them dangling.
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=FileIoChild.DISABLED_HoldFile";
        // The filter alone is not enough, as googletest skips tests whose name starts with
        // DISABLED_ unless this flag is given.
        std::string disabled = "--gtest_also_run_disabled_tests";
        char *argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, report[0]);
        // If the child kept its copy of the write end, its own read would not see the end of the
        // input, and Release would wait for it forever.
        posix_spawn_file_actions_addclose(&actions, hold[1]);
        // Keeps the child's googletest report out of this program's output; its stderr still
        // shows.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Closed before the read below, so that a child that dies without reporting ends the read
        // with 0 bytes instead of blocking it.
        close(report[1]);
        close(hold[0]);
        m_hold = hold[1];
        char outcome = 0;
        // False for a refused open and also for a child that did not start or report. Tests that
        // expect a refusal therefore check Release as well, which is true only if a child ran and
        // passed.
        m_opened = m_pid && read(report[0], &outcome, 1) == 1 && outcome == 'y';
        close(report[0]);
    }
    ~Holder() { Release(); }

    // Lets the child close the file and end; true when it ended well.
    bool Release() {
        if (m_hold >= 0)
            close(m_hold);
        m_hold = -1;
        int status = 0;
        if (!m_pid || waitpid(m_pid, &status, 0) != m_pid)
            return false;
        m_pid = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool m_opened = false;

private:
    // Zero means there is no child to wait for: not started, or already collected.
    pid_t m_pid = 0;
    int m_hold = -1;
};

TEST_F(FileIoTest, SharingHoldsAcrossProcesses) {
    Put("f", "data");
    // Stays UTF-8 because it travels through the environment; the child widens it itself.
    std::string windowsPath = m_host + "\\f";
    {
        Holder holder(windowsPath, READ_WRITE, 0);
        ASSERT_TRUE(holder.m_opened);
        EXPECT_EQ(Open(Path("f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        // Called explicitly, as the destructor would discard the result and hide a failure in the
        // child.
        EXPECT_TRUE(holder.Release());
    }
    {
        Holder holder(windowsPath, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(holder.m_opened);
        HANDLE reader = Open(Path("f"), GENERIC_READ, FILE_SHARE_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        CloseHandle(reader);
        // The child shares reading only, so asking for write access as well is what gets this open
        // refused, while the plain reader above was let in.
        EXPECT_EQ(Open(Path("f"), READ_WRITE, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(holder.Release());
    }
    // And the other way round: this process holds, the child is refused.
    HANDLE file = Open(Path("f"), READ_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        // The child asks for little and shares everything, so the refusal can come only from this
        // process's handle.
        Holder holder(windowsPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_FALSE(holder.m_opened);
        EXPECT_TRUE(holder.Release());
    }
    CloseHandle(file);
    // Marks go with their process.
    file = Open(Path("f"), READ_WRITE, 0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// --- Errors ------------------------------------------------------------------------------

TEST_F(FileIoTest, OpenErrorsOfTheHost) {
    Put("f", "x");
    // A link that points to itself cannot be resolved, so the host gives up with ELOOP.
    ASSERT_EQ(symlink(Host("loop").c_str(), Host("loop").c_str()), 0);
    struct Case {
        std::u16string path;
        DWORD error;
    };
    // A missing last name is told apart from a missing folder above it. The name of 300 characters
    // is over the host's limit of 255 for one path component.
    const Case cases[] = {
        {Path("missing"), ERROR_FILE_NOT_FOUND},
        {Path("missing\\f"), ERROR_PATH_NOT_FOUND},
        {Path("f\\below"), ERROR_PATH_NOT_FOUND},            // ENOTDIR
        {Path(std::string(300, 'n')), ERROR_PATH_NOT_FOUND}, // ENAMETOOLONG
        {Path("loop"), ERROR_PATH_NOT_FOUND},                // ELOOP
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Open(c.path, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << std::string(c.path.begin(), c.path.end());
    }
}

TEST_F(FileIoTest, DeviceErrorsOfTheHost) {
    // A full device, and a flush the device does not support (an error the
    // program has no code for).
    HANDLE full = Open(u"\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    // Starts at 1 so that the later 0 shows that a failed write also stores its count.
    DWORD done = 1;
    EXPECT_FALSE(WriteFile(full, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    CloseHandle(full);

    // Opened for writing because a flush needs write access; on a reader the call would end in
    // ERROR_ACCESS_DENIED before reaching the device.
    HANDLE null = Open(u"\\dev\\null", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(null, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FlushFileBuffers(null));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(null);
}

// A read from memory only: at any offset, the file pointer left alone, the
// end of the file as ReadFile meets it, and data the host has dropped from
// memory refused rather than waited for. On a file system that cannot read
// without waiting (tmpfs, some network file systems; met here through its
// fault where the folder is on a disk) a warm read is still served at once.
// Only a disk drops what it holds, so on tmpfs every read is warm.
TEST_F(FileIoTest, CachedReadsTakeOnlyWhatIsInMemory) {
    // Three pages of 4096 bytes filled with a run of 23 letters. As 23 does not divide 4096, each
    // page starts at a different letter (a, c, e), so data taken from the wrong page shows up in
    // the comparison.
    std::string text(3 * 4096, 'a');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    Put("f", text);
    const bool onDisk = ReadsWithoutWaiting(Host("f"));
    for (bool noWait : {true, false}) {
        SCOPED_TRACE(noWait ? "reads without waiting" : "a file system that cannot read without waiting");
        // Written again for each pass, since the first pass may have dropped the pages from memory
        // and the reads below expect them there.
        Put("f", text);
        if (!noWait)
            PlatformFaultSet("ReadFile.NoWaitUnsupported", PLATFORM_FAULT_ALWAYS);
        HANDLE file = Open(Path("f"), GENERIC_READ, FILE_SHARE_READ);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{5}, nullptr, FILE_BEGIN));
        std::string got(4096, '\0');
        DWORD done = 0;
        // Bytes 4000 to 8095 cross the page border at 4096, so the request is not aligned and
        // needs two pages.
        ASSERT_TRUE(PlatformReadFileCached(file, got.data(), 4096, 4000, &done));
        EXPECT_EQ(done, 4096u);
        EXPECT_EQ(got, text.substr(4000, 4096));
        ASSERT_TRUE(PlatformReadFileCached(file, got.data(), 4096, text.size() - 10, &done));
        EXPECT_EQ(done, 10u);
        EXPECT_EQ(got.substr(0, 10), text.substr(text.size() - 10));
        // Starting past the end is a success with 0 bytes, as it is for ReadFile.
        ASSERT_TRUE(PlatformReadFileCached(file, got.data(), 4096, text.size() + 10, &done));
        EXPECT_EQ(done, 0u);
        char next = 0;
        // Gets the byte at 5, where the pointer was put before the three cached reads, so none of
        // them moved it.
        ASSERT_TRUE(ReadFile(file, &next, 1, &done, nullptr));
        EXPECT_EQ(next, text[5]);

        if (onDisk) {
            // Written back and dropped from memory: the read would wait for
            // the disk.
            int fd = open(Host("f").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            // Needed before the advice below, because the host does not drop pages that have yet
            // to be written back. The length 0 in that advice means up to the end of the file.
            ASSERT_EQ(fdatasync(fd), 0);
            ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
            close(fd);
            done = 7;
            // Expected in both passes: even where reads without waiting are reported as
            // unsupported, a page that is not in memory must be refused and not fetched.
            EXPECT_FALSE(PlatformReadFileCached(file, got.data(), 4096, 4096, &done));
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        }
        CloseHandle(file);
        PlatformFaultReset();
    }
}

TEST_F(FileIoTest, FaultsFailCallsAndChangeNothing) {
    Put("f", "0123456789");
    HANDLE file = Open(Path("f"), READ_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The calls are plain function pointers, so the lambdas capture nothing, and SetEndOfFile and
    // FlushFileBuffers can be listed directly.
    struct Case {
        const char *fault;
        BOOL (*call)(HANDLE file);
        DWORD error;
    };
    const Case cases[] = {
        {"ReadFile",
         [](HANDLE f) {
             char b[4];
             DWORD n;
             return ReadFile(f, b, 4, &n, nullptr);
         },
         ERROR_GEN_FAILURE},
        {"ReadFile",
         [](HANDLE f) -> BOOL {
             // Past the fault, a file system that cannot read without
             // waiting may still ask for the usual read.
             char b[4];
             DWORD n;
             return PlatformReadFileCached(f, b, 4, 0, &n) || GetLastError() == ERROR_IO_PENDING;
         },
         ERROR_GEN_FAILURE},
        {"WriteFile",
         [](HANDLE f) {
             DWORD n;
             return WriteFile(f, "abcd", 4, &n, nullptr);
         },
         ERROR_GEN_FAILURE},
        {"WriteFile.DiskFull",
         [](HANDLE f) {
             DWORD n;
             return WriteFile(f, "abcd", 4, &n, nullptr);
         },
         ERROR_DISK_FULL},
        {"SetEndOfFile", SetEndOfFile, ERROR_GEN_FAILURE},
        {"SetEndOfFile.DiskFull", SetEndOfFile, ERROR_DISK_FULL},
        {"FlushFileBuffers", FlushFileBuffers, ERROR_GEN_FAILURE},
        {"FlushFileBuffers.DiskFull", FlushFileBuffers, ERROR_DISK_FULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Set for each row because a call that succeeds moves the pointer. Position 2 makes a leak
        // visible: a write let through would give "01abcd6789" and a SetEndOfFile would leave
        // "01".
        ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{2}, nullptr, FILE_BEGIN));
        PlatformFaultSet(c.fault, 1);
        EXPECT_FALSE(c.call(file));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Slurp(Host("f")), "0123456789");
        // The count of 1 was used up by the failed call, so the same call now goes through and may
        // change the file, which is why the content is put back below.
        EXPECT_TRUE(c.call(file)); // once only
        PlatformFaultReset();
        Put("f", "0123456789");
    }

    // A short write puts down the first half and says so.
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{0}, nullptr, FILE_BEGIN));
    PlatformFaultSet("WriteFile.Short", 1);
    DWORD done = 0;
    // The call still returns TRUE, so the count of 3 is the only sign that half of the six bytes
    // are missing.
    EXPECT_TRUE(WriteFile(file, "abcdef", 6, &done, nullptr));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(Slurp(Host("f")), "abc3456789");
    CloseHandle(file);

    // Armed after the handle is closed; otherwise its exclusive hold could be what refuses the
    // open.
    PlatformFaultSet("CreateFileW", 1);
    EXPECT_EQ(Open(Path("f"), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace

} // namespace fileio_test
