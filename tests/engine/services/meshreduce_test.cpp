// Mesh adjacency: exact and welded neighbours across edges, weld groups of
// vertices that share a position, and doubled surfaces.
#include "engine/services/meshreduce.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Vertices of 20 bytes: a position and one extra word (an attribute).
std::vector<float> Vertices(const std::vector<std::array<float, 3>> &positions) {
    std::vector<float> out;
    for (const auto &p : positions)
        out.insert(out.end(), {p[0], p[1], p[2], 7, 7});
    return out;
}

TEST(MeshAdjacency, ExactWeldedAndDoubled) {
    // Two triangles sharing the edge 1-2 in opposite directions.
    const std::vector<float> quad = Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    const std::vector<u16> shared = {0, 1, 2, 2, 1, 3};
    MeshReduceAdjacency a;
    EXPECT_EQ(MeshReduceBuildAdjacency(20, 4, quad.data(), 6, shared.data(), 0.1f, &a), 0u);
    EXPECT_EQ(std::vector<i32>(a.exact.begin(), a.exact.end()), (std::vector<i32>{-1, 1, -1, 0, -1, -1}));
    EXPECT_EQ(std::vector<i32>(a.welded.begin(), a.welded.end()), (std::vector<i32>{-1, 1, -1, 0, -1, -1}));
    EXPECT_EQ(a.weldGroups.m_count, 0u) << "no two vertices share a position";

    // The second triangle on its own copies of the shared vertices (a seam):
    // no exact neighbour, but welded ones; one group of two per position,
    // newest member first.
    const std::vector<float> split =
        Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.05f, 1, 0}, {1, 0, 0.05f}});
    const std::vector<u16> seam = {0, 1, 2, 4, 5, 3};
    EXPECT_EQ(MeshReduceBuildAdjacency(20, 6, split.data(), 6, seam.data(), 0.1f, &a), 0u);
    EXPECT_EQ(std::vector<i32>(a.exact.begin(), a.exact.end()), (std::vector<i32>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(std::vector<i32>(a.welded.begin(), a.welded.end()), (std::vector<i32>{-1, 1, -1, 0, -1, -1}));
    EXPECT_EQ(std::vector<u16>(a.weldGroups.begin(), a.weldGroups.end()), (std::vector<u16>{2, 5, 1, 2, 4, 2}));
    // Beyond the tolerance the copies stay apart.
    EXPECT_EQ(MeshReduceBuildAdjacency(20, 6, split.data(), 6, seam.data(), 0.01f, &a), 0u);
    EXPECT_EQ(a.welded[1], -1);

    // The same triangle twice: a directed edge belongs to two triangles.
    const std::vector<u16> twice = {0, 1, 2, 0, 1, 2};
    EXPECT_EQ(MeshReduceBuildAdjacency(20, 4, quad.data(), 6, twice.data(), 0.1f, &a), 1u);
}

} // namespace
