// The eight-wide pixel path of the rasteriser (see d3d9_raster_internal.h):
// triangles drawn in blocks of 4 x 2 pixels with AVX2, or in blocks of
// 8 x 2 with AVX-512 where the processor has it,
// one compiled variant per combination of the states that change the
// per-pixel work.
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
// The sixteen-wide form's functions: AVX-512 code, entered only after the
// processor was asked.
#define VX_WIDE16_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#include "platform/d3d9/d3d9_sampler_wide.h"
#include "platform/d3d9/d3d9_wide16.h"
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

// Texels and weights of eight lookups, from the sampler's Axis.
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
VX_WIDE_TARGET inline void WideSample(const D3d9SampleLevel &level, const WideLookup &at, __m256 out[4]) {
    const __m256i x0 = at.x0, x1 = at.x1, y0 = at.y0, y1 = at.y1;
    const __m256 ax = at.ax, ay = at.ay;
    const int *texels = reinterpret_cast<const int *>(level.texels);
    const __m256i pitch = _mm256_set1_epi32((int32_t)level.pitch);
    const __m256i row0 = _mm256_mullo_epi32(y0, pitch);
    const __m256i pick[4] = {WideChannelPick(2), WideChannelPick(1), WideChannelPick(0), WideChannelPick(3)};
    if (!LINEAR) {
        const __m256i t = _mm256_i32gather_epi32(texels, _mm256_add_epi32(row0, x0), 4);
        for (int c = 0; c < 4; ++c)
            out[c] = WideChannel(t, pick[c]);
        return;
    }
    __m256i t00, t10, t01, t11;
    __m256i window[4];
    if (d3d9wide::FetchWindow(level, x0, x1, y0, y1, window)) {
        // A magnified texture: the block's texels lie in a few rows of eight.
        t00 = window[0];
        t10 = window[1];
        t01 = window[2];
        t11 = window[3];
    } else if (_mm256_testz_si256(_mm256_cmpeq_epi32(x0, _mm256_set1_epi32((int32_t)level.width - 1)),
                                  _mm256_set1_epi32(-1))) {
        // No lane wraps between its columns: each row's pair of texels is
        // one 64-bit read. The indices go in as lanes 0, 1, 4, 5 and 2, 3,
        // 6, 7, so that taking the even and odd words of the two results
        // gives the lanes in order.
        const __m256i row1 = _mm256_mullo_epi32(y1, pitch);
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
        const __m256i row1 = _mm256_mullo_epi32(y1, pitch);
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

// The steps after a block's colour, in WritePixel's order: fog, the alpha
// test, the late depth and stencil test, blending and the write under the
// colour write mask, for the lanes `mask` of the 4 x 2 block at qx of the
// rows colorRow and depthRow; whole as for WideDepthStencil. fog: the
// lanes' fog factors where the output fogs. Returns the pixels written.
template <bool DEPTH, bool BLEND>
VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t WideFinish(const WideOutput &wo, const WideOutConst &k,
                                                                         uint32_t *const colorRow[2],
                                                                         uint8_t *const depthRow[2], int32_t qx,
                                                                         bool whole, uint32_t mask, __m256i argb,
                                                                         __m256 fog, __m256 z, __m256i writeMask,
                                                                         __m256i noAlpha) {
    if (wo.fog)
        argb = WideFog(argb, fog, k.fogColor);
    if (wo.alphaTest) {
        const __m256i alpha = _mm256_srli_epi32(argb, 24);
        mask &= (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(WideCompare(k.alphaFunc, alpha, k.alphaRef)));
        if (!mask)
            return 0;
    }
    if (DEPTH && wo.late) {
        mask = WideDepthStencil(wo, k, depthRow, qx, whole, mask, z);
        if (!mask)
            return 0;
    }
    const __m256i lanes = WideLaneMask(mask);
    const __m128i m0 = _mm256_castsi256_si128(lanes), m1 = _mm256_extracti128_si256(lanes, 1);
    __m128i *c0 = reinterpret_cast<__m128i *>(colorRow[0] + qx), *c1 = reinterpret_cast<__m128i *>(colorRow[1] + qx);
    const __m256i dst = whole ? WideFromHalves(_mm_loadu_si128(c0), _mm_loadu_si128(c1))
                              : WideFromHalves(_mm_maskload_epi32(reinterpret_cast<int *>(c0), m0),
                                               _mm_maskload_epi32(reinterpret_cast<int *>(c1), m1));
    if (BLEND) {
        // The usual blend in line; the others through the general form.
        const __m256i shown = _mm256_or_si256(dst, noAlpha);
        argb = wo.blend == WIDE_BLEND_OVER ? WideBlendOver(argb, shown) : WideBlend(wo.blend, k, argb, shown);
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
    return (uint32_t)__builtin_popcount(mask);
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
    const D3d9SampleLevel level = {fs.width, fs.height, fs.pitch, fs.texels};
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
                const uint32_t near =
                    d3d9wide::Axis(WideVary(attr + 3 * wd.tex, b1, b2, w), fs.width, D3DTADDRESS_WRAP, LINEAR,
                                   &at.x0, &at.x1, &at.ax) &
                    d3d9wide::Axis(WideVary(attr + 3 * wd.tex + 3, b1, b2, w), fs.height, D3DTADDRESS_WRAP, LINEAR,
                                   &at.y0, &at.y1, &at.ay);
                if ((near & mask) != mask) {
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
                WideSample<LINEAR>(level, at, texture);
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
            // Fog, the alpha test, the late depth and stencil test, blending and the write.
            const __m256 fog = wo.fog ? WideVary(attr + 3 * wo.fogFloat, b1, b2, w) : _mm256_setzero_ps();
            tc.stats.pixelsWritten +=
                WideFinish<DEPTH, BLEND>(wo, outConst, colorRow, depthRow, qx, whole, mask, argb, fog, z, writeMask, noAlpha);
        }
    }
}

// --- The sixteen-wide form (AVX-512) -----------------------------------------------
//
// Draws where the processor has AVX-512: blocks of 8 x 2 pixels, two of the
// eight-wide blocks side by side, lane j of the first in lane j and of the
// second in lane 8 + j. The edge values, the interpolation, the texture
// lookup and the simple stage (or a colouring with a sixteen-wide form, as
// the cascade's) run on all sixteen lanes at once, each lane through the
// same operations as in the eight-wide form; the usual output stages run on
// the whole block, the others on each half as there.

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value
// that they then overwrite, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

using d3d9wide16::Clamp01;
using d3d9wide16::Half;

VX_WIDE16_TARGET inline __m512 Wide16Vary(const float *a, __m512 b1, __m512 b2, __m512 w) {
    __m512 sum = _mm512_add_ps(_mm512_set1_ps(a[0]), _mm512_mul_ps(b1, _mm512_set1_ps(a[1])));
    sum = _mm512_add_ps(sum, _mm512_mul_ps(b2, _mm512_set1_ps(a[2])));
    return _mm512_mul_ps(sum, w);
}

VX_WIDE16_TARGET inline __m512 Wide16Op(uint8_t op, __m512 x, __m512 y) {
    return op == D3D9_RASTER_FAST_SELECT1 ? x : op == D3D9_RASTER_FAST_SELECT2 ? y : _mm512_mul_ps(x, y);
}

// The simple stage's argument `which` (D3D9_RASTER_FAST_DIFFUSE ...).
VX_WIDE16_TARGET inline __m512 Wide16Arg(uint8_t which, __m512 diffuse, __m512 texture, __m512 factor) {
    return which == D3D9_RASTER_FAST_DIFFUSE ? diffuse : which == D3D9_RASTER_FAST_TEXTURE ? texture : factor;
}

// WideBlendOver of sixteen pixels.
VX_WIDE16_TARGET inline __m512i Wide16BlendOver(__m512i src, __m512i dst) {
    const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255), round = _mm512_set1_epi16(128);
    const __m512i alpha = _mm512_broadcast_i32x4(_mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
    __m512i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i s = h ? _mm512_unpackhi_epi8(src, zero) : _mm512_unpacklo_epi8(src, zero);
        const __m512i d = h ? _mm512_unpackhi_epi8(dst, zero) : _mm512_unpacklo_epi8(dst, zero);
        const __m512i sa = _mm512_shuffle_epi8(s, alpha);
        // Mul8 of each product, as WideMul8.
        __m512i ts = _mm512_add_epi16(_mm512_mullo_epi16(s, sa), round);
        __m512i td = _mm512_add_epi16(_mm512_mullo_epi16(d, _mm512_sub_epi16(full, sa)), round);
        ts = _mm512_srli_epi16(_mm512_add_epi16(ts, _mm512_srli_epi16(ts, 8)), 8);
        td = _mm512_srli_epi16(_mm512_add_epi16(td, _mm512_srli_epi16(td, 8)), 8);
        half[h] = _mm512_min_epu16(_mm512_add_epi16(ts, td), full);
    }
    return _mm512_packus_epi16(half[0], half[1]);
}

// A sixteen-wide block's pixels lie in four runs of four: lanes 4i..4i+3
// at at[i], the first half's two rows, then the second half's. Reading and
// writing the runs in lane order spares the block a permute each way.
// Wide16Load reads them and Wide16Store writes them, each half whole where
// whole[h] says its eight pixels lie in the tile (a whole write must hold
// the words read in the lanes not written), else under the lanes' mask.
VX_WIDE16_TARGET __attribute__((always_inline)) inline __m512i Wide16Load(uint32_t *const at[4], const bool whole[2],
                                                                          uint32_t mask) {
    auto quarter = [&](int i) VX_WIDE16_TARGET __attribute__((always_inline)) {
        return whole[i >> 1] ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(at[i]))
                             : _mm_maskz_loadu_epi32((__mmask8)(mask >> (4 * i) & 0xFu), at[i]);
    };
    const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter(0)), quarter(1), 1);
    const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter(2)), quarter(3), 1);
    return _mm512_inserti32x8(_mm512_castsi256_si512(lo), hi, 1);
}

