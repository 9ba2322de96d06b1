// The records of a map's environment (see envrecord.h), and the settings of
// a map without an environment chunk.
#include "engine/map/environment/envrecord.h"

#include <cstddef>
#include <cstring>

// Copies the settings part of a record as raw bytes and defines the default record. The copy runs
// from cloudOpacity to the end of EnvSettings, so member order decides what is taken: anything
// declared before cloudOpacity stays as it was in the destination. Source and destination must not
// overlap.
void EnvCopyBlocks(EnvSettings *dest, const EnvSettings &source) {
    constexpr size_t first = offsetof(EnvSettings, cloudOpacity);
    memcpy((u8 *)dest + first, (const u8 *)&source + first, sizeof(EnvSettings) - first);
}

// The null names need no references, as acquiring and releasing both skip null. The sun angle is
// pi / 4, which as (cos a, 0, sin a) gives about (0.71, 0, 0.71).
const EnvSettings g_envDefaultSettings = {
    .x = 0,
    .y = 0,
    .innerRadiusSq = 0,
    .outerRadiusSq = 0,
    .flags = ENV_BLOCK_ALL,
    .cloudOpacity = 1.0f,
    .cloudBand = 0,
    .cloudAltitude = 1600.0f,
    .cloudTiling = 4.0f,
    .cloudSpeed = 0.5f,
    .cloudTexture = nullptr,
    .bloom = 0,
    .tintSaturation = 1.0f,
    .tintStrength = 0,
    .tintColor = {255, 255, 255},
    .fogColor = {128, 128, 96},
    .fogStart = 5000.0f,
    .fogEnd = 15000.0f,
    .hazeNear = -1000.0f,
    .hazeFar = -1000.0f,
    .secondColor = {255, 200, 200},
    .secondIntensity = 0.7f,
    .lightColor = {128, 255, 255},
    .lightIntensity = 0.8f,
    .sunAngle = 0.7853982f,
    .auxName = nullptr,
    .skyLayerScale = 1.0f,
    .skyHazeOffset = 0,
    .skyHazeHeight = 0,
    .skyTexture = {nullptr, nullptr, nullptr},
    .skyRotation1 = 0,
    .skyRotation2 = 0,
    .sunSize = 0,
    .sunTexture = nullptr,
    .waterType = 1,
    .waterFlags = 7,
    .waterLevel = 0,
    .waterParams = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f},
    .waterColor0 = 0xC080B0D0,
    .waterColor1 = 0x60808080,
    .waterTexture0 = nullptr,
    .waterTexture1 = nullptr,
    .windAzimuth = 0,
    .windElevation = 0,
    .windGust = 0,
    .windSpeed = 0,
};
