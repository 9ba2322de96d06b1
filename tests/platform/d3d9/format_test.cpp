#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9_format.h"

namespace {

TEST(D3d9Format, PitchesRowsAndSizes) {
    struct Case {
        D3DFORMAT format;
        u32 width, height;
        u32 pitch, rows;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, 20, 3}, {D3DFMT_X8R8G8B8, 1, 1, 4, 1}, {D3DFMT_R8G8B8, 5, 2, 16, 2},
        {D3DFMT_R5G6B5, 3, 1, 8, 1},    {D3DFMT_A4R4G4B4, 2, 1, 4, 1}, {D3DFMT_X1R5G5B5, 4, 1, 8, 1},
        {D3DFMT_A1R5G5B5, 1, 1, 4, 1},  {D3DFMT_R32F, 3, 2, 12, 2},    {D3DFMT_A8L8, 3, 1, 8, 1},
        {D3DFMT_A4L4, 5, 1, 8, 1},      {D3DFMT_L8, 4, 1, 4, 1},       {D3DFMT_A8, 1, 7, 4, 7},
        {D3DFMT_V8U8, 2, 2, 4, 2},      {D3DFMT_DXT1, 5, 5, 16, 2},    {D3DFMT_DXT1, 1, 1, 8, 1},
        {D3DFMT_DXT2, 8, 8, 32, 2},     {D3DFMT_DXT3, 4, 12, 16, 3},   {D3DFMT_DXT4, 2, 2, 16, 1},
        {D3DFMT_DXT5, 16, 4, 64, 1},    {D3DFMT_D24S8, 3, 2, 12, 2},   {D3DFMT_D16, 3, 2, 8, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << (u32)c.format << " width " << c.width);
        ASSERT_TRUE(D3d9FormatIsSupported(c.format));
        EXPECT_EQ(c.pitch, D3d9FormatPitch(c.format, c.width));
        EXPECT_EQ(c.rows, D3d9FormatRows(c.format, c.height));
        EXPECT_EQ((u64)c.pitch * c.rows, D3d9FormatSurfaceBytes(c.format, c.width, c.height));
    }
    EXPECT_FALSE(D3d9FormatIsSupported(D3DFMT_P8));
    EXPECT_EQ(0u, D3d9FormatPitch(D3DFMT_P8, 4));
    EXPECT_TRUE(D3d9FormatIsDepth(D3DFMT_D16));
    EXPECT_FALSE(D3d9FormatIsDepth(D3DFMT_L8));
    EXPECT_TRUE(D3d9FormatIsCompressed(D3DFMT_DXT3));
}

// Writing an ARGB value and reading it back gives what the format can hold.
TEST(D3d9Format, ArgbRoundTrips) {
    struct Case {
        D3DFORMAT format;
        u32 written, read;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80402010, 0x80402010}, {D3DFMT_X8R8G8B8, 0x80402010, 0xFF402010},
        {D3DFMT_A4R4G4B4, 0x88442211, 0x88442211}, {D3DFMT_X4R4G4B4, 0x00442211, 0xFF442211},
        {D3DFMT_A1R5G5B5, 0x00084210, 0x00084210}, {D3DFMT_A1R5G5B5, 0xFF084210, 0xFF084210},
        {D3DFMT_X1R5G5B5, 0x00084210, 0xFF084210}, {D3DFMT_R8G8B8, 0x00ABCDEF, 0xFFABCDEF},
        {D3DFMT_R5G6B5, 0x00084110, 0xFF084110},   {D3DFMT_L8, 0xFF555555, 0xFF555555},
        {D3DFMT_A8L8, 0x80404040, 0x80404040},     {D3DFMT_A4L4, 0x88444444, 0x88444444},
        {D3DFMT_A8, 0x80FFFFFF, 0x80000000},       {D3DFMT_V8U8, 0xFF9070FF, 0xFF9070FF},
        {D3DFMT_R32F, 0x12345678, 0xFF34FFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << (u32)c.format << " value " << std::hex << c.written);
        u8 bits[2][8] = {};
        u32 source[4] = {c.written, c.written, c.written, c.written};
        ASSERT_TRUE(D3d9FormatWriteArgb(c.format, bits, 8, 2, 2, source, 2));
        u32 back[4] = {};
        ASSERT_TRUE(D3d9FormatReadArgb(c.format, bits, 8, 2, 2, back, 2));
        for (u32 texel : back)
            EXPECT_EQ(c.read, texel);
    }
}

