// Cloud layers.
#include "engine/map/environment/cloud.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/terrain/terrain.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr u32 DISC_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr u32 CLOUD_MATERIAL_FLAGS = 192;
constexpr u32 CLOUD_SORT = 8;

// The member order has to follow DISC_FVF: 12 bytes of position, 4 of colour, 8 of coordinates.
struct DiscVertex {
    MathVec3 position;
    u32 color;
    float u, v;
};
static_assert(sizeof(DiscVertex) == 24, "position, colour and one coordinate pair");

// The record of a selected entry (-1: the global record).
const EnvSettings &SelectedRecord(const CEnvClouds *clouds, i32 index) {
    // An index without a record is reported, and the global record then stands in, so callers get
    // a usable reference.
    const EnvSettings *record = EnvGetRecordSettings(clouds->m_env, index);
    if (!record) {
        AssertFail("index < m_count", __FILE__, __LINE__);
        record = EnvGetRecordSettings(clouds->m_env, ENV_RECORD_GLOBAL);
    }
    return *record;
}

EnvCloudValues SelectedValues(const CEnvClouds *clouds, i32 index) {
    EnvCloudValues values;
    EnvSettingsGetClouds(SelectedRecord(clouds, index), &values);
    return values;
}

// Returns the handle without adding a reference; null means the layer is drawn without a mask.
HGrTexture FindAlphaTexture(const CEnvClouds *clouds, float altitude) {
    // Slots fill from the front, so the first empty one ends the search. Comparing floats exactly
    // works because key and argument are both a record's cloudAltitude, copied without arithmetic.
    for (u32 i = 0; i < ENV_CLOUD_ALPHA_TEXTURES && clouds->m_alphaTextures[i]; ++i)
        if (clouds->m_alphaKeys[i] == altitude)
            return clouds->m_alphaTextures[i];
    return nullptr;
}

// Builds a one-pass material. With a mask it has three stages: the cloud texture under texture
// transform 0, the mask under transform 1, and a last stage without texture or transform (-1).
// Without a mask the middle stage is dropped. The transform numbers are those
// EnvCloudsRenderPrepare sets on the model.
HGrMaterial CreateMaterial(HGrTexture cloud, HGrTexture alpha) {
    const u32 bufferOp = 7;
    if (alpha) {
        const u32 stages = 3;
        const u32 args[3] = {35, 3, 8};
        const HGrTexture textures[3] = {cloud, alpha, nullptr};
        const u32 colorOps[3] = {13, 13, 16}, alphaOps[3] = {13, 13, 13};
        const u32 flags[3] = {0xE00, 0x980, 0};
        const i32 arrays[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
        return GrMaterialCreateFromPasses(1, &bufferOp, &stages, stages, args, textures, colorOps, alphaOps, flags,
                                          arrays, transforms, CLOUD_MATERIAL_FLAGS, CLOUD_SORT);
    }
    const u32 stages = 2;
    const u32 args[2] = {35, 8};
    const HGrTexture textures[2] = {cloud, nullptr};
    const u32 colorOps[2] = {13, 16}, alphaOps[2] = {13, 13};
    const u32 flags[2] = {0xE00, 0};
    const i32 arrays[2] = {0, 0}, transforms[2] = {0, -1};
    return GrMaterialCreateFromPasses(1, &bufferOp, &stages, stages, args, textures, colorOps, alphaOps, flags,
                                      arrays, transforms, CLOUD_MATERIAL_FLAGS, CLOUD_SORT);
}

// Insertion sort, heaviest first. The strict comparison leaves equal weights in their order, so a
// tie does not swap layers from one update to the next.
void SortSelection(CArray<EnvCloudSelect> &select) {
    for (u32 i = 1; i < select.Count(); ++i) {
        EnvCloudSelect entry = select[i];
        u32 j = i;
        for (; j > 0 && select[j - 1].weight < entry.weight; --j)
            select[j] = select[j - 1];
        select[j] = entry;
    }
    // The two kept weights are scaled back to a sum of 1: 0.5, 0.3 and 0.2 become 0.5 / 0.8 =
    // 0.625 and 0.375. Entries 0 and 1 are named directly, so this step is tied to two layers. A
    // sum of 0 is left alone, to avoid the division.
    if (select.Count() > ENV_CLOUD_LAYERS) {
        ArraySetCount(select, ENV_CLOUD_LAYERS);
        float sum = select[0].weight + select[1].weight;
        if (sum > 0.0f) {
            select[0].weight /= sum;
            select[1].weight /= sum;
        }
    }
}

} // namespace

