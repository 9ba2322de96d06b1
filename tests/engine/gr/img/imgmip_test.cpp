/*
 * Checks mip generation against slow references that build one destination texel at a time.
 * RefCombine holds the rule for merging source texels, driven by a Layout that names the bit
 * fields. Packed formats compare generated texels with it directly; DXT formats go through
 * ReferenceLevel, which decodes blocks into a grid, combines texels and encodes again. Both
 * compare a level with the generated level just above it, so a mistake shows at the level where it
 * arises. Further tests pin hand-worked values, row pitch, small DXT levels, the filter lookup and
 * the assertions.
 */
#include "engine/gr/img/imgmip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <typeinfo>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// ---------------------------------------------------------------------------
// Reference combination rules, one field at a time.

enum Rule { PLAIN, WEIGHTED, ONE_BIT };

struct Field {
    u32 shift, width;
};

// For WEIGHTED and ONE_BIT the alpha field stays out of color, because RefCombine merges it by a
// separate rule.
struct Layout {
    u32 format;
    u32 bytes;
    Rule rule;
    std::vector<Field> color; // every field for PLAIN
    Field alpha;
};

// A width of 0 gives an empty mask, so NO_ALPHA reads as 0 for any texel. The width has to stay
// below 32 for the shift to be defined.
u32 Get(u32 v, Field f) {
    return (v >> f.shift) & ((1u << f.width) - 1);
}

// Merges the two or four source texels under one destination texel. Without alpha, or with equal
// alphas, each colour field takes the rounded mean. With mixed alphas WEIGHTED scales colours by
// alpha, and ONE_BIT counts just the texels whose alpha is set.
u32 RefCombine(const Layout &layout, const std::vector<u32> &src) {
    u32 n = (u32)src.size();
    auto roundedMean = [&](Field f) {
        u32 sum = 0;
        for (u32 v : src)
            sum += Get(v, f);
        return (sum + n / 2) / n;
    };
    u32 out = 0;
    bool equalAlpha = true;
    for (u32 v : src)
        equalAlpha = equalAlpha && Get(v, layout.alpha) == Get(src[0], layout.alpha);
    // Texels that all have alpha 0 are caught here as equal, so the divisors a and k further down
    // cannot be zero.
    if (layout.rule == PLAIN || equalAlpha) {
        for (Field f : layout.color)
            out |= roundedMean(f) << f.shift;
        if (layout.rule != PLAIN)
            out |= Get(src[0], layout.alpha) << layout.alpha.shift;
        return out;
    }
    // Both divisions round down. For the worked ARGB values with alphas 255, 128, 0 and 64, a is
    // 447; blue is (48 * 255 + 96 * 128) / 447 = 54 and alpha is 447 / 4 = 111.
    if (layout.rule == WEIGHTED) {
        u32 a = 0;
        for (u32 v : src)
            a += Get(v, layout.alpha);
        for (Field f : layout.color) {
            u32 sum = 0;
            for (u32 v : src)
                sum += Get(v, f) * Get(v, layout.alpha);
            out |= sum / a << f.shift;
        }
        return out | (a / n) << layout.alpha.shift;
    }
    // One-bit alpha, mixed.
    if (n == 2)
        return Get(src[0], layout.alpha) ? src[0] : src[1];
    // From here on there are four texels, of which one to three have alpha. The colour is the
    // floor of their mean, and the result is opaque if at least two of them are.
    u32 k = 0;
    for (u32 v : src)
        k += Get(v, layout.alpha) != 0;
    for (Field f : layout.color) {
        u32 sum = 0;
        for (u32 v : src)
            sum += Get(v, layout.alpha) ? Get(v, f) : 0;
        out |= sum / k << f.shift;
    }
    return k >= 2 ? out | ((1u << layout.alpha.width) - 1) << layout.alpha.shift : out;
}

const Field NO_ALPHA = {0, 0};

