/*
 * Casts rays, cylinders and cones at small triangles and compares the distance found with one
 * worked out by geometry. The distance argument goes both ways: it enters as the limit of the
 * search, a hit lowers it, and a miss leaves it alone and returns false. Placement comes from the
 * world transform or, in the internal call, from an array of matrices, so the fixture resets the
 * world transform around each test.
 */
#include "engine/gr/grgeoquery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/gr/grtrans.h"

namespace {

using Tri = std::vector<MathVec3>; // three points

// Triangles as the ray from the origin along +z sees them: (-1,-1), (0,1),
// (1,-1) in that order face back towards the origin; reversed, they face away.
Tri Front(float x, float y, float z, float scale = 1) {
    return {{x - scale, y - scale, z}, {x, y + scale, z}, {x + scale, y - scale, z}};
}
Tri Reversed(const Tri &t) {
    return {t[2], t[1], t[0]};
}

class GrGeoQueryTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    // The geosets are released and the world transform reset while the context is still current;
    // it is destroyed last.
    void TearDown() override {
        for (HGrGeoset g : m_geosets)
            GrGeosetRelease(g);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // Triangles share no vertices: each point gets its own index, which keeps the winding and
    // order of the input and limits a geoset to 65536 points. The fixture releases the result.
    HGrGeoset Geoset(const std::vector<Tri> &tris) {
        std::vector<MathVec3> points;
        std::vector<u16> indices;
        for (const Tri &t : tris)
            for (const MathVec3 &p : t) {
                indices.push_back((u16)points.size());
                points.push_back(p);
            }
        HGrGeoset g = GrGeosetCreate((u32)points.size(), GR_FVF_POSITION, points.data(), (u32)indices.size(),
                                     indices.data(), 0);
        m_geosets.push_back(g);
        return g;
    }

    PropContext *m_context = nullptr;
    std::vector<HGrGeoset> m_geosets;
};

constexpr MathVec3 kOrigin = {0, 0, 0};
constexpr MathVec3 kAlongZ = {0, 0, 1};
constexpr float kMiss = 100;

TEST_F(GrGeoQueryTest, RayCylinderAndConeHits) {
    // A triangle in the plane z = 10 + x, large enough to hold the axis.
    const Tri tilted = {{-3, -3, 7}, {0, 3, 10}, {3, -3, 13}};
    // Its left edge is the segment x = d, y in [-1, 1], at z 10.
    auto beside = [](float d) { return Tri{{d, -1, 10}, {d, 1, 10}, {d + 2, 0, 10}}; };
    const Tri inside = {{-0.1f, -0.1f, 11}, {0, 0.1f, 10.5f}, {0.1f, -0.1f, 10}};
    const Tri edgeOn = {{-1, -1, 10}, {1, 1, 10}, {1, 1, 14}}; // in the plane x = y, which holds the ray
    // A cylinder of radius 1 meets the plane z = 10 + x first at x = -1, so at 9; where the face
    // starts at x = 0.5 it meets the edge at 10.5. A cone's radius is slope times distance: at
    // distance 10 a slope of 0.1 reaches 1, enough for the edge at 0.5 but not for 1.5. On the
    // tilted face t = 10 - 0.1 t gives t = 10 / 1.1, about 9.09.
    struct Case {
        const char *name;
        Tri tri;
        bool cone;
        float size;
        // The distance handed in limits the search: 5 stops short of the triangle at 10, so that
        // case is a miss.
        float entry;
        float expected; // entry when nothing is hit
    } cases[] = {
        {"ray through a front face", Front(0, 0, 10), false, 0, 100, 10},
        {"reversed winding", Reversed(Front(0, 0, 10)), false, 0, 100, 100},
        {"nearer search distance", Front(0, 0, 10), false, 0, 5, 5},
        {"ray beside the triangle", Front(5, 0, 10), false, 0, 100, 100},
        {"ray meets a tilted face at its plane", tilted, false, 0, 100, 10},
        {"edge-on: the nearest vertex", edgeOn, false, 0, 100, 10},
        {"cylinder 0.5 beside an edge", beside(0.5f), false, 1, 100, 10},
        {"cylinder 1.5 beside an edge", beside(1.5f), false, 1, 100, 100},
        {"cylinder meets a tilted face", tilted, false, 1, 100, 9},
        {"cylinder enters a tilted face by an edge", Tri{{0.5f, -3, 10.5f}, {0.5f, 3, 10.5f}, {3, 0, 13}}, false, 1,
         100, 10.5f},
        {"triangle inside the cylinder", inside, false, 1, 100, 10},
        {"cone of slope 0 is the ray", beside(0.5f), true, 0, 100, 100},
        {"cone reaches the edge", beside(0.5f), true, 0.1f, 100, 10},
        {"cone meets a tilted face", tilted, true, 0.1f, 100, 10.0f - 10.0f * 0.1f / 1.1f},
        {"cone too narrow for the edge", beside(1.5f), true, 0.1f, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HGrGeoset g = Geoset({c.tri});
        float distance = c.entry;
        bool hit = c.cone ? GrGeosetIntersectCone(g, kOrigin, kAlongZ, c.size, &distance)
                          : GrGeosetIntersectCylinder(g, kOrigin, kAlongZ, c.size, &distance);
        EXPECT_NEAR(distance, c.expected, 1e-3f);
        // A case asks for a miss by repeating the entry distance as the expected one.
        EXPECT_EQ(hit, c.expected != c.entry);
    }
}

TEST_F(GrGeoQueryTest, PlacementByTheWorldTopAndByGroupTransforms) {
    // Along -x from x = 50: the frame's reference axis changes with the direction.
    HGrGeoset wall = Geoset({{{10, -1, -1}, {10, 1, 0}, {10, -1, 1}}});
    float distance = kMiss;
    EXPECT_TRUE(GrGeosetIntersectCone(wall, {50, 0, 0}, {-1, 0, 0}, 0, &distance));
    EXPECT_NEAR(distance, 40, 1e-3f);

    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 5});
    HGrGeoset g = Geoset({Front(0, 0, 10)});
    distance = kMiss;
    EXPECT_TRUE(GrGeosetIntersectCylinder(g, kOrigin, kAlongZ, 0, &distance));
    EXPECT_NEAR(distance, 15, 1e-3f);
    GrTransformIdentity(GR_TRANSFORM_WORLD);

