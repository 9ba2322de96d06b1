// Stage shaders: stage records into state lists, pass by pass.

#include "engine/gr/dx9/dx9stage.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9enum.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grstage.h"

namespace {

// Direct3D texture operation of a stage op, whether its arguments change
// places and whether its first argument is complemented.
struct StageOp {
    u32 top; // D3DTOP_DISABLE: no single-stage form
    // BuildStage resolves both arguments first and exchanges them last, so a complement travels
    // with its argument. Op 19 with args 0x401 resolves texture and diffuse, then sets argument 1
    // to diffuse and argument 2 to texture.
    bool swap;
    // Toggled against the record's own complement bit (0x40 for colour, 0x80 for alpha), so the
    // two cancel out: op 15 with bit 0x40 set multiplies by the plain first argument.
    bool complement;
};
// Indexed by op number, so the row order is fixed. A D3DTOP_DISABLE row makes BuildStage refuse
// the pass; an alpha op of GR_TEXOP_CURRENT is handled before this table is read.
const StageOp s_stageOps[GR_TEXOPS] = {
    {D3DTOP_SELECTARG1, false, false},             // 0
    {D3DTOP_DISABLE, false, false},                // 1
    {D3DTOP_DISABLE, false, false},                // 2
    {D3DTOP_ADD, false, false},                    // 3
    {D3DTOP_DISABLE, false, false},                // 4
    {D3DTOP_MODULATEALPHA_ADDCOLOR, false, false}, // 5
    {D3DTOP_ADDSMOOTH, false, false},              // 6
    {D3DTOP_BLENDTEXTUREALPHA, false, false},      // 7
    {D3DTOP_DISABLE, false, false},                // 8
    {D3DTOP_DISABLE, false, false},                // 9
    {D3DTOP_DISABLE, false, false},                // 10
    {D3DTOP_BLENDTEXTUREALPHAPM, false, false},    // 11
    {D3DTOP_DISABLE, false, false},                // 12
    {D3DTOP_MODULATE, false, false},               // 13
    {D3DTOP_MODULATE2X, false, false},             // 14
    {D3DTOP_MODULATE, false, true},                // 15
    {D3DTOP_SELECTARG2, false, false},             // 16
    {D3DTOP_DISABLE, false, false},                // 17
    {D3DTOP_DISABLE, false, false},                // 18
    {D3DTOP_MODULATEALPHA_ADDCOLOR, true, false},  // 19
    {D3DTOP_DISABLE, false, false},                // 20
    {D3DTOP_BLENDCURRENTALPHA, false, false},      // 21
    {D3DTOP_BLENDCURRENTALPHA, true, false},       // 22
    {D3DTOP_BUMPENVMAP, false, false},             // 23
};

// Frame-buffer blend of a buffer op.
enum : u8 { FOG_DEVICE, FOG_BLACK, FOG_WHITE, FOG_GREY };
struct BufferOp {
    u8 srcBlend;
    u8 destBlend;
    // Turns the test on only; BuildRenderStates derives the compare function and the reference
    // from the op number.
    bool alphaTest;
    // Picks a fog colour that suits the blend. Op 3 adds, so black fog adds nothing; op 13
    // multiplies, so white fog leaves the destination alone; op 14 gives twice source times
    // destination, so a grey of about one half leaves it nearly unchanged.
    u8 fog;
};
// The blend factors of row 0 are not applied, because BuildRenderStates leaves blending off for op
// 0; its fog entry is still read.
const BufferOp s_bufferOps[GR_TEXOPS] = {
    {D3DBLEND_ONE, D3DBLEND_ZERO, false, FOG_DEVICE},                // 0
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, FOG_DEVICE},                 // 1
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, FOG_DEVICE},                 // 2
    {D3DBLEND_ONE, D3DBLEND_ONE, false, FOG_BLACK},                  // 3
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, FOG_BLACK},              // 4
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, FOG_BLACK},              // 5
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, false, FOG_BLACK},          // 6
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, FOG_DEVICE},     // 7
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, FOG_DEVICE},     // 8
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, false, FOG_BLACK},     // 9
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, false, FOG_WHITE},     // 10
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false, FOG_BLACK},          // 11
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, true, FOG_BLACK},           // 12
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false, FOG_WHITE},           // 13
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false, FOG_GREY},        // 14
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, false, FOG_BLACK},         // 15
    {D3DBLEND_ZERO, D3DBLEND_ONE, false, FOG_DEVICE},                // 16
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, FOG_DEVICE},                 // 17
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, FOG_DEVICE},                 // 18
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, FOG_BLACK},              // 19
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, FOG_BLACK},              // 20
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, FOG_DEVICE},     // 21
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, FOG_DEVICE},     // 22
    {D3DBLEND_ZERO, D3DBLEND_ZERO, false, FOG_DEVICE},               // 23
};

