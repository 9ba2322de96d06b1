// Rasteriser of the software Direct3D 9 device: clipping, set-up, binning
// into tiles and the per-pixel pipeline (see d3d9_raster.h).
#include "platform/d3d9/d3d9_raster.h"

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster_internal.h"
#include "platform/d3d9/d3d9_rows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace d3d9raster {

constexpr int SUB_BITS = 8;                 // sub-pixel precision of snapped positions
constexpr float SUB_SCALE = 256.0f;
constexpr int TILE_SHIFT = 6;               // 64 x 64 pixel tiles
constexpr int TILE_SIZE = 1 << TILE_SHIFT;
constexpr float GUARD_BAND = 8192.0f;       // pixels beyond the viewport kept unclipped
constexpr float SCREEN_LIMIT = 1048576.0f;  // primitives reaching beyond are dropped
constexpr float W_CLIP = 1e-6f;             // least w kept by clipping
constexpr uint32_t MAX_THREADS = 16;
constexpr uint32_t INLINE_PIXELS = 8192;    // draws smaller than this run on the caller only
constexpr uint32_t SETUP_CHUNK_MIN = 1024;  // least primitives a set-up chunk is given

// A snapped coordinate (1/256 pixel) to the pixels at or after it, or at
// or before it: an arithmetic shift floors, with no branch on the sign.
inline int64_t SnapCeil(int64_t a) { return -((-a) >> SUB_BITS); }
inline int64_t SnapFloor(int64_t a) { return a >> SUB_BITS; }

void ResolveBlendPair(uint32_t src, uint32_t dst, uint32_t *outSrc, uint32_t *outDst) {
    *outSrc = src;
    *outDst = src == D3DBLEND_BOTHSRCALPHA      ? (uint32_t)D3DBLEND_INVSRCALPHA
              : src == D3DBLEND_BOTHINVSRCALPHA ? (uint32_t)D3DBLEND_SRCALPHA
                                                : dst;
}

BlendSetup ResolveBlend(const D3d9RasterState &st) {
    BlendSetup b;
    ResolveBlendPair(st.srcBlend, st.destBlend, &b.src, &b.dst);
    b.op = st.blendOp;
    if (st.separateAlphaBlend) {
        ResolveBlendPair(st.srcBlendAlpha, st.destBlendAlpha, &b.srcAlpha, &b.dstAlpha);
        b.opAlpha = st.blendOpAlpha;
    } else {
        b.srcAlpha = b.src;
        b.dstAlpha = b.dst;
        b.opAlpha = b.op;
    }
    b.blendFactor = st.blendFactor;
    b.srcAlphaOver = b.src == D3DBLEND_SRCALPHA && b.dst == D3DBLEND_INVSRCALPHA && b.srcAlpha == b.src &&
                     b.dstAlpha == b.dst && b.op == b.opAlpha && IsAddOp(b.op);
    return b;
}

// The four bytes of an ARGB word in the 16-bit lanes of a 64-bit word, and back.
inline uint64_t SpreadLanes(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
inline uint32_t PackLanes(uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (uint32_t)(x | x >> 16);
}

// Mul8 of each lane by f (0..255): lanes never exceed 16 bits, so the four
// products round exactly as Mul8 does one at a time.
inline uint64_t Mul8Lanes(uint64_t lanes, uint32_t f) {
    constexpr uint64_t HALF = 0x0080008000800080ull, LOW = 0x00FF00FF00FF00FFull;
    uint64_t t = lanes * f + HALF;
    return ((t + ((t >> 8) & LOW)) >> 8) & LOW;
}

// Blend of srcAlphaOver: each channel min(255, Mul8(s, sa) + Mul8(d, 255 - sa)).
inline uint32_t BlendSrcAlphaOver(uint32_t src, uint32_t dst) {
    constexpr uint64_t LOW = 0x00FF00FF00FF00FFull, CARRY = 0x0100010001000100ull;
    uint32_t sa = src >> 24;
    uint64_t sum = Mul8Lanes(SpreadLanes(src), sa) + Mul8Lanes(SpreadLanes(dst), 255 - sa);
    uint64_t over = (sum & CARRY) >> 8;  // 1 in each lane above 255
    return PackLanes((sum | over * 0xFF) & LOW);
}

uint32_t Blend(const BlendSetup &b, uint32_t src, uint32_t dst) {
    if (b.srcAlphaOver)
        return BlendSrcAlphaOver(src, dst);
    uint32_t sf = BlendFactorWord(b.src, src, dst, b.blendFactor);
    uint32_t df = BlendFactorWord(b.dst, src, dst, b.blendFactor);
    if (b.srcAlpha != b.src || b.dstAlpha != b.dst) {
        sf = (sf & 0x00FFFFFF) | (BlendFactorWord(b.srcAlpha, src, dst, b.blendFactor) & 0xFF000000);
        df = (df & 0x00FFFFFF) | (BlendFactorWord(b.dstAlpha, src, dst, b.blendFactor) & 0xFF000000);
    }
    uint32_t out = 0;
    if (b.op == b.opAlpha && IsAddOp(b.op)) {
        // The usual case: one adding operation for all four channels.
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t v = Mul8((src >> shift) & 0xFF, (sf >> shift) & 0xFF) +
                         Mul8((dst >> shift) & 0xFF, (df >> shift) & 0xFF);
            out |= (v > 255 ? 255 : v) << shift;
        }
        return out;
    }
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t op = shift == 24 ? b.opAlpha : b.op;
        out |= BlendChannel(op, (src >> shift) & 0xFF, (dst >> shift) & 0xFF, (sf >> shift) & 0xFF,
                            (df >> shift) & 0xFF)
               << shift;
    }
    return out;
}

uint32_t WriteMaskBits(uint32_t mask) {
    uint32_t bits = 0;
    if (mask & 1) bits |= 0x00FF0000;
    if (mask & 2) bits |= 0x0000FF00;
    if (mask & 4) bits |= 0x000000FF;
    if (mask & 8) bits |= 0xFF000000;
    return bits;
}

// --- Set-up primitives ---------------------------------------------------------

struct ScreenVertex {
    float x, y, z, q;     // screen position, viewport depth, 1/w
    const float *attr;    // the vertex's varyings (not premultiplied)
};

struct ClipVertex {
    float pos[4];
    float attr[VARYING_FLOATS];
};

// n floats of the draw's varyings pool for a primitive; their position
// in *base. The floats keep what an earlier draw left: the caller writes
// every one.
__attribute__((always_inline)) inline float *AttrTake(DrawSetup &ds, uint32_t n, uint32_t *base) {
    *base = ds.attrUsed;
    if (ds.attrPool.size() < (size_t)ds.attrUsed + n)
        ds.attrPool.resize(std::max<size_t>((size_t)ds.attrUsed + n, 2 * ds.attrPool.size()));
    ds.attrUsed += n;
    return ds.attrPool.data() + *base;
}

// Bins primitive `index` of ds.prims, of pixel bounds [x0, x1] x [y0, y1]
// (inclusive), into the tiles they touch.
__attribute__((always_inline)) inline void BinPrimAt(DrawSetup &ds, uint32_t index, int32_t x0, int32_t y0,
                                                     int32_t x1, int32_t y1) {
    const int tx0 = x0 >> TILE_SHIFT, tx1 = x1 >> TILE_SHIFT;
    const int ty0 = y0 >> TILE_SHIFT, ty1 = y1 >> TILE_SHIFT;
    ds.pixelEstimate += (uint64_t)(x1 - x0 + 1) * (uint64_t)(y1 - y0 + 1);
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            const uint32_t tile = (uint32_t)(ty * ds.tileCols + tx);
            std::vector<uint32_t> &bin = ds.bins[tile];
            if (bin.empty())
                ds.touched.push_back(tile);
            bin.push_back(index);
        }
    }
}

// Bins the last primitive of ds.prims into the tiles its bounds touch.
void BinLastPrim(DrawSetup &ds) {
    const uint32_t index = (uint32_t)ds.prims.size() - 1;
    const Prim &p = ds.prims[index];
    BinPrimAt(ds, index, p.minX, p.minY, p.maxX, p.maxY);
}

void BinPrim(DrawSetup &ds, const Prim &p) {
    ds.prims.push_back(p);
    BinLastPrim(ds);
}

// std::llround of a value within +-2^62, without the library call: the
// truncation, then a step away from zero when the rest is a half or more
// (the rest is exact in a double).
inline int64_t RoundHalfAway(double d) {
    int64_t t = (int64_t)d;
    double rest = d - (double)t;
    return t + (rest >= 0.5) - (rest <= -0.5);
}

inline bool OnScreen(const ScreenVertex &v) {
    return std::fabs(v.x) <= SCREEN_LIMIT && std::fabs(v.y) <= SCREEN_LIMIT && std::isfinite(v.z) &&
           std::isfinite(v.q);
}

// Whether all three vertices are OnScreen, and if so their positions
// snapped to 1/256 of a pixel: RoundHalfAway((double)x * SUB_SCALE) of
// each coordinate. Within SCREEN_LIMIT the product is exact in a float too
// (a power of two, below 2^29), and so are its truncation to 32 bits and
// the rest, so the four-wide form gives the same integers.
inline bool SnapOnScreen(const ScreenVertex *v, int64_t X[3], int64_t Y[3]) {
#ifdef __SSE2__
    // Each vertex's x, y, z, q in one load.
    const __m128 p0 = _mm_loadu_ps(&v[0].x), p1 = _mm_loadu_ps(&v[1].x), p2 = _mm_loadu_ps(&v[2].x);
    // OnScreen of the three at once: |x| and |y| within the limit, |z| and
    // |q| within the greatest float (so finite); NaN fails every compare.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_setr_ps(SCREEN_LIMIT, SCREEN_LIMIT, FLT_MAX, FLT_MAX);
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_and_ps(p0, magnitude), limit),
                                                _mm_cmple_ps(_mm_and_ps(p1, magnitude), limit)),
                                     _mm_cmple_ps(_mm_and_ps(p2, magnitude), limit));
    if (_mm_movemask_ps(inside) != 0xF)
        return false;
    const __m128 scale = _mm_set1_ps(SUB_SCALE);
    // x and y of two vertices joined.
    const __m128 f01 = _mm_mul_ps(_mm_movelh_ps(p0, p1), scale);
    const __m128 f2 = _mm_mul_ps(_mm_movelh_ps(p2, _mm_setzero_ps()), scale);
    const __m128i t01 = _mm_cvttps_epi32(f01), t2 = _mm_cvttps_epi32(f2);
    const __m128 r01 = _mm_sub_ps(f01, _mm_cvtepi32_ps(t01)), r2 = _mm_sub_ps(f2, _mm_cvtepi32_ps(t2));
    const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f);
    // A compare's true lanes are -1: subtracting steps up, adding steps down.
    const __m128i s01 = _mm_add_epi32(_mm_sub_epi32(t01, _mm_castps_si128(_mm_cmpge_ps(r01, half))),
                                      _mm_castps_si128(_mm_cmple_ps(r01, minusHalf)));
    const __m128i s2 = _mm_add_epi32(_mm_sub_epi32(t2, _mm_castps_si128(_mm_cmpge_ps(r2, half))),
                                     _mm_castps_si128(_mm_cmple_ps(r2, minusHalf)));
    alignas(16) int32_t snapped[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(snapped), s01);
    _mm_store_si128(reinterpret_cast<__m128i *>(snapped + 4), s2);
    for (int i = 0; i < 3; ++i) {
        X[i] = snapped[2 * i];
        Y[i] = snapped[2 * i + 1];
    }
#else
    if (!OnScreen(v[0]) || !OnScreen(v[1]) || !OnScreen(v[2]))
        return false;
    for (int i = 0; i < 3; ++i) {
        X[i] = RoundHalfAway((double)v[i].x * SUB_SCALE);
        Y[i] = RoundHalfAway((double)v[i].y * SUB_SCALE);
    }
#endif
    return true;
}

