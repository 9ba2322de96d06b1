// Ray, cylinder and cone queries against geosets, for picking and collision.
//
// Each query moves the geoset's vertices into the frame of the ray (z along
// the ray, x and y across it), rejects by outcodes, and tests the triangles
// that face back towards the origin. Size 0 is the thin ray; a cylinder has a
// radius about the ray; a cone widens by `slope` per unit of distance.
// *distance is the farthest distance to search and is lowered to a nearer hit.
// Triangles whose normal is zero or not finite are never hit.
//
// The scratch storage is shared: render thread only, not re-entrant.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatrix.h"

// How far a cylinder or cone hit may lie before the triangle's nearest vertex.
constexpr float GR_GEO_QUERY_TOLERANCE = 0.1f;

// The geoset placed by the world transform's top; true when *distance was
// lowered.
bool GrGeosetIntersectCone(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float slope,
                           float *distance);
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float radius,
                               float *distance);
// With one world transform per group (model picking).
bool IGrGeosetIntersect(const CIGrGeoset *geoset, const GrMatrix *groupTransforms, const MathVec3 &origin,
                        const MathVec3 &direction, float slope, float *distance);
// Appends the three model-space positions of every triangle that the ray
// (radius 0) or cylinder touches, in index order.
void GrGeosetCollectTriangles(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float radius,
                              CArray<MathVec3> *points);
