// Sixteen-wide form of the pixel programs' plan (D3d9PShadeBlock16): the
// two blocks of a sixteen-pixel step in one set of registers, lane j of
// block h in lane 8 h + j, each operation doing on 512-bit vectors what its
// eight-wide form does on 256-bit ones, lane by lane the same operations in
// the same order, so that the words are those of D3d9PShadeBlock.
#include "platform/d3d9/d3d9_pshader.h"

#include "platform/d3d9/d3d9_vshader.h"

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_PSHADER_WIDE16 1
#include <immintrin.h>
// AVX2 without FMA for the eight-wide lookups this calls on each half.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#define VX_WIDE16_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#include "platform/d3d9/d3d9_sampler_wide.h"
#include "platform/d3d9/d3d9_wide16.h"
#else
#define VX_PSHADER_WIDE16 0
#endif

#if VX_PSHADER_WIDE16

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value
// that they then overwrite, which its flow analysis reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The registers of the two blocks as the plan's operations see them.
struct D3d9PsBlockRegs16 {
    __m512 *row[D3D9_PS_PLAN_ROWS];
    const D3d9RasterBlock16 *block;
    const D3d9PStage *stage;
    uint32_t failed;  // lanes (8 h + j) whose lookups the plan could not take
    // Per stage, for the tex operations whose axesKept is set: the
    // coordinates, the level's size (width 0: none this block) and the
    // texel indices and weights they gave.
    struct Axes {
        __m512 u, v, ax, ay;
        __m512i x0, x1, y0, y1;
        uint32_t width, height;
    } axes[D3D9_PS_TEXTURES];
};

namespace {

constexpr uint32_t DIFFUSE_FLOAT = offsetof(D3d9RasterVaryings, diffuse) / sizeof(float);
constexpr uint32_t SPECULAR_FLOAT = offsetof(D3d9RasterVaryings, specular) / sizeof(float);
constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);

VX_WIDE16_TARGET inline __m512 Imm(float f) {
    return _mm512_set1_ps(f);
}
using d3d9wide16::Clamp01;
using d3d9wide16::Half;
using d3d9wide16::Join;
// max against the low bound first: NaN reads it, as the plain clamps.
VX_WIDE16_TARGET inline __m512 ClampRange(__m512 v) {
    return _mm512_min_ps(_mm512_max_ps(v, Imm(-1.0f)), Imm(1.0f));
}
VX_WIDE16_TARGET inline __m512 Negate(__m512 v) {
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), _mm512_set1_epi32(INT32_MIN)));
}
// Float f of the block's varyings.
VX_WIDE16_TARGET inline __m512 Vary(const D3d9RasterBlock16 &block, uint32_t f) {
    return _mm512_load_ps(block.vary[f]);
}

template <uint8_t MOD, bool ALPHA, int F, int L>
VX_WIDE16_TARGET void OpModify(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    const __m512 *s = r.row[op.src[0]];
    __m512 *d = r.row[op.dst];
    const __m512 half = Imm(0.5f), two = Imm(2.0f), one = Imm(1.0f);
    for (int c = F; c < L; ++c) {
        const __m512 x = s[ALPHA ? 3 : c];
        switch (MOD) {
        case D3D9_PSM_NEGATE: d[c] = Negate(x); break;
        case D3D9_PSM_BIAS: d[c] = _mm512_sub_ps(x, half); break;
        case D3D9_PSM_BIAS_NEGATE: d[c] = Negate(_mm512_sub_ps(x, half)); break;
        case D3D9_PSM_BX2: d[c] = _mm512_mul_ps(_mm512_sub_ps(x, half), two); break;
        case D3D9_PSM_BX2_NEGATE: d[c] = Negate(_mm512_mul_ps(_mm512_sub_ps(x, half), two)); break;
        case D3D9_PSM_COMPLEMENT: d[c] = _mm512_sub_ps(one, x); break;
        default: d[c] = x; break;
        }
    }
}

template <bool SCALE, bool SAT, bool RANGE>
VX_WIDE16_TARGET inline __m512 Post(__m512 v, float scale) {
    if (SCALE)
        v = _mm512_mul_ps(v, Imm(scale));
    if (SAT)
        v = Clamp01(v);
    if (RANGE)
        v = ClampRange(v);
    return v;
}

