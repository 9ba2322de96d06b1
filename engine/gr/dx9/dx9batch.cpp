// The draw-batch executor: items, runs per pass, per-item state and the draw.

#include "engine/gr/dx9/dx9batch.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9geo.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/dx9/dx9tex.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"

#include <cmath>

namespace {

// Turns one batch of nested draw records into device draws in two stages. Dx9BuildDrawItems walks
// the records, prepares each draw's buffers and links the resulting entries of s_items by index,
// grouped by vertex format inside each draw group. Dx9DrawBatch then follows those links, repeats
// each run of items that share a shader record once per pass, and sets the state for an item
// before drawing it. A Selection holds what is set for the current item, while s_stateCache and
// the register shadows of DxShaderState hold back writes that change nothing. The items point into
// the batch's memory and are replaced by the next build.
CArray<Dx9DrawItem> s_items{256};

// Up to four vertex formats of one draw group get a chain of their own; any further format shares
// the last slot.
constexpr u32 CHAIN_SLOTS = 4;
// The same bit as D3DFVF_DIFFUSE: the vertices carry their own colour.
constexpr u32 FVF_DIFFUSE = 0x40;

// Shader flag, pass flag and material flag bits the executor reads.
enum : u32 {
    SHADER_TEXFACTOR_ZERO = 0x40000,
    SHADER_TEXFACTOR_COLOR = 0x20000,
    SHADER_NO_DEPTH_WRITE = 0x100,
    SHADER_NO_DEPTH_TEST = 0x80,
    SHADER_DEPTH_BIAS = 0x40000000,
    PASS_DEPTH_LESS = 0x10,
    PASS_NO_DEPTH_TEST = 0x20,
    PASS_NO_DEPTH_WRITE = 0x40,
    PASS_PERTURB = 0x400,
    PASS_TEX_TRANSFORMS = 0x800,
    MATERIAL_DEPTH_EQUAL = 0x4,
    MATERIAL_DEPTH_LESS = 0x40,
    MATERIAL_NO_FOG = 0x100,
    MATERIAL_NO_MULTISAMPLE = 0x200,
    MATERIAL_NO_DIRECTIONAL = 0x1000,
};

// A list of s_items entries with one vertex format, held as indices because the array may move
// when it grows. A negative head means empty, and only then is the key meaningless.
struct Chain {
    u32 key;
    i32 head;
    i32 tail;
};

// Links the non-empty chains after *tail in slot order and empties them.
void CloseChains(Chain *chains, i32 *first, i32 *tail) {
    // With items 0 and 2 of one format and item 1 of another, the chains are 0-2 and 1, and the
    // joined order is 0, 2, 1. The last item of the last chain keeps its next of -1, which ends
    // the whole list.
    for (u32 s = 0; s < CHAIN_SLOTS; ++s) {
        Chain &chain = chains[s];
        if (chain.head < 0)
            continue;
        if (*tail < 0)
            *first = chain.head;
        else
            s_items[(u32)*tail].next = chain.head;
        *tail = chain.tail;
        // The key may stay behind: the slot search in Dx9BuildDrawItems tests for an empty head
        // before it compares keys.
        chain.head = chain.tail = -1;
    }
}

// 4x4 row-major multiply: out = a * b (out may not alias).
void Multiply(float *out, const float *a, const float *b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
}

void Transpose(float *out, const float *in) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[4 * c + r] = in[4 * r + c];
}

// A row-major (row-vector) matrix into `count` registers: its columns.
void SetMatrix(Dx9Context *context, i32 word, const float *matrix) {
    if (word < 0)
        return;
    // Each register takes one column, so that a vertex program can form each output component as
    // the dot product of the row vector with one register.
    float columns[16];
    Transpose(columns, matrix);
    // A constant word holds the first register in its low 16 bits and the register count in its
    // high 16. 0x00030010 writes three registers from 16, so the fourth column is left out. The
    // limit of 4 keeps the write inside columns.
    u32 count = (u32)word >> 16;
    if (count > 4)
        count = 4;
    Dx9SetVertexConstants(context, ((u32)word & 0xFFFF) | count << 16, columns);
}

// Writes one register and ignores the count in the word. A negative word means the current vertex
// program does not bind the constant, so callers may pass any entry of the register table
// untested.
void SetVector(Dx9Context *context, i32 word, const float *value) {
    if (word >= 0)
        Dx9SetVertexConstant(context, (u32)word & 0xFFFF, value);
}

// Selection of the walk: what is set for the current item.
struct Selection {
    // Compared by address, not by shader id: two set-shader records that name the same shader
    // still start two runs.
    const DdiCmdSetShader *shader;
    u32 pass;
    // Also set to 0 when the set-up of a pass fails, so that no further pass of that run is tried.
    u32 passCount;
    // Stays true until an item of the pass has bound its textures; items without vertices are
    // stepped over before that point and leave it set.
    bool justSetUp;
    // Index in s_items of the first item of the run, where the walk returns for the next pass.
    i32 runStart;
    DxShaderPassOutputs outputs;
    const DdiCmdSetTextureSet *textureSet;
    u32 texturePass;
    bool texturesBound;
    u32 directional[DX9_BATCH_MAX_LIGHTS];
    u32 directionalCount;
    u32 omni[DX9_BATCH_MAX_LIGHTS];
    u32 omniCount;
    float lightSum[4];
    // Constant words by constant id, filled for each draw by IDxShaderSetupVertexShader; negative
    // where the program does not bind the constant. The setters that read it must therefore run
    // after that call.
    i32 registers[SHADER_FIXED_CONSTANTS];
    i32 frustumId;
    float view[16];
    // May hold a projection with the user clip plane folded in, in which case viewProjection is
    // built from that one too.
    float projection[16];
    float viewProjection[16];
    float eye[4];
    // The draw's material flags with MATERIAL_NO_FOG added while the device's fog is off, as last
    // applied.
    u32 materialWord;
    bool materialWordSet;
    Dx9StreamSelection streams;
};