// Overwrites the handles without releasing them, so it is for a new object or one already
// destroyed. m_env is left null and has to be set before masks are built or a selected record is
// looked up.
void EnvCloudsInit(CEnvClouds *clouds) {
    for (u32 i = 0; i < ENV_CLOUD_ALPHA_TEXTURES; ++i) {
        clouds->m_alphaTextures[i] = nullptr;
        clouds->m_alphaKeys[i] = 0.0f;
    }
    // Makes the next EnvCloudsUpdate build the models.
    clouds->m_layerKey = ENV_CLOUD_KEY_STALE;
    clouds->m_scrollU = clouds->m_scrollV = 0.0f;
    clouds->m_env = nullptr;
    clouds->m_disc = nullptr;
    for (u32 i = 0; i < ENV_CLOUD_LAYERS; ++i) {
        clouds->m_layers[i] = nullptr;
        clouds->m_layerAlpha[i] = 0;
    }
    clouds->m_select.m_chunk = 32;
    ArrayClear(clouds->m_select);
}

// Releases the disc, masks and layer models; m_env is only referred to and is left alone.
void EnvCloudsDestroy(CEnvClouds *clouds) {
    clouds->m_disc = (HGrGeoset)HandleReleaseSafe(clouds->m_disc);
    for (HGrTexture &texture : clouds->m_alphaTextures)
        texture = (HGrTexture)HandleReleaseSafe(texture);
    for (HGrModel &model : clouds->m_layers)
        model = (HGrModel)HandleReleaseSafe(model);
    ArrayClear(clouds->m_select);
}

void EnvCloudsAddWeight(CEnvClouds *clouds, i32 index, float weight) {
    // A record appears at most once in the selection: weights 0.25 and 0.5 for the same index
    // become one entry of 0.75, and so one layer.
    for (EnvCloudSelect &entry : clouds->m_select)
        if (entry.index == index) {
            entry.weight += weight;
            return;
        }
    ArrayAdd(clouds->m_select, EnvCloudSelect{index, weight});
}

void EnvCloudsNormalize(CEnvClouds *clouds, float total) {
    // total must not be 0. When it is the sum of the weights they end up adding to 1: weights 2
    // and 6 with total 8 give 0.25 and 0.75.
    const float scale = 1.0f / total;
    for (EnvCloudSelect &entry : clouds->m_select)
        entry.weight *= scale;
}

void EnvCloudsInvalidate(CEnvClouds *clouds) {
    // Only marks the layers; the models are rebuilt in the next EnvCloudsUpdate. Needed when a
    // record's cloud values change, because the key is made of record indices and would not show
    // it.
    clouds->m_layerKey = ENV_CLOUD_KEY_STALE;
}

