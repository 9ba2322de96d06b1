// Material shaders: building the stage records of each kind, deriving the
// shader flag word, interning, and callbacks 23 and 29.
#include "engine/gr/grshader.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"

namespace {

// Builds materials as stage records and keeps one shared object per distinct material. The three
// builders take layers, explicit passes or programs, normalise and hash them, and hand the result
// to Intern, which returns an equal shader from that builder's table or adds the new one, gives it
// an id and runs the matching Finish function to derive flags and ranges. A pass is later fetched
// by id through IGrShaderGetPass, which copies stored records or, for layers, plans them on the
// spot. Each stored pass ends in a terminator record whose colorOp is the frame blend and whose
// alphaOp is GR_TEXOPS.
CHashDecl<CIGrShader, &CIGrShader::m_hashLink> s_layerShaders VX_INIT_PRIORITY(VX_INIT_ENGINE);
CHashDecl<CIGrShader, &CIGrShader::m_hashLink> s_passShaders VX_INIT_PRIORITY(VX_INIT_ENGINE);
CHashDecl<CIGrShader, &CIGrShader::m_hashLink> s_programShaders VX_INIT_PRIORITY(VX_INIT_ENGINE);

// What a pass that cannot be made draws instead: the vertex colour, opaque.
const DdiStageRecord s_defaultPass[2] = {
    {0x10, 0, (i32)GR_TEXOP_CURRENT, 0, -1, -1, -1, -1, -1},
    {0, 0, (i32)GR_TEXOPS, 0, -1, -1, -1, -1, -1},
};

template <class T>
void CopyOrZero(CArrayExact<T> &dest, const T *source, u32 count) {
    // The array gets its full length even for a null source, so optional inputs can be indexed
    // later without a null check.
    ArraySetCountExact(dest, count);
    for (u32 i = 0; i < count; ++i)
        dest[i] = source ? source[i] : T(0);
}

template <class T>
bool ArraysEqual(const CArrayExact<T> &a, const CArrayExact<T> &b) {
    // Empty arrays are equal by count alone, which keeps memcmp away from data pointers that may
    // be null.
    return a.Count() == b.Count() && (!a.Count() || !memcmp(a.m_data, b.m_data, a.Bytes()));
}

u32 HashWord(u32 hash, u32 word) {
    return HashBytes(&word, 4, hash);
}

bool IsAlphaTestOp(u32 op) {
    // Layers with other ops lose GR_TEXFLAG_ALPHA_TEST in IGrShaderCreateLayers.
    return op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
}

// Buffer ops 17..22 (alpha-test and reversed forms) are stored as the ops
// the back end blends with.
u32 StoredBufferOp(u32 op) {
    static const u8 s_stored[6] = {1, 2, 4, 5, 7, 8};
    // Op 19, for example, takes entry 2 and is stored as 4; ops outside 17..22 pass through
    // unchanged.
    return op >= 17 && op <= 22 ? s_stored[op - 17] : op;
}

void TakeId(CIGrShader *shader) {
    // An id is taken once, after the shader has entered its table. Duplicates are deleted before
    // this point and so never use up an id.
    if (shader->m_id != DDI_INVALID_ID)
        AssertFail("m_id == DDI_INVALID_ID", __FILE__, __LINE__);
    if (shader->m_type != DDI_IDS)
        AssertFail("m_type == DDI_IDS", __FILE__, __LINE__);
    shader->m_id = (i32)IdMgrAlloc(IdMgrTable(DDI_ID_SHADER), shader);
    shader->m_type = DDI_ID_SHADER;
}

// A built shader becomes the interned one unless an equal one exists, which
// is returned instead; either way with a reference for the caller.
template <class EQUAL, class FINISH>
CIGrShader *Intern(CHash<CIGrShader> &table, CIGrShader *shader, u32 hash, EQUAL equal, FINISH finish) {
    // The hash just narrows the search; `equal` decides. It compares against the shader just
    // built, so it has to run before the delete below.
    CIGrShader *found = table.HashFind(hash, [&](const CIGrShader *other) { return equal(other); });
    if (found) {
        // The duplicate's destructor gives back the references its builder took on the data or the
        // programs.
        delete shader;
        IGrRefAdd(found);
        return found;
    }
    table.HashAdd(shader, hash);
    TakeId(shader);
    // Derived flags and ranges are filled in for new shaders only; a found one got them when it
    // was first added. This is why the equality tests mask the stored flags before comparing them.
    finish(shader);
    IGrRefAdd(shader);
    return shader;
}

void FinishLayers(CIGrShader *shader) {
    const auto &layers = shader->m_data->normal;
    const u32 count = layers.texOp.Count();
    u32 flags = shader->m_flags;
    bool allAlphaTest = true;
    bool allFirstOp = true;
    for (u32 layer = 0; layer < count; ++layer) {
        const u32 texFlags = layers.texFlags[layer];
        const i32 texArray = layers.texArray[layer];
        // The range is the highest texture index plus one: layers using textures 0 and 2 give 3.
        // Negative entries are not texture indices and do not count.
        if (texArray >= 0 && (u32)texArray + 1 > shader->m_texArrayRange)
            shader->m_texArrayRange = (u32)texArray + 1;
        if ((texFlags & GR_TEXFLAG_TRANSFORM) && layers.texTransform[layer] >= 0 &&
            (u32)layers.texTransform[layer] + 1 > shader->m_texTransformRange)
            shader->m_texTransformRange = (u32)layers.texTransform[layer] + 1;
        if (texArray == -2 || texArray == -3)
            flags |= GR_SHADER_FLAG_GENERATED_NORMAL;
        // A DXTL layer does not set the constant flag, even when its constant argument bits are
        // set too.
        if (texFlags & GR_TEXFLAG_DXTL)
            flags |= GR_SHADER_FLAG_DXTL;
        else if (texFlags & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT))
            flags |= GR_SHADER_FLAG_CONSTANT;
        if (texFlags & (GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE))
            flags |= GR_SHADER_FLAG_DIFFUSE;
        if (texFlags & GR_TEXFLAG_NEW_PASS)
            flags |= GR_SHADER_FLAG_WIREFRAME;
        // One layer without the alpha test, or with an op unlike the first layer's, clears these
        // for the whole material.
        allAlphaTest = allAlphaTest && (texFlags & GR_TEXFLAG_ALPHA_TEST);
        allFirstOp = allFirstOp && layers.texOp[layer] == layers.texOp[0];
    }
    // Reading the first and last op relies on at least one layer, which IGrShaderCreateLayers
    // asserts.
    const u32 firstOp = layers.texOp[0];
    const u32 lastOp = layers.texOp[count - 1];
    if (firstOp != GR_TEXOP_LOAD) {
        flags |= GR_SHADER_FLAG_BLENDS;
        // Op 1 or 2 on the first or last layer, or an alpha test on all layers, keeps a blending
        // material out of the translucent group.
        if (!(firstOp == 1 || firstOp == 2 || lastOp == 1 || lastOp == 2 || allAlphaTest)) {
            flags |= GR_SHADER_FLAG_TRANSLUCENT;
            // Pure sums and pure products come out the same in any drawing order. Add on all
            // layers therefore needs no sorting, while add followed by modulate is marked order
            // dependent.
            if (!((firstOp == GR_TEXOP_ADD || firstOp == GR_TEXOP_MODULATE) && allFirstOp))
                flags |= GR_SHADER_FLAG_ORDER_DEPENDENT;
        }
    }
    shader->m_flags = flags;
}