// The triangle's premultiplied varyings {a0, a1 - a0, a2 - a0} of each
// active float into out; flat: colours from in0 (see SetupTriangle).
inline void SetupAttributes(const DrawSetup &ds, const ScreenVertex *v, const float *in0, bool flat, float *out) {
    uint32_t k = 0;
    const uint32_t count = ds.activeCount;
#ifdef __SSE2__
    // Four floats of a group at once (the colours and texture sets are
    // groups of four, each float through the same operations), their
    // three values interleaved in registers and stored four at a time.
    const __m128 q0 = _mm_set1_ps(v[0].q), q1 = _mm_set1_ps(v[1].q), q2 = _mm_set1_ps(v[2].q);
    const uint32_t groups = ds.activeGroups;
    for (uint32_t g = 0; g < groups; ++g, k += 4) {
        const uint32_t f = ds.active[k];
        const bool flatColour = flat && f < 8;
        const __m128 a0 = _mm_mul_ps(_mm_loadu_ps((flatColour ? in0 : v[0].attr) + f), q0);
        const __m128 a1 = _mm_mul_ps(_mm_loadu_ps((flatColour ? in0 : v[1].attr) + f), q1);
        const __m128 a2 = _mm_mul_ps(_mm_loadu_ps((flatColour ? in0 : v[2].attr) + f), q2);
        // a: the values at vertex 0, b and c: the deltas to the others;
        // out is a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
        const __m128 a = a0, b = _mm_sub_ps(a1, a0), c = _mm_sub_ps(a2, a0);
        const __m128 abLow = _mm_unpacklo_ps(a, b), abHigh = _mm_unpackhi_ps(a, b);
        const __m128 c0a1 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 0, 0));
        const __m128 b1c1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 c2a3 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 2, 2));
        const __m128 b3c3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 3, 3, 3));
        float *const o = out + 3 * k;
        _mm_storeu_ps(o, _mm_shuffle_ps(abLow, c0a1, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(o + 4, _mm_shuffle_ps(b1c1, abHigh, _MM_SHUFFLE(1, 0, 2, 0)));
        _mm_storeu_ps(o + 8, _mm_shuffle_ps(c2a3, b3c3, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
    for (; k < count; ++k) {
        uint32_t f = ds.active[k];
        bool flatColour = flat && f < 8;
        float a0 = (flatColour ? in0[f] : v[0].attr[f]) * v[0].q;
        float a1 = (flatColour ? in0[f] : v[1].attr[f]) * v[1].q;
        float a2 = (flatColour ? in0[f] : v[2].attr[f]) * v[2].q;
        out[3 * k] = a0;
        out[3 * k + 1] = a1 - a0;
        out[3 * k + 2] = a2 - a0;
    }
}

void SetupTriangle(DrawSetup &ds, const ScreenVertex *in, D3d9RasterStats &stats) {
    const D3d9RasterState &st = *ds.state;
    int64_t X[3], Y[3];
    if (!SnapOnScreen(in, X, Y))
        return;
    ScreenVertex v[3] = {in[0], in[1], in[2]};
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0)
        return;
    bool ccw = area < 0;  // y runs down: a positive area is clockwise on the screen
    if ((st.cullMode == D3DCULL_CW && !ccw) || (st.cullMode == D3DCULL_CCW && ccw))
        return;
    if (ccw) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    // Pixel bounds: pixel p is sampled at p * 256 in snapped units.
    const int64_t xMin = std::min({X[0], X[1], X[2]}), xMax = std::max({X[0], X[1], X[2]});
    const int64_t yMin = std::min({Y[0], Y[1], Y[2]}), yMax = std::max({Y[0], Y[1], Y[2]});
    int64_t bx0 = SnapCeil(xMin), bx1 = SnapFloor(xMax);
    int64_t by0 = SnapCeil(yMin), by1 = SnapFloor(yMax);
    bx0 = std::max<int64_t>(bx0, ds.clipX0);
    by0 = std::max<int64_t>(by0, ds.clipY0);
    bx1 = std::min<int64_t>(bx1, ds.clipX1 - 1);
    by1 = std::min<int64_t>(by1, ds.clipY1 - 1);
    if (bx0 > bx1 || by0 > by1)
        return;

    // Written in its place: a copy would read the fields back as whole
    // vectors just after they were stored one by one.
    Prim &p = ds.prims.emplace_back(Prim::Unset{});
    p.kind = PRIM_TRIANGLE;
    p.ccw = ccw;
    p.minX = (int32_t)bx0;
    p.minY = (int32_t)by0;
    p.maxX = (int32_t)bx1;
    p.maxY = (int32_t)by1;
    // Edge i runs from vertex i + 1 to vertex i + 2.
    auto edge = [&](int i, int a, int b) __attribute__((always_inline)) {
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        p.A[i] = -dy << SUB_BITS;
        p.B[i] = dx << SUB_BITS;
        p.C[i] = dy * X[a] - dx * Y[a];
        p.topLeft[i] = dy < 0 || (dy == 0 && dx > 0);
    };
    edge(0, 1, 2);
    edge(1, 2, 0);
    edge(2, 0, 1);
    p.invArea = (float)(1.0 / (double)area);
    // The wide path steps edge values in doubles: exact while they stay
    // well below 2^53 over the bounds (and the blocks' overhang).
    //
    // A small triangle near the screen needs no sums to know: an edge value
    // at pixel (px, py) is dx (256 py - Ya) - dy (256 px - Xa) for the
    // edge's deltas and a vertex a, and over the bounds with the overhang
    // (pixels bx0 - 2 .. bx1 + 4 and by0 - 2 .. by1 + 2) each factor stays
    // within the triangle's extent in snapped units (plus 1024). With the
    // extents below 2^14 (64 pixels) and the vertices within 2^24 (65536
    // pixels), every value is below 2^30 and the sums of the test below
    // below 2^42: both tests pass, and are skipped.
    constexpr int64_t SMALL_EXTENT = (int64_t)1 << 14, NEAR = (int64_t)1 << 24;
    if (xMax - xMin < SMALL_EXTENT && yMax - yMin < SMALL_EXTENT && xMin > -NEAR && xMax < NEAR &&
        yMin > -NEAR && yMax < NEAR) {
        p.wide = true;
        p.narrow = true;
    } else {
        double ax = std::max(std::fabs((double)bx0), std::fabs((double)bx1)) + 8.0;
        double ay = std::max(std::fabs((double)by0), std::fabs((double)by1)) + 8.0;
        bool exact = true;
        for (int i = 0; i < 3; ++i)
            exact &= std::fabs((double)p.A[i]) * ax + std::fabs((double)p.B[i]) * ay + std::fabs((double)p.C[i]) <
                     4503599627370496.0;  // 2^52
        p.wide = exact;
        // Edge values are linear: their extremes over the bounds (with the
        // blocks' overhang) lie at the corners.
        const int64_t cx = bx0 - 2, cy = by0 - 2, w = bx1 + 6 - bx0, h = by1 + 4 - by0;
        bool narrow = exact;
        for (int i = 0; i < 3 && narrow; ++i) {
            const int64_t e00 = p.A[i] * cx + p.B[i] * cy + p.C[i], e10 = e00 + p.A[i] * w;
            for (int64_t e : {e00, e10, e00 + p.B[i] * h, e10 + p.B[i] * h})
                narrow &= e < (int64_t)1 << 30 && e > -((int64_t)1 << 30);
        }
        p.narrow = narrow;
    }
    p.x0 = v[0].x;
    p.y0 = v[0].y;
    p.dx = p.dy = 0.0f;

    float dz1 = v[1].z - v[0].z, dz2 = v[2].z - v[0].z;
    float bias = st.depthBias;
    if (st.slopeScaleDepthBias != 0.0f) {
        // Weights per pixel step: d(E_i / area)/dx = A_i / area.
        double inv = 1.0 / (double)area;
        double dzdx = ((double)p.A[1] * dz1 + (double)p.A[2] * dz2) * inv;
        double dzdy = ((double)p.B[1] * dz1 + (double)p.B[2] * dz2) * inv;
        bias += st.slopeScaleDepthBias * (float)std::max(std::fabs(dzdx), std::fabs(dzdy));
    }
    p.z0 = v[0].z + bias;
    p.dz1 = dz1;
    p.dz2 = dz2;
    p.q0 = v[0].q;
    p.dq1 = v[1].q - v[0].q;
    p.dq2 = v[2].q - v[0].q;

    float *const attr = AttrTake(ds, 3 * ds.activeCount, &p.attrBase);
    // Flat shading takes both colours from the first vertex; the first
    // vertex is in[0] whichever order the winding fix left.
    SetupAttributes(ds, v, in[0].attr, st.shadeMode == D3DSHADE_FLAT, attr);
    ++stats.primitivesDrawn;
    BinPrimAt(ds, (uint32_t)(&p - ds.prims.data()), (int32_t)bx0, (int32_t)by0, (int32_t)bx1, (int32_t)by1);
}

// flat: the colours of a flat-shaded line (those of its first vertex, or of
// the triangle's first vertex for a wireframe edge); null takes a's.
void SetupLine(DrawSetup &ds, const ScreenVertex &a, const ScreenVertex &b, D3d9RasterStats &stats,
               const float *flat = nullptr) {
    if (!OnScreen(a) || !OnScreen(b))
        return;
    float dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0.0f && dy == 0.0f)
        return;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    // Range of the major axis (see the header); the minor axis spans the
    // rounded positions at the ends.
    float s0 = xMajor ? a.x : a.y, s1 = xMajor ? b.x : b.y;
    int64_t first, last;
    if (s1 > s0) {
        first = (int64_t)std::floor(s0 - 0.5f) + 1;
        last = (int64_t)std::ceil(s1 - 0.5f) - 1;
    } else {
        first = (int64_t)std::floor(s1 + 0.5f) + 1;
        last = (int64_t)std::ceil(s0 + 0.5f) - 1;
    }
    float m0 = xMajor ? a.y : a.x, m1 = xMajor ? b.y : b.x;
    // One more each side: the first and last columns lie up to half a pixel
    // beyond the ends.
    int64_t mLo = (int64_t)std::floor(std::min(m0, m1) + 0.5f) - 1;
    int64_t mHi = (int64_t)std::floor(std::max(m0, m1) + 0.5f) + 1;
    int64_t bx0 = xMajor ? first : mLo, bx1 = xMajor ? last : mHi;
    int64_t by0 = xMajor ? mLo : first, by1 = xMajor ? mHi : last;
    bx0 = std::max<int64_t>(bx0, ds.clipX0);
    by0 = std::max<int64_t>(by0, ds.clipY0);
    bx1 = std::min<int64_t>(bx1, ds.clipX1 - 1);
    by1 = std::min<int64_t>(by1, ds.clipY1 - 1);
    if (bx0 > bx1 || by0 > by1)
        return;
    Prim p = {};
    p.kind = PRIM_LINE;
    p.minX = (int32_t)bx0;
    p.minY = (int32_t)by0;
    p.maxX = (int32_t)bx1;
    p.maxY = (int32_t)by1;
    p.x0 = a.x;
    p.y0 = a.y;
    p.dx = dx;
    p.dy = dy;
    p.z0 = a.z + ds.state->depthBias;
    p.dz1 = b.z - a.z;
    p.q0 = a.q;
    p.dq1 = b.q - a.q;
    p.topLeft[0] = xMajor;
    float *const out = AttrTake(ds, 2 * ds.activeCount, &p.attrBase);
    if (ds.state->shadeMode != D3DSHADE_FLAT)
        flat = nullptr;
    else if (!flat)
        flat = a.attr;
    for (uint32_t k = 0; k < ds.activeCount; ++k) {
        uint32_t f = ds.active[k];
        float a0 = (flat && f < 8 ? flat[f] : a.attr[f]) * a.q;
        float a1 = (flat && f < 8 ? flat[f] : b.attr[f]) * b.q;
        out[2 * k] = a0;
        out[2 * k + 1] = a1 - a0;
    }
    ++stats.primitivesDrawn;
    BinPrim(ds, p);
}

void SetupPoint(DrawSetup &ds, const ScreenVertex &a, D3d9RasterStats &stats) {
    if (!OnScreen(a))
        return;
    int64_t px = (int64_t)std::ceil(a.x - 0.5f), py = (int64_t)std::ceil(a.y - 0.5f);
    if (px < ds.clipX0 || px >= ds.clipX1 || py < ds.clipY0 || py >= ds.clipY1)
        return;
    Prim p = {};
    p.kind = PRIM_POINT;
    p.minX = p.maxX = (int32_t)px;
    p.minY = p.maxY = (int32_t)py;
    p.z0 = a.z + ds.state->depthBias;
    p.q0 = 1.0f;
    float *const out = AttrTake(ds, ds.activeCount, &p.attrBase);
    for (uint32_t k = 0; k < ds.activeCount; ++k)
        out[k] = a.attr[ds.active[k]];
    ++stats.primitivesDrawn;
    BinPrim(ds, p);
}

// --- Clipping and projection ---------------------------------------------------

inline float PlaneDist(const float *plane, const float *pos) {
    return plane[0] * pos[0] + plane[1] * pos[1] + plane[2] * pos[2] + plane[3] * pos[3] + plane[4];
}

// Point on the edge from the inside vertex `in` to the outside vertex `out`.
// Always interpolating from the inside end makes a shared edge give the same
// point in both triangles.
void ClipLerp(const DrawSetup &ds, const ClipVertex &in, const ClipVertex &out, float dIn,
              float dOut, ClipVertex *res) {
    float t = dIn / (dIn - dOut);
    for (int i = 0; i < 4; ++i)
        res->pos[i] = in.pos[i] + t * (out.pos[i] - in.pos[i]);
    for (uint32_t k = 0; k < ds.activeCount; ++k) {
        uint32_t f = ds.active[k];
        res->attr[f] = in.attr[f] + t * (out.attr[f] - in.attr[f]);
    }
}

ScreenVertex Project(const DrawSetup &ds, const float *pos, const float *attr) {
    const D3d9RasterState &st = *ds.state;
    ScreenVertex s;
    float q = 1.0f / pos[3];
    s.x = (float)st.viewportX + (1.0f + pos[0] * q) * ((float)st.viewportWidth * 0.5f);
    s.y = (float)st.viewportY + (1.0f - pos[1] * q) * ((float)st.viewportHeight * 0.5f);
    s.z = st.minZ + pos[2] * q * (st.maxZ - st.minZ);
    s.q = q;
    s.attr = attr;
    return s;
}

// Out-code bit per clip plane.
uint32_t OutCode(const DrawSetup &ds, const float *pos) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < ds.planeCount; ++i) {
        if (!(PlaneDist(ds.planes[i], pos) >= 0.0f))
            code |= 1u << i;
    }
    return code;
}

