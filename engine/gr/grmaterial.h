// Materials: how a submodel's triangles are shaded.
//
// A material joins a texture set (its textures in layer order, a renderer
// object the back end knows by id), a material shader (the combining program,
// shared between materials), a sort order and a word of material flags.
// Equal materials, texture sets and shaders are interned, so that the draw
// path can batch by shader id and texture set id.
//
// Materials from material files (grmatfile.h) get their shader, sort order
// and flags from the file when they are first bound, which happens on the
// first query that needs them.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/grint.h"
#include "engine/gr/grtex.h"

HANDLE_DECLARE(HGrMaterial);
HANDLE_DECLARE(HGrMaterialProgram);

class CIGrShader;

// Sort orders. 0 asks the material code to choose; 1 to 3 are opaque orders,
// 11 the default translucent one, 12 to 14 those of the stencil classes.
constexpr u32 GR_SORT_DEFAULT = 0;
constexpr u32 GR_SORT_OPAQUE = 2;
constexpr u32 GR_SORT_TRANSLUCENT = 11;
constexpr u32 GR_SORT_STENCIL_INCREMENT = 12;
constexpr u32 GR_SORT_STENCIL_DECREMENT = 13;
constexpr u32 GR_SORT_STENCIL_TEST = 14;
constexpr u32 GR_SORTS = 17;

// Material flags the material code reads (the draw path and the back end read
// further bits).
enum : u32 {
    GR_MATERIAL_TWO_SIDED_LIGHT = 0x1,
    GR_MATERIAL_WAIT_FOR_TEXTURES = 0x2,
    GR_MATERIAL_NO_COLOR_WRITE = 0x8,
    GR_MATERIAL_ALPHA_WRITE_ONLY = 0x10,
    GR_MATERIAL_NO_DEPTH_TEST = 0x20,
    GR_MATERIAL_NO_DEPTH_WRITE = 0x40,
    GR_MATERIAL_DISABLE_CULLING = 0x80,
    GR_MATERIAL_NO_FOG = 0x100,
    GR_MATERIAL_ORDER_BITS = 0xE0000,
    GR_MATERIAL_STENCIL_INCREMENT = 0x100000,
    GR_MATERIAL_STENCIL_DECREMENT = 0x200000,
    GR_MATERIAL_STENCIL_TEST = 0x400000,
};
// Flags that materials from files or file data may not carry.
constexpr u32 GR_MATERIAL_FILE_INVALID_FLAGS = 0x718418;

// ---------------------------------------------------------------------------
// Public operations

// One layer per texture; layers below the last GR_TEXOP_LOAD layer are
// dropped. texFlags, texArray and texTransform may be null (all 0).
HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture *texture, const u32 *texOp, const u32 *texFlags,
                             const i32 *texArray, const i32 *texTransform, u32 materialFlags, u32 sortOrder);
// Explicit passes: bufferOp and stageCount per pass, the stage arrays
// (stageTotalCount entries) pass after pass. A texture handle that does not
// resolve leaves its stage without a texture.
HGrMaterial GrMaterialCreateFromPasses(u32 passCount, const u32 *bufferOp, const u32 *stageCount,
                                       u32 stageTotalCount, const u32 *texArgs, const HGrTexture *texture,
                                       const u32 *texColorOp, const u32 *texAlphaOp, const u32 *texFlags,
                                       const i32 *texArray, const i32 *texTransform, u32 materialFlags,
                                       u32 sortOrder);
// Material programs, one pixel program (and optionally a vertex program) per
// pass; textureCount gives each pass's number of textures.
HGrMaterial GrMaterialCreateFromProgram(u32 passCount, const HGrMaterialProgram *pixelProgram,
                                        const HGrMaterialProgram *vertexProgram, const u32 *textureCount,
                                        const HGrTexture *texture, const u32 *texFlags, const i32 *texArray,
                                        const i32 *texTransform, const u32 *frameBlend, u32 materialFlags,
                                        u32 sortOrder);
// Materials from material file bytes (copied) or from a material file.
HGrMaterial GrMaterialCreateFromData(u32 bytes, const void *data, u32 textureCount, const HGrTexture *texture,
                                     u32 texTransformCount, const u32 *texTransform, u32 materialFlags);
