// Eight-wide form of the texture cascade (D3d9CascadeShadeBlock): the
// cascade's stages, arguments and operations and the sampler's lookups,
// each lane through the plain code's operations in the same order, one
// rounding each, so that the words are those of D3d9CascadeShadeQuad.
#include "platform/d3d9/d3d9_cascade.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_CASCADE_WIDE 1
#include <immintrin.h>
// AVX2 without FMA: products and sums round one at a time, as in the plain code.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#include "platform/d3d9/d3d9_sampler_wide.h"
#else
#define VX_CASCADE_WIDE 0
#endif

namespace {

constexpr uint32_t VARY_FLOATS = sizeof(D3d9RasterVaryings) / sizeof(float);
constexpr uint32_t DIFFUSE_FLOAT = offsetof(D3d9RasterVaryings, diffuse) / sizeof(float);
constexpr uint32_t SPECULAR_FLOAT = offsetof(D3d9RasterVaryings, specular) / sizeof(float);
constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);

// Lane of pixel i (0..3) of the block's quad h (0, 1).
inline int QuadLane(int h, int i) {
    return 2 * h + (i & 1) + 4 * (i >> 1);
}

// Whether float f of the varyings is among the D3D9_RASTER_VARY_* bits.
inline bool Given(uint32_t varyings, uint32_t f) {
    const uint32_t bit = f < SPECULAR_FLOAT ? D3D9_RASTER_VARY_DIFFUSE
                         : f < TEX_FLOAT    ? D3D9_RASTER_VARY_SPECULAR
                         : f < TEX_FLOAT + 32 ? D3d9RasterVaryTex((f - TEX_FLOAT) / 4)
                                            : D3D9_RASTER_VARY_FOG;
    return (varyings & bit) != 0;
}

// The block's quad h as the quad callback takes it: the lanes' varyings
// that the block holds (the others 0, which the colours do not depend on:
// only textures of one colour have coordinates left out), their
// texture-coordinate derivatives as the quad path takes them (pixel 1 and
// pixel 2 minus pixel 0).
void BlockQuad(const D3d9RasterBlock &block, uint32_t varyings, int h, D3d9RasterQuad *quad) {
    std::memset(quad, 0, sizeof(*quad));
    quad->x = block.x + 2 * h;
    quad->y = block.y;
    quad->frontFacing = block.frontFacing;
    quad->mask = 0;
    for (int i = 0; i < 4; ++i) {
        const int lane = QuadLane(h, i);
        quad->mask |= (block.mask >> lane & 1u) << i;
        float *out = reinterpret_cast<float *>(&quad->pixel[i]);
        for (uint32_t f = 0; f < VARY_FLOATS; ++f)
            if (Given(varyings, f))
                out[f] = block.vary[f][lane];
    }
    for (uint32_t t = 0; t < 32; ++t) {
        if (!Given(varyings, TEX_FLOAT + t))
            continue;
        const float *c = block.vary[TEX_FLOAT + t];
        quad->texDdx[t >> 2][t & 3] = c[QuadLane(h, 1)] - c[QuadLane(h, 0)];
        quad->texDdy[t >> 2][t & 3] = c[QuadLane(h, 2)] - c[QuadLane(h, 0)];
    }
}

// The words of the quads in quadMask (bit h: quad h) through the quad
// callback.
void ShadeQuads(const D3d9Cascade &cascade, const D3d9RasterBlock &block, uint32_t quadMask, uint32_t argb[8]) {
    for (int h = 0; h < 2; ++h) {
        if (!(quadMask >> h & 1))
            continue;
        D3d9RasterQuad quad;
        BlockQuad(block, cascade.wide.varyings, h, &quad);
        if (!quad.mask)
            continue;
        uint32_t words[4];
        D3d9CascadeShadeQuad(const_cast<D3d9Cascade *>(&cascade), quad, words);
        for (int i = 0; i < 4; ++i)
            argb[QuadLane(h, i)] = words[i];
    }
}

#if VX_CASCADE_WIDE

using namespace d3d9wide;

// The lanes of quad 1 (2, 3, 6, 7), as a bit mask of lanes.
constexpr uint32_t QUAD1_LANES = 0xCC;

VX_WIDE_TARGET inline __m256 Clamp01(__m256 v) {
    // max against 0 first: NaN reads 0, as the plain clamp.
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

VX_WIDE_TARGET inline __m256i LaneMask(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32((int32_t)bits), bit), bit);
}

