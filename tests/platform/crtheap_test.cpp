// The runtime heap stand-in: sizes survive in-place resizing, moves keep the
// contents, and aligned blocks come back aligned and free like any other.
#include "platform/win32/crtheap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(CrtHeap, InPlaceShrinkReportsTheNewSize) {
    char *block = static_cast<char *>(CrtMalloc(100000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(_msize(block), 100000u);
    memset(block, 0x5A, 100000);
    EXPECT_EQ(_expand(block, 10), block);
    EXPECT_EQ(_msize(block), 10u);
    // Growing back into the block's own room stays in place.
    EXPECT_EQ(_expand(block, 50000), block);
    EXPECT_EQ(_msize(block), 50000u);
    // Far beyond the slack it cannot grow in place and stays untouched.
    EXPECT_EQ(_expand(block, 10000000), nullptr);
    EXPECT_EQ(_msize(block), 50000u);
    EXPECT_EQ(block[0], 0x5A);
    CrtFree(block);
}

TEST(CrtHeap, ReallocMovesKeepContentsAndNullFreesNothing) {
    char *block = static_cast<char *>(CrtRealloc(nullptr, 16));
    ASSERT_NE(block, nullptr);
    memcpy(block, "0123456789abcdef", 16);
    char *moved = static_cast<char *>(CrtRealloc(block, 1 << 20));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(memcmp(moved, "0123456789abcdef", 16), 0);
    EXPECT_EQ(_msize(moved), 1u << 20);
    CrtFree(moved);
    CrtFree(nullptr);
    EXPECT_EQ(_msize(nullptr), 0u);
}

TEST(CrtHeap, AlignedBlocksAreAlignedAndKeepTheirSize) {
    for (size_t alignment : {16u, 32u, 64u, 4096u}) {
        void *block = CrtMallocAligned(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        EXPECT_EQ(_msize(block), 100u);
        CrtFree(block);
    }
}
