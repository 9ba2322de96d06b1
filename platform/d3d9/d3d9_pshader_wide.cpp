// Eight-wide form of the pixel programs (D3d9PShadeBlock): each lane runs
// the plain interpreter's operations in the same order, one rounding each,
// with the texture colours the wide cascade reads, so that the words are
// those of D3d9PShadeQuad.
#include "platform/d3d9/d3d9_pshader.h"

#include "platform/d3d9/d3d9_vshader.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_PSHADER_WIDE 1
#include <immintrin.h>
// AVX2 without FMA: products and sums round one at a time, as in the plain code.
#define VX_WIDE_TARGET __attribute__((target("avx2")))
#include "platform/d3d9/d3d9_sampler_wide.h"
#else
#define VX_PSHADER_WIDE 0
#endif

namespace {

constexpr uint32_t DIFFUSE_FLOAT = offsetof(D3d9RasterVaryings, diffuse) / sizeof(float);
constexpr uint32_t SPECULAR_FLOAT = offsetof(D3d9RasterVaryings, specular) / sizeof(float);
constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);
// The lanes of quad 1 (2, 3, 6, 7), as a bit mask of lanes.
constexpr uint32_t QUAD1_LANES = 0xCC;

inline int QuadLane(int h, int i) {
    return 2 * h + (i & 1) + 4 * (i >> 1);
}

// The words of the quads in quadMask (bit h: quad h) through the quad path.
void ShadeQuads(const D3d9PStage &stage, const D3d9RasterBlock &block, uint32_t quadMask, uint32_t argb[8]) {
    const uint32_t varyings = D3d9PStageVaryingMask(stage);
    for (int h = 0; h < 2; ++h) {
        if (!(quadMask >> h & 1))
            continue;
        D3d9RasterQuad quad;
        D3d9CascadeBlockQuad(block, varyings, h, &quad);
        if (!quad.mask)
            continue;
        uint32_t words[4];
        D3d9PShadeQuad(const_cast<D3d9PStage *>(&stage), quad, words);
        for (int i = 0; i < 4; ++i)
            argb[QuadLane(h, i)] = words[i];
    }
}

#if VX_PSHADER_WIDE

VX_WIDE_TARGET inline __m256 Imm(float f) {
    return _mm256_set1_ps(f);
}

// max against the low bound first: NaN reads it, as the plain clamps.
VX_WIDE_TARGET inline __m256 Clamp01(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), Imm(1.0f));
}
VX_WIDE_TARGET inline __m256 ClampRange(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, Imm(-1.0f)), Imm(1.0f));
}
VX_WIDE_TARGET inline __m256 Negate(__m256 v) {
    return _mm256_xor_ps(v, Imm(-0.0f));
}

// The registers of a block: r0-r1, t0-t3, v0-v1 here, the constants in
// the stage (already eight-wide).
struct Block {
    __m256 reg[D3D9_PS_ROW_C0][4];
    const __m256 *row[D3D9_PS_ROWS];

    // A source's components FIRST..LAST - 1: its register, swizzled,
    // through its modifier (one switch per operand, the components inside).
    template <int FIRST, int LAST>
    VX_WIDE_TARGET void Read(const D3d9PsSrc &s, __m256 out[4]) const {
        const __m256 *r = row[s.row];
        const int alpha = s.alpha ? 3 : -1;
        const __m256 half = Imm(0.5f), two = Imm(2.0f), one = Imm(1.0f);
#define VX_EACH(expr)                                  \
    for (int c = FIRST; c < LAST; ++c) {               \
        const __m256 x = r[alpha < 0 ? c : alpha];     \
        out[c] = (expr);                               \
    }                                                  \
    return
        switch (s.modifier) {
        case D3D9_PSM_NEGATE: VX_EACH(Negate(x));
        case D3D9_PSM_BIAS: VX_EACH(_mm256_sub_ps(x, half));
        case D3D9_PSM_BIAS_NEGATE: VX_EACH(Negate(_mm256_sub_ps(x, half)));
        case D3D9_PSM_BX2: VX_EACH(_mm256_mul_ps(_mm256_sub_ps(x, half), two));
        case D3D9_PSM_BX2_NEGATE: VX_EACH(Negate(_mm256_mul_ps(_mm256_sub_ps(x, half), two)));
        case D3D9_PSM_COMPLEMENT: VX_EACH(_mm256_sub_ps(one, x));
        default: VX_EACH(x);
        }
#undef VX_EACH
    }

