// Models: creation, changes, transforms and ray tests.
#include "engine/gr/grmodel.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoquery.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grtrans.h"

namespace {

// Marks an absent id: the geoset or dynaset id that a submodel does not use, and the frustum id of
// a new submodel.
constexpr u32 NO_ID = 0xFFFFFFFFu;

// Bad world transforms seen by the process.
u32 s_badTransforms;

CIGrModel *ModelFromHandle(HGrModel model) {
    return static_cast<CIGrModel *>(IGrIdFromHandle(model, GR_KEY_MODEL, DDI_ID_MODEL));
}

// Geosets and dynasets share one handle key, so the result may be either; SetGeometry tells them
// apart by m_type. `expression` is the text that the assertion reports.
IGrIdObject *GeometryFromHandle(const void *handle, const char *expression) {
    IGrIdObject *ptr = static_cast<IGrIdObject *>(HandleFind(handle, GR_KEY_GEOSET));
    if (!ptr)
        AssertFail(expression, __FILE__, __LINE__);
    return ptr;
}

CIGrMaterial *MaterialFromHandle(HGrMaterial material, const char *expression) {
    CIGrMaterial *ptr = static_cast<CIGrMaterial *>(HandleFind(material, GR_KEY_MATERIAL));
    if (!ptr)
        AssertFail(expression, __FILE__, __LINE__);
    return ptr;
}

void CheckIndex(const CIGrModel *model, u32 index) {
    if (!(index < model->m_submodel.Count()))
        AssertFail("index < m_submodel.Count()", __FILE__, __LINE__);
}

// Guards the changes of material, geometry, frustum and light zone, which must not happen while a
// render queue still counts the model.
void CheckNotQueued(const CIGrModel *model) {
    if (model->m_renderRefCount != 0)
        AssertFail("m_renderRefCount == 0", __FILE__, __LINE__);
}

// Takes a reference to the new geometry but does not release the old one; that is left to the
// caller. Afterwards exactly one of geoset and dynaset is set, and the id of the other kind is
// NO_ID.
void SetGeometry(CIGrModel *model, GrSubmodel *s, IGrIdObject *geometry) {
    IGrRefAdd(geometry);
    s->modelId = (u32)model->m_id;
    // Anything that is not a geoset is taken for a dynaset, so callers must pass no other type.
    if (geometry->m_type == DDI_ID_GEOSET) {
        s->geoset = static_cast<CIGrGeoset *>(geometry);
        s->dynaset = nullptr;
        s->geosetId = (u32)geometry->m_id;
        s->dynasetId = NO_ID;
    } else {
        s->dynaset = static_cast<CIGrDynasetBase *>(geometry);
        s->geoset = nullptr;
        s->dynasetId = (u32)geometry->m_id;
        s->geosetId = NO_ID;
    }
}

// The counterpart of SetGeometry: returns whichever of the two pointers is in use. Adds no
// reference.
IGrIdObject *Geometry(const GrSubmodel &s) {
    return s.geoset ? static_cast<IGrIdObject *>(s.geoset) : static_cast<IGrIdObject *>(s.dynaset);
}

// Copies the material's draw information; true when it changed.
bool ReadDrawInfo(GrSubmodel *s) {
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(s->material, &info);
    // Compared before the copy below overwrites the old values. IGrModelRefreshMaterials uses the
    // result to skip its further work.
    const bool changed = s->shaderId != (u32)info.shaderId || s->shaderFlags != info.shaderFlags ||
                         s->textureSetId != (u32)info.textureSetId || s->materialFlags != info.materialFlags ||
                         s->sortOrder != (i32)info.sortOrder;
    s->shaderId = (u32)info.shaderId;
    s->shaderFlags = info.shaderFlags;
    s->textureSetId = (u32)info.textureSetId;
    s->materialFlags = info.materialFlags;
    s->sortOrder = (i32)info.sortOrder;
    return changed;
}

// Adds a reference and does not release the previous material, so it suits a fresh submodel as
// well as ReplaceMaterial. The draw information is read here because SizeTransformArrays depends
// on shaderFlags.
void SetMaterial(GrSubmodel *s, CIGrMaterial *material) {
    IGrRefAdd(material);
    s->material = material;
    ReadDrawInfo(s);
}

// Grows a transform array to count entries, zero-filling the new ones.
void GrowTransforms(CArray<GrMatrix> &arr, u32 count) {
    // A smaller count changes nothing, so transforms already set survive a change to a material
    // that needs fewer.
    const u32 old = arr.Count();
    if (count <= old)
        return;
    ArraySetCount(arr, count);
    // The new entries are zero matrices, not identities, until somebody sets them. arr.m_data is
    // read after the resize, which may have moved the array.
    memset((void *)(arr.m_data + old), 0, (size_t)(count - old) * sizeof(GrMatrix));
}

// Both arrays are shared by the submodels and sized for the largest range. With ranges 2 and 3, of
// which just the first belongs to a bump shader, the model gets 3 texture and 2 perturbation
// transforms.
void SizeTransformArrays(CIGrModel *model) {
    u32 textureCount = 0, perturbationCount = 0;
    for (const GrSubmodel &s : model->m_submodel) {
        const u32 n = IGrMaterialGetTexTransformRange(s.material);
        textureCount = n > textureCount ? n : textureCount;
        if ((s.shaderFlags & GR_SHADER_FLAG_BUMP) && n > perturbationCount)
            perturbationCount = n;
    }
    GrowTransforms(model->m_textureTransforms, textureCount);
    GrowTransforms(model->m_perturbationTransforms, perturbationCount);
}

// Evaluates the combiner over the present submodels. The callers first test whether this is
// needed.
void Recombine(CIGrModel *model) {
    IGrCombinerEvaluate(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.m_data, model->m_tag);
}

void BuildCombiner(CIGrModel *model) {
    IGrCombinerBuild(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.m_data);
}

// The common part of the creation paths. The model comes back with no handle and no added
// reference; the caller must supply one or the other. `visible` and `colors` may be null.
CIGrModel *Construct(u32 count, IGrIdObject *const *geometries, CIGrMaterial *const *materials, const u32 *visible,
                     const u32 *colors) {
    CIGrModel *model = new CIGrModel;
    ArraySetCountExact(model->m_submodel, count);
    for (u32 i = 0; i < count; ++i) {
        // Constructed in place in the array's storage. The destructor of the model ends these
        // objects by hand, so the two must stay matched.
        GrSubmodel *s = new (&model->m_submodel.m_data[i]) GrSubmodel();
        SetGeometry(model, s, geometries[i]);
        SetMaterial(s, materials[i]);
        s->index = i;
        // Without arrays from the caller, submodels start visible and opaque white.
        s->visible = visible ? visible[i] : 1;
        s->color = colors ? colors[i] : 0xFFFFFFFFu;
        s->frustumId = NO_ID;
    }
    // Waits until all submodels have their materials, because the arrays are sized by the largest
    // range among them.
    SizeTransformArrays(model);
    BuildCombiner(model);
    model->m_fileArrivals = IGrMaterialFileGetArrivals();
    return model;
}

HGrModel MakeHandle(CIGrModel *model) {
    ASSERT(PropIsInteractive());
    return (HGrModel)HandleCreate(model, "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
}

// Changes one submodel; callers have checked the index and the queue. The transform arrays grow if
// the new material needs more entries and otherwise stay as they are.
void ReplaceMaterial(CIGrModel *model, u32 index, CIGrMaterial *material) {
    GrSubmodel &s = model->m_submodel[index];
    IGrRefRelease(s.material);
    SetMaterial(&s, material);
    const u32 n = IGrMaterialGetTexTransformRange(material);
    GrowTransforms(model->m_textureTransforms, n);
    if (s.shaderFlags & GR_SHADER_FLAG_BUMP)
        GrowTransforms(model->m_perturbationTransforms, n);
    // The device objects kept under the model's id belong to the old draw information.
    // ReplaceGeometries and IGrModelRefreshMaterials make the same call after their changes.
    IGrIdReleaseDevices(DDI_ID_MODEL, (u32)model->m_id);
}

// Replaces the geometry of the first `count` submodels, which must not exceed the submodel count.
// World transforms set on the model are carried over to the rebuilt combiner.
void ReplaceGeometries(CIGrModel *model, u32 count, IGrIdObject *const *geometries) {
    CArray<GrMatrix> saved(16);
    // Must come before BuildCombiner, which lays the combiner out anew for the new geometries.
    IGrCombinerSaveWorld(&model->m_combiner, &saved);
    for (u32 i = 0; i < count; ++i) {
        GrSubmodel &s = model->m_submodel[i];
        IGrIdObject *old = Geometry(s);
        SetGeometry(model, &s, geometries[i]);
        // The old geometry is released after the new one has gained its reference. A submodel
        // given its own geometry again therefore never loses its last reference in between.
        IGrRefRelease(old);
    }
    BuildCombiner(model);
    IGrCombinerRestoreWorld(&model->m_combiner, saved.Count(), saved.m_data);
    IGrIdReleaseDevices(DDI_ID_MODEL, (u32)model->m_id);
}

// A null frustum takes the present one away.
void ReplaceFrustum(CIGrModel *model, CIGrFrustum *frustum) {
    CheckNotQueued(model);
    // The reference is added before the old one is released, so setting the same frustum again
    // cannot destroy it.
    if (frustum)
        IGrRefAdd(frustum);
    if (model->m_frustum)
        IGrFrustumRelease(model->m_frustum);
    model->m_frustum = frustum;
}

// Works like ReplaceFrustum: null removes the zone, and the new reference comes before the old
// release.
void ReplaceLightZone(CIGrModel *model, CIGrLightZone *zone) {
    CheckNotQueued(model);
    if (zone)
        IGrRefAdd(zone);
    if (model->m_lightZone)
        IGrRefRelease(model->m_lightZone);
    model->m_lightZone = zone;
}

// Whether a world transform is unusable: any float not finite, a row of
// infinite squared length or a translation of a million or more.
bool IsBadTransform(const GrMatrix &m, float rowLengths[3]) {
    bool bad = false;
    for (u32 r = 0; r < 3; ++r) {
        // Squared lengths, despite the name. An entry of 1e20 is finite, but its square exceeds
        // the float range, so the row counts as bad.
        rowLengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        // The translation test is negated so that a NaN, for which the comparison is false, is
        // caught as well.
        if (std::isinf(rowLengths[r]) || !(std::fabs(m.m[r][3]) < GR_MODEL_MAX_TRANSLATION))
            bad = true;
        for (u32 k = 0; k < 4; ++k)
            if (!std::isfinite(m.m[r][k]))
                bad = true;
    }
    return bad;
}

} // namespace

// ---------------------------------------------------------------------------
// Lifetime

CIGrModel::~CIGrModel() {
    // A queue or cache that still counts the model would be left with a dangling pointer, so the
    // tag is logged to identify the model before the assertion.
    if (m_renderRefCount) {
        LogMsg(2, "Model 0x%x closed while queued for render.\n", m_tag);
        AssertFail("Model closed while in render queue", __FILE__, __LINE__);
    }
    if (m_cachedCount) {
        LogMsg(2, "Model 0x%x closed while cached.\n", m_tag);
        AssertFail("Model closed while cached", __FILE__, __LINE__);
    }
    // Returns the two references that SetMaterial and SetGeometry, or GrModelClone, took for the
    // submodel, then ends the object built by placement new.
    for (u32 i = m_submodel.Count(); i-- > 0;) {
        GrSubmodel &s = m_submodel.m_data[i];
        IGrRefRelease(s.material);
        IGrRefRelease(Geometry(s));
        s.~GrSubmodel();
    }
    if (m_frustum)
        IGrFrustumRelease(m_frustum);
    if (m_lightZone)
        IGrRefRelease(m_lightZone);
    m_frustum = nullptr;
    m_lightZone = nullptr;
    ArrayClear(m_submodel);
    IGrCombinerFree(&m_combiner);
}

// For use inside the engine: the model is returned with one reference and without a handle, and
// the caller gives that reference back.
CIGrModel *IGrModelCreate(u32 count, IGrIdObject *const *geometries, CIGrMaterial *const *materials,
                          const u32 *visible, const u32 *colors) {
    CIGrModel *model = Construct(count, geometries, materials, visible, colors);
    ASSERT(PropIsInteractive());
    IGrRefAdd(model);
    return model;
}

HGrModel GrModelCreate(u32 count, const void *const *geometries, const HGrMaterial *materials, const u32 *visible,
                       const u32 *colors) {
    if (!geometries)
        AssertFail("geoset", __FILE__, __LINE__);
    if (!materials)
        AssertFail("material", __FILE__, __LINE__);
    // All handles are resolved before the model is built, so Construct receives plain pointers and
    // a bad handle is reported before anything refers to it.
    CArray<IGrIdObject *> geometryPtrs(16);
    CArray<CIGrMaterial *> materialPtrs(16);
    for (u32 i = 0; i < count; ++i) {
        ArrayAdd(geometryPtrs, GeometryFromHandle(geometries[i], "result"));
        ArrayAdd(materialPtrs, MaterialFromHandle(materials[i], "result"));
    }
    return MakeHandle(Construct(count, geometryPtrs.m_data, materialPtrs.m_data, visible, colors));
}

// Merges several geosets into a single one and makes a model with one submodel and one material
// from it. World and texture transforms are applied to the vertices during the copy, so the new
// model needs none of them later.
HGrModel GrModelCreateWithTransforms(u32 count, const HGrGeoset *geosets, HGrMaterial material,
                                     const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                     const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                     const float (*yTextureTransform)[3], u32 texGen) {
    if (!geosets)
        AssertFail("geoset", __FILE__, __LINE__);
    if (!xWorldTransform)
        AssertFail("xWorldTransform", __FILE__, __LINE__);
    if (!yWorldTransform)
        AssertFail("yWorldTransform", __FILE__, __LINE__);
    if (!zWorldTransform)
        AssertFail("zWorldTransform", __FILE__, __LINE__);
    if (!xTextureTransform)
        AssertFail("xTextureTransform", __FILE__, __LINE__);
    if (!yTextureTransform)
        AssertFail("yTextureTransform", __FILE__, __LINE__);
    CIGrMaterial *materialPtr = MaterialFromHandle(material, "result");

    CArray<CIGrGeoset *> sources(16);
    CArray<GrMatrix> world(16), texture(16);
    u32 vertexCount = 0, indexCount = 0;
    for (u32 i = 0; i < count; ++i) {
        IGrIdObject *geometry = GeometryFromHandle(geosets[i], "result");
        ASSERT(geometry->m_type == DDI_ID_GEOSET);
        CIGrGeoset *geoset = static_cast<CIGrGeoset *>(geometry);
        // The merged vertices get one transform per source, which leaves no room for a geoset with
        // several transform groups.
        if (!(IGrGeosetGetGroupCount(geoset) <= 1))
            AssertFail("IGrGeosetGetGroupCount(**geosetCurr) <= 1", __FILE__, __LINE__);
        ArrayAdd(sources, geoset);
        GrMatrix w, t;
        // Builds the matrices from rows so that their flags are classified for IGrGeosetWrite;
        // source i uses row i of each input array.
        GrMatrixFromRows(&w, {xWorldTransform[i][0], xWorldTransform[i][1], xWorldTransform[i][2], xWorldTransform[i][3]},
                         {yWorldTransform[i][0], yWorldTransform[i][1], yWorldTransform[i][2], yWorldTransform[i][3]},
                         {zWorldTransform[i][0], zWorldTransform[i][1], zWorldTransform[i][2], zWorldTransform[i][3]});
        GrMatrixFrom2d(&t, {xTextureTransform[i][0], xTextureTransform[i][1], xTextureTransform[i][2]},
                       {yTextureTransform[i][0], yTextureTransform[i][1], yTextureTransform[i][2]});
        ArrayAdd(world, w);
        ArrayAdd(texture, t);
        // The totals size the shared buffers and are checked against what was really written.
        vertexCount += IGrGeosetGetVertexCount(geoset);
        indexCount += IGrGeosetGetIndexCount(geoset);
    }
    if (!world.m_data && count)
        AssertFail("worldTransform", __FILE__, __LINE__);
    if (!texture.m_data && count)
        AssertFail("textureTransform", __FILE__, __LINE__);

    u32 texSets = IGrMaterialGetTexArrayRange(materialPtr);
    u32 genFields = 0;
    // texGen holds one 4-bit field per texture coordinate set, set 0 lowest. The highest set bit
    // gives the number of fields: in 0x120 it is bit 8, so 8 / 4 + 1 = 3. With texGen 0 the count
    // stays 0.
    for (u32 bit = 32; bit-- > 0;) {
        if (texGen & (1u << bit)) {
            genFields = bit / 4 + 1;
            break;
        }
    }
    // The merged format has room for the sets that the material reads and for those that are
    // generated, whichever are more.
    texSets = genFields > texSets ? genFields : texSets;
    u32 fvf = 0, vertexSize = 0;
    GrFvfBuild(true, texSets, 1, &fvf, &vertexSize);

    // Empty input still asks for one element, which keeps the allocations from being zero bytes
    // long.
    u8 *vertices = (u8 *)MEM_ALLOC(ArrayBytes(vertexCount ? vertexCount : 1, vertexSize), 0);
    u16 *indices = (u16 *)MEM_ALLOC(ArrayBytes(indexCount ? indexCount : 1, sizeof(u16)), 0);
    u32 vertexOffset = 0, indexOffset = 0;
    for (u32 i = 0; i < count; ++i) {
        // Kept because IGrGeosetWrite moves vertexOffset past this source, while the fill below
        // needs its first vertex.
        const u32 start = vertexOffset;
        IGrGeosetWrite(sources[i], vertices, fvf, indices, &vertexOffset, &indexOffset, &world[i], texture[i]);
        const u32 sourceSets = GR_FVF_TEXCOORD_COUNT(sources[i]->m_data->m_vertexFvf);
        for (u32 k = 0; k < genFields; ++k) {
            const u32 gen = (texGen >> (4 * k)) & 0xF;
            // Coordinates that the source already has win over generated ones. With texGen 0x21
            // and a source of one set, field 0 is ignored and set 1 is zeroed.
            if (k < sourceSets)
                continue;
            // Mode 1 hands the x and y of the source's world translation to the fill, mode 2
            // writes zeros, and other values leave the set as the copy left it.
            if (gen == 1)
                IGrGeosetFillTexCoord(sources[i], vertices + (size_t)start * vertexSize, fvf, vertexSize,
                                      {world[i].m[0][3], world[i].m[1][3]}, k);
            else if (gen == 2)
                IGrGeosetZeroTexCoord(sources[i], vertices + (size_t)start * vertexSize, fvf, vertexSize, k);
        }
    }
    if (vertexOffset != vertexCount)
        AssertFail("vertexOffset == vertexCount", __FILE__, __LINE__);
    if (indexOffset != indexCount)
        AssertFail("indexOffset == indexCount", __FILE__, __LINE__);
    // The adopt flags pass both buffers to the merged geoset, so they must not be freed here.
    CIGrGeoset *merged = IGrGeosetCreate(vertexCount, fvf, vertices, indexCount, indices,
                                         GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    IGrIdObject *geometry = merged;
    CIGrModel *model = Construct(1, &geometry, &materialPtr, nullptr, nullptr);
    // Construct has taken the model's own reference; the one from the creation is given up, and
    // the geoset then lives as long as the model uses it.
    IGrRefRelease(merged);
    return MakeHandle(model);
}

// The clone shares geometry, materials, frustum and light zone with the source by reference, and
// has its own constants, transforms and combiner. The tag, the layer and the render and cache
// counts are not carried over.
HGrModel GrModelClone(HGrModel source) {
    CIGrModel *from = ModelFromHandle(source);
    CIGrModel *model = new CIGrModel;
    const u32 count = from->m_submodel.Count();
    ArraySetCountExact(model->m_submodel, count);
    for (u32 i = 0; i < count; ++i) {
        const GrSubmodel &src = from->m_submodel[i];
        GrSubmodel *s = new (&model->m_submodel.m_data[i]) GrSubmodel();
        // The raw pointers are copied further down, so these two references must be taken by hand
        // for the destructor to release later.
        IGrRefAdd(Geometry(src));
        IGrRefAdd(src.material);
        // The id of the new model, not the source's; the remaining fields come from the source.
        s->modelId = (u32)model->m_id;
        s->index = src.index;
        s->dynasetId = src.dynasetId;
        s->geosetId = src.geosetId;
        s->sortOrder = src.sortOrder;
        s->distance = src.distance;
        s->shaderId = src.shaderId;
        s->shaderFlags = src.shaderFlags;
        s->textureSetId = src.textureSetId;
        s->materialFlags = src.materialFlags;
        s->frustumId = src.frustumId;
        s->color = src.color;
        s->lightZone = src.lightZone;
        s->worldBound = src.worldBound;
        s->lightMask = src.lightMask;
        ArrayAssign(s->constants, src.constants.m_data, src.constants.Count());
        s->geoset = src.geoset;
        s->dynaset = src.dynaset;
        s->material = src.material;
        s->visible = src.visible;
    }
    // The draw information above is copied and not read again, so it is exactly as old as the
    // source's, and the arrival value must go with it.
    model->m_fileArrivals = from->m_fileArrivals;
    ArrayAssign(model->m_textureTransforms, from->m_textureTransforms.m_data, from->m_textureTransforms.Count());
    ArrayAssign(model->m_perturbationTransforms, from->m_perturbationTransforms.m_data,
                from->m_perturbationTransforms.Count());
    IGrCombinerCopy(&model->m_combiner, from->m_combiner);
    if (from->m_frustum) {
        IGrRefAdd(from->m_frustum);
        model->m_frustum = from->m_frustum;
    }
    if (from->m_lightZone) {
        IGrRefAdd(from->m_lightZone);
        model->m_lightZone = from->m_lightZone;
    }
    return MakeHandle(model);
}

CIGrModel *IGrModelFromHandle(HGrModel model) {
    return ModelFromHandle(model);
}

void GrModelRelease(HGrModel model) {
    HandleRelease(model);
}

// ---------------------------------------------------------------------------
// Queries

bool GrModelIntersectRay(HGrModel handle, const MathVec3 &origin, const MathVec3 &direction, float slope,
                         float *hitDistance, u32 flags) {
    // *hitDistance is both input and output: on entry it limits the search, and the geoset test
    // receives the same pointer, so a hit can shorten the limit for the submodels that follow.
    CIGrModel *model = ModelFromHandle(handle);
    const float lengthSq = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // The tolerance is on the squared length, so lengths from about 0.99 to 1.01 pass. The negated
    // form rejects a NaN too.
    if (!(std::fabs(lengthSq - 1.0f) <= 0.02f)) {
        LogMsg(2, "(%g, %g, %g) magnitude %g", direction.x, direction.y, direction.z, std::sqrt(lengthSq));
        AssertFail("Invalid unit vector", __FILE__, __LINE__);
    }
    // The world bounds and transforms used below come out of the combiner and would be stale
    // otherwise.
    if (model->m_combiner.m_combinedDirty)
        Recombine(model);
    bool hit = false;
    // The loop does not stop at the first hit, because another submodel may be hit nearer.
    for (u32 i = model->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel &s = model->m_submodel[i];
        // Dynasets have no geoset to test and are never hit.
        if (!s.visible || !s.geoset)
            continue;
        if ((flags & GR_MODEL_RAY_SKIP_TRANSLUCENT) && (s.shaderFlags & GR_SHADER_FLAG_TRANSLUCENT))
            continue;
        const GrSphere sphere = {s.worldBound.m_center.x, s.worldBound.m_center.y, s.worldBound.m_center.z,
                                 s.worldBound.m_sphereRadius};
        // A slope of 0 is a plain ray, and a sphere no nearer than the best hit is skipped. Any
        // other slope widens the ray to a cone, where the sphere must touch the cone.
        if (slope == 0.0f) {
            if (!(GrSphereRayDistance(sphere, origin, direction) < *hitDistance))
                continue;
        } else if (!GrSphereIntersectsCone(sphere, origin, direction, slope)) {
            continue;
        }
        u32 count = 0;
        const GrMatrix *transforms = nullptr;
        IGrModelGetCombinedTransforms(model, i, &count, &transforms);
        if (IGrGeosetIntersect(s.geoset, transforms, origin, direction, slope, hitDistance))
            hit = true;
    }
    return hit;
}

u32 IGrModelGetTag(u32 modelId) {
    return IGrModelTag(static_cast<CIGrModel *>(IGrIdGet(DDI_ID_MODEL, modelId)));
}

u32 IGrModelTag(const CIGrModel *model) {
    return model->m_tag;
}

// Returns a borrowed pointer; the submodel keeps its reference.
IGrIdObject *IGrModelGetGeometry(const CIGrModel *model, u32 index) {
    CheckIndex(model, index);
    return Geometry(model->m_submodel[index]);
}

// Evaluates the combiner when it needs it; `bounds` tells the test that the caller wants bounds as
// well as transforms.
void IGrModelRecombine(CIGrModel *model, bool bounds) {
    if (IGrCombinerNeedsEvaluate(model->m_combiner, bounds))
        Recombine(model);
}

// Reads the draw information of the materials again. Transform arrays and device objects are
// touched only if something differs, so a call without changes is cheap.
void IGrModelRefreshMaterials(CIGrModel *model) {
    CheckNotQueued(model);
    model->m_fileArrivals = IGrMaterialFileGetArrivals();
    bool changed = false;
    // The |= calls ReadDrawInfo for each submodel; a short-circuiting || would leave those after
    // the first change with old values.
    for (GrSubmodel &s : model->m_submodel)
        changed |= ReadDrawInfo(&s);
    if (!changed)
        return;
    SizeTransformArrays(model);
    IGrIdReleaseDevices(DDI_ID_MODEL, (u32)model->m_id);
}

// Returns the submodel's transforms as a run of *count entries in the combiner's own array. The
// pointer does not outlive a rebuild of the combiner.
void IGrModelGetCombinedTransforms(CIGrModel *model, u32 submodel, u32 *count, const GrMatrix **transforms) {
    if (model->m_combiner.m_combinedDirty)
        Recombine(model);
    if (!(submodel < model->m_submodel.Count()))
        AssertFail("submodel < m_submodel.Count()", __FILE__, __LINE__);
    u32 first = 0;
    IGrCombinerGetSubmodelTransforms(&model->m_combiner, submodel, count, &first);
    *transforms = model->m_combiner.m_transforms.m_data + first;
}

// World indices are the caller's numbering; m_worldToCombined translates them into places in the
// combined array. The index is not checked here, so the caller must do it, as
// GrModelLoadWorldTransform does.
const GrMatrix *IGrModelGetWorldMatrix(CIGrModel *model, u32 index) {
    if (model->m_combiner.m_combinedDirty)
        Recombine(model);
    return &model->m_combiner.m_transforms[model->m_combiner.m_worldToCombined[index]];
}

// The spheres belong to the combiner and are brought up to date first, with bounds requested
// explicitly.
void IGrModelGetBounds(CIGrModel *model, u32 *count, const GrSphere **spheres) {
    IGrModelRecombine(model, true);
    *count = model->m_combiner.m_combinedTransformedBound.Count();
    *spheres = model->m_combiner.m_combinedTransformedBound.m_data;
}

void IGrModelGetPerturbationTransformArray(const CIGrModel *model, u32 *count, const GrMatrix **transforms) {
    *count = model->m_perturbationTransforms.Count();
    *transforms = model->m_perturbationTransforms.m_data;
}

void IGrModelGetTextureTransformArray(const CIGrModel *model, u32 *count, const GrMatrix **transforms) {
    *count = model->m_textureTransforms.Count();
    *transforms = model->m_textureTransforms.m_data;
}

// ---------------------------------------------------------------------------
// Changes

void GrModelSetColor(HGrModel handle, u32 color) {
    for (GrSubmodel &s : ModelFromHandle(handle)->m_submodel)
        s.color = color;
}

void GrModelSetSubmodelColor(HGrModel handle, u32 index, u32 color) {
    CIGrModel *model = ModelFromHandle(handle);
    CheckIndex(model, index);
    model->m_submodel[index].color = color;
}

void GrModelSetAlpha(HGrModel handle, u32 alpha) {
    // Replaces the top byte and keeps the other three: alpha 0x80 turns 0xFF102030 into
    // 0x80102030. Bits of alpha above the low eight are shifted out.
    for (GrSubmodel &s : ModelFromHandle(handle)->m_submodel)
        s.color = (s.color & 0x00FFFFFFu) | (alpha << 24);
}

void GrModelSetVisible(HGrModel handle, u32 visible) {
    for (GrSubmodel &s : ModelFromHandle(handle)->m_submodel)
        s.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel handle, u32 index, u32 visible) {
    CIGrModel *model = ModelFromHandle(handle);
    CheckIndex(model, index);
    model->m_submodel[index].visible = visible;
}

void GrModelSetTag(HGrModel handle, u32 tag) {
    // The tag identifies the model in log messages and is passed to the combiner's evaluation; it
    // needs no rebuild.
    ModelFromHandle(handle)->m_tag = tag;
}

void GrModelSetLayer(HGrModel handle, u32 layer) {
    IGrModelSetLayer(ModelFromHandle(handle), layer);
}

void IGrModelSetLayer(CIGrModel *model, u32 layer) {
    model->m_layer = layer;
}

void GrModelSetMaterial(HGrModel handle, HGrMaterial material) {
    CIGrModel *model = ModelFromHandle(handle);
    CIGrMaterial *materialPtr = MaterialFromHandle(material, "materialPtr");
    // Checked before the loop, so a queued model is reported while its submodels still agree.
    CheckNotQueued(model);
    for (u32 i = model->m_submodel.Count(); i-- > 0;)
        ReplaceMaterial(model, i, materialPtr);
}

void GrModelSetSubmodelMaterial(HGrModel handle, u32 index, HGrMaterial material) {
    CIGrModel *model = ModelFromHandle(handle);
    CIGrMaterial *materialPtr = MaterialFromHandle(material, "materialPtr");
    CheckIndex(model, index);
    CheckNotQueued(model);
    ReplaceMaterial(model, index, materialPtr);
}

void GrModelSetSubmodelGeoset(HGrModel handle, u32 index, const void *geometry) {
    CIGrModel *model = ModelFromHandle(handle);
    IGrIdObject *geometryPtr = GeometryFromHandle(geometry, "geometryPtr");
    CheckIndex(model, index);
    CheckNotQueued(model);
    // Only submodel index changes; the others keep their geometry.
    CArray<IGrIdObject *> all(16);
    // ReplaceGeometries works on a leading run, so the list must start at 0. For index 2 it is the
    // present geometries 0 and 1 followed by the new one.
    for (u32 i = 0; i <= index; ++i)
        ArrayAdd(all, i == index ? geometryPtr : Geometry(model->m_submodel[i]));
    ReplaceGeometries(model, index + 1, all.m_data);
}

void GrModelSetGeosets(HGrModel handle, u32 count, const void *const *geometries) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (!geometries)
        AssertFail("geoset", __FILE__, __LINE__);
    CIGrModel *model = ModelFromHandle(handle);
    // Fewer geometries than submodels are allowed; the submodels past `count` keep theirs.
    if (!(count <= model->m_submodel.Count()))
        AssertFail("count <= m_submodel.Count()", __FILE__, __LINE__);
    CheckNotQueued(model);
    CArray<IGrIdObject *> ptrs(16);
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(ptrs, GeometryFromHandle(geometries[i], "geometryPtr"));
    ReplaceGeometries(model, count, ptrs.m_data);
}

// Stores the current world transform in the model. Shear is refused outright, while an unusable
// matrix is counted, logged and replaced.
void GrModelSetWorldTransform(HGrModel handle, u32 index) {
    CIGrModel *model = ModelFromHandle(handle);
    // A copy, so that putting the identity in place of a bad matrix leaves the current transform
    // alone.
    GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    if (m.flags & GR_MATRIX_SHEAR)
        AssertFail("!(m.flags & GR_MATRIX_SHEAR)", __FILE__, __LINE__);
    float rowLengths[3];
    if (IsBadTransform(m, rowLengths)) {
        // The counter goes on rising after the log limit is reached; just the messages stop, so a
        // model that is bad in each frame cannot flood the log.
        if (s_badTransforms++ < GR_MODEL_BAD_TRANSFORM_LOGS) {
            LogMsg(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)index, model->m_tag,
                   (double)rowLengths[0], (double)rowLengths[1], (double)rowLengths[2]);
            for (u32 r = 0; r < 3; ++r)
                LogMsg(2, "(%f, %f, %f, %f)", (double)m.m[r][0], (double)m.m[r][1], (double)m.m[r][2],
                       (double)m.m[r][3]);
        }
        GrMatrixSetIdentity(&m);
    }
    GrCombiner &c = model->m_combiner;
    if (!(index < c.m_worldToCombined.Count()))
        AssertFail("index < m_worldToCombined.Count()", __FILE__, __LINE__);
    c.m_transforms[c.m_worldToCombined[index]] = m;
    // The evaluation is put off until a query finds this mark, so setting many transforms in a row
    // costs one evaluation.
    c.m_combinedDirty = 1;
}

