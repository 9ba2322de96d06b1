// Pixel programs of the software Direct3D 9 device: the ps_1_1 token stream
// is parsed and validated once into a decoded program, which the pixel stage
// runs for each pixel in place of the texture cascade.
//
// Token layout (as the vertex programs', see d3d9_vshader.h), with:
//   version        0xFFFF0101 (ps_1_1; nothing else is taken)
//   instruction    bit 30 co-issues it with the instruction before it
//   destination    write mask .rgba, .rgb or .a; result modifier bits 20-23
//                  (1 = _sat); shift bits 24-27 (1 _x2, 2 _x4, 15 _d2)
//   source         swizzle .rgba (0xE4) or the alpha replicate .a (0xFF);
//                  modifier bits 24-27: 0 none, 1 negate, 2 _bias,
//                  3 negated _bias, 4 _bx2, 5 negated _bx2, 6 1-x
//
// Registers: r0-r1 (temporaries, r0 is the colour), t0-t3 (loaded by tex or
// texcoord, then free to use), v0 and v1 (the diffuse and specular colours,
// clamped to 0..1), c0-c7 (the constant file, overridden by def).
//
// A program is: def lines, then at most four texture instructions (tex tN
// samples stage N's texture at coordinate set N, projected when the stage's
// D3DTSS_TEXTURETRANSFORMFLAGS say D3DTTFF_PROJECTED; texcoord tN loads set N
// as (u, v, w, 1) clamped to 0..1), then at most eight arithmetic slots (mov,
// add, sub, mul, mad, lrp, dp3, cnd, nop; an .rgb and an .a instruction
// co-issued share one slot and both read the registers as they were before
// the pair). Every value written, and every constant read, is clamped to the
// ps_1_x range [-1, 1] (NaN reads -1) after the result modifiers.
//
// Refused with D3DERR_INVALIDCALL, never run: another version, an unknown
// opcode or register, a modifier, mask or swizzle outside the list, def after
// the first instruction or texture instructions after arithmetic, a texture
// register loaded twice or read before it is loaded, a temporary component
// read before it is written, cnd whose condition is not r0.a, more than two
// distinct constant, texture or colour registers read by one instruction,
// co-issue that does not pair an .rgb with an .a instruction, too many
// instructions, no write to r0, or a missing end token.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9_cascade.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/wintypes.h"

typedef LONG HRESULT;

// Opcodes a pixel program may use besides the arithmetic ones the vertex
// programs share (D3D9_VSO_NOP .. D3D9_VSO_DP3, D3D9_VSO_DEF).
constexpr uint16_t D3D9_PSO_LRP = 18;
constexpr uint16_t D3D9_PSO_TEXCOORD = 64;
constexpr uint16_t D3D9_PSO_TEX = 66;
constexpr uint16_t D3D9_PSO_CND = 80;

constexpr DWORD D3D9_PS_VERSION_1_1 = 0xFFFF0101;
constexpr DWORD D3D9_PS_COISSUE = 0x40000000;

// Register types.
constexpr uint8_t D3D9_PSR_TEMP = 0;
constexpr uint8_t D3D9_PSR_INPUT = 1;
constexpr uint8_t D3D9_PSR_CONST = 2;
constexpr uint8_t D3D9_PSR_TEXTURE = 3;

// Source modifiers.
enum : uint8_t {
    D3D9_PSM_NONE = 0,
    D3D9_PSM_NEGATE = 1,
    D3D9_PSM_BIAS = 2,
    D3D9_PSM_BIAS_NEGATE = 3,
    D3D9_PSM_BX2 = 4,
    D3D9_PSM_BX2_NEGATE = 5,
    D3D9_PSM_COMPLEMENT = 6,
};

constexpr uint32_t D3D9_PS_CONSTANTS = 8;
constexpr uint32_t D3D9_PS_TEXTURES = 4;
constexpr uint32_t D3D9_PS_TEMPS = 2;
constexpr uint32_t D3D9_PS_TEXTURE_SLOTS = 4;
constexpr uint32_t D3D9_PS_ARITHMETIC_SLOTS = 8;

// The interpreter's register file: one row per register.
enum : uint8_t {
    D3D9_PS_ROW_R0 = 0,   // r0, r1
    D3D9_PS_ROW_T0 = 2,   // t0..t3
    D3D9_PS_ROW_V0 = 6,   // v0, v1
    D3D9_PS_ROW_C0 = 8,   // c0..c7 (clamped, def applied)
    D3D9_PS_ROWS = 16,
};

// Clamps of an instruction's result (D3d9PsInstr::clamps).
enum : uint8_t {
    D3D9_PS_CLAMP_SAT = 1,    // _sat
    D3D9_PS_CLAMP_RANGE = 2,  // the range [-1, 1]
};

