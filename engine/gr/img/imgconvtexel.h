// Texel-level building blocks of the blitters: loading and storing texels of
// every packed format as ARGB 8888, decoding and encoding DXT blocks with each
// format's parameters, blending by source alpha, and the registered object
// that runs one conversion procedure. Shared by the blitter units only.
#pragma once

#include <cmath>
#include <cstring>

#include "engine/gr/img/imgconv.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgpal.h"

// One blitter call, as the conversion procedures receive it.
struct ImgBltArgs {
    u8 *dest;
    const u32 *destPalette;
    const u8 *destInverse;
    i32 destPitch;
    const u8 *source;
    const u32 *sourcePalette;
    i32 sourcePitch;
    ImgDims dims;
};

typedef void (*ImgBltProc)(const ImgBltArgs &args);

// A registered blitter whose work is one conversion procedure; several keys
// share a procedure where their rule is the same.
class CImgBltProc final : public ImgBlitter {
public:
    CImgBltProc(u32 destFormat, u32 sourceFormat, u32 flags, ImgBltProc proc)
        : ImgBlitter(destFormat, sourceFormat, flags), m_proc(proc) {}

    void Blt(void *destBits, const u32 *destPalette, const u8 *destInverse, i32 destPitch, const void *sourceBits,
             const u32 *sourcePalette, i32 sourcePitch, const ImgDims &dims) const override {
        ImgBltArgs args = {(u8 *)destBits, destPalette, destInverse, destPitch,
                           (const u8 *)sourceBits, sourcePalette, sourcePitch, dims};
        m_proc(args);
    }

    ImgBltProc m_proc;
};

// ---------------------------------------------------------------------------
// Memory access (texels need not be aligned)

inline u32 ImgLoad16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}
inline u32 ImgLoad32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
inline void ImgStore16(u8 *p, u32 v) {
    u16 w = (u16)v;
    memcpy(p, &w, 2);
}
inline void ImgStore32(u8 *p, u32 v) {
    memcpy(p, &v, 4);
}

// ---------------------------------------------------------------------------
// ARGB 8888 helpers

inline u32 ImgArgb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline u32 ImgAlphaOf(u32 argb) {
    return argb >> 24;
}
inline u32 ImgRedOf(u32 argb) {
    return (argb >> 16) & 0xFF;
}
inline u32 ImgGreenOf(u32 argb) {
    return (argb >> 8) & 0xFF;
}
inline u32 ImgBlueOf(u32 argb) {
    return argb & 0xFF;
}

// Luma with weights adding up to 65793, so that 255 stays 255.
inline u32 ImgLuma(u32 argb) {
    return (14443 * ImgRedOf(argb) + 46649 * ImgGreenOf(argb) + 4701 * ImgBlueOf(argb)) >> 16;
}

// Index into a destination inverse palette: the RGB 565 colour of an opaque
// texel (alpha 128 or more), else the transparent entry.
inline u32 ImgInverseIndex(u32 argb) {
    if (ImgAlphaOf(argb) < 128)
        return IMG_PAL_TRANSPARENT;
    return ImgDn5(ImgRedOf(argb)) << 11 | ImgDn6(ImgGreenOf(argb)) << 5 | ImgDn5(ImgBlueOf(argb));
}

// Bytes of one texel of a format that is not block-compressed.
constexpr u32 ImgTexelBytes(u32 format) {
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_XRGB8888:
    case GR_FORMAT_R32F:
        return 4;
    case GR_FORMAT_RGB888:
        return 3;
    case GR_FORMAT_ARGB4444:
    case GR_FORMAT_ARGB1555:
    case GR_FORMAT_RGB565:
    case GR_FORMAT_RGB555:
    case GR_FORMAT_AL88:
    case GR_FORMAT_VU88:
        return 2;
    default:
        return 1;
    }
}

