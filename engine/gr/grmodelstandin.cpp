// TEMPORARY stand-in for the parts of the material module and of the debug
// drawing modes that models and model drawing call, so that they build and
// are tested before those modules land. Delete this file when merging them.
//
// A material here is a texture set id (one per distinct first texture, in
// order of first use), a shader id (the first layer's texture operation plus
// one), the caller's flags and sort order. Shaders light the geometry.
#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdebug.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"

namespace {
CArray<const void *> s_textures(16);
} // namespace

CIGrMaterial::CIGrMaterial(CIGrTextureSet *textureSet, CIGrShader *shader, u32 materialFlags, u32 sortOrder)
    : m_textureSet(textureSet), m_materialFlags(materialFlags), m_bound(0), m_shader(shader),
      m_sortOrder(sortOrder) {}

CIGrMaterial::~CIGrMaterial() {}

HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture *texture, const u32 *texOp, const u32 *, const i32 *,
                             const i32 *, u32 materialFlags, u32 sortOrder) {
    ASSERT(layerCount && texture && texOp);
    ASSERT(sortOrder && sortOrder < GR_SORTS);
    u32 set = 0;
    while (set < s_textures.Count() && s_textures[set] != texture[0])
        ++set;
    if (set == s_textures.Count())
        ArrayAdd(s_textures, (const void *)texture[0]);
    CIGrMaterial *material = new CIGrMaterial((CIGrTextureSet *)(unsigned_ptr)(set + 1),
                                              (CIGrShader *)(unsigned_ptr)(texOp[0] + 1), materialFlags, sortOrder);
    ASSERT(PropIsInteractive());
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
}

CIGrMaterial *IGrMaterialFromHandle(HGrMaterial material) {
    CIGrMaterial *ptr = static_cast<CIGrMaterial *>(HandleFind(material, GR_KEY_MATERIAL));
    ASSERT(ptr);
    return ptr;
}

void IGrMaterialGetDrawInfo(CIGrMaterial *material, GrMaterialDrawInfo *info) {
    info->shaderId = (i32)(unsigned_ptr)material->m_shader;
    info->shaderFlags = GR_SHADER_FLAG_DIFFUSE;
    info->textureSetId = (i32)(unsigned_ptr)material->m_textureSet;
    info->materialFlags = material->m_materialFlags;
    info->sortOrder = material->m_sortOrder;
}

u32 IGrMaterialGetTexArrayRange(CIGrMaterial *) {
    return 1;
}

u32 IGrMaterialGetTexTransformRange(CIGrMaterial *) {
    return 2;
}

bool IGrMaterialIsReady(CIGrMaterial *) {
    return true;
}

void IGrMaterialMarkTextures(CIGrMaterial *, u32, u32, i32) {}

CIGrDebugDraw *IGrDeviceGetDebugDraw(u32) {
    return nullptr;
}
