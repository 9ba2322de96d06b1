// Bounds: a sphere and an axis-aligned box about one centre, kept by
// geosets, dynasets and models. Tests try the cheap sphere first and the
// tighter box second. A bound of all zeros stands for "nothing"; so does
// every bound built from input that is not finite.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grcull.h"

// How far the sphere radius may fall below the box extents (world units).
constexpr float GR_BOUND_TOLERANCE = 1.0f;

struct GrBound {
    MathVec3 m_center;
    float m_sphereRadius;
    MathVec3 m_boxExtent;
};

struct GrSphere {
    float x, y, z, radius;
};

// Frustum planes (GR_FRUSTUM_PLANES): 0 and 2 opposite sides, 1 and 3
// opposite sides, 4 the far plane; each points out of the volume. Occluders
// are GR_OCCLUDER_PLANES planes each.

void GrBoundFromMinMax(GrBound *out, const MathVec3 &minPoint, const MathVec3 &maxPoint);
// Positions are read at the start of each `stride` bytes.
void GrBoundFromPoints(GrBound *out, u32 count, const void *firstPoint, u32 stride);
void GrBoundFromSpheres(GrBound *out, u32 count, const GrSphere *spheres);

inline float GrBoundPlaneDistance(const GrBound &bound, const MathPlane &plane) {
    return plane.a * bound.m_center.x + plane.b * bound.m_center.y + plane.c * bound.m_center.z + plane.d;
}

// Whether the bound's box and the box overlap with positive volume.
bool GrBoundIntersectsBox(const GrBound &bound, const MathVec3 &boxMin, const MathVec3 &boxMax);
// Whether the sphere touches the cone of apex origin, unit axis dir and
// radius growth `slope` per unit of length (0: a ray thickened by the radius).
bool GrSphereIntersectsCone(const GrSphere &sphere, const MathVec3 &origin, const MathVec3 &dir, float slope);
// Distance along the ray to where it enters the sphere, 0 when the origin is
// inside, +infinity on a miss.
float GrSphereRayDistance(const GrSphere &sphere, const MathVec3 &origin, const MathVec3 &dir);
// False when the bound lies outside the frustum or wholly behind one
// occluder. When visible, *depthFactor places the bound's nearest point on
// the perspective depth scale (1/1024 at the apex end, 1 at the far plane);
// otherwise it is 0.
bool GrBoundCullFrustum(const GrBound &bound, const MathPlane *frustumPlanes, float frustumDepth,
                        u32 occluderCount, const MathPlane *occluderPlanes, float *depthFactor);