void FinishPasses(CIGrShader *shader) {
    const auto &passes = shader->m_data->passes;
    u32 flags = shader->m_flags;
    u64 texArrayBits = 0;
    bool anyReplace = false, allAdd = true, allModulate = true;
    bool translucencyDone = false, translucent = false;
    u32 first = 0;
    for (u32 pass = 0; pass < passes.stageCount.Count(); ++pass) {
        // The stored count includes the terminator, so it is at least 1 and records[count - 1]
        // exists even for a pass without stages.
        const u32 count = passes.stageCount[pass];
        const DdiStageRecord *records = &passes.records[first];
        const DdiStageRecord &terminator = records[count - 1];
        for (u32 s = 0; s < count; ++s) {
            const DdiStageRecord &record = records[s];
            // Tested before the loop leaves at the terminator, because the terminator carries the
            // pass bits gathered from its stages.
            if (record.texFlags & GR_TEXFLAG_NEW_PASS)
                flags |= GR_SHADER_FLAG_WIREFRAME;
            if (s + 1 == count)
                break;
            if (record.texArray >= 0) {
                if ((u32)record.texArray + 1 > shader->m_texArrayRange)
                    shader->m_texArrayRange = (u32)record.texArray + 1;
                // Shifting a 64-bit value by 64 or more is undefined, so larger indices are left
                // out of the bits; the range check after the loop catches them.
                if (record.texArray < 64)
                    texArrayBits |= 1ull << record.texArray;
            }
            if ((record.texFlags & GR_TEXFLAG_TRANSFORM) && record.texTransform >= 0 &&
                (u32)record.texTransform + 1 > shader->m_texTransformRange)
                shader->m_texTransformRange = (u32)record.texTransform + 1;
            if (record.colorOp == (i32)GR_TEXOP_BUMP || record.alphaOp == (i32)GR_TEXOP_BUMP)
                flags |= GR_SHADER_FLAG_BUMP;
            if (record.texArray == -2 || record.texArray == -3)
                flags |= GR_SHADER_FLAG_GENERATED_NORMAL;
            if (record.args & GR_STAGEARG_CONSTANT_MASK)
                flags |= GR_SHADER_FLAG_CONSTANT;
            if (record.args & GR_STAGEARG_DIFFUSE_MASK)
                flags |= GR_SHADER_FLAG_DIFFUSE;
        }
        const u32 bufferOp = (u32)terminator.colorOp;
        anyReplace = anyReplace || bufferOp == GR_TEXOP_LOAD;
        allAdd = allAdd && bufferOp == GR_TEXOP_ADD;
        allModulate = allModulate && bufferOp == GR_TEXOP_MODULATE;
        // Passes count towards translucency up to the first one that replaces the frame. That pass
        // hides what was blended before it, so it sets the answer back to false and ends the
        // decision: add followed by load is not translucent.
        if (!translucencyDone) {
            if (bufferOp == GR_TEXOP_LOAD) {
                translucent = false;
                translucencyDone = true;
            } else if (!(bufferOp == 1 || bufferOp == 2 || bufferOp == 16 || bufferOp == 17 || bufferOp == 18)) {
                // An alpha test on the pass's last alpha stage keeps it opaque.
                bool alphaTest = false;
                // Starts at the stage before the terminator and walks back past stages that leave
                // alpha as it is. A pass with no stages finds no alpha test and counts as
                // translucent.
                for (u32 s = count - 1; s-- > 0;) {
                    if (records[s].alphaOp != (i32)GR_TEXOP_CURRENT) {
                        alphaTest = (records[s].texFlags & GR_TEXFLAG_ALPHA_TEST) != 0;
                        break;
                    }
                }
                if (!alphaTest)
                    translucent = true;
            }
        }
        first += count;
    }
    // Texture indices must fill 0..range-1 without gaps. Textures 0 and 1 give range 2 and bits 3,
    // which match; 0 and 2 give range 3, expecting 7 but finding 5, and the assertion fires. The
    // case for 64 and up avoids an undefined shift.
    const u64 expectedBits = shader->m_texArrayRange < 64 ? (1ull << shader->m_texArrayRange) - 1 : ~0ull;
    if (shader->m_texArrayRange > 32 || expectedBits != texArrayBits)
        AssertFail("(1u << m_texArrayRange) - 1 == texArrayBits", __FILE__, __LINE__);
    if (!anyReplace)
        flags |= GR_SHADER_FLAG_BLENDS;
    if (translucent) {
        flags |= GR_SHADER_FLAG_TRANSLUCENT;
        // Passes that all add or all modulate can be drawn in any order; a mix of the two cannot.
        if (!allAdd && !allModulate)
            flags |= GR_SHADER_FLAG_ORDER_DEPENDENT;
    }
    shader->m_flags = flags;
}

