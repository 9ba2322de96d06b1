// Mip-map generation and the registry of mip filters.
//
// Every filter combines the 4 (or 2) source texels of a destination texel with
// one of three rules, on each channel field as stored (a 4- or 5-bit field is
// averaged as 4 or 5 bits, never widened first):
// - plain: every field is the rounded mean;
// - alpha-weighted: with equal alphas the rounded mean and the common alpha;
//   otherwise each colour field weighted by alpha (floor) and the alpha the
//   floor of the mean, so transparent texels do not darken the result;
// - one-bit alpha: with equal alpha bits the rounded mean; otherwise of four
//   sources the transparent ones drop out (the result is opaque when at least
//   two are opaque), and of two sources the opaque one is taken unchanged.
#include "engine/gr/img/imgmip.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "engine/gr/img/imgdxt.h"

namespace {

// The registry; it is set up before any filter registers and destroyed after
// the last one has unlinked itself.
CHashDecl<CImgMipFilter, &CImgMipFilter::m_link> s_mipFilters VX_INIT_PRIORITY(VX_INIT_ENGINE - 1);

// The RULE of a texel layout selects the branch Combine takes. A layout that is given the wrong
// rule still compiles, because all three branches are built for every layout.
enum : u32 {
    MIP_RULE_PLAIN,
    MIP_RULE_ALPHA_WEIGHTED,
    MIP_RULE_ONE_BIT,
};

// One channel inside a texel value: `shift` is the position of its lowest bit, `width` its number
// of bits. FieldOf builds its mask as (1 << width) - 1, so a width must stay below 32.
struct MipField {
    u32 shift;
    u32 width;
};

// A field of width 0 always reads as 0. Layouts with the plain rule still need an ALPHA member,
// since Combine names T::ALPHA in code that is compiled for them too, although they return before
// reaching it.
constexpr MipField MIP_NO_ALPHA = {0, 0};

// Texel layouts. COLOR lists the fields a rule treats as colour (luminance
// included; for the plain rule every field); ALPHA is the alpha field of the
// weighted and one-bit rules.
struct MipArgb8888 {
    // Also the layout of decoded DXT2 to DXT5 texels and of ImgMipAverage4 and ImgMipAverage2, so
    // a change here reaches far more than the packed ARGB filter.
    static constexpr u32 RULE = MIP_RULE_ALPHA_WEIGHTED;
    static constexpr u32 BYTES = 4;
    static constexpr MipField COLOR[] = {{0, 8}, {8, 8}, {16, 8}};
    static constexpr MipField ALPHA = {24, 8};
};
struct MipArgb4444 {
    static constexpr u32 RULE = MIP_RULE_ALPHA_WEIGHTED;
    static constexpr u32 BYTES = 2;
    static constexpr MipField COLOR[] = {{0, 4}, {4, 4}, {8, 4}};
    static constexpr MipField ALPHA = {12, 4};
};
struct MipArgb1555 {
    static constexpr u32 RULE = MIP_RULE_ONE_BIT;
    static constexpr u32 BYTES = 2;
    static constexpr MipField COLOR[] = {{0, 5}, {5, 5}, {10, 5}};
    static constexpr MipField ALPHA = {15, 1};
};
struct MipRgb888 {
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    static constexpr u32 BYTES = 3;
    static constexpr MipField COLOR[] = {{0, 8}, {8, 8}, {16, 8}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};
struct MipRgb565 {
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    static constexpr u32 BYTES = 2;
    static constexpr MipField COLOR[] = {{0, 5}, {5, 6}, {11, 5}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};
// Bit 15 is not a field, so it is written as 0.
struct MipRgb555 {
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    static constexpr u32 BYTES = 2;
    static constexpr MipField COLOR[] = {{0, 5}, {5, 5}, {10, 5}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};
struct MipAl88 {
    static constexpr u32 RULE = MIP_RULE_ALPHA_WEIGHTED;
    static constexpr u32 BYTES = 2;
    // Luminance is weighted by alpha just like a colour channel, so the luminance of a fully
    // transparent texel does not count when the alphas differ.
    static constexpr MipField COLOR[] = {{0, 8}};
    static constexpr MipField ALPHA = {8, 8};
};
struct MipAl44 {
    static constexpr u32 RULE = MIP_RULE_ALPHA_WEIGHTED;
    static constexpr u32 BYTES = 1;
    static constexpr MipField COLOR[] = {{0, 4}};
    static constexpr MipField ALPHA = {4, 4};
};
// One 8-bit field serves AL8, L8 and A8 alike, since a plain mean does not depend on what the byte
// means.
struct Mip8 {
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    static constexpr u32 BYTES = 1;
    static constexpr MipField COLOR[] = {{0, 8}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};
// Decoded DXT texels (ARGB 8888).
struct MipDxt1Texel {
    // The decoded layouts have no BYTES, because CImgMipDxt addresses whole blocks and never loads
    // or stores single texels. Alpha is a full 8-bit field here, yet the one-bit rule still works:
    // it tests for nonzero and writes the whole field, 0xFF, for opaque.
    static constexpr u32 RULE = MIP_RULE_ONE_BIT;
    static constexpr MipField COLOR[] = {{0, 8}, {8, 8}, {16, 8}};
    static constexpr MipField ALPHA = {24, 8};
};
struct MipDxtaTexel {
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    // Only the alpha byte of a decoded texel is averaged, and the colour bits of the result stay
    // 0. It stands in COLOR because the plain rule processes nothing else.
    static constexpr MipField COLOR[] = {{24, 8}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};
struct MipDxtlTexel {
    // The plain rule keeps the alpha byte from acting as a weight; it is averaged like the three
    // other channels.
    static constexpr u32 RULE = MIP_RULE_PLAIN;
    static constexpr MipField COLOR[] = {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
    static constexpr MipField ALPHA = MIP_NO_ALPHA;
};

inline u32 FieldOf(u32 value, MipField field) {
    return (value >> field.shift) & ((1u << field.width) - 1);
}

// Combines n (2 or 4) source texels by the layout's rule.
template <class T>
u32 Combine(const u32 *src, u32 n) {
    // Adding half of n before the division rounds to nearest, with ties going up.
    u32 half = n >> 1;
    u32 result = 0;
    // Must return before any use of T::ALPHA, which is empty for plain layouts.
    if (T::RULE == MIP_RULE_PLAIN) {
        for (MipField field : T::COLOR) {
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i)
                sum += FieldOf(src[i], field);
            // For the 5-bit values 31, 31, 30, 30 the sum is 122 and (122 + 2) / 4 gives 31, where
            // a floor would give 30. A rounded mean is never above the largest source value, so it
            // cannot spill into the neighbouring field.
            result |= ((sum + half) / n) << field.shift;
        }
        return result;
    }

