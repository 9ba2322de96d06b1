// Materials and texture sets: creation, interning, sort orders, readiness and
// the queries of the draw path.
#include "engine/gr/grmaterial.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grshader.h"

namespace {

// Raised in the constructor and lowered in the destructor, so a duplicate that interning builds
// and then deletes leaves the count as it was.
u32 s_liveMaterials;
u32 s_liveTextureSets;

// Intern tables hold no references: objects leave them when destroyed.
CHashDecl<CIGrTextureSet, &CIGrTextureSet::m_hashLink> &TextureSets() {
    // A function-local static is built on the first call, so the table exists even when another
    // static initialiser creates a set early.
    static CHashDecl<CIGrTextureSet, &CIGrTextureSet::m_hashLink> table;
    return table;
}

// Materials of layers, passes and programs; materials of files and file data.
CHashDecl<CIGrMaterial, &CIGrMaterial::m_hashLink> &Materials(bool file) {
    static CHashDecl<CIGrMaterial, &CIGrMaterial::m_hashLink> tables[2];
    return tables[file ? 1 : 0];
}

// Combines the two pointers and the flags but leaves out the sort order. Materials that differ
// only in sort order therefore hash alike and are told apart by the comparison in
// IGrMaterialIntern. A change to any of the three fields makes the stored hash stale; see
// IGrMaterialRehash.
u32 MaterialHash(const CIGrMaterial *m) {
    return (u32)(uintptr_t)m->m_textureSet ^ m->m_materialFlags ^ (u32)(uintptr_t)m->m_shader;
}

// The sort order counts as 0 for file shaders: theirs comes from the file.
u32 InternSortOrder(const CIGrMaterial *m) {
    return m->m_shader->IsBinary() ? 0 : m->m_sortOrder;
}

HGrMaterial MakeHandle(CIGrMaterial *material) {
    ASSERT(PropIsInteractive());
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
}

// Sort order, stored flags and interning shared by the layer, pass and
// program forms; takes over the caller's shader reference.
CIGrMaterial *Finish(CIGrTextureSet *set, CIGrShader *shader, u32 materialFlags, u32 sortOrder) {
    // The choice needs the finished shader, because translucency is read from the shader's flags
    // and not from the material's.
    sortOrder = IGrMaterialChooseSortOrder(sortOrder, materialFlags, shader->m_flags);
    // Order bits matter only to order dependent shaders. Clearing them for the rest lets materials
    // that differ in nothing else intern to one object.
    if (!(shader->m_flags & GR_SHADER_FLAG_ORDER_DEPENDENT))
        materialFlags &= ~GR_MATERIAL_ORDER_BITS;
    return IGrMaterialIntern(new CIGrMaterial(set, shader, materialFlags, sortOrder), false);
}

// Gives null for a handle that does not resolve, and the callers treat that differently: the layer
// form asserts, the pass form leaves the stage without a texture, and the program form hands the
// null on to the texture set constructor, which asserts.
CIGrTextureRef *ResolveTexture(HGrTexture texture) {
    return static_cast<CIGrTextureRef *>(HandleFind(texture, GR_KEY_TEXTURE));
}

} // namespace

// ---------------------------------------------------------------------------
// Texture sets

CIGrTextureSet::CIGrTextureSet(u32 count, CIGrTextureRef *const *texture) : IGrIdObject(DDI_IDS) {
    ArraySetCount(m_texture, count);
    ArraySetCount(m_textureIds, count);
    // Each layer holds a reference on its texture, paired with the release in the destructor. Bit
    // i of m_collageTypes marks layer i as a cube texture: a cube at layer 2 sets 0x4.
    for (u32 layer = 0; layer < count; ++layer) {
        if (!texture[layer])
            AssertFail("m_texture[layer]", __FILE__, __LINE__);
        m_texture[layer] = texture[layer];
        IGrRefAdd(texture[layer]);
        m_textureIds[layer] = IGrTextureGetId(texture[layer]);
        // Sets of more than 32 textures record the types of the first 32.
        if (layer < 32 && IGrTextureGetType(texture[layer]) == DDI_TEXTURE_CUBE)
            m_collageTypes |= 1u << layer;
    }
    m_idGeneration = IGrTextureGetDataChangeCount();
    ++s_liveTextureSets;
}

