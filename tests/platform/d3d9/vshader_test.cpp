/*
 * Assembles small vertex shader programs as token streams, has the parser accept or refuse them,
 * and runs the accepted ones on known inputs and constants. Program builds a stream,
 * D3d9VShaderParse turns it into a D3d9VShader, and Runner holds that shader with its constants
 * and inputs and returns one output vertex. Parsing has to succeed before a shader is run. Most
 * programs copy their result to oT0, where ExpectVec compares it exactly, and they also write
 * oPos, since a program without it is refused. The later tests cover the strict and lenient
 * limits, malformed streams and random ones.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

#include "platform/d3d9/d3d9_vshader.h"

namespace {

// The parser's failure code. The random test allows no result but this one and 0, which means
// success.
constexpr HRESULT INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

// A small assembler for the tests: token builders of the shader-model-1
// layout, written independently of the parser.
DWORD RegBits(uint32_t type, uint32_t reg) {
    // Bit 31 marks a parameter token. The five-bit register type is split: its low three bits go
    // to bits 28-30 and its upper two to bits 11-12. Type 4 gives 0xC0000000, the top of oPos. The
    // register number sits below bit 11, so numbers above 2047 would spill into the type.
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg;
}
DWORD Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    // The write mask takes bits 16-19 with x lowest: 0x1 is x, 0x8 is w, 0x5 is x and z.
    return RegBits(type, reg) | (mask << 16);
}
DWORD Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4, bool neg = false,
          bool rel = false) {
    // The swizzle holds two bits per component from bit 16, x lowest, so 0xE4 (binary 11 10 01 00)
    // leaves the order unchanged. Bit 24 negates the source and bit 13 adds a0.x to the register
    // number.
    return RegBits(type, reg) | (swizzle << 16) | (neg ? 0x01000000u : 0u) | (rel ? 0x2000u : 0u);
}
DWORD R(uint32_t n, uint32_t mask = 0xF) { return Dst(D3D9_VSR_TEMP, n, mask); }
DWORD SR(uint32_t n, uint32_t swizzle = 0xE4, bool neg = false) {
    return Src(D3D9_VSR_TEMP, n, swizzle, neg);
}
DWORD SV(uint32_t n) { return Src(D3D9_VSR_INPUT, n); }
DWORD SC(uint32_t n, uint32_t swizzle = 0xE4, bool neg = false) {
    return Src(D3D9_VSR_CONST, n, swizzle, neg);
}
// Replicate swizzles.
constexpr uint32_t XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF;
// Written as a literal rather than through Dst, so the layout test can hold the builder against a
// value it did not produce.
const DWORD OPOS = 0xC00F0000u;  // oPos, xyzw
const DWORD OT0 = 0xE00F0000u;   // oT0, xyzw

uint32_t FloatBits(float f) {
    uint32_t u;
    // Copies the bits, because def carries its four values as raw float patterns, not as converted
    // integers.
    std::memcpy(&u, &f, 4);
    return u;
}

// The stream starts with the version token and grows with each call. The builders return the
// program itself, so calls can be chained, and the test code can also push raw tokens into t.
struct Program {
    std::vector<DWORD> t{D3D9_VS_VERSION_1_1};
    Program &Dcl(uint32_t usage, uint32_t index, uint32_t reg) {
        // The usage sits in the low bits and its index from bit 16, followed by the input register
        // as a destination with a full mask.
        t.insert(t.end(), {D3D9_VSO_DCL, 0x80000000u | usage | (index << 16),
                           Dst(D3D9_VSR_INPUT, reg)});
        return *this;
    }
    Program &Def(uint32_t reg, float a, float b, float c, float d) {
        t.insert(t.end(), {D3D9_VSO_DEF, Dst(D3D9_VSR_CONST, reg), FloatBits(a), FloatBits(b),
                           FloatBits(c), FloatBits(d)});
        return *this;
    }
    Program &Op(uint16_t opcode, std::initializer_list<DWORD> params) {
        // The opcode token carries no parameter count, so a wrong number of params would make the
        // parser read the following tokens out of step.
        t.push_back(opcode);
        t.insert(t.end(), params);
        return *this;
    }
    std::vector<DWORD> End() {
        // Works on a copy, so End can be called repeatedly and the program can still be extended
        // afterwards.
        std::vector<DWORD> r = t;
        r.push_back(D3D9_VS_END_TOKEN);
        return r;
    }
};

// Partial precision of logp and expp: the low 8 mantissa bits cleared.
float Trunc8(float f) {
    // Keeps the sign, the exponent and the upper 15 mantissa bits.
    uint32_t u = FloatBits(f) & 0xFFFFFF00u;
    std::memcpy(&f, &u, 4);
    return f;
}

// Holds four floats and nothing else, since Runner passes an array of these as float[4] rows.
// Another field would shift every constant after the first.
struct Vec {
    float v[4];
};

// Constants and inputs start at zero and persist between runs, so a test can change one value and
// run the same shader again.
struct Runner {
    D3d9VShader shader;
    std::vector<Vec> constants = std::vector<Vec>(96, Vec{{0, 0, 0, 0}});
    float inputs[D3D9_VS_INPUTS][4] = {};

    D3d9VsOutput Run() {
        D3d9VsOutput out;
        // Passes the size of the constant file along with the rows. A relative read outside that
        // size must give zero rather than touch memory past the vector.
        D3d9VShaderRun(shader, reinterpret_cast<const float(*)[4]>(constants.data()),
                       static_cast<uint32_t>(constants.size()), inputs, &out);
        return out;
    }
};

// Compares exactly, without tolerance, as many components as the list has. An expected NaN needs
// its own branch because NaN equals nothing, itself included.
void ExpectVec(const float *got, std::initializer_list<float> want, const char *what) {
    int i = 0;
    for (float w : want) {
        if (std::isnan(w))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]";
        else
            EXPECT_EQ(got[i], w) << what << " [" << i << "]";
        ++i;
    }
}

TEST(VShader, TokenLayoutMatchesWorkedValues) {
    // Values of the published layout: oPos, c0, v0 as dcl target, r0, a0.x,
    // oD0, oT0, and the dcl usage token of a texture coordinate set 1.
    EXPECT_EQ(OPOS, Dst(D3D9_VSR_RASTOUT, 0));
    // Type 2 puts 0x20000000 beside bit 31 for 0xA0000000, and the identity swizzle 0xE4 at bit 16
    // completes 0xA0E40000.
    EXPECT_EQ(0xA0E40000u, SC(0));
    EXPECT_EQ(0x900F0000u, Dst(D3D9_VSR_INPUT, 0));
    EXPECT_EQ(0x800F0000u, R(0));
    EXPECT_EQ(0xB0010000u, Dst(D3D9_VSR_ADDR, 0, 1));
    EXPECT_EQ(0xD00F0000u, Dst(D3D9_VSR_ATTROUT, 0));
    EXPECT_EQ(OT0, Dst(D3D9_VSR_TEXCRDOUT, 0));
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_TEXCOORD, 1, 8);
    p.Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {OT0, SV(8)});
    D3d9VShader s;
    ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &s));
    EXPECT_EQ(D3D9_VS_USAGE_TEXCOORD, s.m_inputs[8].usage);
    EXPECT_EQ(1, s.m_inputs[8].usageIndex);
    EXPECT_TRUE(s.m_inputs[0].declared);
    EXPECT_FALSE(s.m_inputs[1].declared);
    EXPECT_EQ(D3D9_VSOUT_POSITION | D3D9_VSOUT_TEX0, s.m_outputs);
    // The two movs count as instruction slots and the two dcls do not, though the kept token
    // stream does include them: 1 version + 6 + 6 + 1 end = 14 tokens.
    EXPECT_EQ(2u, s.m_slots);
    EXPECT_EQ(p.End().size(), s.m_tokens.size());
    EXPECT_EQ(p.End().size(), D3d9VShaderTokenCount(p.End().data()));
}

// Each arithmetic opcode: r1 = a (v1), r2 = b (c0), r3 = c (c1); r0 = op;
// the result leaves through oT0.
struct OpCase {
    const char *name;
    uint16_t opcode;
    int srcCount;
    Vec a, b, c;
    Vec want;
    // What the opcode itself adds to the program's slot count, which is not always 1: exp and log
    // take 10, lit and frc take 3.
    uint32_t slots;
};

// Scalar opcodes such as rcp take the w of their swizzled source and replicate the result. Logp of
// -12 uses 12 = 1.5 * 2^3: x is the exponent 3, y the mantissa 1.5, z the shortened log2. Frc
// subtracts the floor, so -1.25 gives -1.25 + 2 = 0.75.
TEST(VShader, EveryOpcodeParsesAndComputes) {
    const OpCase cases[] = {
        {"mov", D3D9_VSO_MOV, 1, {{1, -2, 3, -4}}, {}, {}, {{1, -2, 3, -4}}, 1},
        {"add", D3D9_VSO_ADD, 2, {{1, 2, 3, 4}}, {{10, 20, 30, 40}}, {}, {{11, 22, 33, 44}}, 1},
        {"sub", D3D9_VSO_SUB, 2, {{1, 2, 3, 4}}, {{10, 20, 30, 40}}, {}, {{-9, -18, -27, -36}}, 1},
        {"mul", D3D9_VSO_MUL, 2, {{1, 2, 3, 4}}, {{2, 0.5f, -1, 0}}, {}, {{2, 1, -3, 0}}, 1},
        {"mad", D3D9_VSO_MAD, 3, {{1, 2, 3, 4}}, {{2, 3, 4, 5}}, {{1, 1, 1, -20}}, {{3, 7, 13, 0}}, 1},
        {"dp3", D3D9_VSO_DP3, 2, {{1, 2, 3, 100}}, {{4, 5, 6, 100}}, {}, {{32, 32, 32, 32}}, 1},
        {"dp4", D3D9_VSO_DP4, 2, {{1, 2, 3, 4}}, {{4, 5, 6, 7}}, {}, {{60, 60, 60, 60}}, 1},
        {"min", D3D9_VSO_MIN, 2, {{1, 5, -3, 0}}, {{2, 4, -4, 0}}, {}, {{1, 4, -4, 0}}, 1},
        {"max", D3D9_VSO_MAX, 2, {{1, 5, -3, 0}}, {{2, 4, -4, 0}}, {}, {{2, 5, -3, 0}}, 1},
        {"slt", D3D9_VSO_SLT, 2, {{1, 5, -3, 2}}, {{2, 4, -3, 2.5f}}, {}, {{1, 0, 0, 1}}, 1},
        {"sge", D3D9_VSO_SGE, 2, {{1, 5, -3, 2}}, {{2, 4, -3, 2.5f}}, {}, {{0, 1, 1, 0}}, 1},
        {"rcp", D3D9_VSO_RCP, 1, {{0, 0, 0, 4}}, {}, {}, {{0.25f, 0.25f, 0.25f, 0.25f}}, 1},
        {"rsq", D3D9_VSO_RSQ, 1, {{0, 0, 0, 16}}, {}, {}, {{0.25f, 0.25f, 0.25f, 0.25f}}, 1},
        {"exp", D3D9_VSO_EXP, 1, {{0, 0, 0, 3}}, {}, {}, {{8, 8, 8, 8}}, 10},
        {"log", D3D9_VSO_LOG, 1, {{0, 0, 0, -8}}, {}, {}, {{3, 3, 3, 3}}, 10},
        {"expp", D3D9_VSO_EXPP, 1, {{0, 0, 0, 2}}, {}, {}, {{4, 0, 4, 1}}, 1},
        {"logp", D3D9_VSO_LOGP, 1, {{0, 0, 0, -12}}, {}, {}, {{3, 1.5f, Trunc8(std::log2(12.0f)), 1}}, 1},
        {"logp exact", D3D9_VSO_LOGP, 1, {{0, 0, 0, 8}}, {}, {}, {{3, 1, 3, 1}}, 1},
        {"logp of 0", D3D9_VSO_LOGP, 1, {{0, 0, 0, 0}}, {}, {}, {{-FLT_MAX, 1, -FLT_MAX, 1}}, 1},
        {"log of 0", D3D9_VSO_LOG, 1, {{0, 0, 0, 0}}, {}, {}, {{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}}, 10},
        {"lit power clamp", D3D9_VSO_LIT, 1, {{1, 0.5f, 0, 500}}, {}, {}, {{1, 1, std::pow(0.5f, 127.9961f), 1}}, 3},
        {"lit", D3D9_VSO_LIT, 1, {{0.5f, 0.5f, 0, 2}}, {}, {}, {{1, 0.5f, 0.25f, 1}}, 3},
        {"lit back", D3D9_VSO_LIT, 1, {{-0.5f, 0.5f, 0, 2}}, {}, {}, {{1, 0, 0, 1}}, 3},
        {"dst", D3D9_VSO_DST, 2, {{9, 2, 3, 9}}, {{9, 5, 9, 7}}, {}, {{1, 10, 3, 7}}, 1},
        {"frc", D3D9_VSO_FRC, 1, {{1.25f, -1.25f, 3, 0.5f}}, {}, {}, {{0.25f, 0.75f, 0, 0.5f}}, 3},
    };
    for (const OpCase &oc : cases) {
        SCOPED_TRACE(oc.name);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_TEXCOORD, 0, 1);
        p.Op(D3D9_VSO_MOV, {OPOS, SV(0)});
        // The operands go through temporaries because strict parsing refuses two different
        // constants in one instruction, as a mad reading c0 and c1 would have.
        p.Op(D3D9_VSO_MOV, {R(1), SV(1)}).Op(D3D9_VSO_MOV, {R(2), SC(0)}).Op(D3D9_VSO_MOV, {R(3), SC(1)});
        std::vector<DWORD> params{R(0), SR(1)};
        if (oc.srcCount > 1)
            params.push_back(SR(2));
        if (oc.srcCount > 2)
            params.push_back(SR(3));
        // The number of sources varies by case, while Op takes a fixed braced list, so the tokens
        // are appended by hand.
        p.t.push_back(oc.opcode);
        p.t.insert(p.t.end(), params.begin(), params.end());
        p.Op(D3D9_VSO_MOV, {OT0, SR(0)});
        Runner r;
        ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
        // The 5 are the movs around the tested opcode: oPos, r1, r2 and r3 before it and oT0 after
        // it.
        EXPECT_EQ(5 + oc.slots, r.shader.m_slots);
        std::memcpy(r.inputs[1], oc.a.v, sizeof(oc.a.v));
        r.constants[0] = oc.b;
        r.constants[1] = oc.c;
        D3d9VsOutput out = r.Run();
        ExpectVec(out.v.tex[0], {oc.want.v[0], oc.want.v[1], oc.want.v[2], oc.want.v[3]}, oc.name);
    }
}

// Each written component is the dot product of the vector with the next constant row, over four or
// three components as the macro's first digit says. With (1, 2, 3, 4), c2 = (0, 0, 0, 12.5) gives
// 50 in m4x4 and 0 in m3x4, which leaves out w.
TEST(VShader, MatrixMacrosReadConsecutiveRows) {
    struct MCase {
        const char *name;
        uint16_t opcode;
        uint32_t mask;
        Vec want;  // r0 starts at (-1, -1, -1, -1)
    };
    // Rows c0..c3 and the vector (1, 2, 3, 4).
    const MCase cases[] = {
        {"m4x4", D3D9_VSO_M4x4, 0xF, {{1 + 4 + 9 + 16, 4, 10 + 40, 0.5f + 1 + 1.5f + 2}}},
        {"m4x3", D3D9_VSO_M4x3, 0x7, {{30, 4, 50, -1}}},
        {"m3x4", D3D9_VSO_M3x4, 0xF, {{1 + 4 + 9, 4, 0, 3}}},
        {"m3x3", D3D9_VSO_M3x3, 0x7, {{14, 4, 0, -1}}},
        {"m3x2", D3D9_VSO_M3x2, 0x3, {{14, 4, -1, -1}}},
    };
    for (const MCase &mc : cases) {
        SCOPED_TRACE(mc.name);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0);
        // Presets r0 to -1, so a component that the macro must leave alone can be seen to keep its
        // value.
        p.Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {R(0), SC(4)});
        p.Op(mc.opcode, {R(0, mc.mask), SV(0), SC(0)});
        p.Op(D3D9_VSO_MOV, {OT0, SR(0)});
        Runner r;
        ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
        r.inputs[0][0] = 1, r.inputs[0][1] = 2, r.inputs[0][2] = 3, r.inputs[0][3] = 4;
        r.constants[0] = {{1, 2, 3, 4}};
        r.constants[1] = {{4, 0, 0, 0}};
        r.constants[2] = {{0, 0, 0, 12.5f}};
        r.constants[3] = {{0.5f, 0.5f, 0.5f, 0.5f}};
        r.constants[4] = {{-1, -1, -1, -1}};
        ExpectVec(r.Run().v.tex[0], {mc.want.v[0], mc.want.v[1], mc.want.v[2], mc.want.v[3]},
                  mc.name);
    }
    // A macro's mask may not name components past its row count.
    Program bad;
    bad.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Op(D3D9_VSO_MOV, {OPOS, SV(0)});
    // Three rows can fill x, y and z, but the mask also names w. The parse below is lenient, so
    // this rule holds in both modes.
    bad.Op(D3D9_VSO_M4x3, {R(0, 0xF), SV(0), SC(0)});
    D3d9VShader s;
    EXPECT_EQ(INVALIDCALL, D3d9VShaderParse(bad.End().data(), false, &s));
}

// The swizzle picks the components, the sign is applied to them, and the mask decides which reach
// the register. In 0x1B the lowest two bits are 3, so x takes w. Negated zzzz into xz therefore
// changes (9, 9, 9, 9) to (-3, 9, -3, 9).
TEST(VShader, SwizzleNegateAndWriteMask) {
    struct SCase {
        const char *name;
        uint32_t swizzle;
        bool negate;
        uint32_t mask;
        Vec want;  // r0 starts at (9, 9, 9, 9); source (1, 2, 3, 4)
    };
    const SCase cases[] = {
        {"identity", 0xE4, false, 0xF, {{1, 2, 3, 4}}},
        {"wzyx", 0x1B, false, 0xF, {{4, 3, 2, 1}}},
        {"yyyy", YYYY, false, 0xF, {{2, 2, 2, 2}}},
        {"negate", 0xE4, true, 0xF, {{-1, -2, -3, -4}}},
        {"negated zzzz into xz", ZZZZ, true, 0x5, {{-3, 9, -3, 9}}},
        {"w only", 0xE4, false, 0x8, {{9, 9, 9, 4}}},
        {"xy", 0xE4, false, 0x3, {{1, 2, 9, 9}}},
    };
    for (const SCase &sc : cases) {
        SCOPED_TRACE(sc.name);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0);
        p.Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {R(0), SC(1)});
        p.Op(D3D9_VSO_MOV, {R(0, sc.mask), Src(D3D9_VSR_CONST, 0, sc.swizzle, sc.negate)});
        p.Op(D3D9_VSO_MOV, {OT0, SR(0)});
        Runner r;
        ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
        r.constants[0] = {{1, 2, 3, 4}};
        r.constants[1] = {{9, 9, 9, 9}};
        ExpectVec(r.Run().v.tex[0], {sc.want.v[0], sc.want.v[1], sc.want.v[2], sc.want.v[3]},
                  sc.name);
    }
}

// rcp and rsq of the edge values: either zero gives +inf, rsq of a negative
// number is taken of its absolute value, 1 gives exactly 1.
TEST(VShader, ReciprocalEdgeValues) {
    struct RCase {
        uint16_t opcode;
        float in, want;
    };
    const float inf = INFINITY;
    const RCase cases[] = {
        {D3D9_VSO_RCP, 0.0f, inf},   {D3D9_VSO_RCP, -0.0f, inf}, {D3D9_VSO_RCP, -2.0f, -0.5f},
        {D3D9_VSO_RCP, 1.0f, 1.0f},  {D3D9_VSO_RSQ, 0.0f, inf},   {D3D9_VSO_RSQ, -4.0f, 0.5f},
        {D3D9_VSO_RSQ, 1.0f, 1.0f},  {D3D9_VSO_RSQ, 0.25f, 2.0f},
    };
    for (const RCase &rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.opcode << " " << rc.in);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Op(D3D9_VSO_MOV, {OPOS, SV(0)});
        // The scalar comes from the x component through a replicate swizzle.
        p.Op(rc.opcode, {R(0), SC(0, XXXX)}).Op(D3D9_VSO_MOV, {OT0, SR(0)});
        Runner r;
        ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
        // The other components hold 7, so reading the wrong one would give a value near 0.14 or
        // 0.38, which no case expects.
        r.constants[0] = {{rc.in, 7, 7, 7}};
        ExpectVec(r.Run().v.tex[0], {rc.want, rc.want, rc.want, rc.want}, "result");
    }
}

// A bone palette as the generator writes it: the blend index arrives as a
// normalised byte in v1.z, times 768 gives 3 × index, moved into a0.x; the
// bone is three rows at c[a0.x + 10].
TEST(VShader, BonePaletteThroughRelativeAddressing) {
    // A normalised byte times 768 is slightly more than 3 × index, so rounding cannot drop it
    // below the right row: index 1 gives 3.01 and floors to 3. The excess stays under one row up
    // to index 84. Bone 28 gives 84.3, which floors to 84, and with the base of 10 starts at c94.
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_BLENDINDICES, 0, 1);
    p.Op(D3D9_VSO_MUL, {R(0, 1), Src(D3D9_VSR_INPUT, 1, ZZZZ), SC(0, XXXX)});
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), SR(0, XXXX)});
    p.Op(D3D9_VSO_M4x3, {R(1, 7), SV(0), Src(D3D9_VSR_CONST, 10, 0xE4, false, true)});
    // The m4x3 fills only xyz of r1, so w is set to 1 from c0.y before r1 goes to oPos whole.
    p.Op(D3D9_VSO_MOV, {R(1, 8), SC(0, YYYY)});
    p.Op(D3D9_VSO_MOV, {OPOS, SR(1)});
    Runner r;
    ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
    EXPECT_TRUE(r.shader.m_usesRelative);
    r.constants[0] = {{768.0f, 1.0f, 0, 0}};
    // Bone 0: identity plus (100, 0, 0); bone 1: scale 2 plus (0, 50, 0);
    // bone 2: swap x and y.
    const Vec bones[9] = {{{1, 0, 0, 100}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}},
                          {{2, 0, 0, 0}},   {{0, 2, 0, 50}}, {{0, 0, 2, 0}},
                          {{0, 1, 0, 0}},   {{1, 0, 0, 0}},  {{0, 0, 1, 0}}};
    for (int i = 0; i < 9; ++i)
        r.constants[10 + i] = bones[i];
    r.inputs[0][0] = 1, r.inputs[0][1] = 2, r.inputs[0][2] = 3, r.inputs[0][3] = 1;
    struct BCase {
        float index;  // the byte index
        Vec want;
    };
    const BCase cases[] = {
        {0, {{101, 2, 3, 1}}},
        {1, {{2, 54, 6, 1}}},
        {2, {{2, 1, 3, 1}}},
        // Bone 28 starts at c94: its third row c96 lies outside the 96-entry
        // constant file and reads as zero.
        {28, {{0, 0, 0, 1}}},
        // Far past the end: all rows zero.
        {200, {{0, 0, 0, 1}}},
    };
    for (const BCase &bc : cases) {
        SCOPED_TRACE(bc.index);
        r.inputs[1][2] = bc.index / 255.0f;
        // Bone 28's two rows inside the file are filled with x and y of the identity. The third
        // comes from past the end and is zero, so position (1, 2, 3) gives (1, 2, 0).
        if (bc.index == 28) {
            r.constants[94] = {{1, 0, 0, 0}};
            r.constants[95] = {{0, 1, 0, 0}};
        }
        D3d9VsOutput out = r.Run();
        if (bc.index == 28)
            ExpectVec(out.pos, {1, 2, 0, 1}, "pos");
        else
            ExpectVec(out.pos, {bc.want.v[0], bc.want.v[1], bc.want.v[2], bc.want.v[3]}, "pos");
    }
}

// Vertices run in groups; a batch whose size is not a multiple of the group,
// with a different bone per vertex, must give each vertex what it gets alone.
TEST(VShader, BatchEqualsSingleVertexRuns) {
    // The program combines relative constants, a matrix macro, a negated rsq source, a reversed
    // swizzle and a partial mask, so a slip between vertices in any of them reaches the outputs.
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_BLENDINDICES, 0, 1);
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), Src(D3D9_VSR_INPUT, 1, XXXX)});
    p.Op(D3D9_VSO_M4x3, {R(1, 7), SV(0), Src(D3D9_VSR_CONST, 2, 0xE4, false, true)});
    p.Op(D3D9_VSO_MOV, {R(1, 8), SC(0, YYYY)});
    p.Op(D3D9_VSO_M4x4, {OPOS, SR(1), SC(40)});
    p.Op(D3D9_VSO_RSQ, {R(2), SR(1, ZZZZ, true)});
    p.Op(D3D9_VSO_SLT, {Dst(D3D9_VSR_ATTROUT, 0), SR(1), SR(2)});
    p.Op(D3D9_VSO_MAD, {Dst(D3D9_VSR_TEXCRDOUT, 3, 5), SR(1, 0x1B), SR(2), SR(1, 0xE4, true)});
    Runner r;
    ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
    // The components repeat with periods 7, 5 and 3, and w grows with the index, so no two of
    // these rows are equal and reading a wrong one shows up.
    for (int i = 0; i < 96; ++i)
        r.constants[i] = {{float(i % 7) - 3, float(i % 5) * 0.5f, float(i % 3), float(i) * 0.25f}};
    // The program takes r1.w from c0.y, so c0 must hold 1 there and is set after the pattern.
    r.constants[0] = {{0, 1, 0, 0}};
    // 37 is prime, so whatever the group size above 1, the last group is partly filled unless it
    // holds all 37.
    const uint32_t count = 37;
    std::vector<float> inputs(count * D3D9_VS_INPUTS * 4, 0.0f);
    auto in = reinterpret_cast<float(*)[D3D9_VS_INPUTS][4]>(inputs.data());
    for (uint32_t v = 0; v < count; ++v) {
        in[v][0][0] = float(v), in[v][0][1] = -float(v) * 0.5f, in[v][0][2] = 3, in[v][0][3] = 1;
        in[v][1][0] = float(3 * (v % 13)) - 1.5f;  // some negative and past-the-end bones
    }
    std::vector<D3d9VsOutput> batch(count);
    D3d9VShaderRunBatch(r.shader, reinterpret_cast<const float(*)[4]>(r.constants.data()), 96, in,
                        count, batch.data());
    for (uint32_t v = 0; v < count; ++v) {
        SCOPED_TRACE(v);
        std::memcpy(r.inputs, in[v], sizeof(r.inputs));
        D3d9VsOutput one = r.Run();
        // Compares whole output structures by their bytes, so outputs the program never writes
        // must receive the same defaults in both paths.
        EXPECT_EQ(0, std::memcmp(&one, &batch[v], sizeof(one)));
    }
}

// The constant read is floor(a) + 2: 1.99 reads c3 and -0.5 reads c1. An input of -2 reads c0,
// whose own value is 0, while -3 falls before the file. 1e20 and NaN fit no integer index and must
// also read as zero.
TEST(VShader, AddressRegisterFloorsAndNegativeIndexReadsZero) {
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Op(D3D9_VSO_MOV, {OPOS, SV(0)});
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), Src(D3D9_VSR_INPUT, 0, XXXX)});
    p.Op(D3D9_VSO_MOV, {OT0, Src(D3D9_VSR_CONST, 2, 0xE4, false, true)});
    Runner r;
    ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
    // Each constant holds its own number, so the value that comes out names the register that was
    // read.
    for (int i = 0; i < 8; ++i)
        r.constants[i] = {{float(i), float(i), float(i), float(i)}};
    struct ACase {
        float a;
        float want;
    };
    const ACase cases[] = {{0.0f, 2}, {1.99f, 3}, {-0.5f, 1}, {-2.0f, 0}, {-2.5f, 0}, {-3.0f, 0},
                           {1e20f, 0}, {NAN, 0}};
    for (const ACase &ac : cases) {
        SCOPED_TRACE(ac.a);
        r.inputs[0][0] = ac.a;
        // -2.5 floors to -3: c[-1] is outside the file.
        float want = ac.a == -2.5f ? 0 : ac.want;
        ExpectVec(r.Run().v.tex[0], {want, want, want, want}, "value");
    }
}

// Def values belong to the shader and win over the constant file. Outputs start at defaults, (0,
// 0, 0, 1) for texture coordinates and white for diffuse, and a masked write replaces only the
// components it names, so oT1 written as xy keeps 0 and 1 in zw.
TEST(VShader, DefOverridesConstantFileAndOutputsKeepDefaults) {
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Def(3, 0.5f, 1.5f, 2.5f, 3.5f);
    p.Op(D3D9_VSO_MOV, {OPOS, SV(0)});
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_TEXCRDOUT, 1, 3), SC(3)});
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ATTROUT, 1), SC(4)});
    p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_RASTOUT, 1, 1), SC(4, WWWW)});
    Runner r;
    ASSERT_EQ(0, D3d9VShaderParse(p.End().data(), true, &r.shader));
    // These values must never appear: the shader's own c3 hides them.
    r.constants[3] = {{9, 9, 9, 9}};
    r.constants[4] = {{0.25f, 0.5f, 0.75f, 0.125f}};
    r.inputs[0][0] = 7;
    D3d9VsOutput out = r.Run();
    ExpectVec(out.pos, {7, 0, 0, 0}, "pos");
    ExpectVec(out.v.tex[1], {0.5f, 1.5f, 0, 1}, "oT1.xy");
    ExpectVec(out.v.tex[0], {0, 0, 0, 1}, "oT0 default");
    ExpectVec(out.v.diffuse, {1, 1, 1, 1}, "oD0 default");
    ExpectVec(out.v.specular, {0.25f, 0.5f, 0.75f, 0.125f}, "oD1");
    EXPECT_EQ(0.125f, out.v.fog);
    // The batch form gives the same vertex as the single one.
    float inputs[3][D3D9_VS_INPUTS][4] = {};
    // Vertex 0 repeats the input of the single run above, with everything but x at zero, so its
    // output can be compared by bytes.
    inputs[0][0][0] = 7, inputs[1][0][0] = 1, inputs[2][0][0] = 2;
    D3d9VsOutput batch[3];
    D3d9VShaderRunBatch(r.shader, reinterpret_cast<const float(*)[4]>(r.constants.data()), 96,
                        inputs, 3, batch);
    EXPECT_EQ(0, std::memcmp(&batch[0], &out, sizeof(out)));
    EXPECT_EQ(2.0f, batch[2].pos[0]);
}

// A program shaped like the back end's generated ones: position by
// world-view-projection, one point light into oD0 over the ambient colour,
// depth fog, literals pooled in one def register after the named constants.
TEST(VShader, GeneratedPointLightProgram) {
    // The names are temporary register numbers. The in-range factor u and the fog depth t share
    // r3, which works because u is last read before t is written.
    const DWORD p = 0, n = 1, acc = 2, u = 3, e = 4, g = 5, t = 3;
    auto W = [](DWORD reg, DWORD mask) { return R(reg, mask); };
    const DWORD L1 = SC(14, XXXX), L0 = SC(14, YYYY);
    Program prog;
    prog.Def(14, 1.0f, 0.0f, 0.0f, 0.0f);
    prog.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_NORMAL, 0, 2);
    prog.Op(D3D9_VSO_M4x4, {OPOS, SV(0), SC(0)});
    prog.Op(D3D9_VSO_M4x3, {W(p, 7), SV(0), SC(4)}).Op(D3D9_VSO_MOV, {W(p, 8), L1});
    prog.Op(D3D9_VSO_M3x3, {W(n, 7), SV(2), SC(4)});
    prog.Op(D3D9_VSO_DP3, {W(n, 8), SR(n), SR(n)}).Op(D3D9_VSO_RSQ, {W(n, 8), SR(n, WWWW)});
    prog.Op(D3D9_VSO_MUL, {W(n, 7), SR(n), SR(n, WWWW)});
    prog.Op(D3D9_VSO_MOV, {R(acc), SC(7)});
    // The register g holds the vector from the vertex to the light. Its w takes 1 / distance from
    // the rsq, which then scales xyz to unit length.
    prog.Op(D3D9_VSO_ADD, {R(g), SC(8), SR(p, 0xE4, true)});
    prog.Op(D3D9_VSO_DP3, {W(g, 8), SR(g), SR(g)}).Op(D3D9_VSO_RSQ, {W(g, 8), SR(g, WWWW)});
    prog.Op(D3D9_VSO_MUL, {W(g, 7), SR(g), SR(g, WWWW)});
    prog.Op(D3D9_VSO_DP3, {R(e), SR(n), SR(g)}).Op(D3D9_VSO_MAX, {R(e), SR(e), L0});
    // The order matters: the light term is multiplied by 1 / distance first, then rcp replaces g.w
    // with the distance itself for the range test below.
    prog.Op(D3D9_VSO_MUL, {R(e), SR(e), SR(g, WWWW)}).Op(D3D9_VSO_RCP, {W(g, 8), SR(g, WWWW)});
    prog.Op(D3D9_VSO_MUL, {R(e), SR(e), SC(8, WWWW)});
    // Gives 1 when the distance is below the range in c9.w and 0 otherwise, so multiplying by it
    // switches the light off without a branch.
    prog.Op(D3D9_VSO_SLT, {W(u, 1), SR(g, WWWW), SC(9, WWWW)});
    prog.Op(D3D9_VSO_MUL, {R(e), SR(e), SR(u, XXXX)});
    prog.Op(D3D9_VSO_MAD, {R(acc), SR(e), SC(9), SR(acc)});
    prog.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ATTROUT, 0, 7), SR(acc)});
    prog.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ATTROUT, 0, 8), L1});
    prog.Op(D3D9_VSO_DP4, {W(t, 4), SR(p), SC(13)});
    // Fog is the negated view depth times c10.z plus c10.w. At depth 4 that is -4 * 0.125 + 1 =
    // 0.5.
    prog.Op(D3D9_VSO_MAD, {Dst(D3D9_VSR_RASTOUT, 1), SR(t, ZZZZ, true), SC(10, ZZZZ), SC(10, WWWW)});
    Runner r;
    ASSERT_EQ(0, D3d9VShaderParse(prog.End().data(), true, &r.shader));
    const Vec rows[] = {
        {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}},  // grWorldViewProj
        {{1, 0, 0, 1}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}},                  // grWorld: x + 1
        {{0.125f, 0.25f, 0.375f, 0}},                                    // grLightAmbient
        {{1, 0, 3, 1}},                                                  // grLightPtPos0
        {{1, 0.5f, 0.25f, 10}},                                          // grLightPtDiffuse0
        {{0, 0, 0.125f, 1}},                                             // grHazeParams
        {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}},                  // grView
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        r.constants[i] = rows[i];
    r.constants[14] = {{7, 7, 7, 7}};  // overridden by the def
    r.inputs[0][2] = 4, r.inputs[0][3] = 1;  // (0, 0, 4, 1)
    r.inputs[2][2] = -3;                     // normal, normalised by the program
    // posWorld (1, 0, 4); the light 1 unit away along -z: N.L 1, 1/d = 1,
    // in range: acc = ambient + light colour. Fog: 1 - 4/8.
    D3d9VsOutput out = r.Run();
    ExpectVec(out.pos, {0, 0, 4, 1}, "pos");
    // Red is 0.125 + 1 = 1.125, so the shader's colour output is not clamped to 1.
    ExpectVec(out.v.diffuse, {1.125f, 0.75f, 0.625f, 1}, "lit");
    EXPECT_EQ(0.5f, out.v.fog);
    // Two units away: the term halves; beyond the range (w of the diffuse
    // constant) it vanishes.
    r.constants[8] = {{1, 0, 2, 1}};
    ExpectVec(r.Run().v.diffuse, {0.625f, 0.5f, 0.5f, 1}, "half");
    // The distance now equals the range of 2, and slt is a strict comparison, so only the ambient
    // colour remains.
    r.constants[9].v[3] = 2.0f;
    ExpectVec(r.Run().v.diffuse, {0.125f, 0.25f, 0.375f, 1}, "at the range");
}

// Programs past vs_1_1's limits: strict refuses them, lenient runs them.
TEST(VShader, StrictRefusesWhatLenientAccepts) {
    struct LCase {
        const char *name;
        std::vector<DWORD> tokens;
    };
    // A valid start that takes one slot. It writes oPos and declares v0 and v2, so each case below
    // breaks just the limit it is about.
    auto base = [] {
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_NORMAL, 0, 2);
        p.Op(D3D9_VSO_MOV, {OPOS, SV(0)});
        return p;
    };
    std::vector<LCase> cases;
    {
        Program p = base();
        p.Op(D3D9_VSO_MOV, {OT0, SC(96)});
        cases.push_back({"constant c96", p.End()});
    }
    {
        Program p = base();
        p.Def(600, 1, 2, 3, 4).Op(D3D9_VSO_MOV, {OT0, SC(600)});
        cases.push_back({"def c600", p.End()});
    }
    {
        Program p = base();
        p.Op(D3D9_VSO_MOV, {R(12), SV(0)}).Op(D3D9_VSO_MOV, {OT0, SR(12)});
        cases.push_back({"temporary r12", p.End()});
    }
    {
        Program p = base();
        // 128 adds and the movs before and after them make 130 slots.
        for (int i = 0; i < 128; ++i)
            p.Op(D3D9_VSO_ADD, {R(0), SR(0), SV(0)});
        p.Op(D3D9_VSO_MOV, {OT0, SR(0)});
        cases.push_back({"130 slots", p.End()});
    }
    {
        Program p = base();
        // 32 macros of 4 slots and the mov from base come to 129, one past the limit of 128.
        // Counting instructions instead of slots would let this through.
        for (int i = 0; i < 32; ++i)
            p.Op(D3D9_VSO_M4x4, {R(0), SV(0), SC(0)});
        cases.push_back({"33 macros of 4 slots", p.End()});
    }
    {
        Program p = base();
        p.Op(D3D9_VSO_ADD, {OT0, SC(0), SC(1)});
        cases.push_back({"two constants in one instruction", p.End()});
    }
    {
        Program p = base();
        p.Op(D3D9_VSO_ADD, {OT0, SV(0), SV(2)});
        cases.push_back({"two inputs in one instruction", p.End()});
    }
    for (const LCase &lc : cases) {
        SCOPED_TRACE(lc.name);
        D3d9VShader s;
        EXPECT_EQ(INVALIDCALL, D3d9VShaderParse(lc.tokens.data(), true, &s));
        // A refused parse must leave no code behind. The same object then goes straight into the
        // lenient parse, so a failure must not spoil later use.
        EXPECT_TRUE(s.m_code.empty());
        EXPECT_EQ(0, D3d9VShaderParse(lc.tokens.data(), false, &s));
        EXPECT_FALSE(s.m_code.empty());
    }
    // Limits that hold in strict mode: c95, r11, 128 slots, the same
    // constant twice.
    Program p = base();
    // Reading c5 twice through different swizzles is still one constant register, so the mad is
    // legal.
    p.Op(D3D9_VSO_MOV, {R(11), SC(95)}).Op(D3D9_VSO_MAD, {R(11), SR(11), SC(5, XXXX), SC(5, YYYY)});
    // With the mov from base, the mov and mad above and the final mov, 124 adds come to exactly
    // 128 slots.
    for (int i = 0; i < 124; ++i)
        p.Op(D3D9_VSO_ADD, {R(0), SR(0), SR(11)});
    p.Op(D3D9_VSO_MOV, {OT0, SR(0)});
    D3d9VShader s;
    EXPECT_EQ(0, D3d9VShaderParse(p.End().data(), true, &s));
    EXPECT_EQ(128u, s.m_slots);
    // Lenient mode still has its bounds: r32 and c2048 do not exist.
    Program q = base();
    q.Op(D3D9_VSO_MOV, {R(0), Src(D3D9_VSR_TEMP, 32)});
    EXPECT_EQ(INVALIDCALL, D3d9VShaderParse(q.End().data(), false, &s));
}

// Each stream differs from a valid program in the point its name gives. All of them go through the
// lenient limits, so these refusals do not depend on strict mode.
TEST(VShader, MalformedStreamsAreRefused) {
    auto ok = [] {
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0);
        return p;
    };
    struct MCase {
        const char *name;
        std::vector<DWORD> tokens;
    };
    std::vector<MCase> cases;
    cases.push_back({"pixel shader version", {0xFFFF0101u, D3D9_VSO_MOV, OPOS, SC(0), D3D9_VS_END_TOKEN}});
    cases.push_back({"vs_2_0", {0xFFFE0200u, D3D9_VSO_MOV, OPOS, SC(0), D3D9_VS_END_TOKEN}});
    cases.push_back({"no oPos", ok().Op(D3D9_VSO_MOV, {OT0, SV(0)}).End()});
    cases.push_back({"unknown opcode", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(18, {R(0), SV(0), SV(0), SV(0)}).End()});
    cases.push_back({"undeclared input", ok().Op(D3D9_VSO_MOV, {OPOS, SV(3)}).End()});
    cases.push_back({"input v16", ok().Op(D3D9_VSO_MOV, {OPOS, SV(16)}).End()});
    cases.push_back({"dst without bit 31", ok().Op(D3D9_VSO_MOV, {OPOS & 0x7FFFFFFF, SV(0)}).End()});
    cases.push_back({"empty write mask", ok().Op(D3D9_VSO_MOV, {OPOS & 0xFFF0FFFF, SV(0)}).End()});
    cases.push_back({"result modifier", ok().Op(D3D9_VSO_MOV, {OPOS | 0x00100000, SV(0)}).End()});
    cases.push_back({"source modifier 2", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0) | 0x02000000}).End()});
    cases.push_back({"relative temp", ok().Op(D3D9_VSO_MOV, {OPOS, Src(D3D9_VSR_TEMP, 0, 0xE4, false, true)}).End()});
    cases.push_back({"a0 by mul", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MUL, {Dst(D3D9_VSR_ADDR, 0, 1), SV(0), SV(0)}).End()});
    cases.push_back({"a0.xy", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 3), SV(0)}).End()});
    cases.push_back({"a0 as source", ok().Op(D3D9_VSO_MOV, {OPOS, Src(D3D9_VSR_ADDR, 0)}).End()});
    cases.push_back({"write to input", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_INPUT, 0), SV(0)}).End()});
    cases.push_back({"write to constant", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_CONST, 0), SV(0)}).End()});
    cases.push_back({"oT8", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_TEXCRDOUT, 8), SV(0)}).End()});
    cases.push_back({"oD2", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ATTROUT, 2), SV(0)}).End()});
    cases.push_back({"rastout 3", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_RASTOUT, 3), SV(0)}).End()});
    {
        Program p = ok();
        // Appended directly because Op takes a 16-bit opcode, which would cut off bit 30.
        p.t.insert(p.t.end(), {D3D9_VSO_MOV | 0x40000000u, OPOS, SV(0)});
        cases.push_back({"co-issue bit", p.End()});
    }
    cases.push_back({"dcl twice", ok().Dcl(D3D9_VS_USAGE_NORMAL, 0, 0).Op(D3D9_VSO_MOV, {OPOS, SV(0)}).End()});
    cases.push_back({"dcl of a temp", ok().Op(D3D9_VSO_DCL, {0x80000000u, R(0)}).Op(D3D9_VSO_MOV, {OPOS, SV(0)}).End()});
    cases.push_back({"def with a mask", ok().Op(D3D9_VSO_DEF, {Dst(D3D9_VSR_CONST, 0, 1), 0, 0, 0, 0}).Op(D3D9_VSO_MOV, {OPOS, SV(0)}).End()});
    // A matrix macro reads consecutive registers, so starting at r29 it needs r29 to r32, and the
    // last of them does not exist even in lenient mode.
    cases.push_back({"m4x4 past the last temp", ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_M4x4, {R(0), SV(0), SR(29)}).End()});
    cases.push_back({"m4x4 past v15", ok().Dcl(5, 0, 14).Op(D3D9_VSO_MOV, {OPOS, SV(0)}).Op(D3D9_VSO_M4x4, {R(0), SV(0), SV(14)}).End()});
    {
        std::vector<DWORD> t = ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).t;
        // The case stores its own copy of t, so the tokens added next, an add with just its
        // destination, affect only the truncated case.
        cases.push_back({"missing end token", t});
        t.push_back(D3D9_VSO_ADD);
        t.push_back(R(0));
        cases.push_back({"truncated instruction", t});
    }
    {
        std::vector<DWORD> t = ok().Op(D3D9_VSO_MOV, {OPOS, SV(0)}).t;
        // The comment claims 50 tokens, counted from bit 16, but one follows. Skipping by that
        // count without checking the length would leave the buffer.
        t.push_back(D3D9_VSO_COMMENT | (50u << 16));
        t.push_back(D3D9_VS_END_TOKEN);
        cases.push_back({"comment past the end", t});
    }
    for (const MCase &mc : cases) {
        SCOPED_TRACE(mc.name);
        D3d9VShader s;
        // Uses the form that takes a length, since some of these streams have no end token to stop
        // at.
        EXPECT_EQ(INVALIDCALL,
                  D3d9VShaderParseN(mc.tokens.data(), static_cast<uint32_t>(mc.tokens.size()),
                                    D3d9VShaderLimits(false), &s));
        EXPECT_TRUE(s.m_code.empty());
    }
    D3d9VShader s;
    EXPECT_EQ(INVALIDCALL, D3d9VShaderParse(nullptr, false, &s));
    DWORD end[] = {D3D9_VS_VERSION_1_1, D3D9_VS_END_TOKEN};
    EXPECT_EQ(INVALIDCALL, D3d9VShaderParse(end, false, nullptr));
    // Comments are skipped, whatever they hold.
    std::vector<DWORD> c = ok().t;
    // The two-token comment body contains an end token. The parser must step over it by length, or
    // the mov behind it would be lost.
    c.insert(c.end(), {D3D9_VSO_COMMENT | (2u << 16), D3D9_VS_END_TOKEN, 0xDEADBEEF});
    c.insert(c.end(), {D3D9_VSO_MOV, OPOS, SV(0), D3D9_VS_END_TOKEN});
    EXPECT_EQ(0, D3d9VShaderParse(c.data(), true, &s));
    EXPECT_EQ(1u, s.m_code.size());
}

// Random streams, some from pure noise and some from plausible tokens, must
// never read out of bounds or crash, parsed or run.
TEST(VShader, RandomStreamsNeverCrash) {
    // A fixed seed makes the rounds repeat exactly, so a failing stream can be found again by its
    // round.
    std::mt19937 rng(12345);
    // Opcodes and registers at the edges of their ranges, such as r31, v15 and c2047, make streams
    // that get deeper into the parser than noise would.
    const DWORD plausible[] = {
        D3D9_VSO_MOV, D3D9_VSO_ADD, D3D9_VSO_MAD, D3D9_VSO_M4x4, D3D9_VSO_M4x3, D3D9_VSO_RCP,
        D3D9_VSO_DCL, D3D9_VSO_DEF, D3D9_VSO_COMMENT | (1u << 16), D3D9_VS_END_TOKEN,
        OPOS, OT0, R(0), R(31), Dst(D3D9_VSR_ADDR, 0, 1), SV(0), SV(15), SC(0), SC(2047),
        Src(D3D9_VSR_CONST, 90, 0xE4, true, true), SR(0), SR(30), 0x80000000u, 0x80000005u,
        Dst(D3D9_VSR_INPUT, 0), Dst(D3D9_VSR_CONST, 3),
    };
    // A file of 16 constants is far smaller than what programs may address, so reads past its end
    // happen often and have to give zero.
    float constants[16][4] = {};
    float inputs[D3D9_VS_INPUTS][4] = {};
    for (uint32_t i = 0; i < D3D9_VS_INPUTS; ++i)
        inputs[i][0] = float(i) * 37.0f, inputs[i][3] = -1.0f;
    // A valid program with relative addressing to mutate.
    Program seed;
    seed.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_BLENDINDICES, 0, 1).Def(5, 1, 2, 3, 4);
    seed.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), Src(D3D9_VSR_INPUT, 1, XXXX)});
    seed.Op(D3D9_VSO_M4x4, {OPOS, SV(0), Src(D3D9_VSR_CONST, 8, 0xE4, false, true)});
    seed.Op(D3D9_VSO_RSQ, {R(2), SC(5, WWWW, true)}).Op(D3D9_VSO_MOV, {OT0, SR(2)});
    const std::vector<DWORD> valid = seed.End();
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<DWORD> t;
        if (round % 4 == 3) {
            t = valid;
            for (int flips = 1 + rng() % 3; flips > 0; --flips) {
                // Never picks token 0, so a mutated program keeps its version and is not refused
                // at the first word.
                DWORD &tok = t[1 + rng() % (t.size() - 1)];
                // Half of the changes flip a single bit and the rest put in a plausible token.
                tok = (rng() & 1) ? tok ^ (1u << (rng() % 32)) : plausible[rng() % std::size(plausible)];
            }
            // Half of the mutated streams are also cut to between one token and their full length,
            // which often leaves an instruction incomplete.
            if (rng() & 1)
                t.resize(1 + rng() % t.size());
        } else {
            t.resize(1 + rng() % 40);
            // Odd rounds get the right version token. Even ones start with a random word, which
            // tests the refusal at the first token.
            t[0] = (round & 1) ? D3D9_VS_VERSION_1_1 : rng();
            for (uint32_t i = 1; i < t.size(); ++i)
                t[i] = (round % 3) ? plausible[rng() % std::size(plausible)] : rng();
        }
        uint32_t length = static_cast<uint32_t>(t.size());
        D3d9VShader s;
        bool strict = (round & 4) != 0;
        // The length is the exact size of the vector, so the parser may not rely on anything after
        // the last token.
        HRESULT hr = D3d9VShaderParseN(t.data(), length, D3d9VShaderLimits(strict), &s);
        if (hr == 0) {
            ++accepted;
            D3d9VsOutput out;
            // Takes -8 to 55. The seed program moves this into a0 and reads four rows from c8 on,
            // so its reads range from c0 to c66 in a file of 16.
            inputs[1][0] = float(int(rng() % 64) - 8);
            D3d9VShaderRun(s, constants, 16, inputs, &out);
        } else {
            EXPECT_EQ(INVALIDCALL, hr);
        }
    }
    // Makes sure some streams were accepted and run. Otherwise the loop would have tested refusals
    // alone.
    EXPECT_GT(accepted, 0);
}

}  // namespace
