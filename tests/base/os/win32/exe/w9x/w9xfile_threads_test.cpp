// Files on the worker pool: queued requests of one file keep their order
// whichever worker takes them, files do not hold each other up, waits for
// queued requests, and a closed file that lives on for its requests.
#include "base/os/win32/exe/w9x/w9xfile.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/ospath.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace w9xfile_threads_test {

namespace {

constexpr u32 GIVE_UP_MS = 10 * 60 * 1000;

struct Seen {
    u32 kind;
    unsigned_ptr param;
    u32 result;
    DWORD thread;
};

// The notification parameter of a test file.
struct Recorder {
    std::mutex lock;
    std::vector<Seen> seen;
    // A notification whose param is `holdParam` announces itself on `entered`
    // and waits for `release`.
    unsigned_ptr holdParam = ~unsigned_ptr{0};
    HANDLE entered = nullptr;
    HANDLE release = nullptr;
};

void Record(ExeFile *, u32 kind, ExeFileNotice *notice, unsigned_ptr *fileParam) {
    Recorder *recorder = reinterpret_cast<Recorder *>(*fileParam);
    u32 result = kind == EXE_FILE_REQUEST_NOTIFY  ? 0
                 : kind == EXE_FILE_REQUEST_FLUSH ? notice->flush.result
                                                  : notice->io.result;
    {
        std::lock_guard<std::mutex> guard(recorder->lock);
        recorder->seen.push_back({kind, notice->param, result, GetCurrentThreadId()});
    }
    if (notice->param == recorder->holdParam) {
        SetEvent(recorder->entered);
        WaitForSingleObject(recorder->release, INFINITE);
    }
}

class W9xFileThreads : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxw9xfilethreads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_host = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_host); }

    std::u16string Path(const std::string &name) const {
        char16_t windows[PATH_MAX_CHARS];
        char16_t full[PATH_MAX_CHARS];
        std::string host = m_host + "/" + name;
        if (!PlatformPathFromHost(host.c_str(), windows, PATH_MAX_CHARS) ||
            !PathFromString(full, windows, PATH_MAX_CHARS))
            return u"";
        return full;
    }
    ExeFile *Open(const std::string &name, Recorder *recorder) {
        u32 error;
        return ExeFileOpen(Path(name).c_str(), Record, &error, EXE_FILE_OPEN_WRITE, 0,
                           reinterpret_cast<unsigned_ptr>(recorder), nullptr, nullptr);
    }

    std::string m_host;
};

// Every request writes its number over the same four bytes and reads them
// back at once; two files are busy at the same time, so both workers serve
// both. Each read must see the write just before it, and the notifications
// come in queue order.
TEST_F(W9xFileThreads, RequestsOfAFileKeepTheirOrder) {
    constexpr u32 ROUNDS = 300;
    constexpr u32 FILES = 2;
    Recorder recorders[FILES];
    ExeFile *files[FILES];
    std::vector<u32> values(ROUNDS);
    std::vector<u32> readBack[FILES];
    for (u32 f = 0; f < FILES; ++f) {
        files[f] = Open("f" + std::to_string(f), &recorders[f]);
        ASSERT_NE(files[f], nullptr);
        readBack[f].assign(ROUNDS, ~0u);
    }
    for (u32 i = 0; i < ROUNDS; ++i)
        values[i] = i * 7 + 1;

    for (u32 i = 0; i < ROUNDS; ++i) {
        for (u32 f = 0; f < FILES; ++f) {
            ExeFileWrite(files[f], &values[i], 0, 0, 4, EXE_FILE_IO_NOTIFY, 2 * i);
            ExeFileRead(files[f], &readBack[f][i], 0, 0, 4, EXE_FILE_IO_NOTIFY, 2 * i + 1);
        }
    }
    for (u32 f = 0; f < FILES; ++f) {
        u32 marker = ExeFileNotify(files[f], 1, 2 * ROUNDS);
        ASSERT_EQ(ExeIoWait(nullptr, marker, GIVE_UP_MS), 1u);
    }

    for (u32 f = 0; f < FILES; ++f) {
        SCOPED_TRACE(f);
        std::lock_guard<std::mutex> guard(recorders[f].lock);
        ASSERT_EQ(recorders[f].seen.size(), 2 * ROUNDS + 1);
        for (u32 n = 0; n <= 2 * ROUNDS; ++n) {
            const Seen &seen = recorders[f].seen[n];
            ASSERT_EQ(seen.param, n);
            ASSERT_EQ(seen.kind, n == 2 * ROUNDS ? EXE_FILE_REQUEST_NOTIFY
                                 : n % 2         ? EXE_FILE_REQUEST_READ
                                                 : EXE_FILE_REQUEST_WRITE);
            ASSERT_EQ(seen.result, 0u);
        }
        for (u32 i = 0; i < ROUNDS; ++i)
            ASSERT_EQ(readBack[f][i], values[i]) << i;
        ExeFileClose(files[f], 0xFFFFFFFF, 0xFFFFFFFF);
    }
}