// XRGB 8888 lists its top byte as alpha, so that byte weighs the colours just as in ARGB 8888. RGB
// 555 names 15 bits, which leaves bit 15 clear in the reference.
const Layout s_packed[] = {
    {GR_FORMAT_ARGB8888, 4, WEIGHTED, {{0, 8}, {8, 8}, {16, 8}}, {24, 8}},
    {GR_FORMAT_XRGB8888, 4, WEIGHTED, {{0, 8}, {8, 8}, {16, 8}}, {24, 8}},
    {GR_FORMAT_ARGB4444, 2, WEIGHTED, {{0, 4}, {4, 4}, {8, 4}}, {12, 4}},
    {GR_FORMAT_ARGB1555, 2, ONE_BIT, {{0, 5}, {5, 5}, {10, 5}}, {15, 1}},
    {GR_FORMAT_RGB888, 3, PLAIN, {{0, 8}, {8, 8}, {16, 8}}, NO_ALPHA},
    {GR_FORMAT_RGB565, 2, PLAIN, {{0, 5}, {5, 6}, {11, 5}}, NO_ALPHA},
    {GR_FORMAT_RGB555, 2, PLAIN, {{0, 5}, {5, 5}, {10, 5}}, NO_ALPHA},
    {GR_FORMAT_AL88, 2, WEIGHTED, {{0, 8}}, {8, 8}},
    {GR_FORMAT_AL44, 1, WEIGHTED, {{0, 4}}, {4, 4}},
    {GR_FORMAT_AL8, 1, PLAIN, {{0, 8}}, NO_ALPHA},
    {GR_FORMAT_L8, 1, PLAIN, {{0, 8}}, NO_ALPHA},
    {GR_FORMAT_A8, 1, PLAIN, {{0, 8}}, NO_ALPHA},
};

// Describes DXT texels after decoding to 32 bits, so even DXT1 has an 8-bit alpha field here. DXTL
// averages its four bytes independently and DXTA uses the top byte alone; the remaining formats
// share the weighted layout.
const Layout &DxtTexelLayout(u32 format) {
    static const Layout dxt1 = {GR_FORMAT_DXT1, 4, ONE_BIT, {{0, 8}, {8, 8}, {16, 8}}, {24, 8}};
    static const Layout weighted = {GR_FORMAT_DXT5, 4, WEIGHTED, {{0, 8}, {8, 8}, {16, 8}}, {24, 8}};
    static const Layout dxta = {GR_FORMAT_DXTA, 4, PLAIN, {{24, 8}}, NO_ALPHA};
    static const Layout dxtl = {GR_FORMAT_DXTL, 4, PLAIN, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}, NO_ALPHA};
    switch (format) {
    case GR_FORMAT_DXT1:
        return dxt1;
    case GR_FORMAT_DXTA:
        return dxta;
    case GR_FORMAT_DXTL:
        return dxtl;
    default:
        return weighted;
    }
}

// Sides round down and stop at 1. Callers compare the result with the old size to learn which
// sides were halved.
ImgDims Half(const ImgDims &d) {
    return {d.x > 1 ? d.x / 2 : 1, d.y > 1 ? d.y / 2 : 1};
}

// Fills the low bytes of v and leaves the rest zero, which relies on a little-endian machine.
// memcpy also copes with 3-byte texels that are not aligned.
u32 Load(const u8 *p, u32 bytes) {
    u32 v = 0;
    memcpy(&v, p, bytes);
    return v;
}

// Random texels; half of them get the largest alpha so that groups of equal
// alphas occur often.
void FillRandom(u8 *p, u32 bytes, std::mt19937 &rng, const Layout *layout) {
    for (u32 i = 0; i < bytes; ++i)
        p[i] = (u8)rng();
    // Without a layout, or with one that has no alpha, the bytes stay purely random. The DXT tests
    // pass null because their bytes are encoded blocks, not texels.
    if (!layout || !layout->alpha.width)
        return;
    for (u32 at = 0; at + layout->bytes <= bytes; at += layout->bytes) {
        if (rng() & 1) {
            // Setting the alpha bits with OR leaves the random colour fields as they are.
            u32 v = Load(p + at, layout->bytes) | ((1u << layout->alpha.width) - 1) << layout->alpha.shift;
            memcpy(p + at, &v, layout->bytes);
        }
    }
}

// ---------------------------------------------------------------------------
// Worked values

