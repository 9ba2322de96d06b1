// Mesh adjacency: exact and welded neighbours across edges, weld groups of
// vertices that share a position, and doubled surfaces.
#include "engine/services/meshreduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace meshreduce_test {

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

// The weld rule, checked point by point: a vertex joins the newest group
// filed under the first of its keys - 1, key, key + 1 whose first vertex
// lies within the tolerance; otherwise it starts a group filed under key - 1.
// The result in the adjacency's form: each group of two or more, in the
// order of creation, as its count and its members newest first.
std::vector<u16> WeldGroupsByRule(const std::vector<float> &vertices, float tolerance) {
    struct Group {
        float x, y, z;
        i32 key;
        std::vector<u16> members;
    };
    std::vector<Group> groups;
    for (size_t v = 0; v < vertices.size() / 5; ++v) {
        const float x = vertices[5 * v], y = vertices[5 * v + 1], z = vertices[5 * v + 2];
        const i32 key = (i32)(((y + x) + z) / (10.0f * tolerance));
        Group *match = nullptr;
        for (i32 probe = key - 1; probe <= key + 1 && !match; ++probe)
            for (size_t g = groups.size(); g-- > 0 && !match;) {
                const Group &c = groups[g];
                const float dx = c.x - x, dy = c.y - y, dz = c.z - z;
                if (c.key == probe && dx * dx + dy * dy + dz * dz <= tolerance * tolerance)
                    match = &groups[g];
            }
        if (!match) {
            groups.push_back({x, y, z, key - 1, {}});
            match = &groups.back();
        }
        match->members.insert(match->members.begin(), (u16)v);
    }
    std::vector<u16> out;
    for (const Group &g : groups)
        if (g.members.size() > 1) {
            out.push_back((u16)g.members.size());
            out.insert(out.end(), g.members.begin(), g.members.end());
        }
    return out;
}

TEST(MeshAdjacency, WeldGroupsOfALargeCrowdedModel) {
    // Thousands of vertices over a wide area, many in clusters closer than
    // the tolerance and some at its edge, so that groups compete for a
    // vertex and neighbours straddle every kind of boundary.
    u32 seed = 12345;
    const auto random = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    for (float tolerance : {0.1f, 0.03f, 1.0f}) {
        std::vector<float> vertices;
        for (u32 v = 0; v < 4000; ++v) {
            float p[3];
            if (v && random() < 0.4f) {
                const u32 near = (u32)(random() * v);
                for (u32 k = 0; k < 3; ++k)
                    p[k] = vertices[5 * near + k] + (random() - 0.5f) * 1.4f * tolerance;
            } else {
                for (float &c : p)
                    c = (random() - 0.5f) * 80.0f;
            }
            vertices.insert(vertices.end(), {p[0], p[1], p[2], 0, 0});
        }
        std::vector<u16> indices;
        for (u32 t = 0; t < 1000; ++t)
            for (u32 k = 0; k < 3; ++k)
                indices.push_back((u16)(random() * 4000));
        MeshReduceAdjacency a;
        MeshReduceBuildAdjacency(20, 4000, vertices.data(), (u32)indices.size(), indices.data(), tolerance, &a);
        const std::vector<u16> expected = WeldGroupsByRule(vertices, tolerance);
        EXPECT_GT(expected.size(), 1000u) << "the model welds";
        EXPECT_EQ(std::vector<u16>(a.weldGroups.begin(), a.weldGroups.end()), expected) << tolerance;
    }
}

// A height field of n x n cells (two triangles each), counter-clockwise
// seen from +z, gently curved so that every collapse has a cost.
struct Grid {
    std::vector<float> vertices; // position and one word each
    std::vector<u16> indices;
    std::vector<u16> border;
    u32 count;
};

