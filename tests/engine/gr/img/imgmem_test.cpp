/*
 * Pins the arithmetic of image level sizes and the layout of the single heap block that holds a
 * mip chain. The expected offsets spell that layout out: a table of level pointers ended by null,
 * an optional palette, then the levels from smallest to largest, each padded to four bytes. A cube
 * is a table of six pointers followed by six such blocks. Validation and resizing are tested
 * against the same layout, using blocks damaged on purpose or filled with marker values.
 */
#include "engine/gr/img/imgmem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"

namespace {

// Offsets below are slot counts times S, so they do not depend on the size of a pointer.
constexpr u32 S = IMG_MEM_SLOT_BYTES;

u32 Offset(void *const *bits, u32 level) {
    return (u32)((const u8 *)bits[level] - (const u8 *)bits);
}

// The counts follow the larger side rounded to a power of two: 5 counts as 4 and gives 3 levels,
// while 6, halfway, counts as 8 and gives 4. The chain of 6 x 2 is therefore 6 x 2, 3 x 1, 1 x 1
// and 1 x 1 again.
TEST(ImgCalc, LevelCount) {
    struct Case {
        ImgDims dims;
        u32 levels;
    } cases[] = {
        {{256, 64}, 9}, {{1, 1}, 1},  {{6, 2}, 4},  {{5, 5}, 3},  {{256, 256}, 9},
        {{3, 1}, 3},    {{1, 3}, 3},  {{2, 2}, 2},  {{7, 1}, 4},  {{4096, 1}, 13},
        {{0xFFFFFFFF, 1}, 33},        {{0x80000000, 5}, 32},      {{65535, 65535}, 17},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;
}

// Sizes count whole blocks: 5 x 3 in DXT5 is 2 x 1 blocks of 16 bytes, and 3 x 5 in 2 x 4 blocks
// pads to 4 x 8 texels, 32 bytes at 8 bits each. Sides stop at 1, so level 9 of a 256 x 256 DXT1
// image still takes one block.
TEST(ImgCalc, LevelSize) {
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {256, 256}, 9), 8u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {256, 256}, 0), 32768u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_RGB888, {8, 8}, 2), 12u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {1, 1}, 0), 16u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {5, 3}, 0), 32u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {6, 2}, 1), 12u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {6, 2}, 3), 4u);
    // A plain 32-bit shift by 40 is undefined in C++, so a level this far down needs its own
    // handling.
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {6, 2}, 40), 4u);
    EXPECT_EQ(ImgCalcLevelSize(24, {1, 1}, {3, 5}, 0), 45u);
    EXPECT_EQ(ImgCalcLevelSize(8, {2, 4}, {3, 5}, 0), 32u);
}

// A 65535 x 65535 DXT5 level is 2^32 bytes and a DXT1 level 2^31: neither is
// cut to 32 bits nor allocated.
TEST(ImgCalc, HugeLevelsAreExactAndRefused) {
    EXPECT_EQ(ImgCalcFormatLevelSize64(GR_FORMAT_DXT5, {65535, 65535}, 0), 0x100000000ull);
    EXPECT_EQ(ImgCalcFormatLevelSize64(GR_FORMAT_DXT1, {65535, 65535}, 0), 0x80000000ull);
    EXPECT_EQ(ImgCalcFormatLevelSize64(GR_FORMAT_ARGB8888, {0xFFFFFFFF, 0xFFFFFFFF}, 0), UINT64_MAX); // saturated
    EXPECT_EQ(ImgCalcFormatLevelSize64(GR_FORMAT_DXT5, {65535, 65535}, 1), 0x40000000ull);

    EXPECT_FALSE(ImgMemCanAlloc(GR_FORMAT_DXT5, {65535, 65535}, 1, false));
    EXPECT_FALSE(ImgMemCanAlloc(GR_FORMAT_DXT1, {65535, 65535}, 0, false));
    EXPECT_FALSE(ImgMemCanAlloc(GR_FORMAT_ARGB8888, {0xFFFFFFFF, 0xFFFFFFFF}, 0, false));
    // A zero side makes the predicate answer false, whereas ImgCalcLevelCount asserts on one.
    EXPECT_FALSE(ImgMemCanAlloc(GR_FORMAT_ARGB8888, {0, 4}, 0, false));
    // One such level is 2^29 bytes, which passes on its own below, but six faces come to 3 * 2^30
    // bytes and are refused.
    EXPECT_FALSE(ImgMemCanAllocCube(GR_FORMAT_ARGB8888, {16384, 8192}, 1));
    EXPECT_TRUE(ImgMemCanAlloc(GR_FORMAT_ARGB8888, {16384, 8192}, 1, false));
    EXPECT_TRUE(ImgMemCanAlloc(GR_FORMAT_DXT5, {4096, 4096}, 0, false));
    EXPECT_TRUE(ImgMemCanAllocCube(GR_FORMAT_DXT1, {1024, 1024}, 0));

    u32 slotBytes, paletteBytes, dataBytes;
    EXPECT_FALSE(ImgMemCalcLayout(8, {4, 4}, {65535, 65535}, 1, 12, false, &slotBytes, &paletteBytes, &dataBytes));
    EXPECT_TRUE(ImgMemCalcLayout(8, {4, 4}, {4096, 4096}, 13, 18, true, &slotBytes, &paletteBytes, &dataBytes));
    EXPECT_EQ(slotBytes, 18 * S);
    EXPECT_EQ(paletteBytes, 1024u);
}

