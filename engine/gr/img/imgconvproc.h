// Conversion procedures of the blitters without blending: copies, packed
// format pairs through an ARGB 8888 texel, DXT decoding and encoding, and the
// encoders that keep part of the destination block.
#pragma once

#include "engine/gr/img/imgconvtexel.h"

// Same-format copy. Rows contiguous in both images are copied at once.
template <u32 F>
void ImgBltCopy(const ImgBltArgs &a) {
    u32 rowBytes, rows;
    if constexpr (ImgIsDxt(F)) {
        rowBytes = ImgDxtBlockBytes(F) * ((a.dims.x + 3) >> 2);
        rows = (a.dims.y + 3) >> 2;
    } else {
        rowBytes = ImgTexelBytes(F) * a.dims.x;
        rows = a.dims.y;
    }
    if (!rowBytes || !rows)
        return;
    if (a.destPitch == (i32)rowBytes && a.sourcePitch == (i32)rowBytes) {
        memmove(a.dest, a.source, (size_t)rowBytes * rows);
        return;
    }
    for (u32 y = 0; y < rows; ++y)
        memmove(a.dest + (i64)y * a.destPitch, a.source + (i64)y * a.sourcePitch, rowBytes);
}

// Packed source to packed destination through one ARGB 8888 texel.
template <u32 D, u32 S>
void ImgBltPixels(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x, d += ImgTexelBytes(D), s += ImgTexelBytes(S))
            ImgPackTexel<D>(d, ImgUnpackTexel<S>(s, a.sourcePalette), a.destInverse);
    }
}

// DXT source to packed destination; texels of partial blocks outside dims
// are not written.
template <u32 D, u32 S>
void ImgBltDecodeDxt(const ImgBltArgs &a) {
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        const u8 *s = a.source + (i64)by * a.sourcePitch;
        u32 rows = a.dims.y - by * 4 < 4 ? a.dims.y - by * 4 : 4;
        for (u32 bx = 0; bx < blocksX; ++bx, s += ImgDxtBlockBytes(S)) {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgDecodeDxtTexels<S>(texels, s);
            u32 cols = a.dims.x - bx * 4 < 4 ? a.dims.x - bx * 4 : 4;
            for (u32 ty = 0; ty < rows; ++ty) {
                u8 *d = a.dest + (i64)(by * 4 + ty) * a.destPitch + bx * 4 * ImgTexelBytes(D);
                for (u32 tx = 0; tx < cols; ++tx, d += ImgTexelBytes(D))
                    ImgPackTexel<D>(d, texels[ty * 4 + tx], a.destInverse);
            }
        }
    }
}

// Packed source to DXT destination.
template <u32 D, u32 S>
void ImgBltEncodeDxt(const ImgBltArgs &a) {
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        u8 *d = a.dest + (i64)by * a.destPitch;
        for (u32 bx = 0; bx < blocksX; ++bx, d += ImgDxtBlockBytes(D)) {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgGatherBlock<S>(texels, a, bx, by);
            ImgEncodeDxtTexels<D>(d, texels);
        }
    }
}

// ARGB 8888 into the alpha half of DXT3 or DXT5 blocks; the colour halves
// stay.
template <u32 D>
void ImgBltEncodeAlphaHalf(const ImgBltArgs &a) {
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(D, &alphaEnc, &colorMode);
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        u8 *d = a.dest + (i64)by * a.destPitch;
        for (u32 bx = 0; bx < blocksX; ++bx, d += 16) {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgGatherBlock<GR_FORMAT_ARGB8888>(texels, a, bx, by);
            u32 out[4];
            u32 resultCount;
            ImgDxtEncodeBlock(out, &resultCount, texels, alphaEnc, colorMode);
            ASSERT(resultCount == 4);
            memcpy(d, out, 8);
        }
    }
}

// ARGB 8888 into DXT1 keeping the destination colour (GR_BLT_PRESERVE_DEST_RGB)
// or the destination alpha (GR_BLT_PRESERVE_DEST_ALPHA).
template <u32 FLAGS>
void ImgBltEncodeDxt1Keep(const ImgBltArgs &a) {
    u32 blocksX = (a.dims.x + 3) >> 2, blocksY = (a.dims.y + 3) >> 2;
    for (u32 by = 0; by < blocksY; ++by) {
        u8 *d = a.dest + (i64)by * a.destPitch;
        for (u32 bx = 0; bx < blocksX; ++bx, d += 8) {
            u32 texels[DXT_BLOCK_TEXELS], kept[DXT_BLOCK_TEXELS];
            ImgGatherBlock<GR_FORMAT_ARGB8888>(texels, a, bx, by);
            ImgDxtDecodeBlock(kept, d, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
                if constexpr (FLAGS == GR_BLT_PRESERVE_DEST_RGB)
                    texels[i] = (texels[i] & 0xFF000000u) | (kept[i] & 0xFFFFFFu);
                else
                    texels[i] = (kept[i] & 0xFF000000u) | (texels[i] & 0xFFFFFFu);
            }
            u32 out[4];
            u32 resultCount;
            ImgDxtEncodeBlock(out, &resultCount, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
            ASSERT(resultCount == 2);
            memcpy(d, out, 8);
        }
    }
}

// DXTA into DXT5: the alpha block with a white colour block.
void ImgBltDxt5FromDxta(const ImgBltArgs &a);
// DXTA into the alpha half of DXT5 (copied) or DXT3 (requantised) blocks.
void ImgBltDxt5AlphaFromDxta(const ImgBltArgs &a);
void ImgBltDxt3AlphaFromDxta(const ImgBltArgs &a);
