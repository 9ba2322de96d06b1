// The eight-wide pixel path of the rasteriser (see d3d9_raster_internal.h):
// triangles drawn in blocks of 4 x 2 pixels with AVX2, one compiled variant
// per combination of the states that change the per-pixel work.
#include "platform/d3d9/d3d9_raster_internal.h"

#include <atomic>
#include <cstring>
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
// power-of-two lookups, fog, the alpha test, depth and stencil, and the
// blend. A block whose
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

// The 64-bit words at texels + index[j] of the eight lanes, as two vectors
// of lanes 0, 1, 4, 5 and 2, 3, 6, 7, so that the even and odd 32-bit words
// of the two give the words' halves in lane order. Plain loads: gathers
// are slower on the processors this runs on.
VX_WIDE_TARGET inline void WideLoadPairs(const int *texels, __m256i index, __m256i *lo, __m256i *hi) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), index);
    long long word[8];
    for (int j = 0; j < 8; ++j)
        std::memcpy(&word[j], texels + at[j], 8);
    *lo = _mm256_setr_epi64x(word[0], word[1], word[4], word[5]);
    *hi = _mm256_setr_epi64x(word[2], word[3], word[6], word[7]);
}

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
        __m256 pair[2][2];
        for (int r = 0; r < 2; ++r) {
            __m256i lo, hi;
            WideLoadPairs(texels, _mm256_add_epi32(r ? row1 : row0, x0), &lo, &hi);
            pair[r][0] = _mm256_castsi256_ps(lo);
            pair[r][1] = _mm256_castsi256_ps(hi);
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

// --- The output stage: fog, alpha test, depth and stencil, blending ---------------
//
// Channel work runs on 16-bit lanes: a block's words unpacked in halves of
// four pixels (pixels 0, 1, 4, 5 and 2, 3, 6, 7), each channel one lane.

// The per-draw constants of the output stage, in vectors, taken out of the
// block loop (stores to the targets could alias the state).
struct WideOutConst {
    __m256i fogColor;     // the fog colour's channels, as in an unpacked half
    __m256i alphaRef;
    __m256i stencilRef;   // reference under the read mask, for the compare
    __m256i stencilByte;  // reference's byte, for REPLACE
    __m256i stencilRead, stencilWrite;
    __m256i blendFactor;  // the blend factor's channels, as in an unpacked half
    uint32_t zFunc, alphaFunc;
    D3d9RasterStencilOps ops;  // of the triangle's side
    BlendSetup blend;
};

VX_WIDE_TARGET inline WideOutConst WideOutConstOf(const DrawSetup &ds, bool ccw) {
    const D3d9RasterState &st = *ds.state;
    const __m256i zero = _mm256_setzero_si256();
    WideOutConst k;
    k.fogColor = _mm256_unpacklo_epi8(_mm256_set1_epi32((int32_t)st.fogColor), zero);
    k.alphaRef = _mm256_set1_epi32((int32_t)(st.alphaRef & 0xFF));
    k.stencilRef = _mm256_set1_epi32((int32_t)(st.stencilRef & st.stencilMask & 0xFF));
    k.stencilByte = _mm256_set1_epi32((int32_t)(st.stencilRef & 0xFF));
    k.stencilRead = _mm256_set1_epi32((int32_t)(st.stencilMask & 0xFF));
    k.stencilWrite = _mm256_set1_epi32((int32_t)(st.stencilWriteMask & 0xFF));
    k.blendFactor = _mm256_unpacklo_epi8(_mm256_set1_epi32((int32_t)ds.blend.blendFactor), zero);
    k.zFunc = st.zFunc;
    k.alphaFunc = st.alphaFunc;
    k.ops = st.twoSidedStencil && ccw ? st.stencilCcw : st.stencil;
    k.blend = ds.blend;
    return k;
}

// Each pixel's alpha lane repeated over its four channels (an unpacked half).
VX_WIDE_TARGET inline __m256i WideAlphaOf(__m256i half) {
    const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                           6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(half, alpha);
}

// The alpha lanes of an unpacked half.
VX_WIDE_TARGET inline __m256i WideAlphaLanes() {
    return _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
}

// Fog of eight pixels, as WritePixel's: each colour channel becomes
// (c f + g (255 - f) + 127) / 255 for the factor's byte f and the fog
// colour's channel g; alpha stays.
VX_WIDE_TARGET inline __m256i WideFog(__m256i argb, __m256 factor, __m256i fogColor) {
    // ToByte of the factor, repeated over the pixel's four bytes.
    const __m256i f = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(WideClamp01(factor), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                            8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i fBytes = _mm256_shuffle_epi8(f, spread);
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i c = h ? _mm256_unpackhi_epi8(argb, zero) : _mm256_unpacklo_epi8(argb, zero);
        const __m256i fh = h ? _mm256_unpackhi_epi8(fBytes, zero) : _mm256_unpacklo_epi8(fBytes, zero);
        // At most 255 * 255 + 128: no lane overflows. floor(t / 255) is
        // ((t + 1) * 257) >> 16 for every t up to 65534.
        __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(c, fh),
                                     _mm256_mullo_epi16(fogColor, _mm256_sub_epi16(full, fh)));
        t = _mm256_add_epi16(t, _mm256_set1_epi16(128));
        half[h] = _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
    }
    const __m256i fogged = _mm256_packus_epi16(half[0], half[1]);
    const __m256i alpha = _mm256_set1_epi32((int32_t)0xFF000000u);
    return _mm256_or_si256(_mm256_andnot_si256(alpha, fogged), _mm256_and_si256(argb, alpha));
}

