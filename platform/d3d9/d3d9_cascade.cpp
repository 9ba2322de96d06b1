#include "platform/d3d9/d3d9_cascade.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// NaN reads 0. Written as two selects so that they compile to max / min
// instructions rather than branches.
inline float Clamp01(float x) {
    float y = x > 0.0f ? x : 0.0f;
    return y < 1.0f ? y : 1.0f;
}

float AsFloat(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return std::isfinite(f) ? f : 0.0f;
}

// Per-pixel inputs every argument can name.
struct Regs {
    float diffuse[4];
    float specular[4];
    float current[4];
    float temp[4];
    float texture[4];
};

void Copy4(float dst[4], const float src[4]) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = src[3];
}

// An argument's value: a pointer into the registers when it has no
// modifier, else its modified copy in tmp.
inline const float *Arg(const D3d9Cascade &cascade, const D3d9CascadeStage &stage, const Regs &regs, DWORD arg,
                        float tmp[4]) {
    const float *value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = regs.diffuse; break;
    case D3DTA_TEXTURE: value = regs.texture; break;
    case D3DTA_TFACTOR: value = cascade.textureFactor; break;
    case D3DTA_SPECULAR: value = regs.specular; break;
    case D3DTA_TEMP: value = regs.temp; break;
    case D3DTA_CONSTANT: value = stage.constant; break;
    default: value = regs.current; break; // D3DTA_CURRENT
    }
    if (!(arg & (D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT)))
        return value;
    Copy4(tmp, value);
    if (arg & D3DTA_ALPHAREPLICATE)
        tmp[0] = tmp[1] = tmp[2] = tmp[3];
    if (arg & D3DTA_COMPLEMENT)
        for (int i = 0; i < 4; ++i)
            tmp[i] = 1.0f - tmp[i];
    return tmp;
}

// The alpha values the BLEND*ALPHA operations read.
struct BlendAlphas {
    float diffuse, texture, factor, current;
};

// Channel ch (0..2 colour, 3 alpha) of a texture operation.
inline float Op(uint32_t op, int ch, const float a1[4], const float a2[4], const float a0[4], const BlendAlphas &ba) {
    float x = a1[ch], y = a2[ch];
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return x * y;
    case D3DTOP_MODULATE2X: return x * y * 2.0f;
    case D3DTOP_MODULATE4X: return x * y * 4.0f;
    case D3DTOP_ADD: return x + y;
    case D3DTOP_ADDSIGNED: return x + y - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (x + y - 0.5f) * 2.0f;
    case D3DTOP_SUBTRACT: return x - y;
    case D3DTOP_ADDSMOOTH: return x + y - x * y;
    case D3DTOP_BLENDDIFFUSEALPHA: return x * ba.diffuse + y * (1.0f - ba.diffuse);
    case D3DTOP_BLENDTEXTUREALPHA: return x * ba.texture + y * (1.0f - ba.texture);
    case D3DTOP_BLENDFACTORALPHA: return x * ba.factor + y * (1.0f - ba.factor);
    case D3DTOP_BLENDTEXTUREALPHAPM: return x + y * (1.0f - ba.texture);
    case D3DTOP_BLENDCURRENTALPHA: return x * ba.current + y * (1.0f - ba.current);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return x + a1[3] * y;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return x * y + a1[3];
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return x + (1.0f - a1[3]) * y;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1.0f - x) * y + a1[3];
    case D3DTOP_DOTPRODUCT3:
        return 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                       (a1[2] - 0.5f) * (a2[2] - 0.5f));
    case D3DTOP_MULTIPLYADD: return a0[ch] + x * y;
    case D3DTOP_LERP: return a0[ch] * x + (1.0f - a0[ch]) * y;
    default: return x; // PREMODULATE and unknown operations select the first argument
    }
}

inline uint32_t PackArgb(const float c[4]) {
    uint32_t r = (uint32_t)(Clamp01(c[0]) * 255.0f + 0.5f);
    uint32_t g = (uint32_t)(Clamp01(c[1]) * 255.0f + 0.5f);
    uint32_t b = (uint32_t)(Clamp01(c[2]) * 255.0f + 0.5f);
    uint32_t a = (uint32_t)(Clamp01(c[3]) * 255.0f + 0.5f);
    return a << 24 | r << 16 | g << 8 | b;
}

