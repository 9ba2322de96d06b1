// ps_1_1 parser, validator and plain interpreter of the software device.
#include "platform/d3d9/d3d9_pshader.h"

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_vshader.h"

#include <cstddef>
#include <cstring>

namespace {

// The type is split over the token: bits 28 to 30 hold its low three bits and bits 11 and 12 its
// high two. Both parts are put together, so a type above 7 compares unequal to the low types
// instead of passing for one of them.
inline uint8_t RegType(DWORD token) {
    return static_cast<uint8_t>(((token >> 28) & 7) | ((token >> 8) & 0x18));
}

// A swizzle holds two bits per component, the first in the lowest bits: 0xE4 is 3, 2, 1, 0 from
// the top, each component from its own place, and 0xFF takes component 3 four times.
constexpr uint8_t SWIZZLE_IDENTITY = 0xE4;
constexpr uint8_t SWIZZLE_ALPHA = 0xFF;
constexpr uint8_t MASK_RGB = 0x7, MASK_ALPHA = 0x8, MASK_ALL = 0xF;

// Arithmetic instructions and their source counts.
int SourceCount(uint16_t opcode) {
    switch (opcode) {
    case D3D9_VSO_NOP: return 0;
    case D3D9_VSO_MOV: return 1;
    case D3D9_VSO_ADD:
    case D3D9_VSO_SUB:
    case D3D9_VSO_MUL:
    case D3D9_VSO_DP3: return 2;
    case D3D9_VSO_MAD:
    case D3D9_PSO_LRP:
    case D3D9_PSO_CND: return 3;
    // Negative rather than 0, since nop has no sources and is still valid; Parse refuses the
    // program on it.
    default: return -1;
    }
}

// One forward pass over the tokens that checks and translates at once, writing straight into out.
// A failure can leave out half filled, so D3d9PShaderParse resets it then.
struct Parser {
    const DWORD *tokens;
    uint32_t count;
    uint32_t pos;
    D3d9PShader *out;

    // The phase moves only forward: a def after the first tex or texcoord, or either of those
    // after an arithmetic instruction, fails the parse.
    enum Phase { DEFS, TEXTURE, ARITHMETIC } phase = DEFS;
    uint32_t textureSlots = 0, arithmeticSlots = 0;
    uint8_t loaded = 0;             // t registers loaded
    uint8_t written[D3D9_PS_TEMPS] = {};  // components of r0, r1 written
    uint8_t prior[D3D9_PS_TEMPS] = {};    // the same before the last arithmetic instruction
    bool lastArithmetic = false;    // the previous instruction may take a co-issued one
    uint8_t lastMask = 0;

    // The token reads of the parser go through here, so a program cut short ends in false rather
    // than in a read past count.
    bool Fetch(DWORD *token) {
        if (pos >= count)
            return false;
        *token = tokens[pos++];
        return true;
    }

    bool ParseDef() {
        DWORD dst;
        if (phase != DEFS || !Fetch(&dst))
            return false;
        // The mask 0x0FF0F800 covers relative addressing, the result modifiers and the shift as
        // well as the high type bits; a def must have none of them and must write all four
        // components.
        if (!(dst & 0x80000000u) || RegType(dst) != D3D9_PSR_CONST || (dst & 0x0FF0F800u) ||
            ((dst >> 16) & 0xF) != MASK_ALL)
            return false;
        const uint32_t reg = dst & 0x7FF;
        if (reg >= D3D9_PS_CONSTANTS)
            return false;
        for (float &v : out->m_def[reg]) {
            DWORD raw;
            if (!Fetch(&raw))
                return false;
            // The token holds the bits of the float, so they are copied and not converted as a
            // number.
            std::memcpy(&v, &raw, sizeof(v));
        }
        // A second def of the same register is accepted and its values replace the first ones. The
        // bit makes D3d9PStageSetup prefer them to the device's constants.
        out->m_defined = static_cast<uint8_t>(out->m_defined | 1u << reg);
        return true;
    }