// While one file's notification has not returned, its request is still in
// progress; another file's requests go on meanwhile on the other worker.
TEST_F(W9xFileThreads, WaitsFollowQueuedRequests) {
    Recorder held, other;
    held.holdParam = 1;
    held.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    held.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ExeFile *heldFile = Open("held", &held);
    ExeFile *otherFile = Open("other", &other);
    ASSERT_NE(heldFile, nullptr);
    ASSERT_NE(otherFile, nullptr);

    u32 id = ExeFileWrite(heldFile, "abc", 0, 0, 3, EXE_FILE_IO_NOTIFY, 1);
    ASSERT_EQ(WaitForSingleObject(held.entered, GIVE_UP_MS), WAIT_OBJECT_0);
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 0u);
    EXPECT_EQ(ExeIoWait(nullptr, id, 20), 0u); // times out, and forgets its waiter

    u32 otherId = ExeFileWrite(otherFile, "xyz", 0, 0, 3, EXE_FILE_IO_NOTIFY, 2);
    EXPECT_EQ(ExeIoWait(nullptr, otherId, GIVE_UP_MS), 1u);
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 0u);

    SetEvent(held.release);
    EXPECT_EQ(ExeIoWait(nullptr, id, GIVE_UP_MS), 1u);
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 1u);
    {
        std::lock_guard<std::mutex> guard(other.lock);
        ASSERT_EQ(other.seen.size(), 1u);
        std::lock_guard<std::mutex> heldGuard(held.lock);
        ASSERT_EQ(held.seen.size(), 1u);
        EXPECT_NE(other.seen[0].thread, held.seen[0].thread);
    }
    ExeFileClose(heldFile, 0xFFFFFFFF, 0xFFFFFFFF);
    ExeFileClose(otherFile, 0xFFFFFFFF, 0xFFFFFFFF);
    CloseHandle(held.entered);
    CloseHandle(held.release);
}

// Closing with requests still queued: they all complete, and the file is
// closed after the last of them.
TEST_F(W9xFileThreads, ClosedFileLivesForItsRequests) {
    constexpr u32 WRITES = 100;
    Recorder recorder;
    ExeFile *file = Open("f", &recorder);
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes(WRITES);
    u32 lastId = 0;
    for (u32 i = 0; i < WRITES; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
        lastId = ExeFileWrite(file, &bytes[i], i, 0, 1, EXE_FILE_IO_NOTIFY, i);
    }
    ExeFileClose(file, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_EQ(ExeIoWait(nullptr, lastId, GIVE_UP_MS), 1u);
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.seen.size(), WRITES);
    }

    // The system's handle went with the last write: an exclusive open
    // succeeds at once.
    u32 error = 0;
    ExeFile *again = ExeFileOpen(Path("f").c_str(), Record, &error, EXE_FILE_OPEN_WRITE, 0,
                                 reinterpret_cast<unsigned_ptr>(&recorder), nullptr, nullptr);
    ASSERT_NE(again, nullptr) << error;
    char back[WRITES];
    EXPECT_EQ(ExeFileRead(again, back, 0, 0, WRITES, EXE_FILE_IO_NOW, 0), 0u);
    EXPECT_EQ(std::string(back, WRITES), std::string(bytes.begin(), bytes.end()));
    ExeFileClose(again, 0xFFFFFFFF, 0xFFFFFFFF);
}

// What a file's owner does when its last request is done: it closes the
// file from that request's notification, and the file may be opened again
// right then, while the request itself is still finishing.
struct Reopener {
    std::u16string path;
    ExeFile *file = nullptr;
    u32 flags = 0;
    ExeFile *again = nullptr;
    u32 error = ~0u;
};

void CloseAndReopen(ExeFile *, u32, ExeFileNotice *, unsigned_ptr *fileParam) {
    Reopener *reopener = reinterpret_cast<Reopener *>(*fileParam);
    ExeFileClose(reopener->file, 0xFFFFFFFF, 0xFFFFFFFF);
    reopener->again = ExeFileOpen(reopener->path.c_str(), Record, &reopener->error, reopener->flags, 0, 0,
                                  nullptr, nullptr);
}

TEST_F(W9xFileThreads, AFileClosedByItsLastNotificationOpensAgainThere) {
    // A plain open (reading and writing alone when it can, else reading) and
    // one for writing.
    for (u32 flags : {0u, (u32)EXE_FILE_OPEN_WRITE}) {
        SCOPED_TRACE(flags);
        Reopener reopener;
        reopener.path = Path("loose");
        reopener.flags = flags;
        u32 error = 0;
        reopener.file = ExeFileOpen(reopener.path.c_str(), CloseAndReopen, &error, EXE_FILE_OPEN_WRITE, 0,
                                    reinterpret_cast<unsigned_ptr>(&reopener), nullptr, nullptr);
        ASSERT_NE(reopener.file, nullptr);
        u32 id = ExeFileWrite(reopener.file, "data", 0, 0, 4, EXE_FILE_IO_NOTIFY, 0);
        ASSERT_EQ(ExeIoWait(nullptr, id, GIVE_UP_MS), 1u);
        ASSERT_NE(reopener.again, nullptr) << reopener.error;
        EXPECT_EQ(reopener.error, 0u);
        char back[4];
        EXPECT_EQ(ExeFileRead(reopener.again, back, 0, 0, 4, EXE_FILE_IO_NOW, 0), 0u);
        EXPECT_EQ(std::string(back, 4), "data");
        ExeFileClose(reopener.again, 0xFFFFFFFF, 0xFFFFFFFF);
    }
}

} // namespace

} // namespace w9xfile_threads_test
