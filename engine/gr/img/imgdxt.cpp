// The DXT block codec. The colour encoder fits its endpoints by least squares
// in a luma/chroma space with a fixed-point distance, then refines them one
// 5:6:5 step at a time while the total distance falls.
#include "engine/gr/img/imgdxt.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// ---------------------------------------------------------------------------
// Channel helpers

inline u32 ChanA(u32 c) {
    return c >> 24;
}
inline u32 ChanR(u32 c) {
    return (c >> 16) & 0xFF;
}
inline u32 ChanG(u32 c) {
    return (c >> 8) & 0xFF;
}
inline u32 ChanB(u32 c) {
    return c & 0xFF;
}
// Channels are not masked; a value above 255 would spill into the next channel.
inline u32 MakeArgb(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Copies the top bits into the low ones so that the full range is reached: 31 gives 255, 16 gives
// 128 + 4 = 132.
inline u32 Up5(u32 v) {
    return (v << 3) | (v >> 2);
}
inline u32 Up6(u32 v) {
    return (v << 2) | (v >> 4);
}

// 5:6:5 word to 8-bit channels.
inline void Expand565(u32 c, u32 rgb[3]) {
    // No mask is needed for red, as the callers pass 16-bit words.
    rgb[0] = Up5(c >> 11);
    rgb[1] = Up6((c >> 5) & 0x3F);
    rgb[2] = Up5(c & 0x1F);
}

// ---------------------------------------------------------------------------
// Luma/chroma space: 0..0xFFFFFF, 65793 units per 8-bit step.

struct Ycc {
    u32 y, cb, cr;
};

// The luma weights add up to 65793, and 65793 * 255 is 0xFFFFFF, so white reaches the top exactly.
// The chroma offset 0x7FFF80 equals 32896 * 255, the largest negative sum: pure yellow gives a cb
// of 0 and pure blue 0xFFFFFF. The results therefore fit the unsigned fields without a clamp.
inline Ycc ToYcc(u32 r, u32 g, u32 b) {
    Ycc v;
    v.y = 13992 * r + 47053 * g + 4748 * b;
    v.cb = (u32)((i32)(32897 * b) - (i32)(7540 * r) - (i32)(25356 * g) + 0x7FFF80);
    v.cr = (u32)((i32)(32897 * r) - (i32)(29881 * g) - (i32)(3015 * b) + 0x7FFF80);
    return v;
}

// Needed because a fitted endpoint is a point in Ycc that may lie outside the RGB cube.
inline u32 Clamp255(i64 v) {
    return v < 0 ? 0 : v > 255 ? 255 : (u32)v;
}

// Back to 8-bit channels; the shifts are floors of signed 64-bit values.
inline void FromYcc(const Ycc &v, u32 *r, u32 *g, u32 *b) {
    i64 y = (i64)v.y, cb = (i64)v.cb, cr = (i64)v.cr;
    *r = Clamp255((65536 * y + 103197 * cr - 0xC98E600000LL) >> 32);
    *g = Clamp255((65536 * y - 12272 * cb - 30688 * cr + 0x53E8400000LL) >> 32);
    *b = Clamp255((65536 * y + 121613 * cb - 0xED86500000LL) >> 32);
}

inline u32 AbsDiff(u32 a, u32 b) {
    return a > b ? a - b : b - a;
}

// Luma counts double. One distance is at most 4 * 0xFFFFFF, below 2^26, so the sum over sixteen
// texels stays within 32 bits.
inline u32 Distance(const Ycc &a, const Ycc &b) {
    return 2 * AbsDiff(a.y, b.y) + AbsDiff(a.cb, b.cb) + AbsDiff(a.cr, b.cr);
}

// ---------------------------------------------------------------------------
// Colour encoder

struct ColorWork {
    u32 texels[DXT_BLOCK_TEXELS];
    // Filled in for opaque texels only; the other entries are uninitialised, so loops must test
    // `opaque` before reading them.
    Ycc ycc[DXT_BLOCK_TEXELS];
    bool opaque[DXT_BLOCK_TEXELS];
    u32 n; // opaque texels
};

struct Palette {
    u32 rgb[4][3]; // red, green, blue
    Ycc ycc[4];
};

// The errors are signed sums of texel minus chosen palette colour. Their sign tells the refinement
// which way to move a channel, and their order matches the step tables.
struct Evaluation {
    u32 indices;
    u32 distance;
    i32 errors[3]; // blue, green, red
};

// Four palette colours of a pair of endpoints in 8-bit channels and in Ycc.
void ImgDxtBuildPalette(Palette *pal, const u16 endpoint[2], u32 n) {
    bool transparent = n < DXT_BLOCK_TEXELS;
    // The order of the endpoints is what selects the block mode in the stored data: greater first
    // means four colours, otherwise three plus transparent. Equal endpoints are let through,
    // because every entry is then the same colour and index 0 is chosen.
    if (endpoint[0] != endpoint[1] && (endpoint[0] > endpoint[1]) != (!transparent))
        AssertFail("(endpoint[0] > endpoint[1]) == (!transparent)", __FILE__, __LINE__);
    Expand565(endpoint[0], pal->rgb[0]);
    Expand565(endpoint[1], pal->rgb[1]);
    for (u32 c = 0; c < 3; ++c) {
        u32 c0 = pal->rgb[0][c], c1 = pal->rgb[1][c];
        if (endpoint[0] > endpoint[1]) {
            // Thirds rounded to nearest: 255 and 0 give 170 and 85. The rounding must equal that
            // of ImgDxtBuildColorPalette, or the encoder would measure colours the decoder does
            // not produce.
            pal->rgb[2][c] = (2 * c0 + c1 + 1) / 3;
            pal->rgb[3][c] = (c0 + 2 * c1 + 1) / 3;
        } else {
            pal->rgb[2][c] = (c0 + c1 + 1) / 2;
            pal->rgb[3][c] = pal->rgb[2][c];
        }
    }
    for (u32 i = 0; i < 4; ++i)
        pal->ycc[i] = ToYcc(pal->rgb[i][0], pal->rgb[i][1], pal->rgb[i][2]);
}

void ImgDxtChooseIndices(Evaluation *eval, const ColorWork &work, const Palette &pal) {
    // With a transparent texel in the block, index 3 is reserved for it and opaque texels choose
    // among the first three entries.
    u32 entries = work.n == DXT_BLOCK_TEXELS ? 4 : 3;
    eval->indices = 0;
    eval->distance = 0;
    eval->errors[0] = eval->errors[1] = eval->errors[2] = 0;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        u32 index = 3;
        if (work.opaque[i]) {
            index = 0;
            u32 best = Distance(work.ycc[i], pal.ycc[0]);
            for (u32 e = 1; e < entries; ++e) {
                u32 d = Distance(work.ycc[i], pal.ycc[e]);
                // Strictly less, so a tie keeps the lower index.
                if (d < best) {
                    best = d;
                    index = e;
                }
            }
            eval->distance += best;
            u32 t = work.texels[i];
            eval->errors[0] += (i32)ChanB(t) - (i32)pal.rgb[index][2];
            eval->errors[1] += (i32)ChanG(t) - (i32)pal.rgb[index][1];
            eval->errors[2] += (i32)ChanR(t) - (i32)pal.rgb[index][0];
        }
        // Two bits per texel, texel 0 lowest. Transparent texels arrive here with index 3 and add
        // nothing to the distance or the errors.
        eval->indices |= index << (2 * i);
    }
}

