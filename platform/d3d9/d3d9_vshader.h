// Vertex programs of the software Direct3D 9 device: the shader-model-1 token
// stream (vs_1_1) is parsed and validated once into a decoded program, which
// the interpreter then runs for each vertex.
//
// Token layout (shader model 1):
//   version        0xFFFE0101 (vs_1_1)
//   instruction    opcode in bits 0-15, controls 16-23, length 24-27 (0 in
//                  vs_1_1), bit 31 clear; a comment is opcode 0xFFFE with its
//                  length in DWORDs in bits 16-30
//   parameter      bit 31 set; register number bits 0-10; register type bits
//                  28-30 (low three bits) and 11-12 (high two bits);
//                  destination: write mask bits 16-19, result modifier 20-23,
//                  shift 24-27; source: swizzle bits 16-23 (two bits per
//                  component, x lowest), modifier 24-27 (1 = negate), relative
//                  addressing bit 13 (through a0.x, no extra token in vs_1_1)
//   dcl            instruction, usage token (bit 31 | usage | index << 16),
//                  destination v register
//   def            instruction, destination c register, four raw floats
//   end            0x0000FFFF
//
// Reads of constant registers outside the constant file (through relative
// addressing past either end) give (0, 0, 0, 0), as Direct3D's reference
// rasteriser does. Writes to a0.x floor the value (vs_1_1 conversion); a value
// outside the int range, or NaN, addresses nothing.
// Scalar operations follow Direct3D's definitions: rcp and rsq of either zero
// are +infinity, rsq takes the absolute value (rsq(-4) = 0.5), and rcp(1) and
// rsq(1) are exactly 1; log and logp of 0 give -FLT_MAX; lit clamps its power
// to +-127.9961; expp and logp are the vs_1_1 forms (2^floor, fraction,
// partial-precision 2^w, 1 / exponent, mantissa, partial-precision log2, 1).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/wintypes.h"

typedef LONG HRESULT;

// Opcodes (instruction token bits 0-15).
constexpr uint16_t D3D9_VSO_NOP = 0;
constexpr uint16_t D3D9_VSO_MOV = 1;
constexpr uint16_t D3D9_VSO_ADD = 2;
constexpr uint16_t D3D9_VSO_SUB = 3;
constexpr uint16_t D3D9_VSO_MAD = 4;
constexpr uint16_t D3D9_VSO_MUL = 5;
constexpr uint16_t D3D9_VSO_RCP = 6;
constexpr uint16_t D3D9_VSO_RSQ = 7;
constexpr uint16_t D3D9_VSO_DP3 = 8;
constexpr uint16_t D3D9_VSO_DP4 = 9;
constexpr uint16_t D3D9_VSO_MIN = 10;
constexpr uint16_t D3D9_VSO_MAX = 11;
constexpr uint16_t D3D9_VSO_SLT = 12;
constexpr uint16_t D3D9_VSO_SGE = 13;
constexpr uint16_t D3D9_VSO_EXP = 14;
constexpr uint16_t D3D9_VSO_LOG = 15;
constexpr uint16_t D3D9_VSO_LIT = 16;
constexpr uint16_t D3D9_VSO_DST = 17;
constexpr uint16_t D3D9_VSO_FRC = 19;
constexpr uint16_t D3D9_VSO_M4x4 = 20;
constexpr uint16_t D3D9_VSO_M4x3 = 21;
constexpr uint16_t D3D9_VSO_M3x4 = 22;
constexpr uint16_t D3D9_VSO_M3x3 = 23;
constexpr uint16_t D3D9_VSO_M3x2 = 24;
constexpr uint16_t D3D9_VSO_DCL = 31;
constexpr uint16_t D3D9_VSO_EXPP = 78;
constexpr uint16_t D3D9_VSO_LOGP = 79;
constexpr uint16_t D3D9_VSO_DEF = 81;
constexpr uint16_t D3D9_VSO_COMMENT = 0xFFFE;
constexpr uint16_t D3D9_VSO_END = 0xFFFF;

constexpr DWORD D3D9_VS_VERSION_1_1 = 0xFFFE0101;
constexpr DWORD D3D9_VS_END_TOKEN = 0x0000FFFF;

