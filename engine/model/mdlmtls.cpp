// Material sets of model geometries: finding or building the set an
// instance asks for, the layered materials of the standard records, the
// textures they need, the purge of sets no one has used for a while, and
// the instance operations that change materials (blit textures, material
// parameters, effect constants).
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/os/win32/ospath.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"

namespace {


// Shared colour textures, in the order of s_sharedColors.
enum : u32 {
    TEX_BLACK_CLEAR,
    TEX_MISSING,
    TEX_WHITE,
    TEX_RED,
    TEX_GREEN,
    TEX_RED_CLEAR,
    TEX_GREEN_CLEAR,
    TEX_BLUE_CLEAR,
    TEX_GREY_DARK,
    TEX_GREY_LIGHT,
    TEX_GREEN_DARK,
    TEX_SHADOW,
    // Sizes both s_sharedColors and s_sharedTex. A name added above without a colour at the same
    // place in the table still compiles: the colours after it belong to the wrong names and the
    // last entry becomes 0.
    SHARED_TEXTURES,
};
// Colours are written alpha, red, green, blue from the high byte down, so 0x60FF0000 is red with
// alpha 0x60. ModelMtlSharedTexture searches this table by value, so the entries have to stay
// distinct: of two equal colours only the first would be found.
constexpr u32 s_sharedColors[SHARED_TEXTURES] = {0x00000000, 0xFF300000, 0xFFFFFFFF, 0xFFFF0000,
                                                 0xFF00FF00, 0x60FF0000, 0x6000FF00, 0x600000FF,
                                                 0xFFA0A0A0, 0xFFC8C8C8, 0xFF003000, 0x99000000};

// The values come from the public MODEL_SHARED_MTL names, so ModelMtlShared can use its argument
// directly as an index. SHARED_MATERIALS is one more than MTL_FLAT; MTL_FLAT therefore has to keep
// the highest value, or the array is too small for the others.
enum : u32 {
    MTL_RED = MODEL_SHARED_MTL_RED,
    MTL_GREEN = MODEL_SHARED_MTL_GREEN,
    MTL_WHITE = MODEL_SHARED_MTL_WHITE,
    MTL_WHITE_NO_LIGHT = MODEL_SHARED_MTL_WHITE_NO_LIGHT,
    MTL_FALLBACK = MODEL_SHARED_MTL_FALLBACK,
    MTL_RED_CLEAR = MODEL_SHARED_MTL_RED_CLEAR,
    MTL_GREEN_CLEAR = MODEL_SHARED_MTL_GREEN_CLEAR,
    MTL_BLUE_CLEAR = MODEL_SHARED_MTL_BLUE_CLEAR,
    MTL_FLAT = MODEL_SHARED_MTL_FLAT,
    SHARED_MATERIALS,
};

// 1 while the shared textures, materials and glow program exist. Functions that need them test it
// and call ModelMtlsInitShared on first use; ModelMtlsShutdown sets it back to 0, so a later use
// makes them again.
u32 s_texInitialized = 0;
// These arrays own one reference to each object until ModelMtlsShutdown. Whoever stores one of
// them somewhere that is released later has to take a duplicate, as ModelMtlFallback does.
HGrTexture s_sharedTex[SHARED_TEXTURES];
HGrMaterial s_sharedMtl[SHARED_MATERIALS];
HGrMaterialProgram s_glowProgram = nullptr;

// Sets whose reference count fell to 0, still linked to their geometry so that ModelMtlsBuild can
// find them again. Release appends, so the head is the set released longest ago.
CListDecl<CModelMtls, &CModelMtls::m_unusedLink> s_unusedMtls;
// Sum of the elapsed times given to ModelMtlsPurge. It does not advance by itself, so unused sets
// age only through those calls.
i32 s_mtlClock = 0;
// A count, not a flag: ModelSuppressEffects raises and lowers it, and effects stay suppressed
// while it is not zero.
i32 s_suppressEffects = 0;
// Decides how materials are made: 0 adds 0x4000 to materials made from files, another value makes
// ModelMtlCreate rewrite layer flags and add 0x2000. It is not part of a set's identity, hence the
// purge in ModelSetEffectsLevel.
u32 s_effectsLevel = 0;

// Makes a material of one layer; the addresses of the by-value parameters serve as arrays of one
// entry. It goes through ModelMtlCreate, so the effects level in force at that moment acts on the
// shared materials too. The texture must already be in s_sharedTex.
HGrMaterial SharedMaterial(u32 texture, u32 op, u32 layerFlags, u32 materialFlags) {
    HGrMaterial made = ModelMtlCreate(1, &s_sharedTex[texture], &op, &layerFlags, nullptr, nullptr, materialFlags, 0);
    if (!made)
        AssertFail("material", __FILE__, __LINE__);
    return made;
}

// Destroys a set that no instance holds. Each filled slot owns one reference to its material,
// which is given back here. The set leaves both its geometry's list and the unused list before the
// delete, or either list would keep a link into freed memory.
void FreeSet(CModelMtls *mtls) {
    if (mtls->m_refCount)
        AssertFail("!refCount", __FILE__, __LINE__);
    for (HGrMaterial material : mtls->m_mtls)
        if (material)
            HandleRelease(material);
    mtls->m_geomLink.Unlink();
    mtls->m_unusedLink.Unlink();
    delete mtls;
}

// Key flags of a model flag word.
u32 KeyFlags(u32 modelFlags) {
    // The result is part of a set's identity (see Matches), so instances that differ in one of
    // these bits do not share materials. With no suppression, model flags 0xC0 give
    // GR_MATERIAL_WAIT_FOR_TEXTURES | 0x1100. Model flag 0x20 or suppressed effects leave out the
    // waiting, so a set made under suppression is not matched later by a model that should wait.
    u32 flags = 0;
    if (!(modelFlags & 0x20) && !s_suppressEffects)
        flags |= GR_MATERIAL_WAIT_FOR_TEXTURES;
    if (modelFlags & 0x40)
        flags |= 0x1000;
    if (modelFlags & 0x80)
        flags |= 0x100;
    if (modelFlags & 0x100)
        flags |= 0x800;
    return flags;
}

// Geometries from loose files and from the data archive look up their effects in separate tables,
// 1 and 0.
const ModelEffectsTable *TableOf(const CModelGeom *geom) {
    return IModelEffectsTable((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE) ? 1 : 0);
}

// Fills a set of one of the ordinary keys (0 meaning no effect).
void FillSet(CModelGeom *geom, CModelMtls *set, const HGrTexture *blitTexs, u32 texTransformBase) {
    const u32 key = set->m_key;
    // Running index into the texture arrays, advanced by each record's texture count: records of
    // 2, 1 and 3 textures start at layers 0, 2 and 3. The records must therefore be visited in
    // stored order and none may be skipped.
    u32 layer = 0;
    for (u32 i = 0; i < geom->m_mtlCount; ++i) {
        const ModelMaterial &record = geom->m_mtls[i];
        if (key == MODEL_MTL_KEY_TRANSLUCENT)
            set->m_mtls[i] = ModelMtlBuildTranslucent(geom, layer, &record, blitTexs, texTransformBase,
                                                      set->m_keyFlags, &set->m_resultFlags);
        else if (key == MODEL_MTL_KEY_DARK)
            set->m_mtls[i] = ModelMtlBuildEffect2(geom, layer, blitTexs, &record, set->m_keyFlags);
        else
            set->m_mtls[i] = ModelMtlBuildLayered(geom, &record, layer, key, blitTexs, texTransformBase,
                                                  set->m_keyFlags, &set->m_resultFlags);
        // An empty range: standard materials contribute no constant indices. Only the binary
        // materials below append to m_constIndices.
        set->m_animStart[i] = set->m_animEnd[i] = set->m_constIndices.m_count;
        layer += record.textureCount;
    }
    if (key == MODEL_MTL_KEY_TRANSLUCENT)
        set->m_resultFlags |= MODEL_MTLS_RESULT_TRANSLUCENT;
    const ModelEffectsTable *effects = set->m_effects;
    // Looks up the effect record only for a real effect key. The flag reaches the model's flag
    // word through ModelMtlsBuild, where ModelSetMaterialParamSlot tests it to decide whether
    // parameter 0 recolours the submodels.
    if (key && key != MODEL_MTL_KEY_TRANSLUCENT && key != MODEL_MTL_KEY_DARK)
        if (const ModelEffectRecord *effect = ModelEffectFind(effects, key))
            if (effect->flags & QMET_EFFECT_OWN_TRANSLUCENCY)
                set->m_resultFlags |= MODEL_MTLS_RESULT_OWN_TRANSLUCENCY;
    u32 binaryLayer = 0, transform = 0;
    for (u32 j = 0; j < geom->m_binaryMtlCount; ++j) {
        // Binary materials follow the standard ones in every per-material array of the set. With 3
        // standard materials, binary material 0 has index 3, and a submodel's material number
        // counts the same way.
        const u32 at = geom->m_mtlCount + j;
        const void *entry = nullptr;
        set->m_mtls[at] = ModelMtlBuildBinary(geom, j, binaryLayer, blitTexs, transform, set->m_keyFlags, key,
                                              effects, &entry);
        set->m_effectEntries[at] = entry;
        ModelBinaryMaterial binary;
        IModelBinaryMaterial(geom, j, &binary);
        set->m_animStart[at] = set->m_constIndices.m_count;
        // Gathers which of the geometry's binary constants this material animates. With an effect
        // entry only its animated constants count; without one the material's whole range does,
        // except in the translucent set. The dark set gets none, so its range stays empty.
        if (key != MODEL_MTL_KEY_DARK) {
            if (entry) {
                const ModelEffectEntry *e = (const ModelEffectEntry *)entry;
                for (u32 c = 0; c < e->constCount; ++c) {
                    const ModelEffectConst &constant = effects->m_consts[e->firstConst + c];
                    if (constant.type != QMET_CONST_ANIMATED)
                        continue;
                    // The entry's value index is relative to the material's first constant: value
                    // index 2 with firstConst 5 names constant 7. The sum is formed in 64 bits so
                    // that it cannot wrap round to a small valid-looking index; a result past the
                    // geometry's constants becomes 0.
                    const u64 index = (u64)constant.valueIndex + binary.firstConst;
                    ArrayAdd(set->m_constIndices, index < geom->m_binaryConstCount ? (u32)index : 0u);
                }
            } else if (key != MODEL_MTL_KEY_TRANSLUCENT) {
                for (u32 c = binary.firstConst; c < binary.endConst; ++c)
                    ArrayAdd(set->m_constIndices, c);
            }
        }
        set->m_animEnd[at] = set->m_constIndices.m_count;
        // Advances by the record's full layer count, even when ModelMtlBuildBinary used fewer
        // because of its layer limit. Otherwise every later material would read the layers of its
        // predecessor.
        binaryLayer += binary.layerCount;
        transform += binary.transformCount;
    }
}

// The diagnostic sets: every material the flat one, or for the mip display
// the materials with the recoloured textures of the diagnostic display.
void FillDiagnosticSet(CModelGeom *geom, CModelMtls *set) {
    if (set->m_key == MODEL_MTL_KEY_MIPS) {
        ModelMtlFillMipSet(geom, set);
        return;
    }
    // Each slot takes its own reference to the one flat material, because FreeSet releases every
    // slot separately.
    for (HGrMaterial &material : set->m_mtls)
        material = (HGrMaterial)HandleDuplicate(s_sharedMtl[MTL_FLAT]);
}

// Tells whether an existing set can serve a request. Blit textures are compared by handle, so two
// instances that have put different textures into a slot get separate sets, even if the textures
// look alike.
bool Matches(const CModelMtls *set, u32 key, const HGrTexture *blitTexs, u32 keyFlags) {
    if (set->m_key != key || set->m_keyFlags != keyFlags)
        return false;
    for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (set->m_blitTexs[i] != blitTexs[i])
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared objects

void ModelMtlsInitShared() {
    if (s_texInitialized)
        AssertFail("!s_texInitialized", __FILE__, __LINE__);
    s_texInitialized = 1;
    // Textures come before materials, since SharedMaterial reads s_sharedTex.
    for (u32 i = 0; i < SHARED_TEXTURES; ++i)
        s_sharedTex[i] = GrBuildColorTexture(s_sharedColors[i]);
    s_sharedMtl[MTL_RED] = SharedMaterial(TEX_RED, 0, 0, 0x80);
    s_sharedMtl[MTL_GREEN] = SharedMaterial(TEX_GREEN, 0, 0, 0x80);
    s_sharedMtl[MTL_WHITE] = SharedMaterial(TEX_WHITE, 0, 0, 0x80);
    s_sharedMtl[MTL_WHITE_NO_LIGHT] = SharedMaterial(TEX_WHITE, 0, 0x400000, 0x80);
    // The layer flags 0x400062 contain both bits of 0x22, so at a nonzero effects level
    // ModelMtlCreate turns them into 0x400064. The 0x1A of MTL_FLAT has only bit 0x2 of the two
    // and passes unchanged.
    s_sharedMtl[MTL_FALLBACK] = SharedMaterial(TEX_WHITE, 0, 0x400062, 0x80);
    s_sharedMtl[MTL_RED_CLEAR] = SharedMaterial(TEX_RED_CLEAR, 7, 0, 0x80);
    s_sharedMtl[MTL_GREEN_CLEAR] = SharedMaterial(TEX_GREEN_CLEAR, 7, 0, 0x80);
    s_sharedMtl[MTL_BLUE_CLEAR] = SharedMaterial(TEX_BLUE_CLEAR, 7, 0, 0x80);
    s_sharedMtl[MTL_FLAT] = SharedMaterial(TEX_WHITE, 7, 0x1A, 0);
    // The 12 passed to GrMaterialProgramCreate is the number of names here; the two have to change
    // together.
    static const char *const s_glowConstants[] = {"grConstColor", "mdlGlowExtrude", "grCamera", "mdlGlowAnim",
                                                  "mdlGlowColor", "grZhot",        "grViewProjT0", "grViewProjT1",
                                                  "grViewProjT2", "grViewProjT3",  "grOne",    "grHalf"};
    u32 bytes = 0;
    const u8 *code = ModelMtlGlowCode(&bytes);
    s_glowProgram = GrMaterialProgramCreate(0, bytes, code, 12, s_glowConstants);
}

// Undoes ModelMtlsInitShared and frees the unused sets. The effect tables and those sets go even
// if the shared objects were never made, which is why the test for that comes after them. Sets
// still held by an instance are not touched, so instances should release theirs first.
void ModelMtlsShutdown() {
    for (u32 i = 0; i < MODEL_EFFECT_TABLES; ++i)
        ModelEffectsRelease(IModelEffectsTable(i));
    ModelMtlsPurgeAll();
    if (!s_texInitialized)
        return;
    for (HGrMaterial &material : s_sharedMtl) {
        HandleRelease(material);
        material = nullptr;
    }
    for (HGrTexture &texture : s_sharedTex) {
        HandleRelease(texture);
        texture = nullptr;
    }
    if (s_glowProgram)
        HandleRelease(s_glowProgram);
    s_glowProgram = nullptr;
    s_texInitialized = 0;
}

// Returns a new reference, which the caller owns. The builders put it into a set's slot in place
// of a material they could not make, and FreeSet releases it there like any other.
HGrMaterial ModelMtlFallback() {
    if (!s_texInitialized)
        ModelMtlsInitShared();
    return (HGrMaterial)HandleDuplicate(s_sharedMtl[MTL_FALLBACK]);
}

// Returns the shared handle itself without a new reference: the caller must not release it, and
// has to duplicate it to keep it beyond ModelMtlsShutdown.
HGrMaterial ModelMtlShared(u32 which) {
    if (!s_texInitialized)
        ModelMtlsInitShared();
    if (!(which < SHARED_MATERIALS))
        AssertFail("No valid case for switch variable 'which'", __FILE__, __LINE__);
    return s_sharedMtl[which];
}

// Finds a shared texture by its exact colour value; a colour that is not in s_sharedColors
// asserts. The handle is borrowed, as with ModelMtlShared.
HGrTexture ModelMtlSharedTexture(u32 color) {
    if (!s_texInitialized)
        ModelMtlsInitShared();
    for (u32 i = 0; i < SHARED_TEXTURES; ++i)
        if (s_sharedColors[i] == color)
            return s_sharedTex[i];
    AssertFail("No valid case for switch variable 'color'", __FILE__, __LINE__);
    return nullptr;
}

// Unlike the functions above, this does not make the shared objects on demand: it returns null
// until something else has called ModelMtlsInitShared, and again after shutdown.
HGrMaterialProgram ModelMtlGlowProgram() {
    return s_glowProgram;
}

// ---------------------------------------------------------------------------
// Sets

void ModelMtlsBuild(CModelGeom *geom, u32 key, const HGrTexture *blitTexs, u32 texTransformBase,
                    CModelMtls **field, u32 *flags) {
    if (!s_texInitialized)
        ModelMtlsInitShared();
    if (!blitTexs)
        AssertFail("blitTexs", __FILE__, __LINE__);
    const u32 keyFlags = KeyFlags(*flags);
    CModelMtls *set = nullptr;
    // Sets in use and unused ones are both on this list, so a set released shortly before is taken
    // up again without building its materials anew.
    for (CModelMtls *at = geom->m_lMtls.Head(); at; at = geom->m_lMtls.Next(at))
        if (Matches(at, key, blitTexs, keyFlags)) {
            set = at;
            break;
        }
    if (set) {
        // A set with count 0 lies on the unused list. It has to leave it before it is used again,
        // or ModelMtlsPurge would reach it and FreeSet would assert on its count.
        if (!set->m_refCount)
            set->m_unusedLink.Unlink();
        ++set->m_refCount;
    } else {
        set = new CModelMtls;
        set->m_key = key;
        for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            set->m_blitTexs[i] = blitTexs[i];
        set->m_keyFlags = keyFlags;
        set->m_effects = TableOf(geom);
        const u32 count = geom->m_mtlCount + geom->m_binaryMtlCount;
        ArraySetCountExact(set->m_mtls, count);
        ArraySetCountExact(set->m_animStart, count);
        ArraySetCountExact(set->m_animEnd, count);
        ArraySetCountExact(set->m_effectEntries, count);
        // Not every fill writes all four arrays. The flat diagnostic set writes materials only,
        // and FillSet gives standard materials no effect entry; the null left here is what makes
        // ModelApplyMtlConstants skip them.
        for (u32 i = 0; i < count; ++i) {
            set->m_mtls[i] = nullptr;
            set->m_animStart[i] = set->m_animEnd[i] = 0;
            set->m_effectEntries[i] = nullptr;
        }
        if (key == MODEL_MTL_KEY_FLAT || key == MODEL_MTL_KEY_MIPS)
            FillDiagnosticSet(geom, set);
        else
            FillSet(geom, set, blitTexs, texTransformBase);
        geom->m_lMtls.ListAddTail(set);
    }
    // The new set already holds its reference when the old one is released, so asking again for
    // the same set takes its count from 1 to 2 and back to 1, never through the unused list. The
    // old result flags are cleared before the new ones are set, so a flag that both sets have
    // survives.
    if (CModelMtls *old = *field) {
        *flags &= ~old->m_resultFlags;
        ModelMtlsRelease(geom, old);
    }
    *field = set;
    *flags |= set->m_resultFlags;
}

// Gives back one reference; geom must be the geometry the set was built for. The set moves to the
// end of the geometry's list even if others still hold it. At count 0 it is not destroyed but
// stamped with the clock and queued, and its materials live on until a purge or the end of the
// geometry.
void ModelMtlsRelease(CModelGeom *geom, CModelMtls *mtls) {
    if (!mtls->m_refCount)
        AssertFail("mtl->refCount", __FILE__, __LINE__);
    if (!mtls->m_geomLink.IsLinked())
        AssertFail("m_lMtls.IsLinked(mtl)", __FILE__, __LINE__);
    --mtls->m_refCount;
    geom->m_lMtls.ListUnlink(mtls);
    geom->m_lMtls.ListAddTail(mtls);
    if (!mtls->m_refCount) {
        mtls->m_releaseTime = s_mtlClock;
        s_unusedMtls.ListAddTail(mtls);
    }
}

// Advances the clock and frees the sets that have been unused for at least MODEL_MTL_CLOCK_PURGE.
// The sum is formed in 64 bits to see an overflow before it happens: a clock of 0x7FFFFFF0 plus
// 0x20 exceeds 0x7FFFFFFF, so the clock restarts at 0. The old stamps would mean nothing against
// the new clock, so no unused set is kept.
void ModelMtlsPurge(i32 elapsed) {
    CallTraceNote("ModelMtlsPurge");
    const i64 sum = (i64)s_mtlClock + elapsed;
    if (sum < 0 || sum > 0x7FFFFFFF) {
        // The clock wrapped: it starts again and every unused set goes.
        s_mtlClock = 0;
        ModelMtlsPurgeAll();
        return;
    }
    s_mtlClock = (i32)sum;
    // The list is in order of release, so the first set that is too young ends the search; those
    // behind it were released no earlier.
    while (CModelMtls *oldest = s_unusedMtls.Head()) {
        if ((i64)s_mtlClock - oldest->m_releaseTime < MODEL_MTL_CLOCK_PURGE)
            break;
        FreeSet(oldest);
    }
}

// Frees unused sets only. A set that an instance holds is not on this list and stays valid.
void ModelMtlsPurgeAll() {
    while (CModelMtls *set = s_unusedMtls.Head())
        FreeSet(set);
}

// Frees every set of the geometry, used or not. FreeSet asserts on a set that is still held, so
// all instances must have released theirs before. The loop ends because FreeSet takes the head off
// this list.
void ModelMtlsFreeGeometry(CModelGeom *geom) {
    while (CModelMtls *set = geom->m_lMtls.Head())
        FreeSet(set);
}

// ---------------------------------------------------------------------------
// Textures and materials

HGrTexture ModelMtlLayerTexture(u32 pathWord, u32 slotWord, const HGrTexture *baseTexs, u32 pathCount,
                                const HGrTexture *blitTexs) {
    // Bits 0-6 give the texture name and bit 7 marks a cube texture: path word 0x83 is name 3 as a
    // cube. The handle returned is borrowed in every case, whether shared, blit or base texture.
    const u32 index = pathWord & 0x7F;
    if (index >= pathCount)
        return ModelMtlSharedTexture(0xFF300000);
    const u32 slot = slotWord & 0x1F;
    // The instance's texture for the slot takes precedence over the one the file names. Without
    // one the base texture is used, which ModelMtlLoadTextures must have loaded before any
    // material is built.
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot])
        return blitTexs[slot];
    if (!baseTexs[index])
        AssertFail("baseTexs[texPathIndex]", __FILE__, __LINE__);
    return baseTexs[index];
}