CIGrTextureSet::~CIGrTextureSet() {
    // Leaves the intern table first, since the table holds no reference and a later lookup would
    // otherwise compare against a dead set.
    m_hashLink.Unlink();
    for (u32 layer = 0; layer < m_texture.Count(); ++layer)
        IGrRefRelease(m_texture[layer]);
    --s_liveTextureSets;
}

// Brings the cached ids up to date. One global change count covers all textures, so any change
// makes each set re-read all its ids once, and an unchanged count costs a single comparison. Code
// that reads m_textureIds has to call this first.
void CIGrTextureSet::RefreshIds() {
    u32 generation = IGrTextureGetDataChangeCount();
    if (generation == m_idGeneration)
        return;
    for (u32 layer = m_texture.Count(); layer-- > 0;)
        m_textureIds[layer] = IGrTextureGetId(m_texture[layer]);
    // Stores the count read before the loop. If it moves while the ids are being read, the next
    // call sees a difference and refreshes again.
    m_idGeneration = generation;
}

// Returns the one set for this exact sequence of textures; the same textures in another order make
// another set. No reference is added for the caller: the CIGrMaterial constructor takes the first
// one.
CIGrTextureSet *IGrTextureSetCreate(u32 count, CIGrTextureRef *const *texture) {
    CIGrTextureSet *set = new CIGrTextureSet(count, texture);
    u32 bytes = count * (u32)sizeof(CIGrTextureRef *);
    u32 hash = HashBytes(set->m_texture.m_data, bytes);
    auto &table = TextureSets();
    // Equal hashes are not enough, so the count and the texture pointers are compared too. Empty
    // sets skip the MemCmp and all share one object.
    CIGrTextureSet *existing = table.HashFind(hash, [&](const CIGrTextureSet *other) {
        return other->m_texture.Count() == count &&
               (!count || !MemCmp(other->m_texture.m_data, set->m_texture.m_data, bytes));
    });
    if (existing) {
        // Deleting the duplicate gives back the texture references its constructor took; the
        // existing set holds its own.
        delete set;
        return existing;
    }
    ASSERT(set->m_id == DDI_INVALID_ID);
    ASSERT(set->m_type == DDI_IDS);
    set->m_type = DDI_ID_TEXTURE_SET;
    // An id is allotted only once the set is known to be new, so discarded duplicates never take
    // up an entry in the id table.
    set->m_id = (i32)IdMgrAlloc(IdMgrTable(DDI_ID_TEXTURE_SET), set);
    table.HashAdd(set, hash);
    return set;
}

// The returned pointer leads into the set's own array: it lasts no longer than the set, and a
// later refresh rewrites the ids in place.
void IGrTextureSetGet(u32 id, u32 *count, const i32 **textureIds) {
    auto *set = static_cast<CIGrTextureSet *>(IGrIdGet(DDI_ID_TEXTURE_SET, id));
    set->RefreshIds();
    *count = set->m_texture.Count();
    *textureIds = set->m_textureIds.m_data;
}

u32 IGrTextureSetGetLiveCount() {
    return s_liveTextureSets;
}

// ---------------------------------------------------------------------------
// Materials

CIGrMaterial::CIGrMaterial(CIGrTextureSet *textureSet, CIGrShader *shader, u32 materialFlags, u32 sortOrder)
    : m_textureSet(textureSet), m_materialFlags(materialFlags), m_bound(shader->IsBinary() ? 0 : 1),
      m_shader(shader), m_sortOrder(sortOrder) {
    // Only the texture set gains a reference here. The shader arrives with one that the material
    // takes over, and the destructor releases both.
    IGrRefAdd(textureSet);
    ++s_liveMaterials;
}

CIGrMaterial::~CIGrMaterial() {
    // Must precede the releases: the comparison in IGrMaterialIntern reads through the shader
    // pointer of the entries it meets.
    m_hashLink.Unlink();
    IGrRefRelease(m_textureSet);
    IGrRefRelease(m_shader);
    --s_liveMaterials;
}

