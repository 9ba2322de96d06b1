// The map's water: one flat, animated disc under the camera at the water
// level, drawn with one of five techniques. This unit holds the water
// record and its map chunk (kind 6): u32 version 1, u8 reflect quality (not
// 0: 1); the chunk's dependency list names the 32 noise-layer textures. A
// list of fewer than 32 names (or an empty one among the first 32) is
// refused, which fails the chunk.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 MAP_WATER_VERSION = 1;
constexpr u32 MAP_WATER_CHUNK_BYTES = 5;
constexpr u32 MAP_WATER_NOISE_LAYERS = 32;
constexpr u32 MAP_WATER_TECHNIQUES = 5;
constexpr u32 MAP_WATER_NO_TECHNIQUE = 5;

struct MapWater {
    u32 techniqueSupported[MAP_WATER_TECHNIQUES]; // all 1 at creation
    u8 color[4];                                  // 0xC0 each at creation
    float discRadius;                             // 28072 at creation
    // The 32 noise-layer names, each with its 0, then one more 0; two 0
    // characters when there are none.
    CArray<char16_t> noiseNames{128};
    u32 m_reflectQuality; // 0 or 1
    float level;
    u32 m_technique; // 0..4, MAP_WATER_NO_TECHNIQUE before the first build
    u32 visible;
};

// A water without noise names, reflect quality 0.
MapWater *MapWaterCreate();
// A water with the chunk's reflect quality (1 when only the dependency list
// is stored: `data` null) and the list's first 32 names; null when `names`
// (a multi-string, or null) holds fewer than 32 non-empty names.
MapWater *MapWaterLoad(u32 bytes, const void *data, const char16_t *names);
void MapWaterDestroy(MapWater *water);
// Sets the reflect quality (0 or 1).
void MapWaterSetReflectQuality(MapWater *water, u32 quality);
// The noise-layer name `layer` (0..31); "" when the water has none.
const char16_t *MapWaterGetNoiseName(const MapWater *water, u32 layer);
