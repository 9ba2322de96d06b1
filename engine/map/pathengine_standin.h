// Stand-in of the adapter to the outside path-mesh library until path
// finding is built. Without the library no adapter holds a mesh, so the map
// answers every path and altitude query through its own planner; a test can
// give an adapter a mesh (a flat altitude and straight moves and paths) to
// see the map ask the adapter instead. Every query is counted.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/path_standin.h"

struct CPeObject;

// A new adapter without a mesh.
CPeObject *PeCreate();
// A new adapter for the mesh bytes, or null when loading failed. Without the
// library the adapter holds no mesh.
CPeObject *PeLoad(const void *data, u32 bytes);
// Releases the adapter; accepts null.
void PeDestroy(CPeObject *pe);
// 1 when a mesh is loaded (0 for a null adapter).
u32 PeHasMesh(const CPeObject *pe);
// The altitude of (x, y) on the mesh: 1 when the point is on it; 0 with
// altitude 0 otherwise.
u32 PeQueryAltitude(const CPeObject *pe, const MathVec2 &point, float *altitude);
// The library's path from `start` to `goal` (`smooth` asks for a smoothed
// one; `limit` is not read); at most `maxCount` points.
void PeFindPath(const CPeObject *pe, const MapPoint &start, const MapPoint &goal, u32 smooth, float limit,
                u32 maxCount, u32 *count, MapPoint *points);
// The end of a straight move by `move` from `start` (`mode` non-zero: stop at
// the first collision); at most `maxCount` points.
void PeTraceLine(const CPeObject *pe, const MapPoint &start, const MathVec2 &move, u32 mode, u32 maxCount,
                 u32 *count, MapPoint *points);

// --- Tests only ----------------------------------------------------------------
// Gives the adapter a mesh: flat at `altitude` inside `rect`, open everywhere
// on it (a move or path runs straight to its end).
void PeStandinSetMesh(CPeObject *pe, const MathRect &rect, float altitude);
// The queries the adapter answered: altitudes, paths and traces, and the
// smooth flag of the last path.
struct PeStandinCalls {
    u32 altitudes;
    u32 paths;
    u32 traces;
    u32 lastSmooth;
};
PeStandinCalls PeStandinGetCalls(const CPeObject *pe);
