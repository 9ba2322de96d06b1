// The own path planner: the walkable area of one map as planes of
// trapezoids with a point-location structure over each, joined by portals.
// It answers where a position lies on the walkable surface, how far a
// straight move gets (sliding along walls, crossing portals onto other
// planes) and which chain of points leads from a start to a goal.
//
// The map creates, converts, loads and destroys the path data as its Path
// chunk (kind 8) and is the only caller; every operation runs on the thread
// that owns the map. Queries use scratch state inside the path data, so they
// are not reentrant.
//
// Plane 0 is the ground; every walkable layer of a pathable prop adds a
// plane. Coordinates are world units, x east, y north.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/services/msprogress.h"

namespace IPath {
namespace IBuild {
struct Trapezoid;
}
struct PathState;
} // namespace IPath

struct TerrainData;

// A position of a path query: x, y and the plane; the trapezoid that holds
// it is filled in on output and ignored on input.
struct PathPoint {
    float x, y;
    u32 map;
    const IPath::IBuild::Trapezoid *trapezoid;
};

// The cell a path point was located in, for the map's position record: the
// trapezoid's index over all planes plus one, 0 when it has none.
u32 PathPointGetCell(const PathPoint &point);

// A point of a start-point list.
struct PathPoint2 {
    float x, y;
};

// Start points lie strictly within this on both axes.
constexpr float PATH_START_POINT_LIMIT = 131071.0f;

// The trace modes of PathTraceDirection.
enum : u32 {
    PATH_TRACE_SLIDE = 0, // slide along the walls met
    PATH_TRACE_STOP = 1,  // stop at the first wall (any non-zero value)
};

// Path data without planes over the map rect, keeping a copy of the start
// points; every query on it finds nothing.
IPath::PathState *PathCreate(const MathRect &mapRect, u32 startCount, const PathPoint2 *startPoints);
// Frees the path data.
void PathDestroy(IPath::PathState *path);

// Converts a stripped Path chunk into the bloated form, appended to
// `buffer`; true on success (nothing is appended on failure). `mapType` is
// the top eight bits of the map code. The conversion builds the planes from
// the map's terrain, props, ground-cover zones and collision.
bool PathStripData(u32 mapType, const MathRect &mapRect, u32 mapCode, u32 stripDataLength, const void *stripData,
                   const TerrainData *terrain, const void *props, const void *zones, const void *collision,
                   MsProgress *progress, CArray<u8> *buffer);
// Loads a bloated Path chunk; null (logged) when the data is damaged.
IPath::PathState *PathBloatData(const MathRect &mapRect, u32 bloatDataLength, const void *bloatData,
                                MsProgress *progress);

// False when the planes rebuilt by the conversion differ from the ones the
// map's producer built (their checksums differ).
bool PathIsInSync(const IPath::PathState *path);
// True when the path data has no planes.
bool PathIsEmpty(const IPath::PathState *path);

// A path from `start` to `goal` (x, y and plane read) of at most
// `maxLength`: up to `maxCount` (non-zero) points, the start not among them,
// the last the goal or the end reached. Falls back to the path to the
// reached trapezoid nearest the goal, or to a straight move towards it.
void PathFindPath(IPath::PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength,
                  u32 maxCount, u32 *pathCount, PathPoint *pathArray);
// Where a straight move of `distance` along the unit `direction` from
// `start` ends: up to `maxCount` points (each portal crossed, each wall met,
// each corner of a slide, the end); `mode` PATH_TRACE_SLIDE or a non-zero
// stop mode. pathCount 0 when the start is not on the walkable area or the
// trace failed.
void PathTraceDirection(IPath::PathState *path, const PathPoint &start, const MathVec2 &direction, float distance,
                        u32 mode, u32 maxCount, u32 *pathCount, PathPoint *pathArray);

// The plane of a prop's walkable layer, 0 when it has none.
u32 PathFindPropNode(const IPath::PathState *path, u32 propIndex, u32 layer);
// The prop index and layer of a plane (0xFFFFFFFF for the ground). A plane
// beyond the plane count is logged and answers 0xFFFFFFFF for both.
void PathGetProp(const IPath::PathState *path, u32 map, u32 *propIndex, u32 *propLayer);
// Closes or opens a plane (below the plane count): portals into a closed
// plane are not crossed.
void PathDisableNode(IPath::PathState *path, u32 map);
void PathEnableNode(IPath::PathState *path, u32 map);
// 1 when the point lies on its plane as it is (not moved onto the walkable
// area) and inside no obstacle circle.
u32 PathIsPointWalkable(IPath::PathState *path, const MathRect &mapRect, const PathPoint &point);
// The fraction of the move `v` from `start` at which a mover of radius `r`
// first touches an obstacle circle, walking the grid cells along the move
// (only those under `limitRect`) and stopping at the first cell that gives
// a contact: 0 when it touches one already while moving towards its
// centre, infinity when none (a zero move included). The circle touched
// goes to the outputs, else (infinity, infinity) and 0.
float PathQueryObstacle(const IPath::PathState *path, const MathRect &mapRect, const MathVec2 &start,
                        const MathVec2 &v, float r, const MathRect &limitRect, MathVec2 *obstacleCenter,
                        float *obstacleRadius);
// 1 when the point lies on its plane or within 50 units of it.
u32 PathIsPointOnMap(IPath::PathState *path, const PathPoint &point);
// The ground's walkability over the map rect in tiles of 96 units, row 0
// the northmost: tileDims gets the columns and rows (each side's length in
// tiles, rounded), tileMap one byte a tile, 0 where a trapezoid of the
// ground plane covers it, else 1. Without planes every tile is 1; a rect
// under half a tile on a side gives no tiles.
void PathGetTileMap(const IPath::PathState *path, u32 tileDims[2], CArray<u8> *tileMap);
