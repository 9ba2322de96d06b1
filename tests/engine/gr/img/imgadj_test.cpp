#include "engine/gr/img/imgadj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(m);
    return m;
}

// Applies a matrix to one level of bytes.
std::vector<u8> Apply(std::vector<u8> bytes, u32 format, ImgDims dims, const ImgAdjMatrix &m) {
    void *levels[1] = {bytes.data()};
    ImgAdjApplyMatrix(levels, format, dims, 1, &m);
    return bytes;
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> out(n);
    for (u8 &b : out)
        b = (u8)rng();
    return out;
}

u16 Get16(const std::vector<u8> &v, size_t at) {
    u16 x;
    memcpy(&x, &v[at], 2);
    return x;
}

u32 Get32(const std::vector<u8> &v, size_t at) {
    u32 x;
    memcpy(&x, &v[at], 4);
    return x;
}

void Put16(std::vector<u8> &v, size_t at, u16 x) {
    memcpy(&v[at], &x, 2);
}

TEST(ImgAdj, MatrixComposition) {
    ImgAdjMatrix m = Identity();
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(m.m, identity, sizeof(identity)), 0);

    // Brightness b, contrast c: diagonal c, offsets (2b + 1 - c) * 128.
    ImgAdjBrightnessContrast(0.25f, 0.5f, m);
    const float bc[12] = {0.5f, 0, 0, 128, 0, 0.5f, 0, 128, 0, 0, 0.5f, 128};
    EXPECT_EQ(memcmp(m.m, bc, sizeof(bc)), 0);

    // The new operation applies after the old matrix: scale the result by 2.
    ImgAdjChannelScale(2, 2, 2, m);
    const float scaled[12] = {1, 0, 0, 256, 0, 1, 0, 256, 0, 0, 1, 256};
    EXPECT_EQ(memcmp(m.m, scaled, sizeof(scaled)), 0);

    // Per-channel brightness goes to the offset of its own row.
    m = Identity();
    ImgAdjChannelBrightnessContrast(0.25f, 0, -0.25f, 1, m);
    EXPECT_EQ(m.m[3], 64.0f);
    EXPECT_EQ(m.m[7], 0.0f);
    EXPECT_EQ(m.m[11], -64.0f);

    // Concat: second := first * second.
    ImgAdjMatrix first = Identity(), second = Identity();
    first.m[1] = 2;  // new blue += 2 * green
    second.m[7] = 3; // green += 3
    ImgAdjMatrixConcat(first, second);
    EXPECT_EQ(second.m[1], 2.0f);
    EXPECT_EQ(second.m[3], 6.0f);
    EXPECT_EQ(second.m[7], 3.0f);
}