    bool ParseTexture(uint16_t opcode) {
        DWORD dst;
        if (phase == ARITHMETIC || !Fetch(&dst))
            return false;
        phase = TEXTURE;
        // A full write of t0..t3, no modifier.
        if (!(dst & 0x80000000u) || RegType(dst) != D3D9_PSR_TEXTURE || (dst & 0x0FF0F800u) ||
            ((dst >> 16) & 0xF) != MASK_ALL)
            return false;
        const uint32_t reg = dst & 0x7FF;
        // The range test comes first, which keeps the shift by reg within the mask. Each t
        // register can be loaded once: a tex and a texcoord of the same register also clash here.
        if (reg >= D3D9_PS_TEXTURES || (loaded >> reg & 1) || ++textureSlots > D3D9_PS_TEXTURE_SLOTS)
            return false;
        loaded = static_cast<uint8_t>(loaded | 1u << reg);
        D3d9PsInstr in{};
        in.opcode = opcode;
        in.dstRow = static_cast<uint8_t>(D3D9_PS_ROW_T0 + reg);
        in.mask = MASK_ALL;
        in.scale = 1.0f;
        in.stage = static_cast<uint8_t>(reg);
        // tex needs a texture sample of the stage, texcoord only its coordinates; the two masks
        // later decide which stages are sampled and which varyings are interpolated.
        if (opcode == D3D9_PSO_TEX)
            out->m_samples = static_cast<uint8_t>(out->m_samples | 1u << reg);
        else
            out->m_coords = static_cast<uint8_t>(out->m_coords | 1u << reg);
        out->m_code.push_back(in);
        return true;
    }

    // Fills in the row, mask, scale and saturate flag of the destination. It does not mark the
    // register as written: ParseArithmetic does so after the sources are checked, so that an
    // instruction cannot satisfy its own reads.
    bool ParseDst(DWORD token, D3d9PsInstr *in) {
        if (!(token & 0x80000000u) || (token & 0x0000E000u) || (token & 0x00E00000u))
            return false;  // relative addressing, partial precision, centroid
        const uint32_t reg = token & 0x7FF;
        in->mask = static_cast<uint8_t>((token >> 16) & 0xF);
        if (in->mask != MASK_RGB && in->mask != MASK_ALPHA && in->mask != MASK_ALL)
            return false;
        in->saturate = (token >> 20) & 1;
        // The shift is a signed four-bit power of two: 1 doubles, 2 gives times four and 15, which
        // is -1, halves.
        switch ((token >> 24) & 0xF) {
        case 0: in->scale = 1.0f; break;
        case 1: in->scale = 2.0f; break;
        case 2: in->scale = 4.0f; break;
        case 15: in->scale = 0.5f; break;
        default: return false;
        }
        switch (RegType(token)) {
        case D3D9_PSR_TEMP:
            if (reg >= D3D9_PS_TEMPS)
                return false;
            in->dstRow = static_cast<uint8_t>(D3D9_PS_ROW_R0 + reg);
            return true;
        case D3D9_PSR_TEXTURE:
            // Texture registers serve as temporaries once loaded.
            if (reg >= D3D9_PS_TEXTURES || !(loaded >> reg & 1))
                return false;
            in->dstRow = static_cast<uint8_t>(D3D9_PS_ROW_T0 + reg);
            return true;
        default:
            return false;
        }
    }

    // components: those of the register the instruction reads.
    bool ParseSrc(DWORD token, uint8_t components, D3d9PsSrc *src) {
        if (!(token & 0x80000000u) || (token & 0x0000E000u))
            return false;
        const uint32_t reg = token & 0x7FF;
        const uint8_t swizzle = static_cast<uint8_t>((token >> 16) & 0xFF);
        const uint32_t modifier = (token >> 24) & 0xF;
        // Only the plain and the alpha swizzle pass, so one flag is enough to describe it. The
        // modifier test relies on D3D9_PSM_COMPLEMENT being the highest accepted value.
        if ((swizzle != SWIZZLE_IDENTITY && swizzle != SWIZZLE_ALPHA) || modifier > D3D9_PSM_COMPLEMENT)
            return false;
        src->alpha = swizzle == SWIZZLE_ALPHA;
        src->modifier = static_cast<uint8_t>(modifier);
        // With the alpha swizzle the instruction reads component 3 alone, so only that one has to
        // be written, whatever the destination mask.
        if (src->alpha)
            components = MASK_ALPHA;
        switch (RegType(token)) {
        case D3D9_PSR_TEMP:
            if (reg >= D3D9_PS_TEMPS || (written[reg] & components) != components)
                return false;
            src->row = static_cast<uint8_t>(D3D9_PS_ROW_R0 + reg);
            return true;
        case D3D9_PSR_TEXTURE:
            // A load fills all four components, so the loaded bit is enough and no component mask
            // is kept for t registers.
            if (reg >= D3D9_PS_TEXTURES || !(loaded >> reg & 1))
                return false;
            src->row = static_cast<uint8_t>(D3D9_PS_ROW_T0 + reg);
            return true;
        case D3D9_PSR_INPUT:
            if (reg >= 2)
                return false;
            (reg ? out->m_readsSpecular : out->m_readsDiffuse) = true;
            src->row = static_cast<uint8_t>(D3D9_PS_ROW_V0 + reg);
            return true;
        case D3D9_PSR_CONST:
            if (reg >= D3D9_PS_CONSTANTS)
                return false;
            src->row = static_cast<uint8_t>(D3D9_PS_ROW_C0 + reg);
            return true;
        default:
            return false;
        }
    }

