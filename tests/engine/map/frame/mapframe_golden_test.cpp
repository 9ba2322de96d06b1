// Small maps drawn through MapRender on the software device and compared
// with reviewed golden frames. The first: the terrain's chunks over the
// written heights of a hill to the north-east (white ground, for the map
// names no texture tiles, lit by its light maps; the near chunks at full
// resolution, the far ones coarser), one prop (a flat textured square) west of the centre,
// and the environment's fog, whose colour also fills what nothing draws
// (open water lies beyond the map's edge, so the picture is cleared to the
// fog).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/mapwater.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/props/props.h"
#include "engine/model/model.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using namespace props_test;

constexpr u32 W = 128, H = 80;
constexpr u32 MAP_ID = 930, MODEL_ID = 931, TEXTURE_ID = 932, TILE_ID = 940;

// A hill of 600 units north-east of the centre on level ground 4 units
// above the water.
float Hill(float x, float y) {
    const float dx = x - 1400, dy = y - 1600;
    return -600.0f * std::exp(-(dx * dx + dy * dy) / (900.0f * 900.0f)) - 4.0f;
}

class MapFrameGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IMapResetPrefs();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
    }
    void TearDown() override {
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

TEST_F(MapFrameGolden, SmallMapWithAPropInTheFog) {
    StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    MwModel square = BoxModel(500);
    square.geometry.materials[0].textures.push_back(MwTexture());
    square.textureNames = {Name(TEXTURE_ID)};
    StoreModel(MODEL_ID, square);
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.props.present = true;
    map.props.names = {Name(MODEL_ID)};
    MapwProp prop;
    prop.position[0] = -700;
    prop.position[1] = 300;
    prop.position[2] = -40; // above the ground, clear of its depth
    prop.angles[2] = 24;
    map.props.props.push_back(prop);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, Hill);
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    MapData *data = MapGetCurrent();
    ASSERT_EQ(PropsGetCount((Props *)data->props), 1u);
    // Grey-blue fog from 2000 units, whole at 7000.
    EnvSettings &fog = ((CEnvironment *)data->environment)->m_global;
    fog.fogColor = {0xC8, 0xB4, 0xA0};
    fog.fogStart = 2000;
    fog.fogEnd = 7000;

    // The camera south of the centre and above it, looking north and down.
    const MathVec3 eye = {0, -3200, -1500}, target = {0, 800, 0}, up = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    golden::Image image;
    // The first picture applies the device mode, which skips its present.
    auto picture = [&] {
        ModelSystemUpdate(0.125f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        MapRender(eye, target, up, nullptr);
        GrDeviceEndFrame(m_device);
        return golden::LastFrame(m_window, &image);
    };
    // The prop's texture is read on its own time and the model fades in once
    // it is there.
    auto shown = [&] {
        HModel model = PropsGetModel((Props *)data->props, 0);
        const bool whole = model && IModelGetFadeAlpha(model) == 255;
        if (model)
            HandleRelease(model);
        return whole;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    picture();
    while (!shown() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        picture();
    }
    ASSERT_TRUE(shown());
    // The terrain's work done, whatever the frames so far managed.
    TerrainTasksFlush(data->terrain);
    ASSERT_EQ(data->terrain->taskMgr.total, 0u);
    ASSERT_TRUE(picture());
    EXPECT_TRUE(golden::Match("map_small_prop_fog", image));
}

// Three texture tiles by height (sand in the hollows, grass, rock on the
// tops) blended across hills, a shadow disc on the near chunk and a masked
// quad, lit by the light maps: drawn by the ground's pixel programs, and by
// the fixed-function layers of a map loaded with the pixel shaders switched
// off. The near chunks take the tile atlas at full detail, the far ones their
// blended textures.
//
// Above the hills the camera sees no sky but open water: the top of the view
// lies 4 degrees below the horizon. Its first rows lie past the far plane,
// where only the sky dome reaches: it stands round the world's centre with
// its foot at the water, so from 2600 units up those rows look at its wall.
// The dome's programs draw it on the far plane with the transparent
// placeholder, for the map names no sky texture (black at the top corners,
// the clear colour between them); the layers' dome lies beyond the far plane
// and is clipped, leaving the clear colour. The water below is drawn by its
// Fresnel programs in the first picture and by the perturbed reflection,
// which mirrors the hills, in the second.
TEST_F(MapFrameGolden, ThreeBlendedShadowedTiles) {
    const MapwTexture tiles[3] = {MapwTextureSand(), MapwTextureGrass(), MapwTextureRock()};
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, [](float x, float y) {
        return -260.0f * std::sin(x / 900.0f) * std::cos(y / 1100.0f) - 300.0f;
    });
    MapwTerrainSetTilesByHeight(&map.terrain, 3);
    for (u32 i = 0; i < 3; ++i) {
        map.terrain.names[i] = Name(TILE_ID + i);
        StoreStream(TILE_ID + i, 0, MapwTextureFile(tiles[i], u"dds"));
    }
    map.terrain.shadows.resize(4);
    map.terrain.quadMasks.resize(4);
    map.terrain.shadows[2] = MapwShadowDisc(150, 90, 45);
    map.terrain.quadMasks[3].assign(128, 0);
    map.terrain.quadMasks[3][6 * 4 + 1] = 0x10; // quad (11, 6)
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));

    const MathVec3 eye = {0, -4200, -2600}, target = {0, 300, 0}, up = {0, 0, -1};
    // The map loaded, its terrain textured, and drawn once it is.
    auto drawn = [&](golden::Image *image, u32 waterTechnique) {
        if (MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0) != 1u)
            return false;
        MapData *data = MapGetCurrent();
        EnvSettings &fog = ((CEnvironment *)data->environment)->m_global;
        fog.fogColor = {0xC8, 0xB4, 0xA0};
        fog.fogStart = 9000;
        fog.fogEnd = 20000;
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 20000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        auto picture = [&] {
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
            MapRender(eye, target, up, nullptr);
            TerrainTasksFlush(data->terrain);
            GrDeviceEndFrame(m_device);
            return golden::LastFrame(m_window, image);
        };
        picture();
        picture();
        u32 tileColors = 0;
        MapGetTerrainShadowData(&tileColors);
        EXPECT_EQ(tileColors, 3u);
        EXPECT_EQ(((MapWater *)data->water)->m_technique, waterTechnique);
        return picture();
    };
    golden::Image programs, layers;
    ASSERT_TRUE(drawn(&programs, 3));
    EXPECT_TRUE(golden::Match("map_tiles_programs", programs));
    MapDestroy();
    GrDeviceDisableCaps(m_device, 0x8000);
    ASSERT_TRUE(drawn(&layers, 2));
    EXPECT_TRUE(golden::Match("map_tiles_layers", layers));

    // Far ground of rock (the blended textures under the light maps): the
    // layers give it the programs' colour, every channel kept.
    ASSERT_EQ(layers.argb.size(), programs.argb.size());
    const struct {
        u32 x, y;
    } farRock[] = {{50, 21}, {85, 31}};
    for (const auto &at : farRock) {
        const u32 a = layers.argb[at.y * W + at.x], b = programs.argb[at.y * W + at.x];
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)), 12)
                << "(" << at.x << ", " << at.y << "): layers " << std::hex << a << ", programs " << b;
    }

    // The ground below the hill tops (rows 40 down hold no sky): the layers
    // sample and light the tiles as the programs do, so the two pictures
    // differ only at a few texels where tiles meet (a texture sampled from
    // another level, or a tile blended in a different order).
    u32 pixels = 0, far = 0, sum = 0;
    for (u32 y = 40; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            const u32 a = layers.argb[y * W + x], b = programs.argb[y * W + x];
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(most, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
            ++pixels;
            sum += (u32)most;
            far += most > 16;
        }
    EXPECT_LE(far * 20, pixels) << far << " of " << pixels << " ground pixels differ by more than 16";
    EXPECT_LE(sum, 4 * pixels) << "mean difference " << (double)sum / pixels;
}

