// Stand-in of the map's water until it is built: the calls the environment
// makes on it each frame, recorded (EnvWaterStandinGetCalls).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

struct MapWater;

// What the environment hands the water each frame.
struct MapWaterSettings {
    float waterLevel;
    float farDistance; // the sky's far distance
    float params[9];
    float windX, windY; // horizontal wind direction, unit length
    u8 color0[4];       // the stored colour words' bytes
    u8 color1[4];
};

void MapWaterSetPatternTexture(MapWater *water, const char16_t *name);
void MapWaterSetPerturbationTexture(MapWater *water, const char16_t *name);
// The per-frame update; `reflect` receives the reflection word.
void MapWaterUpdate(MapWater *water, float dt, const MathVec3 &eye, const MathVec3 &sun, const u8 lightColor[3],
                    const MapWaterSettings &settings, u32 *reflect);

// --- Tests only ----------------------------------------------------------------
struct EnvWaterStandinCalls {
    u32 updates;
    MapWater *lastWater;
    MapWaterSettings lastSettings;
    u8 lastLightColor[3];
    MathVec3 lastSun;
    u32 patternSets;
    char16_t pattern[64];
    u32 perturbationSets;
    char16_t perturbation[64];
    u32 reflectAnswer; // written to the reflection word by every update
};
EnvWaterStandinCalls &EnvWaterStandinGetCalls();
void EnvWaterStandinReset();