void EmitTriangle(DrawSetup &ds, const ScreenVertex *sv, D3d9RasterStats &stats) {
    uint32_t fill = ds.state->fillMode;
    if (fill == D3DFILL_SOLID || (fill != D3DFILL_WIREFRAME && fill != D3DFILL_POINT)) {
        SetupTriangle(ds, sv, stats);
        return;
    }
    // Wireframe and point fill still cull by winding. A triangle without
    // area has none: it is culled when culling is on, and otherwise drawn,
    // so that a triangle with a repeated vertex draws one line.
    float area = (sv[1].x - sv[0].x) * (sv[2].y - sv[0].y) - (sv[2].x - sv[0].x) * (sv[1].y - sv[0].y);
    bool ccw = area < 0.0f;
    uint32_t cull = ds.state->cullMode;
    if ((area == 0.0f && cull != D3DCULL_NONE) || (cull == D3DCULL_CW && !ccw) || (cull == D3DCULL_CCW && ccw))
        return;
    // Flat-shaded edges all take the triangle's first vertex colours.
    for (int i = 0; i < 3; ++i) {
        if (fill == D3DFILL_WIREFRAME)
            SetupLine(ds, sv[i], sv[(i + 1) % 3], stats, sv[0].attr);
        else
            SetupPoint(ds, sv[i], stats);
    }
}

void ClipLine(DrawSetup &ds, const D3d9RasterVertex &a, const D3d9RasterVertex &b, D3d9RasterStats &stats,
              const float *flat = nullptr);

// Wireframe and point fill of a triangle that clipping cuts: the winding
// (for culling) is the clipped polygon's, but only the triangle's own edges,
// clipped, and its own vertices that survive are drawn, not the edges and
// corners clipping made nor the polygon's inner fan edges.
void ClipTriangleOutline(DrawSetup &ds, const D3d9RasterVertex *const *tri, const ScreenVertex *sv, int count,
                         D3d9RasterStats &stats) {
    double area = 0.0;
    for (int i = 0; i < count; ++i) {
        const ScreenVertex &a = sv[i], &b = sv[(i + 1) % count];
        area += (double)a.x * b.y - (double)b.x * a.y;
    }
    bool ccw = area < 0.0;
    uint32_t cull = ds.state->cullMode;
    if ((area == 0.0 && cull != D3DCULL_NONE) || (cull == D3DCULL_CW && !ccw) || (cull == D3DCULL_CCW && ccw))
        return;
    for (int i = 0; i < 3; ++i) {
        if (ds.state->fillMode == D3DFILL_WIREFRAME) {
            ClipLine(ds, *tri[i], *tri[(i + 1) % 3], stats, VaryFloats(tri[0]->v));
        } else if (!OutCode(ds, tri[i]->pos)) {
            SetupPoint(ds, Project(ds, tri[i]->pos, VaryFloats(tri[i]->v)), stats);
        }
    }
}

void ClipTriangle(DrawSetup &ds, const D3d9RasterVertex *const *tri, D3d9RasterStats &stats) {
    uint32_t c0 = OutCode(ds, tri[0]->pos), c1 = OutCode(ds, tri[1]->pos), c2 = OutCode(ds, tri[2]->pos);
    if (c0 & c1 & c2)
        return;
    if (!(c0 | c1 | c2)) {
        ScreenVertex sv[3];
        for (int i = 0; i < 3; ++i)
            sv[i] = Project(ds, tri[i]->pos, VaryFloats(tri[i]->v));
        EmitTriangle(ds, sv, stats);
        return;
    }
    // Sutherland-Hodgman over the planes the triangle crosses. 3 + 12 vertices at most.
    ClipVertex buf[2][16];
    int count = 3;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(buf[0][i].pos, tri[i]->pos, sizeof(buf[0][i].pos));
        std::memcpy(buf[0][i].attr, VaryFloats(tri[i]->v), sizeof(buf[0][i].attr));
    }
    int cur = 0;
    uint32_t crossing = c0 | c1 | c2;
    for (uint32_t pl = 0; pl < ds.planeCount && count >= 3; ++pl) {
        if (!(crossing & (1u << pl)))
            continue;
        const float *plane = ds.planes[pl];
        ClipVertex *src = buf[cur], *dst = buf[cur ^ 1];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex &a = src[i], &b = src[(i + 1) % count];
            float da = PlaneDist(plane, a.pos), db = PlaneDist(plane, b.pos);
            bool ina = da >= 0.0f, inb = db >= 0.0f;
            if (ina)
                dst[n++] = a;
            if (ina != inb) {
                if (ina)
                    ClipLerp(ds, a, b, da, db, &dst[n++]);
                else
                    ClipLerp(ds, b, a, db, da, &dst[n++]);
            }
        }
        count = n;
        cur ^= 1;
    }
    if (count < 3)
        return;
    ClipVertex *poly = buf[cur];
    // Flat shading takes the colours of the triangle's first vertex, which
    // clipping may have cut away: give them to every vertex of the polygon.
    if (ds.state->shadeMode == D3DSHADE_FLAT) {
        for (int i = 0; i < count; ++i)
            std::memcpy(poly[i].attr, VaryFloats(tri[0]->v), 8 * sizeof(float));
    }
    ScreenVertex sv[16];
    for (int i = 0; i < count; ++i)
        sv[i] = Project(ds, poly[i].pos, poly[i].attr);
    if (ds.state->fillMode == D3DFILL_WIREFRAME || ds.state->fillMode == D3DFILL_POINT) {
        ClipTriangleOutline(ds, tri, sv, count, stats);
        return;
    }
    for (int i = 1; i + 1 < count; ++i) {
        ScreenVertex t[3] = {sv[0], sv[i], sv[i + 1]};
        EmitTriangle(ds, t, stats);
    }
}

// flat: the colours a flat-shaded line takes; null: a's.
void ClipLine(DrawSetup &ds, const D3d9RasterVertex &a, const D3d9RasterVertex &b, D3d9RasterStats &stats,
              const float *flat) {
    uint32_t ca = OutCode(ds, a.pos), cb = OutCode(ds, b.pos);
    if (ca & cb)
        return;
    float t0 = 0.0f, t1 = 1.0f;
    for (uint32_t pl = 0; pl < ds.planeCount; ++pl) {
        if (!((ca | cb) & (1u << pl)))
            continue;
        float da = PlaneDist(ds.planes[pl], a.pos), db = PlaneDist(ds.planes[pl], b.pos);
        float t = da / (da - db);
        if (da < 0.0f)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 >= t1)
        return;
    ClipVertex e[2];
    const float *aa = VaryFloats(a.v), *ba = VaryFloats(b.v);
    float ts[2] = {t0, t1};
    for (int k = 0; k < 2; ++k) {
        float t = ts[k];
        for (int i = 0; i < 4; ++i)
            e[k].pos[i] = t == 0.0f ? a.pos[i] : t == 1.0f ? b.pos[i] : a.pos[i] + t * (b.pos[i] - a.pos[i]);
        for (uint32_t j = 0; j < ds.activeCount; ++j) {
            uint32_t f = ds.active[j];
            e[k].attr[f] = t == 0.0f ? aa[f] : t == 1.0f ? ba[f] : aa[f] + t * (ba[f] - aa[f]);
        }
    }
    ScreenVertex sa = Project(ds, e[0].pos, e[0].attr), sb = Project(ds, e[1].pos, e[1].attr);
    SetupLine(ds, sa, sb, stats, flat ? flat : aa);  // flat colours survive clipping
}

// Pre-transformed vertices are not clipped: primitives reaching further than
// SCREEN_LIMIT off the screen, or with non-finite positions, are dropped.
bool ScreenVertexOf(const D3d9RasterVertex &v, ScreenVertex *out) {
    // The four floats as one store: the triangle's set-up reads them as
    // vectors, which waits on four separate stores.
    static_assert(offsetof(ScreenVertex, q) == 3 * sizeof(float), "x, y, z, q follow each other");
    std::memcpy(&out->x, v.pos, 4 * sizeof(float));
    out->attr = VaryFloats(v.v);
    return OnScreen(*out);
}

void AddTriangle(DrawSetup &ds, bool pretransformed, const D3d9RasterVertex *const *tri,
                 D3d9RasterStats &stats) {
    if (!pretransformed) {
        ClipTriangle(ds, tri, stats);
        return;
    }
    ScreenVertex sv[3];
    for (int i = 0; i < 3; ++i) {
        if (!ScreenVertexOf(*tri[i], &sv[i]))
            return;
    }
    EmitTriangle(ds, sv, stats);
}

void AddLine(DrawSetup &ds, bool pretransformed, const D3d9RasterVertex &a, const D3d9RasterVertex &b,
             D3d9RasterStats &stats) {
    if (!pretransformed) {
        ClipLine(ds, a, b, stats);
        return;
    }
    ScreenVertex sa, sb;
    if (ScreenVertexOf(a, &sa) && ScreenVertexOf(b, &sb))
        SetupLine(ds, sa, sb, stats);
}

void AddPoint(DrawSetup &ds, bool pretransformed, const D3d9RasterVertex &a, D3d9RasterStats &stats) {
    ScreenVertex s;
    if (pretransformed) {
        if (ScreenVertexOf(a, &s))
            SetupPoint(ds, s, stats);
        return;
    }
    if (OutCode(ds, a.pos))
        return;
    SetupPoint(ds, Project(ds, a.pos, VaryFloats(a.v)), stats);
}

// --- Pixels ------------------------------------------------------------------------

