// State cache, state lists, fixed constant names and the shader table.

#include "engine/gr/dx9/dx9state.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9batch.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9precomp.h"
#include "engine/gr/dx9/dx9stage.h"
#include "engine/gr/dx9/dx9vscache.h"
#include "engine/gr/dx9/dx9vsgen.h"

namespace {

// Render-state defaults by state number (NODEF: none).
constexpr u32 RenderDefault(u32 state) {
    // These values are used on both sides: Emit leaves out states that hold them, and the cache
    // writes them back for states a list does not name. A change here therefore affects built
    // lists and device resets alike.
    switch (state) {
    case D3DRS_FILLMODE: return D3DFILL_SOLID;
    case D3DRS_ALPHATESTENABLE: return 0;
    case D3DRS_SRCBLEND: return D3DBLEND_ONE;
    case D3DRS_DESTBLEND: return D3DBLEND_ZERO;
    case D3DRS_CULLMODE: return D3DCULL_CCW;
    case D3DRS_ALPHAREF: return 0;
    case D3DRS_ALPHAFUNC: return D3DCMP_ALWAYS;
    case D3DRS_ALPHABLENDENABLE: return 0;
    case D3DRS_FOGCOLOR: return 0;
    case D3DRS_STENCILPASS: return D3DSTENCILOP_KEEP;
    case D3DRS_STENCILFUNC: return D3DCMP_ALWAYS;
    default: return NODEF;
    }
}

constexpr u32 SamplerDefault(u32 state) {
    switch (state) {
    case D3DSAMP_ADDRESSU: return D3DTADDRESS_WRAP;
    case D3DSAMP_ADDRESSV: return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER: return D3DTEXF_POINT;
    case D3DSAMP_MINFILTER: return D3DTEXF_POINT;
    case D3DSAMP_MIPFILTER: return D3DTEXF_NONE;
    case D3DSAMP_MIPMAPLODBIAS: return 0;
    case D3DSAMP_MAXANISOTROPY: return 1;
    default: return NODEF;
    }
}

constexpr u32 StageDefault(u32 stage, u32 state) {
    switch (state) {
    // Stage 0 modulates by default and the later stages are off, so an empty list at stage 1 or
    // above disables that stage.
    case D3DTSS_COLOROP: return stage ? D3DTOP_DISABLE : D3DTOP_MODULATE;
    case D3DTSS_COLORARG1: return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2: return D3DTA_CURRENT;
    case D3DTSS_ALPHAOP: return stage ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
    case D3DTSS_ALPHAARG1: return D3DTA_TEXTURE;
    case D3DTSS_ALPHAARG2: return D3DTA_CURRENT;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11: return 0;
    // Each stage reads the coordinate set of its own number by default.
    case D3DTSS_TEXCOORDINDEX: return stage;
    case D3DTSS_TEXTURETRANSFORMFLAGS: return 0;
    default: return NODEF;
    }
}

// Fixed constant names sorted by byte value, with their ids.
struct FixedConstant {
    const char *name;
    // Also the index of the constant's entry in the fixedRegisters array that
    // IDxShaderSetupVertexShader fills.
    u32 id;
};
// The binary search in IDxShaderFindFixedConstant needs this byte order; a new name must go in its
// sorted place, whatever its id. A name that is a prefix of another comes first, as grView before
// grViewProj.
const FixedConstant s_fixed[SHADER_FIXED_CONSTANTS] = {
    {"grBones", 53},           {"grCameraPosition", 47},  {"grHazeColor", 50},        {"grHazeHeight", 51},
    {"grHazeParams", 52},      {"grLightAmbient", 6},     {"grLightDirDiffuse0", 7},  {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9}, {"grLightDirDiffuse3", 10}, {"grLightDirDiffuse4", 11}, {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13}, {"grLightDirDiffuse7", 14}, {"grLightDirDir0", 15},   {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},    {"grLightDirDir3", 18},    {"grLightDirDir4", 19},     {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},    {"grLightDirDir7", 22},    {"grLightPtDiffuse0", 23},  {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25}, {"grLightPtDiffuse3", 26}, {"grLightPtDiffuse4", 27},  {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29}, {"grLightPtDiffuse7", 30}, {"grLightPtPos0", 31},      {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},     {"grLightPtPos3", 34},     {"grLightPtPos4", 35},      {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},     {"grLightPtPos7", 38},     {"grModelColor", 48},       {"grProjection", 0},
    {"grTexTrans0", 39},       {"grTexTrans1", 40},       {"grTexTrans2", 41},        {"grTexTrans3", 42},
    {"grTexTrans4", 43},       {"grTexTrans5", 44},       {"grTexTrans6", 45},        {"grTexTrans7", 46},
    {"grTime", 49},            {"grView", 1},             {"grViewProj", 2},          {"grWorld", 3},
    {"grWorldView", 4},        {"grWorldViewProj", 5},
};

// Negative, zero or positive like strcmp, comparing bytes as unsigned. For grView against
// grViewProj the result is 0 minus 'P', so the shorter name sorts first.
int CompareBytes(const char *a, const char *b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (int)(u8)*a - (int)(u8)*b;
}

IDirect3DDevice9 *Device(Dx9Context *context) {
    ASSERT(context->device);
    return context->device;
}

// One stage list (sampler or stage states) through the cache.
template <class SET>
void ApplyStageList(u32 *setMask, u32 *values, u32 count, const u32 *list, u32 (*defaultOf)(u32, u32), u32 stage,
                    SET set) {
    // The list is one mask word followed by one value per set bit, in ascending state number. A
    // count that disagrees with the mask would make the loops below read wrong values.
    if (!(count >= 1))
        AssertFail("count >= 1", __FILE__, __LINE__);
    u32 mask = list[0];
    u32 bits = MathBitCount(mask);
    if (!(count == 1 + bits))
        AssertFail("count == 1 + bits", __FILE__, __LINE__);
    // States set by the previous list but absent from this one go back to their defaults. Their
    // cached values need no update, because a value counts only while its mask bit is set.
    for (u32 gone = *setMask & ~mask; gone; gone &= gone - 1) {
        // Number of the lowest set bit: for 0x28 the lowest bit is 0x8, 0x8 - 1 = 7 has three bits
        // set, so the state is 3. The loop step then clears that bit.
        u32 state = MathBitCount((gone & (0u - gone)) - 1);
        u32 value = defaultOf(stage, state);
        if (!(value != NODEF))
            AssertFail("result != NODEF", __FILE__, __LINE__);
        set(state, value);
    }
    const u32 *value = list + 1;
    for (u32 rest = mask; rest; rest &= rest - 1, ++value) {
        u32 state = MathBitCount((rest & (0u - rest)) - 1);
        // The device is called only when the state was at its default or held another value. The
        // value pointer advances either way, to stay in step with the mask.
        if (!(*setMask & (1u << state)) || values[state] != *value) {
            set(state, *value);
            values[state] = *value;
        }
    }
    if (!(value == list + count))
        AssertFail("state == term", __FILE__, __LINE__);
    *setMask = mask;
}

// Adapts the sampler lookup, which does not depend on the stage, to the signature ApplyStageList
// expects. Unlike the Find variant it asserts on a state without a default.
u32 StateSamplerDefaultOf(u32, u32 state) {
    return IDxShaderGetSamplerStateDefault(state);
}
u32 StageDefaultOf(u32 stage, u32 state) {
    return IDxShaderGetStageStateDefault(stage, state);
}

} // namespace

