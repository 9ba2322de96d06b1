// Same-format blends with their own rules and the DXT converters that keep
// block halves.
#include "engine/gr/img/imgblend.h"

namespace {

// Index word of a DXT1 block with 3 wherever `indices` has 3, 0 elsewhere.
u32 TransparentIndices(u32 indices) {
    // A pair equals 3 when both its bits are set, so ANDing the word with itself shifted by one
    // leaves a 1 in the low bit of just those pairs, and the mask drops the other bits. For the
    // low byte 0xE7 (pairs 3, 2, 1, 3 from the top) `both` is 0x41 and the result 0xC3.
    u32 both = indices & (indices >> 1) & 0x55555555u;
    return both | both << 1;
}

void EncodeDxt1(u8 *block, u32 texels[DXT_BLOCK_TEXELS], u32 alphaEnc, u32 colorMode) {
    // Room for a 16-byte block, though a DXT1 result fills only two words; the assertion ties that
    // count to the fixed 8-byte copy.
    u32 out[4];
    u32 resultCount;
    ImgDxtEncodeBlock(out, &resultCount, texels, alphaEnc, colorMode);
    ASSERT(resultCount == 2);
    memcpy(block, out, 8);
}

} // namespace

void ImgBltBlendArgb1555(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x, d += 2, s += 2) {
            u32 texel = ImgLoad16(s);
            // Alpha is a single bit, so a blend is either copy or keep; a copied texel brings its
            // set alpha bit along.
            if (texel & 0x8000)
                ImgStore16(d, texel);
        }
    }
}

void ImgBltBlendA8(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x) {
            // The larger alpha wins, so a blend can raise the destination but never lower it.
            if (s[x] > d[x])
                d[x] = s[x];
        }
    }
}

void ImgBltBlendP8(const ImgBltArgs &a) {
    for (u32 y = 0; y < a.dims.y; ++y) {
        u8 *d = a.dest + (i64)y * a.destPitch;
        const u8 *s = a.source + (i64)y * a.sourcePitch;
        for (u32 x = 0; x < a.dims.x; ++x) {
            u32 color = a.sourcePalette[s[x]];
            // Alpha is cut at 128: below it the destination's own colour stands in. Kept texels
            // pass through the inverse table too, so an index can change when two palette entries
            // hold the same colour.
            if (ImgAlphaOf(color) < 128)
                color = a.destPalette[d[x]];
            d[x] = a.destInverse[ImgInverseIndex(color)];
        }
    }
}

void ImgBltBlendDxt1(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 8, 8, [](u8 *d, const u8 *s) {
        // A four-colour block has no transparent index, so it replaces the destination without a
        // decode. Past this point index 3 means transparent.
        if (ImgDxtIsFourColor(s)) {
            memcpy(d, s, 8);
            return;
        }
        u32 indices = ImgLoad32(s + 4);
        if (indices == 0xFFFFFFFFu)
            return;
        u32 source[DXT_BLOCK_TEXELS], texels[DXT_BLOCK_TEXELS];
        ImgDxtDecodeBlock(source, s, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, d, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            if (((indices >> (2 * i)) & 3) != 3)
                texels[i] = source[i];
        }
        EncodeDxt1(d, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    });
}

void ImgBltBlendDxt1KeepAlpha(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 8, 8, [](u8 *d, const u8 *s) {
        bool threeColor = !ImgDxtIsFourColor(s);
        u32 indices = ImgLoad32(s + 4);
        // Index 3 is a real colour in a four-colour block, hence the mode test here and in the
        // loop. Opaque source blocks are not copied whole as in ImgBltBlendDxt1, because that
        // would overwrite the destination's transparent texels.
        if (threeColor && indices == 0xFFFFFFFFu)
            return;
        u32 source[DXT_BLOCK_TEXELS], texels[DXT_BLOCK_TEXELS];
        ImgDxtDecodeBlock(source, s, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, d, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
            bool transparent = threeColor && ((indices >> (2 * i)) & 3) == 3;
            if (!transparent)
                texels[i] = (texels[i] & 0xFF000000u) | (source[i] & 0xFFFFFFu);
        }
        EncodeDxt1(d, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
    });
}

void ImgBltDxt3FromDxt1(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 8, [](u8 *d, const u8 *s) {
        u64 nibbles = ~(u64)0;
        if (!ImgDxtIsFourColor(s)) {
            u32 indices = ImgLoad32(s + 4);
            nibbles = 0;
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i) {
                // Two index bits become four alpha bits: if only texel 0 has index 3, `nibbles`
                // ends as 0xFFFFFFFFFFFFFFF0.
                if (((indices >> (2 * i)) & 3) != 3)
                    nibbles |= (u64)0xF << (4 * i);
            }
        }
        memcpy(d, &nibbles, 8);
        memcpy(d + 8, s, 8);
    });
}