HGrTexture ModelTexCreateFromPath(const char16_t *modelFile, const char16_t *path, u32 cube, u32 textureFlags) {
    char16_t resolved[MODEL_FILE_NAME_CHARS];
    if (!ModelResolveName(modelFile, path, resolved, MODEL_FILE_NAME_CHARS)) {
        // A name the model may not open shows the missing texture.
        return (HGrTexture)HandleDuplicate(ModelMtlSharedTexture(0xFF300000));
    }
    // Only a path is lowercased. A name that yields an archive file id is left as it is, since
    // changing its characters could change the id.
    if (!ExtractArchiveFileId(resolved))
        StrToLower(resolved, MODEL_FILE_NAME_CHARS);
    if (cube)
        return (HGrTexture)GrTextureCubeCreateFromFile(resolved, textureFlags);
    return GrTextureCreateFromFile(resolved, textureFlags);
}

HGrMaterial ModelMtlCreateFromFile(const char16_t *modelFile, const char16_t *materialFile, u32 textureCount,
                                   const HGrTexture *textures, u32 transformCount, const u32 *transforms,
                                   u32 materialFlags) {
    char16_t resolved[MODEL_FILE_NAME_CHARS];
    // Null stands for a refused name as well as for a file that could not be made into a material;
    // ModelMtlBuildBinary answers both with the fallback.
    if (!ModelResolveName(modelFile, materialFile, resolved, MODEL_FILE_NAME_CHARS))
        return nullptr;
    if (!ExtractArchiveFileId(resolved))
        StrToLower(resolved, MODEL_FILE_NAME_CHARS);
    if (!s_effectsLevel)
        materialFlags |= 0x4000;
    return GrMaterialCreateFromFile(resolved, textureCount, textures, transformCount, transforms, materialFlags);
}