u32 ClampToU32(double v) {
    // Written as a negated comparison so that NaN ends up here too. Converting a double outside
    // the range of u32 is undefined, hence both limits.
    if (!(v >= 0.0))
        return 0;
    if (v > 4294967295.0)
        return 0xFFFFFFFF;
    return (u32)v;
}

// Endpoints from the principal axis of the opaque texels and a least-squares
// line through the other two channels.
void ImgDxtFitEndpoints(u16 endpoint[2], const ColorWork &work) {
    // At least one texel must be opaque: the caller returns early otherwise. With none, the
    // extents below would be meaningless and the means would divide by zero.
    u32 lo[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    u32 hi[3] = {0, 0, 0};
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        if (!work.opaque[i])
            continue;
        const u32 v[3] = {work.ycc[i].y, work.ycc[i].cb, work.ycc[i].cr};
        for (u32 c = 0; c < 3; ++c) {
            if (v[c] < lo[c])
                lo[c] = v[c];
            if (v[c] > hi[c])
                hi[c] = v[c];
        }
    }
    // Luma is doubled here to match its weight in Distance.
    u64 extY2 = 2 * (u64)(hi[0] - lo[0]);
    u64 extCb = hi[1] - lo[1];
    u64 extCr = hi[2] - lo[2];
    u32 p = 0;
    if (extY2 < extCb)
        p = 1;
    if (extCr > (extY2 > extCb ? extY2 : extCb))
        p = 2;

    u32 end0[3], end1[3];
    end0[p] = lo[p];
    end1[p] = hi[p];
    double n = (double)work.n;
    // Each remaining channel is fitted as a line over channel `p`, then read off at the lowest and
    // highest value of `p`.
    for (u32 q = 0; q < 3; ++q) {
        if (q == p)
            continue;
        double sumX = 0.0, sumY = 0.0;
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            if (!work.opaque[i])
                continue;
            const u32 v[3] = {work.ycc[i].y, work.ycc[i].cb, work.ycc[i].cr};
            sumX += (double)v[p];
            sumY += (double)v[q];
        }
        double mx = sumX / n, my = sumY / n;
        double sxx = 0.0, sxy = 0.0;
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            if (!work.opaque[i])
                continue;
            const u32 v[3] = {work.ycc[i].y, work.ycc[i].cb, work.ycc[i].cr};
            double dx = (double)v[p] - mx;
            sxx += dx * dx;
            // The mean of `q` need not be subtracted, since the `dx` sum to zero and a constant
            // would cancel out.
            sxy += dx * (double)v[q];
        }
        double s = 0.0;
        // When the texels hardly differ along `p` the slope has no meaning; it stays 0 and both
        // ends take the mean. A slope above 100 is dropped for the same reason, as it would turn a
        // small spread into a huge one.
        if (sxx >= 1.0) {
            s = sxy / sxx;
            if (std::fabs(s) > 100.0)
                s = 0.0;
        }
        end0[q] = ClampToU32(my + s * ((double)lo[p] - mx));
        end1[q] = ClampToU32(my + s * ((double)hi[p] - mx));
    }

    u32 r, g, b;
    FromYcc({end0[0], end0[1], end0[2]}, &r, &g, &b);
    // The first end is rounded down and the second up, so that the pair encloses the fitted value:
    // a channel of 100 becomes 12 in one (3100 / 255) and 13 in the other (3354 / 255).
    endpoint[0] = (u16)(((r * 31 / 255) << 11) | ((g * 63 / 255) << 5) | (b * 31 / 255));
    FromYcc({end1[0], end1[1], end1[2]}, &r, &g, &b);
    endpoint[1] = (u16)((((r * 31 + 254) / 255) << 11) | (((g * 63 + 254) / 255) << 5) | ((b * 31 + 254) / 255));

    // Both ends can still agree, for example with pure black or white. The nudge changes the blue
    // field by one and picks the direction that cannot carry into green: 0xFFFF becomes 0xFFFE and
    // 0xFFFF, while 0 becomes 0 and 1.
    if (endpoint[0] == endpoint[1]) {
        if ((endpoint[1] & 0x1F) == 0x1F)
            --endpoint[0];
        else
            ++endpoint[1];
    }
    // Puts the pair in the order the block mode needs: greater first when all sixteen texels are
    // opaque, smaller first otherwise.
    if ((endpoint[0] > endpoint[1]) != (work.n == DXT_BLOCK_TEXELS)) {
        u16 t = endpoint[0];
        endpoint[0] = endpoint[1];
        endpoint[1] = t;
    }
}

