// Texture stages: the vocabulary that material shaders and the back end share
// for texture combining (texture operations, stage flags, argument words,
// shader flags), and the planner that packs a material's texture layers into
// passes of stage records that fit the back end's stage limit.
//
// In a stage, T is the stage's first argument (normally its texture) and C its
// second (normally the result so far). Used as a buffer op (the terminator's
// colorOp), S is the pass result blended onto the frame buffer D.
//
//   op  stage                      buffer op                      reversed
//    0  T                          S (replace)                    0
//    1  -                          S where S.a >= 128, else D     18
//    2  -                          S where S.a <= 127, else D     17
//    3  T + C                      S + D                          3
//    4  -                          S*S.a + D (S.a >= 1)           20
//    5  T + T.a*C                  S + S.a*D                      19
//    6  T + C - T*C                S + D*(1-S)                    6
//    7  T*T.a + C*(1-T.a)          S*S.a + D*(1-S.a) (S.a >= 1)   22
//    8  -                          S*(1-S.a) + D*S.a (S.a <= 254) 21
//    9  -                          S*S + D*(1-S)                  10
//   10  -                          S*(1-S) + D*S                  9
//   11  T + C*(1-T.a)              S + D*(1-S.a)                  12
//   12  -                          S*(1-S.a) + D (S.a >= 1)       11
//   13  T*C                        S*D                            13
//   14  2*T*C                      S*D + D*S                      14
//   15  (1-T)*C                    D*(1-S)                        none
//   16  C                          D (unchanged)
//   17, 18  -                      S where S.a >= 1, else D
//   19  C + C.a*T                  as 4
//   20  -                          S + S.a*D (S.a >= 1)
//   21  T*C.a + C*(1-C.a)          as 7
//   22  C*C.a + T*(1-C.a)          S*(1-S.a) + D*S.a (S.a >= 1)
//   23  bump environment map of the next stage's coordinates; as a buffer op
//       both blend factors are zero
//
// "-" marks ops without a single-stage form: the fixed-function back end
// cannot build a stage with them. The reversed op gives the same result with
// T and C exchanged.
#pragma once

#include "engine/gr/grint.h"

// ---------------------------------------------------------------------------
// Texture operations

constexpr u32 GR_TEXOP_LOAD = 0;
constexpr u32 GR_TEXOP_ADD = 3;
constexpr u32 GR_TEXOP_BLEND = 7;
constexpr u32 GR_TEXOP_MODULATE = 13;
constexpr u32 GR_TEXOP_MODULATE_2X = 14;
constexpr u32 GR_TEXOP_FIRST_EFFECT = 16; // callers of GrMaterialCreate use only ops below this
constexpr u32 GR_TEXOP_CURRENT = 16;      // C: passes the result so far through
constexpr u32 GR_TEXOP_BUMP = 23;
constexpr u32 GR_TEXOPS = 24; // also "none", and the alphaOp of a pass terminator

// Filler of the record words a terminator does not use.
constexpr i32 GR_STAGE_UNUSED = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Stage flags (texFlags): the caller's per-layer flags and bits the builders add

enum : u32 {
    GR_TEXFLAG_ADD_ARG = 0x1,            // combine the layer's argument by op 3
    GR_TEXFLAG_MODULATE_ARG = 0x2,       // ... by op 13
    GR_TEXFLAG_MODULATE_2X_ARG = 0x4,    // ... by op 14
    GR_TEXFLAG_OP_ARG_MASK = 0x7,
    GR_TEXFLAG_ARG_COLOR_CONSTANT = 0x8, // colour argument: the constant colour
    GR_TEXFLAG_ARG_ALPHA_CONSTANT = 0x10,
    GR_TEXFLAG_ARG_COLOR_DIFFUSE = 0x20, // colour argument: the vertex diffuse colour
    GR_TEXFLAG_ARG_ALPHA_DIFFUSE = 0x40,
    GR_TEXFLAG_ARG_COLOR_MASK = 0x28,
    GR_TEXFLAG_ARG_ALPHA_MASK = 0x50,
    GR_TEXFLAG_CLAMP_U = 0x80,
    GR_TEXFLAG_CLAMP_V = 0x100,
    GR_TEXFLAG_TRANSFORM = 0x800,  // coordinates go through material texture transform texTransform
    GR_TEXFLAG_PROJECTED = 0x1000, // projected coordinates; generated coordinates only
    GR_TEXFLAG_ANISOTROPIC = 0x2000,
    GR_TEXFLAG_LOD_BIAS_UP = 0x4000,
    GR_TEXFLAG_LOD_BIAS_DOWN = 0x8000,
    GR_TEXFLAG_MIP_POINT = 0x10000,
    GR_TEXFLAG_MIP_LINEAR = 0x20000,
    GR_TEXFLAG_ALPHA_TEST = 0x40000,    // the layer's blending is an alpha test at 192
    GR_TEXFLAG_PASS_CARRY = 0x80000,    // spreads to the later stages and the terminator of its pass
    GR_TEXFLAG_DXTL = 0x100000,         // luminance DXT texture combined with the constant colour
    GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000, // the layer contributes its argument only
    GR_TEXFLAG_NEW_PASS = 0x400000,     // the layer starts a new pass, drawn as wireframe
    GR_TEXFLAG_BUMP = 0x800000,         // a stage whose colour or alpha op is 23
    DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000, // generated coordinates (texArray < 0)
    // The bits a stage hands on to the rest of its pass.
    GR_TEXFLAG_PASS_BITS = GR_TEXFLAG_PASS_CARRY | GR_TEXFLAG_NEW_PASS,
};

// ---------------------------------------------------------------------------
// Argument word (args) of a stage

