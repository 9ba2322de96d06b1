// vs_1_1 parser, validator and interpreter of the software device.
#include "platform/d3d9/d3d9_vshader.h"

#include "platform/d3d9/d3d9.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Resolves a parsed program's registers for the interpreter.
void Compile(D3d9VShader *shader);

// Drives the parser for each arithmetic instruction: srcCount says how many source tokens follow
// the destination, slots is added to the program's running total and checked against the limit,
// and matrixRows widens the register range checked for the second source.
struct OpInfo {
    uint16_t opcode;
    uint8_t srcCount;
    uint8_t slots;
    uint8_t matrixRows;  // rows read from the second source (macros), 0 otherwise
};

// Every vs_1_1 arithmetic instruction with its source count and slot cost.
const OpInfo s_ops[] = {
    {D3D9_VSO_NOP, 0, 1, 0},  {D3D9_VSO_MOV, 1, 1, 0},   {D3D9_VSO_ADD, 2, 1, 0},
    {D3D9_VSO_SUB, 2, 1, 0},  {D3D9_VSO_MAD, 3, 1, 0},   {D3D9_VSO_MUL, 2, 1, 0},
    {D3D9_VSO_RCP, 1, 1, 0},  {D3D9_VSO_RSQ, 1, 1, 0},   {D3D9_VSO_DP3, 2, 1, 0},
    {D3D9_VSO_DP4, 2, 1, 0},  {D3D9_VSO_MIN, 2, 1, 0},   {D3D9_VSO_MAX, 2, 1, 0},
    {D3D9_VSO_SLT, 2, 1, 0},  {D3D9_VSO_SGE, 2, 1, 0},   {D3D9_VSO_EXP, 1, 10, 0},
    {D3D9_VSO_LOG, 1, 10, 0}, {D3D9_VSO_LIT, 1, 3, 0},   {D3D9_VSO_DST, 2, 1, 0},
    {D3D9_VSO_FRC, 1, 3, 0},  {D3D9_VSO_M4x4, 2, 4, 4},  {D3D9_VSO_M4x3, 2, 3, 3},
    {D3D9_VSO_M3x4, 2, 4, 4}, {D3D9_VSO_M3x3, 2, 3, 3},  {D3D9_VSO_M3x2, 2, 2, 2},
    {D3D9_VSO_EXPP, 1, 1, 0}, {D3D9_VSO_LOGP, 1, 1, 0},
};

// Returns null for an opcode outside the table, which Parse turns into a failure. Comments, dcl
// and def are absent from the table because Parse handles them before it looks here.
const OpInfo *FindOp(uint16_t opcode) {
    for (const OpInfo &op : s_ops) {
        if (op.opcode == opcode)
            return &op;
    }
    return nullptr;
}

// The register type is split in the token: bits 28-30 hold its low three bits, and bits 11-12 move
// down by eight to become bits 3-4. A token with only bit 11 set there gives type 8.
inline uint8_t RegType(DWORD token) {
    return static_cast<uint8_t>(((token >> 28) & 7) | ((token >> 8) & 0x18));
}

// Reads the token stream once, front to back, writing into out as it goes. A failure therefore
// leaves out half filled, and D3d9VShaderParseN resets it. The shader must also be reset
// beforehand, since the counts here only grow and declared flags are tested before they are set.
struct Parser {
    const DWORD *tokens;
    uint32_t count;  // tokens readable
    uint32_t pos;
    D3d9VsLimits limits;
    D3d9VShader *out;

    // Every token read goes through here, so a stream that ends before its end token fails instead
    // of reading past count. On failure neither pos nor the caller's token changes.
    bool Fetch(DWORD *token) {
        if (pos >= count)
            return false;
        *token = tokens[pos++];
        return true;
    }

    bool ParseDst(DWORD token, uint16_t opcode, D3d9VsDst *dst) {
        if (!(token & 0x80000000u))
            return false;
        // Result modifiers, shifts and relative addressing do not exist for
        // vs_1_1 destinations; bits 14-15 and 24-27 are reserved/zero.
        if (token & 0x0FF0E000u)
            return false;
        dst->type = RegType(token);
        dst->reg = static_cast<uint16_t>(token & 0x7FF);
        // Bit 0 of the mask is x and bit 3 is w. An instruction that would write no component is
        // rejected.
        dst->mask = static_cast<uint8_t>((token >> 16) & 0xF);
        if (!dst->mask)
            return false;
        switch (dst->type) {
        case D3D9_VSR_TEMP:
            if (dst->reg >= limits.temps)
                return false;
            // Keeps the highest temporary used plus one: writing r3 makes the count at least 4.
            // D3d9VShaderRunBatch clears just that many rows before each group.
            if (dst->reg + 1u > out->m_tempCount)
                out->m_tempCount = dst->reg + 1u;
            return true;
        case D3D9_VSR_ADDR:
            // Only mov writes a0, and only its x component exists.
            return opcode == D3D9_VSO_MOV && dst->reg == 0 && dst->mask == 1;
        case D3D9_VSR_RASTOUT:
            if (dst->reg > 2)
                return false;
            // The collected output bits have two uses: Parse demands the position bit at the end,
            // and the run copies colours, fog and texture coordinates to the vertex only where
            // their bit is set.
            out->m_outputs |= dst->reg == 0   ? D3D9_VSOUT_POSITION
                              : dst->reg == 1 ? D3D9_VSOUT_FOG
                                              : D3D9_VSOUT_PSIZE;
            return true;
        case D3D9_VSR_ATTROUT:
            if (dst->reg > 1)
                return false;
            out->m_outputs |= dst->reg == 0 ? D3D9_VSOUT_DIFFUSE : D3D9_VSOUT_SPECULAR;
            return true;
        case D3D9_VSR_TEXCRDOUT:
            if (dst->reg >= D3D9_VS_TEXCOORDS)
                return false;
            out->m_outputs |= D3D9_VSOUT_TEX0 << dst->reg;
            return true;
        // Inputs and constants cannot be written.
        default:
            return false;
        }
    }

