// Sky dome, sky layers and sun.
#include "engine/map/environment/sky.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/environment/skyprograms.h"

namespace {

constexpr float SKY_PI = 3.14159265358979f;
constexpr u32 SKY_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr u32 DOME_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
// Quads per ring are one fewer than its vertices, because the last vertex of a ring repeats the
// first one's position; two triangles of three indices fill each quad.
constexpr u32 DOME_INDICES = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;

// Ring rows: height, radius fraction, texture v.
struct DomeRing {
    float h, q, v;
};
// The first six rings keep the full radius and form an upright wall one radius high; the other
// five shrink to the centre at that same height and close it with a flat lid. Texture v falls from
// 1 at the foot to almost 0 in the middle of the lid.
constexpr DomeRing DOME_RINGS[ENV_SKY_RINGS] = {
    {0, 1, 1},           {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},    {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f},   {1, 1, 0.25f},           {1, 0.5f, 0.125f},        {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f},
};

// Material words of the renderer's layer materials.
constexpr u32 SKY_MATERIAL_FLAGS = 448;
constexpr u32 SKY_PROGRAM_FLAGS = 192;
constexpr u32 SKY_UPPER_FLAGS = 449;
constexpr u32 SKY_SORT_DOME = 3;
constexpr u32 SKY_SORT_SUN = 4;
constexpr u32 SKY_SORT_UPPER = 7;
constexpr u32 SKY_ARG_LOAD = 768;
constexpr u32 SKY_ARG_OVERLAY = 2816;
constexpr u32 SKY_ARG_SECOND_RAMP = 786;
constexpr u32 SKY_ARG_SECOND_OVERLAY = 2834;
constexpr u32 SKY_ARG_SUN = 384;

struct SkyVertex {
    MathVec3 position;
    u32 color;
    float u, v;
};
// The vertex buffers go to GrGeosetCreate as raw memory described by SKY_FVF, so the members must
// keep this order and leave no padding: 12 bytes of position, 4 of colour, 8 of coordinates.
static_assert(sizeof(SkyVertex) == 24, "position, colour and one coordinate pair");

u32 Caps() {
    return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
}

HGrTexture Duplicate(HGrTexture texture) {
    return (HGrTexture)HandleDuplicate(texture);
}

// Compares the textures behind the handles instead of the handle values, so that a slot filled by
// duplicating the placeholder is recognised too.
bool IsPlaceHolder(const CEnvSky *sky, HGrTexture texture) {
    return IGrTextureFromHandle(texture) == IGrTextureFromHandle(sky->m_placeHolderTexture);
}

EnvSkyTexture *FindTexture(const CEnvSky *sky, const char16_t *name) {
    return sky->m_textures.HashFindString(name, &EnvSkyTexture::name);
}

// The sky values of the selected record (-1: the global record).
void SelectedValues(const CEnvSky *sky, CEnvironment *environment, i32 index, EnvSkyValues *out) {
    const EnvSettings *record = EnvGetRecordSettings(environment, index);
    if (!record) {
        AssertFail("index < m_count", __FILE__, __LINE__);
        // Should AssertFail return, the global record stands in, so that the read below has a
        // record to work on.
        record = EnvGetRecordSettings(environment, ENV_RECORD_GLOBAL);
    }
    EnvSettingsGetSky(*record, out);
}

// The colour material only lets the model be created; EnvSkyBuildMaterials sets the real one. The
// local geoset and material references are dropped here, and the caller owns the returned model.
HGrModel CreateDomeModel(float radius) {
    HGrGeoset dome = EnvSkyBuildDome(radius);
    HGrMaterial material = GrBuildColorMaterial(0);
    const void *geometry = dome;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleRelease(material);
    HandleRelease(dome);
    GrModelSetLayer(model, ENV_SKY_RENDER_LAYER);
    return model;
}

void SetConstant(u32 index, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, index, value);
}