void GrModelLoadWorldTransform(HGrModel handle, u32 index) {
    CIGrModel *model = ModelFromHandle(handle);
    if (!(index < model->m_combiner.m_worldToCombined.Count()))
        AssertFail("index < m_worldToCombined.Count()", __FILE__, __LINE__);
    // Goes through IGrModelGetWorldMatrix, which evaluates the combiner first if it is dirty. The
    // loaded transform replaces the current world transform.
    GrTransformLoad(GR_TRANSFORM_WORLD, *IGrModelGetWorldMatrix(model, index));
}

// Puts the identity in one world transform without touching the current transform, and marks the
// combiner dirty as GrModelSetWorldTransform does.
void IGrModelResetWorldTransform(CIGrModel *model, u32 index) {
    GrCombiner &c = model->m_combiner;
    if (!(index < c.m_worldToCombined.Count()))
        AssertFail("index < m_worldToCombined.Count()", __FILE__, __LINE__);
    GrMatrixSetIdentity(&c.m_transforms[c.m_worldToCombined[index]]);
    c.m_combinedDirty = 1;
}

void GrModelSetTextureTransform(HGrModel handle, u32 index) {
    CIGrModel *model = ModelFromHandle(handle);
    // An index past the end grows the array. Setting index 4 in an array of 2 leaves entries 2 and
    // 3 as zero matrices.
    GrowTransforms(model->m_textureTransforms, index + 1);
    model->m_textureTransforms[index] = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
}

