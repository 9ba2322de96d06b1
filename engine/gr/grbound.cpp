// Bounds and their tests.
#include "engine/gr/grbound.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Builds bounds from corners, points or spheres and answers overlap, cone, ray and visibility
// queries. Each builder finds a minimum and a maximum corner, turns them into a centre and half
// extents, and then sets the radius from a squared length. A result that fails the finite or
// radius checks is cleared to zeros, so a caller gets either a complete bound or the zero one. The
// cone and ray queries share one projection of the sphere's centre onto the axis. The frustum test
// goes from sphere against planes to box corners and then to occluders.
inline float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline float FastSqrt(float value) {
    MathFastSqrt(&value);
    return value;
}

// Returns a when the comparison fails, so a NaN in b is silently dropped. The builders therefore
// track finiteness apart from the running corners.
inline float Min(float a, float b) {
    return b < a ? b : a;
}

inline float Max(float a, float b) {
    return b > a ? b : a;
}

inline bool IsFinite(const MathVec3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Centre and extent of a box; false when either is not finite.
bool SetBox(GrBound *out, const MathVec3 &minPoint, const MathVec3 &maxPoint) {
    // Corners -2 and 6 give centre 2 and extent 4. A sum that overflows becomes infinite and is
    // caught by the check below.
    out->m_center = {(minPoint.x + maxPoint.x) / 2, (minPoint.y + maxPoint.y) / 2, (minPoint.z + maxPoint.z) / 2};
    out->m_boxExtent = {(maxPoint.x - minPoint.x) / 2, (maxPoint.y - minPoint.y) / 2, (maxPoint.z - minPoint.z) / 2};
    return IsFinite(out->m_center) && IsFinite(out->m_boxExtent);
}

// Sets the radius from a squared length; input that is not finite (NaN
// coordinates, infinities, overflowing squares) gives the zero bound, which
// is also what a failed invariant test gives.
void SetRadius(GrBound *out, float radiusSq) {
    if (!std::isfinite(radiusSq)) {
        memset(out, 0, sizeof(*out));
        return;
    }
    // The table root of 0 is a tiny positive number; a point stays a point.
    out->m_sphereRadius = radiusSq > 0 ? FastSqrt(radiusSq) : 0;
    const float r = out->m_sphereRadius + GR_BOUND_TOLERANCE;
    // The bound is rejected only when the radius plus tolerance is below all three extents;
    // reaching one of them is enough.
    if (!((r >= out->m_boxExtent.x) || (r >= out->m_boxExtent.y) || (r >= out->m_boxExtent.z)))
        memset(out, 0, sizeof(*out));
}

} // namespace

void GrBoundFromMinMax(GrBound *out, const MathVec3 &minPoint, const MathVec3 &maxPoint) {
    // SetBox has already written to the bound when it fails, hence the clearing.
    if (!SetBox(out, minPoint, maxPoint)) {
        memset(out, 0, sizeof(*out));
        return;
    }
    // The radius is the half diagonal, so the sphere encloses the whole box: extents (3, 4, 0)
    // give a radius of 5.
    SetRadius(out, Dot(out->m_boxExtent, out->m_boxExtent));
}

void GrBoundFromPoints(GrBound *out, u32 count, const void *firstPoint, u32 stride) {
    if (!count) {
        memset(out, 0, sizeof(*out));
        return;
    }
    const u8 *p = (const u8 *)firstPoint;
    MathVec3 lo, hi;
    // Copying the bytes out means the vertex data needs no particular alignment.
    memcpy(&lo, p, sizeof(lo));
    hi = lo;
    bool finite = IsFinite(lo);
    for (u32 i = 1; i < count; ++i) {
        MathVec3 v;
        memcpy(&v, p + (size_t)i * stride, sizeof(v));
        finite = finite && IsFinite(v);
        lo = {Min(lo.x, v.x), Min(lo.y, v.y), Min(lo.z, v.z)};
        hi = {Max(hi.x, v.x), Max(hi.y, v.y), Max(hi.z, v.z)};
    }
    if (!finite || !SetBox(out, lo, hi)) {
        memset(out, 0, sizeof(*out));
        return;
    }
    // A second pass measures the furthest point from the centre, which can be tighter than the
    // half diagonal. Points at ±1 on the x and y axes give radius 1, not 1.41.
    float maxSq = 0;
    for (u32 i = 0; i < count; ++i) {
        MathVec3 v;
        memcpy(&v, p + (size_t)i * stride, sizeof(v));
        MathVec3 d = {v.x - out->m_center.x, v.y - out->m_center.y, v.z - out->m_center.z};
        maxSq = Max(maxSq, Dot(d, d));
    }
    SetRadius(out, maxSq);
}

