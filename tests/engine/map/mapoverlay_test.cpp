#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "tests/engine/map/terrain_fixture.h"

namespace mapoverlay_test {

namespace {

// Ground that rises along x by 10 a vertex step: the height is x / 9.6 (z
// grows downwards).
float Slope(float x, float) {
    return x / 9.6f;
}

class MapOverlayTest : public testing::Test {
protected:
    void SetUp() override {
        // Level ground at 0 over the default map's rect.
        Create([](float, float) { return 0.0f; });
        m_textures[0] = GrBuildColorTexture(0xFF00FF00);
        m_textures[1] = GrBuildColorTexture(0x80FF0000);
    }
    void TearDown() override {
        for (HMapOverlay overlay : m_overlays)
            HandleRelease(overlay);
        m_models.m_count = 0;
        for (HGrTexture texture : m_textures)
            HandleRelease(texture);
        MapDestroy();
    }
    void Create(float (*height)(float, float)) {
        ASSERT_EQ(MapCreate(terrain_test::WriteTerrainMap(m_dir, "map" + std::to_string(++m_maps), height).c_str(), 0,
                            nullptr, 0),
                  1u);
    }

    HMapOverlay Disc(float radius, u32 layers = 1, const u32 *flags = nullptr) {
        HMapOverlay overlay = MapOverlayCreateCentered(radius, layers, m_textures, flags);
        m_overlays.push_back(overlay);
        return overlay;
    }
    HMapOverlay Rect(const MathRect &rect) {
        HMapOverlay overlay = MapOverlayCreate(rect, 1, m_textures, nullptr);
        m_overlays.push_back(overlay);
        return overlay;
    }
    MapOverlayList *List() { return (MapOverlayList *)MapGetCurrent()->overlays; }
    void Frame(float dt) {
        m_models.m_count = 0;
        MapOverlayListQueueModels(List(), MapGetCurrent(), dt, &m_models);
    }
    // The depth at which a ray straight down through (x, y) meets the model,
    // or NaN.
    static float GroundUnder(HGrModel model, float x, float y) {
        float distance = 1e9f;
        if (!GrModelIntersectRay(model, {x, y, -1000.0f}, {0, 0, 1.0f}, 0.0f, &distance, 0))
            return NAN;
        return distance - 1000.0f;
    }

