// Format-pair blitters and the conversion tables every converter shares.
//
// A blitter converts a rectangle of texels from one pixel format to another,
// optionally blending the source over the destination or keeping part of the
// destination. Blitters are static objects that register themselves, before
// main, in one registry keyed by (destination format, source format, blit
// flags); the blit engine (imgblt.h) looks them up and, for pairs without a
// direct blitter, converts in two passes through ARGB 8888. Every format has
// a blitter to and from ARGB 8888 with flags 0.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// ---------------------------------------------------------------------------
// Channel precision table: twelve sections, each indexed by the input value.

enum : u32 {
    IMG_PREC_4_TO_5 = 0,
    IMG_PREC_4_TO_6 = 16,
    IMG_PREC_4_TO_8 = 32,
    IMG_PREC_5_TO_4 = 48,
    IMG_PREC_5_TO_6 = 80,
    IMG_PREC_5_TO_8 = 112,
    IMG_PREC_6_TO_4 = 144,
    IMG_PREC_6_TO_5 = 208,
    IMG_PREC_6_TO_8 = 272,
    IMG_PREC_8_TO_4 = 336,
    IMG_PREC_8_TO_5 = 592,
    IMG_PREC_8_TO_6 = 848,
    IMG_PREC_ENTRIES = 1104,
};

// Widening by bit replication and narrowing with rounding of an `in`-bit
// value `a` to `out` bits: the rules the table holds.
constexpr u32 ImgEqUp(u32 out, u32 in, u32 a) {
    return (a << (out - in)) + (a >> (2 * in - out));
}
constexpr u32 ImgEqDn(u32 out, u32 in, u32 a) {
    return (a - (a >> out) + (1u << (in - out - 1))) >> (in - out);
}

extern const u32 g_imgPrecTable[IMG_PREC_ENTRIES];
// Row alpha (0..15), column value: value * alpha / 15 rounded, with rows a and
// 15 - a adding up to the value.
extern const u32 g_alphaBlendTable[16][256];
// A 4-bit alpha moved into the alpha byte of an ARGB 8888 texel.
extern const u32 g_alphaExpandTable[16];

inline u32 ImgUp4(u32 v) {
    return g_imgPrecTable[IMG_PREC_4_TO_8 + v];
}
inline u32 ImgUp5(u32 v) {
    return g_imgPrecTable[IMG_PREC_5_TO_8 + v];
}
inline u32 ImgUp6(u32 v) {
    return g_imgPrecTable[IMG_PREC_6_TO_8 + v];
}
inline u32 ImgDn4(u32 v) {
    return g_imgPrecTable[IMG_PREC_8_TO_4 + v];
}
inline u32 ImgDn5(u32 v) {
    return g_imgPrecTable[IMG_PREC_8_TO_5 + v];
}
inline u32 ImgDn6(u32 v) {
    return g_imgPrecTable[IMG_PREC_8_TO_6 + v];
}

// Start-up checks of the shared tables; a wrong entry fails its assertion.
// They run from a static initialiser after the registrations; tests pass
// copies.
void ImgAlphaCheckTables(const u32 (*blendTable)[256] = g_alphaBlendTable,
                         const u32 *expandTable = g_alphaExpandTable);
void ImgPrecCheckTable(const u32 *precTable = g_imgPrecTable);

// ---------------------------------------------------------------------------
// Blitters

// Key of a blitter look-up.
struct ImgBltKey {
    u32 dest;
    u32 source;
    u32 flags;
};

// A registered format-pair blitter. Constructing one (only static objects do)
// registers it; it unlinks itself when destroyed at exit.
class ImgBlitter {
public:
    ImgBlitter(u32 destFormat, u32 sourceFormat, u32 flags);
    virtual ~ImgBlitter() = default;
    ImgBlitter(const ImgBlitter &) = delete;
    ImgBlitter &operator=(const ImgBlitter &) = delete;

    // Converts dims.x by dims.y texels from the rectangle at sourceBits into
    // the rectangle at destBits. Pitches are byte distances between rows
    // (rows of 4 x 4 blocks for DXT formats, whose rectangles start on a block
    // boundary and may end inside a block). Palettes (256 ARGB 8888 entries)
    // are given only for P 8; destInverse (65537 bytes) only for a P 8
    // destination. Cannot fail: the caller guarantees formats and sizes.
    virtual void Blt(void *destBits, const u32 *destPalette, const u8 *destInverse, i32 destPitch,
                     const void *sourceBits, const u32 *sourcePalette, i32 sourcePitch,
                     const ImgDims &dims) const = 0;

    // The key only spreads the blitters over the slots; its fields overlap,
    // so a look-up compares all three.
    static u32 HashKey(u32 destFormat, u32 sourceFormat, u32 flags) {
        return ((sourceFormat << 3) | destFormat) << 3 | flags;
    }

    u32 m_destFormat;
    u32 m_sourceFormat;
    u32 m_flags;
    CHashLink m_link;
};

// The registered blitter for exactly this triple, or null.
const ImgBlitter *ImgBlitterFind(const ImgBltKey &key);

// The registry in registration order.
const ImgBlitter *ImgBlitterFirst();
const ImgBlitter *ImgBlitterNext(const ImgBlitter *blitter);