VX_WIDE16_TARGET __attribute__((always_inline)) inline void Wide16Store(uint32_t *const at[4], const bool whole[2],
                                                                        uint32_t mask, __m512i v) {
    auto quarter = [&](int i, __m128i q) VX_WIDE16_TARGET __attribute__((always_inline)) {
        if (whole[i >> 1])
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at[i]), q);
        else
            _mm_mask_storeu_epi32(at[i], (__mmask8)(mask >> (4 * i) & 0xFu), q);
    };
    quarter(0, _mm512_castsi512_si128(v));
    quarter(1, _mm512_extracti32x4_epi32(v, 1));
    quarter(2, _mm512_extracti32x4_epi32(v, 2));
    quarter(3, _mm512_extracti32x4_epi32(v, 3));
}

// WideFinish of the whole sixteen-wide block for an output stage of no fog,
// alpha test or depth and stencil work, blending over or not at all: the
// blend on all lanes and each row written under its lanes' mask. Returns
// the pixels written.
VX_WIDE16_TARGET __attribute__((always_inline)) inline uint32_t Wide16FinishPlain(bool blend, uint32_t *const at[4],
                                                                                  uint32_t mask, __m512i argb,
                                                                                  uint32_t writeMask, bool noAlpha) {
    const bool masked[2] = {false, false};
    __m512i out = argb;
    if (blend || writeMask != 0xFFFFFFFFu) {
        // Else nothing of the target is kept: no need to read it first.
        const __m512i dst = Wide16Load(at, masked, mask);
        if (blend)
            out = Wide16BlendOver(out, noAlpha ? _mm512_or_si512(dst, _mm512_set1_epi32((int32_t)0xFF000000u)) : dst);
        if (writeMask != 0xFFFFFFFFu)
            out = _mm512_ternarylogic_epi32(out, dst, _mm512_set1_epi32((int32_t)writeMask), 0xE4);
    }
    Wide16Store(at, masked, mask, out);
    return (uint32_t)__builtin_popcount(mask);
}

