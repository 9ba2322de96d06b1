// Map visibility on written terrains: the window near the map's edge, a flat map, a ridge, the sweep's
// conservativeness against a brute-force horizon test, the levels, the
// footprint and when the sweep reruns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/gr_model_fixture.h"

namespace {

constexpr float STEP = 96.0f;

// Heights of the generated terrains, by vertex.
std::vector<float> s_heights;
u32 s_columns;

class MapVis : public GrModelDeviceTest {
protected:
    void SetUp() override {
        GrModelDeviceTest::SetUp();
        // Seen from the origin along +z with a box as wide as any map: the
        // footprint covers every row.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1e6f, -1e6f, 1e6f, 1e6f}, 1e6f);
        MapVisReset();
    }
    void TearDown() override {
        MapDestroy();
        MapVisReset();
        GrModelDeviceTest::TearDown();
    }
    // A map of chunksX x chunksY terrain chunks from (0, 0) with heights from
    // `height(vx, vy)` as the writer quantises them, every vertex of tile
    // `tile`, and `tileNames` texture tiles (each of the solid colour).
    template <class F>
    void MakeMap(u32 chunksX, u32 chunksY, F height, u8 tile = 0, u32 tileNames = 0) {
        MapwMap map;
        m_rect = {0, 0, 3072.0f * chunksX, 3072.0f * chunksY};
        map.rect[0] = m_rect.x0;
        map.rect[1] = m_rect.y0;
        map.rect[2] = m_rect.x1;
        map.rect[3] = m_rect.y1;
        map.terrain = terrain_test::Written(chunksX, chunksY, height);
        if (tile)
            map.terrain.tileIds.assign(32 * chunksX * 32 * chunksY, tile);
        for (u32 i = 0; i < tileNames; ++i)
            map.terrain.names.push_back(u"tile" + std::u16string(1, (char16_t)(u'0' + i)));
        ASSERT_EQ(MapCreate(terrain_test::WriteMapFile(map, m_dir, "map" + std::to_string(++m_maps)).c_str(), 0,
                            nullptr, 0),
                  1u);
        // What the sweep is checked against: the terrain's own heights.
        s_columns = 32 * chunksX + 1;
        const u32 rows = 32 * chunksY + 1;
        s_heights.assign(s_columns * rows, 0);
        const TerrainData *terrain = MapGetCurrent()->terrain;
        for (u32 y = 0; y < rows; ++y)
            for (u32 x = 0; x < s_columns; ++x)
                s_heights[y * s_columns + x] = TerrainMapGetHeight(&terrain->mapMgr, x, y);
        MapVisReset();
    }
    // World position of the centre of vertex (vx, vy).
    MathVec2 At(float vx, float vy) const { return {m_rect.x0 + STEP * vx, m_rect.y1 - STEP * vy}; }
    u32 Update(float vx, float vy, float z, float waterZ = 1e30f) {
        const MathVec2 p = At(vx, vy);
        u32 changed = 7, reflect = 7;
        MapVisUpdate(p.x, p.y, z, waterZ, &changed, &reflect);
        return changed;
    }
    bool InTerrain(i32 bx, i32 by) const {
        u32 cx, cy;
        i32 ox, oy;
        float eye;
        MapVisGetWindow(&cx, &cy, &ox, &oy, &eye);
        const i32 vx = ox + 2 * bx, vy = oy + 2 * by;
        return bx > 0 && by > 0 && bx < 399 && by < 399 && vx >= 0 && vy >= 0 && vx + 2 < (i32)s_columns &&
               vy + 2 < (i32)(s_heights.size() / s_columns);
    }
    static bool Level(u32 kind, u32 level, u32 x, u32 y) {
        const u32 words = ((400 >> level) + 31) >> 5;
        return (MapVisGetLevel(kind, level, nullptr)[y * words + (x >> 5)] >> (x & 31)) & 1;
    }

