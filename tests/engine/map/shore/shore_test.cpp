// The shore over chunks made by the map writer: the load and its refusals,
// the chain queries, the foam strips of a cell, the window of built cells
// that follows the camera, the waves and the foam colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grint.h"
#include "engine/gr/grshader.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

// Four cells across, three up.
const MathRect s_rect = {-6144.0f, -3072.0f, 6144.0f, 6144.0f};

MapwShoreChain Chain(std::vector<std::pair<float, float>> points, bool loop = false) {
    MapwShoreChain chain;
    chain.points = std::move(points);
    chain.loop = loop;
    return chain;
}

MapwShore Shore(std::vector<MapwShoreChain> chains) {
    MapwShore shore;
    shore.chains = std::move(chains);
    shore.names = {u"foam.dds", u"surf.dds"};
    return shore;
}

std::u16string Deps(const MapwShore &shore) {
    std::u16string deps;
    for (const std::u16string &name : shore.names) {
        deps += name;
        deps.push_back(0);
    }
    deps.push_back(0);
    return deps;
}

ShoreData *Load(const MapwShore &shore, const MathRect &rect = s_rect) {
    const std::vector<uint8_t> bytes = MapwShoreChunk(shore);
    const std::u16string deps = Deps(shore);
    return ShoreLoad(rect, (u32)bytes.size(), bytes.data(), deps.c_str());
}

std::vector<ShoreVertex> Vertices(HGrGeoset geoset) {
    const CIGrGeosetData *data = IGrGeosetFromHandle(geoset)->m_data;
    std::vector<ShoreVertex> out(data->m_vertexCount);
    memcpy(out.data(), data->m_vertex.m_data, out.size() * sizeof(ShoreVertex));
    return out;
}

u32 Alpha(const ShoreVertex &v) {
    return v.color >> 24;
}

class ShoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
    void TearDown() override {
        ShoreDestroy(m_shore);
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleRelease(m_device);
        }
    }

    // The cells built, as a rect.
    ShoreCellRect Window() const { return m_shore->map.window; }
    u32 BuiltCells() {
        u32 built = 0;
        for (const ShoreCell &cell : m_shore->map.m_grid)
            built += cell.layerA != nullptr;
        return built;
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    ShoreData *m_shore = nullptr;
};

// A ring around a lake in the middle of cell (1, 1) and a chain from there
// across four cells.
MapwShore Lake() {
    MapwShoreChain ring = Chain({{-4000, 500}, {-3500, 1500}, {-4000, 2500}, {-4500, 1500}}, true);
    ring.waveRate = 0.25f;
    MapwShoreChain across = Chain({{-2000, 2000}, {1000, 2000}, {1000, 4000}, {-2000, 4500}, {-2500, 3500}});
    across.texture = 1;
    across.opacity = 0.5f;
    return Shore({ring, across});
}

TEST(ShoreLoad, ReadsChainsAndRefusesDamage) {
    ShoreData *shore = Load(Lake());
    ASSERT_NE(shore, nullptr);
    ASSERT_EQ(shore->chains.Count(), 2u);
    const ShoreChain *ring = shore->chains[0];
    EXPECT_EQ(ring->m_loop, 1u);
    EXPECT_EQ(ring->GetPointCount(), 4u);
    EXPECT_EQ(ring->m_bounds.x0, -4500.0f);
    EXPECT_EQ(ring->m_bounds.y1, 2500.0f);
    EXPECT_EQ(ring->m_waveRate, 0.25f);
    EXPECT_EQ(std::u16string(shore->chains[1]->m_texture), u"surf.dds");
    EXPECT_EQ(shore->chains[1]->m_opacity, 0.5f);
    ShoreDestroy(shore);

    shore = Load(Shore({}));
    ASSERT_NE(shore, nullptr) << "no chains is a shore that draws nothing";
    EXPECT_EQ(shore->chains.Count(), 0u);
    ShoreDestroy(shore);

    struct Case {
        const char *what;
        MapwShore shore;
    };
    std::vector<Case> cases;
    cases.push_back({"version 2", Lake()});
    cases.back().shore.version = 2;
    cases.push_back({"another magic", Lake()});
    cases.back().shore.magic = 0x524F4853;
    cases.push_back({"opacity 1.5", Lake()});
    cases.back().shore.chains[1].opacity = 1.5f;
    cases.push_back({"opacity below 0", Lake()});
    cases.back().shore.chains[0].opacity = -0.1f;
    cases.push_back({"texture index beyond the names", Lake()});
    cases.back().shore.chains[1].texture = 2;
    cases.push_back({"a chain without points", Lake()});
    cases.back().shore.chains[0].points.clear();
    cases.push_back({"no end tag", Lake()});
    cases.back().shore.omitEnd = true;
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.shore), nullptr) << c.what;

    // Every cut of a good chunk is refused.
    const std::vector<uint8_t> bytes = MapwShoreChunk(Lake());
    const std::u16string deps = Deps(Lake());
    for (size_t n = 0; n < bytes.size() - 5; ++n)
        EXPECT_EQ(ShoreLoad(s_rect, (u32)n, bytes.data(), deps.c_str()), nullptr) << n << " bytes";
}

