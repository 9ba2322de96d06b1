// State blocks and the shader table of a device context.
//
// Every material shader the renderer hands over (DDI id type 7) is drawn
// through one back-end shader object: a stage shader built from the
// renderer's fixed-function stage records (dx9stage.h) or a precompiled
// shader taken from the material file (dx9precomp.h). What both share lives
// here:
//   - a cache of the device's render, sampler and texture-stage states with
//     their defaults, and state lists: blocks of u32 words in which shaders
//     keep their states, applied with the fewest device calls;
//   - the shader table, indexed by material-shader id, with creation on
//     demand, DDI_CMD_CREATE_SHADER and the release of ids;
//   - the per-pass and per-draw entry points of the draw batch: the device
//     state of a pass, the vertex shader and its constants for a draw;
//   - the names of the fixed shader constants.
//
// State lists (the count given with a list must equal the header words plus
// one value per set mask bit, values in ascending state order):
//   render states            {mask of states 0..31, mask of 32..63, values}
//   sampler states (1 stage) {mask of states 0..31, values}
//   stage states (1 stage)   {mask of states 0..31, values}
// A state a list does not name is meant to hold its default.
//
// Only the thread that executes the command records touches any of this.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9dev.h"

constexpr u32 SHADER_RS_COUNT = 64;
constexpr u32 SHADER_SAMPLER_STATE_COUNT = 32;
constexpr u32 SHADER_TSS_COUNT = 32;
// Texture stages the state cache holds, and records (stages plus the
// terminator) a stage-shader pass may have.
constexpr u32 SHADER_MAX_STAGES = 7;
constexpr u32 SHADER_MAX_PASSES = 8;
// Pixel-shader constant registers shadowed by the cache.
constexpr u32 SHADER_MAX_PS_CONST = 8;
// Fixed constant ids 0..53; 54 means "not a fixed constant".
constexpr u32 SHADER_FIXED_CONSTANTS = 54;
// A state without a default.
constexpr u32 NODEF = 0xFFFFFFFFu;

// Pass flag word bits read here (the draw batch reads the others).
enum : u32 {
    SHADER_PASS_NO_COLOR = 0x4,
    SHADER_PASS_ALPHA_ONLY = 0x8,
};

// What a pass yields to the draw batch. The pointers stay valid while the
// shader object lives.
struct DxShaderPassOutputs {
    const u32 *pixelConstants; // pairs {constant id, register word}, null for none
    u32 pixelConstantPairs;
    u32 stageCount;
    const i32 *textureLayers;  // per stage: index into the material's texture set, -1 none
    u32 texCoordCount;
    const u32 *texCoords;      // texture-coordinate code words
    const i32 *transforms;     // per stage / coordinate: texture-transform word, -1 none
    u32 flags;                 // pass flag word
    u32 last;                  // 1 for the shader's last pass (IDxShaderApplyPass)
};

// What the per-draw vertex-shader choice needs of a pass.
struct DxPassVertexInfo {
    i32 vertexShader;          // id of a precompiled program in the shader cache, -1 generated
    u32 keyBits;
    u32 texCoordCount;
    const u32 *texCoords;
};

// A back-end shader object: one per material-shader id in use. It enters the
// context's shader table when it is made and leaves it when destroyed.
class DxShader {
public:
    DxShader(Dx9Context *context, u32 shaderId);
    virtual ~DxShader();
    // Sets the pass's device state and fills the outputs; true on success.
    virtual bool ApplyPass(u32 pass, DxShaderPassOutputs *outputs) = 0;
    // Passes of the object, 0 when building it failed.
    virtual u32 GetPassCount() = 0;
    virtual void GetPassVertexInfo(u32 pass, DxPassVertexInfo *info) = 0;
    virtual bool IsValid() = 0;

    Dx9Context *m_context;
    u32 m_shaderId;
};

struct ShaderCache;

