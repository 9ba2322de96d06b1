// The camera rig and its numeric building blocks (see gmcamrig.h).
#include "vx/ui/game/gmcamrig.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/map.h"
#include "engine/map/mapgrid.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclimove.h"
#include "vx/pref/pref.h"

namespace {

// Squared distance of a target move that a spring with the jump check takes
// at once (500 units).
constexpr float JUMP_SQ = 250000.0f;
// Side of a terrain cell.
constexpr float CELL = 96.0f;
// Profile points nearer than this to the look-at point are ignored.
constexpr float PROFILE_NEAR = 25.0f;
// The profile's margin at the camera's distance.
constexpr float PROFILE_MARGIN = 40.0f;
// The eye never goes below this level.
constexpr float LOWEST_Z = -20.0f;
// Radius of the sphere that GmCamRigUpdate has GmCamTerrainClear lower onto the terrain at the
// eye.
constexpr float EYE_RADIUS = 50.0f;
constexpr u32 PREF_FLAG_CAMERA_STEERS_VIEW = 91;

// Keeps a step fraction usable: a long frame gives 1 and lands on the target instead of
// overshooting it.
float Clamp01(float t) {
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Brings the angle into [-pi, pi] by one turn at most.
float WrapOnce(float a) {
    // One turn is enough while the input stays within three half turns of 0, as after adding a
    // small angle to a wrapped one: 4 becomes about -2.283.
    if (a > GMCAM_PI)
        return a - GMCAM_TWO_PI;
    if (a < -GMCAM_PI)
        return a + GMCAM_TWO_PI;
    return a;
}

// Stores the target, not the smoothed pitch, so a value kept in the middle of a movement is the
// one being headed for.
void PersistPitch(GmCamRig *rig) {
    if (rig->m_flags & GMCAM_RIG_PERSIST)
        rig->m_persistentPitch = rig->m_targetPitch;
}
void PersistDistance(GmCamRig *rig) {
    if (rig->m_flags & GMCAM_RIG_PERSIST)
        rig->m_persistentDistance = rig->m_targetDistance;
}

// The terrain's heights of the vertex rect [c0, c1] x [w0, w1] (inclusive),
// row by row into `heights`.
void ReadHeights(u32 c0, u32 w0, u32 c1, u32 w1, CArray<float> *heights) {
    const u32 columns = c1 - c0 + 1;
    ArraySetCount(*heights, columns * (w1 - w0 + 1));
    MapGridIterator it;
    // The iterator's rect excludes its upper bounds, hence the + 1: c0 = 2 and c1 = 4 cover
    // columns 2, 3 and 4.
    MapGetTerrainRect(&it, {c0, w0, c1 + 1, w1 + 1});
    // The slot is computed from the iterator's own x and y, so the array does not depend on the
    // order in which cells are visited. The first cell is read before any advance, so the rect
    // must not be empty.
    do {
        float h;
        std::memcpy(&h, it.cell, 4);
        (*heights)[(it.y - w0) * columns + (it.x - c0)] = h;
    } while (MapGridIteratorNext(&it));
}

} // namespace

GmCamRig::GmCamRig() {
    // The unset mark tells GmCamRigUpdate to take these angles from the target yaw instead of
    // easing towards it.
    m_yaw = m_persistentAngle = m_targetYaw = GMCAM_UNSET;
    m_sinceWalk = m_sinceInput = m_sinceSelect = m_sinceClick = m_sinceWheel = GMCAM_UNSET;
    m_eye = m_eyeBehind = m_lookAt = {GmCamUnset(), GmCamUnset()};
    // 75 degrees in radians.
    m_fov = m_targetFov = 1.3089970f;
}

MathVec3 GmCamUnset() {
    return {GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
}

// --- Steps -----------------------------------------------------------------------

float GmCamWrapAngle(float x) {
    // The fmod runs only beyond three half turns; below that the single turn added or taken next
    // is enough. For 10, fmod gives 3.717, which is above pi and becomes about -2.566.
    if (x < -9.424778f || x > 9.424778f)
        x = std::fmod(x, GMCAM_TWO_PI);
    if (x < -GMCAM_PI)
        x += GMCAM_TWO_PI;
    else if (x > GMCAM_PI)
        x -= GMCAM_TWO_PI;
    return x;
}

// Moves a towards b by the fraction rate * dt, the shorter way round. With a = 3, b = -3 and a
// fraction of 0.5, b is first raised to 3.283 and the result is about 3.142. The result can lie
// slightly outside [-pi, pi]; the next call wraps it again.
float GmCamAngleStep(float a, float b, float rate, float dt, float *step) {
    const float t = Clamp01(rate * dt);
    a = GmCamWrapAngle(a);
    b = GmCamWrapAngle(b);
    if (b - a > GMCAM_PI)
        a += GMCAM_TWO_PI;
    else if (a - b > GMCAM_PI)
        b += GMCAM_TWO_PI;
    if (step)
        *step = (b - a) * t;
    return a + (b - a) * t;
}

// Covers a fraction of the remaining way, so the movement slows as it nears b; once rate * dt
// reaches 1 it arrives in one step.
float GmCamValueStep(float a, float b, float rate, float dt) {
    return a + (b - a) * Clamp01(rate * dt);
}

float GmCamCurvePitch(const GmCamRig &rig, float d) {
    // Adding 1 makes the power exactly 1 at the near distance, where the blend starts. With the
    // far end 1023 units beyond the near one, a distance 31 units out gives (3.364 - 1) / (11.314
    // - 1), about 0.23, so the pitch changes fastest close to the near end.
    const float n = rig.m_curveNear, f = rig.m_curveFar;
    const float a = std::pow(d + 1 - n, 0.35f), b = 1.0f, far = std::pow(f + 1 - n, 0.35f);
    float s = 0;
    // A distance below the near end fails this test, even when the power is not a number, and
    // keeps the near pitch. Testing against far first also avoids a division by zero when both
    // ends are equal.
    if (a > b)
        s = a >= far ? 1.0f : (a - b) / (far - b);
    return rig.m_pitchNear + (rig.m_pitchFar - rig.m_pitchNear) * s;
}

// --- Springs -----------------------------------------------------------------------

void GmCamSpringUpdate(GmCamSpring *spring, float dt, float speedLimit, float rate, const MathVec3 &target,
                       u32 jumpCheck) {
    MathVec3 moved;
    MathVec3Sub(&moved, target, spring->target);
    // Written as a negated "less than" so that a difference that is not a number also snaps. A
    // spring still holding the unset mark reaches its first real target this way instead of
    // gliding in from far off.
    if (jumpCheck && !(MathVec3LengthSq(moved) < JUMP_SQ)) {
        spring->current = spring->target = target;
        return;
    }
    spring->target = target;
    const float t = Clamp01(rate * dt);
    const MathVec3 &c = spring->current;
    const MathVec3 next = {c.x + (target.x - c.x) * t, c.y + (target.y - c.y) * t, c.z + (target.z - c.z) * t};
    MathVec3 step;
    MathVec3Sub(&step, next, c);
    // The step may be no longer than the speed limit allows for this frame; a longer one keeps its
    // direction and is cut to this length. GmCamRigUpdate passes the unset mark as a limit too
    // large to matter.
    const float reach = speedLimit * dt;
    if (reach * reach < MathVec3LengthSq(step)) {
        MathVec3 unit;
        MathVec3Normalize(&unit, step);
        spring->current = {c.x + unit.x * reach, c.y + unit.y * reach, c.z + unit.z * reach};
    } else {
        spring->current = next;
    }
}

// Eases radius, yaw and pitch around the centre separately, so the point swings round it instead
// of cutting across. Halfway from (100, 0, 0) to (0, 100, 0) about the origin it is at (70.7,
// 70.7, 0), still 100 away, where a straight blend would give (50, 50, 0). Both points must be
// away from the centre, as their radii are divisors.
void GmCamSphereSpringUpdate(GmCamSpring *spring, float dt, const MathVec3 &target, const MathVec3 &centre) {
    MathVec3 moved;
    MathVec3Sub(&moved, target, spring->target);
    if (!(MathVec3LengthSq(moved) < JUMP_SQ)) {
        spring->current = spring->target = target;
        return;
    }
    spring->target = target;
    MathVec3 c, t;
    MathVec3Sub(&c, spring->current, centre);
    MathVec3Sub(&t, target, centre);
    const float rc = std::sqrt(MathVec3LengthSq(c)), rt = std::sqrt(MathVec3LengthSq(t));
    const float yc = std::atan2(c.y, c.x), pc = std::asin(c.z / rc);
    float yt = std::atan2(t.y, t.x);
    const float pt = std::asin(t.z / rt);
    // Shifts the target yaw by a turn when needed, so that the blend goes the short way across the
    // atan2 seam.
    if (yt - yc > GMCAM_PI)
        yt -= GMCAM_TWO_PI;
    else if (yc - yt > GMCAM_PI)
        yt += GMCAM_TWO_PI;
    const float k = Clamp01(10 * dt);
    const float r = rc + (rt - rc) * k, yaw = yc + (yt - yc) * k, pitch = pc + (pt - pc) * k;
    spring->current = {centre.x + r * std::cos(pitch) * std::cos(yaw), centre.y + r * std::cos(pitch) * std::sin(yaw),
                       centre.z + r * std::sin(pitch)};
}

void GmCamFovStep(float pair[2], float dt, float target) {
    // The pair holds the current value first and its target second.
    pair[1] = target;
    pair[0] += Clamp01(10 * dt) * (target - pair[0]);
}

// --- Terrain -----------------------------------------------------------------------

float GmCamProfilePitch(GmCamRig *rig, const MathVec2 &direction, float pitch, float distance,
                        const MathVec3 &lookAt) {
    if ((direction.x == 0 && direction.y == 0) || (rig->m_flags & GMCAM_RIG_NO_PROFILE))
        return pitch;
    // Height grows towards negative z, so a positive pitch, with the eye above the look-at point,
    // becomes a negative slope.
    const float s = -std::tan(pitch);
    const float limited = GmCamProfileSlope(rig, direction, s, distance, lookAt);
    // An unchanged slope returns the pitch itself, so it does not pick up rounding from the tan
    // and atan round trip.
    return limited != s ? -std::atan(limited) : pitch;
}

// Returns the slope s, or a steeper upward one where terrain between the look-at point and
// distance d would rise above the sight line. A first pass raises s over the profile points inside
// the circle of radius d; the rest handles the segment where the profile leaves that circle.
// Slopes are z per horizontal unit, so smaller means higher.
float GmCamProfileSlope(GmCamRig *rig, const MathVec2 &c, float s, float d, const MathVec3 &lookAt) {
    if (d == 0 || !MapIsCreated() || !MapHasTerrain())
        return s;
    CArray<MathVec3> &line = rig->m_lineList;
    ArraySetCount(line, 0);
    // The line runs against c because the eye sits behind the look-at point, at lookAt - d * c.
    MapQueryTerrainLine(lookAt, {lookAt.x - d * c.x, lookAt.y - d * c.y, lookAt.z}, &line);
    // A line off the terrain gives no profile to keep above.
    if (line.Count() < 2)
        return s;
    for (u32 i = 0; i < line.Count(); ++i) {
        MathVec3 &q = line[i];
        const float dx = q.x - lookAt.x, dy = q.y - lookAt.y;
        q.x = std::sqrt(dx * dx + dy * dy);
        q.y = 0;
        // Rewrites each point as horizontal distance in x and relative height in z. The margin
        // grows evenly from nothing at the look-at point: at half of d the terrain counts as 20
        // units higher than it is.
        q.z = q.z - PROFILE_MARGIN * q.x / d - lookAt.z;
    }
    const float d2 = d * d;
    u32 stop = 0;
    for (u32 i = 1; i < line.Count() && !stop; ++i) {
        const MathVec3 &q = line[i];
        // The smaller z is the higher of terrain and sight line; the walk stops at the first point
        // where that one lies at least d away.
        const float h = MathMin(q.z, q.x * s);
        if (d2 <= q.x * q.x + h * h)
            stop = i;
        else if (q.x >= PROFILE_NEAR && q.z / q.x <= s)
            s = q.z / q.x;
    }
    if (!stop)
        return s;
    const MathVec3 prev = line[stop - 1];
    u32 i = stop;
    // Skips points at the same horizontal distance as the previous one, which would make the
    // segment's slope divide by zero.
    while (i < line.Count() && line[i].x == prev.x)
        ++i;
    // A profile that turns back gives no segment to cut.
    if (i >= line.Count() || !(line[i].x > prev.x))
        return s;
    const MathVec3 q = line[i];
    // At the segment's far end the sight line is already at or above the profile.
    if (s * q.x <= q.z)
        return s;
    const float m = (q.z - prev.z) / (q.x - prev.x), b = q.z - m * q.x;
    // Where the sight line meets the segment's line z = m * x + b; parallel lines have no such
    // point, so the segment's end stands in. A meeting point at or beyond distance d does not
    // matter to the eye.
    const float x = m == s ? q.x : b / (s - m);
    if (x * x + (x * s) * (x * s) >= d2)
        return s;
    // Solves x * x + (m * x + b)^2 = d * d for the larger root, the point where the segment
    // crosses the eye's circle, and aims the slope at it. With m = 0, b = -300 and d = 500, x is
    // 400 and the slope -0.75.
    const float mb2 = 2 * m * b, m1 = m * m + 1;
    const float out = (std::sqrt(mb2 * mb2 - 4 * m1 * (b * b - d2)) - mb2) / (2 * m1);
    return (out * m + b) / out;
}

// Lowers a sphere of radius r from 10000 units above p and stops it at the first terrain triangle
// touched on the way. The result is p or a point straight above it. p may be the same object as
// *out, as in GmCamRigUpdate, because *out changes only in the last assignment, after p was read.
void GmCamTerrainClear(MathVec3 *out, const MathVec3 &p, float r) {
    *out = p;
    if (!MapIsCreated() || !MapHasTerrain())
        return;
    MathRect rect;
    MapGetRect(&rect);
    if (!(rect.x0 <= p.x && p.x < rect.x1 && rect.y0 <= p.y && p.y < rect.y1))
        return;
    MathRect vertices;
    MapGetWorldRect(&vertices);
    const i32 lastColumn = (i32)vertices.x1 - 1, lastRow = (i32)vertices.y1 - 1;
    // Vertex range of the cells under the sphere, cut to the map; rows count down from the top
    // edge y1. With p.x 200 units from the left edge and r = 50, c0 is floor(150 / 96) = 1 and c1
    // is ceil(250 / 96) = 3, so cells 1 and 2 are tested.
    const i32 c0 = (i32)std::floor(MathMax(0, p.x - rect.x0 - r) / CELL);
    const i32 c1 = MathMin((i32)std::ceil(MathMax(0, p.x - rect.x0 + r) / CELL), lastColumn);
    const i32 w0 = (i32)std::floor(MathMax(0, rect.y1 - p.y - r) / CELL);
    const i32 w1 = MathMin((i32)std::ceil(MathMax(0, rect.y1 - p.y + r) / CELL), lastRow);
    if (c0 >= c1 || w0 >= w1)
        return;
    CArray<float> heights;
    ReadHeights((u32)c0, (u32)w0, (u32)c1, (u32)w1, &heights);
    const u32 columns = (u32)(c1 - c0 + 1);
    auto corner = [&](i32 c, i32 w) {
        return MathVec3{rect.x0 + CELL * (float)c, rect.y1 - CELL * (float)w,
                        heights[(u32)(w - w0) * columns + (u32)(c - c0)]};
    };
    const MathVec3 start = {p.x, p.y, p.z - 10000};
    const MathVec3 down = {0, 0, 1};
    float best = GMCAM_UNSET;
    for (i32 w = w0; w < w1; ++w) {
        for (i32 c = c0; c < c1; ++c) {
            const MathVec3 a = corner(c, w), b = corner(c + 1, w), d = corner(c, w + 1), e = corner(c + 1, w + 1);
            float t;
            // The two triangles share the diagonal from b to d. Their corner order matters: it
            // makes both normals point up towards negative z, the side on which GmCamSweepTriangle
            // expects the sphere to start.
            if (GmCamSweepTriangle(start, r, down, 10000, a, b, d, &t) && t < best)
                best = t;
            if (GmCamSweepTriangle(start, r, down, 10000, d, b, e, &t) && t < best)
                best = t;
        }
    }
    // best is the distance travelled from the start, so 9970 puts the point 30 units above p.
    if (best != GMCAM_UNSET)
        *out = {p.x, p.y, p.z - 10000 + best};
}

// Finds how far a sphere of radius r at s can move along dir, which must have unit length, before
// touching the triangle. It tries the face first and then the nearest edge point. *distance is
// written only when the result is true.
bool GmCamSweepTriangle(const MathVec3 &s, float r, const MathVec3 &dir, float len, const MathVec3 &u0,
                        const MathVec3 &u1, const MathVec3 &u2, float *distance) {
    MathVec3 e21, e01;
    MathVec3Sub(&e21, u2, u1);
    MathVec3Sub(&e01, u0, u1);
    MathVec3 n = Cross(e21, e01);
    MathNormalizeInPlace(&n);
    const float k = -Dot(n, u0);
    // The sphere must start fully on the side the normal points to; starting behind the plane or
    // already cutting it counts as no hit.
    if (Dot(n, s) + k < r)
        return false;
    // The sphere's point nearest to the plane, which is the first to touch it.
    const MathVec3 p = {s.x - r * n.x, s.y - r * n.y, s.z - r * n.z};
    const float e = Dot(n, p) + k, g = Dot(n, dir);
    // The plane is not reached within len; this also turns down movement away from it.
    if (e / len > -g)
        return false;
    float t = -e / g;
    const MathVec3 q = {p.x + t * dir.x, p.y + t * dir.y, p.z + t * dir.z};
    float u, v;
    GmCamBarycentric(q, u0, u1, u2, &u, &v);
    // The negated test also sends coordinates that are not numbers, as from a triangle without
    // area, to the edge case.
    if (!(u >= 0 && v >= 0 && u + v <= 1)) {
        MathVec3 near = {}, w;
        GmCamTriangleEdgePoint(&near, q, u0, u1, u2);
        MathVec3Sub(&w, near, s);
        // Meets the path of the centre with a sphere of radius r around the edge point, taking the
        // earlier root. For w = (30, 0, 100), dir = (0, 0, 1) and r = 50, b is -100 and c is 8400,
        // so t = 100 - 40 = 60.
        const float b = -Dot(dir, w), c = MathVec3LengthSq(w) - r * r;
        if ((c > 0 && b > 0) || b * b - c < 0)
            return false;
        t = -b - std::sqrt(b * b - c);
    }
    if (t >= len)
        return false;
    *distance = t;
    return true;
}

// --- Small helpers -------------------------------------------------------------------

void GmCamVec3FixNan(MathVec3 *v, float value) {
    if (std::isnan(v->x))
        v->x = value;
    if (std::isnan(v->y))
        v->y = value;
    if (std::isnan(v->z))
        v->z = value;
}

// Solves p = a + u * (b - a) + v * (c - a) for a point in the triangle's plane. The point is
// inside when u and v are not negative and their sum is at most 1.
void GmCamBarycentric(const MathVec3 &p, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c, float *u,
                      float *v) {
    MathVec3 e1, e2, w;
    MathVec3Sub(&e1, b, a);
    MathVec3Sub(&e2, c, a);
    MathVec3Sub(&w, p, a);
    const float d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2), w1 = Dot(w, e1), w2 = Dot(w, e2);
    // Zero when the three corners lie on one line; the results are then not finite numbers, and
    // the caller has to cope with that.
    const float den = d11 * d22 - d12 * d12;
    *u = (w1 * d22 - w2 * d12) / den;
    *v = (w2 * d11 - w1 * d12) / den;
}

void GmCamTriangleEdgePoint(MathVec3 *out, const MathVec3 &p, const MathVec3 &u0, const MathVec3 &u1,
                            const MathVec3 &u2) {
    MathVec3 points[3], diff;
    MathSegmentClosestPoint(&points[0], u0, u1, p);
    MathSegmentClosestPoint(&points[1], u1, u2, p);
    MathSegmentClosestPoint(&points[2], u2, u0, p);
    // Distances no edge beats (not a number, or beyond the unset mark) leave
    // the first edge's point, never an unwritten one.
    *out = points[0];
    float best = GMCAM_UNSET;
    for (const MathVec3 &point : points) {
        MathVec3Sub(&diff, point, p);
        const float d = MathVec3LengthSq(diff);
        if (d < best) {
            best = d;
            *out = point;
        }
    }
}

// --- Rig operations ---------------------------------------------------------------------

void GmCamRigReset(GmCamRig *rig, float fov) {
    // Target yaw, pitch and distance survive the reset. The unset yaw and springs make the next
    // GmCamRigUpdate start at its targets without easing, and the zeroed m_sinceReset keeps
    // GmCamRigWantsView true for the next second.
    rig->m_flags &= ~GMCAM_RIG_FREE_LOOK;
    rig->m_yaw = rig->m_persistentAngle = GMCAM_UNSET;
    rig->m_eye = rig->m_eyeBehind = rig->m_lookAt = {GmCamUnset(), GmCamUnset()};
    rig->m_tension = 6.0f;
    rig->m_sinceReset = 0;
    rig->m_targetHeight = 0;
    rig->m_fov = rig->m_targetFov = fov;
}

// Limits the targets, eases the rig's values towards them, builds the eye, its mirror image behind
// the look-at point and the look-at point itself, corrects these for terrain and obstacles, and
// only then feeds the springs, so that corrections are smoothed too.
void GmCamRigUpdate(GmCamRig *rig, float dt, float tension, const MathVec3 &target, const MathVec2 &facing,
                    float fov) {
    if (rig->m_targetYaw == GMCAM_UNSET)
        rig->m_targetYaw = std::atan2(facing.y, facing.x);
    // A controller that set its target yaw right after a reset (the orbit)
    // leaves the yaw unset: it starts at the target, or the view never
    // becomes a number.
    if (rig->m_yaw == GMCAM_UNSET)
        rig->m_yaw = rig->m_targetYaw;
    if (rig->m_persistentAngle == GMCAM_UNSET)
        rig->m_persistentAngle = rig->m_targetYaw;
    // A tension of 6 is the resting value and is approached gradually: coming from 3 with dt = 0.1
    // this frame uses 3.3. Other values apply at once.
    if (tension == 6.0f)
        tension = rig->m_tension + Clamp01(dt) * (6.0f - rig->m_tension);
    rig->m_tension = tension;
    if (rig->m_targetDistance < rig->m_minDistance)
        rig->m_targetDistance = rig->m_minDistance;
    if (rig->m_targetDistance > rig->m_maxDistance)
        rig->m_targetDistance = rig->m_maxDistance;
    // In style 0 the pitch follows from the distance, so this must come after the distance limits
    // and before the pitch step, and it overwrites a target pitch set elsewhere.
    if (rig->m_style == 0)
        rig->m_targetPitch = GmCamCurvePitch(*rig, rig->m_targetDistance);
    rig->m_yaw = GmCamAngleStep(rig->m_yaw, rig->m_targetYaw, tension, dt);
    rig->m_pitch = GmCamAngleStep(rig->m_pitch, rig->m_targetPitch, tension, dt);
    rig->m_distance = GmCamValueStep(rig->m_distance, rig->m_targetDistance, tension, dt);
    rig->m_height = GmCamValueStep(rig->m_height, rig->m_targetHeight, tension, dt);
    // With the eye below the look-at point, the distance is cut so that the eye drops at most 60
    // units, unless the minimum distance is larger. At a pitch of -30 degrees s is 0.5 and the
    // distance at most 120. The target distance is untouched, so the camera moves out again as the
    // pitch rises.
    if (rig->m_style == 1 && rig->m_pitch < 0) {
        const float s = MathMax(0.001f, std::cos(rig->m_pitch + 1.5707964f));
        rig->m_distance = MathMax(rig->m_minDistance, MathMin(rig->m_distance, 60 / s));
    }
    MathVec3 look = {target.x, target.y, MathMin(target.z + rig->m_height, LOWEST_Z)};
    const float cy = std::cos(rig->m_yaw), sy = std::sin(rig->m_yaw);
    float p1 = rig->m_pitch, p2 = rig->m_pitch;
    if (!(rig->m_flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_PROFILE))) {
        p1 = GmCamProfilePitch(rig, {cy, sy}, p1, rig->m_distance, look);
        // The mirrored eye lies on the other side, so the reversed direction makes the profile run
        // under it; each eye gets its own pitch.
        p2 = GmCamProfilePitch(rig, {-cy, -sy}, p2, rig->m_distance, look);
    }
    const float d = rig->m_distance;
    MathVec3 eye = {look.x - d * std::cos(p1) * cy, look.y - d * std::cos(p1) * sy, look.z - d * std::sin(p1)};
    MathVec3 behind = {look.x + d * std::cos(p2) * cy, look.y + d * std::cos(p2) * sy, look.z - d * std::sin(p2)};
    if ((rig->m_flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_PROFILE)) == GMCAM_RIG_GROUND_CLAMP &&
        MapIsCreated()) {
        // Keeps both eyes at least 100 units above the ground, where smaller z is higher.
        eye.z = MathMin(eye.z, MapGetAltitude({eye.x, eye.y, 0, 0}, 0) - 100);
        behind.z = MathMin(behind.z, MapGetAltitude({behind.x, behind.y, 0, 0}, 0) - 100);
    }
    // Finds the larger raise that either eye needs and applies it to all three points, which keeps
    // the viewing angles. Eye z = -5 needs -15 and behind z = 10 needs -30, so everything moves by
    // -30.
    float lift = 0;
    if (eye.z > LOWEST_Z)
        lift = LOWEST_Z - eye.z;
    if (behind.z > LOWEST_Z && LOWEST_Z - behind.z <= lift)
        lift = LOWEST_Z - behind.z;
    if (lift != 0) {
        eye.z += lift;
        behind.z += lift;
        look.z += lift;
    }
    if (!(rig->m_flags & GMCAM_RIG_NO_CLEARANCE) && rig->m_distance > 55 && MapIsCreated()) {
        float fraction = 1;
        // When the sight query reports a hit, the eye moves in along the line to the given
        // fraction. The terrain clearance follows, since it has to work on the eye's final
        // horizontal position.
        if (MapQuerySight(look, eye, 4, &fraction, 0))
            eye = {look.x + (eye.x - look.x) * fraction, look.y + (eye.y - look.y) * fraction,
                   look.z + (eye.z - look.z) * fraction};
        GmCamTerrainClear(&eye, eye, EYE_RADIUS);
    }
    GmCamSpringUpdate(&rig->m_eye, dt, GMCAM_UNSET, 10, eye, 1);
    GmCamSpringUpdate(&rig->m_eyeBehind, dt, GMCAM_UNSET, 10, behind, 1);
    GmCamSpringUpdate(&rig->m_lookAt, dt, GMCAM_UNSET, 10, look, 1);
    rig->m_targetFov = fov;
    rig->m_fov += Clamp01(10 * dt) * (fov - rig->m_fov);
    rig->m_sinceWalk += dt;
    rig->m_sinceInput += dt;
    rig->m_sinceSelect += dt;
    rig->m_sinceClick += dt;
    rig->m_sinceReset += dt;
    rig->m_sinceWheel += dt;
}

