/*
 * Checks that images written by ImgDdsWrite load back unchanged and that damaged headers are
 * refused. RandomImage fills an image, WriteFile or CubeFile turns it into file bytes, and Le32
 * and PutLe32 read or patch header fields by byte offset before ImgDdsProbe, ImgDdsLoad or
 * ImgDdsLoadCube sees them. Offsets count from the magic at byte 0, so the usual 124-byte header
 * ends at 128, where the level data starts. Content comes from fixed seeds, so a failure repeats
 * on the next run. An image block, cube or not, is released with a single MemFree.
 */
#include "engine/gr/img/imgdds.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace imgdds_test {

namespace {

// Xorshift generator. The seed must not be 0, because shifting and xoring 0 gives 0 forever.
struct Rng {
    u32 state;
    u32 Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Copies bytes instead of casting the pointer, so `offset` needs no alignment. There is no bounds
// check: offset + 4 must not exceed file.m_count.
u32 Le32(const CArray<u8> &file, u32 offset) {
    u32 v;
    memcpy(&v, file.m_data + offset, 4);
    return v;
}

// Overwrites four bytes in place and does not grow the array, so the caller must make sure the
// field exists first.
void PutLe32(CArray<u8> &file, u32 offset, u32 value) {
    memcpy(file.m_data + offset, &value, 4);
}

// A random image of `levels` levels in a full-chain block.
void **RandomImage(u32 format, const ImgDims &dims, u32 levels, Rng &rng) {
    // A level count of 0 asks for the whole chain, so levels from `levels` onward have memory but
    // stay unfilled. `levels` must not exceed the chain length, or bits[level] would run past the
    // level pointers. The caller owns the block.
    void **bits = ImgMemAlloc(format, dims, 0, nullptr);
    for (u32 level = 0; level < levels; ++level) {
        u8 *p = (u8 *)bits[level];
        for (u32 i = 0; i < ImgCalcFormatLevelSize(format, dims, level); ++i)
            p[i] = (u8)rng.Next();
    }
    return bits;
}

// Sums the levels with no padding between them. DXT1 at 16 x 8 with four levels gives 64 + 16 + 8
// + 8 = 96, since the 4 x 2 and 2 x 1 levels still take one whole 8-byte block each.
u64 LevelsSize(u32 format, const ImgDims &dims, u32 levels) {
    u64 total = 0;
    for (u32 level = 0; level < levels; ++level)
        total += ImgCalcFormatLevelSize(format, dims, level);
    return total;
}

// Every format the writer handles reads back as itself with its levels.
TEST(ImgDds, RoundTripEveryFormat) {
    const u32 formats[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                           GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_RGB555,   GR_FORMAT_AL88,
                           GR_FORMAT_AL44,     GR_FORMAT_AL8,      GR_FORMAT_L8,       GR_FORMAT_A8,
                           GR_FORMAT_VU88,     GR_FORMAT_DXT1,     GR_FORMAT_DXT2,     GR_FORMAT_DXT3,
                           GR_FORMAT_DXT4,     GR_FORMAT_DXT5,     GR_FORMAT_DXTA,     GR_FORMAT_DXTL,
                           GR_FORMAT_DXTN};
    Rng rng{99};
    for (u32 format : formats) {
        // The full chain of 16 x 8 has five levels, so 4 tests a chain that stops early.
        for (u32 levels : {1u, 4u}) {
            ImgDims dims = {16, 8};
            void **bits = RandomImage(format, dims, levels, rng);
            CArray<u8> file;
            ASSERT_EQ(ImgDdsWrite(bits, nullptr, format, dims, levels, &file), 1u) << format;
            // 128 is the 4-byte magic plus the 124-byte header.
            EXPECT_EQ(file.m_count, 128u + LevelsSize(format, dims, levels));
            u32 readFormat, readLevels;
            ImgDims readDims;
            void **read = ImgDdsLoad(file.m_data, file.m_count, &readFormat, &readDims, &readLevels, nullptr);
            ASSERT_TRUE(read) << format;
            EXPECT_EQ(readFormat, format) << ImgFmtGetBitsPerPixel(format);
            EXPECT_EQ(readDims.x, 16u);
            EXPECT_EQ(readDims.y, 8u);
            EXPECT_EQ(readLevels, levels);
            for (u32 level = 0; level < levels; ++level)
                EXPECT_EQ(memcmp(read[level], bits[level], ImgCalcFormatLevelSize(format, dims, level)), 0)
                    << format << " level " << level;
            MemFree(read);
            MemFree(bits);
        }
    }
}

// Compares raw header fields with literal values, because a mistake shared by writer and loader
// would cancel out in a round trip.
TEST(ImgDds, HeaderOfOneLevelXrgb) {
    Rng rng{1};
    void **bits = RandomImage(GR_FORMAT_XRGB8888, {8, 2}, 1, rng);
    CArray<u8> file;
    ASSERT_EQ(ImgDdsWrite(bits, nullptr, GR_FORMAT_XRGB8888, {8, 2}, 1, &file), 1u);
    MemFree(bits);
    // Height comes before width, so 2 is at offset 12 and 8 at 16. The 32 at offset 20 is the row
    // pitch, 8 texels of 4 bytes. The flags 0x100F are caps 1, height 2, width 4, pitch 8 and
    // pixel format 0x1000.
    const struct {
        u32 offset, value;
    } fields[] = {
        {0, DDS_MAGIC}, {4, 124},        {8, 0x100F},      {12, 2},        {16, 8},     {20, 32},
        {24, 0},        {28, 0},         {76, 32},         {80, 0x40},     {84, 0},     {88, 32},
        {92, 0xFF0000}, {96, 0xFF00},    {100, 0xFF},      {104, 0},       {108, 0x1000}, {112, 0},
    };
    for (const auto &f : fields)
        EXPECT_EQ(Le32(file, f.offset), f.value) << "offset " << f.offset;
    // The eleven reserved words between the level count and the pixel format must be zero.
    for (u32 offset = 32; offset < 76; offset += 4)
        EXPECT_EQ(Le32(file, offset), 0u);

    // Several compressed levels.
    void **dxt = RandomImage(GR_FORMAT_DXT5, {16, 16}, 3, rng);
    // `file` still holds the first image here, so the checks below also need the writer to replace
    // old contents rather than append.
    ASSERT_EQ(ImgDdsWrite(dxt, nullptr, GR_FORMAT_DXT5, {16, 16}, 3, &file), 1u);
    MemFree(dxt);
    // Compared with the uncompressed header, the pitch bit 8 gives way to the linear size bit
    // 0x80000, and 0x20000 marks the level count as valid.
    EXPECT_EQ(Le32(file, 8), 0x1007u | 0x80000u | 0x20000u);
    // The linear size covers the top level alone: 4 x 4 blocks of 16 bytes.
    EXPECT_EQ(Le32(file, 20), 256u);
    EXPECT_EQ(Le32(file, 28), 3u);
    EXPECT_EQ(memcmp(file.m_data + 84, "DXT5", 4), 0);
    EXPECT_EQ(Le32(file, 80), 0x4u);
    // Texture 0x1000 plus the mip-map bit 0x400000 and the complex bit 0x8, which go with more
    // than one level.
    EXPECT_EQ(Le32(file, 108), 0x401008u);

    // Paletted images are not written.
    void **p8 = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 1, nullptr);
    EXPECT_EQ(ImgDdsWrite(p8, nullptr, GR_FORMAT_P8, {4, 4}, 1, &file), 0u);
    MemFree(p8);
}

// Returns a file that owns its bytes, so the source image can be freed here. The write result is
// not checked; callers must pass a format the writer handles and no more levels than the chain
// has.
CArray<u8> WriteFile(u32 format, const ImgDims &dims, u32 levels, u32 seed) {
    Rng rng{seed};
    void **bits = RandomImage(format, dims, levels, rng);
    CArray<u8> file;
    ImgDdsWrite(bits, nullptr, format, dims, levels, &file);
    MemFree(bits);
    return file;
}

// The level count is lowered to the levels the data holds and capped at the
// full chain.
TEST(ImgDds, LevelFitting) {
    // `levelsInData` levels are really written and followed by `extraBytes`, while the header
    // claims `mipCount`. In the 15-byte row, level 3 of 64 x 64 is 8 x 8 and needs 64 bytes, so
    // the count stays at 3.
    struct Case {
        ImgDims dims;
        u32 mipCount;
        u32 levelsInData;
        u32 extraBytes;
        u32 expected;
    } cases[] = {
        {{64, 64}, 10, 6, 0, 6},
        {{256, 256}, 12, 9, 0, 9},
        {{256, 256}, 12, 9, 3 * 16, 9}, // room for three more 1 x 1 blocks: still the chain
        {{64, 64}, 7, 7, 0, 7},
        {{64, 64}, 7, 3, 15, 3},
        {{64, 64}, 0xFFFFFFFF, 7, 0, 7},
    };
    for (const Case &c : cases) {
        CArray<u8> file = WriteFile(GR_FORMAT_DXT3, c.dims, c.levelsInData, 5);
        ArrayAddCount(file, c.extraBytes);
        PutLe32(file, 28, c.mipCount);
        PutLe32(file, 8, Le32(file, 8) | 0x20000);
        u32 format, levels, kind;
        ImgDims dims;
        ASSERT_EQ(ImgDdsProbe(file.m_data, file.m_count, &format, &dims, &levels, &kind), 1u);
        EXPECT_EQ(levels, c.expected) << c.dims.x << " " << c.mipCount;
        EXPECT_EQ(kind, (u32)DDS_KIND_TEXTURE);
    }
    // Without the mip-map count flag the count field is ignored.
    CArray<u8> file = WriteFile(GR_FORMAT_DXT1, {8, 8}, 1, 6);
    // A single-level file is written without flag 0x20000, so this patches the count and leaves
    // the flag clear.
    PutLe32(file, 28, 4);
    u32 format, levels, kind;
    ImgDims dims;
    ASSERT_EQ(ImgDdsProbe(file.m_data, file.m_count, &format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(levels, 1u);
}

// A cube file: the writer's header with the cube caps and six faces of data.
CArray<u8> CubeFile(u32 format, const ImgDims &dims, u32 levels, void ***faces) {
    CArray<u8> file;
    // The writer supplies the header and face 0. The other faces follow, each with its whole chain
    // before the next face begins.
    ImgDdsWrite(faces[0], nullptr, format, dims, levels, &file);
    for (u32 face = 1; face < 6; ++face)
        for (u32 level = 0; level < levels; ++level)
            ArrayAddRange(file, (const u8 *)faces[face][level], ImgCalcFormatLevelSize(format, dims, level));
    // 0x200 marks a cube and 0xFC00 holds the six face bits, 0x400 to 0x8000.
    PutLe32(file, 112, 0x200 | 0xFC00);
    return file;
}

TEST(ImgDds, CubeMapsRoundTripAndNeedAllSixFaces) {
    // (A DXT5 8 x 8 face keeps the faces of a cube block pointer-aligned.)
    const ImgDims dims = {8, 8};
    void ***faces = ImgMemAllocCube(GR_FORMAT_DXT5, dims, 0);
    Rng rng{31};
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 4; ++level)
            for (u32 i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, level); ++i)
                ((u8 *)faces[face][level])[i] = (u8)rng.Next();
    CArray<u8> file = CubeFile(GR_FORMAT_DXT5, dims, 4, faces);

    u32 format, levels, kind;
    ImgDims readDims;
    ASSERT_EQ(ImgDdsProbe(file.m_data, file.m_count, &format, &readDims, &levels, &kind), 1u);
    EXPECT_EQ(kind, (u32)DDS_KIND_CUBE);
    EXPECT_EQ(levels, 4u);
    void ***read = ImgDdsLoadCube(file.m_data, file.m_count, &format, &readDims, &levels);
    ASSERT_TRUE(read);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 4; ++level)
            EXPECT_EQ(memcmp(read[face][level], faces[face][level],
                             ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, level)),
                      0)
                << face << " " << level;
    MemFree(read);

    // Data for all six faces of only the top levels: the count drops to what
    // every face holds, not what the first face holds.
    CArray<u8> twoLevels = CubeFile(GR_FORMAT_DXT5, dims, 2, faces);
    PutLe32(twoLevels, 28, 4);
    PutLe32(twoLevels, 8, Le32(twoLevels, 8) | 0x20000);
    // Two levels take 64 + 16 = 80 bytes a face, so the data is 6 * 80 + 32 = 512 bytes. Three
    // levels on every face would need 6 * 96 = 576.
    ArrayAddCount(twoLevels, 2 * 16); // enough for face 0's levels 2 and 3 alone
    ASSERT_EQ(ImgDdsProbe(twoLevels.m_data, twoLevels.m_count, &format, &readDims, &levels, &kind), 1u);
    EXPECT_EQ(levels, 2u);
    read = ImgDdsLoadCube(twoLevels.m_data, twoLevels.m_count, &format, &readDims, &levels);
    ASSERT_TRUE(read);
    // The last face shows that the face stride follows the lowered count: its level 1 starts at
    // 128 + 5 * 80 + 64 = 592. A stride for four levels would land elsewhere.
    EXPECT_EQ(memcmp(read[5][1], faces[5][1], 16), 0);
    MemFree(read);

    // One face of data under a cube header is refused.
    CArray<u8> oneFace;
    ImgDdsWrite(faces[0], nullptr, GR_FORMAT_DXT5, dims, 4, &oneFace);
    // Same caps as in CubeFile. The 112 bytes present cannot hold even the top level of six faces,
    // 6 * 64 = 384.
    PutLe32(oneFace, 112, 0xFE00);
    EXPECT_EQ(ImgDdsProbe(oneFace.m_data, oneFace.m_count, &format, &readDims, &levels, &kind), 0u);
    EXPECT_EQ(ImgDdsLoadCube(oneFace.m_data, oneFace.m_count, &format, &readDims, &levels), nullptr);

    // Some faces only.
    PutLe32(file, 112, 0x200 | 0x0400 | 0x1000);
    EXPECT_EQ(ImgDdsProbe(file.m_data, file.m_count, &format, &readDims, &levels, &kind), 0u);
    // A plain texture is not a cube; a volume is read as its first slice.
    CArray<u8> plain = WriteFile(GR_FORMAT_DXT1, dims, 1, 2);
    EXPECT_EQ(ImgDdsLoadCube(plain.m_data, plain.m_count, &format, &readDims, &levels), nullptr);
    PutLe32(plain, 112, 0x200000);
    ASSERT_EQ(ImgDdsProbe(plain.m_data, plain.m_count, &format, &readDims, &levels, &kind), 1u);
    EXPECT_EQ(kind, (u32)DDS_KIND_VOLUME);
    MemFree(faces);
}

