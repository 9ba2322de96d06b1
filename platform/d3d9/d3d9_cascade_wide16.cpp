// Sixteen-wide form of the texture cascade (D3d9CascadeShadeBlock16): two
// of the eight-wide form's blocks at once with AVX-512. Each lane goes
// through the eight-wide form's operations in the same order, one rounding
// each, so the words are those of D3d9CascadeShadeBlock on each half; a
// half with lanes the wide lookups cannot take goes to it whole.
#include "platform/d3d9/d3d9_cascade.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_CASCADE_WIDE16 1
#include <immintrin.h>
// AVX2 for the eight-wide lookups that take the halves the sixteen-wide
// ones leave; no FMA: products and sums round one at a time.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#define VX_WIDE16_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#include "platform/d3d9/d3d9_sampler_wide.h"
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value
// that they then overwrite, which its flow analysis reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#else
#define VX_CASCADE_WIDE16 0
#endif

namespace {

constexpr uint32_t VARY_FLOATS = sizeof(D3d9RasterVaryings) / sizeof(float);
constexpr uint32_t DIFFUSE_FLOAT = offsetof(D3d9RasterVaryings, diffuse) / sizeof(float);
constexpr uint32_t SPECULAR_FLOAT = offsetof(D3d9RasterVaryings, specular) / sizeof(float);
constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);

}  // namespace

void D3d9CascadeHalfBlock(const D3d9RasterBlock16 &block, uint32_t varyings, int h, D3d9RasterBlock *half) {
    half->x = block.x + 4 * h;
    half->y = block.y;
    half->mask = block.mask >> (8 * h) & 0xFFu;
    half->frontFacing = block.frontFacing;
    for (uint32_t f = 0; f < VARY_FLOATS; ++f) {
        const uint32_t bit = f < SPECULAR_FLOAT     ? D3D9_RASTER_VARY_DIFFUSE
                             : f < TEX_FLOAT        ? D3D9_RASTER_VARY_SPECULAR
                             : f < TEX_FLOAT + 32   ? D3d9RasterVaryTex((f - TEX_FLOAT) / 4)
                                                    : D3D9_RASTER_VARY_FOG;
        if (varyings & bit)
            std::memcpy(half->vary[f], block.vary[f] + 8 * h, sizeof(half->vary[f]));
    }
}

#if VX_CASCADE_WIDE16