HGrMaterial ModelMtlCreate(u32 layerCount, const HGrTexture *textures, const u32 *ops, const u32 *layerFlags,
                           const i32 *sources, const i32 *transforms, u32 materialFlags, u32 sortOrder) {
    // The caller's flags are constant, so changes go into this copy, which has room for one layer
    // above the limit. At a nonzero effects level a layer with both bits of 0x22 loses 0x2 and
    // gains 0x4: 0x62 becomes 0x64. Without layer flags, or with too many layers, everything
    // passes unchanged and 0x2000 is not added.
    u32 adjusted[MDLEXP_MAX_MTL_SHADERS + 1];
    if (s_effectsLevel && layerFlags && layerCount <= MDLEXP_MAX_MTL_SHADERS + 1) {
        for (u32 i = 0; i < layerCount; ++i) {
            adjusted[i] = layerFlags[i];
            if ((adjusted[i] & 0x22) == 0x22)
                adjusted[i] = (adjusted[i] & ~0x2u) | 0x4;
        }
        layerFlags = adjusted;
        materialFlags |= 0x2000;
    }
    return GrMaterialCreate(layerCount, textures, ops, layerFlags, sources, transforms, materialFlags, sortOrder);
}

// Loads what the geometry's materials need and nothing twice, so each instance can call it. Base
// textures and blit targets are kept in the geometry and shared by its instances; blitTexs is the
// calling instance's own array, whose empty slots are filled. It has to run before ModelMtlsBuild,
// which looks the textures up.
void ModelMtlLoadTextures(CModelGeom *geom, u32 reserve, HGrTexture *blitTexs, u32 modelFlags) {
    if (!s_texInitialized)
        ModelMtlsInitShared();
    const u32 paths = geom->m_textureNames.names.m_count;
    if (geom->m_baseTexs.m_count != paths) {
        ArraySetCountExact(geom->m_baseTexs, paths);
        for (HGrTexture &texture : geom->m_baseTexs)
            texture = nullptr;
    }
    auto load = [&](u32 pathWord, u32 slotWord, bool noMips) {
        // A name index out of range loads nothing here; ModelMtlLayerTexture later shows the
        // missing texture for that layer.
        const u32 index = pathWord & 0x7F;
        if (index >= paths)
            return;
        const u32 cube = (pathWord >> 7) & 1;
        const u32 slot = slotWord & 0x1F;
        // The layer shows a blit slot. A texture the instance already has there is kept; otherwise
        // the geometry's target is loaded once and shared into the slot. The creation flags are
        // those of the first load, whatever later instances ask for. With model flag 0x1 no target
        // is loaded, and the slot is filled only if an earlier instance has made one.
        if (slot < MODEL_NUM_TEX_BLITIDS) {
            if (blitTexs[slot])
                return;
            u32 flags = cube ? 0 : (u32)GR_TEXTURE_ENABLE_MODIFICATION;
            if (reserve)
                flags |= GR_TEXTURE_AVOID_DXT1;
            if (noMips)
                flags |= GR_TEXTURE_NO_MIPMAPS;
            if (!geom->m_blitTargets[slot] && !(modelFlags & 0x1))
                geom->m_blitTargets[slot] =
                    ModelTexCreateFromPath(geom->m_fileName, geom->m_textureNames.names[index], cube, flags);
            // The optional second texture is the name after the layer's own in the list: a layer
            // with name 4 takes name 5. The last name has no successor and so no second texture.
            if ((slotWord & 0x20) && !geom->m_blitSeconds[slot] && index + 1 < paths)
                geom->m_blitSeconds[slot] =
                    ModelTexCreateFromPath(geom->m_fileName, geom->m_textureNames.names[index + 1], 0, 0);
            if (geom->m_blitTargets[slot])
                blitTexs[slot] = GrTextureShare(geom->m_blitTargets[slot]);
            return;
        }
        // Materials that name the same texture share one entry, so the first layer to load it
        // decides about mipmaps and cube for all of them.
        if (!geom->m_baseTexs[index])
            geom->m_baseTexs[index] = ModelTexCreateFromPath(geom->m_fileName, geom->m_textureNames.names[index],
                                                             cube, noMips ? (u32)GR_TEXTURE_NO_MIPMAPS : 0u);
    };
    for (const ModelMaterial &record : geom->m_mtls) {
        if (record.textureCount >= MDLEXP_MAX_MTL_SHADERS)
            AssertFail("layerCount < MDLEXP_MAX_MTL_SHADERS", __FILE__, __LINE__);
        const bool noMips = (record.flags2 & 0x8) != 0;
        for (u32 t = record.firstTexture; t < record.firstTexture + record.textureCount; ++t)
            load(geom->m_texArrays[MODEL_TEX_FILE][t], geom->m_texArrays[MODEL_TEX_ADDRESS][t], noMips);
    }
    for (u32 j = 0; j < geom->m_binaryMtlCount; ++j) {
        ModelBinaryMaterial binary;
        IModelBinaryMaterial(geom, j, &binary);
        for (u32 l = 0; l < binary.layerCount; ++l) {
            u32 pathWord, slotWord;
            IModelBinaryLayer(geom, binary.firstLayer + l, &pathWord, &slotWord);
            load(pathWord, slotWord, false);
        }
    }
}

