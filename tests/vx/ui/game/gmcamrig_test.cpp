// The camera's numeric building blocks against brute force: angle steps
// across the half turn, the distance curve's ends, the springs with and
// without the jump check, the sphere sweep against closest-point distances
// (and its edge point where no distance compares),
// and the terrain clearance and profile limit on a written ridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/vx/ui/game/gmcam_terrain.h"
#include "vx/ui/game/gmcamrig.h"

namespace gmcam_test {
namespace {

constexpr double PI_D = 3.14159265358979323846;

struct V {
    double x, y, z;
};
V operator-(V a, V b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V operator+(V a, V b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V operator*(V a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(V a, V b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V Of(const MathVec3 &v) {
    return {v.x, v.y, v.z};
}

// The point of segment ab nearest to p.
V SegmentPoint(V p, V a, V b) {
    const V ab = b - a;
    const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return a + ab * t;
}

// Distance from p to the solid triangle abc: the plane's foot when it lies
// inside, else the nearest of the three edges.
double TriangleDistance(V p, V a, V b, V c) {
    const V e1 = b - a, e2 = c - a;
    const V n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double nn = Dot(n, n);
    const double h = Dot(p - a, n) / nn;
    const V foot = p - n * h;
    // Inside by the signs of the three sub-areas.
    auto side = [&](V u, V v) {
        const V uv = v - u, uf = foot - u;
        const V x = {uv.y * uf.z - uv.z * uf.y, uv.z * uf.x - uv.x * uf.z, uv.x * uf.y - uv.y * uf.x};
        return Dot(x, n);
    };
    if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0)
        return std::sqrt(Dot(p - foot, p - foot));
    double best = 1e300;
    for (const V &q : {SegmentPoint(p, a, b), SegmentPoint(p, b, c), SegmentPoint(p, c, a)})
        best = std::min(best, std::sqrt(Dot(p - q, p - q)));
    return best;
}

// The first distance along `dir` at which the sphere touches the triangle,
// by bisection on the closest-point distance (convex along a line); -1 for
// none within `len`.
double BruteSweep(V s, double r, V dir, double len, V a, V b, V c) {
    auto f = [&](double t) { return TriangleDistance(s + dir * t, a, b, c); };
    double lo = 0, hi = len;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double tMin = (lo + hi) / 2;
    if (f(tMin) > r)
        return -1;
    lo = 0;
    hi = tMin;
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        (f(m) > r ? lo : hi) = m;
    }
    return hi;
}

TEST(GmCamSteps, AngleStepsTakeTheShorterWayRound) {
    const struct {
        float from, to, rate, dt;
    } cases[] = {
        {3.0f, -3.0f, 5, 0.1f},   {-3.0f, 3.0f, 5, 0.1f},  {0.5f, -0.5f, 2, 0.1f}, {3.1f, -3.1f, 10, 1.0f},
        {-2.0f, 2.5f, 1, 0.25f},  {7.5f, -7.0f, 3, 0.05f}, {1.0f, 1.0f, 5, 0.1f},  {2.9f, -2.0f, 4, 0.5f},
        {-10.0f, 10.0f, 2, 0.1f}, {0.0f, 3.0f, -1, 0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The shortest signed difference, from the true remainder.
        const double delta = std::remainder((double)c.to - c.from, 2 * PI_D);
        const double t = std::clamp((double)c.rate * c.dt, 0.0, 1.0);
        float step = 0;
        const float got = GmCamAngleStep(c.from, c.to, c.rate, c.dt, &step);
        EXPECT_NEAR(step, delta * t, 1e-4);
        const double want = c.from + delta * t;
        EXPECT_NEAR(std::cos(got), std::cos(want), 1e-4);
        EXPECT_NEAR(std::sin(got), std::sin(want), 1e-4);
    }
    // From 3.0 to -3.0 the angle grows past pi rather than falling through 0.
    EXPECT_GT(GmCamAngleStep(3.0f, -3.0f, 5, 0.1f), 3.0f);
    EXPECT_FLOAT_EQ(GmCamValueStep(10, 20, 4, 0.1f), 14.0f);
    EXPECT_FLOAT_EQ(GmCamValueStep(10, 20, 40, 0.1f), 20.0f) << "the step never overshoots";
}

TEST(GmCamSteps, TheDistanceCurveEndsAtItsPitchesAndRisesBetween) {
    GmCamRig rig;
    const struct {
        float distance, pitch;
    } ends[] = {{0, rig.m_pitchNear}, {24, rig.m_pitchNear}, {25, rig.m_pitchNear},
                {900, rig.m_pitchFar}, {901, rig.m_pitchFar}, {5000, rig.m_pitchFar}};
    for (const auto &e : ends)
        EXPECT_FLOAT_EQ(GmCamCurvePitch(rig, e.distance), e.pitch) << e.distance;
    float last = rig.m_pitchNear;
    for (float d = 25; d <= 900; d += 5) {
        const float p = GmCamCurvePitch(rig, d);
        EXPECT_GE(p, last) << d;
        last = p;
    }
    // Halfway up the curve's power the pitch is halfway.
    const double a = (std::pow(876.0, 0.35) - 1) / 2 + 1;
    const float mid = (float)(std::pow(a, 1 / 0.35) - 1 + 25);
    EXPECT_NEAR(GmCamCurvePitch(rig, mid), (rig.m_pitchNear + rig.m_pitchFar) / 2, 1e-4);
}

TEST(GmCamSteps, SpringsGlideSnapAndKeepTheirSpeedLimit) {
    const struct {
        MathVec3 from, to;
        float dt, speed, rate;
        u32 jump;
        bool snaps;
    } cases[] = {
        {{0, 0, 0}, {100, 0, 0}, 0.05f, 1e9f, 10, 1, false},
        {{0, 0, 0}, {499, 0, 0}, 0.05f, 1e9f, 10, 1, false},
        {{0, 0, 0}, {500, 0, 0}, 0.05f, 1e9f, 10, 1, true},
        {{0, 0, 0}, {500, 0, 0}, 0.05f, 1e9f, 10, 0, false},
        {{0, 0, 0}, {300, 400, 100}, 0.05f, 1e9f, 10, 1, true},
        {{0, 0, 0}, {300, 400, 100}, 0.05f, 200, 10, 0, false},
        {{10, -20, 5}, {40, 20, 5}, 0.1f, 50, 2.5f, 0, false},
        {{10, -20, 5}, {40, 20, 5}, 0.5f, 1e9f, 4, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y << " jump " << c.jump << " speed " << c.speed);
        // The old target is the start: the test moves the target away from it.
        GmCamSpring spring = {c.from, c.from};
        GmCamSpringUpdate(&spring, c.dt, c.speed, c.rate, c.to, c.jump);
        EXPECT_EQ(spring.target.x, c.to.x);
        V want = Of(c.to);
        if (!c.snaps) {
            const V step = (Of(c.to) - Of(c.from)) * std::clamp((double)c.rate * c.dt, 0.0, 1.0);
            const double length = std::sqrt(Dot(step, step)), reach = (double)c.speed * c.dt;
            want = Of(c.from) + (length > reach ? step * (reach / length) : step);
        }
        // The speed limit's unit vector is the cheap one (about 8 bits).
        const double tolerance = c.speed < 1e6f ? 0.01 * c.speed * c.dt + 1e-3 : 1e-3;
        EXPECT_NEAR(spring.current.x, want.x, tolerance);
        EXPECT_NEAR(spring.current.y, want.y, tolerance);
        EXPECT_NEAR(spring.current.z, want.z, tolerance);
    }
    // An unset spring takes its first target at once with the jump check.
    GmCamSpring fresh = {GmCamUnset(), GmCamUnset()};
    GmCamSpringUpdate(&fresh, 0.01f, 1e9f, 10, {1, 2, 3}, 1);
    EXPECT_EQ(fresh.current.z, 3.0f);
}

TEST(GmCamSteps, TheSphericalSpringTurnsAroundItsCentre) {
    const MathVec3 centre = {100, 100, -50};
    GmCamSpring spring = {{200, 100, -50}, {200, 100, -50}};
    // A quarter turn at the same radius, a tenth of the way per frame.
    const MathVec3 target = {100, 200, -50};
    GmCamSphereSpringUpdate(&spring, 0.01f, target, centre);
    const double yaw = 0.1 * PI_D / 2;
    EXPECT_NEAR(spring.current.x, 100 + 100 * std::cos(yaw), 1e-3);
    EXPECT_NEAR(spring.current.y, 100 + 100 * std::sin(yaw), 1e-3);
    EXPECT_NEAR(spring.current.z, -50, 1e-3);
    // Across the half turn it goes the short way.
    spring = {{0, 101, -50}, {0, 101, -50}};
    GmCamSphereSpringUpdate(&spring, 0.05f, {0, 99, -50}, centre);
    EXPECT_LT(spring.current.x, 0.0f);
    float pair[2] = {1.0f, 1.0f};
    GmCamFovStep(pair, 0.05f, 2.0f);
    EXPECT_FLOAT_EQ(pair[0], 1.5f);
    EXPECT_FLOAT_EQ(pair[1], 2.0f);
}

TEST(GmCamSweep, SweepsAgreeWithClosestPointDistances) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    u32 faceHits = 0, edgeHits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        // Ground-like triangles (corners within 96 units, heights varying)
        // swept from above, straight down as the clearance does, and
        // slanted.
        const MathVec3 a = {0, 0, 40 * unit(random)}, b = {96, 0, 40 * unit(random)}, c = {0, -96, 40 * unit(random)};
        const MathVec3 s = {40 + 90 * unit(random), -40 + 90 * unit(random), -300 + 50 * unit(random)};
        const float r = 20 + 30 * (unit(random) + 1);
        const bool straight = i % 2 == 0;
        MathVec3 dir = {0, 0, 1};
        if (!straight) {
            dir = {0.3f * unit(random), 0.3f * unit(random), 1};
            MathNormalizeInPlace(&dir);
        }
        const float len = 600;
        // Only spheres that start clear in front of the plane are swept.
        const double start = TriangleDistance(Of(s), Of(a), Of(b), Of(c));
        if (start <= r || s.z + r >= std::min({a.z, b.z, c.z}))
            continue;
        float t = -1;
        const bool hit = GmCamSweepTriangle(s, r, dir, len, a, b, c, &t);
        const double want = BruteSweep(Of(s), r, Of(dir), len, Of(a), Of(b), Of(c));
        SCOPED_TRACE(testing::Message() << "case " << i << " want " << want << " got " << t);
        if (want < 0) {
            EXPECT_FALSE(hit);
            ++misses;
            continue;
        }
        // Where the sphere first touches the face, the sweep finds that
        // point. At an edge it takes the edge point nearest to where the
        // sphere meets the plane, which may come a little after the first
        // contact (the sphere then dips into the edge by a unit or two), or
        // be missed where the nearest edge point lies off the sphere's path.
        float u, v;
        const MathVec3 foot = {s.x + dir.x * (float)want, s.y + dir.y * (float)want, s.z + dir.z * (float)want + r};
        GmCamBarycentric(foot, a, b, c, &u, &v);
        const bool face = u >= 0.01f && v >= 0.01f && u + v <= 0.99f && straight;
        if (face) {
            ASSERT_TRUE(hit);
            EXPECT_NEAR(t, want, 0.05);
            ++faceHits;
            continue;
        }
        if (!hit)
            continue;
        ++edgeHits;
        EXPECT_GE(t, want - 0.05) << "never before the first contact";
        EXPECT_LE(t, want + 5.0) << "within a few units of it";
    }
    // The random cases reach faces, edges and misses.
    EXPECT_GT(faceHits, 20u);
    EXPECT_GT(edgeHits, 5u);
    EXPECT_GT(misses, 20u);
}

// A point so far out that every squared distance to the triangle's edges
// overflows, or one that is not a number, still gets an edge point: the
// first edge's, never what the result held before.
TEST(GmCamSweep, TheEdgePointIsWrittenWhenNoDistanceCompares) {
    const MathVec3 u0 = {0, 0, 0}, u1 = {10, 0, 0}, u2 = {0, 10, 0};
    const float nan = std::nanf("");
    for (const MathVec3 &p : {MathVec3{3e38f, 3e38f, 0}, MathVec3{nan, 1, 1}}) {
        MathVec3 expected, out = {-7, -7, -7};
        MathSegmentClosestPoint(&expected, u0, u1, p);
        GmCamTriangleEdgePoint(&out, p, u0, u1, u2);
        SCOPED_TRACE(testing::Message() << "point " << p.x << ", " << p.y);
        EXPECT_NE(out.x, -7.0f);
        EXPECT_TRUE(std::isnan(expected.x) ? std::isnan(out.x) : out.x == expected.x);
        EXPECT_TRUE(std::isnan(expected.y) ? std::isnan(out.y) : out.y == expected.y);
    }
}

class GmCamRidge : public testing::Test {
protected:
    void SetUp() override { m_map.Open(); }
    void TearDown() override { m_map.Close(); }

    // The lowest centre height (largest z) at which a sphere of radius r
    // coming down on (x, y) touches the coded terrain, by bisection on the
    // distance to the triangles of the cells around it.
    double BruteRest(double x, double y, double r) {
        auto clearance = [&](double z) {
            double best = 1e300;
            const int c0 = (int)std::floor((x - r - m_map.X0()) / 96), c1 = (int)std::floor((x + r - m_map.X0()) / 96);
            const int w0 = (int)std::floor((m_map.Y1() - y - r) / 96), w1 = (int)std::floor((m_map.Y1() - y + r) / 96);
            for (int w = w0; w <= w1; ++w) {
                for (int c = c0; c <= c1; ++c) {
                    auto corner = [&](int cc, int ww) {
                        return V{m_map.X0() + 96.0 * cc, m_map.Y1() - 96.0 * ww, m_map.Vertex((u32)cc, (u32)ww)};
                    };
                    const V p = {x, y, z};
                    best = std::min(best, TriangleDistance(p, corner(c, w), corner(c + 1, w), corner(c, w + 1)));
                    best = std::min(best, TriangleDistance(p, corner(c, w + 1), corner(c + 1, w), corner(c + 1, w + 1)));
                }
            }
            return best;
        };
        double hi = -5000, lo = 1000; // clear above, buried below
        for (int i = 0; i < 200; ++i) {
            const double m = (hi + lo) / 2;
            bool buried = clearance(m) < r;
            // Below the ground counts as buried too.
            buried = buried || m > MapQueryTerrainAltitude({(float)x, (float)y}, 0);
            (buried ? lo : hi) = m;
        }
        return hi;
    }

    RidgeMap m_map;
};

TEST_F(GmCamRidge, TheClearanceRestsTheEyeOnTheRidge) {
    // The coded heights are the terrain's: a vertex read back through the map.
    EXPECT_NEAR(MapQueryTerrainAltitude({m_map.X0() + 96 * 40, m_map.Y1() - 96 * 30}, 0), m_map.Vertex(40, 30),
                0.5f);
    const struct {
        float x, y, z;
    } points[] = {
        {1000, 300, GROUND - 10},       // 10 over the plain: lifted to 50 over it
        {1500, 300, GROUND - 300},      // high over the plain: unchanged
        {20, 100, -600},                // in the ridge near its crest
        {-250, -700, -400},             // in its side
        {130, 50, -700},                // above the crest, within 50 of it
        {-2000, 1500, GROUND + 200},    // under the ground
    };
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z);
        MathVec3 out;
        GmCamTerrainClear(&out, {p.x, p.y, p.z}, 50);
        EXPECT_EQ(out.x, p.x);
        EXPECT_EQ(out.y, p.y);
        const double rest = BruteRest(p.x, p.y, 50);
        EXPECT_NEAR(out.z, std::min<double>(p.z, rest), 0.5);
    }
    MathVec3 out;
    GmCamTerrainClear(&out, {1000, 300, GROUND - 10}, 50);
    EXPECT_NEAR(out.z, GROUND - 50, 0.5f) << "10 over flat ground rises to 50 over it";
    GmCamTerrainClear(&out, {9000, 0, 50}, 50);
    EXPECT_EQ(out.z, 50.0f) << "off the map the point stays";
}

// The ray from the look-at point with slope `s` (per unit of horizontal
// distance) within the camera's circle of `d`, against the ground under the
// line with the profile's margin: the lowest clearance over the sampled
// points from 25 units on.
double RayClearance(const MathVec3 &look, const MathVec2 &dir, double s, double d) {
    double worst = 1e300;
    for (double x = 25; x * x + x * s * x * s < d * d; x += 2) {
        const float ground = MapQueryTerrainAltitude({look.x - (float)(x * dir.x), look.y - (float)(x * dir.y)}, 0);
        const double profile = ground - 40 * x / d - look.z;
        worst = std::min(worst, profile - x * s);
    }
    return worst;
}

TEST_F(GmCamRidge, TheProfileLimitLiftsTheViewOverTheRidge) {
    GmCamRig rig;
    const struct {
        MathVec3 look;
        MathVec2 dir;
        float slope, distance;
        bool lifted;
    } cases[] = {
        // Looking at the plain from the far side of the ridge: the ray must
        // rise over it.
        {{1000, 10, GROUND - 80}, {1, 0}, 0.05f, 900, true},
        {{1000, 200, GROUND - 80}, {1, 0}, -0.2f, 700, true},
        // Away from the ridge over the plain: no change.
        {{1000, 10, GROUND - 80}, {-1, 0}, 0.0f, 900, false},
        // The ridge beyond the circle: no change.
        {{2000, 10, GROUND - 80}, {1, 0}, -0.3f, 400, false},
        // All profile points nearer than 25 units: no change.
        {{1000, 10, GROUND - 80}, {1, 0}, 0.5f, 20, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.look.x << " slope " << c.slope << " distance " << c.distance);
        const float s = GmCamProfileSlope(&rig, c.dir, c.slope, c.distance, c.look);
        if (!c.lifted) {
            EXPECT_EQ(s, c.slope);
            continue;
        }
        EXPECT_LT(s, c.slope) << "a higher ray";
        // The brute force: the new ray clears the profile (within the
        // terrain line's sampling) and touches it, or ends on it at the
        // circle.
        const double clearance = RayClearance(c.look, c.dir, s, c.distance);
        EXPECT_GT(clearance, -12.0);
        EXPECT_LT(clearance, 12.0);
        EXPECT_LT(RayClearance(c.look, c.dir, c.slope, c.distance), -12.0) << "the old ray cut the profile";
    }
    // The pitch form: a zero direction or the flag keep the pitch.
    EXPECT_EQ(GmCamProfilePitch(&rig, {0, 0}, 0.1f, 900, {1000, 10, -180}), 0.1f);
    rig.m_flags = GMCAM_RIG_NO_PROFILE;
    EXPECT_EQ(GmCamProfilePitch(&rig, {1, 0}, 0.1f, 900, {1000, 10, -180}), 0.1f);
    rig.m_flags = 0;
    EXPECT_GT(GmCamProfilePitch(&rig, {1, 0}, 0.0f, 900, {1000, 10, -180}), 0.1f) << "the eye rises";
}

// Without a map (or on one without terrain) there is no ground to keep clear
// of: the point and the slope stay, and nothing asserts.
TEST(GmCamNoTerrain, WithoutGroundThePointAndTheSlopeStay) {
    ASSERT_FALSE(MapIsCreated());
    MathVec3 out;
    GmCamTerrainClear(&out, {10, 20, 30}, 50);
    EXPECT_EQ(out.z, 30.0f);
    GmCamRig rig;
    EXPECT_EQ(GmCamProfileSlope(&rig, {1, 0}, 0.25f, 500, {0, 0, -100}), 0.25f);
}

} // namespace
} // namespace gmcam_test