// Register types (bits 28-30 | bits 11-12 << 3).
constexpr uint8_t D3D9_VSR_TEMP = 0;
constexpr uint8_t D3D9_VSR_INPUT = 1;
constexpr uint8_t D3D9_VSR_CONST = 2;
constexpr uint8_t D3D9_VSR_ADDR = 3;
constexpr uint8_t D3D9_VSR_RASTOUT = 4;  // 0 oPos, 1 oFog, 2 oPts
constexpr uint8_t D3D9_VSR_ATTROUT = 5;  // 0 oD0, 1 oD1
constexpr uint8_t D3D9_VSR_TEXCRDOUT = 6; // oT0..oT7

// Declaration usages of dcl.
constexpr uint8_t D3D9_VS_USAGE_POSITION = 0;
constexpr uint8_t D3D9_VS_USAGE_BLENDWEIGHT = 1;
constexpr uint8_t D3D9_VS_USAGE_BLENDINDICES = 2;
constexpr uint8_t D3D9_VS_USAGE_NORMAL = 3;
constexpr uint8_t D3D9_VS_USAGE_PSIZE = 4;
constexpr uint8_t D3D9_VS_USAGE_TEXCOORD = 5;
constexpr uint8_t D3D9_VS_USAGE_TANGENT = 6;
constexpr uint8_t D3D9_VS_USAGE_BINORMAL = 7;
constexpr uint8_t D3D9_VS_USAGE_COLOR = 10;

// vs_1_1 limits, enforced in strict mode.
constexpr uint32_t D3D9_VS_STRICT_CONSTANTS = 96;
constexpr uint32_t D3D9_VS_STRICT_TEMPS = 12;
constexpr uint32_t D3D9_VS_STRICT_SLOTS = 128;
// Lenient limits: everything the token fields can name that the interpreter
// holds (the generator's temporaries r0..r31, constants up to the 11-bit field).
constexpr uint32_t D3D9_VS_LENIENT_CONSTANTS = 2048;
constexpr uint32_t D3D9_VS_LENIENT_TEMPS = 32;
constexpr uint32_t D3D9_VS_LENIENT_SLOTS = 65536;
constexpr uint32_t D3D9_VS_INPUTS = 16;
constexpr uint32_t D3D9_VS_TEXCOORDS = 8;
// Longest token stream looked at; anything longer is refused as malformed.
constexpr uint32_t D3D9_VS_MAX_TOKENS = 1u << 20;

struct D3d9VsLimits {
    uint32_t constants;     // constant registers c0..constants-1
    uint32_t temps;         // temporaries r0..temps-1
    uint32_t slots;         // instruction slots (macros count their expansion)
    bool oneConstPerInstr;  // at most one distinct constant register read per instruction
    bool oneInputPerInstr;  // at most one distinct input register read per instruction
};

// The limits of D3d9VShaderParse's two modes.
D3d9VsLimits D3d9VShaderLimits(bool strict);

struct D3d9VsDst {
    uint8_t type;
    uint8_t mask;  // bit 0 x .. bit 3 w
    uint16_t reg;
};

struct D3d9VsSrc {
    uint8_t type;
    uint8_t swizzle;   // bits 0-1 source of x, 2-3 of y, 4-5 of z, 6-7 of w
    uint8_t negate;
    uint8_t relative;  // constant register indexed by a0.x
    uint16_t reg;
};

struct D3d9VsInstr {
    uint16_t opcode;
    uint8_t srcCount;
    D3d9VsDst dst;
    D3d9VsSrc src[3];
};

struct D3d9VsDecl {
    uint8_t declared;
    uint8_t usage;
    uint8_t usageIndex;
};

struct D3d9VsDef {
    uint16_t reg;
    float value[4];
};

// Output bits of D3d9VShader::m_outputs.
constexpr uint32_t D3D9_VSOUT_POSITION = 0x1;
constexpr uint32_t D3D9_VSOUT_FOG = 0x2;
constexpr uint32_t D3D9_VSOUT_PSIZE = 0x4;
constexpr uint32_t D3D9_VSOUT_DIFFUSE = 0x8;
constexpr uint32_t D3D9_VSOUT_SPECULAR = 0x10;
constexpr uint32_t D3D9_VSOUT_TEX0 = 0x100;  // oTn is D3D9_VSOUT_TEX0 << n