// The lookup of a quad's footprint, D3d9SampleResolve at D3d9SampleLod's
// level of detail: the lookup of its range of the stage's plan when it lies
// clearly inside one that has a single lookup, else computed.
inline void QuadLookup(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws, float dudx, float dvdx,
                       float dudy, float dvdy, D3d9SampleLookup *out) {
    // The footprint as D3d9SampleLod computes it.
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

inline bool SameLookup(const D3d9SampleLookup &a, const D3d9SampleLookup &b) {
    return a.first == b.first && a.second == b.second && a.linear == b.linear && (!a.second || a.frac == b.frac);
}

// A stage's texture colour at the block's lanes. Returns the lanes it took.
VX_WIDE_TARGET __attribute__((always_inline)) inline uint32_t SampleStage(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws,
                                    const D3d9RasterBlock &block, __m256 out[4]) {
    const uint32_t set = st.texCoordIndex & 7;
    const float *fu = block.vary[TEX_FLOAT + 4 * set], *fv = block.vary[TEX_FLOAT + 4 * set + 1];
    // As the plain path offsets them by a bump stage's (here absent) perturbation.
    const __m256 u = _mm256_add_ps(_mm256_load_ps(fu), _mm256_setzero_ps());
    const __m256 v = _mm256_add_ps(_mm256_load_ps(fv), _mm256_setzero_ps());
    if (ws.texture == D3D9_CASCADE_WIDE_LOOKUP)
        return SampleLookup(ws.lookup, st.sampler, u, v, out);
    // The level of detail of each quad with covered lanes, from its derivatives.
    D3d9SampleLookup lookup[2];
    bool used[2] = {(block.mask & ~QUAD1_LANES) != 0, (block.mask & QUAD1_LANES) != 0};
    for (int h = 0; h < 2; ++h) {
        if (!used[h])
            continue;
        const int p0 = QuadLane(h, 0), p1 = QuadLane(h, 1), p2 = QuadLane(h, 2);
        QuadLookup(st, ws, fu[p1] - fu[p0], fv[p1] - fv[p0], fu[p2] - fu[p0], fv[p2] - fv[p0], &lookup[h]);
    }
    if (!used[0] || !used[1] || SameLookup(lookup[0], lookup[1]))
        return SampleLookup(lookup[used[0] ? 0 : 1], st.sampler, u, v, out);
    __m256 other[4];
    uint32_t ok = SampleLookup(lookup[0], st.sampler, u, v, out) & ~QUAD1_LANES;
    ok |= SampleLookup(lookup[1], st.sampler, u, v, other) & QUAD1_LANES;
    const __m256 second = _mm256_castsi256_ps(LaneMask(QUAD1_LANES));
    for (int c = 0; c < 4; ++c)
        out[c] = _mm256_blendv_ps(out[c], other[c], second);
    return ok;
}

// Per-lane registers every argument can name.
struct Regs {
    __m256 diffuse[4], specular[4], current[4], temp[4], texture[4];
    __m256 factor[4], constant[4];
};

// An argument's value: the register, or its modified copy in tmp.
VX_WIDE_TARGET inline const __m256 *Arg(const Regs &regs, DWORD arg, __m256 tmp[4]) {
    const __m256 *value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = regs.diffuse; break;
    case D3DTA_TEXTURE: value = regs.texture; break;
    case D3DTA_TFACTOR: value = regs.factor; break;
    case D3DTA_SPECULAR: value = regs.specular; break;
    case D3DTA_TEMP: value = regs.temp; break;
    case D3DTA_CONSTANT: value = regs.constant; break;
    default: value = regs.current; break; // D3DTA_CURRENT
    }
    if (!(arg & (D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT)))
        return value;
    for (int i = 0; i < 4; ++i)
        tmp[i] = value[i];
    if (arg & D3DTA_ALPHAREPLICATE)
        tmp[0] = tmp[1] = tmp[2] = tmp[3];
    if (arg & D3DTA_COMPLEMENT)
        for (int i = 0; i < 4; ++i)
            tmp[i] = _mm256_sub_ps(_mm256_set1_ps(1.0f), tmp[i]);
    return tmp;
}

struct BlendAlphas {
    __m256 diffuse, texture, factor, current;
};

VX_WIDE_TARGET inline __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
VX_WIDE_TARGET inline __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
VX_WIDE_TARGET inline __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
VX_WIDE_TARGET inline __m256 Imm(float f) { return _mm256_set1_ps(f); }

// Channels first..last - 1 of a texture operation, as the plain cascade's
// Op on each.
VX_WIDE_TARGET inline void Op(uint32_t op, int first, int last, const __m256 *a1, const __m256 *a2, const __m256 *a0,
                              const BlendAlphas &ba, __m256 *out) {
    const __m256 one = Imm(1.0f), half = Imm(0.5f);
#define VX_EACH(expr)                                 \
    for (int ch = first; ch < last; ++ch) {           \
        const __m256 x = a1[ch], y = a2[ch];          \
        (void)x;                                      \
        (void)y;                                      \
        out[ch] = (expr);                             \
    }                                                 \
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
    default: VX_EACH(x); // SELECTARG1, PREMODULATE and unknown operations select the first argument
    }
