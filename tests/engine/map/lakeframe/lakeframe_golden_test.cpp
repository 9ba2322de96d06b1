// A lake with foam and a meadow drawn through MapRender on the software
// device and compared with reviewed golden frames as the camera moves: the
// terrain (sand and grass tiles by height) falls into a lake south of
// the centre; a closed foam line rings the lake at the water
// level (still, so that the picture does not follow the clock); a meadow
// zone north of it
// grows trees (flat textured squares, level 3) and grass (level 0, drawn in
// clusters: upright textured tufts from the cluster model writer, lit by
// the ground's light map).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/zones.h"
#include "engine/model/model.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"

namespace shore_zones_golden {

using namespace props_test;

constexpr u32 W = 128, H = 80;
constexpr u32 MAP_ID = 940, TREE_ID = 941, GRASS_ID = 942, TREE_TEXTURE_ID = 943, FOAM_ID = 944, TILE_ID = 945,
              GRASS_TEXTURE_ID = 947;

// A lake 900 units across south of the centre, its bottom 200 below the
// water; the land around it 60 above the water.
float Lake(float x, float y) {
    const float dx = x, dy = y + 600;
    return 260.0f * std::exp(-(dx * dx + dy * dy) / (700.0f * 700.0f)) - 60.0f;
}

// A texture of side texels in 2 x 2 checks of a and b, or in stripes
// across.
std::vector<uint8_t> TextureFile(u32 a, u32 b, bool stripes, u32 side = 8) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {side, side}, 1, nullptr);
    u32 *texels = (u32 *)bits[0];
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x)
            texels[y * side + x] = stripes ? ((y / 2) & 1 ? b : a) : ((((x / 2) ^ (y / 2)) & 1) ? b : a);
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"t.dds", bits, nullptr, GR_FORMAT_ARGB8888, {side, side}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
}

class MapShoreZonesGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IMapResetPrefs();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        // A clock that stands still: the water and the waves draw the same
        // whatever the frames take.
        TimeSetReplay();
        TimeSetRealTime(1, 1000);
        // The map's visibility as a fresh process has it, whatever tests
        // ran before.
        MapVisReset();
        MapVisSetAllVisible();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
    }
    void TearDown() override {
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        IModelResetForTests();
        TimeSetLive();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

TEST_F(MapShoreZonesGolden, LakeWithFoamAndAMeadowAsTheCameraMoves) {
    StoreStream(TREE_TEXTURE_ID, 0, TextureFile(0xFF208030, 0xFF105020, false));
    StoreStream(FOAM_ID, 0, TextureFile(0xFFFFFFFF, 0x40FFFFFF, true));
    MwModel tree = BoxModel(120);
    tree.geometry.materials[0].textures.push_back(MwTexture());
    tree.textureNames = {Name(TREE_TEXTURE_ID)};
    tree.skeleton.cylinders = {MwCylinder{1, 30, 30, 0}}; // too low to be made see-through
    StoreModel(TREE_ID, tree);
    StoreStream(GRASS_TEXTURE_ID, 0, TextureFile(0xFF1E5A14, 0xFF3C8C28, false, 32));
    StoreModel(GRASS_ID, MwClusterModel(24, 32, Name(GRASS_TEXTURE_ID)));

    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, Lake);
    // Sand in the lake, grass above it.
    const MapwTexture tiles[2] = {MapwTextureSand(), MapwTextureGrass()};
    MapwTerrainSetTilesByHeight(&map.terrain, 2);
    for (u32 i = 0; i < 2; ++i) {
        map.terrain.names[i] = Name(TILE_ID + i);
        StoreStream(TILE_ID + i, 0, MapwTextureFile(tiles[i], u"dds"));
    }
    // The foam ring where the lake's ground meets the water (z = 0).
    MapwShore shore;
    shore.names = {Name(FOAM_ID)};
    MapwShoreChain ring;
    ring.loop = true;
    ring.waveRate = 0.0f; // a still line: the picture does not depend on the time
    const float reach = 700.0f * std::sqrt(std::log(260.0f / 60.0f));
    for (int i = 0; i < 24; ++i) {
        const float a = -6.2831855f * (float)i / 24.0f; // clockwise: the normals point out of the lake
        ring.points.push_back({reach * std::cos(a), reach * std::sin(a) - 600});
    }
    shore.chains = {ring};
    map.chunks.push_back(MapwShoreMapChunk(shore));
    // The meadow north of the lake.
    MapwZones zones;
    MapwZonesDef def;
    MapwZonesLayer trees;
    trees.spacing = 60;
    trees.pattern = 0;
    trees.density = 0.5f;
    trees.models = {Name(TREE_ID)};
    MapwZonesLayer grass;
    grass.spacing = 4;
    grass.pattern = 1;
    grass.models = {Name(GRASS_ID)};
    def.layers = {trees, grass};
    zones.defs = {def};
    zones.modelList = {{1, 4}};
    MapwZone meadow;
    meadow.def = 1;
    meadow.seed = 3;
    meadow.points = MapwZonesRect(-1536, 384, 1536, 2304);
    zones.zones = {meadow};
    map.chunks.push_back(MapwZonesMapChunk(zones));
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));

    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    const MathVec3 up = {0, 0, -1};
    // The map loaded and looked at from the south, then from over the
    // meadow; the pictures' names end in suffix.
    auto views = [&](const std::string &suffix) {
        ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
        MapData *data = MapGetCurrent();
        ASSERT_EQ(data->shore->chains.Count(), 1u);
        ASSERT_EQ(data->zones->set.zones.Count(), 1u);
        golden::Image image;
        MathVec3 eye = {0, -2600, -900}, target = {0, 400, 0};
        auto picture = [&] {
            ModelSystemUpdate(0.125f);
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
            MapRender(eye, target, up, nullptr);
            GrDeviceEndFrame(m_device);
            return golden::LastFrame(m_window, &image);
        };
        // Textures and models are read on their own time; the frames go on
        // until every texture has arrived and every visible tree is built
        // and faded in.
        auto settled = [&] {
            if (IGrTextureFileGetPendingCount())
                return false;
            for (const IZones::Placement *p : data->zones->map.visible[0])
                if (p->model && (!ModelIsBuilt(p->model) || IModelGetFadeAlpha(p->model) != 255))
                    return false;
            return true;
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        auto settledPicture = [&] {
            picture();
            while (!settled() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                picture();
            }
            EXPECT_TRUE(settled());
            TerrainTasksFlush(data->terrain);
            return picture();
        };
        ASSERT_TRUE(settledPicture());
        EXPECT_TRUE(golden::Match(("lake_meadow_south" + suffix).c_str(), image));
        // The camera moves north-east, over the meadow.
        eye = {1200, -600, -700};
        target = {0, 1400, 0};
        ASSERT_TRUE(settledPicture());
        EXPECT_TRUE(golden::Match(("lake_meadow_east" + suffix).c_str(), image));
    };
    // Drawn by the pixel programs, then by the fixed-function layers of the
    // map loaded again with the pixel shaders switched off.
    views("");
    MapDestroy();
    GrDeviceDisableCaps(m_device, 0x8000);
    views("_layers");
}

} // namespace shore_zones_golden