// Bytes of one 4 x 4 block of a DXT format.
constexpr u32 ImgDxtBlockBytes(u32 format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

constexpr bool ImgIsDxt(u32 format) {
    return format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN;
}

// R 32F to an 8-bit grey: floor(255 f) in single precision. Values outside
// 0..1 (and NaN) are clamped so the result is always a byte.
inline u32 ImgFloatToByte(float f) {
    float p = 255.0f * f;
    if (!(p > 0.0f))
        return 0;
    if (p >= 255.0f)
        return 255;
    return (u32)p;
}

// A texel of a packed format as ARGB 8888.
template <u32 F>
inline u32 ImgUnpackTexel(const u8 *p, const u32 *palette) {
    if constexpr (F == GR_FORMAT_ARGB8888) {
        return ImgLoad32(p);
    } else if constexpr (F == GR_FORMAT_XRGB8888) {
        return ImgLoad32(p) | 0xFF000000u;
    } else if constexpr (F == GR_FORMAT_ARGB4444) {
        u32 v = ImgLoad16(p);
        return ImgArgb(ImgUp4(v >> 12), ImgUp4((v >> 8) & 15), ImgUp4((v >> 4) & 15), ImgUp4(v & 15));
    } else if constexpr (F == GR_FORMAT_ARGB1555) {
        u32 v = ImgLoad16(p);
        return ImgArgb(v & 0x8000 ? 255 : 0, ImgUp5((v >> 10) & 31), ImgUp5((v >> 5) & 31), ImgUp5(v & 31));
    } else if constexpr (F == GR_FORMAT_RGB888) {
        return ImgArgb(255, p[2], p[1], p[0]);
    } else if constexpr (F == GR_FORMAT_RGB565) {
        u32 v = ImgLoad16(p);
        return ImgArgb(255, ImgUp5(v >> 11), ImgUp6((v >> 5) & 63), ImgUp5(v & 31));
    } else if constexpr (F == GR_FORMAT_RGB555) {
        u32 v = ImgLoad16(p);
        return ImgArgb(255, ImgUp5((v >> 10) & 31), ImgUp5((v >> 5) & 31), ImgUp5(v & 31));
    } else if constexpr (F == GR_FORMAT_R32F) {
        float f;
        memcpy(&f, p, 4);
        u32 l = ImgFloatToByte(f);
        return ImgArgb(255, l, l, l);
    } else if constexpr (F == GR_FORMAT_AL88) {
        u32 l = p[0];
        return ImgArgb(p[1], l, l, l);
    } else if constexpr (F == GR_FORMAT_AL44) {
        u32 l = ImgUp4(p[0] & 15);
        return ImgArgb(ImgUp4(p[0] >> 4), l, l, l);
    } else if constexpr (F == GR_FORMAT_AL8) {
        return p[0] * 0x01010101u;
    } else if constexpr (F == GR_FORMAT_L8) {
        return 0xFF000000u | p[0] * 0x010101u;
    } else if constexpr (F == GR_FORMAT_A8) {
        return (u32)p[0] << 24 | 0xFFFFFFu;
    } else if constexpr (F == GR_FORMAT_P8) {
        return palette[p[0]];
    } else if constexpr (F == GR_FORMAT_VU88) {
        return ImgArgb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
    } else {
        static_assert(F == GR_FORMAT_ARGB8888, "not a packed format");
        return 0;
    }
}

// An ARGB 8888 texel stored in a packed format.
template <u32 F>
inline void ImgPackTexel(u8 *p, u32 argb, const u8 *inverse) {
    u32 a = ImgAlphaOf(argb), r = ImgRedOf(argb), g = ImgGreenOf(argb), b = ImgBlueOf(argb);
    if constexpr (F == GR_FORMAT_ARGB8888 || F == GR_FORMAT_XRGB8888) {
        ImgStore32(p, argb);
    } else if constexpr (F == GR_FORMAT_ARGB4444) {
        ImgStore16(p, ImgDn4(a) << 12 | ImgDn4(r) << 8 | ImgDn4(g) << 4 | ImgDn4(b));
    } else if constexpr (F == GR_FORMAT_ARGB1555) {
        ImgStore16(p, (a & 0x80) << 8 | ImgDn5(r) << 10 | ImgDn5(g) << 5 | ImgDn5(b));
    } else if constexpr (F == GR_FORMAT_RGB888) {
        p[0] = (u8)b;
        p[1] = (u8)g;
        p[2] = (u8)r;
    } else if constexpr (F == GR_FORMAT_RGB565) {
        ImgStore16(p, ImgDn5(r) << 11 | ImgDn6(g) << 5 | ImgDn5(b));
    } else if constexpr (F == GR_FORMAT_RGB555) {
        ImgStore16(p, ImgDn5(r) << 10 | ImgDn5(g) << 5 | ImgDn5(b));
    } else if constexpr (F == GR_FORMAT_AL88) {
        p[0] = (u8)ImgLuma(argb);
        p[1] = (u8)a;
    } else if constexpr (F == GR_FORMAT_AL44) {
        p[0] = (u8)(ImgDn4(a) << 4 | ImgDn4(ImgLuma(argb)));
    } else if constexpr (F == GR_FORMAT_AL8 || F == GR_FORMAT_L8) {
        p[0] = (u8)ImgLuma(argb);
    } else if constexpr (F == GR_FORMAT_A8) {
        p[0] = (u8)a;
    } else if constexpr (F == GR_FORMAT_P8) {
        p[0] = inverse[ImgInverseIndex(argb)];
    } else if constexpr (F == GR_FORMAT_VU88) {
        p[0] = (u8)(r ^ 0x80);
        p[1] = (u8)(g ^ 0x80);
    } else {
        static_assert(F == GR_FORMAT_ARGB8888, "not a packed destination");
    }
}

// 16-level weight of an 8-bit source alpha.
inline u32 ImgAlphaWeight(u32 alpha) {
    return (alpha * 15 + 128) / 255;
}

// ---------------------------------------------------------------------------
// DXT blocks

// 16 texels of a block as ARGB 8888 (DXT2 and DXT4 un-premultiplied, DXTA
// white, DXTN with its channels moved back).
template <u32 F>
inline void ImgDecodeDxtTexels(u32 texels[DXT_BLOCK_TEXELS], const u8 *block) {
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(F, &alphaEnc, &colorMode);
    ImgDxtDecodeBlock(texels, block, alphaEnc, colorMode);
    if constexpr (F == GR_FORMAT_DXTA) {
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
            texels[i] |= 0xFFFFFFu;
    } else if constexpr (F == GR_FORMAT_DXTN) {
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
            texels[i] = 0xFF000000u | ImgAlphaOf(texels[i]) << 16 | (texels[i] & 0xFFFFu);
    }
}

// Encodes 16 texels (changed on the way) into a block of format F.
template <u32 F>
inline void ImgEncodeDxtTexels(u8 *block, u32 texels[DXT_BLOCK_TEXELS]) {
    if constexpr (F == GR_FORMAT_DXTN) {
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
            texels[i] = ImgRedOf(texels[i]) << 24 | 0x800000u | (texels[i] & 0xFFFFu);
    }
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(F, &alphaEnc, &colorMode);
    u32 out[4];
    u32 count;
    ImgDxtEncodeBlock(out, &count, texels, alphaEnc, colorMode);
    memcpy(block, out, count * 4);
}

// Gathers the 16 texels of the block at (bx, by) of a packed source in
// row-major order; a texel outside dims repeats the one gathered before it.
template <u32 S>
inline void ImgGatherBlock(u32 texels[DXT_BLOCK_TEXELS], const ImgBltArgs &a, u32 bx, u32 by) {
    u32 prev = 0;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
        u32 x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
        if (x < a.dims.x && y < a.dims.y)
            prev = ImgUnpackTexel<S>(a.source + (i64)y * a.sourcePitch + x * ImgTexelBytes(S), a.sourcePalette);
        texels[i] = prev;
    }
}