#undef VX_EACH
}

// The cascade at the block's lanes; returns the lanes whose texture reads
// it could not take.
VX_WIDE_TARGET uint32_t WideCascade(const D3d9Cascade &cascade, const D3d9RasterBlock &block, uint32_t argb[8]) {
    const D3d9CascadeWide &wide = cascade.wide;
    Regs regs;
    const __m256 one = Imm(1.0f);
    for (int c = 0; c < 4; ++c) {
        regs.diffuse[c] = Clamp01(_mm256_load_ps(block.vary[DIFFUSE_FLOAT + c]));
        regs.specular[c] =
            wide.readsSpecular ? Clamp01(_mm256_load_ps(block.vary[SPECULAR_FLOAT + c])) : _mm256_setzero_ps();
        regs.current[c] = regs.diffuse[c];
        regs.temp[c] = _mm256_setzero_ps();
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
        case D3D9_CASCADE_WIDE_QUAD_LOD: failed |= ~SampleStage(st, ws, block, regs.texture) & 0xFFu; break;
        default: break; // not read
        }
        for (int c = 0; c < 4; ++c)
            regs.constant[c] = Imm(st.constant[c]);
        const BlendAlphas ba = {regs.diffuse[3], regs.texture[3], regs.factor[3], regs.current[3]};
        __m256 result[4];
        {
            __m256 t1[4], t2[4], t0[4];
            const __m256 *a1 = Arg(regs, st.colorArg1, t1);
            const __m256 *a2 = Arg(regs, st.colorArg2, t2);
            const __m256 *a0 = Arg(regs, st.colorArg0, t0);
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
            __m256 t1[4], t2[4], t0[4];
            const __m256 *a1 = Arg(regs, st.alphaArg1, t1);
            const __m256 *a2 = Arg(regs, st.alphaArg2, t2);
            const __m256 *a0 = Arg(regs, st.alphaArg0, t0);
            Op(st.alphaOp, 3, 4, a1, a2, a0, ba, result);
            result[3] = Clamp01(result[3]);
        }
        __m256 *dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? regs.temp : regs.current;
        for (int c = 0; c < 4; ++c)
            dest[c] = result[c];
    }
    __m256 out[4] = {regs.current[0], regs.current[1], regs.current[2], regs.current[3]};
    if (cascade.specularEnable)
        for (int c = 0; c < 3; ++c)
            out[c] = Clamp01(Add(out[c], regs.specular[c]));
    __m256i bytes[4];
    for (int c = 0; c < 4; ++c)
        bytes[c] = _mm256_cvttps_epi32(Add(Mul(Clamp01(out[c]), Imm(255.0f)), Imm(0.5f)));
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                        _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(argb), words);
    return failed & block.mask;
}

#endif

} // namespace

void D3d9CascadeBlockQuad(const D3d9RasterBlock &block, uint32_t varyings, int h, D3d9RasterQuad *quad) {
    BlockQuad(block, varyings, h, quad);
}

#if VX_CASCADE_WIDE
VX_WIDE_TARGET
#endif
uint32_t D3d9CascadeSampleBlock(const D3d9Cascade &cascade, uint32_t s, const D3d9RasterBlock &block,
                                float out[4][8]) {
#if VX_CASCADE_WIDE
    const D3d9CascadeWideStage &ws = cascade.wide.stage[s];
    if (D3d9CascadeWideFill<8>(ws, out))
        return 0xFF;
    __m256 v[4];
    const uint32_t ok = SampleStage(cascade.stage[s], ws, block, v);
    for (int c = 0; c < 4; ++c)
        _mm256_storeu_ps(out[c], v[c]);
    return ok;
#else
    (void)cascade;
    (void)s;
    (void)block;
    (void)out;
    return 0;
#endif
}

#if VX_CASCADE_WIDE
VX_WIDE_TARGET
#endif
void D3d9CascadeShadeBlock(const void *user, const D3d9RasterBlock &block, uint32_t argb[8]) {
    const D3d9Cascade &cascade = *static_cast<const D3d9Cascade *>(user);
#if VX_CASCADE_WIDE
    const uint32_t failed = WideCascade(cascade, block, argb);
    if (failed)
        ShadeQuads(cascade, block, ((failed & ~QUAD1_LANES) ? 1u : 0u) | ((failed & QUAD1_LANES) ? 2u : 0u), argb);
#else
    ShadeQuads(cascade, block, 3u, argb);
#endif
}