    MathRect m_rect = {};
    file_test::TempDir m_dir;
    u32 m_maps = 0;
};

// Near the map's lower-left corner the window starts before the map: the
// camera still sits in the window's chunk 12, blocks off the map are walls
// and the outer ring is higher still.
TEST_F(MapVis, AtTheMapCornerTheWindowReachesPastTheMap) {
    MakeMap(20, 20, [](u32, u32) { return 0.0f; });
    EXPECT_EQ(Update(3, 32 * 20 - 3, -50), 1u);
    u32 cx, cy;
    i32 ox, oy;
    float eye;
    MapVisGetWindow(&cx, &cy, &ox, &oy, &eye);
    EXPECT_EQ(ox, -12 * 32);
    EXPECT_EQ(oy, (19 - 12) * 32);
    EXPECT_GE(cx, 192u);
    EXPECT_LT(cx, 208u);
    EXPECT_GE(cy, 192u);
    EXPECT_LT(cy, 208u);
    EXPECT_EQ(eye, -100.0f);
    float top, bottom;
    MapVisGetBlockHeights(100, 200, &top, &bottom); // left of the map
    EXPECT_EQ(top, -3.4028235e38f);
    MapVisGetBlockHeights(300, 50, &top, &bottom); // on the map
    EXPECT_EQ(top, -240.0f);
    EXPECT_EQ(bottom, 0.0f);
    MapVisGetBlockHeights(0, 50, &top, &bottom);
    EXPECT_EQ(top, -INFINITY);
    EXPECT_FALSE(MapVisGetSwept(MAP_VIS_NORMAL, 100, 200)) << "a wall far from the camera is behind nearer walls";
}

// A flat map with the eye 100 above it: every block of the map is seen;
// with the water plane at 0 the lines reach it from the first block on.
TEST_F(MapVis, OnAFlatMapEveryBlockIsSeen) {
    MakeMap(30, 30, [](u32, u32) { return 0.0f; });
    Update(32 * 15, 32 * 15, -50, 0);
    u32 seen = 0, reflected = 0, blocks = 0;
    for (u32 y = 0; y < 400; ++y) {
        for (u32 x = 0; x < 400; ++x) {
            if (!InTerrain((i32)x, (i32)y))
                continue;
            ++blocks;
            seen += MapVisGetSwept(MAP_VIS_NORMAL, x, y);
            reflected += MapVisGetSwept(MAP_VIS_REFLECT, x, y);
        }
    }
    EXPECT_EQ(seen, blocks);
    EXPECT_EQ(reflected, blocks);
    u32 *term;
    u32 *words = MapVisGetLevel(MAP_VIS_REFLECT, 4, &term);
    EXPECT_EQ(term - words, 25);
}

// A ridge 2000 high across the window, south of the camera: what lies
// beyond it, below the line over its crest, is hidden; the ridge is seen.
TEST_F(MapVis, ARidgeHidesWhatLiesBehindIt) {
    const u32 ridgeRow = 32 * 15 + 60;
    MakeMap(30, 30, [&](u32, u32 vy) { return (vy >= ridgeRow && vy < ridgeRow + 4) ? -2000.0f : 0.0f; });
    Update(32 * 15 + 5, 32 * 15 + 5, -50);
    u32 cx, cy;
    i32 ox, oy;
    float eye;
    MapVisGetWindow(&cx, &cy, &ox, &oy, &eye);
    const u32 ridgeBlock = (u32)((i32)ridgeRow - oy) / 2;
    EXPECT_TRUE(MapVisGetSwept(MAP_VIS_NORMAL, cx, ridgeBlock));
    EXPECT_TRUE(MapVisGetSwept(MAP_VIS_NORMAL, cx, ridgeBlock - 5)) << "in front of the ridge";
    for (u32 y = ridgeBlock + 4; y < ridgeBlock + 40; ++y)
        EXPECT_FALSE(MapVisGetSwept(MAP_VIS_NORMAL, cx, y)) << "row " << y;
}

// Rising by 40 keeps the sweep, rising by 60 sweeps again; sinking never
// does; moving to another block does.
TEST_F(MapVis, TheSweepRerunsWhenTheCameraRisesOrMoves) {
    MakeMap(30, 30, [](u32 x, u32 y) { return -(float)((x * 7 + y * 13) % 50); });
    EXPECT_EQ(Update(480, 480, -100), 1u);
    EXPECT_EQ(Update(480, 480, -140), 0u);
    EXPECT_EQ(Update(480, 480, -160), 1u);
    EXPECT_EQ(Update(480, 480, 500), 0u);
    EXPECT_EQ(Update(482, 480, 500), 1u);
    // One chunk across: only the new column of 25 chunks is read. With the
    // ground levelled at 777 in the meantime, only the new column's blocks
    // stand there.
    TerrainData *terrain = MapGetCurrent()->terrain;
    const float level = -777.0f;
    for (u32 y = 0; y <= terrain->dims.y; ++y)
        for (u32 x = 0; x <= terrain->dims.x; ++x)
            memcpy(TerrainGridAt(&terrain->mapMgr.heights, x, y), &level, 4);
    EXPECT_EQ(Update(480 + 32, 480, 500), 1u);
    float top, bottom;
    MapVisGetBlockHeights(390, 200, &top, &bottom); // in chunk column 28, new in the window
    EXPECT_EQ(bottom, level);
    MapVisGetBlockHeights(176, 200, &top, &bottom); // in chunk column 15, kept
    EXPECT_NE(bottom, level);
}

// The brute-force horizon test: block b is clearly seen when the straight
// line from the eye over the camera block's centre to b's top passes above
// the bottom of every block within one block of it on the way. The sweep
// must mark every such block, and every level must cover it.
TEST_F(MapVis, TheSweepIsConservativeOnRandomTerrains) {
    std::mt19937 random(1657);
    for (u32 round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Smooth hills from a few random bumps.
        struct Bump {
            float x, y, r, h;
        };
        std::vector<Bump> bumps;
        std::uniform_real_distribution<float> unit(0, 1);
        for (u32 i = 0; i < 40; ++i)
            bumps.push_back({unit(random) * 960, unit(random) * 960, 10 + unit(random) * 60, -unit(random) * 3000});
        MakeMap(30, 30, [&](u32 x, u32 y) {
            float h = 0;
            for (const Bump &b : bumps) {
                const float d2 = ((float)x - b.x) * ((float)x - b.x) + ((float)y - b.y) * ((float)y - b.y);
                if (d2 < 9 * b.r * b.r)
                    h += b.h * std::exp(-d2 / (b.r * b.r));
            }
            return h;
        });
        Update(480 + 9, 480 + 17, -300 - 400 * (float)round);
        u32 cx, cy;
        i32 ox, oy;
        float eye;
        MapVisGetWindow(&cx, &cy, &ox, &oy, &eye);
        std::vector<float> bottoms(400 * 400);
        for (u32 y = 0; y < 400; ++y)
            for (u32 x = 0; x < 400; ++x) {
                float top;
                MapVisGetBlockHeights(x, y, &top, &bottoms[y * 400 + x]);
            }
        auto bottomAt = [&](i32 x, i32 y) { return bottoms[y * 400 + x]; };
        u32 checked = 0, hidden = 0;
        for (i32 by = 1; by < 399; by += 3) {
            for (i32 bx = 1; bx < 399; bx += 3) {
                if (!InTerrain(bx, by) || (std::abs(bx - (i32)cx) < 3 && std::abs(by - (i32)cy) < 3))
                    continue;
                hidden += !MapVisGetSwept(MAP_VIS_NORMAL, (u32)bx, (u32)by);
                float top, bottom;
                MapVisGetBlockHeights((u32)bx, (u32)by, &top, &bottom);
                const float sx = (float)cx + 0.5f, sy = (float)cy + 0.5f;
                const float ex = (float)bx + 0.5f, ey = (float)by + 0.5f;
                const float length = std::hypot(ex - sx, ey - sy);
                bool clear = true;
                for (float t = 1.5f / length; t < 1 - 1.5f / length && clear; t += 0.25f / length) {
                    const float h = eye + (top - eye) * t;
                    const i32 px = (i32)std::floor(sx + (ex - sx) * t), py = (i32)std::floor(sy + (ey - sy) * t);
                    for (i32 dy = -1; dy <= 1 && clear; ++dy)
                        for (i32 dx = -1; dx <= 1 && clear; ++dx)
                            if (h >= bottomAt(px + dx, py + dy))
                                clear = false;
                }
                if (!clear)
                    continue;
                ++checked;
                EXPECT_TRUE(MapVisGetSwept(MAP_VIS_NORMAL, (u32)bx, (u32)by)) << bx << ", " << by;
                for (u32 level = 0; level < 5; ++level)
                    EXPECT_TRUE(Level(MAP_VIS_NORMAL, level, (u32)bx >> level, (u32)by >> level))
                        << bx << ", " << by << " level " << level;
            }
        }
        EXPECT_GT(checked, 100u);
        EXPECT_GT(hidden, 100u) << "the hills hide something";
    }
}

// A bit of level L is set exactly when one of its 2 x 2 bits of level L - 1
// is, for both kinds.
TEST_F(MapVis, EachLevelMergesTheOneBelow) {
    MakeMap(30, 30, [](u32 x, u32 y) { return -std::fabs(std::sin(x * 0.05f) * std::cos(y * 0.07f)) * 1500; });
    Update(470, 490, -200, -100);
    for (u32 kind = 0; kind < 2; ++kind) {
        for (u32 level = 1; level < 5; ++level) {
            const u32 side = 400 >> level;
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const bool any = Level(kind, level - 1, 2 * x, 2 * y) || Level(kind, level - 1, 2 * x + 1, 2 * y) ||
                                     Level(kind, level - 1, 2 * x, 2 * y + 1) ||
                                     Level(kind, level - 1, 2 * x + 1, 2 * y + 1);
                    ASSERT_EQ(Level(kind, level, x, y), any) << kind << " " << level << " " << x << ", " << y;
                }
        }
    }
}

