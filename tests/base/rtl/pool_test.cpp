/*
 * Checks a pool that hands out fixed-size elements from blocks of growing size, through PoolAlloc,
 * PoolFree, PoolDestroy and GrowthCount. Each test builds its own pool, so no state passes between
 * them. GrowthSequence drives the growth table by draining one block after another, and the other
 * tests look at addresses, reuse after freeing and the state after a destroy.
 */
#include "base/rtl/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Allocates until each new block appears and records its element count.
std::vector<u32> GrowthSequence(u32 elementSize, u32 blocks) {
    CPool pool;
    std::vector<u32> growth;
    u32 available = 0;
    for (u32 b = 0; b < blocks; ++b) {
        for (; available; --available)
            pool.PoolAlloc(elementSize, "Test");
        pool.PoolAlloc(elementSize, "Test");
        growth.push_back(pool.GrowthCount());
        // The allocation that opened the block already took one of its elements. A block of 1, as
        // with 300-byte elements, therefore leaves 0, and the next pass goes straight on to a new
        // block.
        available = pool.GrowthCount() - 1;
    }
    return growth;
}

TEST(PoolTest, GrowthRule) {
    struct Case {
        u32 elementSize;
        std::vector<u32> growth;
    } cases[] = {
        {1, {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 32768}},
        {100, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {8, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},
        {300, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GrowthSequence(c.elementSize, (u32)c.growth.size()), c.growth)
            << "element size " << c.elementSize;
}

TEST(PoolTest, HandsOutFromTheHighestAddressDown) {
    CPool pool;
    std::vector<u8 *> got;
    for (u32 i = 0; i < 16; ++i)
        got.push_back((u8 *)pool.PoolAlloc(16, "Test"));
    ASSERT_EQ(pool.GrowthCount(), 16u);
    // The fixed distance holds only inside one block, which is why the count of 16 is asserted
    // first: all 16 elements then come from the first block.
    for (u32 i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i - 1] - got[i], 16);
}

TEST(PoolTest, ElementsAreDistinctWritableAndReused) {
    // Elements smaller than a pointer still hold the free-list link.
    for (u32 size : {1u, 3u, 12u, 40u}) {
        CPool pool;
        std::vector<u8 *> got;
        std::set<u8 *> unique;
        for (u32 i = 0; i < 1000; ++i) {
            u8 *e = (u8 *)pool.PoolAlloc(size, "Test");
            memset(e, 0xA5, size);
            got.push_back(e);
            unique.insert(e);
        }
        EXPECT_EQ(unique.size(), got.size());
        // Only the even indices are freed. The odd ones stay allocated, so the last loop can show
        // that links written into freed neighbours did not spill over.
        for (u32 i = 0; i < got.size(); i += 2)
            pool.PoolFree(got[i]);
        // Freed elements come back last in, first out.
        for (u32 i = got.size() - 2 + (got.size() & 1); i < got.size(); i -= 2)
            EXPECT_EQ(pool.PoolAlloc(size, "Test"), got[i]);
        for (u32 i = 1; i < got.size(); i += 2)
            for (u32 b = 0; b < size; ++b)
                ASSERT_EQ(got[i][b], 0xA5);
    }
}

TEST(PoolTest, DestroyStartsOver) {
    CPool pool;
    for (u32 i = 0; i < 100; ++i)
        pool.PoolAlloc(24, "Test");
    // With 24-byte elements the blocks hold 10, 20, 40 and 80, so the 100th allocation lies in the
    // fourth.
    EXPECT_GT(pool.GrowthCount(), 10u);
    pool.PoolDestroy();
    EXPECT_EQ(pool.GrowthCount(), 0u);
    pool.PoolAlloc(24, "Test");
    EXPECT_EQ(pool.GrowthCount(), 10u);
}

} // namespace
