// Files of the function table: error codes, opening, immediate and queued
// reads and writes, flushes, closes and the reporting of failures, against a
// scratch folder under $TMPDIR.
#include "base/os/win32/exe/w9x/w9xfile.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each fixture test works in its own empty folder, calls the ExeFile functions and compares the
// outcome with what the host itself shows through stat and streams. Notifications of files opened
// with a Recorder go to Record, which finds that recorder through the file's parameter; tests wait
// for the request's id before they look at the entries. Failures are armed with PlatformFaultSet
// just before the call that should meet them. For sharing conflicts the program starts itself a
// second time, and two pipes keep the processes in step.
extern char **environ;

namespace {

// What the notification procedure saw of one request.
struct Seen {
    u32 kind;
    unsigned_ptr param;
    u32 id;
    u32 result;
    // Count of bytes moved. Only reads and writes carry one, so flushes and plain notifications
    // leave it 0.
    u32 done;
};

// Its address travels as an integer in the file's parameter, so a recorder must outlive the
// requests of its file. Notifications append under the lock; tests read the vector without it,
// which holds only because they have waited for the requests first.
struct Recorder {
    std::mutex lock;
    std::vector<Seen> seen;
};

// The place of the result depends on the kind: a flush has it in its own member, reads and writes
// in io, and a plain notification has none, so its entry keeps zeros.
void Record(ExeFile *, u32 kind, ExeFileNotice *notice, unsigned_ptr *fileParam) {
    Recorder *recorder = reinterpret_cast<Recorder *>(*fileParam);
    Seen entry = {kind, notice->param, notice->id, 0, 0};
    if (kind == EXE_FILE_REQUEST_FLUSH) {
        entry.result = notice->flush.result;
    } else if (kind != EXE_FILE_REQUEST_NOTIFY) {
        entry.result = notice->io.result;
        entry.done = notice->io.done;
    }
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->seen.push_back(entry);
}

// Opening insists on a notification procedure, so tests that need none pass this one. It never
// touches the parameter, which may therefore be 0; Record would dereference it.
void Ignore(ExeFile *, u32, ExeFileNotice *, unsigned_ptr *) {}

// Every message logged while it lives, as narrow text.
class LogCapture {
public:
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    std::string Text() {
        std::string text;
        int severity;
        // Reads until the queue has nothing left, so a call returns only what was logged since the
        // previous call. Tests use this to check for silence first and for one message later.
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            for (; *line; ++line)
                text += static_cast<char>(*line);
            text += '\n';
        }
        return text;
    }

private:
    LogQueue *m_queue;
};

// Converts the host path to its Windows form and then to the full form that ExeFileOpen demands.
// If either step fails the result is empty.
std::u16string FullPathOf(const std::string &host) {
    char16_t windows[PATH_MAX_CHARS];
    char16_t full[PATH_MAX_CHARS];
    if (!PlatformPathFromHost(host.c_str(), windows, PATH_MAX_CHARS) ||
        !PathFromString(full, windows, PATH_MAX_CHARS))
        return u"";
    return full;
}