// StencilOp of eight stencil values (0..255); byte is the reference's byte.
VX_WIDE_TARGET inline __m256i WideStencilOp(uint32_t op, __m256i v, __m256i byte) {
    const __m256i one = _mm256_set1_epi32(1), ff = _mm256_set1_epi32(0xFF);
    switch (op) {
    case D3DSTENCILOP_ZERO: return _mm256_setzero_si256();
    case D3DSTENCILOP_REPLACE: return byte;
    case D3DSTENCILOP_INCRSAT: return _mm256_min_epi32(_mm256_add_epi32(v, one), ff);
    case D3DSTENCILOP_DECRSAT: return _mm256_max_epi32(_mm256_sub_epi32(v, one), _mm256_setzero_si256());
    case D3DSTENCILOP_INVERT: return _mm256_xor_si256(v, ff);
    case D3DSTENCILOP_INCR: return _mm256_and_si256(_mm256_add_epi32(v, one), ff);
    case D3DSTENCILOP_DECR: return _mm256_and_si256(_mm256_sub_epi32(v, one), ff);
    default: return v;  // KEEP
    }
}

// Depth and stencil test of the lanes `mask` of a block at depths z, with
// their updates, as DepthStencil pixel by pixel; returns the lanes that
// pass. rows: the block's two depth rows; whole: all eight lanes lie in the
// tile (their words may be read and written back unchanged).
VX_WIDE_TARGET inline uint32_t WideDepthStencil(const WideOutput &wo, const WideOutConst &k, uint8_t *const rows[2],
                                                int32_t qx, bool whole, uint32_t mask, __m256 z) {
    z = _mm256_and_ps(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_GT_OQ), z);  // NaN and below 0: 0
    z = _mm256_min_ps(z, _mm256_set1_ps(1.0f));
    const __m256d scale = _mm256_set1_pd(wo.d16 ? 65535.0 : 16777215.0), half = _mm256_set1_pd(0.5);
    const __m128i zLo =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), scale), half));
    const __m128i zHi =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), scale), half));
    const __m256i zq = WideFromHalves(zLo, zHi);
    const __m256i lanes = WideLaneMask(mask);
    if (wo.d16) {
        // Depth only: a stencil test on D16 passes and changes nothing.
        uint16_t *d[2] = {reinterpret_cast<uint16_t *>(rows[0]) + qx, reinterpret_cast<uint16_t *>(rows[1]) + qx};
        __m256i words;
        if (whole) {
            words = _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<__m128i *>(d[0])),
                                                             _mm_loadl_epi64(reinterpret_cast<__m128i *>(d[1]))));
        } else {
            alignas(32) int32_t w[8] = {};
            for (uint32_t m = mask; m; m &= m - 1) {
                const int j = __builtin_ctz(m);
                w[j] = d[j >> 2][j & 3];
            }
            words = _mm256_load_si256(reinterpret_cast<const __m256i *>(w));
        }
        const __m256i pass = _mm256_and_si256(WideCompare(k.zFunc, zq, words), lanes);
        const uint32_t passed = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(pass));
        if (wo.zWrite && passed) {
            if (whole) {
                const __m256i kept = _mm256_blendv_epi8(words, zq, pass);
                const __m256i packed = _mm256_packus_epi32(kept, kept);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d[0]), _mm256_castsi256_si128(packed));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d[1]), _mm256_extracti128_si256(packed, 1));
            } else {
                alignas(32) int32_t q[8];
                _mm256_store_si256(reinterpret_cast<__m256i *>(q), zq);
                for (uint32_t m = passed; m; m &= m - 1) {
                    const int j = __builtin_ctz(m);
                    d[j >> 2][j & 3] = (uint16_t)q[j];
                }
            }
        }
        return passed;
    }
    const __m128i m0 = _mm256_castsi256_si128(lanes), m1 = _mm256_extracti128_si256(lanes, 1);
    __m128i *d0 = reinterpret_cast<__m128i *>(reinterpret_cast<uint32_t *>(rows[0]) + qx);
    __m128i *d1 = reinterpret_cast<__m128i *>(reinterpret_cast<uint32_t *>(rows[1]) + qx);
    const __m256i words = whole ? WideFromHalves(_mm_loadu_si128(d0), _mm_loadu_si128(d1))
                                : WideFromHalves(_mm_maskload_epi32(reinterpret_cast<int *>(d0), m0),
                                                 _mm_maskload_epi32(reinterpret_cast<int *>(d1), m1));
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256i zPass =
        wo.zTest ? WideCompare(k.zFunc, zq, _mm256_srli_epi32(words, 8)) : _mm256_set1_epi32(-1);
    __m256i pass, nw, written;
    if (!wo.stencil) {
        pass = _mm256_and_si256(zPass, lanes);
        if (!wo.zWrite)
            return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(pass));
        nw = _mm256_or_si256(_mm256_slli_epi32(zq, 8), _mm256_and_si256(words, ff));
        written = pass;
    } else {
        // Every covered pixel takes the stencil op of its outcome.
        const __m256i s = _mm256_and_si256(words, ff);
        const __m256i sPass = WideCompare(k.ops.func, k.stencilRef, _mm256_and_si256(s, k.stencilRead));
        __m256i ns = _mm256_blendv_epi8(WideStencilOp(k.ops.zfailOp, s, k.stencilByte),
                                        WideStencilOp(k.ops.passOp, s, k.stencilByte), zPass);
        ns = _mm256_blendv_epi8(WideStencilOp(k.ops.failOp, s, k.stencilByte), ns, sPass);
        ns = _mm256_or_si256(_mm256_andnot_si256(k.stencilWrite, s), _mm256_and_si256(ns, k.stencilWrite));
        pass = _mm256_and_si256(_mm256_and_si256(sPass, zPass), lanes);
        nw = _mm256_or_si256(_mm256_andnot_si256(ff, words), ns);
        if (wo.zWrite)
            nw = _mm256_blendv_epi8(nw, _mm256_or_si256(_mm256_slli_epi32(zq, 8), ns), pass);
        written = lanes;
    }
    if (whole) {
        const __m256i kept = _mm256_blendv_epi8(words, nw, written);
        _mm_storeu_si128(d0, _mm256_castsi256_si128(kept));
        _mm_storeu_si128(d1, _mm256_extracti128_si256(kept, 1));
    } else {
        _mm_maskstore_epi32(reinterpret_cast<int *>(d0), _mm256_castsi256_si128(written), _mm256_castsi256_si128(nw));
        _mm_maskstore_epi32(reinterpret_cast<int *>(d1), _mm256_extracti128_si256(written, 1),
                            _mm256_extracti128_si256(nw, 1));
    }
    return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(pass));
}

