// An overlay on a prop's walkable surface: its patch is cut from the prop
// model's collision layer under the centre, in world space, not from the
// ground.
#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/path_standin.h"
#include "engine/map/props/props.h"
#include "engine/model/model.h"
#include "tests/engine/map/props/props_fixture.h"

namespace mapoverlay_prop_test {

namespace {

using namespace props_test;

constexpr u32 MAP_ID = 940, MODEL_ID = 941;

class MapOverlayOnProp : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IMapResetPrefs();
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        m_texture = GrBuildColorTexture(0xFF00FF00);
    }
    void TearDown() override {
        ResetVisibility();
        if (m_overlay)
            HandleRelease(m_overlay);
        if (m_texture)
            HandleRelease(m_texture);
        MapDestroy();
        if (m_device)
            HandleRelease(m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }

    HGrDevice m_device = nullptr;
    HGrTexture m_texture = nullptr;
    HMapOverlay m_overlay = nullptr;
};

TEST_F(MapOverlayOnProp, PatchComesFromThePropsCollisionLayer) {
    // A prop whose collision layer is a 200-unit square 50 above its origin
    // (world z grows downwards), placed at (300, 0) on flat ground.
    MwModel model = BoxModel(100);
    MwCollisionGeoset deck;
    deck.positions = {{-100, -100, -50}, {100, -100, -50}, {-100, 100, -50}, {100, 100, -50}};
    deck.indices = {0, 2, 1, 2, 3, 1}; // facing the sky
    model.geometry.collisionGeosets = {deck};
    StoreModel(MODEL_ID, model);
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.props.present = true;
    map.props.names = {Name(MODEL_ID)};
    MapwProp prop;
    prop.position[0] = 300;
    map.props.props.push_back(prop);
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    MapData *data = MapGetCurrent();
    const u32 surface = PathStandinAddPropNode(data->path, 0, 0);
    ASSERT_NE(surface, 0u);
    // The prop's model is made once the prop is seen.
    ResetVisibility();
    Props *props = (Props *)data->props;
    PropsUpdate(props, {300, -600, -400}, {300, 0, 0}, 5000);
    CArray<HGrModel> seen;
    ASSERT_EQ(PropsQueueModels(props, 0, 0.0f, 1, &seen, nullptr), 1u);

    m_overlay = MapOverlayCreateCentered(30, 1, &m_texture, nullptr);
    const float direction[2] = {0, 1};
    MapOverlaySetCenter(m_overlay, {320, 10, surface, 0}, direction);
    CArray<HGrModel> models;
    MapOverlayListQueueModels((MapOverlayList *)data->overlays, data, 0.0f, &models);
    MapOverlay *o = MapOverlayFind(m_overlay);
    ASSERT_NE(o->geoset, nullptr);
    ASSERT_NE(o->model, nullptr);
    const CIGrGeosetData *patch = IGrGeosetFromHandle(o->geoset)->m_data;
    ASSERT_GT(patch->m_vertexCount, 0u);
    for (u32 i = 0; i < patch->m_vertexCount; ++i) {
        MathVec3 p;
        memcpy(&p, patch->m_vertex.m_data + (size_t)i * patch->m_vertexSize, 12);
        // The prop's stored scale is a little over 1.
        EXPECT_NEAR(p.z, -50.0f, 0.5f) << "on the deck, not the ground: vertex " << i;
        EXPECT_NEAR(fabsf(p.x - 300.0f), 100.0f, 0.5f) << i;
    }
    // The patch lies half a unit above the deck.
    float distance = 1e9f;
    ASSERT_TRUE(GrModelIntersectRay(o->model, {320, 10, -1000}, {0, 0, 1}, 0.0f, &distance, 0));
    EXPECT_NEAR(distance - 1000.0f, -50.5f, 0.5f);
}

// Path data outside the map's props: a surface node names a prop index the
// props list does not have. The overlay finds no patch there instead of
// stopping the client, and draws nothing.
TEST_F(MapOverlayOnProp, ASurfaceOfAPropTheMapDoesNotHaveGivesNoPatch) {
    StoreModel(MODEL_ID, BoxModel(100));
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.props.present = true;
    map.props.names = {Name(MODEL_ID)};
    map.props.props.push_back(MapwProp{});
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    MapData *data = MapGetCurrent();
    const u32 stray = PathStandinAddPropNode(data->path, 7, 0);
    ASSERT_NE(stray, 0u);

    m_overlay = MapOverlayCreateCentered(30, 1, &m_texture, nullptr);
    const float direction[2] = {0, 1};
    MapOverlaySetCenter(m_overlay, {20, 10, stray, 0}, direction);
    CArray<HGrModel> models;
    MapOverlayListQueueModels((MapOverlayList *)data->overlays, data, 0.0f, &models);
    MapOverlay *o = MapOverlayFind(m_overlay);
    EXPECT_EQ(o->geoset, nullptr);
    EXPECT_EQ(o->model, nullptr);
    EXPECT_EQ(models.Count(), 0u);
}

} // namespace

} // namespace mapoverlay_prop_test
