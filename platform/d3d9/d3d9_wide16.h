// Sixteen-wide helpers of the software device's AVX-512 forms (the
// triangle form, the texture cascade and the pixel programs): lane moves,
// clamps and the texture lookups of one level whose sides are powers of two,
// each lane through the eight-wide lookups' operations in the same order,
// one rounding each. AVX-512 code: include it only where VX_WIDE16_TARGET
// compiles for it, and call it only where the processor has it.
#pragma once

#include "platform/d3d9/d3d9_sampler_wide.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#ifndef VX_WIDE16_TARGET
#define VX_WIDE16_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#endif

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value
// that they then overwrite, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace d3d9wide16 {

// The low (h 0) or high (h 1) eight lanes.
VX_WIDE16_TARGET inline __m256 Half(__m512 v, int h) {
    return h ? _mm512_extractf32x8_ps(v, 1) : _mm512_castps512_ps256(v);
}

VX_WIDE16_TARGET inline __m256i Half(__m512i v, int h) {
    return h ? _mm512_extracti32x8_epi32(v, 1) : _mm512_castsi512_si256(v);
}

// Sixteen lanes from two halves of eight.
VX_WIDE16_TARGET inline __m512 Join(__m256 lo, __m256 hi) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

// v clamped to [0, 1]; max against 0 first, so NaN reads 0 as in the plain clamps.
VX_WIDE16_TARGET inline __m512 Clamp01(__m512 v) {
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// A texel index of an axis of last + 1 texels (a power of two) clamped or wrapped.
template <uint32_t MODE>
VX_WIDE16_TARGET inline __m512i Address(__m512i i, __m512i last) {
    if (MODE == D3DTADDRESS_CLAMP)
        return _mm512_min_epi32(_mm512_max_epi32(i, _mm512_setzero_si512()), last);
    return _mm512_and_si512(i, last);
}

// Texel indices and weight of sixteen coordinates along an axis of n texels
// (a power of two) under wrapping or clamping (MODE) where every lane's
// texel position lies in [0.5, 2^22) (LINEAR) or [0, 2^22): the steps of
// d3d9wide::Axis in floats, exact there. False, with nothing set, elsewhere.
template <bool LINEAR, uint32_t MODE>
VX_WIDE16_TARGET __attribute__((always_inline)) inline bool AxisFloat(__m512 c, uint32_t n, __m512i *i0,
                                                                      __m512i *i1, __m512 *weight) {
    const __m512 f = _mm512_mul_ps(c, _mm512_set1_ps((float)n));
    const __mmask16 inside = _mm512_cmp_ps_mask(f, _mm512_set1_ps(LINEAR ? 0.5f : 0.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(f, _mm512_set1_ps(4194304.0f), _CMP_LT_OQ);
    if (inside != 0xFFFF)
        return false;
    const __m512 g = LINEAR ? _mm512_sub_ps(f, _mm512_set1_ps(0.5f)) : f;
    const __m512 t = _mm512_roundscale_ps(g, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512i first = _mm512_cvttps_epi32(t);
    const __m512i last = _mm512_set1_epi32((int32_t)n - 1);
    *i0 = Address<MODE>(first, last);
    *i1 = LINEAR ? Address<MODE>(_mm512_add_epi32(first, _mm512_set1_epi32(1)), last) : *i0;
    *weight = _mm512_sub_ps(g, t);
    return true;
}

// AxisFloat at any coordinates: in doubles where the floats do not hold.
// Returns the lanes within d3d9wide::SHORT_RANGE; the others read texel 0
// and are to be shaded again.
template <bool LINEAR, uint32_t MODE>
VX_WIDE16_TARGET __attribute__((always_inline)) inline uint32_t Axis(__m512 c, uint32_t n, __m512i *i0, __m512i *i1,
                                                                     __m512 *weight) {
    if (AxisFloat<LINEAR, MODE>(c, n, i0, i1, weight))
        return 0xFFFF;
    const __m512d size = _mm512_set1_pd((double)n), half = _mm512_set1_pd(0.5);
    const __m512d range = _mm512_set1_pd(d3d9wide::SHORT_RANGE);
    __m256i idx[2];
    __m256 w[2];
    uint32_t ok = 0;
    for (int h = 0; h < 2; ++h) {
        __m512d x = _mm512_mul_pd(_mm512_cvtps_pd(Half(c, h)), size);
        const __mmask8 in = _mm512_cmp_pd_mask(_mm512_abs_pd(x), range, _CMP_LT_OQ);
        ok |= (uint32_t)in << (8 * h);
        if (LINEAR)
            x = _mm512_sub_pd(x, half);
        const __m512d t = _mm512_maskz_mov_pd(in, _mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
        idx[h] = _mm512_cvttpd_epi32(t);
        w[h] = _mm512_cvtpd_ps(_mm512_sub_pd(x, t));
    }
    const __m512i first = _mm512_inserti32x8(_mm512_castsi256_si512(idx[0]), idx[1], 1);
    const __m512i last = _mm512_set1_epi32((int32_t)n - 1);
    *i0 = Address<MODE>(first, last);
    *i1 = LINEAR ? Address<MODE>(_mm512_add_epi32(first, _mm512_set1_epi32(1)), last) : *i0;
    *weight = Join(w[0], w[1]);
    return ok;
}

// Texels at columns x, rows y of a level.
VX_WIDE16_TARGET inline __m512i Gather(const D3d9SampleLevel &level, __m512i x, __m512i y) {
    const __m512i index = _mm512_add_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32((int32_t)level.pitch)), x);
    return _mm512_i32gather_epi32(index, reinterpret_cast<const int *>(level.texels), 4);
}

// The least lane of loA and of loB, and the greatest of hiA and of hiB: the
// two minima folded together (loA's lanes in the low half, loB's in the
// high one), and the two maxima alike.
VX_WIDE16_TARGET inline void Extremes(__m512i loA, __m512i hiA, __m512i loB, __m512i hiB, int32_t *minA,
                                      int32_t *maxA, int32_t *minB, int32_t *maxB) {
    __m512i lo = _mm512_min_epi32(_mm512_shuffle_i64x2(loA, loB, 0x44), _mm512_shuffle_i64x2(loA, loB, 0xEE));
    __m512i hi = _mm512_max_epi32(_mm512_shuffle_i64x2(hiA, hiB, 0x44), _mm512_shuffle_i64x2(hiA, hiB, 0xEE));
    lo = _mm512_min_epi32(lo, _mm512_shuffle_i64x2(lo, lo, 0xB1));
    hi = _mm512_max_epi32(hi, _mm512_shuffle_i64x2(hi, hi, 0xB1));
    lo = _mm512_min_epi32(lo, _mm512_shuffle_epi32(lo, _MM_PERM_BADC));
    hi = _mm512_max_epi32(hi, _mm512_shuffle_epi32(hi, _MM_PERM_BADC));
    lo = _mm512_min_epi32(lo, _mm512_shuffle_epi32(lo, _MM_PERM_CDAB));
    hi = _mm512_max_epi32(hi, _mm512_shuffle_epi32(hi, _MM_PERM_CDAB));
    *minA = _mm512_cvtsi512_si32(lo);
    *maxA = _mm512_cvtsi512_si32(hi);
    *minB = _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(lo, 2));
    *maxB = _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(hi, 2));
}

// Reads `rows` rows of sixteen texels from `row` on and spreads them to the
// lanes: each lane's columns ix0 and ix1 (0..15) of its rows iy0 and iy1
// (0..rows-1), counted from that window, into t00, t10, t01, t11.
VX_WIDE16_TARGET __attribute__((always_inline)) inline void PickRows(const uint32_t *row, size_t pitch, uint32_t rows,
                                                                     __m512i ix0, __m512i ix1, __m512i iy0,
                                                                     __m512i iy1, __m512i t[4]) {
    __m512i r = _mm512_loadu_si512(row);
    t[0] = t[2] = _mm512_permutexvar_epi32(ix0, r);
    t[1] = t[3] = _mm512_permutexvar_epi32(ix1, r);
    for (uint32_t k = 1; k < rows; ++k) {
        r = _mm512_loadu_si512(row + (size_t)k * pitch);
        const __m512i yk = _mm512_set1_epi32((int32_t)k);
        const __mmask16 at0 = _mm512_cmpeq_epi32_mask(iy0, yk), at1 = _mm512_cmpeq_epi32_mask(iy1, yk);
        t[0] = _mm512_mask_permutexvar_epi32(t[0], at0, ix0, r);
        t[1] = _mm512_mask_permutexvar_epi32(t[1], at0, ix1, r);
        t[2] = _mm512_mask_permutexvar_epi32(t[2], at1, ix0, r);
        t[3] = _mm512_mask_permutexvar_epi32(t[3], at1, ix1, r);
    }
}

// The texels at columns x0 and x1 of rows y0 and y1 (t00, t10, t01, t11)
// where every lane's columns lie within sixteen texels of one another and
// its rows within six (a magnified texture, or one shrunk up to about half
// its size along v), each row read once and spread to the lanes by permutes;
// false, having read nothing, where they do not.
VX_WIDE16_TARGET __attribute__((always_inline)) inline bool Window(const D3d9SampleLevel &level, __m512i x0,
                                                                   __m512i x1, __m512i y0, __m512i y1,
                                                                   __m512i t[4]) {
    if (level.width < 16)
        return false;
    // First a guess from lane 0 alone: the sixteen columns from four
    // before its first and the rows from its first, which hold every
    // lane's footprint where the texture is magnified, or about its size,
    // and not turned much (most blocks). Checking each lane against the
    // guess costs a few compares, where finding the lanes' extremes is a
    // chain of shuffles that the row reads wait for. The texels read are
    // the same either way.
    {
        const int32_t width = (int32_t)level.width, lane0 = _mm512_cvtsi512_si32(x0) - 4;
        const int32_t xGuess = lane0 < 0 ? 0 : lane0 > width - 16 ? width - 16 : lane0;
        const int32_t yGuess = _mm512_cvtsi512_si32(y0);
        const __m512i gx = _mm512_set1_epi32(xGuess), gy = _mm512_set1_epi32(yGuess);
        const __m512i ix0 = _mm512_sub_epi32(x0, gx), ix1 = _mm512_sub_epi32(x1, gx);
        const __m512i iy0 = _mm512_sub_epi32(y0, gy), iy1 = _mm512_sub_epi32(y1, gy);
        const __m512i sixteen = _mm512_set1_epi32(16);
        // Rows below the guess's first, counted without sign: one above it is far.
        const __m512i below = _mm512_max_epu32(iy0, iy1);
        const __mmask16 columns = _mm512_cmplt_epu32_mask(ix0, sixteen) & _mm512_cmplt_epu32_mask(ix1, sixteen);
        // Rows read: up to the last any lane takes, six at most.
        uint32_t rows = _mm512_cmplt_epu32_mask(below, _mm512_set1_epi32(2)) == 0xFFFF   ? 2
                        : _mm512_cmplt_epu32_mask(below, _mm512_set1_epi32(3)) == 0xFFFF ? 3
                        : _mm512_cmplt_epu32_mask(below, _mm512_set1_epi32(6)) == 0xFFFF
                            ? (uint32_t)_mm512_reduce_max_epu32(below) + 1
                            : 0;
        if (rows == 2 && _mm512_test_epi32_mask(below, below) == 0)
            rows = 1;
        if (columns == 0xFFFF && rows && yGuess >= 0 && (uint32_t)yGuess + rows <= level.height) {
            PickRows(level.texels + (size_t)yGuess * level.pitch + (size_t)xGuess, level.pitch, rows, ix0, ix1, iy0,
                     iy1, t);
            return true;
        }
    }
    int32_t xMin, xMax, yMin, yMax;
    Extremes(_mm512_min_epi32(x0, x1), _mm512_max_epi32(x0, x1), _mm512_min_epi32(y0, y1), _mm512_max_epi32(y0, y1),
             &xMin, &xMax, &yMin, &yMax);
    const int32_t xStart = xMin < (int32_t)level.width - 16 ? xMin : (int32_t)level.width - 16;
    if (xMin < 0 || yMin < 0 || xMax - xStart > 15 || yMax - yMin > 5 || (uint32_t)yMax >= level.height)
        return false;
    const __m512i start = _mm512_set1_epi32(xStart), top = _mm512_set1_epi32(yMin);
    PickRows(level.texels + (size_t)yMin * level.pitch + (size_t)xStart, level.pitch, (uint32_t)(yMax - yMin + 1),
             _mm512_sub_epi32(x0, start), _mm512_sub_epi32(x1, start), _mm512_sub_epi32(y0, top),
             _mm512_sub_epi32(y1, top), t);
    return true;
}

// A level of at most 64 texels, 4, 8 or 16 a row, in up to four registers:
// texel (x, y) in lane k & 15 of table[k >> 4] for k = y width + x. Returns
// the registers used, or 0 (having read nothing) for other levels. Small
// textures and the last levels of a chain are read this way rather than
// gathered texel by texel.
VX_WIDE16_TARGET __attribute__((always_inline)) inline uint32_t PackLevel(const D3d9SampleLevel &level,
                                                                          __m512i table[4]) {
    const uint32_t w = level.width, h = level.height;
    if ((w != 4 && w != 8 && w != 16) || h == 0 || w * h > 64)
        return 0;
    const uint32_t *texels = level.texels;
    const size_t pitch = level.pitch;
    const uint32_t regs = (w * h + 15) / 16;
    // Rows past the last are never indexed: they repeat the last one.
    auto row = [&](uint32_t y) { return texels + (y < h ? y : h - 1) * pitch; };
    for (uint32_t i = 0; i < regs; ++i) {
        if (w == 16) {
            table[i] = _mm512_loadu_si512(row(i));
        } else if (w == 8) {
            table[i] = _mm512_inserti32x8(_mm512_castsi256_si512(_mm256_loadu_si256(
                                              reinterpret_cast<const __m256i *>(row(2 * i)))),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row(2 * i + 1))), 1);
        } else {
            __m512i t = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row(4 * i))));
            t = _mm512_inserti32x4(t, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row(4 * i + 1))), 1);
            t = _mm512_inserti32x4(t, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row(4 * i + 2))), 2);
            table[i] = _mm512_inserti32x4(t, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row(4 * i + 3))), 3);
        }
    }
    return regs;
}