namespace {

// Lane of pixel i (0..3) of the block's quad h (0..3: two per half).
inline int QuadLane(int h, int i) {
    return 8 * (h >> 1) + 2 * (h & 1) + (i & 1) + 4 * (i >> 1);
}

// The lanes of quad h, as a bit mask.
constexpr uint32_t QUAD_LANES[4] = {0x0033, 0x00CC, 0x3300, 0xCC00};

VX_WIDE16_TARGET inline __m512 Clamp01(__m512 v) {
    // max against 0 first: NaN reads 0, as the plain clamp.
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

VX_WIDE16_TARGET inline __m512 Imm(float f) { return _mm512_set1_ps(f); }
VX_WIDE16_TARGET inline __m512 Add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
VX_WIDE16_TARGET inline __m512 Sub(__m512 a, __m512 b) { return _mm512_sub_ps(a, b); }
VX_WIDE16_TARGET inline __m512 Mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }

VX_WIDE16_TARGET inline __m256 Half(__m512 v, int h) {
    return h ? _mm512_extractf32x8_ps(v, 1) : _mm512_castps512_ps256(v);
}

VX_WIDE16_TARGET inline __m512 Join(__m256 lo, __m256 hi) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

// --- Lookups --------------------------------------------------------------------

// d3d9wide::Axis of sixteen coordinates along an axis of n texels (a power
// of two) under wrapping or clamping: the same steps, in floats where every
// lane's texel position lies in [0.5, 2^22) (linear) or [0, 2^22), else in
// doubles. Returns the lanes within the short range.
template <bool LINEAR, uint32_t MODE>
VX_WIDE16_TARGET __attribute__((always_inline)) inline uint32_t Axis16(__m512 c, uint32_t n, __m512i *i0,
                                                                       __m512i *i1, __m512 *weight) {
    const __m512i last = _mm512_set1_epi32((int32_t)n - 1), zero = _mm512_setzero_si512();
    const __m512 f = _mm512_mul_ps(c, _mm512_set1_ps((float)n));
    const __mmask16 inside = _mm512_cmp_ps_mask(f, _mm512_set1_ps(LINEAR ? 0.5f : 0.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(f, _mm512_set1_ps(4194304.0f), _CMP_LT_OQ);
    __m512i first;
    uint32_t ok = 0xFFFF;
    if (inside == 0xFFFF) {
        const __m512 g = LINEAR ? _mm512_sub_ps(f, _mm512_set1_ps(0.5f)) : f;
        const __m512 t = _mm512_roundscale_ps(g, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        first = _mm512_cvttps_epi32(t);
        *weight = _mm512_sub_ps(g, t);
    } else {
        const __m512d size = _mm512_set1_pd((double)n), half = _mm512_set1_pd(0.5);
        const __m512d range = _mm512_set1_pd(d3d9wide::SHORT_RANGE);
        __m256i idx[2];
        __m256 w[2];
        ok = 0;
        for (int h = 0; h < 2; ++h) {
            __m512d x = _mm512_mul_pd(_mm512_cvtps_pd(Half(c, h)), size);
            const __mmask8 in = _mm512_cmp_pd_mask(_mm512_abs_pd(x), range, _CMP_LT_OQ);
            ok |= (uint32_t)in << (8 * h);
            if (LINEAR)
                x = _mm512_sub_pd(x, half);
            // Lanes out of range read texel 0; their halves are shaded again.
            const __m512d t =
                _mm512_maskz_mov_pd(in, _mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
            idx[h] = _mm512_cvttpd_epi32(t);
            w[h] = _mm512_cvtpd_ps(_mm512_sub_pd(x, t));
        }
        first = _mm512_inserti32x8(_mm512_castsi256_si512(idx[0]), idx[1], 1);
        *weight = Join(w[0], w[1]);
    }
    const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(1));
    if (MODE == D3DTADDRESS_WRAP) {
        *i0 = _mm512_and_si512(first, last);
        *i1 = LINEAR ? _mm512_and_si512(second, last) : *i0;
    } else {  // clamp
        *i0 = _mm512_min_epi32(_mm512_max_epi32(first, zero), last);
        *i1 = LINEAR ? _mm512_min_epi32(_mm512_max_epi32(second, zero), last) : *i0;
    }
    return ok;
}

// The texels at columns x0 and x1 of rows y0 and y1 where every lane's
// columns lie within sixteen texels of one another and its rows within
// three, each row read once and spread to the lanes by permutes; false,
// having read nothing, where they do not.
VX_WIDE16_TARGET __attribute__((always_inline)) inline bool Window16(const D3d9SampleLevel &level, __m512i x0,
                                                                     __m512i x1, __m512i y0, __m512i y1,
                                                                     __m512i t[4]) {
    if (level.width < 16)
        return false;
    const int32_t xMin = _mm512_reduce_min_epi32(_mm512_min_epi32(x0, x1));
    const int32_t xMax = _mm512_reduce_max_epi32(_mm512_max_epi32(x0, x1));
    const int32_t yMin = _mm512_reduce_min_epi32(_mm512_min_epi32(y0, y1));
    const int32_t yMax = _mm512_reduce_max_epi32(_mm512_max_epi32(y0, y1));
    const int32_t xStart = xMin < (int32_t)level.width - 16 ? xMin : (int32_t)level.width - 16;
    if (xMin < 0 || yMin < 0 || xMax - xStart > 15 || yMax - yMin > 2 || (uint32_t)yMax >= level.height)
        return false;
    const uint32_t *row = level.texels + (size_t)yMin * level.pitch + (size_t)xStart;
    const __m512i start = _mm512_set1_epi32(xStart);
    const __m512i ix0 = _mm512_sub_epi32(x0, start), ix1 = _mm512_sub_epi32(x1, start);
    __m512i r = _mm512_loadu_si512(row);
    t[0] = t[2] = _mm512_permutexvar_epi32(ix0, r);
    t[1] = t[3] = _mm512_permutexvar_epi32(ix1, r);
    for (int32_t k = 1; k <= yMax - yMin; ++k) {
        r = _mm512_loadu_si512(row + (size_t)k * level.pitch);
        const __m512i yk = _mm512_set1_epi32(yMin + k);
        const __mmask16 at0 = _mm512_cmpeq_epi32_mask(y0, yk), at1 = _mm512_cmpeq_epi32_mask(y1, yk);
        t[0] = _mm512_mask_permutexvar_epi32(t[0], at0, ix0, r);
        t[1] = _mm512_mask_permutexvar_epi32(t[1], at0, ix1, r);
        t[2] = _mm512_mask_permutexvar_epi32(t[2], at1, ix0, r);
        t[3] = _mm512_mask_permutexvar_epi32(t[3], at1, ix1, r);
    }
    return true;
}

// Channels {r, g, b, a} of sixteen texels as the sampler's floats.
VX_WIDE16_TARGET inline void Unpack16(__m512i t, __m512 out[4]) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512 scale = _mm512_set1_ps(1.0f / 255.0f);
    out[0] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(t, 16), byte)), scale);
    out[1] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(t, 8), byte)), scale);
    out[2] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(t, byte)), scale);
    out[3] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(t, 24)), scale);
}