void GmCamRigPersistYaw(GmCamRig *rig) {
    if (rig->m_flags & GMCAM_RIG_PERSIST)
        rig->m_persistentAngle = rig->m_targetYaw;
}

// Shifts the smoothed yaw by a full turn, which leaves the view unchanged, so that its plain
// difference to the target is the short way round.
void GmCamRigUnwrapYaw(GmCamRig *rig) {
    if (rig->m_yaw == GMCAM_UNSET || rig->m_targetYaw == GMCAM_UNSET)
        return;
    if (rig->m_yaw - rig->m_targetYaw > GMCAM_PI)
        rig->m_yaw -= GMCAM_TWO_PI;
    else if (rig->m_targetYaw - rig->m_yaw > GMCAM_PI)
        rig->m_yaw += GMCAM_TWO_PI;
}

void GmCamRigTurn(GmCamRig *rig, float angle, u32 immediate) {
    // Wrapping can move the target by a turn, so the smoothed yaw has to follow. From 3 a turn of
    // 0.5 gives a target of -2.783; a yaw of 3 becomes -3.283 and still has 0.5 to go.
    rig->m_targetYaw = WrapOnce(rig->m_targetYaw + angle);
    GmCamRigPersistYaw(rig);
    if (immediate)
        rig->m_yaw = rig->m_targetYaw;
    else
        GmCamRigUnwrapYaw(rig);
}