// Texels at columns x, rows y (within the level) of a level PackLevel
// packed into regs registers.
VX_WIDE16_TARGET __attribute__((always_inline)) inline __m512i TableFetch(const D3d9SampleLevel &level,
                                                                          const __m512i table[4], uint32_t regs,
                                                                          __m512i x, __m512i y) {
    const __m512i k = _mm512_add_epi32(
        _mm512_sllv_epi32(y, _mm512_set1_epi32(__builtin_ctz(level.width))), x);
    if (regs == 1)
        return _mm512_permutexvar_epi32(k, table[0]);
    const __m512i low = _mm512_permutex2var_epi32(table[0], k, table[1]);
    if (regs == 2)
        return low;
    const __m512i high = _mm512_permutex2var_epi32(table[2], k, regs == 4 ? table[3] : table[2]);
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(k, _mm512_set1_epi32(32)), low, high);
}

// The four texels of each lane's bilinear footprint (t00, t10, t01, t11):
// through Window where it can, from a packed table for small levels, else
// gathered.
VX_WIDE16_TARGET __attribute__((always_inline)) inline void FetchQuads(const D3d9SampleLevel &level, __m512i x0,
                                                                       __m512i x1, __m512i y0, __m512i y1,
                                                                       __m512i t[4]) {
    if (Window(level, x0, x1, y0, y1, t))
        return;
    __m512i table[4];
    if (const uint32_t regs = PackLevel(level, table)) {
        t[0] = TableFetch(level, table, regs, x0, y0);
        t[1] = TableFetch(level, table, regs, x1, y0);
        t[2] = TableFetch(level, table, regs, x0, y1);
        t[3] = TableFetch(level, table, regs, x1, y1);
        return;
    }
    t[0] = Gather(level, x0, y0);
    t[1] = Gather(level, x1, y0);
    t[2] = Gather(level, x0, y1);
    t[3] = Gather(level, x1, y1);
}