struct D3d9PsSrc {
    uint8_t row;       // D3D9_PS_ROW_*
    uint8_t alpha;     // the .a replicate swizzle
    uint8_t modifier;  // D3D9_PSM_*
};

// One instruction in the form the interpreter runs. A texture instruction
// names its stage in stage; an arithmetic one writes dstRow under mask.
struct D3d9PsInstr {
    uint16_t opcode;
    uint8_t srcCount;
    uint8_t dstRow;
    uint8_t mask;       // bit 0 red .. bit 3 alpha
    uint8_t saturate;
    uint8_t pairNext;   // the next instruction is co-issued with this one
    uint8_t stage;      // tex / texcoord: the stage and coordinate set
    uint8_t clamps;     // D3D9_PS_CLAMP_*: the clamps that can change the
                        // result, from the draw's constants (the block form
                        // skips the others)
    float scale;        // 1, 2 (_x2), 4 (_x4) or 0.5 (_d2)
    D3d9PsSrc src[3];
};

struct D3d9PShader {
    std::vector<D3d9PsInstr> m_code;   // texture instructions first, no def or nop
    float m_def[D3D9_PS_CONSTANTS][4] = {};
    uint8_t m_defined = 0;             // bit i: def gives c<i>
    uint8_t m_samples = 0;             // bit n: tex tn (stage n's texture is read)
    uint8_t m_coords = 0;              // bit n: texcoord tn
    bool m_readsDiffuse = false;
    bool m_readsSpecular = false;
    std::vector<DWORD> m_tokens;       // the stream, version to end token
};

// Parses and validates a ps_1_1 token stream of at most tokenCount tokens
// (see the top of this file). On failure *out is left empty.
HRESULT D3d9PShaderParse(const DWORD *tokens, uint32_t tokenCount, D3d9PShader *out);

// Everything the pixel stage reads during a draw, filled before it and only
// read while it runs. textures is a cascade whose stages 0..3 hold the bound
// textures and sampler states (D3d9PStageSetup), read by tex.
// How the block form reads a sampled stage's texture (D3d9PStage::wideTex):
// through the cascade's block lookup, or for one level read the same way at
// every pixel, straight from it, the common filters and addressing modes
// each in code of their own.
enum : uint8_t {
    D3D9_PS_TEX_CASCADE = 0,   // D3d9CascadeSampleBlock
    D3D9_PS_TEX_LOOKUP,        // the stage's one lookup, any states
    D3D9_PS_TEX_CLAMP_POINT,   // one level with texels, both axes clamped
    D3D9_PS_TEX_CLAMP_LINEAR,
    D3D9_PS_TEX_WRAP_POINT,    // the same, both axes wrapped
    D3D9_PS_TEX_WRAP_LINEAR,
};

// The block form's program, decoded per draw into a list of operations
// each of which does one fixed thing to whole registers (no choice made per
// block on opcodes, modifiers, masks or clamps): a source's modifier into a
// scratch register, an instruction's arithmetic with its result modifiers,
// a texture read of one kind. Rows index the block's registers: those of
// D3D9_PS_ROW_*, then D3D9_PS_PLAN_SCRATCH.. for modified sources and the
// first half of a co-issued pair.
struct D3d9PsBlockRegs;
struct D3d9PsBlockRegs16;
struct D3d9PsOp;
typedef void (*D3d9PsOpFn)(const D3d9PsOp &op, D3d9PsBlockRegs &regs);
typedef void (*D3d9PsOp16Fn)(const D3d9PsOp &op, D3d9PsBlockRegs16 &regs);
struct D3d9PsOp {
    D3d9PsOpFn fn;       // on an eight-pixel block (D3d9PShadeBlock)
    D3d9PsOp16Fn fn16;   // on two of them (D3d9PShadeBlock16); null without AVX-512
    float scale;      // arithmetic: the result modifier's factor
    uint8_t dst;      // row written
    uint8_t src[3];   // rows read
    uint8_t stage;    // tex / texcoord: the stage (and texcoord's set)
    uint8_t set;      // tex: the stage's coordinate set
    // tex of one level (D3D9_PS_TEX_CLAMP_* and _WRAP_*): the stage of an
    // earlier tex of the same kind whose texel indices and weights it takes
    // where its coordinates and level size are that one's (post-processing
    // reads two pictures at the same points), else D3D9_PS_NO_AXES; and
    // whether a later one takes this one's.
    uint8_t axesFrom;
    bool axesKept;
};
constexpr uint8_t D3D9_PS_NO_AXES = 0xFF;
enum : uint8_t {
    D3D9_PS_PLAN_SCRATCH = D3D9_PS_ROWS,   // three rows of modified sources
    D3D9_PS_PLAN_PAIR = D3D9_PS_ROWS + 3,  // the pair's first result
    D3D9_PS_PLAN_ROWS = D3D9_PS_ROWS + 4,
};
// What an operation does, from which each block form picks its function.
enum : uint8_t {
    D3D9_PS_OP_MODIFY = 0,  // code: the source modifier; alpha: the replicate
    D3D9_PS_OP_ARITH,       // code: the opcode; scale, sat, range: what follows it
    D3D9_PS_OP_COPY,
    D3D9_PS_OP_TEXCOORD,
    D3D9_PS_OP_TEX,         // code: D3D9_PS_TEX_*
};
struct D3d9PsOpKind {
    uint8_t what;          // D3D9_PS_OP_*
    uint16_t code;
    uint8_t first, last;   // the components done, [first, last)
    bool alpha, scale, sat, range;
};