// One refinement step per channel and endpoint: 5:6:5 field steps.
const u32 s_stepValue[3] = {0x0001, 0x0020, 0x0800};
// Masks of the fields the steps belong to, in the order blue, green, red. They stop a step that
// overflows its field from changing its neighbour.
const u32 s_stepField[3] = {0x001F, 0x07E0, 0xF800};

// ---------------------------------------------------------------------------
// Alpha helpers

void PutAlphaCodes(ImgDxtAlphaBlock *block, const u32 codes[DXT_BLOCK_TEXELS]) {
    // Sixteen 3-bit codes make 48 bits, stored lowest byte first. Codes cross byte borders (code 5
    // takes bits 15 to 17), so they are gathered in one word before being split.
    u64 bits = 0;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
        bits |= (u64)codes[i] << (3 * i);
    for (u32 b = 0; b < 6; ++b)
        block->indices[b] = (u8)(bits >> (8 * b));
}

void ExplicitAlphaValues(u32 alphas[DXT_BLOCK_TEXELS], const ImgDxtExplicitAlphaBlock *block) {
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        // Even texels are in the low nibble, odd ones in the high nibble. Multiplying by 17
        // spreads 0..15 over 0..255: 8 gives 136, 15 gives 255.
        u32 nibble = (block->alphas[i >> 1] >> (4 * (i & 1))) & 0xF;
        alphas[i] = nibble * 17;
    }
}

void InterpolatedAlphaValues(u32 alphas[DXT_BLOCK_TEXELS], const ImgDxtAlphaBlock *block) {
    u8 palette[8];
    ImgDxtBuildAlphaPalette(palette, block->alpha0, block->alpha1);
    u64 codes = 0;
    for (u32 b = 0; b < 6; ++b)
        codes |= (u64)block->indices[b] << (8 * b);
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i, codes >>= 3)
        alphas[i] = palette[codes & 7];
}

} // namespace

// ---------------------------------------------------------------------------

void ImgDxtGetFormatParams(u32 format, u32 *alphaEnc, u32 *colorMode) {
    // Splits a format into the two choices the block functions take: how alpha is stored and how
    // colour is transformed. GR_FORMAT_DXTN is handled exactly like DXT5, so this code does
    // nothing special to its channels.
    switch (format) {
        case GR_FORMAT_DXT1:
            *alphaEnc = DXT_ALPHA_NONE;
            *colorMode = DXT_COLOR_PLAIN;
            break;
        case GR_FORMAT_DXT2:
            *alphaEnc = DXT_ALPHA_EXPLICIT;
            *colorMode = DXT_COLOR_PREMULTIPLIED;
            break;
        case GR_FORMAT_DXT3:
            *alphaEnc = DXT_ALPHA_EXPLICIT;
            *colorMode = DXT_COLOR_PLAIN;
            break;
        case GR_FORMAT_DXT4:
            *alphaEnc = DXT_ALPHA_INTERPOLATED;
            *colorMode = DXT_COLOR_PREMULTIPLIED;
            break;
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTN:
            *alphaEnc = DXT_ALPHA_INTERPOLATED;
            *colorMode = DXT_COLOR_PLAIN;
            break;
        case GR_FORMAT_DXTA:
            *alphaEnc = DXT_ALPHA_INTERPOLATED;
            *colorMode = DXT_COLOR_NONE;
            break;
        case GR_FORMAT_DXTL:
            *alphaEnc = DXT_ALPHA_INTERPOLATED;
            *colorMode = DXT_COLOR_NORMALIZED;
            break;
        default:
            ASSERT_NO_VALID_CASE(format);
    }
}