    u32 alpha0 = FieldOf(src[0], T::ALPHA);
    bool equal = true;
    for (u32 i = 1; i < n; ++i)
        equal = equal && FieldOf(src[i], T::ALPHA) == alpha0;
    // Besides keeping the common alpha exactly, this branch takes out the case where all alphas
    // are 0. The divisions by alphaSum and by opaque further down rely on that: with unequal
    // alphas at least one is nonzero.
    if (equal) {
        for (MipField field : T::COLOR) {
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i)
                sum += FieldOf(src[i], field);
            result |= ((sum + half) / n) << field.shift;
        }
        return result | alpha0 << T::ALPHA.shift;
    }

    if (T::RULE == MIP_RULE_ALPHA_WEIGHTED) {
        u32 alphaSum = 0;
        for (u32 i = 0; i < n; ++i)
            alphaSum += FieldOf(src[i], T::ALPHA);
        for (MipField field : T::COLOR) {
            u32 sum = 0;
            // No overflow with 8-bit fields: four products of 255 * 255 add up to 260100.
            for (u32 i = 0; i < n; ++i)
                sum += FieldOf(src[i], field) * FieldOf(src[i], T::ALPHA);
            // The divisor is the sum of the alphas, not n. A texel with colour 200 and alpha 255
            // beside three with alpha 0 gives 200 * 255 / 255 = 200, so the colour survives in
            // full, while the alpha below becomes 255 / 4 = 63.
            result |= (sum / alphaSum) << field.shift;
        }
        return result | (alphaSum / n) << T::ALPHA.shift;
    }