void GrBoundFromSpheres(GrBound *out, u32 count, const GrSphere *spheres) {
    // At least one sphere is required, because the first one seeds the corners below.
    ASSERT(count);
    MathVec3 lo = {spheres[0].x - spheres[0].radius, spheres[0].y - spheres[0].radius,
                   spheres[0].z - spheres[0].radius};
    MathVec3 hi = {spheres[0].x + spheres[0].radius, spheres[0].y + spheres[0].radius,
                   spheres[0].z + spheres[0].radius};
    bool finite = true;
    // Starts at 0 although sphere 0 seeded the corners, so that its values get the finite check
    // too.
    for (u32 i = 0; i < count; ++i) {
        const GrSphere &s = spheres[i];
        finite = finite && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.radius);
        lo = {Min(lo.x, s.x - s.radius), Min(lo.y, s.y - s.radius), Min(lo.z, s.z - s.radius)};
        hi = {Max(hi.x, s.x + s.radius), Max(hi.y, s.y + s.radius), Max(hi.z, s.z + s.radius)};
    }
    if (!finite || !SetBox(out, lo, hi)) {
        memset(out, 0, sizeof(*out));
        return;
    }
    // The sphere encloses the joint box, not just the inputs: one sphere of radius 1 yields
    // extents of 1 and a radius of about 1.73.
    SetRadius(out, Dot(out->m_boxExtent, out->m_boxExtent));
}