template <uint16_t OPC, int F, int L, bool SCALE, bool SAT, bool RANGE>
VX_WIDE16_TARGET void OpArith(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    const __m512 *a = r.row[op.src[0]], *b = r.row[op.src[1]], *c = r.row[op.src[2]];
    __m512 *d = r.row[op.dst];
    if (OPC == D3D9_VSO_DP3) {
        const __m512 v = Post<SCALE, SAT, RANGE>(
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(a[0], b[0]), _mm512_mul_ps(a[1], b[1])),
                          _mm512_mul_ps(a[2], b[2])),
            op.scale);
        for (int k = F; k < L; ++k)
            d[k] = v;
        return;
    }
    for (int k = F; k < L; ++k) {
        __m512 v;
        switch (OPC) {
        case D3D9_VSO_ADD: v = _mm512_add_ps(a[k], b[k]); break;
        case D3D9_VSO_SUB: v = _mm512_sub_ps(a[k], b[k]); break;
        case D3D9_VSO_MUL: v = _mm512_mul_ps(a[k], b[k]); break;
        case D3D9_VSO_MAD: v = _mm512_add_ps(_mm512_mul_ps(a[k], b[k]), c[k]); break;
        case D3D9_PSO_LRP:
            v = _mm512_add_ps(_mm512_mul_ps(a[k], b[k]), _mm512_mul_ps(_mm512_sub_ps(Imm(1.0f), a[k]), c[k]));
            break;
        case D3D9_PSO_CND:
            v = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a[k], Imm(0.5f), _CMP_GT_OQ), c[k], b[k]);
            break;
        default: v = a[k]; break;  // mov
        }
        d[k] = Post<SCALE, SAT, RANGE>(v, op.scale);
    }
}

template <int F, int L>
VX_WIDE16_TARGET void OpCopy(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    const __m512 *s = r.row[op.src[0]];
    __m512 *d = r.row[op.dst];
    for (int c = F; c < L; ++c)
        d[c] = s[c];
}

VX_WIDE16_TARGET void OpTexcoord(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    __m512 *t = r.row[op.dst];
    for (int c = 0; c < 3; ++c)
        t[c] = Clamp01(Vary(*r.block, TEX_FLOAT + 4 * op.stage + c));
    t[3] = Imm(1.0f);
}

// tex through the cascade's block lookup, sixteen lanes at once (each quad
// with covered lanes picks its levels from its own footprint).
VX_WIDE16_TARGET void OpTexCascade(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    alignas(64) float texels[4][16];
    r.failed |= ~D3d9CascadeSampleBlock16(r.stage->textures, op.stage, *r.block, texels) & 0xFFFFu;
    __m512 *t = r.row[op.dst];
    for (int c = 0; c < 4; ++c)
        t[c] = _mm512_load_ps(texels[c]);
}

// The coordinates of a tex, as the eight-wide form reads them (plus a zero,
// as the cascade adds a bump offset).
VX_WIDE16_TARGET inline void TexCoords(const D3d9PsOp &op, const D3d9PsBlockRegs16 &r, __m512 *u, __m512 *v) {
    *u = _mm512_add_ps(Vary(*r.block, TEX_FLOAT + 4 * op.set), _mm512_setzero_ps());
    *v = _mm512_add_ps(Vary(*r.block, TEX_FLOAT + 4 * op.set + 1), _mm512_setzero_ps());
}

// The eight-wide lookup of KIND on each half.
template <uint8_t KIND>
VX_WIDE16_TARGET void TexHalves(const D3d9PsOp &op, D3d9PsBlockRegs16 &r, __m512 u, __m512 v) {
    const D3d9CascadeWideStage &ws = r.stage->textures.wide.stage[op.stage];
    const D3d9SampleLevel &level = *ws.lookup.first;
    __m256 out[2][4];
    for (int h = 0; h < 2; ++h) {
        const __m256 hu = Half(u, h), hv = Half(v, h);
        uint32_t ok;
        switch (KIND) {
        case D3D9_PS_TEX_CLAMP_LINEAR:
            ok = d3d9wide::SampleLevelFixedCall<true, D3DTADDRESS_CLAMP>(level, hu, hv, out[h]);
            break;
        case D3D9_PS_TEX_WRAP_LINEAR:
            ok = d3d9wide::SampleLevelFixedCall<true, D3DTADDRESS_WRAP>(level, hu, hv, out[h]);
            break;
        case D3D9_PS_TEX_CLAMP_POINT:
            ok = d3d9wide::SampleLevelFixedCall<false, D3DTADDRESS_CLAMP>(level, hu, hv, out[h]);
            break;
        case D3D9_PS_TEX_WRAP_POINT:
            ok = d3d9wide::SampleLevelFixedCall<false, D3DTADDRESS_WRAP>(level, hu, hv, out[h]);
            break;
        default: ok = d3d9wide::SampleLookup(ws.lookup, r.stage->textures.stage[op.stage].sampler, hu, hv, out[h]);
        }
        r.failed |= (~ok & 0xFFu) << (8 * h);
    }
    __m512 *t = r.row[op.dst];
    for (int c = 0; c < 4; ++c)
        t[c] = Join(out[0][c], out[1][c]);
}