void ImgBltDxt5FromDxt1(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 8, [](u8 *d, const u8 *s) {
        if (ImgDxtIsFourColor(s)) {
            // Equal alpha endpoints select the mode in which index 7 is the constant 255, and
            // all-ones index bits are all 7, so the block reads as opaque.
            memset(d, 0xFF, 8);
        } else {
            u32 indices = ImgLoad32(s + 4);
            u32 texels[DXT_BLOCK_TEXELS];
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
                texels[i] = ((indices >> (2 * i)) & 3) == 3 ? 0 : 0xFF000000u;
            ImgDxtAlphaBlock alpha;
            ImgDxtEncodeAlphaBlock(&alpha, texels);
            memcpy(d, &alpha, 8);
        }
        memcpy(d + 8, s, 8);
    });
}

void ImgBltDxt1FromDxt3(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 8, 16, [](u8 *d, const u8 *s) {
        if (ImgExplicitAlphaOpaque(s)) {
            memcpy(d, s + 8, 8);
        } else if (ImgExplicitAlphaTransparent(s)) {
            u32 color0 = ImgLoad16(s + 8);
            // Equal endpoints put the block in three-colour mode, where index 3 is transparent;
            // the source's first colour stays in both.
            ImgStore32(d, color0 | color0 << 16);
            ImgStore32(d + 4, 0xFFFFFFFFu);
        } else {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgDxtDecodeBlock(texels, s, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
            EncodeDxt1(d, texels, DXT_ALPHA_NONE, DXT_COLOR_PLAIN);
        }
    });
}

void ImgBltDxt3FromDxt5(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 16, [](u8 *d, const u8 *s) {
        ImgInterpToExplicitAlpha(d, s);
        memcpy(d + 8, s + 8, 8);
    });
}

void ImgBltDxt1FromDxtl(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 8, 16, [](u8 *d, const u8 *s) {
        if (ImgInterpAlphaOpaque(s)) {
            memcpy(d, s + 8, 8);
        } else if (ImgInterpAlphaTransparent(s)) {
            // Stores color0 = 1 and color1 = 0. As color0 is larger the block is four-colour, and
            // index 1 throughout picks color1: opaque black, which is what colour scaled by zero
            // alpha gives.
            ImgStore32(d, 1);
            ImgStore32(d + 4, 0x55555555u);
        } else {
            // Scaled by each texel's own alpha into an all-opaque block.
            u32 texels[DXT_BLOCK_TEXELS];
            ImgDxtDecodeBlock(texels, s, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
            EncodeDxt1(d, texels, 0, DXT_COLOR_PREMULTIPLIED);
        }
    });
}

void ImgBltDxt1KeepRgb(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 8, 8, [](u8 *d, const u8 *s) {
        u32 sourceColor0 = ImgLoad16(s), sourceColor1 = ImgLoad16(s + 2), sourceIndices = ImgLoad32(s + 4);
        u32 color0 = ImgLoad16(d), color1 = ImgLoad16(d + 2), indices = ImgLoad32(d + 4);
        // Neither block has a transparent texel, so there is nothing to transfer and the
        // destination keeps its full colour detail.
        if (sourceColor0 > sourceColor1 && color0 > color1)
            return;
        if (sourceColor0 < sourceColor1 && sourceIndices == 0xFFFFFFFFu && color0 < color1 && indices == sourceIndices)
            return;
        // One colour from the destination, the transparency from the source.
        u32 low = color0 < color1 ? color0 : color1, high = color0 < color1 ? color1 : color0;
        // The lower colour goes first to force three-colour mode, even when both are equal.
        // Endpoints 0xF800 and 0x001F are stored as 0xF800001F, and texels left at index 0 all
        // show 0x001F.
        ImgStore32(d, low | high << 16);
        ImgStore32(d + 4, TransparentIndices(sourceIndices));
    });
}

void ImgBltCopyAlphaHalf(const ImgBltArgs &a) {
    // Raw bits are copied, so both images must encode alpha the same way; bytes 8 to 15, the
    // colour half, stay untouched.
    ImgForEachBlockPair(a, 16, 16, [](u8 *d, const u8 *s) { memcpy(d, s, 8); });
}