TEST(ImgDds, MalformedHeadersAreRefused) {
    CArray<u8> valid = WriteFile(GR_FORMAT_ARGB8888, {4, 4}, 1, 3);
    // Each row changes one thing in a valid file of 128 + 64 = 192 bytes. In the wrapping row, 4 +
    // 0xFFFFFFF0 + 64 comes to 52 in 32 bits, which would pass a size check done in that width.
    struct Case {
        const char *name;
        u32 offset; // where to write `value`, or ~0u to cut the file to `value` bytes
        u32 value;
    } cases[] = {
        {"127 bytes", ~0u, 127},
        {"magic", 0, 0x20534445},
        {"header size 121", 4, 121},
        {"header size 119", 4, 119},
        {"header size past the end", 4, 1000},
        {"header size wraps 32 bits", 4, 0xFFFFFFF0},
        {"no pixel format flag", 8, 0x0007},
        {"no width flag", 8, 0x1003},
        {"mip count flag with count 0", 8, 0x21007},
        {"pixel format size 31", 76, 31},
        {"FourCC without its flag", 84, 0x31545844},
        {"FourCC flag without FourCC", 80, 0x4},
        {"unknown FourCC", 80, 0x4}, // FourCC set below
        {"bump with wrong masks", 80, 0x80000},
        {"unknown masks", 92, 0x00FF00FF},
        {"width 0", 16, 0},
        {"height 0", 12, 0},
        {"width above the cap", 16, 16385},
        {"height 2^31", 12, 0x80000000},
        {"data cut short", ~0u, 128 + 63},
    };
    for (const Case &c : cases) {
        CArray<u8> file;
        ArrayAssign(file, valid.m_data, valid.m_count);
        if (c.offset == ~0u)
            ArrayTruncate(file, c.value);
        else
            PutLe32(file, c.offset, c.value);
        // This case needs a second patch, which the one-field table cannot express: the flag from
        // the row plus a FourCC reading "DXT6".
        if (!strcmp(c.name, "unknown FourCC"))
            PutLe32(file, 84, 0x36545844);
        u32 format, levels, kind;
        ImgDims dims;
        EXPECT_EQ(ImgDdsProbe(file.m_data, file.m_count, &format, &dims, &levels, &kind), 0u) << c.name;
        EXPECT_EQ(ImgDdsLoad(file.m_data, file.m_count, &format, &dims, &levels, nullptr), nullptr) << c.name;
    }
    // Header size 120 and above 124 move the level data.
    for (u32 headerSize : {120u, 124u, 200u}) {
        CArray<u8> file;
        ArrayAssign(file, valid.m_data, 128);
        PutLe32(file, 4, headerSize);
        // Level data must start at 4 + headerSize: byte 124, 128 or 204. Size 120 drops the last
        // four header bytes; size 200 adds 76.
        ArraySetCount(file, 4 + headerSize);
        for (u32 i = 0; i < 64; ++i)
            ArrayAdd(file, (u8)i);
        u32 format, levels;
        ImgDims dims;
        void **bits = ImgDdsLoad(file.m_data, file.m_count, &format, &dims, &levels, nullptr);
        ASSERT_TRUE(bits) << headerSize;
        // The bytes count up from 0, so data read from four bytes too far would begin with 4.
        // Checking the first and last byte fixes both ends.
        EXPECT_EQ(((u8 *)bits[0])[0], 0u);
        EXPECT_EQ(((u8 *)bits[0])[63], 63u);
        MemFree(bits);
    }
}

