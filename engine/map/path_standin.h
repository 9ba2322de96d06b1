// Stand-in of the map's path data until path finding is built: the whole
// map rect is open ground on plane 0, a straight trace runs until the rect's
// edge, and a path is the straight line to the goal. Prop surfaces are the
// ones a test adds. Searches and prop surface lookups are recorded.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapparams.h"

struct IPath;

// A position on the map: plane 0 is the ground; the cell word is the path
// planner's own and passed through.
struct MapPoint {
    float x, y;
    u32 plane;
    u32 cell;
};

IPath *PathCreate(const MapParams &params);
void PathDestroy(IPath *path);
u32 PathIsPointWalkable(const IPath *path, const MapParams &params, const MapPoint &point);
u32 PathIsPointOnMap(const IPath *path, const MapPoint &point);
// Walks from `start` along the unit `direction` for `length`; at most
// `maxCount` points.
void PathTraceDirection(const IPath *path, const MapPoint &start, const MathVec2 &direction, float length, u32 flags,
                        u32 maxCount, u32 *count, MapPoint *points);
// A path from `start` to `goal` no longer than `limit`; count 0 when none.
void PathFindPath(const IPath *path, const MapPoint &start, const MapPoint &goal, float limit, u32 maxCount,
                  u32 *count, MapPoint *points);
// The prop and its surface layer of a path plane; 0 when the plane is none.
u32 PathGetProp(const IPath *path, u32 plane, u32 *prop, u32 *layer);
// 1 when the move from `from` to `to` meets an obstacle, with the last open
// point in `hit`; the stand-in's only obstacle is the map rect's edge.
u32 PathQueryObstacle(const IPath *path, const MapParams &params, const MapPoint &from, const MapPoint &to,
                      MapPoint *hit);
// The path plane of a prop's surface layer; 0 when the prop has none.
u32 PathFindPropNode(const IPath *path, u32 propIndex, u32 layer);
// Opens or closes a prop surface to walking.
void PathEnableNode(IPath *path, u32 node);
void PathDisableNode(IPath *path, u32 node);
// 1 when the path data hold no walkable area besides open ground.
u32 PathIsEmpty(const IPath *path);
// Switches the path debug view `flag`.
void PathToggleDebugDraw(IPath *path, u32 flag);
// The path tile map, one walkability byte a tile (255 fully walkable), and
// its size.
const u8 *PathGetTileMap(const IPath *path, u32 *width, u32 *height);
// Appends the path debug view's models while it is on (the stand-in has
// none; the call is noted in the call trace).
void PathQueueDebugModels(IPath *path, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
// Number of PathFindPath searches since the start.
u32 PathStandinGetSearches();
// Gives prop `propIndex`'s surface `layer` a node; returns its plane (1 on).
u32 PathStandinAddPropNode(IPath *path, u32 propIndex, u32 layer);
// 1 while the node of `plane` is open (nodes start open).
u32 PathStandinIsNodeEnabled(const IPath *path, u32 plane);
// Replaces the tile map (width x height walkability bytes, copied).
void PathStandinSetTileMap(IPath *path, u32 width, u32 height, const u8 *tiles);
// The last prop surface lookup (PathFindPropNode) and the number of them.
struct PathStandinPropNodeQuery {
    u32 prop;
    u32 layer;
    u32 calls;
};
PathStandinPropNodeQuery PathStandinGetPropNodeQuery(const IPath *path);
// The last debug-draw flag and the number of toggles.
void PathStandinGetDebugDraw(const IPath *path, u32 *flag, u32 *toggles);