// Depth and stencil test of one pixel with their updates; true when the
// pixel goes on.
bool DepthStencil(const D3d9RasterState &st, const D3d9RasterTarget &tg, bool ccw, int32_t x, int32_t y,
                  float z) {
    if (!tg.depth || (!st.zEnable && !st.stencilEnable))
        return true;  // nothing to test or write
    if (!(z > 0.0f))
        z = 0.0f;
    if (z > 1.0f)
        z = 1.0f;
    if (tg.depthFormat == D3D9_RASTER_DEPTH_D16) {
        uint16_t *d = reinterpret_cast<uint16_t *>(Row(tg.depth, tg.depthPitch, y)) + x;
        if (!st.zEnable)
            return true;
        uint32_t zq = (uint32_t)((double)z * 65535.0 + 0.5);
        if (!Compare(st.zFunc, zq, *d))
            return false;
        if (st.zWriteEnable)
            *d = (uint16_t)zq;
        return true;
    }
    if (tg.depthFormat != D3D9_RASTER_DEPTH_D24S8)
        return true;
    uint32_t *d = reinterpret_cast<uint32_t *>(Row(tg.depth, tg.depthPitch, y)) + x;
    uint32_t word = *d;
    uint32_t zq = (uint32_t)((double)z * 16777215.0 + 0.5);
    bool zPass = !st.zEnable || Compare(st.zFunc, zq, word >> 8);
    if (!st.stencilEnable) {
        if (zPass && st.zEnable && st.zWriteEnable)
            *d = (zq << 8) | (word & 0xFF);
        return zPass;
    }
    const D3d9RasterStencilOps &ops = st.twoSidedStencil && ccw ? st.stencilCcw : st.stencil;
    uint32_t stencil = word & 0xFF;
    bool sPass = Compare(ops.func, st.stencilRef & st.stencilMask & 0xFF, stencil & st.stencilMask);
    uint32_t op = !sPass ? ops.failOp : !zPass ? ops.zfailOp : ops.passOp;
    uint32_t ns = StencilOp(op, stencil, st.stencilRef);
    ns = (stencil & ~st.stencilWriteMask) | (ns & st.stencilWriteMask);
    uint32_t nw = (word & ~0xFFu) | (ns & 0xFF);
    bool pass = sPass && zPass;
    if (pass && st.zEnable && st.zWriteEnable)
        nw = (zq << 8) | (nw & 0xFF);
    *d = nw;
    return pass;
}

// Fog, alpha test, (late depth-stencil) and blending of one shaded pixel.
void WritePixel(TileContext &tc, bool ccw, int32_t x, int32_t y, uint32_t argb, float fog, float z,
                bool late) {
    const DrawSetup &ds = *tc.ds;
    const D3d9RasterState &st = *ds.state;
    const D3d9RasterTarget &tg = *ds.target;
    if (st.fogEnable) {
        uint32_t f = ToByte(fog), nf = 255 - f, out = argb & 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t c = (argb >> shift) & 0xFF, g = (st.fogColor >> shift) & 0xFF;
            out |= ((c * f + g * nf + 127) / 255) << shift;
        }
        argb = out;
    }
    if (st.alphaTestEnable && !Compare(st.alphaFunc, argb >> 24, st.alphaRef & 0xFF))
        return;
    if (late && !DepthStencil(st, tg, ccw, x, y, z))
        return;
    uint32_t *c = reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, y)) + x;
    uint32_t dst = *c;
    if (st.blendEnable)
        argb = Blend(ds.blend, argb, tg.colorNoAlpha ? dst | 0xFF000000 : dst);
    *c = (dst & ~ds.writeMask) | (argb & ds.writeMask);
    ++tc.stats.pixelsWritten;
}

void DefaultShade(const D3d9RasterQuad &quad, uint32_t *argb) {
    for (int i = 0; i < 4; ++i) {
        const float *d = quad.pixel[i].diffuse;
        argb[i] = ToByte(d[3]) << 24 | ToByte(d[0]) << 16 | ToByte(d[1]) << 8 | ToByte(d[2]);
    }
}

// Shades the covered pixels of a quad and writes those that pass. z holds
// each pixel's depth.
void ShadeQuad(TileContext &tc, D3d9RasterQuad &quad, const float *z) {
    const DrawSetup &ds = *tc.ds;
    const D3d9RasterState &st = *ds.state;
    bool late = st.alphaTestEnable;
    bool ccw = !quad.frontFacing;
    const D3d9RasterTarget &tg = *ds.target;
    if (!tg.depth || (!st.zEnable && !st.stencilEnable)) {
        late = false;  // no depth or stencil work at all
    } else if (!late) {
        // Shading has no side effects, so without an alpha test the depth
        // and stencil tests can run first and spare the shading of hidden pixels.
        if (tg.depthFormat == D3D9_RASTER_DEPTH_D24S8 && st.zEnable && !st.stencilEnable) {
            // The common depth buffer without stencil: DepthStencil's steps, inline.
            uint32_t *row = reinterpret_cast<uint32_t *>(Row(tg.depth, tg.depthPitch, quad.y));
            for (int i = 0; i < 4; ++i) {
                if (!(quad.mask & (1u << i)))
                    continue;
                float zc = z[i];
                if (!(zc > 0.0f))
                    zc = 0.0f;
                if (zc > 1.0f)
                    zc = 1.0f;
                uint32_t *d = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(row) +
                                                           (ptrdiff_t)tg.depthPitch * (i >> 1)) +
                              quad.x + (i & 1);
                uint32_t word = *d;
                uint32_t zq = (uint32_t)((double)zc * 16777215.0 + 0.5);
                if (!Compare(st.zFunc, zq, word >> 8))
                    quad.mask &= ~(1u << i);
                else if (st.zWriteEnable)
                    *d = (zq << 8) | (word & 0xFF);
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                if ((quad.mask & (1u << i)) &&
                    !DepthStencil(st, *ds.target, ccw, quad.x + (i & 1), quad.y + (i >> 1), z[i]))
                    quad.mask &= ~(1u << i);
            }
        }
        if (!quad.mask)
            return;
    }
    tc.stats.pixelsShaded += (quad.mask & 1) + (quad.mask >> 1 & 1) + (quad.mask >> 2 & 1) + (quad.mask >> 3);
    uint32_t argb[4];
    if (st.shade)
        st.shade(st.shadeUser, quad, argb);
    else
        DefaultShade(quad, argb);
    for (int i = 0; i < 4; ++i) {
        if (quad.mask & (1u << i))
            WritePixel(tc, ccw, quad.x + (i & 1), quad.y + (i >> 1), argb[i], quad.pixel[i].fog, z[i], late);
    }
}

// Index of tex[0][0] among a pixel's varying floats.
constexpr uint32_t TEX_FIRST_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);

