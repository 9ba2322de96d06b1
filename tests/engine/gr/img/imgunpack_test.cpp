/*
 * Checks two uses of alpha data: ImgUnpack, which replaces a packed alpha in place by one of two
 * masks, and ImgSampleDxt5, which reads a single alpha out of DXT5 blocks. The expected masks come
 * from Mask1 and Mask0. DXT5 input is made with the real encoder through MakeDxt5Block, and since
 * that is lossy, the expected values are what AlphasOf decodes from the finished block and not the
 * alphas put in. Unpacking overwrites its input, so each flag value starts from fresh data, and
 * guard texels or blocks behind a level show whether it wrote too far.
 */
#include "engine/gr/img/imgunpack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgsample.h"

namespace {

// The mask for flag 1: the lower half of the range stretched to 0..254, and 255 from 128 up. 0x7F
// gives 254 and 0x80 gives 255.
u32 Mask1(u32 a) {
    return a >= 128 ? 255 : 2 * a;
}
// The mask for flag 0: the upper half stretched to 0..254, and 0 below 128. 0x80 gives 0 and 0xFF
// gives 254, so 255 is not reached.
u32 Mask0(u32 a) {
    return a >= 128 ? 2 * (a - 128) : 0;
}

TEST(ImgUnpack, Argb8888Rules) {
    struct Case {
        u32 alpha, mask1, mask0;
    } cases[] = {{0x80, 255, 0}, {0xFF, 255, 254}, {0x7F, 254, 0}, {0, 0, 0}, {0x81, 255, 2}, {0x01, 2, 0}};
    for (const Case &c : cases) {
        for (u32 flag : {0u, 1u}) {
            u32 texels[3] = {c.alpha << 24 | 0x123456, c.alpha << 24 | 0xABCDEF, 0x80FFFFFF};
            void *levels[1] = {texels};
            // Only two of the three texels belong to the level. The guard has alpha 0x80, which
            // either flag would change: to 255 with flag 1, to 0 with flag 0.
            ImgUnpack(levels, GR_FORMAT_ARGB8888, {2, 1}, 1, flag);
            u32 expected = flag ? c.mask1 : c.mask0;
            EXPECT_EQ(texels[0], expected << 24 | 0x123456) << c.alpha << " flag " << flag;
            EXPECT_EQ(texels[1], expected << 24 | 0xABCDEF);
            EXPECT_EQ(texels[2], 0x80FFFFFFu); // beyond the level
        }
    }
}

// Each level is unpacked over its own dims only: a guard texel of alpha 0x80
// after each level would change if touched.
TEST(ImgUnpack, EveryLevelWithHalvedDims) {
    struct Case {
        ImgDims dims;
        u32 levels;
        u32 texels[4];
    } cases[] = {
        {{8, 8}, 3, {64, 16, 4, 0}},
        {{4, 8}, 3, {32, 8, 2, 0}},
        {{4, 1}, 4, {4, 2, 1, 1}},
    };
    // Dims halve per level but not below 1, so {4, 1} has 4, 2, 1 and 1 texels. A count of 0 in
    // the table is a level that was not asked for and must stay as it was.
    for (const Case &c : cases) {
        // The largest level has 64 texels, and the 65th is its guard.
        u32 storage[4][65];
        void *levels[4];
        for (u32 n = 0; n < 4; ++n) {
            for (u32 i = 0; i < 65; ++i)
                storage[n][i] = 0x80000000 | i;
            levels[n] = storage[n];
        }
        ImgUnpack(levels, GR_FORMAT_ARGB8888, c.dims, c.levels, 1);
        for (u32 n = 0; n < 4; ++n) {
            for (u32 i = 0; i < 65; ++i) {
                u32 expected = i < c.texels[n] ? 0xFF000000 | i : 0x80000000 | i;
                ASSERT_EQ(storage[n][i], expected) << c.dims.x << "x" << c.dims.y << " level " << n << " " << i;
            }
        }
    }
}

// Encodes 16 alphas with colours that vary by seed and texel. The shift by 8 binds tighter than
// the |, so it clears the top byte of the colour before the alpha goes there. The first 8 bytes of
// the block hold alpha and the last 8 hold colour.
void MakeDxt5Block(u8 block[16], const u32 alphas[16], u32 seed) {
    u32 texels[16];
    for (u32 i = 0; i < 16; ++i)
        texels[i] = alphas[i] << 24 | (seed * 0x9E3779B9u + i * 0x01030507u) >> 8;
    u32 out[4], count;
    ImgDxtEncodeBlock(out, &count, texels, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    memcpy(block, out, 16);
}

// Decodes the alpha half alone. The array starts at zero, and just the top byte of each texel is
// used.
void AlphasOf(u32 out[16], const u8 block[16]) {
    u32 texels[16] = {};
    ImgDxtDecodeAlphaBlock(texels, (const ImgDxtAlphaBlock *)block);
    for (u32 i = 0; i < 16; ++i)
        out[i] = texels[i] >> 24;
}

TEST(ImgUnpack, Dxt5Blocks) {
    // A 6 x 5 level: 2 x 2 blocks, then one guard block.
    u8 blocks[5][16];
    u32 source[4][16];
    for (u32 b = 0; b < 4; ++b) {
        for (u32 i = 0; i < 16; ++i)
            source[b][i] = (b * 61 + i * 37) & 0xFF;
        // Fixing these three puts the boundary values into each block: fully on, the maximum, and
        // 0.
        source[b][0] = 0x80;
        source[b][1] = 0xFF;
        source[b][2] = 0x00;
        MakeDxt5Block(blocks[b], source[b], b);
    }
    // A block whose alphas are all 0, used both as the guard behind the level and, in place of
    // block 3, inside it. It must stay byte for byte the same in both places and with both flags.
    ImgDxtAlphaBlock zero;
    ImgDxtSolidAlphaBlock(&zero, 0);
    memcpy(blocks[4], &zero, 8); // alpha0 0: left alone
    memcpy(blocks[4] + 8, blocks[0] + 8, 8);

    for (u32 flag : {0u, 1u}) {
        u8 work[5][16];
        memcpy(work, blocks, sizeof(work));
        memcpy(work[3], blocks[4], 16); // an alpha0-0 block inside the level too
        void *levels[1] = {work};
        ImgUnpack(levels, GR_FORMAT_DXT5, {6, 5}, 1, flag);
        for (u32 b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(memcmp(work[b] + 8, blocks[b] + 8, 8), 0); // colour half untouched
            u32 before[16], after[16];
            AlphasOf(before, blocks[b]);
            AlphasOf(after, work[b]);
            for (u32 i = 0; i < 16; ++i) {
                u32 expected = flag ? Mask1(before[i]) : Mask0(before[i]);
                // 0 and 255 have to survive the new encoding exactly. The values between may be
                // off, because a block holds no more than eight alphas: spread evenly over 0..255
                // they lie about 36 apart, so the nearest can be some 18 away.
                if (expected == 0 || expected == 255) {
                    EXPECT_EQ(after[i], expected) << i;
                }
                EXPECT_LE(std::abs((i32)after[i] - (i32)expected), 20) << i;
            }
        }
        EXPECT_EQ(memcmp(work[3], blocks[4], 16), 0);
        EXPECT_EQ(memcmp(work[4], blocks[4], 16), 0);
    }
}

TEST(ImgUnpackDeathTest, UnknownPair) {
    u32 texel = 0;
    void *levels[1] = {&texel};
    // The format and the flag select the unpacker together, and a pair without one ends the
    // process.
    EXPECT_EXIT(ImgUnpack(levels, GR_FORMAT_RGB565, {1, 1}, 1, 1), testing::ExitedWithCode(1), "unpack");
    EXPECT_EXIT(ImgUnpack(levels, GR_FORMAT_DXT4, {1, 1}, 1, 0), testing::ExitedWithCode(1), "unpack");
}

// A DXT5 image whose alpha at (x, y) is known: each block is made from the
// texel alphas (x * 16 + y * 3) & 0xFF through the encoder, and the expected
// values are read back through the block decoder.
struct SampleImage {
    ImgDims dims;
    u8 blocks[64][16];
    u32 decoded[16 * 16];

    // Blocks are stored with the row length of the image, across, while decoded always has rows of
    // 16, so dims must not exceed 16 either way. Edge blocks are filled completely, even where
    // they reach past dims.
    explicit SampleImage(ImgDims d) : dims(d) {
        u32 across = (dims.x + 3) / 4, down = (dims.y + 3) / 4;
        for (u32 by = 0; by < down; ++by) {
            for (u32 bx = 0; bx < across; ++bx) {
                u32 alphas[16];
                for (u32 i = 0; i < 16; ++i)
                    alphas[i] = ((bx * 4 + i % 4) * 16 + (by * 4 + i / 4) * 3) & 0xFF;
                u8 *block = blocks[by * across + bx];
                MakeDxt5Block(block, alphas, bx);
                u32 values[16];
                AlphasOf(values, block);
                for (u32 i = 0; i < 16; ++i)
                    decoded[(by * 4 + i / 4) * 16 + bx * 4 + i % 4] = values[i];
            }
        }
    }
    u32 At(u32 x, u32 y) const { return decoded[y * 16 + x]; }
};

TEST(ImgSample, Dxt5Texels) {
    SampleImage image({6, 8});
    const ImgDims &d = image.dims;
    // Coordinates scale by dims - 1 and are then truncated: u = 1 reaches texel 5 of 6, and 0.5
    // gives 2.5, so texel 2, where a factor of 6 would give 3.
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {0, 0}), image.At(0, 0));
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {1, 1}), image.At(5, 7));
    // Two blocks per row: y >= 4 reads the second block row, from block 2.
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {0.1f, 0.6f}), image.At(0, 4));
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {0.9f, 0.6f}), image.At(4, 4));
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {0.5f, 0.5f}), image.At(2, 3));
    EXPECT_EQ(ImgSampleDxt5(image.blocks, GR_FORMAT_DXT5, d, {0.7f, 0.95f}), image.At(3, 6));

    // Every texel of a 13 x 11 image, through coordinates in its middle.
    SampleImage odd({13, 11});
    for (u32 y = 0; y < 11; ++y) {
        for (u32 x = 0; x < 13; ++x) {
            // The added quarter keeps the scaled coordinate clear of a whole number, so float
            // rounding cannot drop it to the texel before. For the last column 12.25 / 12 exceeds
            // 1, hence the clamp, which still gives texel 12.
            MathVec2 uv = {(x + 0.25f) / 12.0f, (y + 0.25f) / 10.0f};
            if (uv.x > 1)
                uv.x = 1;
            if (uv.y > 1)
                uv.y = 1;
            ASSERT_EQ(ImgSampleDxt5(odd.blocks, GR_FORMAT_DXT5, odd.dims, uv), odd.At(x, y)) << x << "," << y;
        }
    }
}

