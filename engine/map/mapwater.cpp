// The water record, its chunk, the techniques and the per-frame update.
#include "engine/map/mapwater.h"

#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapwaterprograms.h"

namespace {

// Keeps a flat water disc moving and looking right for the current settings. A frame enters at
// MapWaterUpdate: it moves the level, lets Prepare keep or rebuild the technique's textures,
// materials and disc, then UpdateModel loads transforms, colours and constants into the model.
// Setters store a value and call DropTechnique; the next update builds again what is null, so a
// null handle means still to be built. MapWaterRenderReflection and MapWaterQueueModels use what
// the last update left, so an update must come first. The wave phases are shared by the waters;
// the other state lives in the record.
constexpr float TWO_PI = 6.28318530718f;
// Holds until the first update, where Prepare compares it with farDistance and rebuilds with the
// new radius if they differ.
constexpr float CREATED_DISC_RADIUS = 28072.0f;

// The three wave phases, shared by every water: speeds (radians a second)
// and weights of the level's swell.
float s_wavePhase[3];
// At these speeds a full turn takes about 22, 6.7 and 2.7 seconds; MapWaterUpdate weights them
// 0.25, 0.5 and 0.75, so the fastest wave is the strongest.
constexpr float WAVE_SPEED[3] = {0.2861196f, 0.9336085f, 2.3271058f};

// What each technique uses (index = technique).
constexpr bool USES_CONSTANTS[MAP_WATER_TECHNIQUES] = {false, false, false, true, true};
// Prepare releases what the chosen technique has as false in these tables, so a texture that a
// technique's material binds must be true in its column. The pattern has no table because the
// materials of all five techniques bind it.
constexpr bool USES_REFLECTION[MAP_WATER_TECHNIQUES] = {false, true, true, true, true};
constexpr bool USES_COLOR[MAP_WATER_TECHNIQUES] = {false, true, true, false, false};
constexpr bool USES_NOISE[MAP_WATER_TECHNIQUES] = {false, true, false, false, false};
constexpr bool USES_PERTURBATION[MAP_WATER_TECHNIQUES] = {false, false, true, true, true};
constexpr bool USES_SPECULAR[MAP_WATER_TECHNIQUES] = {false, false, false, false, true};
constexpr bool USES_FRESNEL[MAP_WATER_TECHNIQUES] = {true, true, true, true, false};

enum : u32 { CONST_ABSORPTION = 0, CONST_FRESNEL, CONST_PATTERN, CONST_SPECULAR };
// Must keep the order of the enum above, which also indexes constantIds.
const char *const CONSTANT_NAMES[4] = {"waterAbsorption", "waterFresnel", "waterPattern", "waterSpecularColor"};

template <class H>
void Release(H *handle) {
    // Nulling the handle makes a second release harmless and marks the resource as missing, which
    // is what Prepare tests before it builds one again.
    if (*handle)
        HandleRelease(*handle);
    *handle = nullptr;
}

// Byte 0 lands in the low bits, so stored blue, green, red, alpha bytes 10 20 30 FF (hex) become
// the word 0xFF302010, alpha on top.
u32 ColorWord(const u8 bytes[4]) {
    return (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
}

// Rounds down by doubling: 1080 gives 1024, and 1024 stays 1024. Both 0 and 1 give 1, so the
// result is not zero for small input.
u32 LargestPowerOfTwo(u32 value) {
    u32 p = 1;
    while (p * 2 <= value)
        p *= 2;
    return p;
}

// Counts the mip levels down to size 1: 256 halves eight times, which makes 9 levels. The 16-entry
// level tables of the texture builders have room for widths up to 32768.
u32 LevelCount(u32 size) {
    u32 levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

bool DeviceReady() {
    return GrDeviceIsCreated();
}

// Without a device every metric reads 0: no capability bits, no video memory and a screen of 0 x
// 0. Prepare then ends at technique 0 instead of failing.
u32 Metric(u32 metric) {
    return DeviceReady() ? GrDeviceGetMetric(nullptr, metric) : 0;
}

// Without a device there is nothing to ask, so a material that could be created counts as
// accepted.
bool Accepted(HGrMaterial material) {
    return material && (!DeviceReady() || GrDeviceValidateMaterial(nullptr, material));
}

// A null or empty text leaves the array with no characters at all, not even a terminator, so
// readers must check Count() before they look at name[0]. The + 1 copies the terminator along,
// which lets m_data be passed on as a string.
void SetName(CArray<char16_t> *name, const char16_t *text) {
    ArrayTruncate(*name, 0);
    if (text && *text)
        ArrayAddRange(*name, text, StrLen(text) + 1);
}

// The fallback is a colour word, used when no name is set; the caller picks one that is neutral
// for the stage the texture feeds.
HGrTexture TextureFromName(const CArray<char16_t> &name, u32 fallback) {
    if (name.Count() && name[0])
        return GrTextureCreateFromFile(name.m_data, 0);
    return GrBuildColorTextureEx(fallback, 0);
}

void DropModel(MapWater *water) {
    Release(&water->m_model);
}

// The materials and textures of the built technique; the reflection target
// and the programs stay.
void ReleaseResources(MapWater *water) {
    for (HGrMaterial &material : water->m_material)
        Release(&material);
    Release(&water->colorTexture);
    Release(&water->m_textureFresnel);
    for (HGrTexture &texture : water->m_textureNoise)
        Release(&texture);
    Release(&water->m_texturePattern);
    Release(&water->m_texturePerturbation);
    Release(&water->m_textureSpecular);
}

// Model and technique number go together: while m_model exists, m_technique is 0 to 4 and may
// index the USES tables. MAP_WATER_NO_TECHNIQUE is one past their end, so it must not reach them.
// The reflection target and the programs survive and are reused by the next build.
void DropTechnique(MapWater *water) {
    DropModel(water);
    water->m_technique = MAP_WATER_NO_TECHNIQUE;
    ReleaseResources(water);
}

// --- Textures -------------------------------------------------------------------

void UpdateColorTexture(MapWater *water) {
    // Modifiable, so that later colours replace the contents of the texture
    // the materials hold.
    HGrTexture made = GrBuildColorTextureEx(ColorWord(water->color), GR_TEXTURE_ENABLE_MODIFICATION);
    if (water->colorTexture) {
        GrTextureCopy(water->colorTexture, {0, 0}, made, 0);
        // The record keeps its old handle, now with new contents, so the temporary texture has to
        // be released here; in the other branch the record takes it over.
        GrTextureRelease(made);
    } else {
        water->colorTexture = made;
    }
}

// The ramp varies along the width alone; the four rows are equal. The height reaches 1 before the
// width does and is held there, so the levels run 256 x 4, 128 x 2, 64 x 1, 32 x 1 and so on down
// to 1 x 1, 1407 bytes in total.
HGrTexture BuildFresnel() {
    constexpr u32 W = 256, H = 4;
    const u32 levels = LevelCount(W);
    CArray<u8> bits;
    const void *levelBits[16];
    u32 offsets[16];
    for (u32 l = 0, w = W, h = H; l < levels; ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        // Offsets are noted instead of pointers because the array may move its storage while it
        // grows; the pointers are taken once all levels are in.
        offsets[l] = bits.Count();
        for (u32 j = 0; j < h; ++j)
            for (u32 k = 0; k < w; ++k)
                ArrayAdd(bits, MapWaterFresnelTexel(k, w));
    }
    for (u32 l = 0; l < levels; ++l)
        levelBits[l] = bits.m_data + offsets[l];
    return GrTextureCreate(levelBits, GR_FORMAT_A8, {W, H}, levels, 0);
}

// Same level layout as BuildFresnel, but square and with two bytes a texel, so the level count
// from the width fits the height as well and both reach 1 together.
HGrTexture BuildPerturbation() {
    constexpr u32 W = 256, H = 256;
    const u32 levels = LevelCount(W);
    CArray<u8> bits;
    const void *levelBits[16];
    u32 offsets[16];
    for (u32 l = 0, w = W, h = H; l < levels; ++l, w /= 2, h /= 2) {
        offsets[l] = bits.Count();
        for (u32 j = 0; j < h; ++j)
            for (u32 k = 0; k < w; ++k) {
                // The u byte goes first and v second for each texel; the signed values are stored
                // by their bit pattern.
                i8 u, v;
                MapWaterPerturbationTexel(k, j, w, h, l, &u, &v);
                ArrayAdd(bits, (u8)u);
                ArrayAdd(bits, (u8)v);
            }
    }
    for (u32 l = 0; l < levels; ++l)
        levelBits[l] = bits.m_data + offsets[l];
    return GrTextureCreate(levelBits, GR_FORMAT_VU88, {W, H}, levels, 0);
}

// Each mip level is computed from the formula at its own size rather than averaged from the level
// above.
HGrTexture BuildSpecular() {
    constexpr u32 W = 256, H = 256;
    const u32 levels = LevelCount(W);
    CArray<u8> bits;
    const void *levelBits[16];
    u32 offsets[16];
    for (u32 l = 0, w = W, h = H; l < levels; ++l, w /= 2, h /= 2) {
        offsets[l] = bits.Count();
        for (u32 j = 0; j < h; ++j)
            for (u32 k = 0; k < w; ++k)
                ArrayAdd(bits, MapWaterSpecularTexel(k, j, w, h));
    }
    for (u32 l = 0; l < levels; ++l)
        levelBits[l] = bits.m_data + offsets[l];
    return GrTextureCreate(levelBits, GR_FORMAT_L8, {W, H}, levels, 0);
}

// Makes the reflection target fit the screen; 1 when a new target was made.
u32 UpdateReflectionTarget(MapWater *water) {
    // The lowered quality is written straight to the field: going through
    // MapWaterSetReflectQuality would drop the technique that Prepare is building. With no device
    // the memory reads 0, so quality 1 falls to 0 there too.
    if (water->m_reflectQuality == 1 && Metric(GR_METRIC_VIDEO_MEMORY) < MAP_WATER_REFLECT_MEMORY)
        water->m_reflectQuality = 0;
    u32 width, height;
    MapWaterReflectionSize(Metric(GR_METRIC_WIDTH), Metric(GR_METRIC_HEIGHT), water->m_reflectQuality, &width,
                           &height);
    // The size alone decides, so a quality change that leads to the same size keeps the target.
    if (water->reflectionTarget && water->reflectionWidth == width && water->reflectionHeight == height)
        return 0;
    Release(&water->reflectionTarget);
    water->reflectionTarget = GrTextureCreateRenderTarget({width, height}, false);
    water->reflectionWidth = width;
    water->reflectionHeight = height;
    if (DeviceReady() && water->reflectionTarget)
        GrDevicePreloadTextures(nullptr, 1, &water->reflectionTarget);
    // Tells Prepare that materials built with the old target are out of date.
    return 1;
}

// --- Materials -------------------------------------------------------------------

constexpr u32 GENERATED = GR_TEXFLAG_TRANSFORM;
constexpr u32 PROJECTED = GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_PROJECTED;

// Technique 0: the pattern.
HGrMaterial BuildPatternMaterial(MapWater *water) {
    // Of the surface's texture sets this technique reads set 0 alone, the pattern scroll.
    const u32 op = GR_TEXOP_LOAD, flags = GENERATED;
    const i32 source = -1, transform = 0;
    return GrMaterialCreate(1, &water->m_texturePattern, &op, &flags, &source, &transform, 0, GR_SORT_DEFAULT);
}

// Technique 1: the reflection, the colour blended over it, the pattern added
// and the noise layer modulating the whole.
HGrMaterial BuildLayerMaterial(MapWater *water, u32 layer) {
    // Stage order is the blending order. The transforms pick the texture set for each stage: 1 for
    // the reflection, none (-1) for the flat colour, 0 for the pattern and 2 for the noise.
    const HGrTexture textures[4] = {water->reflectionTarget, water->colorTexture, water->m_texturePattern,
                                    water->m_textureNoise[layer]};
    const u32 ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_ADD, GR_TEXOP_MODULATE_2X};
    const u32 flags[4] = {PROJECTED, 0, GENERATED, GENERATED};
    const i32 sources[4] = {-1, -1, -1, -1};
    const i32 transforms[4] = {1, -1, 0, 2};
    return GrMaterialCreate(4, textures, ops, flags, sources, transforms, 0, GR_SORT_DEFAULT);
}

// Technique 2: the waves' perturbation bends the reflection lookup; the
// colour is blended over it and the pattern added.
HGrMaterial BuildPerturbationMaterial(MapWater *water) {
    const u32 bufferOp = GR_TEXOP_LOAD;
    const u32 stageCount = 4;
    // The perturbation has to be the stage right before the reflection, whose lookup it bends.
    // Ops, flags and transforms are parallel to this list, so a moved texture needs its entries
    // moved in all of them.
    const HGrTexture textures[4] = {water->m_texturePerturbation, water->reflectionTarget, water->colorTexture,
                                    water->m_texturePattern};
    const u32 args[4] = {0x3, 0x3, 0x3, 0x3};
    const u32 colorOps[4] = {GR_TEXOP_BUMP, GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_ADD};
    // Unlike the colour, the alpha is not added to in the last stage: the pattern leaves the
    // blended alpha as it is.
    const u32 alphaOps[4] = {GR_TEXOP_BUMP, GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_CURRENT};
    const u32 flags[4] = {GENERATED, PROJECTED, 0, GENERATED};
    const i32 sources[4] = {-1, -1, -1, -1};
    const i32 transforms[4] = {2, 1, -1, 0};
    return GrMaterialCreateFromPasses(1, &bufferOp, &stageCount, 4, args, textures, colorOps, alphaOps, flags,
                                      sources, transforms, 0, GR_SORT_DEFAULT);
}

// Techniques 3 and 4: the programmed material.
HGrMaterial BuildProgramMaterial(MapWater *water, u32 technique) {
    u32 bytes = 0;
    const u8 *data = MapWaterProgramMaterialData(technique, &bytes);
    // The slots match the texture sets 0 to 3. The fourth holds the Fresnel ramp for technique 3
    // and the sun highlight for technique 4.
    const HGrTexture textures[MAP_WATER_PROGRAM_TEXTURES] = {
        water->m_texturePattern, water->reflectionTarget, water->m_texturePerturbation,
        technique == 3 ? water->m_textureFresnel : water->m_textureSpecular};
    const u32 transforms[4] = {0, 1, 2, 3};
    return GrMaterialCreateFromData(bytes, data, MAP_WATER_PROGRAM_TEXTURES, textures, 4, transforms, 0);
}

// Builds the materials of `technique` into m_material; false (nothing kept)
// when the device refuses them.
bool BuildMaterials(MapWater *water, u32 technique) {
    // Clearing the whole array first matters when the materials are rebuilt around a new
    // reflection target: the old ones still refer to the previous target.
    for (HGrMaterial &material : water->m_material)
        Release(&material);
    HGrMaterial first = nullptr;
    switch (technique) {
    case 0:
        first = BuildPatternMaterial(water);
        break;
    case 1:
        first = BuildLayerMaterial(water, 0);
        break;
    case 2:
        first = BuildPerturbationMaterial(water);
        break;
    default:
        first = BuildProgramMaterial(water, technique);
        break;
    }
    // For technique 1 this check on layer 0 speaks for the other 31 materials, which differ from
    // it in the noise texture alone.
    if (!Accepted(first)) {
        Release(&first);
        return false;
    }
    water->m_material[0] = first;
    if (technique == 1)
        for (u32 layer = 1; layer < MAP_WATER_NOISE_LAYERS; ++layer)
            water->m_material[layer] = BuildLayerMaterial(water, layer);
    return true;
}

// Builds the disc around the origin at z 0 from a centre vertex and 16 rings, then binds
// m_material[0], so BuildMaterials has to run first. UpdateModel later moves the disc to the water
// level by a transform, so waves need no new geometry.
void BuildModel(MapWater *water) {
    struct Vertex {
        float x, y, z, nx, ny, nz;
    };
    static_assert(sizeof(Vertex) == 24, "position and normal");
    Vertex vertices[MAP_WATER_VERTICES];
    u16 indices[MAP_WATER_INDICES];
    vertices[0] = {0, 0, 0, 0, 0, -1.0f};
    u32 v = 1;
    for (u32 a = 0; a < MAP_WATER_RINGS; ++a) {
        const float t = (float)a / 15.0f;
        // Squaring t packs the rings near the centre: ring 5 lies at (5/15)^2, a ninth of the
        // radius, and ring 15 at the full radius. Ring 0 has radius 0, so its 24 vertices all sit
        // on the centre.
        const float radius = t * t * water->discRadius;
        for (u32 d = 0; d < MAP_WATER_RING_VERTICES; ++d) {
            // Dividing by 23 puts vertex 23 at a full turn, on the same spot as vertex 0. The ring
            // is thus closed by 23 quads, with no index wrapping back to the start.
            const float angle = (float)d / 23.0f * TWO_PI;
            vertices[v++] = {radius * std::cos(angle), radius * std::sin(angle), 0, 0, 0, -1.0f};
        }
    }
    u32 n = 0;
    // The fan joins the centre to ring 0; the triangle after the loop closes it from vertex 24
    // back to vertex 1.
    for (u32 i = 0; i < 23; ++i) {
        indices[n++] = 0;
        indices[n++] = (u16)(i + 2);
        indices[n++] = (u16)(i + 1);
    }
    indices[n++] = 0;
    indices[n++] = 1;
    indices[n++] = 24;
    for (u32 c = 0; c < 15; ++c)
        for (u32 e = 0; e < 23; ++e) {
            // Vertex e of ring c has index 24 * c + e + 1, the 1 skipping the centre. For c = 0
            // and e = 0 the quad is 1, 2, 26 and 1, 26, 25. The highest index, at c = 15 - 1 and e
            // = 22, is 384, the last of the 385 vertices.
            const u16 a0 = (u16)(24 * c + e + 1), a1 = (u16)(24 * c + e + 2);
            const u16 b0 = (u16)(24 * (c + 1) + e + 1), b1 = (u16)(24 * (c + 1) + e + 2);
            indices[n++] = a0, indices[n++] = a1, indices[n++] = b1;
            indices[n++] = a0, indices[n++] = b1, indices[n++] = b0;
        }
    // 72 fan indices and 15 * 23 * 6 = 2070 ring indices make 2142; another ring or vertex count
    // needs the loop bounds here changed with the constants.
    ASSERT(n == MAP_WATER_INDICES);
    HGrGeoset geoset = GrGeosetCreate(MAP_WATER_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, n, indices, 0);
    const void *geometry = geoset;
    Release(&water->m_model);
    water->m_model = GrModelCreate(1, &geometry, &water->m_material[0], nullptr, nullptr);
    GrGeosetRelease(geoset);
    if (water->m_model)
        GrModelSetLayer(water->m_model, MAP_WATER_LAYER);
    // The new model starts with m_material[0], so the layer noted as bound must be 0 too;
    // otherwise UpdateModel could miss the switch to the current layer.
    water->layer = 0;
}

void BuildPrograms(MapWater *water) {
    for (u32 i = 0; i < 4; ++i) {
        // Programs outlive DropTechnique, so a rebuild creates just the ones still missing.
        if (water->programs[i])
            continue;
        u32 count = 0, constantCount = 0;
        const char *const *names = nullptr;
        const u32 *tokens = MapWaterProgramTokens(i, &count, &constantCount, &names);
        // Odd entries are pixel programs and even ones vertex programs. The size is in bytes, four
        // for each token.
        water->programs[i] = GrMaterialProgramCreate((i & 1) ? GR_PROGRAM_PIXEL : GR_PROGRAM_VERTEX, 4 * count,
                                                     tokens, constantCount, names);
    }
}

// Chooses and builds the technique for the settings (the wanted one or the
// best supported below it), or keeps the built one.
void Prepare(MapWater *water, const MapWaterSettings &settings) {
    const float *p = settings.params;
    // Parameter 6 outranks parameter 2: above 0 it asks for technique 3, or 4 if parameter 7 is
    // not 0. Otherwise parameter 2 above 0 asks for 2, and 1 remains as the default.
    u32 wanted = 1;
    if (p[2] > 0)
        wanted = 2;
    if (p[6] > 0)
        wanted = p[7] != 0 ? 4 : 3;

    // The support flag keeps a fallback stable. If 4 was wanted but refused, its flag is 0, and
    // the built lower technique is not torn down again each frame. The radius is compared exactly,
    // so even a tiny change of farDistance rebuilds the disc.
    if ((wanted != water->m_technique && water->techniqueSupported[wanted]) ||
        settings.farDistance != water->discRadius) {
        DropTechnique(water);
        water->discRadius = settings.farDistance;
    }

    if (water->m_model) {
        // A new target invalidates the materials bound to the old one, and the model bound to
        // those materials, so both are made again in this order. The other textures of the
        // technique are still held and are reused.
        if (USES_REFLECTION[water->m_technique] && UpdateReflectionTarget(water)) {
            BuildMaterials(water, water->m_technique);
            BuildModel(water);
        }
        return;
    }

    // Textures for all the techniques are gathered before one is chosen, because the loop below
    // may fall through several of them; the surplus is released afterwards.
    UpdateColorTexture(water);
    if (!water->m_textureFresnel)
        water->m_textureFresnel = BuildFresnel();
    // A water without names holds exactly two 0 characters, so more than two, or a first one that
    // is not 0, means real names.
    const bool named = water->noiseNames.Count() > 2 || (water->noiseNames.Count() && water->noiseNames[0]);
    for (u32 layer = 0; layer < MAP_WATER_NOISE_LAYERS; ++layer) {
        if (water->m_textureNoise[layer])
            continue;
        // Mid grey is neutral here: the noise stage multiplies and doubles, and 2 * 128 / 255 is
        // about 1.
        water->m_textureNoise[layer] = named ? GrTextureCreateFromFile(MapWaterGetNoiseName(water, layer), 0)
                                             : GrBuildColorTextureEx(0xFF808080, 0);
    }
    if (!water->m_texturePattern)
        water->m_texturePattern = TextureFromName(water->patternName, 0xFF000000);
    if (!water->m_texturePerturbation)
        water->m_texturePerturbation = water->perturbationName.Count() && water->perturbationName[0]
                                           ? GrTextureCreateFromFile(water->perturbationName.m_data, 0)
                                           : BuildPerturbation();
    UpdateReflectionTarget(water);
    if (!water->m_textureSpecular)
        water->m_textureSpecular = BuildSpecular();
    BuildPrograms(water);

    const u32 caps = Metric(GR_METRIC_CAPS);
    // Cleared flags stay cleared for the life of the record; just MapWaterCreate sets them to 1.
    // Technique 0 needs no capability and remains as the last resort.
    if (!(caps & MAP_WATER_CAP_RENDER_TARGET))
        for (u32 t = 1; t < MAP_WATER_TECHNIQUES; ++t)
            water->techniqueSupported[t] = 0;
    if (!(caps & MAP_WATER_CAP_PIXEL_PROGRAMS) || !(caps & MAP_WATER_CAP_VERTEX_PROGRAMS))
        water->techniqueSupported[3] = water->techniqueSupported[4] = 0;

    // From the wanted technique down; the perturbed reflection only where
    // there are waves to bend it (P2 > 0).
    u32 technique = wanted;
    // Settings that want 4 on a device without programs try 4 and 3, then 2 if parameter 2 is
    // above 0, then 1, and end at 0.
    for (;; --technique) {
        if (technique == 0)
            break;
        // The continue still runs the loop's decrement, so technique 1 is next. Flag 2 is left
        // alone, since the settings rule it out now and not the device.
        if (technique == 2 && !(settings.params[2] > 0))
            continue;
        if (water->techniqueSupported[technique] && BuildMaterials(water, technique))
            break;
        water->techniqueSupported[technique] = 0;
    }
    if (technique == 0)
        BuildMaterials(water, 0);
    water->m_technique = technique;

    // What the chosen technique does not use goes now, and its null handle makes the next full
    // build create it again.
    if (!USES_COLOR[technique])
        Release(&water->colorTexture);
    if (!USES_FRESNEL[technique])
        Release(&water->m_textureFresnel);
    if (!USES_NOISE[technique])
        for (HGrTexture &texture : water->m_textureNoise)
            Release(&texture);
    if (!USES_PERTURBATION[technique])
        Release(&water->m_texturePerturbation);
    if (!USES_SPECULAR[technique])
        Release(&water->m_textureSpecular);
    if (!USES_REFLECTION[technique])
        Release(&water->reflectionTarget);
    BuildModel(water);
}

// The projective map of camera-space positions onto the screen's texture
// coordinates 0..1, scaled by k about the screen point (cu, cv) which lands
// on 0.5.
void LoadScreenProjection(float k, float cu, float cv) {
    // The division by z comes with the projected lookup, so the centre terms sit in the z column.
    // A point at screen coordinate su ends at k * (su - cu) + 0.5; with k = 1 and cu = 0.5 that is
    // su itself. Rows flip y because texture v grows downwards.
    float slopes[2];
    GrTransformGetViewSlopes(slopes);
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    m.m[0][0] = 0.5f * k / slopes[0];
    m.m[0][2] = 0.5f * k - k * cu + 0.5f;
    m.m[1][1] = -0.5f * k / slopes[1];
    m.m[1][2] = 0.5f * k - k * cv + 0.5f;
    m.m[2][2] = 1.0f;
    m.flags = GR_MATRIX_SCALE | GR_MATRIX_ROTATION | GR_MATRIX_NON_UNIFORM_SCALE;
    GrTransformLoad(GR_TRANSFORM_TEXTURE, m);
}

// A world-space scroll: camera-space position to world, scaled, moved.
void LoadWorldScroll(const MathVec2 &offset, float scale) {
    // Calls read from last to first as the point sees them, so the offset is applied after the
    // scale and counts in texture repeats: 0.5 shifts by half a texture at any scale.
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {offset.x, offset.y, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, scale);
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
}

// Needs the technique and model from Prepare and the level of this frame. The transform stacks are
// pushed and popped in pairs so that the caller finds them unchanged.
void UpdateModel(MapWater *water, float dt, const MathVec3 &eye, const MathVec3 &sun, const u8 lightColor[3],
                 const MapWaterSettings &settings) {
    const float *p = settings.params;
    const u32 technique = water->m_technique;
    HGrModel model = water->m_model;
    GrModelSetSubmodelColor(model, 0, ColorWord(settings.color1));
    // With both alphas 0 the surface is not queued, and the early return also leaves the scrolls
    // and the noise phase standing still.
    water->visible = settings.color0[3] > 0 || settings.color1[3] > 0;
    if (!water->visible)
        return;

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, water->level});
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformPush(GR_TRANSFORM_TEXTURE2);
    water->offset0.x += dt * 0.01f * p[5] * settings.windX;
    water->offset0.y += dt * 0.01f * p[5] * settings.windY;
    // With parameter 4 at 1 the pattern repeats every 4000 world units. The set call takes no
    // matrix, so it must directly follow the load it belongs to.
    LoadWorldScroll(water->offset0, p[4] * 0.00025f);
    GrModelSetTextureTransform(model, 0);