// EXPECT_EXIT runs each call in a child process and matches the pattern against its stderr. The
// patterns quote the failed conditions, so rewording an assertion breaks these tests; parentheses
// are escaped because the pattern is a regular expression.
TEST(ImgCalcDeathTest, HugeLevelsAssert) {
    EXPECT_EXIT(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {65535, 65535}, 0), testing::ExitedWithCode(1),
                "bytes <= UINT32_MAX");
    EXPECT_EXIT(ImgMemAlloc(GR_FORMAT_DXT5, {65535, 65535}, 1, nullptr), testing::ExitedWithCode(1),
                "totalBytes < MAX_ALLOC");
    EXPECT_EXIT(ImgMemAllocCube(GR_FORMAT_ARGB8888, {16384, 8192}, 1), testing::ExitedWithCode(1),
                "totalBytes < MAX_ALLOC");
}

TEST(ImgCalcDeathTest, Arguments) {
    EXPECT_EXIT(ImgCalcLevelCount({0, 4}), testing::ExitedWithCode(1), "dims.x");
    EXPECT_EXIT(ImgCalcLevelCount({4, 0}), testing::ExitedWithCode(1), "dims.y");
    EXPECT_EXIT(ImgCalcLevelSize(32, {0, 1}, {4, 4}, 0), testing::ExitedWithCode(1), "multiple");
    EXPECT_EXIT(ImgCalcLevelSize(32, {1, 3}, {4, 4}, 0), testing::ExitedWithCode(1), "MathIsPow2\\(multiple\\)");
    EXPECT_EXIT(ImgCalcFormatLevelSize(GR_FORMATS, {4, 4}, 0), testing::ExitedWithCode(1), "format < GR_FORMATS");
}

TEST(ImgMem, LayoutOfSmallChain) {
    void **bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 3, nullptr);
    // The levels take 64, 16 and 4 bytes. Stored smallest first, they begin 0, 4 and 20 bytes
    // after the 12 slots and end at 84.
    EXPECT_EQ(Offset(bits, 2), 12 * S);
    EXPECT_EQ(Offset(bits, 1), 12 * S + 4);
    EXPECT_EQ(Offset(bits, 0), 12 * S + 20);
    EXPECT_EQ(MemSize(bits), 12 * S + 84);
    for (u32 n = 3; n < 12; ++n)
        EXPECT_EQ(bits[n], nullptr) << n;
    memset(bits[0], 0xAB, 64); // the whole level is ours to write
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {4, 4}, 3, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {4, 4}, 2, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {8, 4}, 3, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_RGB565, {4, 4}, 3, false));
    EXPECT_FALSE(ImgMemIsValid(nullptr, GR_FORMAT_ARGB8888, {4, 4}, 3, false));
    MEM_FREE(bits);
}

// The padding belongs to the block layout, not to the size functions: ImgCalcLevelSize is expected
// to return an unpadded 45 bytes for a 3 x 5 level of 24-bit texels.
TEST(ImgMem, LevelsAreFourByteAlignedAndSmallestFirst) {
    void **bits = ImgMemAlloc(GR_FORMAT_RGB888, {7, 3}, 0, nullptr);
    // 7x3, 3x1, 1x1, 1x1 of 3 bytes: 63, 9, 3, 3 bytes rounded to 64, 12, 4, 4.
    EXPECT_EQ(Offset(bits, 3), 12 * S);
    EXPECT_EQ(Offset(bits, 2), 12 * S + 4);
    EXPECT_EQ(Offset(bits, 1), 12 * S + 8);
    EXPECT_EQ(Offset(bits, 0), 12 * S + 20);
    EXPECT_EQ(MemSize(bits), 12 * S + 84);
    EXPECT_EQ(bits[4], nullptr);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_RGB888, {7, 3}, 0, false));
    MEM_FREE(bits);
}