TEST(ImgSample, PaletteCodes) {
    // alpha0 > alpha1: eight values; else six values with 0 and 255.
    u8 block[16] = {200, 100};
    for (u32 code = 0; code < 8; ++code) {
        // Texel 0 uses the low three bits of byte 2, the first code byte after the two endpoints.
        // Code 2 is (6 * 200 + 100) / 7 = 185.7, rounded to 186.
        block[2] = (u8)code; // texel 0
        u32 expected[8] = {200, 100, 186, 171, 157, 143, 129, 114};
        EXPECT_EQ(ImgSampleDxt5(block, GR_FORMAT_DXT5, {1, 1}, {0, 0}), expected[code]) << code;
    }
    // Swapped endpoints select the other mode, with steps of a fifth: code 2 is (4 * 100 + 200) /
    // 5 = 120, and codes 6 and 7 are the constants 0 and 255.
    block[0] = 100;
    block[1] = 200;
    for (u32 code = 0; code < 8; ++code) {
        block[2] = (u8)code;
        u32 expected[8] = {100, 200, 120, 140, 160, 180, 0, 255};
        EXPECT_EQ(ImgSampleDxt5(block, GR_FORMAT_DXT5, {1, 1}, {0, 0}), expected[code]) << code;
    }
}

TEST(ImgSampleDeathTest, Arguments) {
    u8 block[16] = {};
    // Each call breaks one condition and keeps the rest valid, so the text found on stderr belongs
    // to that condition. The strings spell out the checked expressions and have to change along
    // with them.
    EXPECT_EXIT(ImgSampleDxt5(nullptr, GR_FORMAT_DXT5, {4, 4}, {0, 0}), testing::ExitedWithCode(1), "bits");
    EXPECT_EXIT(ImgSampleDxt5(block, GR_FORMAT_DXT3, {4, 4}, {0, 0}), testing::ExitedWithCode(1),
                "format == GR_FORMAT_DXT5");
    EXPECT_EXIT(ImgSampleDxt5(block, GR_FORMAT_DXT5, {0, 4}, {0, 0}), testing::ExitedWithCode(1),
                "dims.x && dims.y");
    EXPECT_EXIT(ImgSampleDxt5(block, GR_FORMAT_DXT5, {4, 4}, {1.5f, 0}), testing::ExitedWithCode(1),
                "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    EXPECT_EXIT(ImgSampleDxt5(block, GR_FORMAT_DXT5, {4, 4}, {0, -0.1f}), testing::ExitedWithCode(1),
                "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
}

} // namespace