bool GrBoundIntersectsBox(const GrBound &bound, const MathVec3 &boxMin, const MathVec3 &boxMax) {
    const float c[3] = {bound.m_center.x, bound.m_center.y, bound.m_center.z};
    const float e[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (u32 i = 0; i < 3; ++i) {
        // The comparison is strict, so boxes that merely touch do not intersect. A bound with zero
        // extent on an axis never passes, as the overlap there has no length.
        if (!(Max(lo[i], c[i] - e[i]) < Min(hi[i], c[i] + e[i])))
            return false;
    }
    return true;
}

namespace {

// Distance t along the axis of the sphere's centre (0 when behind the
// origin) and the squared offset from the axis (from the origin when behind).
void AxisOffset(const GrSphere &sphere, const MathVec3 &origin, const MathVec3 &dir, float *t, float *qSq) {
    MathVec3 d = {sphere.x - origin.x, sphere.y - origin.y, sphere.z - origin.z};
    // This is a distance only if dir has unit length. For d = (3, 4, 0) and dir along x, t is 3
    // and the squared offset 16.
    float along = Dot(d, dir);
    MathVec3 q = d;
    if (along > 0) {
        q = {d.x - along * dir.x, d.y - along * dir.y, d.z - along * dir.z};
    } else {
        along = 0;
    }
    *t = along;
    *qSq = Dot(q, q);
}

} // namespace

bool GrSphereIntersectsCone(const GrSphere &sphere, const MathVec3 &origin, const MathVec3 &dir, float slope) {
    float t, qSq;
    AxisOffset(sphere, origin, dir, &t, &qSq);
    // Compares the offset from the axis with the cone's radius at t plus the sphere's own. With t
    // = 3, slope 0.5, radius 3 and offset 4, 4.5 >= 4 is a hit.
    return t * slope + sphere.radius >= FastSqrt(qSq);
}

float GrSphereRayDistance(const GrSphere &sphere, const MathVec3 &origin, const MathVec3 &dir) {
    float t, qSq;
    AxisOffset(sphere, origin, dir, &t, &qSq);
    float rSq = sphere.radius * sphere.radius;
    // For a centre behind the origin the offset is its full distance, so this rejects the sphere
    // unless the origin lies within it.
    if (rSq < qSq)
        return std::numeric_limits<float>::infinity();
    // With t = 10, offset 3 and radius 5 the half chord is 4 and the entry lies at 6. An origin
    // inside gives a negative difference, clamped to 0.
    return Max(0.0f, t - FastSqrt(rSq - qSq));
}

bool GrBoundCullFrustum(const GrBound &bound, const MathPlane *frustumPlanes, float frustumDepth,
                        u32 occluderCount, const MathPlane *occluderPlanes, float *depthFactor) {
    const MathPlane *p = frustumPlanes;
    const float r = bound.m_sphereRadius;
    const MathVec3 &e = bound.m_boxExtent;
    // With unit plane normals the box reaches at least this far towards a plane, so a centre no
    // further out cannot be culled by the corner test.
    const float minBoxDist = Min(e.x, Min(e.y, e.z));
    *depthFactor = 0;
    ASSERT(minBoxDist <= bound.m_sphereRadius);

    const float f = GrBoundPlaneDistance(bound, p[4]);
    // Rejects a sphere wholly beyond the far plane or wholly behind the apex end: with depth 100
    // and r = 5, f must lie between -105 and 5.
    if (f > r || f < -r - frustumDepth)
        return false;

    // Planes whose box corner must still be tested, in the order P0..P4.
    bool boxTest[GR_FRUSTUM_PLANES] = {false, false, false, false, f > minBoxDist};
    const float a = GrBoundPlaneDistance(bound, p[0]);
    if (a > r)
        return false;
    // The opposite side is tested only when the sphere is wholly inside plane 0; a sphere crossing
    // plane 0 gets that plane's corner test instead.
    if (a < -r) {
        const float b = GrBoundPlaneDistance(bound, p[2]);
        if (b > r)
            return false;
        boxTest[2] = b > minBoxDist;
    } else {
        boxTest[0] = a > minBoxDist;
    }
    const float k = GrBoundPlaneDistance(bound, p[1]);
    if (k > r)
        return false;
    // Same scheme for the pair 1 and 3.
    if (k < -r) {
        const float l = GrBoundPlaneDistance(bound, p[3]);
        if (l > r)
            return false;
        boxTest[3] = l > minBoxDist;
    } else {
        boxTest[1] = k > minBoxDist;
    }

    for (u32 i = 0; i < GR_FRUSTUM_PLANES; ++i) {
        if (!boxTest[i])
            continue;
        const MathPlane &plane = p[i];
        // The corner furthest inside the plane.
        MathVec3 corner = {bound.m_center.x + (plane.a > 0 ? -e.x : e.x),
                           bound.m_center.y + (plane.b > 0 ? -e.y : e.y),
                           bound.m_center.z + (plane.c > 0 ? -e.z : e.z)};
        // If even this corner is outside, the whole box is. For the plane x = 10 with centre x 12
        // and x extent 1, the corner at 11 is outside, though a sphere of radius 6 would cross the
        // plane.
        if (plane.a * corner.x + plane.b * corner.y + plane.c * corner.z + plane.d > 0)
            return false;
    }

    for (u32 o = 0; o < occluderCount; ++o) {
        const MathPlane *planes = occluderPlanes + (size_t)o * GR_OCCLUDER_PLANES;
        bool behind = true;
        // The sphere must lie wholly on the inner side of all planes of the same occluder; partial
        // cover by several occluders is not combined.
        for (u32 i = 0; i < GR_OCCLUDER_PLANES && behind; ++i)
            behind = GrBoundPlaneDistance(bound, planes[i]) <= -r;
        if (behind)
            return false;
    }

    // f + frustumDepth - r is the depth of the sphere's nearest point. With depth 100, f = -50 and
    // r = 10 it is 40, giving about 0.4006. A sphere reaching behind the apex end gives less than
    // 1/1024, as nothing clamps it. The NaN case covers 0/0, which arises at zero depth with f
    // equal to r.
    float factor = (f + frustumDepth - r) * 0.9990234375f / frustumDepth + 1.0f / 1024;
    *depthFactor = std::isnan(factor) ? 1.0f / 1024 : factor;
    return true;
}
