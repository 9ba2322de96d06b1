// Model instances: creation, building into a renderer model, destruction,
// and the life of the shared records they use (the unused list and its
// purge).
//
// Until the material builder exists each material record gets one stand-in
// material: its first texture when that names a file the model may open,
// else one colour (MODEL_STANDIN_COLOR). Particle clouds, cloths, lightnings,
// streaks and model sounds are built with their own parts of the system.
#include <cmath>
#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/model_standin.h"

namespace {

constexpr u32 NAME_CHARS = 260;
// How long a record no instance uses waits before the purge may take it.
constexpr u32 UNUSED_GRACE_MS = 125;

CListDecl<CModelData, &CModelData::m_unusedLink> s_unused VX_INIT_PRIORITY(VX_INIT_ENGINE);
u32 s_liveModels = 0;

HGrMaterial StandinMaterial(const CModelGeom *geom, const ModelMaterial *material) {
    HGrTexture texture = nullptr;
    if (material && material->textureCount) {
        const u32 file = geom->m_texArrays[MODEL_TEX_FILE][material->firstTexture] & 0x7F;
        char16_t path[NAME_CHARS];
        if (file < geom->m_textureNames.names.m_count &&
            ModelResolveName(geom->m_fileName, geom->m_textureNames.names[file], path, NAME_CHARS))
            texture = GrTextureCreateFromFile(path, 0);
    }
    // A model waits for its file textures before it is first drawn (and
    // then fades in, ModelUpdate).
    u32 flags = GR_MATERIAL_DISABLE_CULLING | (texture ? (u32)GR_MATERIAL_WAIT_FOR_TEXTURES : 0u);
    if (!texture)
        texture = GrBuildColorTexture(MODEL_STANDIN_COLOR);
    const u32 op = 0;
    HGrMaterial made = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, GR_SORT_OPAQUE);
    HandleRelease(texture);
    return made;
}

// The three geosets of every submodel, made once per geometry record: all
// submodels at level 0, then at level 1, then at level 2.
void MakeGeosets(CModelGeom *geom) {
    if (geom->m_geosets.m_count)
        return;
    const u32 n = geom->m_geoCount;
    ArraySetCountExact(geom->m_geosets, 3 * n);
    CArray<u32> values, data;
    for (u32 i = 0; i < n; ++i) {
        const ModelSubmodel &s = geom->m_submodels[i];
        ArraySetCount(values, s.groupCount);
        ArraySetCount(data, s.groupDataCount);
        for (u32 g = 0; g < s.groupCount; ++g)
            values[g] = ModelSubmodelGroupValue(s, g);
        for (u32 d = 0; d < s.groupDataCount; ++d)
            data[d] = ModelSubmodelGroupData(s, d);
        HGrGeoset level0 = GrGeosetCreateGrouped(s.vertexCount, s.grFvf, s.vertices, s.indexCount[0], s.indices[0],
                                                 s.groupCount, values.m_data, s.groupDataCount, data.m_data, 0);
        ASSERT(level0);
        HGrGeoset level1 = s.indexCount[1] == s.indexCount[0]
                               ? (HGrGeoset)HandleDuplicate(level0)
                               : GrGeosetCopy(level0, s.indexCount[1], s.indices[1], 0);
        HGrGeoset level2 = s.indexCount[2] == s.indexCount[1]
                               ? (HGrGeoset)HandleDuplicate(level1)
                               : GrGeosetCopy(level0, s.indexCount[2], s.indices[2], 0);
        geom->m_geosets[i] = level0;
        geom->m_geosets[n + i] = level1;
        geom->m_geosets[2 * n + i] = level2;
    }
}

bool IsValid(const CModel *model) {
    const CModelGeom *g = model->m_geom;
    const bool parts = g->m_geoCount || g->m_cloudCount || Count(g->m_cloths) || g->m_lightningCount ||
                       g->m_streakCount;
    return parts && model->m_skel->m_sequences.m_count;
}

void BuildPlaceholder(CModel *model) {
    HGrMaterial material = GrBuildColorMaterial(0xFFFFFFFF);
    model->m_grModel = GrBuildRingModel({0, 0}, 36.0f, -72.0f, 0.0f, 4, material);
    HandleRelease(material);
}