    // rows: registers the source spans (matrix macros read several).
    bool ParseSrc(DWORD token, uint32_t rows, D3d9VsSrc *src) {
        if (!(token & 0x80000000u))
            return false;
        if (token & 0x0000C000u)
            return false;
        // Of the sixteen source modifiers only 0 (none) and 1 (negate) are accepted, so the value
        // can be stored directly as the negate flag.
        uint32_t modifier = (token >> 24) & 0xF;
        if (modifier > 1)
            return false;
        src->type = RegType(token);
        src->reg = static_cast<uint16_t>(token & 0x7FF);
        src->swizzle = static_cast<uint8_t>((token >> 16) & 0xFF);
        src->negate = static_cast<uint8_t>(modifier);
        src->relative = (token & 0x2000u) ? 1 : 0;
        // Only constants can be indexed through a0. The interpreter looks at the relative flag
        // just in its constant path, so it relies on this check.
        if (src->relative && src->type != D3D9_VSR_CONST)
            return false;
        switch (src->type) {
        case D3D9_VSR_TEMP:
            // The whole span must fit, not just its first register: with a limit of 12
            // temporaries, a four-row matrix may start at r8 (8 + 4 = 12) but not at r9.
            if (src->reg + rows > limits.temps)
                return false;
            // Temporaries read before any write hold zero; count them so the
            // interpreter clears them.
            if (src->reg + rows > out->m_tempCount)
                out->m_tempCount = src->reg + rows;
            return true;
        case D3D9_VSR_INPUT:
            if (src->reg + rows > D3D9_VS_INPUTS)
                return false;
            // Every row of a matrix held in inputs must be declared already, so a dcl has to come
            // before the first read of its register. The run loads declared inputs only and
            // depends on this.
            for (uint32_t r = 0; r < rows; ++r) {
                if (!out->m_inputs[src->reg + r].declared)
                    return false;
            }
            return true;
        case D3D9_VSR_CONST:
            if (src->reg + rows > limits.constants)
                return false;
            // For a relative source this counts the base register alone. The register actually
            // reached depends on a0 and is bounded at run time by Machine::Constant.
            if (src->reg + rows > out->m_constCount)
                out->m_constCount = src->reg + rows;
            if (src->relative)
                out->m_usesRelative = true;
            return true;
        // Output registers and a0 cannot be read as operands.
        default:
            return false;
        }
    }

    // Distinct registers of one type read by an instruction's sources.
    static uint32_t DistinctReads(const D3d9VsInstr &in, uint8_t type) {
        // Two sources count as one read when number and relative flag both match, whatever their
        // swizzle or sign. So c4 with c4 counts 1, while c4 with c4 indexed by a0 counts 2. A
        // matrix source counts once, by its first register.
        uint32_t count = 0;
        for (uint32_t i = 0; i < in.srcCount; ++i) {
            const D3d9VsSrc &s = in.src[i];
            if (s.type != type)
                continue;
            bool seen = false;
            for (uint32_t j = 0; j < i; ++j) {
                const D3d9VsSrc &p = in.src[j];
                if (p.type == type && p.reg == s.reg && p.relative == s.relative)
                    seen = true;
            }
            count += seen ? 0 : 1;
        }
        return count;
    }

    // A dcl carries two tokens: the usage, with its index in bits 16-19, and the input register.
    // Reserved bits must be zero, the write mask must not be empty, and a second dcl of the same
    // register fails.
    bool ParseDcl() {
        DWORD usage, dstToken;
        if (!Fetch(&usage) || !Fetch(&dstToken))
            return false;
        if (!(usage & 0x80000000u) || (usage & 0x7FF0FFE0u))
            return false;
        if (!(dstToken & 0x80000000u) || RegType(dstToken) != D3D9_VSR_INPUT)
            return false;
        if (dstToken & 0x0FF0F800u)
            return false;
        uint32_t reg = dstToken & 0x7FF;
        if (reg >= D3D9_VS_INPUTS || out->m_inputs[reg].declared || !((dstToken >> 16) & 0xF))
            return false;
        out->m_inputs[reg].declared = 1;
        out->m_inputs[reg].usage = static_cast<uint8_t>(usage & 0x1F);
        out->m_inputs[reg].usageIndex = static_cast<uint8_t>((usage >> 16) & 0xF);
        return true;
    }

    // A def carries a constant register with a full write mask and then four raw floats. It uses
    // no instruction slot and does not raise m_constCount.
    bool ParseDef() {
        DWORD dstToken;
        if (!Fetch(&dstToken))
            return false;
        if (!(dstToken & 0x80000000u) || RegType(dstToken) != D3D9_VSR_CONST ||
            (dstToken & 0x0FF0F800u) || ((dstToken >> 16) & 0xF) != 0xF)
            return false;
        uint32_t reg = dstToken & 0x7FF;
        if (reg >= limits.constants)
            return false;
        D3d9VsDef def;
        def.reg = static_cast<uint16_t>(reg);
        for (float &v : def.value) {
            DWORD raw;
            if (!Fetch(&raw))
                return false;
            // The bits are copied unchanged, since the token holds a float's pattern and not an
            // integer to convert.
            std::memcpy(&v, &raw, sizeof(v));
        }
        // m_defIndex maps a constant register to its place in m_defs, with -1 for registers
        // without a def. It grows only as far as needed: a first def of c5 makes six entries, the
        // first five -1 and the last 0.
        if (reg >= out->m_defIndex.size())
            out->m_defIndex.resize(reg + 1, -1);
        if (out->m_defIndex[reg] >= 0)
            out->m_defs[out->m_defIndex[reg]] = def;  // a later def replaces an earlier one
        else {
            out->m_defIndex[reg] = static_cast<int16_t>(out->m_defs.size());
            out->m_defs.push_back(def);
        }
        return true;
    }