// Channels {r, g, b, a} of sixteen texels as the sampler's floats (red and
// green each moved to the low byte of its word by one byte shuffle).
VX_WIDE16_TARGET inline void Unpack(__m512i t, __m512 out[4]) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512 scale = _mm512_set1_ps(1.0f / 255.0f);
    const __m512i red = _mm512_set4_epi32((int32_t)0x8080800E, (int32_t)0x8080800A, (int32_t)0x80808006,
                                          (int32_t)0x80808002);
    const __m512i green = _mm512_set4_epi32((int32_t)0x8080800D, (int32_t)0x80808009, (int32_t)0x80808005,
                                            (int32_t)0x80808001);
    out[0] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(t, red)), scale);
    out[1] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(t, green)), scale);
    out[2] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(t, byte)), scale);
    out[3] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(t, 24)), scale);
}

// The bilinear colours of sixteen footprints (t as FetchQuads gives them)
// with column weights ax and row weights ay, as the sampler filters.
VX_WIDE16_TARGET __attribute__((always_inline)) inline void Bilinear(const __m512i t[4], __m512 ax, __m512 ay,
                                                                     __m512 out[4]) {
    __m512 c00[4], c10[4], c01[4], c11[4];
    Unpack(t[0], c00);
    Unpack(t[1], c10);
    Unpack(t[2], c01);
    Unpack(t[3], c11);
    for (int c = 0; c < 4; ++c) {
        const __m512 top = _mm512_add_ps(c00[c], _mm512_mul_ps(_mm512_sub_ps(c10[c], c00[c]), ax));
        const __m512 bottom = _mm512_add_ps(c01[c], _mm512_mul_ps(_mm512_sub_ps(c11[c], c01[c]), ax));
        out[c] = _mm512_add_ps(top, _mm512_mul_ps(_mm512_sub_ps(bottom, top), ay));
    }
}

// A level's colours at texel indices found by Axis or AxisFloat: the
// nearest texel, or (LINEAR) the bilinear blend of the four around.
template <bool LINEAR>
VX_WIDE16_TARGET __attribute__((always_inline)) inline void SampleAt(const D3d9SampleLevel &level, __m512i x0,
                                                                     __m512i x1, __m512i y0, __m512i y1, __m512 ax,
                                                                     __m512 ay, __m512 out[4]) {
    if (!LINEAR) {
        __m512i table[4];
        const uint32_t regs = PackLevel(level, table);
        Unpack(regs ? TableFetch(level, table, regs, x0, y0) : Gather(level, x0, y0), out);
        return;
    }
    __m512i t[4];
    FetchQuads(level, x0, x1, y0, y1, t);
    Bilinear(t, ax, ay, out);
}

}  // namespace d3d9wide16

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