// --- Shader objects -----------------------------------------------------------------

DxShader::DxShader(Dx9Context *context, u32 shaderId) : m_context(context), m_shaderId(shaderId) {
    DxShaderState *state = IDxShaderState(context);
    // The table must already reach this id and the slot must be empty; IDxShaderGet sees to both
    // before it creates a shader.
    ASSERT(shaderId < state->shaderArray.Count());
    ASSERT(!state->shaderArray[shaderId]);
    state->shaderArray[shaderId] = this;
}

DxShader::~DxShader() {
    // Reads the pointer directly, as IDxShaderState would create a new state if there were none.
    DxShaderState *state = m_context->shaderState;
    if (!(state && m_shaderId < state->shaderArray.Count() && state->shaderArray[m_shaderId] == this))
        AssertFail("m_context->shaderArray[m_shaderId] == this", __FILE__, __LINE__);
    // Empties the slot, so that another shader can be created under the same id; IDxShaderGet and
    // IDxShaderRelease both depend on this.
    state->shaderArray[m_shaderId] = nullptr;
}

DxShaderState *IDxShaderState(Dx9Context *context) {
    // Created on first use. A call after IDxShaderDestroyState therefore makes a fresh state.
    if (!context->shaderState)
        context->shaderState = new DxShaderState();
    return context->shaderState;
}