bool UsesTexture(DWORD arg) {
    return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

bool IsBump(uint32_t op) {
    return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// Whether a stage reads its texture colour.
bool NeedsTexture(const D3d9CascadeStage &st) {
    return IsBump(st.colorOp) || UsesTexture(st.colorArg0) || UsesTexture(st.colorArg1) ||
           UsesTexture(st.colorArg2) || UsesTexture(st.alphaArg0) || UsesTexture(st.alphaArg1) ||
           UsesTexture(st.alphaArg2) || st.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
           st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM || st.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
           st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
}

// A stage's 2D lookup resolved for a whole quad: without projection the
// derivatives, and so the level of detail, are the quad's, not the pixel's.
// False when they vary per pixel (projected or cube lookups).
bool QuadLookup(const D3d9CascadeStage &stage, const float texDdx[8][4], const float texDdy[8][4],
                D3d9SampleLookup *lookup) {
    if (!stage.hasTexture || stage.view.faces != 1 || (stage.transformFlags & D3DTTFF_PROJECTED))
        return false;
    uint32_t set = stage.texCoordIndex & 7;
    float lod = D3d9SampleNeedsLod(stage.view, stage.sampler)
                    ? D3d9SampleLod(stage.view, stage.sampler, texDdx[set][0], texDdx[set][1], texDdy[set][0],
                                    texDdy[set][1])
                    : 0.0f;
    D3d9SampleResolve(stage.view, stage.sampler, 0, lod, lookup);
    return true;
}

// Samples a stage's texture at its coordinate set, offset by (du, dv);
// lookup, when given, is the stage's QuadLookup.
void SampleStage(const D3d9CascadeStage &stage, const D3d9RasterVaryings &varyings, const float texDdx[8][4],
                 const float texDdy[8][4], float du, float dv, const D3d9SampleLookup *lookup, float out[4]) {
    uint32_t set = stage.texCoordIndex & 7;
    if (lookup) {
        D3d9SampleResolved(*lookup, stage.sampler, varyings.tex[set][0] + du, varyings.tex[set][1] + dv, out);
        return;
    }
    float c[4] = {varyings.tex[set][0], varyings.tex[set][1], varyings.tex[set][2], varyings.tex[set][3]};
    float dx[4] = {texDdx[set][0], texDdx[set][1], texDdx[set][2], texDdx[set][3]};
    float dy[4] = {texDdy[set][0], texDdy[set][1], texDdy[set][2], texDdy[set][3]};
    if (stage.transformFlags & D3DTTFF_PROJECTED) {
        uint32_t count = stage.transformFlags & 0xFF;
        uint32_t last = (count >= 2 && count <= 4) ? count - 1 : 3;
        float q = c[last];
        if (q != 0.0f && q == q) {
            // d(c / q) = (dc - (c / q) dq) / q
            float inv = 1.0f / q;
            for (uint32_t i = 0; i < last; ++i) {
                c[i] *= inv;
                dx[i] = (dx[i] - c[i] * dx[last]) * inv;
                dy[i] = (dy[i] - c[i] * dy[last]) * inv;
            }
        }
    }
    if (stage.view.faces == 6) {
        D3d9SampleCube(stage.view, stage.sampler, c, dx, dy, out);
        return;
    }
    D3d9Sample2D(stage.view, stage.sampler, c[0] + du, c[1] + dv, dx[0], dx[1], dy[0], dy[1], out);
}

// What the stages need, worked out once for a quad rather than per pixel.
struct StagePlan {
    bool needTexture[D3D9_CASCADE_STAGES];
    bool quadLookup[D3D9_CASCADE_STAGES];  // lookup[s] holds the stage's QuadLookup
    D3d9SampleLookup lookup[D3D9_CASCADE_STAGES];
    bool readsSpecular;  // added at the end or named by an argument
};

void PlanStages(const D3d9Cascade &cascade, const float texDdx[8][4], const float texDdy[8][4], StagePlan *plan) {
    plan->readsSpecular = cascade.specularEnable;
    for (uint32_t s = 0; s < cascade.stageCount; ++s) {
        const D3d9CascadeStage &st = cascade.stage[s];
        plan->needTexture[s] = NeedsTexture(st);
        plan->quadLookup[s] = plan->needTexture[s] && QuadLookup(st, texDdx, texDdy, &plan->lookup[s]);
        const DWORD args[6] = {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2};
        for (DWORD arg : args)
            plan->readsSpecular |= (arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
}

// The colour of every texel a stage can read from its view, when it is
// one: each level holds one colour, the same in all (a level without
// texels reads opaque black, as the sampler does), and the border colour
// is never read. Filtering between equal colours gives that colour exactly.
bool UniformView(const D3d9CascadeStage &st, float out[4]) {
    constexpr uint64_t MOST_TEXELS = 4096;  // larger levels are not searched
    if (st.sampler.addressU == D3DTADDRESS_BORDER || st.sampler.addressV == D3DTADDRESS_BORDER ||
        !st.view.levels)
        return false;
    uint32_t colour = 0;
    for (uint32_t l = 0; l < st.view.levels; ++l) {
        const D3d9SampleLevel &level = st.view.level[0][l];
        uint32_t first = 0xFF000000u;
        if (level.texels && level.width && level.height) {
            if ((uint64_t)level.width * level.height > MOST_TEXELS)
                return false;
            first = level.texels[0];
            for (uint32_t y = 0; y < level.height; ++y)
                for (uint32_t x = 0; x < level.width; ++x)
                    if (level.texels[(size_t)y * level.pitch + x] != first)
                        return false;
        }
        if (l && first != colour)
            return false;
        colour = first;
    }
    D3d9CascadeUnpackArgb(colour, out);
    return true;
}

// The ranges of ws.lo / ws.hi for a stage whose level of detail varies:
// the points are the levels of detail where the lookup changes (0, where
// magnification ends, and for point mip filtering each half-way between two
// levels; for linear mip filtering the last level, from where one level is
// read; between 0 and it the weight changes all the time: exact).
void PlanRanges(const D3d9CascadeStage &st, D3d9CascadeWideStage *ws) {
    // Room around each point, in levels: far more than the float roundings
    // of the level of detail.
    constexpr double MARGIN = 0.004;
    const int32_t last = (int32_t)st.view.levels - 1;
    double points[D3D9_SAMPLE_MAX_LEVELS];
    uint32_t n = 0;
    points[n++] = 0.0;
    if (st.sampler.mipFilter == D3DTEXF_POINT) {
        for (int32_t k = 1; k <= last && n < D3D9_SAMPLE_MAX_LEVELS; ++k)
            points[n++] = (double)k - 0.5;
    } else if (st.sampler.mipFilter != D3DTEXF_NONE && last > 0) {
        points[n++] = (double)last;
    }
    ws->points = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // lod = log2(rho^2) / 2 + bias
        ws->lo[i] = std::exp2(2.0 * (points[i] - MARGIN - st.sampler.mipLodBias));
        ws->hi[i] = std::exp2(2.0 * (points[i] + MARGIN - st.sampler.mipLodBias));
        if (!(ws->lo[i] > 0.0) || !std::isfinite(ws->hi[i]))
            return;  // a bias too far out: always computed
        // The sixteen-wide form finds a footprint's range by comparing it
        // with every bound at once, which needs them strictly increasing;
        // a bias that runs them together is always computed.
        if (!(ws->lo[i] < ws->hi[i]) || (i && !(ws->hi[i - 1] < ws->lo[i])))
            return;
    }
    for (uint32_t i = 0; i <= n; ++i) {
        const double below = i ? points[i - 1] : points[0] - 1.0;
        const double above = i < n ? points[i] : points[n - 1] + 1.0;
        ws->exact[i] = st.sampler.mipFilter != D3DTEXF_POINT && st.sampler.mipFilter != D3DTEXF_NONE && i > 0 &&
                       i < n;
        D3d9SampleResolve(st.view, st.sampler, 0, (float)((below + above) * 0.5), &ws->rangeLookup[i]);
    }
    ws->points = n;
}

// Fills cascade->wide: how each stage's texture is read eight pixels at a
// time, or wide.enabled false when some stage needs what the wide form
// does not do.
void PlanWide(D3d9Cascade *cascade) {
    D3d9CascadeWide &wide = cascade->wide;
    wide.enabled = false;
    wide.readsSpecular = cascade->specularEnable;
    wide.varyings = 0;
    for (uint32_t s = 0; s < cascade->stageCount; ++s) {
        const D3d9CascadeStage &st = cascade->stage[s];
        D3d9CascadeWideStage &ws = wide.stage[s];
        if (IsBump(st.colorOp))
            return;
        const DWORD args[6] = {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2};
        for (DWORD arg : args)
            wide.readsSpecular |= (arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
        if (!st.hasTexture) {
            ws.texture = D3D9_CASCADE_WIDE_WHITE;
            continue;
        }
        if (!NeedsTexture(st)) {
            ws.texture = D3D9_CASCADE_WIDE_UNUSED;
            continue;
        }
        if (st.view.faces != 1 || (st.transformFlags & D3DTTFF_PROJECTED))
            return;
        if (UniformView(st, ws.constant)) {
            ws.texture = D3D9_CASCADE_WIDE_CONSTANT;
            continue;
        }
        // Texel indices, and twice a side for mirroring, are 32-bit in the wide form.
        for (uint32_t l = 0; l < st.view.levels; ++l) {
            const D3d9SampleLevel &level = st.view.level[0][l];
            if ((uint64_t)level.pitch * level.height >= (1ull << 31) || level.width >= (1u << 24) ||
                level.height >= (1u << 24))
                return;
        }
        if (D3d9SampleNeedsLod(st.view, st.sampler)) {
            ws.texture = D3D9_CASCADE_WIDE_QUAD_LOD;
            PlanRanges(st, &ws);
        } else {
            ws.texture = D3D9_CASCADE_WIDE_LOOKUP;
            D3d9SampleResolve(st.view, st.sampler, 0, 0.0f, &ws.lookup);
        }
        wide.varyings |= D3d9RasterVaryTex(st.texCoordIndex & 7);
    }
    wide.varyings |= D3D9_RASTER_VARY_DIFFUSE | (wide.readsSpecular ? (uint32_t)D3D9_RASTER_VARY_SPECULAR : 0u);
    wide.enabled = true;
}

} // namespace

uint32_t D3d9CascadePackArgb(const float c[4]) {
    return PackArgb(c);
}

void D3d9CascadeUnpackArgb(uint32_t argb, float c[4]) {
    c[0] = (float)((argb >> 16) & 0xFF) * (1.0f / 255.0f);
    c[1] = (float)((argb >> 8) & 0xFF) * (1.0f / 255.0f);
    c[2] = (float)(argb & 0xFF) * (1.0f / 255.0f);
    c[3] = (float)(argb >> 24) * (1.0f / 255.0f);
}

void D3d9CascadeSetup(D3d9Cascade *cascade, const DWORD stageStates[][D3D9_STAGE_STATE_COUNT],
                      const DWORD samplerStates[][D3D9_SAMPLER_STATE_COUNT],
                      IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES], DWORD textureFactor,
                      DWORD specularEnable) {
    cascade->stageCount = 0;
    cascade->anyTexture = false;
    D3d9CascadeUnpackArgb(textureFactor, cascade->textureFactor);
    cascade->specularEnable = specularEnable != 0;
    for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s) {
        const DWORD *tss = stageStates[s];
        if (tss[D3DTSS_COLOROP] == D3DTOP_DISABLE || tss[D3DTSS_COLOROP] == 0 ||
            tss[D3DTSS_COLOROP] > D3DTOP_LERP)
            break;
        D3d9CascadeStage &st = cascade->stage[s];
        st.colorOp = tss[D3DTSS_COLOROP];
        st.colorArg0 = tss[D3DTSS_COLORARG0];
        st.colorArg1 = tss[D3DTSS_COLORARG1];
        st.colorArg2 = tss[D3DTSS_COLORARG2];
        st.alphaOp = tss[D3DTSS_ALPHAOP];
        st.alphaArg0 = tss[D3DTSS_ALPHAARG0];
        st.alphaArg1 = tss[D3DTSS_ALPHAARG1];
        st.alphaArg2 = tss[D3DTSS_ALPHAARG2];
        st.resultArg = tss[D3DTSS_RESULTARG];
        st.texCoordIndex = s;
        st.transformFlags = tss[D3DTSS_TEXTURETRANSFORMFLAGS];
        st.bumpMat[0] = AsFloat(tss[D3DTSS_BUMPENVMAT00]);
        st.bumpMat[1] = AsFloat(tss[D3DTSS_BUMPENVMAT01]);
        st.bumpMat[2] = AsFloat(tss[D3DTSS_BUMPENVMAT10]);
        st.bumpMat[3] = AsFloat(tss[D3DTSS_BUMPENVMAT11]);
        st.bumpLScale = AsFloat(tss[D3DTSS_BUMPENVLSCALE]);
        st.bumpLOffset = AsFloat(tss[D3DTSS_BUMPENVLOFFSET]);
        D3d9CascadeUnpackArgb(tss[D3DTSS_CONSTANT], st.constant);
        D3d9SamplerStateFromValues(&st.sampler, samplerStates[s]);
        st.hasTexture = textures && textures[s] && D3d9SampleViewFromTexture(textures[s], &st.view);
        cascade->anyTexture |= st.hasTexture;
        cascade->stageCount = s + 1;
    }
    PlanWide(cascade);
}

uint32_t D3d9CascadeVaryingMask(const D3d9Cascade &cascade) {
    uint32_t mask = D3D9_RASTER_VARY_DIFFUSE;
    if (cascade.specularEnable)
        mask |= D3D9_RASTER_VARY_SPECULAR;
    for (uint32_t s = 0; s < cascade.stageCount; ++s) {
        const D3d9CascadeStage &st = cascade.stage[s];
        const DWORD args[6] = {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2};
        for (DWORD arg : args)
            if ((arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR)
                mask |= D3D9_RASTER_VARY_SPECULAR;
        if (st.hasTexture)
            mask |= D3d9RasterVaryTex(st.texCoordIndex & 7);
    }
    return mask;
}

namespace {

void CascadePixel(const D3d9Cascade &cascade, const StagePlan &plan, const D3d9RasterVaryings &varyings,
                  const float texDdx[8][4], const float texDdy[8][4], float out[4]) {
    Regs regs;
    for (int i = 0; i < 4; ++i) {
        regs.diffuse[i] = Clamp01(varyings.diffuse[i]);
        regs.specular[i] = plan.readsSpecular ? Clamp01(varyings.specular[i]) : 0.0f;
        regs.temp[i] = 0.0f;
    }
    Copy4(regs.current, regs.diffuse);

    // Perturbation a bump stage hands to the next stage.
    float bumpDu = 0.0f, bumpDv = 0.0f, bumpL = 1.0f;
    bool bumpPending = false;

    for (uint32_t s = 0; s < cascade.stageCount; ++s) {
        const D3d9CascadeStage &st = cascade.stage[s];
        bool needTexture = plan.needTexture[s];
        if (!st.hasTexture) {
            regs.texture[0] = regs.texture[1] = regs.texture[2] = regs.texture[3] = 1.0f;
        } else if (needTexture) {
            SampleStage(st, varyings, texDdx, texDdy, bumpPending ? bumpDu : 0.0f, bumpPending ? bumpDv : 0.0f,
                        plan.quadLookup[s] ? &plan.lookup[s] : nullptr, regs.texture);
            if (bumpPending)
                for (int i = 0; i < 3; ++i)
                    regs.texture[i] *= bumpL;
        }
        bumpPending = false;

        float *dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? regs.temp : regs.current;
        BlendAlphas ba = {regs.diffuse[3], regs.texture[3], cascade.textureFactor[3], regs.current[3]};
        float result[4];

        if (IsBump(st.colorOp)) {
            // The stage's texture perturbs the next stage; colour passes current on.
            if (st.hasTexture) {
                float du, dv;
                if (st.view.signedUV) {
                    du = (regs.texture[0] * 255.0f - 128.0f) * (1.0f / 127.0f);
                    dv = (regs.texture[1] * 255.0f - 128.0f) * (1.0f / 127.0f);
                    du = du < -1.0f ? -1.0f : du;
                    dv = dv < -1.0f ? -1.0f : dv;
                } else {
                    du = regs.texture[0];
                    dv = regs.texture[1];
                }
                bumpDu = du * st.bumpMat[0] + dv * st.bumpMat[2];
                bumpDv = du * st.bumpMat[1] + dv * st.bumpMat[3];
                bumpL = st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE
                            ? Clamp01(regs.texture[2] * st.bumpLScale + st.bumpLOffset)
                            : 1.0f;
                bumpPending = true;
            }
            result[0] = regs.current[0];
            result[1] = regs.current[1];
            result[2] = regs.current[2];
        } else {
            float t1[4], t2[4], t0[4];
            const float *a1 = Arg(cascade, st, regs, st.colorArg1, t1);
            const float *a2 = Arg(cascade, st, regs, st.colorArg2, t2);
            const float *a0 = Arg(cascade, st, regs, st.colorArg0, t0);
            for (int ch = 0; ch < 3; ++ch)
                result[ch] = Clamp01(Op(st.colorOp, ch, a1, a2, a0, ba));
        }

        if (st.colorOp == D3DTOP_DOTPRODUCT3) {
            // The dot product also goes to alpha, whatever the alpha operation.
            result[3] = result[0];
        } else if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0 || st.alphaOp > D3DTOP_LERP ||
                   IsBump(st.alphaOp)) {
            result[3] = regs.current[3];
        } else {
            float t1[4], t2[4], t0[4];
            const float *a1 = Arg(cascade, st, regs, st.alphaArg1, t1);
            const float *a2 = Arg(cascade, st, regs, st.alphaArg2, t2);
            const float *a0 = Arg(cascade, st, regs, st.alphaArg0, t0);
            result[3] = Clamp01(Op(st.alphaOp, 3, a1, a2, a0, ba));
        }
        Copy4(dest, result);
    }

    Copy4(out, regs.current);
    if (cascade.specularEnable)
        for (int i = 0; i < 3; ++i)
            out[i] = Clamp01(out[i] + regs.specular[i]);
}

} // namespace

void D3d9CascadePixel(const D3d9Cascade &cascade, const D3d9RasterVaryings &varyings,
                      const float texDdx[8][4], const float texDdy[8][4], float out[4]) {
    StagePlan plan;
    PlanStages(cascade, texDdx, texDdy, &plan);
    CascadePixel(cascade, plan, varyings, texDdx, texDdy, out);
}

void D3d9CascadeSampleQuad(const D3d9CascadeStage &stage, const D3d9RasterQuad &quad, float out[4][4]) {
    if (!stage.hasTexture) {
        for (int i = 0; i < 4; ++i)
            out[i][0] = out[i][1] = out[i][2] = out[i][3] = 1.0f;
        return;
    }
    D3d9SampleLookup lookup;
    const bool quadLookup = QuadLookup(stage, quad.texDdx, quad.texDdy, &lookup);
    for (int i = 0; i < 4; ++i)
        if (quad.mask & (1u << i))
            SampleStage(stage, quad.pixel[i], quad.texDdx, quad.texDdy, 0.0f, 0.0f, quadLookup ? &lookup : nullptr,
                        out[i]);
}

static_assert(std::is_same_v<decltype(&D3d9CascadeShadeQuad), D3d9RasterShadeFn>);

namespace {

// The most common cascade: one stage whose colour and alpha operations each
// select or modulate the diffuse colour (or current, the same at stage 0),
// the texture or the texture factor, writing current. Computed as the full
// cascade would, operation for operation, without its per-pixel dispatch.
struct SimpleStage {
    enum Op : uint8_t { SELECT1, SELECT2, MODULATE };
    enum Src : uint8_t { DIFFUSE, TEXTURE, FACTOR };
    Op colorOp, alphaOp;  // alphaOp SELECT1 of DIFFUSE also stands for a disabled alpha operation
    Src color1, color2, alpha1, alpha2;
    bool sample;  // the texture is read from the bound texture (else white)
    bool quadLookup; // lookup holds the stage's QuadLookup
    D3d9SampleLookup lookup;
};

bool SimpleOp(uint32_t op, SimpleStage::Op *out) {
    switch (op) {
    case D3DTOP_SELECTARG1: *out = SimpleStage::SELECT1; return true;
    case D3DTOP_SELECTARG2: *out = SimpleStage::SELECT2; return true;
    case D3DTOP_MODULATE: *out = SimpleStage::MODULATE; return true;
    default: return false;
    }
}

bool SimpleSrc(DWORD arg, SimpleStage::Src *out) {
    switch (arg) { // no modifier bits allowed
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT: *out = SimpleStage::DIFFUSE; return true;
    case D3DTA_TEXTURE: *out = SimpleStage::TEXTURE; return true;
    case D3DTA_TFACTOR: *out = SimpleStage::FACTOR; return true;
    default: return false;
    }
}

bool PlanSimple(const D3d9Cascade &cascade, const float texDdx[8][4], const float texDdy[8][4],
                SimpleStage *simple) {
    if (cascade.stageCount != 1)
        return false;
    const D3d9CascadeStage &st = cascade.stage[0];
    if ((st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP || !SimpleOp(st.colorOp, &simple->colorOp) ||
        !SimpleSrc(st.colorArg1, &simple->color1) || !SimpleSrc(st.colorArg2, &simple->color2))
        return false;
    if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0 || st.alphaOp > D3DTOP_LERP || IsBump(st.alphaOp)) {
        simple->alphaOp = SimpleStage::SELECT1; // current alpha passes on: the diffuse alpha
        simple->alpha1 = simple->alpha2 = SimpleStage::DIFFUSE;
    } else if (!SimpleOp(st.alphaOp, &simple->alphaOp) || !SimpleSrc(st.alphaArg1, &simple->alpha1) ||
               !SimpleSrc(st.alphaArg2, &simple->alpha2)) {
        return false;
    }
    simple->sample = st.hasTexture && NeedsTexture(st);
    simple->quadLookup = simple->sample && QuadLookup(st, texDdx, texDdy, &simple->lookup);
    return true;
}

// The plain form of the four-channel code below (used without SSE2).
[[maybe_unused]] inline float SimpleChannel(SimpleStage::Op op, float x, float y) {
    switch (op) {
    case SimpleStage::SELECT1: return Clamp01(x);
    case SimpleStage::SELECT2: return Clamp01(y);
    default: return Clamp01(x * y);
    }
}

// texture: the stage's texture colour at the pixel.
uint32_t SimplePixel(const D3d9Cascade &cascade, const SimpleStage &simple, const D3d9RasterVaryings &varyings,
                     const float texture[4]) {
#ifdef __SSE2__
    // The four channels at once, each lane through the same operations as
    // below: max/min against 0 and 1 keep Clamp01's NaN-reads-0, and the
    // truncating conversion is the cast of PackArgb.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    auto clamp = [&](__m128 v) { return _mm_min_ps(_mm_max_ps(v, zero), one); };
    auto select = [&](__m128 colour, __m128 alpha) {
        return _mm_or_ps(_mm_and_ps(alphaLane, alpha), _mm_andnot_ps(alphaLane, colour));
    };
    auto op = [](SimpleStage::Op o, __m128 x, __m128 y) {
        return o == SimpleStage::SELECT1 ? x : o == SimpleStage::SELECT2 ? y : _mm_mul_ps(x, y);
    };
    const __m128 src[3] = {clamp(_mm_loadu_ps(varyings.diffuse)), _mm_loadu_ps(texture),
                           _mm_loadu_ps(cascade.textureFactor)};
    __m128 x = select(src[simple.color1], src[simple.alpha1]);
    __m128 y = select(src[simple.color2], src[simple.alpha2]);
    __m128 out = clamp(select(op(simple.colorOp, x, y), op(simple.alphaOp, x, y)));
    if (cascade.specularEnable)
        out = select(clamp(_mm_add_ps(out, clamp(_mm_loadu_ps(varyings.specular)))), out);
    __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(out, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2)); // b, g, r, a
    bytes = _mm_packs_epi32(bytes, bytes);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes));