// WideCompare's lanes of sixteen: a against b (unsigned values below 2^31)
// that pass a D3DCMPFUNC.
VX_WIDE16_TARGET inline __mmask16 Wide16Compare(uint32_t func, __m512i a, __m512i b) {
    switch (func) {
    case D3DCMP_NEVER: return 0;
    case D3DCMP_LESS: return _mm512_cmplt_epi32_mask(a, b);
    case D3DCMP_EQUAL: return _mm512_cmpeq_epi32_mask(a, b);
    case D3DCMP_LESSEQUAL: return _mm512_cmple_epi32_mask(a, b);
    case D3DCMP_GREATER: return _mm512_cmpgt_epi32_mask(a, b);
    case D3DCMP_NOTEQUAL: return _mm512_cmpneq_epi32_mask(a, b);
    case D3DCMP_GREATEREQUAL: return _mm512_cmpge_epi32_mask(a, b);
    default: return 0xFFFF;
    }
}

// WideDepthStencil of the whole sixteen-wide block for a D24S8 depth test
// without stencil work, its depth words at at[] as Wide16Load reads them:
// the depths quantised and compared as there, each half read and written
// under its lanes' mask, or, where its eight lanes lie in the tile (whole),
// read and written back whole, the words of the other lanes unchanged: the
// next triangle over the same pixels then reads what a whole store left,
// which the processor hands on, where a read after a masked store waits for
// the store to reach the cache. Returns the lanes that pass.
VX_WIDE16_TARGET __attribute__((always_inline)) inline uint32_t Wide16Depth(const WideOutput &wo, uint32_t zFunc,
                                                                            uint32_t *const at[4],
                                                                            const bool whole[2], uint32_t mask,
                                                                            __m512 z) {
    z = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(z, _mm512_setzero_ps(), _CMP_GT_OQ), z);  // NaN and below 0: 0
    z = _mm512_min_ps(z, _mm512_set1_ps(1.0f));
    const __m512d scale = _mm512_set1_pd(16777215.0), half = _mm512_set1_pd(0.5);
    const __m256i zLo = _mm512_cvttpd_epi32(
        _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(z)), scale), half));
    const __m256i zHi = _mm512_cvttpd_epi32(
        _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(z, 1)), scale), half));
    const __m512i zq = _mm512_inserti32x8(_mm512_castsi256_si512(zLo), zHi, 1);
    const __m512i words = Wide16Load(at, whole, mask);
    const uint32_t pass =
        (wo.zTest ? (uint32_t)Wide16Compare(zFunc, zq, _mm512_srli_epi32(words, 8)) : 0xFFFFu) & mask;
    if (wo.zWrite && pass) {
        const __m512i nw = _mm512_mask_blend_epi32(
            (__mmask16)pass, words,
            _mm512_or_si512(_mm512_slli_epi32(zq, 8), _mm512_and_si512(words, _mm512_set1_epi32(0xFF))));
        Wide16Store(at, whole, pass, nw);
    }
    return pass;
}