    // One-bit alpha with mixed sources.
    if (n == 2)
        return FieldOf(src[0], T::ALPHA) ? src[0] : src[1];
    // The alphas are mixed at this point, so of four sources one to three are opaque and the
    // division by this count is sound.
    u32 opaque = 0;
    for (u32 i = 0; i < n; ++i)
        opaque += FieldOf(src[i], T::ALPHA) != 0;
    for (MipField field : T::COLOR) {
        u32 sum = 0;
        for (u32 i = 0; i < n; ++i) {
            if (FieldOf(src[i], T::ALPHA))
                sum += FieldOf(src[i], field);
        }
        result |= (sum / opaque) << field.shift;
    }
    // With a single opaque source the alpha stays 0, but the result still carries that texel's
    // colour. With two opaque sources of 10 and 21 the field becomes 31 / 2 = 15 and the texel is
    // opaque.
    if (opaque >= 2)
        result |= ((1u << T::ALPHA.width) - 1) << T::ALPHA.shift;
    return result;
}

// Signed row offsets, so that pitches of bottom-up images work as well.
inline unsigned_ptr RowOffset(u32 row, u32 pitch) {
    // The pitch is read as a signed 32-bit number and widened before the multiplication. A pitch
    // of 0xFFFFFF00 means -256, so row 3 lies at -768; the cast to unsigned wraps, and adding the
    // result to a pointer moves it backwards.
    return (unsigned_ptr)((intptr_t)row * (intptr_t)(i32)pitch);
}

// ---------------------------------------------------------------------------
// Packed filters

template <class T>
inline u32 LoadTexel(const u8 *p) {
    // Formats shorter than 4 bytes fill only the low bytes, so the rest must start as 0. The field
    // shifts count from the first byte in memory, which holds on a little-endian machine. memcpy
    // also allows texels at odd addresses, as the 3-byte format needs.
    u32 v = 0;
    memcpy(&v, p, T::BYTES);
    return v;
}

// Writes exactly BYTES bytes, so a 3-byte texel does not touch the first byte of its neighbour.
template <class T>
inline void StoreTexel(u8 *p, u32 v) {
    memcpy(p, &v, T::BYTES);
}

// Filter for formats with whole-byte texels. `nextDims` is the size of the destination level; the
// source must hold twice as many texels along each axis that shrinks and the same number along the
// other. No source size is passed, so the caller has to guarantee this, as ImgMipGenerate does
// with its asserts.
template <class T>
class CImgMipPacked : public CImgMipFilter {
public:
    explicit CImgMipPacked(u32 format) : CImgMipFilter(format) {}

    void ShrinkXY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                  u32 sourcePitch) const override {
        const ImgDims &next = *nextDims;
        // A pitch of 0 stands for rows without padding. For a destination 4 texels wide in RGB888
        // that is 12 bytes per row here and 24 for the source.
        if (!destPitch)
            destPitch = next.x * T::BYTES;
        if (!sourcePitch)
            sourcePitch = 2 * next.x * T::BYTES;
        for (u32 y = 0; y < next.y; ++y) {
            const u8 *row0 = (const u8 *)source + RowOffset(2 * y, sourcePitch);
            // The second row is reached through RowOffset as well, so with a negative pitch it
            // lies below row0 in memory.
            const u8 *row1 = row0 + RowOffset(1, sourcePitch);
            u8 *out = (u8 *)dest + RowOffset(y, destPitch);
            for (u32 x = 0; x < next.x; ++x) {
                // Widened before the multiplication, so the byte offset is not cut to 32 bits in a
                // 64-bit build.
                unsigned_ptr at = (unsigned_ptr)2 * x * T::BYTES;
                const u32 src[4] = {LoadTexel<T>(row0 + at), LoadTexel<T>(row0 + at + T::BYTES),
                                    LoadTexel<T>(row1 + at), LoadTexel<T>(row1 + at + T::BYTES)};
                StoreTexel<T>(out + (unsigned_ptr)x * T::BYTES, Combine<T>(src, 4));
            }
        }
    }