// Render states the executor owns, cached for the length of a batch: the
// first write of a batch always reaches the device, later ones on change.
const u32 s_batchStates[] = {D3DRS_AMBIENT,  D3DRS_COLORWRITEENABLE, D3DRS_TEXTUREFACTOR,
                             D3DRS_ZFUNC,    D3DRS_ZWRITEENABLE,      D3DRS_ZENABLE,
                             D3DRS_DEPTHBIAS, D3DRS_FOGENABLE,        D3DRS_MULTISAMPLEANTIALIAS};
constexpr u32 BATCH_STATES = sizeof(s_batchStates) / sizeof(s_batchStates[0]);
// Bit i of known says that value[i] was written during this batch; i is the position of the state
// in s_batchStates. One 32-bit word has room for the nine states there now and for at most 32.
struct StateCache {
    u32 known;
    u32 value[BATCH_STATES];
};
StateCache s_stateCache;

// Every render state the executor sets goes through here. A state written around it would leave
// the cached value stale, and a later write of that value would be dropped. A new state has to be
// added to s_batchStates first, or the assertion below fails.
void SetRs(Dx9Context *context, u32 state, u32 value) {
    u32 slot = 0;
    while (slot < BATCH_STATES && s_batchStates[slot] != state)
        ++slot;
    ASSERT(slot < BATCH_STATES);
    if ((s_stateCache.known & (1u << slot)) && s_stateCache.value[slot] == value)
        return;
    s_stateCache.known |= 1u << slot;
    s_stateCache.value[slot] = value;
    HRESULT result = context->device->SetRenderState((D3DRENDERSTATETYPE)state, value);
    if (FAILED(result))
        LogMsg(2, "Dx9DrawBatch(): render state %u failed (0x%x)\n", state, (u32)result);
}

// Textures of the pass from the item's texture set.
void BindTextures(Dx9Context *context, Selection *sel, const Dx9DrawItem &item) {
    i32 ids[SHADER_MAX_STAGES];
    // The pass may report more stages than the local array holds, so the count is cut to its size.
    u32 count = sel->outputs.stageCount < SHADER_MAX_STAGES ? sel->outputs.stageCount : SHADER_MAX_STAGES;
    u32 setCount = 0;
    const i32 *setIds = nullptr;
    if (item.textureSet && item.textureSet->textureSetId >= 0 && g_dx9Callbacks.textureSetGet)
        g_dx9Callbacks.textureSetGet((u32)item.textureSet->textureSetId, &setCount, &setIds);
    for (u32 s = 0; s < count; ++s) {
        // The pass names a layer for each stage and the texture set turns the layer into a texture
        // id. With layers {1, -1} and set ids {7, 9}, the stages get ids {9, -1}.
        i32 layer = sel->outputs.textureLayers ? sel->outputs.textureLayers[s] : -1;
        if (layer < 0) {
            ids[s] = -1;
            continue;
        }
        // Without a texture set setCount stays 0, so any stage that names a layer is reported
        // here, ahead of the read through setIds.
        if (!((u32)layer < setCount))
            AssertFail("layer < layerCount", __FILE__, __LINE__);
        ids[s] = setIds[layer];
    }
    IDxTextureSetSamplers(context, count, ids, item.textureSet ? item.textureSet->nearest : 0.0f);
}

// Fills the light lists of the draw and the summed colour of its lights.
void SelectLights(Dx9Context *context, Selection *sel, const DdiCmdDrawGeometry &draw, bool lit) {
    // Cleared before the test for lighting, so an unlit draw asks for a vertex program with no
    // lights and its pixel constants see a zero light sum.
    sel->directionalCount = sel->omniCount = 0;
    sel->lightSum[0] = sel->lightSum[1] = sel->lightSum[2] = sel->lightSum[3] = 0;
    if (!lit)
        return;
    for (u32 slot = 0; slot < DX9_LIGHT_SLOTS; ++slot) {
        if (!(draw.lightMask & (1u << slot)))
            continue;
        const float *light = context->lights[slot];
        // The type is stored as a float in the first element. The code here reads elements 1 to 3
        // as direction or position, 4 onward as the light's own colour and 8 to 10 as its share of
        // the sum.
        u32 type = (u32)light[0];
        if (type == GR_LIGHT_DIRECTIONAL) {
            if (sel->directionalCount < DX9_BATCH_MAX_LIGHTS && !(draw.materialFlags & MATERIAL_NO_DIRECTIONAL))
                sel->directional[sel->directionalCount++] = slot;
        } else if (type == GR_LIGHT_OMNI) {
            if (sel->omniCount < DX9_BATCH_MAX_LIGHTS)
                sel->omni[sel->omniCount++] = slot;
        } else {
            AssertFail("(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)", __FILE__, __LINE__);
        }
        // Runs for every light in the mask, including one that found no room in its list or was
        // kept out by MATERIAL_NO_DIRECTIONAL: such a light still adds to the summed colour.
        for (u32 c = 0; c < 3; ++c)
            sel->lightSum[c] += light[8 + c];
    }
}

void SetLightConstants(Dx9Context *context, Selection *sel) {
    const i32 *reg = sel->registers;
    SetVector(context, reg[DX9_CONST_LIGHT_AMBIENT], sel->lightSum);
    static const float zero[4] = {0, 0, 0, 0};
    // A program may bind the first directional light although the draw has none; zeros replace
    // what an earlier draw left in those registers.
    if (!sel->directionalCount) {
        SetVector(context, reg[DX9_CONST_LIGHT_DIR_DIR0], zero);
        SetVector(context, reg[DX9_CONST_LIGHT_DIR_DIFFUSE0], zero);
    }
    for (u32 i = 0; i < sel->directionalCount; ++i) {
        const float *light = context->lights[sel->directional[i]];
        // Copied rather than passed in place: the element after the direction is the first colour
        // component and would land in w.
        float direction[4] = {light[1], light[2], light[3], 0};
        // Adding i to the constant id relies on the ids of the lights following one another in the
        // enum, one per light up to DX9_BATCH_MAX_LIGHTS.
        SetVector(context, reg[DX9_CONST_LIGHT_DIR_DIR0 + i], direction);
        SetVector(context, reg[DX9_CONST_LIGHT_DIR_DIFFUSE0 + i], light + 4);
    }
    for (u32 i = 0; i < sel->omniCount; ++i) {
        const float *light = context->lights[sel->omni[i]];
        // The w component carries the reciprocal of element 12, so 20 arrives as 0.05 and the
        // program can multiply instead of dividing. Element 12 has to be non-zero for a finite
        // result.
        float position[4] = {light[1], light[2], light[3], 1 / light[12]};
        float color[4] = {light[4], light[5], light[6], light[13]};
        SetVector(context, reg[DX9_CONST_LIGHT_PT_POS0 + i], position);
        SetVector(context, reg[DX9_CONST_LIGHT_PT_DIFFUSE0 + i], color);
    }
}

