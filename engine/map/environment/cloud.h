// Cloud layers: flat, drifting cloud sheets at an altitude.
//
// Every environment record may name a cloud texture with an altitude,
// opacity, tiling, drift speed and band. Zone blending selects at most two
// records; each gets a model of one shared disc mesh with its cloud texture,
// and where the terrain rises into the band below the sheet a cloud alpha
// texture, computed once per map from the terrain heights, thins the sheet
// out. The sheet fades as the camera nears its altitude and drifts with the
// wind. Embedded in the environment object, which drives it every frame on
// the thread that owns the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

struct CEnvironment;
struct TerrainData;

constexpr u32 ENV_CLOUD_ALPHA_TEXTURES = 5;
constexpr u32 ENV_CLOUD_LAYERS = 2;
constexpr u32 ENV_CLOUD_KEY_STALE = (u32)-2;
// The disc: 56144 units across, one texture period before tiling.
constexpr float ENV_CLOUD_DISC_RADIUS = 28072.0f;
constexpr float ENV_CLOUD_PERIOD = 56144.0f;
constexpr u32 ENV_CLOUD_DISC_RINGS = 7;
constexpr u32 ENV_CLOUD_DISC_RING_VERTICES = 24;
constexpr u32 ENV_CLOUD_DISC_VERTICES = 1 + ENV_CLOUD_DISC_RINGS * ENV_CLOUD_DISC_RING_VERTICES;
constexpr u32 ENV_CLOUD_DISC_INDICES = 3 * 24 + (ENV_CLOUD_DISC_RINGS - 1) * ENV_CLOUD_DISC_RING_VERTICES * 6;
// Distance from the sheet over which it fades in.
constexpr float ENV_CLOUD_FADE_DIST = 500.0f;
constexpr u32 ENV_CLOUD_RENDER_LAYER = 4;

// What the clouds read of one environment record: its cloud block.
struct EnvCloudValues {
    float cloudOpacity;
    float cloudBand;     // fraction of the altitude (twice over) the terrain fades the sheet in
    float cloudAltitude; // height above z = 0 (world z grows downwards)
    float cloudTiling;
    float cloudSpeed;
    const char16_t *cloudTexture;
};

struct EnvCloudSelect {
    i32 index; // -1: the global record
    float weight;
};

struct CEnvClouds {
    HGrTexture m_alphaTextures[ENV_CLOUD_ALPHA_TEXTURES];
    float m_alphaKeys[ENV_CLOUD_ALPHA_TEXTURES];
    u32 m_layerKey;
    float m_scrollU;
    float m_scrollV;
    CEnvironment *m_env;
    HGrGeoset m_disc;
    HGrModel m_layers[ENV_CLOUD_LAYERS];
    CArray<EnvCloudSelect> m_select;
    u32 m_layerAlpha[ENV_CLOUD_LAYERS];
};

void EnvCloudsInit(CEnvClouds *clouds);
void EnvCloudsDestroy(CEnvClouds *clouds);
void EnvCloudsAddWeight(CEnvClouds *clouds, i32 index, float weight);
void EnvCloudsNormalize(CEnvClouds *clouds, float total);
void EnvCloudsInvalidate(CEnvClouds *clouds);
// Rebuilds every cloud alpha texture from the terrain's heights.
void EnvCloudsBuildMasks(CEnvClouds *clouds, const TerrainData *terrain);
// Keeps the two heaviest records, rebuilds the layer models when the
// selection changed and drifts the sheets along the wind.
void EnvCloudsUpdate(CEnvClouds *clouds, float dt, const MathVec3 &wind);
// Per-layer transforms and colour; appends the visible layers.
void EnvCloudsRenderPrepare(CEnvClouds *clouds, const MathVec3 &camera, CArray<HGrModel> *list);

// Parts of the above, for the environment's own use and tests.
HGrGeoset EnvCloudsBuildDisc();
void EnvCloudsAddMask(CEnvClouds *clouds, const EnvCloudValues &values, u32 flags, const TerrainData *terrain);
// The DXT5 alpha texture of a sheet at an altitude, or null.
HGrTexture EnvCloudsBuildMask(float altitude, const EnvCloudValues &values, const TerrainData *terrain);
// The alpha of a mask texel at a terrain height (world z).
u8 EnvCloudsMaskAlpha(float altitude, float band, float z);
void EnvCloudsBuildModels(CEnvClouds *clouds);
// The layer alpha at a camera height (world z) for the record's values and
// its selection weight.
u32 EnvCloudsLayerAlpha(const EnvCloudValues &values, float weight, float cameraZ);