    HGrTexture m_textures[2] = {};
    file_test::TempDir m_dir;
    u32 m_maps = 0;
    std::vector<HMapOverlay> m_overlays;
    CArray<HGrModel> m_models;
};

TEST_F(MapOverlayTest, ShapesOfRectanglesAndDiscs) {
    MapOverlay *rect = MapOverlayFind(Rect({10, 10, 10.5f, 40}));
    EXPECT_EQ(rect->rect.x1, 11.0f);
    EXPECT_EQ(rect->rect.y1, 40.0f);
    EXPECT_FLOAT_EQ(rect->radius, std::sqrt(1.0f + 900.0f) / 2);
    EXPECT_FLOAT_EQ(rect->textureScale[0], 1.0f);
    EXPECT_FLOAT_EQ(rect->textureScale[1], -1.0f / 30);
    EXPECT_EQ(rect->flags, 0u);
    EXPECT_EQ(rect->color, 0xFFFFFFFFu);
    EXPECT_EQ(rect->direction[0], 0.0f);
    EXPECT_EQ(rect->direction[1], 0.0f);
    EXPECT_EQ(rect->m_layerArray[0].params[6], 0.7853982f);

    HMapOverlay handle = Disc(0.25f);
    MapOverlay *disc = MapOverlayFind(handle);
    EXPECT_EQ(disc->radius, 1.0f);
    EXPECT_EQ(disc->flags, (u32)MAP_OVERLAY_DISC);
    MapOverlaySetRadius(handle, 0.25f);
    EXPECT_EQ(disc->radius, 0.25f);
    EXPECT_EQ(disc->rect.x0, -0.25f);
    EXPECT_EQ(disc->textureScale[1], 2.0f);
    EXPECT_EQ(disc->flags, (u32)(MAP_OVERLAY_DISC | MAP_OVERLAY_DIRTY));
    // A rect set later is not widened.
    MapOverlaySetRect(handle, {0, 0, 0.5f, 0.5f});
    EXPECT_EQ(disc->rect.x1, 0.5f);
    EXPECT_EQ(disc->flags, (u32)MAP_OVERLAY_DIRTY);
}

TEST_F(MapOverlayTest, PulsingLayersMustAgree) {
    const u32 flags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE, MAP_OVERLAY_LAYER_ALPHA_PULSE | MAP_OVERLAY_LAYER_SIZE_PULSE};
    HMapOverlay handle = Disc(50, 2, flags);
    MapOverlay *o = MapOverlayFind(handle);
    EXPECT_EQ(MapOverlayValidateParams(o), 1u);
    struct Case {
        const char *name;
        u32 layer, param;
        float value;
        u32 valid;
    } cases[] = {
        {"equal depths, phases and frequencies", 1, 0, 0.5f, 1},
        {"another alpha depth", 1, 0, 0.4f, 0},
        {"another alpha phase", 0, 1, 0.25f, 0},
        {"alpha depth 0", 0, 0, 0.0f, 0},
        {"negative alpha frequency", 1, 2, -1.0f, 0},
        {"size depth above 1", 1, 3, 1.5f, 0},
        {"size depth 1", 1, 3, 1.0f, 1},
        {"negative size frequency", 1, 5, -0.5f, 0},
        {"another size phase", 1, 4, 3.0f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float saved = o->m_layerArray[c.layer].params[c.param];
        o->m_layerArray[c.layer].params[c.param] = c.value;
        EXPECT_EQ(MapOverlayValidateParams(o), c.valid);
        o->m_layerArray[c.layer].params[c.param] = saved;
    }
    // The same depth on both alpha-pulsing layers passes; one alone does not.
    const MapOverlayParam both[2] = {{0, 0, 0.75f}, {1, 0, 0.75f}};
    MapOverlaySetLayerParams(handle, 2, both);
    EXPECT_EQ(o->m_layerArray[1].params[0], 0.75f);
    const MapOverlayParam one = {0, 0, 0.6f};
    EXPECT_EXIT(MapOverlaySetLayerParams(handle, 1, &one), testing::ExitedWithCode(1), "validated");
}

TEST_F(MapOverlayTest, DiscFollowsTheGround) {
    Create(Slope);
    HMapOverlay handle = Disc(100);
    MapOverlay *o = MapOverlayFind(handle);
    const float up[2] = {0, 1};
    MapOverlaySetCenter(handle, {480, 0, 0, 0}, up);
    Frame(0.1f);
    ASSERT_EQ(m_models.Count(), 1u);
    ASSERT_NE(o->model, nullptr);
    // Half a unit above the ground at every point of the patch.
    for (float x : {400.0f, 480.0f, 560.0f})
        EXPECT_NEAR(GroundUnder(o->model, x, 10), x / 9.6f - 0.5f, 1e-3f) << x;

    // New ground (the heights levelled in place) is fetched only after a
    // camera move or a change.
    TerrainData *terrain = MapGetCurrent()->terrain;
    for (u32 y = 0; y <= terrain->dims.y; ++y)
        for (u32 x = 0; x <= terrain->dims.x; ++x)
            memset(TerrainGridAt(&terrain->mapMgr.heights, x, y), 0, 4);
    Frame(0.1f);
    EXPECT_NEAR(GroundUnder(o->model, 480, 10), 49.5f, 1e-3f);
    MapOverlayListCameraMoved(List());
    Frame(0.1f);
    ASSERT_EQ(m_models.Count(), 1u);
    EXPECT_NEAR(GroundUnder(o->model, 480, 10), -0.5f, 1e-3f);
    // The same ground again keeps the model.
    const HGrModel model = o->model;
    MapOverlayListCameraMoved(List());
    Frame(0.1f);
    EXPECT_EQ(o->model, model);

    // A centre off the map finds no ground: nothing is drawn.
    MapOverlaySetCenter(handle, {50000, 50000, 0, 0}, up);
    Frame(0.1f);
    EXPECT_EQ(o->model, nullptr);
    EXPECT_EQ(m_models.Count(), 0u);
}

TEST_F(MapOverlayTest, RectangleLiesWhereItsDirectionTurnsIt) {
    HMapOverlay handle = Rect({-10, 0, 10, 300});
    MapOverlay *o = MapOverlayFind(handle);
    // Direction (0, 0): the corners all stand at the centre.
    MapOverlaySetCenter(handle, {0, 0, 0, 0}, o->direction);
    o->flags |= MAP_OVERLAY_DIRTY;
    Frame(0.1f);
    ASSERT_NE(o->model, nullptr);
    EXPECT_TRUE(std::isnan(GroundUnder(o->model, 0, 250)));
    // Unturned it runs along +y; turned by (1, 0) along -x.
    struct Case {
        float u, v;
        float x, y;
    } cases[] = {{0, 1, 0, 250}, {1, 0, -250, 0}};
    for (const Case &c : cases) {
        const float direction[2] = {c.u, c.v};
        MapOverlaySetCenter(handle, {0, 0, 0, 0}, direction);
        Frame(0.1f);
        ASSERT_NE(o->model, nullptr);
        EXPECT_NEAR(GroundUnder(o->model, c.x, c.y), -0.5f, 1e-3f) << c.u;
    }
}

// The texture coordinate layer `layer`'s transform gives a world point
// (the view is the identity, so camera space is world space).
MathVec2 TextureAt(HGrModel model, u32 layer, float x, float y) {
    u32 count = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetTextureTransformArray(IGrModelFromHandle(model), &count, &transforms);
    EXPECT_GT(count, layer);
    if (count <= layer)
        return {NAN, NAN};
    const GrMatrix &m = transforms[layer];
    return {m.m[0][0] * x + m.m[0][1] * y + m.m[0][3], m.m[1][0] * x + m.m[1][1] * y + m.m[1][3]};
}

TEST_F(MapOverlayTest, OneTextureSpansThePatch) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    HMapOverlay handle = Rect({-10, 0, 10, 300});
    const float up[2] = {0, 1};
    MapOverlaySetCenter(handle, {1000, 2000, 0, 0}, up);
    Frame(0);
    const HGrModel model = MapOverlayFind(handle)->model;
    ASSERT_NE(model, nullptr);
    struct Case {
        float x, y;
        float u, v;
    } cases[] = {
        {1000, 2150, 0.5f, 0.5f}, // the middle
        {1010, 2150, 1.0f, 0.5f}, // the right edge
        {1000, 2300, 0.5f, 0.0f}, // the far end: the second axis runs against y
        {990, 2000, 0.0f, 1.0f},
    };
    for (const Case &c : cases) {
        const MathVec2 uv = TextureAt(model, 0, c.x, c.y);
        EXPECT_NEAR(uv.x, c.u, 1e-5f) << c.x << ", " << c.y;
        EXPECT_NEAR(uv.y, c.v, 1e-5f) << c.x << ", " << c.y;
    }
    // At scale 0.5 one texture spans half the patch.
    MapOverlaySetScale(handle, 0.5f);
    Frame(0);
    const MathVec2 uv = TextureAt(MapOverlayFind(handle)->model, 0, 1010, 2150);
    EXPECT_NEAR(uv.x, 1.5f, 1e-5f);
}

TEST_F(MapOverlayTest, ChangesThatMarkTheGeometry) {
    HMapOverlay handle = Disc(20);
    MapOverlay *o = MapOverlayFind(handle);
    const float up[2] = {0, 1};
    MapOverlaySetCenter(handle, {5, 6, 0, 1}, up);
    Frame(0);
    EXPECT_EQ(o->flags & MAP_OVERLAY_DIRTY, 0u);
    MapOverlaySetCenter(handle, {5, 6, 0, 99}, up);
    EXPECT_EQ(o->flags & MAP_OVERLAY_DIRTY, 0u) << "a new cell alone";
    EXPECT_EQ(o->centre.cell, 1u);
    MapOverlaySetScale(handle, 0.5f);
    EXPECT_EQ(o->inverseScale, 2.0f);
    EXPECT_NE(o->flags & MAP_OVERLAY_DIRTY, 0u);
    EXPECT_EXIT(MapOverlaySetScale(handle, 1.5f), testing::ExitedWithCode(1), "scale <= 1.0f");

    // A hidden overlay, or one of alpha 0, is not drawn and misses camera
    // moves.
    Frame(0);
    ASSERT_EQ(m_models.Count(), 1u);
    MapOverlayHide(handle);
    MapOverlayListCameraMoved(List());
    Frame(0);
    EXPECT_EQ(m_models.Count(), 0u);
    EXPECT_EQ(List()->cameraMoved, 0u);
    MapOverlayShow(handle);
    MapOverlaySetAlpha(handle, 0);
    Frame(0);
    EXPECT_EQ(m_models.Count(), 0u);
    MapOverlaySetAlpha(handle, 255);
    Frame(0);
    EXPECT_EQ(m_models.Count(), 1u);

    // A new layer texture gives a new material and a duplicate reference.
    const HGrMaterial before = o->material;
    MapOverlaySetLayerTexture(handle, 0, m_textures[1]);
    EXPECT_NE(o->material, before);
    HGrTexture texture = MapOverlayGetLayerTexture(handle, 0);
    EXPECT_EQ(IGrTextureFromHandle(texture), IGrTextureFromHandle(m_textures[1]));
    HandleRelease(texture);
}

TEST_F(MapOverlayTest, AlphaPulseAndTheAnimationClock) {
    const u32 flags[1] = {MAP_OVERLAY_LAYER_ALPHA_PULSE};
    HMapOverlay handle = Disc(30, 1, flags);
    MapOverlay *o = MapOverlayFind(handle);
    const float up[2] = {0, 1};
    MapOverlaySetCenter(handle, {0, 0, 0, 0}, up);
    const u8 colour[4] = {0x30, 0x20, 0x10, 200};
    MapOverlaySetColor(handle, colour);
    EXPECT_EQ(o->color, 0xC8102030u);
    // At time + phase 0 the depth of 0.5 halves the drawn alpha; the stored
    // colour stays.
    Frame(0);
    ASSERT_NE(o->model, nullptr);
    EXPECT_EQ(IGrModelFromHandle(o->model)->m_submodel[0].color, 0x64102030u);
    EXPECT_EQ(o->color, 0xC8102030u);
    // A second later (half a cycle at 0.5 a second) the alpha is whole.
    Frame(1.0f);
    EXPECT_EQ(IGrModelFromHandle(o->model)->m_submodel[0].color, 0xC8102030u);
    EXPECT_DOUBLE_EQ(List()->time, 1.0);

    // The clock starts again after a frame without overlays.
    HandleRelease(handle);
    m_overlays.clear();
    Frame(0.5f);
    EXPECT_EQ(List()->time, 0.0);
    Disc(10);
    Frame(0.25f);
    EXPECT_DOUBLE_EQ(List()->time, 0.25);
}

} // namespace

} // namespace mapoverlay_test