// BlendFactorWord of an unpacked half: s and d the channels, sa and da each
// pixel's alpha repeated, constant the blend factor's channels.
VX_WIDE_TARGET inline __m256i WideBlendFactor(uint32_t factor, __m256i s, __m256i d, __m256i sa, __m256i da,
                                              __m256i constant) {
    const __m256i full = _mm256_set1_epi16(255);
    switch (factor) {
    case D3DBLEND_ZERO: return _mm256_setzero_si256();
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return _mm256_sub_epi16(full, s);
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return _mm256_sub_epi16(full, sa);
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return _mm256_sub_epi16(full, da);
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return _mm256_sub_epi16(full, d);
    case D3DBLEND_SRCALPHASAT:
        return _mm256_blendv_epi8(_mm256_min_epu16(sa, _mm256_sub_epi16(full, da)), full, WideAlphaLanes());
    case D3DBLEND_BLENDFACTOR: return constant;
    case D3DBLEND_INVBLENDFACTOR: return _mm256_sub_epi16(full, constant);
    default: return full;  // ONE, and values Direct3D would refuse
    }
}

// BlendChannel's operation on an unpacked half; ms and md the products of
// the source and destination with their factors.
VX_WIDE_TARGET inline __m256i WideBlendOp(uint32_t op, __m256i s, __m256i d, __m256i ms, __m256i md) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return _mm256_subs_epu16(ms, md);
    case D3DBLENDOP_REVSUBTRACT: return _mm256_subs_epu16(md, ms);
    case D3DBLENDOP_MIN: return _mm256_min_epu16(s, d);
    case D3DBLENDOP_MAX: return _mm256_max_epu16(s, d);
    default: return _mm256_min_epu16(_mm256_add_epi16(ms, md), _mm256_set1_epi16(255));
    }
}

