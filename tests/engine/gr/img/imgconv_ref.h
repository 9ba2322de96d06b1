// Slow reference conversions for the blitter and blit engine tests, written
// plainly from the format rules (arithmetic instead of tables): decode any
// texel or block to ARGB 8888, encode ARGB 8888 to any format. The DXT block
// codec itself is the library's one codec.
#pragma once

#include <cstring>
#include <vector>

#include "engine/gr/img/imgconv.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgpal.h"

namespace imgref {

// Short names for the formats in test tables.
enum : u32 {
    // The values are the engine's own, so a name from here can key ImgBlitterFind or index
    // TexelBytes directly.
    ARGB8888 = GR_FORMAT_ARGB8888,
    XRGB8888 = GR_FORMAT_XRGB8888,
    ARGB4444 = GR_FORMAT_ARGB4444,
    ARGB1555 = GR_FORMAT_ARGB1555,
    RGB888 = GR_FORMAT_RGB888,
    RGB565 = GR_FORMAT_RGB565,
    RGB555 = GR_FORMAT_RGB555,
    R32F = GR_FORMAT_R32F,
    AL88 = GR_FORMAT_AL88,
    AL44 = GR_FORMAT_AL44,
    AL8 = GR_FORMAT_AL8,
    L8 = GR_FORMAT_L8,
    A8 = GR_FORMAT_A8,
    P8 = GR_FORMAT_P8,
    VU88 = GR_FORMAT_VU88,
    DXT1 = GR_FORMAT_DXT1,
    DXT2 = GR_FORMAT_DXT2,
    DXT3 = GR_FORMAT_DXT3,
    DXT4 = GR_FORMAT_DXT4,
    DXT5 = GR_FORMAT_DXT5,
    DXTA = GR_FORMAT_DXTA,
    DXTL = GR_FORMAT_DXTL,
    DXTN = GR_FORMAT_DXTN,
};

// Nothing is masked: r, g and b must already be 0 to 255, or their upper bits spill into the
// channel above.
inline u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline u32 A(u32 c) {
    return c >> 24;
}
inline u32 R(u32 c) {
    return (c >> 16) & 255;
}
inline u32 G(u32 c) {
    return (c >> 8) & 255;
}
inline u32 B(u32 c) {
    return c & 255;
}

// Widening by bit replication and narrowing with rounding, to and from 8 bits.
inline u32 Up(u32 v, u32 bits) {
    // The top bits of v refill the gap at the bottom, so 0 stays 0 and the maximum becomes 255:
    // Up(4, 5) is 32 | 1 = 33. bits must be at least 4, or the right shift count wraps below zero.
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}
inline u32 Dn(u32 v, u32 bits) {
    // Taking off v >> bits first keeps the top value in range: Dn(255, 5) is (255 - 7 + 4) >> 3 =
    // 31, while plain rounding gives 259 >> 3 = 32, one bit too wide for the field. bits is at
    // most 7.
    return (v - (v >> bits) + (1u << (7 - bits))) >> (8 - bits);
}
inline u32 Luma(u32 c) {
    // The weights add up to 65793, and 65793 * 255 is 0xFFFFFF, so white gives exactly 255 and the
    // result always fits 8 bits.
    return (14443 * R(c) + 46649 * G(c) + 4701 * B(c)) >> 16;
}

inline bool IsDxt(u32 f) {
    return f >= GR_FORMAT_DXT1 && f <= GR_FORMAT_DXTN;
}
inline u32 TexelBytes(u32 f) {
    // Indexed by the format value, so the entries must stay in enum order. Block formats lie past
    // the end, which is why callers that take any format test IsDxt first.
    static const u32 bytes[] = {4, 4, 2, 2, 3, 2, 2, 4, 2, 1, 1, 1, 1, 1, 2};
    return bytes[f];
}
inline u32 BlockBytes(u32 f) {
    return f == GR_FORMAT_DXT1 || f == GR_FORMAT_DXTA ? 8 : 16;
}
// Packed bytes of a level of w x h texels.
inline u32 LevelBytes(u32 f, u32 w, u32 h) {
    // A partly covered block still takes its full size: 5 x 3 texels of DXT1 are 8 * 2 * 1 = 16
    // bytes.
    if (IsDxt(f))
        return BlockBytes(f) * ((w + 3) / 4) * ((h + 3) / 4);
    return TexelBytes(f) * w * h;
}
inline u32 Pitch(u32 f, u32 w) {
    // For block formats this is the size of a row of blocks, so it advances four texel rows at
    // once.
    return IsDxt(f) ? BlockBytes(f) * ((w + 3) / 4) : TexelBytes(f) * w;
}

inline u32 Load(const u8 *p, u32 n) {
    u32 v = 0;
    // Fills v from its low end on a little-endian machine and leaves the other bytes 0. n must not
    // exceed 4.
    memcpy(&v, p, n);
    return v;
}

// One texel of a packed format as ARGB 8888.
inline u32 Unpack(u32 f, const u8 *p, const u32 *palette) {
    u32 v = Load(p, TexelBytes(f));
    switch (f) {
    case GR_FORMAT_ARGB8888:
        return v;
    case GR_FORMAT_XRGB8888:
        return v | 0xFF000000u;
    case GR_FORMAT_ARGB4444:
        return Argb(Up(v >> 12, 4), Up((v >> 8) & 15, 4), Up((v >> 4) & 15, 4), Up(v & 15, 4));
    case GR_FORMAT_ARGB1555:
        return Argb(v >> 15 ? 255 : 0, Up((v >> 10) & 31, 5), Up((v >> 5) & 31, 5), Up(v & 31, 5));
    case GR_FORMAT_RGB888:
        return 0xFF000000u | v;
    case GR_FORMAT_RGB565:
        return Argb(255, Up(v >> 11, 5), Up((v >> 5) & 63, 6), Up(v & 31, 5));
    case GR_FORMAT_RGB555:
        return Argb(255, Up((v >> 10) & 31, 5), Up((v >> 5) & 31, 5), Up(v & 31, 5));
    case GR_FORMAT_R32F: {
        // The grey is cut off, not rounded: 0.5 gives 127. Nothing is clamped here, so the float
        // must lie in 0..1, as RandomLevel makes it.
        float f32;
        memcpy(&f32, p, 4);
        u32 l = (u32)(255.0f * f32);
        return Argb(255, l, l, l);
    }
    case GR_FORMAT_AL88:
        return Argb(v >> 8, v & 255, v & 255, v & 255);
    case GR_FORMAT_AL44:
        return Argb(Up(v >> 4, 4), Up(v & 15, 4), Up(v & 15, 4), Up(v & 15, 4));
    case GR_FORMAT_AL8:
        return Argb(v, v, v, v);
    case GR_FORMAT_L8:
        return Argb(255, v, v, v);
    case GR_FORMAT_A8:
        return Argb(v, 255, 255, 255);
    case GR_FORMAT_P8:
        // Only this case reads the palette, so it may be null for the other formats.
        return palette[v];
    case GR_FORMAT_VU88:
        // Both bytes are signed and centred on 128: 0x80 is -128 and gives 0, 0x7F gives 255. The
        // low byte is red, the high byte green.
        return Argb(255, (u32)((i32)(i8)(v & 255) + 128), (u32)((i32)(i8)(v >> 8) + 128), 255);
    }
    return 0;
}

// An ARGB 8888 texel in a packed format.
inline void Pack(u32 f, u8 *p, u32 c, const u8 *inverse) {
    u32 v = 0;
    switch (f) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_XRGB8888:
        v = c;
        break;
    case GR_FORMAT_ARGB4444:
        v = Dn(A(c), 4) << 12 | Dn(R(c), 4) << 8 | Dn(G(c), 4) << 4 | Dn(B(c), 4);
        break;
    case GR_FORMAT_ARGB1555:
        v = (A(c) >= 128 ? 0x8000 : 0) | Dn(R(c), 5) << 10 | Dn(G(c), 5) << 5 | Dn(B(c), 5);
        break;
    case GR_FORMAT_RGB888:
        v = c & 0xFFFFFF;
        break;
    case GR_FORMAT_RGB565:
        v = Dn(R(c), 5) << 11 | Dn(G(c), 6) << 5 | Dn(B(c), 5);
        break;
    case GR_FORMAT_RGB555:
        v = Dn(R(c), 5) << 10 | Dn(G(c), 5) << 5 | Dn(B(c), 5);
        break;
    case GR_FORMAT_AL88:
        v = A(c) << 8 | Luma(c);
        break;
    case GR_FORMAT_AL44:
        v = Dn(A(c), 4) << 4 | Dn(Luma(c), 4);
        break;
    case GR_FORMAT_AL8:
    case GR_FORMAT_L8:
        v = Luma(c);
        break;
    case GR_FORMAT_A8:
        v = A(c);
        break;
    case GR_FORMAT_P8: {
        // The inverse table is indexed by the RGB 565 colour, with one more entry at 65536 shared
        // by all texels of alpha below 128. It therefore needs 65537 entries.
        u32 i = A(c) >= 128 ? (Dn(R(c), 5) << 11 | Dn(G(c), 6) << 5 | Dn(B(c), 5)) : 65536;
        v = inverse[i];
        break;
    }
    case GR_FORMAT_VU88:
        // Reverses the bias of Unpack modulo 256: red 0 becomes 0x80 and green 255 becomes 0x7F.
        // Blue and alpha are lost.
        v = ((R(c) - 128) & 255) | ((G(c) - 128) & 255) << 8;
        break;
    }
    memcpy(p, &v, TexelBytes(f));
}