// The identity leaves every format as it is, except that RGB 555 loses bit
// 15, DXT2 to DXT5 colour blocks are put in four-colour order and DXTL is
// encoded again.
TEST(ImgAdj, IdentityKeepsTexels) {
    ImgDims dims = {8, 4};
    ImgAdjMatrix id = Identity();
    const u32 unchanged[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                             GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_AL88,     GR_FORMAT_AL44,
                             GR_FORMAT_AL8,      GR_FORMAT_L8};
    for (u32 format : unchanged) {
        std::vector<u8> bytes = RandomBytes(ImgCalcFormatLevelSize(format, dims, 0), format);
        EXPECT_EQ(Apply(bytes, format, dims, id), bytes) << format;
    }

    std::vector<u8> rgb555 = RandomBytes(64, 5);
    std::vector<u8> expect = rgb555;
    for (size_t i = 1; i < expect.size(); i += 2)
        expect[i] &= 0x7F;
    EXPECT_EQ(Apply(rgb555, GR_FORMAT_RGB555, dims, id), expect);

    // DXT1: blocks of both modes (equal endpoints aside) stay as they are.
    std::vector<u8> dxt1 = RandomBytes(16, 6);
    Put16(dxt1, 0, 0x1234);
    Put16(dxt1, 2, 0x8000); // three-colour
    Put16(dxt1, 8, 0xF000);
    Put16(dxt1, 10, 0x0F00); // four-colour
    EXPECT_EQ(Apply(dxt1, GR_FORMAT_DXT1, dims, id), dxt1);

    // DXT2 to DXT5: four-colour blocks stay; swapped endpoints are put back in
    // order with every index XORed with 1; equal endpoints get index 0.
    for (u32 format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5}) {
        std::vector<u8> blocks = RandomBytes(32 * 3, format);
        for (size_t at = 16; at < blocks.size(); at += 32) {
            Put16(blocks, at + 8, 0x8421);
            Put16(blocks, at + 10, 0x0842);
        }
        Put16(blocks, 8, 0x9000);
        Put16(blocks, 10, 0x1000);
        Put16(blocks, 32 + 8, 0x1000);
        Put16(blocks, 32 + 10, 0x9000);
        Put16(blocks, 64 + 8, 0x4242);
        Put16(blocks, 64 + 10, 0x4242);
        std::vector<u8> out = Apply(blocks, format, {8, 12}, id);
        std::vector<u8> want = blocks;
        Put16(want, 32 + 8, 0x9000);
        Put16(want, 32 + 10, 0x1000);
        u32 xored = Get32(blocks, 32 + 12) ^ 0x55555555u;
        memcpy(&want[32 + 12], &xored, 4);
        memset(&want[64 + 12], 0, 4);
        EXPECT_EQ(out, want) << format;
    }

    // DXTL: decoded and encoded again with the same parameters.
    std::vector<u8> dxtl = RandomBytes(32, 8);
    std::vector<u8> again = dxtl;
    for (size_t at = 0; at < again.size(); at += 16) {
        u32 texels[16], words[4], count;
        ImgDxtDecodeBlock(texels, &again[at], DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED);
        ImgDxtEncodeBlock(words, &count, texels, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED);
        memcpy(&again[at], words, 16);
    }
    EXPECT_EQ(Apply(dxtl, GR_FORMAT_DXTL, {8, 4}, id), again);
}

TEST(ImgAdj, BrightnessAndContrastValues) {
    const std::vector<u8> argb = {0x00, 0xFF, 0x80, 0x7F, 0xFF, 0x00, 0x00, 0x12};
    ImgAdjMatrix half = Identity();
    ImgAdjBrightnessContrast(0, 0.5f, half);
    // 0 -> 64; 255 -> 0.5 * 255 + 64 = 191.5, truncated; 128 -> 128; alpha kept.
    EXPECT_EQ(Apply(argb, GR_FORMAT_ARGB8888, {2, 1}, half),
              (std::vector<u8>{0x40, 0xBF, 0x80, 0x7F, 0xBF, 0x40, 0x40, 0x12}));

    ImgAdjMatrix bright = Identity();
    ImgAdjBrightnessContrast(1, 1, bright);
    EXPECT_EQ(Apply(argb, GR_FORMAT_ARGB8888, {2, 1}, bright),
              (std::vector<u8>{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x12}));

    // Luminance formats: the adjusted grey's luma; AL 88 keeps its alpha, AL 8
    // changes its one byte.
    EXPECT_EQ(Apply({0x00, 0x33, 0xFF, 0x99}, GR_FORMAT_AL88, {2, 1}, half),
              (std::vector<u8>{0x40, 0x33, 0xBF, 0x99}));
    EXPECT_EQ(Apply({0x00, 0xFF}, GR_FORMAT_AL8, {2, 1}, half), (std::vector<u8>{0x40, 0xBF}));
    // AL 44: up4(0) = 0 -> 64 -> dn4 = 4; up4(15) = 255 -> 191 -> 11.
    EXPECT_EQ(Apply({0xA0, 0x5F}, GR_FORMAT_AL44, {2, 1}, half), (std::vector<u8>{0xA4, 0x5B}));
    // RGB 565 white: 191 narrowed to 5, 6, 5 bits; ARGB 1555 keeps bit 15.
    u16 white565 = Get16(Apply({0xFF, 0xFF}, GR_FORMAT_RGB565, {1, 1}, half), 0);
    EXPECT_EQ(white565, (u16)(23 << 11 | 47 << 5 | 23));
    u16 white1555 = Get16(Apply({0xFF, 0xFF}, GR_FORMAT_ARGB1555, {1, 1}, half), 0);
    EXPECT_EQ(white1555, (u16)(0x8000 | 23 << 10 | 23 << 5 | 23));
}

