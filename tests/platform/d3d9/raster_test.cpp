// Coverage, interpolation, clipping and culling of the software rasteriser.
#include "tests/platform/d3d9/raster_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

struct TriangleCase {
    const char *name;
    float v[3][2];
    const char *coverage;
};

// Vertices on pixel centres: the top-left rule decides every edge pixel.
TEST(D3d9Raster, TopLeftFillRuleOnTinyTriangles) {
    const TriangleCase CASES[] = {
        {"top and left edges kept", {{0, 0}, {2, 0}, {0, 2}}, "##.|#..|..."},
        {"same, other winding", {{0, 0}, {0, 2}, {2, 0}}, "##.|#..|..."},
        {"right and bottom edges dropped", {{2, 0}, {2, 2}, {0, 2}}, "...|.#.|..."},
        {"centre on a bottom-right edge", {{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}}, "...|...|..."},
        {"upper half of a diamond", {{1, 0}, {2, 1}, {0, 1}}, "...|...|..."},
        {"lower half of a diamond", {{0, 1}, {2, 1}, {1, 2}}, "...|##.|..."},
        {"flat top sliver", {{0, 0}, {3, 0}, {0, 1}}, "###|...|..."},
    };
    for (const TriangleCase &c : CASES) {
        RasterCanvas canvas(3, 3);
        D3d9RasterState st = RasterCountingState(canvas);
        std::vector<D3d9RasterVertex> v;
        for (auto &p : c.v)
            v.push_back(RasterVertex(p[0], p[1], 0.5f, 1.0f, RASTER_COUNT_COLOUR));
        RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
        EXPECT_EQ(canvas.Coverage(), c.coverage) << c.name;
    }
}

// Convex quads split along either diagonal: each split covers every pixel
// at most once, and both cover the same pixels, so the shared edge leaves
// neither gaps nor double hits.
TEST(D3d9Raster, SharedEdgesCoverEachPixelOnce) {
    uint32_t seed = 12345;
    auto next = [&](float range) {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f * range;
    };
    for (int round = 0; round < 40; ++round) {
        // A convex quad: four points on a circle, one in each quarter turn.
        float cx = 11.0f + next(2), cy = 11.0f + next(2), q[4][2];
        for (int k = 0; k < 4; ++k) {
            float angle = ((float)k + 0.05f + next(0.9f)) * 1.5707963f;
            q[k][0] = cx + 10.5f * std::cos(angle);
            q[k][1] = cy + 10.5f * std::sin(angle);
        }
        std::string coverage[2];
        for (int split = 0; split < 2; ++split) {
            RasterCanvas canvas(24, 24);
            D3d9RasterState st = RasterCountingState(canvas);
            int a = split, b = split + 1, c = split + 2, d = (split + 3) % 4;
            std::vector<D3d9RasterVertex> v;
            for (int k : {a, b, c, a, c, d})
                v.push_back(RasterVertex(q[k][0], q[k][1], 0.5f, 1.0f, RASTER_COUNT_COLOUR));
            RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
            uint32_t most = *std::max_element(canvas.color.begin(), canvas.color.end());
            EXPECT_EQ(most, 1u) << "round " << round << " split " << split;
            coverage[split] = canvas.Coverage();
        }
        EXPECT_EQ(coverage[0], coverage[1]) << "round " << round;
    }

    // A fan of eight triangles about an off-grid centre: every edge shared.
    RasterCanvas canvas(20, 20);
    D3d9RasterState st = RasterCountingState(canvas);
    std::vector<D3d9RasterVertex> v = {RasterVertex(9.3f, 10.6f, 0.5f, 1.0f, RASTER_COUNT_COLOUR)};
    for (int i = 0; i <= 8; ++i) {
        float angle = (float)i * 0.785398f;
        v.push_back(RasterVertex(9.3f + 8.5f * std::cos(angle), 10.6f + 8.5f * std::sin(angle), 0.5f, 1.0f,
                                 RASTER_COUNT_COLOUR));
    }
    v.back() = v[1];
    RasterDraw(canvas, st, D3DPT_TRIANGLEFAN, v);
    EXPECT_EQ(*std::max_element(canvas.color.begin(), canvas.color.end()), 1u);
    EXPECT_EQ(canvas.At(9, 10), 1u);
    EXPECT_EQ(canvas.At(9, 3), 1u);
    EXPECT_EQ(canvas.At(9, 17), 1u);
}