// The 16 texels of a DXT block as ARGB 8888.
inline void DecodeBlock(u32 f, u32 texels[16], const u8 *block) {
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(f, &alphaEnc, &colorMode);
    ImgDxtDecodeBlock(texels, block, alphaEnc, colorMode);
    for (u32 i = 0; i < 16; ++i) {
        u32 c = texels[i];
        // The codec hands back plain channels, so the meaning of these two formats is added here:
        // DXTA has no colour of its own, and DXTN carries red in its alpha block.
        if (f == GR_FORMAT_DXTA)
            texels[i] = Argb(A(c), 255, 255, 255);
        else if (f == GR_FORMAT_DXTN)
            texels[i] = Argb(255, A(c), G(c), B(c));
    }
}

inline void EncodeBlock(u32 f, u8 *block, u32 texels[16]) {
    // Rewrites the caller's texels in place, so pass a copy if they are needed afterwards. The
    // source alpha is dropped and red takes its place.
    if (f == GR_FORMAT_DXTN) {
        for (u32 i = 0; i < 16; ++i)
            texels[i] = Argb(R(texels[i]), 0x80, G(texels[i]), B(texels[i]));
    }
    u32 alphaEnc, colorMode;
    ImgDxtGetFormatParams(f, &alphaEnc, &colorMode);
    u32 out[4], count;
    ImgDxtEncodeBlock(out, &count, texels, alphaEnc, colorMode);
    // The codec reports its output size in 32-bit words, hence the factor 4.
    memcpy(block, out, 4 * count);
}

