// Pixel programs: the device's ps_1_1 calls (made only when the caps offer
// pixel shaders, strict validation of the token stream, binding, the c0-c7
// constant file) and the interpreter, instruction by instruction and
// modifier by modifier, against values worked out by hand.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_pshader.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace pixelshader_test {

namespace {

// --- Token builders ------------------------------------------------------------

enum : uint8_t { R = 0, V = 1, C = 2, T = 3 };

// Ends a stream only where an instruction token is due. Inside a comment's payload the same value
// is plain data, which TakesTheWholeLanguage checks.
constexpr DWORD END = 0x0000FFFF;
// The high word 0xFFFF marks a pixel program, where a vertex program has 0xFFFE. The low word is
// the version, major 1 and minor 1.
constexpr DWORD VERSION = 0xFFFF0101;

// The opcode fills the low word. Bit 30 pairs the instruction with the one before it, so the flag
// goes on the second of the two. No length is stored, and the parser refuses a token that has one.
constexpr DWORD Ins(uint16_t opcode, bool coissue = false) {
    return opcode | (coissue ? 0x40000000u : 0u);
}
// The low three bits of the type go to bits 28 to 30 and the rest start at bit 11. The four types
// used here fit in the low part, so t1 is 0xB0000001.
constexpr DWORD Reg(uint8_t type, uint32_t reg) {
    return 0x80000000u | (DWORD(type & 7) << 28) | (DWORD(type >> 3) << 11) | reg;
}
// Destination: write mask, _sat, shift (1 _x2, 2 _x4, 15 _d2).
constexpr DWORD Dst(uint8_t type, uint32_t reg, DWORD mask = 0xF, bool sat = false, DWORD shift = 0) {
    // The shift is a four-bit signed number, so 15 stands for -1 and halves the result. For r0
    // with the full mask, _sat and _x2 the token is 0x811F0000.
    return Reg(type, reg) | mask << 16 | (sat ? 1u << 20 : 0u) | shift << 24;
}
// Source: modifier (D3D9_PSM_*), swizzle (identity or .a 0xFF).
constexpr DWORD Src(uint8_t type, uint32_t reg, DWORD modifier = 0, DWORD swizzle = 0xE4) {
    // A swizzle has two bits per component, lowest first: 0xE4 reads 0, 1, 2, 3 and 0xFF reads
    // component 3 four times. Negated v0 (modifier 1) is 0x91E40000.
    return Reg(type, reg) | swizzle << 16 | modifier << 24;
}

constexpr uint16_t NOP = 0, MOV = 1, ADD = 2, SUB = 3, MAD = 4, MUL = 5, DP3 = 8, LRP = 18, DEF = 81;
constexpr uint16_t TEXCOORD = 64, TEX = 66, CND = 80;
// Bit k of a mask enables component k. Apart from the full mask 0xF, these two are the write masks
// the tests expect to be accepted; .rg and .b are refused.
constexpr DWORD RGB = 0x7, ALPHA = 0x8;

// Copies the bit pattern, as a def carries its floats raw: 0.5f becomes 0x3F000000, where a cast
// would give 0.
DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Gives six tokens: the instruction, its destination and four values. ExpectCases counts on that
// length when it steps over leading defs.
std::vector<DWORD> Def(uint32_t reg, float x, float y, float z, float w) {
    return {Ins(DEF), Dst(C, reg), Bits(x), Bits(y), Bits(z), Bits(w)};
}

// A program: version, the pieces in order, end.
std::vector<DWORD> Program(std::initializer_list<std::vector<DWORD>> pieces) {
    // Nothing is checked here, so malformed streams can be built as well. Pieces are simply
    // joined, so an instruction may be split between two of them, and an empty list gives just the
    // version and the end token.
    std::vector<DWORD> p = {VERSION};
    for (const std::vector<DWORD> &piece : pieces)
        p.insert(p.end(), piece.begin(), piece.end());
    p.push_back(END);
    return p;
}

// The length goes along with the tokens, so that a stream without an end token can be refused
// instead of being read past its last element.
HRESULT Parse(const std::vector<DWORD> &tokens, D3d9PShader *out) {
    return D3d9PShaderParse(tokens.data(), static_cast<uint32_t>(tokens.size()), out);
}

// --- Validation --------------------------------------------------------------

struct BadCase {
    // Printed on failure, as it is the only thing that tells which row of the table went wrong.
    const char *why;
    std::vector<DWORD> tokens;
};

// Each row breaks a rule of the token stream and must be refused with D3DERR_INVALIDCALL, leaving
// the output program empty.
TEST(PShaderParse, RefusesEveryMalformedProgram) {
    // A valid body by itself: it writes all of r0 from a register that needs no loading. Many rows
    // append it so that a missing write of r0 is not what gets them refused.
    const std::vector<DWORD> mov = {Ins(MOV), Dst(R, 0), Src(V, 0)};
    // Some rows turn on a count. 0x0005FFFE announces five comment tokens where only two follow.
    // The row with a nop has eight movs, which would fit, and the nop takes the ninth slot. For
    // cnd the condition must be exactly r0.a, with no modifier, so r1.a, the whole of r0 and a
    // negated r0.a each have a row.
    const BadCase cases[] = {
        {"vertex version", {0xFFFE0101, Ins(MOV), Dst(R, 0), Src(V, 0), END}},
        {"ps_1_4", {0xFFFF0104, Ins(MOV), Dst(R, 0), Src(V, 0), END}},
        {"ps_2_0", {0xFFFF0200, Ins(MOV), Dst(R, 0), Src(V, 0), END}},
        {"no end token", {VERSION, Ins(MOV), Dst(R, 0), Src(V, 0)}},
        {"comment past the end", {VERSION, 0x0005FFFE, 0, END}},
        {"unknown opcode (rcp)", Program({{Ins(6), Dst(R, 0), Src(V, 0)}})},
        {"unknown opcode (texkill)", Program({{Ins(65), Dst(T, 0)}, mov})},
        {"controls in the instruction token", Program({{Ins(MOV) | 0x00010000u, Dst(R, 0), Src(V, 0)}})},
        {"a length in the instruction token", Program({{Ins(MOV) | 0x02000000u, Dst(R, 0), Src(V, 0)}})},
        {"r2", Program({{Ins(MOV), Dst(R, 2), Src(V, 0)}, mov})},
        {"c8", Program({{Ins(MOV), Dst(R, 0), Src(C, 8)}})},
        {"t4", Program({{Ins(TEX), Dst(T, 4)}, mov})},
        {"v2", Program({{Ins(MOV), Dst(R, 0), Src(V, 2)}})},
        {"writing a constant", Program({{Ins(MOV), Dst(C, 0), Src(V, 0)}, mov})},
        {"writing a colour register", Program({{Ins(MOV), Dst(V, 0), Src(V, 1)}, mov})},
        {"write mask .rg", Program({{Ins(MOV), Dst(R, 0, 0x3), Src(V, 0)}})},
        {"write mask .b", Program({{Ins(MOV), Dst(R, 0, 0x4), Src(V, 0)}})},
        {"source swizzle .b replicate", Program({{Ins(MOV), Dst(R, 0), Src(V, 0, 0, 0xAA)}})},
        {"source swizzle .gbra", Program({{Ins(MOV), Dst(R, 0), Src(V, 0, 0, 0x39)}})},
        {"source modifier _x2", Program({{Ins(MOV), Dst(R, 0), Src(V, 0, 7)}})},
        {"source modifier abs", Program({{Ins(MOV), Dst(R, 0), Src(V, 0, 11)}})},
        {"relative addressing", Program({{Ins(MOV), Dst(R, 0), Src(C, 0) | 0x2000u}})},
        {"result shift _x8", Program({{Ins(MOV), Dst(R, 0, 0xF, false, 3)}, {Src(V, 0)}})},
        {"result shift _d4", Program({{Ins(MOV), Dst(R, 0, 0xF, false, 14)}, {Src(V, 0)}})},
        {"partial precision", Program({{Ins(MOV), Dst(R, 0) | 0x00200000u, Src(V, 0)}})},
        {"def after an instruction", Program({mov, Def(0, 1, 1, 1, 1)})},
        {"def with a mask", Program({{Ins(DEF), Dst(C, 0, RGB), 0, 0, 0, 0}, mov})},
        {"def of c8", Program({Def(8, 0, 0, 0, 0), mov})},
        {"co-issued def", Program({{Ins(DEF, true), Dst(C, 0), 0, 0, 0, 0}, mov})},
        {"tex after arithmetic", Program({mov, {Ins(TEX), Dst(T, 0)}})},
        {"t0 loaded twice", Program({{Ins(TEX), Dst(T, 0)}, {Ins(TEXCOORD), Dst(T, 0)}, mov})},
        {"tex with a mask", Program({{Ins(TEX), Dst(T, 0, RGB)}, mov})},
        {"tex with _sat", Program({{Ins(TEX), Dst(T, 0, 0xF, true)}, mov})},
        {"t1 read before it is loaded", Program({{Ins(TEX), Dst(T, 0)}, {Ins(MOV), Dst(R, 0), Src(T, 1)}})},
        {"t1 written before it is loaded", Program({{Ins(MOV), Dst(T, 1), Src(V, 0)}, mov})},
        {"r1 read before it is written", Program({{Ins(ADD), Dst(R, 0), Src(V, 0), Src(R, 1)}})},
        {"r0.a read when only .rgb is written",
         Program({{Ins(MOV), Dst(R, 0, RGB), Src(V, 0)}, {Ins(MOV), Dst(R, 1), Src(R, 0, 0, 0xFF)}})},
        {"dp3 reads r1.rgb unwritten",
         Program({{Ins(MOV), Dst(R, 1, ALPHA), Src(V, 0)}, {Ins(DP3), Dst(R, 0, ALPHA), Src(R, 1), Src(V, 0)}})},
        {"cnd on r1.a", Program({mov, {Ins(MOV), Dst(R, 1), Src(V, 0)},
                                 {Ins(CND), Dst(R, 0), Src(R, 1, 0, 0xFF), Src(V, 0), Src(V, 1)}})},
        {"cnd on r0 without .a", Program({mov, {Ins(CND), Dst(R, 0), Src(R, 0), Src(V, 0), Src(V, 1)}})},
        {"cnd on a negated r0.a", Program({mov, {Ins(CND), Dst(R, 0), Src(R, 0, 1, 0xFF), Src(V, 0), Src(V, 1)}})},
        {"three constants in one instruction", Program({{Ins(MAD), Dst(R, 0), Src(C, 0), Src(C, 1), Src(C, 2)}})},
        {"three texture registers in one instruction",
         Program({{Ins(TEX), Dst(T, 0)}, {Ins(TEX), Dst(T, 1)}, {Ins(TEX), Dst(T, 2)},
                  {Ins(LRP), Dst(R, 0), Src(T, 0), Src(T, 1), Src(T, 2)}})},
        {"co-issue of the first instruction", Program({{Ins(MOV, true), Dst(R, 0, ALPHA), Src(V, 0)}})},
        {"co-issue of two .rgb", Program({{Ins(MOV), Dst(R, 0, RGB), Src(V, 0)}, {Ins(MOV, true), Dst(R, 1, RGB), Src(V, 0)}})},
        {"co-issue with a full write", Program({mov, {Ins(MOV, true), Dst(R, 1, ALPHA), Src(V, 0)}})},
        {"three co-issued",
         Program({{Ins(MOV), Dst(R, 0, RGB), Src(V, 0)}, {Ins(MOV, true), Dst(R, 0, ALPHA), Src(V, 0)},
                  {Ins(MOV, true), Dst(R, 1, RGB), Src(V, 0)}})},
        {"co-issued tex", Program({mov, {Ins(TEX, true), Dst(T, 0)}})},
        {"co-issued nop", Program({{Ins(MOV), Dst(R, 0, RGB), Src(V, 0)}, {Ins(NOP, true)}})},
        {"nine arithmetic instructions", Program({mov, mov, mov, mov, mov, mov, mov, mov, mov})},
        {"nine slots with a nop", Program({mov, mov, mov, mov, {Ins(NOP)}, mov, mov, mov, mov})},
        {"r0 never written", Program({{Ins(MOV), Dst(R, 1), Src(V, 0)}})},
        {"no instruction", Program({})},
        {"a parameter token without its top bit", Program({{Ins(MOV), Dst(R, 0) & 0x7FFFFFFFu, Src(V, 0)}})},
    };
    for (const BadCase &c : cases) {
        // A new program for each row, so the emptiness check below cannot be met or spoilt by an
        // earlier row.
        D3d9PShader program;
        EXPECT_EQ(Parse(c.tokens, &program), D3DERR_INVALIDCALL) << c.why;
        EXPECT_TRUE(program.m_code.empty() && program.m_tokens.empty()) << c.why;
    }
    // A null stream is refused although the length says four tokens, both with and without a place
    // for the result.
    EXPECT_EQ(D3d9PShaderParse(nullptr, 4, nullptr), D3DERR_INVALIDCALL);
    D3d9PShader program;
    EXPECT_EQ(D3d9PShaderParse(nullptr, 4, &program), D3DERR_INVALIDCALL);
}

// One valid program that uses as much of the language as fits, followed by checks on what the
// parser records about it.
TEST(PShaderParse, TakesTheWholeLanguage) {
    // Eight slots, two of them co-issued pairs, every texture instruction,
    // every register, a comment and defs.
    const std::vector<DWORD> tokens = Program({
        Def(0, 0.5f, 0.5f, 0.5f, 0.5f),
        Def(7, 1, 0, 0, 1),
        {0x0002FFFE, 0x12345678, END},  // a comment holding the end token
        {Ins(TEX), Dst(T, 0)},
        {Ins(TEX), Dst(T, 1)},
        {Ins(TEXCOORD), Dst(T, 2)},
        {Ins(TEX), Dst(T, 3)},
        {Ins(MUL), Dst(R, 0), Src(T, 0), Src(V, 0)},
        {Ins(MAD), Dst(R, 1, 0xF, true), Src(T, 1, 4), Src(C, 0), Src(V, 1)},
        {Ins(LRP), Dst(R, 0, RGB), Src(C, 7, 0, 0xFF), Src(R, 0), Src(R, 1)},
        {Ins(DP3, true), Dst(R, 0, ALPHA), Src(T, 2, 6), Src(R, 1, 2)},
        {Ins(SUB), Dst(T, 3, 0xF, false, 15), Src(T, 3), Src(C, 0, 1)},
        {Ins(CND), Dst(R, 0, RGB, false, 1), Src(R, 0, 0, 0xFF), Src(T, 3), Src(R, 0)},
        {Ins(ADD, true), Dst(R, 0, ALPHA, false, 2), Src(R, 0), Src(T, 3, 5)},
        {Ins(NOP)},
        {Ins(MOV), Dst(R, 0), Src(R, 0, 3)},
        {Ins(MOV), Dst(R, 1), Src(R, 1, 0, 0xFF)},
    });
    D3d9PShader program;
    ASSERT_EQ(Parse(tokens, &program), D3D_OK);
    // Bit n stands for register n. tex loads t0, t1 and t3, so the mask is 1 + 2 + 8 = 0xB.
    EXPECT_EQ(program.m_samples, 0xB);
    // texcoord is kept apart from tex, since it takes coordinates and not a sampled colour. Only
    // t2 uses it, hence bit 2.
    EXPECT_EQ(program.m_coords, 0x4);
    // The defs of c0 and c7 set bits 0 and 7, 0x01 + 0x80.
    EXPECT_EQ(program.m_defined, 0x81);
    EXPECT_TRUE(program.m_readsDiffuse && program.m_readsSpecular);
    // The tokens are kept whole, with the comment and the nop, although neither becomes an
    // instruction.
    EXPECT_EQ(program.m_tokens, tokens);
    // Four texture loads and nine arithmetic instructions. The defs are not counted here either.
    ASSERT_EQ(program.m_code.size(), 13u);  // no nop
    // In the stream the second instruction of a pair has the flag, while the parsed code marks the
    // first. lrp at 6 pairs with dp3 at 7, and cnd at 9 with add at 10.
    EXPECT_TRUE(program.m_code[6].pairNext && program.m_code[9].pairNext && !program.m_code[7].pairNext);
    // A stream given with room to spare ends at its end token.
    std::vector<DWORD> longer = tokens;
    longer.push_back(0xDEADBEEF);
    // The same program object is parsed into again, so the parser must replace the earlier
    // contents and not add to them.
    ASSERT_EQ(Parse(longer, &program), D3D_OK);
    EXPECT_EQ(program.m_tokens, tokens);
}

// Feeds 2000 generated streams to the parser. Any verdict will do, as long as it is one of the two
// results and agrees with what was stored. The seed is fixed, so a failure repeats.
TEST(PShaderParse, RandomStreamsNeverCrash) {
    uint32_t seed = 49;
    // Sixteen entries, matching the modulo below. Well-formed tokens let some streams get past the
    // first checks, where purely random words would mostly stop at once.
    const DWORD pieces[] = {VERSION, END, Ins(MOV), Ins(ADD), Ins(MAD), Ins(TEX), Ins(CND), Ins(DEF), Ins(MOV, true),
                            Dst(R, 0), Dst(R, 1, RGB), Dst(T, 0), Src(V, 0), Src(R, 0, 0, 0xFF), Src(C, 3, 6),
                            0x0003FFFE};
    for (int round = 0; round < 2000; ++round) {
        std::vector<DWORD> tokens = {VERSION};
        // Lengths run from 1 to 24 tokens after the version.
        const int n = 1 + round % 24;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits pick a listed token in 13 cases of 16 and otherwise the raw random
            // word. The index comes from bits 8 to 11.
            tokens.push_back((seed >> 28) < 13 ? pieces[(seed >> 8) % 16] : seed);
        }
        D3d9PShader program;
        const HRESULT hr = Parse(tokens, &program);
        EXPECT_TRUE(hr == D3D_OK || hr == D3DERR_INVALIDCALL);
        // Tokens are stored exactly when the parse succeeds, so a refused stream leaves nothing
        // behind.
        EXPECT_EQ(hr == D3D_OK, !program.m_tokens.empty());
    }
}