    // The instruction's result in the components it writes (.rgba, .rgb or
    // .a), with its modifiers and the clamps that can change it.
    VX_WIDE_TARGET void Compute(const D3d9PsInstr &in, __m256 out[4]) const {
        if (in.opcode == D3D9_VSO_DP3)  // reads red, green and blue whatever it writes
            return ComputeOf<0, 3>(in, out);
        switch (in.mask) {
        case 0x7: return ComputeOf<0, 3>(in, out);
        case 0x8: return ComputeOf<3, 4>(in, out);
        default: return ComputeOf<0, 4>(in, out);
        }
    }

    template <int FIRST, int LAST>
    VX_WIDE_TARGET void ComputeOf(const D3d9PsInstr &in, __m256 out[4]) const {
        __m256 a[4], b[4] = {}, c[4] = {};
        Read<FIRST, LAST>(in.src[0], a);
        if (in.srcCount > 1)
            Read<FIRST, LAST>(in.src[1], b);
        if (in.srcCount > 2)
            Read<FIRST, LAST>(in.src[2], c);
        const __m256 one = Imm(1.0f);
#define VX_MASKED(expr)                \
    for (int k = FIRST; k < LAST; ++k) \
        out[k] = (expr)
        switch (in.opcode) {
        case D3D9_VSO_ADD: VX_MASKED(_mm256_add_ps(a[k], b[k])); break;
        case D3D9_VSO_SUB: VX_MASKED(_mm256_sub_ps(a[k], b[k])); break;
        case D3D9_VSO_MUL: VX_MASKED(_mm256_mul_ps(a[k], b[k])); break;
        case D3D9_VSO_MAD: VX_MASKED(_mm256_add_ps(_mm256_mul_ps(a[k], b[k]), c[k])); break;
        case D3D9_PSO_LRP:
            VX_MASKED(_mm256_add_ps(_mm256_mul_ps(a[k], b[k]), _mm256_mul_ps(_mm256_sub_ps(one, a[k]), c[k])));
            break;
        case D3D9_VSO_DP3:
            // Compute sends dp3 only to the red-to-blue form, which read them.
            if constexpr (FIRST == 0 && LAST >= 3) {
                const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])),
                                               _mm256_mul_ps(a[2], b[2]));
                VX_MASKED(d);
            }
            break;
        case D3D9_PSO_CND: VX_MASKED(_mm256_blendv_ps(c[k], b[k], _mm256_cmp_ps(a[k], Imm(0.5f), _CMP_GT_OQ))); break;
        default: VX_MASKED(a[k]); break;  // mov
        }
        if (in.scale != 1.0f)
            VX_MASKED(_mm256_mul_ps(out[k], Imm(in.scale)));
        if (in.saturate && (in.clamps & D3D9_PS_CLAMP_SAT))
            VX_MASKED(Clamp01(out[k]));
        if (in.clamps & D3D9_PS_CLAMP_RANGE)
            VX_MASKED(ClampRange(out[k]));
#undef VX_MASKED
        if (in.opcode == D3D9_VSO_DP3)
            out[3] = out[0];  // the same value in every component
    }

    VX_WIDE_TARGET void Write(const D3d9PsInstr &in, const __m256 v[4]) {
        for (int c = 0; c < 4; ++c)
            if (in.mask >> c & 1)
                reg[in.dstRow][c] = v[c];
    }
};