TEST(ShoreQuery, OverlapNotTouch) {
    ShoreData *shore = Load(Lake());
    ASSERT_NE(shore, nullptr);
    struct Case {
        MathRect rect;
        u32 found;
    };
    const Case cases[] = {
        {{-4500, 1000, -4000, 2000}, 1},   // inside the ring's bounds
        {{-5000, 1000, -4500, 2000}, 0},   // touching its left edge
        {{-3500, 2000, -2500, 2600}, 0},   // touching the ring's right edge and the chain's left edge
        {{-4000, 2000, 0, 3000}, 2},       // both
        {{6000, 6000, 7000, 7000}, 0},     // far away
    };
    for (const Case &c : cases) {
        CArray<ShoreChain *> found;
        ShoreQueryChains(shore, c.rect, &found);
        EXPECT_EQ(found.Count(), c.found) << c.rect.x0 << "," << c.rect.y0;
    }
    ShoreDestroy(shore);
}

// An open chain of two points in one cell: one quad, its inner vertices
// transparent at both ends, the outer ones a strip's width out along the
// normal.
TEST(ShoreStrip, OpenTwoPointChainIsOneFadedQuad) {
    const MathRect cell = {0, 0, 3072, 3072};
    const MathVec2 points[2] = {{1000, 1000}, {2000, 1000}};
    const u32 size[2] = {64, 112};
    HGrGeoset geoset = ShoreBuildStrip(cell, 2, points, 11.0f, 0, size, 1.0f);
    ASSERT_NE(geoset, nullptr);
    const std::vector<ShoreVertex> v = Vertices(geoset);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(IGrGeosetFromHandle(geoset)->m_data->m_index.Count(), 6u);
    for (const ShoreVertex &vertex : v)
        EXPECT_EQ(Alpha(vertex), 0u);
    // The normal of a segment running in +x is +y; the strip is 96 units
    // wide for a 112-texel texture; the line lies at z = h - 1, the edge at
    // half that.
    float outerY = 0, innerY = 0;
    for (const ShoreVertex &vertex : v) {
        if (vertex.v == 1.0f) {
            outerY = vertex.y;
            EXPECT_EQ(vertex.z, 5.0f);
        } else {
            innerY = vertex.y;
            EXPECT_EQ(vertex.z, 10.0f);
        }
    }
    EXPECT_EQ(outerY - innerY, 96.0f);
    // u runs 1000 / 96 x 112 / 64 over the segment.
    float uMax = 0;
    for (const ShoreVertex &vertex : v)
        uMax = std::fmax(uMax, vertex.u);
    EXPECT_NEAR(uMax, 1000.0f / 96.0f * 112.0f / 64.0f, 1e-3f);
    GrGeosetRelease(geoset);

    // A closed chain keeps its inner opacity everywhere.
    const MathVec2 ring[4] = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
    geoset = ShoreBuildStrip(cell, 4, ring, 0.0f, 1, size, 0.5f);
    ASSERT_NE(geoset, nullptr);
    u32 opaque = 0;
    for (const ShoreVertex &vertex : Vertices(geoset)) {
        if (vertex.v == 0.0f) {
            EXPECT_EQ(Alpha(vertex), 127u);
            ++opaque;
        } else {
            EXPECT_EQ(Alpha(vertex), 0u);
        }
    }
    EXPECT_EQ(opaque, 5u) << "four points and the pair that closes the last quad";
    GrGeosetRelease(geoset);

    // A chain that starts no segment in the cell makes no strip there.
    EXPECT_EQ(ShoreBuildStrip({5000, 5000, 6000, 6000}, 4, ring, 0.0f, 1, size, 0.5f), nullptr);
}

