// Ray, cylinder and cone queries against geosets.
//
// Ray space: z runs along the ray from its origin, x and y across it. The
// volumes by their size s: s = 0 the ray itself, a cylinder of radius s about
// it, or a cone from the origin whose radius at depth z is s z.
#include "engine/gr/grgeoquery.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grtrans.h"

namespace {

// Finds where a thin ray, a cylinder or a cone first meets a geoset's triangles. PrepareQuery
// moves the vertices in use into ray space and gives each an outcode, both kept in shared scratch
// arrays. TriangleCandidate then reads these to drop triangles that cannot be hit, and
// TestTriangle sends the rest to RayTriangle or VolumeTriangle, so the preparation must come
// first. Intersect carries one distance through all triangles to keep the nearest hit, while
// GrGeosetCollectTriangles starts a new distance for each and gathers those that were hit.
enum EVolume : u32 {
    VOLUME_RAY,
    VOLUME_CYLINDER,
    VOLUME_CONE,
};

// One bit per boundary a point lies outside of. If the codes of several points share a bit, all of
// them are beyond the same boundary, and so is everything between them.
enum : u8 {
    OUT_LEFT = 0x01,
    OUT_RIGHT = 0x02,
    OUT_BELOW = 0x04,
    OUT_ABOVE = 0x08,
    OUT_BEHIND = 0x10,
    OUT_BEYOND = 0x20,
    OUT_ALL = 0x3f,
};

// Scratch of every query: ray-space points and their outcodes.
CArray<MathVec3> s_points;
CArray<u8> s_codes;

// Infinity minus infinity and NaN minus NaN are both NaN, which does not equal 0. This relies on
// IEEE arithmetic; a fast-math build may reduce it to true.
bool IsFinite(float value) {
    return value - value == 0;
}

// Treats the point as a column vector, with the translation in the fourth column.
void TransformPoint(MathVec3 *out, const GrMatrix &m, const MathVec3 &p) {
    out->x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
    out->y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
    out->z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
}

u8 Outcode(const MathVec3 &p, EVolume volume, float s, float distance) {
    u8 code = 0;
    float lo, hi;
    switch (volume) {
    case VOLUME_RAY:
        // The ray has no width, so a point is always on one side in x and one in y, with 0 counted
        // as right or above. A triangle with an edge on x = 0 is therefore rejected if it lies on
        // the positive side, but not if it lies on the negative side.
        code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
        code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
        code |= p.z < 0 ? OUT_BEHIND : 0;
        code |= p.z > distance ? OUT_BEYOND : 0;
        return code;
    case VOLUME_CYLINDER:
        code |= p.x < -s ? OUT_LEFT : 0;
        code |= p.x > s ? OUT_RIGHT : 0;
        code |= p.y < -s ? OUT_BELOW : 0;
        code |= p.y > s ? OUT_ABOVE : 0;
        code |= p.z < 0 ? OUT_BEHIND : 0;
        code |= p.z > distance ? OUT_BEYOND : 0;
        return code;
    case VOLUME_CONE:
        // The limits widen with depth: with s = 0.5 and z = 10 they are -5 and 5, so x = 6 is
        // marked right. They form a square around the round section, so a point with no bits set
        // may still be outside the cone.
        if (p.z > 0) {
            lo = -s * p.z;
            hi = s * p.z;
            code |= p.x < lo ? OUT_LEFT : 0;
            code |= p.x > hi ? OUT_RIGHT : 0;
            code |= p.y < lo ? OUT_BELOW : 0;
            code |= p.y > hi ? OUT_ABOVE : 0;
            code |= p.z > distance ? OUT_BEYOND : 0;
        } else {
            // At or behind the origin the cone has no width, so the sides are judged by sign as
            // for the ray. Triangles reaching from behind to ahead can then still be rejected by
            // side.
            code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
            code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
            code |= OUT_BEHIND;
        }
        return code;
    }
    return code;
}

float Min3(float a, float b, float c) {
    return MathMin(MathMin(a, b), c);
}

float Max3(float a, float b, float c) {
    return MathMax(MathMax(a, b), c);
}

// z of (q - p) x (o - p) with o the ray axis.
float EdgeSide(const MathVec3 &p, const MathVec3 &q) {
    return (q.x - p.x) * (0 - p.y) - (q.y - p.y) * (0 - p.x);
}

// z of (q - p) x (r - p) in the xy plane.
float EdgeSide2(const MathVec3 &p, const MathVec3 &q, float rx, float ry) {
    return (q.x - p.x) * (ry - p.y) - (q.y - p.y) * (rx - p.x);
}

void RayTriangle(const MathVec3 &a, const MathVec3 &b, const MathVec3 &c, const MathVec3 &normal, float *distance) {
    // Triangles that pass TriangleCandidate run clockwise in xy or are edge-on, so the ray is
    // outside as soon as one edge gives a positive value. Zero counts as a hit on the edge.
    if (EdgeSide(a, b) > 0 || EdgeSide(b, c) > 0 || EdgeSide(c, a) > 0)
        return;
    // The scale cancels in the quotient below, so an approximate reciprocal root does not shift
    // the depth.
    float scale = MathVec3LengthSq(normal);
    MathFastRecipSqrt(&scale);
    const MathVec3 n = {normal.x * scale, normal.y * scale, normal.z * scale};
    float z;
    if (n.z != 0) {
        // Solves the plane through a for the point (0, 0, z). With a normal along (1, 0, -1) and a
        // = (2, 0, 7), z = (2 - 7) / -1 = 5.
        z = (n.x * a.x + n.y * a.y + n.z * a.z) / n.z;
        if (std::isnan(z)) // overflowing coordinates: no sound depth
            return;
        // For a nearly edge-on triangle n.z is tiny and the quotient can land far away, so it is
        // held within the depths of the corners.
        z = MathMax(Min3(a.z, b.z, c.z), MathMin(z, Max3(a.z, b.z, c.z)));
    } else {
        // An edge-on triangle has no single depth on the ray; its nearest corner is used.
        z = Min3(a.z, b.z, c.z);
    }
    *distance = MathMin(*distance, z);
}

// The part of the segment p + q d, q in [0, 1], inside the volume lowers the
// distance to its nearest depth.
void SegmentVolume(const MathVec3 &p, const MathVec3 &d, EVolume volume, float s, float *distance) {
    // Coefficients of a quadratic in q, the squared distance from the axis minus the squared
    // radius, which is zero or less inside. The cone's radius depends on depth, so it changes all
    // three.
    float a = d.x * d.x + d.y * d.y;
    float b = 2 * (p.x * d.x + p.y * d.y);
    float c = p.x * p.x + p.y * p.y;
    if (volume == VOLUME_CYLINDER) {
        c -= s * s;
    } else {
        const float s2 = s * s;
        a -= s2 * d.z * d.z;
        b -= 2 * s2 * p.z * d.z;
        c -= s2 * p.z * p.z;
    }
    float depth;
    // The segment runs parallel to the axis, so it is inside over its whole length or not at all.
    // The negated test also turns away NaN.
    if (volume == VOLUME_CYLINDER && a == 0) {
        if (!(c <= 0))
            return;
        depth = d.z > 0 ? p.z : p.z + d.z;
        *distance = MathMin(*distance, depth);
        return;
    }
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    const float root = std::sqrt(disc);
    float r0, r1;
    if (a == 0) {
        // With no square term the equation is linear, and the sign chosen for the root makes this
        // -c / b without cancellation. If b is 0 too, the result is infinite or NaN and fails the
        // range tests below.
        r0 = r1 = 2 * c / ((b > 0 ? -root : root) - b);
    } else {
        r0 = (-b - root) / (2 * a);
        r1 = (-b + root) / (2 * a);
        // A negative a, possible for the cone, reverses the order of the two roots.
        if (r1 < r0) {
            const float t = r0;
            r0 = r1;
            r1 = t;
        }
    }
    const bool in0 = r0 >= 0 && r0 <= 1;
    const bool in1 = r1 >= 0 && r1 <= 1;
    // A segment wholly inside a cylinder also leaves here. Its ends are covered by the
    // neighbouring edges, which cross the boundary, or by the all-inside test in VolumeTriangle.
    if (!in0 && !in1)
        return;
    // r0 is taken as the entry and r1 as the exit. For a cylinder of radius 1, p = (-2, 0, 0) and
    // d = (4, 0, 8) give a = 16, b = -16, c = 3 and roots 0.25 and 0.75; d.z is positive, so the
    // depth is 8 * 0.25 = 2.
    if (in0 && in1)
        depth = p.z + d.z * (d.z > 0 ? r0 : r1);
    else if (in0)
        depth = d.z < 0 ? p.z + d.z : p.z + r0 * d.z;
    else
        depth = d.z < 0 ? p.z + r1 * d.z : p.z;
    *distance = MathMin(*distance, depth);
}

bool InsideVolume(const MathVec3 &p, EVolume volume, float s) {
    const float r2 = p.x * p.x + p.y * p.y;
    if (volume == VOLUME_CYLINDER)
        return r2 <= s * s;
    return r2 <= (s * p.z) * (s * p.z);
}

// A hit nearer than the triangle's nearest vertex can only come from rounding;
// it is held at that vertex.
void KeepWithinTolerance(float zmin, float *distance) {
    // With zmin = 5, a hit at 4.95 stays as it is, while one at 4.8 is moved to 5.
    if (zmin > *distance + GR_GEO_QUERY_TOLERANCE)
        *distance = zmin;
}

void VolumeTriangle(const MathVec3 &a, const MathVec3 &b, const MathVec3 &c, EVolume volume, float s,
                    float *distance) {
    const float zmin = Min3(a.z, b.z, c.z);
    // No part of the triangle is nearer than its nearest corner, so it cannot improve on the
    // current hit.
    if (zmin >= *distance)
        return;
    if (InsideVolume(a, volume, s) && InsideVolume(b, volume, s) && InsideVolume(c, volume, s)) {
        *distance = zmin;
        return;
    }
    MathPlane plane;
    MathPlaneFromPoints(&plane, a, b, c);
    if (plane.c != 0) {
        float t, px, py;
        if (plane.a != 0 || plane.b != 0) {
            const float w = std::sqrt(plane.a * plane.a + plane.b * plane.b);
            // Picks the rim point where the plane comes nearest when plane.c is negative. With
            // radius 1 and plane (0.6, 0, -0.8, 4) the axis meets the plane at 5, px is -1 and t
            // is 4.25.
            if (volume == VOLUME_CYLINDER) {
                px = s * -plane.a / w;
                py = s * -plane.b / w;
                t = -(plane.a * px + plane.b * py + plane.d) / plane.c;
            } else {
                // The cone's radius at the contact depends on the depth being sought, so rho = s *
                // t and t = t0 + k * rho are solved together. The plane above with s = 0.5 gives
                // t0 = 5, k = -0.75, rho about 1.82 and t about 3.64, and 0.5 * 3.64 is again
                // 1.82.
                const float t0 = -plane.d / plane.c;
                const float k = w / plane.c;
                const float rho = t0 * s / (1 - k * s);
                t = t0 + k * rho;
                px = rho * -plane.a / w;
                py = rho * -plane.b / w;
            }
        } else {
            // The plane faces straight along the ray, so with a unit normal c is 1 or -1 and this
            // equals -d / c.
            t = -plane.c * plane.d;
            px = py = 0;
        }
        if (t >= *distance)
            return;
        // The contact point counts only if it lies within the triangle. Otherwise, as for an
        // edge-on plane, the nearest hit is looked for along the edges.
        if (EdgeSide2(a, b, px, py) <= 0 && EdgeSide2(b, c, px, py) <= 0 && EdgeSide2(c, a, px, py) <= 0) {
            *distance = t;
            KeepWithinTolerance(zmin, distance);
            return;
        }
    }
    const MathVec3 *corners[3] = {&a, &b, &c};
    for (u32 i = 0; i < 3; ++i) {
        const MathVec3 &p = *corners[i];
        const MathVec3 &q = *corners[(i + 1) % 3];
        MathVec3 d;
        MathVec3Sub(&d, q, p);
        SegmentVolume(p, d, volume, s, distance);
    }
    // If no edge was hit, *distance is still above zmin from the early test, so this changes
    // nothing.
    KeepWithinTolerance(zmin, distance);
}

struct Query {
    EVolume volume;
    float size;
};

Query MakeQuery(float size, bool cone) {
    if (size == 0)
        return {VOLUME_RAY, 0};
    return {cone ? VOLUME_CONE : VOLUME_CYLINDER, size};
}

// Moves the vertices in use into ray space and computes their outcodes;
// false when every point lies outside one boundary.
bool PrepareQuery(const CIGrGeosetData &d, const GrMatrix *single, const GrMatrix *perGroup,
                  const MathVec3 &origin, const MathVec3 &direction, const Query &query, float distance) {
    // Picks the axis less aligned with the direction, as a reference parallel to the ray could not
    // define the sideways axes. Direction (0, 1, 0) takes the x axis.
    const MathVec3 reference = std::fabs(direction.y) > std::fabs(direction.x) ? MathVec3{1, 0, 0} : MathVec3{0, 1, 0};
    GrMatrix frame;
    GrMatrixRayFrame(&frame, origin, direction, reference);
    const u32 n = d.m_vertexCount;
    ArraySetCount(s_points, n);
    ArraySetCount(s_codes, n);
    u32 v = 0;
    GrMatrix m;
    for (u32 g = 0; g < d.m_groupCount && v < n; ++g) {
        // Combines placement and ray frame, so each vertex needs one transform. Without a single
        // matrix, perGroup must have an entry for each group in use.
        GrMatrixMultiply(&m, frame, single ? *single : perGroup[g]);
        // The last group takes the rest (no more than its count in well-formed data).
        u32 count = g + 1 == d.m_groupCount ? n - v : d.m_groupVertexCount[g];
        // After GrGeosetSetIndices the last group in use may be only partly used: counts 10, 20
        // with 15 vertices in use give 10 and 5. Since that group takes the rest, all n scratch
        // points are written before the outcodes are computed.
        if (count > n - v)
            count = n - v;
        for (u32 i = 0; i < count; ++i, ++v) {
            MathVec3 p;
            memcpy(&p, d.m_vertex.m_data + (size_t)v * d.m_vertexSize, sizeof(p));
            TransformPoint(&s_points[v], m, p);
        }
    }
    u8 all = 0xff;
    for (u32 i = 0; i < n; ++i) {
        // The outcodes use the distance at entry and are not redone as hits lower it; the triangle
        // tests compare against the current value instead.
        s_codes[i] = Outcode(s_points[i], query.volume, query.size, distance);
        all &= s_codes[i];
    }
    return n && !(all & OUT_ALL);
}

// Whether triangle t (its first index at 3 t) may be hit: indices in range,
// not rejected by outcodes, facing the origin, and with a usable normal.
bool TriangleCandidate(const CIGrGeosetData &d, u32 first, MathVec3 *normal) {
    const u32 n = d.m_vertexCount;
    const u16 i0 = d.m_index[first], i1 = d.m_index[first + 1], i2 = d.m_index[first + 2];
    // The indices may name stored vertices beyond those in use, and the scratch arrays hold only n
    // entries, so this must come before any lookup.
    if (i0 >= n || i1 >= n || i2 >= n)
        return false;
    if (s_codes[i0] & s_codes[i1] & s_codes[i2] & OUT_ALL)
        return false;
    const MathVec3 &a = s_points[i0], &b = s_points[i1], &c = s_points[i2];
    // Positive means counter-clockwise in ray space, a triangle facing away. Corners (0, 0), (0,
    // 1), (1, 0) give -1 and are kept, as are edge-on triangles, which give 0.
    if ((a.y - b.y) * (c.x - b.x) - (c.y - b.y) * (a.x - b.x) > 0)
        return false;
    MathVec3 cb, ab;
    MathVec3Sub(&cb, c, b);
    MathVec3Sub(&ab, a, b);
    GrVectorCross(normal, cb, ab);
    // A degenerate triangle (zero or non-finite normal) has no plane to hit.
    const float lengthSq = MathVec3LengthSq(*normal);
    return lengthSq > 0 && IsFinite(lengthSq);
}

void TestTriangle(const CIGrGeosetData &d, u32 first, const MathVec3 &normal, const Query &query, float *distance) {
    const MathVec3 &a = s_points[d.m_index[first]];
    const MathVec3 &b = s_points[d.m_index[first + 1]];
    const MathVec3 &c = s_points[d.m_index[first + 2]];
    if (query.volume == VOLUME_RAY)
        RayTriangle(a, b, c, normal, distance);
    else
        VolumeTriangle(a, b, c, query.volume, query.size, distance);
}

bool Intersect(const CIGrGeosetData &d, const GrMatrix *single, const GrMatrix *perGroup, const MathVec3 &origin,
               const MathVec3 &direction, const Query &query, float *distance) {
    const float entry = *distance;
    if (!PrepareQuery(d, single, perGroup, origin, direction, query, entry))
        return false;
    const u32 triangles = d.m_index.Count() / 3;
    for (u32 t = 0; t < triangles; ++t) {
        MathVec3 normal;
        if (TriangleCandidate(d, 3 * t, &normal))
            TestTriangle(d, 3 * t, normal, query, distance);
    }
    // A hit exactly at the starting distance leaves the value unchanged and so counts as none.
    return *distance != entry;
}

// The returned data is borrowed without adding a reference, so the geoset must not be released or
// given new indices while a query uses it.
const CIGrGeosetData &DataOf(HGrGeoset geoset) {
    CIGrGeoset *ptr = static_cast<CIGrGeoset *>(HandleFind(geoset, GR_KEY_GEOSET));
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return *ptr->m_data;
}

} // namespace

