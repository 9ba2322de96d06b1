// Stand-in of the sky dome, the cloud layers and the fireworks display.
#include "engine/map/environment/envsky_standin.h"

namespace {

// Records the calls made on the sky, the clouds and the fireworks in one shared set of counters
// and last arguments, and draws nothing. Only the weight lists do real work: weights are added per
// record during blending, then scaled by a total the caller supplies. Init and destroy empty those
// lists, while EnvSkyStandinReset clears only the counters.
EnvSkyStandinCalls s_calls;

// As an unsigned word this is 0xFFFFFFFE, so it also differs from the global record's index -1
// seen as a word.
constexpr u32 KEY_STALE = (u32)-2;

// Keeps one entry per record in order of first arrival: adding 0.25 and then 0.5 for index 2
// leaves a single entry of 0.75.
void AddWeight(CArray<EnvSelectEntry> *list, i32 index, float weight) {
    for (EnvSelectEntry &e : *list)
        if (e.index == index) {
            e.weight += weight;
            return;
        }
    ArrayAdd(*list, EnvSelectEntry{index, weight});
}

// The total must not be zero. Weights 1 and 3 with total 4 become 0.25 and 0.75; the total is
// taken as given and not checked against the list.
void Normalize(CArray<EnvSelectEntry> *list, float total) {
    const float scale = 1.0f / total;
    for (EnvSelectEntry &e : *list)
        e.weight *= scale;
}

} // namespace

struct CFireworks {
    u32 palette;
};

void EnvCloudsInit(CEnvClouds *clouds) {
    clouds->m_layerKey = KEY_STALE;
    clouds->m_env = nullptr;
    ArrayClear(clouds->m_select);
}

void EnvCloudsDestroy(CEnvClouds *clouds) {
    ArrayClear(clouds->m_select);
}

void EnvCloudsAddWeight(CEnvClouds *clouds, i32 index, float weight) {
    AddWeight(&clouds->m_select, index, weight);
}

void EnvCloudsNormalize(CEnvClouds *clouds, float total) {
    Normalize(&clouds->m_select, total);
}

void EnvCloudsInvalidate(CEnvClouds *clouds) {
    clouds->m_layerKey = KEY_STALE;
    ++s_calls.cloudsInvalidates;
}

void EnvCloudsBuildMasks(CEnvClouds *clouds, void *terrain) {
    // New masks make the key stale as an invalidation does, but cloudsInvalidates is not raised,
    // so a test can tell the two apart.
    clouds->m_layerKey = KEY_STALE;
    ++s_calls.cloudsBuildMasks;
    s_calls.lastTerrain = terrain;
}

void EnvCloudsUpdate(CEnvClouds *clouds, float dt, const MathVec3 &wind) {
    (void)clouds, (void)dt;
    ++s_calls.cloudsUpdates;
    s_calls.lastWind = wind;
}

void EnvCloudsRenderPrepare(CEnvClouds *clouds, const MathVec3 &camera, CArray<HGrModel> *list) {
    (void)clouds, (void)camera, (void)list;
    ++s_calls.cloudsRenderPrepares;
}

void EnvSkyInit(CEnvSky *sky) {
    sky->m_selectKey = KEY_STALE;
    sky->m_env = nullptr;
    sky->m_farDist = 0;
    ArrayClear(sky->m_selectArray);
}

void EnvSkyDestroy(CEnvSky *sky) {
    ArrayClear(sky->m_selectArray);
}

void EnvSkyAddWeight(CEnvSky *sky, i32 index, float weight) {
    AddWeight(&sky->m_selectArray, index, weight);
}

void EnvSkyNormalize(CEnvSky *sky, float total) {
    Normalize(&sky->m_selectArray, total);
}

void EnvSkyInvalidate(CEnvSky *sky) {
    sky->m_selectKey = KEY_STALE;
    ++s_calls.skyInvalidates;
}

void EnvSkyLoadTexture(CEnvSky *sky, const char16_t *name) {
    (void)sky;
    ++s_calls.skyTexturesLoaded;
    // Only the pointer is kept, so the caller's string must still exist when a test reads it.
    s_calls.lastSkyTexture = name;
}

void EnvSkyUpdate(CEnvSky *sky, float dt, CEnvironment *env, const EnvSettings &settings) {
    (void)sky, (void)dt, (void)env, (void)settings;
    ++s_calls.skyUpdates;
}

void EnvSkyRenderPrepare(CEnvSky *sky, float layerScale, float hazeOffset, float hazeHeight,
                         CArray<HGrModel> *list) {
    (void)sky, (void)list;
    ++s_calls.skyRenderPrepares;
    s_calls.lastSkyValues[0] = layerScale;
    s_calls.lastSkyValues[1] = hazeOffset;
    s_calls.lastSkyValues[2] = hazeHeight;
}

CFireworks *FireworksCreate(const char16_t *texture0, const char16_t *texture1, const char16_t *texture2,
                            const char16_t *texture3, const char16_t *soundName, u32 palette) {
    (void)texture0, (void)texture1, (void)texture2, (void)texture3, (void)soundName;
    ++s_calls.fireworksCreated;
    s_calls.lastPalette = palette;
    // The caller owns the display and gives it back through FireworksDestroy, so equal created and
    // destroyed counts mean that none is left over.
    return new CFireworks{palette};
}

void FireworksDestroy(CFireworks *fireworks) {
    ++s_calls.fireworksDestroyed;
    delete fireworks;
}

void FireworksUpdate(CFireworks *fireworks, float dt, const MathVec3 &camera, const MathVec3 &view) {
    (void)fireworks, (void)dt, (void)camera, (void)view;
    ++s_calls.fireworksUpdates;
}

void FireworksRenderPrepare(CFireworks *fireworks, CArray<HGrModel> *list) {
    (void)fireworks, (void)list;
    ++s_calls.fireworksRenderPrepares;
}

// The reference shows the live record, which later calls go on changing; copy it to compare two
// moments.
const EnvSkyStandinCalls &EnvSkyStandinGetCalls() {
    return s_calls;
}

void EnvSkyStandinReset() {
    s_calls = {};
}