TEST(ShoreStrip, ChainNormals) {
    const MathVec2 line[3] = {{0, 0}, {10, 0}, {20, 0}};
    MathVec2 n;
    for (u32 i = 0; i < 3; ++i) {
        ShoreChainNormal(&n, 3, line, 0, i);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 1.0f);
    }
    // A square wound counter-clockwise: the left perpendiculars point in,
    // and at a corner they meet halfway.
    const MathVec2 square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ShoreChainNormal(&n, 4, square, 1, 1);
    EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-6f);
    ShoreChainNormal(&n, 4, square, 1, 5);
    EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-6f) << "a loop's index wraps";
    // Opposite segments cancel.
    const MathVec2 back[3] = {{0, 0}, {10, 0}, {0, 0}};
    ShoreChainNormal(&n, 3, back, 0, 1);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
}

// A chain across four cells has one strip in each, each strip's texture
// coordinates starting at 0.
TEST_F(ShoreFixture, ChainAcrossFourCellsHasAStripInEach) {
    MapwShore written = Shore({Chain({{-2000, 2000}, {1000, 2000}, {1000, 4000}, {-2000, 4500}, {-2500, 3500}})});
    m_shore = Load(written);
    ASSERT_NE(m_shore, nullptr);
    ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, {0, 3072, -1000});
    const struct {
        u32 x, y;
    } cells[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (const auto &c : cells) {
        const ShoreCell *cell = ShoreMapGetCell(&m_shore->map, c.x, c.y);
        ASSERT_EQ(cell->subModelCount, 1u) << c.x << "," << c.y;
        ASSERT_NE(cell->layerA, nullptr);
        ASSERT_NE(cell->layerB, nullptr);
        const CIGrGeoset *geoset = (const CIGrGeoset *)IGrModelGetGeometry(IGrModelFromHandle(cell->layerA), 0);
        float uMin = 1e9f;
        const ShoreVertex *v = (const ShoreVertex *)geoset->m_data->m_vertex.m_data;
        for (u32 i = 0; i < geoset->m_data->m_vertexCount; ++i)
            uMin = std::fmin(uMin, v[i].u);
        EXPECT_EQ(uMin, 0.0f) << c.x << "," << c.y;
        EXPECT_EQ(IGrModelGetGeometry(IGrModelFromHandle(cell->layerB), 0), (const IGrIdObject *)geoset)
            << "both layers share the strip";
    }
    EXPECT_EQ(BuiltCells(), 4u);
}

// The window holds the cells within five of the camera's, clamped to the
// map; it follows the camera, which is clamped into the map first.
TEST_F(ShoreFixture, WindowFollowsTheCameraWithinTheMap) {
    const MathRect wide = {0, 0, 3072.0f * 16, 3072.0f * 3};
    MapwShore written;
    written.names = {u"foam.dds"};
    // One short chain in every cell of the bottom row.
    for (u32 x = 0; x < 16; ++x)
        written.chains.push_back(Chain({{3072.0f * x + 100, 100}, {3072.0f * x + 200, 300}}));
    m_shore = Load(written, wide);
    ASSERT_NE(m_shore, nullptr);
    EXPECT_EQ(BuiltCells(), 0u) << "nothing is built before the first camera";

    struct Step {
        MathVec3 camera;
        ShoreCellRect window;
    };
    const Step steps[] = {
        {{100, 100, 0}, {0, 0, 5, 3}},
        {{3072 * 3 + 10, 100, 0}, {0, 0, 8, 3}},
        {{3072 * 12, 3072 * 2, 0}, {7, 0, 16, 3}},
        {{1e6f, -1e6f, 0}, {11, 0, 16, 3}},      // clamped to the bottom-right corner: cell 16, 0
        {{3072 * 7.5f, -5, 0}, {2, 0, 12, 3}},    // clamped to the bottom edge
        {{-50000, 100, 0}, {0, 0, 5, 3}},         // far left: no overlap with the last window
    };
    for (const Step &s : steps) {
        ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, s.camera);
        const ShoreCellRect w = Window();
        EXPECT_EQ(w.x0, s.window.x0) << s.camera.x;
        EXPECT_EQ(w.y0, s.window.y0);
        EXPECT_EQ(w.x1, s.window.x1) << s.camera.x;
        EXPECT_EQ(w.y1, s.window.y1);
        // Every cell of the window is built, and nothing outside it.
        EXPECT_EQ(BuiltCells(), w.x1 - w.x0) << s.camera.x;
        for (u32 x = w.x0; x < w.x1; ++x) {
            const ShoreCell *cell = ShoreMapGetCell(&m_shore->map, x, 0);
            ASSERT_NE(cell->layerA, nullptr) << x;
            const CIGrGeoset *geoset = (const CIGrGeoset *)IGrModelGetGeometry(IGrModelFromHandle(cell->layerA), 0);
            const ShoreVertex *v = (const ShoreVertex *)geoset->m_data->m_vertex.m_data;
            EXPECT_NEAR(v[1].x, 3072.0f * x + 100, 0.01f) << "cell " << x << " holds its own chain";
        }
    }
}