// A stage's one lookup of any states: on each half.
VX_WIDE16_TARGET void OpTexLookup(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    __m512 u, v;
    TexCoords(op, r, &u, &v);
    TexHalves<D3D9_PS_TEX_LOOKUP>(op, r, u, v);
}

// tex of one level with texels under one filter and addressing mode on both
// axes (clamp or wrap): d3d9wide::SampleLevelFixed on sixteen lanes where
// the float steps hold, else on each half.
template <uint8_t KIND>
VX_WIDE16_TARGET void OpTexFixed(const D3d9PsOp &op, D3d9PsBlockRegs16 &r) {
    constexpr bool LINEAR = KIND == D3D9_PS_TEX_CLAMP_LINEAR || KIND == D3D9_PS_TEX_WRAP_LINEAR;
    constexpr uint32_t MODE =
        KIND == D3D9_PS_TEX_CLAMP_LINEAR || KIND == D3D9_PS_TEX_CLAMP_POINT ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    __m512 u, v;
    TexCoords(op, r, &u, &v);
    const D3d9SampleLevel &level = *r.stage->textures.wide.stage[op.stage].lookup.first;
    if (op.axesFrom != D3D9_PS_NO_AXES) {
        // The same coordinates, bit for bit, on a level of the same size
        // as an earlier tex of this kind: the same indices and weights.
        const D3d9PsBlockRegs16::Axes &a = r.axes[op.axesFrom];
        if (a.width == level.width && a.height == level.height &&
            (_mm512_cmpeq_epi32_mask(_mm512_castps_si512(u), _mm512_castps_si512(a.u)) &
             _mm512_cmpeq_epi32_mask(_mm512_castps_si512(v), _mm512_castps_si512(a.v))) == 0xFFFF) {
            d3d9wide16::SampleAt<LINEAR>(level, a.x0, a.x1, a.y0, a.y1, a.ax, a.ay, r.row[op.dst]);
            return;
        }
    }
    __m512i x0, x1, y0, y1;
    __m512 ax, ay;
    // Sides that are not powers of two, or lanes the float steps do not
    // hold for, take the eight-wide lookups.
    if ((level.width & (level.width - 1)) || (level.height & (level.height - 1)) ||
        !d3d9wide16::AxisFloat<LINEAR, MODE>(u, level.width, &x0, &x1, &ax) ||
        !d3d9wide16::AxisFloat<LINEAR, MODE>(v, level.height, &y0, &y1, &ay)) {
        if (op.axesKept)
            r.axes[op.stage].width = 0;
        TexHalves<KIND>(op, r, u, v);
        return;
    }
    if (op.axesKept)
        r.axes[op.stage] = {u, v, ax, ay, x0, x1, y0, y1, level.width, level.height};
    d3d9wide16::SampleAt<LINEAR>(level, x0, x1, y0, y1, ax, ay, r.row[op.dst]);
}

