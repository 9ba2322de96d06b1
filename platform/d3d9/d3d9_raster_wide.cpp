// The eight-wide pixel path of the rasteriser (see d3d9_raster_internal.h):
// triangles drawn in blocks of 4 x 2 pixels with AVX2, one compiled variant
// per combination of the states that change the per-pixel work.
#include "platform/d3d9/d3d9_raster_internal.h"

#include <atomic>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_RASTER_WIDE 1
#include <immintrin.h>
// Functions of the eight-wide path: AVX2 code in a program that runs
// everywhere, entered only after the processor was asked. No FMA: the wide
// path does the plain path's operations one rounding at a time.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#else
#define VX_RASTER_WIDE 0
#endif

namespace d3d9raster {

#if VX_RASTER_WIDE
// --- The eight-wide path -----------------------------------------------------------
//
// Blocks of 4 x 2 pixels (two quads side by side): lane j is pixel
// (x + (j & 3), y + (j >> 2)). Every lane goes through the plain path's
// operations in the same order, one rounding each, so the pixels are the
// same bit for bit: edge values as exact doubles, then the quad path's
// interpolation, the cascade's simple stage, the sampler's wrapped
// power-of-two lookups, the depth test and the blend. A block whose
// texture coordinates leave the sampler's short range goes through the
// plain path quad by quad.

VX_WIDE_TARGET inline __m256 WideClamp01(__m256 v) {
    // max against 0 first: NaN reads 0, as Clamp01.
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

VX_WIDE_TARGET inline __m256 WideFromHalves(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

VX_WIDE_TARGET inline __m256i WideFromHalves(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Texel indices i and i + 1 and weights of eight coordinates along an axis
// of n texels (a power of two), as the sampler's quad lookup computes them;
// false when a lane in `lanes` is beyond its short range (or not finite).
// linear false: the nearest texel in i0.
VX_WIDE_TARGET inline bool WideAxis(__m256 c, uint32_t n, bool linear, uint32_t lanes, __m256i *i0, __m256i *i1,
                                    __m256 *weight) {
    const __m256d size = _mm256_set1_pd((double)n), half = _mm256_set1_pd(0.5);
    const __m256d range = _mm256_set1_pd(1e9);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128i idx[2];
    __m128 w[2];
    uint32_t ok = 0;
    for (int h = 0; h < 2; ++h) {
        __m256d f = _mm256_mul_pd(_mm256_cvtps_pd(h ? _mm256_extractf128_ps(c, 1) : _mm256_castps256_ps128(c)), size);
        ok |= (uint32_t)_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(f, absMask), range, _CMP_LT_OQ)) << (4 * h);
        if (linear)
            f = _mm256_sub_pd(f, half);
        // floor, as the sampler's truncation and step down in its range
        const __m256d t = _mm256_round_pd(f, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        idx[h] = _mm256_cvttpd_epi32(t);
        w[h] = _mm256_cvtpd_ps(_mm256_sub_pd(f, t));
    }
    if ((ok & lanes) != lanes)
        return false;
    const __m256i first = WideFromHalves(idx[0], idx[1]);
    const __m256i m = _mm256_set1_epi32((int32_t)(n - 1));
    *i0 = _mm256_and_si256(first, m);
    *i1 = _mm256_and_si256(_mm256_add_epi32(first, _mm256_set1_epi32(1)), m);
    *weight = WideFromHalves(w[0], w[1]);
    return true;
}

// Channel of eight texels as the sampler's floats; pick is the channel's
// byte moved to the bottom of each word (WideChannelPick).
VX_WIDE_TARGET inline __m256 WideChannel(__m256i texels, __m256i pick) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(texels, pick)), _mm256_set1_ps(1.0f / 255.0f));
}

// The byte shuffle taking byte `byte` of each word (2 red, 1 green, 0 blue,
// 3 alpha) to its bottom, zeroing the rest.
VX_WIDE_TARGET inline __m256i WideChannelPick(int byte) {
    const int8_t z = -128;
    const int8_t b = (int8_t)byte;
    return _mm256_setr_epi8(b, z, z, z, (int8_t)(b + 4), z, z, z, (int8_t)(b + 8), z, z, z, (int8_t)(b + 12), z, z, z,
                            b, z, z, z, (int8_t)(b + 4), z, z, z, (int8_t)(b + 8), z, z, z, (int8_t)(b + 12), z, z, z);
}