TEST(ImgMip, WorkedArgb8888Values) {
    // (A, R, G, B): the transparent texel does not weigh; alpha floor(447 / 4).
    EXPECT_EQ(ImgMipAverage4(0xFF102030u, 0x80405060u, 0x00FFFFFFu, 0x40000000u), 0x6F1B2936u);
    // Equal alphas: rounded means.
    EXPECT_EQ(ImgMipAverage4(0x80102030u, 0x80405061u, 0x80FFFFFFu, 0x80000001u), 0x80545C64u);
    // Alpha is (255 + 128) / 2 = 191, or 0xBF. Red is (16 * 255 + 64 * 128) / 383 = 32, or 0x20,
    // closer to the more opaque texel than the plain mean of 40.
    EXPECT_EQ(ImgMipAverage2(0xFF102030u, 0x80405060u), 0xBF203040u);

    // The same through the ARGB 8888 filter of a 2x2 level, and XRGB 8888
    // weights by its top byte alike.
    for (u32 format : {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888}) {
        u32 level0[4] = {0xFF102030u, 0x80405060u, 0x00FFFFFFu, 0x40000000u};
        u32 level1 = 0;
        void *levels[2] = {level0, &level1};
        // One level is provided and two are requested, so level 1 alone is generated. A null pitch
        // means rows without gaps.
        ImgMipGenerate(levels, format, {2, 2}, nullptr, 1, 2);
        EXPECT_EQ(level1, 0x6F1B2936u) << format;
        // ShrinkX of a 2x1 level.
        ImgMipGenerate(levels, format, {2, 1}, nullptr, 1, 2);
        EXPECT_EQ(level1, 0xBF203040u) << format;
    }
}

TEST(ImgMip, WorkedOneBitAlphaValues) {
    // clear is white with its alpha bit off, so a transparent texel that leaked into a mean would
    // raise the fields visibly. red holds 20 and green 10 in their own fields, which makes the
    // two-texel mean 10 and 5.
    const u16 red = 0x8000 | 20 << 10, green = 0x8000 | 10 << 5, clear = 0x7FFF;
    u16 out = 0;
    auto shrink = [&](std::vector<u16> level0, ImgDims dims) {
        void *levels[2] = {level0.data(), &out};
        ImgMipGenerate(levels, GR_FORMAT_ARGB1555, dims, nullptr, 1, 2);
        return out;
    };
    // One opaque source of four: its colour, alpha bit clear.
    EXPECT_EQ(shrink({red, clear, clear, clear}, {2, 2}), red & 0x7FFF);
    // Two opaque: the floor of their mean, alpha bit set.
    EXPECT_EQ(shrink({red, clear, green, clear}, {2, 2}), 0x8000 | 10 << 10 | 5 << 5);
    // Of two sources the opaque one, unchanged.
    EXPECT_EQ(shrink({clear, red}, {2, 1}), red);
    EXPECT_EQ(shrink({clear, red}, {1, 2}), red);
}

TEST(ImgMip, Rgb555ClearsTheTopBit) {
    // All four sources and the old destination have bit 15 set, so a clear bit in the result must
    // come from the filter. Green works out as (31 + 0 + 1 + 0 + 2) / 4 = 8.
    u16 level0[4] = {0xFFFF, 0x8000, 0x8421, 0xFC1F};
    u16 out = 0xFFFF;
    void *levels[2] = {level0, &out};
    ImgMipGenerate(levels, GR_FORMAT_RGB555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out, (u16)((16 << 10) | (8 << 5) | 16)); // fields (31+0+1+31+2)/4 etc.
}

// ---------------------------------------------------------------------------
// Packed formats against the per-field reference, over whole chains of every
// shape (ShrinkXY, ShrinkX once the height is 1, ShrinkY once the width is 1).