class W9xFile : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall
        // back to /tmp. The gtest flag is set only in a death test child that runs the program
        // afresh, and so SetUp too: with parent 100 and child 101 its folder is
        // vxw9xfile-100/child-101.
        std::string base = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxw9xfile-";
        // The child of a death test never tears down: its folder lies in its
        // parent's, which the parent removes.
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            m_top = m_host = base + std::to_string(getpid());
        else
            m_host = base + std::to_string(getppid()) + "/child-" + std::to_string(getpid());
        // Process ids come round again, so a folder of that name may be left from an earlier run.
        // It has to go first, because create_directories returns true only when it really made a
        // directory.
        std::filesystem::remove_all(m_host);
        ASSERT_TRUE(std::filesystem::create_directories(m_host));
    }
    void TearDown() override {
        // A fault that was armed but never met, for instance after a failed assertion, must not
        // strike in the next test.
        PlatformFaultReset();
        // Empty in a restarted death test child, which must leave the parent's folder alone.
        if (!m_top.empty())
            std::filesystem::remove_all(m_top);
    }

    std::string Host(const std::string &name) const { return m_host + "/" + name; }
    std::u16string Path(const std::string &name) const { return FullPathOf(Host(name)); }
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next call opens it.
    void Put(const std::string &name, const std::string &bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    // Reads through the host, so it also works while an ExeFile is still open. A missing file
    // gives an empty string just as an empty one does; existence needs its own check.
    std::string Slurp(const std::string &name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ExeFile *Open(const std::string &name, u32 flags, u32 *error, Recorder *recorder = nullptr) {
        return ExeFileOpen(Path(name).c_str(), recorder ? Record : Ignore, error, flags, 0,
                           reinterpret_cast<unsigned_ptr>(recorder), nullptr, nullptr);
    }
    // Waits for a queued request; its notification has run by then.
    static void Wait(u32 id) { ASSERT_EQ(ExeIoWait(nullptr, id, INFINITE), 1u); }

    std::string m_host;
    std::string m_top; // removed at the end
};

TEST_F(W9xFile, SystemErrorsBecomeFileCodes) {
    struct Case {
        DWORD win32;
        u32 code;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, 2},
        {ERROR_PATH_NOT_FOUND, 3},
        {ERROR_BAD_NETPATH, 3},
        {ERROR_BAD_NET_NAME, 3},
        {ERROR_INVALID_NAME, 3},
        {ERROR_NETWORK_UNREACHABLE, 3},
        {ERROR_HOST_UNREACHABLE, 3},
        {ERROR_CANT_ACCESS_DOMAIN_INFO, 3},
        {ERROR_ACCESS_DENIED, 4},
        {ERROR_FILE_EXISTS, 4},
        {ERROR_ALREADY_EXISTS, 4},
        {ERROR_SHARING_VIOLATION, 5},
    };
    LogCapture log;
    for (const Case &c : cases) {
        SetLastError(c.win32);
        EXPECT_EQ(ExeWin32Error(), c.code) << c.win32;
    }
    EXPECT_EQ(log.Text(), "");

    // A code outside the table becomes 3 and is logged in hexadecimal: ERROR_DISK_FULL is 112,
    // hence 0x70.
    SetLastError(ERROR_DISK_FULL);
    EXPECT_EQ(ExeWin32Error(), 3u);
    EXPECT_EQ(log.Text(), "Unexpected Win32 error [0x70]\n");
}