// --- The interpreter -----------------------------------------------------------

// Inputs of every case: v0, v1, c0..c2 from the constant file, t0 and t1 as
// sampled, texture coordinates of set 2 for texcoord.
constexpr float V0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
// These inputs are all short binary fractions, so sums and products of them are exact in float and
// ExpectCases can compare for equality.
constexpr float V1[4] = {1.0f, 0.0f, 0.5f, 0.25f};
constexpr float C0[4] = {0.5f, -0.25f, 1.0f, 0.125f};
// Only the alpha is set, and it lies above one half, so that cnd takes its second source. The
// co-issue cases use it as a value easy to tell from r0's.
constexpr float C1[4] = {0.0f, 0.0f, 0.0f, 0.75f};
constexpr float C2[4] = {3.0f, -2.0f, 0.5f, -0.5f};  // read as (1, -1, 0.5, -0.5)
constexpr float T0[4] = {0.75f, 0.25f, 0.5f, 0.5f};
// The alpha is exactly one half, the limit that cnd has to exceed.
constexpr float T1[4] = {0.0f, 1.0f, 0.25f, 0.5f};
// Chosen to lie outside the range: 1.5 must come down to 1, -0.5 up to 0, and the 7 must not
// appear at all, as texcoord sets alpha to 1.
constexpr float COORD2[4] = {0.25f, 1.5f, -0.5f, 7.0f};