// Interpolates the varyings of a triangle's quad at (qx, qy) from its edge
// values e (pixel i, edge k) and shades the covered pixels (mask).
void ShadeTriangleQuad(TileContext &tc, const Prim &p, D3d9RasterQuad &quad, int32_t qx, int32_t qy,
                       uint32_t mask, const int64_t e[4][3]) {
    const DrawSetup &ds = *tc.ds;
    const float *attr = ds.attrPool.data() + p.attrBase;
    uint32_t n = ds.activeCount;
    // Equal 1/w at the corners (e.g. pre-transformed vertices of one rhw):
    // q0 + b1 * 0 + b2 * 0 is q0 at every pixel, so w is one division.
    const bool affine = p.dq1 == 0.0f && p.dq2 == 0.0f;
    const float affineW = 1.0f / (p.q0 > W_MIN ? p.q0 : W_MIN);
    quad.x = qx;
    quad.y = qy;
    quad.mask = mask;
    float z[4];
    // Attribute by attribute over the four pixels at once.
    float *out[4] = {VaryFloats(quad.pixel[0]), VaryFloats(quad.pixel[1]), VaryFloats(quad.pixel[2]),
                     VaryFloats(quad.pixel[3])};
    const float *a = attr;
#ifdef __SSE2__
    // The four pixels in the lanes, each through the scalar
    // expressions' operations (below); kept in registers, since
    // reading back lanes written one by one stalls.
    const __m128 invArea = _mm_set1_ps(p.invArea);
    const __m128 vb1 = _mm_mul_ps(_mm_setr_ps((float)e[0][1], (float)e[1][1], (float)e[2][1], (float)e[3][1]),
                                  invArea);
    const __m128 vb2 = _mm_mul_ps(_mm_setr_ps((float)e[0][2], (float)e[1][2], (float)e[2][2], (float)e[3][2]),
                                  invArea);
    __m128 vz = _mm_add_ps(_mm_set1_ps(p.z0), _mm_mul_ps(vb1, _mm_set1_ps(p.dz1)));
    _mm_storeu_ps(z, _mm_add_ps(vz, _mm_mul_ps(vb2, _mm_set1_ps(p.dz2))));
    __m128 vw;
    if (affine) {
        vw = _mm_set1_ps(affineW);
    } else {
        __m128 q = _mm_add_ps(_mm_set1_ps(p.q0), _mm_mul_ps(vb1, _mm_set1_ps(p.dq1)));
        q = _mm_add_ps(q, _mm_mul_ps(vb2, _mm_set1_ps(p.dq2)));
        const __m128 wMin = _mm_set1_ps(W_MIN), above = _mm_cmpgt_ps(q, wMin);
        q = _mm_or_ps(_mm_and_ps(above, q), _mm_andnot_ps(above, wMin));
        vw = _mm_div_ps(_mm_set1_ps(1.0f), q);
    }
#else
    float b1[4], b2[4], w[4];
    for (int i = 0; i < 4; ++i) {
        b1[i] = (float)e[i][1] * p.invArea;
        b2[i] = (float)e[i][2] * p.invArea;
        z[i] = p.z0 + b1[i] * p.dz1 + b2[i] * p.dz2;
        if (affine) {
            w[i] = affineW;
            continue;
        }
        float q = p.q0 + b1[i] * p.dq1 + b2[i] * p.dq2;
        if (!(q > W_MIN))
            q = W_MIN;  // only reached by extrapolated helper pixels
        w[i] = 1.0f / q;
    }
#endif
    for (uint32_t k = 0; k < n; ++k, a += 3) {
        float r[4];
#ifdef __SSE2__
        __m128 sum = _mm_add_ps(_mm_set1_ps(a[0]), _mm_mul_ps(vb1, _mm_set1_ps(a[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(vb2, _mm_set1_ps(a[2])));
        _mm_storeu_ps(r, _mm_mul_ps(sum, vw));
#else
        for (int i = 0; i < 4; ++i)
            r[i] = (a[0] + b1[i] * a[1] + b2[i] * a[2]) * w[i];
#endif
        uint32_t f = ds.active[k];
        out[0][f] = r[0];
        out[1][f] = r[1];
        out[2][f] = r[2];
        out[3][f] = r[3];
        // Texture-coordinate derivatives: pixel 1 and 2 minus pixel 0.
        uint32_t t = f - TEX_FIRST_FLOAT;
        if (t < 32) {
            quad.texDdx[t >> 2][t & 3] = r[1] - r[0];
            quad.texDdy[t >> 2][t & 3] = r[2] - r[0];
        }
    }
    ShadeQuad(tc, quad, z);
}

void DrawTriangleInTile(TileContext &tc, const Prim &p, D3d9RasterQuad &quad) {
    if (tc.ds->wide.on && p.wide) {
        tc.ds->wide.draw(tc, p, quad);
        return;
    }
    int32_t x0 = std::max(p.minX, tc.x0), x1 = std::min(p.maxX + 1, tc.x1);
    int32_t y0 = std::max(p.minY, tc.y0), y1 = std::min(p.maxY + 1, tc.y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    quad.frontFacing = !p.ccw;
    // A pixel is in when every E_k >= lim_k: 0 on top-left edges, else 1.
    const int64_t lim[3] = {p.topLeft[0] ? 0 : 1, p.topLeft[1] ? 0 : 1, p.topLeft[2] ? 0 : 1};
    int32_t qx0 = x0 & ~1;
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        uint32_t rowMask = (qy >= y0 ? 0x3u : 0u) | (qy + 1 < y1 ? 0xCu : 0u);
        int64_t rowE[3];
        for (int k = 0; k < 3; ++k)
            rowE[k] = p.A[k] * qx0 + p.B[k] * qy + p.C[k];
        for (int32_t qx = qx0; qx < x1; qx += 2) {
            // Edge values step exactly in integers from the row start.
            int64_t e[4][3];
            uint32_t mask = rowMask & ((qx >= x0 ? 0x5u : 0u) | (qx + 1 < x1 ? 0xAu : 0u));
            for (int k = 0; k < 3; ++k) {
                e[0][k] = rowE[k];
                e[1][k] = rowE[k] + p.A[k];
                e[2][k] = rowE[k] + p.B[k];
                e[3][k] = e[1][k] + p.B[k];
                rowE[k] += 2 * p.A[k];
            }
            for (int i = 0; i < 4; ++i) {
                if (e[i][0] < lim[0] || e[i][1] < lim[1] || e[i][2] < lim[2])
                    mask &= ~(1u << i);
            }
            if (mask)
                ShadeTriangleQuad(tc, p, quad, qx, qy, mask, e);
        }
    }
}

// Lines and points: one pixel per quad; all four slots carry its varyings
// and the derivatives are zero.
void ShadeSinglePixel(TileContext &tc, D3d9RasterQuad &quad, int32_t px, int32_t py, float t,
                      const Prim &p) {
    const DrawSetup &ds = *tc.ds;
    const float *attr = ds.attrPool.data() + p.attrBase;
    float zs[4];
    float z = p.z0 + t * p.dz1;
    float q = p.q0 + t * p.dq1;
    if (!(q > W_MIN))
        q = W_MIN;
    float w = 1.0f / q;
    int slot = (px & 1) | (py & 1) << 1;
    float *out = VaryFloats(quad.pixel[slot]);
    bool point = p.kind == PRIM_POINT;
    for (uint32_t k = 0; k < ds.activeCount; ++k)
        out[ds.active[k]] = point ? attr[k] : (attr[2 * k] + t * attr[2 * k + 1]) * w;
    for (int i = 0; i < 4; ++i) {
        if (i != slot)
            quad.pixel[i] = quad.pixel[slot];
        zs[i] = z;
    }
    quad.x = px & ~1;
    quad.y = py & ~1;
    quad.mask = 1u << slot;
    quad.frontFacing = true;
    std::memset(quad.texDdx, 0, sizeof(quad.texDdx));
    std::memset(quad.texDdy, 0, sizeof(quad.texDdy));
    ShadeQuad(tc, quad, zs);
}

void DrawLineInTile(TileContext &tc, const Prim &p, D3d9RasterQuad &quad) {
    int32_t x0 = std::max(p.minX, tc.x0), x1 = std::min(p.maxX + 1, tc.x1);
    int32_t y0 = std::max(p.minY, tc.y0), y1 = std::min(p.maxY + 1, tc.y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    bool xMajor = p.topLeft[0];
    int32_t lo = xMajor ? x0 : y0, hi = xMajor ? x1 : y1;
    float s0 = xMajor ? p.x0 : p.y0, ds = xMajor ? p.dx : p.dy;
    float m0 = xMajor ? p.y0 : p.x0, dm = xMajor ? p.dy : p.dx;
    for (int32_t i = lo; i < hi; ++i) {
        float t = ((float)i - s0) / ds;
        int32_t j = (int32_t)std::floor(m0 + t * dm + 0.5f);
        int32_t px = xMajor ? i : j, py = xMajor ? j : i;
        if (px < x0 || px >= x1 || py < y0 || py >= y1)
            continue;
        ShadeSinglePixel(tc, quad, px, py, t, p);
    }
}

// Does the part of a queued clear inside the tile.
void ClearInTile(const TileContext &tc, const D3d9RasterTarget &tg, const D3d9RasterClear &clear) {
    const int32_t x0 = std::max(clear.x0, tc.x0), x1 = std::min(clear.x1, tc.x1);
    const int32_t y0 = std::max(clear.y0, tc.y0), y1 = std::min(clear.y1, tc.y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t count = (size_t)(x1 - x0);
    for (int32_t y = y0; y < y1; ++y) {
        if (clear.color)
            D3d9RowFill32(reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, y)) + x0, count, clear.colorWord);
        if (clear.depth && tg.depthFormat == D3D9_RASTER_DEPTH_D24S8)
            D3d9RowKeepSet32(reinterpret_cast<uint32_t *>(Row(tg.depth, tg.depthPitch, y)) + x0, count,
                             clear.depthKeep, clear.depthSet);
        else if (clear.depth && tg.depthFormat == D3D9_RASTER_DEPTH_D16)
            D3d9RowFill16(reinterpret_cast<uint16_t *>(Row(tg.depth, tg.depthPitch, y)) + x0, count,
                          (uint16_t)clear.depthSet);
    }
}

// Parts of a tile handed out alone: the whole tile, or one of its quarters.
enum : uint32_t { TILE_WHOLE = 4 };  // quarters are 0..3 in row order

// Per tile, the chunks of a batch that draw into it (primitives binned
// there, or a clear over it), in submission order: a frame of many small
// draws then visits a tile's own chunks rather than every chunk's bin.
struct TileChunks {
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint32_t> listed;  // tiles whose lists hold chunks, each once
};

// Adds chunk c to the list of a tile; chunks come in submission order.
void ListChunk(TileChunks &tiles, uint32_t c, uint32_t tile) {
    std::vector<uint32_t> &list = tiles.lists[tile];
    if (list.empty())
        tiles.listed.push_back(tile);
    list.push_back(c);
}

// Asks for a primitive's record to be brought into the cache, and for a
// triangle's varyings (three for each of n active floats).
inline void PrefetchPrim(const Prim &p) {
    const char *at = reinterpret_cast<const char *>(&p);
    for (size_t offset = 0; offset < sizeof(Prim); offset += 64)
        __builtin_prefetch(at + offset);
    __builtin_prefetch(at + sizeof(Prim) - 1);
}

inline void PrefetchAttr(const float *pool, const Prim &p, uint32_t n) {
    const char *at = reinterpret_cast<const char *>(pool + p.attrBase);
    const size_t bytes = (size_t)3 * n * sizeof(float);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(at + offset);
    if (bytes)
        __builtin_prefetch(at + bytes - 1);
}

// Draws one tile, or a quarter of it: the primitives of every set-up chunk
// (of those listed for the tile, when lists are given), chunk by chunk, so
// in submission order.
void DrawTile(const DrawSetup *chunks, uint32_t chunkCount, const TileChunks *lists, uint32_t tile, uint32_t part,
              D3d9RasterStats *stats) {
    TileContext tc;
    tc.x0 = (int32_t)(tile % chunks[0].tileCols) << TILE_SHIFT;
    tc.y0 = (int32_t)(tile / chunks[0].tileCols) << TILE_SHIFT;
    int32_t size = TILE_SIZE;
    if (part != TILE_WHOLE) {
        size = TILE_SIZE / 2;
        tc.x0 += (int32_t)(part & 1) * size;
        tc.y0 += (int32_t)(part >> 1) * size;
    }
    tc.x1 = tc.x0 + size;
    tc.y1 = tc.y0 + size;
    tc.stats = {};
    D3d9RasterQuad quad;
    bool quadClear = false;
    const std::vector<uint32_t> *list = lists ? &lists->lists[tile] : nullptr;
    const uint32_t count = list ? (uint32_t)list->size() : chunkCount;
    for (uint32_t i = 0; i < count; ++i) {
        const DrawSetup &ds = chunks[list ? (*list)[i] : i];
        if (ds.isClear) {
            ClearInTile(tc, *ds.target, ds.clear);
            continue;
        }
        const std::vector<uint32_t> &bin = ds.bins[tile];
        if (bin.empty())
            continue;
        if (!quadClear) {
            std::memset(&quad, 0, sizeof(quad));
            quadClear = true;
        }
        tc.ds = &ds;
        // A draw's primitives were set up well before its tiles are drawn
        // (a whole frame's on one thread): their records and varyings have
        // left the cache by then. Each primitive's are asked for while the
        // ones before it draw: the record two ahead, the varyings one ahead
        // (their position is in the record asked for the step before).
        const uint32_t *const indices = bin.data();
        const uint32_t binSize = (uint32_t)bin.size();
        const Prim *const prims = ds.prims.data();
        const float *const pool = ds.attrPool.data();
        PrefetchPrim(prims[indices[0]]);
        if (binSize > 1)
            PrefetchPrim(prims[indices[1]]);
        for (uint32_t i = 0; i < binSize; ++i) {
            if (i + 2 < binSize)
                PrefetchPrim(prims[indices[i + 2]]);
            if (i + 1 < binSize && prims[indices[i + 1]].kind == PRIM_TRIANGLE)
                PrefetchAttr(pool, prims[indices[i + 1]], ds.activeCount);
            const Prim &p = prims[indices[i]];
            if (p.kind == PRIM_TRIANGLE)
                DrawTriangleInTile(tc, p, quad);
            else if (p.kind == PRIM_LINE)
                DrawLineInTile(tc, p, quad);
            else if (p.minX >= tc.x0 && p.minX < tc.x1 && p.minY >= tc.y0 && p.minY < tc.y1)
                ShadeSinglePixel(tc, quad, p.minX, p.minY, 0.0f, p);
        }
    }
    *stats = tc.stats;
}

// --- Worker threads ----------------------------------------------------------------

// The first item of run `run` of a job of count items cut into this many
// runs (see RasterPool).
uint32_t RunStart(uint32_t count, uint32_t runs, uint32_t run) {
    return (uint32_t)((uint64_t)count * run / runs);
}

// A pool of workers that runs the items of one job at a time, with the
// caller. A job's items are cut into one run of neighbours per thread, the
// caller's first; each thread takes the items of its own run, then helps
// with the others' runs. A job over tiles or rows of a frame thus gives each
// thread the same part of the frame every time: the clear, the draws and the
// present of a frame, and the next frame, find that part's pixels in the
// cache of the core that wrote them last, where a shared claim had the
// threads take any item and every other line move from one core's cache to
// another's (most of a full-screen clear's time on two cores). Each run's
// items are claimed through one atomic word (the job's generation in the
// high half, the next item in the low), so a worker that wakes late can
// never take an item of a later job. A worker out of items spins a little
// before it sleeps, and so does a caller waiting for the last items: a
// draw's phases and the next draw follow closely, and a sleep costs a wake
// on both sides.
class RasterPool {
public:
    typedef void (*ItemFn)(void *user, uint32_t item);
    static constexpr uint32_t CLOSED = 0xFFFFFFFFu;  // next item of a closed claim word

    ~RasterPool() { Stop(); }

    void SetCount(uint32_t count) {
        std::lock_guard<std::mutex> draw(m_drawLock);
        Wait();
        Stop();
        m_requested = count;
    }

    uint32_t Count() {
        std::lock_guard<std::mutex> draw(m_drawLock);
        return Resolve();
    }

    std::mutex &DrawLock() { return m_drawLock; }

    // Threads a draw runs on; called with the draw lock held.
    uint32_t DrawThreads() { return Resolve(); }

    // Runs fn(user, i) for every i < count on the pool and the caller;
    // called with the draw lock held. Returns when every item has run, not
    // when every worker has woken: on a busy machine a worker the scheduler
    // keeps waiting only misses the work, and does not hold the draw up.
    void Run(uint32_t count, ItemFn fn, void *user) {
        Wait();
        uint32_t threads = Resolve();
        if (threads <= 1 || count <= 1) {
            for (uint32_t i = 0; i < count; ++i)
                fn(user, i);
            return;
        }
        Publish(threads, count, fn, user);
        const uint32_t ran = Work(m_generation, 0);
        if (ran && m_finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count)
            return;
        WaitFinished(count);
    }

    // Hands the items of a job to the workers and returns at once; the
    // caller keeps fn's data alive and unchanged until Wait. Called with
    // the draw lock held, with at least two threads; any later use of the
    // pool waits for the job first.
    void RunAsync(uint32_t count, ItemFn fn, void *user) {
        Wait();
        Publish(Resolve(), count, fn, user);
        m_asyncCount = count;
    }

    // Whether the job RunAsync handed out (if any) has run every item.
    bool AsyncDone() const {
        return !m_asyncCount || m_finished.load(std::memory_order_acquire) == m_asyncCount;
    }

    // Helps with the items of the job RunAsync handed out and returns when
    // every one has run; at once when there is none. Under the draw lock.
    void Wait() {
        if (!m_asyncCount)
            return;
        const uint32_t count = m_asyncCount;
        m_asyncCount = 0;
        const uint32_t ran = Work(m_generation, 0);
        if (ran && m_finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count)
            return;
        WaitFinished(count);
    }

private:
    // Opens a job of count items to the workers (starting them as needed).
    void Publish(uint32_t threads, uint32_t count, ItemFn fn, void *user) {
        Start(threads - 1);
        // The claim words are closed (no item left under the last
        // generation) before the job's fields change, and opened with the new
        // generation after, the first run's last: a worker that read fields
        // of this job while a claim word still showed the last generation
        // cannot claim with them (see Work), and one that sees the first
        // run open finds every run open.
        const uint32_t generation = m_generation + 1;
        m_generation = generation;
        for (uint32_t r = 0; r < MAX_THREADS; ++r)
            m_runs[r].claim.store((uint64_t)(generation - 1) << 32 | CLOSED, std::memory_order_seq_cst);
        m_fn.store(fn, std::memory_order_seq_cst);
        m_user.store(user, std::memory_order_seq_cst);
        m_count.store(count, std::memory_order_seq_cst);
        m_runCount.store(threads, std::memory_order_seq_cst);
        m_finished.store(0, std::memory_order_relaxed);
        for (uint32_t r = threads; r-- > 0;)
            m_runs[r].claim.store((uint64_t)generation << 32 | RunStart(count, threads, r), std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) != 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_wake.notify_all();
        }
    }

    // Waits until the count items of the open job have run.
    void WaitFinished(uint32_t count) {
        auto done = [&] { return m_finished.load(std::memory_order_acquire) == count; };
        if (Spin(done))
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, done);
    }

    uint32_t Resolve() {
        uint32_t n = m_requested;
        if (n == 0) {
            n = std::thread::hardware_concurrency();
            if (n == 0)
                n = 1;
        }
        return std::min(n, MAX_THREADS);
    }

    // Waits up to about SPIN_NANOSECONDS for ready() by spinning, giving the
    // processor up between short rounds: on a machine with more runnable
    // threads than cores a longer or tighter spin takes time from the
    // threads it waits for. True when ready.
    template <typename Ready>
    static bool Spin(Ready ready) {
        constexpr int64_t SPIN_NANOSECONDS = 100000;
        int64_t start = 0;
        for (uint32_t round = 0;; ++round) {
            for (int i = 0; i < 64; ++i) {
                if (ready())
                    return true;
#ifdef __SSE2__
                _mm_pause();
#endif
            }
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
            if (round == 0)
                start = now;
            else if (now - start > SPIN_NANOSECONDS)
                return ready();
            std::this_thread::yield();
        }
    }

    // Claims and runs items of one generation until none is left, those of
    // its own run (self: 0 the caller, 1.. the workers) first; returns how
    // many it ran.
    uint32_t Work(uint32_t generation, uint32_t self, uint32_t *jobCount = nullptr) {
        uint32_t ran = 0;
        if ((uint32_t)(m_runs[0].claim.load(std::memory_order_acquire) >> 32) != generation)
            return 0;
        // Read after a claim word showed this generation: they are its
        // job's, or a later one's only when Run had closed the words before
        // writing them, and then (all in one sequentially consistent order)
        // every claim below sees its word closed or a later generation, and
        // fails.
        const ItemFn fn = m_fn.load(std::memory_order_seq_cst);
        void *const user = m_user.load(std::memory_order_seq_cst);
        const uint32_t count = m_count.load(std::memory_order_seq_cst);
        const uint32_t runs = std::min(m_runCount.load(std::memory_order_seq_cst), MAX_THREADS);
        for (uint32_t i = 0; i < runs; ++i) {
            const uint32_t r = (self + i) % runs;
            std::atomic<uint64_t> &word = m_runs[r].claim;
            const uint32_t end = RunStart(count, runs, r + 1);
            uint64_t claim = word.load(std::memory_order_acquire);
            while ((uint32_t)(claim >> 32) == generation && (uint32_t)claim < end) {
                if (!word.compare_exchange_weak(claim, claim + 1, std::memory_order_seq_cst))
                    continue;
                fn(user, (uint32_t)claim);
                ++ran;
                claim = word.load(std::memory_order_acquire);
            }
        }
        if (jobCount)
            *jobCount = count;
        return ran;
    }

    void WorkerLoop(uint32_t self) {
        uint32_t seen = (uint32_t)(m_runs[0].claim.load(std::memory_order_acquire) >> 32);
        for (;;) {
            auto fresh = [&] {
                return (uint32_t)(m_runs[0].claim.load(std::memory_order_seq_cst) >> 32) != seen ||
                       m_quit.load(std::memory_order_acquire);
            };
            if (!Spin(fresh)) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_sleepers.fetch_add(1, std::memory_order_seq_cst);
                m_wake.wait(lock, fresh);
                m_sleepers.fetch_sub(1, std::memory_order_relaxed);
            }
            if (m_quit.load(std::memory_order_acquire))
                return;
            seen = (uint32_t)(m_runs[0].claim.load(std::memory_order_acquire) >> 32);
            uint32_t count = 0;
            const uint32_t ran = Work(seen, self, &count);
            // Items it ran belong to the job still waiting for them; the
            // one that ran the last wakes the caller.
            if (ran && m_finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_done.notify_one();
            }
        }
    }

    void Start(uint32_t workers) {
        if (m_workers.size() == workers)
            return;
        Stop();
        m_quit.store(false, std::memory_order_relaxed);
        for (uint32_t i = 0; i < workers; ++i)
            m_workers.emplace_back([this, i] { WorkerLoop(i + 1); });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit.store(true, std::memory_order_seq_cst);
        }
        m_wake.notify_all();
        for (std::thread &t : m_workers)
            t.join();
        m_workers.clear();
    }

    std::mutex m_drawLock;  // one draw at a time uses the pool and the scratch set-up
    std::mutex m_lock;      // for the sleeps
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_workers;
    // The running job; written only by the caller of Run.
    std::atomic<ItemFn> m_fn{nullptr};
    std::atomic<void *> m_user{nullptr};
    std::atomic<uint32_t> m_count{0};
    std::atomic<uint32_t> m_runCount{1};  // runs the items are cut into, one per thread
    // The claim word of each run, generation in the high half, next item in
    // the low; each on a cache line of its own.
    struct alignas(64) RunWord {
        std::atomic<uint64_t> claim{0};
    };
    RunWord m_runs[MAX_THREADS];
    std::atomic<uint32_t> m_finished{0};  // items of the running job that ran
    std::atomic<uint32_t> m_sleepers{0};  // workers asleep or about to be
    std::atomic<bool> m_quit{false};
    uint32_t m_generation = 0;  // of the last job; under the draw lock
    uint32_t m_asyncCount = 0;  // items of a job RunAsync opened, until Wait; under the draw lock
    uint32_t m_requested = 0;
};