// Takes ownership of the material and returns the object to use instead, which may be an older
// equal one. The argument may be deleted, so callers must go on with the result only. No reference
// is added for them.
CIGrMaterial *IGrMaterialIntern(CIGrMaterial *material, bool file) {
    auto &table = Materials(file);
    u32 hash = MaterialHash(material);
    CIGrMaterial *existing = table.HashFind(hash, [&](const CIGrMaterial *other) {
        return other->m_textureSet == material->m_textureSet && other->m_shader == material->m_shader &&
               other->m_materialFlags == material->m_materialFlags &&
               InternSortOrder(other) == InternSortOrder(material);
    });
    if (existing) {
        // The destructor also gives up the duplicate's shader and texture set references, so the
        // caller has nothing to clean up.
        delete material;
        return existing;
    }
    table.HashAdd(material, hash);
    return material;
}

// Call this after changing the texture set, flags or shader of a file material, since the hash is
// computed from the current values. It always inserts into the file table and does not look for an
// equal entry there.
void IGrMaterialRehash(CIGrMaterial *material) {
    material->m_hashLink.Unlink();
    Materials(true).HashAdd(material, MaterialHash(material));
}

u32 IGrMaterialShaderFlags(u32 f, u32 sortOrder) {
    u32 flags;
    // Exactly one cull mode is chosen. Disabled culling wins over stencil decrement, which culls
    // the opposite winding to the default.
    if (f & GR_MATERIAL_DISABLE_CULLING)
        flags = GR_SHADER_FLAG_CULL_NONE;
    else if (f & GR_MATERIAL_STENCIL_DECREMENT)
        flags = GR_SHADER_FLAG_CULL_CW;
    else
        flags = GR_SHADER_FLAG_CULL_CCW;
    static const u32 direct[][2] = {
        {0x1, 0x2},        {0x8, GR_SHADER_FLAG_NO_COLOR_WRITES}, {0x10, GR_SHADER_FLAG_ALPHA_WRITES},
        {0x40, GR_SHADER_FLAG_NO_DEPTH_WRITES}, {0x20, GR_SHADER_FLAG_NO_DEPTH_TEST},
        {0x1000000, 0x80000}, {0x800000, 0x20000}, {0x400, 0x800}, {0x8000, 0x8000}, {0x8400, 0x20000000},
    };
    // An entry applies when any bit of its mask is set. The last mask, 0x8400, has two bits, so
    // 0x400 alone yields both 0x800 and 0x20000000, and 0x8000 alone yields 0x8000 and 0x20000000.
    for (const auto &entry : direct) {
        if (f & entry[0])
            flags |= entry[1];
    }
    // These modes exclude each other: the first match in the order increment, decrement, test,
    // 0x10000 decides and the rest are ignored.
    if (f & GR_MATERIAL_STENCIL_INCREMENT)
        flags |= GR_SHADER_FLAG_STENCIL_INCREMENT;
    else if (f & GR_MATERIAL_STENCIL_DECREMENT)
        flags |= GR_SHADER_FLAG_STENCIL_DECREMENT;
    else if (f & GR_MATERIAL_STENCIL_TEST)
        flags |= GR_SHADER_FLAG_STENCIL_TEST;
    else if (f & 0x10000)
        flags |= 0x10000;
    // Sees the sort order the caller asked for: the creation functions call this before Finish
    // settles the final one.
    if (sortOrder == 1)
        flags |= GR_SHADER_FLAG_SORT_1;
    return flags;
}

// Translates flag bits one by one and drops those not in the map. For example, 0x21 becomes 0x2 |
// 0x80 = 0x82.
u32 IGrMaterialFileShaderFlags(u32 f) {
    static const u32 map[][2] = {{0x80, 0x10}, {0x1, 0x2}, {0x20, 0x80}, {0x40, 0x100}, {0x4000, 0x1000}};
    u32 flags = 0;
    for (const auto &entry : map) {
        if (f & entry[0])
            flags |= entry[1];
    }
    return flags;
}