void ImgDxtBuildColorPalette(u32 palette[4], const ImgDxtColorBlock &block, bool dxt1) {
    u32 c0[3], c1[3];
    Expand565(block.color0, c0);
    Expand565(block.color1, c1);
    palette[0] = MakeArgb(255, c0[0], c0[1], c0[2]);
    palette[1] = MakeArgb(255, c1[0], c1[1], c1[2]);
    // The endpoint order is obeyed for every format, not just DXT1. Blocks with separate alpha
    // must therefore be written with the greater endpoint first to get four colours, which the
    // encoder ensures by treating all their texels as opaque.
    if (block.color0 > block.color1) {
        palette[2] = MakeArgb(255, (2 * c0[0] + c1[0] + 1) / 3, (2 * c0[1] + c1[1] + 1) / 3,
                              (2 * c0[2] + c1[2] + 1) / 3);
        palette[3] = MakeArgb(255, (c0[0] + 2 * c1[0] + 1) / 3, (c0[1] + 2 * c1[1] + 1) / 3,
                              (c0[2] + 2 * c1[2] + 1) / 3);
    } else {
        u32 mid = MakeArgb(0, (c0[0] + c1[0] + 1) / 2, (c0[1] + c1[1] + 1) / 2, (c0[2] + c1[2] + 1) / 2);
        palette[2] = mid | 0xFF000000;
        // A transparent DXT1 texel keeps the average colour of its block.
        palette[3] = dxt1 ? mid : mid | 0xFF000000;
    }
}

// A greater alpha0 selects six values in between: 255 and 0 give 219 for code 2 and 36 for code 7.
// Otherwise there are four in between plus exact 0 and 255: 10 and 20 give 12 for code 2 and 18
// for code 5.
void ImgDxtBuildAlphaPalette(u8 palette[8], u32 alpha0, u32 alpha1) {
    palette[0] = (u8)alpha0;
    palette[1] = (u8)alpha1;
    if (alpha0 > alpha1) {
        for (u32 k = 2; k < 8; ++k)
            palette[k] = (u8)(((8 - k) * alpha0 + (k - 1) * alpha1 + 3) / 7);
    } else {
        for (u32 k = 2; k < 6; ++k)
            palette[k] = (u8)(((6 - k) * alpha0 + (k - 1) * alpha1 + 2) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

void ImgDxtEncodeAlphaBlock(ImgDxtAlphaBlock *alphaBlock, const u32 texels[DXT_BLOCK_TEXELS]) {
    // `lo` ignores alphas of 0 and `hi` ignores alphas of 255, because the six-value mode stores
    // those two exactly. A block made up of just 0 and 255 leaves lo = 255 and hi = 0.
    u32 lo = 255, hi = 0;
    bool hasZero = false, hasFull = false;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        u32 a = ChanA(texels[i]);
        if (a == 0)
            hasZero = true;
        else if (a < lo)
            lo = a;
        if (a == 255)
            hasFull = true;
        else if (a > hi)
            hi = a;
    }
    u32 lo0 = hasZero ? 0 : lo;
    u32 hi255 = hasFull ? 255 : hi;

    u32 codes[DXT_BLOCK_TEXELS];
    // Takes the mode with the finer step: the whole range over 7 against the inner range over 5.
    // Alphas from 100 to 150 plus some 0 and 255 compare 5 * 255 = 1275 with 7 * 50 = 350 and go
    // to six values. Testing hi > lo first keeps the unsigned difference from wrapping and `range`
    // from being zero.
    if (hi > lo && 5 * (hi255 - lo0) <= 7 * (hi - lo)) {
        // Eight interpolated values between 0/lowest and 255/highest.
        static const u32 remapTable[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        u32 alpha0 = hi255, alpha1 = lo0;
        u32 range = alpha0 - alpha1;
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            // Nearest of seven steps counted up from alpha1; range / 14 is half a step. For 240
            // and 10, an alpha of 120 gives (16 + 110) * 7 / 230 = 3, which the table turns into
            // code 5, decoded as 109. The table is needed because codes run from high to low, with
            // the two ends in codes 0 and 1.
            u32 index = (range / 14 + ChanA(texels[i]) - alpha1) * 7 / range;
            ASSERT(index < arrsize(remapTable));
            codes[i] = remapTable[index];
        }
        alphaBlock->alpha0 = (u8)alpha0;
        alphaBlock->alpha1 = (u8)alpha1;
    } else {
        // Six values between the extremes that are not 0 or 255, plus exact
        // 0 and 255.
        static const u32 sixTable[6] = {0, 2, 3, 4, 5, 1};
        // alpha0 must not exceed alpha1, as that order selects the six-value mode, and the gap
        // must be at least 1 for the division below. If every alpha is 255, the pair becomes 254
        // and 255 and each texel uses code 7.
        u32 alpha0 = lo > 253 ? 254 : lo;
        u32 alpha1 = alpha0 + 1 > hi ? alpha0 + 1 : hi;
        u32 range = alpha1 - alpha0;
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            u32 a = ChanA(texels[i]);
            if (a == 0) {
                codes[i] = 6;
            } else if (a == 255) {
                codes[i] = 7;
            } else {
                // Nearest of five steps up from alpha0. For 100 and 150, an alpha of 128 gives (5
                // + 28) * 5 / 50 = 3, hence code 4, decoded as 130.
                u32 index = (range / 10 + a - alpha0) * 5 / range;
                ASSERT(index <= 5);
                codes[i] = sixTable[index];
            }
        }
        alphaBlock->alpha0 = (u8)alpha0;
        alphaBlock->alpha1 = (u8)alpha1;
    }
    PutAlphaCodes(alphaBlock, codes);
}

void ImgDxtDecodeAlphaBlock(u32 texels[DXT_BLOCK_TEXELS], const ImgDxtAlphaBlock *alphaBlock) {
    u32 alphas[DXT_BLOCK_TEXELS];
    InterpolatedAlphaValues(alphas, alphaBlock);
    // Replaces the alpha byte and keeps the colour bits, so `texels` must hold valid colours
    // beforehand.
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
        texels[i] = (texels[i] & 0x00FFFFFF) | (alphas[i] << 24);
}

void ImgDxtEncodeExplicitAlpha(ImgDxtExplicitAlphaBlock *alphaBlock, const u32 texels[DXT_BLOCK_TEXELS]) {
    // The nibbles are merged with OR, so the bytes have to start at zero.
    memset(alphaBlock->alphas, 0, sizeof(alphaBlock->alphas));
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        // Rounds to the nearest of sixteen levels: 128 gives 2048 / 255 = 8, which decodes to 136.
        u32 nibble = (ChanA(texels[i]) * 15 + 128) / 255;
        alphaBlock->alphas[i >> 1] |= (u8)(nibble << (4 * (i & 1)));
    }
}

