// Stand-in of the terrain's grid accessors until the terrain is built: the
// world rect, the heights of a vertex rect and the vis data are those of the
// current map (its rect, the terrain stand-in's heights, its vis data), or
// those a test gives (the map rect, a height for every vertex through the
// height hook, the vis data). The heights are handed out as a tiled float
// grid the way the terrain keeps them. Each rect asked for is counted.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/map/mapgrid.h"

struct MapVisData;

// Height (z, smaller is higher) of vertex column vx, row vy (rows count down
// from the rect's y1).
using MapTerrainHeightHook = float (*)(u32 vx, u32 vy);

// The world rect of the current map.
void MapGetWorldRect(MathRect *rect);
// An iterator over the terrain heights of `rect` (which must lie within the
// terrain's vertices), positioned at its first cell.
void MapGetTerrainRect(MapGridIterator *it, const MapVertexRect &rect);
// An iterator over the terrain's tile-type bytes (one per vertex) of `rect`,
// positioned at its first cell.
void MapGetTerrainTileRect(MapGridIterator *it, const MapVertexRect &rect);
// The terrain's 16-bit colour list: entry t is the 5-6-5 colour of tile type
// t; *count entries.
const u16 *MapGetTerrainTileColors(u32 *count);
// The current map's visibility heights; null when it has none.
const MapVisData *MapGetVisData();

// --- Tests only ----------------------------------------------------------------
void MapTerrainStandinSet(const MathRect &rect, MapTerrainHeightHook hook, const MapVisData *vis);
// Back to the current map's answers (the default 6144 x 6144 rect, flat,
// without one).
void MapTerrainStandinReset();
u32 MapTerrainStandinGetRectCount();
// The tile type of vertex column vx, row vy (null: type 0) and the colour
// list handed out (copied).
using MapTerrainTileHook = u8 (*)(u32 vx, u32 vy);
void MapTerrainStandinSetTiles(MapTerrainTileHook hook, const u16 *colors, u32 count);