TEST(ImgMip, PackedChainsMatchTheReference) {
    const ImgDims shapes[] = {{16, 16}, {16, 2}, {2, 16}, {8, 1}, {1, 8}, {1, 1}};
    for (const Layout &layout : s_packed) {
        for (const ImgDims &dims : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << layout.format << " " << dims.x << "x" << dims.y);
            // The seed depends on format and shape alone, so a failing case produces the same
            // texels on the next run.
            std::mt19937 rng(layout.format * 1000 + dims.x * 10 + dims.y);
            u32 levels = ImgCalcLevelCount(dims);
            void **bits = ImgMemAlloc(layout.format, dims, levels, nullptr);
            FillRandom((u8 *)bits[0], ImgCalcFormatLevelSize(layout.format, dims, 0), rng, &layout);
            ImgMipGenerate(bits, layout.format, dims, nullptr, 1, levels);
            ImgDims prev = dims;
            for (u32 l = 1; l < levels; ++l) {
                ImgDims next = Half(prev);
                // The source is the level the generator itself produced one step earlier, not
                // level 0.
                const u8 *src = (const u8 *)bits[l - 1];
                const u8 *dst = (const u8 *)bits[l];
                for (u32 y = 0; y < next.y; ++y) {
                    for (u32 x = 0; x < next.x; ++x) {
                        // A side that was halved contributes source positions 2 * x and 2 * x + 1;
                        // a side that stayed at 1 contributes one. The 16 x 2 shape thus merges
                        // four texels on its first step and two on each later one.
                        std::vector<u32> group;
                        for (u32 sy = 0; sy < (prev.y > next.y ? 2u : 1u); ++sy)
                            for (u32 sx = 0; sx < (prev.x > next.x ? 2u : 1u); ++sx)
                                group.push_back(Load(
                                    src + ((size_t)(prev.y > next.y ? 2 * y + sy : y) * prev.x +
                                           (prev.x > next.x ? 2 * x + sx : x)) *
                                              layout.bytes,
                                    layout.bytes));
                        ASSERT_EQ(Load(dst + ((size_t)y * next.x + x) * layout.bytes, layout.bytes),
                                  RefCombine(layout, group))
                            << "level " << l << " at " << x << "," << y;
                    }
                }
                prev = next;
            }
            MemFree(bits);
        }
    }
}