    // At most two distinct registers of each kind of input per instruction
    // (the read ports of ps_1_1).
    static bool ReadPortsFit(const D3d9PsInstr &in) {
        const uint8_t firsts[3] = {D3D9_PS_ROW_T0, D3D9_PS_ROW_V0, D3D9_PS_ROW_C0};
        const uint8_t ends[3] = {D3D9_PS_ROW_V0, D3D9_PS_ROW_C0, D3D9_PS_ROWS};
        for (int kind = 0; kind < 3; ++kind) {
            uint32_t rows = 0;
            for (int i = 0; i < in.srcCount; ++i)
                if (in.src[i].row >= firsts[kind] && in.src[i].row < ends[kind])
                    rows |= 1u << in.src[i].row;
            if (__builtin_popcount(rows) > 2)
                return false;
        }
        return true;
    }

    // Parses one instruction and, when it is co-issued, ties it to the one before. The steps on
    // written are order-sensitive: set back for a pair, check the sources, restore, then add this
    // write.
    bool ParseArithmetic(DWORD token, uint16_t opcode, int sources) {
        phase = ARITHMETIC;
        const bool coissue = (token & D3D9_PS_COISSUE) != 0;
        D3d9PsInstr in{};
        in.opcode = opcode;
        in.srcCount = static_cast<uint8_t>(sources);
        in.scale = 1.0f;
        // A nop takes a slot but puts nothing into m_code. It also ends pairing, as the last entry
        // of m_code is then no longer the instruction just before.
        if (opcode == D3D9_VSO_NOP) {
            if (coissue || ++arithmeticSlots > D3D9_PS_ARITHMETIC_SLOTS)
                return false;
            lastArithmetic = false;
            return true;  // nothing to run
        }
        DWORD dst;
        if (!Fetch(&dst) || !ParseDst(dst, &in))
            return false;
        // A co-issued instruction reads the registers as they were before
        // its partner wrote them: check its reads against those.
        uint8_t now[D3D9_PS_TEMPS];
        std::memcpy(now, written, sizeof(now));
        if (coissue) {
            // The halves of a pair must write rgb and alpha, in either order, so their writes
            // cannot overlap.
            if (!lastArithmetic || !((lastMask == MASK_RGB && in.mask == MASK_ALPHA) ||
                                     (lastMask == MASK_ALPHA && in.mask == MASK_RGB)))
                return false;
            // Example: mov r0.rgb, t0 with a co-issued dp3 r1.a, r0, t1. The dp3 needs r0.rgb from
            // before the pair; without this step the parser would accept a value that the pair
            // itself produces.
            std::memcpy(written, prior, sizeof(written));
        } else {
            std::memcpy(prior, now, sizeof(prior));
        }
        // dp3 reads rgb even when it writes only alpha; the other operations read the components
        // they write.
        const uint8_t components = opcode == D3D9_VSO_DP3 ? MASK_RGB : in.mask;
        bool ok = true;
        for (int i = 0; i < sources && ok; ++i) {
            DWORD src;
            // The first source of cnd is a single alpha value, so it needs only that component
            // however wide the destination is.
            ok = Fetch(&src) && ParseSrc(src, opcode == D3D9_PSO_CND && i == 0 ? MASK_ALPHA : components, &in.src[i]);
        }
        // Brings back the partner's write, which was hidden only while the sources were checked.
        std::memcpy(written, now, sizeof(written));
        if (!ok || !ReadPortsFit(in))
            return false;
        // cnd decides on r0.a, read as it stands.
        if (opcode == D3D9_PSO_CND &&
            (in.src[0].row != D3D9_PS_ROW_R0 || !in.src[0].alpha || in.src[0].modifier != D3D9_PSM_NONE))
            return false;
        // Only r0 and r1 are tracked; a t register can be a destination only when it is loaded,
        // and so is complete already.
        if (in.dstRow < D3D9_PS_ROW_T0)
            written[in.dstRow - D3D9_PS_ROW_R0] |= in.mask;
        if (coissue) {
            // The last entry is the partner for certain: lastArithmetic is true only straight
            // after an instruction was appended. The append below is then unconditional, so an
            // entry with pairNext has a successor.
            out->m_code.back().pairNext = 1;
            lastArithmetic = false;  // a pair takes no third
        } else {
            // The second half of a pair takes no slot of its own, so a pair costs one.
            if (++arithmeticSlots > D3D9_PS_ARITHMETIC_SLOTS)
                return false;
            // An instruction that writes all four components leaves nothing for a partner, so it
            // cannot open a pair.
            lastArithmetic = in.mask != MASK_ALL;
            lastMask = in.mask;
        }
        out->m_code.push_back(in);
        return true;
    }