TEST_F(W9xFile, OpenModesAndTheirCodes) {
    Put("there", "12345");
    ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
    struct Case {
        const char *name;
        u32 flags;
        bool opened;
        u32 error;
    };
    // The order counts: the rows that expect "new" to be missing must run before the one that
    // creates it.
    const Case cases[] = {
        {"there", 0, true, 0},
        {"there", EXE_FILE_OPEN_WRITE, true, 0},
        {"there", EXE_FILE_OPEN_READ_ONLY, true, 5}, // the code a shared open would have had
        {"new", EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_NO_CREATE, false, 2},
        {"new", 0, false, 2},
        {"new", EXE_FILE_OPEN_READ_ONLY, false, 2},
        {"new", EXE_FILE_OPEN_WRITE, true, 0}, // created
        {"missing/new", EXE_FILE_OPEN_WRITE, false, 3},
        {"dir", 0, false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " flags " << c.flags);
        // Starts at a value no row expects, so a successful open must store 0 itself to pass.
        u32 error = 99;
        u64 size = 99, time = 0;
        ExeFile *file =
            ExeFileOpen(Path(c.name).c_str(), Ignore, &error, c.flags, 0, 0, &size, &time);
        EXPECT_EQ(file != nullptr, c.opened);
        EXPECT_EQ(error, c.error);
        if (file) {
            struct stat status;
            ASSERT_EQ(stat(Host(c.name).c_str(), &status), 0);
            EXPECT_EQ(size, static_cast<u64>(status.st_size));
            // Host times count from 1970, file times from 1601 in units of 100 ns. The seconds
            // between the two are added before scaling: 1.5 s after 1970 gives 11644473601 *
            // 10000000 + 5000000 = 116444736015000000.
            u64 expected = (static_cast<u64>(status.st_mtim.tv_sec) + 11644473600ull) * 10000000 +
                           static_cast<u64>(status.st_mtim.tv_nsec) / 100;
            EXPECT_EQ(time, expected);
            // All ones in both arguments leave the size alone, so the later rows still find all
            // five bytes of "there".
            ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
        }
    }

    // A device opens on the system's side but is no disk file.
    u32 error = 0;
    EXPECT_EQ(ExeFileOpen(u"\\dev\\null", Ignore, &error, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(error, 2u);

    // The explicit open takes the system's values as they are.
    EXPECT_EQ(ExeFileOpenEx(Path("there").c_str(), Ignore, &error, GENERIC_READ | GENERIC_WRITE,
                            CREATE_NEW, 0, FILE_ATTRIBUTE_NORMAL, 0, nullptr, nullptr),
              nullptr);
    // CREATE_NEW refuses an existing file, and the table above turns that error into 4.
    EXPECT_EQ(error, 4u);
    ExeFile *file =
        ExeFileOpenEx(Path("there").c_str(), Ignore, &error, GENERIC_READ, OPEN_EXISTING,
                      FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, 0, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0u);
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

TEST_F(W9xFile, WrongArgumentsAreFatal) {
    Put("f", "x");
    u32 error;
    struct Case {
        std::u16string path;
        u32 flags;
        const char *assertion;
    };
    // A path must already equal its own full form. The second one leads to an existing file, but
    // its text changes once the dots are resolved, so it is refused as well.
    const Case cases[] = {
        {u"relative", 0, "!StrCmp\\(fullPath, temp\\)"},
        {Path("f") + u"\\..\\f", 0, "!StrCmp\\(fullPath, temp\\)"},
        {Path("f"), EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_READ_ONLY, "\\(flags & FLAGS\\) != FLAGS"},
    };
    // Each call runs in a child process, as it ends the program. The expected text is a regular
    // expression matched against the child's error output, hence the escaped brackets.
    for (const Case &c : cases) {
        EXPECT_EXIT(ExeFileOpen(c.path.c_str(), Ignore, &error, c.flags, 0, 0, nullptr, nullptr),
                    testing::ExitedWithCode(1), c.assertion);
    }
    EXPECT_EXIT(ExeFileOpen(Path("f").c_str(), nullptr, &error, 0, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "notifyProc");
}

TEST_F(W9xFile, ShortReadsAreReported) {
    Put("f", "abc");
    u32 error;
    Recorder recorder;
    ExeFile *file = Open("f", 0, &error, &recorder);
    ASSERT_NE(file, nullptr);

    // At once: the missing part is zeros and the result says short.
    char buffer[8];
    // The filler shows that the zeros expected below were written by the read and were not there
    // before.
    memset(buffer, '?', sizeof(buffer));
    // From offset 1 of "abc" only two of the eight bytes exist; the other six come back as zeros.
    EXPECT_EQ(ExeFileRead(file, buffer, 1, 0, 8, EXE_FILE_IO_NOW, 0), EXE_FILE_ERROR_SHORT);
    EXPECT_EQ(std::string(buffer, 8), std::string("bc\0\0\0\0\0\0", 8));
    memset(buffer, '?', sizeof(buffer));
    EXPECT_EQ(ExeFileRead(file, buffer, 0, 0, 3, EXE_FILE_IO_NOW, 0), EXE_FILE_ERROR_NONE);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // A failed read leaves no stale bytes either.
    PlatformFaultSet("ReadFile", 1);
    // The buffer still holds "abc" from the read before, so zeros here prove that a failed read
    // clears it.
    EXPECT_EQ(ExeFileRead(file, buffer, 0, 0, 3, EXE_FILE_IO_NOW, 0), EXE_FILE_ERROR_BAD_PATH);
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));

    // Queued, with the notification's result and count; far beyond the end
    // (the offset's high half counts) nothing is read.
    u32 first = ExeFileRead(file, buffer, 2, 0, 4, EXE_FILE_IO_NOTIFY, 11);
    char far[4];
    // Low half 0 and high half 1 make offset 4294967296. Were the high half dropped, this read
    // would find "abc" and count 3 instead of 0.
    u32 second = ExeFileRead(file, far, 0, 1, 4, EXE_FILE_IO_NOTIFY, 12);
    Wait(first);
    Wait(second);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].kind, EXE_FILE_REQUEST_READ);
    EXPECT_EQ(recorder.seen[0].param, 11u);
    EXPECT_EQ(recorder.seen[0].id, first);
    EXPECT_EQ(recorder.seen[0].result, EXE_FILE_ERROR_SHORT);
    // Offset 2 of three bytes leaves one, the "c", although four were asked for.
    EXPECT_EQ(recorder.seen[0].done, 1u);
    EXPECT_EQ(std::string(buffer, 4), std::string("c\0\0\0", 4));
    EXPECT_EQ(recorder.seen[1].result, EXE_FILE_ERROR_SHORT);
    EXPECT_EQ(recorder.seen[1].done, 0u);
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

TEST_F(W9xFile, WritesAndTheFileSize) {
    u32 error;
    Recorder recorder;
    ExeFile *file = Open("f", EXE_FILE_OPEN_WRITE, &error, &recorder);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ExeFileWrite(file, "0123456789", 0, 0, 10, EXE_FILE_IO_NOW, 0), 0u);
    u32 id = ExeFileWrite(file, "abc", 4, 0, 3, EXE_FILE_IO_NOTIFY, 7);
    EXPECT_NE(id, 0u);
    // A flush may set the size first.
    Wait(ExeFileFlush(file, 1, 8, 0, 8));
    // The write at offset 4 made "0123abc789", and the flush's size of 8 cut off the last two
    // bytes.
    EXPECT_EQ(Slurp("f"), "0123abc7");
    // The queued write and the flush; the immediate write reported through its return value and
    // sent no notification.
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].result, 0u);
    EXPECT_EQ(recorder.seen[0].done, 3u);
    EXPECT_EQ(recorder.seen[1].kind, EXE_FILE_REQUEST_FLUSH);
    EXPECT_EQ(recorder.seen[1].result, 0u);

    EXPECT_EQ(ExeFileSetSize(file, 2), 0u);
    EXPECT_EQ(Slurp("f"), "01");
    // In seconds this is 12625734306.7; less the 11644473600 between 1601 and 1970 it leaves
    // 981260706.7, whose whole part is checked below.
    EXPECT_TRUE(ExeFileSetTime(file, 126257343067000000ull));
    struct stat status;
    ASSERT_EQ(stat(Host("f").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 981260706 /* 2001-02-04 04:25:06 */);

    // Closing: the size stays with IO_FILE_DONT_TRUNCATE, is set otherwise.
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(Slurp("f"), "01");
    file = Open("f", EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    ExeFileClose(file, 0, 0);
    EXPECT_EQ(Slurp("f"), "");

    EXPECT_TRUE(ExeFileDelete(Path("f").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Host("f")));
    // The file is already gone, so a second delete must report failure.
    EXPECT_FALSE(ExeFileDelete(Path("f").c_str()));
}

// Every failure of a write reaches its caller, and the next flush.
TEST_F(W9xFile, WriteFailuresAreReported) {
    Put("f", "0123456789");
    u32 error;
    Recorder recorder;
    ExeFile *file = Open("f", EXE_FILE_OPEN_WRITE, &error, &recorder);
    ASSERT_NE(file, nullptr);
    // Created after the open, so that it holds only what the injected failures log.
    LogCapture log;

    // At once.
    PlatformFaultSet("WriteFile", 1);
    EXPECT_EQ(ExeFileWrite(file, "ab", 0, 0, 2, EXE_FILE_IO_NOW, 0), 3u);
    EXPECT_EQ(log.Text(), "Unexpected Win32 error [0x1f]\n");
    // Nothing fails in this flush itself: it passes on the failure of the write before it, and in
    // doing so clears it for the next flush.
    u32 flush = ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    Wait(flush);
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0)); // reported once only

    // Queued without notification: only the flush can tell.
    PlatformFaultSet("WriteFile.Short", 1);
    // Half of the four bytes arrive, so "ab" replaces "01". With no flag there is no notification,
    // and the id is not needed because the flush below queues behind this write.
    ExeFileWrite(file, "abcd", 0, 0, 4, 0, 0);
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0));

    // Queued with notification.
    PlatformFaultSet("WriteFile", 1);
    // One fault gives two reports: the write's own notification and the next flush.
    Wait(ExeFileWrite(file, "wxyz", 6, 0, 4, EXE_FILE_IO_NOTIFY, 0));
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0));
    // The flush's own failures, and a failed size change.
    PlatformFaultSet("FlushFileBuffers", 1);
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0));
    PlatformFaultSet("SetEndOfFile", 1);
    // The change to 3 bytes fails, so the file keeps its ten, as the last check on its contents
    // shows.
    Wait(ExeFileFlush(file, 1, 3, 0, 0));

    struct Expected {
        u32 kind;
        u32 result;
    };
    const Expected expected[] = {
        {EXE_FILE_REQUEST_FLUSH, 3},
        {EXE_FILE_REQUEST_FLUSH, 0},
        {EXE_FILE_REQUEST_FLUSH, EXE_FILE_ERROR_SHORT},
        {EXE_FILE_REQUEST_WRITE, 3},
        {EXE_FILE_REQUEST_FLUSH, 3}, // the write's failure
        {EXE_FILE_REQUEST_FLUSH, 3}, // its own
        {EXE_FILE_REQUEST_FLUSH, 3}, // the size change's
    };
    // Nine requests give seven entries: the immediate write and the one queued without
    // notification leave none. The count is asserted first because the loop indexes by it.
    ASSERT_EQ(recorder.seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(recorder.seen[i].kind, expected[i].kind) << i;
        EXPECT_EQ(recorder.seen[i].result, expected[i].result) << i;
    }
    EXPECT_EQ(recorder.seen[0].id, flush);
    EXPECT_EQ(Slurp("f"), "ab23456789"); // the short write's first half only
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