    LoadScreenProjection(1.0f, 0.5f, 0.5f);
    GrModelSetTextureTransform(model, 1);

    if (technique == 4) {
        // The sun mirrored in the surface, on the screen.
        MathVec3 point = {eye.x - settings.farDistance * sun.x, eye.y - settings.farDistance * sun.y,
                          eye.z - settings.farDistance * sun.z};
        // Mirrors the far point about the level: for level -10 a z of -110 becomes 90, 100 units
        // away on the other side.
        point.z = 2 * water->level - point.z;
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &point);
        float slopes[2];
        GrTransformGetViewSlopes(slopes);
        float cu = 0.5f, cv = 0.5f;
        // The projection divides by z, so a point not in front of the camera keeps the screen
        // centre instead.
        if (point.z > 0) {
            cu = 0.5f + 0.5f * point.x / (point.z * slopes[0]);
            cv = 0.5f - 0.5f * point.y / (point.z * slopes[1]);
        }
        // The floor also covers zero and negative sizes and caps the scale at 500. A size of 0.1
        // gives a scale of 5, so the highlight texture reaches 0.1 of the screen to either side of
        // the sun's point.
        const float size = p[8] > 0.001f ? p[8] : 0.001f;
        LoadScreenProjection(1.0f / (2 * size), cu, cv);
        GrModelSetTextureTransform(model, 3);
    }

    if (technique >= 2) {
        // Subtracting moves the waves against the pattern when parameters 3 and 5 have the same
        // sign.
        water->offset2.x -= dt * 0.02f * p[3] * settings.windX;
        water->offset2.y -= dt * 0.02f * p[3] * settings.windY;
        LoadWorldScroll(water->offset2, p[1] * 0.0005f);
        GrModelSetTextureTransform(model, 2);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE2);
        // Settings may hold any value: the texture stacks take any scale.
        const float bend = p[2] * 0.04f;
        GrTransformScale(GR_TRANSFORM_TEXTURE2, {bend, bend, bend});
        // Technique 4 adds entry 3, so the waves bend the sun highlight as well as the reflection
        // and the pattern.
        static const u32 stages2[] = {2}, stages34[] = {1, 0}, stages4[] = {1, 0, 3};
        const u32 *stages = technique == 2 ? stages2 : technique == 3 ? stages34 : stages4;
        const u32 count = technique == 2 ? 1 : technique == 3 ? 2 : 3;
        for (u32 i = 0; i < count; ++i)
            GrModelSetPerturbationTransform(model, stages[i]);
    } else if (technique == 1) {
        // The noise has no scroll of its own; its motion comes from stepping through the layers
        // below. With parameter 1 at 1 it repeats every 1000 world units.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, p[1] * 0.001f);
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(model, 2);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE2, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    u8 color0[4] = {settings.color0[0], settings.color0[1], settings.color0[2], settings.color0[3]};
    // Alpha is held within 1 to 254. The comparison below must use this adjusted value, as
    // water->color stores it; a raw 0 or 255 would look like a change each frame.
    color0[3] = color0[3] == 0 ? 1 : color0[3] == 255 ? 254 : color0[3];
    // The technique check matters: the others have released the colour texture, and
    // UpdateColorTexture would create it anew.
    if (USES_COLOR[technique] && ColorWord(color0) != ColorWord(water->color)) {
        for (u32 i = 0; i < 4; ++i)
            water->color[i] = color0[i];
        UpdateColorTexture(water);
    }

    if (USES_CONSTANTS[technique]) {
        for (u32 i = 0; i < 4; ++i)
            if (!water->constantIds[i])
                water->constantIds[i] = GrMaterialConstantGet(CONSTANT_NAMES[i]);
        // Colours are stored blue, green, red, alpha; the constants are
        // red, green, blue, alpha.
        const float absorption[4] = {color0[2] / 255.0f, color0[1] / 255.0f, color0[0] / 255.0f, color0[3] / 255.0f};
        // Taken from the settings as they are, while the absorption above uses the alpha held
        // within 1 to 254.
        const float pattern[4] = {settings.color1[2] / 255.0f, settings.color1[1] / 255.0f,
                                  settings.color1[0] / 255.0f, settings.color1[3] / 255.0f};
        const float fresnel[4] = {p[6], p[6], p[6], p[6]};
        GrModelSetSubmodelConstant(model, 0, water->constantIds[CONST_ABSORPTION], absorption);
        GrModelSetSubmodelConstant(model, 0, water->constantIds[CONST_PATTERN], pattern);
        GrModelSetSubmodelConstant(model, 0, water->constantIds[CONST_FRESNEL], fresnel);
        if (technique == 4) {
            // Parameter 7 scales the light, so these components may exceed 1; alpha stays 1.
            const float specular[4] = {lightColor[2] * p[7] / 255.0f, lightColor[1] * p[7] / 255.0f,
                                       lightColor[0] * p[7] / 255.0f, 1.0f};
            GrModelSetSubmodelConstant(model, 0, water->constantIds[CONST_SPECULAR], specular);
        }
    }

    if (technique == 1 && p[1] != 0) {
        // Runs through the 32 layers in three seconds, so 0.1 seconds advance about 1.07 layers.
        // The wrap and the floor at 0 keep the index within 0 to 31, also for a long or negative
        // dt.
        water->layerPhase += dt * 32.0f / 3.0f;
        while (water->layerPhase >= 32.0f)
            water->layerPhase -= 32.0f;
        if (water->layerPhase < 0)
            water->layerPhase = 0;
        const u32 layer = (u32)water->layerPhase;
        // After a rebuild the noted layer is 0 while the phase has run on, so this also brings the
        // right layer back in the same frame.
        if (layer != water->layer) {
            if (!water->m_material[layer])
                AssertFail("m_material[layer]", __FILE__, __LINE__);
            water->layer = layer;
            GrModelSetMaterial(model, water->m_material[layer]);
        }
    }
}

} // namespace

