// The program's heap.
#include "base/os/win32/exe/exeheap.h"
#include "tests/support/sanitizer.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace {

bool AllZero(const void *block, u32 bytes) {
    const u8 *p = static_cast<const u8 *>(block);
    for (u32 i = 0; i < bytes; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

TEST(Heap, SizeLimit) {
    EXPECT_EXIT(MEM_ALLOC(0x7FFFFFFF, 0), testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    void *block = MEM_ALLOC(16, 0);
    EXPECT_EXIT(MEM_REALLOC(block, MAX_ALLOC, 0), testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    MEM_FREE(block);
    // The C++ allocation path checks the full size before it narrows.
    volatile size_t huge = size_t(1) << 32 | 16;
    EXPECT_EXIT(operator delete(operator new(huge)), testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
}

// Makes the largest accepted request fail for real in a death-test child:
// through the sanitizer's allocator limit in sanitised builds, through the
// address-space limit otherwise.
TEST(Heap, OutOfMemoryNamesTheCaller) {
#if VX_TEST_ASAN
    const char *old = getenv("ASAN_OPTIONS");
    std::string saved = old ? old : "";
    std::string options = saved + (saved.empty() ? "" : ":") +
                          "allocator_may_return_null=1:max_allocation_size_mb=1024";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    EXPECT_EXIT(MemAlloc(0x7FFFFFFE, 0, "caller/file.cpp", 4321), testing::ExitedWithCode(1),
                "Out of memory, file caller/file.cpp, line 4321");
    if (old)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
#else
    auto failing = [] {
        rlimit limit{size_t(1) << 30, size_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
        MemAlloc(0x7FFFFFFE, 0, "caller/file.cpp", 4321);
    };
    EXPECT_EXIT(failing(), testing::ExitedWithCode(1), "Out of memory, file caller/file.cpp, line 4321");
#endif
}

TEST(Heap, ZeroFill) {
    for (u32 bytes : {0u, 1u, 17u, 4096u, 100000u}) {
        SCOPED_TRACE(bytes);
        void *block = MEM_REALLOC(nullptr, bytes, MEM_FLAG_ZERO);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(MemSize(block), bytes);
        EXPECT_TRUE(AllZero(block, bytes));
        MEM_FREE(block);
        block = MEM_ALLOC(bytes, MEM_FLAG_ZERO);
        EXPECT_TRUE(AllZero(block, bytes));
        MEM_FREE(block);
    }
}

TEST(Heap, ZeroBytesGiveValidBlocks) {
    void *a = MEM_ALLOC(0, 0);
    void *b = MEM_ALLOC(0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Shrinking to nothing keeps a block rather than freeing it.
    void *c = MEM_REALLOC(MEM_ALLOC(32, 0), 0, 0);
    EXPECT_NE(c, nullptr);
    MEM_FREE(a);
    MEM_FREE(b);
    MEM_FREE(c);
}

TEST(Heap, InPlaceNeverMoves) {
    u8 *block = static_cast<u8 *>(MEM_ALLOC(100, 0));
    memset(block, 0xAB, 100);
    u32 usable = MemSize(block);
    ASSERT_GE(usable, 100u);

    // The host allocator may leave a little slack after the block, so the
    // refusals ask for far more than it could hold.
    struct Case {
        u32 bytes;
        bool same; // true: the same block, false: null
    } cases[] = {{50, true}, {usable, true}, {usable + 4096, false}, {1000000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        void *result = MEM_REALLOC(block, c.bytes, MEM_FLAG_IN_PLACE);
        EXPECT_EQ(result, c.same ? block : nullptr);
        // The block is untouched either way.
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(block[i], 0xAB);
    }
    MEM_FREE(block);
}

TEST(Heap, ReallocKeepsContents) {
    u8 *block = static_cast<u8 *>(MEM_ALLOC(64, 0));
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<u8>(i);
    block = static_cast<u8 *>(MEM_REALLOC(block, 1 << 20, MEM_FLAG_ZERO));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], i);
    MEM_FREE(block);
}

TEST(Heap, DupAndFreeNull) {
    const char text[] = "duplicate me";
    char *copy = static_cast<char *>(MEM_DUP(text, sizeof(text), 0));
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    MEM_FREE(copy);
    MEM_FREE(nullptr);
}

TEST(Heap, SystemStatusInMiB) {
    u32 status[7];
    MemGetSystemStatus(status);
    EXPECT_GT(status[0], 0u);
    EXPECT_LE(status[1], status[0]);
    EXPECT_LE(status[3], status[2]);
    EXPECT_LE(status[5], status[4]);
    EXPECT_LE(status[6], 100u);
}

} // namespace