Grid MakeGrid(u32 n) {
    Grid g;
    for (u32 y = 0; y <= n; ++y)
        for (u32 x = 0; x <= n; ++x) {
            const float fx = (float)x / n, fy = (float)y / n;
            g.vertices.insert(g.vertices.end(), {fx * 10, fy * 10, 0.8f * std::sin(fx * 3) * std::cos(fy * 2), 7, 7});
            if (x == 0 || y == 0 || x == n || y == n)
                g.border.push_back((u16)(y * (n + 1) + x));
        }
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            const u16 a = (u16)(y * (n + 1) + x), b = (u16)(a + 1), c = (u16)(a + n + 1), d = (u16)(c + 1);
            g.indices.insert(g.indices.end(), {a, b, c, c, b, d});
        }
    g.count = (n + 1) * (n + 1);
    return g;
}

// The properties every reduction keeps: indices of input vertices, no
// triangle with a repeated corner, every triangle still facing +z (winding
// kept, nothing folded over; a fold only costs more, so a deep reduction
// may leave one: `facingUp` false skips that), every locked vertex still used.
void CheckReduced(const Grid &g, const CArray<u16> &out, const std::vector<u16> &locked, bool facingUp = true) {
    ASSERT_EQ(out.m_count % 3, 0u);
    std::vector<bool> used(g.count);
    for (u32 t = 0; t < out.m_count / 3; ++t) {
        const u16 *tri = out.m_data + 3 * t;
        for (u32 k = 0; k < 3; ++k) {
            ASSERT_LT(tri[k], g.count);
            used[tri[k]] = true;
        }
        EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << "triangle " << t;
        const float *p[3] = {&g.vertices[5 * tri[0]], &g.vertices[5 * tri[1]], &g.vertices[5 * tri[2]]};
        const float cz = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
        // A squashed triangle (its corners in a line) costs more but may
        // stay; a folded one would face -z.
        if (facingUp) {
            EXPECT_GE(cz, 0.0f) << "triangle " << t << " folded";
        }
    }
    for (u16 v : locked)
        EXPECT_TRUE(used[v]) << "locked vertex " << v;
}

TEST(MeshReduce, CountAndErrorTargetsKeepTheMeshSound) {
    const Grid g = MakeGrid(12);
    const u32 triangles = (u32)g.indices.size() / 3;
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(20, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(), 0.1f, &adjacency);
    const u32 fvf = 0x1 | 0x100; // position and one texture pair: 20 bytes

    for (u32 target : {triangles, triangles * 3 / 4, triangles / 2, triangles / 5}) {
        CArray<u16> out;
        MeshReduceToCount(fvf, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                          (u32)g.border.size(), g.border.data(), adjacency, target, 100, 100, &out);
        CheckReduced(g, out, g.border);
        const u32 collapses = (triangles - target) / 2;
        EXPECT_LE(out.m_count / 3, triangles - collapses) << "every collapse removes at least one triangle";
        EXPECT_GE(out.m_count / 3 + 0, target > 8 ? target - 8 : 0) << "at most the budget of collapses";
        if (target == triangles) {
            EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), g.indices) << "no collapse, same list";
        }
    }
    // By error: nothing below a zero error; more collapses for a larger one.
    u32 previous = triangles + 1;
    for (float error : {0.0f, 0.01f, 0.1f, 1.0f}) {
        CArray<u16> out;
        MeshReduceToError(fvf, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                          (u32)g.border.size(), g.border.data(), adjacency, error, 100, 100, &out);
        CheckReduced(g, out, g.border);
        if (error == 0) {
            EXPECT_EQ(out.m_count / 3, triangles);
        }
        EXPECT_LE(out.m_count / 3, previous) << error;
        previous = out.m_count / 3;
    }
    EXPECT_LT(previous, triangles / 2) << "a large error removes most of the gentle surface";

    // Every vertex locked: nothing moves.
    std::vector<u16> all(g.count);
    for (u32 v = 0; v < g.count; ++v)
        all[v] = (u16)v;
    CArray<u16> out;
    MeshReduceToCount(fvf, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(), g.count, all.data(),
                      adjacency, 1, 100, 100, &out);
    EXPECT_EQ(std::vector<u16>(out.begin(), out.end()), g.indices);
}