// d3d9wide::SampleLevelFixed at sixteen points of a level whose sides are
// powers of two. Returns the lanes it took (within the short range).
template <bool LINEAR, uint32_t MODE>
VX_WIDE16_TARGET __attribute__((noinline)) uint32_t SampleLevel16(const D3d9SampleLevel &level, __m512 u, __m512 v,
                                                                  __m512 out[4]) {
    __m512i x0, x1, y0, y1;
    __m512 ax, ay;
    const uint32_t ok =
        Axis16<LINEAR, MODE>(u, level.width, &x0, &x1, &ax) & Axis16<LINEAR, MODE>(v, level.height, &y0, &y1, &ay);
    const int *texels = reinterpret_cast<const int *>(level.texels);
    const __m512i pitch = _mm512_set1_epi32((int32_t)level.pitch);
    const __m512i row0 = _mm512_mullo_epi32(y0, pitch);
    if (!LINEAR) {
        Unpack16(_mm512_i32gather_epi32(_mm512_add_epi32(row0, x0), texels, 4), out);
        return ok;
    }
    __m512i t[4];  // t00, t10, t01, t11
    if (!Window16(level, x0, x1, y0, y1, t)) {
        const __m512i row1 = _mm512_mullo_epi32(y1, pitch);
        t[0] = _mm512_i32gather_epi32(_mm512_add_epi32(row0, x0), texels, 4);
        t[1] = _mm512_i32gather_epi32(_mm512_add_epi32(row0, x1), texels, 4);
        t[2] = _mm512_i32gather_epi32(_mm512_add_epi32(row1, x0), texels, 4);
        t[3] = _mm512_i32gather_epi32(_mm512_add_epi32(row1, x1), texels, 4);
    }
    __m512 c00[4], c10[4], c01[4], c11[4];
    Unpack16(t[0], c00);
    Unpack16(t[1], c10);
    Unpack16(t[2], c01);
    Unpack16(t[3], c11);
    for (int c = 0; c < 4; ++c) {
        const __m512 top = _mm512_add_ps(c00[c], _mm512_mul_ps(_mm512_sub_ps(c10[c], c00[c]), ax));
        const __m512 bottom = _mm512_add_ps(c01[c], _mm512_mul_ps(_mm512_sub_ps(c11[c], c01[c]), ax));
        out[c] = _mm512_add_ps(top, _mm512_mul_ps(_mm512_sub_ps(bottom, top), ay));
    }
    return ok;
}