// WideFog of sixteen pixels.
VX_WIDE16_TARGET inline __m512i Wide16Fog(__m512i argb, __m512 factor, __m512i fogColor) {
    const __m512i f = _mm512_cvttps_epi32(
        _mm512_add_ps(_mm512_mul_ps(Clamp01(factor), _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
    const __m512i spread =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    const __m512i fBytes = _mm512_shuffle_epi8(f, spread);
    const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255);
    __m512i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i c = h ? _mm512_unpackhi_epi8(argb, zero) : _mm512_unpacklo_epi8(argb, zero);
        const __m512i fh = h ? _mm512_unpackhi_epi8(fBytes, zero) : _mm512_unpacklo_epi8(fBytes, zero);
        __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(c, fh),
                                     _mm512_mullo_epi16(fogColor, _mm512_sub_epi16(full, fh)));
        t = _mm512_add_epi16(t, _mm512_set1_epi16(128));
        half[h] = _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
    }
    const __m512i fogged = _mm512_packus_epi16(half[0], half[1]);
    const __m512i alpha = _mm512_set1_epi32((int32_t)0xFF000000u);
    return _mm512_or_si512(_mm512_andnot_si512(alpha, fogged), _mm512_and_si512(argb, alpha));
}

// DrawTriangleWide, sixteen lanes at a time.
template <bool DEPTH, bool BLEND, bool TEXTURE, bool LINEAR>
VX_WIDE16_TARGET void DrawTriangleWide16(TileContext &tc, const Prim &p, D3d9RasterQuad &quad) {
    const DrawSetup &ds = *tc.ds;
    const D3d9RasterState &st = *ds.state;
    const D3d9RasterTarget &tg = *ds.target;
    const D3d9RasterFastShade &fs = st.fast;
    const D3d9SampleLevel level = {fs.width, fs.height, fs.pitch, fs.texels};
    const WideDraw &wd = ds.wide;
    int32_t x0 = std::max(p.minX, tc.x0), x1 = std::min(p.maxX + 1, tc.x1);
    int32_t y0 = std::max(p.minY, tc.y0), y1 = std::min(p.maxY + 1, tc.y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    quad.frontFacing = !p.ccw;  // for the blocks that take the plain path
    const float *attr = ds.attrPool.data() + p.attrBase;
    // The edges and the form in locals: the targets' stores could alias
    // the record, and the block loop would read them again each time.
    const bool narrow = p.narrow;
    const int64_t A[3] = {p.A[0], p.A[1], p.A[2]}, B[3] = {p.B[0], p.B[1], p.B[2]};
    const int64_t C[3] = {p.C[0], p.C[1], p.C[2]};
    const bool affine = p.dq1 == 0.0f && p.dq2 == 0.0f;
    const float affineW = 1.0f / (p.q0 > W_MIN ? p.q0 : W_MIN);
    const int64_t lim[3] = {p.topLeft[0] ? 0 : 1, p.topLeft[1] ? 0 : 1, p.topLeft[2] ? 0 : 1};
    // Each edge's step from the block's first pixel to its lanes: in
    // doubles (lanes 0..7 and 8..15), or for a narrow triangle in 32-bit
    // integers (lanes past the bounds may wrap; they are masked off).
    const __m512i laneCol = _mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7);
    const __m512i laneRow = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1);
    const __m512d colLo = _mm512_setr_pd(0, 1, 2, 3, 0, 1, 2, 3), colHi = _mm512_setr_pd(4, 5, 6, 7, 4, 5, 6, 7);
    const __m512d rowD = _mm512_setr_pd(0, 0, 0, 0, 1, 1, 1, 1);
    // (Only the form the triangle takes is set up: a small triangle's draw
    // in a tile is a few blocks, so its set-up counts.)
    __m512d off[3][2], limit[3];
    __m512i off32[3], below32[3];
    for (int k = 0; k < 3; ++k) {
        if (narrow) {
            const int32_t a32 = (int32_t)A[k], b32 = (int32_t)B[k];
            off32[k] = _mm512_add_epi32(_mm512_mullo_epi32(laneCol, _mm512_set1_epi32(a32)),
                                        _mm512_mullo_epi32(laneRow, _mm512_set1_epi32(b32)));
            below32[k] = _mm512_set1_epi32((int32_t)lim[k] - 1);
            off[k][0] = off[k][1] = limit[k] = _mm512_setzero_pd();
            continue;
        }
        const double a = (double)A[k], b = (double)B[k];
        // Small integers times the edge's steps, and their sum: exact.
        off[k][0] = _mm512_add_pd(_mm512_mul_pd(colLo, _mm512_set1_pd(a)), _mm512_mul_pd(rowD, _mm512_set1_pd(b)));
        off[k][1] = _mm512_add_pd(_mm512_mul_pd(colHi, _mm512_set1_pd(a)), _mm512_mul_pd(rowD, _mm512_set1_pd(b)));
        limit[k] = _mm512_set1_pd((double)lim[k]);
        off32[k] = below32[k] = _mm512_setzero_si512();
    }
    const __m512 invArea = _mm512_set1_ps(p.invArea);
    const float *diffuseAttr = attr + 3 * wd.diffuse;
    bool flatDiffuse = affine;
    for (int c = 0; c < 4; ++c)
        flatDiffuse &= diffuseAttr[3 * c + 1] == 0.0f && diffuseAttr[3 * c + 2] == 0.0f;
    __m512 diffuse[4];
    for (int c = 0; c < 4; ++c)
        diffuse[c] = Clamp01(_mm512_set1_ps(diffuseAttr[3 * c] * affineW));
    const WideOutput wo = wd.out;
    const WideOutConst outConst = WideOutConstOf(ds, p.ccw);
    const __m256i writeMask = _mm256_set1_epi32((int32_t)ds.writeMask);
    const __m256i noAlpha = _mm256_set1_epi32(tg.colorNoAlpha ? (int32_t)0xFF000000u : 0);
    // The simple stage's choices and factor, kept out of memory the
    // targets' stores could alias.
    struct {
        uint8_t colorOp, alphaOp, color1, color2, alpha1, alpha2;
    } const stage = {fs.colorOp, fs.alphaOp, fs.color1, fs.color2, fs.alpha1, fs.alpha2};
    __m512 factor[4];
    for (int c = 0; c < 4; ++c)
        factor[c] = _mm512_set1_ps(fs.factor[c]);
    // The wide colouring's input, a block for each half.
    D3d9RasterBlock block[2];
    for (int h = 0; h < 2; ++h) {
        block[h].frontFacing = !p.ccw;
        for (uint32_t i = 0; i < wd.blockZeroCount; ++i)
            _mm256_store_ps(block[h].vary[wd.blockZero[i]], _mm256_setzero_ps());
    }
    D3d9RasterBlock16 block16;
    block16.frontFacing = !p.ccw;
    if (fs.block16)
        for (uint32_t i = 0; i < wd.blockZeroCount; ++i)
            _mm512_store_ps(block16.vary[wd.blockZero[i]], _mm512_setzero_ps());
    // The usual output stages written sixteen lanes at a time: blending
    // over or none, fog, a D24S8 depth test without stencil.
    const bool depth16 = DEPTH && !wo.d16 && !wo.stencil && !wo.late;
    const bool plainOutput = (!DEPTH || depth16) && !wo.alphaTest && (!BLEND || wo.blend == WIDE_BLEND_OVER);
    const __m512i fogColor16 = _mm512_broadcast_i64x4(outConst.fogColor);
    // Shades and writes the block at (qx, qy): its covered lanes (mask)
    // and their edge values e1 and e2.
    auto shadeBlock = [&](uint32_t mask, __m512 e1, __m512 e2, int32_t qx, int32_t qy)
                          VX_WIDE16_TARGET __attribute__((always_inline)) {
        const __m512 b1 = _mm512_mul_ps(e1, invArea);
        const __m512 b2 = _mm512_mul_ps(e2, invArea);
        __m512 w;
        if (affine) {
            w = _mm512_set1_ps(affineW);
        } else {
            __m512 q = _mm512_add_ps(_mm512_set1_ps(p.q0), _mm512_mul_ps(b1, _mm512_set1_ps(p.dq1)));
            q = _mm512_add_ps(q, _mm512_mul_ps(b2, _mm512_set1_ps(p.dq2)));
            const __m512 wMin = _mm512_set1_ps(W_MIN);
            q = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, wMin, _CMP_GT_OQ), wMin, q);
            w = _mm512_div_ps(_mm512_set1_ps(1.0f), q);
        }
        __m512i tx0, tx1, ty0, ty1;
        __m512 tax, tay;
        if (TEXTURE) {
            const __m512 u = Wide16Vary(attr + 3 * wd.tex, b1, b2, w);
            const __m512 v = Wide16Vary(attr + 3 * wd.tex + 3, b1, b2, w);
            const uint32_t near = d3d9wide16::Axis<LINEAR, D3DTADDRESS_WRAP>(u, fs.width, &tx0, &tx1, &tax) &
                                  d3d9wide16::Axis<LINEAR, D3DTADDRESS_WRAP>(v, fs.height, &ty0, &ty1, &tay);
            if ((near & mask) != mask) {
                // Far coordinates: the plain path, quad by quad.
                for (int h = 0; h < 4; ++h) {
                    const uint32_t lanes = mask >> (8 * (h >> 1));
                    const uint32_t m = (lanes >> (2 * (h & 1)) & 3u) | (lanes >> (2 * (h & 1) + 4) & 3u) << 2;
                    if (!m)
                        continue;
                    const int32_t x = qx + 2 * h;
                    int64_t e[4][3];
                    for (int k = 0; k < 3; ++k) {
                        e[0][k] = A[k] * x + B[k] * qy + C[k];
                        e[1][k] = e[0][k] + A[k];
                        e[2][k] = e[0][k] + B[k];
                        e[3][k] = e[1][k] + B[k];
                    }
                    ShadeTriangleQuad(tc, p, quad, x, qy, m, e);
                }
                return;
            }
        }
        // The block's rows (the second only where it lies in the bounds;
        // its lanes are masked off elsewhere), each half's four-pixel runs
        // of them, and whether a half's eight pixels lie in the tile.
        const bool second = qy + 1 < y1;
        uint32_t *colorRow[2] = {reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy)), nullptr};
        colorRow[1] = second ? reinterpret_cast<uint32_t *>(Row(tg.color, tg.colorPitch, qy + 1)) : colorRow[0];
        uint32_t *const colorAt[4] = {colorRow[0] + qx, colorRow[1] + qx, colorRow[0] + qx + 4, colorRow[1] + qx + 4};
        uint8_t *depthRow[2] = {nullptr, nullptr};
        uint32_t *depthAt[4] = {nullptr, nullptr, nullptr, nullptr};
        if (DEPTH) {
            depthRow[0] = Row(tg.depth, tg.depthPitch, qy);
            depthRow[1] = second ? Row(tg.depth, tg.depthPitch, qy + 1) : depthRow[0];
            for (int i = 0; i < 4; ++i)
                depthAt[i] = reinterpret_cast<uint32_t *>(depthRow[i & 1]) + qx + 4 * (i >> 1);
        }
        const bool whole[2] = {qx + 4 <= x1 && second, qx + 8 <= x1 && second};
        // Depth and stencil before shading when there is no alpha test,
        // on each half as the eight-wide form.
        __m512 z = _mm512_setzero_ps();
        if (DEPTH) {
            z = _mm512_add_ps(_mm512_set1_ps(p.z0), _mm512_mul_ps(b1, _mm512_set1_ps(p.dz1)));
            z = _mm512_add_ps(z, _mm512_mul_ps(b2, _mm512_set1_ps(p.dz2)));
            if (depth16) {
                mask = Wide16Depth(wo, outConst.zFunc, depthAt, whole, mask, z);
                if (!mask)
                    return;
            } else if (!wo.late) {
                uint32_t passed = 0;
                for (int h = 0; h < 2; ++h) {
                    const uint32_t m = mask >> (8 * h) & 0xFFu;
                    if (m)
                        passed |= WideDepthStencil(wo, outConst, depthRow, qx + 4 * h, whole[h], m, Half(z, h))
                                  << (8 * h);
                }
                mask = passed;
                if (!mask)
                    return;
            }
        }
        tc.stats.pixelsShaded += (uint32_t)__builtin_popcount(mask);
        __m512i argb;
        if (wd.cascade && fs.block16) {
            // The draw's sixteen-wide colouring, from the block's varyings.
            block16.x = qx;
            block16.y = qy;
            block16.mask = mask;
            for (uint32_t i = 0; i < wd.blockCount; ++i) {
                const uint32_t k = wd.blockActive[i];
                _mm512_store_ps(block16.vary[ds.active[k]], Wide16Vary(attr + 3 * k, b1, b2, w));
            }
            alignas(64) uint32_t words[16];
            fs.block16(fs.blockUser, block16, words);
            argb = _mm512_load_si512(words);
        } else if (wd.cascade) {
            // The draw's wide colouring, from the varyings of each half.
            for (int h = 0; h < 2; ++h) {
                block[h].x = qx + 4 * h;
                block[h].y = qy;
                block[h].mask = mask >> (8 * h) & 0xFFu;
            }
            for (uint32_t i = 0; i < wd.blockCount; ++i) {
                const uint32_t k = wd.blockActive[i];
                const __m512 v = Wide16Vary(attr + 3 * k, b1, b2, w);
                _mm256_store_ps(block[0].vary[ds.active[k]], Half(v, 0));
                _mm256_store_ps(block[1].vary[ds.active[k]], Half(v, 1));
            }
            alignas(64) uint32_t words[16];
            for (int h = 0; h < 2; ++h)
                if (block[h].mask)
                    fs.block(fs.blockUser, block[h], words + 8 * h);
            argb = _mm512_load_si512(words);
        } else {
            // The simple stage.
            __m512 texture[4];
            if (TEXTURE)
                d3d9wide16::SampleAt<LINEAR>(level, tx0, tx1, ty0, ty1, tax, tay, texture);
            else
                texture[0] = texture[1] = texture[2] = texture[3] = _mm512_set1_ps(1.0f);
            // Each argument picked by the stage's choice (the same for the
            // whole draw), not through an array indexed by it, which the
            // compiler keeps in memory: a store and a load of every channel
            // of all three sources for each block.
            __m512 out[4];
            for (int c = 0; c < 4; ++c) {
                const __m512 d =
                    flatDiffuse ? diffuse[c] : Clamp01(Wide16Vary(attr + 3 * (wd.diffuse + c), b1, b2, w));
                const __m512 t = texture[c];
                out[c] = c < 3 ? Clamp01(Wide16Op(stage.colorOp, Wide16Arg(stage.color1, d, t, factor[c]),
                                                  Wide16Arg(stage.color2, d, t, factor[c])))
                               : Clamp01(Wide16Op(stage.alphaOp, Wide16Arg(stage.alpha1, d, t, factor[c]),
                                                  Wide16Arg(stage.alpha2, d, t, factor[c])));
            }
            if (fs.specular) {
                for (int c = 0; c < 3; ++c)
                    out[c] = Clamp01(
                        _mm512_add_ps(out[c], Clamp01(Wide16Vary(attr + 3 * (wd.specular + c), b1, b2, w))));
            }
            __m512i bytes[4];
            for (int c = 0; c < 4; ++c)
                bytes[c] = _mm512_cvttps_epi32(
                    _mm512_add_ps(_mm512_mul_ps(out[c], _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
            argb = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(bytes[3], 24), _mm512_slli_epi32(bytes[0], 16)),
                                   _mm512_or_si512(_mm512_slli_epi32(bytes[1], 8), bytes[2]));
        }
        if (plainOutput) {
            if (wo.fog)
                argb = Wide16Fog(argb, Wide16Vary(attr + 3 * wo.fogFloat, b1, b2, w), fogColor16);
            tc.stats.pixelsWritten += Wide16FinishPlain(BLEND, colorAt, mask, argb, ds.writeMask, tg.colorNoAlpha);
            return;
        }
        const __m512 fog = wo.fog ? Wide16Vary(attr + 3 * wo.fogFloat, b1, b2, w) : _mm512_setzero_ps();
        for (int h = 0; h < 2; ++h) {
            const uint32_t m = mask >> (8 * h) & 0xFFu;
            if (m)
                tc.stats.pixelsWritten += WideFinish<DEPTH, BLEND>(wo, outConst, colorRow, depthRow, qx + 4 * h,
                                                                   whole[h], m, Half(argb, h), Half(fog, h),
                                                                   Half(z, h), writeMask, noAlpha);
        }
    };
    int32_t qx0 = x0 & ~1;
    for (int32_t qy = y0 & ~1; qy < y1; qy += 2) {
        const uint32_t rowMask = (qy >= y0 ? 0x0F0Fu : 0u) | (qy + 1 < y1 ? 0xF0F0u : 0u);
        // A small triangle spans at most two blocks from its bounds' first
        // quad; where its pixels in these two rows all lie within eight
        // columns from an even one, one block there draws them (each lane
        // is worked out on its own, so the pixels are the same), and rows
        // it misses are skipped. Its edges are tested first on the two
        // blocks, in 32-bit lanes as the blocks' own tests.
        int32_t qxStart = qx0, qxEnd = x1;
        if (narrow && x1 - qx0 > 8 && x1 - qx0 <= 16) {
            uint32_t columns = 0;  // bit i: column qx0 + i holds a pixel
            uint32_t tested[2];    // each block's covered lanes
            __m512i testedE[2][2]; // and its edge values 1 and 2
            for (int b = 0; b < 2; ++b) {
                const int32_t bx = qx0 + 8 * b;
                const __m512i col = _mm512_add_epi32(_mm512_set1_epi32(bx), laneCol);
                uint32_t m = rowMask & (uint32_t)(_mm512_cmpge_epi32_mask(col, _mm512_set1_epi32(x0)) &
                                                  _mm512_cmplt_epi32_mask(col, _mm512_set1_epi32(x1)));
                for (int k = 0; k < 3; ++k) {
                    const int32_t e = (int32_t)(A[k] * bx + B[k] * qy + C[k]);
                    const __m512i lanes = _mm512_add_epi32(_mm512_set1_epi32(e), off32[k]);
                    m &= (uint32_t)_mm512_cmpgt_epi32_mask(lanes, below32[k]);
                    if (k)
                        testedE[b][k - 1] = lanes;
                }
                tested[b] = m;
                // Lanes 0..3 and 4..7 are columns 0..3 of the two rows, 8..15 columns 4..7.
                const uint32_t blockColumns = ((m | m >> 4) & 0xFu) | ((m >> 8 | m >> 12) & 0xFu) << 4;
                columns |= blockColumns << (8 * b);
            }
            if (!columns)
                continue;
            const int32_t first = __builtin_ctz(columns) & ~1, last = 31 - __builtin_clz(columns);
            // The blocks drawn where they are the blocks just tested (both,
            // or one at either): their lanes and edge values as tested, in
            // the order the loop below would draw them.
            const bool both = last - first >= 8;
            if (both || first == 0 || first == 8) {
                for (int b = both ? 0 : first / 8; b < (both ? 2 : first / 8 + 1); ++b)
                    if (tested[b])
                        shadeBlock(tested[b], _mm512_cvtepi32_ps(testedE[b][0]),
                                   _mm512_cvtepi32_ps(testedE[b][1]), qx0 + 8 * b, qy);
                continue;
            }
            qxStart = qx0 + first;
            qxEnd = qxStart + 1;
        }
        int64_t rowE[3];
        for (int k = 0; k < 3; ++k)
            rowE[k] = A[k] * qxStart + B[k] * qy + C[k];
        // The next two rows' pixels in the tile, asked of memory now: a
        // tile's rows are too short for the processor to foresee them, and
        // a full-screen pass would otherwise wait on each line it writes.
        // (A small triangle's rows lie in lines its neighbours just drew.)
        for (int32_t r = qy + 2; r < qy + 4 && r < y1 && x1 - qx0 > 16; ++r) {
            const uint8_t *row = Row(tg.color, tg.colorPitch, r);
            for (int32_t x = qx0; x < x1; x += 16)
                _mm_prefetch(reinterpret_cast<const char *>(row + 4 * (size_t)x), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(row + 4 * (size_t)x1 - 4), _MM_HINT_T0);
        }
        for (int32_t qx = qxStart; qx < qxEnd; qx += 8) {
            const int64_t blockE[3] = {rowE[0], rowE[1], rowE[2]};
            for (int k = 0; k < 3; ++k)
                rowE[k] += 8 * A[k];
            const __m512i col = _mm512_add_epi32(_mm512_set1_epi32(qx), laneCol);
            uint32_t mask = rowMask & (uint32_t)(_mm512_cmpge_epi32_mask(col, _mm512_set1_epi32(x0)) &
                                                 _mm512_cmplt_epi32_mask(col, _mm512_set1_epi32(x1)));
            __m512 e1, e2;
            if (narrow) {
                __m512i e[3];
                for (int k = 0; k < 3; ++k) {
                    e[k] = _mm512_add_epi32(_mm512_set1_epi32((int32_t)blockE[k]), off32[k]);
                    mask &= (uint32_t)_mm512_cmpgt_epi32_mask(e[k], below32[k]);
                }
                if (!mask)
                    continue;
                e1 = _mm512_cvtepi32_ps(e[1]);
                e2 = _mm512_cvtepi32_ps(e[2]);
            } else {
                __m512d e[3][2];
                for (int k = 0; k < 3; ++k) {
                    const __m512d base = _mm512_set1_pd((double)blockE[k]);
                    e[k][0] = _mm512_add_pd(base, off[k][0]);
                    e[k][1] = _mm512_add_pd(base, off[k][1]);
                    mask &= (uint32_t)_mm512_cmp_pd_mask(e[k][0], limit[k], _CMP_GE_OQ) |
                            (uint32_t)_mm512_cmp_pd_mask(e[k][1], limit[k], _CMP_GE_OQ) << 8;
                }
                if (!mask)
                    continue;
                e1 = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(e[1][0])), _mm512_cvtpd_ps(e[1][1]), 1);
                e2 = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(e[2][0])), _mm512_cvtpd_ps(e[2][1]), 1);
            }
            shadeBlock(mask, e1, e2, qx, qy);
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

