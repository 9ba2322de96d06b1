// Chunk geometry and level of detail: vertex normals and the canonical
// vertex order of the shared buffer, the error and peak fields of written
// ground, a chunk's level against the camera, the box map the corner metric
// and the error field choose, and modeling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnlod.h"
#include "tests/engine/map/terrain_fixture.h"

using namespace ITerrain;

namespace trnlod_test {

// A 2 x 2 chunk terrain from (0, 0) to (6144, -6144) with the heights of
// height(vertex column, vertex row), and chunk (0, 0)'s record.
class ChunkGeometry : public testing::Test {
protected:
    // The pointer is null when a test never got as far as loading a terrain, hence the check.
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
    }
    // Writes the height function to a map, loads it and hands back the record of chunk (0, 0). It
    // overwrites m_terrain without freeing what it held, so a test that calls it again must
    // destroy the earlier terrain first, as ErrorAndPeakFields does in its loop.
    Chunk *Make(const std::function<float(u32, u32)> &height) {
        m_terrain = terrain_test::Load(terrain_test::Written(2, 2, height), {0, -6144, 6144, 0});
        m_heights = MapwTerrainHeights(terrain_test::Written(2, 2, height));
        return TerrainChunkAcquire(&m_terrain->chunkMgr, {0, 0});
    }
    // Reads the height back from the loaded map, not from the test's function, so expectations
    // already include whatever writing and loading did to the value.
    float H(u32 x, u32 y) const { return TerrainMapGetHeight(&m_terrain->mapMgr, x, y); }
    // Vertex (i, j) of the shared buffer: position, normal, texture coordinate.
    const float *Shared(u32 i, u32 j) const {
        // A shared vertex takes 32 bytes, eight floats: three of position, three of normal, two of
        // texture coordinate. The slot comes from TerrainVertexIndex, because the buffer is not
        // laid out row by row.
        return (const float *)(m_terrain->update.sharedVertices + 32 * TerrainVertexIndex(i, j));
    }

    TerrainData *m_terrain = nullptr;
    std::vector<float> m_heights;
};