void ModelMtlGatherLayers(const CModelGeom *geom, const ModelMaterial *record, u32 firstLayer,
                          const HGrTexture *blitTexs, ModelMtlLayerArrays *l) {
    // Fewer layers than the maximum, not as many, is the rule here as in ModelMtlLoadTextures, so
    // at least one place stays below MDLEXP_MAX_MTL_SHADERS.
    if (record->textureCount >= MDLEXP_MAX_MTL_SHADERS)
        AssertFail("layerCount < MDLEXP_MAX_MTL_SHADERS", __FILE__, __LINE__);
    l->count = record->textureCount;
    const u32 paths = geom->m_textureNames.names.m_count;
    for (u32 i = 0; i < l->count; ++i) {
        const u32 t = firstLayer + i;
        l->textures[i] = ModelMtlLayerTexture(geom->m_texArrays[MODEL_TEX_FILE][t],
                                              geom->m_texArrays[MODEL_TEX_ADDRESS][t], geom->m_baseTexs.m_data,
                                              paths, blitTexs);
        l->ops[i] = geom->m_texArrays[MODEL_TEX_OPERATION][t];
        l->flags[i] = geom->m_texArrays[MODEL_TEX_FLAGS][t];
        l->sources[i] = (i32)geom->m_texArrays[MODEL_TEX_ARRAY][t];
        l->transforms[i] = (i32)geom->m_texArrays[MODEL_TEX_TRANSFORM][t];
    }
    if (!l->count) {
        // A record without layers draws in plain white.
        l->count = 1;
        l->textures[0] = ModelMtlSharedTexture(0xFFFFFFFF);
        l->ops[0] = l->flags[0] = 0;
        l->sources[0] = l->transforms[0] = 0;
    }
}

