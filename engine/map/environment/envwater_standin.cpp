// Stand-in of the map's water.
#include "engine/map/environment/envwater_standin.h"

#include <cstring>

#include "base/rtl/str.h"

namespace {

// Records what the environment passes to the water and gives back a reflection word chosen by the
// test.
EnvWaterStandinCalls s_calls;

} // namespace

void MapWaterSetPatternTexture(MapWater *water, const char16_t *name) {
    (void)water;
    ++s_calls.patternSets;
    StrCopy(s_calls.pattern, name, 64);
}

void MapWaterSetPerturbationTexture(MapWater *water, const char16_t *name) {
    (void)water;
    ++s_calls.perturbationSets;
    StrCopy(s_calls.perturbation, name, 64);
}

void MapWaterUpdate(MapWater *water, float dt, const MathVec3 &eye, const MathVec3 &sun, const u8 lightColor[3],
                    const MapWaterSettings &settings, u32 *reflect) {
    (void)dt, (void)eye;
    ++s_calls.updates;
    s_calls.lastWater = water;
    s_calls.lastSettings = settings;
    // An array parameter is only a pointer, so the three bytes are spelled out.
    memcpy(s_calls.lastLightColor, lightColor, 3);
    s_calls.lastSun = sun;
    *reflect = s_calls.reflectAnswer;
}

// Writable, so that a test can set reflectAnswer; set it after a reset, which returns it to 0.
EnvWaterStandinCalls &EnvWaterStandinGetCalls() {
    return s_calls;
}

void EnvWaterStandinReset() {
    s_calls = {};
}