// The program at the block's lanes; returns the covered lanes whose texture
// reads it could not take.
VX_WIDE_TARGET uint32_t WideProgram(const D3d9PStage &stage, const D3d9RasterBlock &block, uint32_t argb[8]) {
    const D3d9PShader &p = *stage.program;
    Block b;
    for (int r = 0; r < D3D9_PS_ROW_C0; ++r)
        b.row[r] = b.reg[r];
    for (uint32_t r = 0; r < D3D9_PS_CONSTANTS; ++r)
        b.row[D3D9_PS_ROW_C0 + r] = reinterpret_cast<const __m256 *>(stage.wideConstants[r]);
    // r0 starts at 0, as in the plain form: its unwritten components reach
    // the result. No other register is read before it is written (the
    // parser refuses such programs; v0 and v1 are loaded when read).
    for (int c = 0; c < 4; ++c)
        b.reg[D3D9_PS_ROW_R0][c] = _mm256_setzero_ps();
    if (p.m_readsDiffuse)
        for (int c = 0; c < 4; ++c)
            b.reg[D3D9_PS_ROW_V0][c] = Clamp01(_mm256_load_ps(block.vary[DIFFUSE_FLOAT + c]));
    if (p.m_readsSpecular)
        for (int c = 0; c < 4; ++c)
            b.reg[D3D9_PS_ROW_V0 + 1][c] = Clamp01(_mm256_load_ps(block.vary[SPECULAR_FLOAT + c]));
    uint32_t failed = 0;
    const D3d9PsInstr *code = p.m_code.data();
    const size_t size = p.m_code.size();
    for (size_t i = 0; i < size; ++i) {
        const D3d9PsInstr &in = code[i];
        __m256 *t = b.reg[in.dstRow];
        if (in.opcode == D3D9_PSO_TEX) {
            const D3d9CascadeStage &st = stage.textures.stage[in.stage];
            const D3d9CascadeWideStage &ws = stage.textures.wide.stage[in.stage];
            const uint8_t kind = stage.wideTex[in.stage];
            if (kind != D3D9_PS_TEX_CASCADE) {
                // One lookup for every pixel of the draw: straight into the
                // register, as the cascade's block lookup would give it (the
                // coordinates plus a zero, as it adds a bump offset).
                const uint32_t set = st.texCoordIndex & 7;
                const __m256 u = _mm256_add_ps(_mm256_load_ps(block.vary[TEX_FLOAT + 4 * set]), _mm256_setzero_ps());
                const __m256 v =
                    _mm256_add_ps(_mm256_load_ps(block.vary[TEX_FLOAT + 4 * set + 1]), _mm256_setzero_ps());
                const D3d9SampleLevel &level = *ws.lookup.first;
                uint32_t ok;
                switch (kind) {
                case D3D9_PS_TEX_CLAMP_LINEAR:
                    ok = d3d9wide::SampleLevelFixed<true, D3DTADDRESS_CLAMP>(level, u, v, t);
                    break;
                case D3D9_PS_TEX_WRAP_LINEAR:
                    ok = d3d9wide::SampleLevelFixed<true, D3DTADDRESS_WRAP>(level, u, v, t);
                    break;
                case D3D9_PS_TEX_CLAMP_POINT:
                    ok = d3d9wide::SampleLevelFixed<false, D3DTADDRESS_CLAMP>(level, u, v, t);
                    break;
                case D3D9_PS_TEX_WRAP_POINT:
                    ok = d3d9wide::SampleLevelFixed<false, D3DTADDRESS_WRAP>(level, u, v, t);
                    break;
                default: ok = d3d9wide::SampleLookup(ws.lookup, st.sampler, u, v, t); break;
                }
                failed |= ~ok & 0xFFu;
                continue;
            }
            alignas(32) float texels[4][8];
            failed |= ~D3d9CascadeSampleBlock(stage.textures, in.stage, block, texels) & 0xFFu;
            for (int c = 0; c < 4; ++c)
                t[c] = _mm256_load_ps(texels[c]);
            continue;
        }
        if (in.opcode == D3D9_PSO_TEXCOORD) {
            for (int c = 0; c < 3; ++c)
                t[c] = Clamp01(_mm256_load_ps(block.vary[TEX_FLOAT + 4 * in.stage + c]));
            t[3] = Imm(1.0f);
            continue;
        }
        __m256 result[4];
        b.Compute(in, result);
        if (in.pairNext) {
            __m256 second[4];
            b.Compute(code[i + 1], second);
            b.Write(in, result);
            b.Write(code[++i], second);
        } else {
            b.Write(in, result);
        }
    }
    __m256i bytes[4];
    for (int c = 0; c < 4; ++c)
        bytes[c] = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(Clamp01(b.reg[D3D9_PS_ROW_R0][c]), Imm(255.0f)), Imm(0.5f)));
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                        _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(argb), words);
    return failed & block.mask;
}