// One level at sixteen points, as d3d9wide::SampleLevel on each half:
// sixteen at once for the usual addressing of sides that are powers of
// two, else the eight-wide lookup half by half. Returns the lanes it took.
VX_WIDE16_TARGET uint32_t SampleLevel(const D3d9SampleLevel &level, const D3d9SamplerState &state, bool linear,
                                      __m512 u, __m512 v, __m512 out[4]) {
    const bool pow2 = level.width && level.height && !(level.width & (level.width - 1)) &&
                      !(level.height & (level.height - 1));
    if (level.texels && pow2 && state.addressU == state.addressV) {
        if (state.addressU == D3DTADDRESS_WRAP)
            return linear ? SampleLevel16<true, D3DTADDRESS_WRAP>(level, u, v, out)
                          : SampleLevel16<false, D3DTADDRESS_WRAP>(level, u, v, out);
        if (state.addressU == D3DTADDRESS_CLAMP)
            return linear ? SampleLevel16<true, D3DTADDRESS_CLAMP>(level, u, v, out)
                          : SampleLevel16<false, D3DTADDRESS_CLAMP>(level, u, v, out);
    }
    uint32_t ok = 0;
    __m256 half[2][4];
    for (int h = 0; h < 2; ++h)
        ok |= d3d9wide::SampleLevel(level, state, linear, Half(u, h), Half(v, h), half[h]) << (8 * h);
    for (int c = 0; c < 4; ++c)
        out[c] = Join(half[0][c], half[1][c]);
    return ok;
}

// A resolved lookup at sixteen points, as d3d9wide::SampleLookup, with
// each lane's fraction between the two levels in frac (lanes of quads
// that read the same levels at different fractions sample them together).
VX_WIDE16_TARGET uint32_t SampleLookup(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, __m512 u,
                                       __m512 v, __m512 frac, __m512 out[4]) {
    if (!lookup.first) {
        out[0] = out[1] = out[2] = _mm512_setzero_ps();
        out[3] = Imm(1.0f);
        return 0xFFFF;
    }
    uint32_t ok = SampleLevel(*lookup.first, state, lookup.linear, u, v, out);
    if (!lookup.second)
        return ok;
    __m512 second[4];
    ok &= SampleLevel(*lookup.second, state, lookup.linear, u, v, second);
    for (int c = 0; c < 4; ++c)
        out[c] = _mm512_add_ps(out[c], _mm512_mul_ps(_mm512_sub_ps(second[c], out[c]), frac));
    return ok;
}

// The lookup of a quad's footprint, as the eight-wide form's: the lookup of
// its range of the stage's plan when it lies clearly inside one that has a
// single lookup, else computed.
inline void QuadLookup(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws, float dudx, float dvdx,
                       float dudy, float dvdy, D3d9SampleLookup *out) {
    const double w = st.view.level[0][0].width, h = st.view.level[0][0].height;
    const double ux = dudx * w, vx = dvdx * h, uy = dudy * w, vy = dvdy * h;
    double rho2 = ux * ux + vx * vx;
    const double rhoY2 = uy * uy + vy * vy;
    if (rhoY2 > rho2)
        rho2 = rhoY2;
    if (rho2 > 0.0 && rho2 < HUGE_VAL) {
        uint32_t i = 0;
        while (i < ws.points && rho2 >= ws.lo[i]) {
            if (rho2 <= ws.hi[i])
                break;
            ++i;
        }
        if (ws.points && (i == ws.points || rho2 < ws.lo[i]) && !ws.exact[i]) {
            *out = ws.rangeLookup[i];
            return;
        }
    }
    D3d9SampleResolve(st.view, st.sampler, 0, D3d9SampleLod(st.view, st.sampler, dudx, dvdx, dudy, dvdy), out);
}

// Whether two lookups read the same levels with the same filter (their
// fractions may differ).
inline bool SameLevels(const D3d9SampleLookup &a, const D3d9SampleLookup &b) {
    return a.first == b.first && a.second == b.second && a.linear == b.linear;
}

