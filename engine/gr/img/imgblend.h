// Blending blitters and the direct DXT converters: a source blended over the
// destination by its alpha, or written while part of the destination is
// kept, and conversions between DXT formats that reuse whole block halves.
#pragma once

#include "engine/gr/img/imgconvtexel.h"

// A destination texel of a packed format as a blend reads it: the XRGB 8888
// top byte counts as alpha, a P 8 index reads the destination palette.
template <u32 D>
inline u32 ImgBlendReadDest(const u8 *p, const u32 *palette) {
    if constexpr (D == GR_FORMAT_XRGB8888)
        return ImgLoad32(p);
    else if constexpr (D == GR_FORMAT_P8)
        return palette[p[0]];
    else
        return ImgUnpackTexel<D>(p, nullptr);
}

// ARGB 8888 blended into a packed format (also the same-format blend of
// ARGB 8888).
template <u32 D>
void ImgBltBlendFromArgb(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x, d += ImgTexelBytes(D), s += 4) {
            u32 blended = ImgBlendTexel<false>(ImgLoad32(s), ImgBlendReadDest<D>(d, a.destPalette), GR_BLT_BLEND);
            ImgPackTexel<D>(d, blended, a.destInverse);
        }
    }
}

// The source's alpha laid into an ARGB 8888 destination whose colour stays
// (GR_BLT_PRESERVE_DEST_RGB): a mask put onto a picture.
inline void ImgBltArgbAlphaOnly(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x, d += 4, s += 4)
            ImgStore32(d, (ImgLoad32(d) & 0x00FFFFFFu) | (ImgLoad32(s) & 0xFF000000u));
    }
}

// Same-format blend of a format with multi-level alpha: both texels unpacked,
// blended and packed back.
template <u32 F>
void ImgBltBlendSame(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x, d += ImgTexelBytes(F), s += ImgTexelBytes(F)) {
            u32 blended = ImgBlendTexel<false>(ImgUnpackTexel<F>(s, nullptr), ImgUnpackTexel<F>(d, nullptr),
                                               GR_BLT_BLEND);
            ImgPackTexel<F>(d, blended, nullptr);
        }
    }
}

// A packed source (ARGB 8888, or ARGB 4444 widened) blended into DXT blocks:
// each block is decoded, its texels inside dims blended, and encoded again.
template <u32 D, u32 S, u32 FLAGS>
void ImgBltBlendIntoDxt(const ImgBltArgs &a) {
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        u8 *d = a.dest + (i64)by * a.destPitch;
        for (u32 bx = 0; bx < blocksX; ++bx, d += ImgDxtBlockBytes(D)) {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgDecodeDxtTexels<D>(texels, d);
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
                u32 x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                if (x >= a.dims.x || y >= a.dims.y)
                    continue;
                const u8 *s = a.source + (i64)y * a.sourcePitch + x * ImgTexelBytes(S);
                texels[i] = ImgBlendTexel<false>(ImgUnpackTexel<S>(s, nullptr), texels[i], FLAGS);
            }
            ImgEncodeDxtTexels<D>(d, texels);
        }
    }
}

// Encodes blended texels into a destination block; DXT1 results are two
// words.
template <u32 D>
inline void ImgBlendEncode(u8 *block, u32 texels[DXT_BLOCK_TEXELS]) {
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(D, &alphaEnc, &colorMode);
    u32 out[4];
    u32 resultCount;
    ImgDxtEncodeBlock(out, &resultCount, texels, alphaEnc, colorMode);
    if constexpr (D == GR_FORMAT_DXT1)
        ASSERT(resultCount == 2);
    memcpy(block, out, resultCount * 4);
}

// Blend of one DXT2 to DXT5 source into a DXT1 to DXT5 destination. Whole
// source blocks that are fully transparent are skipped; fully opaque ones are
// copied (the whole block, or the half the flags let through). Other blocks
// are decoded (source colour as stored, premultiplied for DXT2 and DXT4),
// blended texel by texel and encoded with the destination's parameters.
template <u32 D, u32 S, u32 FLAGS>
void ImgBltBlendDxt(const ImgBltArgs &a) {
    constexpr bool EXPLICIT = S == GR_FORMAT_DXT2 || S == GR_FORMAT_DXT3;
    constexpr bool PREMULTIPLIED = S == GR_FORMAT_DXT2 || S == GR_FORMAT_DXT4;
    u32 sourceAlphaEnc = EXPLICIT ? DXT_ALPHA_EXPLICIT : DXT_ALPHA_INTERPOLATED;
    u32 destAlphaEnc, destColorMode;
    ImgDxtGetFormatParams(D, &destAlphaEnc, &destColorMode);
    ImgForEachBlockPair(a, ImgDxtBlockBytes(D), 16, [&](u8 *d, const u8 *s) {
        bool opaque = EXPLICIT ? ImgExplicitAlphaOpaque(s) : ImgInterpAlphaOpaque(s);
        bool transparent = EXPLICIT ? ImgExplicitAlphaTransparent(s) : ImgInterpAlphaTransparent(s);
        if (transparent)
            return;
        if (opaque) {
            if constexpr (D == GR_FORMAT_DXT1) {
                if (S != GR_FORMAT_DXT5 || ImgDxtIsFourColor(d)) {
                    memcpy(d, s + 8, 8);
                    return;
                }
            } else if constexpr (FLAGS == GR_BLT_BLEND) {
                memcpy(d, s, 16);
                return;
            } else if constexpr (FLAGS & GR_BLT_PRESERVE_DEST_ALPHA) {
                memcpy(d + 8, s + 8, 8);
                return;
            } else {
                memcpy(d, s, 8);
                return;
            }
        }
        u32 source[DXT_BLOCK_TEXELS], texels[DXT_BLOCK_TEXELS];
        ImgDxtDecodeBlock(source, s, sourceAlphaEnc, DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, d, destAlphaEnc, destColorMode);
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
            texels[i] = ImgBlendTexel<PREMULTIPLIED>(source[i], texels[i], FLAGS);
        ImgBlendEncode<D>(d, texels);
    });
}

// Same-format blends with their own rules.
void ImgBltBlendArgb1555(const ImgBltArgs &a);
void ImgBltBlendA8(const ImgBltArgs &a);
void ImgBltBlendP8(const ImgBltArgs &a);
void ImgBltBlendDxt1(const ImgBltArgs &a);
void ImgBltBlendDxt1KeepAlpha(const ImgBltArgs &a);

// DXT converters without blending.
void ImgBltDxt3FromDxt1(const ImgBltArgs &a);
void ImgBltDxt5FromDxt1(const ImgBltArgs &a);
void ImgBltDxt1FromDxt3(const ImgBltArgs &a);
void ImgBltDxt3FromDxt5(const ImgBltArgs &a);
void ImgBltDxt1FromDxtl(const ImgBltArgs &a);
void ImgBltDxt1KeepRgb(const ImgBltArgs &a);
// DXT3 or DXT5 source alpha halves over the destination's.
void ImgBltCopyAlphaHalf(const ImgBltArgs &a);