// The form the interpreter runs: every register resolved to a row of one
// register file (temporaries 0-31, inputs 32-47, oPos 48, oFog 49, oPts 50,
// oD0-oD1 51-52, oT0-oT7 53-60) or to a constant register.
constexpr uint32_t D3D9_VS_FILE_ROWS = 61;

struct D3d9VsExecSrc {
    uint16_t row;         // register-file row, or constant register
    uint8_t isConst;
    uint8_t relative;     // constant register indexed by a0.x
    uint8_t swizzle[4];
    float sign;           // 1, or -1 when negated
};

struct D3d9VsExec {
    uint16_t opcode;
    uint8_t mask;
    uint8_t toAddress;    // the destination is a0.x
    uint16_t dstRow;
    D3d9VsExecSrc src[3];
};

struct D3d9VShader {
    std::vector<D3d9VsInstr> m_code;       // decoded instructions, in order
    std::vector<D3d9VsExec> m_exec;        // the same, resolved for the interpreter
    std::vector<D3d9VsDef> m_defs;         // def constants, override the constant file
    std::vector<int16_t> m_defIndex;       // per constant register: index in m_defs or -1
    D3d9VsDecl m_inputs[D3D9_VS_INPUTS] = {};  // dcl of v0..v15
    uint32_t m_outputs = 0;                // D3D9_VSOUT_* written by the program
    uint32_t m_slots = 0;                  // instruction slots used
    uint32_t m_tempCount = 0;              // highest temporary used + 1
    uint32_t m_constCount = 0;             // highest constant named + 1 (static index)
    bool m_usesRelative = false;
    std::vector<DWORD> m_tokens;           // copy of the token stream (version to end token)
};

// A vertex's outputs are the rasteriser's vertex: pos is oPos (clip space),
// v.diffuse oD0, v.specular oD1, v.tex oT0..oT7, v.fog oFog.x. Outputs the
// program does not write keep their defaults: position (0, 0, 0, 0), colours
// (1, 1, 1, 1), texture coordinates (0, 0, 0, 1), fog 1 (Direct3D leaves the
// fog of a program that writes no oFog undefined; here it is unfogged). oPts
// is accepted and not passed on. The draw pipeline clamps the colours and the
// fog to 0..1 per vertex, as vs_1_1 outputs are.
typedef D3d9RasterVertex D3d9VsOutput;

// Parses and validates a vs_1_1 token stream. D3DERR_INVALIDCALL for a null
// pointer, a stream that is malformed (bad version, unknown opcode, bad
// register or modifier, input read without dcl, no oPos write, missing end
// token, ...) or, in strict mode, past the vs_1_1 limits: constants c0..c95,
// temporaries r0..r11, 128 instruction slots, and one constant and one input
// register read per instruction (the read-port rule). Lenient mode allows up
// to c2047, r31 and 65536 slots and drops the read-port rule, so programs
// that a real vs_1_1 device refuses can still be drawn. Temporaries read
// before any write hold zero. On failure *out is left empty.
HRESULT D3d9VShaderParse(const DWORD *tokens, bool strict, D3d9VShader *out);
HRESULT D3d9VShaderParseEx(const DWORD *tokens, const D3d9VsLimits &limits, D3d9VShader *out);
// As D3d9VShaderParseEx, reading at most tokenCount tokens (a stream whose end
// token lies past them is malformed).
HRESULT D3d9VShaderParseN(const DWORD *tokens, uint32_t tokenCount, const D3d9VsLimits &limits,
                          D3d9VShader *out);

// Number of tokens up to and including the end token of a program that
// parses in lenient mode, 0 otherwise (for copying a stream whose length is
// not given).
uint32_t D3d9VShaderTokenCount(const DWORD *tokens);

// Runs the program for one vertex. constants holds constantCount registers
// (the device's constant file); registers the program names past it read as
// zero, def constants override the file.
void D3d9VShaderRun(const D3d9VShader &shader, const float constants[][4], uint32_t constantCount,
                    const float inputs[D3D9_VS_INPUTS][4], D3d9VsOutput *out);

// Runs the program for count vertices (inputs[i] gives vertex i's registers).
void D3d9VShaderRunBatch(const D3d9VShader &shader, const float constants[][4],
                         uint32_t constantCount, const float (*inputs)[D3D9_VS_INPUTS][4],
                         uint32_t count, D3d9VsOutput *out);

// Default outputs (see D3d9VsOutput).
void D3d9VsOutputInit(D3d9VsOutput *out);