    // Succeeds only when the stream opens with the vs_1_1 version token, each instruction passes
    // its checks, an end token is reached and the position has been written.
    bool Parse() {
        DWORD token;
        if (!Fetch(&token) || token != D3D9_VS_VERSION_1_1)
            return false;
        for (;;) {
            if (!Fetch(&token))
                return false;
            if (token == D3D9_VS_END_TOKEN)
                break;
            uint16_t opcode = static_cast<uint16_t>(token & 0xFFFF);
            if (opcode == D3D9_VSO_COMMENT) {
                uint32_t length = (token >> 16) & 0x7FFF;
                // pos never exceeds count, so the subtraction cannot wrap. Comparing with what
                // remains, before pos moves, keeps a long comment from carrying it past the end.
                if (length > count - pos)
                    return false;
                pos += length;
                continue;
            }
            // No co-issue, predication, controls or lengths in vs_1_1.
            if (token & 0xFFFF0000u)
                return false;
            if (opcode == D3D9_VSO_DCL) {
                if (!ParseDcl())
                    return false;
                continue;
            }
            if (opcode == D3D9_VSO_DEF) {
                if (!ParseDef())
                    return false;
                continue;
            }
            const OpInfo *op = FindOp(opcode);
            if (!op)
                return false;
            // Zeroed first, so that sources the opcode does not use hold zeros rather than
            // leftovers.
            D3d9VsInstr in;
            std::memset(&in, 0, sizeof(in));
            in.opcode = opcode;
            in.srcCount = op->srcCount;
            if (opcode != D3D9_VSO_NOP) {
                DWORD dstToken;
                if (!Fetch(&dstToken) || !ParseDst(dstToken, opcode, &in.dst))
                    return false;
                for (uint32_t i = 0; i < op->srcCount; ++i) {
                    DWORD srcToken;
                    // Only the second source of a matrix macro spans several registers; the vector
                    // in the first source is always a single one.
                    uint32_t rows = (i == 1 && op->matrixRows) ? op->matrixRows : 1;
                    if (!Fetch(&srcToken) || !ParseSrc(srcToken, rows, &in.src[i]))
                        return false;
                }
                // A matrix macro writes one component per row; its mask must
                // cover exactly those.
                if (op->matrixRows && (in.dst.mask & ~((1u << op->matrixRows) - 1)))
                    return false;
            }
            // The two read limits apply to the strict profile from D3d9VShaderLimits, and are
            // checked once all sources of the instruction are known.
            if (limits.oneConstPerInstr && DistinctReads(in, D3D9_VSR_CONST) > 1)
                return false;
            if (limits.oneInputPerInstr && DistinctReads(in, D3D9_VSR_INPUT) > 1)
                return false;
            // Macros cost more than one slot, so the limit is on slots and not on the number of
            // instructions: an m4x4 adds 4 and a nop still adds 1.
            out->m_slots += op->slots;
            if (out->m_slots > limits.slots)
                return false;
            out->m_code.push_back(in);
        }
        if (!(out->m_outputs & D3D9_VSOUT_POSITION))
            return false;  // a vertex program must write oPos
        // pos is now just past the end token, so the stored copy is the complete program, comments
        // and end token included.
        out->m_tokens.assign(tokens, tokens + pos);
        Compile(out);
        return true;
    }
};

// Puts a shader back to the empty program. The parser needs this state to start from, and a failed
// parse returns to it so that callers never see half a program.
void Reset(D3d9VShader *shader) {
    shader->m_code.clear();
    shader->m_exec.clear();
    shader->m_defs.clear();
    shader->m_defIndex.clear();
    std::memset(shader->m_inputs, 0, sizeof(shader->m_inputs));
    shader->m_outputs = 0;
    shader->m_slots = 0;
    shader->m_tempCount = 0;
    shader->m_constCount = 0;
    shader->m_usesRelative = false;
    shader->m_tokens.clear();
}

// Interpreter ----------------------------------------------------------------

const float s_zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Layout of the interpreter's register file: temporaries from row 0, inputs from 32, outputs from
// 48. Two colour rows start at 51 and texture coordinates at 53. A temporary numbered 32 or higher
// would land on an input row.
constexpr uint16_t ROW_INPUT = 32;
constexpr uint16_t ROW_POS = 48;
constexpr uint16_t ROW_FOG = 49;
constexpr uint16_t ROW_PTS = 50;
constexpr uint16_t ROW_COLOR = 51;
constexpr uint16_t ROW_TEX = 53;

// Adds the register number to the first row of its type, so specular (colour output 1) is row 52.
// Position, fog and point size are raster outputs 0, 1 and 2, which works only while their three
// rows stay consecutive in that order.
uint16_t FileRow(uint8_t type, uint16_t reg) {
    switch (type) {
    case D3D9_VSR_TEMP:
        return reg;
    case D3D9_VSR_INPUT:
        return static_cast<uint16_t>(ROW_INPUT + reg);
    case D3D9_VSR_RASTOUT:
        return static_cast<uint16_t>(ROW_POS + reg);
    case D3D9_VSR_ATTROUT:
        return static_cast<uint16_t>(ROW_COLOR + reg);
    case D3D9_VSR_TEXCRDOUT:
        return static_cast<uint16_t>(ROW_TEX + reg);
    default:
        return reg;  // constants keep their register number
    }
}