// A whole packed level (w x h, packed rows) decoded to ARGB 8888.
inline std::vector<u32> DecodeLevel(u32 f, const u8 *bits, u32 w, u32 h, const u32 *palette) {
    std::vector<u32> out(w * h);
    if (!IsDxt(f)) {
        for (u32 i = 0; i < w * h; ++i)
            out[i] = Unpack(f, bits + i * TexelBytes(f), palette);
        return out;
    }
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u32 texels[16];
            // Decodes the whole block again for each texel, which is slow but needs no special
            // case for levels that end inside a block.
            DecodeBlock(f, texels, bits + (y / 4) * Pitch(f, w) + (x / 4) * BlockBytes(f));
            out[y * w + x] = texels[(y % 4) * 4 + x % 4];
        }
    }
    return out;
}

// ARGB 8888 texels encoded as a packed level. Block texels outside the level
// repeat the texel gathered before them.
inline std::vector<u8> EncodeLevel(u32 f, const std::vector<u32> &texels, u32 w, u32 h, const u8 *inverse) {
    std::vector<u8> out(LevelBytes(f, w, h));
    if (!IsDxt(f)) {
        for (u32 i = 0; i < w * h; ++i)
            Pack(f, out.data() + i * TexelBytes(f), texels[i], inverse);
        return out;
    }
    for (u32 by = 0; by * 4 < h; ++by) {
        for (u32 bx = 0; bx * 4 < w; ++bx) {
            // The 0 in prev never reaches a block: the loop bounds put the first texel of each
            // block inside the level, so prev is set at i = 0.
            u32 block[16], prev = 0;
            for (u32 i = 0; i < 16; ++i) {
                u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < w && y < h)
                    prev = texels[y * w + x];
                block[i] = prev;
            }
            EncodeBlock(f, out.data() + by * Pitch(f, w) + bx * BlockBytes(f), block);
        }
    }
    return out;
}

// Deterministic pseudo-random numbers.
struct Rng {
    u32 state;
    u32 Next() {
        state = state * 1664525u + 1013904223u;
        // Folds the high bits into the low ones, since the low bits of such a generator repeat
        // after short periods and RandomLevel keeps only the low byte.
        return state ^ (state >> 15);
    }
};

// Random contents for a level of any format: R 32F gets values in 0..1.
inline std::vector<u8> RandomLevel(u32 f, u32 w, u32 h, Rng &rng) {
    std::vector<u8> out(LevelBytes(f, w, h));
    if (f == GR_FORMAT_R32F) {
        for (u32 i = 0; i < w * h; ++i) {
            // Random bytes could form a NaN or a value outside 0..1, which Unpack cannot convert.
            // This gives 0, 0.001 and so on up to 1 inclusive.
            float v = (float)(rng.Next() % 1001) / 1000.0f;
            memcpy(out.data() + 4 * i, &v, 4);
        }
        return out;
    }
    for (u8 &b : out)
        b = (u8)rng.Next();
    return out;
}

} // namespace imgref