// Turns a requested sort order into one that suits the shader. The default is resolved from the
// flags; an explicit order that does not fit is logged and replaced, not treated as fatal.
u32 IGrMaterialChooseSortOrder(u32 sortOrder, u32 materialFlags, u32 shaderFlags) {
    if (sortOrder >= GR_SORTS)
        AssertFail("sortOrder < GR_SORTS", __FILE__, __LINE__);
    const bool translucent = (shaderFlags & GR_SHADER_FLAG_TRANSLUCENT) != 0;
    if (sortOrder == GR_SORT_DEFAULT) {
        // Stencil flags are checked before translucency, so a translucent stencil material with
        // the default order still gets a stencil order.
        if (materialFlags & GR_MATERIAL_STENCIL_INCREMENT)
            return GR_SORT_STENCIL_INCREMENT;
        if (materialFlags & GR_MATERIAL_STENCIL_DECREMENT)
            return GR_SORT_STENCIL_DECREMENT;
        if (materialFlags & GR_MATERIAL_STENCIL_TEST)
            return GR_SORT_STENCIL_TEST;
        return translucent ? GR_SORT_TRANSLUCENT : GR_SORT_OPAQUE;
    }
    if (translucent) {
        // Orders 0 to 3 are for opaque materials only. A translucent material asking for 2 is
        // logged and moved to GR_SORT_TRANSLUCENT, while higher orders pass unchanged.
        if (sortOrder <= 3) {
            LogMsg(2, "Sort order %u not valid for translucent material", sortOrder);
            return GR_SORT_TRANSLUCENT;
        }
        return sortOrder;
    }
    if (sortOrder <= 3 || (sortOrder >= GR_SORT_STENCIL_INCREMENT && sortOrder <= GR_SORT_STENCIL_TEST))
        return sortOrder;
    LogMsg(2, "Sort order %u not valid for opaque material", sortOrder);
    return GR_SORT_OPAQUE;
}

// ---------------------------------------------------------------------------
// Creation

HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture *texture, const u32 *texOp, const u32 *texFlags,
                             const i32 *texArray, const i32 *texTransform, u32 materialFlags, u32 sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // Covers all layers, including those that a load layer above them will discard.
    for (u32 layer = 0; layer < layerCount; ++layer) {
        if (texOp[layer] >= GR_TEXOP_FIRST_EFFECT)
            AssertFail("texOp[layer] < GR_TEXOP_FIRST_EFFECT", __FILE__, __LINE__);
    }
    // A load layer replaces everything below it.
    u32 first = 0;
    // Searches from the top for the last load layer. With four layers and a load at layer 2, first
    // becomes 2 and count 2, so layers 0 and 1 are dropped and their texture handles are never
    // resolved. Layer 0 needs no test, as first is already 0. The start value relies on layerCount
    // being at least 1.
    for (u32 layer = layerCount - 1; layer > 0; --layer) {
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    u32 count = layerCount - first;
    CArray<CIGrTextureRef *> texturePtr;
    ArraySetCount(texturePtr, count);
    for (u32 layer = 0; layer < count; ++layer) {
        texturePtr[layer] = ResolveTexture(texture[first + layer]);
        if (!texturePtr[layer])
            AssertFail("texturePtr[layer]", __FILE__, __LINE__);
    }
    // The optional arrays are shifted only when present, so that null still reaches the shader
    // code as null.
    CIGrMaterial *material =
        IGrMaterialCreate(count, texturePtr.m_data, texOp + first, texFlags ? texFlags + first : nullptr,
                          texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr,
                          materialFlags, sortOrder);
    HGrMaterial handle = MakeHandle(material);
    // Drops the reference IGrMaterialCreate added for its caller. It waits until the handle exists
    // so that the count cannot reach zero in between.
    IGrRefRelease(material);
    return handle;
}