    void ShrinkX(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                 u32 sourcePitch) const override {
        const ImgDims &next = *nextDims;
        if (!destPitch)
            destPitch = next.x * T::BYTES;
        if (!sourcePitch)
            sourcePitch = 2 * next.x * T::BYTES;
        for (u32 y = 0; y < next.y; ++y) {
            const u8 *row = (const u8 *)source + RowOffset(y, sourcePitch);
            u8 *out = (u8 *)dest + RowOffset(y, destPitch);
            for (u32 x = 0; x < next.x; ++x) {
                unsigned_ptr at = (unsigned_ptr)2 * x * T::BYTES;
                // Both sources come from the same row, since the height stays as it is.
                const u32 src[2] = {LoadTexel<T>(row + at), LoadTexel<T>(row + at + T::BYTES)};
                StoreTexel<T>(out + (unsigned_ptr)x * T::BYTES, Combine<T>(src, 2));
            }
        }
    }

    void ShrinkY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                 u32 sourcePitch) const override {
        const ImgDims &next = *nextDims;
        if (!destPitch)
            destPitch = next.x * T::BYTES;
        // The width does not change in this direction, so the default source pitch has no factor
        // of 2, unlike in ShrinkXY and ShrinkX.
        if (!sourcePitch)
            sourcePitch = next.x * T::BYTES;
        for (u32 y = 0; y < next.y; ++y) {
            const u8 *row0 = (const u8 *)source + RowOffset(2 * y, sourcePitch);
            const u8 *row1 = row0 + RowOffset(1, sourcePitch);
            u8 *out = (u8 *)dest + RowOffset(y, destPitch);
            for (u32 x = 0; x < next.x; ++x) {
                unsigned_ptr at = (unsigned_ptr)x * T::BYTES;
                const u32 src[2] = {LoadTexel<T>(row0 + at), LoadTexel<T>(row1 + at)};
                StoreTexel<T>(out + at, Combine<T>(src, 2));
            }
        }
    }
};

// ---------------------------------------------------------------------------
// DXT filters: decode the source blocks under a destination block, combine
// the texels of each part, encode the destination block.

enum : u32 {
    // The mode decides how many source blocks feed one destination block: four for both axes, two
    // for a single axis.
    MIP_SHRINK_XY,
    MIP_SHRINK_X,
    MIP_SHRINK_Y,
};

struct MipDxtParams {
    // Size of one compressed block, 8 for DXT1 and DXTA and 16 for the others. It gives the
    // default pitches and the step from block to block, so it has to match what the encoder
    // writes.
    u32 blockBytes;
    u32 alphaEnc;        // of the format, for decoding and encoding
    u32 decodeColorMode; // plain, or none for DXTA
    u32 encodeColorMode;
    bool unpremultiply; // DXT2, DXT4
};

// T describes the decoded 32-bit texels and through them the combining rule, not the stored
// format. The three public methods differ only in the mode they hand to Shrink.
template <class T>
class CImgMipDxt : public CImgMipFilter {
public:
    CImgMipDxt(u32 format, const MipDxtParams &params) : CImgMipFilter(format), m_params(params) {}

