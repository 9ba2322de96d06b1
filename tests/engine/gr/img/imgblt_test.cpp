/*
 * Tests the choice of one or two blitter passes, the blit of whole mip chains and the blit of
 * rectangles with their lower levels. Chain owns the level buffers, together with the pointer
 * array that the blit functions take. Whole levels are compared with RefConvert. Rectangles are
 * compared with a plain copy followed by ImgMipGenerate, or with RefRect, which decides block by
 * block whether a level is converted from the source or filtered from the level above. The sweeps
 * run these comparisons over a large set of rectangles and positions, mostly on chains whose lower
 * levels were filtered from level 0. The death tests expect exit code 1 and match the text of the
 * failed condition.
 */
#include "engine/gr/img/imgblt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/gr/img/imgmip.h"
#include "tests/engine/gr/img/imgconv_ref.h"

namespace imgblt_test {

namespace {

using namespace imgref;

// A mip chain of packed levels.
struct Chain {
    // Dims reads the member dims, which is set before this body runs. The buffers start as zeros,
    // and Refresh comes last because ptrs must point into the finished vectors.
    Chain(u32 format, ImgDims dims, u32 levels) : format(format), dims(dims) {
        for (u32 l = 0; l < levels; ++l)
            bits.emplace_back(LevelBytes(format, Dims(l).x, Dims(l).y));
        Refresh();
    }
    // Copies the bytes and builds new pointers; copying ptrs would leave the new chain pointing at
    // the other chain's buffers. The tests depend on this when they start got and expected from
    // one dest.
    Chain(const Chain &other) : format(other.format), dims(other.dims), bits(other.bits) { Refresh(); }

    // Must run whenever an element of bits is replaced, since a new vector brings a new buffer and
    // the old pointer would dangle.
    void Refresh() {
        ptrs.clear();
        for (std::vector<u8> &level : bits)
            ptrs.push_back(level.data());
    }
    // Halves each side per level and rounds down, but not below 1: 10 x 6 gives 5 x 3, then 2 x 1.
    ImgDims Dims(u32 level) const {
        return {std::max(1u, dims.x >> level), std::max(1u, dims.y >> level)};
    }
    u32 Levels() const { return (u32)bits.size(); }
    void Randomize(Rng &rng) {
        for (u32 l = 0; l < Levels(); ++l)
            bits[l] = RandomLevel(format, Dims(l).x, Dims(l).y, rng);
        Refresh();
    }
    // Random level 0, lower levels filtered from it.
    void RandomMipChain(Rng &rng) {
        bits[0] = RandomLevel(format, dims.x, dims.y, rng);
        // The mip generator reads level 0 through ptrs, so the pointers must be renewed before the
        // call and not after it.
        Refresh();
        ImgMipGenerate(ptrs.data(), format, dims, nullptr, 1, Levels());
    }