// Four texture instructions, then per slot two instructions of three
// modified sources and an arithmetic each, and the pair's copy.
constexpr uint32_t D3D9_PS_PLAN_MAX = D3D9_PS_TEXTURE_SLOTS + D3D9_PS_ARITHMETIC_SLOTS * 9;

struct D3d9PStage {
    const D3d9PShader *program;             // &copy
    D3d9PShader copy;  // the program's code and flags (a queued draw outlives the shader object)
    float constants[D3D9_PS_CONSTANTS][4];  // clamped to [-1, 1], def applied
    alignas(32) float wideConstants[D3D9_PS_CONSTANTS][4][8];  // the same, each value eight times
    alignas(64) float wideConstants16[D3D9_PS_CONSTANTS][4][16];  // and sixteen times
    D3d9Cascade textures;
    bool wide;   // the block form may run: every sampled stage takes the
                 // cascade's wide lookups
    uint8_t wideTex[D3D9_PS_TEXTURES];  // D3D9_PS_TEX_*: how the block form reads stage n
    D3d9PsOp plan[D3D9_PS_PLAN_MAX];    // the block form's operations (D3d9PStagePlan)
    uint32_t planCount;                 // 0: the block form interprets the code
    bool plan16;                        // every operation has its sixteen-wide function
};

// Fills the stage from the program, the device's constants c0..c7 and its
// texture, sampler and stage states.
void D3d9PStageSetup(D3d9PStage *stage, const D3d9PShader &program, const float constants[][4],
                     const DWORD stageStates[][D3D9_STAGE_STATE_COUNT],
                     const DWORD samplerStates[][D3D9_SAMPLER_STATE_COUNT],
                     IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES]);

// The varyings (D3D9_RASTER_VARY_*) the program reads.
uint32_t D3d9PStageVaryingMask(const D3d9PStage &stage);

// Runs the program for one pixel: texture colours (for tex tn, texture[n])
// and the pixel's varyings in, r0 as {r, g, b, a} out.
void D3d9PShaderRun(const D3d9PStage &stage, const D3d9RasterVaryings &varyings, const float texture[4][4],
                    float out[4]);

// The rasteriser's colouring callback (D3d9RasterShadeFn); user is the
// D3d9PStage. Samples the stages as the texture cascade does, runs the
// program per covered pixel and packs r0 as D3d9CascadePackArgb.
void D3d9PShadeQuad(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]);

// The eight-wide form (D3d9RasterBlockShadeFn) of a stage whose wide is
// set; user is the D3d9PStage. Gives the words D3d9PShadeQuad gives on each
// of the block's quads, doing the same operations in the same order eight
// pixels at a time; lanes whose lookups it cannot take go through
// D3d9PShadeQuad. AVX2 code: call it only where the processor has it.
void D3d9PShadeBlock(const void *user, const D3d9RasterBlock &block, uint32_t argb[8]);

// Decodes the stage's program into its plan of block operations (planCount
// 0 where the block form cannot run or the plan is switched off).
void D3d9PStagePlan(D3d9PStage *stage);

// Whether the block form runs the decoded plan (on, the default) or
// interprets the code instruction by instruction (the reference the tests
// compare it with); taken by D3d9PStageSetup. Testing only.
void D3d9PShaderSetPlanned(bool planned);

// The sixteen-wide form (D3d9RasterBlock16ShadeFn) of a stage with a
// plan: the words D3d9PShadeBlock gives on each of the two blocks, the
// plan's operations done on both at once. AVX-512 code: call it only where
// the processor has it (D3d9RasterSixteenWide).
void D3d9PShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]);

// The sixteen-wide function of an operation (null where the build has no
// AVX-512 code).
D3d9PsOp16Fn D3d9PsPick16(const D3d9PsOpKind &kind);

// The rasteriser's fast colouring for the stage: the block form when wide.
void D3d9PStageFastShade(const D3d9PStage &stage, D3d9RasterFastShade *fast);