    // Two groups of one triangle at z 0 each, placed at 20 and 12.
    struct V {
        MathVec3 p;
        u32 group;
    };
    std::vector<V> verts;
    for (u32 group = 0; group < 2; ++group)
        for (const MathVec3 &p : Front(0, 0, 0))
            verts.push_back({p, group});
    const u16 idx[6] = {0, 1, 2, 3, 4, 5};
    HGrGeoset grouped =
        GrGeosetCreateGrouped(6, GR_FVF_POSITION | GR_FVF_GROUP, verts.data(), 6, idx, 2, nullptr, 0, nullptr, 0);
    m_geosets.push_back(grouped);
    GrMatrix placed[2];
    for (u32 i = 0; i < 2; ++i) {
        GrMatrixSetIdentity(&placed[i]);
        placed[i].m[2][3] = i ? 12.0f : 20.0f;
    }
    distance = kMiss;
    // Both triangles lie on the ray and the farther one comes first in index order; the nearer
    // must still win.
    EXPECT_TRUE(IGrGeosetIntersect(IGrGeosetFromHandle(grouped), placed, kOrigin, kAlongZ, 0, &distance));
    EXPECT_NEAR(distance, 12, 1e-3f);
    placed[1].m[2][3] = -12; // behind the origin
    distance = kMiss;
    EXPECT_TRUE(IGrGeosetIntersect(IGrGeosetFromHandle(grouped), placed, kOrigin, kAlongZ, 0, &distance));
    EXPECT_NEAR(distance, 20, 1e-3f);
}

TEST_F(GrGeoQueryTest, DegenerateTrianglesAreSkipped) {
    const Tri zeroArea = {{-1, -1, 5}, {-1, -1, 5}, {1, 1, 5}};
    const Tri notFinite = {{-1, -1, NAN}, {0, 1, 5}, {1, -1, 5}};
    const Tri huge = {{-1e30f, -1e30f, 5}, {0, 1e30f, 5}, {1e30f, -1e30f, 5}};
    // The three bad triangles are put at z 5, in front of the good one at z 10, so taking one of
    // them would show up as a distance near 5. The huge one has finite coordinates, but products
    // of 1e30 with itself overflow a float.
    HGrGeoset g = Geoset({zeroArea, notFinite, huge, Front(0, 0, 10)});
    for (float size : {0.0f, 1.0f}) {
        float distance = kMiss;
        EXPECT_TRUE(GrGeosetIntersectCylinder(g, kOrigin, kAlongZ, size, &distance));
        EXPECT_NEAR(distance, 10, 1e-3f);
        distance = kMiss;
        EXPECT_TRUE(GrGeosetIntersectCone(g, kOrigin, kAlongZ, size * 0.1f, &distance));
        EXPECT_NEAR(distance, 10, 1e-3f);
        CArray<MathVec3> points;
        GrGeosetCollectTriangles(g, kOrigin, kAlongZ, size, &points);
        ASSERT_EQ(points.Count(), 3u);
        EXPECT_EQ(points[0].z, 10.0f);
    }
    // Indices past the vertices in use (bad model data) are skipped as well.
    HGrGeoset cut = Geoset({Front(0, 0, 10), Front(0, 0, 5)});
    const u16 idx[6] = {3, 4, 5, 0, 1, 2};
    // With three vertices in use the valid indices are 0 to 2. The first triangle, 3 4 5 at z 5,
    // is dropped and the search goes on to the second at z 10.
    GrGeosetSetIndices(cut, 6, idx, 3, 0);
    float distance = kMiss;
    EXPECT_TRUE(GrGeosetIntersectCone(cut, kOrigin, kAlongZ, 0, &distance));
    EXPECT_NEAR(distance, 10, 1e-3f);
}

TEST_F(GrGeoQueryTest, CollectTrianglesInIndexOrder) {
    const std::vector<Tri> tris = {Front(0, 0, 30), Reversed(Front(0, 0, 20)), Front(5, 0, 10), Front(0, 0, 10),
                                   Front(0.5f, 0, 40, 0.2f)};
    HGrGeoset g = Geoset(tris);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, -100}); // positions stay in the geoset's own space
    CArray<MathVec3> points;
    GrGeosetCollectTriangles(g, {0, 0, -200}, kAlongZ, 0, &points);
    // Triangles 0 and 3 remain: 1 faces away, 2 lies beside the axis and so does 4. They come in
    // index order, z 30 before z 10, not by distance.
    ASSERT_EQ(points.Count(), 6u);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(memcmp(&points[k], &tris[0][k], sizeof(MathVec3)), 0);
        EXPECT_EQ(memcmp(&points[3 + k], &tris[3][k], sizeof(MathVec3)), 0);
    }
    // The cylinder also touches the small triangle beside the axis.
    ArraySetCount(points, 0);
    // The corner (0.3, -0.2) of the small triangle is about 0.36 from the axis, within the radius
    // of 0.5. The array was emptied first, so the nine points belong to this call alone.
    GrGeosetCollectTriangles(g, {0, 0, -200}, kAlongZ, 0.5f, &points);
    EXPECT_EQ(points.Count(), 9u);
}

} // namespace