    // Accepts a program only as a whole: the version token first, then instructions up to the end
    // token. Running out of tokens before the end token is a failure.
    bool Parse() {
        DWORD token;
        if (!Fetch(&token) || token != D3D9_PS_VERSION_1_1)
            return false;
        for (;;) {
            if (!Fetch(&token))
                return false;
            if (token == D3D9_VS_END_TOKEN)
                break;
            const uint16_t opcode = static_cast<uint16_t>(token & 0xFFFF);
            if (opcode == D3D9_VSO_COMMENT) {
                // The length counts the tokens that follow. It is compared with what is left,
                // count - pos, which cannot wrap since pos does not pass count.
                const uint32_t length = (token >> 16) & 0x7FFF;
                if (token & 0x80000000u || length > count - pos)
                    return false;
                pos += length;
                continue;
            }
            // Only the co-issue bit: no controls, lengths or predication.
            if (token & ~(D3D9_PS_COISSUE | 0xFFFFu))
                return false;
            const bool coissue = (token & D3D9_PS_COISSUE) != 0;
            if (opcode == D3D9_VSO_DEF) {
                if (coissue || !ParseDef())
                    return false;
                continue;
            }
            if (opcode == D3D9_PSO_TEX || opcode == D3D9_PSO_TEXCOORD) {
                if (coissue || !ParseTexture(opcode))
                    return false;
                continue;
            }
            const int sources = SourceCount(opcode);
            if (sources < 0 || !ParseArithmetic(token, opcode, sources))
                return false;
        }
        // One written component is enough. The components of r0 left unwritten come out as 0,
        // since D3d9PShaderRun clears the row first.
        if (!written[0])
            return false;  // r0 is the colour: a program must write it
        // Keeps the tokens from the version up to and including the end token; anything the caller
        // passed after it is dropped.
        out->m_tokens.assign(tokens, tokens + pos);
        return true;
    }
};

// Used before a parse and again after a failed one, so a refused program leaves an empty shader
// and not the last one or a half of the new one.
void Reset(D3d9PShader *shader) {
    shader->m_code.clear();
    std::memset(shader->m_def, 0, sizeof(shader->m_def));
    shader->m_defined = 0;
    shader->m_samples = 0;
    shader->m_coords = 0;
    shader->m_readsDiffuse = false;
    shader->m_readsSpecular = false;
    shader->m_tokens.clear();
}

// NaN reads 0; written as two selects (max / min), as the wide form's.
inline float Clamp01(float x) {
    const float y = x > 0.0f ? x : 0.0f;
    return y < 1.0f ? y : 1.0f;
}

// The ps_1_x range; NaN reads -1.
inline float ClampRange(float x) {
    const float y = x > -1.0f ? x : -1.0f;
    return y < 1.0f ? y : 1.0f;
}

// Modified does the same steps on intervals, in the same order. Change both together, or the
// bounds no longer hold for the values computed here. Example: bx2 takes 0.75 to 0.5 and 0.25 to
// -0.5.
inline float Modify(uint8_t modifier, float x) {
    switch (modifier) {
    case D3D9_PSM_NEGATE: return -x;
    case D3D9_PSM_BIAS: return x - 0.5f;
    case D3D9_PSM_BIAS_NEGATE: return -(x - 0.5f);
    case D3D9_PSM_BX2: return (x - 0.5f) * 2.0f;
    case D3D9_PSM_BX2_NEGATE: return -((x - 0.5f) * 2.0f);
    case D3D9_PSM_COMPLEMENT: return 1.0f - x;
    default: return x;
    }
}

// The register file of one pixel, with all kinds of register in one array so that a source or
// destination is just a row number.
struct Pixel {
    float reg[D3D9_PS_ROWS][4];

    void Read(const D3d9PsSrc &s, float out[4]) const {
        const float *r = reg[s.row];
        for (int c = 0; c < 4; ++c)
            out[c] = Modify(s.modifier, r[s.alpha ? 3 : c]);
    }

