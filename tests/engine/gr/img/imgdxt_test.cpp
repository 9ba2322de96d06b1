/*
 * Checks the DXT block encoder and decoder on 4 x 4 blocks of ARGB texels, first with hand-worked
 * blocks and then with seeded random sweeps held to error limits. ImgDxtGetFormatParams turns a
 * format into an alpha encoding and a colour mode, and the same pair must go to ImgDxtEncodeBlock
 * and ImgDxtDecodeBlock. Much rests on endpoint order: color0 > color1 selects four opaque
 * colours, otherwise index 3 may be transparent; alpha0 > alpha1 selects eight interpolated
 * alphas, otherwise six values plus exact 0 and 255.
 */
#include "engine/gr/img/imgdxt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace imgdxt_test {

namespace {

// Rounds 8-bit channels to 5:6:5. Subtracting r / 32 or g / 64 first keeps the top value in range:
// 255 gives (255 - 7 + 4) >> 3 = 31, where plain rounding would give 259 >> 3 = 32 and spill into
// the next field.
u32 Rgb565(u32 r, u32 g, u32 b) {
    return (((r - r / 32 + 4) >> 3) << 11) | (((g - g / 64 + 2) >> 2) << 5) | ((b - b / 32 + 4) >> 3);
}

// Converts each channel to signed before subtracting, so a negative difference does not wrap and
// std::abs works on it.
i32 ChannelDiff(u32 a, u32 b, u32 shift) {
    return (i32)((a >> shift) & 0xFF) - (i32)((b >> shift) & 0xFF);
}

// Deterministic texel source for the property sweeps.
struct Rng {
    // A linear congruential generator, so a seed of 0 would work too. Next drops the low eight
    // bits, which repeat with short periods; its results stay below 2^24, and a caller that needs
    // a random top byte has to combine two draws.
    u32 state;
    u32 Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

void Fill(u32 texels[16], u32 value) {
    for (u32 i = 0; i < 16; ++i)
        texels[i] = value;
}

// Alphas must be at most 255, or the shift loses their high bits.
void EncodeAlpha(ImgDxtAlphaBlock *block, const u32 alphas[16]) {
    u32 texels[16];
    for (u32 i = 0; i < 16; ++i)
        texels[i] = alphas[i] << 24 | 0x123456;
    ImgDxtEncodeAlphaBlock(block, texels);
}

// The texels are filled beforehand because the alpha decoder is expected to change the top byte
// alone; the preset colour shows whether it did.
void DecodedAlphas(u32 out[16], const ImgDxtAlphaBlock &block) {
    u32 texels[16];
    Fill(texels, 0x00ABCDEF);
    ImgDxtDecodeAlphaBlock(texels, &block);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(texels[i] & 0xFFFFFF, 0xABCDEFu); // colour bytes untouched
        out[i] = texels[i] >> 24;
    }
}

// A word is 32 bits: an alpha block and a colour block take two each, so DXT1 and DXTA come to 2
// and the others to 4.
TEST(ImgDxt, FormatParamsAndWordCounts) {
    struct Case {
        u32 format, alphaEnc, colorMode, words;
    } cases[] = {
        {GR_FORMAT_DXT1, DXT_ALPHA_NONE, DXT_COLOR_PLAIN, 2},
        {GR_FORMAT_DXT2, DXT_ALPHA_EXPLICIT, DXT_COLOR_PREMULTIPLIED, 4},
        {GR_FORMAT_DXT3, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN, 4},
        {GR_FORMAT_DXT4, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PREMULTIPLIED, 4},
        {GR_FORMAT_DXT5, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN, 4},
        {GR_FORMAT_DXTA, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NONE, 2},
        {GR_FORMAT_DXTL, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED, 4},
        {GR_FORMAT_DXTN, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN, 4},
    };
    for (const Case &c : cases) {
        u32 alphaEnc = 0, colorMode = 0;
        ImgDxtGetFormatParams(c.format, &alphaEnc, &colorMode);
        EXPECT_EQ(alphaEnc, c.alphaEnc) << c.format;
        EXPECT_EQ(colorMode, c.colorMode) << c.format;
        u32 texels[16], out[4] = {0, 0, 0, 0}, count = 0;
        Fill(texels, 0x80406080);
        ImgDxtEncodeBlock(out, &count, texels, alphaEnc, colorMode);
        EXPECT_EQ(count, c.words) << c.format;
    }
    // Encoding 0: no alpha block, a four-colour block.
    u32 texels[16], out[4], count = 0;
    // These texels have alpha 0, yet encoding 0 must still give a four-colour block, where
    // DXT_ALPHA_NONE would make them transparent.
    Fill(texels, 0x00FFFFFF);
    ImgDxtEncodeBlock(out, &count, texels, 0, DXT_COLOR_PREMULTIPLIED);
    EXPECT_EQ(count, 2u);
    EXPECT_GT(out[0] & 0xFFFF, out[0] >> 16);
}

// The alphas here are all below 128, so every texel gets index 3 of a three-colour block. The
// endpoints still carry the colour of texel 0: 0x10FF8040 becomes 0xFC08 in color1 and 0xFC07 in
// color0.
TEST(ImgDxt, AllTransparentDxt1Block) {
    for (u32 colour : {0x00000000u, 0x10FF8040u, 0x7F123456u, 0x00000004u}) {
        SCOPED_TRACE(colour);
        u32 texels[16], out[4], count;
        Fill(texels, colour);
        texels[5] = 0x20FFFFFF; // other texels do not matter
        ImgDxtEncodeBlock(out, &count, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        ASSERT_EQ(count, 2u);
        u32 c = Rgb565((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        u32 color0 = out[0] & 0xFFFF, color1 = out[0] >> 16;
        // Black needs its own case: c - 1 would wrap to 0xFFFF and make color0 the larger
        // endpoint, which selects four opaque colours.
        if (c) {
            EXPECT_EQ(color1, c);
            EXPECT_EQ(color0, c - 1);
        } else {
            EXPECT_EQ(color0, 0u);
            EXPECT_EQ(color1, 1u);
        }
        EXPECT_EQ(out[1], 0xFFFFFFFFu);
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, out, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(decoded[i] >> 24, 0u);
    }
}

TEST(ImgDxt, UniformOpaqueBlocksUseFourColourMode) {
    static const u32 s_fixed[4] = {0, 0xFFFFFF, 0x808080, 0xFF0000};
    Rng rng = {7};
    for (u32 n = 0; n < 400; ++n) {
        u32 colour = 0xFF000000 | (n < 4 ? s_fixed[n] : rng.Next() & 0xFFFFFF);
        u32 texels[16], out[4], count;
        Fill(texels, colour);
        ImgDxtEncodeBlock(out, &count, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        // Must be strictly greater. Equal endpoints would select the three-colour palette, even
        // though the block holds a single colour.
        ASSERT_GT(out[0] & 0xFFFF, out[0] >> 16) << std::hex << colour;
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, out, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(decoded[i], decoded[0]);
            EXPECT_EQ(decoded[i] >> 24, 255u);
        }
        // The limit of 8 is about one step of a 5-bit channel.
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_LE(std::abs(ChannelDiff(decoded[0], colour, shift)), 8) << std::hex << colour;
    }
}

TEST(ImgDxt, InterpolatedAlphaExamples) {
    ImgDxtAlphaBlock block;
    u32 alphas[16], decoded[16];

    for (u32 i = 0; i < 16; ++i)
        alphas[i] = 255;
    EncodeAlpha(&block, alphas);
    // alpha0 below alpha1 selects the six-value mode, where code 7 is exactly 255 and code 6
    // exactly 0. A uniform block of either extreme therefore loses nothing.
    EXPECT_EQ(block.alpha0, 254);
    EXPECT_EQ(block.alpha1, 255);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(ImgDxtGetAlphaCode(block, i), 7u);

    for (u32 i = 0; i < 16; ++i)
        alphas[i] = 0;
    EncodeAlpha(&block, alphas);
    EXPECT_EQ(block.alpha0, 254);
    EXPECT_EQ(block.alpha1, 255);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(ImgDxtGetAlphaCode(block, i), 6u);

    // Six-value mode: 5 * 255 > 7 * 100.
    const u32 sixValues[4] = {0, 100, 200, 255};
    for (u32 i = 0; i < 16; ++i)
        alphas[i] = sixValues[i % 4];
    EncodeAlpha(&block, alphas);
    // Leaving out 0 and 255, the rest spans 100 to 200, a step of 100 / 5 = 20 against 255 / 7 =
    // 36 over the full range. The finer step wins, and 0 and 255 keep codes 6 and 7.
    EXPECT_EQ(block.alpha0, 100);
    EXPECT_EQ(block.alpha1, 200);
    DecodedAlphas(decoded, block);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i], alphas[i]) << i;

    // Eight-value mode: 5 * 255 <= 7 * 190.
    const u32 eightValues[4] = {0, 10, 200, 255};
    for (u32 i = 0; i < 16; ++i)
        alphas[i] = eightValues[i % 4];
    EncodeAlpha(&block, alphas);
    // Here the inner range 10 to 200 gives a step of 190 / 5 = 38, coarser than 36, so the
    // endpoints cover 0 to 255.
    EXPECT_EQ(block.alpha0, 255);
    EXPECT_EQ(block.alpha1, 0);
    DecodedAlphas(decoded, block);
    for (u32 i = 0; i < 16; ++i) {
        if (alphas[i] == 0 || alphas[i] == 255) {
            EXPECT_EQ(decoded[i], alphas[i]) << i;
        }
        // 200 lies between the palette entries 182 and 219, at distances 18 and 19, so either
        // choice passes.
        EXPECT_LE(std::abs((i32)decoded[i] - (i32)alphas[i]), 19) << i;
    }
}

// Entries are rounded to nearest: 6 * 255 / 7 = 218.6 becomes 219 and 255 / 7 = 36.4 becomes 36.
// Entries 0 and 1 are the endpoints, with the steps between them from 2 on.
TEST(ImgDxt, AlphaPalettes) {
    u8 p[8];
    ImgDxtBuildAlphaPalette(p, 255, 0);
    const u8 eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    EXPECT_EQ(memcmp(p, eight, 8), 0);
    ImgDxtBuildAlphaPalette(p, 100, 200);
    const u8 six[8] = {100, 200, 120, 140, 160, 180, 0, 255};
    EXPECT_EQ(memcmp(p, six, 8), 0);
}

// Random alpha blocks: 0 and 255 stay exact, everything else lands near.
TEST(ImgDxt, InterpolatedAlphaRoundTrip) {
    Rng rng = {99};
    for (u32 n = 0; n < 3000; ++n) {
        u32 alphas[16], decoded[16];
        u32 base = rng.Next() & 0xFF, spread = (rng.Next() & 0xFF) + 1;
        for (u32 i = 0; i < 16; ++i) {
            u32 r = rng.Next();
            // The mask wraps values past 255 round to 0, so some blocks hold both very high and
            // very low alphas. About one texel in eleven is then forced to an extreme.
            u32 a = (base + r % spread) & 0xFF;
            if ((r >> 12) % 11 == 0)
                a = (r >> 16) & 1 ? 255 : 0;
            alphas[i] = a;
        }
        ImgDxtAlphaBlock block;
        EncodeAlpha(&block, alphas);
        DecodedAlphas(decoded, block);
        u32 lo = 255, hi = 0;
        for (u32 i = 0; i < 16; ++i) {
            if (alphas[i] != 0 && alphas[i] < lo)
                lo = alphas[i];
            if (alphas[i] != 255 && alphas[i] > hi)
                hi = alphas[i];
        }
        // Half a step of the worse of the two modes over the full range.
        i32 tolerance = 255 / 14 + 2;
        // The tolerance is 18 + 2 = 20, while the extremes must come back exactly in either mode.
        for (u32 i = 0; i < 16; ++i) {
            if (alphas[i] == 0 || alphas[i] == 255) {
                ASSERT_EQ(decoded[i], alphas[i]) << n << " " << i;
            }
            ASSERT_LE(std::abs((i32)decoded[i] - (i32)alphas[i]), tolerance) << n << " " << i;
        }
    }
}

TEST(ImgDxt, ExplicitAlpha) {
    u32 texels[16];
    // Multiples of 17 are the values four bits can hold exactly, since n decodes to n * 17.
    for (u32 i = 0; i < 16; ++i)
        texels[i] = ((i * 17) << 24) | 0x445566;
    texels[3] = 0x88000000; // 136 -> 8
    ImgDxtExplicitAlphaBlock block;
    ImgDxtEncodeExplicitAlpha(&block, texels);
    // Two texels share a byte, the even one in the low half, so texel 3 is the high half of byte
    // 1.
    EXPECT_EQ((block.alphas[1] >> 4) & 0xF, 8);
    u32 decoded[16];
    Fill(decoded, 0x00010203);
    ImgDxtDecodeExplicitAlpha(decoded, &block);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(decoded[i], (texels[i] & 0xFF000000) | 0x010203) << i;
    }
    EXPECT_EQ(decoded[3] >> 24, 136u);
    // Rounding: (A * 15 + 128) / 255.
    Fill(texels, 0x08000000);
    texels[1] = 0x09000000;
    // 8 gives (120 + 128) / 255 = 0 and 9 gives (135 + 128) / 255 = 1. With texel 1 in the high
    // half, the first byte is 0x10.
    ImgDxtEncodeExplicitAlpha(&block, texels);
    EXPECT_EQ(block.alphas[0], 0x10);
}

// Swapping the two endpoints changes the mode: red above blue gives thirds (0xAA and 0x55), blue
// below red gives the average 0x80. The last argument decides whether entry 3 of the three-colour
// palette is transparent or opaque.
TEST(ImgDxt, ColourPalettes) {
    u32 p[4];
    ImgDxtColorBlock four = {0xF800, 0x001F, 0};
    ImgDxtBuildColorPalette(p, four, true);
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[1], 0xFF0000FFu);
    EXPECT_EQ(p[2], 0xFFAA0055u);
    EXPECT_EQ(p[3], 0xFF5500AAu);
    ImgDxtColorBlock three = {0x001F, 0xF800, 0};
    ImgDxtBuildColorPalette(p, three, true);
    EXPECT_EQ(p[2], 0xFF800080u);
    EXPECT_EQ(p[3], 0x00800080u); // transparent, keeps the average colour
    ImgDxtBuildColorPalette(p, three, false);
    EXPECT_EQ(p[3], 0xFF800080u);
}