// --- The decoded plan ----------------------------------------------------------------

}  // namespace

// The registers of a block as the plan's operations see them.
struct D3d9PsBlockRegs {
    __m256 *row[D3D9_PS_PLAN_ROWS];
    const D3d9RasterBlock *block;
    const D3d9PStage *stage;
    uint32_t failed;  // covered lanes whose lookups the plan could not take
};

namespace {

// A source's components F..L - 1 through its modifier (and the alpha
// replicate), into a scratch row: Block::Read's operations.
template <uint8_t MOD, bool ALPHA, int F, int L>
VX_WIDE_TARGET void OpModify(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    const __m256 *s = r.row[op.src[0]];
    __m256 *d = r.row[op.dst];
    const __m256 half = Imm(0.5f), two = Imm(2.0f), one = Imm(1.0f);
    for (int c = F; c < L; ++c) {
        const __m256 x = s[ALPHA ? 3 : c];
        switch (MOD) {
        case D3D9_PSM_NEGATE: d[c] = Negate(x); break;
        case D3D9_PSM_BIAS: d[c] = _mm256_sub_ps(x, half); break;
        case D3D9_PSM_BIAS_NEGATE: d[c] = Negate(_mm256_sub_ps(x, half)); break;
        case D3D9_PSM_BX2: d[c] = _mm256_mul_ps(_mm256_sub_ps(x, half), two); break;
        case D3D9_PSM_BX2_NEGATE: d[c] = Negate(_mm256_mul_ps(_mm256_sub_ps(x, half), two)); break;
        case D3D9_PSM_COMPLEMENT: d[c] = _mm256_sub_ps(one, x); break;
        default: d[c] = x; break;
        }
    }
}

// The result modifiers and the clamps that can change the value.
template <bool SCALE, bool SAT, bool RANGE>
VX_WIDE_TARGET inline __m256 Post(__m256 v, float scale) {
    if (SCALE)
        v = _mm256_mul_ps(v, Imm(scale));
    if (SAT)
        v = Clamp01(v);
    if (RANGE)
        v = ClampRange(v);
    return v;
}

// An instruction's arithmetic on components F..L - 1 (its write mask),
// sources already modified: Block::ComputeOf's operations. Each component
// reads only its own component of the sources (dp3 computes before it
// writes), so the destination may be a source.
template <uint16_t OPC, int F, int L, bool SCALE, bool SAT, bool RANGE>
VX_WIDE_TARGET void OpArith(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    const __m256 *a = r.row[op.src[0]], *b = r.row[op.src[1]], *c = r.row[op.src[2]];
    __m256 *d = r.row[op.dst];
    if (OPC == D3D9_VSO_DP3) {
        const __m256 v = Post<SCALE, SAT, RANGE>(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])),
                          _mm256_mul_ps(a[2], b[2])),
            op.scale);
        for (int k = F; k < L; ++k)
            d[k] = v;
        return;
    }
    for (int k = F; k < L; ++k) {
        __m256 v;
        switch (OPC) {
        case D3D9_VSO_ADD: v = _mm256_add_ps(a[k], b[k]); break;
        case D3D9_VSO_SUB: v = _mm256_sub_ps(a[k], b[k]); break;
        case D3D9_VSO_MUL: v = _mm256_mul_ps(a[k], b[k]); break;
        case D3D9_VSO_MAD: v = _mm256_add_ps(_mm256_mul_ps(a[k], b[k]), c[k]); break;
        case D3D9_PSO_LRP:
            v = _mm256_add_ps(_mm256_mul_ps(a[k], b[k]), _mm256_mul_ps(_mm256_sub_ps(Imm(1.0f), a[k]), c[k]));
            break;
        case D3D9_PSO_CND: v = _mm256_blendv_ps(c[k], b[k], _mm256_cmp_ps(a[k], Imm(0.5f), _CMP_GT_OQ)); break;
        default: v = a[k]; break;  // mov
        }
        d[k] = Post<SCALE, SAT, RANGE>(v, op.scale);
    }
}

