// The chunk tables (boxes, triangles, the canonical vertex order, the leaf
// walk's child order) and the box maps with their leaf chains.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/map/terrain/trnboxmap.h"
#include "engine/map/terrain/trntables.h"

using namespace ITerrain;

namespace {

// Boxes form a quadtree numbered level by level: box b has the children 4b + 1 to 4b + 4, so boxes
// 1 to 4 have size 16, 85 to 340 size 2 and 341 to 1364 size 1.
TEST(TerrainTables, Boxes) {
    struct Case {
        u32 box;
        u32 size, x, y;
        // A sum of 1 where the box touches x 0, 2 where it reaches x 32, 4 at y 0 and 8 at y 32:
        // box 2 at (16, 0) has 2 + 4 = 6, and box 8, which touches no edge, has 0.
        u32 borderMask;
        // Grows by 4 for each cell covered by the boxes before it on the same level: box 340 is
        // the last of its level and covers 2 x 2 cells, so it starts at 4096 - 16 = 4080.
        u32 triangleOffset;
        u32 roots[2];
    };
    const Case cases[] = {
        {0, 32, 0, 0, 15, 0, {0, 1}},     {1, 16, 0, 0, 5, 0, {7, 8}},       {2, 16, 16, 0, 6, 1024, {9, 10}},
        {3, 16, 0, 16, 9, 2048, {6, 13}}, {4, 16, 16, 16, 10, 3072, {12, 11}}, {5, 8, 0, 0, 5, 0, {}},
        {6, 8, 8, 0, 4, 256, {}},         {7, 8, 0, 8, 1, 512, {}},          {8, 8, 8, 8, 0, 768, {}},
        {85, 2, 0, 0, 5, 0, {}},          {340, 2, 30, 30, 10, 4080, {}},    {1364, 1, 31, 31, 10, 4092, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        const TerrainBoxInfo &box = TerrainBoxGet(c.box);
        EXPECT_EQ(box.size, c.size);
        EXPECT_EQ(box.x, c.x);
        EXPECT_EQ(box.y, c.y);
        EXPECT_EQ(box.borderMask, c.borderMask);
        EXPECT_EQ(box.triangleOffset, c.triangleOffset);
        // A case written with {} leaves both roots 0 and skips this check; box 0 still gets it,
        // since its second root is 1.
        if (c.roots[0] || c.roots[1]) {
            EXPECT_EQ(box.rootTriangle[0], c.roots[0]);
            EXPECT_EQ(box.rootTriangle[1], c.roots[1]);
        }
    }
    // Across the chunk's edge a neighbour is the box of the neighbouring
    // chunk: box 1's left is box 2 there, its right box 2 here.
    EXPECT_EQ(TerrainBoxGet(1).neighbour[TERRAIN_DIR_LEFT], 2u);
    EXPECT_EQ(TerrainBoxGet(1).neighbour[TERRAIN_DIR_RIGHT], 2u);
    EXPECT_EQ(TerrainBoxGet(1).neighbour[TERRAIN_DIR_UP], 3u);
    EXPECT_EQ(TerrainBoxGet(21).neighbour[TERRAIN_DIR_RIGHT], 22u);
}

TEST(TerrainTables, TrianglesAndTheCanonicalVertexOrder) {
    const std::vector<std::vector<u32>> vertices = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2},
                                                    {4, 2, 3}, {4, 3, 0}, {5, 4, 0}, {5, 1, 4}};
    // Triangle t splits into 2t + 2 and 2t + 3, which both start with the midpoint of the parent's
    // base: triangle 0 is {1, 2, 0}, its base runs from 2 to 0, so triangles 2 and 3 start with
    // vertex 4 at (16, 16).
    for (u32 t = 0; t < vertices.size(); ++t) {
        const TerrainTriangleInfo &info = TerrainTriangleGet(t);
        EXPECT_EQ(std::vector<u32>(info.vertex, info.vertex + 3), vertices[t]) << t;
    }
    EXPECT_EQ(TerrainTriangleGet(0).base, 1u);
    EXPECT_EQ(TerrainTriangleGet(1).base, 0u);
    EXPECT_EQ(TerrainTriangleGet(2).base, 4u) << "across the chunk's edge";
    EXPECT_EQ(TerrainTriangleGet(3).base, 5u);
    EXPECT_EQ(TerrainTriangleGet(0).size, 32u);
    EXPECT_EQ(TerrainTriangleGet(6).size, 16u);
    u32 edges = 0;
    for (u32 t = 0; t < TERRAIN_TRIANGLES; ++t) {
        const TerrainTriangleInfo &info = TerrainTriangleGet(t);
        edges += info.edge;
        if (t >= 2046) {
            EXPECT_EQ(info.size, 1u) << t;
        }
        EXPECT_EQ(TerrainTriangleGet(info.base).base, t) << "base neighbours pair up";
        // Every triangle winds the same way.
        const TerrainCoord a = TerrainVertexGet(info.vertex[0]), b = TerrainVertexGet(info.vertex[1]),
                           c = TerrainVertexGet(info.vertex[2]);
        const i32 cross = ((i32)b.x - (i32)a.x) * ((i32)c.y - (i32)a.y) - ((i32)b.y - (i32)a.y) * ((i32)c.x - (i32)a.x);
        EXPECT_GT(cross, 0) << t;
    }
    // The total matches the triangles with a side on the chunk's border, counted level by level: 2
    // + 4 + 8 + 8 + 16 + 16 + 32 + 32 + 64 + 64 + 128 = 374.
    EXPECT_EQ(edges, 374u);
    // Corners come first, then the base midpoints in triangle order, with a shared midpoint
    // numbered once: triangles 0 and 1 both give vertex 4, and triangles 2 to 5 give 5 to 8.
    const u32 order[][3] = {{0, 0, 32}, {1, 0, 0}, {2, 32, 0}, {3, 32, 32}, {4, 16, 16}, {5, 0, 16},
                            {6, 16, 0}, {7, 32, 16}, {8, 16, 32}, {9, 8, 24}, {10, 8, 8}, {11, 24, 8}, {12, 24, 24}};
    for (const auto &o : order) {
        EXPECT_EQ(TerrainVertexGet(o[0]).x, o[1]) << o[0];
        EXPECT_EQ(TerrainVertexGet(o[0]).y, o[2]) << o[0];
        EXPECT_EQ(TerrainVertexIndex(o[1], o[2]), o[0]);
    }
}