    void ShrinkXY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                  u32 sourcePitch) const override {
        Shrink(MIP_SHRINK_XY, dest, destPitch, *nextDims, source, sourcePitch);
    }
    void ShrinkX(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                 u32 sourcePitch) const override {
        Shrink(MIP_SHRINK_X, dest, destPitch, *nextDims, source, sourcePitch);
    }
    void ShrinkY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                 u32 sourcePitch) const override {
        Shrink(MIP_SHRINK_Y, dest, destPitch, *nextDims, source, sourcePitch);
    }

private:
    void Decode(u32 texels[DXT_BLOCK_TEXELS], const u8 *block) const {
        ImgDxtDecodeBlock(texels, block, m_params.alphaEnc, m_params.decodeColorMode);
        // The weighted rule multiplies each colour by its alpha itself. Colours that already
        // contain their alpha would be weighted twice, so they are divided out first; the
        // premultiplied encode mode of these formats is the counterpart.
        if (m_params.unpremultiply) {
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
                texels[i] = ImgMipUnpremultiply(texels[i]);
        }
    }

    void Shrink(u32 mode, void *dest, u32 destPitch, const ImgDims &next, const void *source,
                u32 sourcePitch) const {
        u32 bytes = m_params.blockBytes;
        // Counts are rounded up to whole blocks: a level 5 texels wide takes 2 blocks, one of 1 or
        // 2 texels still takes 1. Pitches here are bytes per row of blocks, not per row of texels.
        u32 across = (next.x + 3) / 4;
        u32 down = (next.y + 3) / 4;
        if (!destPitch)
            destPitch = across * bytes;
        if (!sourcePitch) {
            // The source width follows from the mode and is rounded to blocks by itself. Doubling
            // `across` would be wrong for small levels: a destination 2 wide has one block, and
            // its source, 4 wide, also has one.
            u32 sourceWidth = mode == MIP_SHRINK_Y ? next.x : 2 * next.x;
            sourcePitch = (sourceWidth + 3) / 4 * bytes;
        }
        for (u32 r = 0; r < down; ++r) {
            u8 *outRow = (u8 *)dest + RowOffset(r, destPitch);
            for (u32 c = 0; c < across; ++c) {
                u32 texels[DXT_BLOCK_TEXELS];
                // Lives outside the loop over the parts, so that a part without a source block of
                // its own can reuse the last decoded one.
                u32 decoded[DXT_BLOCK_TEXELS];
                // Parts in order; a part whose first texel lies outside the
                // level repeats the block read last.
                u32 parts = mode == MIP_SHRINK_XY ? 4 : 2;
                for (u32 p = 0; p < parts; ++p) {
                    u32 px = mode == MIP_SHRINK_XY ? (p & 1) : mode == MIP_SHRINK_X ? p : 0;
                    u32 py = mode == MIP_SHRINK_XY ? (p >> 1) : mode == MIP_SHRINK_Y ? p : 0;
                    // Keeps the reads inside the source. For a 2x2 destination shrunk in both axes
                    // the source is a single 4x4 block: part 0 reads it, and parts 1 to 3 start at
                    // x or y = 2, which is not below 2, so they repeat it. Their texels lie
                    // outside the level but still have to be filled, because the encoder takes a
                    // whole block.
                    bool read = p == 0 || (4 * c + 2 * px < next.x && 4 * r + 2 * py < next.y);
                    if (read) {
                        // An axis that shrinks has two source blocks per destination block, chosen
                        // by px or py; an axis that stays maps one to one.
                        u32 sourceRow = mode == MIP_SHRINK_X ? r : 2 * r + py;
                        u32 sourceCol = mode == MIP_SHRINK_Y ? c : 2 * c + px;
                        Decode(decoded, (const u8 *)source + RowOffset(sourceRow, sourcePitch) +
                                            (unsigned_ptr)sourceCol * bytes);
                    }
                    ReducePart(mode, texels, decoded, px, py);
                }
                // Room for the largest block, 16 bytes. The copy below uses the word count set by
                // the encoder, so 8-byte formats write only two words.
                u32 words[4];
                u32 wordCount = 0;
                ImgDxtEncodeBlock(words, &wordCount, texels, m_params.alphaEnc, m_params.encodeColorMode);
                memcpy(outRow + (unsigned_ptr)c * bytes, words, wordCount * sizeof(u32));
            }
        }
    }

