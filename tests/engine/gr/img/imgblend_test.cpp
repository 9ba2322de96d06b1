/*
 * Runs single blitters on small images and compares their output, mostly byte for byte, with slow
 * references. It covers alpha blends, DXT to DXT conversions and writes that keep the
 * destination's colour or alpha. Blt looks a blitter up by formats and flags, and RefBlend gives
 * the expected texel from the 16-level weights of T. For DXT destinations the references first
 * apply the short cuts that copy or keep whole blocks, then decode, blend and encode again. A blit
 * overwrites its destination, so an expectation that depends on the old bytes must be taken before
 * the blit runs.
 */
#include "engine/gr/img/imgconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/engine/gr/img/imgconv_ref.h"

namespace imgblend_test {

namespace {

using namespace imgref;

// 16-level blend weights, from their definition.
u32 T(u32 a, u32 v) {
    // Weights from 8 up take what the opposite weight leaves, so T(a, v) + T(15 - a, v) is exactly
    // v and blending a colour with itself returns it unchanged. For v = 255, T(7, v) is (1785 + 8)
    // / 15 = 119 and T(8, v) is 255 - 119 = 136. The argument a must not exceed 15: above that, 15
    // - a wraps and the recursion does not end.
    return a < 8 ? (v * a + 8) / 15 : v - T(15 - a, v);
}

// The blending rule of one texel.
u32 RefBlend(u32 s, u32 d, u32 flags, bool premultiplied) {
    // Rounds the 8-bit alpha to a weight of 0 to 15. An alpha of 127 gives 2033 / 255 = 7 and 128
    // gives 2048 / 255 = 8. Alphas up to 8 give weight 0 and those from 247 give weight 15, so a
    // nearly transparent source adds no colour.
    u32 a = (A(s) * 15 + 128) / 255;
    // Alpha is not weighted like the colours: the result takes the larger of the two, so a blend
    // cannot lower the destination alpha.
    u32 alpha = (flags & GR_BLT_PRESERVE_DEST_ALPHA) ? A(d) : std::max(A(s), A(d));
    if (flags & GR_BLT_PRESERVE_DEST_RGB)
        return alpha << 24 | (d & 0xFFFFFF);
    // A premultiplied colour already carries its alpha, so it is added whole to the weighted
    // destination and the sum needs a clamp: cs = 200 with a = 7 over cd = 255 gives 200 + 136,
    // cut to 255. The other form cannot pass 255, because the two weights add up to 15 and T does
    // not fall as v rises.
    auto channel = [&](u32 cs, u32 cd) {
        return premultiplied ? std::min(255u, cs + T(15 - a, cd)) : T(a, cs) + T(15 - a, cd);
    };
    return Argb(alpha, channel(R(s), R(d)), channel(G(s), G(d)), channel(B(s), B(d)));
}

void Blt(u32 dest, u32 source, u32 flags, void *destBits, const void *sourceBits, ImgDims dims,
         const u32 *destPalette = nullptr, const u8 *inverse = nullptr, const u32 *sourcePalette = nullptr) {
    // The pitches are computed from dims.x, so both images must be tightly packed; a test with
    // wider rows has to call the blitter itself. ASSERT_NE leaves only this helper, so after a
    // failed lookup the test goes on with an untouched destination.
    const ImgBlitter *blitter = ImgBlitterFind({dest, source, flags});
    ASSERT_NE(blitter, nullptr) << dest << " <- " << source << " flags " << flags;
    blitter->Blt(destBits, destPalette, inverse, (i32)Pitch(dest, dims.x), sourceBits, sourcePalette,
                 (i32)Pitch(source, dims.x), dims);
}

// Source texels covering the interesting alphas: 0, 255, below and above 128.
std::vector<u32> SourceTexels(u32 count, Rng &rng) {
    static const u32 alphas[] = {0, 255, 127, 128, 1, 254, 17, 136};
    std::vector<u32> out(count);
    // The first eight texels take the listed alphas in order, which round to the weights 0, 15, 7,
    // 8, 0, 15, 1 and 8; later texels get a random alpha.
    for (u32 i = 0; i < count; ++i)
        out[i] = (rng.Next() & 0xFFFFFF) | (i < 8 ? alphas[i] : rng.Next() & 255) << 24;
    return out;
}

TEST(ImgBlend, ArgbSourceOfFullAndZeroAlpha) {
    u32 dest[2] = {0x40123456, 0xC0ABCDEF};
    u32 source[2] = {0xFF876543, 0x00FEDCBA};
    // Alpha 0xFF has weight 15, so the source colour replaces the first texel and the larger
    // alpha, 0xFF, goes with it. Alpha 0 has weight 0, so the second texel keeps its colour, and
    // the larger alpha is its own 0xC0.
    Blt(ARGB8888, ARGB8888, GR_BLT_BLEND, dest, source, {2, 1});
    EXPECT_EQ(dest[0], 0xFF876543u);
    EXPECT_EQ(dest[1], 0xC0ABCDEFu);
}

TEST(ImgBlend, ArgbIntoPackedFormats) {
    Rng rng{1};
    const u32 count = 64;
    std::vector<u32> source = SourceTexels(count, rng);
    u32 palette[256];
    // Entries 0 to 15 keep a random alpha while the others have an alpha of at least 128, so a P 8
    // destination can meet translucent and opaque entries.
    for (u32 i = 0; i < 256; ++i)
        palette[i] = rng.Next() | (i < 16 ? 0 : 0x80000000u);
    u8 *inverse = ImgPalBuildInverse(palette);
    for (u32 format : {ARGB8888, XRGB8888, ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8, L8, A8, P8}) {
        // The expected bytes are built from the random destination in the loop below, before the
        // blit overwrites it.
        std::vector<u8> dest = RandomLevel(format, count, 1, rng), expected(dest.size());
        for (u32 i = 0; i < count; ++i) {
            const u8 *d = dest.data() + i * TexelBytes(format);
            // How a blend reads the destination: the XRGB top byte is alpha,
            // a P 8 index reads the palette.
            u32 read = format == XRGB8888 ? Load(d, 4) : format == P8 ? palette[*d] : Unpack(format, d, nullptr);
            Pack(format, expected.data() + i * TexelBytes(format), RefBlend(source[i], read, 1, false), inverse);
        }
        Blt(format, ARGB8888, GR_BLT_BLEND, dest.data(), source.data(), {count, 1}, palette, inverse);
        EXPECT_EQ(dest, expected) << format;
    }
    ImgPalFreeInverse(inverse);
}

TEST(ImgBlend, SameFormatPackedBlends) {
    Rng rng{2};
    const u32 count = 64;
    // Formats with multi-level alpha: unpack both, blend, pack.
    for (u32 format : {XRGB8888, ARGB4444, AL88, AL44, AL8}) {
        std::vector<u8> source = RandomLevel(format, count, 1, rng), dest = RandomLevel(format, count, 1, rng);
        std::vector<u8> expected(dest.size());
        for (u32 i = 0; i < count; ++i) {
            u32 t = i * TexelBytes(format);
            // Both sides are widened to ARGB 8888 before they are weighted, so the result is
            // reduced to the format just once, by Pack.
            u32 blended = RefBlend(Unpack(format, &source[t], nullptr), Unpack(format, &dest[t], nullptr), 1, false);
            Pack(format, &expected[t], blended, nullptr);
        }
        Blt(format, format, GR_BLT_BLEND, dest.data(), source.data(), {count, 1});
        EXPECT_EQ(dest, expected) << format;
    }
    // Formats without alpha copy.
    for (u32 format : {RGB888, RGB565, RGB555, L8, VU88}) {
        std::vector<u8> source = RandomLevel(format, count, 1, rng), dest = RandomLevel(format, count, 1, rng);
        Blt(format, format, GR_BLT_BLEND, dest.data(), source.data(), {count, 1});
        EXPECT_EQ(dest, source) << format;
    }
    // ARGB 1555 takes the source where its alpha bit is set; A 8 the larger.
    u16 s1555[2] = {0x8123, 0x7FFF}, d1555[2] = {0x1111, 0x2222};
    Blt(ARGB1555, ARGB1555, GR_BLT_BLEND, d1555, s1555, {2, 1});
    EXPECT_EQ(d1555[0], 0x8123);
    EXPECT_EQ(d1555[1], 0x2222);
    u8 sa8[2] = {10, 200}, da8[2] = {100, 100};
    Blt(A8, A8, GR_BLT_BLEND, da8, sa8, {2, 1});
    EXPECT_EQ(da8[0], 100);
    EXPECT_EQ(da8[1], 200);
}

TEST(ImgBlend, P8ChoosesTheOpaqueColourOrTheTransparentEntry) {
    u32 sourcePalette[256], destPalette[256];
    // The two grey ramps run in opposite directions: index 100 is grey 100 in the source and grey
    // 155 in the destination. A blend that merely copied the index would therefore show up as a
    // wrong colour.
    for (u32 i = 0; i < 256; ++i) {
        sourcePalette[i] = 0xFF000000u | i * 0x010101u;
        destPalette[i] = 0xFF000000u | (255 - i) * 0x010101u;
    }
    sourcePalette[5] = 0x40FFFFFF; // translucent source colour
    destPalette[9] = 0x20000000;   // translucent destination colour, the most transparent
    u8 *inverse = ImgPalBuildInverse(destPalette);
    u8 source[3] = {100, 5, 5}, dest[3] = {0, 0, 9};
    Blt(P8, P8, GR_BLT_BLEND, dest, source, {3, 1}, destPalette, inverse, sourcePalette);
    // The inverse table is indexed by a 5-6-5 colour key and returns a destination palette index,
    // hence the shifts by 11 and 5. The key 0xFFFF on the next line is white, the colour of entry
    // 0 in the reversed ramp.
    EXPECT_EQ(dest[0], inverse[Dn(100, 5) << 11 | Dn(100, 6) << 5 | Dn(100, 5)]); // the source colour
    EXPECT_EQ(dest[1], inverse[0xFFFF]);                                          // destination entry 0, white
    EXPECT_EQ(dest[2], 9);                                                        // both translucent
    ImgPalFreeInverse(inverse);

    // From ARGB 8888: a translucent source over a translucent entry.
    inverse = ImgPalBuildInverse(destPalette);
    u32 argb = 0x10FFFFFF;
    u8 index = 9;
    // Unlike the P 8 source above, which leaves index 9 alone, a 32-bit source makes the blitter
    // write an index again: the one the table holds for IMG_PAL_TRANSPARENT.
    Blt(P8, ARGB8888, GR_BLT_BLEND, &index, &argb, {1, 1}, destPalette, inverse);
    EXPECT_EQ(index, inverse[IMG_PAL_TRANSPARENT]);
    ImgPalFreeInverse(inverse);
}

// Reference of a blend into a DXT destination from a packed source: decode
// each block, blend the texels inside dims, encode.
std::vector<u8> RefBlendIntoDxt(u32 dest, const std::vector<u8> &destBits, u32 source,
                                const std::vector<u8> &sourceBits, u32 w, u32 h, u32 flags) {
    // The caller's vector stays as it was, so the same bytes can then be passed to the blitter
    // under test.
    std::vector<u8> out = destBits;
    for (u32 by = 0; by * 4 < h; ++by) {
        for (u32 bx = 0; bx * 4 < w; ++bx) {
            // Pitch of a DXT format is the size of one row of blocks, so it is multiplied by the
            // block row and not by the texel row.
            u8 *block = out.data() + by * Pitch(dest, w) + bx * BlockBytes(dest);
            u32 texels[16];
            DecodeBlock(dest, texels, block);
            for (u32 i = 0; i < 16; ++i) {
                // Texel i of a block lies at column i % 4 and row i / 4. With w = 7, texel 3 of
                // block column 1 has x = 7 and is left unblended.
                u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < w && y < h)
                    texels[i] = RefBlend(Unpack(source, &sourceBits[(y * w + x) * TexelBytes(source)], nullptr),
                                         texels[i], flags, false);
            }
            // The whole block is encoded again, so texels outside dims enter the encoder with
            // their decoded values, although the bytes of the block may change.
            EncodeBlock(dest, block, texels);
        }
    }
    return out;
}

TEST(ImgBlend, PackedSourceIntoDxtBlocks) {
    Rng rng{3};
    const u32 w = 7, h = 6; // partial blocks keep their texels outside dims
    // Flag value 1 is GR_BLT_BLEND and 3 adds GR_BLT_PRESERVE_DEST_ALPHA.
    for (u32 flags : {1u, 3u}) {
        for (u32 format : {DXT1, DXT2, DXT3, DXT4, DXT5, DXTA, DXTL}) {
            std::vector<u32> texels = SourceTexels(w * h, rng);
            std::vector<u8> source(w * h * 4);
            memcpy(source.data(), texels.data(), source.size());
            std::vector<u8> dest = RandomLevel(format, w, h, rng);
            std::vector<u8> expected = RefBlendIntoDxt(format, dest, ARGB8888, source, w, h, flags);
            Blt(format, ARGB8888, flags, dest.data(), source.data(), {w, h});
            EXPECT_EQ(dest, expected) << format << " flags " << flags;
        }
    }
    // ARGB 4444 into DXT5: widened texels, blended or converted.
    std::vector<u8> source = RandomLevel(ARGB4444, w, h, rng);
    std::vector<u8> dest = RandomLevel(DXT5, w, h, rng);
    std::vector<u8> expected = RefBlendIntoDxt(DXT5, dest, ARGB4444, source, w, h, 1);
    Blt(DXT5, ARGB4444, GR_BLT_BLEND, dest.data(), source.data(), {w, h});
    EXPECT_EQ(dest, expected);
    // With flags 0 the destination is not read: the expected level comes from the source alone,
    // though dest still holds the result of the blend above.
    Blt(DXT5, ARGB4444, 0, dest.data(), source.data(), {w, h});
    EXPECT_EQ(dest, EncodeLevel(DXT5, DecodeLevel(ARGB4444, source.data(), w, h, nullptr), w, h, nullptr));
}

// Structural tests of whole source alpha blocks.
bool ExplicitOpaque(const u8 *b) {
    // The eight bytes hold sixteen 4-bit alphas, so a byte of 0xFF means that two texels have the
    // full value 15.
    return std::all_of(b, b + 8, [](u8 v) { return v == 0xFF; });
}
bool ExplicitTransparent(const u8 *b) {
    return std::all_of(b, b + 8, [](u8 v) { return v == 0; });
}
bool AllCodes(const u8 *b, u32 code) {
    // An interpolated alpha block has its two end alphas in bytes 0 and 1, followed by sixteen
    // 3-bit codes in the other six bytes.
    const ImgDxtAlphaBlock *block = (const ImgDxtAlphaBlock *)b;
    for (u32 i = 0; i < 16; ++i) {
        if (ImgDxtGetAlphaCode(*block, i) != code)
            return false;
    }
    return true;
}
bool InterpOpaque(const u8 *b) {
    // Code 0 selects alpha0. Code 7 means 255 only when alpha0 <= alpha1; in the other mode it is
    // an interpolated value, which is why the second form compares the two ends.
    return (b[0] == 255 && AllCodes(b, 0)) || (b[1] >= b[0] && AllCodes(b, 7));
}
bool InterpTransparent(const u8 *b) {
    // Only these two forms count. A block whose texels are all 0 in some other way, such as by
    // code 6 with alpha0 <= alpha1, takes the decode and encode path.
    return (b[1] == 0 && AllCodes(b, 1)) || (b[0] == 0 && AllCodes(b, 0));
}
u32 Color0(const u8 *colorBlock) {
    // Compared with Color1 as an unsigned number, this gives the mode of a DXT1 block: four
    // colours when Color0 is larger, otherwise three colours with index 3 transparent.
    return Load(colorBlock, 2);
}
u32 Color1(const u8 *colorBlock) {
    return Load(colorBlock + 2, 2);
}

// Reference of one block of a blend between DXT formats.
void RefBlendDxtBlock(u32 dest, u32 source, u32 flags, u8 *d, const u8 *s) {
    bool explicitAlpha = source == DXT2 || source == DXT3;
    bool opaque = explicitAlpha ? ExplicitOpaque(s) : InterpOpaque(s);
    bool transparent = explicitAlpha ? ExplicitTransparent(s) : InterpTransparent(s);
    // The test for transparency comes first and holds for all flags: such a block adds no colour
    // and cannot raise the alpha, so the destination bytes stay exactly as they are.
    if (transparent)
        return;
    if (opaque) {
        if (dest == DXT1) {
            // In the cases below, DXT5 into DXT1 runs with flags 3, which keep the destination
            // alpha. A four-colour destination is wholly opaque and can be replaced, but a
            // three-colour one may hold transparent texels and must go through the decoder.
            if (source != DXT5 || Color0(d) > Color1(d)) {
                memcpy(d, s + 8, 8);
                return;
            }
        } else {
            // Bytes 0 to 7 are the alpha half and bytes 8 to 15 the colour half. Flags 1 replace
            // both, 3 replace the colour only, and the remaining case, flags 5, replaces the alpha
            // only.
            if (flags == 1)
                memcpy(d, s, 16);
            else if (flags == 3)
                memcpy(d + 8, s + 8, 8);
            else
                memcpy(d, s, 8);
            return;
        }
    }
    u32 st[16], dt[16];
    // The source colours are decoded as stored, also for DXT2 and DXT4; their premultiplication is
    // handled by the last argument of RefBlend instead.
    ImgDxtDecodeBlock(st, s, explicitAlpha ? DXT_ALPHA_EXPLICIT : DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    DecodeBlock(dest, dt, d);
    for (u32 i = 0; i < 16; ++i)
        dt[i] = RefBlend(st[i], dt[i], flags, source == DXT2 || source == DXT4);
    EncodeBlock(dest, d, dt);
}

// Source blocks for the DXT blends: every short cut and random blocks.
std::vector<std::vector<u8>> SourceBlocks(u32 format, Rng &rng) {
    std::vector<std::vector<u8>> blocks;
    for (u32 i = 0; i < 12; ++i)
        blocks.push_back(RandomLevel(format, 4, 4, rng));
    // Overwrites the alpha half of a random block and leaves its colour half random.
    auto with = [&](std::initializer_list<u8> alpha) {
        std::vector<u8> b = RandomLevel(format, 4, 4, rng);
        std::copy(alpha.begin(), alpha.end(), b.begin());
        blocks.push_back(b);
    };
    if (format == DXT2 || format == DXT3) {
        with({255, 255, 255, 255, 255, 255, 255, 255});
        with({0, 0, 0, 0, 0, 0, 0, 0});
        // Near misses must not take a short cut. In 0xEF the high nibble makes texel 15 an alpha
        // of 14, and in the next block 0x10 gives texel 13 an alpha of 1.
        with({255, 255, 255, 255, 255, 255, 255, 0xEF});
        with({0, 0, 0, 0, 0, 0, 0x10, 0});
    } else {
        with({255, 7, 0, 0, 0, 0, 0, 0});                // alpha0 255, codes 0: opaque
        with({40, 90, 255, 255, 255, 255, 255, 255});    // alpha1 >= alpha0, codes 7: opaque
        // The bytes 0x49, 0x92, 0x24 form the 24-bit value 0x249249, which is eight 3-bit codes of
        // 1; two such groups cover the sixteen texels.
        with({90, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24}); // alpha1 0, codes 1: transparent
        with({0, 60, 0, 0, 0, 0, 0, 0});                 // alpha0 0, codes 0: transparent
        // The last byte sets bit 40 of the code bits, which makes code 13 a 2. Between two ends of
        // 255 that still decodes to 255, but the codes are no longer all 0.
        with({255, 255, 0, 0, 0, 0, 0, 1});              // all 255 but no short cut
        with({90, 0, 0x49, 0x92, 0x24, 0, 0, 0});        // half the codes 1: no short cut
        with({255, 7, 0, 0, 0, 0x40, 0, 0});             // one code not 0
        with({0, 60, 0, 0, 0, 0, 0x10, 0});              // alpha0 0, one code not 0
        with({40, 90, 255, 255, 255, 255, 255, 0x7F});   // one code not 7
    }
    return blocks;
}

TEST(ImgBlend, BlendsBetweenDxtFormats) {
    struct Case {
        u32 dest, source, flags;
    } cases[] = {
        {DXT2, DXT2, 1}, {DXT2, DXT2, 3}, {DXT3, DXT3, 1}, {DXT3, DXT3, 3}, {DXT4, DXT4, 1},
        {DXT4, DXT4, 3}, {DXT5, DXT5, 1}, {DXT5, DXT5, 3}, {DXT5, DXT5, 5}, {DXT3, DXT2, 1},
        {DXT3, DXT2, 3}, {DXT1, DXT2, 1}, {DXT1, DXT3, 1}, {DXT1, DXT5, 3},
    };
    Rng rng{4};
    for (const Case &c : cases) {
        for (const std::vector<u8> &s : SourceBlocks(c.source, rng)) {
            for (u32 k = 0; k < 3; ++k) {
                std::vector<u8> d = RandomLevel(c.dest, 4, 4, rng);
                // Exchanging bytes 0 and 1 with bytes 2 and 3 swaps color0 and color1, and their
                // order decides the mode.
                if (c.dest == DXT1 && k == 1)
                    std::swap(d[0], d[2]), std::swap(d[1], d[3]); // the other colour mode
                std::vector<u8> expected = d;
                // The reference works on a copy of d, so it and the blitter start from the same
                // destination bytes.
                RefBlendDxtBlock(c.dest, c.source, c.flags, expected.data(), s.data());
                Blt(c.dest, c.source, c.flags, d.data(), s.data(), {4, 4});
                EXPECT_EQ(d, expected) << c.dest << " <- " << c.source << " flags " << c.flags;
            }
        }
    }
}

TEST(ImgBlend, Dxt5ShortCutsKeepBlocksByteForByte) {
    Rng rng{5};
    std::vector<u8> dest = RandomLevel(DXT5, 4, 4, rng), before = dest;
    std::vector<u8> source = RandomLevel(DXT5, 4, 4, rng);
    // With this byte and the fill below, alpha0 and all codes are 0: the transparent short cut.
    source[0] = 0;
    std::fill(source.begin() + 1, source.begin() + 8, 0);
    Blt(DXT5, DXT5, GR_BLT_BLEND, dest.data(), source.data(), {4, 4});
    EXPECT_EQ(dest, before);
    // The codes are still 0, so raising alpha0 to 255 alone turns the block opaque, and all 16
    // bytes are then copied.
    source[0] = 255;
    Blt(DXT5, DXT5, GR_BLT_BLEND, dest.data(), source.data(), {4, 4});
    EXPECT_EQ(dest, source);
}

// A DXT1 block from its parts.
std::vector<u8> Dxt1Block(u32 color0, u32 color1, u32 indices) {
    std::vector<u8> b(8);
    // color0 goes to the low half so that it lands in bytes 0 and 1. Both colours must fit 16
    // bits, or color0 would spill into color1. The indices use two bits per texel, with texel 0 in
    // the lowest bits.
    u32 colors = color0 | color1 << 16;
    memcpy(b.data(), &colors, 4);
    memcpy(b.data() + 4, &indices, 4);
    return b;
}

TEST(ImgBlend, Dxt1SameFormatBlends) {
    Rng rng{6};
    std::vector<u8> dest = RandomLevel(DXT1, 4, 4, rng), before = dest;
    // A four-colour source replaces the block; an all-transparent one leaves it.
    std::vector<u8> four = Dxt1Block(0xF000, 0x0F00, rng.Next());
    // 0xF000 is above 0x0F00, so this block has four colours and no transparent texel whatever its
    // random indices are.
    Blt(DXT1, DXT1, GR_BLT_BLEND, dest.data(), four.data(), {4, 4});
    EXPECT_EQ(dest, four);
    dest = before;
    // 0x0100 is not above 0x0200, so the block has three colours and its indices, all 3, make
    // every texel transparent.
    std::vector<u8> clear = Dxt1Block(0x0100, 0x0200, 0xFFFFFFFF);
    Blt(DXT1, DXT1, GR_BLT_BLEND, dest.data(), clear.data(), {4, 4});
    EXPECT_EQ(dest, before);
    Blt(DXT1, DXT1, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, dest.data(), clear.data(), {4, 4});
    EXPECT_EQ(dest, before);

    // Mixed blocks: the source texel unless its index is 3.
    for (u32 k = 0; k < 8; ++k) {
        std::vector<u8> d = RandomLevel(DXT1, 4, 4, rng);
        // 0x1234 is below 0x89AB, which selects the three-colour mode where index 3 means
        // transparent.
        std::vector<u8> s = Dxt1Block(0x1234, 0x89AB, rng.Next());
        u32 st[16], dt[16], keepAlpha[16];
        DecodeBlock(DXT1, st, s.data());
        DecodeBlock(DXT1, dt, d.data());
        u32 indices = Load(s.data() + 4, 4);
        for (u32 i = 0; i < 16; ++i) {
            bool transparent = ((indices >> (2 * i)) & 3) == 3;
            // This must come before dt[i] is replaced below, since it still needs the
            // destination's own alpha and colour.
            keepAlpha[i] = transparent ? dt[i] : (dt[i] & 0xFF000000u) | (st[i] & 0xFFFFFF);
            if (!transparent)
                dt[i] = st[i];
        }
        std::vector<u8> expected(8), expectedKeep(8), got = d;
        EncodeBlock(DXT1, expected.data(), dt);
        EncodeBlock(DXT1, expectedKeep.data(), keepAlpha);
        Blt(DXT1, DXT1, GR_BLT_BLEND, got.data(), s.data(), {4, 4});
        EXPECT_EQ(got, expected);
        // The first blit has overwritten got, so the second flag combination starts again from the
        // original destination.
        got = d;
        Blt(DXT1, DXT1, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, got.data(), s.data(), {4, 4});
        EXPECT_EQ(got, expectedKeep);
    }
    // With PRESERVE_DEST_ALPHA a four-colour source gives its RGB to every
    // texel and keeps the destination alpha.
    std::vector<u8> d = Dxt1Block(0x0010, 0x0020, 0xF0F0F0F0); // half transparent
    // Each index byte 0xF0 gives two texels index 0 and two texels index 3, so the right half of
    // every row in d is transparent and has to stay so.
    u32 st[16], dt[16];
    DecodeBlock(DXT1, st, four.data());
    DecodeBlock(DXT1, dt, d.data());
    for (u32 i = 0; i < 16; ++i)
        dt[i] = (dt[i] & 0xFF000000u) | (st[i] & 0xFFFFFF);
    std::vector<u8> expected(8);
    EncodeBlock(DXT1, expected.data(), dt);
    Blt(DXT1, DXT1, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, d.data(), four.data(), {4, 4});
    EXPECT_EQ(d, expected);
}

TEST(ImgBlend, DxtConvertersFromDxt1) {
    Rng rng{7};
    // Four-colour: opaque alpha; three-colour: transparent where the index is 3.
    std::vector<u8> three = Dxt1Block(0x0100, 0x0200, 0xFFFFFFFF), mixed = Dxt1Block(0x0100, 0x0200, 0x000000FF);
    // 0x0200 is above 0x0100, so index 3 is an ordinary colour in this block and every texel is
    // opaque.
    std::vector<u8> four = Dxt1Block(0x0200, 0x0100, rng.Next());
    std::vector<u8> d3(16), d5(16);

    Blt(DXT3, DXT1, 0, d3.data(), three.data(), {4, 4});
    EXPECT_TRUE(ExplicitTransparent(d3.data()));
    EXPECT_TRUE(std::equal(three.begin(), three.end(), d3.begin() + 8));
    Blt(DXT3, DXT1, 0, d3.data(), four.data(), {4, 4});
    EXPECT_TRUE(ExplicitOpaque(d3.data()));
    EXPECT_TRUE(std::equal(four.begin(), four.end(), d3.begin() + 8));
    Blt(DXT3, DXT1, 0, d3.data(), mixed.data(), {4, 4});
    // DXT3 stores four alpha bits per texel. The index byte 0xFF makes the first row transparent,
    // so the low 16 bits are 0 and the other three rows are all ones.
    EXPECT_EQ(Load(d3.data(), 4), 0xFFFF0000u);
    EXPECT_EQ(Load(d3.data() + 4, 4), 0xFFFFFFFFu);

    Blt(DXT5, DXT1, 0, d5.data(), four.data(), {4, 4});
    // Eight bytes of 0xFF are alpha0 = alpha1 = 255 with all codes 7, which decodes to 255.
    EXPECT_TRUE(std::all_of(d5.begin(), d5.begin() + 8, [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::equal(four.begin(), four.end(), d5.begin() + 8));
    Blt(DXT5, DXT1, 0, d5.data(), mixed.data(), {4, 4});
    u32 alphas[16];
    // Texels 0 to 3 have index 3 in the mixed block and get alpha 0; the block must match what the
    // alpha encoder makes of these values.
    for (u32 i = 0; i < 16; ++i)
        alphas[i] = i < 4 ? 0 : 0xFF000000u;
    ImgDxtAlphaBlock alpha;
    ImgDxtEncodeAlphaBlock(&alpha, alphas);
    EXPECT_EQ(memcmp(d5.data(), &alpha, 8), 0);
    // Decoded, both conversions keep every texel of the DXT1 block.
    for (const std::vector<u8> &s : {three, mixed, four}) {
        for (u32 format : {DXT3, DXT5}) {
            std::vector<u8> d(16);
            Blt(format, DXT1, 0, d.data(), s.data(), {4, 4});
            EXPECT_EQ(DecodeLevel(format, d.data(), 4, 4, nullptr), DecodeLevel(DXT1, s.data(), 4, 4, nullptr));
        }
    }
}

TEST(ImgBlend, DxtConvertersIntoDxt1) {
    Rng rng{8};
    // DXT3: opaque copies the colour block, transparent keeps colour0 in a
    // transparent block, anything else is encoded.
    std::vector<u8> s = RandomLevel(DXT3, 4, 4, rng), d(8);
    std::fill(s.begin(), s.begin() + 8, 0xFF);
    Blt(DXT1, DXT3, 0, d.data(), s.data(), {4, 4});
    EXPECT_TRUE(std::equal(d.begin(), d.end(), s.begin() + 8));
    std::fill(s.begin(), s.begin() + 8, 0);
    Blt(DXT1, DXT3, 0, d.data(), s.data(), {4, 4});
    // Two equal colours select the three-colour mode, in which the indices, all 3, make each texel
    // transparent.
    EXPECT_EQ(Color0(d.data()), Color0(s.data() + 8));
    EXPECT_EQ(Color1(d.data()), Color0(s.data() + 8));
    EXPECT_EQ(Load(d.data() + 4, 4), 0xFFFFFFFFu);
    s = RandomLevel(DXT3, 4, 4, rng);
    u32 texels[16];
    ImgDxtDecodeBlock(texels, s.data(), DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
    std::vector<u8> expected(8);
    EncodeBlock(DXT1, expected.data(), texels);
    Blt(DXT1, DXT3, 0, d.data(), s.data(), {4, 4});
    EXPECT_EQ(d, expected);

    // DXTL: opaque copies, transparent is black, others are premultiplied into
    // an all-opaque block.
    s = RandomLevel(DXTL, 4, 4, rng);
    s[0] = 255;
    // Zero codes after alpha0 = 255 make the block opaque; alpha1 in byte 1 stays random, as no
    // code refers to it.
    std::fill(s.begin() + 2, s.begin() + 8, 0);
    Blt(DXT1, DXTL, 0, d.data(), s.data(), {4, 4});
    EXPECT_TRUE(std::equal(d.begin(), d.end(), s.begin() + 8));
    const u8 clear[8] = {90, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    std::copy(clear, clear + 8, s.begin());
    Blt(DXT1, DXTL, 0, d.data(), s.data(), {4, 4});
    // The word 1 is color0 = 1 and color1 = 0, so the block has four colours. The indices
    // 0x55555555 all select color1, which gives opaque black.
    EXPECT_EQ(Load(d.data(), 4), 1u);
    EXPECT_EQ(Load(d.data() + 4, 4), 0x55555555u);
    s = RandomLevel(DXTL, 4, 4, rng);
    ImgDxtDecodeBlock(texels, s.data(), DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    u32 out[4], count;
    ImgDxtEncodeBlock(out, &count, texels, 0, DXT_COLOR_PREMULTIPLIED);
    // The count is in 32-bit words. Two words are the 8 bytes of a DXT1 block, so the memcmp below
    // reads only words that were written.
    ASSERT_EQ(count, 2u);
    Blt(DXT1, DXTL, 0, d.data(), s.data(), {4, 4});
    EXPECT_EQ(memcmp(d.data(), out, 8), 0);
}

TEST(ImgBlend, Dxt1KeepingDestinationRgb) {
    struct Case {
        std::vector<u8> source, dest, expected;
    } cases[] = {
        // Both four-colour: unchanged.
        {Dxt1Block(0x9000, 0x1000, 0x12345678), Dxt1Block(0x8000, 0x2000, 0x9ABCDEF0),
         Dxt1Block(0x8000, 0x2000, 0x9ABCDEF0)},
        // Both all-transparent three-colour blocks with the same indices: unchanged.
        {Dxt1Block(0x1000, 0x9000, 0xFFFFFFFF), Dxt1Block(0x3000, 0x4000, 0xFFFFFFFF),
         Dxt1Block(0x3000, 0x4000, 0xFFFFFFFF)},
        // Otherwise: the destination's colours ordered low-high, 3 where the
        // source index is 3, 0 elsewhere.
        {Dxt1Block(0x1000, 0x9000, 0x0000C0F3), Dxt1Block(0x8000, 0x2000, 0x9ABCDEF0),
         Dxt1Block(0x2000, 0x8000, 0x0000C0F3)},
        {Dxt1Block(0x9000, 0x1000, 0x0000FF01), Dxt1Block(0x2000, 0x2000, 0x55555555),
         Dxt1Block(0x2000, 0x2000, 0x0000FF00)},
    };
    // In the third case the destination colours 0x8000 and 0x2000 change places to get the
    // three-colour order. The low source index bytes 0xF3 and 0xC0 hold index 3 at texels 0, 2, 3
    // and 7, and the other texels get index 0.
    for (Case &c : cases) {
        Blt(DXT1, DXT1, GR_BLT_PRESERVE_DEST_RGB, c.dest.data(), c.source.data(), {4, 4});
        EXPECT_EQ(c.dest, c.expected);
    }
}

TEST(ImgBlend, ArgbAlphaOnlyLaysTheSourceAlphaUnderTheDestinationColour) {
    // A 3 x 2 region of 4 x 2 images: the fourth column stays as it was.
    std::vector<u32> dest = {0x11223344, 0x80FFFFFF, 0x00ABCDEF, 0x12345678,
                             0xFF000000, 0x7F102030, 0x01010101, 0x9ABCDEF0};
    const std::vector<u32> source = {0x00FFFFFF, 0xFF000000, 0x40123456, 0xEEEEEEEE,
                                     0x80000000, 0x00FFFFFF, 0xC0C0C0C0, 0xEEEEEEEE};
    // The blitter is called directly because the rows are 16 bytes apart while the region is 3
    // texels wide; Blt would derive a pitch of 12.
    const ImgBlitter *blitter = ImgBlitterFind({GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB});
    ASSERT_NE(blitter, nullptr);
    blitter->Blt(dest.data(), nullptr, nullptr, 16, source.data(), nullptr, 16, {3, 2});
    // Without the blend flag the source alpha replaces the old one even where it is lower:
    // 0x11223344 under a source alpha of 0x00 becomes 0x00223344.
    EXPECT_EQ(dest, (std::vector<u32>{0x00223344, 0xFFFFFFFF, 0x40ABCDEF, 0x12345678,
                                      0x80000000, 0x00102030, 0xC0010101, 0x9ABCDEF0}));
}

TEST(ImgBlend, AlphaHalfConverters) {
    Rng rng{9};
    // DXT3 <- DXT5: each interpolated alpha requantised to a nibble.
    std::vector<u8> s5 = RandomLevel(DXT5, 4, 4, rng), d3 = RandomLevel(DXT3, 4, 4, rng);
    Blt(DXT3, DXT5, 0, d3.data(), s5.data(), {4, 4});
    std::vector<u32> source = DecodeLevel(DXT5, s5.data(), 4, 4, nullptr);
    // Texel i has its nibble in byte i / 2, the even texel in the low half. The rounding is the
    // one used for blend weights, so an alpha of 128 is stored as 8.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((d3[i / 2] >> (4 * (i % 2))) & 15u, (A(source[i]) * 15 + 128) / 255);
    EXPECT_TRUE(std::equal(d3.begin() + 8, d3.end(), s5.begin() + 8));

    // DXTA with PRESERVE_DEST_RGB into DXT5 (copied) and DXT3 (requantised);
    // without the flag DXT5 gets a white colour block.
    std::vector<u8> sa = RandomLevel(DXTA, 4, 4, rng);
    std::vector<u8> d5 = RandomLevel(DXT5, 4, 4, rng), before5 = d5;
    Blt(DXT5, DXTA, GR_BLT_PRESERVE_DEST_RGB, d5.data(), sa.data(), {4, 4});
    EXPECT_TRUE(std::equal(sa.begin(), sa.end(), d5.begin()));
    EXPECT_TRUE(std::equal(d5.begin() + 8, d5.end(), before5.begin() + 8));
    d3 = RandomLevel(DXT3, 4, 4, rng);
    std::vector<u8> before3 = d3;
    Blt(DXT3, DXTA, GR_BLT_PRESERVE_DEST_RGB, d3.data(), sa.data(), {4, 4});
    std::vector<u32> alpha = DecodeLevel(DXTA, sa.data(), 4, 4, nullptr);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((d3[i / 2] >> (4 * (i % 2))) & 15u, (A(alpha[i]) * 15 + 128) / 255);
    EXPECT_TRUE(std::equal(d3.begin() + 8, d3.end(), before3.begin() + 8));
    Blt(DXT5, DXTA, 0, d5.data(), sa.data(), {4, 4});
    EXPECT_TRUE(std::equal(sa.begin(), sa.end(), d5.begin()));
    // The word holds color0 = 0xFFFF and color1 = 0xFFFE. Color0 is the larger, so the block has
    // four colours, and the zero indices below all select white.
    EXPECT_EQ(Load(d5.data() + 8, 4), 0xFFFEFFFFu);
    EXPECT_EQ(Load(d5.data() + 12, 4), 0u);

    // DXT3 and DXT5 alpha halves copied over the destination's.
    for (u32 format : {DXT3, DXT5}) {
        // A level of 8 x 4 texels is two blocks of 16 bytes. Bytes 0 to 7 of each come from the
        // source, and the colour halves must survive.
        std::vector<u8> s = RandomLevel(format, 8, 4, rng), d = RandomLevel(format, 8, 4, rng), expected = d;
        for (u32 b = 0; b < 2; ++b)
            std::copy(s.begin() + 16 * b, s.begin() + 16 * b + 8, expected.begin() + 16 * b);
        Blt(format, format, GR_BLT_PRESERVE_DEST_RGB, d.data(), s.data(), {8, 4});
        EXPECT_EQ(d, expected);
    }
}

} // namespace

} // namespace imgblend_test
