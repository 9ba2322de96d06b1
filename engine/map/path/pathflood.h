// The terrain flood of the path map build (see pathflood.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/terrain/trntypes.h"

// Flood triangle flags.
enum : u32 {
    PATH_TRI_BLOCKED = 0x1,      // never walkable
    PATH_TRI_STEEP = 0x2,        // walkable only from a neighbour of similar slope
    PATH_TRI_VISITED = 0x4,      // reached by the flood
    PATH_TRI_FEATURE = 0x10,     // in a cell crossed by a portal edge or holding a start point
    PATH_TRI_NEAR_FEATURE = 0x20, // within two cells of such a cell
    PATH_VERTEX_LAST = 0x40,     // the terminator record after each outline
};

// The segment between two points, its upper end first (larger y; on equal
// y, larger x), without a portal.
IPath::IBuild::Segment PathBuildSegment(double ax, double ay, double bx, double by, i16 map);

// Appends the boundary of the terrain reachable from the start points as
// segments of map 0, shuffled with the fixed seed. `mapClass` (the map
// code's top eight bits) picks the slope limits; with `groundRule` a
// triangle whose first corner is at or above height 0 is always open. The
// heights are dims.x x dims.y samples, row 0 at origin.y, 96 units apart;
// the cells under the portal edges (pairs of `portalPoints`) and around the
// start points stay open.
void PathFloodTerrain(u32 mapClass, const TerrainDims &dims, const float *heights, const MathVec2 &origin,
                      u32 groundRule, u32 startCount, const PathPoint2 *startPoints, u32 pointCount,
                      const MathVec2 *portalPoints, CArray<IPath::IBuild::Segment> *segments);