void ImgDxtDecodeExplicitAlpha(u32 texels[DXT_BLOCK_TEXELS], const ImgDxtExplicitAlphaBlock *alphaBlock) {
    u32 alphas[DXT_BLOCK_TEXELS];
    ExplicitAlphaValues(alphas, alphaBlock);
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
        texels[i] = (texels[i] & 0x00FFFFFF) | (alphas[i] << 24);
}

void ImgDxtEncodeColorBlock(u16 endpoints[2], u32 *indices, const u32 texels[DXT_BLOCK_TEXELS], u32 threshold) {
    ColorWork work;
    work.n = 0;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        u32 t = texels[i];
        work.texels[i] = t;
        // A threshold of 0 makes every texel opaque, which forces the four-colour mode.
        work.opaque[i] = ChanA(t) >= threshold;
        if (work.opaque[i]) {
            ++work.n;
            work.ycc[i] = ToYcc(ChanR(t), ChanG(t), ChanB(t));
        }
    }

    if (!work.n) {
        // Fully transparent: three-colour mode, every index 3, colour near
        // that of texel 0.
        u32 t = texels[0];
        u32 r = ChanR(t), g = ChanG(t), b = ChanB(t);
        // Subtracting r / 32 before rounding keeps the top value in its field: 255 gives (255 - 7
        // + 4) >> 3 = 31, not 32.
        u32 c = (((r - r / 32 + 4) >> 3) << 11) | (((g - g / 64 + 2) >> 2) << 5) | ((b - b / 32 + 4) >> 3);
        // The smaller endpoint goes first to select three-colour mode. Black has no smaller
        // neighbour, so it uses 0 and 1 instead.
        if (c) {
            endpoints[0] = (u16)(c - 1);
            endpoints[1] = (u16)c;
        } else {
            endpoints[0] = 0;
            endpoints[1] = 1;
        }
        *indices = 0xFFFFFFFF;
        return;
    }

    u16 pair[2];
    ImgDxtFitEndpoints(pair, work);

    u16 best[2] = {pair[0], pair[1]};
    u32 bestIndices = 0;
    i32 bestErrors[3] = {0, 0, 0};
    u32 bestDistance = 0xFFFFFFFF;
    // `v` numbers the moves: v / 2 is the channel (blue, green, red) and v % 2 the endpoint. A
    // move that lowers the distance is tried again from the new best pair; one that fails gives
    // way to the next. The search ends after move 5 fails, and it must end because each repeat
    // needs a strictly smaller distance.
    u32 v = 0;
    for (;;) {
        Palette pal;
        ImgDxtBuildPalette(&pal, pair, work.n);
        Evaluation eval;
        ImgDxtChooseIndices(&eval, work, pal);
        if (eval.distance < bestDistance) {
            best[0] = pair[0];
            best[1] = pair[1];
            bestIndices = eval.indices;
            memcpy(bestErrors, eval.errors, sizeof(bestErrors));
            bestDistance = eval.distance;
            // Good enough when the mean distance per texel is below 2^19, about four grey levels
            // with luma counted twice.
            if (eval.distance < (work.n << 19))
                break;
            // Undoes the increment made when this candidate was set up, so the same move is
            // repeated.
            if (v > 0)
                --v;
        }
        if (v / 2 == 3)
            break;
        u32 ch = v / 2, k = v % 2;
        // A positive error means the texels are brighter than their palette colours, so the
        // endpoint moves up; zero or negative moves it down. Stepping past the end of a field
        // wraps around within it, and such a candidate survives only if it lowers the distance.
        u32 moved = bestErrors[ch] > 0 ? best[k] + s_stepValue[ch] : best[k] - s_stepValue[ch];
        pair[k] = (u16)((best[k] & ~s_stepField[ch]) | (moved & s_stepField[ch]));
        // The other endpoint is restored from the best pair, since `pair` may still hold a
        // rejected, swapped candidate.
        pair[1 - k] = best[1 - k];
        // A step can reverse the order of the endpoints and with it the block mode. Swapping
        // restores the order ImgDxtBuildPalette asserts; the indices are chosen afresh for the new
        // pair.
        if ((pair[0] < pair[1]) != (work.n < DXT_BLOCK_TEXELS)) {
            u16 t = pair[0];
            pair[0] = pair[1];
            pair[1] = t;
        }
        ++v;
    }
    endpoints[0] = best[0];
    endpoints[1] = best[1];
    *indices = bestIndices;
}

