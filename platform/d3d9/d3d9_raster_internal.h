// Records and helpers shared by the rasteriser's sources: the plain per-quad
// path (d3d9_raster.cpp) and the eight-wide path (d3d9_raster_wide.cpp).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9raster {

constexpr float W_MIN = 1e-20f;             // least 1/w of extrapolated pixels
constexpr uint32_t VARYING_FLOATS = sizeof(D3d9RasterVaryings) / sizeof(float);

static_assert(VARYING_FLOATS == 41, "varyings are a packed array of floats");
static_assert(sizeof(D3d9RasterVertex) == (4 + VARYING_FLOATS) * sizeof(float), "packed vertex");

inline float *VaryFloats(D3d9RasterVaryings &v) { return reinterpret_cast<float *>(&v); }
inline const float *VaryFloats(const D3d9RasterVaryings &v) {
    return reinterpret_cast<const float *>(&v);
}

inline uint32_t ToByte(float f) {
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return (uint32_t)(f * 255.0f + 0.5f);
}

// a * b / 255, rounded to nearest, for a and b in 0..255.
inline uint32_t Mul8(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;  // ALWAYS, and values Direct3D would refuse
    }
}

inline uint32_t StencilOp(uint32_t op, uint32_t value, uint32_t ref) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & 0xFF;
    case D3DSTENCILOP_INCRSAT: return value < 255 ? value + 1 : 255;
    case D3DSTENCILOP_DECRSAT: return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~value & 0xFF;
    case D3DSTENCILOP_INCR: return (value + 1) & 0xFF;
    case D3DSTENCILOP_DECR: return (value - 1) & 0xFF;
    default: return value;  // KEEP
    }
}

// The four channel factors of a D3DBLEND value as an ARGB word of bytes
// (alpha in the top byte).
inline uint32_t BlendFactorWord(uint32_t factor, uint32_t src, uint32_t dst, uint32_t blendFactor) {
    constexpr uint32_t ALL = 0x01010101u;
    uint32_t sa = src >> 24, da = dst >> 24;
    switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 0xFFFFFFFFu;
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return ~src;
    case D3DBLEND_SRCALPHA: return sa * ALL;
    case D3DBLEND_INVSRCALPHA: return (255 - sa) * ALL;
    case D3DBLEND_DESTALPHA: return da * ALL;
    case D3DBLEND_INVDESTALPHA: return (255 - da) * ALL;
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return ~dst;
    case D3DBLEND_SRCALPHASAT: return 0xFF000000u | std::min(sa, 255 - da) * 0x010101u;
    case D3DBLEND_BOTHSRCALPHA: return sa * ALL;
    case D3DBLEND_BOTHINVSRCALPHA: return (255 - sa) * ALL;
    case D3DBLEND_BLENDFACTOR: return blendFactor;
    case D3DBLEND_INVBLENDFACTOR: return ~blendFactor;
    default: return 0xFFFFFFFFu;
    }
}

inline uint32_t BlendChannel(uint32_t op, uint32_t s, uint32_t d, uint32_t sf, uint32_t df) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: {
        int v = (int)Mul8(s, sf) - (int)Mul8(d, df);
        return v < 0 ? 0 : (uint32_t)v;
    }
    case D3DBLENDOP_REVSUBTRACT: {
        int v = (int)Mul8(d, df) - (int)Mul8(s, sf);
        return v < 0 ? 0 : (uint32_t)v;
    }
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: {
        uint32_t v = Mul8(s, sf) + Mul8(d, df);
        return v > 255 ? 255 : v;
    }
    }
}

// Blending resolved once per draw: the obsolete BOTH factors set both sides
// from the source factor, and without a separate alpha blend alpha takes
// the colour's factors and operation.
struct BlendSetup {
    uint32_t src, dst, op;                 // colour channels
    uint32_t srcAlpha, dstAlpha, opAlpha;  // alpha channel
    uint32_t blendFactor;
    bool srcAlphaOver;  // SRCALPHA, INVSRCALPHA, adding, on all four channels
};

inline bool IsAddOp(uint32_t op) {
    return op != D3DBLENDOP_SUBTRACT && op != D3DBLENDOP_REVSUBTRACT && op != D3DBLENDOP_MIN &&
           op != D3DBLENDOP_MAX;
}

enum PrimKind : uint8_t { PRIM_TRIANGLE, PRIM_LINE, PRIM_POINT };

// A primitive after clipping and projection. Attribute data (n active
// varyings, premultiplied by 1/w) lives in the draw's float pool at attrBase:
// triangles keep {a0, a1 - a0, a2 - a0} for each, lines {a0, a1 - a0},
// points {a0}.
struct Prim {
    // A triangle's set-up writes every field in place, so it takes the
    // record unset: zeroing it first cost a small triangle a tenth of its
    // set-up. `Prim p = {}` still zeroes.
    struct Unset {};
    Prim() = default;
    explicit Prim(Unset) {}

