// 2-D polygons on the ground plane: dynamic arrays of points in either
// winding order.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// Whether the point lies inside, by the winding number over the closed ring;
// an edge whose cross product with the point is below 1 in magnitude counts
// as passing through the point and adds nothing.
bool PolygonContainsPoint(const MathVec2 &point, const CArray<MathVec2> &polygon);

// The mean of the vertices and the largest squared distance of a vertex from
// it. The polygon has at least one vertex.
void PolygonGetCentre(const CArray<MathVec2> &polygon, MathVec2 *centre, float *radiusSquared);