// A stage's texture colour at the block's lanes: each quad with covered
// lanes at its own level of detail, quads that read the same levels
// sampled together, each lane blending them by its quad's fraction.
// Returns the lanes it took.
VX_WIDE16_TARGET uint32_t SampleStage(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws,
                                      const D3d9RasterBlock16 &block, __m512 out[4]) {
    const uint32_t set = st.texCoordIndex & 7;
    const float *fu = block.vary[TEX_FLOAT + 4 * set], *fv = block.vary[TEX_FLOAT + 4 * set + 1];
    // As the plain path offsets them by a bump stage's (here absent) perturbation.
    const __m512 u = _mm512_add_ps(_mm512_load_ps(fu), _mm512_setzero_ps());
    const __m512 v = _mm512_add_ps(_mm512_load_ps(fv), _mm512_setzero_ps());
    if (ws.texture == D3D9_CASCADE_WIDE_LOOKUP)
        return SampleLookup(ws.lookup, st.sampler, u, v, Imm(ws.lookup.frac), out);
    D3d9SampleLookup lookup[4];
    uint32_t pending = 0;  // quads with covered lanes, not yet sampled
    for (int h = 0; h < 4; ++h) {
        if (!(block.mask & QUAD_LANES[h]))
            continue;
        pending |= 1u << h;
        const int p0 = QuadLane(h, 0), p1 = QuadLane(h, 1), p2 = QuadLane(h, 2);
        QuadLookup(st, ws, fu[p1] - fu[p0], fv[p1] - fv[p0], fu[p2] - fu[p0], fv[p2] - fv[p0], &lookup[h]);
    }
    uint32_t ok = 0;
    bool first = true;
    while (pending) {
        const int h = __builtin_ctz(pending);
        // The quads that read quad h's levels, and their lanes' fractions.
        uint32_t lanes = 0;
        __m512 frac = Imm(lookup[h].frac);
        for (int g = h; g < 4; ++g) {
            if ((pending >> g & 1) && SameLevels(lookup[g], lookup[h])) {
                lanes |= QUAD_LANES[g];
                frac = _mm512_mask_mov_ps(frac, (__mmask16)QUAD_LANES[g], Imm(lookup[g].frac));
                pending &= ~(1u << g);
            }
        }
        if (first) {
            // Every lane from the first levels; later ones replace theirs.
            ok = SampleLookup(lookup[h], st.sampler, u, v, frac, out) & (pending ? lanes : 0xFFFFu);
            first = false;
            continue;
        }
        __m512 other[4];
        ok |= SampleLookup(lookup[h], st.sampler, u, v, frac, other) & lanes;
        for (int c = 0; c < 4; ++c)
            out[c] = _mm512_mask_mov_ps(out[c], (__mmask16)lanes, other[c]);
    }
    if (first) {
        // No lane covered: nothing is written.
        for (int c = 0; c < 4; ++c)
            out[c] = _mm512_setzero_ps();
        return 0xFFFF;
    }
    return ok;
}

// --- The stages -----------------------------------------------------------------

// Per-lane registers every argument can name.
struct Regs {
    __m512 diffuse[4], specular[4], current[4], temp[4], texture[4];
    __m512 factor[4], constant[4];
};

// An argument's value: the register, or its modified copy in tmp.
VX_WIDE16_TARGET inline const __m512 *Arg(const Regs &regs, DWORD arg, __m512 tmp[4]) {
    const __m512 *value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = regs.diffuse; break;
    case D3DTA_TEXTURE: value = regs.texture; break;
    case D3DTA_TFACTOR: value = regs.factor; break;
    case D3DTA_SPECULAR: value = regs.specular; break;
    case D3DTA_TEMP: value = regs.temp; break;
    case D3DTA_CONSTANT: value = regs.constant; break;
    default: value = regs.current; break;  // D3DTA_CURRENT
    }
    if (!(arg & (D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT)))
        return value;
    for (int i = 0; i < 4; ++i)
        tmp[i] = value[i];
    if (arg & D3DTA_ALPHAREPLICATE)
        tmp[0] = tmp[1] = tmp[2] = tmp[3];
    if (arg & D3DTA_COMPLEMENT)
        for (int i = 0; i < 4; ++i)
            tmp[i] = _mm512_sub_ps(Imm(1.0f), tmp[i]);
    return tmp;
}

struct BlendAlphas {
    __m512 diffuse, texture, factor, current;
};

