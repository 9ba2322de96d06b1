// The vertex-shader generator: writes a vs_1_1 token stream for a draw that
// has no precompiled vertex shader, from its shader key word, its back-end
// vertex format (dx9decl.h) and one texture-coordinate code per stage. It
// only writes tokens; the shader cache (dx9vscache.h) keys, creates and
// keeps the programs.
//
// Besides the tokens it appends the binding list: one pair {constant id,
// first register | register count << 16} per constant the program reads, in
// the order the program reserved them. Named constants take c0 upwards in
// order of first use, the bone palette starts at c53, and the float literals
// follow the named constants in `def` registers (not in the binding list).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Shader key word.
constexpr u32 DX9_VSKEY_DIR_MASK = 0x7;     // directional lights, 0..7
constexpr u32 DX9_VSKEY_PT_SHIFT = 3;       // point lights in bits 3-5, 0..7
constexpr u32 DX9_VSKEY_PT_MASK = 0x38;
constexpr u32 DX9_VSKEY_HAZE_SHIFT = 6;     // haze mode in bits 6-7
constexpr u32 DX9_VSKEY_HAZE_MASK = 0xC0;
constexpr u32 DX9_VSKEY_DIFFUSE = 0x100;    // light result to oD0
constexpr u32 DX9_VSKEY_DUAL = 0x200;       // second light result to oD1
constexpr u32 DX9_VSKEY_NDOTE = 0x400;      // each light term times N.E instead of clamped
constexpr u32 DX9_VSKEY_WRAP = 0x800;       // light term (0.5 N.L + 0.5)^2
constexpr u32 DX9_VSKEY_HALF = 0x1000;      // light outputs scaled by 0.5
constexpr u32 DX9_VSKEY_BITS = 0x1FFF;
// Lights of one kind the key can hold.
constexpr u32 DX9_VSKEY_MAX_LIGHTS = 7;

enum : u32 {
    DX9_HAZE_DEPTH = 0,        // depth fog
    DX9_HAZE_DEPTH_HEIGHT = 1, // depth fog with height haze
    DX9_HAZE_NONE = 2,         // no fog
};

// The light-count bits of a key; each count saturates at
// DX9_VSKEY_MAX_LIGHTS, so that an eighth light never wraps its field to 0.
constexpr u32 IDxShaderKeyLights(u32 directionalLights, u32 pointLights) {
    return (directionalLights < DX9_VSKEY_MAX_LIGHTS ? directionalLights : DX9_VSKEY_MAX_LIGHTS) |
           (pointLights < DX9_VSKEY_MAX_LIGHTS ? pointLights : DX9_VSKEY_MAX_LIGHTS) << DX9_VSKEY_PT_SHIFT;
}

// Fixed shader constant ids; ids from DX9_CONST_FIXED_COUNT up are material
// constants (54 + the material constant index).
enum : u32 {
    DX9_CONST_PROJECTION = 0,
    DX9_CONST_VIEW = 1,               // 3 registers
    DX9_CONST_VIEW_PROJ = 2,          // 4
    DX9_CONST_WORLD = 3,              // 3
    DX9_CONST_WORLD_VIEW = 4,         // 3
    DX9_CONST_WORLD_VIEW_PROJ = 5,    // 4
    DX9_CONST_LIGHT_AMBIENT = 6,
    DX9_CONST_LIGHT_DIR_DIFFUSE0 = 7, // 7..14
    DX9_CONST_LIGHT_DIR_DIR0 = 15,    // 15..22
    DX9_CONST_LIGHT_PT_DIFFUSE0 = 23, // 23..30, w: range
    DX9_CONST_LIGHT_PT_POS0 = 31,     // 31..38, w: factor on the term
    DX9_CONST_TEX_TRANS0 = 39,        // 39..46, 3 registers each
    DX9_CONST_CAMERA_POSITION = 47,
    DX9_CONST_MODEL_COLOR = 48,
    DX9_CONST_TIME = 49,
    DX9_CONST_HAZE_COLOR = 50,
    DX9_CONST_HAZE_HEIGHT = 51,
    DX9_CONST_HAZE_PARAMS = 52,
    DX9_CONST_BONES = 53,             // 3 registers per bone, from c53
    DX9_CONST_FIXED_COUNT = 54,
};

// First register of the bone palette; named constants and literals stay
// below it.
constexpr u32 DX9_VS_BONE_REGISTER = 53;

// Texture-coordinate code word of a stage.
constexpr u32 DX9_TEXGEN_EMPTY = 0xFFFFFFFF;
constexpr u32 DX9_TEXGEN_SOURCE_MASK = 0xF;   // 0..7 set, 8 eye, 9 half-angle, 10 light 0, 11 normal,
                                              // 12 position, 13 depth
constexpr u32 DX9_TEXGEN_SPACE_SHIFT = 4;     // 0 object, 1 tangent, 2 view, 3 world
constexpr u32 DX9_TEXGEN_SPACE_MASK = 0xF0;
constexpr u32 DX9_TEXGEN_XYZW = 0x100;
constexpr u32 DX9_TEXGEN_XYZ = 0x200;
constexpr u32 DX9_TEXGEN_SCALE_BIAS = 0x400;
constexpr u32 DX9_TEXGEN_REFLECT = 0x2000;
constexpr u32 DX9_TEXGEN_TRANSFORM_2D = 0x8000;
constexpr u32 DX9_TEXGEN_TRANSFORM_3D = 0x10000;
constexpr u32 DX9_TEXGEN_TO_COLOR = 0x20000;
constexpr u32 DX9_TEXGEN_COLOR_WYZX = 0x40000;
enum : u32 {
    DX9_TEXGEN_SRC_EYE = 8,
    DX9_TEXGEN_SRC_HALF_ANGLE = 9,
    DX9_TEXGEN_SRC_LIGHT = 10,
    DX9_TEXGEN_SRC_NORMAL = 11,
    DX9_TEXGEN_SRC_POSITION = 12,
    DX9_TEXGEN_SRC_DEPTH = 13,
};
enum : u32 {
    DX9_TEXGEN_SPACE_OBJECT = 0,
    DX9_TEXGEN_SPACE_TANGENT = 1,
    DX9_TEXGEN_SPACE_VIEW = 2,
    DX9_TEXGEN_SPACE_WORLD = 3,
};
// Texture codes a program can take.
constexpr u32 DX9_TEXGEN_MAX = 7;

// Writes the program for key, fvf and the texGenCount (at most 7) codes into
// tokens (emptied first; version token first, end token last) and appends
// its pairs to bindings. False when the program cannot be laid out: more
// than 32 live temporaries, named constants past c52, or, for a skinned
// format, literal registers that would reach the bone palette at c53. The
// caller then treats the key like one the device refused and tries a
// simpler one; the outputs are not meaningful.
bool IDxShaderGenGenerate(CArray<u32> *tokens, CArray<u32> *bindings, u32 key, u32 fvf, u32 texGenCount,
                          const u32 *texGen, u32 boneCount);
