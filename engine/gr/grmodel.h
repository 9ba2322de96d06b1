// Models: what every caller above the renderer draws. A model is an ordered
// list of submodels, each one geometry (a geoset, or a dynaset that is filled
// anew each frame) with one material, plus the per-model state drawing needs:
// world transforms (combined into group transforms by the combiner), texture
// and perturbation transforms, bounds, a render layer, a light zone, the view
// snapshot it is drawn through, a diagnostic tag and per-submodel colours,
// visibility and shader constants.
//
// Models are created, changed and queued on the interactive thread. While a
// model sits in a device's render queue its geometry, materials, frustum and
// light zone may not change, since queued records point into its submodels.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grcombine.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grint.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grstage.h"

HANDLE_DECLARE(HGrModel);

// Growth steps of the model's arrays.
constexpr u32 GR_MODEL_TRANSFORM_CHUNK = 4;
constexpr u32 GR_MODEL_CONSTANT_CHUNK = 12;

// GrModelIntersectRay flags.
enum : u32 {
    GR_MODEL_RAY_SKIP_TRANSLUCENT = 0x1, // translucent submodels are not hit
};

// Bad world transforms logged per process; later ones are replaced silently.
constexpr u32 GR_MODEL_BAD_TRANSFORM_LOGS = 8;
constexpr float GR_MODEL_MAX_TRANSLATION = 1000000.0f;

struct GrShaderConstant {
    u32 id;
    float value[4];
};

struct GrSubmodel {
    u32 modelId;
    u32 index;
    u32 dynasetId; // 0xFFFFFFFF for a geoset submodel
    u32 geosetId;  // 0xFFFFFFFF for a dynaset submodel
    i32 sortOrder;
    float distance; // depth factor from the frustum cull when queued
    u32 shaderId;
    u32 shaderFlags;
    u32 textureSetId;
    u32 materialFlags;
    u32 frustumId; // view snapshot when queued
    u32 queuedAt;  // its place in its sort array when queued: equal keys keep that order
    u32 color;     // ARGB
    CIGrLightZone *lightZone;
    GrBound worldBound;
    u32 lightMask;
    CArray<GrShaderConstant> constants{GR_MODEL_CONSTANT_CHUNK};
    CIGrGeoset *geoset;
    CIGrDynasetBase *dynaset;
    CIGrMaterial *material;
    u32 visible;
};

class CIGrModel : public IGrIdObject {
public:
    CIGrModel() : IGrIdObject(DDI_ID_MODEL) {}
    ~CIGrModel() override;

    u32 m_cachedCount = 0;
    GrCombiner m_combiner;
    u32 m_tag = 0;
    CIGrFrustum *m_frustum = nullptr;
    CIGrLightZone *m_lightZone = nullptr;
    u32 m_layer = 0;
    CArray<GrMatrix> m_perturbationTransforms{GR_MODEL_TRANSFORM_CHUNK};
    u32 m_renderRefCount = 0;
    // The material file arrivals (IGrMaterialFileGetArrivals) its submodels'
    // draw information has seen.
    u32 m_fileArrivals = 0;
    CArrayExact<GrSubmodel> m_submodel;
    CArray<GrMatrix> m_textureTransforms{GR_MODEL_TRANSFORM_CHUNK};
};

// Creation.
HGrModel GrModelCreate(u32 count, const void *const *geometries, const HGrMaterial *materials, const u32 *visible,
                       const u32 *colors);
HGrModel GrModelCreateWithTransforms(u32 count, const HGrGeoset *geosets, HGrMaterial material,
                                     const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                     const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                     const float (*yTextureTransform)[3], u32 texGen);
HGrModel GrModelClone(HGrModel model);
// As GrModelCreate on objects, without a handle; one reference for the caller.
CIGrModel *IGrModelCreate(u32 count, IGrIdObject *const *geometries, CIGrMaterial *const *materials,
                          const u32 *visible, const u32 *colors);
CIGrModel *IGrModelFromHandle(HGrModel model);
void GrModelRelease(HGrModel model);