TEST_F(ChunkGeometry, NormalsPositionsAndTheCanonicalOrder) {
    // A slope plus a term that jumps between neighbours, so a normal built from the wrong vertices
    // gives a different number. Around (5, 7) the function gives 155 at (6, 7) and 105 at (4, 7),
    // so nx is about 50 / 96.
    Make([](u32 x, u32 y) { return 40.0f * (float)x - 25.0f * (float)y + (float)((x * 7 + y * 3) % 5) * 30.0f; });
    TerrainBuildNormalGeometry(&m_terrain->update, m_terrain, {0, 0});
    struct Case {
        const char *what;
        u32 i, j;
        float nx, ny;
    };
    // The normal of z = h(x, y) is along (dh/dx, dh/dy, -1). Two steps span 192 units, so doubling
    // that vector gives differences over 96 and a z of -2, left unnormalised. Rows run towards
    // negative y, so ny is the upper height minus the lower one. At a map edge the divisor stays
    // 96 although the difference covers just one step, which halves the slope.
    const Case cases[] = {
        {"inside", 5, 7, (H(6, 7) - H(4, 7)) / 96, (H(5, 6) - H(5, 8)) / 96},
        {"the left edge: its own height for the missing neighbour", 0, 9, (H(1, 9) - H(0, 9)) / 96,
         (H(0, 8) - H(0, 10)) / 96},
        {"the top edge", 12, 0, (H(13, 0) - H(11, 0)) / 96, (H(12, 0) - H(12, 1)) / 96},
        {"the chunk's far corner reads its neighbours", 32, 32, (H(33, 32) - H(31, 32)) / 96,
         (H(32, 31) - H(32, 33)) / 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float *v = Shared(c.i, c.j);
        EXPECT_EQ(v[0], 96.0f * (float)c.i);
        EXPECT_EQ(v[1], -96.0f * (float)c.j);
        EXPECT_EQ(v[2], H(c.i, c.j));
        // Normals come from a division and get a few units of rounding tolerance; positions and
        // texture coordinates must match exactly.
        EXPECT_FLOAT_EQ(v[3], c.nx);
        EXPECT_FLOAT_EQ(v[4], c.ny);
        EXPECT_EQ(v[5], -2.0f);
        EXPECT_EQ(v[6], TerrainTexCoordGet(c.i));
        EXPECT_EQ(v[7], TerrainTexCoordGet(c.j));
    }
    // The coordinate is inset by 1/2048 at both ends, so the chunk's outer vertices stop short of
    // 0 and 1.
    EXPECT_EQ(TerrainTexCoordGet(0), 1.0f / 2048);
    EXPECT_EQ(TerrainTexCoordGet(32), 2047.0f / 2048);
    // Slot 4 is the centre, slot 1 the top-left corner.
    EXPECT_EQ(((const float *)(m_terrain->update.sharedVertices + 32 * 4))[0], 96.0f * 16);
    EXPECT_EQ(((const float *)(m_terrain->update.sharedVertices + 32 * 1))[1], 0.0f);

    // The same chunk again leaves the buffer alone.
    memset(m_terrain->update.sharedVertices, 0xAB, 32);
    // The marker covers slot 0. A refill would write that vertex's x there, a small multiple of 96
    // whose lowest float byte is 0, so a surviving 0xAB proves the buffer was not rewritten.
    TerrainBuildNormalGeometry(&m_terrain->update, m_terrain, {0, 0});
    EXPECT_EQ(m_terrain->update.sharedVertices[0], 0xAB);
    TerrainBuildNormalGeometry(&m_terrain->update, m_terrain, {1, 0});
    EXPECT_NE(m_terrain->update.sharedVertices[0], 0xAB) << "another chunk refills it";

    // Full detail: four vertices a quad with the corners' heights and
    // normals, and the chunk-wide coordinate.
    TerrainBuildFullGeometry(&m_terrain->update, m_terrain, {0, 0});
    // Quads are numbered row by row: row 3, column 5 is quad 101, whose vertices are 404 to 407. A
    // full-detail vertex takes 56 bytes, fourteen floats.
    const u32 quad = 32 * 3 + 5;
    for (u32 corner = 0; corner < 4; ++corner) {
        const float *v = (const float *)(m_terrain->update.fullVertices + 56 * (4 * quad + corner));
        // Bit 0 of the corner steps right and bit 1 steps down, so corner 3 is vertex (6, 4).
        const u32 i = 5 + (corner & 1), j = 3 + (corner >> 1);
        EXPECT_EQ(v[0], 96.0f * (float)i);
        EXPECT_EQ(v[1], -96.0f * (float)j);
        EXPECT_EQ(v[2], H(i, j));
        MathVec3 n;
        TerrainComputeNormal(m_terrain, {i, j}, &n);
        EXPECT_EQ(v[3], n.x);
        EXPECT_EQ(v[5], -2.0f);
        // Unlike the shared buffer's coordinate this one has no inset: it runs from exactly 0 to
        // exactly 1 across the chunk.
        EXPECT_EQ(v[12], (float)i / 32);
        EXPECT_EQ(v[13], (float)j / 32);
    }
}

TEST_F(ChunkGeometry, ErrorAndPeakFields) {
    struct Case {
        const char *what;
        std::function<float(u32, u32)> height;
        bool plane, flat;
    };
    // In the last case the function gives 500 along x = y and 180 at the corners (32, 0) and (0,
    // 32). The root triangles meet on the line between those two corners, so at the centre (16,
    // 16) they lie at 180 while the ground is at 500.
    const Case cases[] = {
        {"flat", [](u32, u32) { return -100.0f; }, true, true},
        {"one tilted plane", [](u32 x, u32 y) { return 8.0f * (float)x + 4.0f * (float)y; }, true, false},
        {"a ridge along the top-left to bottom-right diagonal",
         [](u32 x, u32 y) { return -10.0f * std::fabs((float)x - (float)y) + 500.0f; }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Make replaces the pointer, so the previous case's terrain has to go first; TearDown
        // frees the last one.
        if (m_terrain)
            TerrainDestroy(m_terrain);
        Chunk *chunk = Make(c.height);
        TerrainComputeErrorField(m_terrain, {0, 0});
        TerrainComputePeakField(m_terrain, {0, 0});
        // The errors are unsigned, so a sum of zero means that no node has any error.
        u32 errorSum = 0;
        for (u32 node = 0; node < TERRAIN_SPLIT_BOXES; ++node)
            errorSum += chunk->m_errorField[node];
        if (c.plane)
            EXPECT_EQ(errorSum, 0u) << "a plane stands off no triangle";
        else
            EXPECT_GT(chunk->m_errorField[0], 0u) << "the ridge crosses the root's diagonal";
        // Every node's peak is its highest vertex, the first in scan order
        // on ties; the range is the chunk's.
        float largest = -1e9f, smallest = 1e9f;
        // Finds the peak by brute force as a reference. A smaller z is higher ground, so the
        // search is for the minimum. The bounds are inclusive because a box of size n has n + 1
        // vertices a side and shares its border with its neighbours.
        for (u32 node = 0; node < TERRAIN_SPLIT_BOXES; ++node) {
            const TerrainBoxInfo &box = TerrainBoxGet(node);
            u32 best = 0;
            float bestHeight = 1e9f;
            for (u32 j = 0; j <= box.size; ++j)
                for (u32 i = 0; i <= box.size; ++i)
                    if (H(box.x + i, box.y + j) < bestHeight) {
                        bestHeight = H(box.x + i, box.y + j);
                        best = TerrainVertexIndex(box.x + i, box.y + j);
                    }
            // Heights are compared rather than vertex indices, so a tie between equally high
            // vertices does not matter here.
            EXPECT_EQ(H(TerrainVertexGet(TerrainChunkPeak(chunk, node)).x, TerrainVertexGet(TerrainChunkPeak(chunk, node)).y),
                      bestHeight)
                << node;
            // On flat ground all vertices tie, which makes this the case that pins down the tie
            // rule: the strict comparison above keeps the first vertex, scanning row by row.
            if (c.flat) {
                EXPECT_EQ(TerrainChunkPeak(chunk, node), best) << "flat: the first vertex of node " << node;
            }
        }
        for (u32 j = 0; j <= 32; ++j)
            for (u32 i = 0; i <= 32; ++i) {
                largest = std::fmax(largest, H(i, j));
                smallest = std::fmin(smallest, H(i, j));
            }
        // Entry 0 holds the largest z, the lowest ground, and entry 1 the smallest z, the highest
        // ground.
        EXPECT_EQ(chunk->heightRange[0], largest);
        EXPECT_EQ(chunk->heightRange[1], smallest);
    }
}

// --- Level of detail ---------------------------------------------------------------------

class ChunkLevels : public testing::Test {
protected:
    // Sets up a chunk record by hand, with no map behind it: marked as built, given its place in
    // the world and an error field of zeros. Tests then write just the errors they need.
    void SetUp() override {
        TerrainChunkMgrInit(&m_mgr, {64, 64});
        m_terrain.texMgr.m_texQuality = 2;
        m_chunk = TerrainChunkAcquire(&m_mgr, {0, 0});
        m_chunk->FlagSet(CHUNK_FLAG_BUILT);
        TerrainChunkSetOrigin(m_chunk, {0, 0}, 0, 0); // x 0 .. 3072, y -3072 .. 0
        memset(m_chunk->m_errorField, 0, TERRAIN_SPLIT_BOXES);
    }
    // The level of detail factor is global, not part of a terrain, so it is put back to 1.0 for
    // the tests that follow.
    void TearDown() override {
        TerrainChunkMgrDestroy(&m_mgr);
        TerrainSetLodFactor(nullptr, 1.0f);
    }

    ChunkMgr m_mgr;
    TerrainData m_terrain = {};
    Chunk *m_chunk = nullptr;
};

TEST_F(ChunkLevels, LevelsFromTheDistanceAndTheTextureQuality) {
    TerrainSetLodFactor(nullptr, 0.05f);
    // The scale is the fast reciprocal of the factor, which is an approximation. The expected
    // value goes through the same routine so that the two can be compared exactly.
    float tenth = 0.1f;
    MathFastRecip(&tenth);
    EXPECT_EQ(TerrainGetLodScale(), tenth) << "a factor below 0.1 counts as 0.1";
    TerrainSetLodFactor(nullptr, 1.0f);
    // Distances to the chunk, for the scale as it stands (about 1).
    const float scale = TerrainGetLodScale();
    // Turns a scaled distance into a camera x. The chunk's left edge is at x = 0, so dividing by
    // the scale cancels the factor that the level test applies.
    auto left = [&](float distance) { return -distance / scale; };
    struct Case {
        const char *what;
        u32 quality;
        MathVec3 camera;
        i32 level;
        u32 flags; // NEAREST, FULL, WANTS_FULL
        u32 change;
    };
    const u32 NFW = CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL | CHUNK_FLAG_WANTS_FULL;
    // The rows run in order on the same chunk, and each expected change is relative to the row
    // before, so rows can't be reordered or removed freely. REBUILD goes with entering or leaving
    // full detail, CHANGED with a level that moves without it. The first row shows that height
    // does not count: 90000 up, but inside the square, is still level 0.
    const Case cases[] = {
        {"inside the square, high above it", 2, {1500, -1500, -90000}, 0, NFW, TERRAIN_LEVEL_REBUILD},
        {"inside again: no change, and the wish for full detail waits for the install", 2, {10, -3000, 0}, 0, NFW,
         TERRAIN_LEVEL_SAME},
        {"3071 to the left: still level 0", 2, {left(3071), -1500, 0}, 0, NFW, TERRAIN_LEVEL_SAME},
        {"3072 + 3071.6929 + 1 to the left: level 2, out of full detail", 2, {left(3072 + 3071.6929f + 1), -1500, 0},
         2, 0, TERRAIN_LEVEL_REBUILD},
        {"far below it: level 3 at most", 2, {1500, -60000, 0}, 3, 0, TERRAIN_LEVEL_CHANGED},
        {"quality 1: level 0 is nearest only", 1, {1500, -1500, 0}, 0, CHUNK_FLAG_NEAREST, TERRAIN_LEVEL_CHANGED},
        {"quality 1 reaches half as far", 1, {left(3071), -1500, 0}, 1, 0, TERRAIN_LEVEL_CHANGED},
        {"quality 0, 1600 above", 0, {1500, 1600 / scale, 0}, 1, 0, TERRAIN_LEVEL_SAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_terrain.texMgr.m_texQuality = c.quality;
        u32 change = 99;
        TerrainChunkEvaluateLevel(m_chunk, &m_terrain, c.camera, &change);
        EXPECT_EQ(m_chunk->level, c.level);
        // Masked, because the record carries other flags too, such as the built flag from SetUp.
        EXPECT_EQ(m_chunk->flags & NFW, c.flags);
        EXPECT_EQ(change, c.change);
    }
}

// The box map of a chunk for an error field: box `box` with the error
// bytes `errors` (box, value pairs), the camera near (metric below 1.5 at
// every corner) or far.
TEST_F(ChunkLevels, BoxMapsFromTheMetricAndTheErrorField) {
    // Both cameras are over the chunk's centre. At corner (0, 0, 0) the near one is about 2175
    // away, for a metric near 0.44; for the far one the squared term dominates and the metric is
    // in the hundreds of millions.
    const MathVec3 near = {1536, -1536, -100}, far = {1536, -1536, -2000000};
    EXPECT_LT(TerrainChunkLodMetric({0, 0, 0}, near), 1.5f);
    // s = 25e6, d = 5000: (s^2 1e-13 + d) / 5000.
    EXPECT_NEAR(TerrainChunkLodMetric({0, 0, 0}, {3000, 4000, 0}), (62.5f + 5000) / 5000, 0.02f);
    struct Case {
        const char *what;
        MathVec3 camera;
        std::vector<std::pair<u32, u8>> errors;
        u32 leaves;
        std::vector<u32> split, whole; // boxes with and without children
    };
    // The children of box b are 4b + 1 to 4b + 4, so 85, of size 2, lies under 21, 5, 1 and 0.
    // Each split turns one leaf into four, a gain of three: splitting all five boxes gives 16
    // leaves, and stopping above 85 gives 13. Coarsening works upwards from the small boxes, so
    // where it stops, all the ancestors stay split.
    const Case cases[] = {
        {"flat and near: the metric alone splits nothing", near, {}, 1, {}, {0}},
        {"flat and far", far, {}, 1, {}, {0}},
        {"a size-2 box of error 7 is split to size 1", near, {{85, 7}}, 1 + 3 * 5, {0, 1, 5, 21, 85}, {2, 86}},
        {"error 6 leaves it whole; its parent, 6 lower, stops the coarsening above it", near, {{85, 6}}, 1 + 3 * 4,
         {0, 1, 5, 21}, {85}},
        {"a root of error 41 is split whatever the metric", far, {{0, 41}}, 4, {0}, {1}},
        {"40 is not", far, {{0, 40}}, 1, {}, {0}},
        {"a parent below its child by 1 stops the coarsening", near,
         {{85, 6}, {21, 5}, {5, 6}, {1, 6}, {0, 6}}, 1 + 3 * 4, {0, 1, 5, 21}, {85}},
        {"the same chain without the dip", near, {{85, 6}, {21, 6}, {5, 6}, {1, 6}, {0, 6}}, 1, {}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memset(m_chunk->m_errorField, 0, TERRAIN_SPLIT_BOXES);
        for (const auto &e : c.errors)
            m_chunk->m_errorField[e.first] = e.second;
        // Map 1 is the one the result is compared with. Reset to a single leaf, it makes `changed`
        // and the edge mask depend on the row alone and not on the map left by the row before.
        BoxMapReset(&m_chunk->boxMaps[1]);
        u32 edgeMask = 0, changed = 0;
        TerrainChunkComputeBoxMap(m_chunk, c.camera, &edgeMask, &changed);
        const BoxMap &map = m_chunk->boxMaps[0];
        EXPECT_EQ(map.leafCount, c.leaves);
        // A box counts as split when its first child exists.
        for (u32 box : c.split)
            EXPECT_TRUE(BoxMapExists(&map, 4 * box + 1)) << box;
        for (u32 box : c.whole)
            EXPECT_FALSE(BoxMapExists(&map, 4 * box + 1)) << box;
        EXPECT_EQ(changed, c.leaves != 1 ? 1u : 0u);
        EXPECT_EQ(edgeMask != 0, c.leaves != 1) << "new splits reach the chunk's edges";
    }
}

TEST_F(ChunkLevels, PredecimationAndModeling) {
    CArray<TerrainCoord> decimate;
    // Makes the chunk pass for one that already has triangles to draw, so that predecimation has a
    // drawn map to keep for queries.
    m_chunk->FlagClear(CHUNK_FLAG_UNTRIANGULATED);
    m_chunk->m_errorField[85] = 7;
    const MathVec3 near = {1536, -1536, -100};
    TerrainChunkPredecimate(m_chunk, near, &decimate);
    EXPECT_EQ(decimate.Count(), 1u) << "the map changed";
    EXPECT_EQ(m_chunk->currentBoxMap, &m_chunk->boxMaps[1]) << "queries keep the drawn triangles";
    // Stands in for the triangulation between the two calls: the request is cleared, the leaves
    // are collected and the new map becomes the current one.
    m_chunk->FlagClear(CHUNK_FLAG_AWAITING_TRIANGULATION);
    BoxMapCollectLeaves(&m_chunk->boxMaps[0]);
    m_chunk->currentBoxMap = &m_chunk->boxMaps[0];
    ArraySetCount(decimate, 0);
    TerrainChunkPredecimate(m_chunk, near, &decimate);
    EXPECT_EQ(decimate.Count(), 0u) << "the same camera: nothing changed";
    // Error 7 on box 85 splits it and its four ancestors, which leaves 1 + 3 * 5 = 16 leaves.
    EXPECT_EQ(m_chunk->boxMaps[0].chain.count, 16u) << "the map took its leaves back";

    // Modeling: two root triangles a leaf, indexed into the shared buffer.
    memset(m_chunk->boxMaps[0].triMap, 0, TERRAIN_TRIANGLE_BITMAP_BYTES);
    // A leaf's triangle bits start at its triangleOffset, and the first two are its root
    // triangles. Offset 10, for example, sets bits 2 and 3 of byte 1. The pair has to fall within
    // one byte, so the offset modulo 8 may be 6 at most.
    for (u32 i = 0; i < 16; ++i) {
        const TerrainBoxInfo &box = TerrainBoxGet(BoxMapGetLeaf(&m_chunk->boxMaps[0], i));
        m_chunk->boxMaps[0].triMap[box.triangleOffset / 8] |= (u8)(3u << (box.triangleOffset % 8));
    }
    m_chunk->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
    TerrainChunkBuildIndexList(m_chunk);
    // Sixteen leaves of two triangles with three indices each make 96.
    EXPECT_EQ(m_chunk->indexCount, 16u * 6);
    ASSERT_NE(m_chunk->pendingIndices, nullptr);
    // The first leaf's root 0 is its (top-left, top-right, bottom-left).
    const TerrainBoxInfo &first = TerrainBoxGet(BoxMapGetLeaf(&m_chunk->boxMaps[0], 0));
    EXPECT_EQ(m_chunk->pendingIndices[0], TerrainVertexIndex(first.x, first.y));
    EXPECT_EQ(m_chunk->pendingIndices[1], TerrainVertexIndex(first.x + first.size, first.y));
    EXPECT_EQ(m_chunk->pendingIndices[2], TerrainVertexIndex(first.x, first.y + first.size));
    u32 highest = 0;
    for (u32 i = 0; i < m_chunk->indexCount; ++i)
        highest = std::max<u32>(highest, m_chunk->pendingIndices[i]);
    // The count is one past the highest slot in use, not the number of distinct vertices, since a
    // draw has to cover the buffer from slot 0 up to that vertex.
    EXPECT_EQ(m_chunk->vertexCount, highest + 1) << "the leading vertices the list uses";

    m_chunk->FlagSet(CHUNK_FLAG_FULL | CHUNK_FLAG_AWAITING_MODELING);
    TerrainChunkBuildIndexList(m_chunk);
    // Four for each of the 32 x 32 quads, the same as the number of vertices in the full-detail
    // buffer.
    EXPECT_EQ(m_chunk->indexCount, 4096u);
    EXPECT_EQ(m_chunk->pendingIndices, nullptr) << "a full chunk draws its own indices";
}

} // namespace trnlod_test