// Blend of eight pixels as the plain path's Blend; dst reads alpha 1 on
// targets without alpha.
VX_WIDE_TARGET inline __m256i WideBlend(WideBlendKind kind, const WideOutConst &k, __m256i src, __m256i dst) {
    if (kind == WIDE_BLEND_OVER)
        return WideBlendOver(src, dst);
    if (kind == WIDE_BLEND_ADD)  // Mul8(x, 255) is x: a saturating add
        return _mm256_adds_epu8(src, dst);
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const BlendSetup &b = k.blend;
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i s = h ? _mm256_unpackhi_epi8(src, zero) : _mm256_unpacklo_epi8(src, zero);
        const __m256i d = h ? _mm256_unpackhi_epi8(dst, zero) : _mm256_unpacklo_epi8(dst, zero);
        if (kind == WIDE_BLEND_MODULATE) {  // Mul8(s, d), the other product 0
            half[h] = WideMul8(s, d);
            continue;
        }
        const __m256i sa = WideAlphaOf(s);
        if (kind == WIDE_BLEND_PREMULTIPLIED) {  // s + Mul8(d, 255 - sa), saturated
            half[h] = _mm256_min_epu16(_mm256_add_epi16(s, WideMul8(d, _mm256_sub_epi16(full, sa))), full);
            continue;
        }
        const __m256i da = WideAlphaOf(d);
        __m256i sf = WideBlendFactor(b.src, s, d, sa, da, k.blendFactor);
        __m256i df = WideBlendFactor(b.dst, s, d, sa, da, k.blendFactor);
        if (b.srcAlpha != b.src)
            sf = _mm256_blendv_epi8(sf, WideBlendFactor(b.srcAlpha, s, d, sa, da, k.blendFactor), WideAlphaLanes());
        if (b.dstAlpha != b.dst)
            df = _mm256_blendv_epi8(df, WideBlendFactor(b.dstAlpha, s, d, sa, da, k.blendFactor), WideAlphaLanes());
        const __m256i ms = WideMul8(s, sf), md = WideMul8(d, df);
        half[h] = b.op == b.opAlpha ? WideBlendOp(b.op, s, d, ms, md)
                                    : _mm256_blendv_epi8(WideBlendOp(b.op, s, d, ms, md),
                                                         WideBlendOp(b.opAlpha, s, d, ms, md), WideAlphaLanes());
    }
    return _mm256_packus_epi16(half[0], half[1]);
}