// The first half of a co-issued pair, from its scratch row to its register.
template <int F, int L>
VX_WIDE_TARGET void OpCopy(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    const __m256 *s = r.row[op.src[0]];
    __m256 *d = r.row[op.dst];
    for (int c = F; c < L; ++c)
        d[c] = s[c];
}

VX_WIDE_TARGET void OpTexcoord(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    __m256 *t = r.row[op.dst];
    for (int c = 0; c < 3; ++c)
        t[c] = Clamp01(_mm256_load_ps(r.block->vary[TEX_FLOAT + 4 * op.stage + c]));
    t[3] = Imm(1.0f);
}

// tex through the cascade's block lookup.
VX_WIDE_TARGET void OpTexCascade(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    alignas(32) float texels[4][8];
    r.failed |= ~D3d9CascadeSampleBlock(r.stage->textures, op.stage, *r.block, texels) & 0xFFu;
    __m256 *t = r.row[op.dst];
    for (int c = 0; c < 4; ++c)
        t[c] = _mm256_load_ps(texels[c]);
}

// tex of a stage whose one lookup reads every pixel the same way
// (D3D9_PS_TEX_* KIND other than the cascade), as WideProgram reads it.
template <uint8_t KIND>
VX_WIDE_TARGET void OpTexLookup(const D3d9PsOp &op, D3d9PsBlockRegs &r) {
    const D3d9CascadeWideStage &ws = r.stage->textures.wide.stage[op.stage];
    const __m256 u = _mm256_add_ps(_mm256_load_ps(r.block->vary[TEX_FLOAT + 4 * op.set]), _mm256_setzero_ps());
    const __m256 v = _mm256_add_ps(_mm256_load_ps(r.block->vary[TEX_FLOAT + 4 * op.set + 1]), _mm256_setzero_ps());
    const D3d9SampleLevel &level = *ws.lookup.first;
    __m256 *t = r.row[op.dst];
    uint32_t ok;
    switch (KIND) {
    case D3D9_PS_TEX_CLAMP_LINEAR: ok = d3d9wide::SampleLevelFixed<true, D3DTADDRESS_CLAMP>(level, u, v, t); break;
    case D3D9_PS_TEX_WRAP_LINEAR: ok = d3d9wide::SampleLevelFixed<true, D3DTADDRESS_WRAP>(level, u, v, t); break;
    case D3D9_PS_TEX_CLAMP_POINT: ok = d3d9wide::SampleLevelFixed<false, D3DTADDRESS_CLAMP>(level, u, v, t); break;
    case D3D9_PS_TEX_WRAP_POINT: ok = d3d9wide::SampleLevelFixed<false, D3DTADDRESS_WRAP>(level, u, v, t); break;
    default: ok = d3d9wide::SampleLookup(ws.lookup, r.stage->textures.stage[op.stage].sampler, u, v, t); break;
    }
    r.failed |= ~ok & 0xFFu;
}