// Fully split, the leaf walk is a closed path of edge-adjacent cells: from
// (0, 15) through every cell once to (0, 16).
TEST(TerrainTables, TheLeafWalkIsAMooreCurve) {
    const u32 firstOrders[][5] = {{0, 1, 2, 4, 3},     {1, 7, 5, 6, 8},     {2, 11, 9, 10, 12},
                                  {3, 14, 16, 15, 13}, {4, 18, 20, 19, 17}, {5, 23, 21, 22, 24},
                                  {6, 27, 25, 26, 28}, {7, 31, 32, 30, 29}, {8, 34, 33, 35, 36}};
    for (const auto &o : firstOrders)
        EXPECT_EQ(std::vector<u32>(TerrainBoxChildOrder(o[0]), TerrainBoxChildOrder(o[0]) + 4),
                  std::vector<u32>(o + 1, o + 5))
            << o[0];
    ChainBuffer buffer;
    TerrainChainBufferInit(&buffer);
    BoxMap map;
    BoxMapInit(&map, &buffer);
    BoxMapFill(&map);
    BoxMapCollectLeaves(&map);
    ASSERT_EQ(map.chain.count, 1024u);
    std::set<u32> cells;
    TerrainCoord previous = {};
    for (u32 i = 0; i < 1024; ++i) {
        const TerrainBoxInfo &box = TerrainBoxGet(BoxMapGetLeaf(&map, i));
        ASSERT_EQ(box.size, 1u);
        // The key y * 32 + x differs for each cell and runs from 0 to 1023, so 1024 distinct keys
        // from 1024 leaves show that no cell is visited twice.
        cells.insert(box.y * 32 + box.x);
        if (i) {
            const u32 step = (u32)abs((i32)box.x - (i32)previous.x) + (u32)abs((i32)box.y - (i32)previous.y);
            EXPECT_EQ(step, 1u) << i;
        }
        previous = {box.x, box.y};
    }
    EXPECT_EQ(cells.size(), 1024u);
    EXPECT_EQ(TerrainBoxGet(BoxMapGetLeaf(&map, 0)).y, 15u);
    EXPECT_EQ(TerrainBoxGet(BoxMapGetLeaf(&map, 0)).x, 0u);
    EXPECT_EQ(previous.x, 0u);
    EXPECT_EQ(previous.y, 16u);
    // Four leaves inline, 1020 in 64 nodes: 63 full, the last holding 12.
    EXPECT_EQ(buffer.m_chunkBuffer.Count(), 65u);
    BoxMapFree(&map);
    EXPECT_NE(buffer.freeHead, 0u) << "the nodes go back to the free list";
}