// Whether an 8-byte colour block is in four-colour mode.
inline bool ImgDxtIsFourColor(const u8 *colorBlock) {
    return ImgLoad16(colorBlock) > ImgLoad16(colorBlock + 2);
}

// Whole-block alpha tests of the DXT blends.
inline bool ImgExplicitAlphaOpaque(const u8 *alpha) {
    return ImgLoad32(alpha) == 0xFFFFFFFFu && ImgLoad32(alpha + 4) == 0xFFFFFFFFu;
}
inline bool ImgExplicitAlphaTransparent(const u8 *alpha) {
    return ImgLoad32(alpha) == 0 && ImgLoad32(alpha + 4) == 0;
}
inline bool ImgInterpAlphaOpaque(const u8 *alpha) {
    u32 lo = ImgLoad16(alpha + 2) | (ImgLoad16(alpha + 4) & 0xFF) << 16;
    u32 hi = ImgLoad16(alpha + 5) | (u32)alpha[7] << 16;
    if (alpha[0] == 255 && !lo && !hi)
        return true;
    return alpha[1] >= alpha[0] && lo == 0xFFFFFF && hi == 0xFFFFFF;
}
inline bool ImgInterpAlphaTransparent(const u8 *alpha) {
    u32 lo = ImgLoad16(alpha + 2) | (ImgLoad16(alpha + 4) & 0xFF) << 16;
    u32 hi = ImgLoad16(alpha + 5) | (u32)alpha[7] << 16;
    if (alpha[1] == 0 && lo == 0x249249 && hi == 0x249249)
        return true;
    return alpha[0] == 0 && !lo && !hi;
}