// Sorts the selection heaviest first (stable for equal weights); keeps the
// two heaviest of more, their weights scaled to sum to 1.
void SortSelection(CArray<EnvSkySelect> &select) {
    for (u32 i = 1; i < select.Count(); ++i) {
        EnvSkySelect entry = select[i];
        u32 j = i;
        // The strict comparison stops at an equal weight, which is what keeps ties in their
        // incoming order. The order matters beyond drawing, since EnvSkySelectKey depends on it.
        for (; j > 0 && select[j - 1].weight < entry.weight; --j)
            select[j] = select[j - 1];
        select[j] = entry;
    }
    if (select.Count() > MAX_LAYERS) {
        ArraySetCount(select, MAX_LAYERS);
        // Rescaling makes up for the dropped entries: weights 0.5, 0.3 and 0.2 leave 0.5 and 0.3
        // with a sum of 0.8, which become 0.625 and 0.375. A sum of 0 is left alone to avoid
        // dividing by it.
        float sum = select[0].weight + select[1].weight;
        if (sum > 0.0f) {
            select[0].weight /= sum;
            select[1].weight /= sum;
        }
    }
}

} // namespace

// Overwrites the handles without releasing them, so it belongs on a new sky or on one that
// EnvSkyDestroy has emptied. m_env and m_farDist are cleared here and must be set before the first
// EnvSkyUpdate, which asserts on both while creating the sky.
void EnvSkyInit(CEnvSky *sky) {
    sky->m_blendWeightConstants[0] = sky->m_blendWeightConstants[1] = 0;
    sky->m_selectKey = ENV_SKY_KEY_STALE;
    sky->m_scrollConstants[0] = sky->m_scrollConstants[1] = 0;
    sky->m_hasUpperLayer = 1;
    sky->m_env = nullptr;
    sky->m_domeRadius = 0.0f;
    sky->m_farDist = 0.0f;
    sky->m_hazeConstant = 0;
    sky->m_created = 0;
    sky->m_dome = nullptr;
    sky->m_upperDome = nullptr;
    for (HGrMaterialProgram &program : sky->m_pixelPrograms)
        program = nullptr;
    sky->m_placeHolderTexture = nullptr;
    // The link offset is set only while the table has no slots, so a repeated init leaves a table
    // already in use as it is.
    if (!sky->m_textures.SlotCount())
        sky->m_textures.HashSetOffset(&EnvSkyTexture::m_link);
    sky->m_rotation1 = 0.0f;
    // The second rotation starts a quarter turn ahead, which EnvSkyRenderPrepare turns into a
    // scroll offset of 0.25.
    sky->m_rotation2 = SKY_PI / 2.0f;
    sky->m_selectArray.m_chunk = 32;
    ArrayClear(sky->m_selectArray);
    sky->m_sun = nullptr;
    sky->m_useShaders = 0;
    for (HGrMaterialProgram &program : sky->m_vertexPrograms)
        program = nullptr;
}

void EnvSkyDestroy(CEnvSky *sky) {
    sky->m_dome = (HGrModel)HandleReleaseSafe(sky->m_dome);
    sky->m_upperDome = (HGrModel)HandleReleaseSafe(sky->m_upperDome);
    sky->m_sun = (HGrModel)HandleReleaseSafe(sky->m_sun);
    sky->m_placeHolderTexture = (HGrTexture)HandleReleaseSafe(sky->m_placeHolderTexture);
    for (HGrMaterialProgram &program : sky->m_pixelPrograms)
        program = (HGrMaterialProgram)HandleReleaseSafe(program);
    for (HGrMaterialProgram &program : sky->m_vertexPrograms)
        program = (HGrMaterialProgram)HandleReleaseSafe(program);
    while (EnvSkyTexture *entry = sky->m_textures.Head()) {
        // Taking the entry off the table moves Head on to the next one, which is what ends the
        // loop, and leaves no link to the deleted entry.
        entry->m_link.Unlink();
        HandleReleaseSafe(entry->texture);
        delete entry;
    }
    ArrayClear(sky->m_selectArray);
    // With the flag cleared, the next EnvSkyUpdate goes through EnvSkyCreate again.
    sky->m_created = 0;
}