TEST(TerrainBoxMap, SplitsSignaturesAndAncestors) {
    ChainBuffer buffer;
    TerrainChainBufferInit(&buffer);
    BoxMap map;
    BoxMapInit(&map, &buffer);
    EXPECT_EQ(map.leafCount, 1u);
    EXPECT_EQ(BoxMapFindExisting(&map, 100), 0u);
    BoxMapSplit(&map, 0);
    // A split replaces one leaf by four, so the count goes up by 3 each time: 1, 4, 7.
    EXPECT_EQ(map.leafCount, 4u);
    EXPECT_EQ(map.signature, 4u);
    BoxMapSplit(&map, 1);
    EXPECT_EQ(map.leafCount, 7u);
    EXPECT_EQ(map.signature, 4u + 0x10006u);
    EXPECT_EQ(BoxMapFindExisting(&map, 5), 5u);
    // The parent of box b is (b - 1) / 4: 21 leads to 5, which exists since box 1 was split, and 9
    // leads to 2.
    EXPECT_EQ(BoxMapFindExisting(&map, 21), 5u) << "the nearest existing ancestor";
    EXPECT_EQ(BoxMapFindExisting(&map, 9), 2u);
    BoxMapCollectLeaves(&map);
    std::vector<u32> leaves;
    for (u32 i = 0; i < map.chain.count; ++i)
        leaves.push_back(BoxMapGetLeaf(&map, i));
    // Box 0 is walked as 1, 2, 4, 3 and box 1 as 7, 5, 6, 8, so those four stand where 1 would
    // have been.
    EXPECT_EQ(leaves, (std::vector<u32>{7, 5, 6, 8, 2, 4, 3})) << "in the walk's order";
    EXPECT_DEATH(BoxMapSplit(&map, 21), "m_boxMap\\[offset\\] & mask") << "only a box that exists";
    EXPECT_DEATH(BoxMapSplit(&map, 341), "") << "only boxes of size 2 and up";

    // Copy and take-over move the chain; the other map keeps none.
    BoxMap other;
    BoxMapInit(&other, &buffer);
    BoxMapCopy(&other, &map);
    EXPECT_EQ(other.leafCount, 7u);
    EXPECT_EQ(other.chain.count, 7u);
    EXPECT_EQ(map.chain.count, 0u);
    // Index 6 lies beyond the four inline leaves, so this reads from a node in the shared buffer
    // that now belongs to the other map.
    EXPECT_EQ(BoxMapGetLeaf(&other, 6), 3u);
    BoxMapTakeChain(&map, &other);
    EXPECT_EQ(map.chain.count, 7u);
    BoxMapFree(&other);
    BoxMapFree(&map);
}

TEST(TerrainBoxMap, ChainNodesAreReusedFromTheFreeList) {
    ChainBuffer buffer;
    TerrainChainBufferInit(&buffer);
    const u16 first = TerrainChainAlloc(&buffer, 40); // three nodes
    // 40 leaves at 16 to a node need three nodes; the count is 4 because entry 0 is set aside,
    // which lets index 0 mean no node.
    EXPECT_EQ(buffer.m_chunkBuffer.Count(), 4u);
    EXPECT_EQ(first, 3u) << "the last allocated is the head";
    EXPECT_EQ(buffer.m_chunkBuffer[3].next, 2u);
    TerrainChainFree(&buffer, first);
    const u16 again = TerrainChainAlloc(&buffer, 16);
    EXPECT_EQ(buffer.m_chunkBuffer.Count(), 4u) << "taken from the free list";
    EXPECT_NE(again, 0u);
}

} // namespace