RasterPool s_pool;

// Runs f(i) for every i < count on the pool; under the draw lock.
template <typename F>
void RunItems(uint32_t count, F &f) {
    s_pool.Run(count, [](void *user, uint32_t i) { (*static_cast<F *>(user))(i); }, &f);
}

// Set-up state of the draw, one per chunk of primitives set up in parallel;
// kept between draws for their allocations.
std::vector<DrawSetup> s_chunks(1);

void InitSetup(DrawSetup &ds, const D3d9RasterState &st, const D3d9RasterTarget &tg) {
    ds.state = &st;
    ds.target = &tg;
    ds.isClear = false;
    int64_t x0 = st.viewportX, y0 = st.viewportY;
    int64_t x1 = x0 + st.viewportWidth, y1 = y0 + st.viewportHeight;
    x1 = std::min<int64_t>(x1, tg.width);
    y1 = std::min<int64_t>(y1, tg.height);
    if (st.scissorEnable) {
        x0 = std::max<int64_t>(x0, st.scissorLeft);
        y0 = std::max<int64_t>(y0, st.scissorTop);
        x1 = std::min<int64_t>(x1, st.scissorRight);
        y1 = std::min<int64_t>(y1, st.scissorBottom);
    }
    ds.clipX0 = (int32_t)x0;
    ds.clipY0 = (int32_t)y0;
    ds.clipX1 = (int32_t)std::max(x1, x0);
    ds.clipY1 = (int32_t)std::max(y1, y0);

    ds.activeCount = 0;
    static const struct { uint32_t bit, first, count; } GROUPS[] = {
        {D3D9_RASTER_VARY_DIFFUSE, 0, 4}, {D3D9_RASTER_VARY_SPECULAR, 4, 4},
        {D3D9_RASTER_VARY_TEX0 << 0, 8, 4}, {D3D9_RASTER_VARY_TEX0 << 1, 12, 4},
        {D3D9_RASTER_VARY_TEX0 << 2, 16, 4}, {D3D9_RASTER_VARY_TEX0 << 3, 20, 4},
        {D3D9_RASTER_VARY_TEX0 << 4, 24, 4}, {D3D9_RASTER_VARY_TEX0 << 5, 28, 4},
        {D3D9_RASTER_VARY_TEX0 << 6, 32, 4}, {D3D9_RASTER_VARY_TEX0 << 7, 36, 4},
        {D3D9_RASTER_VARY_FOG, 40, 1},
    };
    // The default colouring reads the diffuse colour, and fog reads its factor.
    uint32_t mask = st.varyingMask | (st.shade ? 0u : (uint32_t)D3D9_RASTER_VARY_DIFFUSE) |
                    (st.fogEnable ? (uint32_t)D3D9_RASTER_VARY_FOG : 0u);
    ds.writeMask = WriteMaskBits(st.colorWriteMask);
    ds.blend = ResolveBlend(st);
    ds.activeGroups = 0;
    for (const auto &g : GROUPS) {
        if (mask & g.bit) {
            for (uint32_t i = 0; i < g.count; ++i)
                ds.active[ds.activeCount++] = (uint8_t)(g.first + i);
            if (g.count == 4 && 4 * ds.activeGroups + 4 == ds.activeCount)
                ++ds.activeGroups;
        }
    }
    InitWide(ds);

    // Clip planes: near z >= 0, far z <= w, w > 0, the guard band, user planes.
    ds.planeCount = 0;
    auto addPlane = [&](float a, float b, float c, float d, float e = 0.0f) {
        float *p = ds.planes[ds.planeCount++];
        p[0] = a;
        p[1] = b;
        p[2] = c;
        p[3] = d;
        p[4] = e;
    };
    addPlane(0, 0, 1, 0);
    addPlane(0, 0, -1, 1);
    addPlane(0, 0, 0, 1, -W_CLIP);
    float gx = 1.0f + 2.0f * GUARD_BAND / (float)std::max<uint32_t>(st.viewportWidth, 1);
    float gy = 1.0f + 2.0f * GUARD_BAND / (float)std::max<uint32_t>(st.viewportHeight, 1);
    addPlane(1, 0, 0, gx);
    addPlane(-1, 0, 0, gx);
    addPlane(0, 1, 0, gy);
    addPlane(0, -1, 0, gy);
    for (int i = 0; i < 6; ++i) {
        if (st.clipPlaneMask & (1u << i))
            addPlane(st.clipPlanes[i][0], st.clipPlanes[i][1], st.clipPlanes[i][2], st.clipPlanes[i][3]);
    }

    ds.tileCols = (int)((tg.width + TILE_SIZE - 1) >> TILE_SHIFT);
    ds.tileRows = (int)((tg.height + TILE_SIZE - 1) >> TILE_SHIFT);
    size_t tiles = (size_t)ds.tileCols * ds.tileRows;
    if (ds.bins.size() < tiles)
        ds.bins.resize(tiles);
    // Only the bins the last use filled hold anything: a frame of many
    // small draws would otherwise clear every tile's bin for each draw.
    for (uint32_t tile : ds.touched)
        ds.bins[tile].clear();
    ds.touched.clear();
    ds.prims.clear();
    ds.attrUsed = 0;
    ds.pixelEstimate = 0;
}