// One variant per combination of the states that change the per-pixel
// work, so that a draw runs only the steps its states use: depth and
// stencil, blending, the texture and its filter. The output stage's other
// choices (fog, alpha test, the depth format and stencil, the kind of
// blend) are tested per block on constants of the draw.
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
    const float *attr = ds.attrPool.data() + p.attrBase;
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
    const WideOutput wo = wd.out;
    const WideOutConst outConst = WideOutConstOf(ds, p.ccw);
    const __m256i writeMask = _mm256_set1_epi32((int32_t)ds.writeMask);
    const __m256i noAlpha = _mm256_set1_epi32(tg.colorNoAlpha ? (int32_t)0xFF000000u : 0);
    const __m256i laneX = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    // The wide colouring's input.
    D3d9RasterBlock block;
    block.frontFacing = !p.ccw;
    for (uint32_t i = 0; i < wd.blockZeroCount; ++i)
        _mm256_store_ps(block.vary[wd.blockZero[i]], _mm256_setzero_ps());
    int32_t qx0 = x0 & ~1;
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        const uint32_t rowMask = (qy >= y0 ? 0x0Fu : 0u) | (qy + 1 < y1 ? 0xF0u : 0u);
        int64_t rowE[3];
        for (int k = 0; k < 3; ++k)
            rowE[k] = p.A[k] * qx0 + p.B[k] * qy + p.C[k];
        uint32_t *colorRow[2] = {reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy)), nullptr};
        colorRow[1] = rowMask & 0xF0u ? reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy + 1))
                                      : colorRow[0];
        uint8_t *depthRow[2] = {nullptr, nullptr};
        if (DEPTH) {
            depthRow[0] = Row(tg.depth, tg.depthPitch, qy);
            depthRow[1] = rowMask & 0xF0u ? Row(tg.depth, tg.depthPitch, qy + 1) : depthRow[0];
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
            // Depth and stencil before shading, as the quad path does without an alpha test.
            // A block wholly inside the primitive's bounds in this tile reads
            // and writes whole rows (its other pixels written back unchanged);
            // one at an edge touches its covered pixels only.
            const bool whole = qx + 4 <= x1 && (rowMask & 0xF0u);
            __m256 z = _mm256_setzero_ps();
            if (DEPTH) {
                z = _mm256_add_ps(_mm256_set1_ps(p.z0), _mm256_mul_ps(b1, _mm256_set1_ps(p.dz1)));
                z = _mm256_add_ps(z, _mm256_mul_ps(b2, _mm256_set1_ps(p.dz2)));
                if (!wo.late) {
                    mask = WideDepthStencil(wo, outConst, depthRow, qx, whole, mask, z);
                    if (!mask)
                        continue;
                }
            }
            const uint32_t count = (uint32_t)__builtin_popcount(mask);
            tc.stats.pixelsShaded += count;
            __m256i argb;
            if (wd.cascade) {
                // The draw's wide colouring, from the varyings of the block.
                block.x = qx;
                block.y = qy;
                block.mask = mask;
                for (uint32_t i = 0; i < wd.blockCount; ++i) {
                    const uint32_t k = wd.blockActive[i];
                    _mm256_store_ps(block.vary[ds.active[k]], WideVary(attr + 3 * k, b1, b2, w));
                }
                alignas(32) uint32_t words[8];
                fs.block(fs.blockUser, block, words);
                argb = _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
            } else {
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
            argb = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
            }
            // Fog, the alpha test and the late depth and stencil test, in WritePixel's order.
            if (wo.fog)
                argb = WideFog(argb, WideVary(attr + 3 * wo.fogFloat, b1, b2, w), outConst.fogColor);
            if (wo.alphaTest) {
                const __m256i alpha = _mm256_srli_epi32(argb, 24);
                mask &= (uint32_t)_mm256_movemask_ps(
                    _mm256_castsi256_ps(WideCompare(outConst.alphaFunc, alpha, outConst.alphaRef)));
                if (!mask)
                    continue;
            }
            if (DEPTH && wo.late) {
                mask = WideDepthStencil(wo, outConst, depthRow, qx, whole, mask, z);
                if (!mask)
                    continue;
            }
            // Blend and write under the colour write mask.
            const __m256i lanes = WideLaneMask(mask);
            const __m128i m0 = _mm256_castsi256_si128(lanes), m1 = _mm256_extracti128_si256(lanes, 1);
            __m128i *c0 = reinterpret_cast<__m128i *>(colorRow[0] + qx), *c1 = reinterpret_cast<__m128i *>(colorRow[1] + qx);
            const __m256i dst = whole ? WideFromHalves(_mm_loadu_si128(c0), _mm_loadu_si128(c1))
                                      : WideFromHalves(_mm_maskload_epi32(reinterpret_cast<int *>(c0), m0),
                                                       _mm_maskload_epi32(reinterpret_cast<int *>(c1), m1));
            if (BLEND) {
                // The usual blend in line; the others through the general form.
                const __m256i shown = _mm256_or_si256(dst, noAlpha);
                argb = wo.blend == WIDE_BLEND_OVER ? WideBlendOver(argb, shown)
                                                   : WideBlend(wo.blend, outConst, argb, shown);
            }
            const __m256i result = _mm256_or_si256(_mm256_andnot_si256(writeMask, dst), _mm256_and_si256(argb, writeMask));
            if (whole) {
                const __m256i kept = _mm256_blendv_epi8(dst, result, lanes);
                _mm_storeu_si128(c0, _mm256_castsi256_si128(kept));
                _mm_storeu_si128(c1, _mm256_extracti128_si256(kept, 1));
            } else {
                _mm_maskstore_epi32(reinterpret_cast<int *>(c0), m0, _mm256_castsi256_si128(result));
                _mm_maskstore_epi32(reinterpret_cast<int *>(c1), m1, _mm256_extracti128_si256(result, 1));
            }
            tc.stats.pixelsWritten += (uint32_t)__builtin_popcount(mask);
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

// The short form of a draw's blending, if it has one.
WideBlendKind WideBlendKindOf(const BlendSetup &b) {
    if (b.srcAlphaOver)
        return WIDE_BLEND_OVER;
    if (b.srcAlpha != b.src || b.dstAlpha != b.dst || b.op != b.opAlpha || !IsAddOp(b.op))
        return WIDE_BLEND_GENERAL;
    if (b.src == D3DBLEND_ONE && b.dst == D3DBLEND_ONE)
        return WIDE_BLEND_ADD;
    if ((b.src == D3DBLEND_ZERO && b.dst == D3DBLEND_SRCCOLOR) ||
        (b.src == D3DBLEND_DESTCOLOR && b.dst == D3DBLEND_ZERO))
        return WIDE_BLEND_MODULATE;
    if (b.src == D3DBLEND_ONE && b.dst == D3DBLEND_INVSRCALPHA)
        return WIDE_BLEND_PREMULTIPLIED;
    return WIDE_BLEND_GENERAL;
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

// Whether the draw's states fit the eight-wide path (the fast colouring)
// and what its output stage does.
void InitWide(DrawSetup &ds) {
    const D3d9RasterState &st = *ds.state;
    const D3d9RasterTarget &tg = *ds.target;
    WideDraw &w = ds.wide;
    w = {};
    if (!s_wideAllowed.load(std::memory_order_relaxed) || !CpuHasAvx2() || !(st.fast.enabled || st.fast.block) ||
        !st.shade)
        return;
    // The depth and stencil work DepthStencil does: a D24S8 depth and
    // stencil test, or a D16 depth test (stencil passes there).
    WideOutput &o = w.out;
    const bool d24 = tg.depth && tg.depthFormat == D3D9_RASTER_DEPTH_D24S8 && (st.zEnable || st.stencilEnable);
    const bool d16 = tg.depth && tg.depthFormat == D3D9_RASTER_DEPTH_D16 && st.zEnable;
    w.depthTest = d24 || d16;
    o.d16 = d16;
    o.zTest = st.zEnable;
    o.zWrite = st.zEnable && st.zWriteEnable;
    o.stencil = d24 && st.stencilEnable;
    o.alphaTest = st.alphaTestEnable;
    o.late = w.depthTest && st.alphaTestEnable;
    o.fog = st.fogEnable;
    w.blendOver = st.blendEnable;
    w.cascade = !st.fast.enabled;
    for (uint32_t k = 0; w.cascade && k < ds.activeCount; ++k) {
        const uint32_t f = ds.active[k];
        const uint32_t bit = f < 4 ? D3D9_RASTER_VARY_DIFFUSE : f < 8 ? D3D9_RASTER_VARY_SPECULAR
                             : f < 40 ? D3d9RasterVaryTex((f - 8) / 4) : D3D9_RASTER_VARY_FOG;
        if (!(st.fast.blockVaryings & bit))
            continue;
        if (st.fast.blockUnread >> f & 1)
            w.blockZero[w.blockZeroCount++] = (uint8_t)f;
        else
            w.blockActive[w.blockCount++] = (uint8_t)k;
    }
    o.blend = st.blendEnable ? WideBlendKindOf(ds.blend) : WIDE_BLEND_NONE;
    constexpr uint32_t FOG = offsetof(D3d9RasterVaryings, fog) / sizeof(float);
    if (o.fog && !ActiveIndex(ds, FOG, &o.fogFloat))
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