// Channels first..last - 1 of a texture operation, as the eight-wide Op.
VX_WIDE16_TARGET inline void Op(uint32_t op, int first, int last, const __m512 *a1, const __m512 *a2,
                                const __m512 *a0, const BlendAlphas &ba, __m512 *out) {
    const __m512 one = Imm(1.0f), half = Imm(0.5f);
#define VX_EACH(expr)                       \
    for (int ch = first; ch < last; ++ch) { \
        const __m512 x = a1[ch], y = a2[ch]; \
        (void)x;                            \
        (void)y;                            \
        out[ch] = (expr);                   \
    }                                       \
    return
    switch (op) {
    case D3DTOP_SELECTARG2: VX_EACH(y);
    case D3DTOP_MODULATE: VX_EACH(Mul(x, y));
    case D3DTOP_MODULATE2X: VX_EACH(Mul(Mul(x, y), Imm(2.0f)));
    case D3DTOP_MODULATE4X: VX_EACH(Mul(Mul(x, y), Imm(4.0f)));
    case D3DTOP_ADD: VX_EACH(Add(x, y));
    case D3DTOP_ADDSIGNED: VX_EACH(Sub(Add(x, y), half));
    case D3DTOP_ADDSIGNED2X: VX_EACH(Mul(Sub(Add(x, y), half), Imm(2.0f)));
    case D3DTOP_SUBTRACT: VX_EACH(Sub(x, y));
    case D3DTOP_ADDSMOOTH: VX_EACH(Sub(Add(x, y), Mul(x, y)));
    case D3DTOP_BLENDDIFFUSEALPHA: VX_EACH(Add(Mul(x, ba.diffuse), Mul(y, Sub(one, ba.diffuse))));
    case D3DTOP_BLENDTEXTUREALPHA: VX_EACH(Add(Mul(x, ba.texture), Mul(y, Sub(one, ba.texture))));
    case D3DTOP_BLENDFACTORALPHA: VX_EACH(Add(Mul(x, ba.factor), Mul(y, Sub(one, ba.factor))));
    case D3DTOP_BLENDTEXTUREALPHAPM: VX_EACH(Add(x, Mul(y, Sub(one, ba.texture))));
    case D3DTOP_BLENDCURRENTALPHA: VX_EACH(Add(Mul(x, ba.current), Mul(y, Sub(one, ba.current))));
    case D3DTOP_MODULATEALPHA_ADDCOLOR: VX_EACH(Add(x, Mul(a1[3], y)));
    case D3DTOP_MODULATECOLOR_ADDALPHA: VX_EACH(Add(Mul(x, y), a1[3]));
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: VX_EACH(Add(x, Mul(Sub(one, a1[3]), y)));
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: VX_EACH(Add(Mul(Sub(one, x), y), a1[3]));
    case D3DTOP_DOTPRODUCT3:
        VX_EACH(Mul(Imm(4.0f), Add(Add(Mul(Sub(a1[0], half), Sub(a2[0], half)), Mul(Sub(a1[1], half), Sub(a2[1], half))),
                                   Mul(Sub(a1[2], half), Sub(a2[2], half)))));
    case D3DTOP_MULTIPLYADD: VX_EACH(Add(a0[ch], Mul(x, y)));
    case D3DTOP_LERP: VX_EACH(Add(Mul(a0[ch], x), Mul(Sub(one, a0[ch]), y)));
    default: VX_EACH(x);  // SELECTARG1, PREMODULATE and unknown operations select the first argument
    }
#undef VX_EACH
}