void FinishPrograms(CIGrShader *base, u32 callerFlags) {
    auto *shader = static_cast<CIGrShaderPrograms *>(base);
    u32 flags = callerFlags | (shader->m_flags & GR_SHADER_CALLER_MASK);
    if (!shader->m_records.Count())
        AssertFail("stageCount", __FILE__, __LINE__);
    bool translucent = false, orderDependent = false;
    bool firstTerminator = true;
    for (const DdiStageRecord &record : shader->m_records) {
        // Terminators are told apart by alphaOp, which is GR_TEXOPS there and GR_TEXOP_CURRENT on
        // the texture records, as IGrShaderCreatePrograms writes them.
        if (record.alphaOp == (i32)GR_TEXOPS) {
            const u32 frameBlend = (u32)record.colorOp;
            // The first pass alone decides translucency, since it is the one that meets what is
            // already in the frame. The order test below looks at the blends of all passes.
            if (firstTerminator && frameBlend > 2)
                translucent = true;
            firstTerminator = false;
            if (frameBlend != GR_TEXOP_ADD && frameBlend != GR_TEXOP_MODULATE)
                orderDependent = true;
            continue;
        }
        if (record.texArray >= 0 && record.texArray != GR_STAGE_UNUSED &&
            (u32)record.texArray + 1 > shader->m_texArrayRange)
            shader->m_texArrayRange = (u32)record.texArray + 1;
        if ((record.texFlags & GR_TEXFLAG_TRANSFORM) && record.texTransform >= 0 &&
            (u32)record.texTransform + 1 > shader->m_texTransformRange)
            shader->m_texTransformRange = (u32)record.texTransform + 1;
        // Program stages are stored with fixed ops, so bump mapping shows in the flag here, not in
        // colorOp or alphaOp as in FinishPasses.
        if (record.texFlags & GR_TEXFLAG_BUMP)
            flags |= GR_SHADER_FLAG_BUMP;
    }
    if (translucent) {
        flags |= GR_SHADER_FLAG_TRANSLUCENT;
        if (orderDependent)
            flags |= GR_SHADER_FLAG_ORDER_DEPENDENT;
    }
    shader->m_flags = flags;
}