    PrimKind kind;
    bool ccw;
    int32_t minX, minY, maxX, maxY;  // pixel bounds, inclusive, inside the clip rectangle
    // Triangles: edge functions E_i = A_i * px + B_i * py + C_i over pixel
    // coordinates; vertex i's weight is E_i / area.
    int64_t A[3], B[3], C[3];
    bool topLeft[3];
    float invArea;
    // Screen position of vertex 0 and the deltas to the others (lines: to the end).
    float x0, y0, dx, dy;
    float z0, dz1, dz2;  // depth (with bias) and its deltas
    float q0, dq1, dq2;  // 1/w and deltas
    uint32_t attrBase;
    bool wide;    // triangles: every edge value over the bounds is exact as a double
    bool narrow;  // and fits 32 bits (small triangles)
};

struct TileContext;
typedef void (*WideTriangleFn)(TileContext &tc, const Prim &p, D3d9RasterQuad &quad);

// How the eight-wide path blends: the usual pairs have short forms, the
// rest go through the general one (every factor and operation).
enum WideBlendKind : uint8_t {
    WIDE_BLEND_NONE,
    WIDE_BLEND_OVER,           // SRCALPHA, INVSRCALPHA
    WIDE_BLEND_ADD,            // ONE, ONE
    WIDE_BLEND_MODULATE,       // ZERO, SRCCOLOR or DESTCOLOR, ZERO
    WIDE_BLEND_PREMULTIPLIED,  // ONE, INVSRCALPHA
    WIDE_BLEND_GENERAL,
};

// The eight-wide path's steps after the colour, in the plain path's order:
// fog, alpha test, depth and stencil (before shading when there is no alpha
// test), blending and the write.
struct WideOutput {
    bool fog;           // towards the fog colour by the fog factor
    bool alphaTest;
    bool late;          // depth and stencil after the alpha test
    bool d16;           // 16-bit depth words, else D24S8
    bool zTest;         // depth compared
    bool zWrite;        // and written where the pixel passes
    bool stencil;       // D24S8 stencil test and updates
    WideBlendKind blend;
    uint32_t fogFloat;  // position of the fog factor among the active floats
};

// What the eight-wide path needs of a draw that can take it.
struct WideDraw {
    bool on;          // the draw's states fit the path
    bool depthTest;   // depth or stencil work (the output's d16, zTest, stencil)
    bool blendOver;   // any blending (the output's blend)
    WideOutput out;
    bool cascade;     // colours come from the state's wide colouring (fast.block)
    uint32_t blockCount;                   // for it, the active floats it reads:
    uint8_t blockActive[VARYING_FLOATS];   // their positions among the active floats
    uint32_t blockZeroCount;               // the floats of its varyings it never reads:
    uint8_t blockZero[VARYING_FLOATS];     // their positions in D3d9RasterVaryings
    uint32_t diffuse, specular, tex;  // positions among the active floats of the first of each
    WideTriangleFn draw;              // the variant for the draw's states
};

struct DrawSetup {
    const D3d9RasterState *state;
    const D3d9RasterTarget *target;
    bool isClear;          // a queued clear (clear) rather than primitives
    D3d9RasterClear clear;
    int32_t clipX0, clipY0, clipX1, clipY1;  // pixel rectangle, exclusive ends
    uint32_t activeCount;
    uint8_t active[VARYING_FLOATS];          // indices of the interpolated floats
    uint32_t activeGroups;                   // the groups of four floats in a row they begin with
    uint32_t writeMask;                      // colour bits written
    BlendSetup blend;
    WideDraw wide;
    int tileCols, tileRows;
    float planes[12][5];  // a, b, c, d and a constant: keeps a x + b y + c z + d w + e >= 0
    uint32_t planeCount;
    std::vector<Prim> prims;
    // The primitives' varyings: the first attrUsed floats. The pool keeps
    // its size between draws, so that a draw's floats, all written by the
    // set-up, are not zeroed first (see AttrTake).
    std::vector<float> attrPool;
    uint32_t attrUsed = 0;
    std::vector<std::vector<uint32_t>> bins;
    std::vector<uint32_t> touched;  // tiles whose bins hold primitives, each once
    uint64_t pixelEstimate;
};

struct TileContext {
    const DrawSetup *ds;
    int32_t x0, y0, x1, y1;  // tile rectangle, exclusive ends
    D3d9RasterStats stats;
};

inline uint8_t *Row(void *base, int32_t pitch, int32_t y) {
    return static_cast<uint8_t *>(base) + (ptrdiff_t)pitch * y;
}

// Interpolates the varyings of a triangle's quad at (qx, qy) from its edge
// values e (pixel i, edge k) and shades the covered pixels (mask): the plain
// path, which the wide path takes for blocks it cannot draw.
void ShadeTriangleQuad(TileContext &tc, const Prim &p, D3d9RasterQuad &quad, int32_t qx, int32_t qy,
                       uint32_t mask, const int64_t e[4][3]);

// Chooses the draw's eight-wide variant (ds.wide; its sixteen-wide form
// where the processor has AVX-512), or leaves ds.wide.on
// false when its states need the plain path or the processor lacks AVX2.
void InitWide(DrawSetup &ds);

}  // namespace d3d9raster