HGrMaterial ModelMtlBuildLayered(CModelGeom *geom, const ModelMaterial *record, u32 firstLayer, u32 key,
                                 const HGrTexture *blitTexs, u32 texTransformBase, u32 keyFlags,
                                 u32 *resultFlags) {
    ModelMtlLayerArrays l;
    ModelMtlGatherLayers(geom, record, firstLayer, blitTexs, &l);
    const ModelEffectRecord *effect = nullptr;
    // Effect layers are added only for a nonzero key, and not to a translucent record or one whose
    // first layer has operation 3; those keep their ordinary look inside an effect set. An effect
    // missing from the table gives the fallback material, not the plain one.
    if (key && record->blend != GR_SORT_TRANSLUCENT && !(l.count && l.ops[0] == 3)) {
        if (!ModelMtlAddEffectLayers(TableOf(geom), key, &l.count, l.textures, l.ops, l.flags, l.sources,
                                     l.transforms, texTransformBase, resultFlags, &effect)) {
            LogMsg(1, "no effect found for 0x%x", key);
            return ModelMtlFallback();
        }
    }
    const u32 flags = record->flags | keyFlags;
    const ModelMtlLayers layers = l.View();
    // Kinds 1 and 2 first try a shader material; when that yields null they go on to the plain
    // layered material below, which kind 0 uses at once.
    switch (record->pixelShader) {
    case 0:
        break;
    case 1:
    case 2:
        if (HGrMaterial made = ModelMtlCreateShader(layers, flags, record->blend, effect ? effect->flags : 0,
                                                    effect != nullptr, 0))
            return made;
        break;
    default:
        AssertFail("No valid case for switch variable 'mtlData->pixelShaderId'", __FILE__, __LINE__);
    }
    HGrMaterial made =
        ModelMtlCreate(l.count, l.textures, l.ops, l.flags, l.sources, l.transforms, flags, record->blend);
    if (!made) {
        // A record the renderer cannot make (no layers left) still draws.
        LogMsg(2, "Model: material of %u layers refused", l.count);
        return ModelMtlFallback();
    }
    return made;
}

