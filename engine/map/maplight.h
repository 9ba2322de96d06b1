// The static point lights of a map (chunk kind 15): omni lights with a
// colour, an intensity and a range, each given a renderer light in the
// global light zone as it is added.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grlight.h"

constexpr u32 MAP_LIGHT_SIGNATURE = 0x4554494C; // "LITE"
constexpr u32 MAP_LIGHT_VERSION = 2;
constexpr u32 MAP_LIGHT_RECORD_BYTES = 24;

struct MapLightEntry {
    float x, y, z;
    u8 color[4]; // blue, green, red as stored, then 0
    float intensity;
    float nearDistance, farDistance;
};

struct MapLight {
    CArray<MapLightEntry> entries{9};
    CArray<HGrLight> lights{64}; // parallel to `entries`
};

// An empty light record.
MapLight *MapLightCreate();
// Adds the chunk's lights; 1 when the header, count and every record are
// present, else 0 with nothing added.
u32 MapLightRead(MapLight *light, u32 bytes, const void *data);
// Appends the entry and its renderer light; the entry's index.
u32 MapLightAdd(MapLight *light, const MapLightEntry &entry);
// Releases every renderer light and frees the record (null is accepted).
void MapLightDestroy(MapLight *light);
