// Eight-wide texture lookups of the software device: a level's texels at
// eight points, each lane through the sampler's own operations in the same
// order, one rounding each, so that the colours are the ones
// D3d9SampleResolved gives. Shared by the wide texture cascade and the wide
// pixel programs. AVX2 code: include it only where VX_WIDE_TARGET compiles
// for it, and call it only where the processor has it.
#pragma once

#include "platform/d3d9/d3d9_sampler.h"

#include <cstring>
#include <immintrin.h>

#ifndef VX_WIDE_TARGET
// AVX2 without FMA: products and sums round one at a time, as in the plain code.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#endif

namespace d3d9wide {

// Coordinates within this many texels of the origin take the wide lookup;
// beyond (and NaN) the lane's quad goes through the plain path.
constexpr double SHORT_RANGE = 1e9;

// x mod n in 0..n-1 for |x| below 2^31 and n > 0: exact in doubles.
VX_WIDE_TARGET inline __m256i Mod(__m256i x, int32_t n) {
    const __m256d nd = _mm256_set1_pd((double)n);
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d d = _mm256_cvtepi32_pd(h ? _mm256_extracti128_si256(x, 1) : _mm256_castsi256_si128(x));
        const __m256d q = _mm256_round_pd(_mm256_div_pd(d, nd), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        half[h] = _mm256_cvttpd_epi32(_mm256_sub_pd(d, _mm256_mul_pd(q, nd)));
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
}

// A texel index of an axis of n texels under an addressing mode, as the
// sampler's; -1 selects the border colour.
VX_WIDE_TARGET inline __m256i Address(__m256i i, uint32_t n, uint32_t mode) {
    const __m256i last = _mm256_set1_epi32((int32_t)n - 1), zero = _mm256_setzero_si256();
    switch (mode) {
    case D3DTADDRESS_MIRROR: {
        const __m256i m = Mod(i, 2 * (int32_t)n);
        const __m256i back = _mm256_sub_epi32(_mm256_set1_epi32(2 * (int32_t)n - 1), m);
        return _mm256_blendv_epi8(m, back, _mm256_cmpgt_epi32(m, last));
    }
    case D3DTADDRESS_CLAMP: return _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
    case D3DTADDRESS_BORDER:
        return _mm256_or_si256(i, _mm256_or_si256(_mm256_cmpgt_epi32(zero, i), _mm256_cmpgt_epi32(i, last)));
    case D3DTADDRESS_MIRRORONCE: {
        const __m256i folded = _mm256_blendv_epi8(
            i, _mm256_sub_epi32(_mm256_set1_epi32(-1), i), _mm256_cmpgt_epi32(zero, i));
        return _mm256_min_epi32(folded, last);
    }
    default: // wrap, and unknown modes
        if ((n & (n - 1)) == 0)
            return _mm256_and_si256(i, last);
        return Mod(i, (int32_t)n);
    }
}

// Texel indices and weight of eight coordinates along an axis of n texels:
// the nearest texel in i0, or for linear filtering the texels around the
// coordinate and the weight of i1. Returns the lanes within the short range.
VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t Axis(__m256 c, uint32_t n, uint32_t mode, bool linear,
                                                                 __m256i *i0, __m256i *i1,
                                    __m256 *weight) {
    if ((n & (n - 1)) == 0) {
        // A power of two: c n is exact in floats. With every lane's texel
        // position in [0.5, 2^22) (linear) or [0, 2^22) (nearest), taking
        // off the half, the floor and the fraction are exact in floats too,
        // so they give the double steps' indices and weights.
        const __m256 f = _mm256_mul_ps(c, _mm256_set1_ps((float)n));
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(f, _mm256_set1_ps(linear ? 0.5f : 0.0f), _CMP_GE_OQ),
                                            _mm256_cmp_ps(f, _mm256_set1_ps(4194304.0f), _CMP_LT_OQ));
        if (_mm256_movemask_ps(inside) == 0xFF) {
            const __m256 g = linear ? _mm256_sub_ps(f, _mm256_set1_ps(0.5f)) : f;
            const __m256 t = _mm256_floor_ps(g);
            const __m256i first = _mm256_cvttps_epi32(t);
            *i0 = Address(first, n, mode);
            *i1 = linear ? Address(_mm256_add_epi32(first, _mm256_set1_epi32(1)), n, mode) : *i0;
            *weight = _mm256_sub_ps(g, t);
            return 0xFF;
        }
    }
    const __m256d size = _mm256_set1_pd((double)n), half = _mm256_set1_pd(0.5);
    const __m256d range = _mm256_set1_pd(SHORT_RANGE);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128i idx[2];
    __m128 w[2];
    uint32_t ok = 0;
    for (int h = 0; h < 2; ++h) {
        __m256d f = _mm256_mul_pd(_mm256_cvtps_pd(h ? _mm256_extractf128_ps(c, 1) : _mm256_castps256_ps128(c)), size);
        const __m256d in = _mm256_cmp_pd(_mm256_and_pd(f, absMask), range, _CMP_LT_OQ);
        ok |= (uint32_t)_mm256_movemask_pd(in) << (4 * h);
        if (linear)
            f = _mm256_sub_pd(f, half);
        // Lanes out of range read texel 0; their quads are shaded again.
        const __m256d t = _mm256_and_pd(_mm256_round_pd(f, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), in);
        idx[h] = _mm256_cvttpd_epi32(t);
        w[h] = _mm256_cvtpd_ps(_mm256_sub_pd(f, t));
    }
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(idx[0]), idx[1], 1);
    *i0 = Address(first, n, mode);
    *i1 = linear ? Address(_mm256_add_epi32(first, _mm256_set1_epi32(1)), n, mode) : *i0;
    *weight = _mm256_insertf128_ps(_mm256_castps128_ps256(w[0]), w[1], 1);
    return ok;
}