// --- Textures' texels --------------------------------------------------------------

u8 MapWaterFresnelTexel(u32 k, u32 w) {
    // Three squarings make the eighth power. Column 0 gives 255, column 128 of 256 gives 1.5^8 =
    // 25.6 and so 9, and the last column gives 1.
    const float base = 1.0f + (float)k / (float)w;
    float power = base * base;
    power *= power;
    power *= power;
    return (u8)std::floor(255.0f / power);
}

void MapWaterPerturbationTexel(u32 k, u32 j, u32 w, u32 h, u32 level, i8 *u, i8 *v) {
    const float y = (float)j / (float)h - 0.5f, x = (float)k / (float)w - 0.5f;
    const float a = (y + x) * 55.0f, b = (0.85f * y - x) * 80.0f, c = (y + x) * 140.0f,
                d = (0.85f * x - y) * 150.0f;
    // Each mip level weakens the waves to three quarters: the largest sum is 112 at level 0, 84 at
    // level 1 and 63 at level 2. All fit a signed byte.
    float e = 1.0f;
    for (u32 l = 0; l < level; ++l)
        e *= 0.75f;
    const float uf = 32 * e * std::cos(a) + 32 * e * std::cos(b) + 24 * e * std::cos(c) + 24 * e * std::cos(d);
    const float vf = 32 * e * std::sin(a) + 32 * e * std::sin(b) + 24 * e * std::sin(c) + 24 * e * std::sin(d);
    // The four terms stay within 112 of 0.
    *u = (i8)std::lround(uf);
    *v = (i8)std::lround(vf);
}