enum : u32 {
    GR_STAGEARG_COLOR1_TEXTURE = 0x1,
    GR_STAGEARG_ALPHA1_TEXTURE = 0x2,
    GR_STAGEARG_COLOR1_CONSTANT = 0x4,
    GR_STAGEARG_ALPHA1_CONSTANT = 0x8,
    GR_STAGEARG_COLOR1_DIFFUSE = 0x10,
    GR_STAGEARG_ALPHA1_DIFFUSE = 0x20,
    GR_STAGEARG_COLOR1_COMPLEMENT = 0x40,
    GR_STAGEARG_ALPHA1_COMPLEMENT = 0x80,
    GR_STAGEARG_COLOR2_CONSTANT = 0x100,
    GR_STAGEARG_ALPHA2_CONSTANT = 0x200,
    GR_STAGEARG_COLOR2_DIFFUSE = 0x400,
    GR_STAGEARG_ALPHA2_DIFFUSE = 0x800,
    GR_STAGEARG_COLOR2_COMPLEMENT = 0x1000,
    GR_STAGEARG_ALPHA2_COMPLEMENT = 0x2000,
    GR_STAGEARG_CONSTANT_MASK = 0x30C,
    GR_STAGEARG_DIFFUSE_MASK = 0xC30,
};

// ---------------------------------------------------------------------------
// Shader flag word (CIGrShader::m_flags)

enum : u32 {
    GR_SHADER_FLAG_CULL_CCW = 0x4,
    GR_SHADER_FLAG_CULL_CW = 0x8,
    GR_SHADER_FLAG_CULL_NONE = 0x10,
    GR_SHADER_FLAG_NO_COLOR_WRITES = 0x20,
    GR_SHADER_FLAG_ALPHA_WRITES = 0x40,
    GR_SHADER_FLAG_NO_DEPTH_TEST = 0x80,
    GR_SHADER_FLAG_NO_DEPTH_WRITES = 0x100,
    GR_SHADER_FLAG_SORT_1 = 0x2000,
    GR_SHADER_FLAG_BUMP = 0x4000,             // a stage uses op 23
    GR_SHADER_FLAG_CONSTANT = 0x20000,        // a stage uses the constant colour or alpha
    GR_SHADER_FLAG_DXTL = 0x40000,            // a stage is GR_TEXFLAG_DXTL
    GR_SHADER_FLAG_DIFFUSE = 0x80000,         // a stage uses the vertex diffuse colour or alpha
    GR_SHADER_FLAG_GENERATED_NORMAL = 0x100000, // a stage uses generated coordinates -2 or -3
    GR_SHADER_FLAG_ORDER_DEPENDENT = 0x400000,  // translucent, blending depends on draw order
    GR_SHADER_FLAG_STENCIL_INCREMENT = 0x800000,
    GR_SHADER_FLAG_STENCIL_DECREMENT = 0x1000000,
    GR_SHADER_FLAG_STENCIL_TEST = 0x2000000,
    GR_SHADER_FLAG_TRANSLUCENT = 0x4000000,
    GR_SHADER_FLAG_BLENDS = 0x8000000,        // no pass replaces the frame buffer
    GR_SHADER_FLAG_PROGRAMS = 0x10000000,     // built from material programs
    GR_SHADER_FLAG_VERTEX_PROGRAM = 0x20000000,
    GR_SHADER_FLAG_WIREFRAME = 0x40000000,    // a stage starts a wireframe pass
    // The bits that come from the caller (material flags and sort order).
    GR_SHADER_CALLER_MASK = 0x3381B9FE,
    // The caller bits a program shader keeps before its own flags are added.
    GR_SHADER_PROGRAM_CALLER_MASK = 0x2381B9FE,
};

// ---------------------------------------------------------------------------
// Operation properties and layer flags

// The op that gives the same result with the stage's arguments exchanged;
// GR_TEXOPS when there is none or op is 16 or above.
u32 IGrStageReversedOp(u32 op);
// Whether a pass whose frame-buffer blend is `op` must take its alpha from its
// first stage (true) or may pass the vertex alpha through (false).
bool CheckLoadOp(u32 op);
// The op by which a layer's argument is combined into its stage, from the
// layer's stage flags; GR_TEXOPS for none.
u32 IGrStageArgumentOp(u32 texFlags);
// Asserts the rules that the stage flags of a material's layers obey, for
// each layer and across them.
void IGrStageCheckLayerFlags(u32 layerCount, const u32 *texFlags);

// ---------------------------------------------------------------------------
// Planning

// Plans pass `pass` of a layer list: writes colorOp, alphaOp, texFlags,
// texLayer and pixelProgram (-1) of every record of that pass and its
// terminator, sets stageCount[pass] to its record count and last when it is
// the list's last pass. stageCount[0..pass] give on entry the capacity in
// records (terminator included) of each pass up to the one asked for; the
// planner never writes more than stageCount[pass] records. Replans from the
// first layer on every call; allocates nothing.
void IGrStagePlanPass(u32 layerCount, const u32 *texOp, const u32 *texFlags, u32 pass, u32 *stageCount,
                      DdiStageRecord *records, bool *last);
// Whether IGrStagePlanPass can plan pass `pass` of a layer list with the
// capacities stageCount[0..pass] without breaking a rule it asserts: the
// layer flag rules, ops below GR_TEXOP_FIRST_EFFECT and the combinations of
// ops and arguments the planner can place. Asserts nothing, writes nothing:
// the test for layer lists from outside data.
bool IGrStageCanPlanLayers(u32 layerCount, const u32 *texOp, const u32 *texFlags, u32 pass,
                           const u32 *stageCount);