// The shader side of a device context: state cache, shadow constants,
// current shaders and the shader table. Made on first use.
struct DxShaderState {
    u32 rsSet[2];                 // bit set: the state holds a value other than its default
    u32 rsValue[SHADER_RS_COUNT];
    u32 samplerSet[SHADER_MAX_STAGES];
    u32 samplerValue[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    u32 stageSet[SHADER_MAX_STAGES];
    u32 stageValue[SHADER_MAX_STAGES][SHADER_TSS_COUNT];
    float vsShadow[SHADER_MAX_VS_CONST][4];
    float psShadow[SHADER_MAX_PS_CONST][4];
    IDirect3DPixelShader9 *pixelShader; // current, no reference held
    IDirect3DVertexShader9 *vertexShader;
    u32 vertexFormat;
    CArray<DxShader *> shaderArray{16};
    ShaderCache *cache;
};

// The context's shader state, made when missing.
DxShaderState *IDxShaderState(Dx9Context *context);

// --- State lists ----------------------------------------------------------------

void IDxShaderSetRenderStates(Dx9Context *context, u32 count, const u32 *list);
void IDxShaderSetSamplerStates(Dx9Context *context, u32 stage, u32 count, const u32 *list);
void IDxShaderSetStageStates(Dx9Context *context, u32 stage, u32 count, const u32 *list);
// One render state through the cache.
void IDxShaderSetRenderState(Dx9Context *context, u32 state, u32 value);

// Defaults; a state without one is fatal.
u32 IDxShaderGetRenderStateDefault(u32 state);
u32 IDxShaderGetSamplerStateDefault(u32 state);
u32 IDxShaderGetStageStateDefault(u32 stage, u32 state);
// The same as queries: NODEF for a state without a default (validation of
// outside data).
u32 IDxShaderFindRenderStateDefault(u32 state);
u32 IDxShaderFindSamplerStateDefault(u32 state);
u32 IDxShaderFindStageStateDefault(u32 stage, u32 state);

// Words a state list of `headerWords` mask words must have: header plus one
// per set bit.
u32 IDxShaderListWords(const u32 *masks, u32 headerWords);

// --- Fixed constants ----------------------------------------------------------

// Fixed id (0..53) of a constant name, 54 for any other name.
u32 IDxShaderFindFixedConstant(const char *name);

// --- Shader table ----------------------------------------------------------------

// The object of a material-shader id, made on first use: a precompiled
// shader when the renderer's shader is binary and usable here, else a stage
// shader.
DxShader *IDxShaderGet(Dx9Context *context, u32 id);
// The draw batch's entry for one pass of a shader: 0 when the object has no
// passes (the items are skipped); else sets outputs->last and returns the
// result of the object's ApplyPass.
u32 IDxShaderApplyPass(Dx9Context *context, u32 id, u32 pass, DxShaderPassOutputs *outputs);

// One constant of a draw, sorted by key.
struct DxDrawConstant {
    u32 key;
    float value[4];
};
// The vertex-shader key word of a draw: the pass's key bits (with 0x8 for
// material flag 0x800), the haze mode and the light counts, each capped at
// DX9_VSKEY_MAX_LIGHTS so that eight lights of a kind never wrap to none.
u32 IDxShaderMakeKey(Dx9Context *context, u32 keyBits, u32 materialFlags, u32 directionalLights,
                     u32 pointLights);
// Per draw item, after IDxShaderApplyPass: chooses and sets the vertex shader
// and vertex format, uploads changed material constants and fills
// fixedRegisters (54 entries, -1 where the shader has no such constant) with
// the register words of the fixed constants. False when no vertex shader can
// be made even for the simplest key: the item is skipped (the shader cache
// logs it once).
bool IDxShaderSetupVertexShader(Dx9Context *context, u32 id, u32 materialFlags, u32 pass, u32 vertexFormat,
                                u32 directionalLights, u32 pointLights, const DxDrawConstant *constants,
                                u32 constantCount, i32 *fixedRegisters);

// DDI_CMD_CREATE_SHADER: 0 when the object can draw, else 7.
u32 IDxShaderCreate(Dx9Context *context, const DdiCmdCreateShader &record);
// DDI_CMD_RELEASE_ID of type 7.
void IDxShaderRelease(Dx9Context *context, u32 id);
// Destroys every shader object and the vertex-shader cache (before a device
// reset and when the device goes).
void IDxShaderReleaseAll(Dx9Context *context);
// Frees the context's shader state (the context goes).
void IDxShaderDestroyState(Dx9Context *context);
// Brings the device and the cache back to the default state (after a device
// is made or reset).
void IDxShaderResetState(Dx9Context *context);
// State for screen-space drawing (overlay, cursor).
void IDxShaderSetScreenState(Dx9Context *context);
// Makes a pixel shader current when it differs (null: fixed function).
void IDxShaderSetPixelShader(Dx9Context *context, IDirect3DPixelShader9 *shader);