    // The instruction's result with its modifiers and the range applied.
    void Compute(const D3d9PsInstr &in, float out[4]) const {
        float a[4], b[4], c[4];
        Read(in.src[0], a);
        if (in.srcCount > 1)
            Read(in.src[1], b);
        if (in.srcCount > 2)
            Read(in.src[2], c);
        for (int k = 0; k < 4; ++k) {
            switch (in.opcode) {
            case D3D9_VSO_ADD: out[k] = a[k] + b[k]; break;
            case D3D9_VSO_SUB: out[k] = a[k] - b[k]; break;
            case D3D9_VSO_MUL: out[k] = a[k] * b[k]; break;
            case D3D9_VSO_MAD: out[k] = a[k] * b[k] + c[k]; break;
            case D3D9_PSO_LRP: out[k] = a[k] * b[k] + (1.0f - a[k]) * c[k]; break;
            case D3D9_VSO_DP3: out[k] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
            // The parser requires r0.a as the first source, so a holds the same value in all four
            // places. Exactly 0.5 selects the third source.
            case D3D9_PSO_CND: out[k] = a[k] > 0.5f ? b[k] : c[k]; break;
            default: out[k] = a[k]; break;  // mov
            }
            // The scale comes before the clamps: 0.75 doubled is 1.5, which then becomes 1.
            // Clamping first would let 1.5 through.
            if (in.scale != 1.0f)
                out[k] *= in.scale;
            if (in.saturate)
                out[k] = Clamp01(out[k]);
            out[k] = ClampRange(out[k]);
        }
    }

    void Write(const D3d9PsInstr &in, const float v[4]) {
        for (int c = 0; c < 4; ++c)
            if (in.mask >> c & 1)
                reg[in.dstRow][c] = v[c];
    }
};

}  // namespace