struct Recorded {
    float u[64];
    float ddx = 0.0f, ddy = 0.0f;
    uint32_t width = 8;
};

void RecordShade(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]) {
    Recorded *r = static_cast<Recorded *>(user);
    for (int i = 0; i < 4; ++i) {
        argb[i] = 0xFFFFFFFF;
        if (quad.mask & (1u << i))
            r->u[(quad.y + (i >> 1)) * r->width + quad.x + (i & 1)] = quad.pixel[i].tex[0][0];
    }
    r->ddx = quad.texDdx[0][0];
    r->ddy = quad.texDdy[0][0];
}

TEST(D3d9Raster, PixelCentresLieOnIntegerCoordinates) {
    // A clip-space quad over the whole viewport covers each pixel once.
    {
        RasterCanvas canvas(4, 4);
        D3d9RasterState st = RasterCountingState(canvas);
        std::vector<D3d9RasterVertex> v;
        for (auto p : {std::pair(-1, 1), std::pair(1, 1), std::pair(-1, -1), std::pair(1, -1)}) {
            D3d9RasterVertex x = RasterVertex((float)p.first, (float)p.second, 0.5f, 1.0f, RASTER_COUNT_COLOUR);
            v.push_back(x);
        }
        RasterDraw(canvas, st, D3DPT_TRIANGLESTRIP, v, false);
        EXPECT_EQ(canvas.Coverage(), "####|####|####|####");
        EXPECT_EQ(*std::max_element(canvas.color.begin(), canvas.color.end()), 1u);
    }
    // A square from 0.5 to 2.5 holds the centres of pixels 1 and 2.
    {
        RasterCanvas canvas(4, 4);
        D3d9RasterState st = RasterCountingState(canvas);
        std::vector<D3d9RasterVertex> v = {RasterVertex(0.5f, 0.5f), RasterVertex(2.5f, 0.5f),
                                           RasterVertex(0.5f, 2.5f), RasterVertex(2.5f, 2.5f)};
        RasterDraw(canvas, st, D3DPT_TRIANGLESTRIP, v);
        EXPECT_EQ(canvas.Coverage(), "....|.##.|.##.|....");
    }
    // u = x / 8 across the screen: pixel x reads exactly x / 8, and the
    // derivatives are one pixel's step.
    {
        RasterCanvas canvas(8, 8);
        D3d9RasterState st = RasterState(canvas);
        Recorded rec;
        st.shade = RecordShade;
        st.shadeUser = &rec;
        std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0), RasterVertex(8, 0), RasterVertex(0, 8),
                                           RasterVertex(8, 8)};
        v[1].v.tex[0][0] = v[3].v.tex[0][0] = 1.0f;
        RasterDraw(canvas, st, D3DPT_TRIANGLESTRIP, v);
        for (int x = 0; x < 8; ++x)
            EXPECT_FLOAT_EQ(rec.u[3 * 8 + x], (float)x / 8.0f) << x;
        EXPECT_FLOAT_EQ(rec.ddx, 0.125f);
        EXPECT_FLOAT_EQ(rec.ddy, 0.0f);
    }
}

