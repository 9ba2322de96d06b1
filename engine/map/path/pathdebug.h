// The path debug view: the ground plane's walls and the obstacle circles
// drawn as translucent geometry over the world.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/path/path.h"

namespace IPath {
struct PathMap;
}

// One wall of a path plane, from p0 to p1.
struct PathDebugWall {
    MathVec2 p0, p1;
};

// Switches the debug view: builds its model in `color` (ARGB, its alpha the
// translucency) when there is none and the map has planes, else releases it.
void PathToggleDebugDraw(IPath::PathState *path, u32 color);
// Appends the debug view's model while the view is on.
void PathQueueDebugModels(IPath::PathState *path, CArray<HGrModel> *models);
// Appends the walls of a plane: every trapezoid edge, or part of one, that
// no portal and no neighbouring trapezoid covers, each with length.
void PathDebugWalls(const IPath::PathMap &plane, CArray<PathDebugWall> *walls);