// Writes two words, or four when there is both an alpha and a colour part, with alpha first.
// `texels` is also working storage: the normalised and premultiplied modes overwrite it.
void ImgDxtEncodeBlock(u32 out[4], u32 *outCount, u32 texels[DXT_BLOCK_TEXELS], u32 alphaEnc, u32 colorMode) {
    // The largest channel becomes the alpha and acts as a scale for the colour, so the source
    // alpha is lost in this mode. This must come before the alpha block is encoded.
    if (colorMode == DXT_COLOR_NORMALIZED) {
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            u32 t = texels[i];
            u32 m = ChanR(t);
            if (ChanG(t) > m)
                m = ChanG(t);
            if (ChanB(t) > m)
                m = ChanB(t);
            texels[i] = (t & 0x00FFFFFF) | (m << 24);
        }
    }

    u32 count = 0;
    u32 stored[DXT_BLOCK_TEXELS]; // the alphas the alpha block decodes to
    bool haveStored = false;
    switch (alphaEnc) {
        // Zero also means no alpha block, but unlike DXT_ALPHA_NONE it leads to a threshold of 0
        // below, so no texel becomes transparent.
        case 0:
        case DXT_ALPHA_NONE:
            break;
        case DXT_ALPHA_EXPLICIT: {
            ImgDxtExplicitAlphaBlock block;
            ImgDxtEncodeExplicitAlpha(&block, texels);
            memcpy(out, &block, sizeof(block));
            ExplicitAlphaValues(stored, &block);
            haveStored = true;
            count = 2;
            break;
        }
        case DXT_ALPHA_INTERPOLATED: {
            ImgDxtAlphaBlock block;
            ImgDxtEncodeAlphaBlock(&block, texels);
            memcpy(out, &block, sizeof(block));
            InterpolatedAlphaValues(stored, &block);
            haveStored = true;
            count = 2;
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(alphaEnc);
    }
    if (colorMode == DXT_COLOR_NONE) {
        *outCount = count;
        return;
    }

    if (colorMode == DXT_COLOR_PREMULTIPLIED || colorMode == DXT_COLOR_NORMALIZED) {
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            u32 t = texels[i];
            // Uses the alpha the decoder will see instead of the source alpha, so that the colour
            // makes up for the rounding of the alpha block.
            u32 a = haveStored ? stored[i] : ChanA(t);
            u32 c[3] = {ChanR(t), ChanG(t), ChanB(t)};
            for (u32 k = 0; k < 3; ++k) {
                if (colorMode == DXT_COLOR_PREMULTIPLIED) {
                    c[k] = (c[k] * a + 128) / 255;
                } else if (a) {
                    // Scales the colour up by the stored maximum: a texel of 200, 100, 50 with
                    // alpha 200 becomes 255, 128, 64, and decoding brings back 200, 100, 50. The
                    // clamp is for a stored alpha that was rounded below the largest channel.
                    u32 s = (c[k] * 255 + a / 2) / a;
                    c[k] = s > 255 ? 255 : s;
                } else {
                    c[k] = 0;
                }
            }
            texels[i] = MakeArgb(a, c[0], c[1], c[2]);
        }
    }

    u16 endpoints[2];
    u32 indices;
    // Without an alpha block, alpha is one bit cut at 128. With one, even texels of alpha 0 count
    // as opaque, because index 3 would not mean transparent there.
    ImgDxtEncodeColorBlock(endpoints, &indices, texels, alphaEnc == DXT_ALPHA_NONE ? 128 : 0);
    out[count] = (u32)endpoints[0] | ((u32)endpoints[1] << 16);
    out[count + 1] = indices;
    *outCount = count + 2;
}

