// The material files of the post-processing passes, built from the program
// tokens below on first use.
#include "engine/services/postproc/postprocpasses.h"

#include <bit>

#include "base/rtl/array.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grmatfile.h"

const char *const g_postProcConstantNames[10] = {
    "BloomAmount",       "BlurParams",        "DistortAFT", "MotionBlur",           "Levels",
    "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor", "PostProcTintColorComp", "TransferAmount",
};

namespace {

// --- Token encoding (shader model 1) -------------------------------------------

enum : u32 {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXTURE = 3, // ps: t registers
    REG_RASTOUT = 4, // vs: oPos
    REG_TEXCRDOUT = 6,
};

enum : u32 {
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SGE = 13,
    OP_FRC = 19,
    OP_LRP = 18,
    OP_DCL = 31,
    OP_TEX = 66,
    OP_DEF = 81,
    OP_END = 0xFFFF,
    COISSUE = 0x40000000,
};

constexpr u32 VS_VERSION = 0xFFFE0101;
constexpr u32 PS_VERSION = 0xFFFF0101;
constexpr u32 SWZ = 0xE4; // .xyzw
constexpr u32 SWZ_X = 0x00, SWZ_Y = 0x55, SWZ_Z = 0xAA, SWZ_W = 0xFF;
constexpr u32 MASK_ALL = 0xF, MASK_RGB = 0x7, MASK_A = 0x8, MASK_XY = 0x3;
constexpr u32 MOD_COMPLEMENT = 6; // 1 - x
constexpr u32 MOD_NEGATE = 1;
constexpr u32 SHIFT_X2 = 1, SHIFT_D2 = 15;

constexpr u32 Reg(u32 type, u32 n) {
    return 0x80000000u | n | ((type & 7) << 28) | ((type >> 3) << 11);
}
constexpr u32 Dst(u32 type, u32 n, u32 mask = MASK_ALL, u32 shift = 0) {
    return Reg(type, n) | mask << 16 | shift << 24;
}
constexpr u32 Src(u32 type, u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Reg(type, n) | swizzle << 16 | modifier << 24;
}
constexpr u32 F(float value) {
    return std::bit_cast<u32>(value);
}

// Shorthands.
constexpr u32 R(u32 n, u32 mask = MASK_ALL, u32 shift = 0) {
    return Dst(REG_TEMP, n, mask, shift);
}
constexpr u32 r(u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Src(REG_TEMP, n, swizzle, modifier);
}
constexpr u32 c(u32 n, u32 swizzle = SWZ) {
    return Src(REG_CONST, n, swizzle);
}
constexpr u32 T(u32 n, u32 mask = MASK_ALL, u32 shift = 0) {
    return Dst(REG_TEXTURE, n, mask, shift);
}
constexpr u32 t(u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Src(REG_TEXTURE, n, swizzle, modifier);
}
constexpr u32 V0 = Src(REG_INPUT, 0);
constexpr u32 O_POS = Dst(REG_RASTOUT, 0);
constexpr u32 OT(u32 n, u32 mask = MASK_ALL) {
    return Dst(REG_TEXCRDOUT, n, mask);
}
constexpr u32 DEF_C(u32 n) {
    return Dst(REG_CONST, n);
}

// Vertex-program constant registers of the named constants.
enum : u32 { VC_DIMS_INV = 0, VC_BLUR = 1, VC_MOTION = 2, VC_DISTORT = 3 };
// Pixel-program constant registers of the named constants.
enum : u32 { PC_BLOOM = 0, PC_SATURATION = 1, PC_TINT = 2, PC_TINT_COMP = 3, PC_MOTION = 0 };

// Every vertex program starts with the declaration of the position; c8 and
// c9 hold the factors of the clip position (2x - 1, 1 - 2y, 0, 1), c10 the
// half texel factor (0.5, 0.5, 0, 0).
#define VS_HEAD                                                                                                  \
    VS_VERSION, OP_DCL, 0x80000000u, Dst(REG_INPUT, 0), OP_DEF, DEF_C(8), F(2), F(-2), F(0), F(0), OP_DEF,      \
        DEF_C(9), F(-1), F(1), F(0), F(1), OP_DEF, DEF_C(10), F(0.5f), F(0.5f), F(0), F(0)
#define VS_PROLOGUE VS_HEAD, OP_MUL, R(0), V0, c(8), OP_ADD, O_POS, r(0), c(9)

// copy: oT0 = (x, y) + 0.5 inv.
const u32 VS_COPY[] = {
    VS_PROLOGUE,
    OP_MOV, R(1), c(VC_DIMS_INV),
    OP_MUL, R(1), r(1), c(10),
    OP_ADD, OT(0), V0, r(1),
    OP_END,
};

// combine: oT0 = (x, y) + 0.5 inv (scene), oT1 = (x, y) + 0.125 inv (bloom).
const u32 VS_COMBINE[] = {
    VS_PROLOGUE,
    OP_DEF, DEF_C(11), F(0.125f), F(0.125f), F(0), F(0),
    OP_MOV, R(1), c(VC_DIMS_INV),
    OP_MUL, R(2), r(1), c(10),
    OP_ADD, OT(0), V0, r(2),
    OP_MUL, R(2), r(1), c(11),
    OP_ADD, OT(1), V0, r(2),
    OP_END,
};

// bright downsample: four taps at (x, y) + (1|3, 1|3) inv.
const u32 VS_DOWNSAMPLE[] = {
    VS_PROLOGUE,
    OP_DEF, DEF_C(12), F(1), F(1), F(0), F(0),
    OP_DEF, DEF_C(13), F(3), F(1), F(0), F(0),
    OP_DEF, DEF_C(14), F(1), F(3), F(0), F(0),
    OP_DEF, DEF_C(15), F(3), F(3), F(0), F(0),
    OP_MOV, R(1), c(VC_DIMS_INV),
    OP_MUL, R(2), r(1), c(12),
    OP_ADD, OT(0), V0, r(2),
    OP_MUL, R(2), r(1), c(13),
    OP_ADD, OT(1), V0, r(2),
    OP_MUL, R(2), r(1), c(14),
    OP_ADD, OT(2), V0, r(2),
    OP_MUL, R(2), r(1), c(15),
    OP_ADD, OT(3), V0, r(2),
    OP_END,
};

// blur: centre (x, y) + 0.5 (1/w, 1/h); taps at k spread/w along one axis.
#define VS_BLUR(kx, ky)                                                                                          \
    VS_PROLOGUE, OP_DEF, DEF_C(16), F(-2.2476637f * (kx)), F(-2.2476637f * (ky)), F(0), F(0), OP_DEF, DEF_C(17),   \
        F(-0.44467196f * (kx)), F(-0.44467196f * (ky)), F(0), F(0), OP_DEF, DEF_C(18), F(1.3392437f * (kx)),       \
        F(1.3392437f * (ky)), F(0), F(0), OP_DEF, DEF_C(19), F(3.0f * (kx)), F(3.0f * (ky)), F(0), F(0), OP_MOV,   \
        R(1), c(VC_BLUR), OP_MUL, R(2), r(1), c(10), OP_ADD, R(2), V0, r(2), OP_MUL, R(3), r(1), r(1, SWZ_W),       \
        OP_MAD, OT(0), r(3), c(16), r(2), OP_MAD, OT(1), r(3), c(17), r(2), OP_MAD, OT(2), r(3), c(18), r(2),       \
        OP_MAD, OT(3), r(3), c(19), r(2), OP_END
const u32 VS_BLUR_H[] = {VS_BLUR(1.0f, 0.0f)};
const u32 VS_BLUR_V[] = {VS_BLUR(0.0f, 1.0f)};

// motion blur: oT0 = ((x, y) + 0.5 inv)(1 - 2t) + t, MotionBlur = (t, 1 - 2t, 0, opacity).
const u32 VS_MOTION[] = {
    VS_PROLOGUE,
    OP_MOV, R(1), c(VC_DIMS_INV),
    OP_MUL, R(1), r(1), c(10),
    OP_ADD, R(1), V0, r(1),
    OP_MOV, R(2), c(VC_MOTION),
    OP_MUL, R(1), r(1), r(2, SWZ_Y),
    OP_ADD, OT(0, MASK_XY), r(1), r(2, SWZ_X),
    OP_MOV, OT(0, 0xC), c(9),
    OP_END,
};

// distort: the combine's coordinates, and the grid vertex moved by D e / 3
// with D = (u/d) r + sqrt2 p -+ sqrt2 q along x and y, r = A sin(F d + P),
// p = A sin(F sqrt2 (u + v) + P), q = A sin(F sqrt2 (v - u) + P),
// (u, v) = (x - 0.5, y - 0.5), d = |(u, v)| and the edge factor
// e = min(10 min(x, 1 - x), 1) min(10 min(y, 1 - y), 1), 0 below 0.001.
// DistortAFT = (A, F pi, P, 0). The three sines run side by side: the angle
// is folded into [-pi, pi) through frc and a polynomial to x^11 follows
// (error below 5e-4).
const u32 VS_DISTORT[] = {
    VS_HEAD,
    OP_DEF, DEF_C(11), F(0.125f), F(0.125f), F(0), F(0),
    OP_DEF, DEF_C(12), F(0), F(1.41421356f), F(0.159154943f), F(0),
    OP_DEF, DEF_C(13), F(10.0f), F(1.0f), F(0.001f), F(0),
    OP_DEF, DEF_C(14), F(6.28318531f), F(0), F(0), F(0),
    OP_DEF, DEF_C(15), F(0.333333333f), F(0), F(0), F(0),
    OP_DEF, DEF_C(17), F(0.5f), F(0.5f), F(0.5f), F(0.5f),
    OP_DEF, DEF_C(18), F(-1.0f / 6.0f), F(1.0f / 120.0f), F(-1.0f / 5040.0f), F(1.0f / 362880.0f),
    OP_DEF, DEF_C(19), F(-1.0f / 39916800.0f), F(1.0f), F(0), F(0),
    OP_DEF, DEF_C(20), F(-1.41421356f), F(1.41421356f), F(0), F(0),
    OP_DEF, DEF_C(21), F(1), F(1), F(0), F(0),
    OP_DEF, DEF_C(22), F(-0.5f), F(-0.5f), F(0), F(0),
    OP_DEF, DEF_C(24), F(-1), F(1), F(0), F(0),
    OP_DEF, DEF_C(25), F(1), F(0), F(0), F(0),
    OP_DEF, DEF_C(26), F(0), F(1.41421356f), F(0), F(0),
    OP_DEF, DEF_C(27), F(0), F(0), F(1.41421356f), F(0),
    // texture coordinates, at the undisplaced vertex
    OP_MOV, R(1), c(VC_DIMS_INV),
    OP_MUL, R(2), r(1), c(10),
    OP_ADD, OT(0), V0, r(2),
    OP_MUL, R(2), r(1), c(11),
    OP_ADD, OT(1), V0, r(2),
    // r1 = (u, v, 0, 0), r2 = d, r3 = 1/d, r4 = u + v, r5 = v - u
    OP_MUL, R(1), V0, c(21),
    OP_ADD, R(1), r(1), c(22),
    OP_DP3, R(2), r(1), r(1),
    OP_RSQ, R(3), r(2, SWZ_X),
    OP_MUL, R(2), r(2), r(3),
    OP_DP3, R(4), r(1), c(21),
    OP_DP3, R(5), r(1), c(24),
    // r6 = the three angles in turns, folded into [-0.5, 0.5), then radians
    OP_MUL, R(6), r(2), c(25),
    OP_MAD, R(6), r(4), c(26), r(6),
    OP_MAD, R(6), r(5), c(27), r(6),
    OP_MAD, R(6), r(6), c(VC_DISTORT, SWZ_Y), c(VC_DISTORT, SWZ_Z),
    OP_MUL, R(6), r(6), c(12, SWZ_Z),
    OP_ADD, R(6), r(6), c(17),
    OP_FRC, R(6), r(6),
    OP_ADD, R(6), r(6), Src(REG_CONST, 17, SWZ, MOD_NEGATE),
    OP_MUL, R(6), r(6), c(14, SWZ_X),
    // r6 = A sin(angle) = (r, p, q)
    OP_MUL, R(7), r(6), r(6),
    OP_MOV, R(8), c(19, SWZ_X),
    OP_MAD, R(8), r(8), r(7), c(18, SWZ_W),
    OP_MAD, R(8), r(8), r(7), c(18, SWZ_Z),
    OP_MAD, R(8), r(8), r(7), c(18, SWZ_Y),
    OP_MAD, R(8), r(8), r(7), c(18, SWZ_X),
    OP_MAD, R(8), r(8), r(7), c(19, SWZ_Y),
    OP_MUL, R(6), r(6), r(8),
    OP_MUL, R(6), r(6), c(VC_DISTORT, SWZ_X),
    // r9 = D
    OP_MUL, R(9), r(1), r(3),
    OP_MUL, R(9), r(9), r(6, SWZ_X),
    OP_MAD, R(9), r(6, SWZ_Y), c(12, SWZ_Y), r(9),
    OP_MUL, R(10), r(6, SWZ_Z), c(20),
    OP_ADD, R(9), r(9), r(10),
    // r11 = e / 3
    OP_ADD, R(10), Src(REG_INPUT, 0, SWZ, MOD_NEGATE), c(13, SWZ_Y),
    OP_MIN, R(10), V0, r(10),
    OP_MUL, R(10), r(10), c(13, SWZ_X),
    OP_MIN, R(10), r(10), c(13, SWZ_Y),
    OP_MUL, R(11), r(10, SWZ_X), r(10, SWZ_Y),
    OP_SGE, R(10), r(11), c(13, SWZ_Z),
    OP_MUL, R(11), r(11), r(10),
    OP_MUL, R(11), r(11), c(15, SWZ_X),
    // the displaced vertex to clip space
    OP_MUL, R(9), r(9), r(11),
    OP_MOV, R(0), V0,
    OP_ADD, R(0, MASK_XY), r(0), r(9),
    OP_MUL, R(0), r(0), c(8),
    OP_ADD, O_POS, r(0), c(9),
    OP_END,
};

// --- Pixel programs ---------------------------------------------------------------
// c7 holds the luminance weights (0.2125, 0.7154, 0.0721, 0) where used.
#define PS_LUMINANCE OP_DEF, DEF_C(7), F(0.2125f), F(0.7154f), F(0.0721f), F(0)

const u32 PS_COPY[] = {
    PS_VERSION,
    OP_TEX, T(0),
    OP_MOV, R(0), t(0),
    OP_END,
};

// a = mean of the four taps; a lum(a).
const u32 PS_DOWNSAMPLE[] = {
    PS_VERSION, PS_LUMINANCE,
    OP_TEX, T(0), OP_TEX, T(1), OP_TEX, T(2), OP_TEX, T(3),
    OP_ADD, R(0, MASK_ALL, SHIFT_D2), t(0), t(1),
    OP_ADD, R(1, MASK_ALL, SHIFT_D2), t(2), t(3),
    OP_ADD, R(0, MASK_ALL, SHIFT_D2), r(0), r(1),
    OP_DP3, R(1), r(0), c(7),
    OP_MUL, R(0), r(0), r(1),
    OP_END,
};

// The four taps weighted 0.1479136, 0.4874275, 0.3280261, 0.0366328.
const u32 PS_BLUR[] = {
    PS_VERSION,
    OP_DEF, DEF_C(4), F(0.1479136f), F(0.1479136f), F(0.1479136f), F(0.1479136f),
    OP_DEF, DEF_C(5), F(0.4874275f), F(0.4874275f), F(0.4874275f), F(0.4874275f),
    OP_DEF, DEF_C(6), F(0.3280261f), F(0.3280261f), F(0.3280261f), F(0.3280261f),
    OP_DEF, DEF_C(7), F(0.0366328f), F(0.0366328f), F(0.0366328f), F(0.0366328f),
    OP_TEX, T(0), OP_TEX, T(1), OP_TEX, T(2), OP_TEX, T(3),
    OP_MUL, R(0), t(0), c(4),
    OP_MAD, R(0), t(1), c(5), r(0),
    OP_MAD, R(0), t(2), c(6), r(0),
    OP_MAD, R(0), t(3), c(7), r(0),
    OP_END,
};

// S + 2 BloomAmount B (t0 the scene, t1 the bloom).
const u32 PS_COMBINE_ADD[] = {
    PS_VERSION,
    OP_TEX, T(0), OP_TEX, T(1),
    OP_MUL, R(1, MASK_ALL, SHIFT_X2), t(1), c(PC_BLOOM),
    OP_ADD, R(0), t(0), r(1),
    OP_END,
};

// 1 - (1 - 2 BloomAmount B)(1 - S).
const u32 PS_COMBINE_SMOOTH[] = {
    PS_VERSION,
    OP_TEX, T(0), OP_TEX, T(1),
    OP_MUL, R(1, MASK_ALL, SHIFT_X2), t(1), c(PC_BLOOM),
    OP_MUL, R(0), r(1, SWZ, MOD_COMPLEMENT), t(0, SWZ, MOD_COMPLEMENT),
    OP_MOV, R(0), r(0, SWZ, MOD_COMPLEMENT),
    OP_END,
};

// s S + (1 - s) lum(S) + 2 BloomAmount B, s = PostProcSaturation.
const u32 PS_COMBINE_SATURATION[] = {
    PS_VERSION, PS_LUMINANCE,
    OP_TEX, T(0), OP_TEX, T(1),
    OP_DP3, R(1), t(0), c(7),
    OP_LRP, R(0), c(PC_SATURATION), t(0), r(1),
    OP_MUL, R(1, MASK_ALL, SHIFT_X2), t(1), c(PC_BLOOM),
    OP_ADD, R(0), r(0), r(1),
    OP_END,
};

// C = sat S + (1 - sat) lum(S); m = C colour; n = 1 - (1 - C)(1 - colour);
// blend = lum(S)^2 n + (1 - lum(S)^2) m; strength blend + (1 - strength) C,
// plus 2 BloomAmount B. PostProcTintColor = (colour, strength),
// PostProcTintColorComp = (1 - colour, strength).
const u32 PS_COMBINE_TINT[] = {
    PS_VERSION, PS_LUMINANCE,
    OP_TEX, T(0), OP_TEX, T(1),
    OP_DP3, R(1), t(0), c(7),                                          // r1 = lum
    OP_LRP, R(0, MASK_RGB), c(PC_SATURATION), t(0), r(1),              // r0 = C
    OP_MUL | COISSUE, R(1, MASK_A), r(1, SWZ_W), r(1, SWZ_W),          // r1.a = lum^2
    OP_MUL, T(0, MASK_RGB), r(0), c(PC_TINT),                          // t0 = m
    OP_MUL, R(1, MASK_RGB), r(0, SWZ, MOD_COMPLEMENT), c(PC_TINT_COMP), // r1 = (1 - C)(1 - colour)
    OP_LRP, T(0, MASK_RGB), r(1, SWZ_W), r(1, SWZ, MOD_COMPLEMENT), t(0), // t0 = blend
    OP_LRP, R(0, MASK_RGB), c(PC_TINT, SWZ_W), t(0), r(0),
    OP_MUL, T(1, MASK_RGB, SHIFT_X2), t(1), c(PC_BLOOM),
    OP_ADD, R(0, MASK_RGB), r(0), t(1),
    OP_END,
};

// The previous picture with alpha = opacity (MotionBlur.w), blended over.
const u32 PS_MOTION[] = {
    PS_VERSION,
    OP_TEX, T(0),
    OP_MOV, R(0, MASK_RGB), t(0),
    OP_MOV | COISSUE, R(0, MASK_A), c(PC_MOTION, SWZ_W),
    OP_END,
};

// --- Material files ---------------------------------------------------------------

struct ProgramInfo {
    const u32 *tokens;
    u32 count;
    u32 constantCount;
    const u32 *registers; // first | count << 16
    const char *const *names;
};

struct PassInfo {
    ProgramInfo vertex;
    ProgramInfo pixel;
    u32 textureCount;
    u32 stageCount; // stage n samples texture min(n, textureCount - 1)
    u32 blend;      // 1: source alpha over the destination
};

#define PROGRAM(tokens, regs, names) {tokens, arrsize(tokens), arrsize(regs), regs, names}

const u32 REG_DIMS[] = {VC_DIMS_INV | 1u << 16};
const char *const NAMES_DIMS[] = {"ScreenDimsInv"};
const u32 REG_BLUR[] = {VC_BLUR | 1u << 16};
const char *const NAMES_BLUR[] = {"BlurParams"};
const u32 REG_MOTION_VS[] = {VC_DIMS_INV | 1u << 16, VC_MOTION | 1u << 16};
const char *const NAMES_MOTION_VS[] = {"ScreenDimsInv", "MotionBlur"};
const u32 REG_DISTORT[] = {VC_DIMS_INV | 1u << 16, VC_DISTORT | 1u << 16};
const char *const NAMES_DISTORT[] = {"ScreenDimsInv", "DistortAFT"};

const u32 REG_BLOOM[] = {PC_BLOOM | 1u << 16};
const char *const NAMES_BLOOM[] = {"BloomAmount"};
const u32 REG_SATURATION[] = {PC_BLOOM | 1u << 16, PC_SATURATION | 1u << 16};
const char *const NAMES_SATURATION[] = {"BloomAmount", "PostProcSaturation"};
const u32 REG_TINT[] = {PC_BLOOM | 1u << 16, PC_SATURATION | 1u << 16, PC_TINT | 1u << 16,
                        PC_TINT_COMP | 1u << 16};
const char *const NAMES_TINT[] = {"BloomAmount", "PostProcSaturation", "PostProcTintColor",
                                  "PostProcTintColorComp"};
const u32 REG_MOTION_PS[] = {PC_MOTION | 1u << 16};
const char *const NAMES_MOTION_PS[] = {"MotionBlur"};
const u32 REG_NONE[] = {0};

constexpr ProgramInfo NoConstants(const u32 *tokens, u32 count) {
    return {tokens, count, 0, REG_NONE, nullptr};
}

const PassInfo s_passInfo[POSTPROC_MATERIALS] = {
    {PROGRAM(VS_COMBINE, REG_DIMS, NAMES_DIMS), PROGRAM(PS_COMBINE_ADD, REG_BLOOM, NAMES_BLOOM), 2, 2, 0},
    {PROGRAM(VS_COMBINE, REG_DIMS, NAMES_DIMS), PROGRAM(PS_COMBINE_SMOOTH, REG_BLOOM, NAMES_BLOOM), 2, 2, 0},
    {PROGRAM(VS_COMBINE, REG_DIMS, NAMES_DIMS), PROGRAM(PS_COMBINE_SATURATION, REG_SATURATION, NAMES_SATURATION), 2,
     2, 0},
    {PROGRAM(VS_COMBINE, REG_DIMS, NAMES_DIMS), PROGRAM(PS_COMBINE_TINT, REG_TINT, NAMES_TINT), 2, 2, 0},
    {PROGRAM(VS_DISTORT, REG_DISTORT, NAMES_DISTORT), PROGRAM(PS_COMBINE_TINT, REG_TINT, NAMES_TINT), 2, 2, 0},
    {PROGRAM(VS_BLUR_H, REG_BLUR, NAMES_BLUR), NoConstants(PS_BLUR, arrsize(PS_BLUR)), 1, 4, 0},
    {PROGRAM(VS_BLUR_V, REG_BLUR, NAMES_BLUR), NoConstants(PS_BLUR, arrsize(PS_BLUR)), 1, 4, 0},
    {PROGRAM(VS_COPY, REG_DIMS, NAMES_DIMS), NoConstants(PS_COPY, arrsize(PS_COPY)), 1, 1, 0},
    {PROGRAM(VS_DOWNSAMPLE, REG_DIMS, NAMES_DIMS), NoConstants(PS_DOWNSAMPLE, arrsize(PS_DOWNSAMPLE)), 1, 4, 0},
    {PROGRAM(VS_MOTION, REG_MOTION_VS, NAMES_MOTION_VS), PROGRAM(PS_MOTION, REG_MOTION_PS, NAMES_MOTION_PS), 1, 1, 1},
};

// Little-endian words into a growing file; rel fields count from themselves.
class CFileWriter {
public:
    explicit CFileWriter(CArray<u8> *out) : m_out(out) {}
    u32 Here() const { return m_out->Count(); }
    u32 Put(u32 value) {
        u32 at = Here();
        u8 *p = ArrayAddCount(*m_out, 4);
        for (u32 i = 0; i < 4; ++i)
            p[i] = (u8)(value >> (8 * i));
        return at;
    }
    void Set(u32 at, u32 value) {
        for (u32 i = 0; i < 4; ++i)
            (*m_out)[at + i] = (u8)(value >> (8 * i));
    }
    // A rel field of a chunk that starts at `base`: the target's offset
    // minus the field's.
    void Rel(u32 field, u32 target) { Set(field, target - field); }
    u32 PutWords(const u32 *words, u32 count) {
        u32 at = Here();
        for (u32 i = 0; i < count; ++i)
            Put(words[i]);
        return at;
    }
    u32 PutString(const char *text) {
        u32 at = Here();
        for (const char *p = text;; ++p) {
            ArrayAdd(*m_out, (u8)*p);
            if (!*p)
                break;
        }
        while (Here() % 4)
            ArrayAdd(*m_out, (u8)0);
        return at;
    }
    u32 Table(u32 field, u32 count) {
        u32 at = Here();
        Rel(field, at);
        for (u32 i = 0; i < count; ++i)
            Put(0);
        return at;
    }

private:
    CArray<u8> *m_out;
};

void PutProgram(CFileWriter &w, const ProgramInfo &program) {
    u32 at = w.Put(0);
    u32 size = w.Put(0);
    w.Put(program.count);
    u32 tokens = w.Put(0);
    w.Put(program.constantCount);
    u32 registers = w.Put(0);
    u32 names = w.Put(0);
    w.Rel(tokens, w.PutWords(program.tokens, program.count));
    if (program.constantCount) {
        w.Rel(registers, w.PutWords(program.registers, program.constantCount));
        u32 table = w.Table(names, program.constantCount);
        for (u32 i = 0; i < program.constantCount; ++i)
            w.Rel(table + 4 * i, w.PutString(program.names[i]));
    }
    w.Set(size, w.Here() - at - 8);
}

// The 'DX9S' chunk: one linear-filtered, clamped sampler per texture, the
// two programs and the technique "high" of one pass.
void PutShaderChunk(CFileWriter &w, const PassInfo &info) {
    const u32 chunk = w.Put(QMAT_CHUNK_DX9);
    const u32 size = w.Put(0);
    w.Put(info.textureCount);
    const u32 samplerTable = w.Put(0);
    w.Put(2);
    const u32 shaderTable = w.Put(0);
    w.Put(1);
    const u32 techniqueTable = w.Put(0);

    static const u32 samplerList[] = {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 3, 3, 2, 2};
    u32 st = w.Table(samplerTable, info.textureCount);
    for (u32 i = 0; i < info.textureCount; ++i) {
        w.Rel(st + 4 * i, w.Put(i));
        w.Put(arrsize(samplerList) - 1);
        u32 rel = w.Put(0);
        w.Rel(rel, w.PutWords(samplerList, arrsize(samplerList)));
    }

    u32 pt = w.Table(shaderTable, 2);
    u32 at = w.Here();
    PutProgram(w, info.pixel);
    w.Rel(pt, at);
    at = w.Here();
    PutProgram(w, info.vertex);
    w.Rel(pt + 4, at);

    u32 tt = w.Table(techniqueTable, 1);
    u32 technique = w.Put(QMAT_DATA_CHUNK_TECHNIQUE);
    w.Rel(tt, technique);
    w.Put(0);
    u32 name = w.Put(0);
    w.Put(0);
    w.Put(1);
    u32 passTable = w.Put(0);
    w.Put(0x0101 | 0x0101u << 16);
    w.Rel(name, w.PutString("high"));
    u32 ptab = w.Table(passTable, 1);
    u32 pass = w.Put(0x53534150); // 'PASS'
    w.Rel(ptab, pass);
    w.Put(0);
    // Blending by the source alpha for the motion blur; the rest replace.
    static const u32 blendList[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    w.Put(info.blend ? arrsize(blendList) : 0);
    u32 renderList = w.Put(0);
    w.Put(info.stageCount);
    u32 samplers = w.Put(0);
    w.Put(0); // pixel program
    w.Put(1); // vertex program
    w.Put(0); // texture coordinates: the vertex program writes them
    w.Put(0);
    w.Put(0);
    w.Put(0); // key bits
    w.Put(0); // pass flags
    if (info.blend)
        w.Rel(renderList, w.PutWords(blendList, arrsize(blendList)));
    // Stage n uses sampler record min(n, textureCount - 1).
    static const u32 samplerOne[] = {0, 0, 0, 0}, samplerTwo[] = {0, 1};
    w.Rel(samplers, w.PutWords(info.textureCount == 2 ? samplerTwo : samplerOne, info.stageCount));
    w.Set(size, w.Here() - chunk - 8);
}

void BuildFile(const PassInfo &info, CArray<u8> *out) {
    CFileWriter w(out);
    w.Put(QMAT_MAGIC);
    w.Put(QMAT_VERSION);
    // 'GRMT': one texture array, the pass's textures, sort class 1.
    w.Put(QMAT_CHUNK_MATERIAL);
    w.Put(24);
    w.Put(1 | info.textureCount << 8 | 1u << 24);
    w.Put(0);
    for (u32 i = 0; i < QMAT_LEVELS; ++i)
        w.Put(0xFFFFFFFF);
    // 'GRSN': one layer drawing the first texture, for a device that cannot
    // run the programs.
    w.Put(QMAT_CHUNK_LAYERS);
    w.Put(24 + 5 * 4);
    w.Put(1);
    for (u32 i = 0; i < 5; ++i)
        w.Put((32 + 4 * i) - (12 + 4 * i));
    w.Put(0);          // op
    w.Put(0);          // texture array
    w.Put(0xFFFFFFFF); // no texture transform
    w.Put(0x5);        // texture colour
    w.Put(0);          // texture layer
    PutShaderChunk(w, info);
}

struct PassFiles {
    CArray<u8> bytes[POSTPROC_MATERIALS];
    bool built = false;
};

PassFiles &Files() {
    static PassFiles s_files;
    if (!s_files.built) {
        for (u32 i = 0; i < POSTPROC_MATERIALS; ++i)
            BuildFile(s_passInfo[i], &s_files.bytes[i]);
        s_files.built = true;
    }
    return s_files;
}

} // namespace

const u8 *PostProcPassMaterialData(EPostProcPassMaterial material, u32 *bytes) {
    ASSERT(material < POSTPROC_MATERIALS);
    CArray<u8> &file = Files().bytes[material];
    *bytes = file.Count();
    return file.m_data;
}

u32 PostProcPassMaterialTextureCount(EPostProcPassMaterial material) {
    ASSERT(material < POSTPROC_MATERIALS);
    return s_passInfo[material].textureCount;
}