u32 ColorByte(float c) {
    const float v = c * 255.0f + 0.5f;
    return v <= 0 ? 0 : v >= 255 ? 255 : (u32)v;
}

void BuildLights(CModel *model) {
    const CModelGeom *g = model->m_geom;
    ArraySetCountExact(model->m_lights, g->m_lightCount);
    for (u32 i = 0; i < g->m_lightCount; ++i) {
        const u8 *record = g->m_lights.m_data + MDL_LIGHT_BYTES * i;
        float intensity, nearRange, farRange;
        memcpy(&intensity, record + 4, 4);
        memcpy(&nearRange, record + 8, 4);
        memcpy(&farRange, record + 12, 4);
        const u32 type = record[0] == 1 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
        HGrLight light = GrLightCreate(type, record + 1, intensity);
        if (light && farRange != 0)
            GrLightSetRange(light, nearRange, farRange);
        model->m_lights[i] = light;
    }
}

void ReleaseChildren(CModel *model) {
    for (CModel::ActionPoint &point : model->m_actionPoints) {
        if (!point.children)
            continue;
        for (const CModel::Child &child : *point.children) {
            child.model->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_INHERIT_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE |
                                      MODEL_FLAG_FOLLOW_POINT | MODEL_FLAG_LINKED_BUILT);
            --model->m_linkedChildCount;
            HandleRelease(child.handle);
        }
        delete point.children;
        point.children = nullptr;
    }
    ArrayClear(model->m_actionPoints);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared records

void IModelDataAddInstance(CModelData *data) {
    if (!data)
        AssertFail("node", __FILE__, __LINE__);
    data->m_unusedLink.Unlink();
    ++data->m_instanceCount;
}

void IModelDataReleaseInstance(CModelData *data, bool destroyNow) {
    ASSERT(data && data->m_instanceCount);
    if (--data->m_instanceCount)
        return;
    if (data->m_unusedLink.IsLinked())
        AssertFail("!s_unused.IsLinked(this)", __FILE__, __LINE__);
    // A record outside the hash (the empty geometry of a skeleton-only
    // model) has nothing to wait for.
    if (destroyNow || !data->m_hashLink.IsLinked()) {
        IModelDataDestroy(data);
        return;
    }
    s_unused.ListAddTail(data);
    data->m_expiry = TimeGetMs() + UNUSED_GRACE_MS;
}

void IModelPurgeUnused(bool all) {
    while (CModelData *data = s_unused.Head()) {
        if (!all && (i32)(TimeGetMs() - data->m_expiry) <= 0)
            break;
        IModelDataDestroy(data);
    }
}

// ---------------------------------------------------------------------------
// Instances

CModel::CModel(CModelSkel *skel, CModelGeom *geom, u32 flags, const MathVec3 &position)
    : m_position(position), m_flags(flags | MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY) {
    if (m_geom)
        AssertFail("!m_geom", __FILE__, __LINE__);
    ++s_liveModels;
    m_geom = geom;
    m_skel = skel;
    IModelDataAddInstance(geom);
    IModelDataAddInstance(skel);
    const u32 points = skel->m_actionPoints.m_count;
    ArraySetCountExact(m_actionPoints, points);
    for (ActionPoint &point : m_actionPoints) {
        point.position = {INFINITY, INFINITY, INFINITY};
        point.second = {0, 0, 0};
        point.enabled = 1;
        point.reserved = 0;
        point.children = nullptr;
    }
    m_impostorDistanceSq = INFINITY;
    if (!(flags & MODEL_CREATE_NO_IMPOSTOR) && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS)) {
        m_impostorId = IMdlImpostorCreate(geom, skel, m_position, m_forward, m_up, 8, flags & 0x40);
        m_flags |= MODEL_FLAG_IMPOSTOR;
        m_impostorDistanceSq = skel->m_impostorDistance * skel->m_impostorDistance;
    }
}