TEST(ImgDxt, DecodeScalesPremultipliedAndNormalisedColour) {
    // DXT2: explicit alpha 8 (136) with green 68 un-premultiplies to 128; alpha
    // 0 keeps the colour.
    u8 block[16] = {};
    block[0] = 0x08; // texel 0 alpha 8, texel 1 alpha 0
    // Index 3 takes one third of color0 and two thirds of color1. Green 16 and 17 expand to 65 and
    // 69, so the entry is (65 + 2 * 69) / 3 = 68 after rounding, and 68 * 255 / 136 rounds to 128.
    // The red bit in color0 makes it the larger endpoint despite its smaller green.
    ImgDxtColorBlock colour = {(u16)((1 << 11) | (16 << 5)), (u16)(17 << 5), 0xFFFFFFFF};
    memcpy(block + 8, &colour, 8);
    u32 texels[16];
    ImgDxtDecodeBlock(texels, block, DXT_ALPHA_EXPLICIT, DXT_COLOR_PREMULTIPLIED);
    EXPECT_EQ((texels[0] >> 8) & 0xFF, 128u);
    EXPECT_EQ(texels[0] >> 24, 136u);
    u32 p[4];
    ImgDxtBuildColorPalette(p, colour, false);
    // Alpha 0 has no inverse to scale by, so texel 1 must show the palette entry unscaled.
    EXPECT_EQ(texels[1], p[3] & 0x00FFFFFF);

    // DXTL: colour 200 with alpha 128 decodes to (200 * 128 + 128) / 255 = 100.
    ImgDxtAlphaBlock alpha;
    ImgDxtSolidAlphaBlock(&alpha, 128);
    memcpy(block, &alpha, 8);
    // 25 and 23 expand to 206 and 189, and index 2 gives (2 * 206 + 189) / 3 = 200. Scaled by
    // alpha 128 this is 100, or 0x64, and the decoded alpha is 255.
    ImgDxtColorBlock red = {(u16)(25 << 11), (u16)(23 << 11), 0xAAAAAAAA};
    memcpy(block + 8, &red, 8);
    ImgDxtDecodeBlock(texels, block, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i], 0xFF640000u) << i;
}