TEST(D3d9Raster, InterpolatesInPerspective) {
    // Clip space: A at the top left (w 1), B at the top right with w 3, C at
    // the bottom left (w 1); u is 1 at B only, z/w is 0.2, 0.8 and 0.2.
    RasterCanvas canvas(8, 8);
    D3d9RasterState st = RasterState(canvas);
    st.zFunc = D3DCMP_ALWAYS;
    Recorded rec;
    st.shade = RecordShade;
    st.shadeUser = &rec;
    D3d9RasterVertex a = {{-1, 1, 0.2f, 1}}, b = {{3, 3, 2.4f, 3}}, c = {{-1, -1, 0.2f, 1}};
    b.v.tex[0][0] = 1.0f;
    RasterDraw(canvas, st, D3DPT_TRIANGLELIST, {a, b, c}, false);
    // Halfway along the top edge the screen weights are 1/2 each:
    // u = (0.5 * 1/3) / (0.5 + 0.5 * 1/3) = 0.25 (0.5 without perspective).
    EXPECT_NEAR(rec.u[0 * 8 + 4], 0.25f, 1e-6f);
    // At (2, 2) the weights are 1/2, 1/4, 1/4: u = (1/12) / (10/12) = 0.1.
    EXPECT_NEAR(rec.u[2 * 8 + 2], 0.1f, 1e-6f);
    // Depth is linear on the screen: 0.5 * 0.2 + 0.25 * 0.8 + 0.25 * 0.2 = 0.35.
    EXPECT_NEAR((double)canvas.DepthAt(2, 2), 0.35 * 16777215.0, 1.0);
}

TEST(D3d9Raster, ClipsAtTheNearPlane) {
    // z/w runs from 0.5 at the bottom to -0.5 at the top vertex: the near
    // plane cuts the triangle at the middle row, leaving a trapezoid from
    // (2, 4)-(6, 4) to (0, 8)-(8, 8).
    RasterCanvas canvas(8, 8);
    D3d9RasterState st = RasterCountingState(canvas);
    D3d9RasterVertex a = {{-1, -1, 0.5f, 1}}, b = {{1, -1, 0.5f, 1}}, c = {{0, 1, -0.5f, 1}};
    for (D3d9RasterVertex *v : {&a, &b, &c})
        RasterSetColour(*v, RASTER_COUNT_COLOUR);
    RasterDraw(canvas, st, D3DPT_TRIANGLELIST, {a, b, c}, false);
    EXPECT_EQ(canvas.Coverage(),
              "........|........|........|........|..####..|..#####.|.######.|.#######");
    EXPECT_EQ(*std::max_element(canvas.color.begin(), canvas.color.end()), 1u);

    // Entirely behind the near plane or beyond the far plane: nothing.
    RasterCanvas empty(8, 8);
    D3d9RasterVertex d = a, e = b, f = c;
    d.pos[2] = e.pos[2] = f.pos[2] = -0.1f;
    D3d9RasterStats stats = RasterDraw(empty, st, D3DPT_TRIANGLELIST, {d, e, f}, false);
    d.pos[2] = e.pos[2] = f.pos[2] = 1.5f;
    stats.primitivesDrawn += RasterDraw(empty, st, D3DPT_TRIANGLELIST, {d, e, f}, false).primitivesDrawn;
    EXPECT_EQ(stats.primitivesDrawn, 0u);
    EXPECT_EQ(empty.Coverage(),
              "........|........|........|........|........|........|........|........");
}

TEST(D3d9Raster, GuardBandKeepsHugeTrianglesWhole) {
    // Vertices far outside the screen and one behind the eye (w < 0).
    RasterCanvas canvas(8, 8);
    D3d9RasterState st = RasterCountingState(canvas);
    D3d9RasterVertex a = {{-1e5f, -1, 0.5f, 1}}, b = {{1e5f, -1, 0.5f, 1}}, c = {{0, 1e5f, 0.5f, 1}};
    for (D3d9RasterVertex *v : {&a, &b, &c})
        RasterSetColour(*v, RASTER_COUNT_COLOUR);
    RasterDraw(canvas, st, D3DPT_TRIANGLELIST, {a, b, c}, false);
    for (uint32_t px : canvas.color)
        ASSERT_EQ(px, 1u);

    // The third vertex lies behind the eye; the near plane meets its edges
    // at (-1.33, 4) and (9.33, 4), so the lower half of the screen is
    // covered and nothing wraps over the top.
    RasterCanvas behind(8, 8);
    D3d9RasterVertex d = {{-1, -1, 0.5f, 1}}, e = {{1, -1, 0.5f, 1}}, f = {{0, 2, -1.0f, -0.5f}};
    for (D3d9RasterVertex *v : {&d, &e, &f})
        RasterSetColour(*v, RASTER_COUNT_COLOUR);
    RasterDraw(behind, st, D3DPT_TRIANGLELIST, {d, e, f}, false);
    EXPECT_EQ(behind.Coverage(),
              "........|........|........|........|########|########|########|########");
    EXPECT_EQ(*std::max_element(behind.color.begin(), behind.color.end()), 1u);
}