template <int F, int L, bool SCALE, bool SAT, bool RANGE>
D3d9PsOp16Fn ArithOf(uint16_t opcode) {
    switch (opcode) {
    case D3D9_VSO_ADD: return OpArith<D3D9_VSO_ADD, F, L, SCALE, SAT, RANGE>;
    case D3D9_VSO_SUB: return OpArith<D3D9_VSO_SUB, F, L, SCALE, SAT, RANGE>;
    case D3D9_VSO_MUL: return OpArith<D3D9_VSO_MUL, F, L, SCALE, SAT, RANGE>;
    case D3D9_VSO_MAD: return OpArith<D3D9_VSO_MAD, F, L, SCALE, SAT, RANGE>;
    case D3D9_PSO_LRP: return OpArith<D3D9_PSO_LRP, F, L, SCALE, SAT, RANGE>;
    case D3D9_VSO_DP3: return OpArith<D3D9_VSO_DP3, F, L, SCALE, SAT, RANGE>;
    case D3D9_PSO_CND: return OpArith<D3D9_PSO_CND, F, L, SCALE, SAT, RANGE>;
    default: return OpArith<D3D9_VSO_MOV, F, L, SCALE, SAT, RANGE>;
    }
}

template <int F, int L>
D3d9PsOp16Fn ArithOf(const D3d9PsOpKind &k) {
    switch ((k.scale ? 4u : 0u) | (k.sat ? 2u : 0u) | (k.range ? 1u : 0u)) {
    case 0: return ArithOf<F, L, false, false, false>(k.code);
    case 1: return ArithOf<F, L, false, false, true>(k.code);
    case 2: return ArithOf<F, L, false, true, false>(k.code);
    case 3: return ArithOf<F, L, false, true, true>(k.code);
    case 4: return ArithOf<F, L, true, false, false>(k.code);
    case 5: return ArithOf<F, L, true, false, true>(k.code);
    case 6: return ArithOf<F, L, true, true, false>(k.code);
    default: return ArithOf<F, L, true, true, true>(k.code);
    }
}

template <bool ALPHA, int F, int L>
D3d9PsOp16Fn ModifyOf(uint16_t modifier) {
    switch (modifier) {
    case D3D9_PSM_NEGATE: return OpModify<D3D9_PSM_NEGATE, ALPHA, F, L>;
    case D3D9_PSM_BIAS: return OpModify<D3D9_PSM_BIAS, ALPHA, F, L>;
    case D3D9_PSM_BIAS_NEGATE: return OpModify<D3D9_PSM_BIAS_NEGATE, ALPHA, F, L>;
    case D3D9_PSM_BX2: return OpModify<D3D9_PSM_BX2, ALPHA, F, L>;
    case D3D9_PSM_BX2_NEGATE: return OpModify<D3D9_PSM_BX2_NEGATE, ALPHA, F, L>;
    case D3D9_PSM_COMPLEMENT: return OpModify<D3D9_PSM_COMPLEMENT, ALPHA, F, L>;
    default: return OpModify<D3D9_PSM_NONE, ALPHA, F, L>;
    }
}

// The words of the quads of block h in quadMask (bit q: quad q) through
// the quad path, as D3d9PShadeBlock does for the lanes it cannot take.
void ShadeQuads(const D3d9PStage &stage, const D3d9RasterBlock &block, uint32_t quadMask, uint32_t argb[8]) {
    const uint32_t varyings = D3d9PStageVaryingMask(stage);
    for (int q = 0; q < 2; ++q) {
        if (!(quadMask >> q & 1))
            continue;
        D3d9RasterQuad quad;
        D3d9CascadeBlockQuad(block, varyings, q, &quad);
        if (!quad.mask)
            continue;
        uint32_t words[4];
        D3d9PShadeQuad(const_cast<D3d9PStage *>(&stage), quad, words);
        for (int i = 0; i < 4; ++i)
            argb[2 * q + (i & 1) + 4 * (i >> 1)] = words[i];
    }
}

}  // namespace