// --- Defaults -------------------------------------------------------------------------

u32 IDxShaderFindRenderStateDefault(u32 state) {
    // The Find lookups answer NODEF for an unknown or out-of-range state. The Get lookups below
    // treat either as a programming error.
    return state < SHADER_RS_COUNT ? RenderDefault(state) : NODEF;
}
u32 IDxShaderFindSamplerStateDefault(u32 state) {
    return state < SHADER_SAMPLER_STATE_COUNT ? SamplerDefault(state) : NODEF;
}
u32 IDxShaderFindStageStateDefault(u32 stage, u32 state) {
    return state < SHADER_TSS_COUNT ? StageDefault(stage, state) : NODEF;
}

u32 IDxShaderGetRenderStateDefault(u32 state) {
    if (!(state < SHADER_RS_COUNT))
        AssertFail("index < SHADER_RS_COUNT", __FILE__, __LINE__);
    u32 result = RenderDefault(state);
    if (result == NODEF) {
        // Logged before the assertion, since the assertion text does not say which state has no
        // default.
        LogMsg(2, "index %u", state);
        AssertFail("result != NODEF", __FILE__, __LINE__);
    }
    return result;
}

u32 IDxShaderGetSamplerStateDefault(u32 state) {
    if (!(state < SHADER_SAMPLER_STATE_COUNT))
        AssertFail("index < SHADER_SAMPLER_STATE_COUNT", __FILE__, __LINE__);
    u32 result = SamplerDefault(state);
    if (!(result != NODEF))
        AssertFail("result != NODEF", __FILE__, __LINE__);
    return result;
}

u32 IDxShaderGetStageStateDefault(u32 stage, u32 state) {
    if (!(state < SHADER_TSS_COUNT))
        AssertFail("index < SHADER_TSS_COUNT", __FILE__, __LINE__);
    u32 result = StageDefault(stage, state);
    if (!(result != NODEF))
        AssertFail("result != NODEF", __FILE__, __LINE__);
    return result;
}

u32 IDxShaderListWords(const u32 *masks, u32 headerWords) {
    // One word per mask plus one per set bit: two masks with 3 and 1 bits make a list of 2 + 4 = 6
    // words.
    u32 words = headerWords;
    for (u32 i = 0; i < headerWords; ++i)
        words += MathBitCount(masks[i]);
    return words;
}

// --- State lists ------------------------------------------------------------------------

void IDxShaderSetRenderStates(Dx9Context *context, u32 count, const u32 *list) {
    DxShaderState *state = IDxShaderState(context);
    IDirect3DDevice9 *device = Device(context);
    if (!(count >= 2))
        AssertFail("count >= 2", __FILE__, __LINE__);
    if (!(count == IDxShaderListWords(list, 2)))
        AssertFail("count == 2 + bits", __FILE__, __LINE__);
    // First pass over the masks: what the device has set and the new list does not name returns to
    // its default. A fog colour set through IDxShaderSetRenderState after the previous list is
    // undone here.
    for (u32 half = 0; half < 2; ++half) {
        for (u32 gone = state->rsSet[half] & ~list[half]; gone; gone &= gone - 1) {
            u32 rs = half * 32 + MathBitCount((gone & (0u - gone)) - 1);
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)rs, IDxShaderGetRenderStateDefault(rs)));
        }
    }
    const u32 *value = list + 2;
    for (u32 half = 0; half < 2; ++half) {
        for (u32 rest = list[half]; rest; rest &= rest - 1, ++value) {
            // Bit 23 of the second mask is state 32 + 23 = 55. The value pointer is not reset
            // between the halves, since the values of both follow each other.
            u32 rs = half * 32 + MathBitCount((rest & (0u - rest)) - 1);
            if (!(state->rsSet[half] & (1u << (rs & 31))) || state->rsValue[rs] != *value) {
                DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)rs, *value));
                state->rsValue[rs] = *value;
            }
        }
    }
    // The walk must end exactly at the end of the list, or masks and values do not belong
    // together.
    if (!(value == list + count))
        AssertFail("state == term", __FILE__, __LINE__);
    // The masks are replaced last, because both loops above compare against the old ones.
    state->rsSet[0] = list[0];
    state->rsSet[1] = list[1];
}

