#include "engine/gr/grbound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

bool IsZero(const GrBound &b) {
    return b.m_center.x == 0 && b.m_center.y == 0 && b.m_center.z == 0 && b.m_sphereRadius == 0 &&
           b.m_boxExtent.x == 0 && b.m_boxExtent.y == 0 && b.m_boxExtent.z == 0;
}

TEST(GrBound, Builders) {
    GrBound b;
    GrBoundFromMinMax(&b, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(b.m_center.x, 1.0f);
    EXPECT_EQ(b.m_center.z, 1.0f);
    EXPECT_EQ(b.m_boxExtent.y, 1.0f);
    EXPECT_NEAR(b.m_sphereRadius, 1.732f, 0.02f);

    const float one[3] = {4, 5, 6};
    GrBoundFromPoints(&b, 1, one, 12);
    EXPECT_EQ(b.m_center.y, 5.0f);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_EQ(b.m_boxExtent.x, 0.0f);

    // Points read at a stride; the radius is the farthest point, tighter
    // than the box's half diagonal.
    const float pts[4][4] = {{-4, 1, 0, 99}, {4, 1, 0, 99}, {0, 4, 0, 99}, {0, -2, 0, 99}};
    GrBoundFromPoints(&b, 4, pts, 16);
    EXPECT_EQ(b.m_center.x, 0.0f);
    EXPECT_EQ(b.m_center.y, 1.0f);
    EXPECT_EQ(b.m_boxExtent.x, 4.0f);
    EXPECT_EQ(b.m_boxExtent.y, 3.0f);
    EXPECT_NEAR(b.m_sphereRadius, 4.0f, 0.05f);

    GrBoundFromPoints(&b, 0, nullptr, 12);
    EXPECT_TRUE(IsZero(b));

    const GrSphere spheres[2] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    GrBoundFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.m_center.x, 2.0f);
    EXPECT_EQ(b.m_boxExtent.x, 3.0f);
    EXPECT_EQ(b.m_boxExtent.y, 1.0f);
}

// Input that is not finite gives the zero bound from every builder.
TEST(GrBound, NonFiniteInputGivesTheZeroBound) {
    const float bad[] = {NaN, INF, -INF};
    for (float v : bad) {
        GrBound b;
        GrBoundFromMinMax(&b, {0, v, 0}, {1, 1, 1});
        EXPECT_TRUE(IsZero(b)) << v;
        GrBoundFromMinMax(&b, {0, 0, 0}, {1, 1, v});
        EXPECT_TRUE(IsZero(b)) << v;

        const float pts[3][3] = {{0, 0, 0}, {1, v, 1}, {2, 2, 2}};
        GrBoundFromPoints(&b, 3, pts, 12);
        EXPECT_TRUE(IsZero(b)) << v;

        const GrSphere spheres[2] = {{0, 0, 0, 1}, {1, 1, 1, v}};
        GrBoundFromSpheres(&b, 2, spheres);
        EXPECT_TRUE(IsZero(b)) << v;
    }
    // Finite input whose extents overflow is no better.
    GrBound b;
    GrBoundFromMinMax(&b, {-3e38f, 0, 0}, {3e38f, 0, 0});
    EXPECT_TRUE(IsZero(b));
    const float far[2][3] = {{-3e38f, -3e38f, 0}, {3e38f, 3e38f, 0}};
    GrBoundFromPoints(&b, 2, far, 12);
    EXPECT_TRUE(IsZero(b));
}