    // Writes the part (px, py) of the destination block from one decoded
    // source block.
    static void ReducePart(u32 mode, u32 texels[DXT_BLOCK_TEXELS], const u32 decoded[DXT_BLOCK_TEXELS], u32 px,
                           u32 py) {
        switch (mode) {
        case MIP_SHRINK_XY:
            for (u32 qy = 0; qy < 2; ++qy) {
                for (u32 qx = 0; qx < 2; ++qx) {
                    // Index of the top left texel of a 2x2 group in the row-by-row 4x4 block. For
                    // qx = qy = 1 it is 10, and the group is 10, 11, 14, 15.
                    u32 s = 8 * qy + 2 * qx;
                    const u32 src[4] = {decoded[s], decoded[s + 1], decoded[s + 4], decoded[s + 5]};
                    // Each part fills one 2x2 quarter of the destination block, so the four parts
                    // together set all 16 texels. Part (1, 0) with qx = qy = 1 lands at 4 * 1 + 2
                    // + 1 = 7.
                    texels[4 * (2 * py + qy) + 2 * px + qx] = Combine<T>(src, 4);
                }
            }
            break;
        case MIP_SHRINK_X:
            for (u32 y = 0; y < 4; ++y) {
                for (u32 qx = 0; qx < 2; ++qx) {
                    const u32 src[2] = {decoded[4 * y + 2 * qx], decoded[4 * y + 2 * qx + 1]};
                    // A part covers two columns over the full height of the block: part 0 the left
                    // half, part 1 the right.
                    texels[4 * y + 2 * px + qx] = Combine<T>(src, 2);
                }
            }
            break;
        case MIP_SHRINK_Y:
            for (u32 qy = 0; qy < 2; ++qy) {
                for (u32 x = 0; x < 4; ++x) {
                    // Pairs row 0 with row 1 and row 2 with row 3 of the source block. A part
                    // yields two full rows, the upper half of the destination block for py = 0 and
                    // the lower for py = 1.
                    const u32 src[2] = {decoded[8 * qy + x], decoded[8 * qy + 4 + x]};
                    texels[4 * (2 * py + qy) + x] = Combine<T>(src, 2);
                }
            }
            break;
        default:
            ASSERT_NO_VALID_CASE(mode);
        }
    }