// Eight texels of a level at columns x, rows y; with BORDER, -1 in either
// selects the border colour.
template <bool BORDER>
VX_WIDE_TARGET inline __m256i Fetch(const D3d9SampleLevel &level, __m256i border, __m256i x, __m256i y) {
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32((int32_t)level.pitch)), x);
    const int *texels = reinterpret_cast<const int *>(level.texels);
    if (!BORDER)
        return _mm256_i32gather_epi32(texels, index, 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(zero, x), _mm256_cmpgt_epi32(zero, y));
    const __m256i t = _mm256_i32gather_epi32(texels, _mm256_andnot_si256(outside, index), 4);
    return _mm256_blendv_epi8(t, border, outside);
}

// The texels at columns x and x + 1 of rows y (no border), each row's pair
// read as one 64-bit word (plain loads: gathers are slower on the
// processors this runs on). The words go in as lanes 0, 1, 4, 5 and 2, 3,
// 6, 7, so that the even and odd halves of the two give the lanes in order.
VX_WIDE_TARGET inline void FetchPairs(const D3d9SampleLevel &level, __m256i x, __m256i y, __m256i *left,
                                      __m256i *right) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at),
                       _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32((int32_t)level.pitch)), x));
    long long word[8];
    for (int j = 0; j < 8; ++j)
        std::memcpy(&word[j], level.texels + at[j], 8);
    const __m256 lo = _mm256_castsi256_ps(_mm256_setr_epi64x(word[0], word[1], word[4], word[5]));
    const __m256 hi = _mm256_castsi256_ps(_mm256_setr_epi64x(word[2], word[3], word[6], word[7]));
    *left = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Channels {r, g, b, a} of eight texels as the sampler's floats.
VX_WIDE_TARGET inline void Unpack(__m256i t, __m256 out[4]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    out[0] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(t, 16), byte)), scale);
    out[1] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(t, 8), byte)), scale);
    out[2] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(t, byte)), scale);
    out[3] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24)), scale);
}

VX_WIDE_TARGET inline void OpaqueBlack(__m256 out[4]) {
    out[0] = out[1] = out[2] = _mm256_setzero_ps();
    out[3] = _mm256_set1_ps(1.0f);
}

// One level at eight points, as the sampler's level read. Returns the lanes
// it took (within the short range).
template <bool BORDER>
VX_WIDE_TARGET uint32_t SampleLevelOf(const D3d9SampleLevel &level, const D3d9SamplerState &state, bool linear,
                                      __m256 u, __m256 v, __m256 out[4]) {
    __m256i x0, x1, y0, y1;
    __m256 ax, ay;
    uint32_t ok = Axis(u, level.width, state.addressU, linear, &x0, &x1, &ax);
    ok &= Axis(v, level.height, state.addressV, linear, &y0, &y1, &ay);
    const __m256i border = _mm256_set1_epi32((int32_t)state.borderColor);
    if (!linear) {
        Unpack(Fetch<BORDER>(level, border, x0, y0), out);
        return ok;
    }
    __m256i t00, t10, t01, t11;
    if (!BORDER && _mm256_testc_si256(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, _mm256_set1_epi32(1))),
                                      _mm256_set1_epi32(-1))) {
        // No lane wraps or clamps between its columns.
        FetchPairs(level, x0, y0, &t00, &t10);
        FetchPairs(level, x0, y1, &t01, &t11);
    } else {
        t00 = Fetch<BORDER>(level, border, x0, y0);
        t10 = Fetch<BORDER>(level, border, x1, y0);
        t01 = Fetch<BORDER>(level, border, x0, y1);
        t11 = Fetch<BORDER>(level, border, x1, y1);
    }
    __m256 c00[4], c10[4], c01[4], c11[4];
    Unpack(t00, c00);
    Unpack(t10, c10);
    Unpack(t01, c01);
    Unpack(t11, c11);
    for (int c = 0; c < 4; ++c) {
        const __m256 top = _mm256_add_ps(c00[c], _mm256_mul_ps(_mm256_sub_ps(c10[c], c00[c]), ax));
        const __m256 bottom = _mm256_add_ps(c01[c], _mm256_mul_ps(_mm256_sub_ps(c11[c], c01[c]), ax));
        out[c] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ay));
    }
    return ok;
}