void ImgDxtDecodeBlock(u32 texels[DXT_BLOCK_TEXELS], const void *block, u32 alphaEnc, u32 colorMode) {
    const u8 *bytes = (const u8 *)block;
    // The alpha part, when there is one, takes the first eight bytes and the colour part follows.
    u32 colorOffset;
    switch (alphaEnc) {
        case DXT_ALPHA_NONE:
            colorOffset = 0;
            break;
        case DXT_ALPHA_EXPLICIT:
        case DXT_ALPHA_INTERPOLATED:
            colorOffset = 8;
            break;
        default:
            ASSERT_NO_VALID_CASE(alphaEnc);
    }

    u32 palette[4] = {0, 0, 0, 0};
    u32 colorIndices = 0;
    if (colorMode != DXT_COLOR_NONE) {
        ImgDxtColorBlock colorBlock;
        // Copied rather than cast, so `block` needs no alignment.
        memcpy(&colorBlock, bytes + colorOffset, sizeof(colorBlock));
        ImgDxtBuildColorPalette(palette, colorBlock, alphaEnc == DXT_ALPHA_NONE);
        colorIndices = colorBlock.indices;
    }

    // Stays unset for DXT_ALPHA_NONE, where alpha comes from the palette entry instead.
    u32 alphas[DXT_BLOCK_TEXELS];
    if (alphaEnc == DXT_ALPHA_EXPLICIT) {
        ImgDxtExplicitAlphaBlock alphaBlock;
        memcpy(&alphaBlock, bytes, sizeof(alphaBlock));
        ExplicitAlphaValues(alphas, &alphaBlock);
    } else if (alphaEnc == DXT_ALPHA_INTERPOLATED) {
        ImgDxtAlphaBlock alphaBlock;
        memcpy(&alphaBlock, bytes, sizeof(alphaBlock));
        InterpolatedAlphaValues(alphas, &alphaBlock);
    }

    if (colorMode == DXT_COLOR_PLAIN) {
        // The common case: palette colours as they are.
        if (alphaEnc == DXT_ALPHA_NONE) {
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i, colorIndices >>= 2)
                texels[i] = palette[colorIndices & 3];
        } else {
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i, colorIndices >>= 2)
                texels[i] = (palette[colorIndices & 3] & 0x00FFFFFF) | (alphas[i] << 24);
        }
        return;
    }

    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        u32 entry = colorMode != DXT_COLOR_NONE ? palette[(colorIndices >> (2 * i)) & 3] : 0;
        u32 a = alphaEnc == DXT_ALPHA_NONE ? ChanA(entry) : alphas[i];
        u32 c[3] = {ChanR(entry), ChanG(entry), ChanB(entry)};
        if (colorMode == DXT_COLOR_PREMULTIPLIED) {
            // Undoes the premultiplication with rounding. At alpha 0 there is nothing to divide
            // by, so the colour stays as stored; the clamp catches colours that rounding left
            // above their alpha.
            if (a) {
                for (u32 k = 0; k < 3; ++k) {
                    u32 s = (c[k] * 255 + a / 2) / a;
                    c[k] = s > 255 ? 255 : s;
                }
            }
        } else if (colorMode == DXT_COLOR_NORMALIZED) {
            for (u32 k = 0; k < 3; ++k)
                c[k] = (c[k] * a + 128) / 255;
            // The alpha was the scale of the colour and has been used up, so the texel comes out
            // opaque.
            a = 255;
        }
        texels[i] = MakeArgb(a, c[0], c[1], c[2]);
    }
}

// Code 0 means alpha0 in both modes, so equal alphas with zeroed codes give the value exactly.
void ImgDxtSolidAlphaBlock(ImgDxtAlphaBlock *alphaBlock, u32 alpha) {
    ASSERT(alpha <= 0xff);
    alphaBlock->alpha0 = (u8)alpha;
    alphaBlock->alpha1 = (u8)alpha;
    memset(alphaBlock->indices, 0, sizeof(alphaBlock->indices));
}