// Level ground lit by its light maps, with colours worked out by hand: two
// tiles of one colour each (grass west of x = 0, sand east of it), a shadow
// disc on the north-west chunk and a masked square of quads on the
// north-east one, the terrain colour a dark blue, seen from straight above
// with north up. On level ground the sun at 45 degrees gives the intensity
// 1 - (1 - sin 45)^4, byte 253, which the light map stores as darkness 2
// toward the terrain colour: a lit texel is tile + (terrain - tile) x 2 / 255.
// Under the disc's middle and on the masked quads the light is 0 and the
// ground shows the terrain colour. Maps of level 2 and of level 3 (the
// second material forms) draw the same ground, with the pixel programs and
// with the fixed-function layers.
// A terrain texture tile of one opaque 5-6-5 colour: every DXT3 block of
// every level holds the colour as both of its colours, so that the ground's
// colour is known to the bit.
std::vector<uint8_t> SolidTileFile(u16 color) {
    const ImgDims dims = {256, 256};
    void **bits = GrImageAlloc(GR_FORMAT_DXT3, dims, 0, nullptr);
    for (u32 level = 0; level < GrImageCalcLevelCount(dims); ++level) {
        const u32 side = std::max(4u, 256u >> level) / 4;
        u8 *block = (u8 *)bits[level];
        for (u32 b = 0; b < side * side; ++b, block += 16) {
            memset(block, 0xFF, 8);
            memcpy(block + 8, &color, 2);
            memcpy(block + 10, &color, 2);
            memset(block + 12, 0, 4);
        }
    }
    CArray<u8> bytes(0x20000);
    EXPECT_TRUE(GrImageSaveToMemory(&bytes, u"dds", bits, nullptr, GR_FORMAT_DXT3, dims, 0));
    GrImageFree(bits);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(MapFrameGolden, LitGroundMatchesTheTilesByHand) {
    // Colours the DXT codec keeps to the bit, for the terrain encodes the
    // tiles' pictures again (the atlas, the blended textures).
    const u16 grass = 0x3363, sand = 0xD550; // (49, 109, 24), (214, 170, 132)
    const u16 terrainColor = 0x18C6;          // (24, 24, 49)
    constexpr u32 LEVEL2_MAP_ID = 935;
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, [](float, float) { return -300.0f; });
    MapwTerrainSetTilesByHeight(&map.terrain, 2);
    for (u32 i = 0; i < map.terrain.tileIds.size(); ++i)
        map.terrain.tileIds[i] = i % 64 < 32 ? 0 : 1;
    map.terrain.names = {Name(TILE_ID), Name(TILE_ID + 1)};
    StoreStream(TILE_ID, 0, SolidTileFile(grass));
    StoreStream(TILE_ID + 1, 0, SolidTileFile(sand));
    map.terrain.color = terrainColor;
    map.terrain.shadows.resize(4);
    map.terrain.quadMasks.resize(4);
    // Centred on texel (160, 176) of chunk 0: world (-1152, 960), radius
    // 480 units.
    map.terrain.shadows[0] = MapwShadowDisc(160, 176, 40);
    // Quads 8..11 across and 20..23 down of chunk 1: world x 768..1152,
    // y 768..1152.
    map.terrain.quadMasks[1].assign(128, 0);
    for (u32 y = 20; y < 24; ++y)
        map.terrain.quadMasks[1][y * 4 + 1] = 0xF0;
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    map.fileName = Name(LEVEL2_MAP_ID);
    map.flags = 2u << 24;
    StoreStream(LEVEL2_MAP_ID, 0, MapwWriteStripped(map));

    // Colours by hand: the 5-6-5 colours widened to 8 bits, and the lit
    // texel blended toward the terrain colour by the darkness 2.
    const auto widen = [](u16 c) {
        const u32 r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
        return std::array<int, 3>{(int)(r << 3 | r >> 2), (int)(g << 2 | g >> 4), (int)(b << 3 | b >> 2)};
    };
    const std::array<int, 3> dark = widen(terrainColor);
    const auto lit = [&](u16 tile) {
        std::array<int, 3> c = widen(tile);
        for (int k = 0; k < 3; ++k)
            c[k] = (int)std::lround(c[k] + (dark[k] - c[k]) * 2.0 / 255.0);
        return c;
    };
    EXPECT_EQ(lit(grass), (std::array<int, 3>{49, 108, 24}));
    EXPECT_EQ(lit(sand), (std::array<int, 3>{213, 169, 131}));
    EXPECT_EQ(dark, (std::array<int, 3>{24, 24, 49}));
    // From 4000 units above the ground a pixel spans 47.5 units: world
    // (x, y) lies at pixel (64 + x / 47.5, 40 - y / 47.5).
    struct Spot {
        const char *what;
        u32 x, y;
        std::array<int, 3> rgb;
    };
    const Spot spots[] = {
        {"lit grass", 32, 72, lit(grass)},    {"lit grass", 20, 50, lit(grass)},
        {"lit sand", 96, 72, lit(sand)},     {"lit sand", 110, 45, lit(sand)},
        {"the disc's middle", 40, 20, dark},   {"the masked quads", 84, 20, dark},
    };

    const MathVec3 eye = {0, 0, -4300}, target = {0, 0, -300}, up = {0, 1, 0};
    const auto drawn = [&](u32 level, golden::Image *image) {
        if (MapCreate(Name(level >= 3 ? MAP_ID : LEVEL2_MAP_ID).c_str(), 0, nullptr, 0) != 1u)
            return false;
        MapData *data = MapGetCurrent();
        EXPECT_EQ(data->terrain->texMgr.m_altMaterials, level >= 3 ? 1u : 0u) << level;
        EnvSettings &fog = ((CEnvironment *)data->environment)->m_global;
        fog.fogStart = 19000;
        fog.fogEnd = 20000;
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 20000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        for (int i = 0; i < 3; ++i) {
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
            MapRender(eye, target, up, nullptr);
            TerrainTasksFlush(data->terrain);
            GrDeviceEndFrame(m_device);
        }
        const bool shown = golden::LastFrame(m_window, image);
        MapDestroy();
        return shown;
    };
    golden::Image first;
    ASSERT_TRUE(drawn(3, &first));
    EXPECT_TRUE(golden::Match("map_lit_ground", first));
    const struct {
        const char *what;
        u32 level;
        bool layers;
    } cases[] = {{"level 3, programs", 3, false}, {"level 2, programs", 2, false},
                 {"level 2, layers", 2, true},    {"level 3, layers", 3, true}};
    for (const auto &c : cases) {
        if (c.layers)
            GrDeviceDisableCaps(m_device, 0x8000);
        golden::Image image;
        ASSERT_TRUE(drawn(c.level, &image)) << c.what;
        for (const Spot &spot : spots) {
            const u32 argb = image.argb[spot.y * W + spot.x];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((int)(argb >> (16 - 8 * k) & 0xFF), spot.rgb[k], 2)
                    << c.what << ", " << spot.what << " at (" << spot.x << ", " << spot.y << "): " << std::hex
                    << argb;
        }
    }
}

} // namespace