// On any failure with a valid out, the shader is left empty. A null token pointer also empties it,
// so an earlier program does not survive the call.
HRESULT D3d9PShaderParse(const DWORD *tokens, uint32_t tokenCount, D3d9PShader *out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    Reset(out);
    if (!tokens)
        return D3DERR_INVALIDCALL;
    Parser parser{tokens, tokenCount, 0, out};
    if (!parser.Parse()) {
        Reset(out);
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

namespace {

// The interval of values a register component can hold during a draw.
struct Bounds {
    float lo, hi;
};

// Operations that negate swap the ends, so that lo stays below hi: the complement of 0.25..1 is
// 0..0.75.
Bounds Modified(uint8_t modifier, Bounds b) {
    switch (modifier) {
    case D3D9_PSM_NEGATE: return {-b.hi, -b.lo};
    case D3D9_PSM_BIAS: return {b.lo - 0.5f, b.hi - 0.5f};
    case D3D9_PSM_BIAS_NEGATE: return {-(b.hi - 0.5f), -(b.lo - 0.5f)};
    case D3D9_PSM_BX2: return {(b.lo - 0.5f) * 2.0f, (b.hi - 0.5f) * 2.0f};
    case D3D9_PSM_BX2_NEGATE: return {-((b.hi - 0.5f) * 2.0f), -((b.lo - 0.5f) * 2.0f)};
    case D3D9_PSM_COMPLEMENT: return {1.0f - b.hi, 1.0f - b.lo};
    default: return b;
    }
}

Bounds Sum(Bounds a, Bounds b) {
    return {a.lo + b.lo, a.hi + b.hi};
}

// With mixed signs the extremes may come from any pair of ends, so all four products are compared:
// -1..1 times -1..0.5 gives -1..1, the top from -1 times -1.
Bounds Product(Bounds a, Bounds b) {
    const float p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    Bounds out = {p[0], p[0]};
    for (float x : p) {
        out.lo = x < out.lo ? x : out.lo;
        out.hi = x > out.hi ? x : out.hi;
    }
    return out;
}

// Works out which clamps of each arithmetic instruction can change its
// result, from the intervals its sources can hold: textures and colours in
// 0..1, the constants as given. Each bound goes through the operations the
// interpreter does, in the same order and rounding; every one of them is
// monotonic in each operand (given the other's sign), so the interpreter's
// results lie within the bounds, and a clamp they already satisfy is a
// no-op (the values are finite, never NaN).
void PlanClamps(D3d9PShader *program, const float constants[D3D9_PS_CONSTANTS][4]) {
    Bounds reg[D3D9_PS_ROWS][4];
    // The start mirrors D3d9PShaderRun: temporaries are cleared to 0, t and v lie in 0..1, and a
    // constant is an interval of one point. This is why the plan holds only for the constants of
    // this draw.
    for (uint32_t r = 0; r < D3D9_PS_ROWS; ++r)
        for (int c = 0; c < 4; ++c)
            reg[r][c] = r >= D3D9_PS_ROW_C0 ? Bounds{constants[r - D3D9_PS_ROW_C0][c], constants[r - D3D9_PS_ROW_C0][c]}
                        : r >= D3D9_PS_ROW_T0 ? Bounds{0.0f, 1.0f}
                                              : Bounds{0.0f, 0.0f};
    D3d9PsInstr *code = program->m_code.data();
    const size_t size = program->m_code.size();
    // Holds the results of both halves of a pair until the second is done, as the interpreter
    // computes both before it writes.
    Bounds pending[2][4];
    for (size_t i = 0; i < size; ++i) {
        D3d9PsInstr &in = code[i];
        // Loads keep both flags; arithmetic instructions get the planned value below.
        in.clamps = D3D9_PS_CLAMP_SAT | D3D9_PS_CLAMP_RANGE;
        if (in.opcode == D3D9_PSO_TEX || in.opcode == D3D9_PSO_TEXCOORD)
            continue;  // 0..1, as set above
        // The pair's second half reads the registers as the first found them.
        const bool second = i > 0 && code[i - 1].pairNext;
        Bounds *out = pending[second ? 1 : 0];
        auto src = [&](int n, int c) {
            const D3d9PsSrc &s = in.src[n];
            return Modified(s.modifier, reg[s.row][s.alpha ? 3 : c]);
        };
        for (int c = 0; c < 4; ++c) {
            Bounds b;
            switch (in.opcode) {
            case D3D9_VSO_ADD: b = Sum(src(0, c), src(1, c)); break;
            case D3D9_VSO_SUB: b = Sum(src(0, c), Modified(D3D9_PSM_NEGATE, src(1, c))); break;
            case D3D9_VSO_MUL: b = Product(src(0, c), src(1, c)); break;
            case D3D9_VSO_MAD: b = Sum(Product(src(0, c), src(1, c)), src(2, c)); break;
            case D3D9_PSO_LRP:
                // The two products are bounded apart, though they share the first source. With all
                // sources in 0..1 the sum is 0..2, so the range clamp stays even though the blend
                // itself cannot pass 1. The bound may be too wide but not too narrow.
                b = Sum(Product(src(0, c), src(1, c)), Product(Modified(D3D9_PSM_COMPLEMENT, src(0, c)), src(2, c)));
                break;
            case D3D9_VSO_DP3:
                b = Sum(Sum(Product(src(0, 0), src(1, 0)), Product(src(0, 1), src(1, 1))), Product(src(0, 2), src(1, 2)));
                break;
            case D3D9_PSO_CND: {
                const Bounds x = src(1, c), y = src(2, c);
                b = {x.lo < y.lo ? x.lo : y.lo, x.hi > y.hi ? x.hi : y.hi};
                break;
            }
            default: b = src(0, c); break;  // mov
            }
            // a - b is a + (-b) exactly, and scaling by a power of two keeps the order.
            b = {b.lo * in.scale, b.hi * in.scale};
            out[c] = b;
        }
        uint8_t clamps = 0;
        for (int c = 0; c < 4; ++c) {
            // Components outside the mask are not stored, so their bounds must not force a clamp.
            if (!(in.mask >> c & 1))
                continue;
            Bounds &b = out[c];
            // Example: an add of two values in 0..1 gives 0..2. With saturate this sets the first
            // flag and narrows the bounds to 0..1, so the range clamp below is not needed; a mul
            // of the same two sets neither.
            if (in.saturate && !(b.lo >= 0.0f && b.hi <= 1.0f)) {
                clamps |= D3D9_PS_CLAMP_SAT;
                b = {b.lo < 0.0f ? 0.0f : b.lo > 1.0f ? 1.0f : b.lo, b.hi > 1.0f ? 1.0f : b.hi < 0.0f ? 0.0f : b.hi};
            }
            if (!(b.lo >= -1.0f && b.hi <= 1.0f)) {
                clamps |= D3D9_PS_CLAMP_RANGE;
                b = {b.lo < -1.0f ? -1.0f : b.lo > 1.0f ? 1.0f : b.lo, b.hi > 1.0f ? 1.0f : b.hi < -1.0f ? -1.0f : b.hi};
            }
        }
        in.clamps = clamps;
        if (in.pairNext)
            continue;  // written with its second half
        // Now both halves have read the old intervals, and the first one's can be stored, followed
        // by this one's below.
        if (second) {
            const D3d9PsInstr &first = code[i - 1];
            for (int c = 0; c < 4; ++c)
                if (first.mask >> c & 1)
                    reg[first.dstRow][c] = pending[0][c];
        }
        for (int c = 0; c < 4; ++c)
            if (in.mask >> c & 1)
                reg[in.dstRow][c] = out[c];
    }
}

// How the block form reads a stage's texture (D3D9_PS_TEX_*).
uint8_t WideTexKind(const D3d9CascadeStage &st, const D3d9CascadeWideStage &ws) {
    if (ws.texture != D3D9_CASCADE_WIDE_LOOKUP)
        return D3D9_PS_TEX_CASCADE;
    const D3d9SampleLookup &lookup = ws.lookup;
    const D3d9SampleLevel *level = lookup.first;
    // The direct kinds handle one non-empty level with the same addressing on both axes; a second
    // level or mixed addressing needs the general lookup.
    if (!level || lookup.second || !level->texels || !level->width || !level->height ||
        st.sampler.addressU != st.sampler.addressV)
        return D3D9_PS_TEX_LOOKUP;
    switch (st.sampler.addressU) {
    case D3DTADDRESS_CLAMP: return lookup.linear ? D3D9_PS_TEX_CLAMP_LINEAR : D3D9_PS_TEX_CLAMP_POINT;
    case D3DTADDRESS_WRAP: return lookup.linear ? D3D9_PS_TEX_WRAP_LINEAR : D3D9_PS_TEX_WRAP_POINT;
    default: return D3D9_PS_TEX_LOOKUP;
    }
}

}  // namespace

// Prepares everything the shading functions need for one draw. Constants must be resolved before
// PlanClamps, and the cascade set up before the wide fields are read from it.
void D3d9PStageSetup(D3d9PStage *stage, const D3d9PShader &program, const float constants[][4],
                     const DWORD stageStates[][D3D9_STAGE_STATE_COUNT],
                     const DWORD samplerStates[][D3D9_SAMPLER_STATE_COUNT],
                     IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES]) {
    // The stage works on its own copy because PlanClamps writes flags into the code that depend on
    // this draw's constants; the shared program stays unchanged.
    D3d9PShader &copy = stage->copy;
    copy.m_code = program.m_code;  // reuses the stage's room after the first draws
    copy.m_samples = program.m_samples;
    copy.m_coords = program.m_coords;
    copy.m_readsDiffuse = program.m_readsDiffuse;
    copy.m_readsSpecular = program.m_readsSpecular;
    // This points into the stage itself, so a plain member-wise copy of a stage would still refer
    // to the copy inside the first one.
    stage->program = &copy;
    for (uint32_t r = 0; r < D3D9_PS_CONSTANTS; ++r) {
        // A def in the program wins over the constant set on the device.
        const float *k = (program.m_defined >> r & 1) ? program.m_def[r] : constants[r];
        for (int c = 0; c < 4; ++c) {
            // Constants are held to -1..1 here, so 1.5 acts as 1. A NaN becomes -1, which keeps
            // the bounds of PlanClamps finite.
            stage->constants[r][c] = ClampRange(k[c]);
            // Each component is repeated over eight lanes, so that the block form can load it as a
            // vector.
            for (int lane = 0; lane < 8; ++lane)
                stage->wideConstants[r][c][lane] = stage->constants[r][c];
        }
    }
    PlanClamps(&copy, stage->constants);
    // The cascade's sampling of stages 0..3: each stage that tex reads
    // selects its texture (so the cascade plans its lookups), the others
    // read none; the stages' own operations play no part.
    DWORD states[D3D9_CASCADE_STAGES][D3D9_STAGE_STATE_COUNT];
    for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s) {
        std::memcpy(states[s], stageStates[s], sizeof(states[s]));
        const DWORD arg = (program.m_samples >> s & 1) ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
        states[s][D3DTSS_COLOROP] = s < D3D9_PS_TEXTURES ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        states[s][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        states[s][D3DTSS_COLORARG1] = arg;
        states[s][D3DTSS_ALPHAARG1] = arg;
        states[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    IDirect3DBaseTexture9 *bound[D3D9_CASCADE_STAGES] = {};
    // Stages the program does not sample get no texture, even when the device has one bound.
    for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s)
        bound[s] = (program.m_samples >> s & 1) ? textures[s] : nullptr;
    D3d9CascadeSetup(&stage->textures, states, samplerStates, bound, 0, FALSE);
    stage->wide = stage->textures.wide.enabled;
    for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s)
        stage->wideTex[s] = WideTexKind(stage->textures.stage[s], stage->textures.wide.stage[s]);
    D3d9PStagePlan(stage);
}

// Lists the varyings that have to be interpolated. A tex stage without a texture needs no
// coordinates, while texcoord needs them with or without one.
uint32_t D3d9PStageVaryingMask(const D3d9PStage &stage) {
    const D3d9PShader &p = *stage.program;
    uint32_t mask = 0;
    if (p.m_readsDiffuse)
        mask |= D3D9_RASTER_VARY_DIFFUSE;
    if (p.m_readsSpecular)
        mask |= D3D9_RASTER_VARY_SPECULAR;
    for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s) {
        if ((p.m_coords >> s & 1) || ((p.m_samples >> s & 1) && stage.textures.stage[s].hasTexture))
            mask |= D3d9RasterVaryTex(s);
    }
    return mask;
}

