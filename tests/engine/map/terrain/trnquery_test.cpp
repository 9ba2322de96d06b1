// The terrain's altitude, normal and geometry queries over written ground:
// the highest point under a circle, the normal of a point and of an area,
// the drawn triangles under a circle or a quad with their checksum, and the
// queries' answers where a chunk has no triangulation to give.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/map/terrain/terrain.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"

using namespace ITerrain;

namespace trnquery_test {

std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}
void Collect(int, const char16_t *text) {
    Logged().push_back(text);
}

// A 4 x 4 chunk terrain from (0, 0) to (12288, -12288).
class TerrainQueries : public testing::Test {
protected:
    void SetUp() override {
        m_quality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, 1);
        Logged().clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        if (m_geoset)
            HandleRelease(m_geoset);
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, m_quality);
    }
    void Make(const std::function<float(u32, u32)> &height, u32 flags = 0) {
        m_terrain = terrain_test::Load(terrain_test::Written(4, 4, height), {0, -12288, 12288, 0}, flags);
    }
    // The window placed around a camera over (x, y), every task run.
    void Camera(float x, float y, float z = -1000) {
        TerrainUpdate(m_terrain, {x, y, z}, {x, y + 100, 0}, 1);
        TerrainTasksFlush(m_terrain);
    }
    float H(u32 x, u32 y) const { return TerrainMapGetHeight(&m_terrain->mapMgr, x, y); }

    MapTestDevice m_device;
    TerrainData *m_terrain = nullptr;
    HGrGeoset m_geoset = nullptr;
    u32 m_quality = 2;
};