// Rows with gaps give the same texels as packed rows, and nothing is written
// into the gaps.
TEST(ImgMip, PitchedLevels) {
    for (u32 format : {GR_FORMAT_RGB888, GR_FORMAT_DXT5}) {
        SCOPED_TRACE(format);
        ImgDims dims = {16, 8};
        bool dxt = format == GR_FORMAT_DXT5;
        u32 packed[3], pitch[3];
        std::vector<std::vector<u8>> rowsPacked, rowsPitched;
        std::mt19937 rng(4);
        for (u32 l = 0; l < 3; ++l) {
            ImgDims d = {dims.x >> l, dims.y >> l};
            // A DXT row is a row of blocks. At 16 x 8, RGB 888 has 8 rows of 48 bytes, while DXT5
            // has 2 rows of 4 * 16 = 64 bytes. The pitch adds a gap of 12 bytes to either.
            packed[l] = dxt ? (d.x + 3) / 4 * 16 : d.x * 3;
            pitch[l] = packed[l] + 12;
            u32 rows = dxt ? (d.y + 3) / 4 : d.y;
            rowsPacked.emplace_back((size_t)packed[l] * rows);
            // Presets the whole buffer, gaps included, so a byte that is no longer 0xAB in a gap
            // reveals a stray write.
            rowsPitched.emplace_back((size_t)pitch[l] * rows, 0xAB);
        }
        for (u8 &b : rowsPacked[0])
            b = (u8)rng();
        for (u32 r = 0; r * packed[0] < rowsPacked[0].size(); ++r)
            memcpy(&rowsPitched[0][(size_t)r * pitch[0]], &rowsPacked[0][(size_t)r * packed[0]], packed[0]);
        void *a[3] = {rowsPacked[0].data(), rowsPacked[1].data(), rowsPacked[2].data()};
        void *b[3] = {rowsPitched[0].data(), rowsPitched[1].data(), rowsPitched[2].data()};
        ImgMipGenerate(a, format, dims, nullptr, 1, 3);
        // pitch holds one entry per level, for the source level as well as the generated ones.
        ImgMipGenerate(b, format, dims, pitch, 1, 3);
        for (u32 l = 1; l < 3; ++l) {
            for (u32 r = 0; r * packed[l] < rowsPacked[l].size(); ++r) {
                EXPECT_EQ(memcmp(&rowsPitched[l][(size_t)r * pitch[l]], &rowsPacked[l][(size_t)r * packed[l]],
                                 packed[l]),
                          0)
                    << "level " << l << " row " << r;
                for (u32 i = packed[l]; i < pitch[l]; ++i)
                    EXPECT_EQ(rowsPitched[l][(size_t)r * pitch[l] + i], 0xAB);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// DXT formats: the slow reference decodes the whole level to ARGB 8888 texels
// (block padding included), combines them one destination texel at a time and
// encodes every destination block. It applies where every source block under
// a destination block is read (the destination sides that halve are
// multiples of 4).

struct DxtFormat {
    // alphaEnc serves decoding and encoding alike. encodeMode is for encoding; DecodeForMip picks
    // its own colour mode and undoes premultiplication itself.
    u32 format;
    u32 blockBytes;
    u32 alphaEnc;
    u32 encodeMode;
};

const DxtFormat s_dxt[] = {
    {GR_FORMAT_DXT1, 8, DXT_ALPHA_NONE, DXT_COLOR_PLAIN},
    {GR_FORMAT_DXT2, 16, DXT_ALPHA_EXPLICIT, DXT_COLOR_PREMULTIPLIED},
    {GR_FORMAT_DXT3, 16, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN},
    {GR_FORMAT_DXT4, 16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PREMULTIPLIED},
    {GR_FORMAT_DXT5, 16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN},
    {GR_FORMAT_DXTA, 8, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NONE},
    {GR_FORMAT_DXTL, 16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN},
};

// Decodes one block as the filters see it: plain colour (none for DXTA),
// premultiplied formats divided back by floor(c * 255 / a).
void DecodeForMip(const DxtFormat &f, const u8 *block, u32 texels[16]) {
    ImgDxtDecodeBlock(texels, block, f.alphaEnc, f.format == GR_FORMAT_DXTA ? DXT_COLOR_NONE : DXT_COLOR_PLAIN);
    if (f.format != GR_FORMAT_DXT2 && f.format != GR_FORMAT_DXT4)
        return;
    for (u32 i = 0; i < 16; ++i) {
        // With alpha 0 there is nothing to divide by, so the texel keeps its decoded colour.
        u32 a = texels[i] >> 24;
        if (!a)
            continue;
        u32 t = texels[i] & 0xFF000000u;
        // For alpha 128 a stored 64 becomes 64 * 255 / 128 = 127. Random blocks can hold a colour
        // above its alpha, such as 200 over 100, which would give 510 and is therefore capped at
        // 255.
        for (u32 s = 0; s < 24; s += 8)
            t |= std::min(255u, ((texels[i] >> s) & 0xFF) * 255 / a) << s;
        texels[i] = t;
    }
}

// ImgDxtEncodeBlock reports its output through count in 32-bit words, so the result is 8 or 16
// bytes depending on the format.
std::vector<u8> Encode(const DxtFormat &f, u32 texels[16]) {
    u32 words[4];
    u32 count = 0;
    ImgDxtEncodeBlock(words, &count, texels, f.alphaEnc, f.encodeMode);
    std::vector<u8> out(count * 4);
    memcpy(out.data(), words, out.size());
    return out;
}

// The reference level below `prev`, whole blocks.
std::vector<u8> ReferenceLevel(const DxtFormat &f, const u8 *source, const ImgDims &prev) {
    // The grid is padded to whole blocks: a 64 x 1 level gives a grid of 64 x 4 texels, with the
    // padding rows decoded like the others.
    u32 srcAcross = (prev.x + 3) / 4, srcDown = (prev.y + 3) / 4;
    u32 gridW = 4 * srcAcross;
    std::vector<u32> grid((size_t)gridW * 4 * srcDown);
    for (u32 by = 0; by < srcDown; ++by) {
        for (u32 bx = 0; bx < srcAcross; ++bx) {
            u32 t[16];
            DecodeForMip(f, source + ((size_t)by * srcAcross + bx) * f.blockBytes, t);
            for (u32 i = 0; i < 16; ++i)
                grid[(size_t)(4 * by + i / 4) * gridW + 4 * bx + i % 4] = t[i];
        }
    }
    ImgDims next = Half(prev);
    // A halved side must be a multiple of 4 in the destination. With a new width of 2, x still
    // runs to 3 and 2 * x + 1 = 7 would lie beyond a grid 4 texels wide; the calling test skips
    // such levels.
    bool halveX = next.x < prev.x, halveY = next.y < prev.y;
    u32 across = (next.x + 3) / 4, down = (next.y + 3) / 4;
    std::vector<u8> out;
    for (u32 by = 0; by < down; ++by) {
        for (u32 bx = 0; bx < across; ++bx) {
            u32 t[16];
            for (u32 i = 0; i < 16; ++i) {
                u32 x = 4 * bx + i % 4, y = 4 * by + i / 4;
                std::vector<u32> group;
                for (u32 sy = 0; sy < (halveY ? 2u : 1u); ++sy)
                    for (u32 sx = 0; sx < (halveX ? 2u : 1u); ++sx)
                        group.push_back(
                            grid[(size_t)(halveY ? 2 * y + sy : y) * gridW + (halveX ? 2 * x + sx : x)]);
                t[i] = RefCombine(DxtTexelLayout(f.format), group);
            }
            std::vector<u8> block = Encode(f, t);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

TEST(ImgMip, DxtLevelsMatchTheSlowReference) {
    const ImgDims shapes[] = {{32, 32}, {64, 1}, {1, 64}};
    for (const DxtFormat &f : s_dxt) {
        for (const ImgDims &dims : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << " " << dims.x << "x" << dims.y);
            std::mt19937 rng(f.format * 31 + dims.x);
            u32 levels = ImgCalcLevelCount(dims);
            void **bits = ImgMemAlloc(f.format, dims, levels, nullptr);
            FillRandom((u8 *)bits[0], ImgCalcFormatLevelSize(f.format, dims, 0), rng, nullptr);
            ImgMipGenerate(bits, f.format, dims, nullptr, 1, levels);
            ImgDims prev = dims;
            for (u32 l = 1; l < levels; ++l) {
                ImgDims next = Half(prev);
                // For 32 x 32 this compares the levels of side 16, 8 and 4 and skips 2 and 1. A
                // side that stays at 1 sets no condition, so 64 x 1 is compared down to 4 x 1.
                bool comparable = (next.x == prev.x || next.x % 4 == 0) && (next.y == prev.y || next.y % 4 == 0);
                if (comparable) {
                    std::vector<u8> expect = ReferenceLevel(f, (const u8 *)bits[l - 1], prev);
                    ASSERT_EQ(expect.size(), ImgCalcFormatLevelSize(f.format, dims, l));
                    EXPECT_EQ(memcmp(bits[l], expect.data(), expect.size()), 0) << "level " << l;
                }
                prev = next;
            }
            MemFree(bits);
        }
    }
}

// The 2x2 reduction of one decoded block, by the format's rule.
std::vector<u32> Quadrant(const DxtFormat &f, const u8 *block) {
    u32 t[16];
    DecodeForMip(f, block, t);
    // Texel 8 * y + 2 * x is the top left of each 2 x 2 group, since a block row has four texels.
    // The last group is texels 10, 11, 14 and 15.
    std::vector<u32> q;
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x)
            q.push_back(RefCombine(DxtTexelLayout(f.format),
                                   {t[8 * y + 2 * x], t[8 * y + 2 * x + 1], t[8 * y + 2 * x + 4], t[8 * y + 2 * x + 5]}));
    return q;
}

// Encodes the destination block from four quadrants (top-left, top-right,
// bottom-left, bottom-right).
std::vector<u8> EncodeQuadrants(const DxtFormat &f, const std::vector<u32> *q[4]) {
    // The upper halves of x and y choose the quadrant, their low bits the texel inside it. Texel
    // 6, at x = 2 and y = 1, is element 2 of the top-right quadrant.
    u32 t[16];
    for (u32 i = 0; i < 16; ++i) {
        u32 x = i % 4, y = i / 4;
        t[i] = (*q[(y / 2) * 2 + x / 2])[(y % 2) * 2 + x % 2];
    }
    return Encode(f, t);
}

TEST(ImgMip, SmallDxtLevelsRepeatTheBlockReadLast) {
    const DxtFormat &f = s_dxt[0]; // DXT1
    std::mt19937 rng(11);
    // Two DXT1 blocks of 8 bytes. The same bytes serve as one 4 x 4 block, as two blocks side by
    // side and as two blocks on top of each other.
    u8 source[16];
    for (u8 &b : source)
        b = (u8)rng();
    u8 dest[8];
    void *levels[2] = {source, dest};

    // 4x4 to 2x2: every quadrant repeats the top-left one.
    ImgMipGenerate(levels, f.format, {4, 4}, nullptr, 1, 2);
    std::vector<u32> q0 = Quadrant(f, source), q1 = Quadrant(f, source + 8);
    const std::vector<u32> *same[4] = {&q0, &q0, &q0, &q0};
    EXPECT_EQ(std::vector<u8>(dest, dest + 8), EncodeQuadrants(f, same));

    // 8x4 to 4x2: the lower quadrants repeat the top-right one.
    ImgMipGenerate(levels, f.format, {8, 4}, nullptr, 1, 2);
    const std::vector<u32> *wide[4] = {&q0, &q1, &q1, &q1};
    EXPECT_EQ(std::vector<u8>(dest, dest + 8), EncodeQuadrants(f, wide));

    // 4x8 to 2x4, one block wide: the lower half comes from the second block
    // row.
    ImgMipGenerate(levels, f.format, {4, 8}, nullptr, 1, 2);
    const std::vector<u32> *tall[4] = {&q0, &q0, &q1, &q1};
    EXPECT_EQ(std::vector<u8>(dest, dest + 8), EncodeQuadrants(f, tall));
}

TEST(ImgMip, TransparentDxt1BlockKeepsItsMeanColour) {
    // c0 <= c1, every index 3: all texels alpha 0 with colour (c0 + c1 + 1) / 2.
    const u16 c0 = 0x1234, c1 = 0x8765;
    u8 source[8];
    memcpy(source, &c0, 2);
    memcpy(source + 2, &c1, 2);
    memset(source + 4, 0xFF, 4);
    u8 dest[8];
    void *levels[2] = {source, dest};
    ImgMipGenerate(levels, GR_FORMAT_DXT1, {4, 4}, nullptr, 1, 2);
    u32 texels[16];
    ImgDxtDecodeBlock(texels, dest, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    for (u32 t : texels)
        EXPECT_EQ(t >> 24, 0u);
    // An all-transparent block keeps the 5:6:5 colour of its first texel as
    // colour1: here the mean of the two endpoints, narrowed again.
    auto up5 = [](u32 v) { return (v << 3) | (v >> 2); };
    auto up6 = [](u32 v) { return (v << 2) | (v >> 4); };
    // Red worked through: the 5-bit values 2 and 16 widen to 16 and 132, whose rounded mean is 74,
    // and dn narrows that to (74 - 2 + 4) >> 3 = 9.
    u32 r = (up5(c0 >> 11) + up5(c1 >> 11) + 1) >> 1;
    u32 g = (up6((c0 >> 5) & 63) + up6((c1 >> 5) & 63) + 1) >> 1;
    u32 b = (up5(c0 & 31) + up5(c1 & 31) + 1) >> 1;
    // Narrows 8 bits to the given width with rounding and undoes up5 and up6: 255 gives (255 - 7 +
    // 4) >> 3 = 31.
    auto dn = [](u32 x, u32 bits) { return (x - (x >> bits) + (1u << (7 - bits))) >> (8 - bits); };
    u16 colour1;
    // The second endpoint of a DXT1 block is stored in bytes 2 and 3.
    memcpy(&colour1, dest + 2, 2);
    EXPECT_EQ(colour1, (u16)(dn(r, 5) << 11 | dn(g, 6) << 5 | dn(b, 5)));
}

// Both formats read identical source bytes. DXT5 weighs colours by alpha while DXTL averages its
// four bytes apart, so with unequal alphas the results must differ. The decoded texels are
// compared rather than the blocks, so a mere difference in encoding would not count.
TEST(ImgMip, Dxt5AndDxtlFilterTheSameBlockDifferently) {
    std::mt19937 rng(21);
    u8 source[16];
    for (u8 &b : source)
        b = (u8)rng();
    source[0] = 255; // eight-value alpha palette from 255 to 0: alphas differ
    source[1] = 0;
    u8 dxt5[16], dxtl[16];
    void *a[2] = {source, dxt5};
    void *b[2] = {source, dxtl};
    ImgMipGenerate(a, GR_FORMAT_DXT5, {4, 4}, nullptr, 1, 2);
    ImgMipGenerate(b, GR_FORMAT_DXTL, {4, 4}, nullptr, 1, 2);
    u32 t5[16], tl[16];
    ImgDxtDecodeBlock(t5, dxt5, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    ImgDxtDecodeBlock(tl, dxtl, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    EXPECT_NE(memcmp(t5, tl, sizeof(t5)), 0);
}

TEST(ImgMip, RegistryAndLevelCounts) {
    // These are raw format values, so renumbering the formats would show up as a failure here. The
    // filter's own format and its hash key both have to match the value looked up.
    const u32 withFilter[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21};
    for (u32 format : withFilter) {
        const CImgMipFilter *filter = ImgMipFindFilter(format);
        ASSERT_NE(filter, nullptr) << format;
        EXPECT_EQ(filter->m_format, format);
        EXPECT_EQ(filter->m_link.m_hashValue, format);
    }
    for (u32 format : {GR_FORMAT_R32F, GR_FORMAT_P8, GR_FORMAT_VU88, GR_FORMAT_DXTN})
        EXPECT_EQ(ImgMipFindFilter(format), nullptr) << format;
    // The two ARGB 8888 formats share one class, as do the three 8-bit ones.
    const CImgMipFilter &argb = *ImgMipFindFilter(GR_FORMAT_ARGB8888), &xrgb = *ImgMipFindFilter(GR_FORMAT_XRGB8888);
    const CImgMipFilter &al8 = *ImgMipFindFilter(GR_FORMAT_AL8), &a8 = *ImgMipFindFilter(GR_FORMAT_A8);
    EXPECT_EQ(typeid(argb), typeid(xrgb));
    EXPECT_EQ(typeid(al8), typeid(a8));

    // Nothing is written when everything requested is provided.
    u32 level0[4] = {1, 2, 3, 4};
    u32 level1 = 0x12345678;
    void *levels[2] = {level0, &level1};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {2, 2}, nullptr, 2, 2);
    EXPECT_EQ(level1, 0x12345678u);
    // Provided levels start further down the chain: level 1 of 4x2 is 2x1.
    u32 chain[8 + 2 + 1] = {};
    // The array holds 8 texels for 4 x 2, then 2 for 2 x 1, then 1. Level 0 stays zero: if
    // generation started there, these two texels would be overwritten with zeros. Their alphas are
    // equal, so the result is the rounded mean (16 + 48 + 1) / 2 = 32.
    chain[8] = 0xFF000010u;
    chain[9] = 0xFF000030u;
    void *deep[3] = {chain, chain + 8, chain + 10};
    ImgMipGenerate(deep, GR_FORMAT_ARGB8888, {4, 2}, nullptr, 2, 3);
    EXPECT_EQ(chain[10], 0xFF000020u);
}

TEST(ImgMipDeathTest, Preconditions) {
    u32 texels[64] = {};
    // The levels may share one buffer because the calls below are expected to stop at an
    // assertion, so no texel value is checked.
    void *levels[8] = {texels, texels, texels, texels, texels, texels, texels, texels};
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_P8, {2, 2}, nullptr, 1, 2), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_L8, {2, 2}, nullptr, 0, 2), testing::ExitedWithCode(1),
                "levelsProvided");
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_L8, {2, 2}, nullptr, 2, 1), testing::ExitedWithCode(1),
                "levelsProvided <= levelsRequested");
    for (u32 format : {GR_FORMAT_R32F, GR_FORMAT_VU88, GR_FORMAT_DXTN})
        EXPECT_EXIT(ImgMipGenerate(levels, format, {2, 2}, nullptr, 1, 2), testing::ExitedWithCode(1), "shrink");
    // An 8 x 8 chain has 4 levels. A fifth would have to shrink 1 x 1 to 1 x 1, where neither side
    // gets smaller.
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_L8, {8, 8}, nullptr, 1, 5), testing::ExitedWithCode(1),
                "prevDims.y > nextDims.y");
    // 6x4 halves to 3x2, which cannot be halved again.
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_L8, {6, 4}, nullptr, 1, 3), testing::ExitedWithCode(1),
                "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    // Starting from two provided levels, the first step already reads level 1, which is 2 x 3, and
    // its odd height is refused.
    EXPECT_EXIT(ImgMipGenerate(levels, GR_FORMAT_L8, {4, 6}, nullptr, 2, 3), testing::ExitedWithCode(1),
                "\\(prevDims.y == 1\\) \\|\\| !\\(prevDims.y & 1\\)");
}

} // namespace
