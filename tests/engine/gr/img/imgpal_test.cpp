#include "engine/gr/img/imgpal.h"

#include <gtest/gtest.h>

namespace {

u32 Expand565(u32 i, u32 *r, u32 *g, u32 *b) {
    u32 r5 = i >> 11, g6 = (i >> 5) & 0x3F, b5 = i & 0x1F;
    *r = (r5 << 3) | (r5 >> 2);
    *g = (g6 << 2) | (g6 >> 4);
    *b = (b5 << 3) | (b5 >> 2);
    return 0;
}

u32 DistSq(u32 r, u32 g, u32 b, u32 entry) {
    i32 dr = (i32)r - (i32)((entry >> 16) & 0xFF), dg = (i32)g - (i32)((entry >> 8) & 0xFF),
        db = (i32)b - (i32)(entry & 0xFF);
    return (u32)(dr * dr + dg * dg + db * db);
}

void FillTransparent(u32 palette[256]) {
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0x40000000 | (i * 0x010101); // alpha below 128: never chosen
}

TEST(ImgPal, BlackAndWhite) {
    u32 palette[256];
    FillTransparent(palette);
    palette[0] = 0xFF000000;
    palette[1] = 0xFFFFFFFF;
    palette[7] = 0x10FFFFFF;
    u8 *inverse = ImgPalBuildInverse(palette);
    EXPECT_EQ(inverse[0x0000], 0);
    EXPECT_EQ(inverse[0xFFFF], 1);
    EXPECT_EQ(inverse[0xF800], 0); // pure red is nearer black
    EXPECT_EQ(inverse[0x8410], 1); // mid grey 132 is nearer white
    EXPECT_EQ(inverse[IMG_PAL_TRANSPARENT], 7);
    for (u32 i = 0; i < IMG_PAL_TRANSPARENT; ++i)
        ASSERT_LE(inverse[i], 1) << i;
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, TransparentEntryIsTheLowestAlpha) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 0x010101);
    u8 *inverse = ImgPalBuildInverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_TRANSPARENT], 0); // all opaque
    ImgPalFreeInverse(inverse);

    palette[200] = 0x05123456;
    palette[100] = 0x05654321; // same alpha: the lower index
    palette[150] = 0x06000000;
    inverse = ImgPalBuildInverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_TRANSPARENT], 100);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, EqualEntriesMapToTheLowerIndex) {
    u32 palette[256];
    FillTransparent(palette);
    palette[9] = 0xFF336699;
    palette[3] = 0xFF336699;
    palette[200] = 0x80FFFFFF; // alpha 128 takes part
    u8 *inverse = ImgPalBuildInverse(palette);
    // Colours whose cell holds both entries.
    EXPECT_EQ(inverse[(6 << 11) | (25 << 5) | 19], 3);
    EXPECT_EQ(inverse[(6 << 11) | (26 << 5) | 18], 3);
    EXPECT_EQ(inverse[(5 << 11) | (24 << 5) | 20], 3);
    EXPECT_EQ(inverse[0xFFFF], 200);
    ImgPalFreeInverse(inverse);
}

// Against the exhaustive nearest entry: whenever that entry lies within 8
// levels of the colour in every channel it is among the candidates of the
// colour's cell, so the map finds an entry at least as near; and every
// choice is an opaque entry.
void CheckAgainstExhaustive(const u32 palette[256]) {
    u8 *inverse = ImgPalBuildInverse(palette);
    u32 mismatches = 0;
    for (u32 i = 0; i < IMG_PAL_TRANSPARENT; ++i) {
        u32 r, g, b;
        Expand565(i, &r, &g, &b);
        u32 best = 0, bestDist = 0xFFFFFFFF;
        for (u32 e = 0; e < 256; ++e) {
            if ((palette[e] >> 24) < 128)
                continue;
            u32 d = DistSq(r, g, b, palette[e]);
            if (d < bestDist) {
                bestDist = d;
                best = e;
            }
        }
        u32 chosen = inverse[i];
        ASSERT_GE(palette[chosen] >> 24, 128u) << i;
        u32 e = palette[best];
        bool close = std::abs((i32)r - (i32)((e >> 16) & 0xFF)) <= 8 &&
                     std::abs((i32)g - (i32)((e >> 8) & 0xFF)) <= 8 && std::abs((i32)b - (i32)(e & 0xFF)) <= 8;
        if (close && chosen != best)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, NearestAmongCandidates) {
    u32 palette[256];
    // A 6 x 6 x 6 colour cube, then greys, a few transparent entries.
    u32 n = 0;
    for (u32 r = 0; r < 6; ++r)
        for (u32 g = 0; g < 6; ++g)
            for (u32 b = 0; b < 6; ++b)
                palette[n++] = 0xFF000000 | (r * 51) << 16 | (g * 51) << 8 | b * 51;
    while (n < 256) {
        palette[n] = (n % 5 ? 0xFF000000 : 0x20000000) | ((n - 216) * 6) * 0x010101;
        ++n;
    }
    CheckAgainstExhaustive(palette);

    u32 state = 1;
    for (u32 i = 0; i < 256; ++i) {
        state = state * 1664525u + 1013904223u;
        palette[i] = state | 0x80000000;
    }
    CheckAgainstExhaustive(palette);
}

// A single opaque entry far from most cells: every colour still maps to it.
TEST(ImgPal, EmptyCellsTakeTheEntryNearestTheirCentre) {
    u32 palette[256];
    FillTransparent(palette);
    palette[42] = 0xFF102030;
    u8 *inverse = ImgPalBuildInverse(palette);
    for (u32 i = 0; i < IMG_PAL_TRANSPARENT; ++i)
        ASSERT_EQ(inverse[i], 42) << i;
    ImgPalFreeInverse(inverse);

    // Two entries equally near a cell centre: the higher index.
    FillTransparent(palette);
    palette[10] = 0xFF000000 | (16 * 7 + 16 - 40) << 16 | (16 * 7 + 16) << 8 | (16 * 7 + 16);
    palette[11] = 0xFF000000 | (16 * 7 + 16 + 40) << 16 | (16 * 7 + 16) << 8 | (16 * 7 + 16);
    inverse = ImgPalBuildInverse(palette);
    // 565 colour of the centre (128, 128, 128) of cell (7, 7, 7).
    EXPECT_EQ(inverse[(16 << 11) | (32 << 5) | 16], 11);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, WithoutOpaqueEntriesEverythingIsTransparent) {
    u32 palette[256];
    FillTransparent(palette);
    palette[33] = 0x00000000;
    u8 *inverse = ImgPalBuildInverse(palette);
    for (u32 i = 0; i <= IMG_PAL_TRANSPARENT; ++i)
        ASSERT_EQ(inverse[i], 33) << i;
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, HasAlpha) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    EXPECT_EQ(ImgPalHasAlpha(palette), 0u);
    palette[255] = 0xFE000000;
    EXPECT_EQ(ImgPalHasAlpha(palette), 1u);
}

TEST(ImgPalDeathTest, FreeNeedsAMap) {
    EXPECT_EXIT(ImgPalFreeInverse(nullptr), testing::ExitedWithCode(1), "inverse");
}

} // namespace