// Unlike Finish, returns the material with a reference that the caller must release, even when
// interning found an existing one.
CIGrMaterial *IGrMaterialCreate(u32 layerCount, CIGrTextureRef *const *texture, const u32 *texOp,
                                const u32 *texFlags, const i32 *texArray, const i32 *texTransform,
                                u32 materialFlags, u32 sortOrder) {
    CIGrTextureSet *set = IGrTextureSetCreate(layerCount, texture);
    CIGrShader *shader = IGrShaderCreateLayers(layerCount, texOp, texFlags, texArray, texTransform,
                                               IGrMaterialShaderFlags(materialFlags, sortOrder));
    CIGrMaterial *material = Finish(set, shader, materialFlags, sortOrder);
    IGrRefAdd(material);
    return material;
}

HGrMaterial GrMaterialCreateFromPasses(u32 passCount, const u32 *bufferOp, const u32 *stageCount,
                                       u32 stageTotalCount, const u32 *texArgs, const HGrTexture *texture,
                                       const u32 *texColorOp, const u32 *texAlphaOp, const u32 *texFlags,
                                       const i32 *texArray, const i32 *texTransform, u32 materialFlags,
                                       u32 sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(texArgs);
    // The set holds the textures that resolve, in stage order.
    CArray<CIGrTextureRef *> texturePtr;
    CArray<i32> texLayer;
    ArraySetCount(texLayer, stageTotalCount);
    for (u32 stage = 0; stage < stageTotalCount; ++stage) {
        CIGrTextureRef *ref = ResolveTexture(texture[stage]);
        // The index is taken before the texture is added, so it is the slot the texture is about
        // to fill. Textures A, unresolved, B give the layers 0, -1, 1 and a set of A and B.
        texLayer[stage] = ref ? (i32)texturePtr.Count() : -1;
        if (ref)
            ArrayAdd(texturePtr, ref);
    }
    CIGrTextureSet *set = IGrTextureSetCreate(texturePtr.Count(), texturePtr.m_data);
    CIGrShader *shader = IGrShaderCreatePasses(passCount, bufferOp, stageCount, stageTotalCount, texLayer.m_data,
                                               texArgs, texColorOp, texAlphaOp, texFlags, texArray, texTransform,
                                               IGrMaterialShaderFlags(materialFlags, sortOrder));
    return MakeHandle(Finish(set, shader, materialFlags, sortOrder));
}

HGrMaterial GrMaterialCreateFromProgram(u32 passCount, const HGrMaterialProgram *pixelProgram,
                                        const HGrMaterialProgram *vertexProgram, const u32 *textureCount,
                                        const HGrTexture *texture, const u32 *texFlags, const i32 *texArray,
                                        const i32 *texTransform, const u32 *frameBlend, u32 materialFlags,
                                        u32 sortOrder) {
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(texture);
    ASSERT(frameBlend);
    CArray<CIGrMaterialProgram *> pixelPtr, vertexPtr;
    ArraySetCount(pixelPtr, passCount);
    ArraySetCount(vertexPtr, passCount);
    u32 total = 0;
    for (u32 pass = 0; pass < passCount; ++pass) {
        // Every pass needs its pixel program; a vertex program that does not
        // resolve counts as none.
        pixelPtr[pass] = static_cast<CIGrMaterialProgram *>(HandleFind(pixelProgram[pass], GR_KEY_MATERIAL_PROGRAM));
        if (!pixelPtr[pass])
            AssertFail("pixelProgramPtr[pass]", __FILE__, __LINE__);
        vertexPtr[pass] = vertexProgram ? static_cast<CIGrMaterialProgram *>(
                                              HandleFind(vertexProgram[pass], GR_KEY_MATERIAL_PROGRAM))
                                        : nullptr;
        // The textures of all passes lie back to back in one array: counts of 2 and 1 use
        // texture[0] to texture[2].
        total += textureCount[pass];
    }
    CArray<CIGrTextureRef *> texturePtr;
    ArraySetCount(texturePtr, total);
    for (u32 i = 0; i < total; ++i)
        texturePtr[i] = ResolveTexture(texture[i]);
    CIGrTextureSet *set = IGrTextureSetCreate(total, texturePtr.m_data);
    // Without vertex programs the shader code gets null, not an array of nulls.
    CIGrShader *shader = IGrShaderCreatePrograms(passCount, pixelPtr.m_data, vertexProgram ? vertexPtr.m_data : nullptr,
                                                 textureCount, texFlags, texArray, texTransform, frameBlend,
                                                 IGrMaterialShaderFlags(materialFlags, sortOrder));
    return MakeHandle(Finish(set, shader, materialFlags, sortOrder));
}