// r0 after the program runs on the inputs above.
void RunProgram(const std::vector<DWORD> &tokens, float out[4]) {
    D3d9PShader program;
    // A fatal check leaves only this function. The caller goes on and compares whatever its out
    // array held before.
    ASSERT_EQ(Parse(tokens, &program), D3D_OK);
    // All states are zero and no texture is bound. Nothing is sampled here, since the run below is
    // handed the sampled colours directly.
    const DWORD stages[D3D9_CASCADE_STAGES][D3D9_STAGE_STATE_COUNT] = {};
    const DWORD samplers[D3D9_CASCADE_STAGES][D3D9_SAMPLER_STATE_COUNT] = {};
    IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES] = {};
    float constants[D3D9_PS_CONSTANTS][4] = {};
    // Only c0 to c2 have values; c3 to c7 read as zero unless the program defines them.
    std::memcpy(constants[0], C0, sizeof(C0));
    std::memcpy(constants[1], C1, sizeof(C1));
    std::memcpy(constants[2], C2, sizeof(C2));
    // Being static, it still holds the previous program's setup, so D3d9PStageSetup must come
    // before each run.
    static D3d9PStage stage;  // large
    D3d9PStageSetup(&stage, program, constants, stages, samplers, textures);
    D3d9RasterVaryings varyings{};
    std::memcpy(varyings.diffuse, V0, sizeof(V0));
    std::memcpy(varyings.specular, V1, sizeof(V1));
    // texcoord t2 reads the coordinate set with its own register number, so the values go in set
    // 2.
    std::memcpy(varyings.tex[2], COORD2, sizeof(COORD2));
    // Entry n is the colour that tex puts in tn. t2 and t3 stay zero.
    float texture[4][4] = {};
    std::memcpy(texture[0], T0, sizeof(T0));
    std::memcpy(texture[1], T1, sizeof(T1));
    D3d9PShaderRun(stage, varyings, texture, out);
}

// The body has no version, texture loads or end token; ExpectCases adds them. The wanted values
// are compared exactly.
struct RunCase {
    const char *what;
    std::vector<DWORD> body;  // after tex t0, tex t1 (its def lines before them)
    float want[4];
};

// Builds each program as version, the body's defs, the loads of t0 and t1, the rest of the body
// and the end token, then compares r0 with the wanted values. A body must not load t0 or t1
// itself, because a second load is refused.
void ExpectCases(const std::vector<RunCase> &cases) {
    for (const RunCase &c : cases) {
        // def lines of the body go first.
        size_t defs = 0;
        // Steps a whole def at a time, so a float whose bits happen to equal the def opcode is
        // never taken for an instruction. The split is needed because a def after an instruction
        // is refused.
        while (defs < c.body.size() && c.body[defs] == Ins(DEF))
            defs += 6;
        std::vector<DWORD> tokens = {VERSION};
        tokens.insert(tokens.end(), c.body.begin(), c.body.begin() + defs);
        tokens.insert(tokens.end(), {Ins(TEX), Dst(T, 0), Ins(TEX), Dst(T, 1)});
        tokens.insert(tokens.end(), c.body.begin() + defs, c.body.end());
        tokens.push_back(END);
        // Zeroed, so that a program refused in RunProgram is compared against known values.
        float got[4] = {};
        RunProgram(tokens, got);
        // Equality treats -0 and 0 as the same, so the sign of a zero in the wanted values is not
        // tested.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.want[k]) << c.what << " component " << k;
    }
}