void GmCamRigTilt(GmCamRig *rig, float angle, u32 immediate) {
    constexpr float LIMIT = 0.9424779f;
    // Needed for the tilt to last, because in style 0 GmCamRigUpdate recomputes the target pitch
    // each frame. The limit is 54 degrees either way.
    rig->m_style = 1;
    rig->m_targetPitch = MathMax(-LIMIT, MathMin(LIMIT, rig->m_targetPitch + angle));
    PersistPitch(rig);
    if (immediate)
        rig->m_pitch = rig->m_targetPitch;
}

void GmCamRigFace(GmCamRig *rig, const MathVec2 &direction) {
    rig->m_targetYaw = std::atan2(direction.y, direction.x);
    GmCamRigPersistYaw(rig);
    GmCamRigUnwrapYaw(rig);
}

void GmCamRigZoom(GmCamRig *rig, float delta, u32 immediate) {
    float d = rig->m_targetDistance + delta;
    if (d > rig->m_maxDistance)
        d = rig->m_maxDistance;
    // Checked last, so the minimum wins if the two limits ever cross.
    if (d < rig->m_minDistance)
        d = rig->m_minDistance;
    rig->m_targetDistance = d;
    PersistDistance(rig);
    if (immediate)
        rig->m_distance = d;
}

u32 GmCamRigFaceAgent(GmCamRig *rig, u32 agent, u32 lockAgent, float *tension) {
    if (!tension)
        AssertFail("tension != NULL", __FILE__, __LINE__);
    // On this early return neither the rig nor *tension changes, so the caller's own tension stays
    // in force.
    if (!agent || !lockAgent || !AvValidate(agent) || !AvValidate(lockAgent))
        return 0;
    MathVec3 from, to;
    AvGetPosition(&from, agent);
    AvGetPosition(&to, lockAgent);
    rig->m_targetYaw = std::atan2(to.y - from.y, to.x - from.x);
    GmCamRigPersistYaw(rig);
    GmCamRigUnwrapYaw(rig);
    *tension = 3.0f;
    return 1;
}