TEST(D3d9Raster, CullsByScreenWinding) {
    // (0,0) (4,0) (0,4) is clockwise on the screen (y runs down).
    const struct {
        uint32_t cull;
        bool cwDrawn, ccwDrawn;
    } CASES[] = {
        {D3DCULL_NONE, true, true},
        {D3DCULL_CW, false, true},
        {D3DCULL_CCW, true, false},
    };
    for (const auto &c : CASES) {
        for (bool ccw : {false, true}) {
            RasterCanvas canvas(4, 4);
            D3d9RasterState st = RasterCountingState(canvas);
            st.cullMode = c.cull;
            std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0), RasterVertex(4, 0), RasterVertex(0, 4)};
            if (ccw)
                std::swap(v[1], v[2]);
            D3d9RasterStats stats = RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
            bool drawn = ccw ? c.ccwDrawn : c.cwDrawn;
            EXPECT_EQ(stats.primitivesDrawn, drawn ? 1u : 0u) << "cull " << c.cull << " ccw " << ccw;
            EXPECT_EQ(canvas.At(0, 0) != 0, drawn);
        }
    }
}

TEST(D3d9Raster, StripsAndFansKeepTheirWinding) {
    for (uint32_t type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
        RasterCanvas canvas(4, 4);
        D3d9RasterState st = RasterCountingState(canvas);
        st.cullMode = D3DCULL_CCW;
        std::vector<D3d9RasterVertex> v;
        if (type == D3DPT_TRIANGLESTRIP)
            v = {RasterVertex(0, 0), RasterVertex(4, 0), RasterVertex(0, 4), RasterVertex(4, 4)};
        else
            v = {RasterVertex(0, 0), RasterVertex(4, 0), RasterVertex(4, 4), RasterVertex(0, 4)};
        for (auto &x : v)
            RasterSetColour(x, RASTER_COUNT_COLOUR);
        D3d9RasterStats stats = RasterDraw(canvas, st, type, v);
        EXPECT_EQ(stats.primitivesDrawn, 2u) << type;
        for (uint32_t px : canvas.color)
            EXPECT_EQ(px, 1u) << type;
    }
}

TEST(D3d9Raster, IndexedDrawsSkipPrimitivesOutOfRange) {
    RasterCanvas canvas(4, 4);
    D3d9RasterState st = RasterCountingState(canvas);
    std::vector<D3d9RasterVertex> v = {RasterVertex(9, 9), RasterVertex(0, 0), RasterVertex(4, 0),
                                       RasterVertex(0, 4), RasterVertex(4, 4)};
    for (auto &x : v)
        RasterSetColour(x, RASTER_COUNT_COLOUR);
    // Indices are relative to vertex 1; the second triangle reads index 5 + 1.
    const uint16_t indices[] = {0, 1, 2, 1, 5, 2};
    D3d9RasterTarget t = canvas.Target();
    D3d9RasterStats stats = {};
    D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, 2, true, v.data(), (uint32_t)v.size(), indices, 1, &stats);
    EXPECT_EQ(stats.primitives, 2u);
    EXPECT_EQ(stats.primitivesDrawn, 1u);
    EXPECT_EQ(canvas.Coverage(), "####|###.|##..|#...");
    // A negative offset that reaches below vertex 0 skips as well.
    D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, 1, true, v.data(), (uint32_t)v.size(), indices, -1, &stats);
    EXPECT_EQ(stats.primitivesDrawn, 1u);
}