// Builds a flat disc at z 0: a centre vertex, then rings of equal vertex count stored one after
// another, so vertex i of ring r is number 1 + n * r + i.
HGrGeoset EnvCloudsBuildDisc() {
    DiscVertex *v = (DiscVertex *)MemAlloc(ENV_CLOUD_DISC_VERTICES * sizeof(DiscVertex), 0, __FILE__, __LINE__);
    u16 *index = (u16 *)MemAlloc(ENV_CLOUD_DISC_INDICES * sizeof(u16), 0, __FILE__, __LINE__);
    v[0] = {{0, 0, 0}, 0xFFFFFFFF, 0, 0};
    const u32 n = ENV_CLOUD_DISC_RING_VERTICES;
    for (u32 r = 0; r < ENV_CLOUD_DISC_RINGS; ++r) {
        // Ring 0 has f 0, so its vertices all lie at the centre.
        const float f = (float)r / 6.0f;
        // Opacity falls with the square of the radius, which hides the disc's rim: f 0.5 gives
        // 0.75 * 255, cut to 191, and f 1 gives 0.
        const u32 alpha = (u32)((1.0f - f * f) * 255.0f);
        for (u32 i = 0; i < n; ++i) {
            const float theta = 2.0f * PI * (float)i / 23.0f;
            DiscVertex &out = v[1 + r * n + i];
            out.position = {f * ENV_CLOUD_DISC_RADIUS * cosf(theta), f * ENV_CLOUD_DISC_RADIUS * sinf(theta), 0};
            out.color = alpha << 24 | 0xFFFFFF;
            // Equals x / (2 * ENV_CLOUD_DISC_RADIUS), so the coordinates run from -0.5 to 0.5
            // across the full disc, with 0 at its centre.
            out.u = 0.5f * f * cosf(theta);
            out.v = 0.5f * f * sinf(theta);
        }
    }
    u32 k = 0;
    for (u32 i = 0; i + 1 < n; ++i) {
        index[k++] = 0;
        index[k++] = (u16)(i + 1);
        index[k++] = (u16)(i + 2);
    }
    index[k++] = 0;
    index[k++] = 24;
    index[k++] = 1;
    // Joins each ring to the next one out, hence one pass fewer than there are rings. Each quad is
    // cut along a-d into two triangles of the same winding.
    for (u32 r = 0; r + 1 < ENV_CLOUD_DISC_RINGS; ++r)
        for (u32 i = 0; i < n; ++i) {
            // Wraps to 0 after the last vertex, so that the final quad closes the ring.
            const u32 j = (i + 1) % n;
            const u16 a = (u16)(1 + n * r + i), b = (u16)(1 + n * r + j);
            const u16 c = (u16)(1 + n * (r + 1) + i), d = (u16)(1 + n * (r + 1) + j);
            index[k++] = a;
            index[k++] = d;
            index[k++] = b;
            index[k++] = a;
            index[k++] = c;
            index[k++] = d;
        }
    // The geoset adopts both buffers, so they must not be freed here.
    return GrGeosetCreate(ENV_CLOUD_DISC_VERTICES, DISC_FVF, v, ENV_CLOUD_DISC_INDICES, index,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

u8 EnvCloudsMaskAlpha(float altitude, float band, float z) {
    // Height is -z: z grows downwards.
    const float height = -z;
    const float bottom = altitude - band;
    float a;
    // Ground up to the bottom of the band leaves the clouds opaque; inside the band they fade
    // until the ground reaches the cloud altitude. For altitude 1000 and band 200, height 800
    // gives 255, 900 gives 127 and 1000 gives 0.
    if (height <= bottom) {
        a = 1.0f;
    } else {
        // A band of 0 needs no case of its own: the division gives infinity, so t > 1 and the
        // alpha is 0, a hard edge at the altitude.
        const float t = (height - bottom) / band;
        a = t > 1.0f ? 0.0f : 1.0f - t;
    }
    // Altitudes and bands come from map files: a negative band or a value
    // that is not a number must still give a texel alpha.
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 255;
    return (u8)(a * 255.0f);
}

HGrTexture EnvCloudsBuildMask(float altitude, const EnvCloudValues &values, const TerrainData *terrain) {
    if (!values.cloudTexture)
        return nullptr;
    MathRect rect;
    TerrainGetFullVertexRect(&rect, terrain);
    // One texel for every 2 x 2 vertices. Terrain less than two units across in either direction
    // gives 0, and then no mask.
    const ImgDims dims = {(u32)(rect.x1 - rect.x0) / 2, (u32)(rect.y1 - rect.y0) / 2};
    if (!dims.x || !dims.y)
        return nullptr;
    // cloudBand is a fraction of the altitude: altitude 1000 with 0.1 gives a band of about 200.
    const float band = altitude * values.cloudBand * 2.0f;
    const u32 levels = GrImageCalcLevelCount(dims);
    void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    u32 *texels = (u32 *)argb[0];
    // Texel (i, j) from the height of vertex (2i, 2j).
    MapGridIterator it;
    TerrainGetHeightRect(&it, terrain, {0, 0, 2 * dims.x - 1, 2 * dims.y - 1});
    do {
        // Passes over a vertex when either coordinate is odd, which leaves one write per texel.
        if ((it.x | it.y) & 1)
            continue;
        float z;
        // The height is the first four bytes of the cell; they are copied because the cell is not
        // typed as float.
        memcpy(&z, it.cell, 4);
        texels[(it.y / 2) * dims.x + it.x / 2] = (u32)EnvCloudsMaskAlpha(altitude, band, z) << 24 | 0xFFFFFF;
    } while (MapGridIteratorNext(&it));
    // The smaller levels are made from the uncompressed texels, and the whole chain is compressed
    // afterwards.
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void **dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
    GrImageFree(argb);
    // The texture takes over the DXT5 chain; the ARGB chain was only an intermediate and is
    // already freed.
    return GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Adds a mask only for a record with flag bit 0 set, a cloud texture and a band other than 0.
void EnvCloudsAddMask(CEnvClouds *clouds, const EnvCloudValues &values, u32 flags, const TerrainData *terrain) {
    if (!(flags & 0x1) || !values.cloudTexture || values.cloudBand == 0.0f)
        return;
    const float key = values.cloudAltitude;
    u32 slot = 0;
    // One mask serves all records of equal altitude, and the first one added supplies it.
    // EnvCloudsBuildMasks starts with the global record, so a zone at the global altitude shares
    // that mask.
    for (; slot < ENV_CLOUD_ALPHA_TEXTURES && clouds->m_alphaTextures[slot]; ++slot)
        if (clouds->m_alphaKeys[slot] == key)
            return;
    // With the table full the record goes without a mask: FindAlphaTexture finds nothing and its
    // layer uses the two-stage material.
    if (slot == ENV_CLOUD_ALPHA_TEXTURES) {
        LogMsg(1, "Maps can have a maximum of %d cloud alpha textures.", ENV_CLOUD_ALPHA_TEXTURES);
        return;
    }
    clouds->m_alphaKeys[slot] = key;
    clouds->m_alphaTextures[slot] = EnvCloudsBuildMask(key, values, terrain);
}

void EnvCloudsBuildMasks(CEnvClouds *clouds, const TerrainData *terrain) {
    if (!clouds->m_env)
        AssertFail("m_env", __FILE__, __LINE__);
    // The old masks go first, because EnvCloudsAddMask takes a filled slot as in use and would
    // keep a mask made from earlier terrain.
    for (u32 i = 0; i < ENV_CLOUD_ALPHA_TEXTURES; ++i) {
        clouds->m_alphaKeys[i] = 0.0f;
        clouds->m_alphaTextures[i] = (HGrTexture)HandleReleaseSafe(clouds->m_alphaTextures[i]);
    }
    const EnvSettings *global = EnvGetRecordSettings(clouds->m_env, ENV_RECORD_GLOBAL);
    EnvCloudValues values;
    EnvSettingsGetClouds(*global, &values);
    EnvCloudsAddMask(clouds, values, EnvSettingsGetFlags(*global), terrain);
    const u32 zones = EnvGetZoneCount(clouds->m_env);
    for (u32 i = 0; i < zones; ++i) {
        const EnvSettings *zone = EnvGetRecordSettings(clouds->m_env, (i32)i);
        EnvSettingsGetClouds(*zone, &values);
        EnvCloudsAddMask(clouds, values, EnvSettingsGetFlags(*zone), terrain);
    }
    // The current models may still use the released masks, so they are rebuilt at the next update.
    clouds->m_layerKey = ENV_CLOUD_KEY_STALE;
}

void EnvCloudsBuildModels(CEnvClouds *clouds) {
    // The disc is made once and shared by all layers and later rebuilds.
    if (!clouds->m_disc)
        clouds->m_disc = EnvCloudsBuildDisc();
    HGrModel old[ENV_CLOUD_LAYERS];
    for (u32 i = 0; i < ENV_CLOUD_LAYERS; ++i) {
        // The old models are set aside and released only after the new ones are made, so whatever
        // both sets use stays held through the change.
        old[i] = clouds->m_layers[i];
        clouds->m_layers[i] = nullptr;
        clouds->m_layerAlpha[i] = 0;
    }
    for (u32 i = 0; i < clouds->m_select.Count() && i < ENV_CLOUD_LAYERS; ++i) {
        const EnvCloudValues values = SelectedValues(clouds, clouds->m_select[i].index);
        // The slot stays null rather than being closed up, since layer i has to match selection
        // entry i when rendering.
        if (!values.cloudTexture)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(values.cloudTexture, 0);
        HGrTexture alpha = FindAlphaTexture(clouds, values.cloudAltitude);
        HGrMaterial material = nullptr;
        // The masked material is tried first. m_layerAlpha is set only if the device accepts it,
        // as it tells EnvCloudsRenderPrepare to supply the second texture transform.
        if (alpha) {
            material = CreateMaterial(texture, alpha);
            if (GrDeviceValidateMaterial(nullptr, material))
                clouds->m_layerAlpha[i] = 1;
            else
                material = (HGrMaterial)HandleReleaseSafe(material);
        }
        // Reached both when there is no mask and when the device refused the masked material. If
        // the plain one is refused too, the layer stays null and is not drawn.
        if (!material) {
            material = CreateMaterial(texture, nullptr);
            if (!GrDeviceValidateMaterial(nullptr, material))
                material = (HGrMaterial)HandleReleaseSafe(material);
        }
        if (material) {
            const void *geometry = clouds->m_disc;
            clouds->m_layers[i] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            GrModelSetLayer(clouds->m_layers[i], ENV_CLOUD_RENDER_LAYER);
            // The model holds what it needs from here on, so the local references to material and
            // texture are dropped. The mask is not released, as FindAlphaTexture added no
            // reference.
            HandleRelease(material);
        }
        HandleReleaseSafe(texture);
    }
    for (HGrModel model : old)
        HandleReleaseSafe(model);
}

void EnvCloudsUpdate(CEnvClouds *clouds, float dt, const MathVec3 &wind) {
    // Sorting comes before the key, because both the key and the models depend on the order of the
    // entries.
    SortSelection(clouds->m_select);
    u32 key = 0;
    // One byte per entry: records 2 and 5 give 0x0205, in the other order 0x0502, so a swap also
    // rebuilds the models. Weights are not part of the key; they act through speed and alpha
    // without a rebuild.
    for (const EnvCloudSelect &entry : clouds->m_select)
        key = (key << 8) | (u32)entry.index;
    if (key != clouds->m_layerKey) {
        clouds->m_layerKey = key;
        EnvCloudsBuildModels(clouds);
    }
    float speed = 0.0f;
    // All layers share one scroll, moved at the weighted speed: speeds 4 and 8 with weights 0.75
    // and 0.25 give 5.
    for (const EnvCloudSelect &entry : clouds->m_select)
        speed += entry.weight * SelectedValues(clouds, entry.index).cloudSpeed;
    // With speed 5, dt 0.1 and wind.x 2 the step is 5 * 0.1 * 2 * 0.01 = 0.01 of a coordinate
    // unit.
    clouds->m_scrollU += speed * dt * wind.x * 0.01f;
    clouds->m_scrollV += speed * dt * wind.y * 0.01f;
}

u32 EnvCloudsLayerAlpha(const EnvCloudValues &values, float weight, float cameraZ) {
    // Fades the layer out as the camera nears the cloud plane from either side, so passing through
    // it shows no sudden edge. At half of ENV_CLOUD_FADE_DIST k is 0.5; with opacity 0.8 and
    // weight 0.5 the alpha is 0.25 * 0.8 * 0.5 * 255 = 25.5, cut to 25.
    const float k = MathMin(1.0f, fabsf(-cameraZ - values.cloudAltitude) / ENV_CLOUD_FADE_DIST);
    const float alpha = k * k * values.cloudOpacity * weight * 255.0f;
    // Opacities come from map files; an alpha out of the byte's range is
    // held at its ends rather than wrapped.
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 255.0f)
        return 255;
    return (u32)alpha;
}

// Expects EnvCloudsUpdate to have run since the selection last changed, because entry i is paired
// with model i.
void EnvCloudsRenderPrepare(CEnvClouds *clouds, const MathVec3 &camera, CArray<HGrModel> *list) {
    for (u32 i = 0; i < clouds->m_select.Count() && i < ENV_CLOUD_LAYERS; ++i) {
        const EnvCloudSelect &entry = clouds->m_select[i];
        const EnvCloudValues values = SelectedValues(clouds, entry.index);
        HGrModel model = clouds->m_layers[i];
        if (!values.cloudTexture || !model)
            continue;
        const float t = values.cloudTiling;
        // The disc itself gets no x or y offset; the camera's position moves the texture instead,
        // by one whole unit for each ENV_CLOUD_PERIOD travelled.
        const float u = clouds->m_scrollU + camera.x / ENV_CLOUD_PERIOD;
        const float v = clouds->m_scrollV + camera.y / ENV_CLOUD_PERIOD;
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // The offset is multiplied by the tiling like the coordinates, so the result is t *
        // (coordinate + offset). With t 4 an offset of 0.25 becomes 1; unscaled, the scroll speed
        // would depend on the tiling.
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {t, t, 0}, {u * t, v * t, 0});
        GrModelSetTextureTransform(model, 0);
        if (clouds->m_layerAlpha[i]) {
            MathRect rect;
            MapGetRect(&rect);
            // The second transform stretches the mask over the map rectangle. The offset is the
            // camera's place in it: halfway across gives u 0.5. v runs against y, from 1 at y0 to
            // 0 at y1.
            const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {ENV_CLOUD_PERIOD / w, -ENV_CLOUD_PERIOD / h, 0},
                                      {(camera.x - rect.x0) / w, 1.0f - (camera.y - rect.y0) / h, 0});
            GrModelSetTextureTransform(model, 1);
        }
        // A layer that comes out fully transparent is left off the list.
        const u32 alpha = EnvCloudsLayerAlpha(values, entry.weight, camera.z);
        if (!alpha)
            continue;
        // White keeps the colours unchanged; only the alpha byte varies.
        GrModelSetSubmodelColor(model, 0, alpha << 24 | 0xFFFFFF);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // Negative because up is -z: altitude 1000 puts the disc at z -1000, matching the height
        // rule in EnvCloudsMaskAlpha.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, -values.cloudAltitude});
        GrModelSetWorldTransform(model, 0);
        // No reference is added: the model still belongs to m_layers, and a later rebuild releases
        // it.
        ArrayAdd(*list, model);
    }
}