    u32 format;
    ImgDims dims;
    std::vector<std::vector<u8>> bits;
    std::vector<void *> ptrs;
};

// Tells whether a single blitter does the conversion, which is what decides the expected number of
// passes.
bool IsDirect(u32 dest, u32 source, u32 flags) {
    return ImgBlitterFind({dest, source, flags}) != nullptr;
}

// ---------------------------------------------------------------------------
// Routes

TEST(ImgBlt, FindPassesChoosesTheRoute) {
    const ImgBlitter *one, *two;
    // No direct blitter is expected here, so the route goes through ARGB 8888 and the second pass
    // writes the destination format. The bool argument says whether source and destination share a
    // palette.
    ImgBltFindPasses(ARGB4444, RGB565, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBlitterFind({ARGB8888, RGB565, 0}));
    EXPECT_EQ(two, ImgBlitterFind({ARGB4444, ARGB8888, 0}));

    // Different palettes force the two-pass route past the P 8 copy.
    ImgBltFindPasses(P8, P8, 0, false, &one, &two);
    EXPECT_EQ(one, ImgBlitterFind({ARGB8888, P8, 0}));
    EXPECT_EQ(two, ImgBlitterFind({P8, ARGB8888, 0}));
    ImgBltFindPasses(P8, P8, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBlitterFind({P8, P8, 0}));
    EXPECT_EQ(two, nullptr);

    // The palette argument is false here as well, but a format without a palette still gets its
    // direct blitter.
    ImgBltFindPasses(RGB565, RGB565, GR_BLT_BLEND, false, &one, &two);
    EXPECT_EQ(one, ImgBlitterFind({RGB565, RGB565, GR_BLT_BLEND}));
    EXPECT_EQ(two, nullptr);

    // Flags ride on the second pass.
    ImgBltFindPasses(DXT5, DXT3, GR_BLT_BLEND, false, &one, &two);
    EXPECT_EQ(one, ImgBlitterFind({ARGB8888, DXT3, 0}));
    EXPECT_EQ(two, ImgBlitterFind({DXT5, ARGB8888, GR_BLT_BLEND}));
}

TEST(ImgBltDeathTest, ConversionsWithoutRouteFail) {
    const ImgBlitter *one, *two;
    // No blitter writes R 32F except its copy.
    EXPECT_EXIT(ImgBltFindPasses(R32F, ARGB8888, 0, true, &one, &two), testing::ExitedWithCode(1), "\\*passTwo");
    // Keeping the destination alpha makes no sense for RGB 565, which has none, and the route
    // fails because no second pass is found for it.
    EXPECT_EXIT(ImgBltFindPasses(RGB565, ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA, true, &one, &two),
                testing::ExitedWithCode(1), "\\*passTwo");
}

// ---------------------------------------------------------------------------
// Whole levels: every format pair against the slow reference

// The slow reference of a flags-0 conversion of one level: decode to
// ARGB 8888 and encode, or the block rule of the direct DXT converters.
std::vector<u8> RefConvert(u32 dest, u32 source, const std::vector<u8> &bits, u32 w, u32 h, const u32 *sourcePalette,
                           const u8 *inverse) {
    if (dest == source && dest != P8) // a copy (the P 8 palettes differ)
        return bits;
    // Applies a rule to each pair of blocks. The output starts as zeros, which the rules that
    // build alpha nibbles with |= depend on.
    auto perBlock = [&](auto rule) {
        std::vector<u8> out(LevelBytes(dest, w, h));
        for (u32 b = 0; b < out.size() / BlockBytes(dest); ++b)
            rule(&out[b * BlockBytes(dest)], &bits[b * BlockBytes(source)]);
        return out;
    };
    // Index 3 means transparent only in a three-colour block, so this has to be combined with
    // fourColor. Texel i has its two bits at position 2 * i of the index word.
    auto indexIs3 = [](const u8 *colorBlock, u32 i) { return ((Load(colorBlock + 4, 4) >> (2 * i)) & 3) == 3; };
    auto fourColor = [](const u8 *colorBlock) { return Load(colorBlock, 2) > Load(colorBlock + 2, 2); };
    if (dest == DXT3 && source == DXT1) {
        return perBlock([&](u8 *d, const u8 *s) {
            for (u32 i = 0; i < 16; ++i)
                d[i / 2] |= (fourColor(s) || !indexIs3(s, i) ? 15 : 0) << (4 * (i % 2));
            memcpy(d + 8, s, 8);
        });
    }
    if (dest == DXT5 && source == DXT1) {
        return perBlock([&](u8 *d, const u8 *s) {
            u32 texels[16];
            for (u32 i = 0; i < 16; ++i)
                texels[i] = indexIs3(s, i) ? 0 : 0xFF000000u;
            ImgDxtAlphaBlock alpha;
            ImgDxtEncodeAlphaBlock(&alpha, texels);
            // The texels above were marked from the index alone, which is wrong for four colours,
            // where index 3 is a colour. Such a block is opaque, so its alpha is replaced by all
            // 0xFF: both ends 255 and all codes 7.
            if (fourColor(s))
                memset(&alpha, 0xFF, 8);
            memcpy(d, &alpha, 8);
            memcpy(d + 8, s, 8);
        });
    }
    if (dest == DXT3 && source == DXT5) {
        return perBlock([&](u8 *d, const u8 *s) {
            u32 texels[16];
            DecodeBlock(DXT5, texels, s);
            // Each alpha is decoded to 8 bits and rounded to 4, so 128 becomes 2048 / 255 = 8; the
            // colour half is copied as it is.
            for (u32 i = 0; i < 16; ++i)
                d[i / 2] |= ((A(texels[i]) * 15 + 128) / 255) << (4 * (i % 2));
            memcpy(d + 8, s + 8, 8);
        });
    }
    if (dest == DXT5 && source == DXTA) {
        return perBlock([&](u8 *d, const u8 *s) {
            memcpy(d, s, 8);
            // color0 is 0xFFFF and color1 0xFFFE, which selects four colours, and the zero indices
            // all choose color0, white.
            const u8 white[8] = {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
            memcpy(d + 8, white, 8);
        });
    }
    if (dest == DXT1 && (source == DXT3 || source == DXTL)) {
        return perBlock([&](u8 *d, const u8 *s) {
            u32 texels[16];
            bool dxtl = source == DXTL;
            ImgDxtDecodeBlock(texels, s, dxtl ? DXT_ALPHA_INTERPOLATED : DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
            u32 alphaAnd = 0xFF, alphaOr = 0;
            for (u32 t : texels)
                alphaAnd &= A(t), alphaOr |= A(t);
            // For DXTL the test looks at the stored form and not at decoded values, so a block
            // that is opaque in some other way is encoded instead. The two 4-byte loads overlap,
            // and together they cover the code bytes 2 to 7.
            bool opaque = dxtl ? (s[0] == 255 && !Load(s + 2, 4) && !Load(s + 4, 4))
                                     || (s[1] >= s[0] && Load(s + 2, 4) == 0xFFFFFFFF && Load(s + 4, 4) == 0xFFFFFFFF)
                               : alphaAnd == 0xFF;
            bool clear = dxtl ? (s[0] == 0 && !Load(s + 2, 4) && !Load(s + 4, 4)) : !alphaOr;
            if (dxtl && s[1] == 0) {
                // These bytes are sixteen 3-bit codes of 1. They select alpha1, which is 0 here,
                // so the block is transparent whatever alpha0 is.
                const u8 ones[6] = {0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
                clear = clear || !memcmp(s + 2, ones, 6);
            }
            if (opaque) {
                memcpy(d, s + 8, 8);
            } else if (clear && dxtl) {
                // color0 = 1 and color1 = 0 give four colours, and indices of 0x55 select color1
                // everywhere, so the result is opaque black.
                const u8 black[8] = {1, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
                memcpy(d, black, 8);
            } else if (clear) {
                // Writing color0 twice selects the three-colour mode, where the index 3 written
                // below is transparent. The colour itself is kept.
                memcpy(d, s + 8, 2);
                memcpy(d + 2, s + 8, 2);
                memset(d + 4, 0xFF, 4);
            } else {
                // DXTL is premultiplied by its alpha, while DXT3 keeps its colours and uses the
                // alpha for transparent texels. The buffer has room for 16 bytes, but a DXT1 block
                // fills only the first 8.
                u32 out[4], count;
                ImgDxtEncodeBlock(out, &count, texels, dxtl ? 0u : (u32)DXT_ALPHA_NONE,
                                  dxtl ? DXT_COLOR_PREMULTIPLIED : DXT_COLOR_PLAIN);
                memcpy(d, out, 8);
            }
        });
    }
    // The remaining pairs convert through ARGB 8888, the same middle format that the two-pass
    // route uses.
    std::vector<u32> texels = DecodeLevel(source, bits.data(), w, h, sourcePalette);
    return EncodeLevel(dest, texels, w, h, inverse);
}

TEST(ImgBlt, EveryFormatPairConvertsLikeTheReference) {
    Rng rng{11};
    const ImgDims dims = {10, 6}; // partial blocks; levels 10x6, 5x3, 2x1
    const u32 levels = 3;
    u32 sourcePalette[256], destPalette[256];
    for (u32 i = 0; i < 256; ++i) {
        sourcePalette[i] = rng.Next();
        // Two of every three entries get an alpha of at least 128; the others keep a random one,
        // so the inverse table is built from a mixed palette.
        destPalette[i] = rng.Next() | (i % 3 ? 0x80000000u : 0);
    }
    u8 *inverse = ImgPalBuildInverse(destPalette);
    u32 pairs = 0;
    for (u32 source = 0; source < GR_FORMATS; ++source) {
        Chain src(source, dims, levels);
        src.Randomize(rng);
        for (u32 dest = 0; dest < GR_FORMATS; ++dest) {
            if (dest == R32F && source != R32F)
                continue; // no route into R 32F (see the death test)
            Chain dst(dest, dims, levels);
            // Random bytes in the destination expose any part of a level that the blit fails to
            // write.
            dst.Randomize(rng);
            u32 passCount = 0;
            ImgBltLevels(dst.ptrs.data(), destPalette, dest, nullptr, src.ptrs.data(), sourcePalette, source, nullptr,
                         dims, levels, 0, &passCount);
            // P 8 into P 8 has a direct blitter, but it copies indices. The two palettes differ
            // here, so the blit has to take two passes.
            bool samePalette = source != P8 || dest != P8;
            EXPECT_EQ(passCount, IsDirect(dest, source, 0) && samePalette ? 1u : 2u) << dest << " <- " << source;
            for (u32 l = 0; l < levels; ++l) {
                ImgDims d = dst.Dims(l);
                std::vector<u8> expected = RefConvert(dest, source, src.bits[l], d.x, d.y, sourcePalette, inverse);
                EXPECT_EQ(dst.bits[l], expected) << dest << " <- " << source << " level " << l;
            }
            ++pairs;
        }
    }
    // There are 23 formats. As a destination, 22 of them take every source and R 32F takes only
    // itself, which makes 507 pairs.
    EXPECT_EQ(pairs, 23u * 22 + 1);
    ImgPalFreeInverse(inverse);
}

TEST(ImgBlt, P8WithOnePaletteIsACopy) {
    Rng rng{12};
    u32 palette[256];
    for (u32 &entry : palette)
        entry = rng.Next();
    Chain src(P8, {8, 8}, 4), dst(P8, {8, 8}, 4);
    src.Randomize(rng);
    u32 passCount = 0;
    // The same palette pointer is passed for both sides, so the indices keep their meaning and can
    // be copied in one pass.
    ImgBltLevels(dst.ptrs.data(), palette, P8, nullptr, src.ptrs.data(), palette, P8, nullptr, {8, 8}, 4, 0,
                 &passCount);
    EXPECT_EQ(passCount, 1u);
    EXPECT_EQ(dst.bits, src.bits);
}

TEST(ImgBlt, LevelsHonourPaddedPitches) {
    Rng rng{13};
    // Two levels of 8x4 and 4x2 DXT1 <- ARGB 8888 with padded rows.
    std::vector<u32> source0(12 * 4), source1(12 * 2);
    for (u32 &t : source0)
        t = rng.Next();
    for (u32 &t : source1)
        t = rng.Next();
    // The blocks of level 0 fill 16 bytes of the 24-byte pitch and those of level 1 fill 8. The
    // 0xCD bytes behind them show whether the blit writes past the end of a row.
    std::vector<u8> dest0(3 * 24, 0xCD), dest1(1 * 24, 0xCD);
    void *destBits[] = {dest0.data(), dest1.data()};
    const void *sourceBits[] = {source0.data(), source1.data()};
    // A source row is 12 texels or 48 bytes at both levels, although only 8 and 4 texels of it
    // belong to the image.
    i32 destPitches[] = {24, 24}, sourcePitches[] = {48, 48};
    ImgBltLevels(destBits, nullptr, DXT1, destPitches, sourceBits, nullptr, ARGB8888, sourcePitches, {8, 4}, 2, 0,
                 nullptr);
    // The reference takes packed texels, so the padding columns are cut off before encoding.
    std::vector<u32> packed0, packed1;
    for (u32 y = 0; y < 4; ++y)
        packed0.insert(packed0.end(), source0.begin() + 12 * y, source0.begin() + 12 * y + 8);
    for (u32 y = 0; y < 2; ++y)
        packed1.insert(packed1.end(), source1.begin() + 12 * y, source1.begin() + 12 * y + 4);
    std::vector<u8> expected0 = EncodeLevel(DXT1, packed0, 8, 4, nullptr);
    std::vector<u8> expected1 = EncodeLevel(DXT1, packed1, 4, 2, nullptr);
    EXPECT_TRUE(std::equal(expected0.begin(), expected0.end(), dest0.begin()));
    EXPECT_TRUE(std::all_of(dest0.begin() + 16, dest0.end(), [](u8 v) { return v == 0xCD; }));
    EXPECT_TRUE(std::equal(expected1.begin(), expected1.end(), dest1.begin()));
    EXPECT_TRUE(std::all_of(dest1.begin() + 8, dest1.end(), [](u8 v) { return v == 0xCD; }));
}

TEST(ImgBlt, CalcPitchesRoundsToBlocks) {
    i32 pitches[5];
    // A DXT1 block is 8 bytes per 4 texels: width 16 gives 4 blocks or 32 bytes, and widths 4, 2
    // and 1 each still need one whole block.
    ImgBltCalcPitches(DXT1, 16, 5, pitches);
    EXPECT_EQ(std::vector<i32>(pitches, pitches + 5), (std::vector<i32>{32, 16, 8, 8, 8}));
    // Without blocks the pitch is simply 3 bytes per texel for the widths 5, 2, 1 and 1.
    ImgBltCalcPitches(GR_FORMAT_RGB888, 5, 4, pitches);
    EXPECT_EQ(std::vector<i32>(pitches, pitches + 4), (std::vector<i32>{15, 6, 3, 3}));
}

TEST(ImgBltDeathTest, LevelPreconditions) {
    Chain a(ARGB8888, {8, 8}, 1), p(P8, {8, 8}, 1);
    // The chain has a single level, so the limit on the level count has to be checked before the
    // pointer arrays are read 13 entries deep.
    EXPECT_EXIT(ImgBltLevels(a.ptrs.data(), nullptr, ARGB8888, nullptr, a.ptrs.data(), nullptr, ARGB8888, nullptr,
                             {8, 8}, 13, 0, nullptr),
                testing::ExitedWithCode(1), "levels < MAX_LEVEL_COUNT");
    EXPECT_EXIT(ImgBltLevels(p.ptrs.data(), nullptr, P8, nullptr, a.ptrs.data(), nullptr, ARGB8888, nullptr, {8, 8}, 1,
                             0, nullptr),
                testing::ExitedWithCode(1), "destPalette");
    EXPECT_EXIT(ImgBltLevels(a.ptrs.data(), nullptr, ARGB8888, nullptr, p.ptrs.data(), nullptr, P8, nullptr, {8, 8}, 1,
                             0, nullptr),
                testing::ExitedWithCode(1), "sourcePalette");
    // The first level is valid and the second is null, which shows that the pointers of each level
    // are checked.
    void *missing[2] = {a.ptrs[0], nullptr};
    EXPECT_EXIT(ImgBltLevels(missing, nullptr, ARGB8888, nullptr, a.ptrs.data(), nullptr, ARGB8888, nullptr, {8, 8},
                             2, 0, nullptr),
                testing::ExitedWithCode(1), "destBits\\[level\\]");
}

// ---------------------------------------------------------------------------
// Rectangles

void Rect(Chain &dest, const ImgDims &pos, const Chain &source, const ImgRect &rect, u32 levels, u32 flags = 0,
          u32 *passCount = nullptr) {
    // Passes null for the palettes and pitches, so it suits tightly packed chains of formats other
    // than P 8.
    ImgBltRect(dest.ptrs.data(), nullptr, dest.format, pos, dest.dims, nullptr, source.ptrs.data(), nullptr,
               source.format, rect, source.dims, nullptr, levels, flags, passCount);
}

TEST(ImgBlt, WholeImageRectangleBlitsEveryLevel) {
    Rng rng{14};
    // Unrelated levels: anything rebuilt from above would differ.
    Chain source(ARGB8888, {64, 64}, 7), dest(ARGB8888, {64, 64}, 7);
    source.Randomize(rng);
    dest.Randomize(rng);
    u32 passCount = 0;
    Rect(dest, {0, 0}, source, {0, 0, 64, 64}, 7, 0, &passCount);
    EXPECT_EQ(dest.bits, source.bits);
    EXPECT_EQ(passCount, 1u);
}

TEST(ImgBlt, Dxt1RectangleOutOfPhaseRebuildsLowerLevels) {
    Rng rng{15};
    Chain source(DXT1, {8, 8}, 4), dest(DXT1, {8, 8}, 4);
    source.Randomize(rng);
    dest.Randomize(rng);
    Chain expected = dest;
    // Level 0: only block (1, 0) changes; levels 1 to 3 are filtered from it.
    std::copy(source.bits[0].begin(), source.bits[0].begin() + 8, expected.bits[0].begin() + 8);
    ImgMipGenerate(expected.ptrs.data(), DXT1, {8, 8}, nullptr, 1, 4);
    // The offset between the two sides is 4 texels. At level 1 that is 2 texels, half a block, so
    // no DXT1 block can be copied there.
    Rect(dest, {4, 0}, source, {0, 0, 4, 4}, 4);
    EXPECT_EQ(dest.bits, expected.bits);
}

TEST(ImgBlt, RectangleIsClippedToTheDestination) {
    Rng rng{16};
    Chain source(ARGB8888, {16, 16}, 1), dest(ARGB8888, {8, 8}, 1);
    source.Randomize(rng);
    dest.Randomize(rng);
    Chain before = dest;
    // The rectangle is 12 x 12, but from (5, 6) only 3 x 2 texels fit into the 8 x 8 destination.
    // Its upper left corner stays fixed, so destination (5, 6) receives source (2, 3).
    Rect(dest, {5, 6}, source, {2, 3, 14, 15}, 1);
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            u32 got = Load(&dest.bits[0][(y * 8 + x) * 4], 4);
            bool inside = x >= 5 && y >= 6;
            u32 want = inside ? Load(&source.bits[0][((y - 6 + 3) * 16 + x - 5 + 2) * 4], 4)
                              : Load(&before.bits[0][(y * 8 + x) * 4], 4);
            EXPECT_EQ(got, want) << x << "," << y;
        }
    }
}

TEST(ImgBltDeathTest, RectanglePreconditions) {
    Chain a(ARGB8888, {8, 8}, 2), d(DXT1, {8, 8}, 1), r(RGB565, {8, 8}, 1);
    // The flags 6 set both PRESERVE bits, which would leave nothing to write.
    EXPECT_EXIT(Rect(a, {0, 0}, a, {0, 0, 4, 4}, 1, 6), testing::ExitedWithCode(1),
                "!\\(bltFlags & GR_BLT_PRESERVE_DEST_RGB\\) \\|\\| !\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\)");
    // The flag value 2 is PRESERVE_DEST_ALPHA, and RGB 565 has no alpha to keep.
    EXPECT_EXIT(Rect(r, {0, 0}, a, {0, 0, 4, 4}, 1, 2), testing::ExitedWithCode(1),
                "!\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\) \\|\\| \\(ImgFmtClassify\\(destFormat\\) & "
                "IMG_FMT_ALPHA\\)");
    EXPECT_EXIT(Rect(a, {8, 0}, a, {0, 0, 4, 4}, 1), testing::ExitedWithCode(1), "level");
    // Positions in a DXT destination and edges in a DXT source must fall on multiples of 4; here x
    // is 2 in both calls.
    EXPECT_EXIT(Rect(d, {2, 0}, a, {0, 0, 4, 4}, 1), testing::ExitedWithCode(1), "!\\(destRect.x0 & destBlockMaskX\\)");
    EXPECT_EXIT(Rect(a, {0, 0}, d, {0, 0, 2, 4}, 1), testing::ExitedWithCode(1),
                "!\\(sourceRect.x1 & sourceBlockMaskX\\)");
    EXPECT_EXIT(Rect(a, {0, 0}, a, {0, 0, 4, 4}, 0), testing::ExitedWithCode(1), "levels");
    // The clipped area must lie inside the source.
    EXPECT_EXIT(Rect(a, {0, 0}, a, {4, 0, 12, 4}, 1), testing::ExitedWithCode(1), "w <= sourceDims.x - sourceRect.x0");
    // Clipping is done against the destination only. In the call above the width stays 8, while
    // just 4 source columns remain right of x = 4. The next call uses a destination width of 6,
    // which is no power of two.
    Chain odd(ARGB8888, {6, 8}, 1);
    EXPECT_EXIT(Rect(odd, {0, 0}, a, {0, 0, 4, 4}, 1), testing::ExitedWithCode(1), "MathIsPow2\\(destDims.x\\)");
}

// Every block-aligned rectangle and position of a same-format blit, against
// the slow reference: copy level 0, then filter the whole chain again. With
// mip-consistent chains the two agree at every level.
void SweepSameFormat(u32 format, ImgDims sourceDims, ImgDims destDims, u32 levels, u32 step, u32 seed) {
    Rng rng{seed};
    // Both chains are filtered from level 0. Only then can copied lower levels equal the ones that
    // the reference filters again.
    Chain source(format, sourceDims, levels), dest(format, destDims, levels);
    source.RandomMipChain(rng);
    dest.RandomMipChain(rng);
    u32 cases = 0;
    for (u32 x0 = 0; x0 < sourceDims.x; x0 += step) {
        // x1 is exclusive and starts one step after x0, so empty rectangles do not occur. The step
        // is 1 for packed formats and 4 for DXT, which keeps all edges on block boundaries.
        for (u32 x1 = x0 + step; x1 <= sourceDims.x; x1 += step) {
            for (u32 y0 = 0; y0 < sourceDims.y; y0 += step) {
                for (u32 y1 = y0 + step; y1 <= sourceDims.y; y1 += step) {
                    for (u32 px = 0; px < destDims.x; px += step) {
                        for (u32 py = 0; py < destDims.y; py += step) {
                            Chain got = dest, expected = dest;
                            // Applies the same clipping as the blit: the rectangle may extend past
                            // the destination, and only the part that fits is copied.
                            u32 w = std::min(x1 - x0, destDims.x - px), h = std::min(y1 - y0, destDims.y - py);
                            for (u32 y = 0; y < h; y += step) {
                                for (u32 x = 0; x < w; x += step) {
                                    // One step is one unit of storage, a texel or a block, so
                                    // dividing coordinates by step gives the row and column to
                                    // copy.
                                    u32 bytes = format >= DXT1 ? BlockBytes(format) : TexelBytes(format);
                                    memcpy(&expected.bits[0][((py + y) / step) * Pitch(format, destDims.x) +
                                                             (px + x) / step * bytes],
                                           &source.bits[0][((y0 + y) / step) * Pitch(format, sourceDims.x) +
                                                           (x0 + x) / step * bytes],
                                           bytes);
                                }
                            }
                            // Filters every lower level of the whole image, including parts the
                            // rectangle did not touch; in a consistent chain those parts come out
                            // as they were.
                            ImgMipGenerate(expected.ptrs.data(), format, destDims, nullptr, 1, levels);
                            Rect(got, {px, py}, source, {x0, y0, x1, y1}, levels);
                            ASSERT_EQ(got.bits, expected.bits) << "rect " << x0 << "," << y0 << "-" << x1 << ","
                                                               << y1 << " at " << px << "," << py;
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    // Guards against loop bounds that run no case at all, which would otherwise pass unnoticed.
    EXPECT_GT(cases, 0u);
}

TEST(ImgBltSweep, SameFormatPackedRectangles) {
    // 8 x 8 texels have 36 * 36 rectangles, and with 64 positions that makes 82944 blits.
    SweepSameFormat(ARGB8888, {8, 8}, {8, 8}, 4, 1, 21);
    SweepSameFormat(RGB565, {8, 4}, {4, 8}, 4, 1, 22);
}

TEST(ImgBltSweep, SameFormatDxtRectangles) {
    SweepSameFormat(DXT1, {16, 16}, {16, 16}, 5, 4, 23);
    SweepSameFormat(DXT5, {16, 8}, {8, 16}, 5, 4, 24);
    SweepSameFormat(DXT3, {8, 8}, {16, 16}, 4, 4, 25);
}

// Exact reference of a rectangle blit between formats of any block sizes,
// in texels: at each level the destination blocks that lie wholly inside the
// halved rectangle, starting where a destination block boundary meets a
// source block boundary, are converted from the source; every other block of
// the affected area is filtered from the level above. Once the source offset
// is no longer a whole texel (a whole block when both formats have blocks)
// or nothing is left to convert, the lower levels are filtered throughout.
struct AxisPlan {
    // False when no block on this axis can be taken from the source, in which case first and end
    // mean nothing.
    bool any;
    u32 first, end; // texels of the level converted from the source
};

AxisPlan PlanAxis(u32 pos, u32 sourcePos, u32 length, u32 scale, u32 destBlock, u32 sourceBlock) {
    // Rounds the end down to whole destination blocks in texels of the level. With pos 4, length
    // 60, scale 2 and blocks of 4, it is 64 / 8 * 4 = 32.
    u32 end = (pos + length) / (scale * destBlock) * destBlock;
    // Starts at the first texel lying wholly inside the rectangle and looks for one that is on a
    // block boundary on both sides. In the example above, with sourcePos 4 and a source block of
    // 1, p runs from 2 and stops at 4, so texels 2 and 3 are left to the filter.
    for (u32 p = (pos + scale - 1) / scale; p < end; ++p) {
        if (!(p % destBlock) && !(((i64)p * scale - pos + sourcePos) % (sourceBlock * scale)))
            return {true, p, end};
    }
    return {false, 0, 0};
}

bool InPhase(u32 pos, u32 sourcePos, u32 scale, u32 destBlock, u32 sourceBlock) {
    // The offset is signed, as the source may start further right than the destination. With DXT
    // on both sides, an offset of 4 is in phase at scale 1 but not at scale 2, where it would have
    // to be a multiple of 8.
    i64 offset = (i64)pos - sourcePos;
    return !(offset % scale) && (destBlock == 1 || sourceBlock == 1 || !(offset % (4 * scale)));
}

// The source's texels at each of its first `levels` levels, decoded by the
// reference decoder.
std::vector<std::vector<u32>> DecodeLevels(const Chain &source, u32 levels) {
    std::vector<std::vector<u32>> decoded;
    for (u32 l = 0; l < levels; ++l) {
        const ImgDims sd = source.Dims(l);
        decoded.push_back(DecodeLevel(source.format, source.bits[l].data(), sd.x, sd.y, nullptr));
    }
    return decoded;
}

// `decoded` is DecodeLevels(source, levels): a sweep decodes its source once
// rather than for every rectangle.
Chain RefRect(const Chain &dest, const ImgDims &pos, const Chain &source, const ImgRect &rect, u32 levels,
              const std::vector<std::vector<u32>> &decoded) {
    // The result starts as the destination, so blocks outside the affected area keep their old
    // bytes.
    Chain result = dest;
    u32 bd = IsDxt(dest.format) ? 4 : 1, bs = IsDxt(source.format) ? 4 : 1;
    u32 bytes = IsDxt(dest.format) ? BlockBytes(dest.format) : TexelBytes(dest.format);
    u32 w = std::min(rect.x1 - rect.x0, dest.dims.x - pos.x), h = std::min(rect.y1 - rect.y0, dest.dims.y - pos.y);
    bool converting = true;
    for (u32 l = 0; l < levels; ++l) {
        u32 scale = 1u << l;
        ImgDims d = result.Dims(l), sd = source.Dims(l);
        AxisPlan px = PlanAxis(pos.x, rect.x0, w, scale, bd, bs), py = PlanAxis(pos.y, rect.y0, h, scale, bd, bs);
        // Once false this stays false, so a lower level cannot return to the source after one
        // level had to be filtered.
        converting = converting && px.any && py.any && InPhase(pos.x, rect.x0, scale, bd, bs) &&
                     InPhase(pos.y, rect.y0, scale, bd, bs);
        std::vector<u8> filtered(result.bits[l].size());
        // Filters from the result of the level above, which already holds its converted and
        // filtered blocks, so levels must be done in rising order. At level 0 the buffer is just
        // zeros: callers must pass sizes for which every touched block of level 0 is converted
        // directly.
        if (l) {
            std::vector<u8> above = result.bits[l - 1];
            void *pair[2] = {above.data(), filtered.data()};
            ImgMipGenerate(pair, dest.format, result.Dims(l - 1), nullptr, 1, 2);
        }
        const std::vector<u32> &sourceTexels = decoded[l];
        // The affected area is rounded outwards, since a texel that the rectangle only partly
        // covers still changes. From pos 3 and width 50, level 1 covers texels 1 to 26.
        u32 ax0 = pos.x / scale, ay0 = pos.y / scale;
        u32 ax1 = (pos.x + w + scale - 1) / scale, ay1 = (pos.y + h + scale - 1) / scale;
        for (u32 ty = 0; ty < d.y; ty += bd) {
            for (u32 tx = 0; tx < d.x; tx += bd) {
                if (tx + bd <= ax0 || tx >= ax1 || ty + bd <= ay0 || ty >= ay1)
                    continue;
                u8 *block = &result.bits[l][ty / bd * Pitch(dest.format, d.x) + tx / bd * bytes];
                // A block must lie wholly inside the planned range on both axes; one that crosses
                // an edge is filtered as a whole.
                bool direct = converting && tx >= px.first && tx + bd <= px.end && ty >= py.first &&
                              ty + bd <= py.end;
                if (!direct) {
                    memcpy(block, &filtered[block - result.bits[l].data()], bytes);
                    continue;
                }
                // Maps the block's corner back to the source level. The division leaves no
                // remainder, because converting implies that the offset is a multiple of scale.
                u32 sx0 = (u32)(((i64)tx * scale - pos.x + rect.x0) / scale);
                u32 sy0 = (u32)(((i64)ty * scale - pos.y + rect.y0) / scale);
                // Equal formats copy the stored bytes. Decoding a DXT block and encoding it again
                // could give other bytes.
                if (source.format == dest.format) { // a copy
                    memcpy(block, &source.bits[l][sy0 / bd * Pitch(dest.format, sd.x) + sx0 / bd * bytes], bytes);
                    continue;
                }
                // Collects one destination block of texels in row order and encodes it as an image
                // of its own, so the source may have another block size.
                std::vector<u32> texels;
                for (u32 y = 0; y < bd; ++y) {
                    for (u32 x = 0; x < bd; ++x) {
                        texels.push_back(sourceTexels[(sy0 + y) * sd.x + sx0 + x]);
                    }
                }
                std::vector<u8> converted = EncodeLevel(dest.format, texels, bd, bd, nullptr);
                memcpy(block, converted.data(), bytes);
            }
        }
    }
    return result;
}

Chain RefRect(const Chain &dest, const ImgDims &pos, const Chain &source, const ImgRect &rect, u32 levels) {
    return RefRect(dest, pos, source, rect, levels, DecodeLevels(source, levels));
}

// Every rectangle and position a blit between the two formats allows.
void SweepAgainstReference(u32 destFormat, u32 sourceFormat, ImgDims sourceDims, ImgDims destDims, u32 levels,
                           u32 seed) {
    Rng rng{seed};
    Chain source(sourceFormat, sourceDims, levels), dest(destFormat, destDims, levels);
    source.RandomMipChain(rng);
    dest.RandomMipChain(rng);
    const std::vector<std::vector<u32>> decoded = DecodeLevels(source, levels);
    u32 sourceStep = IsDxt(sourceFormat) ? 4 : 1, destStep = IsDxt(destFormat) ? 4 : 1;
    u32 cases = 0;
    for (u32 x0 = 0; x0 < sourceDims.x; x0 += sourceStep) {
        for (u32 x1 = x0 + sourceStep; x1 <= sourceDims.x; x1 += sourceStep) {
            for (u32 y0 = 0; y0 < sourceDims.y; y0 += sourceStep) {
                for (u32 y1 = y0 + sourceStep; y1 <= sourceDims.y; y1 += sourceStep) {
                    for (u32 px = 0; px < destDims.x; px += destStep) {
                        for (u32 py = 0; py < destDims.y; py += destStep) {
                            u32 w = std::min(x1 - x0, destDims.x - px), h = std::min(y1 - y0, destDims.y - py);
                            // The source edges move in source steps, so with packed texels into
                            // DXT the clipped size may be no multiple of 4. Such a rectangle would
                            // write part of a block and is left out.
                            if (w % destStep || h % destStep)
                                continue;
                            Chain got = dest;
                            Rect(got, {px, py}, source, {x0, y0, x1, y1}, levels);
                            Chain expected = RefRect(dest, {px, py}, source, {x0, y0, x1, y1}, levels, decoded);
                            ASSERT_EQ(got.bits, expected.bits) << "rect " << x0 << "," << y0 << "-" << x1 << ","
                                                               << y1 << " at " << px << "," << py;
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 0u);
}

// Larger images, where the starts of both sides fall inside texels and blocks
// at the lower levels.
TEST(ImgBltSweep, DeepChainsAgainstReference) {
    struct Case {
        u32 dest, source;
        ImgDims dims;
        ImgDims pos;
        ImgRect rect;
    } cases[] = {
        {DXT1, ARGB8888, {64, 64}, {4, 4}, {4, 4, 64, 64}},   {DXT1, ARGB8888, {64, 64}, {4, 12}, {20, 28, 64, 64}},
        {ARGB8888, DXT1, {64, 64}, {4, 4}, {4, 4, 64, 64}},   {ARGB8888, DXT1, {64, 64}, {20, 12}, {4, 28, 64, 60}},
        {DXT5, DXT5, {64, 64}, {12, 4}, {28, 20, 64, 64}},    {ARGB4444, ARGB8888, {64, 64}, {3, 5}, {11, 21, 61, 63}},
        {DXT1, ARGB8888, {64, 64}, {8, 8}, {0, 0, 64, 64}},   {ARGB8888, DXT3, {64, 64}, {6, 2}, {8, 4, 64, 64}},
    };
    // In the DXT5 case the offset is -16 on both axes. It is a multiple of 4 * scale up to scale
    // 4, so levels 0 to 2 are copied and levels 3 to 5 are filtered.
    Rng rng{41};
    for (const Case &c : cases) {
        Chain source(c.source, c.dims, 6), dest(c.dest, c.dims, 6);
        source.RandomMipChain(rng);
        dest.RandomMipChain(rng);
        Chain got = dest;
        Rect(got, c.pos, source, c.rect, 6);
        EXPECT_EQ(got.bits, RefRect(dest, c.pos, source, c.rect, 6).bits) << c.dest << " <- " << c.source;
    }
}

TEST(ImgBltSweep, MixedBlockSizes) {
    // The pairs cover blocks on the destination side only and on the source side only. Where the
    // two images differ in size, clipping is exercised as well.
    SweepAgainstReference(DXT1, ARGB8888, {16, 8}, {16, 16}, 4, 31);
    SweepAgainstReference(ARGB8888, DXT5, {16, 16}, {16, 16}, 5, 32);
    SweepAgainstReference(DXT3, ARGB4444, {8, 8}, {16, 8}, 4, 33);
    SweepAgainstReference(RGB565, DXT1, {8, 16}, {8, 8}, 4, 34);
}

} // namespace

} // namespace imgblt_test
