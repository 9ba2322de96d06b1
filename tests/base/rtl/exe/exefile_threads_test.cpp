// Archive streams used from several threads at once: writers of their own
// files, readers of a shared stream whose versions change under them, and
// readers of settled streams whose reads run on their own threads while a
// writer keeps requests queued on the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tests/base/rtl/exe/file_fixture.h"

using namespace file_test;

namespace {

// Four threads each write streams of their own file, ids 100 to 103, and read them back at once.
// Thread 0 also replaces stream 1, and in each round every thread reads stream 1 and checks that
// it is one whole version.
TEST(ArchiveThreadsTest, ConcurrentWritersAndReadersSeeWholeVersions) {
    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // Versions of the shared stream: every byte of version v is v.
    auto version = [](u32 v) { return Bytes(1000 + v * 37 % 5000, (u8)v); };
    // Version 0 has to be there before the threads start: a reader may come before thread 0's
    // first rewrite, and an empty read counts as a failure.
    WriteById(archive, 1, 0, version(0));

    constexpr u32 THREADS = 4, ROUNDS = 40;
    std::atomic<u32> failures{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t + 1);
            for (u32 round = 0; round < ROUNDS; ++round) {
                u32 own = 100 + t;
                Bytes data = MakeData(rng, rng() % 20000, round & 1);
                WriteById(archive, own, (u8)round, data);
                if (ReadById(archive, own, (u8)round) != data)
                    ++failures;
                // One writer alone keeps the versions in order, so the last one is known: round 39
                // writes version 40.
                if (t == 0)
                    WriteById(archive, 1, 0, version(round + 1));
                Bytes shared = ReadById(archive, 1, 0);
                // The first byte names the version, and the rest must agree with it in value and
                // length. Version 3, for instance, is 1111 bytes of value 3, so a mix of two
                // versions or a cut one fails.
                if (shared.empty() || shared != Bytes(shared.size(), shared[0]) ||
                    shared.size() != version(shared[0]).size())
                    ++failures;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    ArchiveClose(archive);
    WaitClosed(path);

    archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ReadById(archive, 1, 0), version(ROUNDS));
    for (u32 t = 0; t < THREADS; ++t) {
        for (u32 round = 0; round < ROUNDS; ++round)
            EXPECT_TRUE(FileExists(archive, 100 + t, (u8)round));
    }
    ArchiveClose(archive);
    WaitClosed(path);
}

TEST(ArchiveThreadsTest, ReadsOnTheReadersThreadsBesideQueuedWrites) {
    TempDir dir;
    std::u16string path = dir.Path("Vx.dat");
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    constexpr u32 SETTLED = 24, READERS = 3, ROUNDS = 60;
    std::vector<Bytes> settled;
    std::mt19937 rng(5);
    for (u32 i = 0; i < SETTLED; ++i) {
        settled.push_back(MakeData(rng, 2000 + rng() % 30000, i & 1));
        WriteById(archive, 1 + i, 0, settled.back());
    }
    // The 24 streams are committed before a reader starts, and neither they nor `settled` change
    // afterwards, so the readers can compare without a lock.
    ASSERT_EQ(ArchiveCommitWait(archive), 0u);

    std::atomic<u32> failures{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < READERS; ++t) {
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < ROUNDS; ++round) {
                // Readers start 7 streams apart, at 0, 7 and 14, and wrap after 23, so 60 rounds
                // take each of them over every stream at least twice.
                u32 i = (t * 7 + round) % SETTLED;
                // Starts true so that a read that never sets the flag counts as a failure.
                bool corrupt = true;
                if (ReadById(archive, 1 + i, 0, &corrupt) != settled[i] || corrupt)
                    ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        std::mt19937 writerRng(9);
        for (u32 round = 0; round < ROUNDS; ++round) {
            Bytes data = MakeData(writerRng, 1000 + writerRng() % 20000, round & 1);
            // Id 1000 lies outside the settled ids 1 to 24, so these rewrites queue requests
            // without changing what the readers expect.
            WriteById(archive, 1000, 0, data);
            if (ReadById(archive, 1000, 0) != data)
                ++failures;
        }
    });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    ArchiveClose(archive);
    WaitClosed(path);
}

} // namespace