// Joins pieces as Program does but adds neither version nor end, which suits the bodies of a
// RunCase.
std::vector<DWORD> Cat(std::initializer_list<std::vector<DWORD>> pieces) {
    std::vector<DWORD> out;
    for (const std::vector<DWORD> &p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One or more cases per opcode, with r0 as the result, and the rules for the range of constants,
// defs and results.
TEST(PShaderRun, EachInstruction) {
    const std::vector<DWORD> r0IsC0 = {Ins(MOV), Dst(R, 0), Src(C, 0)};
    // Constants are limited when read and results when written. c2 + c2 is read as (1, -1, 0.5,
    // -0.5) twice, adds up to (2, -2, 1, -1) and is stored as (1, -1, 1, -1). A NaN in a def comes
    // out as -1, the low end of the range. In the t0 case the product overwrites the sampled
    // colour, and the mov reads the new value.
    ExpectCases({
        {"mov", {Ins(MOV), Dst(R, 0), Src(C, 0)}, {0.5f, -0.25f, 1.0f, 0.125f}},
        // v0 + c0 = (0.75, 0.25, 1.75, 1.125): the sums above 1 clamp
        {"add", {Ins(ADD), Dst(R, 0), Src(V, 0), Src(C, 0)}, {0.75f, 0.25f, 1.0f, 1.0f}},
        {"sub", {Ins(SUB), Dst(R, 0), Src(V, 0), Src(C, 0)}, {-0.25f, 0.75f, -0.25f, 0.875f}},
        {"mul", {Ins(MUL), Dst(R, 0), Src(V, 0), Src(C, 0)}, {0.125f, -0.125f, 0.75f, 0.125f}},
        // v0 * c0 + t0 = (0.125 + 0.75, -0.125 + 0.25, 0.75 + 0.5, 0.125 + 0.5)
        {"mad", {Ins(MAD), Dst(R, 0), Src(V, 0), Src(C, 0), Src(T, 0)}, {0.875f, 0.125f, 1.0f, 0.625f}},
        // v0 * c0 + (1 - v0) * t0: r 0.125 + 0.75 * 0.75, g -0.125 + 0.5 * 0.25,
        // b 0.75 + 0.25 * 0.5, a 0.125 + 0 * 0.5
        {"lrp", {Ins(LRP), Dst(R, 0), Src(V, 0), Src(C, 0), Src(T, 0)}, {0.6875f, 0.0f, 0.875f, 0.125f}},
        // 0.25 * 0.5 - 0.5 * 0.25 + 0.75 * 1 to every component
        {"dp3", {Ins(DP3), Dst(R, 0), Src(V, 0), Src(C, 0)}, {0.75f, 0.75f, 0.75f, 0.75f}},
        // t1.a = 0.5 is not above one half: the third source
        {"cnd on one half", Cat({{Ins(MOV), Dst(R, 0), Src(T, 1)}, {Ins(CND), Dst(R, 0), Src(R, 0, 0, 0xFF), Src(C, 0), Src(V, 0)}}),
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"cnd above one half", Cat({{Ins(MOV), Dst(R, 0), Src(C, 1)}, {Ins(CND), Dst(R, 0), Src(R, 0, 0, 0xFF), Src(C, 0), Src(V, 0)}}),
         {0.5f, -0.25f, 1.0f, 0.125f}},
        {"tex loads the texture colour", {Ins(MOV), Dst(R, 0), Src(T, 1)}, {0.0f, 1.0f, 0.25f, 0.5f}},
        {"nop", Cat({r0IsC0, {Ins(NOP)}}), {0.5f, -0.25f, 1.0f, 0.125f}},
        {"v1 is the specular colour", {Ins(MOV), Dst(R, 0), Src(V, 1)}, {1.0f, 0.0f, 0.5f, 0.25f}},
        {"def overrides the constant file", Cat({Def(0, 0.25f, 0.25f, 0.25f, 0.25f), r0IsC0}), {0.25f, 0.25f, 0.25f, 0.25f}},
        {"def values take the range", Cat({Def(3, 2.0f, -8.0f, 0.5f, NAN), {Ins(MOV), Dst(R, 0), Src(C, 3)}}),
         {1.0f, -1.0f, 0.5f, -1.0f}},
        {"constants take the range", {Ins(MOV), Dst(R, 0), Src(C, 2)}, {1.0f, -1.0f, 0.5f, -0.5f}},
        {"results take the range", {Ins(ADD), Dst(R, 0), Src(C, 2), Src(C, 2)}, {1.0f, -1.0f, 1.0f, -1.0f}},
        // Texture registers serve as temporaries once loaded.
        {"writing t0", Cat({{Ins(MUL), Dst(T, 0), Src(T, 0), Src(C, 0)}, {Ins(MOV), Dst(R, 0), Src(T, 0)}}),
         {0.375f, -0.0625f, 0.5f, 0.0625f}},
    });
    // texcoord: set 2's (u, v, w) clamped to 0..1, alpha 1.
    float got[4];
    // Run without ExpectCases, as it needs only t2 and not the two texture loads.
    RunProgram({VERSION, Ins(TEXCOORD), Dst(T, 2), Ins(MOV), Dst(R, 0), Src(T, 2), END}, got);
    EXPECT_EQ(got[0], 0.25f);
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 1.0f);
}

// _bias takes 0.5 away and _bx2 gives 2x - 1, so 0.25 becomes -0.25 and -0.5. A modified source is
// not limited again: in the mul case 1 - (-0.25) = 1.25, and 0.5 * 1.25 gives 0.625, where a limit
// at 1 would give 0.5.
TEST(PShaderRun, EachSourceModifier) {
    // The swizzle is applied along with the modifier, so 1-x on .a takes v0.a = 1 and gives 0 in
    // all four components.
    auto movV0 = [](DWORD modifier, DWORD swizzle = 0xE4) {
        return std::vector<DWORD>{Ins(MOV), Dst(R, 0), Src(V, 0, modifier, swizzle)};
    };
    // v0 = (0.25, 0.5, 0.75, 1)
    ExpectCases({
        {"none", movV0(D3D9_PSM_NONE), {0.25f, 0.5f, 0.75f, 1.0f}},
        {"negate", movV0(D3D9_PSM_NEGATE), {-0.25f, -0.5f, -0.75f, -1.0f}},
        {"1-x", movV0(D3D9_PSM_COMPLEMENT), {0.75f, 0.5f, 0.25f, 0.0f}},
        {"_bias", movV0(D3D9_PSM_BIAS), {-0.25f, 0.0f, 0.25f, 0.5f}},
        {"-_bias", movV0(D3D9_PSM_BIAS_NEGATE), {0.25f, -0.0f, -0.25f, -0.5f}},
        {"_bx2", movV0(D3D9_PSM_BX2), {-0.5f, 0.0f, 0.5f, 1.0f}},
        {"-_bx2", movV0(D3D9_PSM_BX2_NEGATE), {0.5f, -0.0f, -0.5f, -1.0f}},
        {".a", movV0(D3D9_PSM_NONE, 0xFF), {1.0f, 1.0f, 1.0f, 1.0f}},
        {"-.a", movV0(D3D9_PSM_NEGATE, 0xFF), {-1.0f, -1.0f, -1.0f, -1.0f}},
        {"1-x.a", movV0(D3D9_PSM_COMPLEMENT, 0xFF), {0.0f, 0.0f, 0.0f, 0.0f}},
        // Modifiers come after the constant's range: c2 = (1, -1, 0.5, -0.5)
        {"_bx2 of a clamped constant", {Ins(MOV), Dst(R, 0), Src(C, 2, D3D9_PSM_BX2)}, {1.0f, -1.0f, 0.0f, -1.0f}},
        // A modifier on one source only: v0 * (1 - c0)
        {"1-x in mul", {Ins(MUL), Dst(R, 0), Src(V, 0), Src(C, 0, D3D9_PSM_COMPLEMENT)}, {0.125f, 0.625f, 0.0f, 0.875f}},
    });
}

// The order of a write is scale, then range or _sat, then mask. With _x4 0.5 becomes 2 and is
// stored as 1; with _x4_sat -0.25 becomes -1 and is stored as 0.
TEST(PShaderRun, EachResultModifierAndMask) {
    auto movC0 = [](bool sat, DWORD shift) { return std::vector<DWORD>{Ins(MOV), Dst(R, 0, 0xF, sat, shift), Src(C, 0)}; };
    // Fills r0 with known values first, so a masked write shows which components it left alone.
    // After the .rgb case, for example, alpha is still c0's 0.125.
    const std::vector<DWORD> r0IsC0 = {Ins(MOV), Dst(R, 0), Src(C, 0)};
    // c0 = (0.5, -0.25, 1, 0.125)
    ExpectCases({
        {"_x2", movC0(false, 1), {1.0f, -0.5f, 1.0f, 0.25f}},
        {"_x4", movC0(false, 2), {1.0f, -1.0f, 1.0f, 0.5f}},
        {"_d2", movC0(false, 15), {0.25f, -0.125f, 0.5f, 0.0625f}},
        {"_sat", movC0(true, 0), {0.5f, 0.0f, 1.0f, 0.125f}},
        {"_x4_sat", movC0(true, 2), {1.0f, 0.0f, 1.0f, 0.5f}},
        // The scale comes before the range: 0.75 + 1 = 1.75, halved 0.875
        {"_d2 of a sum past 1", {Ins(ADD), Dst(R, 0, 0xF, false, 15), Src(V, 0), Src(C, 0)}, {0.375f, 0.125f, 0.875f, 0.5625f}},
        {".rgb", Cat({r0IsC0, {Ins(MOV), Dst(R, 0, RGB), Src(V, 0)}}), {0.25f, 0.5f, 0.75f, 0.125f}},
        {".a", Cat({r0IsC0, {Ins(MOV), Dst(R, 0, ALPHA), Src(V, 0)}}), {0.5f, -0.25f, 1.0f, 1.0f}},
        // Co-issued: the .rgb half reads r0.a as it was before the .a half
        // wrote it (in either order); run one after the other it would be 0.75.
        {"co-issue .a then .rgb",
         Cat({r0IsC0, {Ins(MOV), Dst(R, 0, ALPHA), Src(C, 1)}, {Ins(MOV, true), Dst(R, 0, RGB), Src(R, 0, 0, 0xFF)}}),
         {0.125f, 0.125f, 0.125f, 0.75f}},
        {"co-issue .rgb then .a",
         Cat({r0IsC0, {Ins(MOV), Dst(R, 0, RGB), Src(R, 0, 0, 0xFF)}, {Ins(ADD, true), Dst(R, 0, ALPHA), Src(R, 0), Src(C, 1)}}),
         {0.125f, 0.125f, 0.125f, 0.875f}},
        // Each half keeps its own modifiers.
        {"co-issue with modifiers",
         Cat({r0IsC0, {Ins(MUL), Dst(R, 0, RGB, false, 1), Src(R, 0), Src(V, 0)}, {Ins(MOV, true), Dst(R, 0, ALPHA, true), Src(V, 0, D3D9_PSM_NEGATE)}}),
         {0.25f, -0.25f, 1.0f, 0.0f}},
    });
}

// --- The programs the game draws with ---------------------------------------------

// Inputs of the game's programs: four sampled colours, the diffuse colour,
// the constants their materials set.
constexpr float S0[4] = {0.8f, 0.4f, 0.2f, 0.6f};
// Decimal fractions like these are not exact in binary, which is why TheGamesPrograms allows a
// small difference where the cases above demand equality.
constexpr float S1[4] = {0.1f, 0.9f, 0.5f, 0.7f};
constexpr float S2[4] = {0.3f, 0.6f, 0.95f, 0.35f};
constexpr float S3[4] = {0.55f, 0.15f, 0.45f, 0.9f};
// In the upper dome programs the alpha, 0.65, is the weight between the sampled colour and this
// one.
constexpr float D[4] = {0.2f, 0.45f, 0.7f, 0.65f};
constexpr float W = 0.3f;           // the sky's blend weight (c7.w)
constexpr float BLOOM = 0.35f;      // the bloom amount (c0)
constexpr float SATURATION = 0.6f;  // (c2)
// All within 0 to 1, as a constant beyond 1 would be cut when the program reads it and the formula
// would no longer match.
constexpr float TINT_COLOUR[4] = {0.9f, 0.6f, 0.3f, 1.0f};
constexpr float STRENGTH = 0.55f;
// Ends up unchanged in the alpha of the motion blur program, which copies the colour of t0 beside
// it.
constexpr float OPACITY = 0.4f;
// The weights add up to 1, so blurring an even colour leaves it as it was, and the running sum
// stays within the range for taps from 0 to 1.
constexpr float BLUR[4] = {0.1479136f, 0.4874275f, 0.3280261f, 0.0366328f};

// The weights add up to 1 and alpha is left out, just as dp3 leaves it out. The programs get the
// same numbers through lumW. For S0 the result is 0.47058.
double Lum(const float c[4]) {
    return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
}

// The expected-value side of _sat, in double precision.
double Sat(double x) {
    return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

// A program with its constants and the result expected of it. The expected values come from the
// formula in double precision, so they do not depend on the interpreter.
struct GameProgram {
    const char *what;
    std::vector<DWORD> tokens;
    float constants[8][4];
    double want[4];  // r0 worked out from the formula the game draws with
    int components;  // 3: the alpha is not drawn (an XRGB target)
};

// Each block works out want from the formula and then adds the tokens that should compute it. The
// want array is shared by the blocks, and add takes a copy, so a block that fills only three
// components leaves the previous alpha in place.
std::vector<GameProgram> GamePrograms() {
    const float lumW[4] = {0.2125f, 0.7154f, 0.0721f, 0.0f};
    std::vector<GameProgram> out;
    auto add = [&](const char *what, std::vector<DWORD> tokens, std::vector<std::pair<int, std::array<float, 4>>> set,
                   std::array<double, 4> want, int components = 4) {
        // The constants start at zero and only the registers listed in set are filled.
        GameProgram p{what, std::move(tokens), {}, {want[0], want[1], want[2], want[3]}, components};
        for (const auto &[reg, v] : set)
            std::memcpy(p.constants[reg], v.data(), sizeof(p.constants[reg]));
        out.push_back(std::move(p));
    };
    // Loads come first in each program, since a tex after arithmetic is refused.
    const std::vector<DWORD> tex4 = {Ins(TEX), Dst(T, 0), Ins(TEX), Dst(T, 1), Ins(TEX), Dst(T, 2), Ins(TEX), Dst(T, 3)};
    const std::vector<DWORD> tex2 = {Ins(TEX), Dst(T, 0), Ins(TEX), Dst(T, 1)};
    const DWORD A = 0xFF;  // the .a replicate swizzle
    std::array<double, 4> want;

    // Sky, ramp dome, one layer: R = S0 S0.a; S1.a S1 + (1 - S1.a) R.
    for (int k = 0; k < 4; ++k)
        want[k] = S1[3] * S1[k] + (1.0 - S1[3]) * S0[k] * S0[3];
    // The first mul writes S0 times its alpha, and lrp lays S1 over it by S1.a. For red that is
    // 0.7 * 0.1 + 0.3 * 0.48 = 0.214.
    add("sky ramp, one layer",
        Program({tex2, {Ins(MUL), Dst(R, 0), Src(T, 0), Src(T, 0, 0, A)},
                 {Ins(LRP), Dst(R, 0), Src(T, 1, 0, A), Src(T, 1), Src(R, 0)}}),
        {}, want);

    // Two layers: R = W R0 + (1 - W) R1 of the premultiplied S0, S2; O the
    // same of S1, S3 (colour premultiplied, alpha as sampled); R (1 - O.a) + O.
    for (int k = 0; k < 4; ++k) {
        // The alpha is multiplied by itself as well, because the program's mul of t0 and t2 writes
        // all four components.
        const double r = W * S0[k] * S0[3] + (1.0 - W) * S2[k] * S2[3];
        const double o = k < 3 ? W * S1[k] * S1[3] + (1.0 - W) * S3[k] * S3[3] : W * S1[3] + (1.0 - W) * S3[3];
        // The overlay's own coverage: 0.3 * 0.7 + 0.7 * 0.9 = 0.84, which leaves 0.16 of the layer
        // below.
        const double oa = W * S1[3] + (1.0 - W) * S3[3];
        want[k] = r * (1.0 - oa) + o;
    }
    // There are only two temporaries, so the products are written back into the texture registers.
    // t1 and t3 are written with the .rgb mask, which keeps their alpha as sampled for the second
    // lrp.
    add("sky ramp, two layers",
        Program({tex4, {Ins(MUL), Dst(T, 0), Src(T, 0), Src(T, 0, 0, A)},
                 {Ins(MUL), Dst(T, 2), Src(T, 2), Src(T, 2, 0, A)},
                 {Ins(MUL), Dst(T, 1, RGB), Src(T, 1), Src(T, 1, 0, A)},
                 {Ins(MUL), Dst(T, 3, RGB), Src(T, 3), Src(T, 3, 0, A)},
                 {Ins(LRP), Dst(R, 0), Src(C, 7, 0, A), Src(T, 0), Src(T, 2)},
                 {Ins(LRP), Dst(R, 1), Src(C, 7, 0, A), Src(T, 1), Src(T, 3)},
                 {Ins(MAD), Dst(R, 0), Src(R, 0), Src(R, 1, D3D9_PSM_COMPLEMENT, A), Src(R, 1)}}),
        {{7, {0, 0, 0, W}}}, want);

    // Upper dome, one layer: rgb (D.a S0 + (1 - D.a) D) S0.a, alpha S0.a.
    for (int k = 0; k < 3; ++k)
        want[k] = (D[3] * S0[k] + (1.0 - D[3]) * D[k]) * S0[3];
    want[3] = S0[3];
    // The last mul is masked to .rgb, so the alpha set by the co-issued mov survives. Red is (0.65
    // * 0.8 + 0.35 * 0.2) * 0.6 = 0.354.
    add("sky upper dome, one layer",
        Program({{Ins(TEX), Dst(T, 0)},
                 {Ins(LRP), Dst(R, 0, RGB), Src(V, 0, 0, A), Src(T, 0), Src(V, 0)},
                 {Ins(MOV, true), Dst(R, 0, ALPHA), Src(T, 0)},
                 {Ins(MUL), Dst(R, 0, RGB), Src(R, 0), Src(T, 0, 0, A)}}),
        {}, want);

    // Two layers: R = W S0 + (1 - W) S1 (premultiplied); rgb D.a R +
    // (1 - D.a) D R.a.
    for (int k = 0; k < 4; ++k) {
        const double r = W * S0[k] + (1.0 - W) * S1[k];
        const double ra = W * S0[3] + (1.0 - W) * S1[3];
        // The layers are already multiplied by their alpha, so only the diffuse colour still needs
        // R.a. For red r is 0.31 and ra 0.67, giving 0.65 * 0.31 + 0.35 * 0.2 * 0.67 = 0.2484.
        want[k] = k < 3 ? D[3] * r + (1.0 - D[3]) * D[k] * ra : r;
    }
    // r1 holds the diffuse colour times R.a. The last lrp leaves alpha out, so r0.a keeps the
    // blended alpha.
    add("sky upper dome, two layers",
        Program({tex2, {Ins(LRP), Dst(R, 0), Src(C, 7, 0, A), Src(T, 0), Src(T, 1)},
                 {Ins(MUL), Dst(R, 1), Src(V, 0), Src(R, 0, 0, A)},
                 {Ins(LRP), Dst(R, 0, RGB), Src(V, 0, 0, A), Src(R, 0), Src(R, 1)}}),
        {{7, {0, 0, 0, W}}}, want);

    // Post-processing: the copy.
    add("copy", Program({{Ins(TEX), Dst(T, 0)}, {Ins(MOV), Dst(R, 0), Src(T, 0)}}), {},
        {S0[0], S0[1], S0[2], S0[3]});

    // Bright downsample: a = the mean of four taps; a lum(a).
    float mean[4];
    for (int k = 0; k < 4; ++k)
        mean[k] = (S0[k] + S1[k] + S2[k] + S3[k]) / 4.0f;
    for (int k = 0; k < 4; ++k)
        want[k] = mean[k] * Lum(mean);
    // Halving three sums gives the mean of four. The scale is applied before the range, so green's
    // 0.4 + 0.9 = 1.3 is stored as 0.65; a separate halving afterwards would start from 1. dp3
    // writes the brightness to all components, so alpha is scaled too.
    add("bright downsample",
        Program({tex4, {Ins(ADD), Dst(R, 0, 0xF, false, 15), Src(T, 0), Src(T, 1)},
                 {Ins(ADD), Dst(R, 1, 0xF, false, 15), Src(T, 2), Src(T, 3)},
                 {Ins(ADD), Dst(R, 0, 0xF, false, 15), Src(R, 0), Src(R, 1)},
                 {Ins(DP3), Dst(R, 1), Src(R, 0), Src(C, 0)},
                 {Ins(MUL), Dst(R, 0), Src(R, 0), Src(R, 1)}}),
        {{0, {lumW[0], lumW[1], lumW[2], lumW[3]}}}, want);

    // Blur: four taps weighted.
    for (int k = 0; k < 4; ++k)
        want[k] = BLUR[0] * S0[k] + BLUR[1] * S1[k] + BLUR[2] * S2[k] + BLUR[3] * S3[k];
    // r0 carries the running sum from one mad to the next, and each instruction needs just one
    // constant and one tap, well within the limits on both.
    add("blur",
        Program({tex4, {Ins(MUL), Dst(R, 0), Src(T, 0), Src(C, 0)},
                 {Ins(MAD), Dst(R, 0), Src(T, 1), Src(C, 1), Src(R, 0)},
                 {Ins(MAD), Dst(R, 0), Src(T, 2), Src(C, 2), Src(R, 0)},
                 {Ins(MAD), Dst(R, 0), Src(T, 3), Src(C, 3), Src(R, 0)}}),
        {{0, {BLUR[0], BLUR[0], BLUR[0], BLUR[0]}},
         {1, {BLUR[1], BLUR[1], BLUR[1], BLUR[1]}},
         {2, {BLUR[2], BLUR[2], BLUR[2], BLUR[2]}},
         {3, {BLUR[3], BLUR[3], BLUR[3], BLUR[3]}}},
        want);

    // Combines: S = t0, B = t1, c0 the bloom amount.
    const std::array<float, 4> bloom = {BLOOM, BLOOM, BLOOM, BLOOM};
    // A constant cannot exceed 1 when read, so the _x2 lets the bloom reach twice the sampled
    // colour. With 0.35 the factor is 0.7, and red becomes 0.07.
    const std::vector<DWORD> bloomR1 = {Ins(MUL), Dst(R, 1, 0xF, false, 1), Src(T, 1), Src(C, 0)};
    for (int k = 0; k < 4; ++k)
        want[k] = Sat(S0[k] + 2.0 * BLOOM * S1[k]);
    // Green reaches the limit: 0.4 + 0.63 = 1.03, stored as 1.
    add("additive combine", Program({tex2, bloomR1, {Ins(ADD), Dst(R, 0, 0xF, true), Src(T, 0), Src(R, 1)}}),
        {{0, bloom}}, want);
    for (int k = 0; k < 4; ++k)
        want[k] = 1.0 - (1.0 - 2.0 * BLOOM * S1[k]) * (1.0 - S0[k]);
    // Multiplies the two complements and takes the complement of the product, so the result nears
    // 1 without passing it. Red is 1 - 0.93 * 0.2 = 0.814.
    add("add-smooth combine",
        Program({tex2, bloomR1,
                 {Ins(MUL), Dst(R, 0), Src(R, 1, D3D9_PSM_COMPLEMENT), Src(T, 0, D3D9_PSM_COMPLEMENT)},
                 {Ins(MOV), Dst(R, 0), Src(R, 0, D3D9_PSM_COMPLEMENT)}}),
        {{0, bloom}}, want);
    for (int k = 0; k < 4; ++k)
        want[k] = Sat(SATURATION * S0[k] + (1.0 - SATURATION) * Lum(S0) + 2.0 * BLOOM * S1[k]);
    // dp3 leaves the brightness in r0 and lrp reads it there as its third source before
    // overwriting it. r1 is thus free for the bloom.
    add("saturation combine",
        Program({tex2, {Ins(DP3), Dst(R, 0), Src(T, 0), Src(C, 1)},
                 {Ins(LRP), Dst(R, 0), Src(C, 2), Src(T, 0), Src(R, 0)}, bloomR1,
                 {Ins(ADD), Dst(R, 0, 0xF, true), Src(R, 0), Src(R, 1)}}),
        {{0, bloom}, {1, {lumW[0], lumW[1], lumW[2], lumW[3]}}, {2, {SATURATION, SATURATION, SATURATION, SATURATION}}},
        want);

    // Tint onto the (XRGB) back buffer: C = sat S + (1 - sat) lum(S); m =
    // C colour; n = 1 - (1 - C)(1 - colour); blend = lum(S)^2 n + (1 -
    // lum(S)^2) m; strength blend + (1 - strength) C + 2 k B. lum(S)^2 is
    // co-issued in r1.a.
    const double l = Lum(S0);
    // Only three components are worked out. want[3] still holds the previous program's alpha,
    // which is not compared because add is given 3.
    for (int k = 0; k < 3; ++k) {
        const double c = SATURATION * S0[k] + (1.0 - SATURATION) * l;
        const double m = c * TINT_COLOUR[k];
        const double n = 1.0 - (1.0 - c) * (1.0 - TINT_COLOUR[k]);
        // The brighter the source, the more the result follows n and the less m. With l * l about
        // 0.221, red has m = 0.601 and n = 0.967, which blend to 0.682; the final value is about
        // 0.746.
        const double blend = l * l * n + (1.0 - l * l) * m;
        want[k] = Sat(STRENGTH * blend + (1.0 - STRENGTH) * c + 2.0 * BLOOM * S1[k]);
    }
    // Nine instructions in eight slots, which fits only because lum^2 shares a slot with m. The
    // order matters: t0 and t1 take m and the sum of the bloom and C's share while r0 still holds
    // C, as the next mul overwrites it with (1 - C)(1 - colour).
    add("tint combine",
        Program({tex2, {Ins(DP3), Dst(R, 1), Src(T, 0), Src(C, 0)},                          // lum
                 {Ins(LRP), Dst(R, 0), Src(C, 2), Src(T, 0), Src(R, 1)},                      // C
                 {Ins(MUL), Dst(T, 0, RGB), Src(R, 0), Src(C, 3)},                            // m
                 {Ins(MUL, true), Dst(R, 1, ALPHA), Src(R, 1), Src(R, 1)},                    // lum^2
                 {Ins(MUL), Dst(T, 1, RGB, false, 1), Src(T, 1), Src(C, 4)},                  // 2 k B
                 {Ins(MAD), Dst(T, 1, RGB), Src(R, 0), Src(C, 5, D3D9_PSM_COMPLEMENT), Src(T, 1)},
                 {Ins(MUL), Dst(R, 0, RGB), Src(R, 0, D3D9_PSM_COMPLEMENT), Src(C, 3, D3D9_PSM_COMPLEMENT)},
                 {Ins(LRP), Dst(R, 0, RGB), Src(R, 1, 0, A), Src(R, 0, D3D9_PSM_COMPLEMENT), Src(T, 0)},
                 {Ins(MAD), Dst(R, 0, RGB, true), Src(R, 0), Src(C, 5), Src(T, 1)}}),
        {{0, {lumW[0], lumW[1], lumW[2], lumW[3]}},
         {2, {SATURATION, SATURATION, SATURATION, SATURATION}},
         {3, {TINT_COLOUR[0], TINT_COLOUR[1], TINT_COLOUR[2], TINT_COLOUR[3]}},
         {4, bloom},
         {5, {STRENGTH, STRENGTH, STRENGTH, STRENGTH}}},
        want, 3);

    // Motion blur: the previous picture, alpha the opacity.
    add("motion blur",
        Program({{Ins(TEX), Dst(T, 0)}, {Ins(MOV), Dst(R, 0, RGB), Src(T, 0)},
                 {Ins(MOV, true), Dst(R, 0, ALPHA), Src(C, 0)}}),
        {{0, {0, 0, 0, OPACITY}}}, {S0[0], S0[1], S0[2], OPACITY});

    // Model materials: the glow, t0 sat(2 t1.a - 1) + t1 d, alpha
    // sat(2 t1.a) c0.a; the built-in files, t0 d + t1 sat(2 t0.a - 1).
    for (int k = 0; k < 3; ++k)
        want[k] = S0[k] * Sat(2.0 * S1[3] - 1.0) + S1[k] * D[k];
    // 2 * 0.7 = 1.4 is cut to 1, so the alpha is just the constant's 0.8.
    want[3] = Sat(2.0 * S1[3]) * 0.8;
    // Two co-issued pairs let r1 hold both factors, 2 * 0.7 - 1 = 0.4 in .rgb and 1 in alpha. The
    // final mad writes .rgb only, so it does not disturb the alpha already in r0. Red is 0.8 * 0.4
    // + 0.1 * 0.2 = 0.34.
    add("glow material",
        Program({tex2, {Ins(MOV), Dst(R, 1, RGB, true), Src(T, 1, D3D9_PSM_BX2, A)},
                 {Ins(MOV, true), Dst(R, 1, ALPHA, true, 1), Src(T, 1)},
                 {Ins(MUL), Dst(R, 0, RGB), Src(T, 1), Src(V, 0)},
                 {Ins(MUL, true), Dst(R, 0, ALPHA), Src(R, 1), Src(C, 0)},
                 {Ins(MAD), Dst(R, 0, RGB), Src(T, 0), Src(R, 1), Src(R, 0)}}),
        {{0, {0, 0, 0, 0.8f}}}, want);
    for (int k = 0; k < 4; ++k)
        want[k] = S0[k] * D[k] + S1[k] * Sat(2.0 * S0[3] - 1.0);
    // The factor comes from t0's alpha here, 2 * 0.6 - 1 = 0.2, and every write covers all four
    // components. Red is 0.8 * 0.2 + 0.1 * 0.2 = 0.18 and alpha 0.39 + 0.14 = 0.53.
    add("built-in material",
        Program({tex2, {Ins(MOV), Dst(R, 1, 0xF, true), Src(T, 0, D3D9_PSM_BX2, A)},
                 {Ins(MUL), Dst(R, 0), Src(T, 0), Src(V, 0)},
                 {Ins(MAD), Dst(R, 0), Src(T, 1), Src(R, 1), Src(R, 0)}}),
        {}, want);
    return out;
}

// Each program the game's sky, post-processing and materials draw with is
// taken, and computes its formula (to float rounding).
TEST(PShaderRun, TheGamesPrograms) {
    for (const GameProgram &g : GamePrograms()) {
        // Adds the program's name to the failures below, which would otherwise give only a
        // component number.
        SCOPED_TRACE(g.what);
        D3d9PShader program;
        ASSERT_EQ(Parse(g.tokens, &program), D3D_OK);
        const DWORD stages[D3D9_CASCADE_STAGES][D3D9_STAGE_STATE_COUNT] = {};
        const DWORD samplers[D3D9_CASCADE_STAGES][D3D9_SAMPLER_STATE_COUNT] = {};
        IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES] = {};
        static D3d9PStage stage;  // large
        D3d9PStageSetup(&stage, program, g.constants, stages, samplers, textures);
        D3d9RasterVaryings varyings{};
        // The specular colour and the coordinates stay zero, as none of these programs reads v1 or
        // uses texcoord.
        std::memcpy(varyings.diffuse, D, sizeof(D));
        float texture[4][4];
        std::memcpy(texture[0], S0, sizeof(S0));
        std::memcpy(texture[1], S1, sizeof(S1));
        std::memcpy(texture[2], S2, sizeof(S2));
        std::memcpy(texture[3], S3, sizeof(S3));
        float got[4];
        D3d9PShaderRun(stage, varyings, texture, got);
        // The programs compute in float and the formulas in double, so a difference up to 2e-6 is
        // accepted.
        for (int k = 0; k < g.components; ++k)
            EXPECT_NEAR(got[k], g.want[k], 2e-6) << "component " << k;
    }
}

// --- The device's calls -----------------------------------------------------------

class D3d9PixelShaderTest : public testing::Test {
protected:
    void SetUp() override {
        // The control state is shared by the whole process, so it is reset before and after each
        // test.
        D3d9ControlReset();
        m_window = D3d9TestWindow(u"TestD3d9PixelShader", 8, 8);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        // The checks for null cover a test that stopped before Create finished. A count of 0 shows
        // that the test released the objects that would have kept the device alive.
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        DestroyWindow(m_window);
        D3d9ControlReset();
    }
    // A device with the default caps, or with this pixel-shader version.
    void Create(bool override = false, DWORD psVersion = 0) {
        if (override) {
            // The caps are changed before the device is made, so that it is created with them. The
            // separate flag is needed because 0, no pixel shaders at all, is itself a version
            // worth testing.
            D3DCAPS9 caps = D3d9ControlGetCaps();
            caps.PixelShaderVersion = psVersion;
            D3d9ControlSetCaps(caps);
        }
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS params = D3d9TestWindowedParams(m_window, 8, 8);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                      &m_device),
                  D3D_OK);
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

// Follows one program through creation, reading back, binding and drawing, with the refused calls
// in between.
TEST_F(D3d9PixelShaderTest, ProgramsAreMadeBoundAndDrawn) {
    Create();
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    const std::vector<DWORD> program = Program({{Ins(MOV), Dst(R, 0), Src(C, 0)}});
    // A vertex version token and an end: a pixel shader cannot be made from it, and the output
    // pointer must stay null.
    const DWORD vertex[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DPixelShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(vertex, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(m_device->CreatePixelShader(nullptr, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreatePixelShader(program.data(), nullptr), D3DERR_INVALIDCALL);
    // Makes one call fail with the given code; the same call right after it succeeds.
    D3d9ControlFailCall("CreatePixelShader", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(m_device->CreatePixelShader(program.data(), &shader), D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(m_device->CreatePixelShader(program.data(), &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    UINT bytes = 0;
    // With a null buffer only the size is returned: five tokens, 20 bytes.
    EXPECT_EQ(shader->GetFunction(nullptr, &bytes), D3D_OK);
    ASSERT_EQ(bytes, program.size() * sizeof(DWORD));
    std::vector<DWORD> back(program.size());
    EXPECT_EQ(shader->GetFunction(back.data(), &bytes), D3D_OK);
    EXPECT_EQ(back, program);

    ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
    IDirect3DPixelShader9 *bound = nullptr;
    ASSERT_EQ(m_device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, shader);
    // GetPixelShader adds a reference, which has to be given back for the device's count to reach
    // 0 in TearDown.
    bound->Release();

    // The program colours the pixels: c0 (0.5, 0.25, 1, 0.75).
    const float c0[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    ASSERT_EQ(m_device->SetPixelShaderConstantF(0, c0, 1), D3D_OK);
    // Positions are in pixels already, and the four corners form a strip of two triangles over the
    // whole 8 by 8 target.
    const float quad[4][4] = {{0, 0, 0, 1}, {8, 0, 0, 1}, {0, 8, 0, 1}, {8, 8, 0, 1}};
    m_device->SetFVF(D3DFVF_XYZRHW);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_device->BeginScene();
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
    m_device->EndScene();
    // The queued draw outlives the shader object it was drawn with.
    m_device->SetPixelShader(nullptr);
    shader->Release();
    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DLOCKED_RECT locked;
    // The pixel read below is column 5 of row 3; the pitch is in bytes, so it is divided by 4 to
    // index 32-bit pixels.
    ASSERT_EQ(backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 0.5 * 255 + 0.5 = 128, 0.25 * 255 + 0.5 = 64.25, 255; the target keeps no alpha.
    EXPECT_EQ(static_cast<const uint32_t *>(locked.pBits)[3 * locked.Pitch / 4 + 5] & 0xFFFFFF, 0x8040FFu);
    backBuffer->UnlockRect();
    backBuffer->Release();

    // A malformed program is refused and nothing is made.
    const std::vector<DWORD> bad = Program({{Ins(MOV), Dst(R, 2), Src(C, 0)}});
    IDirect3DPixelShader9 *refused = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(bad.data(), &refused), D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(D3d9PixelShaderTest, ConstantsAreC0ToC7) {
    Create();
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers from c6 fill c6 and c7, the last that exist. From c7 the same count would need
    // c8 and is refused.
    ASSERT_EQ(m_device->SetPixelShaderConstantF(6, values, 2), D3D_OK);
    float back[8] = {};
    ASSERT_EQ(m_device->GetPixelShaderConstantF(6, back, 2), D3D_OK);
    EXPECT_EQ(back[7], 8.0f);  // kept as given; the program reads them in the range
    EXPECT_EQ(m_device->SetPixelShaderConstantF(7, values, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->GetPixelShaderConstantF(8, back, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(0, nullptr, 1), D3DERR_INVALIDCALL);
}

// The same program is accepted under the default caps, so the refusal here comes from the version
// of 0.
TEST_F(D3d9PixelShaderTest, NoProgramsWithoutPixelShaders) {
    Create(true, 0);
    const std::vector<DWORD> program = Program({{Ins(MOV), Dst(R, 0), Src(C, 0)}});
    IDirect3DPixelShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(program.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
}

TEST_F(D3d9PixelShaderTest, LaterVersionsKeepTheirConstantFileButRunOnlyPs11) {
    Create(true, D3DPS_VERSION(2, 0));
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // c30 and c31 are the last two of the 32 constants that version 2.0 offers; starting at c31
    // runs one past the end.
    ASSERT_EQ(m_device->SetPixelShaderConstantF(30, values, 2), D3D_OK);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(31, values, 2), D3DERR_INVALIDCALL);
    const DWORD ps20[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    IDirect3DPixelShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(ps20, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
}

} // namespace

} // namespace pixelshader_test