// Turns the validated instructions into the form Exec runs, doing the register mapping and swizzle
// decoding once per program rather than once per group. It checks nothing itself, so it must
// follow a successful parse.
void Compile(D3d9VShader *shader) {
    shader->m_exec.clear();
    shader->m_exec.reserve(shader->m_code.size());
    for (const D3d9VsInstr &in : shader->m_code) {
        // A nop has already been charged its slot, and dropping it here means Exec can count on
        // every instruction having a first source.
        if (in.opcode == D3D9_VSO_NOP)
            continue;
        D3d9VsExec e;
        std::memset(&e, 0, sizeof(e));
        e.opcode = in.opcode;
        e.mask = in.dst.mask;
        // Writes to a0 go to Machine::a0 and not to the register file, so the dstRow set next is
        // not used for them.
        e.toAddress = in.dst.type == D3D9_VSR_ADDR;
        e.dstRow = FileRow(in.dst.type, in.dst.reg);
        for (uint32_t i = 0; i < in.srcCount; ++i) {
            const D3d9VsSrc &s = in.src[i];
            D3d9VsExecSrc &x = e.src[i];
            x.row = FileRow(s.type, s.reg);
            x.isConst = s.type == D3D9_VSR_CONST;
            x.relative = s.relative;
            // Two bits per component, x lowest: 0xE4 unpacks to 0, 1, 2, 3 (unchanged order), and
            // 0x00 puts x in all four.
            for (uint32_t c = 0; c < 4; ++c)
                x.swizzle[c] = static_cast<uint8_t>((s.swizzle >> (2 * c)) & 3);
            x.sign = s.negate ? -1.0f : 1.0f;
        }
        shader->m_exec.push_back(e);
    }
}

// The interpreter runs each instruction for a group of vertices at once,
// one lane per vertex, each component of a register a vector over the lanes:
// the dispatch is paid once per group and the arithmetic runs four lanes per
// SIMD operation. Every lane computes exactly what a lone vertex would
// (the same IEEE operations in the same order, no contraction).
constexpr uint32_t LANES = 16;
// LANES must stay a multiple of four, or the last lanes would have no vector to live in.
constexpr uint32_t QUADS = LANES / 4;

typedef float V4 __attribute__((vector_size(16)));
// Comparing two V4 gives this type, with all bits set in lanes where the comparison holds and zero
// elsewhere.
typedef int32_t I4 __attribute__((vector_size(16)));

// One register for the whole group, stored component first: lane 6 of y is c[1][1][2], the third
// float of the second vector.
struct Lanes {
    V4 c[4][QUADS];
    float Get(uint32_t comp, uint32_t lane) const { return c[comp][lane / 4][lane % 4]; }
    void Set(uint32_t comp, uint32_t lane, float v) { c[comp][lane / 4][lane % 4] = v; }
};

// A source operand: per component, the lanes to read (a register row in
// place, or the scratch).
struct Operand {
    // These point either into the register file or at this operand's own scratch. A copied operand
    // would still point at the scratch of the first, which is why copying is deleted.
    const V4 *c[4];
    Lanes scratch;
    float Get(uint32_t comp, uint32_t lane) const { return c[comp][lane / 4][lane % 4]; }
    Operand() = default;
    Operand(const Operand &) = delete;
};

inline V4 Splat(float v) {
    return V4{v, v, v, v};
}

// Picks lane by lane. A comparison with a NaN is false, so such lanes take the second value.
inline V4 Select(I4 mask, V4 yes, V4 no) {
    return mask ? yes : no;
}

// Rounds toward zero, keeping sign, exponent and the upper 15 mantissa bits. The partial-precision
// results of expp and logp pass through here.
float Truncate(float f) {
    // Partial precision: the low 8 mantissa bits cleared.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits &= 0xFFFFFF00u;
    std::memcpy(&f, &bits, 4);
    return f;
}

float Rcp(float x) {
    if (x == 1.0f)
        return 1.0f;
    return x == 0.0f ? INFINITY : 1.0f / x;  // either zero gives +infinity
}

// The sign is dropped before the root, so -4 gives 0.5 and not a NaN, and either zero gives
// +infinity.
float Rsq(float x) {
    float a = std::fabs(x);
    if (a == 1.0f)
        return 1.0f;
    return a == 0.0f ? INFINITY : 1.0f / std::sqrt(a);
}

// Flooring differs from a plain cast below zero: -0.5 addresses -1, not 0. INT32_MIN marks an
// unusable value; added to any register number it stays negative, and Machine::Constant answers
// zeros for it.
int32_t AddressFromFloat(float v) {
    // vs_1_1 converts by flooring; values out of the int range (and NaN)
    // address nothing.
    float f = std::floor(v);
    return (f >= -2147483648.0f && f < 2147483648.0f) ? static_cast<int32_t>(f) : INT32_MIN;
}

// Working state for one group of vertices. Nothing is initialised here: D3d9VShaderRunBatch fills
// inputs, temporaries, outputs and a0 before each group. The shader and the constants are borrowed
// and must outlive the run.
struct Machine {
    const D3d9VShader *shader;
    const float (*constants)[4];
    uint32_t constantCount;
    Lanes regs[D3D9_VS_FILE_ROWS];
    int32_t a0[LANES];

    // A def wins over the caller's constant of the same number, even beyond constantCount: with 4
    // constants passed and a def for c10, c10 still reads the def. Negative numbers and registers
    // that neither source covers read as zeros.
    const float *Constant(int64_t index) const {
        if (index < 0)
            return s_zero;
        if (static_cast<uint64_t>(index) < shader->m_defIndex.size()) {
            int16_t def = shader->m_defIndex[index];
            if (def >= 0)
                return shader->m_defs[def].value;
        }
        if (static_cast<uint64_t>(index) >= constantCount)
            return s_zero;
        return constants[index];
    }