// The cascade at the block's lanes; returns the lanes whose texture reads
// it could not take.
VX_WIDE16_TARGET uint32_t WideCascade16(const D3d9Cascade &cascade, const D3d9RasterBlock16 &block,
                                        uint32_t argb[16]) {
    const D3d9CascadeWide &wide = cascade.wide;
    Regs regs;
    const __m512 one = Imm(1.0f);
    for (int c = 0; c < 4; ++c) {
        regs.diffuse[c] = Clamp01(_mm512_load_ps(block.vary[DIFFUSE_FLOAT + c]));
        regs.specular[c] =
            wide.readsSpecular ? Clamp01(_mm512_load_ps(block.vary[SPECULAR_FLOAT + c])) : _mm512_setzero_ps();
        regs.current[c] = regs.diffuse[c];
        regs.temp[c] = _mm512_setzero_ps();
        regs.texture[c] = one;
        regs.factor[c] = Imm(cascade.textureFactor[c]);
    }
    uint32_t failed = 0;
    for (uint32_t s = 0; s < cascade.stageCount; ++s) {
        const D3d9CascadeStage &st = cascade.stage[s];
        const D3d9CascadeWideStage &ws = wide.stage[s];
        switch (ws.texture) {
        case D3D9_CASCADE_WIDE_WHITE:
            for (int c = 0; c < 4; ++c)
                regs.texture[c] = one;
            break;
        case D3D9_CASCADE_WIDE_CONSTANT:
            for (int c = 0; c < 4; ++c)
                regs.texture[c] = Imm(ws.constant[c]);
            break;
        case D3D9_CASCADE_WIDE_LOOKUP:
        case D3D9_CASCADE_WIDE_QUAD_LOD: failed |= ~SampleStage(st, ws, block, regs.texture) & 0xFFFFu; break;
        default: break;  // not read
        }
        for (int c = 0; c < 4; ++c)
            regs.constant[c] = Imm(st.constant[c]);
        const BlendAlphas ba = {regs.diffuse[3], regs.texture[3], regs.factor[3], regs.current[3]};
        __m512 result[4];
        {
            __m512 t1[4], t2[4], t0[4];
            const __m512 *a1 = Arg(regs, st.colorArg1, t1);
            const __m512 *a2 = Arg(regs, st.colorArg2, t2);
            const __m512 *a0 = Arg(regs, st.colorArg0, t0);
            Op(st.colorOp, 0, 3, a1, a2, a0, ba, result);
            for (int ch = 0; ch < 3; ++ch)
                result[ch] = Clamp01(result[ch]);
        }
        if (st.colorOp == D3DTOP_DOTPRODUCT3) {
            // The dot product also goes to alpha, whatever the alpha operation.
            result[3] = result[0];
        } else if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0 || st.alphaOp > D3DTOP_LERP ||
                   st.alphaOp == D3DTOP_BUMPENVMAP || st.alphaOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            result[3] = regs.current[3];
        } else {
            __m512 t1[4], t2[4], t0[4];
            const __m512 *a1 = Arg(regs, st.alphaArg1, t1);
            const __m512 *a2 = Arg(regs, st.alphaArg2, t2);
            const __m512 *a0 = Arg(regs, st.alphaArg0, t0);
            Op(st.alphaOp, 3, 4, a1, a2, a0, ba, result);
            result[3] = Clamp01(result[3]);
        }
        __m512 *dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? regs.temp : regs.current;
        for (int c = 0; c < 4; ++c)
            dest[c] = result[c];
    }
    __m512 out[4] = {regs.current[0], regs.current[1], regs.current[2], regs.current[3]};
    if (cascade.specularEnable)
        for (int c = 0; c < 3; ++c)
            out[c] = Clamp01(Add(out[c], regs.specular[c]));
    __m512i bytes[4];
    for (int c = 0; c < 4; ++c)
        bytes[c] = _mm512_cvttps_epi32(Add(Mul(Clamp01(out[c]), Imm(255.0f)), Imm(0.5f)));
    const __m512i words =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(bytes[3], 24), _mm512_slli_epi32(bytes[0], 16)),
                        _mm512_or_si512(_mm512_slli_epi32(bytes[1], 8), bytes[2]));
    _mm512_storeu_si512(argb, words);
    return failed & block.mask;
}

}  // namespace

VX_WIDE16_TARGET void D3d9CascadeShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]) {
    const D3d9Cascade &cascade = *static_cast<const D3d9Cascade *>(user);
    const uint32_t failed = WideCascade16(cascade, block, argb);
    for (int h = 0; h < 2; ++h) {
        if (!(failed >> (8 * h) & 0xFFu))
            continue;
        // Coordinates far out or not finite: the eight-wide form takes the
        // half, and the plain path its quads that it cannot.
        D3d9RasterBlock half;
        D3d9CascadeHalfBlock(block, cascade.wide.varyings, h, &half);
        D3d9CascadeShadeBlock(user, half, argb + 8 * h);
    }
}

#else

void D3d9CascadeShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]) {
    const D3d9Cascade &cascade = *static_cast<const D3d9Cascade *>(user);
    for (int h = 0; h < 2; ++h) {
        D3d9RasterBlock half;
        D3d9CascadeHalfBlock(block, cascade.wide.varyings, h, &half);
        D3d9CascadeShadeBlock(user, half, argb + 8 * h);
    }
}

#endif
