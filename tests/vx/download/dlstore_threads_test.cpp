// The storing stage works on a file with its lock released while the file
// client's threads query it. A query made while a pass is held in the middle
// of a file (through the log line the pass writes there) must see the file's
// state whole, never a file that is neither held nor asked for: held and no
// longer a delta once decompressed, still held as it came while a file that
// failed its check drops its parked copy. Under the thread checker the held
// pass also shows any field the pass changes outside the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "tests/base/rtl/exe/archive_fixture.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "vx/download/dlclient.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlstore.h"

using namespace file_test;

namespace {

// Stops the thread that logs a line containing the armed text until the test
// lets it go. That the line was reached is told through a relaxed flag, which
// orders nothing: the thread checker then sees the test's reads as unordered
// with what the stopped thread wrote outside a lock before the line.
class LogGate {
public:
    static void Arm(const char *text) {
        s_reached.store(false, std::memory_order_relaxed);
        std::lock_guard<std::mutex> guard(s_lock);
        s_open = false;
        s_text.store(text, std::memory_order_relaxed);
    }
    static void WaitReached() {
        while (!s_reached.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    static void Open() {
        std::lock_guard<std::mutex> guard(s_lock);
        s_open = true;
        s_changed.notify_all();
    }
    static void Handler(int, const char16_t *text) {
        const char *armed = s_text.load(std::memory_order_relaxed);
        std::string line(text, text + std::char_traits<char16_t>::length(text));
        if (!armed || line.find(armed) == std::string::npos)
            return;
        s_reached.store(true, std::memory_order_relaxed);
        std::unique_lock<std::mutex> guard(s_lock);
        s_changed.wait(guard, [] { return s_open; });
    }

private:
    static inline std::atomic<const char *> s_text{nullptr}; // string literals
    static inline std::atomic<bool> s_reached{false};
    static inline std::mutex s_lock;
    static inline std::condition_variable s_changed;
    static inline bool s_open = false;
};

class StoreThreadsTest : public testing::Test {
protected:
    void SetUp() override {
        FileCliDestroy();
        u32 error = 0;
        archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        FileStoreSetManual(true);
        FileStoreStart(ArchiveGetIo(archive), nullptr);
        ASSERT_TRUE(LogHandlerAdd(LogGate::Handler));
    }
    void TearDown() override {
        LogHandlerRemove(LogGate::Handler);
        LogGate::Open();
        if (archive) {
            FileStoreQuit();
            FileStoreStop();
            EXPECT_EQ(ArchiveCommitWait(archive), 0u);
            ArchiveClose(archive);
            WaitClosed(path);
        }
        // The next start has its background timer again.
        FileStoreSetManual(false);
        FileCliDestroy();
        FileDepFreeWorkspace(workspace);
    }

    u32 Query(u32 fileId, u32 baseId, u32 *delta, u32 *pending) {
        return FileStoreQuery(&workspace, 1, fileId, baseId, delta, pending);
    }
    // Hands the file over compressed against `old` (a delta) when given.
    void Arrive(u32 fileId, const Bytes &data, u32 crc, u32 deltaId, const Bytes *old) {
        u8 *payload = (u8 *)MEM_ALLOC((u32)data.size(), 0);
        u32 bytes = (u32)data.size();
        CmpCompress(payload, &bytes, data.data(), (u32)data.size(), old ? old->data() : nullptr,
                    old ? (u32)old->size() : 0, 0);
        FileStoreOnArrival(fileId, deltaId, crc, (u32)data.size(), bytes, payload);
    }
    Bytes Stored(u32 fileId) {
        HFile file = FileOpenInArchive(archive, fileId, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        Bytes bytes = ReadStream(file);
        FileClose(file);
        return bytes;
    }

    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = nullptr;
    FileDepWorkspace *workspace = nullptr;
};

// A new version arrives as a delta against the stored one; the background
// pass runs on a thread of its own and is held at a log line it writes with
// the lock released: in the conversion of a good file (a server map, which
// the conversion logs), or right after a bad one failed its check.
TEST_F(StoreThreadsTest, AQueryDuringAPassSeesTheFileWhole) {
    struct Case {
        const char *name;
        bool good;
        const char *holdAt;
        bool deltaWhileHeld; // still the delta source, or none (0)
    } cases[] = {
        {"good", true, "Server map", false},
        {"failed check", false, "failed its check", true},
    };
    u32 base = 50000;
    for (const Case &c : cases) {
        // A server map: the chunk container's signature and type 1, then data.
        std::mt19937 rng(base);
        Bytes v1 = MakeData(rng, 6000, true);
        memcpy(v1.data(), "\x66\x66\x71\x7a\x01", 5);
        Bytes v2 = v1;
        for (u32 i = 1; i < 40; ++i)
            v2[i * 131] ^= 0x5A;
        u32 delta = 99;
        u32 pending = 99;
        ASSERT_EQ(Query(base + 1, base, &delta, &pending), 0u) << c.name;
        Arrive(base + 1, v1, FileStoreCrc(base + 1, v1.data(), (u32)v1.size()), 0, nullptr);
        FileStoreRunBackground();
        ASSERT_EQ(Stored(base), v1) << c.name;

        ASSERT_EQ(Query(base + 2, base, &delta, &pending), 0u) << c.name;
        ASSERT_EQ(delta, base + 1) << c.name;
        u32 crc = FileStoreCrc(base + 2, v2.data(), (u32)v2.size());
        Arrive(base + 2, v2, c.good ? crc : crc ^ 1, base + 1, &v1);
        LogGate::Arm(c.holdAt);
        std::thread pass(FileStoreRunBackground);
        LogGate::WaitReached();
        delta = 99;
        pending = 99;
        EXPECT_EQ(Query(base + 2, base, &delta, &pending), 0u) << c.name;
        EXPECT_EQ(delta, c.deltaWhileHeld ? base + 1 : 0u) << c.name;
        EXPECT_EQ(pending, 1u) << c.name;
        LogGate::Open();
        pass.join();
        LogGate::Arm(nullptr);

        if (c.good) {
            EXPECT_EQ(Stored(base), v2) << c.name;
            EXPECT_EQ(FileStorePendingCount(), 0u) << c.name;
        } else {
            FileCliTestTask tasks[4];
            ASSERT_EQ(FileCliTestGetTasks(tasks, 4), 1u) << c.name;
            EXPECT_EQ(tasks[0].firstFileId, base + 2) << c.name;
            EXPECT_EQ(FileStorePendingCount(), 1u) << c.name;
            // Asked again as a whole file: the record names no delta source now.
            EXPECT_EQ(Query(base + 2, base, &delta, &pending), 0u) << c.name;
            EXPECT_EQ(delta, 0u) << c.name;
            EXPECT_EQ(pending, 0u) << c.name;
        }
        base += 100;
    }
}

} // namespace