std::atomic<bool> s_wideAllowed{true};
std::atomic<bool> s_sixteenAllowed{true};

bool CpuHasAvx2() {
#if VX_RASTER_WIDE
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// The AVX-512 parts the sixteen-wide form uses.
bool CpuHasAvx512() {
#if VX_RASTER_WIDE
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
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
    // The sixteen-wide form where the processor has it.
    static const WideTriangleFn VARIANTS16[16] = {
        DrawTriangleWide16<false, false, false, false>, DrawTriangleWide16<false, false, false, true>,
        DrawTriangleWide16<false, false, true, false>,  DrawTriangleWide16<false, false, true, true>,
        DrawTriangleWide16<false, true, false, false>,  DrawTriangleWide16<false, true, false, true>,
        DrawTriangleWide16<false, true, true, false>,   DrawTriangleWide16<false, true, true, true>,
        DrawTriangleWide16<true, false, false, false>,  DrawTriangleWide16<true, false, false, true>,
        DrawTriangleWide16<true, false, true, false>,   DrawTriangleWide16<true, false, true, true>,
        DrawTriangleWide16<true, true, false, false>,   DrawTriangleWide16<true, true, false, true>,
        DrawTriangleWide16<true, true, true, false>,    DrawTriangleWide16<true, true, true, true>,
    };
    const bool texture = st.fast.texels != nullptr;
    const uint32_t variant = (w.depthTest ? 8 : 0) | (w.blendOver ? 4 : 0) | (texture ? 2 : 0) |
                             (texture && st.fast.linear ? 1 : 0);
    const bool sixteen = s_sixteenAllowed.load(std::memory_order_relaxed) && CpuHasAvx512();
    w.draw = sixteen ? VARIANTS16[variant] : VARIANTS[variant];
    w.on = true;
#endif
}

}  // namespace d3d9raster

using namespace d3d9raster;

void D3d9RasterSetWidePixels(bool allowed) { s_wideAllowed.store(allowed); }

bool D3d9RasterWidePixels() { return s_wideAllowed.load() && CpuHasAvx2(); }

void D3d9RasterSetSixteenWide(bool allowed) { s_sixteenAllowed.store(allowed); }

bool D3d9RasterSixteenWide() { return D3d9RasterWidePixels() && s_sixteenAllowed.load() && CpuHasAvx512(); }