// Texels and weights of eight lookups, from WideAxis.
struct WideLookup {
    __m256i x0, x1, y0, y1;
    __m256 ax, ay;
};

// Texture colours {r, g, b, a} of eight lookups.
template <bool LINEAR>
VX_WIDE_TARGET inline void WideSample(const D3d9RasterFastShade &fs, const WideLookup &at, __m256 out[4]) {
    const __m256i x0 = at.x0, x1 = at.x1, y0 = at.y0, y1 = at.y1;
    const __m256 ax = at.ax, ay = at.ay;
    const int *texels = reinterpret_cast<const int *>(fs.texels);
    const __m256i pitch = _mm256_set1_epi32((int32_t)fs.pitch);
    const __m256i row0 = _mm256_mullo_epi32(y0, pitch);
    const __m256i pick[4] = {WideChannelPick(2), WideChannelPick(1), WideChannelPick(0), WideChannelPick(3)};
    if (!LINEAR) {
        const __m256i t = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row0, x0), 4);
        for (int c = 0; c < 4; ++c)
            out[c] = WideChannel(t, pick[c]);
        return;
    }
    const __m256i row1 = _mm256_mullo_epi32(y1, pitch);
    __m256i t00, t10, t01, t11;
    if (_mm256_testz_si256(_mm256_cmpeq_epi32(x0, _mm256_set1_epi32((int32_t)fs.width - 1)), _mm256_set1_epi32(-1))) {
        // No lane wraps between its columns: each row's pair of texels is
        // one 64-bit read. The indices go in as lanes 0, 1, 4, 5 and 2, 3,
        // 6, 7, so that taking the even and odd words of the two results
        // gives the lanes in order.
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        const long long *base = reinterpret_cast<const long long *>(texels);
        __m256 pair[2][2];
        for (int r = 0; r < 2; ++r) {
            const __m256i index = _mm256_permutevar8x32_epi32(_mm256_add_epi32(r ? row1 : row0, x0), order);
            pair[r][0] = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(index), 4));
            pair[r][1] = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(index, 1), 4));
        }
        t00 = _mm256_castps_si256(_mm256_shuffle_ps(pair[0][0], pair[0][1], _MM_SHUFFLE(2, 0, 2, 0)));
        t10 = _mm256_castps_si256(_mm256_shuffle_ps(pair[0][0], pair[0][1], _MM_SHUFFLE(3, 1, 3, 1)));
        t01 = _mm256_castps_si256(_mm256_shuffle_ps(pair[1][0], pair[1][1], _MM_SHUFFLE(2, 0, 2, 0)));
        t11 = _mm256_castps_si256(_mm256_shuffle_ps(pair[1][0], pair[1][1], _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
        t00 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row0, x0), 4);
        t10 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row0, x1), 4);
        t01 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row1, x0), 4);
        t11 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row1, x1), 4);
    }
    for (int c = 0; c < 4; ++c) {
        __m256 c00 = WideChannel(t00, pick[c]), c10 = WideChannel(t10, pick[c]);
        __m256 c01 = WideChannel(t01, pick[c]), c11 = WideChannel(t11, pick[c]);
        __m256 top = _mm256_add_ps(c00, _mm256_mul_ps(_mm256_sub_ps(c10, c00), ax));
        __m256 bottom = _mm256_add_ps(c01, _mm256_mul_ps(_mm256_sub_ps(c11, c01), ax));
        out[c] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ay));
    }
}

// A varying at eight pixels: (a0 + b1 a1 + b2 a2) w, as the quad path.
VX_WIDE_TARGET inline __m256 WideVary(const float *a, __m256 b1, __m256 b2, __m256 w) {
    __m256 sum = _mm256_add_ps(_mm256_set1_ps(a[0]), _mm256_mul_ps(b1, _mm256_set1_ps(a[1])));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(b2, _mm256_set1_ps(a[2])));
    return _mm256_mul_ps(sum, w);
}