// Clips, sets up and bins primitives [begin, end) of a draw into ds.
void SetupPrimitives(DrawSetup &ds, uint32_t primitiveType, uint64_t begin, uint64_t end, bool pretransformed,
                     const D3d9RasterVertex *vertices, uint32_t vertexCount, const uint16_t *indices,
                     int32_t indexOffset, D3d9RasterStats &total) {
    // The usual draw of small triangles: a list of solid pre-transformed
    // ones, each vertex read once and handed to the set-up (which drops
    // triangles reaching too far off the screen, as AddTriangle would).
    if (primitiveType == D3DPT_TRIANGLELIST && pretransformed && !indices &&
        ds.state->fillMode == D3DFILL_SOLID) {
        static_assert(offsetof(ScreenVertex, q) == 3 * sizeof(float), "x, y, z, q follow each other");
        end = std::min<uint64_t>(end, vertexCount / 3);
        for (uint64_t prim = begin; prim < end; ++prim) {
            const D3d9RasterVertex *t = vertices + 3 * prim;
            ScreenVertex sv[3];
            for (int i = 0; i < 3; ++i) {
                std::memcpy(&sv[i].x, t[i].pos, 4 * sizeof(float));
                sv[i].attr = VaryFloats(t[i].v);
            }
            SetupTriangle(ds, sv, total);
        }
        return;
    }
    // Vertex k of the primitive stream, or null when out of range.
    auto fetch = [&](uint64_t k) -> const D3d9RasterVertex * {
        int64_t index = indices ? (int64_t)indices[k] + indexOffset : (int64_t)k;
        if (index < 0 || index >= (int64_t)vertexCount)
            return nullptr;
        return &vertices[index];
    };
    for (uint64_t prim = begin; prim < end; ++prim) {
        switch (primitiveType) {
        case D3DPT_POINTLIST: {
            if (const D3d9RasterVertex *v = fetch(prim))
                AddPoint(ds, pretransformed, *v, total);
            break;
        }
        case D3DPT_LINELIST:
        case D3DPT_LINESTRIP: {
            uint64_t k = primitiveType == D3DPT_LINELIST ? 2 * prim : prim;
            const D3d9RasterVertex *a = fetch(k), *b = fetch(k + 1);
            if (a && b)
                AddLine(ds, pretransformed, *a, *b, total);
            break;
        }
        case D3DPT_TRIANGLELIST:
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: {
            const D3d9RasterVertex *t[3];
            if (primitiveType == D3DPT_TRIANGLELIST) {
                t[0] = fetch(3 * prim);
                t[1] = fetch(3 * prim + 1);
                t[2] = fetch(3 * prim + 2);
            } else if (primitiveType == D3DPT_TRIANGLESTRIP) {
                // Odd triangles swap their last two vertices to keep the winding.
                bool odd = prim & 1;
                t[0] = fetch(prim);
                t[1] = fetch(prim + (odd ? 2 : 1));
                t[2] = fetch(prim + (odd ? 1 : 2));
            } else {
                t[0] = fetch(prim + 1);
                t[1] = fetch(prim + 2);
                t[2] = fetch(0);
            }
            if (t[0] && t[1] && t[2])
                AddTriangle(ds, pretransformed, t, total);
            break;
        }
        default:
            break;  // unknown types draw nothing
        }
    }
}

// --- Queued draws ---------------------------------------------------------------

// A draw waiting for the next flush: its state (the set-up chunks point at
// it) and whom to tell once its pixels are written.
struct QueuedDraw {
    D3d9RasterState state;
    void (*written)(void *user);
    void *writtenUser;
};

// Queued draws stop at these sizes: a flush then makes room. Queued
// primitives keep their set-up data, so a frame of many draws holds them
// all until it is drawn.
constexpr uint32_t QUEUE_MAX_DRAWS = 4096;
constexpr uint64_t QUEUE_MAX_PRIMS = 1u << 18;
// Queued draws that, when the workers are free, go out to them while the
// caller goes on queueing.
constexpr uint32_t QUEUE_EARLY_DRAWS = 24;

// Work items of a pool run over tiles: a tile and the part of it drawn.
struct TileItem {
    uint32_t tile;
    uint32_t part;  // TILE_WHOLE or a quarter
    uint64_t cost;
};

// Draws queued together, all into one target: their set-up chunks follow
// each other in submission order, so a tile takes them as DrawTile takes
// the chunks of one draw.
struct Batch {
    std::vector<std::unique_ptr<QueuedDraw>> draws;
    uint32_t drawCount = 0;
    std::vector<DrawSetup> chunks;
    uint32_t chunkCount = 0;
    D3d9RasterTarget target = {};
    uint64_t prims = 0, pixels = 0;
    std::vector<TileItem> items;  // its tiles as handed to the pool
    TileChunks tiles;
};

// The queue, under the draw lock: the batch being filled, and the batch
// the workers draw meanwhile (the one before it; none when -1). A running
// batch is always written before the next one starts.
Batch s_batches[2];
uint32_t s_filling = 0;
int s_running = -1;
// Draws queued or running, readable without the draw lock: a flush with
// nothing queued returns without taking it.
std::atomic<uint32_t> s_queuedDraws{0};

bool SameTarget(const D3d9RasterTarget &a, const D3d9RasterTarget &b) {
    return a.color == b.color && a.colorPitch == b.colorPitch && a.width == b.width && a.height == b.height &&
           a.depth == b.depth && a.depthPitch == b.depthPitch && a.depthFormat == b.depthFormat &&
           a.colorNoAlpha == b.colorNoAlpha;
}

// What each tile of the chunks costs to draw, roughly: the pixels of its
// primitives' bounds inside it, and a charge for each primitive. Visits
// only the tiles each chunk touches.
void TileCosts(const DrawSetup *chunks, uint32_t chunkCount, std::vector<uint64_t> *costs) {
    constexpr uint64_t PRIM_CHARGE = 64;
    const int cols = chunks[0].tileCols, rows = chunks[0].tileRows;
    costs->assign((size_t)cols * rows, 0);
    uint64_t *cost = costs->data();
    for (uint32_t c = 0; c < chunkCount; ++c) {
        const DrawSetup &ds = chunks[c];
        if (ds.isClear) {
            // A cleared pixel costs a little of a drawn one.
            const D3d9RasterClear &cl = ds.clear;
            const int ty1 = std::min((cl.y1 - 1) >> TILE_SHIFT, rows - 1);
            const int tx1 = std::min((cl.x1 - 1) >> TILE_SHIFT, cols - 1);
            for (int ty = cl.y0 >> TILE_SHIFT; ty <= ty1; ++ty) {
                const int32_t y0 = ty << TILE_SHIFT;
                const int64_t h = std::min(cl.y1, y0 + TILE_SIZE) - std::max(cl.y0, y0);
                for (int tx = cl.x0 >> TILE_SHIFT; tx <= tx1; ++tx) {
                    const int32_t x0 = tx << TILE_SHIFT;
                    const int64_t w = std::min(cl.x1, x0 + TILE_SIZE) - std::max(cl.x0, x0);
                    cost[(size_t)ty * cols + tx] += w > 0 && h > 0 ? (uint64_t)(w * h) / 8 + 1 : 0;
                }
            }
            continue;
        }
        for (uint32_t tile : ds.touched) {
            const int32_t x0 = (int32_t)(tile % (uint32_t)cols) << TILE_SHIFT;
            const int32_t y0 = (int32_t)(tile / (uint32_t)cols) << TILE_SHIFT;
            for (uint32_t index : ds.bins[tile]) {
                const Prim &p = ds.prims[index];
                const int64_t w = std::min(p.maxX + 1, x0 + TILE_SIZE) - std::max(p.minX, x0);
                const int64_t h = std::min(p.maxY + 1, y0 + TILE_SIZE) - std::max(p.minY, y0);
                cost[tile] += PRIM_CHARGE + (w > 0 && h > 0 ? (uint64_t)(w * h) : 0);
            }
        }
    }
}

// The items the tiles of the chunks go out in, for this many threads:
// tiles dearest first, so that the cheap ones fill in at the end, and a
// tile dearer than half a thread's share in quarters, so that the threads
// finish together although the work gathers where the scene is near.
// Tiles without primitives are left out.
void PlanItems(const DrawSetup *chunks, uint32_t chunkCount, uint32_t threads, std::vector<TileItem> *items) {
    static std::vector<uint64_t> costs;  // under the draw lock
    TileCosts(chunks, chunkCount, &costs);
    items->clear();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < (uint32_t)costs.size(); ++i) {
        if (costs[i]) {
            items->push_back({i, TILE_WHOLE, costs[i]});
            sum += costs[i];
        }
    }
    const uint64_t heavy = sum / (2 * threads);
    const size_t whole = items->size();
    for (size_t i = 0; i < whole; ++i) {
        if ((*items)[i].cost <= heavy)
            continue;
        const TileItem quarter{(*items)[i].tile, 0, (*items)[i].cost / 4};
        (*items)[i] = quarter;
        for (uint32_t q = 1; q < 4; ++q)
            items->push_back({quarter.tile, q, quarter.cost});
    }
    std::stable_sort(items->begin(), items->end(),
                     [](const TileItem &a, const TileItem &b) { return a.cost > b.cost; });
    // The pool gives each thread a run of neighbouring items: tiles of one
    // cost (a clear) stay in frame order, so that a thread keeps its part of
    // the frame; tiles of many costs are dealt out in turn, dearest first,
    // so that each run is dearest first and the threads finish together.
    const uint32_t count = (uint32_t)items->size();
    if (threads <= 1 || count <= 1 || items->front().cost == items->back().cost)
        return;
    static std::vector<TileItem> sorted;  // under the draw lock
    sorted.assign(items->begin(), items->end());
    uint32_t next[MAX_THREADS];
    const uint32_t runs = std::min(threads, MAX_THREADS);
    for (uint32_t r = 0; r < runs; ++r)
        next[r] = RunStart(count, runs, r);
    uint32_t r = 0;
    for (const TileItem &item : sorted) {
        while (next[r] == RunStart(count, runs, r + 1))
            r = (r + 1) % runs;
        (*items)[next[r]++] = item;
        r = (r + 1) % runs;
    }
}

std::vector<TileItem> s_items;  // of a draw drawn at once; under the draw lock

// Draws every tile of the given chunks (all of one target) on the pool, or
// on the caller when they cover few pixels; under the draw lock.
void DrawChunks(const DrawSetup *chunks, uint32_t chunkCount, const TileChunks *lists, uint64_t pixelEstimate,
                D3d9RasterStats *total) {
    const uint32_t tiles = (uint32_t)(chunks[0].tileCols * chunks[0].tileRows);
    // Each item adds its counts once, when it is done.
    std::atomic<uint64_t> shaded{0}, written{0};
    auto draw = [&](uint32_t tile, uint32_t part) {
        D3d9RasterStats tileStats;
        DrawTile(chunks, chunkCount, lists, tile, part, &tileStats);
        if (tileStats.pixelsShaded)
            shaded.fetch_add(tileStats.pixelsShaded, std::memory_order_relaxed);
        if (tileStats.pixelsWritten)
            written.fetch_add(tileStats.pixelsWritten, std::memory_order_relaxed);
    };
    const uint32_t threads = s_pool.DrawThreads();
    if ((pixelEstimate < INLINE_PIXELS || threads <= 1) && lists) {
        for (uint32_t tile : lists->listed)
            draw(tile, TILE_WHOLE);
    } else if (pixelEstimate < INLINE_PIXELS || threads <= 1) {
        for (uint32_t i = 0; i < tiles; ++i)
            draw(i, TILE_WHOLE);
    } else {
        PlanItems(chunks, chunkCount, threads, &s_items);
        const TileItem *items = s_items.data();
        auto run = [&](uint32_t i) { draw(items[i].tile, items[i].part); };
        RunItems((uint32_t)s_items.size(), run);
    }
    total->pixelsShaded = shaded.load(std::memory_order_relaxed);
    total->pixelsWritten = written.load(std::memory_order_relaxed);
}

// One item of a batch on the pool (user: the batch).
void DrawBatchItem(void *user, uint32_t i) {
    const Batch &batch = *static_cast<const Batch *>(user);
    const TileItem &item = batch.items[i];
    D3d9RasterStats unused;
    DrawTile(batch.chunks.data(), batch.chunkCount, &batch.tiles, item.tile, item.part, &unused);
}

// Tells a written batch's draws and empties it; under the draw lock.
void FinishBatch(Batch &batch) {
    for (uint32_t i = 0; i < batch.drawCount; ++i) {
        if (batch.draws[i]->written)
            batch.draws[i]->written(batch.draws[i]->writtenUser);
    }
    s_queuedDraws.fetch_sub(batch.drawCount, std::memory_order_release);
    for (uint32_t tile : batch.tiles.listed)
        batch.tiles.lists[tile].clear();
    batch.tiles.listed.clear();
    batch.drawCount = 0;
    batch.chunkCount = 0;
    batch.prims = 0;
    batch.pixels = 0;
}

// Waits for the batch the workers draw, if any, and finishes it; under the
// draw lock.
void FinishRunning() {
    if (s_running < 0)
        return;
    s_pool.Wait();
    FinishBatch(s_batches[s_running]);
    s_running = -1;
}