TEST(ImgAdj, DesaturationGivesTheMeanGrey) {
    ImgAdjMatrix grey = Identity();
    ImgAdjHueSaturation(0, 0, 1, grey);
    int fixed[12];
    ImgAdjMatrixToFixed(grey, fixed);
    for (u32 row = 0; row < 3; ++row) {
        for (u32 col = 0; col < 3; ++col)
            EXPECT_EQ(fixed[4 * row + col], 21845) << row << "," << col;
        EXPECT_EQ(fixed[4 * row + 3], 0);
    }
    // (21845 * (R + G + B)) >> 16; white becomes 254.
    const std::vector<u8> rgb = {0xFF, 0xFF, 0xFF, 10, 20, 240};
    EXPECT_EQ(Apply(rgb, GR_FORMAT_RGB888, {2, 1}, grey), (std::vector<u8>{254, 254, 254, 89, 89, 89}));
}

TEST(ImgAdj, HueRotatesAroundTheGreyAxis) {
    // A grey stays grey under any rotation; a third of a turn moves each
    // primary to another (within the rounding of the constants).
    ImgAdjMatrix turn = Identity();
    ImgAdjHueSaturation(2.0943951f, 1, 1, turn);
    std::vector<u8> out = Apply({100, 100, 100, 0, 0, 255, 0, 255, 0}, GR_FORMAT_RGB888, {3, 1}, turn);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], 100, 1);
    for (u32 texel = 1; texel < 3; ++texel) {
        u32 bright = 0;
        for (u32 c = 0; c < 3; ++c) {
            u8 v = out[3 * texel + c];
            EXPECT_TRUE(v <= 2 || v >= 252) << (int)v;
            bright += v >= 252;
        }
        EXPECT_EQ(bright, 1u);
    }
    EXPECT_EQ(out[5], 0); // red moved away
    EXPECT_EQ(out[7], 0); // green moved away
}