TEST(D3d9Format, RawTexelsReadAsDirect3DDoes) {
    // V8U8 stores signed (u, v); reads bias them by 128.
    u8 vu[4] = {0x10, 0xF0};
    u32 texel = 0;
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_V8U8, vu, 4, 1, 1, &texel, 1));
    EXPECT_EQ(0xFF9070FFu, texel);

    // R 32F reads red as round(255 f), clamped, and 1 in the channels it lacks.
    const float reds[4] = {0.5f, -2.0f, 7.0f, 0.1f};
    u32 texels[4] = {};
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_R32F, reds, 16, 4, 1, texels, 4));
    EXPECT_EQ(0xFF80FFFFu, texels[0]);
    EXPECT_EQ(0xFF00FFFFu, texels[1]);
    EXPECT_EQ(0xFFFFFFFFu, texels[2]);
    EXPECT_EQ(0xFF1AFFFFu, texels[3]);

    // Depth has no colour.
    u8 depth[4] = {};
    EXPECT_FALSE(D3d9FormatReadArgb(D3DFMT_D24S8, depth, 4, 1, 1, &texel, 1));
}

TEST(D3d9Format, Dxt1ThreeColourBlockDecodesTransparentBlack) {
    // colour0 blue <= colour1 red: blue, red, their average, transparent black.
    const u8 block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    u32 texels[16];
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_DXT1, block, 8, 4, 4, texels, 4));
    EXPECT_EQ(0xFF0000FFu, texels[0]);
    EXPECT_EQ(0xFFFF0000u, texels[1]);
    EXPECT_EQ(0xFF800080u, texels[2]);
    EXPECT_EQ(0x00000000u, texels[3]);
    EXPECT_EQ(0xFF0000FFu, texels[15]);

    // colour0 red > colour1 blue: four opaque colours.
    const u8 four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_DXT1, four, 8, 4, 4, texels, 4));
    EXPECT_EQ(0xFFAA0055u, texels[2]);
    EXPECT_EQ(0xFF5500AAu, texels[3]);
}

TEST(D3d9Format, PremultipliedDxtKeepsStoredColour) {
    // Explicit alpha 8 (0x88) over a solid grey block: DXT2 gives the stored
    // colour as DXT3 does, not the colour divided by alpha.
    u8 block[16];
    memset(block, 0x88, 8);
    const u8 colour[8] = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    memcpy(block + 8, colour, 8);
    u32 dxt2[16], dxt3[16];
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_DXT2, block, 16, 4, 4, dxt2, 4));
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_DXT3, block, 16, 4, 4, dxt3, 4));
    EXPECT_EQ(0x88848284u, dxt2[0]);
    EXPECT_EQ(0, memcmp(dxt2, dxt3, sizeof(dxt2)));
}

TEST(D3d9Format, DxtRectangleEndingInsideABlock) {
    // A 6 x 5 region of DXT5 spans 2 x 2 blocks; writing a solid colour and
    // reading it back gives it everywhere inside the region.
    u8 bits[2][64] = {};
    u32 source[30];
    for (u32 &texel : source)
        texel = 0xFF00FF00;
    ASSERT_TRUE(D3d9FormatWriteArgb(D3DFMT_DXT5, bits, 64, 6, 5, source, 6));
    u32 back[30] = {};
    ASSERT_TRUE(D3d9FormatReadArgb(D3DFMT_DXT5, bits, 64, 6, 5, back, 6));
    for (u32 texel : back)
        EXPECT_EQ(0xFF00FF00u, texel);
}

} // namespace