void GrMaterialRelease(HGrMaterial material) {
    HandleRelease(material);
}

// ---------------------------------------------------------------------------
// Queries

CIGrMaterial *IGrMaterialFromHandle(HGrMaterial material) {
    auto *ptr = static_cast<CIGrMaterial *>(HandleFind(material, GR_KEY_MATERIAL));
    ASSERT(ptr);
    return ptr;
}

// A file material binds when first asked, and again once the archive file
// it was drawn without has arrived.
static void BindIfNeeded(CIGrMaterial *material) {
    // Materials not made from a file start out bound and never reach the second arm. An unbound
    // one binds only if its shader is binary.
    if (material->m_bound ? material->m_fileWait && IGrMaterialFileArrived(material)
                          : material->m_shader->IsBinary())
        IGrMaterialBind(material);
}

void IGrMaterialGetDrawInfo(CIGrMaterial *material, GrMaterialDrawInfo *info) {
    // Must come before the reads below, so that they see the shader, textures and sort order as
    // they stand after binding.
    BindIfNeeded(material);
    ASSERT(material->m_sortOrder != GR_SORT_DEFAULT);
    ASSERT(material->m_shader);
    info->shaderId = material->m_shader->m_id;
    info->shaderFlags = material->m_shader->m_flags;
    info->textureSetId = material->m_textureSet->m_id;
    info->materialFlags = material->m_materialFlags;
    info->sortOrder = material->m_sortOrder;
}

u32 IGrMaterialGetTexArrayRange(CIGrMaterial *material) {
    BindIfNeeded(material);
    return material->m_shader->m_texArrayRange;
}

u32 IGrMaterialGetTexTransformRange(CIGrMaterial *material) {
    BindIfNeeded(material);
    return material->m_shader->m_texTransformRange;
}

bool IGrMaterialIsValid(CIGrMaterial *material) {
    BindIfNeeded(material);
    return material->m_valid != 0;
}

// Does not perform the first bind, unlike the other queries. An unbound file material that waits
// for textures therefore stays not ready until a query such as IGrMaterialGetDrawInfo binds it; a
// valid one without the wait flag is ready at once.
bool IGrMaterialIsReady(CIGrMaterial *material) {
    if (material->m_fileWait && IGrMaterialFileArrived(material))
        IGrMaterialBind(material);
    if (!material->m_valid)
        return false;
    if (!(material->m_materialFlags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    if (!material->m_bound)
        return false;
    CIGrTextureSet *set = material->m_textureSet;
    // The result is kept on the set, so materials sharing it profit too, and its textures are not
    // polled again once all were ready. An empty set is ready straight away.
    if (set->m_allLoaded)
        return true;
    for (u32 layer = 0; layer < set->m_texture.Count(); ++layer) {
        if (!IGrTextureIsReady(set->m_texture[layer]))
            return false;
    }
    set->m_allLoaded = 1;
    return true;
}

bool GrMaterialIsReady(HGrMaterial material) {
    return IGrMaterialIsReady(IGrMaterialFromHandle(material));
}

void IGrMaterialMarkTextures(CIGrMaterial *material, u32 deviceId, u32 level, i32 depth) {
    CIGrTextureSet *set = material->m_textureSet;
    // The ids are read directly from the set here, not through IGrTextureSetGet, so they need
    // their own refresh.
    set->RefreshIds();
    u32 mask = material->m_shader->GetTextureMask(level);
    IGrDeviceMarkPreload(deviceId, set->m_texture.Count(), set->m_textureIds.m_data, mask, depth);
}

u32 IGrMaterialGetLiveCount() {
    return s_liveMaterials;
}

namespace {

// The back end reads texture sets through callback 0.
struct GrMaterialRegistration {
    // The object exists only for its constructor, which installs the callback during static
    // initialisation.
    GrMaterialRegistration() { IGrCallbacksEdit()->textureSetGet = IGrTextureSetGet; }
} s_registration VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace
