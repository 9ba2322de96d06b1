// Stand-ins of the path planner's parts that come with the path map build:
// the walkability tile map (the raster of the ground plane as bytes of 255
// where walkable, unless a test gives others) and the
// debug view (the colour and the toggles are noted). Their callers in the
// map keep the shapes the stand-ins give them until then.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mappoint.h"
#include "engine/map/path/path.h"

// The path tile map, one walkability byte a tile (255 fully walkable), and
// its size.
const u8 *PathGetTileMap(const IPath::PathState *path, u32 *width, u32 *height);
// Switches the path debug view, drawn in `color`.
void PathToggleDebugDraw(IPath::PathState *path, u32 color);
// Appends the path debug view's models while it is on (the stand-in has
// none; the call is noted in the call trace).
void PathQueueDebugModels(IPath::PathState *path, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
// Replaces the tile map (width x height walkability bytes, copied).
void PathStandinSetTileMap(IPath::PathState *path, u32 width, u32 height, const u8 *tiles);
// The last debug colour and the number of toggles.
void PathStandinGetDebugDraw(const IPath::PathState *path, u32 *color, u32 *toggles);