TEST(MeshReduce, EveryFreeVertexOfAFlatSheetGoes) {
    // On a flat sheet every collapse of a free vertex costs nothing, so a
    // reduction to the least error removes them all, however the collapses
    // before reshaped the sheet: no vertex may drop out of the queue.
    Grid g = MakeGrid(40);
    for (u32 v = 0; v < g.count; ++v)
        g.vertices[5 * v + 2] = 0;
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(20, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(), 0.1f,
                             &adjacency);
    const u32 plain = 0x1 | 0x2 | 0x8; // position, group and colour words: 20 bytes, no texture pair
    CArray<u16> out;
    MeshReduceToError(plain, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                      (u32)g.border.size(), g.border.data(), adjacency, 1e-6f, 100, 100, &out);
    ASSERT_GT(out.m_count, 0u);
    for (u16 v : out)
        EXPECT_NE(std::find(g.border.begin(), g.border.end(), v), g.border.end()) << "free vertex " << v << " kept";
}

TEST(MeshReduce, ALargeSeamedGridSpendsItsBudgetSoundly) {
    // 48 x 48 cells, roughened, with a seam down the middle: the faces
    // right of it use copies of the middle column whose texture pair
    // differs, so each collapse there moves a pair of copies together.
    Grid g = MakeGrid(48);
    const u32 n = 48, middle = 24;
    u32 seed = 5;
    for (u32 v = 0; v < g.count; ++v) {
        seed = seed * 1664525u + 1013904223u;
        g.vertices[5 * v + 2] += 0.1f * ((float)(seed >> 8) / 16777216.0f - 0.5f);
    }
    std::vector<u16> copyOf(g.count, 0xffff);
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        u32 right = 0;
        for (size_t k = 0; k < 3; ++k)
            right += g.indices[t + k] % (n + 1) > middle;
        for (size_t k = 0; k < 3 && right; ++k) {
            u16 &v = g.indices[t + k];
            if (v % (n + 1) != middle)
                continue;
            if (copyOf[v] == 0xffff) {
                copyOf[v] = (u16)g.count++;
                g.vertices.insert(g.vertices.end(), g.vertices.begin() + 5 * v, g.vertices.begin() + 5 * v + 5);
                g.vertices.back() += 1.0f;
            }
            v = copyOf[v];
        }
    }
    const u32 triangles = (u32)g.indices.size() / 3;
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(20, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(), 0.1f,
                             &adjacency);
    ASSERT_EQ(adjacency.weldGroups.m_count, 3u * (n + 1)) << "one pair of copies a row";
    const u32 fvf = 0x1 | 0x100;
    for (u32 target : {triangles / 2, triangles / 5}) {
        CArray<u16> out;
        MeshReduceToCount(fvf, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                          (u32)g.border.size(), g.border.data(), adjacency, target, 100, 100, &out);
        CheckReduced(g, out, g.border, false);
        EXPECT_LE(out.m_count / 3, triangles - (triangles - target) / 2) << "the whole budget of collapses is spent";
        // The copies moved together: a copy of the middle column is used
        // exactly when its original is (the seam stays closed).
        std::vector<bool> used(g.count);
        for (u16 v : out)
            used[v] = true;
        for (u32 v = 0; v < copyOf.size(); ++v)
            if (copyOf[v] != 0xffff) {
                EXPECT_EQ(used[v], used[copyOf[v]]) << "row " << v / (n + 1);
            }
    }
    for (float error : {0.1f, 1.0f}) {
        CArray<u16> out;
        MeshReduceToError(fvf, g.count, g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                          (u32)g.border.size(), g.border.data(), adjacency, error, 100, 100, &out);
        CheckReduced(g, out, g.border, false);
        EXPECT_LT(out.m_count / 3, triangles / 2) << error;
    }
}