// Texture-coordinate code words of generated sources.
constexpr u32 TEXCOORD_VIEW_POSITION = 44;
constexpr u32 TEXCOORD_VIEW_NORMAL = 43;
constexpr u32 TEXCOORD_VIEW_REFLECTION = 0x2028;
// These bits are ORed onto a coordinate source in BuildPass. A reflection source with a 3D
// transform becomes 0x2028 | 0x10000 = 0x12028; without a transform it becomes 0x2028 | 0x200 =
// 0x2228.
constexpr u32 TEXCOORD_PROJECTED = 0x100;
constexpr u32 TEXCOORD_TRANSFORM_3D = 0x10000;
constexpr u32 TEXCOORD_TRANSFORM_2D = 0x8000;
constexpr u32 TEXCOORD_GENERATED = 0x200;
// Belongs to the transform word, not the coordinate word, so it can share its value with
// TEXCOORD_PROJECTED.
constexpr u32 TRANSFORM_BUMP = 0x100;

// Pass flag bits made here.
constexpr u32 PASS_LATER_TRANSLUCENT = 0x10;
constexpr u32 PASS_BUMP_TRANSFORM = 0x400;
// Set when at least one stage has a texture transform; PASS_BUMP_TRANSFORM is added to it, not
// used in its place.
constexpr u32 PASS_TRANSFORM = 0x800;

// A state list under construction: mask words and values by state number.
struct ListBuilder {
    u32 masks[2] = {};
    u32 values[SHADER_RS_COUNT] = {};
    // State 55 (D3DRS_STENCILPASS) lands in mask word 1, bit 23. Setting a state again replaces
    // its value, which BuildStage relies on when it turns a linear minification filter into an
    // anisotropic one.
    void Set(u32 state, u32 value) {
        masks[state >> 5] |= 1u << (state & 31);
        values[state] = value;
    }
    // Appends the list, leaving out the states that hold their defaults.
    void Emit(CArray<u32> &out, u32 headerWords, u32 (*defaultOf)(u32 stage, u32 state), u32 stage) {
        // An index rather than a pointer, because adding values may move the array. The mask words
        // are reserved here and filled in once it is known which states are kept.
        u32 at = out.Count();
        ArrayAddCount(out, headerWords);
        u32 kept[2] = {};
        for (u32 state = 0; state < headerWords * 32; ++state) {
            // Dropping a default loses nothing: applying a list returns the states it does not
            // name to their defaults. The mask is tested first, so a value that was not Set is not
            // compared.
            if (!(masks[state >> 5] & (1u << (state & 31))) || values[state] == defaultOf(stage, state))
                continue;
            kept[state >> 5] |= 1u << (state & 31);
            // Values go out in ascending state number, the order in which the list appliers walk
            // the mask bits.
            ArrayAdd(out, values[state]);
        }
        for (u32 i = 0; i < headerWords; ++i)
            out[at + i] = kept[i];
    }
};