void GrModelSetPerturbationTransform(HGrModel handle, u32 index) {
    CIGrModel *model = ModelFromHandle(handle);
    GrowTransforms(model->m_perturbationTransforms, index + 1);
    // Takes the second texture transform, where GrModelSetTextureTransform takes the first; the
    // two arrays are independent.
    model->m_perturbationTransforms[index] = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE2);
}

// Keeps the submodel's constants sorted by id with no duplicates, which the binary search relies
// on.
void GrModelSetSubmodelConstant(HGrModel handle, u32 index, u32 constantId, const float value[4]) {
    CIGrModel *model = ModelFromHandle(handle);
    CheckIndex(model, index);
    CArray<GrShaderConstant> &constants = model->m_submodel[index].constants;
    u32 lo = 0, hi = constants.Count();
    // Finds the first entry whose id is not below constantId. With ids 2, 5, 9 and a new 6, mid 1
    // moves lo to 2, mid 2 moves hi to 2, and 6 belongs at index 2.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (constants[mid].id < constantId)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An id already present has its value overwritten, and the count stays.
    if (lo < constants.Count() && constants[lo].id == constantId) {
        memcpy(constants[lo].value, value, sizeof(constants[lo].value));
        return;
    }
    GrShaderConstant entry;
    entry.id = constantId;
    memcpy(entry.value, value, sizeof(entry.value));
    // The old count is needed after the resize: old - lo entries move up by one, in the example
    // just the 9. The ranges overlap when more than one moves, hence memmove.
    const u32 old = constants.Count();
    ArraySetCount(constants, old + 1);
    memmove((void *)(constants.m_data + lo + 1), (const void *)(constants.m_data + lo),
            (size_t)(old - lo) * sizeof(GrShaderConstant));
    constants[lo] = entry;
}