// The path debug view over ground shaped as the demo's hills (whose slopes
// are all walkable): the ground plane's walls as translucent green bands
// along the map's edges and round the lake in the hollow at the front left,
// where the flood stopped, and a short translucent column round each tree of
// the ground cover.
TEST_F(MapFrameGolden, PathDebugViewOverHills) {
    constexpr u32 PW = 256, PH = 160, TREE_ID = 950;
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, PW);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, PH);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    MwModel tree = BoxModel(80);
    tree.skeleton.cylinders = {MwCylinder{1, 90, 300, 0}}; // a radius of 90
    StoreModel(TREE_ID, tree);
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, [](float, float) { return 0.0f; });
    MapwTerrainSetShape(&map.terrain, MAPW_SHAPE_HILLS);
    map.props.present = true;
    map.path.present = true;
    map.path.starts = {{0, 0}};
    MapwZones zones;
    MapwZonesDef def;
    MapwZonesLayer trees;
    trees.spacing = 100; // level 4
    trees.density = 0.25f;
    trees.models = {Name(TREE_ID)};
    def.layers = {trees};
    zones.defs = {def};
    MapwZone zone;
    zone.def = 1;
    zone.seed = 5;
    zone.waterCode = 32800;
    zone.points = MapwZonesRect(-2500, -2500, 2500, 2500);
    zones.zones = {zone};
    map.chunks.push_back(MapwZonesMapChunk(zones));
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    MapData *data = MapGetCurrent();
    ASSERT_GT(data->path->staticData->obstacles.circles.Count(), 0u);
    EnvSettings &fog = ((CEnvironment *)data->environment)->m_global;
    fog.fogColor = {0xC8, 0xB4, 0xA0};
    fog.fogStart = 9000;
    fog.fogEnd = 20000;
    MapPathDebugDraw(0x8020E040);
    ASSERT_NE(data->path->debugModel, nullptr);

    const MathVec3 eye = {0, -4600, -3400}, target = {0, 0, 0}, up = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 20000.0f, (float)PW / (float)PH, GR_PERSPECTIVE_HORIZONTAL);
    golden::Image image;
    auto picture = [&] {
        ModelSystemUpdate(0.125f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        MapRender(eye, target, up, nullptr);
        TerrainTasksFlush(data->terrain);
        GrDeviceEndFrame(m_device);
        return golden::LastFrame(m_window, &image);
    };
    picture();
    picture();
    ASSERT_TRUE(picture());
    EXPECT_TRUE(golden::Match("map_path_debug_hills", image));
    MapPathDebugDraw(0x8020E040);
    EXPECT_EQ(data->path->debugModel, nullptr) << "switched off again";
}