TEST(ImgDxt, SolidBlocks) {
    ImgDxtAlphaBlock alpha;
    ImgDxtSolidAlphaBlock(&alpha, 77);
    const u8 expected[8] = {77, 77, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(&alpha, expected, 8), 0);

    // Exact 5:6:5 colours.
    for (u32 c : {0x0000u, 0x8410u, 0x1234u, 0xF81Fu, 0x07E0u, 0xFFFEu, 0xFFFFu}) {
        SCOPED_TRACE(c);
        // Expands each field by repeating its top bits below it, so 0x8410 becomes 0x848284. Such
        // a colour converts back to exactly c, which the endpoint checks rely on.
        u32 r = ((c >> 11) << 3) | (c >> 13), g = (((c >> 5) & 0x3F) << 2) | ((c >> 9) & 3),
            b = ((c & 0x1F) << 3) | ((c >> 2) & 7);
        u32 rgb = (r << 16) | (g << 8) | b;
        ImgDxtColorBlock block;
        ImgDxtSolidColorBlock(&block, rgb, true);
        EXPECT_EQ(block.color0, c);
        EXPECT_EQ(block.color1, c);
        // With equal endpoints, index 2 is the average of two identical colours, so the result is
        // still c.
        EXPECT_EQ(block.indices, 0xAAAAAAAAu);
        ImgDxtSolidColorBlock(&block, rgb, false);
        // 0xFFFF + 1 does not fit in 16 bits. White therefore becomes color0, with color1 one
        // lower and index 0 used throughout; other colours sit in color1 with index 1.
        if (c == 0xFFFF) {
            EXPECT_EQ(block.color0, 0xFFFF);
            EXPECT_EQ(block.color1, 0xFFFE);
            EXPECT_EQ(block.indices, 0u);
        } else {
            EXPECT_EQ(block.color1, c);
            EXPECT_EQ(block.color0, c + 1);
            EXPECT_EQ(block.indices, 0x55555555u);
        }
    }
}

