// Terrain segment, line and coordinate queries over written ground: the
// first hit of a segment, the profile of a line over the drawn triangles,
// and world points on the vertex grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace trnline_test {

// Terrains from (x0, y1) = (0, 0): chunk (cx, cy) spans x 3072 cx ..
// 3072 (cx + 1), y -3072 (cy + 1) .. -3072 cy.
class TerrainLines : public testing::Test {
protected:
    void SetUp() override {
        m_quality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, 1);
        MapVisReset();
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, m_quality);
    }
    TerrainData *Make(u32 chunks, const std::function<float(u32, u32)> &height, u32 flags = 0) {
        const MapwTerrain t = terrain_test::Written(chunks, chunks, height);
        m_terrain = terrain_test::Load(t, {0, -3072.0f * (float)chunks, 3072.0f * (float)chunks, 0}, flags);
        return m_terrain;
    }
    void Update(const MathVec3 &eye) {
        TerrainUpdate(m_terrain, eye, {eye.x, eye.y, 0}, 1);
        TerrainTasksFlush(m_terrain);
    }

    MapTestDevice m_device;
    TerrainData *m_terrain = nullptr;
    u32 m_quality = 1;
};

// Segments against the full-resolution ground: flat at z 100 (100 below
// the zero level), rising to the left of x 3072 in the second terrain.
TEST_F(TerrainLines, SegmentsHitTheGround) {
    Make(2, [](u32 x, u32) { return x < 32 ? 100.0f - 20.0f * (float)(32 - x) : 100.0f; });
    struct Case {
        const char *what;
        MathVec3 start, direction;
        float range;
        u32 hit;
        float distance;
    } cases[] = {
        {"straight down onto the ground", {4000, -1000, -500}, {0, 0, 1}, 1000, 1, 600},
        {"straight down, stopping short", {4000, -1000, -500}, {0, 0, 1}, 500, 0, 500},
        {"up from below the ground", {4000, -1000, 500}, {0, 0, -1}, 1000, 0, 1000},
        {"only the first 40000 count", {4000 + 50000 * 0.6f, -1000, -30000}, {-0.6f, 0, 0.8f}, 100000, 0, 100000},
        {"within 40000", {4000 + 30000 * 0.6f, -1000, -23900}, {-0.6f, 0, 0.8f}, 100000, 1, 30000},
        {"level into the rising ground", {3000, -1000, -100}, {-1, 0, 0}, 5000, 1, 3000 - 96 * 22},
        {"off the terrain", {-500, 500, -500}, {0, 0, 1}, 1000, 0, 1000},
    };
    for (const Case &c : cases) {
        float range = c.range;
        EXPECT_EQ(TerrainIntersectSegment(m_terrain, c.start, c.direction, &range), c.hit) << c.what;
        EXPECT_NEAR(range, c.distance, 0.5f) << c.what;
    }
    float fraction = 7;
    EXPECT_EQ(TerrainIntersectSegmentSimple(m_terrain, {5000, -5000, -100}, {5000, -5000, 300}, &fraction), 1u);
    EXPECT_NEAR(fraction, 0.5f, 1e-4f);
}