// A height field of 4 x 4 cells with 24-byte vertices {position, a spare
// word, texture pair}, the texture laid evenly over it; the border is locked.
struct TexturedGrid {
    struct Vertex {
        float x, y, z;
        u32 spare;
        float u, v;
    };
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    std::vector<u16> border;
};

TexturedGrid MakeTexturedGrid() {
    const u32 n = 4;
    // The centre and its six neighbours lie in one plane, two corners stand
    // out: only the centre can go without changing the shape.
    const float heights[3][3] = {{1.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.2f}};
    TexturedGrid g;
    for (u32 y = 0; y <= n; ++y)
        for (u32 x = 0; x <= n; ++x) {
            const bool inner = x && y && x < n && y < n;
            g.vertices.push_back({2.5f * x, 2.5f * y, inner ? heights[y - 1][x - 1] : 0, 0, 0.25f * x, 0.25f * y});
            if (!inner)
                g.border.push_back((u16)(y * (n + 1) + x));
        }
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            const u16 a = (u16)(y * (n + 1) + x), b = (u16)(a + 1), c = (u16)(a + n + 1), d = (u16)(c + 1);
            g.indices.insert(g.indices.end(), {a, b, c, c, b, d});
        }
    return g;
}

// The vertices the input uses and one collapse's output no longer does.
std::vector<u16> RemovedByOneCollapse(const TexturedGrid &g, u32 fvf) {
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(sizeof(TexturedGrid::Vertex), (u32)g.vertices.size(), g.vertices.data(),
                             (u32)g.indices.size(), g.indices.data(), 0.1f, &adjacency);
    CArray<u16> out;
    const u32 triangles = (u32)g.indices.size() / 3;
    MeshReduceToCount(fvf, (u32)g.vertices.size(), g.vertices.data(), (u32)g.indices.size(), g.indices.data(),
                      (u32)g.border.size(), g.border.data(), adjacency, triangles - 2, 0, 0, &out);
    EXPECT_EQ(out.m_count, g.indices.size() - 6) << "one collapse, two triangles fewer";
    std::vector<u16> removed;
    for (u16 v : g.indices)
        if (std::find(out.begin(), out.end(), v) == out.end() &&
            std::find(removed.begin(), removed.end(), v) == removed.end())
            removed.push_back(v);
    std::sort(removed.begin(), removed.end());
    return removed;
}

TEST(MeshReduce, TextureSeamsChangeWhichEdgeCollapsesFirst) {
    const u32 textured = 0x1 | 0x8 | 0x100; // position, colour word, texture pair: 24 bytes
    const u32 plain = 0x1 | 0x4;            // position and normal: 24 bytes, no texture pair
    TexturedGrid g = MakeTexturedGrid();
    const u16 flat = 12; // the centre
    // An even texture follows the geometry: the flattest vertex goes first.
    EXPECT_EQ(RemovedByOneCollapse(g, plain), std::vector<u16>{flat});
    EXPECT_EQ(RemovedByOneCollapse(g, textured), std::vector<u16>{flat});

    // A seam through the centre: the faces right of it use a copy whose
    // texture pair lies elsewhere in the picture.
    const u16 copy = (u16)g.vertices.size();
    TexturedGrid::Vertex split = g.vertices[flat];
    split.u += 1.0f;
    g.vertices.push_back(split);
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        float cx = 0;
        for (size_t k = 0; k < 3; ++k)
            cx += g.vertices[g.indices[t + k]].x / 3;
        for (size_t k = 0; k < 3; ++k)
            if (g.indices[t + k] == flat && cx > g.vertices[flat].x)
                g.indices[t + k] = copy;
    }
    // Without the texture term the seam changes nothing, and both copies
    // of the position move together; with it another vertex goes first.
    EXPECT_EQ(RemovedByOneCollapse(g, plain), (std::vector<u16>{flat, copy}));
    const std::vector<u16> removed = RemovedByOneCollapse(g, textured);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_NE(removed[0], flat);
    EXPECT_NE(removed[0], copy);
}

} // namespace

} // namespace meshreduce_test