// A list of pre-transformed triangles takes its triangles from consecutive
// vertices: one whose vertices run past the array, or that has a vertex
// off any sensible screen (or a depth or 1/w that is not finite), is
// skipped and the others drawn, as the same triangles drawn through an
// index list.
TEST(D3d9Raster, ListDrawsSkipTrianglesTheyCannotReadOrPlace) {
    struct Case {
        const char *name;
        int axis;           // coordinate (x, y, z, 1/w) of the second triangle's middle vertex
        float bad;          // set to this; axis -1: the vertex is kept as it is
        uint32_t asked;     // triangles asked for
        uint32_t vertices;  // vertices given
        uint32_t drawn;
    };
    const Case CASES[] = {
        {"all three", -1, 0.0f, 3, 9, 3},
        {"the last lacks a vertex", -1, 0.0f, 3, 8, 2},
        {"more asked than given", -1, 0.0f, 5, 6, 2},
        {"not a number", 0, NAN, 3, 9, 2},
        {"infinite", 0, INFINITY, 3, 9, 2},
        {"too far off", 0, 2e6f, 3, 9, 2},
        {"too far up", 1, -2e6f, 3, 9, 2},
        {"depth not a number", 2, NAN, 3, 9, 2},
        {"infinite depth", 2, -INFINITY, 3, 9, 2},
        {"greatest finite depth", 2, FLT_MAX, 3, 9, 3},
        {"1/w not a number", 3, NAN, 3, 9, 2},
        {"infinite 1/w", 3, INFINITY, 3, 9, 2},
        {"greatest finite 1/w", 3, FLT_MAX, 3, 9, 3},
    };
    const uint16_t INDICES[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (const Case &c : CASES) {
        // The upper right half, the lower left corner and a strip down the
        // left edge, each counted where it covers.
        std::vector<D3d9RasterVertex> v = {
            RasterVertex(-0.5f, -0.5f), RasterVertex(3.5f, -0.5f), RasterVertex(3.5f, 3.5f),
            RasterVertex(-0.5f, 0.5f),  RasterVertex(1.5f, 3.5f),
            RasterVertex(-0.5f, 3.5f),  RasterVertex(-0.5f, -0.5f), RasterVertex(0.5f, 3.5f),
            RasterVertex(-0.5f, 3.5f),
        };
        if (c.axis >= 0)
            v[4].pos[c.axis] = c.bad;
        for (auto &x : v)
            RasterSetColour(x, RASTER_COUNT_COLOUR);
        std::string coverage[2];
        for (int indexed = 0; indexed < 2; ++indexed) {
            RasterCanvas canvas(4, 4);
            D3d9RasterState st = RasterCountingState(canvas);
            D3d9RasterTarget t = canvas.Target();
            D3d9RasterStats stats = {};
            D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, c.asked, true, v.data(), c.vertices,
                           indexed ? INDICES : nullptr, 0, &stats);
            EXPECT_EQ(stats.primitives, c.asked) << c.name;
            EXPECT_EQ(stats.primitivesDrawn, c.drawn) << c.name << (indexed ? ", indexed" : "");
            coverage[indexed] = canvas.Coverage();
        }
        EXPECT_EQ(coverage[0], coverage[1]) << c.name;
        EXPECT_NE(coverage[0].find('#'), std::string::npos) << c.name;
    }
}

TEST(D3d9Raster, ViewportAndScissorLimitPixels) {
    RasterCanvas canvas(4, 4);
    D3d9RasterState st = RasterCountingState(canvas);
    st.viewportX = 2;
    st.viewportWidth = 2;
    st.viewportHeight = 2;
    std::vector<D3d9RasterVertex> v = {RasterVertex(-1, 1), RasterVertex(1, 1), RasterVertex(-1, -1),
                                       RasterVertex(1, -1)};
    RasterDraw(canvas, st, D3DPT_TRIANGLESTRIP, v, false);
    EXPECT_EQ(canvas.Coverage(), "..##|..##|....|....");

    RasterCanvas scissored(4, 4);
    st = RasterCountingState(scissored);
    st.scissorEnable = true;
    st.scissorLeft = 1;
    st.scissorTop = 1;
    st.scissorRight = 3;
    st.scissorBottom = 2;
    RasterDraw(scissored, st, D3DPT_TRIANGLESTRIP,
               {RasterVertex(0, 0), RasterVertex(4, 0), RasterVertex(0, 4), RasterVertex(4, 4)});
    EXPECT_EQ(scissored.Coverage(), "....|.##.|....|....");
}