// Finds, per channel, the two neighbouring field values around the wanted one and then a single
// index whose blend comes closest. Grey 128 gives u = (16, 32, 16), v = (15, 31, 15) and p = 6; in
// three-colour mode the midpoint of these decodes to exactly 128 in each channel.
void ImgDxtSolidColorBlock(ImgDxtColorBlock *colorBlock, u32 rgb, bool threeColorAllowed) {
    // Channels red, green, blue with their field widths.
    const u32 x[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    const u32 bits[3] = {5, 6, 5};
    u32 U[3], V[3];
    u32 sum = 0, w = 0;
    for (u32 c = 0; c < 3; ++c) {
        u32 q, eq, eq1;
        if (bits[c] == 5) {
            // The largest field value that does not expand beyond the channel: 32 gives 3
            // (expanding to 24), 33 gives 4 (expanding to 33).
            q = (x[c] - (x[c] >> 5)) >> 3;
            eq = Up5(q);
            eq1 = Up5(q + 1);
        } else {
            q = (x[c] - (x[c] >> 6)) >> 2;
            eq = Up6(q);
            eq1 = Up6(q + 1);
        }
        // Position between the two neighbours in twelfths. For 255 the upper neighbour is out of
        // range, but f is 0 there, so q + 1 is not used.
        u32 f = 12 * (x[c] - eq) / (eq1 - eq);
        U[c] = f >= 6 ? q + 1 : q;
        // `U` takes the nearer neighbour and `V` the other one. Within two twelfths of a neighbour
        // both take the same value, and the channel then has no say in the blend.
        if (f >= 2 && f <= 5)
            V[c] = q + 1;
        else if (f >= 6 && f <= 9)
            V[c] = q;
        else
            V[c] = U[c];
        if (U[c] != V[c]) {
            // Measured from `U` towards `V`, so that channels with opposite directions can be
            // averaged into one `p`.
            sum += U[c] == q ? f : 12 - f;
            ++w;
        }
    }
    u32 p = w ? (sum + w / 2) / w : 0;
    // Five or six twelfths is close to the midpoint, which only three-colour mode offers. That
    // mode also suits a colour without any blend, as equal endpoints select it by themselves.
    bool threeColor = threeColorAllowed && (p == 5 || p == 6 || w == 0);

    u32 u = (U[0] << 11) | (U[1] << 5) | U[2];
    u32 v = (V[0] << 11) | (V[1] << 5) | V[2];
    // Four-colour mode needs two different endpoints. One is moved by a single step, and `p` is
    // set to pick the one left unchanged; 0xFFFF cannot be raised, so there `u` is lowered
    // instead.
    if (w == 0 && !threeColor) {
        if (v == 0xFFFF) {
            u = u - 1;
            p = 12;
        } else {
            v = v + 1;
            p = 0;
        }
    }

    if (threeColor) {
        colorBlock->color0 = (u16)(u < v ? u : v);
        colorBlock->color1 = (u16)(u < v ? v : u);
        // Index 2 for every texel, the midpoint. It is the same whichever endpoint comes first, so
        // the swap above needs no correction.
        colorBlock->indices = 0xAAAAAAAA;
        return;
    }
    bool colour0IsV = v > u;
    colorBlock->color0 = (u16)(colour0IsV ? v : u);
    colorBlock->color1 = (u16)(colour0IsV ? u : v);
    // `p` counts from `u`; with `v` stored first it has to count from the other end.
    if (colour0IsV)
        p = 12 - p;
    // Thirds lie at 4 and 8 twelfths, so 2 to 5 map to index 2 and 6 to 9 to index 3. The ends are
    // indices 0 and 1.
    u32 index = p <= 1 ? 0 : p <= 5 ? 2 : p <= 9 ? 3 : 1;
    // Repeats the two-bit index for all sixteen texels: 2 gives 0xAAAAAAAA.
    colorBlock->indices = index * 0x55555555u;
}

// Inverse of ImgDxtFourCcFromFormat; a format added to one must be added to the other. An unknown
// code gives GR_FORMATS, on which the DDS probe refuses the file.
u32 ImgDxtFormatFromFourCc(u32 fourCC) {
    static const struct {
        char last;
        u32 format;
    } s_table[] = {
        {'1', GR_FORMAT_DXT1}, {'2', GR_FORMAT_DXT2}, {'3', GR_FORMAT_DXT3}, {'4', GR_FORMAT_DXT4},
        {'5', GR_FORMAT_DXT5}, {'A', GR_FORMAT_DXTA}, {'L', GR_FORMAT_DXTL}, {'N', GR_FORMAT_DXTN},
    };
    for (const auto &entry : s_table) {
        if (fourCC == ImgFourCc('D', 'X', 'T', entry.last))
            return entry.format;
    }
    return GR_FORMATS;
}

// Takes block-compressed formats only and asserts on any other, so callers classify the format
// first, as ImgDdsWrite does.
u32 ImgDxtFourCcFromFormat(u32 format) {
    switch (format) {
        case GR_FORMAT_DXT1:
            return ImgFourCc('D', 'X', 'T', '1');
        case GR_FORMAT_DXT2:
            return ImgFourCc('D', 'X', 'T', '2');
        case GR_FORMAT_DXT3:
            return ImgFourCc('D', 'X', 'T', '3');
        case GR_FORMAT_DXT4:
            return ImgFourCc('D', 'X', 'T', '4');
        case GR_FORMAT_DXT5:
            return ImgFourCc('D', 'X', 'T', '5');
        case GR_FORMAT_DXTA:
            return ImgFourCc('D', 'X', 'T', 'A');
        case GR_FORMAT_DXTL:
            return ImgFourCc('D', 'X', 'T', 'L');
        case GR_FORMAT_DXTN:
            return ImgFourCc('D', 'X', 'T', 'N');
        default:
            ASSERT_NO_VALID_CASE(format);
    }
}