TEST_F(TerrainQueries, AltitudeUnderACircle) {
    // A lone peak 400 units up at vertex (40, 40), its neighbours level.
    Make([](u32 x, u32 y) { return x == 40 && y == 40 ? -400.0f : 0.0f; });
    const float px = 96.0f * 40, py = -96.0f * 40;
    const float peak = H(40, 40), near = H(41, 40);
    ASSERT_LT(peak, -300.0f) << "the written peak";
    struct Case {
        const char *what;
        MathVec3 circle;
        u32 found;
        float altitude; // NAN: strictly between the vertex and the ground beside it
    };
    const Case cases[] = {
        {"level ground", {1000, -1000, 50}, 1, H(10, 10)},
        {"a radius of 0.5 counts as 1.0", {1000, -1000, 0.5f}, 1, H(10, 10)},
        {"off the terrain", {-5000, 300, 100}, 0, 0},
        {"the whole peak inside the circle", {px, py, 150}, 1, peak},
        {"radius 1 on the peak: the highest rim point, not the vertex", {px, py, 1}, 1, NAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float altitude = 12345;
        MathVec3 normal = {9, 9, 9};
        EXPECT_EQ(TerrainQueryAltitude(m_terrain, c.circle, &altitude, &normal), c.found);
        if (std::isnan(c.altitude)) {
            EXPECT_GT(altitude, peak);
            EXPECT_LT(altitude, near);
            EXPECT_NEAR(altitude, peak + (near - peak) / 96.0f, 2.0f) << "one unit down the steepest side";
        } else {
            EXPECT_EQ(altitude, c.altitude);
        }
        if (c.found && c.circle.x == 1000) {
            EXPECT_NEAR(normal.x, 0, 1e-6f);
            EXPECT_NEAR(normal.y, 0, 1e-6f);
            EXPECT_NEAR(normal.z, -1.0f, 0.01f) << "level ground faces up";
        }
    }
    float altitude = 0;
    EXPECT_DEATH(TerrainQueryAltitude(m_terrain, {1000, -1000, -1}, &altitude, nullptr), "circle.radius >= 0");
    // The mesh query agrees on ground every triangulation has.
    Camera(1000, -1000);
    EXPECT_EQ(TerrainQueryMeshAltitude(m_terrain, {1000, -1000, 50}, &altitude), 1u);
    EXPECT_EQ(altitude, H(10, 10));
    EXPECT_EQ(TerrainQueryMeshAltitude(m_terrain, {px, py, 150}, &altitude), 1u);
    EXPECT_EQ(altitude, peak) << "the peak's box lies inside the circle: its peak answers";
}

TEST_F(TerrainQueries, GroundBelowTheZeroLevelIsClamped) {
    Make([](u32, u32) { return 25.0f; }, TERRAIN_MAP_CLAMP_GROUND);
    float altitude = 1;
    MathVec3 normal = {};
    EXPECT_EQ(TerrainQueryAltitude(m_terrain, {3000, -3000, 10}, &altitude, &normal), 1u);
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    Camera(3000, -3000);
    EXPECT_EQ(TerrainQueryMeshAltitude(m_terrain, {3000, -3000, 10}, &altitude), 1u);
    EXPECT_EQ(altitude, 0.0f);
}

TEST_F(TerrainQueries, Normals) {
    Make([](u32 x, u32 y) { return (float)((x * 37 + y * 11) % 13) * 20.0f; });
    // The cell at (10, 20): u from its left edge, v down from its top edge.
    const float x0 = 96.0f * 10, y0 = -96.0f * 20;
    const float a = H(10, 20), b = H(11, 20), c = H(10, 21), d = H(11, 21);
    struct Case {
        const char *what;
        float u, v;
        MathVec3 n;
    };
    const Case cases[] = {
        {"u 80, v 10: the upper-left triangle", 80, 10, {96 * (b - a), 96 * (a - c), -9216}},
        {"u 10, v 90: the lower-right triangle", 10, 90, {96 * (d - c), 96 * (b - d), -9216}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MathVec3 expected, normal;
        MathNormalize(&expected, k.n);
        TerrainQueryNormal(m_terrain, {x0 + k.u, y0 - k.v, 95.9f}, &normal);
        EXPECT_NEAR(normal.x, expected.x, 1e-5f);
        EXPECT_NEAR(normal.y, expected.y, 1e-5f);
        EXPECT_NEAR(normal.z, expected.z, 1e-5f);
    }
    // From 96.0 on, the weighted vertex normals: of the one vertex a circle
    // just over a step wide around it holds.
    MathVec3 normal, expected;
    TerrainQueryNormal(m_terrain, {x0, y0, 96.0f}, &normal);
    MathNormalize(&expected, {192 * (H(11, 20) - H(9, 20)), 192 * (H(10, 19) - H(10, 21)), -36864});
    EXPECT_NEAR(normal.x, expected.x, 0.02f);
    EXPECT_NEAR(normal.y, expected.y, 0.02f);
    EXPECT_NEAR(normal.z, expected.z, 0.02f);
    MathVec3 untouched = {7, 7, 7};
    TerrainQueryNormal(m_terrain, {-50, 50, 96}, &untouched);
    EXPECT_EQ(untouched.x, 7.0f) << "only edge vertices in reach: left as it was";
    TerrainQueryNormal(m_terrain, {10, -10, 100}, &untouched);
    EXPECT_EQ(untouched.z, 0.0f) << "vertex (1, 1) in the rect but outside the circle: no weight, no normal";
}

TEST_F(TerrainQueries, GeometryUnderACircleOrAQuad) {
    Make([](u32 x, u32 y) { return -200.0f * std::sin((float)x * 0.2f) * std::cos((float)y * 0.15f); });
    u32 checksum = 77, changed = 0;
    // No window yet: nothing is collected.
    TerrainQueryGeometry(m_terrain, {5000, -5000, 300}, &m_geoset, &checksum, &changed);
    EXPECT_EQ(m_geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(checksum, 0u);

    Camera(5000, -5000, -300);
    TerrainQueryGeometry(m_terrain, {5000, -5000, 300}, &m_geoset, &checksum, &changed);
    ASSERT_NE(m_geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    const u32 first = checksum;
    EXPECT_NE(first, 0u);
    const HGrGeoset kept = m_geoset;
    TerrainQueryGeometry(m_terrain, {5000, -5000, 300}, &m_geoset, &checksum, &changed);
    EXPECT_EQ(changed, 0u) << "the same ground: the geoset stays";
    EXPECT_EQ(m_geoset, kept);

    // Far away the chunk is drawn coarser: other triangles, a new geoset.
    Camera(12000, -12000, -20000);
    TerrainQueryGeometry(m_terrain, {5000, -5000, 300}, &m_geoset, &checksum, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_NE(checksum, first);

    // A turned quad over the chunks either side of x 6144, clockwise.
    const MathVec2 quad[4] = {{4000, -5800}, {4800, -4000}, {7000, -4600}, {6200, -6400}};
    TerrainQueryGeometryRect(m_terrain, quad, &m_geoset, &checksum, &changed);
    ASSERT_NE(m_geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    EXPECT_GT(IGrGeosetGetVertexCount(IGrGeosetFromHandle(m_geoset)), 6u);
    const MathVec2 outside[4] = {{-900, 500}, {-900, 900}, {-500, 900}, {-500, 500}};
    TerrainQueryGeometryRect(m_terrain, outside, &m_geoset, &checksum, &changed);
    EXPECT_EQ(m_geoset, nullptr);
    EXPECT_EQ(changed, 1u);

    TerrainQueryGeometry(m_terrain, {5000, -5000, 300}, &m_geoset, &checksum, &changed);
    TerrainQueryGeometry(m_terrain, {5000, -5000, 0}, &m_geoset, &checksum, &changed);
    EXPECT_EQ(m_geoset, nullptr) << "a radius of 0 releases the geoset";
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(checksum, 0u);

    // An overlay from game data over most of the map: too many points for
    // a geoset, so none, and a line in the log.
    Camera(6000, -6000, -30000);
    TerrainQueryGeometry(m_terrain, {6000, -6000, 9000}, &m_geoset, &checksum, &changed);
    EXPECT_EQ(m_geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    ASSERT_FALSE(Logged().empty());
    EXPECT_NE(Logged().back().find(u"ground overlay"), std::u16string::npos);
}

TEST(TerrainGeometryChecksum, OfTheCollectedPoints) {
    struct Case {
        const char *what;
        std::vector<MathVec3> points;
        u32 checksum;
    };
    const Case cases[] = {
        // The byte hash's table is this runtime's own, so three zero points
        // hash to its value, not to another table's.
        {"three zero points: 36 zero bytes, then the count", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         HashBytes(std::vector<u8>(36).data(), 36) ^ 3},
        {"six", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         HashBytes(std::vector<u8>(72).data(), 72) ^ 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerrainGeometryChecksum(c.points.data(), (u32)c.points.size()), c.checksum);
    }
    const std::vector<MathVec3> zeros(3, MathVec3{0, 0, 0});
    const std::vector<MathVec3> lifted = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    EXPECT_NE(TerrainGeometryChecksum(lifted.data(), 3), TerrainGeometryChecksum(zeros.data(), 3));
}

// A chunk record whose tasks never come (its queues are dry) answers from
// its cells at once instead of waiting for a triangulation.
TEST_F(TerrainQueries, AnUntriangulatedChunkAnswersFromItsCells) {
    Make([](u32 x, u32) { return 3.0f * (float)x; });
    Camera(1500, -1500);
    TerrainChunkRelease(&m_terrain->chunkMgr, {3, 3});
    Chunk *chunk = TerrainChunkAcquire(&m_terrain->chunkMgr, {3, 3});
    ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    ASSERT_EQ(m_terrain->taskMgr.total, 0u);
    float mesh = 0, grid = 0;
    EXPECT_EQ(TerrainQueryMeshAltitude(m_terrain, {11000, -11000, 5}, &mesh), 1u);
    EXPECT_EQ(TerrainQueryAltitude(m_terrain, {11000, -11000, 5}, &grid, nullptr), 1u);
    EXPECT_EQ(mesh, grid);
    u32 checksum = 0, changed = 0;
    TerrainQueryGeometry(m_terrain, {11000, -11000, 50}, &m_geoset, &checksum, &changed);
    ASSERT_NE(m_geoset, nullptr);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(m_geoset)) % 6, 0u) << "whole cells, six points each";
}

} // namespace trnquery_test