HGrMaterial GrMaterialCreateFromFile(const char16_t *filename, u32 textureCount, const HGrTexture *texture,
                                     u32 texTransformCount, const u32 *texTransform, u32 materialFlags);
// True when the material can be drawn without waiting.
bool GrMaterialIsReady(HGrMaterial material);
void GrMaterialRelease(HGrMaterial material);

// ---------------------------------------------------------------------------
// Internals

// The textures of a material (DDI id type 0, taken when first interned).
class CIGrTextureSet : public IGrIdObject {
public:
    CIGrTextureSet(u32 count, CIGrTextureRef *const *texture);
    ~CIGrTextureSet() override;

    // Re-reads the texture ids when the texture module's id generation moved.
    void RefreshIds();
    u32 Count() const { return m_texture.Count(); }

    CArray<CIGrTextureRef *> m_texture;
    CArray<i32> m_textureIds;
    u32 m_allLoaded = 0;
    u32 m_idGeneration = 0;
    u32 m_collageTypes = 0; // bit i: texture i is a cube texture
    CHashLink m_hashLink;
};

class CIGrMaterial : public CRefObject {
public:
    CIGrMaterial(CIGrTextureSet *textureSet, CIGrShader *shader, u32 materialFlags, u32 sortOrder);
    ~CIGrMaterial() override;

    CIGrTextureSet *m_textureSet;
    u32 m_materialFlags;
    u32 m_bound;
    CIGrShader *m_shader;
    u32 m_sortOrder;
    u32 m_valid = 1;
    // Bound while its archive file was missing: drawn with the default pass
    // and bound again once the file has arrived.
    u32 m_fileWait = 0;
    CHashLink m_hashLink;
};

// What the draw path needs of a material.
struct GrMaterialDrawInfo {
    i32 shaderId;
    u32 shaderFlags;
    i32 textureSetId;
    u32 materialFlags;
    u32 sortOrder;
};

// GrMaterialCreate for callers that hold texture objects: no argument checks,
// no layer trimming, no handle; the material comes with one reference for
// the caller.
CIGrMaterial *IGrMaterialCreate(u32 layerCount, CIGrTextureRef *const *texture, const u32 *texOp,
                                const u32 *texFlags, const i32 *texArray, const i32 *texTransform,
                                u32 materialFlags, u32 sortOrder);
CIGrMaterial *IGrMaterialFromHandle(HGrMaterial material);
void IGrMaterialGetDrawInfo(CIGrMaterial *material, GrMaterialDrawInfo *info);
u32 IGrMaterialGetTexArrayRange(CIGrMaterial *material);
u32 IGrMaterialGetTexTransformRange(CIGrMaterial *material);
bool IGrMaterialIsValid(CIGrMaterial *material);
bool IGrMaterialIsReady(CIGrMaterial *material);
// Marks the textures the material uses at a quality level for preloading.
void IGrMaterialMarkTextures(CIGrMaterial *material, u32 deviceId, u32 level, i32 depth);

// Interns a new material (count 0) in the table of file materials or of the
// others: the material itself, or the equal one found (the new one deleted).
CIGrMaterial *IGrMaterialIntern(CIGrMaterial *material, bool file);
// Moves a file material to the table slot of its new shader.
void IGrMaterialRehash(CIGrMaterial *material);
// Texture sets, interned. The texture set comes without a
// reference of its own.
CIGrTextureSet *IGrTextureSetCreate(u32 count, CIGrTextureRef *const *texture);
// Callback 0: the texture count and ids of a texture set.
void IGrTextureSetGet(u32 id, u32 *count, const i32 **textureIds);

// Flag and sort-order rules, shared by every form of creation.
// Caller flags of a layer, pass or program shader.
u32 IGrMaterialShaderFlags(u32 materialFlags, u32 sortOrder);
// Caller flags of a file shader.
u32 IGrMaterialFileShaderFlags(u32 materialFlags);
// The sort order a material of these flags and this shader gets (logs a
// replaced order).
u32 IGrMaterialChooseSortOrder(u32 sortOrder, u32 materialFlags, u32 shaderFlags);

// Live objects, for tests.
u32 IGrMaterialGetLiveCount();
u32 IGrTextureSetGetLiveCount();