TEST(ImgMem, PaletteLiesAfterTheTable) {
    // The nonzero start value proves that ImgMemAlloc writes this output in both cases: an address
    // for P8, null for L8.
    u32 *palette = (u32 *)1;
    void **bits = ImgMemAlloc(GR_FORMAT_P8, {2, 2}, 0, &palette);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ((u8 *)palette - (u8 *)bits, 12 * S);
    EXPECT_EQ(Offset(bits, 1), 12 * S + 1024);
    EXPECT_EQ(Offset(bits, 0), 12 * S + 1028);
    memset(palette, 0xFF, 1024);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_P8, {2, 2}, 0, true));
    // Without the palette the levels are expected 1024 bytes earlier, so the same block no longer
    // fits its description.
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_P8, {2, 2}, 0, false));
    MEM_FREE(bits);

    // A palette asked of a format without one: none, and no space for it.
    palette = (u32 *)1;
    bits = ImgMemAlloc(GR_FORMAT_L8, {2, 2}, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(bits, 1), 12 * S);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_L8, {2, 2}, 0, true));
    MEM_FREE(bits);

    // A paletted format without a palette pointer keeps its palette elsewhere.
    bits = ImgMemAlloc(GR_FORMAT_P8, {2, 2}, 0, nullptr);
    EXPECT_EQ(Offset(bits, 1), 12 * S);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_P8, {2, 2}, 0, false));
    MEM_FREE(bits);
}

TEST(ImgMem, LevelCountIsClampedToTheFullChain) {
    for (u32 levels : {0u, 1u, 4u, 99u}) {
        void **bits = ImgMemAlloc(GR_FORMAT_A8, {6, 2}, levels, nullptr);
        u32 expected = (levels == 0 || levels > 4) ? 4 : levels;
        u32 n = 0;
        // Relies on the null slot that follows the last level.
        while (bits[n])
            ++n;
        EXPECT_EQ(n, expected) << levels;
        // The unclamped count goes in here, so validation has to clamp it the way allocation does.
        EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_A8, {6, 2}, levels, false));
        MEM_FREE(bits);
    }
    void **one = ImgMemAlloc(GR_FORMAT_ARGB8888, {1, 1}, 0, nullptr);
    EXPECT_NE(one[0], nullptr);
    EXPECT_EQ(one[1], nullptr);
    MEM_FREE(one);

    // Long chains get levels + 5 slots.
    void **bits = ImgMemAlloc(GR_FORMAT_DXT1, {4096, 16}, 0, nullptr);
    // 4096 gives 13 levels, which 12 slots cannot hold, so the table takes 13 + 5 = 18 and the
    // smallest level starts right after it.
    EXPECT_EQ(Offset(bits, 12), 18 * S);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_DXT1, {4096, 16}, 0, false));
    MEM_FREE(bits);
}

// Copies a reference block into a heap block of `bytes`, moving its level
// pointers along.
void **CopyToHeapBlock(void **ref, u32 refBytes, u32 bytes) {
    // Level pointers are absolute addresses, so after the raw copy they still point into ref. The
    // loop rebuilds each one from its offset; slots past the chain stay null as copied.
    void **copy = (void **)MEM_ALLOC(bytes, MEM_FLAG_ZERO);
    memcpy(copy, ref, refBytes < bytes ? refBytes : bytes);
    for (u32 n = 0; ref[n]; ++n)
        copy[n] = (u8 *)copy + ((u8 *)ref[n] - (u8 *)ref);
    return copy;
}