// The Find lookup answers NODEF where the Get lookup would assert. The unnamed stage argument is
// there to fit the function pointer Emit takes.
u32 RenderDefaultOf(u32, u32 state) {
    return IDxShaderFindRenderStateDefault(state);
}
u32 SamplerDefaultOf(u32, u32 state) {
    return IDxShaderFindSamplerStateDefault(state);
}

bool HasTexture(const DdiStageRecord &record) {
    return record.texLayer >= 0;
}

u32 StageMetric(Dx9Context *context, u32 metric) {
    // An absent callback and a failed query both read as 0, so a caller cannot tell them from a
    // metric that is really 0.
    u32 value = 0;
    if (g_dx9Callbacks.deviceGetMetric && g_dx9Callbacks.deviceGetMetric(context->deviceId, metric, &value))
        return value;
    return 0;
}

// Words of a list that starts at `list` with `headerWords` masks.
u32 ListWords(const u32 *list, u32 headerWords) {
    return IDxShaderListWords(list, headerWords);
}

} // namespace

u32 IDxStageBufferOpFogColor(u32 bufferOp, u32 fogColor) {
    // An op outside the table, including a negative colorOp stored as unsigned, keeps the
    // context's colour. This matches BuildRenderStates, which sets no blend for such an op.
    switch (bufferOp < GR_TEXOPS ? (u32)s_bufferOps[bufferOp].fog : (u32)FOG_DEVICE) {
    case FOG_BLACK: return 0;
    case FOG_WHITE: return 0xFFFFFFFFu;
    case FOG_GREY: return 0xFF7F7F7Fu;
    default: return fogColor;
    }
}

// The base constructor has already put the object in the shader table, so a shader that ends up
// without passes still occupies its slot and is not built again until it is released.
DxShaderStage::DxShaderStage(Dx9Context *context, u32 shaderId) : DxShader(context, shaderId) {
    u32 deviceStages = context->adapter.textureStages;
    // One record more than the device has stages, for the terminator: four stages give a capacity
    // of 5. The cap keeps the count within the local record array.
    u32 capacity = deviceStages + 1 < SHADER_MAX_STAGES ? deviceStages + 1 : SHADER_MAX_STAGES;
    DdiStageRecord records[SHADER_MAX_STAGES];
    for (u32 pass = 0; g_dx9Callbacks.shaderGetPass; ++pass) {
        if (pass >= SHADER_MAX_PASSES) {
            // More passes than a shader object holds: nothing is drawn.
            LogMsg(2, "Shader %u needs more than %u passes.", shaderId, SHADER_MAX_PASSES);
            m_passCount = 0;
            break;
        }
        m_stageCount[pass] = capacity;
        m_stateOffset[pass] = m_state.Count();
        bool last = false;
        bool built = false;
        while (true) {
            // The callback receives the counts of the passes. This pass's entry holds the capacity
            // going in and is read back as the number of records.
            u32 shaderFlags = 0;
            if (!g_dx9Callbacks.shaderGetPass(shaderId, pass, m_stageCount, records, &shaderFlags, &last))
                break;
            u32 count = m_stageCount[pass];
            if (count >= 2 && count <= SHADER_MAX_STAGES && BuildPass(count, records, shaderFlags) &&
                count - 1 <= deviceStages) {
                built = true;
                break;
            }
            // A refused attempt may have left part of a block behind. Cutting the array back makes
            // the retry start at the same offset, which BuildPass also needs to recognise the
            // first pass.
            ArrayTruncate(m_state, m_stateOffset[pass]);
            if (count <= 2)
                break; // no smaller capacity can hold a stage and its terminator
            // A refused count of 5 is asked for again with 4, then 3, then 2, as long as the
            // renderer fills the capacity it is given.
            m_stageCount[pass] = count - 1;
        }
        if (!built) {
            // One pass that cannot be built drops the earlier ones too, so a material is not drawn
            // with part of its passes.
            m_passCount = 0;
            break;
        }
        if (last) {
            // The one place where the object becomes valid: until the renderer marks a pass as the
            // last, m_passCount stays 0.
            m_passCount = pass + 1;
            break;
        }
    }
    if (!m_passCount)
        ArrayClear(m_state);
    if (g_dx9Callbacks.idMarkChanged)
        g_dx9Callbacks.idMarkChanged(context->deviceId, DDI_ID_SHADER, shaderId);
}