// Writes the pixels of every queued draw and empties the queue; under the
// draw lock.
void FlushLocked() {
    FinishRunning();
    Batch &batch = s_batches[s_filling];
    if (batch.drawCount == 0)
        return;
    D3d9RasterStats unused = {};
    DrawChunks(batch.chunks.data(), batch.chunkCount, &batch.tiles, batch.pixels, &unused);
    FinishBatch(batch);
}

// The batch a draw into target joins: the one being filled, after the
// queue is flushed when it holds draws into another target or is full.
Batch &BatchFor(const D3d9RasterTarget &target, uint64_t prims) {
    Batch &filling = s_batches[s_filling];
    const Batch *last = filling.drawCount ? &filling : s_running >= 0 ? &s_batches[s_running] : nullptr;
    if (last && (!SameTarget(last->target, target) || filling.drawCount == QUEUE_MAX_DRAWS ||
                 filling.prims + prims > QUEUE_MAX_PRIMS))
        FlushLocked();
    Batch &batch = s_batches[s_filling];
    if (batch.drawCount == 0) {
        batch.target = target;
        // Every list is empty here (a finished batch empties those it used).
        const size_t tiles = (size_t)((target.width + TILE_SIZE - 1) >> TILE_SHIFT) *
                             ((target.height + TILE_SIZE - 1) >> TILE_SHIFT);
        if (batch.tiles.lists.size() < tiles)
            batch.tiles.lists.resize(tiles);
    }
    if (batch.draws.size() == batch.drawCount)
        batch.draws.push_back(std::make_unique<QueuedDraw>());
    return batch;
}

// Counts a draw added to the filling batch, and hands the batch to the
// workers when it has grown enough and they are free (the one before
// written), so that they draw while the caller goes on queueing.
void Queued(Batch &batch) {
    ++batch.drawCount;
    s_queuedDraws.fetch_add(1, std::memory_order_release);
    const uint32_t threads = s_pool.DrawThreads();
    if (batch.drawCount < QUEUE_EARLY_DRAWS || batch.pixels < INLINE_PIXELS || threads <= 1)
        return;
    if (s_running >= 0) {
        if (!s_pool.AsyncDone())
            return;
        FinishRunning();
    }
    PlanItems(batch.chunks.data(), batch.chunkCount, threads, &batch.items);
    s_running = (int)s_filling;
    s_filling ^= 1;
    s_pool.RunAsync((uint32_t)batch.items.size(), DrawBatchItem, &batch);
}

// Chunks a draw of this many primitives is set up in: one, or one per
// thread for large draws.
uint32_t SetupChunkCount(uint32_t primitiveCount) {
    uint32_t threads = s_pool.DrawThreads();
    if (threads > 1 && primitiveCount >= 2 * SETUP_CHUNK_MIN)
        return std::min<uint32_t>(threads, primitiveCount / SETUP_CHUNK_MIN);
    return 1;
}

// Readies chunks[0, chunkCount) for a draw with this state into this
// target and clips, sets up and bins its primitives into them; large draws
// in parallel. Adds the primitives left to total; returns the pixels their
// bounds cover (0: nothing to draw).
uint64_t SetupDraw(DrawSetup *chunks, uint32_t chunkCount, const D3d9RasterState &st, const D3d9RasterTarget &tg,
                   uint32_t primitiveType, uint32_t primitiveCount, bool pretransformed,
                   const D3d9RasterVertex *vertices, uint32_t vertexCount, const uint16_t *indices,
                   int32_t indexOffset, D3d9RasterStats *total) {
    for (uint32_t c = 0; c < chunkCount; ++c)
        InitSetup(chunks[c], st, tg);
    if (chunks[0].clipX0 >= chunks[0].clipX1 || chunks[0].clipY0 >= chunks[0].clipY1)
        return 0;
    D3d9RasterStats chunkStats[MAX_THREADS] = {};
    auto setup = [&](uint32_t c) {
        uint64_t begin = (uint64_t)primitiveCount * c / chunkCount;
        uint64_t end = (uint64_t)primitiveCount * (c + 1) / chunkCount;
        SetupPrimitives(chunks[c], primitiveType, begin, end, pretransformed, vertices, vertexCount, indices,
                        indexOffset, chunkStats[c]);
    };
    if (chunkCount > 1)
        RunItems(chunkCount, setup);
    else
        setup(0);
    uint64_t pixelEstimate = 0;
    for (uint32_t c = 0; c < chunkCount; ++c) {
        total->primitivesDrawn += chunkStats[c].primitivesDrawn;
        pixelEstimate += chunks[c].pixelEstimate;
    }
    return pixelEstimate;
}

}  // namespace d3d9raster

using namespace d3d9raster;

void D3d9RasterStateInit(D3d9RasterState *state) {
    std::memset(state, 0, sizeof(*state));
    state->minZ = 0.0f;
    state->maxZ = 1.0f;
    state->cullMode = D3DCULL_CCW;
    state->fillMode = D3DFILL_SOLID;
    state->shadeMode = D3DSHADE_GOURAUD;
    state->zEnable = true;
    state->zWriteEnable = true;
    state->zFunc = D3DCMP_LESSEQUAL;
    state->stencil = {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP};
    state->stencilCcw = state->stencil;
    state->stencilMask = 0xFFFFFFFF;
    state->stencilWriteMask = 0xFFFFFFFF;
    state->alphaFunc = D3DCMP_ALWAYS;
    state->srcBlend = D3DBLEND_ONE;
    state->destBlend = D3DBLEND_ZERO;
    state->blendOp = D3DBLENDOP_ADD;
    state->srcBlendAlpha = D3DBLEND_ONE;
    state->destBlendAlpha = D3DBLEND_ZERO;
    state->blendOpAlpha = D3DBLENDOP_ADD;
    state->blendFactor = 0xFFFFFFFF;
    state->colorWriteMask = 0xF;
    state->varyingMask = D3D9_RASTER_VARY_ALL;
}

void D3d9RasterDraw(const D3d9RasterState &state, const D3d9RasterTarget &target, uint32_t primitiveType,
                    uint32_t primitiveCount, bool pretransformed, const D3d9RasterVertex *vertices,
                    uint32_t vertexCount, const uint16_t *indices, int32_t indexOffset,
                    D3d9RasterStats *stats) {
    if (!target.color || target.width == 0 || target.height == 0 || primitiveCount == 0)
        return;
    std::lock_guard<std::mutex> drawLock(s_pool.DrawLock());
    // Queued draws come first, wherever they draw.
    FlushLocked();
    D3d9RasterStats total = {};
    total.primitives = primitiveCount;
    // Large draws set up their primitives in chunks on the pool; each chunk
    // bins its own primitives and tiles take the chunks in order.
    const uint32_t chunkCount = SetupChunkCount(primitiveCount);
    if (s_chunks.size() < chunkCount)
        s_chunks.resize(chunkCount);
    const uint64_t pixelEstimate = SetupDraw(s_chunks.data(), chunkCount, state, target, primitiveType,
                                             primitiveCount, pretransformed, vertices, vertexCount, indices,
                                             indexOffset, &total);
    if (pixelEstimate)
        DrawChunks(s_chunks.data(), chunkCount, nullptr, pixelEstimate, &total);
    if (stats) {
        stats->primitives += total.primitives;
        stats->primitivesDrawn += total.primitivesDrawn;
        stats->pixelsShaded += total.pixelsShaded;
        stats->pixelsWritten += total.pixelsWritten;
    }
}

void D3d9RasterQueue(const D3d9RasterState &state, const D3d9RasterTarget &target, uint32_t primitiveType,
                     uint32_t primitiveCount, bool pretransformed, const D3d9RasterVertex *vertices,
                     uint32_t vertexCount, const uint16_t *indices, int32_t indexOffset,
                     void (*written)(void *user), void *writtenUser) {
    if (!target.color || target.width == 0 || target.height == 0 || primitiveCount == 0) {
        written(writtenUser);
        return;
    }
    std::lock_guard<std::mutex> drawLock(s_pool.DrawLock());
    Batch &batch = BatchFor(target, primitiveCount);
    QueuedDraw &draw = *batch.draws[batch.drawCount];
    draw.state = state;
    draw.written = written;
    draw.writtenUser = writtenUser;

    const uint32_t chunkCount = SetupChunkCount(primitiveCount);
    if (batch.chunks.size() < batch.chunkCount + chunkCount)
        batch.chunks.resize(batch.chunkCount + chunkCount);
    D3d9RasterStats total = {};
    const uint64_t pixelEstimate =
        SetupDraw(batch.chunks.data() + batch.chunkCount, chunkCount, draw.state, batch.target, primitiveType,
                  primitiveCount, pretransformed, vertices, vertexCount, indices, indexOffset, &total);
    if (pixelEstimate == 0) {
        // Nothing left to draw: nothing to keep either.
        written(writtenUser);
        return;
    }
    for (uint32_t c = batch.chunkCount; c < batch.chunkCount + chunkCount; ++c)
        for (uint32_t tile : batch.chunks[c].touched)
            ListChunk(batch.tiles, c, tile);
    batch.chunkCount += chunkCount;
    batch.prims += total.primitivesDrawn;
    batch.pixels += pixelEstimate;
    Queued(batch);
}

bool D3d9RasterDepthClearWords(uint32_t depthFormat, bool depth, float z, bool stencil, uint32_t stencilValue,
                               uint32_t *keep, uint32_t *set) {
    if (depthFormat == D3D9_RASTER_DEPTH_D24S8 && (depth || stencil)) {
        *keep = (depth ? 0 : 0xFFFFFF00u) | (stencil ? 0 : 0xFFu);
        *set = (depth ? (uint32_t)std::lround((double)z * 16777215.0) << 8 : 0) | (stencil ? (stencilValue & 0xFF) : 0);
        return true;
    }
    if (depthFormat == D3D9_RASTER_DEPTH_D16 && depth) {
        *keep = 0;
        *set = (uint32_t)std::lround((double)z * 65535.0);
        return true;
    }
    return false;
}

void D3d9RasterQueueClear(const D3d9RasterTarget &target, const D3d9RasterClear &given) {
    D3d9RasterClear clear = given;
    clear.x0 = std::max(clear.x0, 0);
    clear.y0 = std::max(clear.y0, 0);
    clear.x1 = std::min(clear.x1, (int32_t)target.width);
    clear.y1 = std::min(clear.y1, (int32_t)target.height);
    if (!target.color || clear.x0 >= clear.x1 || clear.y0 >= clear.y1 || (!clear.color && !clear.depth))
        return;
    std::lock_guard<std::mutex> drawLock(s_pool.DrawLock());
    Batch &batch = BatchFor(target, 0);
    QueuedDraw &draw = *batch.draws[batch.drawCount];
    draw.written = nullptr;
    if (batch.chunks.size() < batch.chunkCount + 1)
        batch.chunks.resize(batch.chunkCount + 1);
    DrawSetup &chunk = batch.chunks[batch.chunkCount];
    chunk.state = &draw.state;
    chunk.target = &batch.target;
    chunk.isClear = true;
    chunk.clear = clear;
    // The target's tile grid, for a batch that holds only clears.
    chunk.tileCols = (int)((target.width + TILE_SIZE - 1) >> TILE_SHIFT);
    chunk.tileRows = (int)((target.height + TILE_SIZE - 1) >> TILE_SHIFT);
    for (int ty = clear.y0 >> TILE_SHIFT; ty <= (clear.y1 - 1) >> TILE_SHIFT; ++ty) {
        for (int tx = clear.x0 >> TILE_SHIFT; tx <= (clear.x1 - 1) >> TILE_SHIFT; ++tx)
            ListChunk(batch.tiles, batch.chunkCount, (uint32_t)(ty * chunk.tileCols + tx));
    }
    ++batch.chunkCount;
    batch.pixels += (uint64_t)(clear.x1 - clear.x0) * (uint64_t)(clear.y1 - clear.y0) / 8;
    Queued(batch);
}

void D3d9RasterFlush() {
    if (s_queuedDraws.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> drawLock(s_pool.DrawLock());
    FlushLocked();
}

void D3d9RasterParallelFor(uint32_t count, void (*fn)(void *user, uint32_t i), void *user) {
    std::lock_guard<std::mutex> drawLock(s_pool.DrawLock());
    s_pool.Run(count, fn, user);
}

void D3d9RasterSetThreadCount(uint32_t count) {
    D3d9RasterFlush();
    s_pool.SetCount(count);
}

uint32_t D3d9RasterGetThreadCount() { return s_pool.Count(); }