VX_WIDE_TARGET inline __m256 WideOp(uint8_t op, __m256 x, __m256 y) {
    return op == D3D9_RASTER_FAST_SELECT1 ? x : op == D3D9_RASTER_FAST_SELECT2 ? y : _mm256_mul_ps(x, y);
}

// Lanes of a against b (unsigned values below 2^31) that pass a D3DCMPFUNC.
VX_WIDE_TARGET inline __m256i WideCompare(uint32_t func, __m256i a, __m256i b) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (func) {
    case D3DCMP_NEVER: return _mm256_setzero_si256();
    case D3DCMP_LESS: return _mm256_cmpgt_epi32(b, a);
    case D3DCMP_EQUAL: return _mm256_cmpeq_epi32(a, b);
    case D3DCMP_LESSEQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), all);
    case D3DCMP_GREATER: return _mm256_cmpgt_epi32(a, b);
    case D3DCMP_NOTEQUAL: return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), all);
    case D3DCMP_GREATEREQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), all);
    default: return all;
    }
}

// Mul8 of each 16-bit lane (values 0..255).
VX_WIDE_TARGET inline __m256i WideMul8(__m256i a, __m256i b) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// BlendSrcAlphaOver of eight pixels.
VX_WIDE_TARGET inline __m256i WideBlendOver(__m256i src, __m256i dst) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    // Each pixel's alpha word repeated over its four channels.
    const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                           6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
        __m256i s = h ? _mm256_unpackhi_epi8(src, zero) : _mm256_unpacklo_epi8(src, zero);
        __m256i d = h ? _mm256_unpackhi_epi8(dst, zero) : _mm256_unpacklo_epi8(dst, zero);
        __m256i sa = _mm256_shuffle_epi8(s, alpha);
        __m256i sum = _mm256_add_epi16(WideMul8(s, sa), WideMul8(d, _mm256_sub_epi16(full, sa)));
        half[h] = _mm256_min_epu16(sum, full);
    }
    return _mm256_packus_epi16(half[0], half[1]);
}

// Lane j of a mask of eight: all ones when bit j is set.
VX_WIDE_TARGET inline __m256i WideLaneMask(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32((int32_t)bits), bit), bit);
}

