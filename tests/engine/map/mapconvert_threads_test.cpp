// Map conversions on two threads at once (the download's and the client's):
// they take turns under the conversion lock, which a thread may take again
// inside a conversion, and each leaves the same loadable stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "engine/map/map.h"
#include "engine/model/mdlconvlock.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a temporary archive, set as the default, and one map in stripped form. Bloat
// converts the map into the archive and Loadable reads the stored stream back, so a test can
// compare it with what the writer makes from m_map.
class MapConvertThreads : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(FILE_ID, name);
        m_map.fileName = name;
        m_map.rect[2] = 9216;
        m_map.starts[0].push_back({1, 2, 3, 4});
        m_map.lights.push_back(MapwLight{});
        m_map.terrain.present = true; // 4 x 2 chunks of a slope
        m_map.terrain.chunksX = 4;
        MapwTerrainSetHeights(&m_map.terrain, [](uint32_t x, uint32_t y) { return 10.0f * (float)x - (float)y; });
        // Has to come last, because the stripped bytes are a snapshot of m_map. A later change to
        // the map would make the expected bloated stream differ from the converted one.
        m_stripped = MapwWriteStripped(m_map);
    }
    void TearDown() override {
        // The default is cleared before the close so that it does not name a closed archive. The
        // wait then lets the file go before m_dir is destroyed, which happens after TearDown.
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // Both threads may call this at once, as they only read the shared input.
    u32 Bloat() { return MapBloatFile(FILE_ID, (u32)m_stripped.size(), m_stripped.data(), nullptr, nullptr, 0); }

    // An empty result stands for a stream that could not be opened and fails the comparison with
    // the expected bytes.
    Bytes Loadable() {
        HFile file = FileOpenInArchive(nullptr, FILE_ID, 1, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8 *data = (const u8 *)FileLock(file, &bytes);
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        return out;
    }

    static constexpr u32 FILE_ID = 0x777;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    MapwMap m_map;
    Bytes m_stripped;
};

// Both threads write the same file id, 24 conversions in all, so interleaved writes would show up
// as a stream that differs from the expected one.
TEST_F(MapConvertThreads, TwoThreadsConvertingTheSameMapTakeTurns) {
    constexpr u32 ROUNDS = 12;
    std::atomic<u32> failures{0};
    auto convert = [&] {
        for (u32 i = 0; i < ROUNDS; ++i)
            if (Bloat() != 1)
                failures.fetch_add(1);
    };
    std::thread download(convert);
    std::thread client(convert);
    download.join();
    client.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(Loadable(), MapwWriteBloated(m_map)) << "the last conversion's stream is whole";
    EXPECT_EQ(IMdlConvertLockGetDepth(), 0u);
}

TEST_F(MapConvertThreads, AConversionWaitsForTheLockAndTheHolderMayConvert) {
    std::atomic<bool> done{false};
    std::thread other;
    {
        CMdlConvertLock held;
        // The holder converts inside its own lock (a model conversion inside
        // a map conversion does this).
        EXPECT_EQ(Bloat(), 1u);
        // Still 1 after the nested conversion: it gave back its own level and left the holder's in
        // place.
        EXPECT_EQ(IMdlConvertLockGetDepth(), 1u);
        other = std::thread([&] {
            EXPECT_EQ(Bloat(), 1u);
            done = true;
        });
        // Gives the other thread time to reach the lock. A slow start cannot fail the check below,
        // it can only make it less strict.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done.load()) << "the other thread waits while the lock is held";
    }
    // Joined after the block has released the lock; joining inside it would wait forever for a
    // thread that is itself waiting.
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(Loadable(), MapwWriteBloated(m_map));
}

} // namespace
