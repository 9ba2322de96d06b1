// The walkability tiles of the ground plane (see pathtiles.cpp).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

namespace IPath {
struct PathState;
}

// Tiles are this wide.
constexpr float PATH_TILE = 96.0f;

// Clears to 0 the tiles under the ground plane's trapezoids (plane 0) in a
// grid of tileDims[0] columns x tileDims[1] rows whose top-left corner is
// `origin`, row 0 at the top. Each trapezoid clears, per tile row, the
// tiles of the span at its top line and at every multiple of 96 units below
// it; prop planes clear nothing. The path data must hold a plane.
void PathRasterTileMap(const IPath::PathState *path, const MathVec2 &origin, const u32 tileDims[2], u8 *tiles);
