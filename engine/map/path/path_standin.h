// Stand-ins of the path planner's parts that come with the path map build:
// the obstacle query (the stand-in's only obstacle is the map rect's edge),
// the walkability tile map (open tiles unless a test gives others) and the
// debug view (the colour and the toggles are noted). Their callers in the
// map keep the shapes the stand-ins give them until then.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mappoint.h"
#include "engine/map/path/path.h"

// 1 when the move from `from` to `to` meets an obstacle, with the last open
// point in `hit`.
u32 PathQueryObstacle(const IPath::PathState *path, const MapPoint &from, const MapPoint &to, MapPoint *hit);
// The time until a moving circle meets the nearest round obstacle of the
// obstacle grid inside `box` (see MapQueryObstacle).
float PathQueryObstacleTime(const IPath::PathState *path, const MathRect &mapRect, const MapPoint &point,
                            const MathVec2 &velocity, float radius, const MathRect &box, MathVec2 *centre,
                            float *obstacleRadius);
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