u8 MapWaterSpecularTexel(u32 k, u32 j, u32 w, u32 h) {
    const float dx = (float)k / (float)w - 0.5f, dy = (float)j / (float)h - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    // Beyond r = 0.6 the base turns negative and the even power makes it positive again, but at a
    // corner, r = 0.71, the result is still far below 1 and floors to 0. The centre gives 255 and
    // r = 0.06 gives 109.
    float base = 1.0f - r / 0.6f;
    float power = base * base;
    power *= power;
    power *= power;
    float value = 255.0f * power;
    value = value < 0 ? 0 : value > 255 ? 255 : value;
    return (u8)std::floor(value);
}

void MapWaterReflectionSize(u32 width, u32 height, u32 quality, u32 *targetWidth, u32 *targetHeight) {
    // The minimum of 2 survives the halving at quality 0 as 1, so neither side can become 0, even
    // for the 0 x 0 screen reported without a device.
    width = width < 2 ? 2 : width;
    height = height < 2 ? 2 : height;
    u32 w = LargestPowerOfTwo(width), h = LargestPowerOfTwo(height);
    // A 1920 x 1080 screen rounds down to 1024 x 1024: quality 1 caps this to 1024 x 512, while
    // quality 0 halves it to 512 x 512 and caps it to 512 x 256.
    const u32 maxW = quality ? 1024 : 512, maxH = quality ? 512 : 256;
    if (!quality) {
        w /= 2;
        h /= 2;
    }
    w = w > maxW ? maxW : w;
    h = h > maxH ? maxH : h;
    // The target is at most as high as wide and at most eight times as wide as high: at quality 1
    // a 1024 x 100 screen gives 1024 x 64, then 512 x 64.
    if (h > w)
        h = w;
    if (w > 8 * h)
        w = 8 * h;
    *targetWidth = w;
    *targetHeight = h;
}