// The operation of an arithmetic instruction of components F..L - 1.
template <int F, int L, bool SCALE, bool SAT, bool RANGE>
D3d9PsOpFn ArithOf(uint16_t opcode) {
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
D3d9PsOpFn ArithOf(uint16_t opcode, bool scale, bool sat, bool range) {
    const uint32_t k = (scale ? 4u : 0u) | (sat ? 2u : 0u) | (range ? 1u : 0u);
    switch (k) {
    case 0: return ArithOf<F, L, false, false, false>(opcode);
    case 1: return ArithOf<F, L, false, false, true>(opcode);
    case 2: return ArithOf<F, L, false, true, false>(opcode);
    case 3: return ArithOf<F, L, false, true, true>(opcode);
    case 4: return ArithOf<F, L, true, false, false>(opcode);
    case 5: return ArithOf<F, L, true, false, true>(opcode);
    case 6: return ArithOf<F, L, true, true, false>(opcode);
    default: return ArithOf<F, L, true, true, true>(opcode);
    }
}

template <bool ALPHA, int F, int L>
D3d9PsOpFn ModifyOf(uint8_t modifier) {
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

// The eight-wide function of an operation.
D3d9PsOpFn Pick8(const D3d9PsOpKind &k) {
    switch (k.what) {
    case D3D9_PS_OP_MODIFY: {
        const uint8_t m = (uint8_t)k.code;
        if (k.first == 3)
            return k.alpha ? ModifyOf<true, 3, 4>(m) : ModifyOf<false, 3, 4>(m);
        if (k.last == 3)
            return k.alpha ? ModifyOf<true, 0, 3>(m) : ModifyOf<false, 0, 3>(m);
        return k.alpha ? ModifyOf<true, 0, 4>(m) : ModifyOf<false, 0, 4>(m);
    }
    case D3D9_PS_OP_ARITH:
        if (k.first == 3)
            return ArithOf<3, 4>(k.code, k.scale, k.sat, k.range);
        if (k.last == 3)
            return ArithOf<0, 3>(k.code, k.scale, k.sat, k.range);
        return ArithOf<0, 4>(k.code, k.scale, k.sat, k.range);
    case D3D9_PS_OP_COPY: return k.first == 3 ? OpCopy<3, 4> : k.last == 3 ? OpCopy<0, 3> : OpCopy<0, 4>;
    case D3D9_PS_OP_TEXCOORD: return OpTexcoord;
    default:
        switch (k.code) {
        case D3D9_PS_TEX_CASCADE: return OpTexCascade;
        case D3D9_PS_TEX_CLAMP_LINEAR: return OpTexLookup<D3D9_PS_TEX_CLAMP_LINEAR>;
        case D3D9_PS_TEX_WRAP_LINEAR: return OpTexLookup<D3D9_PS_TEX_WRAP_LINEAR>;
        case D3D9_PS_TEX_CLAMP_POINT: return OpTexLookup<D3D9_PS_TEX_CLAMP_POINT>;
        case D3D9_PS_TEX_WRAP_POINT: return OpTexLookup<D3D9_PS_TEX_WRAP_POINT>;
        default: return OpTexLookup<D3D9_PS_TEX_LOOKUP>;
        }
    }
}

// Appends an operation of the given kind, its functions picked for each form.
D3d9PsOp &Emit(D3d9PStage *stage, const D3d9PsOpKind &kind) {
    D3d9PsOp &op = stage->plan[stage->planCount++];
    op = {};
    op.fn = Pick8(kind);
    op.fn16 = D3d9PsPick16(kind);
    op.scale = 1.0f;
    op.axesFrom = D3D9_PS_NO_AXES;
    return op;
}

// The components an instruction's write mask covers, as [first, last).
void MaskRange(uint8_t mask, uint8_t *first, uint8_t *last) {
    *first = mask == 0x8 ? 3 : 0;
    *last = mask == 0x7 ? 3 : 4;
}

// Appends the operations of arithmetic instruction in, its result to row
// dst.
void PlanArith(D3d9PStage *stage, const D3d9PsInstr &in, uint8_t dst) {
    D3d9PsOpKind arith = {};
    arith.what = D3D9_PS_OP_ARITH;
    arith.code = in.opcode;
    MaskRange(in.mask, &arith.first, &arith.last);
    // dp3 reads red to blue whatever it writes.
    const uint8_t readFirst = in.opcode == D3D9_VSO_DP3 ? 0 : arith.first;
    const uint8_t readLast = in.opcode == D3D9_VSO_DP3 ? 3 : arith.last;
    uint8_t src[3] = {};
    for (uint32_t n = 0; n < in.srcCount; ++n) {
        const D3d9PsSrc &s = in.src[n];
        // The alpha replicate of an alpha-only read, without a modifier, is the register itself.
        const bool alpha = s.alpha && !(readFirst == 3 && readLast == 4);
        src[n] = s.row;
        if (s.modifier == D3D9_PSM_NONE && !alpha)
            continue;
        D3d9PsOpKind modify = {};
        modify.what = D3D9_PS_OP_MODIFY;
        modify.code = s.modifier;
        modify.first = readFirst;
        modify.last = readLast;
        modify.alpha = alpha;
        D3d9PsOp &m = Emit(stage, modify);
        m.dst = (uint8_t)(D3D9_PS_PLAN_SCRATCH + n);
        m.src[0] = s.row;
        src[n] = m.dst;
    }
    for (uint32_t n = in.srcCount; n < 3; ++n)
        src[n] = src[0];  // never read
    arith.scale = in.scale != 1.0f;
    arith.sat = in.saturate && (in.clamps & D3D9_PS_CLAMP_SAT);
    arith.range = (in.clamps & D3D9_PS_CLAMP_RANGE) != 0;
    D3d9PsOp &op = Emit(stage, arith);
    op.dst = dst;
    op.scale = in.scale;
    for (int n = 0; n < 3; ++n)
        op.src[n] = src[n];
}

// The plan's run over a block, as WideProgram.
VX_WIDE_TARGET uint32_t PlannedProgram(const D3d9PStage &stage, const D3d9RasterBlock &block, uint32_t argb[8]) {
    const D3d9PShader &p = *stage.program;
    __m256 reg[D3D9_PS_PLAN_ROWS - D3D9_PS_CONSTANTS][4];
    D3d9PsBlockRegs r;
    for (uint32_t k = 0; k < D3D9_PS_ROW_C0; ++k)
        r.row[k] = reg[k];
    for (uint32_t k = 0; k < D3D9_PS_CONSTANTS; ++k)
        r.row[D3D9_PS_ROW_C0 + k] = const_cast<__m256 *>(reinterpret_cast<const __m256 *>(stage.wideConstants[k]));
    for (uint32_t k = D3D9_PS_ROWS; k < D3D9_PS_PLAN_ROWS; ++k)
        r.row[k] = reg[k - D3D9_PS_CONSTANTS];
    r.block = &block;
    r.stage = &stage;
    r.failed = 0;
    for (int c = 0; c < 4; ++c)
        reg[D3D9_PS_ROW_R0][c] = _mm256_setzero_ps();
    if (p.m_readsDiffuse)
        for (int c = 0; c < 4; ++c)
            reg[D3D9_PS_ROW_V0][c] = Clamp01(_mm256_load_ps(block.vary[DIFFUSE_FLOAT + c]));
    if (p.m_readsSpecular)
        for (int c = 0; c < 4; ++c)
            reg[D3D9_PS_ROW_V0 + 1][c] = Clamp01(_mm256_load_ps(block.vary[SPECULAR_FLOAT + c]));
    const D3d9PsOp *op = stage.plan;
    for (const D3d9PsOp *end = op + stage.planCount; op != end; ++op)
        op->fn(*op, r);
    __m256i bytes[4];
    for (int c = 0; c < 4; ++c)
        bytes[c] = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(Clamp01(reg[D3D9_PS_ROW_R0][c]), Imm(255.0f)), Imm(0.5f)));
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                        _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(argb), words);
    return r.failed & block.mask;
}

