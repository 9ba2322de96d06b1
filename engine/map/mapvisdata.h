// The visibility heights of a map (chunk kind 20): per terrain chunk, 256
// heights run-length coded, one per visibility block, which lower the
// heights the map visibility module works with.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/mapparams.h"

constexpr u32 MAP_VISDATA_SIGNATURE = 0x44534956; // "VISD"
constexpr u32 MAP_VISDATA_HEIGHTS = 256;

struct MapVisData {
    u32 cx, cy;          // terrain chunks of the map rect
    float heightOffset;  // for the map visibility module
    CArray<u8> heights;  // the height table: cx x cy u32 entry offsets, then the entries
};

// The record of a chunk, or null when the chunk is refused. Every entry is
// walked once here, so that a table whose offsets or runs do not fit is
// refused whole and queries never meet a bad entry.
MapVisData *MapVisDataLoad(const MapParams &params, u32 bytes, const void *data);
// Lowers `heights` (the caller fills all 256 first) to the stored values of
// terrain chunk (x, y); chunks outside the map or without an entry leave
// them as they are.
void MapVisDataGetHeights(const MapVisData *vis, u32 x, u32 y, float heights[MAP_VISDATA_HEIGHTS]);
void MapVisDataDestroy(MapVisData *vis);