CModel::~CModel() {
    for (HGrMaterial material : m_opaqueMtls)
        HandleRelease(material);
    ArrayClear(m_opaqueMtls);
    for (HGrLight light : m_lights)
        if (light)
            HandleRelease(light);
    ArrayClear(m_lights);
    for (HGrTexture &texture : m_blitTextures)
        if (texture)
            HandleRelease(texture);
    for (const Sound &sound : m_eventSounds)
        HandleRelease(sound.sound);
    for (const Sound &sound : m_modelSounds)
        HandleRelease(sound.sound);
    ArrayClear(m_eventSounds);
    ArrayClear(m_modelSounds);
    ReleaseChildren(this);
    if (m_grModel)
        HandleRelease(m_grModel);
    if (m_effectModel)
        HandleRelease(m_effectModel);
    IModelDataReleaseInstance(m_geom, false);
    IModelDataReleaseInstance(m_skel, false);
    ASSERT(s_liveModels);
    if (!--s_liveModels && !ModelStandinGetKeepUnused())
        IModelPurgeUnused(true);
}

void IModelBuild(CModel *model) {
    if (model->m_grModel)
        AssertFail("!m_grModel", __FILE__, __LINE__);
    CModelGeom *geom = model->m_geom;
    if (!IsValid(model)) {
        model->m_flags &= ~MODEL_FLAG_BUILT;
        BuildPlaceholder(model);
        return;
    }
    model->m_flags |= MODEL_FLAG_BUILT;
    if (model->m_skel->m_colorTracks.offsets.m_count)
        model->m_flags |= MODEL_FLAG_COLOR_TRACKS;
    if (geom->m_binaryMtlCount)
        model->m_flags |= MODEL_FLAG_BINARY_MATERIALS;

    MakeGeosets(geom);
    const u32 materials = geom->m_mtlCount + geom->m_binaryMtlCount;
    ArraySetCountExact(model->m_opaqueMtls, materials);
    for (u32 i = 0; i < materials; ++i)
        model->m_opaqueMtls[i] = StandinMaterial(geom, i < geom->m_mtlCount ? &geom->m_mtls[i] : nullptr);

    const u32 count = geom->m_geoCount;
    CArray<const void *> components;
    CArray<HGrMaterial> componentMtls;
    CArray<u32> colors;
    const u32 color = model->m_fadeAlpha << 24 | ColorByte(model->m_submodelColor[0]) << 16 |
                      ColorByte(model->m_submodelColor[1]) << 8 | ColorByte(model->m_submodelColor[2]);
    for (u32 i = 0; i < count; ++i) {
        const u32 mtlIndex = geom->m_submodels[i].material;
        if (!(mtlIndex < materials))
            AssertFail("mtlIndex < mtlCount", __FILE__, __LINE__);
        ArrayAdd(components, (const void *)geom->m_geosets[i]);
        ArrayAdd(componentMtls, model->m_opaqueMtls[mtlIndex]);
        ArrayAdd(colors, color);
    }
    model->m_grModel = GrModelCreate(count, components.m_data, componentMtls.m_data, nullptr, colors.m_data);
    ASSERT(model->m_grModel);
    model->m_updateFlags |= 1;
    if (model->m_flags & MODEL_CREATE_TEXTURES_READY)
        model->m_updateFlags |= MODEL_UPDATE_TEXTURES_READY;
    u32 tag = ExtractArchiveFileId(model->m_skel->m_fileName);
    tag |= geom->m_fileName[0] ? 0xF0000000 : 0xE0000000;
    GrModelSetTag(model->m_grModel, tag);
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_WORLD_SPACE) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model->m_grModel, geom->m_transformCount);
        GrModelSetWorldTransform(model->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    BuildLights(model);
    IModelStartSounds(model);
}

HModel ModelCreateEx(const char16_t *fileName, const MathVec3 *position, u32 flags, const HGrTexture *blitTextures) {
    if (!fileName)
        AssertFail("fileName", __FILE__, __LINE__);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    HFile file = nullptr;
    ModelLoadFile(fileName, &geom, &skel, &file);
    const MathVec3 origin = {0, 0, 0};
    CModel *model = new CModel(skel, geom, flags, position ? *position : origin);
    for (u32 i = 0; blitTextures && i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTextures[i])
            model->m_blitTextures[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    IModelBuild(model);
    if (file)
        FileClose(file);
    return IModelHandle(model);
}

HModel ModelCreate(const char16_t *fileName, const MathVec3 *position) {
    return ModelCreateEx(fileName, position, 0, nullptr);
}

u32 IModelGetLiveCount() {
    return s_liveModels;
}

u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags) {
    (void)geom;
    (void)skel;
    (void)position;
    (void)forward;
    (void)up;
    (void)angles;
    (void)flags;
    return 0;
}