D3d9PsOp16Fn D3d9PsPick16(const D3d9PsOpKind &k) {
    switch (k.what) {
    case D3D9_PS_OP_MODIFY:
        if (k.first == 3)
            return k.alpha ? ModifyOf<true, 3, 4>(k.code) : ModifyOf<false, 3, 4>(k.code);
        if (k.last == 3)
            return k.alpha ? ModifyOf<true, 0, 3>(k.code) : ModifyOf<false, 0, 3>(k.code);
        return k.alpha ? ModifyOf<true, 0, 4>(k.code) : ModifyOf<false, 0, 4>(k.code);
    case D3D9_PS_OP_ARITH:
        if (k.first == 3)
            return ArithOf<3, 4>(k);
        if (k.last == 3)
            return ArithOf<0, 3>(k);
        return ArithOf<0, 4>(k);
    case D3D9_PS_OP_COPY: return k.first == 3 ? OpCopy<3, 4> : k.last == 3 ? OpCopy<0, 3> : OpCopy<0, 4>;
    case D3D9_PS_OP_TEXCOORD: return OpTexcoord;
    default:
        switch (k.code) {
        case D3D9_PS_TEX_CASCADE: return OpTexCascade;
        case D3D9_PS_TEX_CLAMP_LINEAR: return OpTexFixed<D3D9_PS_TEX_CLAMP_LINEAR>;
        case D3D9_PS_TEX_WRAP_LINEAR: return OpTexFixed<D3D9_PS_TEX_WRAP_LINEAR>;
        case D3D9_PS_TEX_CLAMP_POINT: return OpTexFixed<D3D9_PS_TEX_CLAMP_POINT>;
        case D3D9_PS_TEX_WRAP_POINT: return OpTexFixed<D3D9_PS_TEX_WRAP_POINT>;
        default: return OpTexLookup;
        }
    }
}

VX_WIDE16_TARGET void D3d9PShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]) {
    const D3d9PStage &stage = *static_cast<const D3d9PStage *>(user);
    const D3d9PShader &p = *stage.program;
    __m512 reg[D3D9_PS_PLAN_ROWS - D3D9_PS_CONSTANTS][4];
    D3d9PsBlockRegs16 r;
    for (uint32_t k = 0; k < D3D9_PS_ROW_C0; ++k)
        r.row[k] = reg[k];
    for (uint32_t k = 0; k < D3D9_PS_CONSTANTS; ++k)
        r.row[D3D9_PS_ROW_C0 + k] = const_cast<__m512 *>(reinterpret_cast<const __m512 *>(stage.wideConstants16[k]));
    for (uint32_t k = D3D9_PS_ROWS; k < D3D9_PS_PLAN_ROWS; ++k)
        r.row[k] = reg[k - D3D9_PS_CONSTANTS];
    r.block = &block;
    r.stage = &stage;
    r.failed = 0;
    for (int c = 0; c < 4; ++c)
        reg[D3D9_PS_ROW_R0][c] = _mm512_setzero_ps();
    if (p.m_readsDiffuse)
        for (int c = 0; c < 4; ++c)
            reg[D3D9_PS_ROW_V0][c] = Clamp01(Vary(block, DIFFUSE_FLOAT + c));
    if (p.m_readsSpecular)
        for (int c = 0; c < 4; ++c)
            reg[D3D9_PS_ROW_V0 + 1][c] = Clamp01(Vary(block, SPECULAR_FLOAT + c));
    const D3d9PsOp *op = stage.plan;
    for (const D3d9PsOp *end = op + stage.planCount; op != end; ++op)
        op->fn16(*op, r);
    __m512i bytes[4];
    for (int c = 0; c < 4; ++c)
        bytes[c] = _mm512_cvttps_epi32(
            _mm512_add_ps(_mm512_mul_ps(Clamp01(reg[D3D9_PS_ROW_R0][c]), Imm(255.0f)), Imm(0.5f)));
    const __m512i words =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(bytes[3], 24), _mm512_slli_epi32(bytes[0], 16)),
                        _mm512_or_si512(_mm512_slli_epi32(bytes[1], 8), bytes[2]));
    _mm512_storeu_si512(argb, words);
    const uint32_t failed = r.failed & block.mask;
    // The lanes of quad 1 of a block (2, 3, 6, 7).
    constexpr uint32_t QUAD1_LANES = 0xCC;
    for (int h = 0; h < 2; ++h) {
        const uint32_t lanes = failed >> (8 * h) & 0xFFu;
        if (!lanes)
            continue;
        D3d9RasterBlock half;
        D3d9CascadeHalfBlock(block, D3d9PStageVaryingMask(stage), h, &half);
        ShadeQuads(stage, half, ((lanes & ~QUAD1_LANES) ? 1u : 0u) | ((lanes & QUAD1_LANES) ? 2u : 0u), argb + 8 * h);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

D3d9PsOp16Fn D3d9PsPick16(const D3d9PsOpKind &) {
    return nullptr;
}

void D3d9PShadeBlock16(const void *, const D3d9RasterBlock16 &, uint32_t *) {}

#endif