void GrModelsSetFrustum(u32 count, const HGrModel *models) {
    for (u32 i = 0; i < count; ++i)
        GrModelSetFrustum(models[i]);
}

void GrModelSetFrustum(HGrModel handle) {
    // The model takes the frustum that is current at this moment and keeps it by reference; if
    // there is none, its frustum is removed.
    ReplaceFrustum(ModelFromHandle(handle), IGrFrustumGetCurrent());
}

void GrModelsSetLightZone(u32 count, const HGrModel *models, HGrLightZone zone) {
    // A null zone handle is valid and removes the zone from the models, whereas a handle that
    // cannot be resolved is reported.
    CIGrLightZone *zonePtr = nullptr;
    if (zone) {
        zonePtr = static_cast<CIGrLightZone *>(HandleFind(zone, GR_KEY_LIGHT_ZONE));
        if (!zonePtr)
            AssertFail("zonePtr", __FILE__, __LINE__);
    }
    for (u32 i = 0; i < count; ++i)
        ReplaceLightZone(ModelFromHandle(models[i]), zonePtr);
}

// Fixes the zone that is current now; a later change of the current zone does not reach these
// models.
void GrModelsUseGlobalLightZone(u32 count, const HGrModel *models) {
    CIGrLightZone *zone = IGrLightZoneGetCurrent();
    for (u32 i = 0; i < count; ++i)
        ReplaceLightZone(ModelFromHandle(models[i]), zone);
}

// Each call must be matched by GrModelsCacheRelease before the model goes, or the destructor
// reports it. A model listed twice is counted twice.
void GrModelsCacheAddRef(u32 count, const HGrModel *models) {
    for (u32 i = 0; i < count; ++i)
        ++ModelFromHandle(models[i])->m_cachedCount;
}

void GrModelsCacheRelease(u32 count, const HGrModel *models) {
    for (u32 i = 0; i < count; ++i) {
        CIGrModel *model = ModelFromHandle(models[i]);
        // Tested before the decrement, so an unmatched release is reported at the model concerned.
        if (!model->m_cachedCount)
            AssertFail("m_cachedCount", __FILE__, __LINE__);
        --model->m_cachedCount;
    }
}

// Counts bad transforms over the life of the process and over all models, those past the log limit
// included.
u32 IGrModelGetBadTransformCount() {
    return s_badTransforms;
}
