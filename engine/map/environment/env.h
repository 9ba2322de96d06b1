// The environment of a map: the global settings and the environment zones
// (circles or polygons on the ground, each with its own settings) that set
// the mood of the scene. Every frame EnvUpdate blends the zones around the
// camera into one current set of settings and pushes it to the renderer's
// fog and haze, the post-processing base values, the water, the models'
// wind, the clouds, the lights and the sky. Tags name records so that the
// game can swap one zone's settings for another's (EnvFade), and a fireworks
// display can take over the sky for a while.
//
// The map owns the environment (envchunk.h): it creates it from the
// environment chunk or as a default, calls EnvUpdate, the accessors and then
// EnvRenderPrepare for each view every frame, and destroys it with the map.
// Everything runs on the thread that owns the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/environment/envlight.h"
#include "engine/map/environment/envrecord.h"
#include "engine/map/environment/cloud.h"
#include "engine/map/environment/firework.h"
#include "engine/map/environment/sky.h"
#include "engine/services/partition.h"

struct TerrainData;
struct MapWater;

// The sky's far distance: the radius of the sky dome and the water disc.
constexpr float ENV_FAR_DIST = 33941.0f;
// Zones are filed in tiles of this many terrain vertex steps.
constexpr u32 ENV_ZONE_TILES = 16;
constexpr float ENV_MIN_FOG_SCALE = 0.1f;
// Record index of the global environment among the zones' indices.
constexpr i32 ENV_RECORD_GLOBAL = -1;

struct CEnvironment {
    CEnvClouds clouds;
    CFireworks *m_fireworks = nullptr; // the running display, if any
    CEnvLight light{};
    CEnvSky sky;
    EnvSettings m_current{}; // the blended settings of the last frame
    u32 m_waterReflect = 0;  // the water's answer of the last frame
    float m_lastFogScale = 0; // the fog scale in force when the fog was last sent
    MathVec3 m_windDir{};     // unit wind direction of the last wind computation
    u32 m_windStale = 0;      // the blended wind was not sent to the models since EnvInit
    EnvRecord m_global{};     // the global environment
    CArray<EnvRecord *> envArray{64}; // the zones, in file order
    EnvSettings m_savedGlobal{}; // the real global settings while fireworks run
    CPartition m_zones;          // the zones by their bounding circle
    CHash<EnvTag> m_tags;
    // Interned night sky names handed to the sky, which keeps them by
    // pointer until it is destroyed; released with the environment.
    CArray<const char16_t *> m_fireworksSkies;
};

// The light block as words: colours as EnvColorWord.
struct EnvLightWords {
    u32 secondColor;
    float secondIntensity;
    u32 lightColor;
    float lightIntensity;
    float sunAngle;
};

// A new, empty environment object (members constructed, no records).
CEnvironment *EnvAlloc();
// Frees what EnvAlloc and the import made, without touching the renderer.
void EnvFree(CEnvironment *env);

// The default environment of a map without an environment chunk.
CEnvironment *EnvCreate(const MathRect &rect);
// Reads an environment chunk (`names` the chunk's name list or null) and
// readies it; null when the chunk is refused.
CEnvironment *EnvLoad(const MathRect &rect, u32 bytes, const void *data, const char16_t *names, const TerrainData *terrain,
                      MapWater *water);
// Readies a loaded environment: current settings, lights, zone filing,
// water textures, fog and haze.
void EnvInit(CEnvironment *env, const MathRect &rect, const TerrainData *terrain, MapWater *water);
// Stops fireworks, frees everything and switches fog, haze and
// post-processing off.
void EnvDestroy(CEnvironment *env);

// Blends the zones around the camera into the current settings and pushes
// what changed. `view` is a unit vector.
void EnvUpdate(CEnvironment *env, MapWater *water, float dt, const MathVec3 &camera, const MathVec3 &view);
// Appends the cloud models, the sky models and the fireworks model.
void EnvRenderPrepare(CEnvironment *env, const MathVec3 &camera, CArray<HGrModel> *list);

// Gives the record tagged `tagA` (the global one when there is no such tag)
// the settings of the record tagged `tagB`; takes effect on the next update.
void EnvFade(CEnvironment *env, u32 tagA, u32 tagB);

// Starts a fireworks display, unless one runs, and switches the global
// settings to night.
void EnvStartFireworks(CEnvironment *env, const char16_t *texture0, const char16_t *texture1,
                       const char16_t *texture2, const char16_t *texture3, const char16_t *skyTexture,
                       const char16_t *soundName, u32 palette);
// Ends the display and restores the global settings.
void EnvStopFireworks(CEnvironment *env);

void EnvSelectLightZone(CEnvironment *env, u32 zone);
void EnvGetCurrentLight(const CEnvironment *env, EnvLightWords *out);
void EnvGetBaseLight(const CEnvironment *env, EnvLightWords *out);
void EnvGetLightDirection(const CEnvironment *env, MathVec3 *out);
void EnvGetFogColor(const CEnvironment *env, EnvColor *out);
// The fog end scaled as last sent, with a bonus beyond a scale of 1.
float EnvGetVisibleDistance(const CEnvironment *env);
float EnvGetWaterLevel(const CEnvironment *env);
u32 EnvGetWaterType(const CEnvironment *env);
u32 EnvGetWaterFlags(const CEnvironment *env);
u32 EnvGetWaterReflect(const CEnvironment *env);
float EnvGetWindStrength(const CEnvironment *env);
// The scale of every environment's fog end, at least ENV_MIN_FOG_SCALE.
void EnvSetFogScale(float scale);
float EnvGetFogScale();

// What the sky and the clouds read of the records. The record at `index`
// (ENV_RECORD_GLOBAL: the global one), or null when there is no zone of that
// index.
const EnvSettings *EnvGetRecordSettings(const CEnvironment *env, i32 index);
// The blended settings of the last frame.
const EnvSettings *EnvGetCurrentSettings(const CEnvironment *env);
u32 EnvGetZoneCount(const CEnvironment *env);
// The ENV_BLOCK_* bits the record defines.
u32 EnvSettingsGetFlags(const EnvSettings &settings);
// The sky block with the light block's sun angle.
void EnvSettingsGetSky(const EnvSettings &settings, EnvSkyValues *out);
void EnvSettingsGetClouds(const EnvSettings &settings, EnvCloudValues *out);

// Whether the point lies in the zone (its found, even at weight 0) and its
// weight there, 0 to 1.
bool EnvZoneGetWeight(const MathVec2 &point, const EnvRecord &zone, float *weight);

// Nearest byte of each blended channel; a channel of 255.5 or more is a
// programming error.
EnvColor EnvColorToBytes(const MathVec3 &bgr);
u32 EnvColorToBytes(const MathVec4 &bgra);