TEST(ImgMem, ValidationAcceptsUpTo4096SpareBytes) {
    const ImgDims dims = {16, 8};
    void **ref = ImgMemAlloc(GR_FORMAT_RGB565, dims, 0, nullptr);
    u32 t = MemSize(ref);
    for (i32 extra : {-1, 0, 1, 4096, 4097}) {
        void **block = CopyToHeapBlock(ref, t, (u32)((i32)t + extra));
        // The expected answer uses the size the heap reports rather than the one requested, so the
        // test still holds if the heap rounds a request up.
        u32 size = MemSize(block);
        bool expected = size >= t && size <= t + 4096;
        EXPECT_EQ(ImgMemIsValid(block, GR_FORMAT_RGB565, dims, 0, false), expected) << extra;
        MEM_FREE(block);
    }

    // A stray pointer after the chain, or a level out of place, is refused.
    void **block = CopyToHeapBlock(ref, t, t);
    // A 16 x 8 chain has 5 levels and ends with null in slot 5. A check that stopped at that first
    // null would miss this pointer.
    block[7] = block;
    EXPECT_FALSE(ImgMemIsValid(block, GR_FORMAT_RGB565, dims, 0, false));
    block[7] = nullptr;
    block[0] = (u8 *)block[0] + 4;
    EXPECT_FALSE(ImgMemIsValid(block, GR_FORMAT_RGB565, dims, 0, false));
    block[0] = (u8 *)block[0] - 4;
    EXPECT_TRUE(ImgMemIsValid(block, GR_FORMAT_RGB565, dims, 0, false));
    // A smallest level that points before the block is refused, not followed.
    block[4] = (u8 *)block - 64;
    EXPECT_FALSE(ImgMemIsValid(block, GR_FORMAT_RGB565, dims, 0, false));
    MEM_FREE(block);
    MEM_FREE(ref);
}

TEST(ImgMem, CubeLayout) {
    const ImgDims dims = {8, 8};
    void ***cube = ImgMemAllocCube(GR_FORMAT_DXT5, dims, 0);
    // One face: 12 slots, levels 8x8 (64 bytes), 4x4, 2x2, 1x1 (16 each).
    u32 faceBytes = 12 * S + 64 + 3 * 16;
    // Each face carries its own 12-slot table, and the cube's six face pointers come in front of
    // all of them.
    EXPECT_EQ(MemSize(cube), 6 * faceBytes + 6 * S);
    for (u32 k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        void **face = cube[k];
        EXPECT_EQ((u8 *)face - (u8 *)cube, 6 * S + k * faceBytes);
        EXPECT_EQ(Offset(face, 3), 12 * S);
        EXPECT_EQ(Offset(face, 0), 12 * S + 48);
        EXPECT_EQ(face[4], nullptr);
        memset(face[0], k, 64);
    }
    EXPECT_TRUE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, dims, 0));
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT1, dims, 0));
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, dims, 3));
    void **saved = cube[3];
    cube[3] = cube[2];
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, dims, 0));
    cube[3] = saved;
    // Damages a smaller level of the last face, which a check of the first face or of the largest
    // levels would miss. It needs no repair: the cube is one block, and MEM_FREE takes its start
    // address.
    cube[5][2] = cube[5][1];
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, dims, 0));
    EXPECT_FALSE(ImgMemIsValidCube(nullptr, GR_FORMAT_DXT5, dims, 0));
    MEM_FREE(cube);
}

// Faces whose size is not a multiple of the pointer size still start on a
// pointer boundary, so every face's level table is aligned.
TEST(ImgMem, CubeFacesStayPointerAligned) {
    // The levels of an 8 x 8 ARGB 8888 face take 256 + 64 + 16 + 4 = 340 bytes, which is no
    // multiple of 8. With 8-byte pointers the second face would start misaligned unless the first
    // were padded.
    const ImgDims dims = {8, 8};
    void ***cube = ImgMemAllocCube(GR_FORMAT_ARGB8888, dims, 0);
    for (u32 k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ((unsigned_ptr)cube[k] % sizeof(void *), 0u);
        memset(cube[k][0], k, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, 0));
    }
    EXPECT_TRUE(ImgMemIsValidCube(cube, GR_FORMAT_ARGB8888, dims, 0));
    MEM_FREE(cube);
}

// Level n is filled with seed + n, so after a resize the bytes tell which old level ended up
// where.
void FillLevels(void **bits, u32 format, const ImgDims &dims, u32 levels, u8 seed) {
    for (u32 n = 0; n < levels; ++n)
        memset(bits[n], seed + n, ImgCalcFormatLevelSize(format, dims, n));
}

bool LevelHolds(void *level, u32 bytes, u8 value) {
    for (u32 i = 0; i < bytes; ++i) {
        if (((u8 *)level)[i] != value)
            return false;
    }
    return true;
}