// An unlit draw gets full light: the vertex program of a pass that reads the
// vertex colour lights the geometry whatever the draw's lighting, so the
// light-sum register it reads is white and every light register it binds is
// zero, never the value a previous program left there.
void SetUnlitConstants(Dx9Context *context, const Selection *sel) {
    static const float white[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
    SetVector(context, sel->registers[DX9_CONST_LIGHT_AMBIENT], white);
    // Covers each constant id from the first directional colour up to the first texture transform.
    // The loop depends on the order of the enum: a constant inserted in that range would be zeroed
    // for every unlit draw.
    for (u32 id = DX9_CONST_LIGHT_DIR_DIFFUSE0; id < DX9_CONST_TEX_TRANS0; ++id)
        SetVector(context, sel->registers[id], zero);
}

// Alpha is in the top byte, then red, green and blue; the factor is 1/255. 0x80FF0000 becomes red
// 1, green 0, blue 0 and alpha about 0.502.
void ColorToFloats(u32 color, float *out) {
    out[0] = (float)((color >> 16) & 0xFF) * 0.003921569f;
    out[1] = (float)((color >> 8) & 0xFF) * 0.003921569f;
    out[2] = (float)(color & 0xFF) * 0.003921569f;
    out[3] = (float)(color >> 24) * 0.003921569f;
}

void SetDepthStates(Dx9Context *context, Selection *sel, u32 shaderFlags, u32 passFlags, u32 materialFlags) {
    u32 func;
    u32 write = 1;
    if (context->depthDisabled) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // The first pass settles the depth of each pixel. Later passes test for equality, so they
        // add only to the pixels where the first one won, unless the pass or the material asks for
        // the ordinary comparison.
        func = (sel->pass == 0 || (passFlags & PASS_DEPTH_LESS) || (materialFlags & MATERIAL_DEPTH_LESS))
                   ? D3DCMP_LESSEQUAL
                   : D3DCMP_EQUAL;
        // Comes after the choice above because this flag wins over MATERIAL_DEPTH_LESS and over
        // the rule for the first pass.
        if (materialFlags & MATERIAL_DEPTH_EQUAL)
            func = D3DCMP_EQUAL;
        // Any bit of 0x03800000 stops depth writes. 0x04000000 stops them too, unless 0x00400000
        // is also set and the material has none of 0xE0000: shader flags 0x04400000 keep writing
        // with material flags 0, and stop with 0x20000.
        if ((shaderFlags & 0x03800000) ||
            ((shaderFlags & 0x04000000) && (!(shaderFlags & 0x00400000) || (materialFlags & 0xE0000))))
            write = 0;
        if ((shaderFlags & SHADER_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
            write = 0;
    }
    u32 enable = ((shaderFlags & SHADER_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST)) ? 0 : 1;
    // Each later pass is drawn slightly nearer than the one before: pass 2 gets -2/65535, about
    // -0.00003. The first pass is never biased.
    float bias = (sel->pass && (shaderFlags & SHADER_DEPTH_BIAS)) ? -(float)(sel->pass / 65535.0) : 0.0f;
    SetRs(context, D3DRS_ZFUNC, func);
    SetRs(context, D3DRS_ZWRITEENABLE, write);
    SetRs(context, D3DRS_ZENABLE, enable);
    // SetRenderState takes an integer word, and for this state Direct3D reads it as the bits of a
    // float, so the bits are copied rather than the value converted.
    u32 biasWord;
    MemCopy(&biasWord, &bias, 4);
    SetRs(context, D3DRS_DEPTHBIAS, biasWord);
}

// View, projection and clip planes of the record's view snapshot.
void SetView(Dx9Context *context, Selection *sel, i32 frustumId) {
    // Consecutive draws of one view reuse the matrices, including a projection already folded with
    // the clip plane. Folding the same projection twice would apply the plane twice.
    if (frustumId == sel->frustumId)
        return;
    sel->frustumId = frustumId;
    float eye[3] = {0, 0, 0};
    if (g_dx9Callbacks.frustumGetMatrices && frustumId >= 0) {
        g_dx9Callbacks.frustumGetMatrices((u32)frustumId, sel->view, sel->projection, eye);
    } else {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // A draw without a view gets identity matrices, so its vertices are taken as clip-space
        // positions once the world matrix is applied.
        MemCopy(sel->view, identity, sizeof(identity));
        MemCopy(sel->projection, identity, sizeof(identity));
    }
    sel->eye[0] = eye[0];
    sel->eye[1] = eye[1];
    sel->eye[2] = eye[2];
    sel->eye[3] = 1;
    // Vectors are rows, so the view stands on the left and is applied first.
    Multiply(sel->viewProjection, sel->view, sel->projection);
    if (context->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES) {
        // The device sets no user planes here: the one plane applied becomes
        // the near side of the view volume instead.
        if (context->clipPlaneCount > 1)
            AssertFail("context->clipPlanes == 1", __FILE__, __LINE__);
        // Folding changes sel->projection alone, so the product has to be made again. When the
        // fold fails, both matrices stay as they were and the view is drawn without the plane.
        if (context->clipPlaneCount == 1 && context->clipPlanes.m_count == 1 &&
            Dx9FoldClipPlane(sel->projection, sel->viewProjection, context->clipPlanes[0].v))
            Multiply(sel->viewProjection, sel->view, sel->projection);
    } else if (context->clipPlanes.m_count && context->clipFrustumId != frustumId) {
        // Planes in world space reach clip space through the inverse
        // transpose of view x projection.
        float inverse[16];
        float inverseTranspose[16];
        Dx9MatrixInvert4x4(inverse, sel->viewProjection);
        Transpose(inverseTranspose, inverse);
        IDxDeviceApplyClipPlanes(context, inverseTranspose);
        // Kept in the context, so the planes are not sent again by a later batch that uses the
        // same frustum.
        context->clipFrustumId = frustumId;
    }
}

void SetTransforms(Dx9Context *context, Selection *sel, const Dx9DrawItem &item) {
    const i32 *reg = sel->registers;
    SetMatrix(context, reg[DX9_CONST_VIEW], sel->view);
    SetMatrix(context, reg[DX9_CONST_PROJECTION], sel->projection);
    SetMatrix(context, reg[DX9_CONST_VIEW_PROJ], sel->viewProjection);
    // Stays the identity for dynamic items and for draws without a model: their vertices are used
    // without a model transform.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!item.dynamic && item.draw->modelId >= 0) {
        u32 groupCount = 0;
        const float *rows = nullptr;
        IGrModelGetWorldRows((u32)item.draw->modelId, item.draw->submodel, &groupCount, &rows);
        if (!groupCount)
            AssertFail("groupCount", __FILE__, __LINE__);
        // Each group is three rows of four floats and takes three registers. With the first bone
        // register at 10, group 2 reads floats 24 to 35 and fills registers 16 to 18. The count in
        // the constant word is not consulted.
        i32 bones = reg[DX9_CONST_BONES];
        if (bones >= 0) {
            u32 first = (u32)bones & 0xFFFF;
            for (u32 g = 0; g < groupCount; ++g)
                Dx9SetVertexConstants(context, (first + 3 * g) | 3u << 16, rows + 12 * g);
        }
        // The rows are the columns of the row-vector world matrix.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                world[4 * c + r] = rows[4 * r + c];
    }
    SetVector(context, reg[DX9_CONST_CAMERA_POSITION], sel->eye);
    SetMatrix(context, reg[DX9_CONST_WORLD], world);
    // The combined matrices cost a multiply per draw and are made only when the program binds
    // them.
    if (reg[DX9_CONST_WORLD_VIEW] >= 0) {
        float worldView[16];
        Multiply(worldView, world, sel->view);
        SetMatrix(context, reg[DX9_CONST_WORLD_VIEW], worldView);
    }
    if (reg[DX9_CONST_WORLD_VIEW_PROJ] >= 0) {
        float wvp[16];
        Multiply(wvp, world, sel->viewProjection);
        SetMatrix(context, reg[DX9_CONST_WORLD_VIEW_PROJ], wvp);
    }
}

void SetPixelConstants(Dx9Context *context, Selection *sel, const DdiCmdDrawGeometry &draw) {
    const DxShaderPassOutputs &out = sel->outputs;
    static const float zero[4] = {0, 0, 0, 0};
    // Each pair is a constant index and the pixel register that receives it. Indices below
    // SHADER_FIXED_CONSTANTS name values of the executor, higher ones name constants supplied by
    // the draw or the device.
    for (u32 p = 0; p < out.pixelConstantPairs; ++p) {
        u32 index = out.pixelConstants[2 * p];
        u32 reg = out.pixelConstants[2 * p + 1] & 0xFFFF;
        float value[4] = {0, 0, 0, 0};
        if (index >= SHADER_FIXED_CONSTANTS) {
            u32 id = index - SHADER_FIXED_CONSTANTS;
            const float *found = nullptr;
            // The draw's constants are packed entries of 20 bytes, a 4-byte id and four floats,
            // and must be sorted by rising id for this binary search. With ids 2, 5 and 9, a
            // search for 9 looks at 5, moves low to 2 and finds it there.
            const u8 *entries = static_cast<const u8 *>(draw.constants);
            u32 low = 0;
            u32 high = entries ? draw.constantCount : 0;
            while (low < high) {
                u32 mid = (low + high) / 2;
                u32 key;
                MemCopy(&key, entries + 20 * mid, 4);
                if (key == id) {
                    found = reinterpret_cast<const float *>(entries + 20 * mid + 4);
                    break;
                }
                if (key < id)
                    low = mid + 1;
                else
                    high = mid;
            }
            // A constant the draw does not carry is taken from the device's table, indexed by id;
            // one that is in neither is set to zero.
            if (!found && g_dx9Callbacks.deviceGetConstants) {
                u32 count = 0;
                const float *constants = nullptr;
                g_dx9Callbacks.deviceGetConstants(context->deviceId, &count, &constants);
                if (id < count)
                    found = constants + 4 * id;
            }
            MemCopy(value, found ? found : zero, sizeof(value));
        } else if (index == DX9_CONST_LIGHT_AMBIENT) {
            MemCopy(value, sel->lightSum, sizeof(value));
        } else if (index == DX9_CONST_LIGHT_DIR_DIFFUSE0) {
            if (sel->directionalCount && !(draw.materialFlags & MATERIAL_NO_DIRECTIONAL))
                MemCopy(value, context->lights[sel->directional[0]] + 4, sizeof(value));
        } else if (index == DX9_CONST_LIGHT_DIR_DIR0) {
            // Three floats only: the next element of the light is colour, and w has to stay 0.
            if (sel->directionalCount)
                MemCopy(value, context->lights[sel->directional[0]] + 1, 3 * sizeof(float));
        } else if (index == DX9_CONST_MODEL_COLOR) {
            ColorToFloats(draw.color, value);
        } else if (index == DX9_CONST_HAZE_COLOR) {
            MemCopy(value, context->fogValues, sizeof(value));
        } else {
            // Other fixed constants have no pixel-side value here, and their register is left as
            // it was.
            continue;
        }
        Dx9SetPixelConstant(context, reg, value);
    }
}

void SetTextureTransforms(Dx9Context *context, Selection *sel, const DdiCmdDrawGeometry &draw) {
    const DxShaderPassOutputs &out = sel->outputs;
    if (!(out.texCoordCount <= SHADER_MAX_STAGES))
        AssertFail("selected->texCoordCount <= arrsize(sourceCoords3d)", __FILE__, __LINE__);
    if (!out.transforms || !g_dx9Callbacks.modelGetTextureMatrices || draw.modelId < 0)
        return;
    u32 indices[SHADER_MAX_STAGES];
    u32 flags3d[SHADER_MAX_STAGES];
    u32 sources[SHADER_MAX_STAGES];
    u32 count = 0;
    // Collects only the coordinates with both a transform and a bound register, so the lists have
    // no gaps. With transforms {3, -1, 5} and all registers bound, indices is {3, 5} and sources
    // {0, 2}, and the second matrix goes to the register of coordinate 2.
    for (u32 s = 0; s < out.texCoordCount; ++s) {
        if (out.transforms[s] < 0 || sel->registers[DX9_CONST_TEX_TRANS0 + s] < 0)
            continue;
        indices[count] = (u32)out.transforms[s];
        // Material-file passes mark a three-dimensional transform with bit
        // 0 of their coordinate word; a layered pass's word is a texture
        // generation code, which marks one (generated coordinates through a
        // transform) with its own bit.
        u32 is3d = 0;
        if (out.texCoords) {
            const u32 word = out.texCoords[s];
            is3d = (word & DX9_TEXGEN_TRANSFORM_3D) ? 1 : (word & 1);
        }
        flags3d[count] = is3d;
        sources[count++] = s;
    }
    if (!count)
        return;
    const float *matrices = nullptr;
    g_dx9Callbacks.modelGetTextureMatrices((u32)draw.modelId, count, indices, flags3d, &matrices);
    for (u32 i = 0; i < count; ++i)
        SetMatrix(context, sel->registers[DX9_CONST_TEX_TRANS0 + sources[i]], matrices + 16 * i);
}

void SetPerturbation(Dx9Context *context, Selection *sel, const DdiCmdDrawGeometry &draw) {
    const DxShaderPassOutputs &out = sel->outputs;
    if (!out.transforms || !g_dx9Callbacks.modelGetPerturbationTransforms || draw.modelId < 0)
        return;
    u32 stages = out.stageCount < SHADER_MAX_STAGES ? out.stageCount : SHADER_MAX_STAGES;
    for (u32 s = 0; s < stages; ++s) {
        // Perturbation entries share the array with the texture transforms and are marked by bit
        // 0x100, with the index in the low byte: 0x103 asks for perturbation 3.
        i32 entry = out.transforms[s];
        if (entry < 0 || !(entry & 0x100))
            continue;
        u32 index = (u32)entry & 0xFF;
        const float *m = nullptr;
        g_dx9Callbacks.modelGetPerturbationTransforms((u32)draw.modelId, 1, &index, &m);
        // The all-ones pattern is a NaN, which compares unequal even to itself as a float, so the
        // test is made on the bits.
        u32 firstWord;
        MemCopy(&firstWord, m, 4);
        if (!(firstWord != 0xFFFFFFFFu))
            AssertFail("*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1", __FILE__, __LINE__);
        // Model data may hold elements past the range the device takes:
        // they are clamped, and the model named once.
        float element[4];
        bool clamped = false;
        for (u32 e = 0; e < 4; ++e) {
            float v = m[e];
            // Written as a negated range test so that a NaN fails it as well: 2.5 becomes 1, -3
            // becomes -1 and a NaN becomes 0.
            if (!(v >= -1.0f && v <= 1.0f)) {
                v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : 0.0f);
                clamped = true;
            }
            element[e] = v;
        }
        if (clamped)
            LOG_MSG_ONCE(2, "Dx9DrawBatch(): perturbation of model %d clamped to [-1, 1]\n", draw.modelId);
        // The four bump-matrix states have consecutive numbers and take the bits of a float. They
        // go straight to the device, outside the render-state cache.
        for (u32 e = 0; e < 4; ++e) {
            u32 word;
            MemCopy(&word, &element[e], 4);
            context->device->SetTextureStageState(s, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + e), word);
        }
    }
}

} // namespace