bool GrGeosetIntersectCone(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float slope,
                           float *distance) {
    return Intersect(DataOf(geoset), GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, origin, direction,
                     MakeQuery(slope, true), distance);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float radius,
                               float *distance) {
    return Intersect(DataOf(geoset), GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, origin, direction,
                     MakeQuery(radius, false), distance);
}

bool IGrGeosetIntersect(const CIGrGeoset *geoset, const GrMatrix *groupTransforms, const MathVec3 &origin,
                        const MathVec3 &direction, float slope, float *distance) {
    ASSERT(geoset);
    ASSERT(groupTransforms);
    return Intersect(*geoset->m_data, nullptr, groupTransforms, origin, direction, MakeQuery(slope, true),
                     distance);
}

void GrGeosetCollectTriangles(HGrGeoset geoset, const MathVec3 &origin, const MathVec3 &direction, float radius,
                              CArray<MathVec3> *points) {
    const CIGrGeosetData &d = DataOf(geoset);
    const Query query = MakeQuery(radius, false);
    // With an infinite distance no point is marked as beyond, so the search has no far limit. On
    // rejection, points is left as it was.
    if (!PrepareQuery(d, GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, origin, direction, query, INFINITY))
        return;
    const u32 triangles = d.m_index.Count() / 3;
    for (u32 t = 0; t < triangles; ++t) {
        MathVec3 normal;
        if (!TriangleCandidate(d, 3 * t, &normal))
            continue;
        // Starting afresh for each triangle keeps a near one from hiding those behind it; a
        // distance still infinite afterwards means no hit.
        float distance = INFINITY;
        TestTriangle(d, 3 * t, normal, query, &distance);
        if (!IsFinite(distance))
            continue;
        for (u32 k = 0; k < 3; ++k) {
            MathVec3 p;
            // Reads the stored vertex rather than s_points, which holds ray-space positions, so
            // the results are in model space.
            memcpy(&p, d.m_vertex.m_data + (size_t)d.m_index[3 * t + k] * d.m_vertexSize, sizeof(p));
            ArrayAdd(*points, p);
        }
    }
}
