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
#include "platform/d3d9/d3d9_wide16.h"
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

VX_WIDE16_TARGET inline __m512 Imm(float f) { return _mm512_set1_ps(f); }
VX_WIDE16_TARGET inline __m512 Add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
VX_WIDE16_TARGET inline __m512 Sub(__m512 a, __m512 b) { return _mm512_sub_ps(a, b); }
VX_WIDE16_TARGET inline __m512 Mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }

using d3d9wide16::Clamp01;
using d3d9wide16::Half;
using d3d9wide16::Join;

// --- Lookups --------------------------------------------------------------------

// d3d9wide::SampleLevelFixed at sixteen points of a level whose sides are
// powers of two. Returns the lanes it took (within the short range).
template <bool LINEAR, uint32_t MODE>
VX_WIDE16_TARGET __attribute__((noinline)) uint32_t SampleLevel16(const D3d9SampleLevel &level, __m512 u, __m512 v,
                                                                  __m512 out[4]) {
    __m512i x0, x1, y0, y1;
    __m512 ax, ay;
    const uint32_t ok = d3d9wide16::Axis<LINEAR, MODE>(u, level.width, &x0, &x1, &ax) &
                        d3d9wide16::Axis<LINEAR, MODE>(v, level.height, &y0, &y1, &ay);
    d3d9wide16::SampleAt<LINEAR>(level, x0, x1, y0, y1, ax, ay, out);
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

// Whether two lookups read the same levels with the same filter (their
// fractions may differ).
inline bool SameLevels(const D3d9SampleLookup &a, const D3d9SampleLookup &b) {
    return a.first == b.first && a.second == b.second && a.linear == b.linear;
}

// The range of ws's plan (an index of ws.rangeLookup) the footprint of
// each of the block's quads lies clearly inside, or -1 where its level of
// detail is to be computed: the eight-wide form's choice (its QuadLookup)
// for the four quads at once, with the same float differences and double
// products and sums, lane by lane. u and v are the block's coordinates as
// interpolated. The bounds are strictly increasing (see PlanRanges), so a
// footprint's range is the count of upper bounds below it, and it lies in
// a margin when some point's bounds hold it.
VX_WIDE16_TARGET inline void QuadRanges(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws, __m512 u,
                                        __m512 v, int32_t range[4]) {
    // Lanes of the quads' first pixels, their right and lower neighbours,
    // for u and v (v from 16 on): {dudx, dvdx, dudy, dvdy} of quads 0..3.
    const __m512i near = _mm512_setr_epi32(1, 3, 9, 11, 17, 19, 25, 27, 4, 6, 12, 14, 20, 22, 28, 30);
    const __m512i base = _mm512_setr_epi32(0, 2, 8, 10, 16, 18, 24, 26, 0, 2, 8, 10, 16, 18, 24, 26);
    const __m512 d =
        _mm512_sub_ps(_mm512_permutex2var_ps(u, near, v), _mm512_permutex2var_ps(u, base, v));
    const double w = st.view.level[0][0].width, h = st.view.level[0][0].height;
    const __m512d scale = _mm512_setr_pd(w, w, w, w, h, h, h, h);
    const __m512d x = _mm512_mul_pd(_mm512_cvtps_pd(Half(d, 0)), scale);  // ux, vx of each quad
    const __m512d y = _mm512_mul_pd(_mm512_cvtps_pd(Half(d, 1)), scale);  // uy, vy
    const __m512d x2 = _mm512_mul_pd(x, x), y2 = _mm512_mul_pd(y, y);
    const __m256d rhoX = _mm256_add_pd(_mm512_castpd512_pd256(x2), _mm512_extractf64x4_pd(x2, 1));
    const __m256d rhoY = _mm256_add_pd(_mm512_castpd512_pd256(y2), _mm512_extractf64x4_pd(y2, 1));
    // rhoY where it is the greater, else rhoX (NaN in rhoY keeps rhoX).
    const __m256d rho = _mm256_max_pd(rhoY, rhoX);
    __mmask8 take = _mm256_cmp_pd_mask(rho, _mm256_setzero_pd(), _CMP_GT_OQ) &
                    _mm256_cmp_pd_mask(rho, _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ);
    __m128i above = _mm_setzero_si128();  // bounds hi[i] below rho
    for (uint32_t i = 0; i < ws.points; ++i) {
        const __m256d lo = _mm256_set1_pd(ws.lo[i]), hi = _mm256_set1_pd(ws.hi[i]);
        above = _mm_sub_epi32(above, _mm_movm_epi32(_mm256_cmp_pd_mask(rho, hi, _CMP_GT_OQ)));
        take &= (__mmask8) ~(_mm256_cmp_pd_mask(rho, lo, _CMP_GE_OQ) & _mm256_cmp_pd_mask(rho, hi, _CMP_LE_OQ));
    }
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(index), above);
    for (int q = 0; q < 4; ++q)
        range[q] = ws.points && (take >> q & 1) && !ws.exact[index[q]] ? index[q] : -1;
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
    int32_t range[4];
    QuadRanges(st, ws, _mm512_load_ps(fu), _mm512_load_ps(fv), range);
    uint32_t pending = 0;  // quads with covered lanes, not yet sampled
    for (int h = 0; h < 4; ++h)
        pending |= (block.mask & QUAD_LANES[h]) ? 1u << h : 0u;
    if (!pending) {
        // No lane covered: nothing is written.
        for (int c = 0; c < 4; ++c)
            out[c] = _mm512_setzero_ps();
        return 0xFFFF;
    }
    const int first = __builtin_ctz(pending);
    bool oneRange = range[first] >= 0;
    for (int h = first + 1; h < 4; ++h)
        oneRange &= !(pending >> h & 1) || range[h] == range[first];
    if (oneRange) {
        // The usual case: every covered quad in one range of the plan.
        const D3d9SampleLookup &lookup = ws.rangeLookup[range[first]];
        return SampleLookup(lookup, st.sampler, u, v, Imm(lookup.frac), out);
    }
    D3d9SampleLookup computed[4];
    const D3d9SampleLookup *lookup[4] = {};
    for (int h = 0; h < 4; ++h) {
        if (!(pending >> h & 1))
            continue;
        if (range[h] >= 0) {
            lookup[h] = &ws.rangeLookup[range[h]];
            continue;
        }
        const int p0 = QuadLane(h, 0), p1 = QuadLane(h, 1), p2 = QuadLane(h, 2);
        D3d9SampleResolve(st.view, st.sampler, 0,
                          D3d9SampleLod(st.view, st.sampler, fu[p1] - fu[p0], fv[p1] - fv[p0], fu[p2] - fu[p0],
                                        fv[p2] - fv[p0]),
                          &computed[h]);
        lookup[h] = &computed[h];
    }
    uint32_t ok = 0;
    bool firstGroup = true;
    while (pending) {
        const int h = __builtin_ctz(pending);
        // The quads that read quad h's levels, and their lanes' fractions.
        uint32_t lanes = 0;
        __m512 frac = Imm(lookup[h]->frac);
        for (int g = h; g < 4; ++g) {
            if ((pending >> g & 1) && SameLevels(*lookup[g], *lookup[h])) {
                lanes |= QUAD_LANES[g];
                frac = _mm512_mask_mov_ps(frac, (__mmask16)QUAD_LANES[g], Imm(lookup[g]->frac));
                pending &= ~(1u << g);
            }
        }
        if (firstGroup) {
            // Every lane from the first levels; later ones replace theirs.
            ok = SampleLookup(*lookup[h], st.sampler, u, v, frac, out) & (pending ? lanes : 0xFFFFu);
            firstGroup = false;
            continue;
        }
        __m512 other[4];
        ok |= SampleLookup(*lookup[h], st.sampler, u, v, frac, other) & lanes;
        for (int c = 0; c < 4; ++c)
            out[c] = _mm512_mask_mov_ps(out[c], (__mmask16)lanes, other[c]);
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

VX_WIDE16_TARGET uint32_t D3d9CascadeSampleBlock16(const D3d9Cascade &cascade, uint32_t s,
                                                   const D3d9RasterBlock16 &block, float out[4][16]) {
    const D3d9CascadeWideStage &ws = cascade.wide.stage[s];
    if (D3d9CascadeWideFill<16>(ws, out))
        return 0xFFFF;
    __m512 v[4];
    const uint32_t ok = SampleStage(cascade.stage[s], ws, block, v);
    for (int c = 0; c < 4; ++c)
        _mm512_storeu_ps(out[c], v[c]);
    return ok;
}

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

uint32_t D3d9CascadeSampleBlock16(const D3d9Cascade &cascade, uint32_t s, const D3d9RasterBlock16 &block,
                                  float out[4][16]) {
    uint32_t ok = 0;
    for (int h = 0; h < 2; ++h) {
        D3d9RasterBlock half;
        D3d9CascadeHalfBlock(block, cascade.wide.varyings, h, &half);
        float texels[4][8];
        ok |= (D3d9CascadeSampleBlock(cascade, s, half, texels) & 0xFFu) << (8 * h);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 8; ++i)
                out[c][8 * h + i] = texels[c][i];
    }
    return ok;
}

void D3d9CascadeShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]) {
    const D3d9Cascade &cascade = *static_cast<const D3d9Cascade *>(user);
    for (int h = 0; h < 2; ++h) {
        D3d9RasterBlock half;
        D3d9CascadeHalfBlock(block, cascade.wide.varyings, h, &half);
        D3d9CascadeShadeBlock(user, half, argb + 8 * h);
    }
}

#endif