bool DxShaderStage::BuildPass(u32 n, const DdiStageRecord *record, u32 shaderFlags) {
    const DdiStageRecord &terminator = record[n - 1];
    // Stage records that name a pixel or vertex program have no fixed-function form, so the pass
    // is refused.
    if (terminator.pixelProgram != -1 || terminator.vertexProgram != -1)
        return false;
    u32 at = m_state.Count();
    // Starts the three header words. The pass flags and key bits are placeholders, written through
    // `at` once the whole block has been built.
    ArrayAdd(m_state, (u32)terminator.colorOp);
    ArrayAdd(m_state, 0u);
    ArrayAdd(m_state, 0u);

    u32 passFlags = 0;
    if (shaderFlags & (GR_SHADER_FLAG_NO_COLOR_WRITES | GR_SHADER_FLAG_STENCIL_INCREMENT | GR_SHADER_FLAG_STENCIL_DECREMENT))
        passFlags |= SHADER_PASS_NO_COLOR;
    else if (shaderFlags & GR_SHADER_FLAG_ALPHA_WRITES)
        passFlags |= SHADER_PASS_ALPHA_ONLY;
    // The first pass starts at m_stateOffset[0], so only there are the two equal; every later
    // block begins after at least one other.
    bool later = m_stateOffset[0] != at;
    if (later && (shaderFlags & (GR_SHADER_FLAG_TRANSLUCENT | GR_SHADER_FLAG_WIREFRAME)))
        passFlags |= PASS_LATER_TRANSLUCENT;

    u32 keyBits = 0;
    for (u32 i = 0; i < n; ++i) {
        const DdiStageRecord &r = record[i];
        bool stage = i + 1 < n;
        if (stage && ((r.texFlags & (GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE)) || (r.args & 0x30)))
            keyBits = 1;
        // All ones marks a record without a texture, and also the terminator.
        u32 word = 0xFFFFFFFFu;
        if (stage && HasTexture(r)) {
            if (r.texArray >= 0 && r.texArray <= 7)
                word = (u32)r.texArray;
            else if (r.texArray == -1)
                word = TEXCOORD_VIEW_POSITION;
            else if (r.texArray == -2)
                word = TEXCOORD_VIEW_NORMAL;
            else if (r.texArray == -3)
                word = TEXCOORD_VIEW_REFLECTION;
            else
                return false;
            if (r.texFlags & GR_TEXFLAG_PROJECTED) {
                ASSERT(r.texFlags & DDI_TEXFLAG_PROCEDURAL_3D);
                ASSERT(r.texArray < 0);
                word |= TEXCOORD_PROJECTED;
            }
            // A transform takes precedence over the generated mark: a generated source gets
            // TEXCOORD_GENERATED only when it has no transform.
            if (r.texTransform >= 0)
                word |= (r.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) ? TEXCOORD_TRANSFORM_3D : TEXCOORD_TRANSFORM_2D;
            else if (r.texArray < 0)
                word |= TEXCOORD_GENERATED;
            // One textured stage with this flag takes back the translucent mark set above,
            // whatever the other stages say.
            if (r.texFlags & GR_TEXFLAG_PASS_CARRY)
                passFlags &= ~PASS_LATER_TRANSLUCENT;
        }
        ArrayAdd(m_state, word);
    }
    for (u32 i = 0; i < n; ++i)
        ArrayAdd(m_state, i + 1 < n ? (u32)record[i].texLayer : 0xFFFFFFFFu);
    for (u32 i = 0; i < n; ++i) {
        const DdiStageRecord &r = record[i];
        u32 word = 0xFFFFFFFFu;
        if (i + 1 < n && r.texTransform >= 0) {
            // Transform 2 on a bump stage is stored as 0x102. Without a transform the word stays
            // all ones, which ApplyPass hands out as -1 through a signed pointer.
            word = (u32)r.texTransform;
            if (r.texFlags & GR_TEXFLAG_BUMP) {
                word |= TRANSFORM_BUMP;
                passFlags |= PASS_BUMP_TRANSFORM;
            }
            passFlags |= PASS_TRANSFORM;
        }
        ArrayAdd(m_state, word);
    }

    // Shared by the stages in order: each one whose alpha op is not GR_TEXOP_CURRENT overwrites
    // it, so the last such stage decides the reference value of the alpha test.
    u32 highAlphaTest = 0;
    for (u32 s = 0; s + 1 < n; ++s) {
        if (!BuildStage(s, record[s], &highAlphaTest))
            return false;
    }
    // Must follow the stage lists, since ApplyPass finds the render-state list by walking past
    // them.
    BuildRenderStates(terminator, shaderFlags, highAlphaTest);
    m_state[at + 1] = passFlags;
    m_state[at + 2] = keyBits;
    return true;
}