// Adds to an existing entry for the same record, so that a record takes up one layer at most:
// index 2 added with 0.3 and then with 0.2 gives a single entry of 0.5. Separate entries could
// fill both of the places SortSelection keeps.
void EnvSkyAddWeight(CEnvSky *sky, i32 index, float weight) {
    for (EnvSkySelect &entry : sky->m_selectArray)
        if (entry.index == index) {
            entry.weight += weight;
            return;
        }
    ArrayAdd(sky->m_selectArray, EnvSkySelect{index, weight});
}

// The total must not be 0, and the weights sum to 1 only if it is their sum: weights 1 and 3 with
// a total of 4 become 0.25 and 0.75.
void EnvSkyNormalize(CEnvSky *sky, float total) {
    const float scale = 1.0f / total;
    for (EnvSkySelect &entry : sky->m_selectArray)
        entry.weight *= scale;
}

// Makes the next EnvSkyUpdate see a changed key and rebuild the materials even though the same
// records stay selected.
void EnvSkyInvalidate(CEnvSky *sky) {
    sky->m_selectKey = ENV_SKY_KEY_STALE;
}

// Packs the indices in array order, eight bits apart, so the order counts as well as the members:
// records 3 and 5 give 0x0305, while 5 and 3 give 0x0503. Weights are left out, so a blend that
// merely shifts its weights keeps its materials.
u32 EnvSkySelectKey(const CEnvSky *sky) {
    u32 key = 0;
    for (const EnvSkySelect &entry : sky->m_selectArray)
        key = (key << 8) | (u32)entry.index;
    return key;
}

