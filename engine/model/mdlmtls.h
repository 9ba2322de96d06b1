// Model materials: the renderer materials of a geometry's material records,
// grouped into reference-counted material sets that every instance asking
// for the same effect key, blit textures and key flags shares; the built-in
// variants (translucent, dark and pixel-shader materials); and the effects
// file whose effect layers and replacement materials an instance's effect
// ids add.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/model/model.h"

class CModel;
class CModelGeom;
struct ModelMaterial;
class ModelEffectsTable;

// Layers a material may have.
constexpr u32 MDLEXP_MAX_MTL_SHADERS = 16;
// Idle model ticks after which an unused material set is freed.
constexpr i32 MODEL_MTL_CLOCK_PURGE = 1000000;
// Diagnostic keys of the material modes.
constexpr u32 MODEL_MTL_KEY_MIPS = 0xFFFFFFFF;
constexpr u32 MODEL_MTL_KEY_FLAT = 0xFFFFFFFE;
// The built-in keys: the translucent set and the dark variant.
constexpr u32 MODEL_MTL_KEY_TRANSLUCENT = 1;
constexpr u32 MODEL_MTL_KEY_DARK = 2;

// Result flags a set adds to its model's flag word.
enum : u32 {
    MODEL_MTLS_RESULT_PROJECTED = 0x800,      // an effect uses projected texture coordinates
    MODEL_MTLS_RESULT_OWN_TRANSLUCENCY = 0x1000, // an effect handles the model's translucency
    MODEL_MTLS_RESULT_TRANSLUCENT = 0x20000000,  // built for key 1
};

// Bits of the capability metric the models look at.
enum : u32 {
    MODEL_CAPS_HARDWARE_RASTER = 0x80, // without it cloths keep their normals unit length
    MODEL_CAPS_PIXEL_SHADERS = 0x8000,
    MODEL_CAPS_PROGRAMS = 0x200,
};

// A material set: one renderer material per material record of a geometry
// (standard records first, then binary ones) for one combination of effect
// key, blit textures and key flags. Sets never change once built.
class CModelMtls {
public:
    CLink m_geomLink;   // in the geometry's list, a released set at its end
    CLink m_unusedLink; // in the unused list while no one uses the set
    u32 m_key = 0;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {}; // compared, not referenced
    u32 m_keyFlags = 0;
    u32 m_resultFlags = 0;
    CArray<HGrMaterial> m_mtls; // owned
    CArray<u32> m_animStart;
    CArray<u32> m_animEnd;
    CArray<const void *> m_effectEntries; // per binary material, the effect entry used
    const ModelEffectsTable *m_effects = nullptr;
    CArray<u32> m_constIndices{64};
    u32 m_refCount = 1;
    i32 m_releaseTime = 0;
};

// ---------------------------------------------------------------------------
// Material sets

// Finds or builds the set of the request, stores it in *field after
// releasing the set that was there, and moves the result flags on *flags
// from the old set to the new one (the key flags come from *flags).
void ModelMtlsBuild(CModelGeom *geom, u32 key, const HGrTexture *blitTexs, u32 texTransformBase,
                    CModelMtls **field, u32 *flags);
// Drops one reference; a set no one uses waits on the unused list.
void ModelMtlsRelease(CModelGeom *geom, CModelMtls *mtls);
// Advances the material clock and frees the sets idle for
// MODEL_MTL_CLOCK_PURGE ticks; every unused set when the clock wraps.
void ModelMtlsPurge(i32 elapsed);
// Frees every unused set.
void ModelMtlsPurgeAll();
// Frees every set of a geometry that goes (all must be unused).
void ModelMtlsFreeGeometry(CModelGeom *geom);
// The shared textures, materials and program: made by the first build,
// released at shutdown (with both effects tables and the unused sets).
void ModelMtlsInitShared();
void ModelMtlsShutdown();

// Loads the base, default and second textures the geometry's layers need
// and fills the empty blit slots of an instance.
void ModelMtlLoadTextures(CModelGeom *geom, u32 reserve, HGrTexture *blitTexs, u32 modelFlags);
// The texture of one layer: the missing texture for a path beyond the
// list, else the instance's blit texture of its slot, else the base texture.
HGrTexture ModelMtlLayerTexture(u32 pathWord, u32 slotWord, const HGrTexture *baseTexs, u32 pathCount,
                                const HGrTexture *blitTexs);
// One material of a standard record.
HGrMaterial ModelMtlBuildLayered(CModelGeom *geom, const ModelMaterial *record, u32 firstLayer, u32 key,
                                 const HGrTexture *blitTexs, u32 texTransformBase, u32 keyFlags,
                                 u32 *resultFlags);
// One material of a binary record (a material file of the model); *entry
// receives the effect entry it was built with, or null.
HGrMaterial ModelMtlBuildBinary(CModelGeom *geom, u32 index, u32 firstLayer, const HGrTexture *blitTexs,
                                u32 firstTransform, u32 keyFlags, u32 key, const ModelEffectsTable *effects,
                                const void **entry);
// GrMaterialCreate with the doubled lighting of a non-zero effects level.
HGrMaterial ModelMtlCreate(u32 layerCount, const HGrTexture *textures, const u32 *ops, const u32 *layerFlags,
                           const i32 *sources, const i32 *transforms, u32 materialFlags, u32 sortOrder);