// With the map flag 0x1 the zero level counts as ground inside the terrain.
TEST_F(TerrainLines, TheZeroLevelWithTheClampFlag) {
    Make(2, [](u32, u32) { return 50.0f; }, TERRAIN_MAP_CLAMP_GROUND);
    float fraction = 0;
    EXPECT_EQ(TerrainIntersectSegmentSimple(m_terrain, {1000, -1000, -10}, {1000, -1000, 10}, &fraction), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(TerrainIntersectSegmentSimple(m_terrain, {1000, -1000, -10}, {1000, -1000, 100}, &fraction), 1u);
    EXPECT_NEAR(fraction, 10.0f / 110.0f, 1e-5f) << "the zero level comes first";
}

// Profiles of lines over the drawn triangles.
TEST_F(TerrainLines, LineProfiles) {
    Make(4, [](u32 x, u32 y) { return x < 64 ? -100.0f : -100.0f - 10.0f * (float)((x - 64) % 7 + (y % 5)); });
    Update({1536, -1536, -2000});
    CArray<MathVec3> profile;
    // Inside one drawn triangle (the chunk under the camera is drawn at its
    // finest): the start and the end.
    ASSERT_EQ(TerrainQueryLine(m_terrain, {300, -300, 0}, {330, -310, 0}, &profile), 1u);
    ASSERT_EQ(profile.Count(), 2u);
    EXPECT_FLOAT_EQ(profile[0].x, 300);
    EXPECT_FLOAT_EQ(profile[0].z, -100);
    EXPECT_FLOAT_EQ(profile[1].x, 330);
    EXPECT_FLOAT_EQ(profile[1].y, -310);
    EXPECT_NEAR(profile[1].z, -100, 1e-3f);
    // Across the cells of the flat ground: one point on each edge crossed.
    ArraySetCount(profile, 0);
    ASSERT_EQ(TerrainQueryLine(m_terrain, {300, -300, 0}, {700, -300, 0}, &profile), 1u);
    const float crossings[] = {300, 384, 480, 576, 672, 700};
    ASSERT_EQ(profile.Count(), 10u) << "each cell's diagonal and its right edge";
    EXPECT_FLOAT_EQ(profile[0].x, crossings[0]);
    EXPECT_FLOAT_EQ(profile[profile.Count() - 1].x, crossings[5]);
    for (const float x : crossings) {
        bool found = false;
        for (const MathVec3 &p : profile)
            found |= std::fabs(p.x - x) < 0.01f && p.z == -100.0f;
        EXPECT_TRUE(found) << x;
    }

    // Across chunks 0 and 1 into the rough ground of chunk 2: the points run
    // from the start to the end, each on the ground.
    ArraySetCount(profile, 0);
    ASSERT_EQ(TerrainQueryLine(m_terrain, {1000, -1000, 0}, {8000, -1000, 0}, &profile), 1u);
    ASSERT_GT(profile.Count(), 4u);
    EXPECT_FLOAT_EQ(profile[0].x, 1000);
    EXPECT_FLOAT_EQ(profile[profile.Count() - 1].x, 8000);
    for (u32 i = 1; i < profile.Count(); ++i) {
        EXPECT_GE(profile[i].x, profile[i - 1].x) << i;
        const MathVec3 &p = profile[i - 1], &q = profile[i];
        EXPECT_TRUE(std::fabs(p.x - q.x) > 0.1f || std::fabs(p.y - q.y) > 0.1f || std::fabs(p.z - q.z) > 0.1f)
            << "points within 0.1 are merged: " << i;
    }
    for (const MathVec3 &p : profile) {
        float ground = 0;
        // The altitude is the highest ground within a unit of the point.
        TerrainQueryMeshAltitude(m_terrain, {p.x, p.y, 0}, &ground);
        EXPECT_NEAR(p.z, ground, 1.0f) << p.x;
    }

    // Off the terrain: no profile, the two ends at the zero level.
    ArraySetCount(profile, 0);
    EXPECT_EQ(TerrainQueryLine(m_terrain, {-900, 500, 0}, {-100, 800, 0}, &profile), 0u);
    ASSERT_EQ(profile.Count(), 2u);
    EXPECT_EQ(profile[0].z, 0.0f);
    EXPECT_EQ(profile[1].x, -100.0f);
}

// A line that ends (or starts) exactly on the edge between two chunks is
// traced over the chunk it crosses; the next chunk has none of it to trace.
TEST_F(TerrainLines, ALineEndingOnAChunkEdge) {
    Make(2, [](u32, u32) { return -100.0f; });
    Update({3072, -1536, -2000});
    CArray<MathVec3> profile;
    ASSERT_EQ(TerrainQueryLine(m_terrain, {2000, -1000, 0}, {3072, -1000, 0}, &profile), 1u);
    ASSERT_GE(profile.Count(), 2u);
    EXPECT_FLOAT_EQ(profile[0].x, 2000);
    for (const MathVec3 &p : profile)
        EXPECT_NEAR(p.z, -100, 1e-3f) << p.x;
    ArraySetCount(profile, 0);
    ASSERT_EQ(TerrainQueryLine(m_terrain, {3072, -1000, 0}, {4000, -1000, 0}, &profile), 1u);
    ASSERT_GE(profile.Count(), 2u);
    EXPECT_FLOAT_EQ(profile[0].x, 3072);
}

// A chunk of the window without a record adds no points: the profile
// passes straight over it.
TEST_F(TerrainLines, ALineOverChunksWithoutRecords) {
    Make(12, [](u32, u32) { return -100.0f; });
    Update({1536, -1536, -2000});
    ASSERT_EQ(TerrainChunkMgrGet(&m_terrain->chunkMgr, {11, 0}), nullptr);
    CArray<MathVec3> profile;
    ASSERT_EQ(TerrainQueryLine(m_terrain, {1000, -1000, 0}, {3072 * 11.5f, -1000, 0}, &profile), 1u);
    EXPECT_FLOAT_EQ(profile[0].x, 1000);
    EXPECT_LT(profile[profile.Count() - 1].x, 3072 * 11.0f) << "nothing from the chunk that is not loaded";
}

TEST(TerrainCoords, ElementSizes) {
    MathVec2 size;
    TerrainGetElementSize(&size, 0);
    EXPECT_EQ(size.x, 3072.0f);
    TerrainGetElementSize(&size, 1);
    EXPECT_EQ(size.y, 96.0f);
    EXPECT_DEATH(TerrainGetElementSize(&size, 2), "No valid case for switch variable 'element'");
}

TEST_F(TerrainLines, PointsAndRectsOnTheVertexGrid) {
    Make(2, [](u32, u32) { return 0.0f; });
    struct Point {
        float x, y;
        u32 on, column, row;
    } points[] = {
        {-48.5f, -10, 0, 0, 0}, {-48.0f, -10, 1, 0, 0}, {96 * 5 + 40.0f, -96 * 3, 1, 5, 3},
        {96 * 5 + 50.0f, -96 * 3, 1, 6, 3}, {6144 + 47.0f, -6144 - 47.0f, 1, 64, 64}, {6144 + 48.0f, -10, 0, 0, 0},
    };
    for (const Point &p : points) {
        TerrainCoord coord = {99, 99};
        EXPECT_EQ(TerrainGetCoord(m_terrain, {p.x, p.y}, &coord), p.on) << p.x;
        if (p.on) {
            EXPECT_EQ(coord.x, p.column) << p.x;
            EXPECT_EQ(coord.y, p.row) << p.x;
        }
    }
    struct RectCase {
        const char *what;
        MathRect world;
        u32 alignment;
        u32 result;
        TerrainRect rect;
        TerrainDims size;
    } rects[] = {
        {"a point at a vertex", {96 * 3, -96 * 7, 96 * 3, -96 * 7}, 1, 1, {3, 7, 4, 8}, {1, 1}},
        {"four steps wide", {96 * 5, -96 * 3, 96 * 9, -96 * 1}, 1, 1, {5, 1, 10, 4}, {5, 3}},
        {"the same aligned to 4", {96 * 5, -96 * 3, 96 * 9, -96 * 1}, 4, 1, {4, 0, 12, 4}, {5, 3}},
        {"aligned at the far edge", {96 * 61, -96 * 3, 96 * 63, -96 * 1}, 4, 1, {60, 0, 64, 4}, {3, 3}},
        {"over the left edge", {-96 * 3, -96 * 3, 96 * 1, -96 * 1}, 1, 1, {0, 1, 2, 4}, {5, 3}},
        {"off the terrain", {-960, 500, -480, 900}, 1, 0, {0, 0, 0, 0}, {5, 5}},
    };
    for (const RectCase &c : rects) {
        TerrainRect rect = {9, 9, 9, 9};
        TerrainDims size = {};
        EXPECT_EQ(TerrainGetVertexRect(m_terrain, c.world, c.alignment, &rect, nullptr, &size), c.result) << c.what;
        if (c.result) {
            EXPECT_EQ(rect.x0, c.rect.x0) << c.what;
            EXPECT_EQ(rect.y0, c.rect.y0) << c.what;
            EXPECT_EQ(rect.x1, c.rect.x1) << c.what;
            EXPECT_EQ(rect.y1, c.rect.y1) << c.what;
        }
        EXPECT_EQ(size.x, c.size.x) << c.what;
        EXPECT_EQ(size.y, c.size.y) << c.what;
    }
    MathRect all;
    TerrainGetFullVertexRect(&all, m_terrain);
    EXPECT_EQ(all.x1, 65.0f);
}

} // namespace trnline_test