HGrMaterial ModelMtlBuildBinary(CModelGeom *geom, u32 index, u32 firstLayer, const HGrTexture *blitTexs,
                                u32 firstTransform, u32 keyFlags, u32 key, const ModelEffectsTable *effects,
                                const void **entry) {
    *entry = nullptr;
    ModelBinaryMaterial binary;
    IModelBinaryMaterial(geom, index, &binary);
    char16_t printable[MODEL_FILE_NAME_CHARS];
    if (binary.nameIndex >= geom->m_binaryNames.names.m_count) {
        ModelPrintableName(geom->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: binary material %u names no file", printable, index);
        return ModelMtlFallback();
    }
    const char16_t *name = geom->m_binaryNames.names[binary.nameIndex];
    const u32 paths = geom->m_textureNames.names.m_count;
    HGrTexture layers[MDLEXP_MAX_MTL_SHADERS];
    // Limits the layers to the array. The effect branch checks its texture indices against this
    // limited count, not against the stored one.
    const u32 layerCount = binary.layerCount < MDLEXP_MAX_MTL_SHADERS ? binary.layerCount : MDLEXP_MAX_MTL_SHADERS;
    for (u32 l = 0; l < layerCount; ++l) {
        u32 pathWord, slotWord;
        IModelBinaryLayer(geom, firstLayer + l, &pathWord, &slotWord);
        layers[l] = ModelMtlLayerTexture(pathWord, slotWord, geom->m_baseTexs.m_data, paths, blitTexs);
    }
    u32 transforms[256];
    const u32 transformCount = binary.transformCount;
    // A transform whose slot is not bound, because the index lies past the bound slots, uses slot
    // 0.
    for (u32 t = 0; t < transformCount; ++t)
        transforms[t] = firstTransform + t < geom->m_binaryTransformSlots.m_count
                            ? geom->m_binaryTransformSlots[firstTransform + t]
                            : 0;
    const u32 flags = binary.flags | keyFlags;
    HGrMaterial made = nullptr;
    // With an effect key and a loaded table, the material file is replaced by the one the effect
    // gives for this model and file name. The entry lists its textures: each is either the
    // effect's own or one of the layers gathered above. No entry, too many textures or a layer the
    // material lacks leads to the fallback, with *entry still null.
    if (key && effects && effects->m_loaded) {
        char16_t replacement[MODEL_FILE_NAME_CHARS];
        const ModelEffectEntry *found =
            ModelEffectFindEntry(effects, key, geom->m_fileName, name, replacement, MODEL_FILE_NAME_CHARS);
        if (!found)
            return ModelMtlFallback();
        HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
        if (found->texCount > MDLEXP_MAX_MTL_SHADERS)
            return ModelMtlFallback();
        for (u32 i = 0; i < found->texCount; ++i) {
            const ModelEffectTex &tex = effects->m_entryTexs[found->firstTex + i];
            if (tex.kind == QMET_ENTRY_TEX_FILE) {
                textures[i] = effects->m_textures[tex.index];
            } else if (tex.index < layerCount) {
                textures[i] = layers[tex.index];
            } else {
                // The entry names a layer the material does not have.
                LogMsg(1, "binary material effect 0x%x names layer %u of %u", key, tex.index, layerCount);
                return ModelMtlFallback();
            }
        }
        *entry = found;
        // The replacement name is used as found and not resolved against the model's folder, so
        // this calls the renderer directly and repeats the 0x4000 rule of ModelMtlCreateFromFile.
        made = GrMaterialCreateFromFile(replacement, found->texCount, textures, transformCount, transforms,
                                        s_effectsLevel ? flags : flags | 0x4000);
    } else {
        made = ModelMtlCreateFromFile(geom->m_fileName, name, layerCount, layers, transformCount, transforms, flags);
    }
    // The entry is withdrawn along with the failed material. Otherwise FillSet would gather its
    // constants and ModelApplyMtlConstants would set them on the fallback.
    if (!made) {
        ModelPrintableName(geom->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: binary material %u could not be made", printable, index);
        *entry = nullptr;
        return ModelMtlFallback();
    }
    return made;
}

// ---------------------------------------------------------------------------
// Instances

u32 ModelEffectKey(const CModel *model) {
    // Takes the first four bytes of the effect ids as one number. An instance whose ids are all
    // zero gets key 0, which FillSet treats as no effect.
    u32 key;
    memcpy(&key, model->m_effectIds, 4);
    return key;
}

u32 ModelTexTransformBase(const CModel *model) {
    // The headers are held as raw bytes, so the count is divided by the header size: 60 bytes of
    // 20-byte headers give 3. Transforms added by an effect are numbered from here, after the
    // model's own.
    return model->m_skel->m_texAnimHeaders.m_count / MDL_TEX_ANIM_HEADER_BYTES;
}

void ModelMtlsBuildInstance(CModel *model) {
    CModelGeom *geom = model->m_geom;
    const u32 base = ModelTexTransformBase(model);
    // Textures come first, as the builds below look them up and compare sets by the blit textures
    // filled in here.
    ModelMtlLoadTextures(geom, model->m_flags & 0x80, model->m_blitTextures, model->m_flags);
    ModelMtlsBuild(geom, ModelEffectKey(model), model->m_blitTextures, base, &model->m_iOpaqueMtls,
                   &model->m_flags);
    // The translucent set works on a copy of the flags: its key flags match the model's, but its
    // result flags do not enter the model's word, which describes the opaque set alone.
    u32 copy = model->m_flags;
    ModelMtlsBuild(geom, MODEL_MTL_KEY_TRANSLUCENT, model->m_blitTextures, base, &model->m_iTranslucentMtls, &copy);
}

void ModelMtlsReleaseInstance(CModel *model) {
    if (model->m_iOpaqueMtls) {
        // Only the opaque set's result flags were ever put into the model's word, so only they are
        // taken out. Both pointers become null, which makes a second call do nothing.
        model->m_flags &= ~model->m_iOpaqueMtls->m_resultFlags;
        ModelMtlsRelease(model->m_geom, model->m_iOpaqueMtls);
        model->m_iOpaqueMtls = nullptr;
    }
    if (model->m_iTranslucentMtls) {
        ModelMtlsRelease(model->m_geom, model->m_iTranslucentMtls);
        model->m_iTranslucentMtls = nullptr;
    }
}

void ModelSetTextureSlot(CModel *model, u32 slot, HGrTexture texture) {
    if (!(slot < MODEL_NUM_TEX_BLITIDS))
        AssertFail("blitTexId<MODEL_NUM_TEX_BLITIDS", __FILE__, __LINE__);
    // Read before the release below, which sets m_iOpaqueMtls to null.
    const bool built = model->m_iOpaqueMtls != nullptr;
    ModelMtlsReleaseInstance(model);
    HGrTexture &held = model->m_blitTextures[slot];
    if (held)
        HandleRelease(held);
    // A null texture empties the slot. For a built instance ModelMtlLoadTextures then fills it
    // again from the geometry's own target, so null means a return to the model's texture.
    held = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    if (!built)
        return; // an unbuilt instance has no materials to make
    CModelGeom *geom = model->m_geom;
    const u32 base = ModelTexTransformBase(model);
    ModelMtlLoadTextures(geom, model->m_flags & 0x80, model->m_blitTextures, model->m_flags);
    ModelMtlsBuild(geom, ModelEffectKey(model), model->m_blitTextures, base, &model->m_iOpaqueMtls,
                   &model->m_flags);
    u32 none = 0;
    ModelMtlsBuild(geom, MODEL_MTL_KEY_TRANSLUCENT, model->m_blitTextures, base, &model->m_iTranslucentMtls, &none);
    IModelBindMaterials(model);
}

void ModelApplyMtlConstants(CModel *model, CModelMtls *mtls) {
    if (!(mtls && model->m_iOpaqueMtls))
        AssertFail("iMtls&&m_iOpaqueMtls", __FILE__, __LINE__);
    if (!model->m_grModel)
        return;
    const ModelEffectsTable *effects = mtls->m_effects;
    u32 submodel = 0;
    auto apply = [&](u32 mtlIndex) {
        // Counts every component, also those skipped below, because it is the submodel number in
        // the render model. If component 0 has no effect entry and component 1 has one, the
        // constants go to submodel 1.
        const u32 number = submodel++;
        if (mtlIndex >= mtls->m_effectEntries.m_count || !mtls->m_effectEntries[mtlIndex])
            return;
        const ModelEffectEntry *entry = (const ModelEffectEntry *)mtls->m_effectEntries[mtlIndex];
        for (u32 c = 0; c < entry->constCount; ++c) {
            const ModelEffectConst &constant = effects->m_consts[entry->firstConst + c];
            // Fixed values only. Animated constants were gathered in m_constIndices by FillSet.
            if (constant.type != QMET_CONST_VALUE)
                continue;
            const u32 id = GrMaterialConstantGet(ModelEffectConstName(effects, constant.nameIndex));
            GrModelSetSubmodelConstant(model->m_grModel, number, id, ModelEffectValue(effects, constant.valueIndex));
        }
    };
    for (u32 mtlIndex : model->m_componentMtls)
        apply(mtlIndex);
}

void ModelApplySubmodelColor(CModel *model) {
    if (!model->m_grModel)
        return;
    const float *p = model->m_materialParams[0];
    // Each component is scaled from 0..1 to a byte and truncated: 0.5 gives 127 and 1.0 gives 255.
    // Alpha is fixed at 0xFF. The mask keeps the low byte only, so 1.5 does not stay at full
    // brightness: 382 becomes 126.
    const u32 color = 0xFF000000u | ((u32)(i32)(p[0] * 255.0f) & 0xFF) << 16 |
                      ((u32)(i32)(p[1] * 255.0f) & 0xFF) << 8 | ((u32)(i32)(p[2] * 255.0f) & 0xFF);
    const CModelGeom *geom = model->m_geom;
    for (u32 i = 0; i < geom->m_geoCount; ++i)
        GrModelSetSubmodelColor(model->m_grModel, i, color);
    // Cloths come after the geosets and clouds in the render model's numbering, and the clouds are
    // not coloured. With 4 geosets and 2 clouds the first cloth is submodel 6.
    const u32 cloths = model->m_iCloths.m_count;
    for (u32 j = 0; j < cloths; ++j)
        GrModelSetSubmodelColor(model->m_grModel, geom->m_geoCount + geom->m_cloudCount + j, color);
}

void ModelSetMaterialParamSlot(CModel *model, u32 param, const float *value) {
    if (!(param < MODEL_MATERIAL_PARAMS))
        AssertFail("No valid case for switch variable 'param'", __FILE__, __LINE__);
    // The value is stored even if the model is not built yet; only the immediate effect below
    // depends on that.
    for (u32 i = 0; i < 4; ++i)
        model->m_materialParams[param][i] = value[i];
    if (!(model->m_flags & MODEL_FLAG_BUILT))
        return;
    // Parameter 0 acts at once, and only if the opaque set's effect brings its own translucency.
    // The submodel colour is merely marked as changed here.
    if (param == 0 && (model->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY))
        ModelApplySubmodelColor(model);
    else if (param == MODEL_PARAM_SUBMODEL_COLOR)
        model->m_flags |= MODEL_FLAG_COLOR_DIRTY;
}

u32 ModelValidateMaterials(CModel *model) {
    // Returns 1 when nothing has to be waited for, which includes suppressed effects and an
    // instance without materials. Otherwise it checks the opaque material of each submodel and
    // returns 0 at the first that is not ready. Every submodel must have a material in the set.
    if (s_suppressEffects)
        return 1;
    const CModelMtls *set = model->m_iOpaqueMtls;
    if (!set)
        return 1;
    const CModelGeom *geom = model->m_geom;
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        const u32 index = geom->m_submodels[i].material;
        if (index >= set->m_mtls.m_count || !set->m_mtls[index])
            AssertFail("mtls[mtlIndex]", __FILE__, __LINE__);
        if (!GrMaterialIsReady(set->m_mtls[index]))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Switches

i32 ModelSuppressEffects(u32 on) {
    // Returns the step made, not the resulting count, which IModelGetSuppressEffectsCount gives.
    // Each call with a nonzero argument needs a matching call with 0, or effects stay suppressed.
    const i32 step = on ? 1 : -1;
    s_suppressEffects += step;
    return step;
}

i32 IModelGetSuppressEffectsCount() {
    return s_suppressEffects;
}

void ModelSetEffectsLevel(u32 level) {
    CallTraceNote("ModelSetEffectsLevel");
    // Unused sets were made under the old level, and Matches would still accept them because the
    // level is not compared. Sets in use are kept as they are.
    if (level != s_effectsLevel)
        ModelMtlsPurgeAll();
    s_effectsLevel = level;
}

u32 ModelGetEffectsLevel() {
    return s_effectsLevel;
}

void IModelMtlsResetSwitches() {
    s_suppressEffects = 0;
    s_effectsLevel = 0;
    s_mtlClock = 0;
}

HGrTexture ModelCreateUiTexture(u32 textureFlags) {
    // Three mip levels of 4x4, 2x2 and 1x1 texels. A DXT1 block takes 8 bytes, and a level smaller
    // than 4x4 still fills a whole block, hence 24 bytes and level offsets 0, 8 and 16.
    static const u8 s_bits[24] = {0x00, 0xD8, 0x9B, 0x00, 0x00, 0xD8, 0x9B, 0x00, 0x00, 0xD8, 0x9B, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const void *levels[3] = {s_bits, s_bits + 8, s_bits + 16};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, {4, 4}, 3, textureFlags);
}