TEST(ImgAdj, Dxt1KeepsItsMode) {
    // Four-colour block whose endpoints both become black: index 0
    // everywhere, still opaque.
    ImgAdjMatrix black = Identity();
    ImgAdjChannelScale(0, 0, 0, black);
    std::vector<u8> four = RandomBytes(8, 1);
    Put16(four, 0, 0xF800);
    Put16(four, 2, 0x001F);
    std::vector<u8> out = Apply(four, GR_FORMAT_DXT1, {4, 4}, black);
    EXPECT_EQ(Get16(out, 0), 0);
    EXPECT_EQ(Get16(out, 2), 0);
    EXPECT_EQ(Get32(out, 4), 0u);
    u32 texels[16];
    ImgDxtDecodeBlock(texels, out.data(), DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    for (u32 t : texels)
        EXPECT_EQ(t, 0xFF000000u);

    // Three-colour block under an inverting matrix: the endpoints swap order
    // to stay colour0 <= colour1, indices 0 and 1 exchange, the average and
    // the transparent texels stay.
    ImgAdjMatrix invert = Identity();
    ImgAdjBrightnessContrast(0, -1, invert); // c = -1, offset 255 (+1 clamps)
    std::vector<u8> three(8);
    Put16(three, 0, 0x0841); // dark
    Put16(three, 2, 0xE71C); // light
    const u32 indices = 0xE4E4E4E4u; // 0, 1, 2, 3 in every row
    memcpy(&three[4], &indices, 4);
    out = Apply(three, GR_FORMAT_DXT1, {4, 4}, invert);
    EXPECT_LE(Get16(out, 0), Get16(out, 2));
    EXPECT_EQ(Get32(out, 4), 0xE4E4E4E4u ^ 0x05050505u);
    u32 before[16];
    ImgDxtDecodeBlock(before, three.data(), DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    ImgDxtDecodeBlock(texels, out.data(), DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(texels[i] >> 24, before[i] >> 24) << i;
        if (i % 4 < 2) { // colours 0 and 1 are inverted (within 5:6:5 precision)
            EXPECT_NEAR((int)(texels[i] >> 16 & 0xFF), 255 - (int)(before[i] >> 16 & 0xFF), 8) << i;
        }
    }
}

TEST(ImgAdj, Dxt5ChangesOnlyTheColourBlock) {
    ImgAdjMatrix half = Identity();
    ImgAdjBrightnessContrast(0.1f, 0.7f, half);
    std::vector<u8> blocks = RandomBytes(64, 3);
    std::vector<u8> out = Apply(blocks, GR_FORMAT_DXT5, {8, 8}, half);
    for (size_t at = 0; at < 64; at += 16) {
        EXPECT_EQ(memcmp(&out[at], &blocks[at], 8), 0);
        EXPECT_GE(Get16(out, at + 8), Get16(out, at + 10)) << "four-colour order";
    }
}

// Every level of a chain, with each level's own dims (exactly sized levels:
// an overrun would be caught).
TEST(ImgAdj, AllLevelsOfAChain) {
    ImgDims dims = {8, 4};
    void **bits = ImgMemAlloc(GR_FORMAT_RGB888, dims, 0, nullptr);
    u32 levels = ImgCalcLevelCount(dims);
    for (u32 l = 0; l < levels; ++l)
        memset(bits[l], 0, ImgCalcFormatLevelSize(GR_FORMAT_RGB888, dims, l));
    ImgAdjMatrix m = Identity();
    ImgAdjBrightnessContrast(0, 0.5f, m);
    ImgAdjApplyMatrix(bits, GR_FORMAT_RGB888, dims, levels, &m);
    for (u32 l = 0; l < levels; ++l) {
        const u8 *p = (const u8 *)bits[l];
        for (u32 i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_RGB888, dims, l); ++i)
            ASSERT_EQ(p[i], 64) << "level " << l;
    }
    MemFree(bits);
}

TEST(ImgAdj, RegistryHoldsTheSeventeenAdjusters) {
    const u32 formats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 15, 16, 17, 18, 19, 21};
    for (u32 format : formats) {
        const ImgColorAdjuster *adj = ImgAdjFindAdjuster(format);
        ASSERT_NE(adj, nullptr) << format;
        EXPECT_EQ(adj->m_format, format);
    }
    for (u32 format : {7u, 12u, 13u, 14u, 20u, 22u})
        EXPECT_EQ(ImgAdjFindAdjuster(format), nullptr) << format;
}

TEST(ImgAdjDeathTest, Preconditions) {
    u8 texels[64] = {};
    void *levels[1] = {texels};
    ImgAdjMatrix m = Identity();
    EXPECT_EXIT(ImgAdjApplyMatrix(levels, GR_FORMAT_P8, {2, 2}, 1, &m), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgAdjApplyMatrix(levels, GR_FORMAT_A8, {2, 2}, 1, &m), testing::ExitedWithCode(1),
                "ImgFmtClassify\\(format\\) & \\(IMG_FMT_COLOR \\| IMG_FMT_LUMINANCE\\)");
    EXPECT_EXIT(ImgAdjApplyMatrix(levels, GR_FORMAT_R32F, {2, 2}, 1, &m), testing::ExitedWithCode(1), "adj");
    EXPECT_EXIT(ImgAdjApplyMatrix(levels, GR_FORMAT_L8, {2, 2}, 0, &m), testing::ExitedWithCode(1), "levels");
    EXPECT_EXIT(ImgAdjApplyMatrix(levels, GR_FORMAT_L8, {2, 2}, 1, nullptr), testing::ExitedWithCode(1), "matrix");
}

} // namespace
