// The water record and its chunk.
#include "engine/map/mapwater.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"

MapWater *MapWaterCreate() {
    MapWater *water = new (MEM_ALLOC(sizeof(MapWater), 0)) MapWater;
    for (u32 &supported : water->techniqueSupported)
        supported = 1;
    for (u8 &c : water->color)
        c = 0xC0;
    water->discRadius = 28072.0f;
    ArrayAdd(water->noiseNames, (char16_t)0);
    ArrayAdd(water->noiseNames, (char16_t)0);
    water->m_reflectQuality = 0;
    water->level = 0;
    water->m_technique = MAP_WATER_NO_TECHNIQUE;
    water->visible = 1;
    return water;
}

MapWater *MapWaterLoad(u32 bytes, const void *data, const char16_t *names) {
    // The noise layers: the first 32 names of the list, none of them empty.
    const char16_t *name = names;
    u32 count = 0;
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
    water->~MapWater();
    MEM_FREE(water);
}

void MapWaterSetReflectQuality(MapWater *water, u32 quality) {
    ASSERT(quality <= 1);
    water->m_reflectQuality = quality;
}

const char16_t *MapWaterGetNoiseName(const MapWater *water, u32 layer) {
    ASSERT(layer < MAP_WATER_NOISE_LAYERS);
    const char16_t *name = water->noiseNames.m_data;
    for (u32 i = 0; i < layer && *name; ++i) {
        while (*name)
            ++name;
        ++name;
    }
    return name;
}
