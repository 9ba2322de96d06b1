// Stand-in of the map's path data until path finding is built: the whole
// map rect is open ground on plane 0, a straight trace runs until the rect's
// edge, and a path is the straight line to the goal. There are no prop
// surfaces and no outside path-finding mesh. Searches are counted.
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
// Appends the path debug view's models while it is on (the stand-in has
// none; the call is noted in the call trace).
void PathQueueDebugModels(IPath *path, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
// Number of PathFindPath searches since the start.
u32 PathStandinGetSearches();