#endif

}  // namespace

static_assert(std::is_same_v<decltype(&D3d9PShadeBlock), D3d9RasterBlockShadeFn>);

namespace {
std::atomic<bool> s_planned{true};
}  // namespace

void D3d9PShaderSetPlanned(bool planned) { s_planned.store(planned); }

void D3d9PStagePlan(D3d9PStage *stage) {
    stage->planCount = 0;
    stage->plan16 = false;
#if VX_PSHADER_WIDE
    if (!stage->wide || !s_planned.load(std::memory_order_relaxed))
        return;
    for (uint32_t r = 0; r < D3D9_PS_CONSTANTS; ++r)
        for (int c = 0; c < 4; ++c)
            for (int lane = 0; lane < 16; ++lane)
                stage->wideConstants16[r][c][lane] = stage->constants[r][c];
    const D3d9PShader &p = *stage->program;
    const D3d9PsInstr *code = p.m_code.data();
    const size_t size = p.m_code.size();
    uint32_t texOps[D3D9_PS_TEXTURES], texCount = 0;  // the plan's tex operations so far
    for (size_t i = 0; i < size; ++i) {
        const D3d9PsInstr &in = code[i];
        if (in.opcode == D3D9_PSO_TEX || in.opcode == D3D9_PSO_TEXCOORD) {
            D3d9PsOpKind kind = {};
            kind.what = in.opcode == D3D9_PSO_TEX ? D3D9_PS_OP_TEX : D3D9_PS_OP_TEXCOORD;
            kind.code = stage->wideTex[in.stage];
            D3d9PsOp &op = Emit(stage, kind);
            op.dst = in.dstRow;
            op.stage = in.stage;
            op.set = (uint8_t)(stage->textures.stage[in.stage].texCoordIndex & 7);
            const bool oneLevel = kind.what == D3D9_PS_OP_TEX && (kind.code == D3D9_PS_TEX_CLAMP_LINEAR || kind.code == D3D9_PS_TEX_CLAMP_POINT ||
                                  kind.code == D3D9_PS_TEX_WRAP_LINEAR || kind.code == D3D9_PS_TEX_WRAP_POINT);
            for (uint32_t k = 0; oneLevel && k < texCount; ++k) {
                D3d9PsOp &earlier = stage->plan[texOps[k]];
                if (stage->wideTex[earlier.stage] == kind.code && earlier.stage != op.stage) {
                    op.axesFrom = earlier.stage;
                    earlier.axesKept = true;
                    break;
                }
            }
            if (kind.what == D3D9_PS_OP_TEX && texCount < D3D9_PS_TEXTURES)
                texOps[texCount++] = stage->planCount - 1;
            continue;
        }
        if (!in.pairNext) {
            PlanArith(stage, in, in.dstRow);
            continue;
        }
        // A co-issued pair reads the registers as they were before it: the
        // first half's result waits in a row of its own while the second
        // computes, then goes to its register.
        const D3d9PsInstr &second = code[++i];
        PlanArith(stage, in, D3D9_PS_PLAN_PAIR);
        PlanArith(stage, second, second.dstRow);
        D3d9PsOpKind kind = {};
        kind.what = D3D9_PS_OP_COPY;
        MaskRange(in.mask, &kind.first, &kind.last);
        D3d9PsOp &copy = Emit(stage, kind);
        copy.dst = in.dstRow;
        copy.src[0] = D3D9_PS_PLAN_PAIR;
    }
    stage->plan16 = true;
    for (uint32_t k = 0; k < stage->planCount; ++k)
        stage->plan16 = stage->plan16 && stage->plan[k].fn16;
#endif
}

#if VX_PSHADER_WIDE
VX_WIDE_TARGET
#endif
void D3d9PShadeBlock(const void *user, const D3d9RasterBlock &block, uint32_t argb[8]) {
    const D3d9PStage &stage = *static_cast<const D3d9PStage *>(user);
#if VX_PSHADER_WIDE
    const uint32_t failed = stage.planCount ? PlannedProgram(stage, block, argb) : WideProgram(stage, block, argb);
    if (failed)
        ShadeQuads(stage, block, ((failed & ~QUAD1_LANES) ? 1u : 0u) | ((failed & QUAD1_LANES) ? 2u : 0u), argb);
#else
    ShadeQuads(stage, block, 3u, argb);
#endif
}