// The items of the latest build, stored in record order; the drawing order is the one given by
// their next links. Their record pointers are valid only as long as that batch's memory.
const CArray<Dx9DrawItem> &Dx9GetDrawItems() {
    return s_items;
}

// Never less than SHADER_MAX_VS_CONST, so the limit covers at least every register that the shadow
// holds.
u32 Dx9VertexConstantLimit(const Dx9Context *context) {
    return context->adapter.vsConstants > SHADER_MAX_VS_CONST ? context->adapter.vsConstants : SHADER_MAX_VS_CONST;
}

void Dx9SetVertexConstant(Dx9Context *context, u32 reg, const float *values) {
    Dx9SetVertexConstants(context, reg | 1u << 16, values);
}

void Dx9SetVertexConstants(Dx9Context *context, u32 regAndCount, const float *values) {
    u32 reg = regAndCount & 0xFFFF;
    u32 count = regAndCount >> 16;
    if (!count)
        return;
    // Registers the adapter does not have would reach the device's refusal.
    if (reg + count > Dx9VertexConstantLimit(context)) {
        LOG_MSG_ONCE(2, "Vertex-shader constants %u to %u lie past the adapter's %u; not set", reg, reg + count - 1,
                     Dx9VertexConstantLimit(context));
        return;
    }
    // The cached registers are compared and kept; a range that reaches past
    // them is written whole.
    if (reg < SHADER_MAX_VS_CONST) {
        // Number of registers of the range that the shadow covers. If it held 100 registers, a
        // write of four from 98 would have cached = 2: two are recorded, and all four are sent.
        u32 cached = reg + count > SHADER_MAX_VS_CONST ? SHADER_MAX_VS_CONST - reg : count;
        DxShaderState *state = IDxShaderState(context);
        // Only a range wholly inside the shadow may be skipped, since nothing is known about
        // registers beyond it. The skip holds good only while all writes to these registers pass
        // through here.
        if (MemCmp(state->vsShadow[reg], values, 16 * cached) == 0 && cached == count)
            return;
        MemCopy(state->vsShadow[reg], values, 16 * cached);
    }
    DX9_CHECK(context->device->SetVertexShaderConstantF(reg, values, count));
}