TEST(D3d9Raster, FlatShadingTakesTheFirstVertexColour) {
    for (uint32_t mode : {(uint32_t)D3DSHADE_FLAT, (uint32_t)D3DSHADE_GOURAUD}) {
        RasterCanvas canvas(8, 8);
        D3d9RasterState st = RasterState(canvas);
        st.shadeMode = mode;
        RasterDraw(canvas, st, D3DPT_TRIANGLELIST,
                   {RasterVertex(0, 0, 0.5f, 1, 0xFFFF0000), RasterVertex(8, 0, 0.5f, 1, 0xFF00FF00),
                    RasterVertex(0, 8, 0.5f, 1, 0xFF0000FF)});
        if (mode == D3DSHADE_FLAT) {
            EXPECT_EQ(canvas.At(0, 0), 0xFFFF0000u);
            EXPECT_EQ(canvas.At(6, 1), 0xFFFF0000u);
            EXPECT_EQ(canvas.At(1, 6), 0xFFFF0000u);
        } else {
            EXPECT_EQ(canvas.At(0, 0), 0xFFFF0000u);
            // At (4, 0): half red, half green.
            EXPECT_EQ(canvas.At(4, 0), 0xFF808000u);
        }
    }
}

TEST(D3d9Raster, LinesFollowTheDiamondExitRule) {
    const struct {
        const char *name;
        std::vector<std::pair<float, float>> points;
        uint32_t type;
        const char *coverage;
    } CASES[] = {
        {"x-major, right", {{0, 0}, {4, 0}}, D3DPT_LINELIST, "####.|.....|.....|.....|....."},
        {"x-major, left", {{4, 0}, {0, 0}}, D3DPT_LINELIST, ".####|.....|.....|.....|....."},
        {"diagonal", {{0, 0}, {3, 3}}, D3DPT_LINELIST, "#....|.#...|..#..|.....|....."},
        {"y-major", {{1, 0}, {1, 3}}, D3DPT_LINELIST, ".#...|.#...|.#...|.....|....."},
        {"off centre", {{0.5f, 0.2f}, {3.5f, 1.2f}}, D3DPT_LINELIST, ".#...|..#..|.....|.....|....."},
        {"strip", {{0, 0}, {3, 0}, {3, 3}}, D3DPT_LINESTRIP, "####.|...#.|...#.|.....|....."},
        {"points", {{1.5f, 2.5f}, {3.0f, 0.0f}}, D3DPT_POINTLIST, "...#.|.....|.#...|.....|....."},
    };
    for (const auto &c : CASES) {
        RasterCanvas canvas(5, 5);
        D3d9RasterState st = RasterCountingState(canvas);
        std::vector<D3d9RasterVertex> v;
        for (auto p : c.points)
            v.push_back(RasterVertex(p.first, p.second, 0.5f, 1.0f, RASTER_COUNT_COLOUR));
        RasterDraw(canvas, st, c.type, v);
        EXPECT_EQ(canvas.Coverage(), c.coverage) << c.name;
        EXPECT_EQ(*std::max_element(canvas.color.begin(), canvas.color.end()), 1u) << c.name;
    }
}

TEST(D3d9Raster, ClipSpaceLinesClipAtTheNearPlane) {
    // From the left edge (z/w 0.5) to the right edge (z/w -0.5) along the
    // middle row: the near plane cuts it at the centre of the screen.
    RasterCanvas canvas(8, 8);
    D3d9RasterState st = RasterCountingState(canvas);
    D3d9RasterVertex a = {{-1, 0, 0.5f, 1}}, b = {{1, 0, -0.5f, 1}};
    RasterSetColour(a, RASTER_COUNT_COLOUR);
    RasterSetColour(b, RASTER_COUNT_COLOUR);
    RasterDraw(canvas, st, D3DPT_LINELIST, {a, b}, false);
    EXPECT_EQ(canvas.Coverage(),
              "........|........|........|........|####....|........|........|........");
}