// The device is asked once per map for the two-stage material; after a
// refusal every strip has the one-layer material.
TEST_F(ShoreFixture, RefusedMaterialIsAskedForOnce) {
    m_backend.Answer(DDI_CMD_CREATE_SHADER, DDI_RESULT_FAILED);
    m_shore = Load(Lake());
    ASSERT_NE(m_shore, nullptr);
    const size_t before = m_backend.OfType(DDI_CMD_CREATE_SHADER).size();
    ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, {-3000, 1500, -1000});
    EXPECT_EQ(m_backend.OfType(DDI_CMD_CREATE_SHADER).size() - before, 1u);
    EXPECT_EQ(m_shore->map.materialFlags, 0u);
    u32 strips = 0;
    for (const ShoreCell &cell : m_shore->map.m_grid) {
        for (u32 k = 0; k < cell.subModelCount; ++k) {
            const CIGrModel *model = IGrModelFromHandle(cell.layerA);
            EXPECT_EQ(model->m_submodel[k].material->m_shader->m_data->m_type, (u32)GR_SHADER_DATA_LAYERS);
            ++strips;
        }
    }
    EXPECT_GE(strips, 5u);

    ShoreDestroy(m_shore);
    m_backend.Answer(DDI_CMD_CREATE_SHADER, DDI_RESULT_OK);
    m_shore = Load(Lake());
    ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, {-3000, 1500, -1000});
    EXPECT_EQ(m_shore->map.materialFlags, (u32)SHORE_MATERIAL_ACCEPTED);
    const ShoreCell *cell = ShoreMapGetCell(&m_shore->map, 0, 1);
    ASSERT_EQ(cell->subModelCount, 1u);
    EXPECT_EQ(IGrModelFromHandle(cell->layerA)->m_submodel[0].material->m_shader->m_data->m_type,
              (u32)GR_SHADER_DATA_PASSES);
}

TEST(ShoreWaves, PhaseTable) {
    struct Case {
        float t, alpha, reach;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.0f},
        {0.25f, 0.5f + 0.4f / 256.0f, std::sqrt(0.5f)},
        {0.5f, 0.9f, 1.0f},   // a still line
        {0.9999f, 0.0f, 0.7071f},
    };
    for (const Case &c : cases) {
        float alpha, reach;
        ShoreWavePhase(c.t, &alpha, &reach);
        EXPECT_NEAR(alpha, c.alpha, 1e-3f) << c.t;
        EXPECT_NEAR(reach, c.reach, 1e-3f) << c.t;
    }
    // The texture drains back to -0.2487.
    float alpha, reach;
    ShoreWavePhase(1.0f, &alpha, &reach);
    EXPECT_NEAR(reach * 1.0625f - 1.0f, -0.2487f, 1e-4f);
}

// The models follow the water level down but never rise above z = 0; the
// two layers run half a period apart; a chain of rate 0 stands still.
TEST_F(ShoreFixture, WavesFollowTheWaterLevel) {
    MapwShore written = Lake();
    written.chains[1].waveRate = 0.0f;
    m_shore = Load(written);
    ASSERT_NE(m_shore, nullptr);
    const u8 white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    ShoreUpdate(m_shore, {0, 0, 1}, white, 1.0f, black, 0.0f);
    ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, {-3000, 1500, -1000});
    const ShoreCell *ringCell = ShoreMapGetCell(&m_shore->map, 0, 1);
    ASSERT_EQ(ringCell->subModelCount, 1u);
    EXPECT_EQ(ringCell->periods[0], 4.0f);

    const struct {
        float level, z;
    } levels[] = {{10.0f, 0.0f}, {-10.0f, -10.0f}};
    for (const auto &l : levels) {
        ShoreSetWaterLevel(m_shore, 1.0f, l.level, {-3000, 1500, -1000});
        for (HGrModel model : {ringCell->layerA, ringCell->layerB})
            EXPECT_EQ(IGrModelGetWorldMatrix(IGrModelFromHandle(model), 0)->m[2][3], l.z) << l.level;
    }
    // Two seconds in, layer A is at phase 0.5, layer B at 0 (a whole period
    // of 4 seconds is 0..1).
    const CIGrModel *a = IGrModelFromHandle(ringCell->layerA);
    const CIGrModel *b = IGrModelFromHandle(ringCell->layerB);
    EXPECT_EQ(a->m_submodel[0].color >> 24, 229u);
    EXPECT_EQ(b->m_submodel[0].color >> 24, 127u);
    EXPECT_NEAR(a->m_textureTransforms[0].m[1][3], 0.0625f, 1e-5f);
    EXPECT_NEAR(b->m_textureTransforms[0].m[1][3], -1.0f, 1e-5f);
    EXPECT_NEAR(b->m_textureTransforms[0].m[0][3], -0.65f, 1e-6f);

    // The still chain: both layers at phase 0.5 whatever the time.
    for (const ShoreCell &cell : m_shore->map.m_grid) {
        for (u32 k = 0; k < cell.subModelCount; ++k) {
            if (cell.periods[k] != 0.0f)
                continue;
            EXPECT_EQ(IGrModelFromHandle(cell.layerA)->m_submodel[k].color >> 24, 229u);
            EXPECT_EQ(IGrModelFromHandle(cell.layerB)->m_submodel[k].color >> 24, 229u);
        }
    }
}