// Any colour: the solid block decodes to 16 equal texels near the colour,
// with a transparent-free palette entry when three-colour mode is used.
TEST(ImgDxt, SolidColourBlocksStandForTheirColour) {
    Rng rng = {3};
    u32 worst[3] = {0, 0, 0};
    for (u32 n = 0; n < 20000; ++n) {
        // The first 256 rounds cover each grey once, black and white included.
        u32 rgb = n < 256 ? n * 0x010101 : rng.Next() & 0xFFFFFF;
        for (bool three : {false, true}) {
            ImgDxtColorBlock block;
            ImgDxtSolidColorBlock(&block, rgb, three);
            if (!three) {
                ASSERT_GT(block.color0, block.color1) << std::hex << rgb;
            }
            u32 texels[16];
            ImgDxtDecodeBlock(texels, &block, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
            ASSERT_EQ(texels[0] >> 24, 255u) << std::hex << rgb;
            for (u32 i = 1; i < 16; ++i)
                ASSERT_EQ(texels[i], texels[0]);
            // Index 0 is blue, 1 green and 2 red, following the shift 8 * c.
            for (u32 c = 0; c < 3; ++c) {
                u32 d = (u32)std::abs(ChannelDiff(texels[0], rgb, 8 * c));
                if (d > worst[c])
                    worst[c] = d;
            }
        }
    }
    // One third of a 5-bit step for blue and red, of a 6-bit step for green.
    EXPECT_LE(worst[0], 3u);
    EXPECT_LE(worst[1], 2u);
    EXPECT_LE(worst[2], 3u);
}

// Random blocks through every format: DXT1 keeps the 1-bit alpha exactly and
// puts transparent texels in a three-colour block; colour stays near.
TEST(ImgDxt, BlockRoundTrips) {
    Rng rng = {12345};
    const u32 formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                           GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};
    double colourSq[7] = {}, alphaSq[7] = {};
    u32 colourCount[7] = {}, alphaCount[7] = {};
    for (u32 n = 0; n < 2000; ++n) {
        // Smooth gradient blocks with some noise, like real textures.
        u32 c0 = rng.Next() ^ rng.Next() << 8, c1 = rng.Next() ^ rng.Next() << 8, noise = rng.Next() % 24;
        u32 source[16];
        for (u32 i = 0; i < 16; ++i) {
            // Runs along the diagonal from 0 at texel 0 to 6 * 255 / 6 = 255 at texel 15.
            u32 t = (i % 4 + i / 4) * 255 / 6;
            u32 v = 0;
            for (u32 shift = 0; shift < 32; shift += 8) {
                i32 a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
                i32 x = a + (b - a) * (i32)t / 255 + (i32)(rng.Next() % (noise + 1)) - (i32)noise / 2;
                // Clamping before the shift keeps a channel that noise pushed out of range from
                // spilling into its neighbours. Alpha is built the same way, so a block can hold
                // texels on both sides of 128.
                v |= (u32)(x < 0 ? 0 : x > 255 ? 255 : x) << shift;
            }
            source[i] = v;
        }
        for (u32 f = 0; f < arrsize(formats); ++f) {
            u32 format = formats[f];
            u32 alphaEnc, colorMode;
            ImgDxtGetFormatParams(format, &alphaEnc, &colorMode);
            u32 texels[16], out[4], count, decoded[16];
            // Each format starts from a fresh copy of the source, so no result can depend on the
            // formats before it.
            memcpy(texels, source, sizeof(texels));
            ImgDxtEncodeBlock(out, &count, texels, alphaEnc, colorMode);
            ImgDxtDecodeBlock(decoded, out, alphaEnc, colorMode);
            if (format == GR_FORMAT_DXT1) {
                bool transparent = false;
                for (u32 i = 0; i < 16; ++i)
                    transparent |= (source[i] >> 24) < 128;
                u32 color0 = out[0] & 0xFFFF, color1 = out[0] >> 16;
                // A single texel with alpha below 128 is enough to require the three-colour mode
                // for the whole block.
                ASSERT_EQ(color0 > color1, !transparent) << n;
                for (u32 i = 0; i < 16; ++i) {
                    bool opaque = (source[i] >> 24) >= 128;
                    ASSERT_EQ(decoded[i] >> 24, opaque ? 255u : 0u) << n << " " << i;
                }
            }
            // What each format keeps: alpha where there is an alpha block,
            // colour of the texels whose colour is stored with precision.
            for (u32 i = 0; i < 16; ++i) {
                u32 a = source[i] >> 24;
                // DXTL is left out because its alpha scales the colour and decodes as 255, so it
                // cannot be compared with the source alpha.
                if (alphaEnc != DXT_ALPHA_NONE && format != GR_FORMAT_DXTL) {
                    i32 d = ChannelDiff(decoded[i], source[i], 24);
                    // Explicit alphas lie 17 apart, so rounding is off by at most 8.5.
                    ASSERT_LE(std::abs(d), alphaEnc == DXT_ALPHA_EXPLICIT ? 9 : 20) << format << " " << n << " " << i;
                    alphaSq[f] += d * d;
                    ++alphaCount[f];
                }
                // Low-alpha texels are skipped for premultiplied formats because dividing by alpha
                // enlarges the rounding error: at alpha 16 a colour step of 8 grows to 8 * 255 /
                // 16 = 127. The alpha statistics come before this `continue` so that such texels
                // still count there.
                if (colorMode == DXT_COLOR_NONE || (format == GR_FORMAT_DXT1 && a < 128) ||
                    (colorMode == DXT_COLOR_PREMULTIPLIED && a < 128))
                    continue;
                for (u32 shift : {0u, 8u, 16u}) {
                    i32 d = ChannelDiff(decoded[i], source[i], shift);
                    // Premultiplied and normalised colours of one block do not
                    // lie near a line; only their mean error is bounded.
                    if (colorMode == DXT_COLOR_PLAIN) {
                        ASSERT_LE(std::abs(d), 96)
                            << format << " " << n << " " << i << " " << std::hex << source[i] << " " << decoded[i];
                    }
                    colourSq[f] += d * d;
                    ++colourCount[f];
                }
            }
        }
    }
    // Root mean square errors in 8-bit units (the noise of the blocks alone
    // is about 7).
    const double colourLimit[7] = {12, 16, 12, 16, 12, 0, 15};
    for (u32 f = 0; f < arrsize(formats); ++f) {
        SCOPED_TRACE(formats[f]);
        if (formats[f] != GR_FORMAT_DXTA) {
            // Guards the division that follows and shows that the skips above left something to
            // measure.
            ASSERT_GT(colourCount[f], 0u);
            EXPECT_LT(std::sqrt(colourSq[f] / colourCount[f]), colourLimit[f]);
        }
        if (formats[f] != GR_FORMAT_DXT1 && formats[f] != GR_FORMAT_DXTL) {
            ASSERT_GT(alphaCount[f], 0u);
            EXPECT_LT(std::sqrt(alphaSq[f] / alphaCount[f]), 5.0);
        }
    }
}

TEST(ImgDxtDeathTest, Assertions) {
    ImgDxtAlphaBlock alpha;
    EXPECT_EXIT(ImgDxtSolidAlphaBlock(&alpha, 256), testing::ExitedWithCode(1), "alpha <= 0xff");
    u32 texels[16];
    u8 block[16] = {};
    // The decoder has no case for 0, although the encoder accepts it. 0 and 4 both have to reach
    // the switch's default.
    EXPECT_EXIT(ImgDxtDecodeBlock(texels, block, 0, DXT_COLOR_PLAIN), testing::ExitedWithCode(1),
                "No valid case for switch variable 'alphaEnc'");
    EXPECT_EXIT(ImgDxtDecodeBlock(texels, block, 4, DXT_COLOR_PLAIN), testing::ExitedWithCode(1),
                "No valid case for switch variable 'alphaEnc'");
}

} // namespace

} // namespace imgdxt_test