void IDxShaderSetSamplerStates(Dx9Context *context, u32 stage, u32 count, const u32 *list) {
    ASSERT(stage < SHADER_MAX_STAGES);
    DxShaderState *state = IDxShaderState(context);
    IDirect3DDevice9 *device = Device(context);
    // The cache entries are per stage, so the same sampler state can hold different values on
    // different stages.
    ApplyStageList(&state->samplerSet[stage], state->samplerValue[stage], count, list, StateSamplerDefaultOf, stage,
                   [&](u32 s, u32 v) { DX9_CHECK(device->SetSamplerState(stage, (D3DSAMPLERSTATETYPE)s, v)); });
}

void IDxShaderSetStageStates(Dx9Context *context, u32 stage, u32 count, const u32 *list) {
    ASSERT(stage < SHADER_MAX_STAGES);
    DxShaderState *state = IDxShaderState(context);
    IDirect3DDevice9 *device = Device(context);
    ApplyStageList(
        &state->stageSet[stage], state->stageValue[stage], count, list, StageDefaultOf, stage,
        [&](u32 s, u32 v) { DX9_CHECK(device->SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)s, v)); });
}

// Changes one state outside a list. The next full list that does not name the state returns it to
// its default, so the call has to come after IDxShaderSetRenderStates.
void IDxShaderSetRenderState(Dx9Context *context, u32 rs, u32 value) {
    if (!(rs < SHADER_RS_COUNT))
        AssertFail("renderState < SHADER_RS_COUNT", __FILE__, __LINE__);
    DxShaderState *state = IDxShaderState(context);
    u32 bit = 1u << (rs & 31);
    u32 &set = state->rsSet[rs >> 5];
    // A clear mask bit means the device holds the default, whatever is left in rsValue. A state
    // without a default asserts here while its bit is clear.
    u32 current = (set & bit) ? state->rsValue[rs] : IDxShaderGetRenderStateDefault(rs);
    if (current == value)
        return;
    DX9_CHECK(Device(context)->SetRenderState((D3DRENDERSTATETYPE)rs, value));
    // Keeps the mask in line with the device: a state back at its default loses its bit, so the
    // next list does not reset it again.
    if (value == IDxShaderGetRenderStateDefault(rs)) {
        set &= ~bit;
    } else {
        set |= bit;
        state->rsValue[rs] = value;
    }
}

void IDxShaderSetPixelShader(Dx9Context *context, IDirect3DPixelShader9 *shader) {
    DxShaderState *state = IDxShaderState(context);
    // Compares plain pointers, and null stands for the fixed-function pipeline. The entry has to
    // be cleared when shaders are destroyed, as a new shader could get the same address.
    if (state->pixelShader == shader)
        return;
    DX9_CHECK(Device(context)->SetPixelShader(shader));
    state->pixelShader = shader;
}

// --- Fixed constants ----------------------------------------------------------------------