    // Reads source s, row added to its register (matrix macros), swizzled
    // and negated (multiplying by -1 flips the sign of zeros and NaNs too).
    // A plain register is read in place; anything else goes through the
    // operand's scratch.
    void Read(const D3d9VsExecSrc &s, uint32_t row, Operand &out) const {
        if (!s.isConst) {
            const Lanes &r = regs[s.row + row];
            // Without negation only pointers are set, and the swizzle is just the choice of which
            // component each one points to. The pointers see later changes to the register, so an
            // instruction must not write before it has finished reading.
            if (s.sign == 1.0f) {
                for (uint32_t c = 0; c < 4; ++c)
                    out.c[c] = r.c[s.swizzle[c]];
                return;
            }
            const V4 sign = Splat(s.sign);
            for (uint32_t c = 0; c < 4; ++c) {
                for (uint32_t q = 0; q < QUADS; ++q)
                    out.scratch.c[c][q] = r.c[s.swizzle[c]][q] * sign;
            }
        } else if (!s.relative) {
            // The register is the same for every vertex, so one lookup serves all lanes.
            const float *k = Constant(static_cast<int64_t>(s.row) + row);
            for (uint32_t c = 0; c < 4; ++c) {
                V4 v = Splat(k[s.swizzle[c]] * s.sign);
                for (uint32_t q = 0; q < QUADS; ++q)
                    out.scratch.c[c][q] = v;
            }
        } else {
            // Each vertex has its own a0, so the lookup is repeated per lane: base c10 in matrix
            // row 2 with a0 = 3 reads c15. The sum is made in 64 bits, so the INT32_MIN marker
            // cannot overflow.
            for (uint32_t l = 0; l < LANES; ++l) {
                const float *k = Constant(static_cast<int64_t>(s.row) + row + a0[l]);
                for (uint32_t c = 0; c < 4; ++c)
                    out.scratch.Set(c, l, k[s.swizzle[c]] * s.sign);
            }
        }
        for (uint32_t c = 0; c < 4; ++c)
            out.c[c] = out.scratch.c[c];
    }

    // Stores a finished result. Components outside the mask keep their earlier value, which is how
    // partly written outputs retain their defaults. For a0 only x counts, as the parser allows no
    // other mask.
    void Write(const D3d9VsExec &e, const Lanes &v) {
        if (e.toAddress) {
            for (uint32_t l = 0; l < LANES; ++l)
                a0[l] = AddressFromFloat(v.Get(0, l));
            return;
        }
        Lanes &r = regs[e.dstRow];
        for (uint32_t c = 0; c < 4; ++c) {
            if (e.mask & (1u << c)) {
                for (uint32_t q = 0; q < QUADS; ++q)
                    r.c[c][q] = v.c[c][q];
            }
        }
    }

    // The products are summed from left to right. Regrouping them could change the rounding and so
    // the last bits of a position.
    static V4 Dot3(const Operand &a, const Operand &b, uint32_t q) {
        return a.c[0][q] * b.c[0][q] + a.c[1][q] * b.c[1][q] + a.c[2][q] * b.c[2][q];
    }
    static V4 Dot4(const Operand &a, const Operand &b, uint32_t q) {
        return a.c[0][q] * b.c[0][q] + a.c[1][q] * b.c[1][q] + a.c[2][q] * b.c[2][q] +
               a.c[3][q] * b.c[3][q];
    }