TEST(ImgDdsDeathTest, DecodeWithPalette) {
    CArray<u8> file = WriteFile(GR_FORMAT_ARGB8888, {4, 4}, 1, 3);
    void **bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    u32 palette[256];
    // The statement runs in a child process, so `bits` is still valid in this one and must be
    // freed. The palette stays unset, as passing a non-null pointer is enough to trip the
    // assertion.
    EXPECT_EXIT(ImgDdsDecode(file.m_data, file.m_count, GR_FORMAT_ARGB8888, {4, 4}, 1, bits, palette),
                testing::ExitedWithCode(1), "!palette");
    MemFree(bits);
}

// Random damage to valid files: loading stays inside its buffers and an
// accepted file yields a complete block.
TEST(ImgDds, MutatedFilesNeverCrash) {
    Rng rng{777};
    const ImgDims dims = {8, 8};
    // The faces are not filled, since this test looks at the structure of what is loaded and not
    // at texel values.
    void ***faces = ImgMemAllocCube(GR_FORMAT_DXT1, dims, 0);
    CArray<u8> bases[3];
    bases[0] = WriteFile(GR_FORMAT_DXT5, {16, 8}, 5, 1);
    bases[1] = WriteFile(GR_FORMAT_RGB565, {8, 8}, 4, 2);
    bases[2] = CubeFile(GR_FORMAT_DXT1, dims, 4, faces);
    MemFree(faces);
    const u32 hotOffsets[] = {4, 8, 12, 16, 28, 80, 84, 88, 92, 96, 100, 104, 112};
    u32 accepted = 0;
    for (const CArray<u8> &base : bases) {
        for (u32 round = 0; round < 400; ++round) {
            CArray<u8> file;
            ArrayAssign(file, base.m_data, base.m_count);
            // Applies one to three edits, which can build on each other: a patch may follow a cut.
            for (u32 e = 1 + rng.Next() % 3; e > 0; --e) {
                switch (rng.Next() % 4) {
                    case 0: file.m_data[rng.Next() % file.m_count] ^= (u8)(1 << (rng.Next() % 8)); break;
                    // Keeps at least one byte, so the remainder by file.m_count in a later edit
                    // cannot divide by zero.
                    case 1: ArrayTruncate(file, 1 + rng.Next() % file.m_count); break;
                    default:
                        // An earlier cut may have removed the header, and PutLe32 does not check
                        // bounds.
                        if (file.m_count >= 128)
                            PutLe32(file, hotOffsets[rng.Next() % arrsize(hotOffsets)],
                                    (rng.Next() & 1) ? rng.Next() : rng.Next() % 64);
                        break;
                }
            }
            u32 format, levels;
            ImgDims readDims;
            // Both loaders get the same damaged bytes, because a flipped caps bit can turn a
            // texture into a cube or back.
            if (void **bits = ImgDdsLoad(file.m_data, file.m_count, &format, &readDims, &levels, nullptr)) {
                ++accepted;
                EXPECT_TRUE(ImgMemIsValid(bits, format, readDims, 0, false));
                MemFree(bits);
            }
            if (void ***cube = ImgDdsLoadCube(file.m_data, file.m_count, &format, &readDims, &levels)) {
                EXPECT_TRUE(ImgMemIsValidCube(cube, format, readDims, 0));
                MemFree(cube);
            }
        }
    }
    // Without this, a loader that refused every file would pass. Only ImgDdsLoad successes are
    // counted.
    EXPECT_GT(accepted, 0u);
}

} // namespace

} // namespace imgdds_test