// Copies one stored pass (passes and program shaders); `extra` is added to
// every entry of `counts` to give the pass's record count.
bool CopyPass(const CArrayExact<u32> &counts, u32 extra, const CArrayExact<DdiStageRecord> &records, u32 pass,
              u32 *stageCounts, DdiStageRecord *dest, bool *last) {
    if (pass >= counts.Count())
        return false;
    // Passes lie back to back, so a pass starts at the sum of the sizes before it. With counts 2,
    // 0, 1 and extra 1, pass 2 starts at 3 + 1 = 4 and has 2 records.
    u32 first = 0;
    for (u32 p = 0; p < pass; ++p)
        first += counts[p] + extra;
    const u32 count = counts[pass] + extra;
    // On entry stageCounts[pass] is the room in `dest`, on success the number of records written.
    // A failure leaves it, `dest` and `last` untouched.
    if (stageCounts[pass] < count)
        return false;
    memcpy(dest, &records[first], count * sizeof(DdiStageRecord));
    stageCounts[pass] = count;
    *last = pass + 1 == counts.Count();
    return true;
}

bool RegisterShaders() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->shaderGetPass = IGrShaderGetPass;
    callbacks->shaderIsBinary = IGrShaderIsBinary;
    return true;
}

// The initialiser is there for its side effect: it installs the callbacks during static
// initialisation, without a call from elsewhere.
const bool s_shadersRegistered = RegisterShaders();

} // namespace

// ---------------------------------------------------------------------------
// Data and classes

CIGrShaderData::CIGrShaderData(u32 type) : m_type(type) {
    if (type > GR_SHADER_DATA_LAYERS)
        ASSERT_NO_VALID_CASE(type);
}

CIGrShaderData::~CIGrShaderData() {
    switch (m_type) {
    case GR_SHADER_DATA_FILE:
    case GR_SHADER_DATA_PASSES:
    case GR_SHADER_DATA_LAYERS:
        break;
    default:
        ASSERT_NO_VALID_CASE(type);
    }
}

CIGrShader::~CIGrShader() {
    // Leaving the table first keeps lookups from reaching a dying shader. The release below pairs
    // with the IGrRefAdd in the layer and pass builders; program shaders are built without data,
    // hence the null test.
    m_hashLink.Unlink();
    if (m_data)
        IGrRefRelease(m_data);
    m_data = nullptr;
}

u32 CIGrShader::GetTextureMask(u32 level) {
    (void)level;
    // The base answer sets all bits for any level, so no texture is ruled out.
    return 0xFFFFFFFF;
}

bool CIGrShaderLayers::GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) {
    const auto &layers = m_data->normal;
    // A caller's layer list may obey every layer rule and still be one the
    // planner cannot place with these capacities: the default pass.
    if (!IGrStageCanPlanLayers(layers.texOp.Count(), layers.texOp.m_data, layers.texFlags.m_data, pass,
                               stageCounts)) {
        LogMsg(2, "Material layers cannot be planned: drawn with the default pass");
        return false;
    }
    // The plan is made anew on each call because it depends on the capacities in stageCounts; the
    // layer data itself is not changed.
    IGrStagePlanPass(layers.texOp.Count(), layers.texOp.m_data, layers.texFlags.m_data, pass, stageCounts, records,
                     last);
    const u32 count = stageCounts[pass];
    if (!count)
        return false;
    // Has to follow the planning, since it reads the ops, flags and layer numbers the planner
    // wrote, and may replace ops.
    IGrShaderFillArgs(records, count);
    for (u32 s = 0; s < count; ++s) {
        DdiStageRecord &record = records[s];
        // Stages without a layer, which take their colour from diffuse or a constant, must not
        // name a texture.
        if (record.texLayer < 0) {
            record.texArray = GR_STAGE_UNUSED;
            record.texTransform = -1;
            continue;
        }
        if (!((u32)record.texLayer < layers.texArray.Count()))
            AssertFail("curr->texLayer < m_data->normal.texArray.Count()", __FILE__, __LINE__);
        if (!((u32)record.texLayer < layers.texTransform.Count()))
            AssertFail("curr->texLayer < m_data->normal.texTransform.Count()", __FILE__, __LINE__);
        // The planner works with layer numbers; here they are turned into the material's texture
        // and transform indices.
        record.texArray = layers.texArray[(u32)record.texLayer];
        record.texTransform = layers.texTransform[(u32)record.texLayer];
    }
    return true;
}