// Queries.
bool GrModelIntersectRay(HGrModel model, const MathVec3 &origin, const MathVec3 &direction, float slope,
                         float *hitDistance, u32 flags);
u32 IGrModelGetTag(u32 modelId); // callback 19
u32 IGrModelTag(const CIGrModel *model);
IGrIdObject *IGrModelGetGeometry(const CIGrModel *model, u32 index);
void IGrModelGetCombinedTransforms(CIGrModel *model, u32 submodel, u32 *count, const GrMatrix **transforms);
const GrMatrix *IGrModelGetWorldMatrix(CIGrModel *model, u32 index);
void IGrModelGetBounds(CIGrModel *model, u32 *count, const GrSphere **spheres);
void IGrModelGetPerturbationTransformArray(const CIGrModel *model, u32 *count, const GrMatrix **transforms);
void IGrModelGetTextureTransformArray(const CIGrModel *model, u32 *count, const GrMatrix **transforms);
// Evaluates the combiner when transforms (or, with bounds, bounds) are stale.
void IGrModelRecombine(CIGrModel *model, bool bounds);
// Reads the submodels' draw information from their materials again once a
// material file has arrived since the last time (its materials bind again);
// only for a model that is not queued.
void IGrModelRefreshMaterials(CIGrModel *model);

// Changes.
void GrModelSetColor(HGrModel model, u32 color);
void GrModelSetSubmodelColor(HGrModel model, u32 index, u32 color);
void GrModelSetAlpha(HGrModel model, u32 alpha);
void GrModelSetVisible(HGrModel model, u32 visible);
void GrModelSetSubmodelVisible(HGrModel model, u32 index, u32 visible);
void GrModelSetTag(HGrModel model, u32 tag);
void GrModelSetLayer(HGrModel model, u32 layer);
void IGrModelSetLayer(CIGrModel *model, u32 layer);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetSubmodelMaterial(HGrModel model, u32 index, HGrMaterial material);
void GrModelSetSubmodelGeoset(HGrModel model, u32 index, const void *geometry);
void GrModelSetGeosets(HGrModel model, u32 count, const void *const *geometries);
void GrModelSetWorldTransform(HGrModel model, u32 index);
void GrModelLoadWorldTransform(HGrModel model, u32 index);
void IGrModelResetWorldTransform(CIGrModel *model, u32 index);
void GrModelSetTextureTransform(HGrModel model, u32 index);
void GrModelSetPerturbationTransform(HGrModel model, u32 index);
void GrModelSetSubmodelConstant(HGrModel model, u32 index, u32 constantId, const float value[4]);
void GrModelsSetFrustum(u32 count, const HGrModel *models);
void GrModelSetFrustum(HGrModel model);
void GrModelsSetLightZone(u32 count, const HGrModel *models, HGrLightZone zone);
void GrModelsUseGlobalLightZone(u32 count, const HGrModel *models);
void GrModelsCacheAddRef(u32 count, const HGrModel *models);
void GrModelsCacheRelease(u32 count, const HGrModel *models);

// Bad world transforms seen by this process.
u32 IGrModelGetBadTransformCount();

// Back-end reads (callbacks 39 to 43) and the direct read of world rows.
void IGrModelGetDepthPlanes(u32 frustumId, u32 modelId, u32 submodel, const float **planes);
void IGrModelGetWorldTransforms(u32 modelId, u32 submodel, const GrMatrix **transforms);
void IGrModelGetWorldMatrices(u32 modelId, u32 submodel, u32 *count, const float **matrices);
void IGrModelGetPerturbationTransforms(u32 modelId, u32 indexCount, const u32 *indices, const float **out);
void IGrModelGetTextureMatrices(u32 modelId, u32 indexCount, const u32 *indices, const u32 *flags3d,
                                const float **out);
void IGrModelGetWorldRows(u32 modelId, u32 submodel, u32 *count, const float **rows);

// The vertical cylinder about (x, y) that holds every submodel sphere of the
// models: its radius and z range (min, max).
void GrBoundOfModels(u32 count, const HGrModel *models, const MathVec2 &point, float *radius, float zRange[2]);