HGrGeoset EnvSkyBuildDome(float radius) {
    SkyVertex *vertices = (SkyVertex *)MemAlloc(DOME_VERTICES * sizeof(SkyVertex), 0, __FILE__, __LINE__);
    u16 *indices = (u16 *)MemAlloc(DOME_INDICES * sizeof(u16), 0, __FILE__, __LINE__);
    const u32 last = ENV_SKY_RING_VERTICES - 1;
    for (u32 r = 0; r < ENV_SKY_RINGS; ++r) {
        const DomeRing &ring = DOME_RINGS[r];
        const float dark = 1.0f - ring.v;
        // Brightness grows with the square of the distance from v = 1: the ring with v 0.25 gets
        // 255 * 0.75 * 0.75, cut to 143. The lower bound of 1 keeps the foot ring, where the
        // product is 0, from being fully black.
        const u32 grey = (u32)MathMax(1.0f, 255.0f * dark * dark);
        for (u32 i = 0; i < ENV_SKY_RING_VERTICES; ++i) {
            // Dividing by the last index brings the final vertex round to the first one's angle.
            // The two share a place but have u 0 and u 1, so the texture closes without running
            // backwards across the last quad.
            const float theta = 2.0f * SKY_PI * (float)i / (float)last;
            SkyVertex &v = vertices[r * ENV_SKY_RING_VERTICES + i];
            // Up is negative z here, hence the minus sign on the height.
            v.position = {cosf(theta) * ring.q * radius, sinf(theta) * ring.q * radius, -ring.h * radius};
            v.color = 0xFF000000u | grey << 16 | grey << 8 | grey;
            v.u = 1.0f - (float)i / (float)last;
            v.v = ring.v;
        }
    }
    u32 n = 0;
    for (u32 r = 0; r + 1 < ENV_SKY_RINGS; ++r)
        for (u32 i = 0; i < last; ++i) {
            const u16 a = (u16)(ENV_SKY_RING_VERTICES * r + i);
            const u16 b = (u16)(ENV_SKY_RING_VERTICES * (r + 1) + i);
            // a lies on the lower ring and b at the same step of the next ring; both triangles
            // share the diagonal from a to b + 1 and wind the same way.
            indices[n++] = a;
            indices[n++] = (u16)(b + 1);
            indices[n++] = (u16)(a + 1);
            indices[n++] = a;
            indices[n++] = b;
            indices[n++] = (u16)(b + 1);
        }
    // The geoset takes over both heap blocks, so neither is freed here.
    return GrGeosetCreate(DOME_VERTICES, SKY_FVF, vertices, DOME_INDICES, indices,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// Builds a quad facing the dome's centre, placed one dome radius out along d, which should be a
// unit vector. a and b are half sizes, so the quad measures 2a by 2b.
HGrGeoset EnvSkyBuildBillboard(const CEnvSky *sky, float a, float b, const MathVec3 &d) {
    const float r = sky->m_domeRadius;
    const MathVec3 c = {d.x * r, d.y * r, d.z * r};
    // The across axis is horizontal; straight up or down any horizontal
    // axis serves.
    float flat = sqrtf(d.x * d.x + d.y * d.y);
    MathVec3 across = flat > 0.0f ? MathVec3{d.y / flat, -d.x / flat, 0.0f} : MathVec3{1.0f, 0.0f, 0.0f};
    // Perpendicular to both d and the across axis, and pointing towards negative z: d = (1, 0, 0)
    // gives (0, 0, -1). For a vertical d all three components are 0, which cannot be normalized,
    // so a fixed horizontal axis replaces it.
    MathVec3 up = {d.z * d.x, d.z * d.y, -(d.x * d.x + d.y * d.y)};
    if (MathVec3LengthSq(up) > 0.0f)
        MathNormalizeInPlace(&up);
    else
        up = {0.0f, 1.0f, 0.0f};
    SkyVertex *v = (SkyVertex *)MemAlloc(4 * sizeof(SkyVertex), 0, __FILE__, __LINE__);
    // Corners 0 and 1 lie on the up side and take v 0, corners 2 and 3 lie below with v 1; the two
    // triangles share the edge from 1 to 2.
    const float sa[4] = {-a, a, -a, a}, sb[4] = {b, b, -b, -b};
    const float tu[4] = {0, 1, 0, 1}, tv[4] = {0, 0, 1, 1};
    for (u32 k = 0; k < 4; ++k) {
        v[k].position = {c.x + sa[k] * across.x + sb[k] * up.x, c.y + sa[k] * across.y + sb[k] * up.y,
                         c.z + sa[k] * across.z + sb[k] * up.z};
        v[k].color = 0xFFFFFFFF;
        v[k].u = tu[k];
        v[k].v = tv[k];
    }
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    // Only the vertices are handed over. The indices live on the stack and must not be adopted.
    return GrGeosetCreate(4, SKY_FVF, v, 6, indices, GR_GEOSET_ADOPT_VERTICES);
}

void EnvSkyBuildSun(CEnvSky *sky, const EnvSkyValues &values, const MathVec3 &sunDirection) {
    // The old sun goes before the values are checked, so a record with no sun texture or with size
    // 0 leaves the sky without a sun.
    sky->m_sun = (HGrModel)HandleReleaseSafe(sky->m_sun);
    if (!values.sunTexture || values.sunSize == 0.0f)
        return;
    const float s = values.sunSize * ENV_SKY_SUN_SCALE;
    // The direction is that of the light's travel, so the sun stands on the opposite side.
    HGrGeoset quad = EnvSkyBuildBillboard(sky, s, s, {-sunDirection.x, -sunDirection.y, -sunDirection.z});
    HGrTexture texture = GrTextureCreateFromFile(values.sunTexture, 0);
    const u32 op = 7, flags = SKY_ARG_SUN;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, SKY_MATERIAL_FLAGS, SKY_SORT_SUN);
    const void *geometry = quad;
    sky->m_sun = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleReleaseSafe(material);
    HandleReleaseSafe(texture);
    HandleRelease(quad);
    GrModelSetLayer(sky->m_sun, ENV_SKY_RENDER_LAYER);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(sky->m_sun, 0);
}

void EnvSkyLoadTexture(CEnvSky *sky, const char16_t *name) {
    if (!sky->m_placeHolderTexture)
        AssertFail("m_placeHolderTexture", __FILE__, __LINE__);
    // Records may share a ramp; a name already in the table is not loaded twice.
    if (!name || FindTexture(sky, name))
        return;
    EnvSkyTexture *entry = new EnvSkyTexture();
    entry->name = name;
    if (sky->m_useShaders) {
        entry->texture = GrTextureCreateFromFile(name, 0);
    } else {
        // Kept in 16 bits: the fixed-function sky shows the ramps unblended.
        void **bits = nullptr;
        u32 format = 0, levels = 0;
        ImgDims dims = {0, 0};
        if (GrImageLoadFromFile(name, &bits, nullptr, &format, &dims, &levels) && bits) {
            void **converted = GrImageAlloc(GR_FORMAT_RGB565, dims, levels, nullptr);
            GrImageBlt(converted, nullptr, GR_FORMAT_RGB565, bits, nullptr, format, dims, levels, 0);
            // The texture takes ownership of the converted image, so only the source image is
            // freed afterwards.
            entry->texture = GrTextureCreate(converted, GR_FORMAT_RGB565, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
            GrImageFree(bits);
        } else {
            // A failed load still gets an entry, holding its own reference to the placeholder.
            // Later lookups then find a usable texture, and the file is not tried again for each
            // record that names it.
            entry->texture = Duplicate(sky->m_placeHolderTexture);
        }
    }
    sky->m_textures.HashAdd(entry, StrHash(name));
}

void EnvSkyLoadTextures(CEnvSky *sky) {
    if (!sky->m_env)
        AssertFail("m_env", __FILE__, __LINE__);
    EnvSkyValues values;
    EnvSettingsGetSky(*EnvGetRecordSettings(sky->m_env, ENV_RECORD_GLOBAL), &values);
    // Only the first texture of a record is preloaded, matching EnvSkyBuildMaterials, which
    // searches the table for that one alone and opens the others by name.
    EnvSkyLoadTexture(sky, values.skyTexture[0]);
    const u32 zones = EnvGetZoneCount(sky->m_env);
    for (u32 i = 0; i < zones; ++i) {
        const EnvSettings &zone = *EnvGetRecordSettings(sky->m_env, (i32)i);
        if (!(EnvSettingsGetFlags(zone) & 0x40))
            continue;
        EnvSettingsGetSky(zone, &values);
        EnvSkyLoadTexture(sky, values.skyTexture[0]);
    }
}

// The order matters: EnvSkyLoadTextures needs the placeholder and m_useShaders, which decides
// whether ramps are converted to 16 bits, and EnvSkyBuildSun needs the dome radius. The upper
// dome, the programs and the constants exist only when the device has both shader kinds.
void EnvSkyCreate(CEnvSky *sky, float radius, const EnvSkyValues &next, const MathVec3 &sunDirection) {
    sky->m_domeRadius = radius;
    sky->m_created = 1;
    sky->m_placeHolderTexture = GrBuildColorTexture(0);
    const u32 caps = Caps();
    sky->m_useShaders =
        (caps & ENV_SKY_CAPS_PIXEL_SHADERS) && (caps & ENV_SKY_CAPS_VERTEX_SHADERS) ? 1u : 0u;
    sky->m_dome = CreateDomeModel(radius);
    // A model takes the world transform that is current when it is set, so identity is loaded
    // first. The upper dome below relies on it still being loaded.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(sky->m_dome, 0);
    if (sky->m_useShaders) {
        sky->m_upperDome = CreateDomeModel(radius);
        GrModelSetWorldTransform(sky->m_upperDome, 0);
        EnvSkyCreatePrograms(sky->m_pixelPrograms, sky->m_vertexPrograms);
        sky->m_hazeConstant = GrMaterialConstantGet("skyHazeScale");
        sky->m_blendWeightConstants[0] = GrMaterialConstantGet("skyBlendWeights0");
        sky->m_blendWeightConstants[1] = GrMaterialConstantGet("skyBlendWeights1");
        sky->m_scrollConstants[0] = GrMaterialConstantGet("skyCloudScroll1");
        sky->m_scrollConstants[1] = GrMaterialConstantGet("skyCloudScroll2");
    }
    EnvSkyBuildSun(sky, next, sunDirection);
    EnvSkyLoadTextures(sky);
}

// Takes one or two records, heaviest first, and returns a material the caller must release. The
// shader path is tried first; when it yields no material or the device rejects it, control falls
// through to the fixed-function layers.
HGrMaterial EnvSkyBuildMaterial(CEnvSky *sky, u32 count, const HGrTexture *ramps, const HGrTexture *overlays) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (!ramps[0])
        AssertFail("ramps[0]", __FILE__, __LINE__);
    if (sky->m_useShaders) {
        HGrTexture textures[2 * MAX_LAYERS];
        for (u32 i = 0; i < count; ++i) {
            // Ramp and overlay alternate, so two records are laid out as ramp 0, overlay 0, ramp
            // 1, overlay 1.
            textures[2 * i] = ramps[i];
            textures[2 * i + 1] = overlays[i];
        }
        const u32 slot = count == 1 ? ENV_SKY_PS_RAMP1 : ENV_SKY_PS_RAMP2;
        HGrMaterial material = nullptr;
        if (!(Caps() & ENV_SKY_CAPS_PROGRAM_MATERIALS)) {
            u32 bytes = 0;
            const void *data = EnvSkyGetMaterialFile(slot, &bytes);
            material = GrMaterialCreateFromData(bytes, data, 2 * count, textures, 0, nullptr, SKY_PROGRAM_FLAGS);
        } else {
            const u32 textureCount = 2 * count;
            const u32 stageArgs[2 * MAX_LAYERS] = {SKY_ARG_LOAD, SKY_ARG_LOAD, SKY_ARG_LOAD, SKY_ARG_LOAD};
            material = GrMaterialCreateFromProgram(1, &sky->m_pixelPrograms[slot],
                                                   &sky->m_vertexPrograms[ENV_SKY_VS_RAMP], &textureCount, textures,
                                                   stageArgs, nullptr, nullptr, nullptr, SKY_PROGRAM_FLAGS,
                                                   SKY_SORT_DOME);
        }
        if (material && GrDeviceValidateMaterial(nullptr, material))
            return material;
        HandleReleaseSafe(material);
    }

    // Fixed function: the ramps, each under its overlay; a second record
    // mixes in by the model's constant colour.
    HGrTexture textures[4];
    u32 ops[4], args[4];
    // Each layer reads coordinate set 0, the only one a SkyVertex has.
    i32 arrays[4] = {0, 0, 0, 0}, transforms[4] = {-1, 0, -1, 0};
    u32 layers;
    const i32 *transform = nullptr;
    if (count == 1 && IsPlaceHolder(sky, overlays[0])) {
        layers = 1;
        textures[0] = ramps[0];
        ops[0] = 0;
        args[0] = SKY_ARG_LOAD;
    } else if (count == 1) {
        layers = 2;
        textures[0] = ramps[0];
        textures[1] = overlays[0];
        ops[0] = 0, ops[1] = 7;
        args[0] = SKY_ARG_LOAD, args[1] = SKY_ARG_OVERLAY;
    } else if (IsPlaceHolder(sky, overlays[0]) && IsPlaceHolder(sky, overlays[1])) {
        layers = 2;
        textures[0] = ramps[0];
        textures[1] = ramps[1];
        ops[0] = 0, ops[1] = 7;
        args[0] = SKY_ARG_LOAD, args[1] = SKY_ARG_SECOND_RAMP;
    } else {
        // One real overlay is enough to need all four layers; the placeholder then fills the other
        // record's overlay slot.
        layers = 4;
        textures[0] = ramps[0];
        textures[1] = overlays[0];
        textures[2] = ramps[1];
        textures[3] = overlays[1];
        ops[0] = 0, ops[1] = 7, ops[2] = 7, ops[3] = 7;
        args[0] = SKY_ARG_LOAD, args[1] = SKY_ARG_OVERLAY, args[2] = SKY_ARG_SECOND_RAMP;
        args[3] = SKY_ARG_SECOND_OVERLAY;
        transform = transforms;
    }
    return GrMaterialCreate(layers, textures, ops, args, layers > 1 ? arrays : nullptr, transform,
                            SKY_MATERIAL_FLAGS, SKY_SORT_DOME);
}

// Each texture slot gets a reference of its own, whether duplicated from the placeholder or the
// table or freshly loaded, so the loop at the end can release them all alike once the materials
// are built.
void EnvSkyBuildMaterials(CEnvSky *sky, CEnvironment *environment) {
    const u32 count = sky->m_selectArray.Count();
    if (!count)
        AssertFail("m_selectArray.Count()", __FILE__, __LINE__);
    if (!(count <= MAX_LAYERS))
        AssertFail("m_selectArray.Count() <= MAX_LAYERS", __FILE__, __LINE__);
    HGrTexture textures[MAX_LAYERS][ENV_SKY_TEXTURES] = {};
    u32 upperCount = 0;
    for (u32 l = 0; l < count; ++l) {
        EnvSkyValues values;
        SelectedValues(sky, environment, sky->m_selectArray[l].index, &values);
        for (u32 j = 0; j < ENV_SKY_TEXTURES; ++j) {
            const char16_t *name = values.skyTexture[j];
            EnvSkyTexture *kept = name && j == 0 ? FindTexture(sky, name) : nullptr;
            if (!name)
                textures[l][j] = Duplicate(sky->m_placeHolderTexture);
            else if (kept)
                textures[l][j] = Duplicate(kept->texture);
            else
                textures[l][j] = GrTextureCreateFromFile(name, 0);
        }
        if (values.skyTexture[2])
            ++upperCount;
    }
    // One selected record with a third texture is enough to show the upper dome; a record without
    // one contributes the placeholder.
    sky->m_hasUpperLayer = upperCount != 0;

    HGrTexture ramps[MAX_LAYERS], overlays[MAX_LAYERS], uppers[MAX_LAYERS];
    for (u32 l = 0; l < count; ++l) {
        ramps[l] = textures[l][0];
        overlays[l] = textures[l][1];
        uppers[l] = textures[l][2];
    }
    HGrMaterial dome = EnvSkyBuildMaterial(sky, count, ramps, overlays);
    GrModelSetMaterial(sky->m_dome, dome);
    HandleReleaseSafe(dome);

    if (sky->m_upperDome) {
        if (!sky->m_useShaders)
            AssertFail("m_useShaders", __FILE__, __LINE__);
        const u32 slot = count == 1 ? ENV_SKY_PS_UPPER1 : ENV_SKY_PS_UPPER2;
        HGrMaterial upper;
        if (Caps() & ENV_SKY_CAPS_PROGRAM_MATERIALS) {
            const u32 stageArgs[MAX_LAYERS] = {SKY_ARG_LOAD, SKY_ARG_LOAD};
            upper = GrMaterialCreateFromProgram(1, &sky->m_pixelPrograms[slot],
                                                &sky->m_vertexPrograms[ENV_SKY_VS_UPPER], &count, uppers, stageArgs,
                                                nullptr, nullptr, nullptr, SKY_UPPER_FLAGS, SKY_SORT_UPPER);
        } else {
            u32 bytes = 0;
            const void *data = EnvSkyGetMaterialFile(slot, &bytes);
            upper = GrMaterialCreateFromData(bytes, data, count, uppers, 0, nullptr, SKY_UPPER_FLAGS);
        }
        GrModelSetMaterial(sky->m_upperDome, upper);
        HandleReleaseSafe(upper);
    }

    for (u32 l = 0; l < count; ++l)
        for (u32 j = 0; j < ENV_SKY_TEXTURES; ++j)
            HandleReleaseSafe(textures[l][j]);
}

// Expects the selection to be filled beforehand through EnvSkyAddWeight. The first call creates
// the sky. Sorting must come before the key and the weights, since both the materials and the
// blend constants go by position in the sorted array.
void EnvSkyUpdate(CEnvSky *sky, float dt, CEnvironment *environment, const EnvSettings &nextSettings) {
    EnvSkyValues next, current;
    EnvSettingsGetSky(nextSettings, &next);
    EnvSettingsGetSky(*EnvGetCurrentSettings(environment), &current);
    MathVec3 sunDirection;
    EnvGetLightDirection(environment, &sunDirection);
    if (!sky->m_created) {
        if (sky->m_farDist == 0.0f)
            AssertFail("m_farDist != 0", __FILE__, __LINE__);
        EnvSkyCreate(sky, sky->m_farDist, next, sunDirection);
    } else if (next.sunSize != current.sunSize || next.sunTexture != current.sunTexture ||
               next.sunAngle != current.sunAngle) {
        EnvSkyBuildSun(sky, next, sunDirection);
    }

    if (!sky->m_selectArray.Count())
        AssertFail("m_selectArray.Count()", __FILE__, __LINE__);
    SortSelection(sky->m_selectArray);
    const u32 key = EnvSkySelectKey(sky);
    // Building materials opens files, so it happens only when the selected records or their order
    // change. Two records swapping rank also count, because the ramps then change places.
    if (key != sky->m_selectKey) {
        EnvSkyBuildMaterials(sky, environment);
        sky->m_selectKey = key;
    }

    const u32 count = sky->m_selectArray.Count();
    if (count >= 2) {
        if (!(count <= MAX_LAYERS))
            AssertFail("2 <= count <= MAX_LAYERS", __FILE__, __LINE__);
        if (!sky->m_useShaders) {
            // The colour carries the second record's share in all four channels: a first weight of
            // 0.75 gives 255 - 191 = 64, or 0x40404040. The first weight must lie between 0 and 1
            // for the result to fit a byte.
            const u32 c = 255 - (u32)floorf(sky->m_selectArray[0].weight * 255.0f);
            GrModelSetColor(sky->m_dome, c << 24 | c << 16 | c << 8 | c);
        } else {
            for (u32 u = 0; u < count; ++u)
                SetConstant(sky->m_blendWeightConstants[u], 0, 0, 0, sky->m_selectArray[u].weight);
        }
    }

    // The angles are in radians and advance by 1/32 of the setting per second, so a setting of 32
    // turns one radian a second. They grow without being wrapped here; EnvSkyRenderPrepare folds
    // them when it needs an offset.
    sky->m_rotation1 += current.skyRotation1 * dt * 0.03125f;
    sky->m_rotation2 += current.skyRotation2 * dt * 0.03125f;
}

// Adds the sky's own handles to the list without duplicating them, so the sky must outlive the
// list's use. Called before the first EnvSkyUpdate it adds nothing, as no models exist yet.
void EnvSkyRenderPrepare(CEnvSky *sky, float layerScale, float hazeOffset, float hazeHeight,
                         CArray<HGrModel> *list) {
    if (sky->m_useShaders) {
        // A height of 0 would divide by zero, so a very large factor takes its place; a height of
        // 2 gives 0.25.
        const float k = hazeHeight == 0.0f ? 1e8f : 1.0f / (hazeHeight * hazeHeight);
        SetConstant(sky->m_hazeConstant, k, -hazeOffset, 0, 0);
    }
    // Turns the angle into a fraction of a full turn, which is one width of the texture around the
    // dome: 3 pi is 1.5 turns and leaves 0.5.
    const float u1 = fmodf(sky->m_rotation1 / (2.0f * SKY_PI), 1.0f);
    if (sky->m_useShaders) {
        SetConstant(sky->m_scrollConstants[0], u1, 0, 0, 0);
        if (sky->m_upperDome)
            SetConstant(sky->m_scrollConstants[1], fmodf(sky->m_rotation2 / (2.0f * SKY_PI), 1.0f), 0, 0, 0);
    } else if (sky->m_dome) {
        // Without shaders there is no scroll constant, so the offset travels as the dome's texture
        // transform instead.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {u1, 0, 0});
        GrModelSetTextureTransform(sky->m_dome, 0);
    }
    if (sky->m_dome)
        ArrayAdd(*list, sky->m_dome);
    if (sky->m_upperDome && sky->m_hasUpperLayer) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // Keeps the upper dome inside the main one: a scale of 0 gives half its size, and anything
        // from 0.95 up gives 0.975.
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, MathMin(layerScale, 0.95f) * 0.5f + 0.5f);
        GrModelSetWorldTransform(sky->m_upperDome, 0);
        ArrayAdd(*list, sky->m_upperDome);
    }
    if (sky->m_sun)
        ArrayAdd(*list, sky->m_sun);
}