// Runs the program for one pixel. The caller has sampled the textures already; entries of stages
// that no tex reads may hold anything, as they are not looked at.
void D3d9PShaderRun(const D3d9PStage &stage, const D3d9RasterVaryings &varyings, const float texture[4][4],
                    float out[4]) {
    const D3d9PShader &p = *stage.program;
    Pixel px;
    // Clears the r and t rows, which come before the v rows. The rows after them are filled just
    // below.
    std::memset(px.reg, 0, sizeof(float) * 4 * D3D9_PS_ROW_V0);
    // Varyings the program does not read are not given: v0, v1 read 0.
    for (int c = 0; c < 4; ++c) {
        px.reg[D3D9_PS_ROW_V0][c] = p.m_readsDiffuse ? Clamp01(varyings.diffuse[c]) : 0.0f;
        px.reg[D3D9_PS_ROW_V0 + 1][c] = p.m_readsSpecular ? Clamp01(varyings.specular[c]) : 0.0f;
    }
    std::memcpy(px.reg[D3D9_PS_ROW_C0], stage.constants, sizeof(stage.constants));
    const D3d9PsInstr *code = p.m_code.data();
    const size_t size = p.m_code.size();
    for (size_t i = 0; i < size; ++i) {
        const D3d9PsInstr &in = code[i];
        float *t = px.reg[in.dstRow];
        if (in.opcode == D3D9_PSO_TEX) {
            for (int c = 0; c < 4; ++c)
                t[c] = texture[in.stage][c];
            continue;
        }
        if (in.opcode == D3D9_PSO_TEXCOORD) {
            // Coordinates are held to 0..1 like a colour, so a repeat count such as 2.5 reads as
            // 1; the fourth component is set to 1.
            for (int c = 0; c < 3; ++c)
                t[c] = Clamp01(varyings.tex[in.stage][c]);
            t[3] = 1.0f;
            continue;
        }
        float result[4];
        px.Compute(in, result);
        // Both results are computed before either is stored, so the second half sees the old
        // registers. The increment in the second write then skips that half in the loop.
        if (in.pairNext) {
            float second[4];
            px.Compute(code[i + 1], second);
            px.Write(in, result);
            px.Write(code[++i], second);
        } else {
            px.Write(in, result);
        }
    }
    for (int c = 0; c < 4; ++c)
        out[c] = px.reg[D3D9_PS_ROW_R0][c];
}