// The texels at columns x0 and x1 of rows y0 and y1 (no border) where every
// lane's columns lie within eight texels of one another and its rows within
// three, as a magnified texture reads them: each row read once as eight
// texels and spread to the lanes by permutes. Returns false, having read
// nothing, where they do not.
VX_WIDE_TARGET __attribute__((always_inline)) inline bool FetchWindow(const D3d9SampleLevel &level, __m256i x0,
                                                                      __m256i x1, __m256i y0, __m256i y1,
                                                                      __m256i t[4]) {
    if (level.width < 8)
        return false;
    // The least and greatest column (lane 0) and row (lane 4) of any lane.
    const __m256i xlo = _mm256_min_epi32(x0, x1), xhi = _mm256_max_epi32(x0, x1);
    const __m256i ylo = _mm256_min_epi32(y0, y1), yhi = _mm256_max_epi32(y0, y1);
    __m256i lo = _mm256_blend_epi32(_mm256_min_epi32(xlo, _mm256_permute4x64_epi64(xlo, 0x4E)),
                                    _mm256_min_epi32(ylo, _mm256_permute4x64_epi64(ylo, 0x4E)), 0xF0);
    __m256i hi = _mm256_blend_epi32(_mm256_max_epi32(xhi, _mm256_permute4x64_epi64(xhi, 0x4E)),
                                    _mm256_max_epi32(yhi, _mm256_permute4x64_epi64(yhi, 0x4E)), 0xF0);
    lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, 0x4E));
    lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, 0xB1));
    hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, 0x4E));
    hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, 0xB1));
    const int32_t xMin = _mm256_cvtsi256_si32(lo), yMin = _mm256_extract_epi32(lo, 4);
    const int32_t xMax = _mm256_cvtsi256_si32(hi), yMax = _mm256_extract_epi32(hi, 4);
    // Eight texels from xStart stay inside the row.
    const int32_t xStart = xMin < (int32_t)level.width - 8 ? xMin : (int32_t)level.width - 8;
    if (xMin < 0 || yMin < 0 || xMax - xStart > 7 || yMax - yMin > 2 || (uint32_t)yMax >= level.height)
        return false;
    const uint32_t *row = level.texels + (size_t)yMin * level.pitch + (size_t)xStart;
    const __m256i start = _mm256_set1_epi32(xStart);
    const __m256i ix0 = _mm256_sub_epi32(x0, start), ix1 = _mm256_sub_epi32(x1, start);
    __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
    __m256i p0[2] = {_mm256_permutevar8x32_epi32(r, ix0), _mm256_permutevar8x32_epi32(r, ix1)};
    if (yMax == yMin) {
        t[0] = t[2] = p0[0];
        t[1] = t[3] = p0[1];
        return true;
    }
    r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + level.pitch));
    const __m256i p1[2] = {_mm256_permutevar8x32_epi32(r, ix0), _mm256_permutevar8x32_epi32(r, ix1)};
    const __m256i ymin = _mm256_set1_epi32(yMin);
    const __m256i below0 = _mm256_cmpgt_epi32(y0, ymin), below1 = _mm256_cmpgt_epi32(y1, ymin);
    t[0] = _mm256_blendv_epi8(p0[0], p1[0], below0);
    t[1] = _mm256_blendv_epi8(p0[1], p1[1], below0);
    t[2] = _mm256_blendv_epi8(p0[0], p1[0], below1);
    t[3] = _mm256_blendv_epi8(p0[1], p1[1], below1);
    if (yMax == yMin + 1)
        return true;
    r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2 * (size_t)level.pitch));
    const __m256i p2[2] = {_mm256_permutevar8x32_epi32(r, ix0), _mm256_permutevar8x32_epi32(r, ix1)};
    const __m256i ymid = _mm256_set1_epi32(yMin + 1);
    const __m256i far0 = _mm256_cmpgt_epi32(y0, ymid), far1 = _mm256_cmpgt_epi32(y1, ymid);
    t[0] = _mm256_blendv_epi8(t[0], p2[0], far0);
    t[1] = _mm256_blendv_epi8(t[1], p2[1], far0);
    t[2] = _mm256_blendv_epi8(t[2], p2[0], far1);
    t[3] = _mm256_blendv_epi8(t[3], p2[1], far1);
    return true;
}