u32 GmCamRigOffGoal(const GmCamRig *rig) {
    MathVec2 goal;
    CharCliGetMoveGoal(&goal);
    // The difference is wrapped so that directions on both sides of the seam compare as close:
    // 3.14 against -3.14 gives about -0.003, not 6.28. The threshold below is one degree.
    const float diff = GmCamWrapAngle(rig->m_targetYaw - std::atan2(goal.y, goal.x));
    return std::fabs(diff) >= 0.017453292f;
}

u32 GmCamRigWantsView(const GmCamRig *rig) {
    // The preference is read only once preferences are initialized; otherwise the two timers alone
    // decide.
    return (PrefIsInitialized() && PrefGetFlag(PREF_FLAG_CAMERA_STEERS_VIEW)) || rig->m_sinceInput < 1.0f || rig->m_sinceReset < 1.0f;
}

float GmCamRigViewYaw(const GmCamRig *rig) {
    MathVec3 v;
    // Uses the smoothed spring positions rather than m_yaw, so the angle matches the eye and
    // look-at point as they currently stand, including terrain and sight corrections.
    MathVec3Sub(&v, rig->m_lookAt.current, rig->m_eye.current);
    GmCamVec3FixNan(&v, -GMCAM_UNSET);
    return std::atan2(v.y, v.x);
}

void GmCamRigSetLimits(GmCamRig *rig, float minDistance, float maxDistance) {
    // The current distances are not touched here; the target is brought within the new limits by
    // the next GmCamRigZoom or GmCamRigUpdate.
    rig->m_minDistance = minDistance;
    rig->m_maxDistance = maxDistance;
}