void Dx9SetPixelConstant(Dx9Context *context, u32 reg, const float *values) {
    // Registers past the shadow are sent each time, as there is no earlier value to compare with.
    if (reg < SHADER_MAX_PS_CONST) {
        DxShaderState *state = IDxShaderState(context);
        if (MemCmp(state->psShadow[reg], values, 16) == 0)
            return;
        MemCopy(state->psShadow[reg], values, 16);
    }
    DX9_CHECK(context->device->SetPixelShaderConstantF(reg, values, 1));
}

bool Dx9MatrixInvert4x4(float out[16], const float in[16]) {
    const float *m = in;
    // The result is gathered here and copied at the end, so out may be the same array as in.
    float inv[16];
    // These are the cofactors, already transposed; dividing them by the determinant gives the
    // inverse.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row, reusing the four cofactors that belong to it.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Singular relative to the scale of the rows, like the renderer's own
    // inverse: a mirror has a negative determinant and still inverts.
    float bound = 1;
    for (u32 r = 0; r < 4; ++r)
        bound *= std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2] +
                           m[4 * r + 3] * m[4 * r + 3]);
    // A determinant cannot exceed the product of the row lengths, so the test does not depend on
    // scale: a matrix with 0.001 on its diagonal has a determinant of 1e-12 against the same
    // bound, and inverts. The negated form also treats a NaN or a row of zeros as singular.
    if (!(std::fabs(det) > GR_MATRIX_SINGULAR_EPSILON * bound)) {
        for (u32 i = 0; i < 16; ++i)
            out[i] = 0;
        return false;
    }
    float scale = 1.0f / det;
    for (u32 i = 0; i < 16; ++i)
        out[i] = inv[i] * scale;
    return true;
}