// One variant per combination of the states that change the per-pixel
// work, so that a draw runs only the steps its states use: the depth test,
// blending, the texture and its filter.
template <bool DEPTH, bool BLEND, bool TEXTURE, bool LINEAR>
VX_WIDE_TARGET void DrawTriangleWide(TileContext &tc, const Prim &p, D3d9RasterQuad &quad) {
    const DrawSetup &ds = *tc.ds;
    const D3d9RasterState &st = *ds.state;
    const D3d9RasterTarget &tg = *ds.target;
    const D3d9RasterFastShade &fs = st.fast;
    const WideDraw &wd = ds.wide;
    int32_t x0 = std::max(p.minX, tc.x0), x1 = std::min(p.maxX + 1, tc.x1);
    int32_t y0 = std::max(p.minY, tc.y0), y1 = std::min(p.maxY + 1, tc.y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    quad.frontFacing = !p.ccw;  // for the blocks that take the plain path
    const float *attr = &ds.attrPool[p.attrBase];
    const bool affine = p.dq1 == 0.0f && p.dq2 == 0.0f;
    const float affineW = 1.0f / (p.q0 > W_MIN ? p.q0 : W_MIN);
    const int64_t lim[3] = {p.topLeft[0] ? 0 : 1, p.topLeft[1] ? 0 : 1, p.topLeft[2] ? 0 : 1};
    // Each edge's step from the block's first pixel to its lanes, exact:
    // in doubles, or for a narrow triangle in 32-bit integers.
    __m256d offTop[3], offBottom[3], limit[3];
    __m256i off32[3], below32[3];
    for (int k = 0; k < 3; ++k) {
        const double a = (double)p.A[k], b = (double)p.B[k];
        offTop[k] = _mm256_setr_pd(0.0, a, 2.0 * a, 3.0 * a);
        offBottom[k] = _mm256_add_pd(offTop[k], _mm256_set1_pd(b));
        limit[k] = _mm256_set1_pd((double)lim[k]);
        const int32_t a32 = p.narrow ? (int32_t)p.A[k] : 0, b32 = p.narrow ? (int32_t)p.B[k] : 0;
        off32[k] = _mm256_setr_epi32(0, a32, 2 * a32, 3 * a32, b32, a32 + b32, 2 * a32 + b32, 3 * a32 + b32);
        below32[k] = _mm256_set1_epi32((int32_t)lim[k] - 1);
    }
    const __m256 invArea = _mm256_set1_ps(p.invArea);
    // A diffuse colour that does not vary over an affine triangle (a1 = a2
    // = 0, finite weights) interpolates to a0 w at every pixel, but for the
    // sign of a zero, which the clamp makes +0: clamp it once.
    const float *diffuseAttr = attr + 3 * wd.diffuse;
    bool flatDiffuse = affine;
    for (int c = 0; c < 4; ++c)
        flatDiffuse &= diffuseAttr[3 * c + 1] == 0.0f && diffuseAttr[3 * c + 2] == 0.0f;
    __m256 diffuse[4];
    for (int c = 0; c < 4; ++c)
        diffuse[c] = WideClamp01(_mm256_set1_ps(diffuseAttr[3 * c] * affineW));
    const __m256i writeMask = _mm256_set1_epi32((int32_t)ds.writeMask);
    const __m256i noAlpha = _mm256_set1_epi32(tg.colorNoAlpha ? (int32_t)0xFF000000u : 0);
    const __m256i laneX = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    int32_t qx0 = x0 & ~1;
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        const uint32_t rowMask = (qy >= y0 ? 0x0Fu : 0u) | (qy + 1 < y1 ? 0xF0u : 0u);
        int64_t rowE[3];
        for (int k = 0; k < 3; ++k)
            rowE[k] = p.A[k] * qx0 + p.B[k] * qy + p.C[k];
        uint32_t *colorRow[2] = {reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy)), nullptr};
        colorRow[1] = rowMask & 0xF0u ? reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy + 1))
                                      : colorRow[0];
        uint32_t *depthRow[2] = {nullptr, nullptr};
        if (DEPTH) {
            depthRow[0] = reinterpret_cast<uint32_t *>(Row(tg.depth, tg.depthPitch, qy));
            depthRow[1] = rowMask & 0xF0u ? reinterpret_cast<uint32_t *>(Row(tg.depth, tg.depthPitch, qy + 1))
                                          : depthRow[0];
        }
        for (int32_t qx = qx0; qx < x1; qx += 4) {
            const int64_t blockE[3] = {rowE[0], rowE[1], rowE[2]};
            for (int k = 0; k < 3; ++k)
                rowE[k] += 4 * p.A[k];
            // Lanes inside the clipped bounds, then inside every edge.
            const __m256i col = _mm256_add_epi32(_mm256_set1_epi32(qx), laneX);
            const __m256i inX = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x0), col),
                                                    _mm256_cmpgt_epi32(_mm256_set1_epi32(x1), col));
            uint32_t mask = rowMask & (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(inX));
            // Edge values 1 and 2 as floats: each conversion rounds the exact
            // value once, as the quad path's conversion of its integers.
            __m256 e1, e2;
            if (p.narrow) {
                __m256i e[3];
                for (int k = 0; k < 3; ++k) {
                    e[k] = _mm256_add_epi32(_mm256_set1_epi32((int32_t)blockE[k]), off32[k]);
                    mask &= (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(e[k], below32[k])));
                }
                if (!mask)
                    continue;
                e1 = _mm256_cvtepi32_ps(e[1]);
                e2 = _mm256_cvtepi32_ps(e[2]);
            } else {
                __m256d eTop[3], eBottom[3];
                for (int k = 0; k < 3; ++k) {
                    const __m256d base = _mm256_set1_pd((double)blockE[k]);
                    eTop[k] = _mm256_add_pd(base, offTop[k]);
                    eBottom[k] = _mm256_add_pd(base, offBottom[k]);
                    const uint32_t in =
                        (uint32_t)_mm256_movemask_pd(_mm256_cmp_pd(eTop[k], limit[k], _CMP_GE_OQ)) |
                        (uint32_t)_mm256_movemask_pd(_mm256_cmp_pd(eBottom[k], limit[k], _CMP_GE_OQ)) << 4;
                    mask &= in;
                }
                if (!mask)
                    continue;
                e1 = WideFromHalves(_mm256_cvtpd_ps(eTop[1]), _mm256_cvtpd_ps(eBottom[1]));
                e2 = WideFromHalves(_mm256_cvtpd_ps(eTop[2]), _mm256_cvtpd_ps(eBottom[2]));
            }
            // Barycentric weights, depth and w as the quad path computes them.
            const __m256 b1 = _mm256_mul_ps(e1, invArea);
            const __m256 b2 = _mm256_mul_ps(e2, invArea);
            __m256 w;
            if (affine) {
                w = _mm256_set1_ps(affineW);
            } else {
                __m256 q = _mm256_add_ps(_mm256_set1_ps(p.q0), _mm256_mul_ps(b1, _mm256_set1_ps(p.dq1)));
                q = _mm256_add_ps(q, _mm256_mul_ps(b2, _mm256_set1_ps(p.dq2)));
                const __m256 wMin = _mm256_set1_ps(W_MIN);
                q = _mm256_blendv_ps(wMin, q, _mm256_cmp_ps(q, wMin, _CMP_GT_OQ));
                w = _mm256_div_ps(_mm256_set1_ps(1.0f), q);
            }
            WideLookup at{};
            if (TEXTURE) {
                if (!WideAxis(WideVary(attr + 3 * wd.tex, b1, b2, w), fs.width, LINEAR, mask, &at.x0, &at.x1,
                              &at.ax) ||
                    !WideAxis(WideVary(attr + 3 * wd.tex + 3, b1, b2, w), fs.height, LINEAR, mask, &at.y0,
                              &at.y1, &at.ay)) {
                    // Far coordinates: the plain path, quad by quad.
                    for (int h = 0; h < 2; ++h) {
                        const uint32_t m = (mask >> (2 * h) & 3u) | (mask >> (2 * h + 4) & 3u) << 2;
                        if (!m)
                            continue;
                        int64_t e[4][3];
                        for (int k = 0; k < 3; ++k) {
                            e[0][k] = blockE[k] + 2 * h * p.A[k];
                            e[1][k] = e[0][k] + p.A[k];
                            e[2][k] = e[0][k] + p.B[k];
                            e[3][k] = e[1][k] + p.B[k];
                        }
                        ShadeTriangleQuad(tc, p, quad, qx + 2 * h, qy, m, e);
                    }
                    continue;
                }
            }
            // Depth test before shading, as the quad path does without an alpha test.
            if (DEPTH) {
                __m256 z = _mm256_add_ps(_mm256_set1_ps(p.z0), _mm256_mul_ps(b1, _mm256_set1_ps(p.dz1)));
                z = _mm256_add_ps(z, _mm256_mul_ps(b2, _mm256_set1_ps(p.dz2)));
                z = _mm256_and_ps(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_GT_OQ), z);  // NaN and below 0: 0
                z = _mm256_min_ps(z, _mm256_set1_ps(1.0f));
                const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
                const __m128i zLo = _mm256_cvttpd_epi32(
                    _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), scale), half));
                const __m128i zHi = _mm256_cvttpd_epi32(
                    _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), scale), half));
                const __m256i zq = WideFromHalves(zLo, zHi);
                const __m256i lanes = WideLaneMask(mask);
                const __m128i m0 = _mm256_castsi256_si128(lanes), m1 = _mm256_extracti128_si256(lanes, 1);
                __m128i *d0 = reinterpret_cast<__m128i *>(depthRow[0] + qx);
                __m128i *d1 = reinterpret_cast<__m128i *>(depthRow[1] + qx);
                const bool whole = qx + 4 <= x1 && (rowMask & 0xF0u);  // as for colours, below
                const __m256i words = whole ? WideFromHalves(_mm_loadu_si128(d0), _mm_loadu_si128(d1))
                                            : WideFromHalves(_mm_maskload_epi32(reinterpret_cast<int *>(d0), m0),
                                                             _mm_maskload_epi32(reinterpret_cast<int *>(d1), m1));
                const __m256i pass =
                    _mm256_and_si256(WideCompare(st.zFunc, zq, _mm256_srli_epi32(words, 8)), lanes);
                mask = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(pass));
                if (st.zWriteEnable && mask) {
                    const __m256i nw = _mm256_or_si256(_mm256_slli_epi32(zq, 8),
                                                       _mm256_and_si256(words, _mm256_set1_epi32(0xFF)));
                    if (whole) {
                        const __m256i kept = _mm256_blendv_epi8(words, nw, pass);
                        _mm_storeu_si128(d0, _mm256_castsi256_si128(kept));
                        _mm_storeu_si128(d1, _mm256_extracti128_si256(kept, 1));
                    } else {
                        _mm_maskstore_epi32(reinterpret_cast<int *>(d0), _mm256_castsi256_si128(pass),
                                            _mm256_castsi256_si128(nw));
                        _mm_maskstore_epi32(reinterpret_cast<int *>(d1), _mm256_extracti128_si256(pass, 1),
                                            _mm256_extracti128_si256(nw, 1));
                    }
                }
                if (!mask)
                    continue;
            }
            const uint32_t count = (uint32_t)__builtin_popcount(mask);
            tc.stats.pixelsShaded += count;
            // The cascade's simple stage.
            __m256 texture[4];
            if (TEXTURE)
                WideSample<LINEAR>(fs, at, texture);
            else
                texture[0] = texture[1] = texture[2] = texture[3] = _mm256_set1_ps(1.0f);
            __m256 src[3][4];
            for (int c = 0; c < 4; ++c) {
                src[D3D9_RASTER_FAST_DIFFUSE][c] =
                    flatDiffuse ? diffuse[c] : WideClamp01(WideVary(attr + 3 * (wd.diffuse + c), b1, b2, w));
                src[D3D9_RASTER_FAST_TEXTURE][c] = texture[c];
                src[D3D9_RASTER_FAST_FACTOR][c] = _mm256_set1_ps(fs.factor[c]);
            }
            __m256 out[4];
            for (int c = 0; c < 3; ++c)
                out[c] = WideClamp01(WideOp(fs.colorOp, src[fs.color1][c], src[fs.color2][c]));
            out[3] = WideClamp01(WideOp(fs.alphaOp, src[fs.alpha1][3], src[fs.alpha2][3]));
            if (fs.specular) {
                for (int c = 0; c < 3; ++c)
                    out[c] = WideClamp01(_mm256_add_ps(out[c], WideClamp01(WideVary(attr + 3 * (wd.specular + c), b1, b2, w))));
            }
            __m256i bytes[4];
            for (int c = 0; c < 4; ++c)
                bytes[c] = _mm256_cvttps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(out[c], _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
            __m256i argb = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
            // Blend and write under the colour write mask. A block wholly
            // inside the primitive's bounds in this tile reads and writes
            // whole rows (its other pixels written back unchanged); one at
            // an edge touches its covered pixels only.
            const __m256i lanes = WideLaneMask(mask);
            const __m128i m0 = _mm256_castsi256_si128(lanes), m1 = _mm256_extracti128_si256(lanes, 1);
            __m128i *c0 = reinterpret_cast<__m128i *>(colorRow[0] + qx), *c1 = reinterpret_cast<__m128i *>(colorRow[1] + qx);
            const bool whole = qx + 4 <= x1 && (rowMask & 0xF0u);
            const __m256i dst = whole ? WideFromHalves(_mm_loadu_si128(c0), _mm_loadu_si128(c1))
                                      : WideFromHalves(_mm_maskload_epi32(reinterpret_cast<int *>(c0), m0),
                                                       _mm_maskload_epi32(reinterpret_cast<int *>(c1), m1));
            if (BLEND)
                argb = WideBlendOver(argb, _mm256_or_si256(dst, noAlpha));
            const __m256i result = _mm256_or_si256(_mm256_andnot_si256(writeMask, dst), _mm256_and_si256(argb, writeMask));
            if (whole) {
                const __m256i kept = _mm256_blendv_epi8(dst, result, lanes);
                _mm_storeu_si128(c0, _mm256_castsi256_si128(kept));
                _mm_storeu_si128(c1, _mm256_extracti128_si256(kept, 1));
            } else {
                _mm_maskstore_epi32(reinterpret_cast<int *>(c0), m0, _mm256_castsi256_si128(result));
                _mm_maskstore_epi32(reinterpret_cast<int *>(c1), m1, _mm256_extracti128_si256(result, 1));
            }
            tc.stats.pixelsWritten += count;
        }
    }
}