    MipDxtParams m_params;
};

// The 16 filter classes.
class CImgMipArgb8888 : public CImgMipPacked<MipArgb8888> {
public:
    using CImgMipPacked::CImgMipPacked;
};
class CImgMipArgb4444 : public CImgMipPacked<MipArgb4444> {
public:
    CImgMipArgb4444() : CImgMipPacked(GR_FORMAT_ARGB4444) {}
};
class CImgMipArgb1555 : public CImgMipPacked<MipArgb1555> {
public:
    CImgMipArgb1555() : CImgMipPacked(GR_FORMAT_ARGB1555) {}
};
class CImgMipRgb888 : public CImgMipPacked<MipRgb888> {
public:
    CImgMipRgb888() : CImgMipPacked(GR_FORMAT_RGB888) {}
};
class CImgMipRgb565 : public CImgMipPacked<MipRgb565> {
public:
    CImgMipRgb565() : CImgMipPacked(GR_FORMAT_RGB565) {}
};
class CImgMipRgb555 : public CImgMipPacked<MipRgb555> {
public:
    CImgMipRgb555() : CImgMipPacked(GR_FORMAT_RGB555) {}
};
class CImgMipAl88 : public CImgMipPacked<MipAl88> {
public:
    CImgMipAl88() : CImgMipPacked(GR_FORMAT_AL88) {}
};
class CImgMipAl44 : public CImgMipPacked<MipAl44> {
public:
    CImgMipAl44() : CImgMipPacked(GR_FORMAT_AL44) {}
};
class CImgMip8 : public CImgMipPacked<Mip8> {
public:
    using CImgMipPacked::CImgMipPacked;
};
class CImgMipDxt1 : public CImgMipDxt<MipDxt1Texel> {
public:
    // A DXT1 block has no separate alpha data; its transparency is part of the colour block, hence
    // no alpha encoding here and the one-bit rule in the texel layout.
    CImgMipDxt1() : CImgMipDxt(GR_FORMAT_DXT1, {8, DXT_ALPHA_NONE, DXT_COLOR_PLAIN, DXT_COLOR_PLAIN, false}) {}
};
class CImgMipDxt2 : public CImgMipDxt<MipArgb8888> {
public:
    // Decoded plain, divided by alpha in Decode, averaged as straight colour and then encoded in
    // premultiplied mode. The last two arguments belong together: changing one alone would alter
    // the brightness of translucent texels from level to level.
    CImgMipDxt2()
        : CImgMipDxt(GR_FORMAT_DXT2, {16, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN, DXT_COLOR_PREMULTIPLIED, true}) {}
};
class CImgMipDxt3 : public CImgMipDxt<MipArgb8888> {
public:
    CImgMipDxt3() : CImgMipDxt(GR_FORMAT_DXT3, {16, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN, DXT_COLOR_PLAIN, false}) {}
};
class CImgMipDxt4 : public CImgMipDxt<MipArgb8888> {
public:
    CImgMipDxt4()
        : CImgMipDxt(GR_FORMAT_DXT4, {16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN, DXT_COLOR_PREMULTIPLIED, true}) {}
};
class CImgMipDxt5 : public CImgMipDxt<MipArgb8888> {
public:
    CImgMipDxt5()
        : CImgMipDxt(GR_FORMAT_DXT5, {16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN, DXT_COLOR_PLAIN, false}) {}
};
class CImgMipDxta : public CImgMipDxt<MipDxtaTexel> {
public:
    // The block consists of alpha only, so colour is left out on both the decoding and the
    // encoding side.
    CImgMipDxta() : CImgMipDxt(GR_FORMAT_DXTA, {8, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NONE, DXT_COLOR_NONE, false}) {}
};
// Works on the texels as stored: their colour is already normalised and their
// alpha holds the scale, so they are encoded plain.
class CImgMipDxtl : public CImgMipDxt<MipDxtlTexel> {
public:
    CImgMipDxtl()
        : CImgMipDxt(GR_FORMAT_DXTL, {16, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN, DXT_COLOR_PLAIN, false}) {}
};

// The 19 filters, registered in format order.
CImgMipArgb8888 s_mipArgb8888 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_ARGB8888};
// Shares the ARGB8888 filter, so the top byte takes part as alpha. Where the source texels agree
// in that byte, the colours get the rounded mean and the byte is kept.
CImgMipArgb8888 s_mipXrgb8888 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_XRGB8888};
CImgMipArgb4444 s_mipArgb4444 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipArgb1555 s_mipArgb1555 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipRgb888 s_mipRgb888 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipRgb565 s_mipRgb565 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipRgb555 s_mipRgb555 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipAl88 s_mipAl88 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipAl44 s_mipAl44 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMip8 s_mipAl8 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_AL8};
CImgMip8 s_mipL8 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_L8};
CImgMip8 s_mipA8 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_A8};
CImgMipDxt1 s_mipDxt1 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxt2 s_mipDxt2 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxt3 s_mipDxt3 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxt4 s_mipDxt4 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxt5 s_mipDxt5 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxta s_mipDxta VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgMipDxtl s_mipDxtl VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Side of a level, never below 1: side 5 gives 2 at level 1 and 1 at level 3. The test for 32 is
// needed because shifting a 32-bit value by 32 or more is undefined.
inline u32 LevelSide(u32 side, u32 level) {
    u32 s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

} // namespace