// A footprint that misses a row leaves it empty at level 0 even where the
// sweep saw blocks.
TEST_F(MapVis, RowsOutsideTheFootprintStayEmpty) {
    MakeMap(30, 30, [](u32, u32) { return 0.0f; });
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // Only world y in [40000, 50000] is in view.
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1e6f, 40000, 1e6f, 50000}, 1e6f);
    Update(480, 480, -50);
    u32 rowsWithBits = 0;
    for (u32 y = 0; y < 400; ++y) {
        bool any = false;
        for (u32 x = 0; x < 400; ++x)
            any |= Level(MAP_VIS_NORMAL, 0, x, y);
        rowsWithBits += any;
    }
    EXPECT_GT(rowsWithBits, 40u);
    EXPECT_LT(rowsWithBits, 60u);
    MapVisSetAllVisible();
    u32 *term;
    for (u32 *w = MapVisGetLevel(MAP_VIS_NORMAL, 0, &term); w < term; ++w)
        ASSERT_EQ(*w, 0xFFFFFFFFu);
}

// The developer view: the picture of the window's top-left 512 x 512
// vertices shows the ridge in its tile colour, the flat ground under the
// water plane and the off-map walls, each darkened once for a block hidden at
// level 0 and once more for one hidden at level 4; its models go with
// MapVisDebugRelease.
TEST_F(MapVis, TheDeveloperViewPaintsTheWindow) {
    EXPECT_EQ(MapVisDebugDarken(0xFFFF), 0x7BEF);
    EXPECT_EQ(MapVisDebugDarken(0xF800), 0x38E3);
    EXPECT_EQ(MapVisDebugDarken(0x0000), 0x0000);

    // Every vertex of tile 2; three tiles, each the solid white of a tile
    // without its file.
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    const u32 ridgeRow = 32 * 15 + 60;
    MakeMap(
        30, 30, [&](u32, u32 vy) { return (vy >= ridgeRow && vy < ridgeRow + 4) ? -2000.0f : 0.0f; }, 2, 3);
    Update(32 * 15 + 5, 32 * 15 + 5, -50, -1);
    const u16 *image = MapVisDebugGetImage();
    ASSERT_NE(image, nullptr);
    u32 cx, cy;
    i32 ox, oy;
    float eye;
    MapVisGetWindow(&cx, &cy, &ox, &oy, &eye);
    const u32 ridgeBlock = (u32)((i32)ridgeRow - oy) / 2;
    auto expected = [&](u32 x, u32 y, u16 base) {
        if (!Level(MAP_VIS_NORMAL, 0, x, y))
            base = MapVisDebugDarken(base);
        if (!Level(MAP_VIS_NORMAL, 4, x >> 4, y >> 4))
            base = MapVisDebugDarken(base);
        return base;
    };
    EXPECT_EQ(image[ridgeBlock * 256 + cx], 0xFFFF) << "the ridge stands above the water, seen";
    EXPECT_EQ(image[(ridgeBlock - 10) * 256 + cx], 0x3391) << "ground below the water plane, seen";
    ASSERT_FALSE(Level(MAP_VIS_NORMAL, 0, cx, ridgeBlock + 20));
    EXPECT_EQ(image[(ridgeBlock + 20) * 256 + cx], expected(cx, ridgeBlock + 20, 0x3391)) << "hidden behind the ridge";
    EXPECT_NE(image[(ridgeBlock + 20) * 256 + cx], 0x3391);
    CArray<HGrModel> models;
    MapVisDebugQueueModels(&models);
    EXPECT_EQ(models.Count(), 2u) << "the picture's quad and the boxes";

    // At the map's corner the window's left part has no terrain.
    MakeMap(20, 20, [](u32, u32) { return 0.0f; }, 2, 3);
    Update(3, 32 * 20 - 3, -50, 1);
    image = MapVisDebugGetImage();
    EXPECT_EQ(image[100 * 256 + 10], expected(10, 100, 0x5555));
    EXPECT_EQ(image[100 * 256 + 200], expected(200, 100, 0xFFFF)) << "flat ground above a water plane at 1";

    MapVisDebugRelease();
    EXPECT_EQ(MapVisDebugGetImage(), nullptr);
    ArrayClear(models);
    MapVisDebugQueueModels(&models);
    EXPECT_EQ(models.Count(), 0u);
    MapSetPref(MAP_PREF_VIS_DEBUG, 0);
    Update(5, 32 * 20 - 5, -50, 1);
    EXPECT_EQ(MapVisDebugGetImage(), nullptr) << "the view is built only while asked for";
}

} // namespace