u32 IDxShaderFindFixedConstant(const char *name) {
    // The fixed names all begin with "gr", so other names are turned away without a search. The
    // result for an unknown name is SHADER_FIXED_CONSTANTS, one past the valid ids.
    if (!name || name[0] != 'g' || name[1] != 'r')
        return SHADER_FIXED_CONSTANTS;
    u32 low = 0;
    u32 high = SHADER_FIXED_CONSTANTS;
    // Searches the half-open range from low to high. It is empty when the two meet, which means
    // the name is not in the table.
    while (low < high) {
        u32 mid = (low + high) / 2;
        int order = CompareBytes(name, s_fixed[mid].name);
        if (!order)
            return s_fixed[mid].id;
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return SHADER_FIXED_CONSTANTS;
}

// --- Shader table ----------------------------------------------------------------------------

DxShader *IDxShaderGet(Dx9Context *context, u32 id) {
    DxShaderState *state = IDxShaderState(context);
    // Grows the table to take this id and empties the new slots, because both the lookup below and
    // the DxShader constructor test for null.
    if (state->shaderArray.Count() <= id) {
        u32 old = state->shaderArray.Count();
        ArraySetCount(state->shaderArray, id + 1);
        for (u32 i = old; i <= id; ++i)
            state->shaderArray[i] = nullptr;
    }
    if (DxShader *existing = state->shaderArray[id])
        return existing;
    DxShader *shader = nullptr;
    if (g_dx9Callbacks.shaderIsBinary && g_dx9Callbacks.shaderIsBinary(id)) {
        shader = new DxShaderBinary(context, id);
        if (!shader->IsValid()) {
            // The delete has to come before the stage shader is made: the destructor empties the
            // slot, and the next constructor asserts that it is empty.
            delete shader;
            shader = nullptr;
        }
    }
    // Used for shaders that are not binary and as the fallback for a binary one that is not valid.
    // The result may itself have no passes, so callers check IsValid or the pass count.
    if (!shader)
        shader = new DxShaderStage(context, id);
    ASSERT(shader);
    return shader;
}

u32 IDxShaderApplyPass(Dx9Context *context, u32 id, u32 pass, DxShaderPassOutputs *outputs) {
    DxShader *shader = IDxShaderGet(context, id);
    u32 passes = shader->GetPassCount();
    // A shader without passes draws nothing, and the outputs are left untouched.
    if (!passes)
        return 0;
    // Compared with the full pass count, so a single-pass shader reports its pass 0 as the last
    // one.
    outputs->last = pass + 1 == passes ? 1 : 0;
    return shader->ApplyPass(pass, outputs) ? 1 : 0;
}

u32 IDxShaderMakeKey(Dx9Context *context, u32 keyBits, u32 materialFlags, u32 directionalLights,
                     u32 pointLights) {
    if (materialFlags & 0x800)
        keyBits |= 0x8;
    // Mode 2 stands for no fog, either in the context or for this material, and takes precedence
    // over the haze setting.
    u32 hazeMode;
    if (!context->fogEnabled || (materialFlags & 0x100))
        hazeMode = 2;
    else if (context->hazeEnabled)
        hazeMode = 1;
    else
        hazeMode = 0;
    // The low six bits are left for the lights and the next two hold the haze mode. Key bits 1
    // with material flag 0x800 make 9; with haze mode 1 that is (9 << 2 | 1) << 6 = 0x940, before
    // the lights.
    return ((keyBits << 2 | hazeMode) << 6) | IDxShaderKeyLights(directionalLights, pointLights);
}

bool IDxShaderSetupVertexShader(Dx9Context *context, u32 id, u32 materialFlags, u32 pass, u32 vertexFormat,
                                u32 directionalLights, u32 pointLights, const DxDrawConstant *constants,
                                u32 constantCount, i32 *fixedRegisters) {
    DxShaderState *state = IDxShaderState(context);
    // Does not create the shader: IDxShaderGet, for instance through IDxShaderApplyPass, must have
    // been called for this id before.
    if (!(id < state->shaderArray.Count()))
        AssertFail("shaderId < context->shaderArray.Count()", __FILE__, __LINE__);
    DxShader *shader = state->shaderArray[id];
    ASSERT(shader);
    DxPassVertexInfo info;
    shader->GetPassVertexInfo(pass, &info);
    u32 key = IDxShaderMakeKey(context, info.keyBits, materialFlags, directionalLights, pointLights);

    // The cache is made on first use, since IDxShaderReleaseAll may have destroyed it while the
    // state lives on.
    if (!state->cache)
        state->cache = IDxShaderCacheCreate(Device(context));
    const CArray<u32> *bindingList = nullptr;
    IDirect3DVertexShader9 *vertexShader =
        IDxShaderCacheGetVertexShader(state->cache, &bindingList, info.vertexShader, key, vertexFormat,
                                      info.texCoordCount, info.texCoords, context->maxLights);
    if (!vertexShader) {
        // Not even the simplest key gave a program the device takes (the
        // cache logs it once): this item is not drawn.
        return false;
    }
    // Shader and vertex format are compared separately, as one shader change does not imply a
    // format change, and repeated device calls are avoided.
    if (vertexShader != state->vertexShader) {
        DX9_CHECK(Device(context)->SetVertexShader(vertexShader));
        state->vertexShader = vertexShader;
    }
    if (vertexFormat != state->vertexFormat) {
        IDxSetVertexFormat(context, vertexFormat);
        state->vertexFormat = vertexFormat;
    }

    u32 deviceCount = 0;
    const float *deviceConstants = nullptr;
    if (g_dx9Callbacks.deviceGetConstants)
        g_dx9Callbacks.deviceGetConstants(context->deviceId, &deviceCount, &deviceConstants);
    // The caller's array needs SHADER_FIXED_CONSTANTS entries. Those left at -1 are constants the
    // chosen vertex shader does not use.
    for (u32 i = 0; i < SHADER_FIXED_CONSTANTS; ++i)
        fixedRegisters[i] = -1;
    const u32 *bindings = bindingList ? bindingList->m_data : nullptr;
    u32 bindingPairs = bindingList ? bindingList->Count() / 2 : 0;
    // Bindings are pairs of constant id and register word. Ids below SHADER_FIXED_CONSTANTS are
    // only reported back through fixedRegisters; the rest are material constants and are written
    // to the device here.
    for (u32 pair = 0; pair < bindingPairs; ++pair) {
        u32 constantId = bindings[2 * pair];
        u32 word = bindings[2 * pair + 1];
        if (constantId < SHADER_FIXED_CONSTANTS) {
            fixedRegisters[constantId] = (i32)word;
            continue;
        }
        u32 k = constantId - SHADER_FIXED_CONSTANTS;
        u32 reg = word & 0xFFFF;
        const float *value = nullptr;
        u32 low = 0;
        u32 high = constantCount;
        // The item's constants must be sorted by key for this search. They come first, and the
        // device-wide constants serve only for keys not found here.
        while (low < high) {
            u32 mid = (low + high) / 2;
            if (constants[mid].key == k) {
                value = constants[mid].value;
                break;
            }
            if (constants[mid].key < k)
                low = mid + 1;
            else
                high = mid;
        }
        if (!value && k < deviceCount)
            value = deviceConstants + 4 * k;
        if (!value)
            continue;
        // Registers above the shadowed ones are written as the draw batch
        // writes them, up to the adapter's count; the program's data may
        // name one beyond, which the device would refuse.
        if (reg >= SHADER_MAX_VS_CONST && reg >= context->adapter.vsConstants) {
            LOG_MSG_ONCE(2, "Material constant %u in vertex-shader register %u lies past the adapter's %u; not set", k,
                         reg, context->adapter.vsConstants);
            continue;
        }
        Dx9SetVertexConstant(context, reg, value);
    }
    return true;
}

u32 IDxShaderCreate(Dx9Context *context, const DdiCmdCreateShader &record) {
    // Rejected before the cast, which would turn a negative id into a huge index and have the
    // table grown to match.
    if (record.shaderId < 0)
        return DDI_RESULT_FAILED;
    return IDxShaderGet(context, (u32)record.shaderId)->IsValid() ? DDI_RESULT_OK : DDI_RESULT_FAILED;
}

void IDxShaderRelease(Dx9Context *context, u32 id) {
    DxShaderState *state = context->shaderState;
    if (!state || id >= state->shaderArray.Count())
        return;
    // Deleting an empty slot does nothing. For a shader, the destructor clears the slot, and a
    // later IDxShaderGet builds it anew.
    delete state->shaderArray[id];
    if (!(state->shaderArray[id] == nullptr))
        AssertFail("context->shaderArray[shaderId] == NULL", __FILE__, __LINE__);
}

void IDxShaderReleaseAll(Dx9Context *context) {
    DxShaderState *state = context->shaderState;
    if (!state)
        return;
    // The shaders are deleted while the table still has its entries, because each destructor
    // checks its own slot.
    for (u32 id = 0; id < state->shaderArray.Count(); ++id)
        delete state->shaderArray[id];
    ArrayClear(state->shaderArray);
    if (state->cache) {
        IDxShaderCacheDestroy(state->cache);
        state->cache = nullptr;
    }
    // The device's shaders went with the cache; nothing is current any more.
    state->vertexShader = nullptr;
    state->pixelShader = nullptr;
    // Reset along with the vertex shader, so that the next draw with a non-zero format sets it
    // again.
    state->vertexFormat = 0;
}

void IDxShaderDestroyState(Dx9Context *context) {
    // Has to come first: the shader destructors reach the table through context->shaderState.
    IDxShaderReleaseAll(context);
    delete context->shaderState;
    context->shaderState = nullptr;
}

void IDxShaderResetState(Dx9Context *context) {
    DxShaderState *state = IDxShaderState(context);
    IDirect3DDevice9 *device = Device(context);
    // The device no longer matches the cache, so the masks are cleared and the defaults are
    // written directly. Going through the list functions would skip states the cache believes are
    // already right.
    state->rsSet[0] = state->rsSet[1] = 0;
    for (u32 s = 0; s < SHADER_MAX_STAGES; ++s) {
        state->samplerSet[s] = 0;
        state->stageSet[s] = 0;
    }
    if (!state->cache)
        state->cache = IDxShaderCacheCreate(device);
    MemZero(state->rsValue, sizeof(state->rsValue));
    for (u32 rs = 0; rs < SHADER_RS_COUNT; ++rs) {
        // States without a default are left alone; the cache does not manage them.
        if (RenderDefault(rs) != NODEF)
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)rs, RenderDefault(rs)));
    }
    for (u32 stage = 0; stage <= SHADER_MAX_STAGES; ++stage) {
        for (u32 s = 0; s < SHADER_SAMPLER_STATE_COUNT; ++s) {
            if (SamplerDefault(s) != NODEF)
                DX9_CHECK(device->SetSamplerState(stage, (D3DSAMPLERSTATETYPE)s, SamplerDefault(s)));
        }
        for (u32 s = 0; s < SHADER_TSS_COUNT; ++s) {
            if (StageDefault(stage, s) == NODEF || (s == D3DTSS_TEXCOORDINDEX && stage))
                continue;
            DX9_CHECK(device->SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)s, StageDefault(stage, s)));
        }
    }
    // Uploads the shadow copies, so that the constant registers agree with them again after the
    // reset.
    DX9_CHECK(device->SetPixelShaderConstantF(0, &state->psShadow[0][0], SHADER_MAX_PS_CONST));
    DX9_CHECK(device->SetVertexShaderConstantF(0, &state->vsShadow[0][0], SHADER_MAX_VS_CONST));
    // A new or reset device has no shaders set.
    state->pixelShader = nullptr;
    state->vertexShader = nullptr;
    state->vertexFormat = 0;
}

