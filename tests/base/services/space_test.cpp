#include "base/services/space.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool AllZero(const void *data, u32 bytes) {
    const u8 *p = (const u8 *)data;
    for (u32 i = 0; i < bytes; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

TEST(SpaceTest, GivenBackBlockServesSmallerThenGrows) {
    CSpace pool;
    void *first = pool.Alloc(100, false);
    memset(first, 0xAB, 100);
    pool.Free(first);
    EXPECT_EQ(pool.ReleasedCount(), 1u);

    void *again = pool.Alloc(50, true);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(AllZero(again, 50));
    pool.Free(again);

    // A larger request grows the one kept block instead of adding another.
    void *grown = pool.Alloc(200, true);
    EXPECT_TRUE(AllZero(grown, 200));
    memset(grown, 0xCD, 200);
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.Free(grown);
    // The grown block keeps its new size and is found by its new pointer.
    EXPECT_EQ(pool.Alloc(200, false), grown);
    pool.Free(grown);
}

TEST(SpaceTest, LargestGivenBackBlockComesFirst) {
    CSpace pool;
    void *small = pool.Alloc(64, false);
    void *large = pool.Alloc(4096, false);
    void *middle = pool.Alloc(512, false);
    pool.Free(small);
    pool.Free(large);
    pool.Free(middle);
    EXPECT_EQ(pool.Alloc(16, false), large);
    EXPECT_EQ(pool.Alloc(16, false), middle);
    EXPECT_EQ(pool.Alloc(16, false), small);
    // Nothing given back: a new block.
    void *fresh = pool.Alloc(16, false);
    EXPECT_EQ(pool.BlockCount(), 4u);
    for (void *p : {small, large, middle, fresh})
        pool.Free(p);
    EXPECT_EQ(pool.ReleasedCount(), 4u);
}

TEST(SpaceTest, BlocksAboveKeepLimitAreFreed) {
    CSpace pool;
    void *kept = pool.Alloc(SPACE_KEEP_BYTES, false);
    pool.Free(kept);
    // Larger than the limit: never served from the queue, freed on return.
    void *big = pool.Alloc(SPACE_KEEP_BYTES + 1, true);
    EXPECT_NE(big, kept);
    EXPECT_TRUE(AllZero(big, SPACE_KEEP_BYTES + 1));
    EXPECT_EQ(pool.BlockCount(), 2u);
    pool.Free(big);
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_EQ(pool.ReleasedCount(), 1u);
    void *bigAgain = pool.Alloc(SPACE_KEEP_BYTES + 1, false);
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_EQ(pool.ReleasedCount(), 1u);
    pool.Free(bigAgain);
    // A request at the limit still reuses the kept block.
    EXPECT_EQ(pool.Alloc(SPACE_KEEP_BYTES, false), kept);
    pool.Free(kept);
}

TEST(SpaceTest, SharedPool) {
    void *a = SpaceAlloc(300, true);
    void *b = SpaceAlloc(70000, true);
    EXPECT_TRUE(AllZero(a, 300));
    EXPECT_TRUE(AllZero(b, 70000));
    SpaceFree(b);
    SpaceFree(a);
    void *c = SpaceAlloc(10, false);
    SpaceFree(c);
}

TEST(SpaceDeathTest, Preconditions) {
    EXPECT_EXIT(
        {
            CSpace pool;
            pool.Alloc(0, false);
        },
        testing::ExitedWithCode(1), "Assertion failed: bytes > 0,");
    EXPECT_EXIT(
        {
            CSpace pool;
            int local = 0;
            pool.Free(&local);
        },
        testing::ExitedWithCode(1), "Assertion failed: space,");
    // A block still in use when the pool goes away.
    EXPECT_EXIT(
        {
            CSpace pool;
            pool.Alloc(8, false);
        },
        testing::ExitedWithCode(1), "Assertion failed: spaceReleased,");
    // Giving a kept block back twice.
    EXPECT_EXIT(
        {
            CSpace pool;
            void *p = pool.Alloc(8, false);
            pool.Free(p);
            pool.Free(p);
        },
        testing::ExitedWithCode(1), "Assertion failed: !priority->IsLinked\\(\\),");
}

} // namespace