TEST(D3d9Raster, WireframeDrawsTheEdges) {
    RasterCanvas canvas(5, 5);
    D3d9RasterState st = RasterCountingState(canvas);
    st.fillMode = D3DFILL_WIREFRAME;
    std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0, 0.5f, 1, RASTER_COUNT_COLOUR),
                                       RasterVertex(4, 0, 0.5f, 1, RASTER_COUNT_COLOUR),
                                       RasterVertex(0, 4, 0.5f, 1, RASTER_COUNT_COLOUR)};
    RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
    EXPECT_EQ(canvas.Coverage(), "#####|#..#.|#.#..|##...|#....");
}

// A triangle with a repeated vertex has no area and no winding: in wireframe
// it draws its one line (twice, there and back) unless culling is on.
TEST(D3d9Raster, WireframeDrawsATriangleWithoutAreaAsALineUnlessCulling) {
    const struct {
        uint32_t cull;
        const char *coverage;
    } CASES[] = {
        {D3DCULL_NONE, "#####|.....|.....|.....|....."},
        {D3DCULL_CW, ".....|.....|.....|.....|....."},
        {D3DCULL_CCW, ".....|.....|.....|.....|....."},
    };
    for (const auto &c : CASES) {
        RasterCanvas canvas(5, 5);
        D3d9RasterState st = RasterCountingState(canvas);
        st.fillMode = D3DFILL_WIREFRAME;
        st.cullMode = c.cull;
        std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0, 0.5f, 1, RASTER_COUNT_COLOUR),
                                           RasterVertex(4, 0, 0.5f, 1, RASTER_COUNT_COLOUR),
                                           RasterVertex(4, 0, 0.5f, 1, RASTER_COUNT_COLOUR)};
        RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
        EXPECT_EQ(canvas.Coverage(), c.coverage) << "cull " << c.cull;
    }
}

}  // namespace

namespace {

// Non-finite, huge and ordinary coordinates in every primitive type: no
// crash, and never a pixel outside the viewport.
TEST(D3d9Raster, HostileVerticesStayInsideTheViewport) {
    const float VALUES[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 1e-30f, -1.0f, 0.5f, 3.0f, 2e6f};
    uint32_t seed = 99;
    auto pick = [&](float scale) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t r = seed >> 8;
        if (r % 3 == 0)
            return VALUES[(r / 3) % (sizeof(VALUES) / sizeof(VALUES[0]))];
        return ((float)(r % 10000) / 10000.0f - 0.5f) * scale;
    };
    RasterCanvas canvas(24, 24);
    D3d9RasterState st = RasterCountingState(canvas);
    st.viewportX = 4;
    st.viewportY = 4;
    st.viewportWidth = 16;
    st.viewportHeight = 16;
    uint64_t written = 0;
    for (int round = 0; round < 400; ++round) {
        bool pretransformed = round & 1;
        std::vector<D3d9RasterVertex> v;
        for (int i = 0; i < 9; ++i) {
            D3d9RasterVertex x = RasterVertex(pick(pretransformed ? 60.0f : 4.0f), pick(pretransformed ? 60.0f : 4.0f),
                                              pick(2.0f), pick(4.0f), 0);
            x.v.diffuse[2] = pick(4.0f);
            v.push_back(x);
        }
        uint32_t type = D3DPT_POINTLIST + (uint32_t)(round / 2) % 6;
        written += RasterDraw(canvas, st, type, v, pretransformed).pixelsWritten;
    }
    EXPECT_GT(written, 0u);
    for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 24; ++x) {
            bool inside = x >= 4 && x < 20 && y >= 4 && y < 20;
            if (!inside) {
                ASSERT_EQ(canvas.At(x, y), 0u) << x << "," << y;
            }
        }
    }
}

}  // namespace