TEST(GrBound, BoxRayAndConeTests) {
    GrBound b;
    GrBoundFromMinMax(&b, {0, 0, 0}, {2, 2, 2});
    EXPECT_TRUE(GrBoundIntersectsBox(b, {1, 1, 1}, {3, 3, 3}));
    EXPECT_FALSE(GrBoundIntersectsBox(b, {2, 0, 0}, {3, 2, 2})); // touching faces only
    EXPECT_FALSE(GrBoundIntersectsBox(b, {0, 0, 5}, {2, 2, 6}));
    EXPECT_EQ(GrBoundPlaneDistance(b, {0, 0, 1, -5}), -4.0f);

    const GrSphere s = {10, 0, 0, 2};
    EXPECT_EQ(GrSphereRayDistance(s, {10, 1, 0}, {1, 0, 0}), 0.0f);   // origin inside
    EXPECT_EQ(GrSphereRayDistance(s, {20, 0, 0}, {1, 0, 0}), INF);    // behind, outside
    EXPECT_NEAR(GrSphereRayDistance(s, {0, 0, 0}, {1, 0, 0}), 8.0f, 0.05f);
    EXPECT_EQ(GrSphereRayDistance(s, {0, 3, 0}, {1, 0, 0}), INF);     // passes beside

    EXPECT_FALSE(GrSphereIntersectsCone(s, {0, 3, 0}, {1, 0, 0}, 0));  // thickened ray misses
    EXPECT_TRUE(GrSphereIntersectsCone(s, {0, 3, 0}, {1, 0, 0}, 0.2f)); // 10 * 0.2 + 2 >= 3
    EXPECT_TRUE(GrSphereIntersectsCone(s, {0, 1.5f, 0}, {1, 0, 0}, 0));
}

// A frustum looking down +y from the origin, 100 deep: side planes x = +-y
// and z = +-y, far plane y = 100.
struct Frustum {
    MathPlane planes[GR_FRUSTUM_PLANES];
    Frustum() {
        const float k = 0.70710678f;
        planes[0] = {k, -k, 0, 0};
        planes[1] = {0, -k, k, 0};
        planes[2] = {-k, -k, 0, 0};
        planes[3] = {0, -k, -k, 0};
        planes[4] = {0, 1, 0, -100};
    }
};

TEST(GrBound, FrustumAndOccluderCull) {
    Frustum fr;
    GrBound b;
    float factor = -1;

    GrBoundFromMinMax(&b, {-1, 149, -1}, {1, 151, 1}); // beyond the far plane
    EXPECT_FALSE(GrBoundCullFrustum(b, fr.planes, 100, 0, nullptr, &factor));
    EXPECT_EQ(factor, 0.0f);

    GrBoundFromMinMax(&b, {-1, 50, 30}, {1, 52, 32}); // visible
    EXPECT_TRUE(GrBoundCullFrustum(b, fr.planes, 100, 0, nullptr, &factor));
    EXPECT_GT(factor, 0.45f);
    EXPECT_LT(factor, 0.5f);

    GrBoundFromMinMax(&b, {80, 50, -1}, {82, 52, 1}); // outside a side plane
    EXPECT_FALSE(GrBoundCullFrustum(b, fr.planes, 100, 0, nullptr, &factor));

    // A bound whose nearest point lies on the far plane.
    b = {{0, 100.5f, 0}, 0.5f, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(GrBoundCullFrustum(b, fr.planes, 100, 0, nullptr, &factor));
    EXPECT_NEAR(factor, 1.0f, 0.001f);

    // A sphere near the x = y plane, inside its sphere margin but with the
    // whole box outside: the box corner test culls it.
    GrBound box = {{12, 10, 0}, 2.9f, {0.9f, 0.9f, 0.9f}};
    EXPECT_FALSE(GrBoundCullFrustum(box, fr.planes, 100, 0, nullptr, &factor));

    // Occluder: a slab of five planes around y in [20, 40], |x| < 10, |z| < 10
    // hides what lies inside all of them.
    const MathPlane occ[GR_OCCLUDER_PLANES] = {
        {0, -1, 0, 20}, {1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    GrBoundFromMinMax(&b, {-1, 29, -1}, {1, 31, 1});
    EXPECT_TRUE(GrBoundCullFrustum(b, fr.planes, 100, 0, occ, &factor));
    EXPECT_FALSE(GrBoundCullFrustum(b, fr.planes, 100, 1, occ, &factor));
    EXPECT_EQ(factor, 0.0f);
}

} // namespace