bool CIGrShaderPasses::GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) {
    // Extra is 0 because IGrShaderCreatePasses already counted the terminator in stageCount.
    return CopyPass(m_data->passes.stageCount, 0, m_data->passes.records, pass, stageCounts, records, last);
}

CIGrShaderPrograms::~CIGrShaderPrograms() {
    // The builder took one reference per entry, so a program used by two passes is released twice
    // here. Vertex entries may be null, for passes without a vertex program.
    for (CIGrMaterialProgram *program : m_pixelPrograms)
        if (program)
            IGrRefRelease(program);
    for (CIGrMaterialProgram *program : m_vertexPrograms)
        if (program)
            IGrRefRelease(program);
}

bool CIGrShaderPrograms::GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) {
    // m_textureCount holds textures alone, so extra 1 adds each pass's terminator.
    return CopyPass(m_textureCount, 1, m_records, pass, stageCounts, records, last);
}

void IGrShaderFillArgs(DdiStageRecord *records, u32 count) {
    for (u32 s = 0; s < count; ++s) {
        DdiStageRecord &record = records[s];
        record.pixelProgram = -1;
        record.vertexProgram = -1;
        record.args = 0;
        // The terminator leaves with args 0 and its ops unchanged, as its colorOp is a frame blend
        // and not a stage op.
        if (s + 1 == count)
            break; // the terminator
        const u32 flags = record.texFlags;
        const bool first = s == 0;
        // A stage without a texture takes diffuse before constant when both bits are set. With
        // neither it has no input, so its op becomes one that passes the current colour on.
        if (record.texLayer < 0) {
            if (flags & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                record.args = GR_STAGEARG_COLOR1_DIFFUSE;
            else if (flags & GR_TEXFLAG_ARG_COLOR_CONSTANT)
                record.args = GR_STAGEARG_COLOR1_CONSTANT;
            else
                record.colorOp = (i32)GR_TEXOP_CURRENT;
        } else {
            record.args = GR_STAGEARG_COLOR1_TEXTURE;
            // The first stage has no earlier result to combine with, so its second argument must
            // be diffuse or constant. With neither flag the op becomes a plain load of the
            // texture. A textured first stage with the diffuse flag keeps its op and gets
            // COLOR1_TEXTURE | COLOR2_DIFFUSE.
            if (first) {
                if (flags & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                    record.args |= GR_STAGEARG_COLOR2_DIFFUSE;
                else if (flags & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_DXTL))
                    record.args |= GR_STAGEARG_COLOR2_CONSTANT;
                else
                    record.colorOp = (i32)GR_TEXOP_LOAD;
            }
        }
        // A stage that leaves alpha alone needs no alpha arguments.
        if (record.alphaOp == (i32)GR_TEXOP_CURRENT)
            continue;
        if (record.texLayer < 0) {
            if (flags & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                record.args |= GR_STAGEARG_ALPHA1_DIFFUSE;
            else if (flags & GR_TEXFLAG_ARG_ALPHA_CONSTANT)
                record.args |= GR_STAGEARG_ALPHA1_CONSTANT;
            else
                record.alphaOp = (i32)GR_TEXOP_CURRENT;
        } else {
            record.args |= GR_STAGEARG_ALPHA1_TEXTURE;
            // Same choice as for colour, except that GR_TEXFLAG_DXTL does not stand for a constant
            // here.
            if (first) {
                if (flags & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                    record.args |= GR_STAGEARG_ALPHA2_DIFFUSE;
                else if (flags & GR_TEXFLAG_ARG_ALPHA_CONSTANT)
                    record.args |= GR_STAGEARG_ALPHA2_CONSTANT;
                else
                    record.alphaOp = (i32)GR_TEXOP_LOAD;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Builders

CIGrShader *IGrShaderCreateLayers(u32 layerCount, const u32 *texOp, const u32 *texFlags, const i32 *texArray,
                                  const i32 *texTransform, u32 callerFlags) {
    if (!layerCount)
        AssertFail("layerCount", __FILE__, __LINE__);
    ASSERT(texOp);
    // Flags are optional, and the check runs on the caller's array before the loop below changes
    // the copy.
    if (texFlags)
        IGrStageCheckLayerFlags(layerCount, texFlags);
    auto *data = new CIGrShaderData(GR_SHADER_DATA_LAYERS);
    auto &layers = data->normal;
    CopyOrZero(layers.texOp, texOp, layerCount);
    CopyOrZero(layers.texFlags, texFlags, layerCount);
    CopyOrZero(layers.texArray, texArray, layerCount);
    CopyOrZero(layers.texTransform, texTransform, layerCount);
    // Brings the copy into one normal form before hashing, so inputs differing just in settings
    // that have no effect share a shader. A transform index without GR_TEXFLAG_TRANSFORM, for
    // example, becomes -1 whatever the caller passed.
    for (u32 layer = layerCount; layer-- > 0;) {
        ASSERT(layers.texOp[layer] < GR_TEXOPS);
        u32 &flags = layers.texFlags[layer];
        if (!IsAlphaTestOp(layers.texOp[layer]))
            flags &= ~GR_TEXFLAG_ALPHA_TEST;
        if (layers.texArray[layer] < 0)
            flags |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            flags &= ~GR_TEXFLAG_PROJECTED;
        if (!(flags & GR_TEXFLAG_TRANSFORM))
            layers.texTransform[layer] = -1;
    }
    auto *shader = new CIGrShaderLayers;
    // This reference belongs to the shader and is given back by its destructor.
    IGrRefAdd(data);
    shader->m_data = data;
    shader->m_flags = callerFlags & GR_SHADER_CALLER_MASK;

    u32 hash = HashWord(HASH_BYTES_START, shader->m_flags);
    for (u32 layer = layerCount; layer-- > 0;) {
        // One low byte per field is enough for a hash: texture indices 1 and 257 collide, and the
        // full comparison in Intern tells them apart.
        const u8 bytes[4] = {(u8)layers.texOp[layer], (u8)layers.texArray[layer], (u8)layers.texTransform[layer],
                             (u8)layers.texFlags[layer]};
        hash = HashBytes(bytes, 4, hash);
    }
    return Intern(
        s_layerShaders, shader, hash,
        [&](const CIGrShader *other) {
            const auto &o = other->m_data->normal;
            return (other->m_flags & GR_SHADER_CALLER_MASK) == shader->m_flags && ArraysEqual(o.texOp, layers.texOp) &&
                   ArraysEqual(o.texArray, layers.texArray) && ArraysEqual(o.texTransform, layers.texTransform) &&
                   ArraysEqual(o.texFlags, layers.texFlags);
        },
        FinishLayers);
}

CIGrShader *IGrShaderCreatePasses(u32 passCount, const u32 *bufferOp, const u32 *stageCount, u32 stageTotalCount,
                                  const i32 *texLayer, const u32 *texArgs, const u32 *texColorOp,
                                  const u32 *texAlphaOp, const u32 *texFlags, const i32 *texArray,
                                  const i32 *texTransform, u32 callerFlags) {
    ASSERT(passCount && bufferOp && stageCount && texLayer && texColorOp && texAlphaOp);
    u32 total = 0;
    for (u32 pass = 0; pass < passCount; ++pass)
        total += stageCount[pass];
    // The stage arrays are read with one running index over all passes, so the per-pass counts
    // must add up to the total given.
    ASSERT(total == stageTotalCount);

    auto *data = new CIGrShaderData(GR_SHADER_DATA_PASSES);
    auto &passes = data->passes;
    ArraySetCountExact(passes.stageCount, passCount);
    // One more record per pass for its terminator: passes of 2 and 1 stages need 3 + 2 = 5 records
    // and store the counts 3 and 2.
    ArraySetCountExact(passes.records, stageTotalCount + passCount);
    u32 stage = 0, out = 0;
    for (u32 pass = 0; pass < passCount; ++pass) {
        // Pass bits found on a stage spread to the later stages of the same pass and its
        // terminator, but not to earlier stages. Starting from 0 keeps them out of the next pass.
        u32 carry = 0;
        for (u32 s = 0; s < stageCount[pass]; ++s, ++stage) {
            if (!(texColorOp[stage] < GR_TEXOPS))
                AssertFail("texColorOp[stage] < GR_TEXOPS", __FILE__, __LINE__);
            if (!(texAlphaOp[stage] < GR_TEXOPS))
                AssertFail("texAlphaOp[stage] < GR_TEXOPS", __FILE__, __LINE__);
            DdiStageRecord &record = passes.records[out++];
            const u32 flags = (texFlags ? texFlags[stage] : 0) | carry;
            record.args = texArgs ? texArgs[stage] : 0;
            record.colorOp = (i32)texColorOp[stage];
            record.alphaOp = (i32)texAlphaOp[stage];
            record.texFlags = flags;
            record.texLayer = texLayer[stage];
            record.texArray = texArray ? texArray[stage] : 0;
            // Without the transform flag the index is dropped to -1, so an ignored value cannot
            // make two equal materials differ.
            record.texTransform = texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[stage] : -1;
            record.pixelProgram = -1;
            record.vertexProgram = -1;
            if (record.texArray < 0)
                record.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                record.texFlags &= ~GR_TEXFLAG_PROJECTED;
            // Records the bump op as a flag too, so it can be read without looking at the ops.
            if (texColorOp[stage] == GR_TEXOP_BUMP || texAlphaOp[stage] == GR_TEXOP_BUMP)
                record.texFlags |= GR_TEXFLAG_BUMP;
            carry |= flags & GR_TEXFLAG_PASS_BITS;
        }
        if (!(bufferOp[pass] < GR_TEXOPS))
            AssertFail("bufferOp[pass] < GR_TEXOPS", __FILE__, __LINE__);
        // GR_TEXOPS lies just past the ops the checks above accept, so no real stage can be
        // mistaken for the terminator. The stage ops and this blend come from separate inputs.
        passes.records[out++] = DdiStageRecord{(u32)GR_STAGE_UNUSED,
                                               (i32)StoredBufferOp(bufferOp[pass]),
                                               (i32)GR_TEXOPS,
                                               carry,
                                               -1,
                                               GR_STAGE_UNUSED,
                                               GR_STAGE_UNUSED,
                                               -1,
                                               -1};
        passes.stageCount[pass] = stageCount[pass] + 1;
    }
    auto *shader = new CIGrShaderPasses;
    IGrRefAdd(data);
    shader->m_data = data;
    shader->m_flags = callerFlags & GR_SHADER_CALLER_MASK;

    // Covers the records but not the caller flags, so materials differing in flags alone share a
    // hash and are separated by the comparison.
    const u32 hash = HashBytes(passes.records.m_data, passes.records.Bytes());
    return Intern(
        s_passShaders, shader, hash,
        [&](const CIGrShader *other) {
            const auto &o = other->m_data->passes;
            return (other->m_flags & GR_SHADER_CALLER_MASK) == shader->m_flags &&
                   ArraysEqual(o.stageCount, passes.stageCount) && ArraysEqual(o.records, passes.records);
        },
        FinishPasses);
}

CIGrShader *IGrShaderCreatePrograms(u32 passCount, CIGrMaterialProgram *const *pixelPrograms,
                                    CIGrMaterialProgram *const *vertexPrograms, const u32 *textureCount,
                                    const u32 *texFlags, const i32 *texArray, const i32 *texTransform,
                                    const u32 *frameBlend, u32 callerFlags) {
    ASSERT(passCount && pixelPrograms && textureCount && frameBlend);
    auto *shader = new CIGrShaderPrograms;
    shader->m_flags = (callerFlags & GR_SHADER_PROGRAM_CALLER_MASK) | GR_SHADER_FLAG_PROGRAMS;
    // Set from the array being given, even if its entries are null.
    if (vertexPrograms)
        shader->m_flags |= GR_SHADER_FLAG_VERTEX_PROGRAM;
    ArraySetCountExact(shader->m_pixelPrograms, passCount);
    ArraySetCountExact(shader->m_vertexPrograms, passCount);
    ArraySetCountExact(shader->m_textureCount, passCount);
    u32 total = 0;
    for (u32 pass = 0; pass < passCount; ++pass) {
        ASSERT(pixelPrograms[pass]);
        shader->m_pixelPrograms[pass] = pixelPrograms[pass];
        // References are taken per pass, also for a program that repeats, to match the destructor.
        // They also keep the programs alive while their pointers serve as part of the shader's
        // identity.
        IGrRefAdd(pixelPrograms[pass]);
        CIGrMaterialProgram *vertex = vertexPrograms ? vertexPrograms[pass] : nullptr;
        shader->m_vertexPrograms[pass] = vertex;
        if (vertex)
            IGrRefAdd(vertex);
        shader->m_textureCount[pass] = textureCount[pass];
        // The extra 1 is the terminator, which m_textureCount leaves out.
        total += textureCount[pass] + 1;
    }
    ArraySetCountExact(shader->m_records, total);
    u32 texture = 0, out = 0;
    for (u32 pass = 0; pass < passCount; ++pass) {
        for (u32 t = 0; t < textureCount[pass]; ++t, ++texture) {
            DdiStageRecord &record = shader->m_records[out++];
            record.args = GR_STAGEARG_COLOR1_TEXTURE | GR_STAGEARG_ALPHA1_TEXTURE;
            record.colorOp = (i32)GR_TEXOP_LOAD;
            record.alphaOp = (i32)GR_TEXOP_CURRENT;
            record.texFlags = texFlags ? texFlags[texture] : 0;
            // The number runs on across passes: with two textures in pass 0, the first texture of
            // pass 1 is 2.
            record.texLayer = (i32)texture;
            record.texArray = texArray ? texArray[texture] : 0;
            record.texTransform = texTransform ? texTransform[texture] : 0;
            record.pixelProgram = -1;
            record.vertexProgram = -1;
            if (record.texArray < 0)
                record.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
            if (!(record.texFlags & GR_TEXFLAG_TRANSFORM))
                record.texTransform = -1;
        }
        DdiStageRecord &terminator = shader->m_records[out++];
        // The terminator carries the pass's program ids, with -1 for no vertex program; the
        // texture records hold -1 for both.
        terminator = DdiStageRecord{(u32)GR_STAGE_UNUSED,
                                    (i32)frameBlend[pass],
                                    (i32)GR_TEXOPS,
                                    0,
                                    -1,
                                    GR_STAGE_UNUSED,
                                    GR_STAGE_UNUSED,
                                    shader->m_pixelPrograms[pass]->m_id,
                                    shader->m_vertexPrograms[pass] ? shader->m_vertexPrograms[pass]->m_id : -1};
        if (!(frameBlend[pass] < GR_TEXOPS))
            AssertFail("stage->colorOp < GR_TEXOPS", __FILE__, __LINE__);
    }

    // Taken before FinishPrograms rewrites m_flags, so both the hash and the comparison use the
    // flags as the builder set them.
    const u32 maskedFlags = shader->m_flags & GR_SHADER_CALLER_MASK;
    u32 hash = HashBytes(shader->m_records.m_data, shader->m_records.Bytes());
    hash = HashWord(hash, maskedFlags);
    hash = HashBytes(shader->m_textureCount.m_data, shader->m_textureCount.Bytes(), hash);
    // Programs are hashed and compared by pointer: two program objects with the same contents give
    // two shaders.
    hash = HashBytes(shader->m_pixelPrograms.m_data, shader->m_pixelPrograms.Bytes(), hash);
    hash = HashBytes(shader->m_vertexPrograms.m_data, shader->m_vertexPrograms.Bytes(), hash);
    for (const DdiStageRecord &record : shader->m_records) {
        hash = HashWord(hash, (u32)record.colorOp);
        hash = HashWord(hash, (u32)record.texArray);
        hash = HashWord(hash, record.texFlags);
        hash = HashWord(hash, (u32)record.texTransform);
    }
    return Intern(
        s_programShaders, shader, hash,
        [&](const CIGrShader *base) {
            auto *other = static_cast<const CIGrShaderPrograms *>(base);
            if ((other->m_flags & GR_SHADER_CALLER_MASK) != maskedFlags ||
                !ArraysEqual(other->m_textureCount, shader->m_textureCount) ||
                !ArraysEqual(other->m_pixelPrograms, shader->m_pixelPrograms) ||
                !ArraysEqual(other->m_vertexPrograms, shader->m_vertexPrograms) ||
                other->m_records.Count() != shader->m_records.Count())
                return false;
            // Comparing four fields is enough: args are fixed, texLayer is a running number,
            // alphaOp follows from the texture counts, and the program ids follow from the
            // pointers compared above.
            for (u32 i = 0; i < shader->m_records.Count(); ++i) {
                const DdiStageRecord &a = other->m_records[i], &b = shader->m_records[i];
                if (a.colorOp != b.colorOp || a.texArray != b.texArray || a.texFlags != b.texFlags ||
                    a.texTransform != b.texTransform)
                    return false;
            }
            return true;
        },
        [&](CIGrShader *created) { FinishPrograms(created, callerFlags); });
}

// ---------------------------------------------------------------------------
// Callbacks

bool IGrShaderGetPass(u32 shaderId, u32 pass, u32 *stageCounts, DdiStageRecord *records, u32 *flags, bool *last) {
    // The flags are handed out before the pass is tried, so the caller has them on failure too.
    auto *shader = static_cast<CIGrShader *>(IGrIdGet(DDI_ID_SHADER, shaderId));
    *flags = shader->m_flags;
    // Read before GetPass, which may overwrite this entry with a count; the fallback still has to
    // know how much room there was.
    const u32 capacity = stageCounts[pass];
    if (shader->GetPass(pass, stageCounts, records, last))
        return true;
    // The default pass, when the caller's buffer takes it.
    if (capacity < 2) {
        // The default pass is one stage and its terminator. With room for fewer than two records
        // nothing is written and the count says so.
        stageCounts[pass] = 0;
    } else {
        stageCounts[pass] = 2;
        records[0] = s_defaultPass[0];
        records[1] = s_defaultPass[1];
    }
    *last = true;
    // False tells the caller it got the default pass or nothing, and `last` is set so it does not
    // ask for further passes.
    return false;
}

bool IGrShaderIsBinary(u32 shaderId) {
    return static_cast<CIGrShader *>(IGrIdGet(DDI_ID_SHADER, shaderId))->IsBinary();
}