// SampleLevelOf<false> for a level with texels whose filter and addressing
// mode (the same on both axes, not border) are known when the draw is
// planned: the same operations, the choices made at compile time.
template <bool LINEAR, uint32_t MODE>
VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t SampleLevelFixed(const D3d9SampleLevel &level,
                                                                           __m256 u, __m256 v, __m256 out[4]) {
    __m256i x0, x1, y0, y1;
    __m256 ax, ay;
    uint32_t ok = Axis(u, level.width, MODE, LINEAR, &x0, &x1, &ax);
    ok &= Axis(v, level.height, MODE, LINEAR, &y0, &y1, &ay);
    if (!LINEAR) {
        Unpack(Fetch<false>(level, _mm256_setzero_si256(), x0, y0), out);
        return ok;
    }
    __m256i t[4];  // t00, t10, t01, t11
    if (!FetchWindow(level, x0, x1, y0, y1, t)) {
        if (_mm256_testc_si256(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, _mm256_set1_epi32(1))),
                               _mm256_set1_epi32(-1))) {
            FetchPairs(level, x0, y0, &t[0], &t[1]);
            FetchPairs(level, x0, y1, &t[2], &t[3]);
        } else {
            const __m256i none = _mm256_setzero_si256();
            t[0] = Fetch<false>(level, none, x0, y0);
            t[1] = Fetch<false>(level, none, x1, y0);
            t[2] = Fetch<false>(level, none, x0, y1);
            t[3] = Fetch<false>(level, none, x1, y1);
        }
    }
    __m256 c00[4], c10[4], c01[4], c11[4];
    Unpack(t[0], c00);
    Unpack(t[1], c10);
    Unpack(t[2], c01);
    Unpack(t[3], c11);
    for (int c = 0; c < 4; ++c) {
        const __m256 top = _mm256_add_ps(c00[c], _mm256_mul_ps(_mm256_sub_ps(c10[c], c00[c]), ax));
        const __m256 bottom = _mm256_add_ps(c01[c], _mm256_mul_ps(_mm256_sub_ps(c11[c], c01[c]), ax));
        out[c] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ay));
    }
    return ok;
}

// SampleLevelFixed as a call of its own, so that the lookups' callers
// hold one copy of each.
template <bool LINEAR, uint32_t MODE>
VX_WIDE_TARGET __attribute__((noinline)) uint32_t SampleLevelFixedCall(const D3d9SampleLevel &level, __m256 u,
                                                                      __m256 v, __m256 out[4]) {
    return SampleLevelFixed<LINEAR, MODE>(level, u, v, out);
}

VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t SampleLevel(const D3d9SampleLevel &level, const D3d9SamplerState &state, bool linear,
                                    __m256 u, __m256 v, __m256 out[4]) {
    if (!level.texels || !level.width || !level.height) {
        OpaqueBlack(out);
        return 0xFF;
    }
    // The usual addressing, the same on both axes: its choices made at compile time.
    if (state.addressU == state.addressV && state.addressU == D3DTADDRESS_WRAP)
        return linear ? SampleLevelFixedCall<true, D3DTADDRESS_WRAP>(level, u, v, out)
                      : SampleLevelFixedCall<false, D3DTADDRESS_WRAP>(level, u, v, out);
    if (state.addressU == state.addressV && state.addressU == D3DTADDRESS_CLAMP)
        return linear ? SampleLevelFixedCall<true, D3DTADDRESS_CLAMP>(level, u, v, out)
                      : SampleLevelFixedCall<false, D3DTADDRESS_CLAMP>(level, u, v, out);
    if (state.addressU == D3DTADDRESS_BORDER || state.addressV == D3DTADDRESS_BORDER)
        return SampleLevelOf<true>(level, state, linear, u, v, out);
    return SampleLevelOf<false>(level, state, linear, u, v, out);
}

// A resolved lookup at eight points, as D3d9SampleResolved.
VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t SampleLookup(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, __m256 u,
                                     __m256 v, __m256 out[4]) {
    if (!lookup.first) {
        OpaqueBlack(out);
        return 0xFF;
    }
    uint32_t ok = SampleLevel(*lookup.first, state, lookup.linear, u, v, out);
    if (!lookup.second)
        return ok;
    __m256 second[4];
    ok &= SampleLevel(*lookup.second, state, lookup.linear, u, v, second);
    const __m256 frac = _mm256_set1_ps(lookup.frac);
    for (int c = 0; c < 4; ++c)
        out[c] = _mm256_add_ps(out[c], _mm256_mul_ps(_mm256_sub_ps(second[c], out[c]), frac));
    return ok;
}

}  // namespace d3d9wide