void IDxShaderSetScreenState(Dx9Context *context) {
    IDxShaderSetPixelShader(context, nullptr);
    // Three bits in the first mask, then their values in ascending state number: source blend,
    // destination blend, blend enable. The empty second mask returns the upper states, such as the
    // stencil ones, to their defaults.
    static const u32 renderList[] = {(1u << D3DRS_SRCBLEND) | (1u << D3DRS_DESTBLEND) | (1u << D3DRS_ALPHABLENDENABLE),
                                     0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
    static const u32 samplerList[] = {(1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER), D3DTEXF_POINT,
                                      D3DTEXF_POINT};
    // Texture times diffuse for both colour and alpha. ALPHAARG2 is not named and so is
    // D3DTA_CURRENT, which at stage 0 means the diffuse colour.
    static const u32 stageList[] = {(1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG1) | (1u << D3DTSS_COLORARG2) |
                                        (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG1),
                                    D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE};
    // Goes through the cache like a shader's lists, so the next pass applied undoes whatever it
    // does not name itself.
    IDxShaderSetRenderStates(context, arrsize(renderList), renderList);
    IDxShaderSetSamplerStates(context, 0, arrsize(samplerList), samplerList);
    IDxShaderSetStageStates(context, 0, arrsize(stageList), stageList);
}