void MapWaterResetWaves() {
    for (float &phase : s_wavePhase)
        phase = 0;
}

// --- The record and its chunk --------------------------------------------------------

MapWater *MapWaterCreate() {
    // Plain fields start undefined after this allocation, so each handle has to be set to null
    // below before Release or Prepare may test it.
    MapWater *water = new (MEM_ALLOC(sizeof(MapWater), 0)) MapWater;
    for (u32 &id : water->constantIds)
        id = 0;
    for (u32 &supported : water->techniqueSupported)
        supported = 1;
    for (u8 &c : water->color)
        c = 0xC0;
    water->discRadius = CREATED_DISC_RADIUS;
    for (HGrMaterial &material : water->m_material)
        material = nullptr;
    water->m_model = nullptr;
    ArrayAdd(water->noiseNames, (char16_t)0);
    ArrayAdd(water->noiseNames, (char16_t)0);
    for (HGrMaterialProgram &program : water->programs)
        program = nullptr;
    water->m_reflectQuality = 0;
    water->level = 0;
    water->m_technique = MAP_WATER_NO_TECHNIQUE;
    water->colorTexture = water->m_textureFresnel = water->m_texturePattern = nullptr;
    water->m_texturePerturbation = water->reflectionTarget = water->m_textureSpecular = nullptr;
    for (HGrTexture &texture : water->m_textureNoise)
        texture = nullptr;
    water->reflectionWidth = water->reflectionHeight = 0;
    water->visible = 1;
    water->offset0 = water->offset2 = {0, 0};
    water->layerPhase = 0;
    water->layer = 0;
    return water;
}

