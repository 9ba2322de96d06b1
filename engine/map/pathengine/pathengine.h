// The adapter to the outside path-finding library (platform/pathengine):
// a map that carries a navigation mesh of the library (its PathEngine chunk,
// kind 22) answers altitude, straight-move and path queries through it
// instead of the own planner. The adapter owns the library module, the
// library's engine, one agent shape (a hexagon 20 units long and wide) and
// the loaded mesh.
//
// The library is looked up by its name in the process's module table only;
// the client registers none, so without a test's stand-in no adapter holds
// a mesh and every map uses the own planner.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/path/path.h"

struct CPeObject;

// A new adapter with the library's engine and shape when the library is
// there, without a mesh.
CPeObject *PeCreate();
// A new adapter holding the mesh of `data` (stored form "tok"), or null when
// the library refused the mesh. Without the library, or without data, the
// adapter holds no mesh.
CPeObject *PeLoad(const void *data, u32 bytes);
// Releases the adapter; accepts null.
void PeDestroy(CPeObject *pe);
// True when a mesh is loaded (false for a null adapter).
bool PeHasMesh(const CPeObject *pe);
// The altitude at (x, y) rounded to whole units: true when the point is on
// the mesh; false with altitude 0 otherwise.
bool PeQueryAltitude(const CPeObject *pe, const MathVec2 &point, float *altitude);
// The library's path from `start` to `goal`, smoothed when `smooth` is set
// (`maxLength` is not read): up to `maxCount` points on plane 0; 0 when
// either end is off the mesh or there is no path.
void PeFindPath(const CPeObject *pe, const PathPoint &start, const PathPoint &goal, u32 smooth, float maxLength,
                u32 maxCount, u32 *pathCount, PathPoint *pathArray);
// Where a straight move by `move` from `start` ends, with at most one slide
// along the edge it meets (`mode` non-zero: stop at the first collision):
// up to `maxCount` points on plane 0.
void PeTraceLine(const CPeObject *pe, const PathPoint &start, const MathVec2 &move, u32 mode, u32 maxCount,
                 u32 *pathCount, PathPoint *pathArray);