#else
    float diffuse[4];
    for (int i = 0; i < 4; ++i)
        diffuse[i] = Clamp01(varyings.diffuse[i]);
    const float *src[3] = {diffuse, texture, cascade.textureFactor};
    const float *c1 = src[simple.color1], *c2 = src[simple.color2];
    float out[4];
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = SimpleChannel(simple.colorOp, c1[ch], c2[ch]);
    out[3] = SimpleChannel(simple.alphaOp, src[simple.alpha1][3], src[simple.alpha2][3]);
    if (cascade.specularEnable)
        for (int i = 0; i < 3; ++i)
            out[i] = Clamp01(out[i] + Clamp01(varyings.specular[i]));
    return PackArgb(out);
#endif
}

} // namespace

void D3d9CascadeShadeQuad(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]) {
    const D3d9Cascade &cascade = *(const D3d9Cascade *)user;
    SimpleStage simple;
    if (PlanSimple(cascade, quad.texDdx, quad.texDdy, &simple)) {
        // Texture colours of the covered pixels first, in one sampler call
        // when the lookup is the quad's.
        float texture[4][4];
        for (int i = 0; i < 4; ++i)
            texture[i][0] = texture[i][1] = texture[i][2] = texture[i][3] = 1.0f;
        if (simple.sample) {
            const D3d9CascadeStage &st = cascade.stage[0];
            if (simple.quadLookup) {
                uint32_t set = st.texCoordIndex & 7;
                float u[4], v[4];
                for (int i = 0; i < 4; ++i) {
                    u[i] = quad.pixel[i].tex[set][0] + 0.0f; // as SampleStage offsets them
                    v[i] = quad.pixel[i].tex[set][1] + 0.0f;
                }
                D3d9SampleResolvedQuad(simple.lookup, st.sampler, u, v, quad.mask, texture);
            } else {
                for (int i = 0; i < 4; ++i)
                    if (quad.mask & (1u << i))
                        SampleStage(st, quad.pixel[i], quad.texDdx, quad.texDdy, 0.0f, 0.0f, nullptr, texture[i]);
            }
        }
        for (int i = 0; i < 4; ++i)
            argb[i] = (quad.mask & (1u << i)) ? SimplePixel(cascade, simple, quad.pixel[i], texture[i]) : 0;
        return;
    }
    StagePlan plan;
    PlanStages(cascade, quad.texDdx, quad.texDdy, &plan);
    for (int i = 0; i < 4; ++i) {
        if (!(quad.mask & (1u << i))) {
            argb[i] = 0;
            continue;
        }
        float c[4];
        CascadePixel(cascade, plan, quad.pixel[i], quad.texDdx, quad.texDdy, c);
        argb[i] = PackArgb(c);
    }
}