#endif

std::atomic<bool> s_wideAllowed{true};

bool CpuHasAvx2() {
#if VX_RASTER_WIDE
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Position of varying float f among the draw's active floats; false when
// it is not interpolated.
bool ActiveIndex(const DrawSetup &ds, uint32_t f, uint32_t *index) {
    for (uint32_t k = 0; k < ds.activeCount; ++k) {
        if (ds.active[k] == f) {
            *index = k;
            return true;
        }
    }
    return false;
}

// Whether the draw's states fit the eight-wide path: the fast colouring,
// no fog or alpha test, no depth work or a D24S8 depth test without
// stencil, no blending or SRCALPHA over INVSRCALPHA.
void InitWide(DrawSetup &ds) {
    const D3d9RasterState &st = *ds.state;
    const D3d9RasterTarget &tg = *ds.target;
    WideDraw &w = ds.wide;
    w = {};
    if (!s_wideAllowed.load(std::memory_order_relaxed) || !CpuHasAvx2() || !st.fast.enabled || !st.shade ||
        st.fogEnable || st.alphaTestEnable)
        return;
    bool noDepth = !tg.depth || (!st.zEnable && !st.stencilEnable);
    w.depthTest = !noDepth;
    if (w.depthTest && (tg.depthFormat != D3D9_RASTER_DEPTH_D24S8 || st.stencilEnable))
        return;
    w.blendOver = st.blendEnable;
    if (st.blendEnable && !ds.blend.srcAlphaOver)
        return;
    constexpr uint32_t DIFFUSE = offsetof(D3d9RasterVaryings, diffuse) / sizeof(float);
    constexpr uint32_t SPECULAR = offsetof(D3d9RasterVaryings, specular) / sizeof(float);
    constexpr uint32_t TEX = offsetof(D3d9RasterVaryings, tex) / sizeof(float);
    if (!ActiveIndex(ds, DIFFUSE, &w.diffuse) ||
        (st.fast.specular && !ActiveIndex(ds, SPECULAR, &w.specular)) ||
        (st.fast.texels && !ActiveIndex(ds, TEX + 4 * (st.fast.texSet & 7), &w.tex)))
        return;
#if VX_RASTER_WIDE
    static const WideTriangleFn VARIANTS[16] = {
        DrawTriangleWide<false, false, false, false>, DrawTriangleWide<false, false, false, true>,
        DrawTriangleWide<false, false, true, false>,  DrawTriangleWide<false, false, true, true>,
        DrawTriangleWide<false, true, false, false>,  DrawTriangleWide<false, true, false, true>,
        DrawTriangleWide<false, true, true, false>,   DrawTriangleWide<false, true, true, true>,
        DrawTriangleWide<true, false, false, false>,  DrawTriangleWide<true, false, false, true>,
        DrawTriangleWide<true, false, true, false>,   DrawTriangleWide<true, false, true, true>,
        DrawTriangleWide<true, true, false, false>,   DrawTriangleWide<true, true, false, true>,
        DrawTriangleWide<true, true, true, false>,    DrawTriangleWide<true, true, true, true>,
    };
    const bool texture = st.fast.texels != nullptr;
    w.draw = VARIANTS[(w.depthTest ? 8 : 0) | (w.blendOver ? 4 : 0) | (texture ? 2 : 0) |
                      (texture && st.fast.linear ? 1 : 0)];
    w.on = true;
#endif
}

}  // namespace d3d9raster

using namespace d3d9raster;

void D3d9RasterSetWidePixels(bool allowed) { s_wideAllowed.store(allowed); }

bool D3d9RasterWidePixels() { return s_wideAllowed.load() && CpuHasAvx2(); }