TEST(ShoreColour, LightAndAmbient) {
    ShoreData *shore = ShoreCreate(s_rect);
    const u8 light[3] = {200, 100, 50}, ambient[3] = {40, 80, 255};
    struct Case {
        float z;
        u8 expected[3];
    };
    const Case cases[] = {
        {1.0f, {240, 180, 255}}, // light plus ambient, at most 255
        {0.0f, {40, 80, 255}},   // the ambient alone
        {-1.0f, {0, 0, 205}},    // from below: negative channels are 0
    };
    for (const Case &c : cases) {
        ShoreUpdate(shore, {0, 0, c.z}, light, 1.0f, ambient, 1.0f);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(shore->map.color[i], c.expected[i]) << c.z << " channel " << i;
    }
    ShoreDestroy(shore);
}

// Queued are both layers of every visible cell with strips, layer A first.
TEST_F(ShoreFixture, QueuesVisibleCellsWithStrips) {
    m_shore = Load(Lake());
    ASSERT_NE(m_shore, nullptr);
    CArray<HGrModel> models;
    ShoreQueueModels(m_shore, &models);
    EXPECT_EQ(models.Count(), 0u) << "nothing before the first camera";

    MapVisSetAllVisible();
    ShoreSetWaterLevel(m_shore, 0.0f, 0.0f, {-3000, 1500, -1000});
    ShoreQueueModels(m_shore, &models);
    std::vector<HGrModel> expected;
    const ShoreCellRect w = Window();
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            const ShoreCell *cell = ShoreMapGetCell(&m_shore->map, x, y);
            if (cell->layerA) {
                expected.push_back(cell->layerA);
                expected.push_back(cell->layerB);
            }
        }
    EXPECT_EQ(expected.size(), 10u) << "the ring's cell and the chain's four";
    EXPECT_EQ(std::vector<HGrModel>(models.begin(), models.end()), expected);
}

// Through the map's conversion and load, as a delivered map file takes: a
// map without the chunk has a shore without chains, a damaged chunk fails
// the map.
TEST(ShoreMapChunk, TheMapLoadsItsShore) {
    MapTestDevice device;
    struct Case {
        const char *what;
        bool chunk;
        float opacity;
        int chains; // -1: the map fails
    };
    const Case cases[] = {
        {"no chunk", false, 1.0f, 0},
        {"the lake", true, 1.0f, 2},
        {"an opacity of 1.5", true, 1.5f, -1},
    };
    for (const Case &c : cases) {
        MapwMap map;
        if (c.chunk) {
            MapwShore lake = Lake();
            lake.chains[0].opacity = c.opacity;
            map.chunks.push_back(MapwShoreMapChunk(lake));
        }
        const std::vector<uint8_t> stripped = MapwWriteStripped(map);
        MsProgress progress;
        CArray<u8> converted;
        ASSERT_EQ(MapDataConvert(u"map", (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                                 &progress, &converted),
                  1u)
            << c.what;
        MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, converted.Count(), converted.m_data, &progress);
        if (c.chains < 0) {
            EXPECT_EQ(loaded, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(loaded, nullptr) << c.what;
        ASSERT_NE(loaded->shore, nullptr) << c.what;
        EXPECT_EQ(loaded->shore->chains.Count(), (u32)c.chains) << c.what;
        MapDataDestroy(loaded);
    }
}

} // namespace