// Shades two by two pixels. The textures are sampled for the quad as a whole, then the program
// runs for each covered pixel; an uncovered one gives 0.
void D3d9PShadeQuad(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]) {
    const D3d9PStage &stage = *static_cast<const D3d9PStage *>(user);
    float texture[D3D9_PS_TEXTURES][4][4];  // [stage][pixel]
    for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s)
        if (stage.program->m_samples >> s & 1)
            D3d9CascadeSampleQuad(stage.textures.stage[s], quad, texture[s]);
    for (int i = 0; i < 4; ++i) {
        if (!(quad.mask >> i & 1)) {
            argb[i] = 0;
            continue;
        }
        // Gathers this pixel's samples from the per-stage arrays. Stages that are not sampled stay
        // unset, which matches what D3d9PShaderRun reads.
        float mine[4][4];
        for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s)
            if (stage.program->m_samples >> s & 1)
                std::memcpy(mine[s], texture[s][i], sizeof(mine[s]));
        float c[4];
        D3d9PShaderRun(stage, quad.pixel[i], mine, c);
        argb[i] = D3d9CascadePackArgb(c);
    }
}

void D3d9PStageFastShade(const D3d9PStage &stage, D3d9RasterFastShade *fast) {
    // Without the wide form everything stays zero, including the block function pointers.
    std::memset(fast, 0, sizeof(*fast));
    if (!stage.wide)
        return;
    fast->block = D3d9PShadeBlock;
    if (stage.plan16)
        fast->block16 = D3d9PShadeBlock16;
    // Only the address is kept, so the stage must outlive the use of fast.
    fast->blockUser = &stage;
    fast->blockVaryings = D3d9PStageVaryingMask(stage);
    // The block form's lookups read u and v of their sets (it takes no
    // projected lookup), texcoord u, v and w: the rest is never read.
    constexpr uint32_t TEX_FLOAT = offsetof(D3d9RasterVaryings, tex) / sizeof(float);
    for (uint32_t s = 0; s < D3D9_PS_TEXTURES; ++s) {
        if (!(fast->blockVaryings & D3d9RasterVaryTex(s)))
            continue;
        // Each bit stands for one float of D3d9RasterVaryings, four to a set. For a set 1 used
        // only by tex, floats 6 and 7 counted from the start of tex are marked; with texcoord only
        // float 7 is.
        if (!(stage.program->m_coords >> s & 1))
            fast->blockUnread |= 1ull << (TEX_FLOAT + 4 * s + 2);
        fast->blockUnread |= 1ull << (TEX_FLOAT + 4 * s + 3);
    }
}