// Constructing a filter enters it into the registry under its format, so defining a static object
// is all a new format needs. The object must be constructed after s_mipFilters, which is why the
// filters carry a later init priority.
CImgMipFilter::CImgMipFilter(u32 format) : m_format(format) {
    ASSERT(!((unsigned_ptr)this & 3));
    s_mipFilters.HashAdd(this, format);
}

// Looks a filter up by its format. ImgMipGenerate treats a format without a filter as a caller
// error and asserts.
const CImgMipFilter *ImgMipFindFilter(u32 format) {
    return s_mipFilters.HashFindById(format, &CImgMipFilter::m_format);
}

// Applies the alpha-weighted rule to single ARGB 8888 texels, so the result equals what the
// ARGB8888 filter writes for the same four sources.
u32 ImgMipAverage4(u32 t0, u32 t1, u32 t2, u32 t3) {
    const u32 src[4] = {t0, t1, t2, t3};
    return Combine<MipArgb8888>(src, 4);
}

u32 ImgMipAverage2(u32 t0, u32 t1) {
    const u32 src[2] = {t0, t1};
    return Combine<MipArgb8888>(src, 2);
}

u32 ImgMipUnpremultiply(u32 texel) {
    u32 a = texel >> 24;
    // Nothing can be recovered at alpha 0, and the division below would fail, so the texel is
    // returned unchanged.
    if (!a)
        return texel;
    u32 result = texel & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c = (texel >> shift) & 0xFF;
        // Rounded down: colour 64 at alpha 128 gives 64 * 255 / 128 = 127. A colour above its
        // alpha would exceed the byte, such as 200 at alpha 100 giving 510, and is therefore
        // limited to 255 before it is merged.
        u32 v = c * 255 / a;
        result |= (v > 255 ? 255 : v) << shift;
    }
    return result;
}

// Fills levels[levelsProvided] up to levels[levelsRequested - 1], each from the level before it,
// so the order is fixed and every entry must already point to enough memory. The provided levels
// are not changed. An 8x2 image goes to 4x1 with ShrinkXY, then to 2x1 and 1x1 with ShrinkX. If
// both counts are equal, nothing is written.
void ImgMipGenerate(void *const *levels, u32 format, const ImgDims &dims, const u32 *pitches, u32 levelsProvided,
                    u32 levelsRequested) {
    // Palette indexes cannot be averaged, since neighbouring indexes need not be similar colours.
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const CImgMipFilter *shrink = ImgMipFindFilter(format);
    ASSERT(shrink);

    ImgDims prevDims = {LevelSide(dims.x, levelsProvided - 1), LevelSide(dims.y, levelsProvided - 1)};
    // Without a pitch table every pitch is 0, and the filters compute unpadded rows themselves.
    u32 sourcePitch = pitches ? pitches[levelsProvided - 1] : 0;
    for (u32 level = levelsProvided; level < levelsRequested; ++level) {
        // The filters take the source side to be exactly twice the destination side. An odd side
        // such as 5 would halve to 2, so the last column would be dropped and the default source
        // pitch would be too small.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        ImgDims nextDims = {LevelSide(prevDims.x, 1), LevelSide(prevDims.y, 1)};
        u32 destPitch = pitches ? pitches[level] : 0;
        if (nextDims.x < prevDims.x) {
            if (nextDims.y < prevDims.y)
                shrink->ShrinkXY(levels[level], destPitch, &nextDims, levels[level - 1], sourcePitch);
            else
                shrink->ShrinkX(levels[level], destPitch, &nextDims, levels[level - 1], sourcePitch);
        } else {
            // Fails once the level before is already 1x1, that is, when more levels are requested
            // than the full chain has.
            ASSERT(prevDims.y > nextDims.y);
            shrink->ShrinkY(levels[level], destPitch, &nextDims, levels[level - 1], sourcePitch);
        }
        prevDims = nextDims;
        // The level just written is the next source. A 0 may be passed on as well: the default
        // source pitch of the next step equals the default destination pitch of this one.
        sourcePitch = destPitch;
    }
}