// GrMaterialCreateFromFile with the name resolved against the model file.
HGrMaterial ModelMtlCreateFromFile(const char16_t *modelFile, const char16_t *materialFile, u32 textureCount,
                                   const HGrTexture *textures, u32 transformCount, const u32 *transforms,
                                   u32 materialFlags);
// A texture of the model (2-D, or cube with `cube`); the missing texture
// when the name may not be opened.
HGrTexture ModelTexCreateFromPath(const char16_t *modelFile, const char16_t *path, u32 cube, u32 textureFlags);
// The shared material handed out when an effect lookup fails (a new handle).
HGrMaterial ModelMtlFallback();
// The shared materials, by MODEL_SHARED_MTL_* (the caller adds no reference).
enum : u32 {
    MODEL_SHARED_MTL_RED,
    MODEL_SHARED_MTL_GREEN,
    MODEL_SHARED_MTL_WHITE,
    MODEL_SHARED_MTL_WHITE_NO_LIGHT,
    MODEL_SHARED_MTL_FALLBACK,
    MODEL_SHARED_MTL_RED_CLEAR,
    MODEL_SHARED_MTL_GREEN_CLEAR,
    MODEL_SHARED_MTL_BLUE_CLEAR,
    MODEL_SHARED_MTL_FLAT,
};
HGrMaterial ModelMtlShared(u32 which);
// The shared textures of a colour: the missing one, white, transparent black.
HGrTexture ModelMtlSharedTexture(u32 color);

// ---------------------------------------------------------------------------
// Instances

// Workers of ModelSetTexture and ModelSetMaterialParam.
void ModelSetTextureSlot(CModel *model, u32 slot, HGrTexture texture);
// Sets the named constants of the set's effect entries on the submodels.
void ModelApplyMtlConstants(CModel *model, CModelMtls *mtls);
// Colours the geoset and cloth submodels from material parameter 0.
void ModelApplySubmodelColor(CModel *model);
// Non-zero when every geoset material of the opaque set can be drawn.
u32 ModelValidateMaterials(CModel *model);
// The opaque set and the translucent one of an instance, built anew.
void ModelMtlsBuildInstance(CModel *model);
// Releases both sets of an instance.
void ModelMtlsReleaseInstance(CModel *model);
// The instance's effect key: its four effect ids as a little-endian word.
u32 ModelEffectKey(const CModel *model);
// The first texture transform after the skeleton's own.
u32 ModelTexTransformBase(const CModel *model);

// The effects switch and level back to their start (tests).
void IModelMtlsResetSwitches();
i32 IModelGetSuppressEffectsCount();
// The built-in 4 x 4 DXT1 interface texture.
HGrTexture ModelCreateUiTexture(u32 textureFlags);

// ---------------------------------------------------------------------------
// Built-in variants

HGrMaterial ModelMtlBuildTranslucent(CModelGeom *geom, u32 firstLayer, const ModelMaterial *record,
                                     const HGrTexture *blitTexs, u32 texTransformBase, u32 keyFlags,
                                     u32 *resultFlags);
HGrMaterial ModelMtlBuildEffect2(CModelGeom *geom, u32 firstLayer, const HGrTexture *blitTexs,
                                 const ModelMaterial *record, u32 keyFlags);
// The layer arrays of the variant constructions. `effect` is the effect
// record used (null: none); `special` 1 asks for the translucent form.
struct ModelMtlLayers {
    u32 count;
    const HGrTexture *textures;
    const u32 *ops;
    const u32 *flags;
    const i32 *sources;
    const i32 *transforms;
};
// The layers of a standard record copied out (room for one extra layer).
struct ModelMtlLayerArrays {
    u32 count;
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS + 1];
    u32 ops[MDLEXP_MAX_MTL_SHADERS + 1];
    u32 flags[MDLEXP_MAX_MTL_SHADERS + 1];
    i32 sources[MDLEXP_MAX_MTL_SHADERS + 1];
    i32 transforms[MDLEXP_MAX_MTL_SHADERS + 1];
    ModelMtlLayers View() const { return {count, textures, ops, flags, sources, transforms}; }
};
void ModelMtlGatherLayers(const CModelGeom *geom, const ModelMaterial *record, u32 firstLayer,
                          const HGrTexture *blitTexs, ModelMtlLayerArrays *out);
HGrMaterial ModelMtlCreateShader(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder, u32 effectFlags,
                                 bool hasEffect, u32 special);
HGrMaterial ModelMtlCreateShaderPasses(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder,
                                       u32 effectFlags, bool hasEffect, u32 special);
HGrMaterial ModelMtlCreateFadePass(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder);
HGrMaterial ModelMtlCreateFadeOp3(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder);
u32 ModelMtlFadeSortOrder(u32 sortOrder, u32 firstOp);
// The glow program of the device-program branch (made with the shared
// objects; null before).
HGrMaterialProgram ModelMtlGlowProgram();
// The capability word of the current device (0 without one).
u32 ModelMtlDeviceCaps();

// The built-in material files (generated by tools/mtlgen).
enum : u32 {
    MODEL_MTL_FILE_A,
    MODEL_MTL_FILE_B,
    MODEL_MTL_FILE_C,
    MODEL_MTL_FILE_D,
    MODEL_MTL_FILE_E,
    MODEL_MTL_FILES,
};
const u8 *ModelMtlBuiltinFile(u32 file, u32 *bytes);
// The glow pixel program's code.
const u8 *ModelMtlGlowCode(u32 *bytes);