TEST(ImgMem, ResizeGrowsAtTheLargeEnd) {
    void **bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 3, nullptr);
    FillLevels(bits, GR_FORMAT_ARGB8888, {4, 4}, 3, 0x10);
    // Levels keep their place counted from the small end: the old 4 x 4 level 0 becomes level 1,
    // and a new 8 x 8 level appears in front. The returned pointer replaces bits because the block
    // may have moved.
    bits = ImgMemResize(bits, GR_FORMAT_ARGB8888, {8, 8}, 4);
    ASSERT_TRUE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {8, 8}, 4, false));
    EXPECT_TRUE(LevelHolds(bits[1], 64, 0x10));
    EXPECT_TRUE(LevelHolds(bits[2], 16, 0x11));
    EXPECT_TRUE(LevelHolds(bits[3], 4, 0x12));
    EXPECT_EQ(bits[4], nullptr);
    memset(bits[0], 0x7F, 256);

    // Unchanged count: the same block.
    void **same = ImgMemResize(bits, GR_FORMAT_ARGB8888, {8, 8}, 0);
    EXPECT_EQ(same, bits);
    MEM_FREE(same);
}

TEST(ImgMem, ResizeShrinksAtTheLargeEnd) {
    void **bits = ImgMemAlloc(GR_FORMAT_DXT1, {16, 16}, 0, nullptr);
    FillLevels(bits, GR_FORMAT_DXT1, {16, 16}, 5, 0x20);
    // Drops the 16 x 16 and 8 x 8 levels, so old levels 2 to 4, filled with 0x22 to 0x24, become
    // levels 0 to 2.
    bits = ImgMemResize(bits, GR_FORMAT_DXT1, {4, 4}, 3);
    ASSERT_TRUE(ImgMemIsValid(bits, GR_FORMAT_DXT1, {4, 4}, 3, false));
    EXPECT_EQ(Offset(bits, 2), 12 * S);
    EXPECT_TRUE(LevelHolds(bits[0], 8, 0x22));
    EXPECT_TRUE(LevelHolds(bits[1], 8, 0x23));
    EXPECT_TRUE(LevelHolds(bits[2], 8, 0x24));
    EXPECT_EQ(bits[3], nullptr);

    // And back up: the kept levels move to the end of the longer chain.
    bits = ImgMemResize(bits, GR_FORMAT_DXT1, {32, 32}, 0);
    ASSERT_TRUE(ImgMemIsValid(bits, GR_FORMAT_DXT1, {32, 32}, 0, false));
    EXPECT_TRUE(LevelHolds(bits[3], 8, 0x22));
    EXPECT_TRUE(LevelHolds(bits[5], 8, 0x24));
    MEM_FREE(bits);
}

// A chain longer than the old table can hold takes a new block.
TEST(ImgMem, ResizeBeyondTheTableCopies) {
    void **bits = ImgMemAlloc(GR_FORMAT_L8, {1, 1}, 0, nullptr);
    *(u8 *)bits[0] = 0x5C;
    bits = ImgMemResize(bits, GR_FORMAT_L8, {4096, 4096}, 0);
    ASSERT_TRUE(ImgMemIsValid(bits, GR_FORMAT_L8, {4096, 4096}, 0, false));
    // 4096 x 4096 has 13 levels, so the single old texel has to turn up as level 12.
    EXPECT_EQ(*(u8 *)bits[12], 0x5C);
    EXPECT_EQ(Offset(bits, 12), 18 * S);
    MEM_FREE(bits);
}

TEST(ImgMemDeathTest, Arguments) {
    EXPECT_EXIT(ImgMemAlloc(GR_FORMATS, {4, 4}, 0, nullptr), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgMemAllocBlocks(32, {3, 1}, {4, 4}, 0, nullptr), testing::ExitedWithCode(1),
                "MathIsPow2\\(blockSize.x\\)");
    EXPECT_EXIT(ImgMemAllocBlocks(32, {1, 0}, {4, 4}, 0, nullptr), testing::ExitedWithCode(1),
                "MathIsPow2\\(blockSize.y\\)");
    EXPECT_EXIT(ImgMemAllocCube(GR_FORMAT_P8, {4, 4}, 0), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    // The null block shows that the format is checked before the block is read.
    EXPECT_EXIT(ImgMemResize(nullptr, GR_FORMAT_P8, {4, 4}, 0), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgMemIsValid(nullptr, GR_FORMATS, {4, 4}, 0, false), testing::ExitedWithCode(1),
                "format < GR_FORMATS");
    u32 a, b, c;
    // Twelve levels in twelve slots would leave no room for the null that ends the table.
    EXPECT_EXIT(ImgMemCalcLayout(32, {1, 1}, {4, 4}, 12, 12, false, &a, &b, &c), testing::ExitedWithCode(1),
                "levelSlots > levels");
    void *empty[12] = {};
    EXPECT_EXIT(ImgMemResize(empty, GR_FORMAT_ARGB8888, {4, 4}, 0), testing::ExitedWithCode(1), "prevLevels");
}

} // namespace