    // Matrix macros: component i is the dot product of the first source with
    // row i of the matrix that starts at the second.
    void Matrix(const D3d9VsExec &e, uint32_t rows, bool four) {
        // Results gather in r and are stored once at the end, so a destination that is also the
        // vector or a matrix row does not disturb the rows still to be read.
        Operand a, b;
        Lanes r;
        Read(e.src[0], 0, a);
        // Components beyond the row count stay zero, so r is fully defined for Write. The parser's
        // mask check keeps them from reaching the register.
        for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t q = 0; q < QUADS; ++q)
                r.c[i][q] = Splat(0.0f);
        }
        for (uint32_t i = 0; i < rows; ++i) {
            Read(e.src[1], i, b);
            for (uint32_t q = 0; q < QUADS; ++q)
                r.c[i][q] = four ? Dot4(a, b, q) : Dot3(a, b, q);
        }
        Write(e, r);
    }

    template <typename F>
    static void EachComponent(Lanes &r, F f) {
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t q = 0; q < QUADS; ++q)
                r.c[c][q] = f(c, q);
        }
    }

    // A result replicated to all four components.
    template <typename F>
    static void Replicate(Lanes &r, F f) {
        // The function runs once for each vector of lanes, and y, z and w are copies of x.
        for (uint32_t q = 0; q < QUADS; ++q)
            r.c[0][q] = f(q);
        for (uint32_t c = 1; c < 4; ++c) {
            for (uint32_t q = 0; q < QUADS; ++q)
                r.c[c][q] = r.c[0][q];
        }
    }

    // A scalar function of each lane's w, replicated.
    template <typename F>
    static void ReplicateScalar(Lanes &r, const Operand &a, F f) {
        // Runs lane by lane because the functions passed take a single float. The w read here is
        // the one after swizzling, so a source written as .x supplies x.
        for (uint32_t l = 0; l < LANES; ++l)
            r.Set(0, l, f(a.Get(3, l)));
        for (uint32_t c = 1; c < 4; ++c) {
            for (uint32_t q = 0; q < QUADS; ++q)
                r.c[c][q] = r.c[0][q];
        }
    }

    // Computes into the local r and stores it through Write at the end, so an instruction may use
    // one register as both source and destination. Matrix macros return early because they read
    // their second source row by row.
    void Exec(const D3d9VsExec &e) {
        Operand a, b, c;
        Lanes r;
        switch (e.opcode) {
        case D3D9_VSO_M4x4:
            return Matrix(e, 4, true);
        case D3D9_VSO_M4x3:
            return Matrix(e, 3, true);
        case D3D9_VSO_M3x4:
            return Matrix(e, 4, false);
        case D3D9_VSO_M3x3:
            return Matrix(e, 3, false);
        case D3D9_VSO_M3x2:
            return Matrix(e, 2, false);
        default:
            break;
        }
        Read(e.src[0], 0, a);
        const V4 one = Splat(1.0f), zero = Splat(0.0f);
        switch (e.opcode) {
        case D3D9_VSO_MOV:
            EachComponent(r, [&](uint32_t k, uint32_t q) { return a.c[k][q]; });
            break;
        case D3D9_VSO_ADD:
            Read(e.src[1], 0, b);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return a.c[k][q] + b.c[k][q]; });
            break;
        case D3D9_VSO_SUB:
            Read(e.src[1], 0, b);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return a.c[k][q] - b.c[k][q]; });
            break;
        case D3D9_VSO_MAD:
            Read(e.src[1], 0, b);
            Read(e.src[2], 0, c);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return a.c[k][q] * b.c[k][q] + c.c[k][q]; });
            break;
        case D3D9_VSO_MUL:
            Read(e.src[1], 0, b);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return a.c[k][q] * b.c[k][q]; });
            break;
        case D3D9_VSO_RCP:
            // w after swizzling: the replicated component.
            ReplicateScalar(r, a, Rcp);
            break;
        case D3D9_VSO_RSQ:
            ReplicateScalar(r, a, Rsq);
            break;
        case D3D9_VSO_DP3:
            Read(e.src[1], 0, b);
            Replicate(r, [&](uint32_t q) { return Dot3(a, b, q); });
            break;
        case D3D9_VSO_DP4:
            Read(e.src[1], 0, b);
            Replicate(r, [&](uint32_t q) { return Dot4(a, b, q); });
            break;
        case D3D9_VSO_MIN:
            Read(e.src[1], 0, b);
            // Where either operand is a NaN the comparison fails and the second operand is the
            // result.
            EachComponent(r, [&](uint32_t k, uint32_t q) {
                return Select(a.c[k][q] < b.c[k][q], a.c[k][q], b.c[k][q]);
            });
            break;
        case D3D9_VSO_MAX:
            Read(e.src[1], 0, b);
            // Equal operands give the first, which matters for +0 against -0. A NaN on either side
            // gives the second, as in min.
            EachComponent(r, [&](uint32_t k, uint32_t q) {
                return Select(a.c[k][q] >= b.c[k][q], a.c[k][q], b.c[k][q]);
            });
            break;
        case D3D9_VSO_SLT:
            Read(e.src[1], 0, b);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return Select(a.c[k][q] < b.c[k][q], one, zero); });
            break;
        case D3D9_VSO_SGE:
            Read(e.src[1], 0, b);
            EachComponent(r, [&](uint32_t k, uint32_t q) { return Select(a.c[k][q] >= b.c[k][q], one, zero); });
            break;
        case D3D9_VSO_EXP:
            ReplicateScalar(r, a, [](float w) { return std::exp2(w); });
            break;
        case D3D9_VSO_LOG:
            // The logarithm is taken of the magnitude, so -8 gives 3. Zero gives the lowest finite
            // float instead of -infinity.
            ReplicateScalar(r, a, [](float w) {
                float v = std::fabs(w);
                return v == 0.0f ? -FLT_MAX : std::log2(v);
            });
            break;
        case D3D9_VSO_EXPP:
            // For w = 2.5 the result is x = 4 (two to the floor), y = 0.5 (the fraction), z about
            // 5.657 and w = 1. A negative w = -1.25 floors to -2, giving x = 0.25 and y = 0.75.
            for (uint32_t l = 0; l < LANES; ++l) {
                float w = a.Get(3, l);
                float f = std::floor(w);
                r.Set(0, l, std::exp2(f));
                r.Set(1, l, w - f);
                r.Set(2, l, Truncate(std::exp2(w)));  // partial precision
                r.Set(3, l, 1.0f);
            }
            break;
        case D3D9_VSO_LOGP:
            // Exponent, mantissa in [1, 2) and a partial-precision log2.
            for (uint32_t l = 0; l < LANES; ++l) {
                float v = std::fabs(a.Get(3, l));
                // Zero, infinity and NaN have no usable exponent and mantissa, so they get fixed
                // results: x and z are -FLT_MAX for zero and the value itself otherwise, and y is
                // 1.
                if (v == 0.0f || !std::isfinite(v)) {
                    float edge = v == 0.0f ? -FLT_MAX : v;
                    r.Set(0, l, edge);
                    r.Set(1, l, 1.0f);
                    r.Set(2, l, edge);
                } else {
                    uint32_t bits;
                    std::memcpy(&bits, &v, 4);
                    // The sign bit is already clear, so the shift leaves just the biased exponent.
                    // For 10 = 1.25 * 8 the field is 130, giving x = 3; the mantissa bits under
                    // the exponent of 1.0 give y = 1.25.
                    r.Set(0, l, float(int32_t(bits >> 23) - 127));
                    uint32_t mantissaBits = (bits & 0x7FFFFFu) | 0x3F800000u;
                    float mantissa;
                    std::memcpy(&mantissa, &mantissaBits, 4);
                    r.Set(1, l, mantissa);
                    r.Set(2, l, Truncate(std::log2(v)));
                }
                r.Set(3, l, 1.0f);
            }
            break;
        case D3D9_VSO_LIT:
            // a.x = N.L, a.y = N.H, a.w = power.
            for (uint32_t l = 0; l < LANES; ++l) {
                const float maxPower = 127.9961f;
                float w = a.Get(3, l);
                // The power is held within the limit on both sides. A NaN fails both comparisons
                // and passes through.
                float power = w < -maxPower ? -maxPower : w > maxPower ? maxPower : w;
                float x = a.Get(0, l), y = a.Get(1, l);
                r.Set(0, l, 1.0f);
                r.Set(1, l, x > 0.0f ? x : 0.0f);
                // The specular term needs both dot products positive, so pow never sees a zero or
                // negative base. With x = 0.5, y = 0.5 and power 2 the result is (1, 0.5, 0.25,
                // 1).
                r.Set(2, l, (x > 0.0f && y > 0.0f) ? std::pow(y, power) : 0.0f);
                r.Set(3, l, 1.0f);
            }
            break;
        case D3D9_VSO_DST:
            Read(e.src[1], 0, b);
            // Builds a distance vector when the first source holds d*d in y and z and the second
            // holds 1/d in y and w. For d = 2 that gives (1, 4 * 0.5, 4, 0.5) = (1, 2, 4, 0.5).
            for (uint32_t q = 0; q < QUADS; ++q) {
                r.c[0][q] = one;
                r.c[1][q] = a.c[1][q] * b.c[1][q];
                r.c[2][q] = a.c[2][q];
                r.c[3][q] = b.c[3][q];
            }
            break;
        case D3D9_VSO_FRC:
            // Measured from the floor, so the result is not negative for negative input: -0.25
            // gives 0.75.
            for (uint32_t k = 0; k < 4; ++k) {
                for (uint32_t l = 0; l < LANES; ++l)
                    r.Set(k, l, a.Get(k, l) - std::floor(a.Get(k, l)));
            }
            break;
        // Returns before Write, because r was never filled.
        default:
            return;
        }
        Write(e, r);
    }
};

}  // namespace