TEST_F(W9xFile, FlushAfterGoodWritesSucceedsAgain) {
    u32 error;
    Recorder recorder;
    ExeFile *file = Open("f", EXE_FILE_OPEN_WRITE, &error, &recorder);
    ASSERT_NE(file, nullptr);
    // Strikes the first flush only; both writes get through. The second flush must then report 0,
    // as a flush's own failure does not stick to the file.
    PlatformFaultSet("FlushFileBuffers", 1);
    ExeFileWrite(file, "abc", 0, 0, 3, 0, 0);
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0));
    ExeFileWrite(file, "def", 3, 0, 3, 0, 0);
    Wait(ExeFileFlush(file, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0));
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].result, 3u);
    EXPECT_EQ(recorder.seen[1].result, 0u);
    EXPECT_EQ(Slurp("f"), "abcdef");
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

TEST_F(W9xFile, FullDiskEndsTheProgram) {
    u32 error;
    ExeFile *file = Open("f", EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // The fault is armed inside the child process, so the parent's file works on and can be closed
    // normally below.
    EXPECT_EXIT(
        {
            PlatformFaultSet("WriteFile.DiskFull", 1);
            ExeFileWrite(file, "abc", 0, 0, 3, EXE_FILE_IO_NOW, 0);
        },
        testing::ExitedWithCode(1), "Disk full!");
    // Here the write fails away from the calling thread. The endless sleep keeps that thread from
    // leaving the block before the program has ended, which would count as not dying.
    EXPECT_EXIT(
        {
            PlatformFaultSet("WriteFile.DiskFull", 1);
            ExeIoWait(nullptr, ExeFileWrite(file, "abc", 0, 0, 3, 0, 0), INFINITE);
            Sleep(INFINITE);
        },
        testing::ExitedWithCode(1), "Disk full!");
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

// --- Another process ------------------------------------------------------------------

// The other process: opens the file named by the environment read-only, as a
// second copy of the program would, says whether it could on one descriptor
// and holds the file until the other descriptor's writer closes it.
TEST(W9xFileChild, DISABLED_HoldReadOnly) {
    // The DISABLED_ prefix keeps this test out of ordinary runs, where neither variable is set;
    // HolderStart sets both and asks for the test by name.
    const char *path = getenv("VX_W9XFILE_PATH");
    const char *pipes = getenv("VX_W9XFILE_PIPES");
    ASSERT_TRUE(path && pipes);
    int report = 0, hold = 0;
    ASSERT_EQ(sscanf(pipes, "%d,%d", &report, &hold), 2);
    std::u16string fullPath = FullPathOf(path);
    u32 error;
    ExeFile *file = ExeFileOpen(fullPath.c_str(), Ignore, &error, EXE_FILE_OPEN_READ_ONLY, 0, 0,
                                nullptr, nullptr);
    // A failed open is reported too, so the parent gets an answer in either case and does not wait
    // in vain.
    char outcome = file ? 'y' : 'n';
    ASSERT_EQ(write(report, &outcome, 1), 1);
    char byte;
    // No byte is ever sent. The read blocks until the parent closes its end, then returns 0 and
    // ends the loop.
    while (read(hold, &byte, 1) > 0) {
    }
    if (file)
        ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

// Starts W9xFileChild.HoldReadOnly in a new process of this program; true
// when the child holds the file.
bool HolderStart(const std::string &host, pid_t *pid, int *hold) {
    int report[2], holdPipe[2];
    if (pipe(report) != 0 || pipe(holdPipe) != 0)
        return false;
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // The child gets the number of the end it writes and the end it reads: with pipes 3,4 and 5,6
    // that is "4,5". Both entries come before the inherited ones, so that a lookup from the front
    // finds them first.
    std::vector<std::string> env = {
        "VX_W9XFILE_PATH=" + host,
        "VX_W9XFILE_PIPES=" + std::to_string(report[1]) + "," + std::to_string(holdPipe[0]),
    };
    for (char **entry = environ; *entry; ++entry)
        env.push_back(*entry);
    // Filled only once env is complete, since these pointers lead into its strings and further
    // growth could move them.
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=W9xFileChild.DISABLED_HoldReadOnly";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char *argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    // Without this the child would itself keep a writer of the hold pipe open and never see its
    // end.
    posix_spawn_file_actions_addclose(&actions, holdPipe[1]);
    // Keeps the child's test report out of this program's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    bool spawned = posix_spawn(pid, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a child that dies without answering ends the read below
    // instead of leaving it blocked.
    close(report[1]);
    close(holdPipe[0]);
    *hold = holdPipe[1];
    char outcome = 0;
    // Waits for the child's answer, so on return the file is already held. If the spawn failed,
    // the read is skipped.
    bool holding = spawned && read(report[0], &outcome, 1) == 1 && outcome == 'y';
    close(report[0]);
    return holding;
}

TEST_F(W9xFile, FileHeldByAnotherProcessOpensReadOnly) {
    Put("f", "shared");
    pid_t pid = 0;
    int hold = -1;
    ASSERT_TRUE(HolderStart(Host("f"), &pid, &hold));

    u32 error = 0;
    // The other process has the file open, and opening for writing does not settle for less: it
    // fails with the sharing code.
    EXPECT_EQ(Open("f", EXE_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    // Without flags the open tries reading and writing first and falls back to reading alone, so
    // it yields a file although the code is not 0.
    ExeFile *file = Open("f", 0, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 5u); // the read-write attempt's code
    char buffer[6];
    EXPECT_EQ(ExeFileRead(file, buffer, 0, 0, 6, EXE_FILE_IO_NOW, 0), 0u);
    EXPECT_EQ(std::string(buffer, 6), "shared");
    EXPECT_EQ(ExeFileWrite(file, "x", 0, 0, 1, EXE_FILE_IO_NOW, 0), 4u); // read-only
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);

    // This is the child's signal to close the file and exit. It has to come before waitpid, or
    // both processes would wait for each other.
    close(hold);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The same open that failed above now succeeds, which shows that only the other process stood
    // in its way.
    file = Open("f", EXE_FILE_OPEN_WRITE, &error);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(error, 0u);
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
}

} // namespace