bool Dx9FoldClipPlane(float projection[16], const float viewProjection[16], const float plane[4]) {
    float inverse[16];
    if (!Dx9MatrixInvert4x4(inverse, viewProjection))
        return false;
    // The plane in clip space: the row vector times the inverse transposed.
    float fold[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Only the third column of the identity is replaced, so x, y and w pass through and the new
    // clip z is the point's signed distance from the plane. Direct3D cuts away z below 0, which is
    // the far side of the plane. Depth values change along with it.
    for (u32 r = 0; r < 4; ++r)
        fold[4 * r + 2] = plane[0] * inverse[4 * r] + plane[1] * inverse[4 * r + 1] + plane[2] * inverse[4 * r + 2] +
                          plane[3] * inverse[4 * r + 3];
    float folded[16];
    // Multiply may not write over its input, hence the temporary. The caller's viewProjection is
    // not touched and has to be rebuilt.
    Multiply(folded, projection, fold);
    MemCopy(projection, folded, sizeof(folded));
    return true;
}

i32 Dx9BuildDrawItems(Dx9Context *context, const DdiCmdDrawBatch &batch) {
    ArrayClear(s_items);
    Chain chains[CHAIN_SLOTS];
    for (Chain &chain : chains)
        chain = {0, -1, -1};
    i32 first = -1;
    i32 tail = -1;
    const DdiCmdSetShader *shader = nullptr;
    const DdiCmdSetTextureSet *textureSet = nullptr;
    bool haveGroup = false;
    u32 group = 0;
    const u8 *base = reinterpret_cast<const u8 *>(&batch);
    u32 at = sizeof(DdiCmdDrawBatch);
    while (at < batch.batchBytes) {
        const DdiCmd *cmd = reinterpret_cast<const DdiCmd *>(base + at);
        u32 left = batch.batchBytes - at;
        // The room for a header is tested first, before the record's size is read. A size below
        // the header could leave the walk standing still, an odd one would misalign the next
        // record, and one larger than the rest would run past the batch.
        if (left < sizeof(DdiCmd) || cmd->size < sizeof(DdiCmd) || (cmd->size & 3) || cmd->size > left) {
            LogMsg(2, "Dx9BuildDrawItems(): bad nested record at %u; the rest of the batch is skipped\n", at);
            break;
        }
        // A set record affects only the draws after it, so one at the very end of the batch is
        // reported as an error in the stream.
        bool last = at + cmd->size >= batch.batchBytes;
        switch (cmd->type) {
        case DDI_CMD_SET_SHADER:
            if (last)
                AssertFail("curr != term", __FILE__, __LINE__);
            if (cmd->size >= sizeof(DdiCmdSetShader))
                shader = static_cast<const DdiCmdSetShader *>(cmd);
            break;
        case DDI_CMD_SET_TEXTURE_SET:
            if (last)
                AssertFail("curr != term", __FILE__, __LINE__);
            if (cmd->size >= sizeof(DdiCmdSetTextureSet))
                textureSet = static_cast<const DdiCmdSetTextureSet *>(cmd);
            break;
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET: {
            if (cmd->size < sizeof(DdiCmdDrawGeometry))
                break;
            const auto *draw = static_cast<const DdiCmdDrawGeometry *>(cmd);
            // Draws are reordered by vertex format only within a group: closing the chains here
            // puts all earlier groups ahead of this one. haveGroup is needed because the first
            // group may itself be number 0.
            if (!haveGroup || draw->group != group) {
                CloseChains(chains, &first, &tail);
                group = draw->group;
                haveGroup = true;
            }
            Dx9DrawItem item = {draw, textureSet, shader, 0, nullptr, nullptr, 0, -1};
            u32 fvf = 0;
            bool ready = cmd->type == DDI_CMD_DRAW_GEOSET
                             ? Dx9PrepareGeoset(context, shader ? shader->shaderFlags : 0, *draw, &item.dynamic, &fvf,
                                                &item.vertexAlloc, &item.indexAlloc, &item.vertexCount)
                             : Dx9PrepareDynaset(context, *draw, &item.dynamic, &fvf, &item.vertexAlloc,
                                                 &item.indexAlloc, &item.vertexCount);
            // The item is kept with no buffers; Dx9DrawBatch steps over it by its null vertexAlloc
            // and the links stay whole.
            if (!ready) {
                item.vertexAlloc = nullptr;
                item.indexAlloc = nullptr;
            }
            i32 index = (i32)s_items.Count();
            ArrayAdd(s_items, item);
            u32 slot = CHAIN_SLOTS - 1;
            // Slots fill from the front and are emptied together, so the first empty one proves
            // that no later slot has this format. When all four are taken by other formats, the
            // last slot is shared and its key becomes the newest format.
            for (u32 s = 0; s < CHAIN_SLOTS; ++s) {
                if (chains[s].head < 0 || chains[s].key == fvf) {
                    slot = s;
                    break;
                }
            }
            Chain &chain = chains[slot];
            if (chain.head < 0)
                chain.head = index;
            else
                s_items[(u32)chain.tail].next = index;
            chain.tail = index;
            chain.key = fvf;
            break;
        }
        default:
            break;
        }
        at += cmd->size;
    }
    // No change of group follows the last one, so its chains are joined here. With no draws at
    // all, first is still -1.
    CloseChains(chains, &first, &tail);
    return first;
}

u32 Dx9DrawBatch(Dx9Context *context, const DdiCmdDrawBatch &batch) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    if (!context->inScene) {
        u32 result = IDxDeviceBeginScene(context);
        if (result != DDI_RESULT_OK)
            return result;
    }
    // Tested again because the device may have been lost while the scene was being opened.
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;

    Selection sel;
    // With a null shader, the first item is bound to open a run.
    MemSet(&sel, 0, sizeof(sel));
    // Other code may set the same render states between batches, so nothing remembered from the
    // last batch may suppress a write.
    s_stateCache.known = 0;
    // Differs from DDI_INVALID_ID, so a first draw that carries that id still gets its matrices
    // from SetView.
    sel.frustumId = DDI_INVALID_ID - 1;
    SetRs(context, D3DRS_AMBIENT, batch.ambient);

    i32 first = Dx9BuildDrawItems(context, batch);
    if (first < 0)
        return DDI_RESULT_OK;
    // Preparing the buffers may have led to a reset request; nothing is drawn then, and the caller
    // is told that the device is busy.
    if (context->resetRequest)
        return DDI_RESULT_BUSY;

    // Stays set for the whole walk. The loop is left only by break, never by return, so the
    // clean-up below always clears it.
    context->drawInBatch = 1;
    u32 draws = 0;
    u32 firstPassBindings = 0;
    u32 bindings = 0;

    i32 at = first;
    // For items A1, A2 and B, where A has two passes and B one, the order is A1, A2 with pass 0,
    // A1, A2 with pass 1, then B.
    while (true) {
        const Dx9DrawItem *item = at >= 0 ? &s_items[(u32)at] : nullptr;
        if (item && !item->draw)
            AssertFail("!curr || selected->item", __FILE__, __LINE__);
        if (item && !item->shader)
            AssertFail("!curr || curr->shader", __FILE__, __LINE__);
        // The end of the list counts as a change of shader too, so the last run still gets its
        // remaining passes before the loop ends.
        if (!item || item->shader != sel.shader) {
            if (sel.shader && sel.pass + 1 < sel.passCount) {
                // The run is drawn again with the next pass.
                ++sel.pass;
                at = sel.runStart;
                item = &s_items[(u32)at];
            } else {
                if (!item)
                    break;
                sel.shader = item->shader;
                sel.pass = 0;
                sel.runStart = at;
                sel.passCount = item->shader->shaderId >= 0
                                    ? IDxShaderGet(context, (u32)item->shader->shaderId)->GetPassCount()
                                    : 0;
            }
            sel.justSetUp = false;
            MemSet(&sel.outputs, 0, sizeof(sel.outputs));
            if (!sel.passCount ||
                !IDxShaderApplyPass(context, (u32)sel.shader->shaderId, sel.pass, &sel.outputs)) {
                // Set-up failed: the shader is dropped for the rest of its run.
                sel.passCount = 0;
                // Also reached when a later pass fails; item is then the start of the run again,
                // and the passes already drawn remain.
                i32 next = item->next;
                while (next >= 0 && s_items[(u32)next].shader == sel.shader)
                    next = s_items[(u32)next].next;
                // Without this, the next change of shader would look for further passes of the
                // dropped run.
                sel.shader = nullptr;
                at = next;
                continue;
            }
            sel.justSetUp = true;
        }
        const DdiCmdDrawGeometry &draw = *item->draw;
        u32 shaderFlags = sel.shader->shaderFlags;
        u32 passFlags = sel.outputs.flags;
        if (!item->vertexAlloc) {
            at = item->next;
            continue;
        }
        u32 fvf = item->vertexAlloc->fvf;

        // A new pass may map its stages to other layers, so textures are bound again after each
        // set-up, even for the same texture set.
        if (sel.justSetUp || item->textureSet != sel.textureSet || sel.pass != sel.texturePass ||
            !sel.texturesBound) {
            BindTextures(context, &sel, *item);
            sel.textureSet = item->textureSet;
            sel.texturePass = sel.pass;
            sel.texturesBound = true;
            sel.justSetUp = false;
            ++bindings;
            if (sel.pass == 0)
                ++firstPassBindings;
        }

        // Geometry with colours in its vertices takes no lights, even under a lit shader.
        bool lit = (shaderFlags & DX9_SHADER_LIT) && !(fvf & FVF_DIFFUSE);
        SelectLights(context, &sel, draw, lit);

        // The vertex program is chosen by the light counts, so SelectLights has to come first. The
        // call also fills the register table that all the setters below depend on. When it fails,
        // the item is left out of this pass only.
        if (!IDxShaderSetupVertexShader(context, (u32)sel.shader->shaderId, draw.materialFlags, sel.pass, fvf,
                                        sel.directionalCount, sel.omniCount,
                                        static_cast<const DxDrawConstant *>(draw.constants), draw.constantCount,
                                        sel.registers)) {
            at = item->next;
            continue;
        }
        if (lit)
            SetLightConstants(context, &sel);
        else
            SetUnlitConstants(context, &sel);

        // Bits of the Direct3D colour-write mask: 8 is alpha alone, 15 is all four channels.
        // SHADER_PASS_NO_COLOR wins when both flags are set.
        u32 colorWrite = (passFlags & SHADER_PASS_NO_COLOR) ? 0 : (passFlags & SHADER_PASS_ALPHA_ONLY) ? 8 : 15;
        SetRs(context, D3DRS_COLORWRITEENABLE, colorWrite);

        // Zero wins over the draw's colour when both flags are set; with neither, the factor keeps
        // its last value.
        if (shaderFlags & SHADER_TEXFACTOR_ZERO)
            SetRs(context, D3DRS_TEXTUREFACTOR, 0);
        else if (shaderFlags & SHADER_TEXFACTOR_COLOR)
            SetRs(context, D3DRS_TEXTUREFACTOR, draw.color);
        if (sel.registers[DX9_CONST_MODEL_COLOR] >= 0) {
            float color[4];
            ColorToFloats(draw.color, color);
            SetVector(context, sel.registers[DX9_CONST_MODEL_COLOR], color);
        }

        // Folding the fog switch into the word lets one comparison cover both. With fog off,
        // material flags 0 give 0x100 and then 0x200 gives 0x300: only bit 0x200 changed, so only
        // multisampling is set again. The first draw counts every bit as changed.
        u32 materialWord = draw.materialFlags | (context->fogEnabled ? 0u : (u32)MATERIAL_NO_FOG);
        if (!sel.materialWordSet || materialWord != sel.materialWord) {
            u32 changed = sel.materialWordSet ? materialWord ^ sel.materialWord : 0xFFFFFFFFu;
            if (changed & MATERIAL_NO_FOG)
                SetRs(context, D3DRS_FOGENABLE, (materialWord & MATERIAL_NO_FOG) ? 0 : 1);
            if ((changed & MATERIAL_NO_MULTISAMPLE) && context->multisampleType)
                SetRs(context, D3DRS_MULTISAMPLEANTIALIAS, (materialWord & MATERIAL_NO_MULTISAMPLE) ? 0 : 1);
            sel.materialWord = materialWord;
            sel.materialWordSet = true;
        }

        SetDepthStates(context, &sel, shaderFlags, passFlags, draw.materialFlags);

        SetVector(context, sel.registers[DX9_CONST_HAZE_COLOR], context->fogColor);
        SetVector(context, sel.registers[DX9_CONST_HAZE_HEIGHT], context->hazeValues);
        SetVector(context, sel.registers[DX9_CONST_HAZE_PARAMS], context->fogValues);

        // Has to come before SetTransforms, which sends and multiplies the matrices chosen here.
        SetView(context, &sel, draw.frustumId);
        SetTransforms(context, &sel, *item);

        if (sel.outputs.pixelConstants)
            SetPixelConstants(context, &sel, draw);

        if (sel.registers[DX9_CONST_TIME] >= 0) {
            // Seconds within an eight-hour cycle, from the millisecond clock
            // the event system steps once per pass: every draw of a frame
            // sees the same time, and a recorded or stepped run draws the
            // same frames again. (The clock wraps after some 49 days, where
            // the cycle jumps once, as it does every eight hours anyway.)
            float t = (float)((double)(TimeGetMs() % 28800000u) / 1000.0);
            float time[4] = {t, t, t, t};
            SetVector(context, sel.registers[DX9_CONST_TIME], time);
        }
        if (passFlags & PASS_TEX_TRANSFORMS)
            SetTextureTransforms(context, &sel, draw);
        if (passFlags & PASS_PERTURB)
            SetPerturbation(context, &sel, draw);

        Dx9BufferSetVertexStream(context, &sel.streams, item->vertexAlloc);
        u32 firstVertex = 0;
        u32 vertices = 0;
        Dx9BufferGetRange(item->vertexAlloc, &firstVertex, &vertices);
        HRESULT result;
        if (!item->indexAlloc) {
            // Geometry without indices is a plain triangle list: 36 vertices are 12 triangles.
            result = context->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, vertices / 3);
        } else {
            Dx9BufferSetIndices(context, &sel.streams, item->indexAlloc);
            u32 firstIndex = 0;
            u32 indices = 0;
            Dx9BufferGetRange(item->indexAlloc, &firstIndex, &indices);
            // Indices count from the item's own first vertex; the device adds firstVertex to each,
            // so the geometry can lie anywhere in a shared buffer.
            result = context->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (INT)firstVertex, 0,
                                                           item->vertexCount, firstIndex, indices / 3);
        }
        // The driver cannot go on after this error, so the rest of the batch is given up and a
        // reset is requested; the clean-up still runs.
        if (result == D3DERR_DRIVERINTERNALERROR) {
            IDxDeviceRequestReset(context);
            break;
        }
        ++draws;
        at = item->next;
    }

    // Takes the buffers off the device. The next batch starts with a zeroed stream selection,
    // which agrees with a device that has nothing bound.
    context->device->SetStreamSource(0, nullptr, 0, 0);
    context->device->SetIndices(nullptr);
    context->drawInBatch = 0;
    IDxTextureUnbindAll(context);
    IDxShaderSetPixelShader(context, nullptr);
    DxShaderState *state = IDxShaderState(context);
    context->device->SetVertexShader(nullptr);
    // Keeps the recorded program in step with the device, which has none after the call above.
    state->vertexShader = nullptr;
    if (g_dx9Callbacks.perfAddCounter) {
        // Draws are counted once per pass, so an item drawn with three passes adds 3. The second
        // counter takes only the texture bindings of first passes, the third those of all passes.
        g_dx9Callbacks.perfAddCounter(2, draws);
        g_dx9Callbacks.perfAddCounter(6, firstPassBindings);
        g_dx9Callbacks.perfAddCounter(7, bindings);
    }
    return context->resetRequest ? DDI_RESULT_BUSY : DDI_RESULT_OK;
}