// Translates one record into a texture-stage list and a sampler list. The refusals come before the
// first Emit, so a false result has added nothing for this stage, though earlier stages may have.
bool DxShaderStage::BuildStage(u32 stage, const DdiStageRecord &record, u32 *highAlphaTest) {
    u32 a = record.args;
    u32 f = record.texFlags;
    if (record.colorOp < 0 || record.colorOp >= (i32)GR_TEXOPS || record.alphaOp < 0 ||
        record.alphaOp >= (i32)GR_TEXOPS)
        return false;
    bool bump = record.colorOp == (i32)GR_TEXOP_BUMP || record.alphaOp == (i32)GR_TEXOP_BUMP;
    if (bump && (m_context->adapter.compatFlags & COMPAT_NO_STAGE_OP_23))
        return false;

    ListBuilder tss;
    const StageOp &color = s_stageOps[record.colorOp];
    if (color.top == D3DTOP_DISABLE)
        return false;
    // When several source bits are set, texture wins over diffuse and diffuse over the texture
    // factor; with none, the argument is the result of the stage before.
    u32 arg1 = (a & 0x1) ? D3DTA_TEXTURE : (a & 0x10) ? D3DTA_DIFFUSE : (a & 0x4) ? D3DTA_TFACTOR : D3DTA_CURRENT;
    ASSERT(stage || arg1 != D3DTA_CURRENT);
    if (((a & 0x40) != 0) != color.complement)
        arg1 |= D3DTA_COMPLEMENT;
    u32 arg2 = (a & 0x400) ? D3DTA_DIFFUSE : (a & 0x100) ? D3DTA_TFACTOR : D3DTA_CURRENT;
    if (a & 0x1000)
        arg2 |= D3DTA_COMPLEMENT;
    // With op 13 and args 0x401, stage 0 keeps only COLORARG2 = diffuse of these three, because
    // modulate and texture are its defaults. At stage 1 the colour op is kept as well, since the
    // default there is disabled.
    tss.Set(D3DTSS_COLOROP, color.top);
    tss.Set(D3DTSS_COLORARG1, color.swap ? arg2 : arg1);
    tss.Set(D3DTSS_COLORARG2, color.swap ? arg1 : arg2);

    if (record.alphaOp == (i32)GR_TEXOP_CURRENT) {
        // ALPHAARG2 is left unset and so stays at its default, D3DTA_CURRENT: the alpha of the
        // stage before passes through.
        tss.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        const StageOp &alpha = s_stageOps[record.alphaOp];
        if (alpha.top == D3DTOP_DISABLE)
            return false;
        u32 alpha1 = (a & 0x2) ? D3DTA_TEXTURE : (a & 0x20) ? D3DTA_DIFFUSE : (a & 0x8) ? D3DTA_TFACTOR : D3DTA_CURRENT;
        ASSERT(stage || alpha1 != D3DTA_CURRENT);
        if (((a & 0x80) != 0) != alpha.complement)
            alpha1 |= D3DTA_COMPLEMENT;
        u32 alpha2 = (a & 0x800) ? D3DTA_DIFFUSE : (a & 0x200) ? D3DTA_TFACTOR : D3DTA_CURRENT;
        if (a & 0x2000)
            alpha2 |= D3DTA_COMPLEMENT;
        tss.Set(D3DTSS_ALPHAOP, alpha.top);
        tss.Set(D3DTSS_ALPHAARG1, alpha.swap ? alpha2 : alpha1);
        tss.Set(D3DTSS_ALPHAARG2, alpha.swap ? alpha1 : alpha2);
        *highAlphaTest = (f & GR_TEXFLAG_ALPHA_TEST) ? 1 : 0;
    }

    ListBuilder samp;
    samp.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    samp.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    u32 caps = m_context->adapter.devCaps;
    bool anisotropicMetric = StageMetric(m_context, GR_METRIC_ANISOTROPIC) == 1;
    // Anisotropy needs a request from the record or the metric, plus at least the 4x capability,
    // and is not used on bump stages. The highest of 16, 8 and 4 that the device reports is
    // chosen.
    if (((f & GR_TEXFLAG_ANISOTROPIC) || anisotropicMetric) && (caps & DX9_CAP_ANISOTROPY_4) && !bump) {
        samp.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        samp.Set(D3DSAMP_MAXANISOTROPY, (caps & DX9_CAP_ANISOTROPY_16) ? 16 : (caps & DX9_CAP_ANISOTROPY_8) ? 8 : 4);
    }
    // An explicit point request wins. Otherwise point is used only when the context flag, the
    // record and the anisotropic metric all fail to ask for linear.
    bool pointMip = (f & GR_TEXFLAG_MIP_POINT) ||
                    (!m_context->mipLinearFlag && !(f & GR_TEXFLAG_MIP_LINEAR) && !anisotropicMetric);
    samp.Set(D3DSAMP_MIPFILTER, pointMip ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    if (f & GR_TEXFLAG_LOD_BIAS_DOWN)
        samp.Set(D3DSAMP_MIPMAPLODBIAS, D3D9FloatToDword(-0.5f));
    else if (f & GR_TEXFLAG_LOD_BIAS_UP)
        samp.Set(D3DSAMP_MIPMAPLODBIAS, D3D9FloatToDword(0.5f));

    if (HasTexture(record)) {
        if (f & GR_TEXFLAG_PROJECTED)
            tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        if (f & GR_TEXFLAG_CLAMP_U)
            samp.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        if (f & GR_TEXFLAG_CLAMP_V)
            samp.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // The texture-stage list goes before the sampler list; ApplyPass reads them in that order and
    // has no marker to tell them apart.
    tss.Emit(m_state, 1, IDxShaderFindStageStateDefault, stage);
    samp.Emit(m_state, 1, SamplerDefaultOf, stage);
    return true;
}

void DxShaderStage::BuildRenderStates(const DdiStageRecord &terminator, u32 shaderFlags, u32 highAlphaTest) {
    ListBuilder rs;
    // The cast turns a negative op into a large number, which the range test below then treats as
    // no blending.
    u32 b = (u32)terminator.colorOp;
    if (b != 0 && b < GR_TEXOPS) {
        const BufferOp &op = s_bufferOps[b];
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, op.srcBlend);
        rs.Set(D3DRS_DESTBLEND, op.destBlend);
        if (op.alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            if (b == 5) {
                // Every alpha is at least 0, so the test rejects nothing for op 5. The reference
                // equals its default and Emit leaves it out.
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, 0);
            } else {
                // Op 1 passes alpha of 128 and up. Op 2 is its mirror and passes 255 - 128 = 127
                // and below. With the high test these become 192 and up, and 63 and below.
                u32 r = highAlphaTest ? 192 : (b == 1 || b == 2) ? 128 : 1;
                if (b == 2 || b == 8) {
                    rs.Set(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
                    rs.Set(D3DRS_ALPHAREF, 255 - r);
                } else {
                    rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                    rs.Set(D3DRS_ALPHAREF, r);
                }
            }
        }
    }
    rs.Set(D3DRS_CULLMODE, (shaderFlags & GR_SHADER_FLAG_CULL_CCW) ? D3DCULL_CCW
                           : (shaderFlags & GR_SHADER_FLAG_CULL_CW) ? D3DCULL_CW
                                                                    : D3DCULL_NONE);
    // The branches exclude each other, with increment first. A stencil-test pass sets only the
    // compare function, so its pass operation stays at the default, keep.
    if (shaderFlags & GR_SHADER_FLAG_STENCIL_INCREMENT)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (shaderFlags & GR_SHADER_FLAG_STENCIL_DECREMENT)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (shaderFlags & GR_SHADER_FLAG_STENCIL_TEST)
        rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    if (terminator.texFlags & GR_TEXFLAG_NEW_PASS)
        rs.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // Two empty masks, the lists of the terminator's stage. Applying them returns that stage to
    // its defaults, and a disabled colour op there ends the texture cascade.
    ArrayAdd(m_state, 0u);
    ArrayAdd(m_state, 0u);
    rs.Emit(m_state, 2, RenderDefaultOf, 0);
}

const u32 *DxShaderStage::GetPassBlock(u32 pass, u32 *records) const {
    ASSERT(pass < m_passCount);
    *records = m_stageCount[pass];
    // Points into m_state, so it holds only while the array is neither changed nor destroyed.
    return m_state.m_data + m_stateOffset[pass];
}

bool DxShaderStage::ApplyPass(u32 pass, DxShaderPassOutputs *outputs) {
    if (pass >= m_passCount)
        return false;
    u32 n = 0;
    const u32 *block = GetPassBlock(pass, &n);
    // Skips the three header words and the three arrays of n words each; the lists have no stored
    // offsets and are reached by adding up their lengths.
    const u32 *list = block + 3 + 3 * n;
    // Runs to n, not n - 1, so that the empty lists of the terminator's stage are applied too.
    for (u32 stage = 0; stage < n; ++stage) {
        u32 words = ListWords(list, 1);
        IDxShaderSetStageStates(m_context, stage, words, list);
        list += words;
        words = ListWords(list, 1);
        IDxShaderSetSamplerStates(m_context, stage, words, list);
        list += words;
    }
    IDxShaderSetRenderStates(m_context, ListWords(list, 2), list);
    // After the list, which returns the states it does not name to their
    // defaults, the fog colour among them.
    if (m_context->fogEnabled)
        IDxShaderSetRenderState(m_context, D3DRS_FOGCOLOR, IDxStageBufferOpFogColor(block[0], m_context->fogColorArgb));
    // A bound pixel shader would override the texture-stage states just set.
    IDxShaderSetPixelShader(m_context, nullptr);

    outputs->pixelConstants = nullptr;
    outputs->pixelConstantPairs = 0;
    outputs->stageCount = n - 1;
    // These pointers lead into this object's state array, so the outputs must not outlive the
    // shader. The counts leave out the terminator's entry.
    outputs->textureLayers = reinterpret_cast<const i32 *>(block + 3 + n);
    outputs->texCoordCount = n - 1;
    outputs->texCoords = block + 3;
    outputs->transforms = reinterpret_cast<const i32 *>(block + 3 + 2 * n);
    outputs->flags = block[1];
    return true;
}

void DxShaderStage::GetPassVertexInfo(u32 pass, DxPassVertexInfo *info) {
    u32 n = 0;
    const u32 *block = GetPassBlock(pass, &n);
    // No vertex program of its own: the shader is chosen from the key bits and the coordinate
    // words.
    info->vertexShader = -1;
    info->keyBits = block[2];
    info->texCoordCount = n - 1;
    info->texCoords = block + 3;
}
