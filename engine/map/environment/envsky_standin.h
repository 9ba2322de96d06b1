// Stand-in of the sky dome, the cloud layers and the fireworks display until
// they are built: the objects the environment embeds or owns, with the
// operations it calls. Each operation records what it is asked
// (EnvSkyStandinGetCalls); the weight lists are kept as given, so that the
// blending that fills them can be checked.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/environment/envrecord.h"

struct CEnvironment;

// A selected record and its weight; index -1 is the global record.
struct EnvSelectEntry {
    i32 index;
    float weight;
};

struct CEnvClouds {
    u32 m_layerKey;
    CEnvironment *m_env;
    CArray<EnvSelectEntry> m_select{32};
};

struct CEnvSky {
    u32 m_selectKey;
    CEnvironment *m_env;
    float m_farDist;
    CArray<EnvSelectEntry> m_selectArray{32};
};

struct CFireworks;

void EnvCloudsInit(CEnvClouds *clouds);
void EnvCloudsDestroy(CEnvClouds *clouds);
void EnvCloudsAddWeight(CEnvClouds *clouds, i32 index, float weight);
void EnvCloudsNormalize(CEnvClouds *clouds, float total);
void EnvCloudsInvalidate(CEnvClouds *clouds);
void EnvCloudsBuildMasks(CEnvClouds *clouds, void *terrain);
void EnvCloudsUpdate(CEnvClouds *clouds, float dt, const MathVec3 &wind);
void EnvCloudsRenderPrepare(CEnvClouds *clouds, const MathVec3 &camera, CArray<HGrModel> *list);

void EnvSkyInit(CEnvSky *sky);
void EnvSkyDestroy(CEnvSky *sky);
void EnvSkyAddWeight(CEnvSky *sky, i32 index, float weight);
void EnvSkyNormalize(CEnvSky *sky, float total);
void EnvSkyInvalidate(CEnvSky *sky);
void EnvSkyLoadTexture(CEnvSky *sky, const char16_t *name);
void EnvSkyUpdate(CEnvSky *sky, float dt, CEnvironment *env, const EnvSettings &settings);
void EnvSkyRenderPrepare(CEnvSky *sky, float layerScale, float hazeOffset, float hazeHeight,
                         CArray<HGrModel> *list);

CFireworks *FireworksCreate(const char16_t *texture0, const char16_t *texture1, const char16_t *texture2,
                            const char16_t *texture3, const char16_t *soundName, u32 palette);
void FireworksDestroy(CFireworks *fireworks);
void FireworksUpdate(CFireworks *fireworks, float dt, const MathVec3 &camera, const MathVec3 &view);
void FireworksRenderPrepare(CFireworks *fireworks, CArray<HGrModel> *list);

// --- Tests only ----------------------------------------------------------------
struct EnvSkyStandinCalls {
    u32 cloudsBuildMasks;
    void *lastTerrain;
    u32 cloudsUpdates;
    MathVec3 lastWind;
    u32 cloudsInvalidates;
    u32 cloudsRenderPrepares;
    u32 skyUpdates;
    u32 skyInvalidates;
    u32 skyTexturesLoaded;
    const char16_t *lastSkyTexture;
    u32 skyRenderPrepares;
    float lastSkyValues[3]; // layer scale, haze offset, haze height
    u32 fireworksCreated;
    u32 fireworksDestroyed;
    u32 fireworksUpdates;
    u32 fireworksRenderPrepares;
    u32 lastPalette;
};
const EnvSkyStandinCalls &EnvSkyStandinGetCalls();
void EnvSkyStandinReset();