MapWater *MapWaterLoad(u32 bytes, const void *data, const char16_t *names) {
    // The noise layers: the first 32 names of the list, none of them empty.
    const char16_t *name = names;
    u32 count = 0;
    // An empty name is also the end of a multi-string, so an empty entry and a short list both
    // stop the count early; null counts as zero names. The refusal comes before the record is
    // made, so nothing needs freeing.
    while (name && *name && count < MAP_WATER_NOISE_LAYERS) {
        while (*name)
            ++name;
        ++name;
        ++count;
    }
    if (count < MAP_WATER_NOISE_LAYERS) {
        LogMsg(2, "Water chunk names %u noise layers, not %u: refused.", count, MAP_WATER_NOISE_LAYERS);
        return nullptr;
    }
    MapWater *water = MapWaterCreate();
    ArrayTruncate(water->noiseNames, 0);
    // The copied range includes the terminators: 32 names of 5 characters take 192, and the 0
    // added next ends the list.
    ArrayAddRange(water->noiseNames, names, (u32)(name - names));
    ArrayAdd(water->noiseNames, (char16_t)0);
    const u8 *chunk = (const u8 *)data;
    if (!chunk) {
        MapWaterSetReflectQuality(water, 1);
    } else if (bytes >= MAP_WATER_CHUNK_BYTES &&
               ((u32)chunk[0] | (u32)chunk[1] << 8 | (u32)chunk[2] << 16 | (u32)chunk[3] << 24) == MAP_WATER_VERSION) {
        MapWaterSetReflectQuality(water, chunk[4] != 0);
    }
    return water;
}