// Interpolated alpha block to an explicit one: each alpha a becomes the
// nibble (a * 15 + 128) / 255.
inline void ImgInterpToExplicitAlpha(u8 *explicitBlock, const u8 *interpBlock) {
    const ImgDxtAlphaBlock *block = (const ImgDxtAlphaBlock *)interpBlock;
    u8 palette[8];
    ImgDxtBuildAlphaPalette(palette, block->alpha0, block->alpha1);
    u64 nibbles = 0;
    for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
        nibbles |= (u64)ImgAlphaWeight(palette[ImgDxtGetAlphaCode(*block, i)]) << (4 * i);
    memcpy(explicitBlock, &nibbles, 8);
}

// ---------------------------------------------------------------------------
// Blending

// Per-channel saturating sum of two 24-bit colours.
inline u32 ImgSatAdd24(u32 a, u32 b) {
    ASSERT(!(a & ~0xffffff));
    ASSERT(!(b & ~0xffffff));
    u32 r = ImgRedOf(a) + ImgRedOf(b), g = ImgGreenOf(a) + ImgGreenOf(b), bl = ImgBlueOf(a) + ImgBlueOf(b);
    return (r > 255 ? 255 : r) << 16 | (g > 255 ? 255 : g) << 8 | (bl > 255 ? 255 : bl);
}

// Blends a source texel over a destination texel. A premultiplied source
// colour is added to the weighted destination; a straight one is mixed. The
// alpha is the larger of the two, or the destination's with
// GR_BLT_PRESERVE_DEST_ALPHA; GR_BLT_PRESERVE_DEST_RGB keeps the
// destination colour.
template <bool PREMULTIPLIED>
inline u32 ImgBlendTexel(u32 source, u32 dest, u32 flags) {
    u32 as = ImgAlphaOf(source), ad = ImgAlphaOf(dest);
    u32 alpha = (flags & GR_BLT_PRESERVE_DEST_ALPHA) ? ad : (as > ad ? as : ad);
    if (flags & GR_BLT_PRESERVE_DEST_RGB)
        return alpha << 24 | (dest & 0xFFFFFFu);
    u32 w = ImgAlphaWeight(as);
    const u32 *td = g_alphaBlendTable[15 - w];
    u32 dw = td[ImgRedOf(dest)] << 16 | td[ImgGreenOf(dest)] << 8 | td[ImgBlueOf(dest)];
    if constexpr (PREMULTIPLIED) {
        return alpha << 24 | ImgSatAdd24(source & 0xFFFFFFu, dw);
    } else {
        const u32 *ts = g_alphaBlendTable[w];
        return alpha << 24 | ((ts[ImgRedOf(source)] << 16 | ts[ImgGreenOf(source)] << 8 | ts[ImgBlueOf(source)]) + dw);
    }
}

// ---------------------------------------------------------------------------
// Walking a rectangle block by block

// Calls fn(destBlock, sourceBlock) for every block of a DXT rectangle, block
// rows top to bottom, blocks left to right; partial blocks count whole.
template <class FN>
inline void ImgForEachBlockPair(const ImgBltArgs &a, u32 destBlockBytes, u32 sourceBlockBytes, FN fn) {
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        u8 *d = a.dest + (i64)by * a.destPitch;
        const u8 *s = a.source + (i64)by * a.sourcePitch;
        for (u32 bx = 0; bx < blocksX; ++bx, d += destBlockBytes, s += sourceBlockBytes)
            fn(d, s);
    }
}