static_assert((int)SimpleStage::SELECT1 == D3D9_RASTER_FAST_SELECT1 &&
              (int)SimpleStage::SELECT2 == D3D9_RASTER_FAST_SELECT2 &&
              (int)SimpleStage::MODULATE == D3D9_RASTER_FAST_MODULATE);
static_assert((int)SimpleStage::DIFFUSE == D3D9_RASTER_FAST_DIFFUSE &&
              (int)SimpleStage::TEXTURE == D3D9_RASTER_FAST_TEXTURE &&
              (int)SimpleStage::FACTOR == D3D9_RASTER_FAST_FACTOR);

void D3d9CascadeFastShade(const D3d9Cascade &cascade, D3d9RasterFastShade *fast) {
    std::memset(fast, 0, sizeof(*fast));
    static const float NO_DERIVATIVES[8][4] = {};
    // Without the simple form, the wide cascade when it takes the draw.
    if (cascade.wide.enabled) {
        fast->block = D3d9CascadeShadeBlock;
        fast->block16 = D3d9CascadeShadeBlock16;
        fast->blockUser = &cascade;
        fast->blockVaryings = cascade.wide.varyings;
        // The wide forms take no projected or cube lookup, so they read u
        // and v of each set and nothing more, and so does the plain path
        // for the quads they hand it: the rest need not be interpolated.
        constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);
        for (uint32_t set = 0; set < 8; ++set)
            if (fast->blockVaryings & D3d9RasterVaryTex(set))
                fast->blockUnread |= 3ull << (TEX_FLOAT + 4 * set + 2);
    }
    SimpleStage simple;
    if (!PlanSimple(cascade, NO_DERIVATIVES, NO_DERIVATIVES, &simple))
        return;
    const D3d9CascadeStage &st = cascade.stage[0];
    if (simple.sample) {
        // The level read must not depend on the footprint, and the level
        // must take the sampler's wrapped power-of-two form.
        if (!simple.quadLookup || D3d9SampleNeedsLod(st.view, st.sampler))
            return;
        const D3d9SampleLevel *level = simple.lookup.first;
        if (!level || simple.lookup.second || !level->texels || !level->width || !level->height ||
            (level->width & (level->width - 1)) || (level->height & (level->height - 1)) ||
            st.sampler.addressU != D3DTADDRESS_WRAP || st.sampler.addressV != D3DTADDRESS_WRAP)
            return;
        fast->texels = level->texels;
        fast->width = level->width;
        fast->height = level->height;
        fast->pitch = level->pitch;
        fast->linear = simple.lookup.linear;
        fast->texSet = st.texCoordIndex & 7;
    }
    fast->colorOp = simple.colorOp;
    fast->alphaOp = simple.alphaOp;
    fast->color1 = simple.color1;
    fast->color2 = simple.color2;
    fast->alpha1 = simple.alpha1;
    fast->alpha2 = simple.alpha2;
    fast->specular = cascade.specularEnable;
    Copy4(fast->factor, cascade.textureFactor);
    fast->enabled = true;
}
