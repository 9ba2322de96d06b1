#include "base/services/space.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Threads take and give back blocks of mixed sizes at once; each thread fills
// its blocks with its own pattern and checks it before giving them back, so a
// block handed to two users at the same time shows up as a broken pattern.
TEST(SpaceThreadsTest, ConcurrentUseKeepsBlocksPrivate) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    CSpace pool;
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            u8 pattern = (u8)(0x11 * (t + 1));
            for (int round = 0; round < ROUNDS; ++round) {
                u32 bytes = 16 + (u32)((round * 7919 + t * 104729) % 70000);
                u8 *held[2];
                for (u8 *&p : held) {
                    p = (u8 *)pool.Alloc(bytes, round & 1);
                    memset(p, pattern, bytes);
                }
                std::this_thread::yield();
                for (u8 *p : held) {
                    for (u32 i = 0; i < bytes; i += 61) {
                        if (p[i] != pattern) {
                            ++failures[t];
                            break;
                        }
                    }
                    pool.Free(p);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Kept blocks never outnumber those in use at once.
    EXPECT_LE(pool.BlockCount(), (u32)(2 * THREADS));
    EXPECT_EQ(pool.ReleasedCount(), pool.BlockCount());
}

} // namespace