// The strict profile also turns on the rules of one constant and one input register per
// instruction; the lenient one leaves both off.
D3d9VsLimits D3d9VShaderLimits(bool strict) {
    if (strict)
        return {D3D9_VS_STRICT_CONSTANTS, D3D9_VS_STRICT_TEMPS, D3D9_VS_STRICT_SLOTS, true, true};
    return {D3D9_VS_LENIENT_CONSTANTS, D3D9_VS_LENIENT_TEMPS, D3D9_VS_LENIENT_SLOTS, false, false};
}

// For callers that do not know the length. Reading stops at the end token, at the first invalid
// token or after D3D9_VS_MAX_TOKENS, so tokens must be readable up to whichever comes first.
HRESULT D3d9VShaderParseEx(const DWORD *tokens, const D3d9VsLimits &limits, D3d9VShader *out) {
    return D3d9VShaderParseN(tokens, D3D9_VS_MAX_TOKENS, limits, out);
}

HRESULT D3d9VShaderParseN(const DWORD *tokens, uint32_t tokenCount, const D3d9VsLimits &limits,
                          D3d9VShader *out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    // Done before tokens is checked, so a null program also leaves an empty shader behind and not
    // the previous one.
    Reset(out);
    if (!tokens)
        return D3DERR_INVALIDCALL;
    // The caller's limits may tighten the lenient profile but not widen it. Temporary numbers
    // become rows of the register file directly, so the bound on temps also keeps them inside it.
    D3d9VsLimits bounded = limits;
    if (bounded.temps > D3D9_VS_LENIENT_TEMPS)
        bounded.temps = D3D9_VS_LENIENT_TEMPS;
    if (bounded.constants > D3D9_VS_LENIENT_CONSTANTS)
        bounded.constants = D3D9_VS_LENIENT_CONSTANTS;
    Parser parser{tokens, tokenCount < D3D9_VS_MAX_TOKENS ? tokenCount : D3D9_VS_MAX_TOKENS, 0,
                  bounded, out};
    if (!parser.Parse()) {
        Reset(out);
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT D3d9VShaderParse(const DWORD *tokens, bool strict, D3d9VShader *out) {
    return D3d9VShaderParseEx(tokens, D3d9VShaderLimits(strict), out);
}

// The length counts the version and end tokens. Null, or a program that fails under the lenient
// limits, gives 0.
uint32_t D3d9VShaderTokenCount(const DWORD *tokens) {
    if (!tokens)
        return 0;
    // Walk instruction by instruction so a raw float inside def that
    // happens to equal the end token is not taken for it.
    D3d9VShader scratch;
    Reset(&scratch);
    Parser parser{tokens, D3D9_VS_MAX_TOKENS, 0, D3d9VShaderLimits(false), &scratch};
    if (!parser.Parse())
        return 0;
    return parser.pos;
}

// Colours start white, fog at 1 and texture coordinates at (0, 0, 0, 1); everything else, the
// position included, is zero.
void D3d9VsOutputInit(D3d9VsOutput *out) {
    std::memset(out, 0, sizeof(*out));
    for (int i = 0; i < 4; ++i) {
        out->v.diffuse[i] = 1.0f;
        out->v.specular[i] = 1.0f;
    }
    for (uint32_t t = 0; t < D3D9_VS_TEXCOORDS; ++t)
        out->v.tex[t][3] = 1.0f;
    out->v.fog = 1.0f;
}

// A batch of one: the lone vertex fills all lanes of a group, so it costs as much as sixteen.
// Callers with many vertices do better with D3d9VShaderRunBatch.
void D3d9VShaderRun(const D3d9VShader &shader, const float constants[][4], uint32_t constantCount,
                    const float inputs[D3D9_VS_INPUTS][4], D3d9VsOutput *out) {
    D3d9VShaderRunBatch(shader, constants, constantCount,
                        reinterpret_cast<const float(*)[D3D9_VS_INPUTS][4]>(inputs), 1, out);
}

void D3d9VShaderRunBatch(const D3d9VShader &shader, const float constants[][4],
                         uint32_t constantCount, const float (*inputs)[D3D9_VS_INPUTS][4],
                         uint32_t count, D3d9VsOutput *out) {
    // Output registers start at their defaults so that components the program
    // leaves alone keep them.
    D3d9VsOutput defaults;
    D3d9VsOutputInit(&defaults);
    // Indexed by file row less ROW_POS, so that the loop below can load every output row in the
    // same way.
    float outputDefaults[D3D9_VS_FILE_ROWS - ROW_POS][4];
    std::memcpy(outputDefaults[ROW_POS - ROW_POS], defaults.pos, sizeof(defaults.pos));
    for (int c = 0; c < 4; ++c) {
        outputDefaults[ROW_FOG - ROW_POS][c] = defaults.v.fog;
        outputDefaults[ROW_PTS - ROW_POS][c] = 1.0f;
    }
    std::memcpy(outputDefaults[ROW_COLOR - ROW_POS], defaults.v.diffuse, sizeof(defaults.v.diffuse));
    // Specular is colour output 1, the row right after diffuse.
    std::memcpy(outputDefaults[ROW_COLOR + 1 - ROW_POS], defaults.v.specular,
                sizeof(defaults.v.specular));
    std::memcpy(outputDefaults[ROW_TEX - ROW_POS], defaults.v.tex, sizeof(defaults.v.tex));

    // Inputs the program declares (the only ones it can read).
    uint32_t declared[D3D9_VS_INPUTS];
    uint32_t declaredCount = 0;
    for (uint32_t r = 0; r < D3D9_VS_INPUTS; ++r) {
        if (shader.m_inputs[r].declared)
            declared[declaredCount++] = r;
    }

    Machine machine;  // about 16 KB of registers, on the stack
    Machine *m = &machine;
    m->shader = &shader;
    m->constants = constants;
    // Without a constant array the count becomes 0, so Machine::Constant never touches the null
    // pointer and registers without a def read zeros.
    m->constantCount = constants ? constantCount : 0;
    const D3d9VsExec *code = shader.m_exec.data();
    const size_t codeSize = shader.m_exec.size();
    for (uint32_t first = 0; first < count; first += LANES) {
        // With 20 vertices the second group starts at 16 and has n = 4. A count of 0 never enters
        // the loop.
        uint32_t n = count - first < LANES ? count - first : LANES;
        // Cleared for each group, so a temporary read before it is written gives zero and not a
        // value from the previous group.
        for (uint32_t r = 0; r < shader.m_tempCount; ++r)
            std::memset(&m->regs[r], 0, sizeof(m->regs[r]));
        // Lanes past the last vertex repeat it, so they compute ordinary values.
        for (uint32_t l = 0; l < LANES; ++l) {
            // With n = 4, lanes 4 to 15 all read vertex 3 of the group, which also keeps the index
            // inside the input array.
            const float(*vertex)[4] = inputs[first + (l < n ? l : n - 1)];
            for (uint32_t d = 0; d < declaredCount; ++d) {
                uint32_t r = declared[d];
                for (uint32_t c = 0; c < 4; ++c)
                    m->regs[ROW_INPUT + r].Set(c, l, vertex[r][c]);
            }
            m->a0[l] = 0;
        }
        // Reloaded for each group because Write leaves unmasked components alone. A program that
        // writes only xy of a texture coordinate thus ends with z = 0 and w = 1.
        for (uint32_t row = ROW_POS; row < D3D9_VS_FILE_ROWS; ++row) {
            for (uint32_t c = 0; c < 4; ++c) {
                V4 v = Splat(outputDefaults[row - ROW_POS][c]);
                for (uint32_t q = 0; q < QUADS; ++q)
                    m->regs[row].c[c][q] = v;
            }
        }
        for (size_t k = 0; k < codeSize; ++k)
            m->Exec(code[k]);
        const uint32_t written = shader.m_outputs;
        // Only the n real vertices are stored; the results of the repeated lanes are dropped, so
        // out needs room for count entries and no more.
        for (uint32_t l = 0; l < n; ++l) {
            D3d9VsOutput &o = out[first + l];
            std::memcpy(&o, &defaults, sizeof(o));
            // Copied without testing its bit, since the parser accepts no program that leaves the
            // position unwritten.
            for (uint32_t c = 0; c < 4; ++c)
                o.pos[c] = m->regs[ROW_POS].Get(c, l);
            if (written & D3D9_VSOUT_DIFFUSE) {
                for (uint32_t c = 0; c < 4; ++c)
                    o.v.diffuse[c] = m->regs[ROW_COLOR].Get(c, l);
            }
            if (written & D3D9_VSOUT_SPECULAR) {
                for (uint32_t c = 0; c < 4; ++c)
                    o.v.specular[c] = m->regs[ROW_COLOR + 1].Get(c, l);
            }
            for (uint32_t t = 0; t < D3D9_VS_TEXCOORDS; ++t) {
                if (written & (D3D9_VSOUT_TEX0 << t)) {
                    for (uint32_t c = 0; c < 4; ++c)
                        o.v.tex[t][c] = m->regs[ROW_TEX + t].Get(c, l);
                }
            }
            // Fog is a single value, taken from the x component of its register.
            if (written & D3D9_VSOUT_FOG)
                o.v.fog = m->regs[ROW_FOG].Get(0, l);
        }
    }
}