void MapWaterDestroy(MapWater *water) {
    if (!water)
        return;
    // DropTechnique leaves the reflection target and the programs, so they are released here on
    // their own. The destructor is called by hand because the memory did not come from plain new.
    DropTechnique(water);
    Release(&water->reflectionTarget);
    for (HGrMaterialProgram &program : water->programs)
        Release(&program);
    water->~MapWater();
    MEM_FREE(water);
}

float MapWaterGetLevel(const MapWater *water) {
    return water->level;
}

void MapWaterQueueModels(MapWater *water, CArray<HGrModel> *models) {
    CallTraceNote("MapWaterQueueModels");
    if (!water->visible)
        return;
    // A new water counts as visible but has no model, so queueing before the first update ends
    // here.
    if (!water->m_model)
        AssertFail("m_model", __FILE__, __LINE__);
    ArrayAdd(*models, water->m_model);
}

void MapWaterRenderReflection(MapWater *water, u32 count, const HGrModel *models) {
    CallTraceNote("MapWaterRenderReflection");
    // Technique 0 has no target, nor has a water before its first update.
    if (!water->reflectionTarget)
        return;
    GrDeviceSetRenderTarget(nullptr, water->reflectionTarget, true);
    // The plane is zero one unit past the level in z, at -9 for a level of -10, so the cut does
    // not fall exactly on the surface.
    const float plane[1][4] = {{0, 0, -1.0f, water->level + 1.0f}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const u32 unused = 0; // only the depth is cleared
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &unused);
    GrDeviceDrawModels(nullptr, count, models, 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    // The null target and the empty plane list undo the settings above, so later drawing is not
    // clipped.
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

void MapWaterSetPatternTexture(MapWater *water, const char16_t *name) {
    SetName(&water->patternName, name);
    // The drop happens even for an unchanged name, which costs a full rebuild at the next update.
    DropTechnique(water);
}

void MapWaterSetPerturbationTexture(MapWater *water, const char16_t *name) {
    SetName(&water->perturbationName, name);
    DropTechnique(water);
}

void MapWaterSetReflectQuality(MapWater *water, u32 quality) {
    ASSERT(quality <= 1);
    // A low-memory device may have had its quality lowered to 0 by UpdateReflectionTarget; asking
    // for 1 again then counts as a change and rebuilds.
    if (quality == water->m_reflectQuality)
        return;
    water->m_reflectQuality = quality;
    DropTechnique(water);
}

void MapWaterUpdate(MapWater *water, float dt, const MathVec3 &eye, const MathVec3 &sun, const u8 lightColor[3],
                    const MapWaterSettings &settings, u32 *reflect) {
    for (u32 i = 0; i < 3; ++i) {
        // The phases belong to the process, so each water updated in a frame advances them once
        // more.
        s_wavePhase[i] += dt * WAVE_SPEED[i];
        if (s_wavePhase[i] >= TWO_PI)
            s_wavePhase[i] -= TWO_PI;
    }
    const float s = 0.75f * std::sin(s_wavePhase[2]) + 0.5f * std::sin(s_wavePhase[1]) +
                    0.25f * std::sin(s_wavePhase[0]);
    // The weighted sines stay within 1.5 of 0, so the level swings by up to three times parameter
    // 0. With 10 there and a water level of 100 it moves between -130 and -70.
    water->level = 2 * s * settings.params[0] - settings.waterLevel;
    // Runs after the level is set and before UpdateModel, which needs a built model. Afterwards
    // m_technique is valid, so the reflection table can be read with it.
    Prepare(water, settings);
    UpdateModel(water, dt, eye, sun, lightColor, settings);
    *reflect = USES_REFLECTION[water->m_technique] && settings.color0[3] != 0 && settings.color1[3] != 255;
}

const char16_t *MapWaterGetNoiseName(const MapWater *water, u32 layer) {
    ASSERT(layer < MAP_WATER_NOISE_LAYERS);
    const char16_t *name = water->noiseNames.m_data;
    // Stopping at an empty name keeps the walk inside the list: a water without names returns the
    // first terminator for each layer. The result points into noiseNames and lasts as long as that
    // array is unchanged.
    for (u32 i = 0; i < layer && *name; ++i) {
        while (*name)
            ++name;
        ++name;
    }
    return name;
}
