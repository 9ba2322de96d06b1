// The map API's calls on the props of the current map: rays and altitudes
// that meet a prop's collision layer, the nearest drawn prop on a segment,
// and the prop commands by prop id. The props are box models from the model
// writer placed by the map writer's props chunk, drawn once through the
// map's own frame so that their models exist.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/map/sight/sight.h"
#include "engine/model/mdlint.h"
#include "engine/model/modelswitch.h"
#include "engine/services/postproc/postproc.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/gr_recording_backend.h"

namespace map_props_test {

using namespace props_test;

constexpr u32 MAP_ID = 0x610, MODEL_ID = 0x611;
constexpr u32 LOW_ID = 77, HIGH_ID = 78, BURIED_ID = 79;

// A box whose collision layer is a square of `size` in the model's plane
// z = 0, wound both ways so that a cast from either side meets it.
MwModel FloorBox(float size) {
    MwModel m = BoxModel(size);
    const float h = size / 2;
    m.geometry.collisionGeosets.push_back(
        {{0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {{-h, -h, 0}, {h, -h, 0}, {-h, h, 0}, {h, h, 0}}});
    return m;
}

class MapProps : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IMapResetPrefs();
        ResetVisibility();
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        MapDestroy();
        ResetVisibility();
        IMapResetPrefs();
        HandleRelease(m_device);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }

    // Three props of a 200-unit floor box on flat ground at z 0 (z grows
    // downwards): prop 0 at 40 above the ground and prop 1 at 60 above it,
    // both over (300, 300); prop 2 40 below the ground at (-1000, 300). The
    // map is drawn once from above so that their models exist.
    void CreateMap(const u8 (&flags)[3] = {0, 0, 0}) {
        StoreModel(MODEL_ID, FloorBox(200));
        MapwMap map;
        map.fileName = Name(MAP_ID);
        map.props.present = true;
        map.props.names = {Name(MODEL_ID)};
        const float places[3][3] = {{300, 300, -40}, {300, 300, -60}, {-1000, 300, 40}};
        for (u32 p = 0; p < 3; ++p) {
            MapwProp prop;
            for (u32 i = 0; i < 3; ++i)
                prop.position[i] = places[p][i];
            prop.flags = flags[p];
            map.props.props.push_back(prop);
        }
        map.props.ids = {{LOW_ID, 0}, {HIGH_ID, 1}, {BURIED_ID, 2}};
        map.sight = true;
        map.terrain = FlatGround();
        StoreStream(MAP_ID, 0, MapwWriteStripped(map));
        ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
        m_map = MapGetCurrent();
        m_props = (Props *)m_map->props;
        ASSERT_NE(m_props, nullptr);
        ASSERT_EQ(PropsGetCount(m_props), 3u);
        MathVec3 direction;
        MapUpdate(0.1f, {-300, -2500, -2000}, {-300, 300, 0}, {0, 0, -1}, &direction);
        CArray<HGrModel> models;
        MapRenderDraw(0.1f, &models, nullptr, nullptr, nullptr);
        for (u32 i = 0; i < 3; ++i)
            ASSERT_NE(m_props->propArray[i]->model, nullptr) << "prop " << i << " was drawn";
    }

    // Level ground at z 0 over the default map's rect.
    static MapwTerrain FlatGround() {
        return terrain_test::Written(2, 2, [](u32, u32) { return 0.0f; });
    }

    HGrDevice m_device = nullptr;
    GrRecordingBackend m_backend;
    MapData *m_map = nullptr;
    Props *m_props = nullptr;
};

// A ray meets the nearest of a prop's collision layer and the ground; a prop
// hit names the path plane of the prop's surface.
TEST_F(MapProps, RaysMeetPropSurfacesAndTheGround) {
    CreateMap();
    const u32 high = PathStandinAddPropNode(m_map->path, 1, 0);
    struct Case {
        const char *what;
        MathVec3 origin, direction;
        u32 hit;
        MathVec3 point;
        u32 plane;
        u32 propLookups; // PathFindPropNode calls the ray makes
    };
    const Case cases[] = {
        {"down onto the higher prop", {300, 300, -500}, {0, 0, 1}, 1, {300, 300, -60}, high, 1},
        {"across under the props", {300, -500, -10}, {0, 1, 0}, 0, {0, 0, 0}, 0, 0},
        {"down past the buried prop", {-1000, 300, -500}, {0, 0, 1}, 1, {-1000, 300, 0}, 0, 1},
        {"down beside the props", {2000, 300, -500}, {0, 0, 1}, 1, {2000, 300, 0}, 0, 0},
        {"up from the higher prop", {300, 300, -100}, {0, 0, -1}, 0, {0, 0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const u32 lookups = PathStandinGetPropNodeQuery(m_map->path).calls;
        MathVec3 hit = {1, 1, 1};
        u32 plane = 9;
        EXPECT_EQ(MapIntersectRay(c.origin, c.direction, &hit, &plane), c.hit);
        EXPECT_NEAR(hit.x, c.point.x, 0.05f);
        EXPECT_NEAR(hit.y, c.point.y, 0.05f);
        EXPECT_NEAR(hit.z, c.point.z, 0.05f);
        EXPECT_EQ(plane, c.plane);
        const PathStandinPropNodeQuery query = PathStandinGetPropNodeQuery(m_map->path);
        EXPECT_EQ(query.calls - lookups, c.propLookups);
    }
    // The lookup of the first case asked for prop 1's first surface (the
    // model's collision layers count from 1, surfaces from 0).
    MathVec3 hit;
    u32 plane = 0;
    MapIntersectRay({300, 300, -500}, {0, 0, 1}, &hit, &plane);
    const PathStandinPropNodeQuery query = PathStandinGetPropNodeQuery(m_map->path);
    EXPECT_EQ(query.prop, 1u);
    EXPECT_EQ(query.layer, 0u);
}

// On a prop's surface the altitude is the higher of the ground and the
// surface; a point beside the surface or a plane without one finds none.
TEST_F(MapProps, AltitudeOnAPropSurface) {
    CreateMap();
    const u32 high = PathStandinAddPropNode(m_map->path, 1, 0);
    const u32 buried = PathStandinAddPropNode(m_map->path, 2, 0);
    const u32 stray = PathStandinAddPropNode(m_map->path, 7, 0); // a prop the map does not have
    struct Case {
        const char *what;
        MapPoint point;
        u32 found;
        float altitude;
    };
    const Case cases[] = {
        {"on the surface above the ground", {310, 290, high, 0}, 1, -60},
        {"on a surface under the ground", {-1000, 300, buried, 0}, 1, 0},
        {"beside the surface", {2000, 300, high, 0}, 0, 0},
        {"a plane of no surface", {300, 300, 40, 0}, 0, 0},
        {"a surface of no prop", {300, 300, stray, 0}, 0, 0},
        {"the ground under the prop", {300, 300, 0, 0}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float altitude = 5;
        MathVec3 normal = {1, 1, 1};
        EXPECT_EQ(MapQueryAltitude(c.point, 0, &altitude, &normal), c.found);
        EXPECT_NEAR(altitude, c.altitude, 0.01f);
        if (c.point.plane) {
            EXPECT_EQ(normal.z, -1.0f);
        }
        EXPECT_NEAR(MapGetAltitude(c.point, 0), c.altitude, 0.01f);
    }
}

// The drawn props a ray crosses within a distance: the last prop tested that
// comes nearer wins, with its distance along the ray.
TEST_F(MapProps, NearestDrawnPropOnARay) {
    CreateMap();
    const float r = 1.0f / std::sqrt(2.0f), root2 = std::sqrt(2.0f);
    const MathVec3 slant = {r, 0, r}; // down along x: from z -350 at x 0, z -60 is met at x 290
    struct Case {
        const char *what;
        MathVec3 origin;
        float distance; // in and out
        u32 hit;
        float result;
        u32 index;
    };
    const Case cases[] = {
        {"through both boxes", {0, 300, -350}, 1000, 1, 290 * root2, 1},
        {"stopping short of both", {0, 300, -350}, 200, 0, 200, 0},
        {"through the buried box", {-1300, 300, -350}, 1000, 1, 390 * root2, 2},
        {"beside the props", {1700, 300, -350}, 1000, 0, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float distance = c.distance;
        u32 index = 9;
        EXPECT_EQ(MapIntersectProps(c.origin, slant, &distance, &index), c.hit);
        EXPECT_NEAR(distance, c.result, 0.05f);
        EXPECT_EQ(index, c.index);
    }
}

// A prop surface's kind comes from its model's geometry flags, the first of
// 0x100, 0x10 and 0x80 that is set.
TEST_F(MapProps, SurfaceKindOfAPropSurface) {
    CreateMap();
    const u32 high = PathStandinAddPropNode(m_map->path, 1, 0);
    u32 &flags = IModelFind(m_props->propArray[1]->model)->m_geom->m_fileFlags;
    const struct {
        u32 flags, kind;
    } cases[] = {{0x100, 28}, {0x190, 28}, {0x10, 40}, {0x90, 40}, {0x80, 12}, {0x0F, 0}};
    for (const auto &c : cases) {
        flags = c.flags;
        EXPECT_EQ(MapQuerySurfaceType({300, 300, high, 0}), c.kind) << c.flags;
    }
    flags = 0;
}

// The game's blocker state of a prop reaches the line of sight by prop id.
TEST_F(MapProps, SightStateByPropId) {
    CreateMap();
    Sight *sight = (Sight *)m_map->sight;
    ASSERT_NE(sight, nullptr);
    const SightIdEntry *entry = sight->data->m_idHash.HashFindDword(HIGH_ID, &SightIdEntry::id);
    ASSERT_NE(entry, nullptr);
    MapSightSetPropState(HIGH_ID, 2);
    MapSightSetPropState(99, 1);
    for (u32 i = 0; i < sight->states.Count(); ++i)
        EXPECT_EQ(sight->states[i], i == entry->placementIndex ? 2u : 0u) << i;
}

void Painter(HGrTexture, u32, u32) {}

// The prop commands find the prop by its id; an unknown id changes nothing.
TEST_F(MapProps, CommandsByPropId) {
    CreateMap();
    IProps::Prop *low = m_props->propArray[0], *high = m_props->propArray[1];

    MapPropsPlaySequence(HIGH_ID, 1, 4);
    MapPropsPlaySequence(99, 2, 2);
    EXPECT_EQ(high->sequenceId, 1u);
    EXPECT_EQ(high->sequenceFlags, 4u);
    EXPECT_EQ(low->sequenceId, 0u);

    const float colour[5] = {0.5f, 1, 1, 1, 0};
    MapPropsSetModelEntry(LOW_ID, colour);
    MapPropsSetModelEntry(99, colour);
    ASSERT_NE(low->colorIndex, 0u);
    EXPECT_EQ(m_props->colorTable[low->colorIndex].values[0], 0.5f);
    EXPECT_EQ(high->colorIndex, 0u);

    MapPropsSetEntry2(HIGH_ID, 33, Painter);
    MapPropsSetEntry2(99, 34, Painter);
    ASSERT_NE(high->painterIndex, 0u);
    EXPECT_EQ(m_props->painterTable[high->painterIndex].userValue, 33u);
    EXPECT_EQ(m_props->painterTable[high->painterIndex].painter, Painter);
    EXPECT_EQ(low->painterIndex, 0u);

    // A blit copies the prop model's texture of the slot into its geometry's.
    const u32 blue = 0xFF0000FF, red = 0xFFFF0000;
    std::vector<u32> bluePixels(16, blue), redPixels(16, red);
    const void *blueBits[] = {bluePixels.data()}, *redBits[] = {redPixels.data()};
    HGrTexture source = GrTextureCreate(blueBits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    HGrTexture target = GrTextureCreate(redBits, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    IModelFind(low->model)->m_geom->m_blitTargets[2] = (HGrTexture)HandleDuplicate(target);
    ModelSetTexture(low->model, 2, source);
    auto texel = [&] {
        const CIGrTexture2dData *d = static_cast<const CIGrTexture2dData *>(IGrTextureFromHandle(target)->m_data);
        return ((const u32 *)d->m_bits[0])[5];
    };
    MapPropsBlitTexture(99, 2);
    MapPropsBlitTexture(HIGH_ID, 2);
    EXPECT_EQ(texel(), red) << "another prop, or none";
    Logged().clear();
    MapPropsBlitTexture(LOW_ID, MODEL_NUM_TEX_BLITIDS);
    EXPECT_EQ(LogCount(u"MapPropsBlitTexture() invalid texture slot 6 for prop 77"), 1u) << "a slot past the models'";
    EXPECT_EQ(texel(), red);
    MapPropsBlitTexture(LOW_ID, 2);
    EXPECT_EQ(texel(), blue);
    HandleRelease(source);
    HandleRelease(target);

    EXPECT_EQ(m_props->visMode, PROPS_VIS_MODE_NORMAL);
    MapPropsCycleVisMode();
    EXPECT_EQ(m_props->visMode, 0u);
    EXPECT_EQ(std::u16string(MapGetPropName(2)), Name(MODEL_ID));
    EXPECT_EQ(MapGetPropName(3), nullptr) << "past the props";
}

// A map without props answers every prop call with nothing.
// A prop flagged for the cube map takes the map's cube texture nearest it
// in blit slot 4; one flagged for post-processing takes the picture of the
// scene in slot 5, and follows it when the targets are made anew.
TEST_F(MapProps, BlitSlotsOfTheCubeMapAndTheScene) {
    for (const auto &metric : {std::pair<u32, u32>{GR_METRIC_WIDTH, 64}, {GR_METRIC_HEIGHT, 48},
                               {GR_METRIC_CAPS, 0x8000 | 0x800000 | 0x80000 | 0x4000},
                               {GR_METRIC_VIDEO_MEMORY, 64u << 20}})
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, metric.first, metric.second);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    GrDeviceSetCurrent(m_device); // post-processing asks the default device
    PostProcShutdown();
    PostProcInitialize();
    ASSERT_NE(PostProcGetMaterial(POSTPROC_TARGET_SCENE), nullptr);
    CreateMap({PROP_FLAG_CUBE_MAP, PROP_FLAG_POST_PROC, 0});
    auto slot = [&](u32 prop, u32 blitId) {
        HGrTexture texture = nullptr;
        ModelGetTexture(m_props->propArray[prop]->model, blitId, &texture, nullptr);
        CIGrTextureRef *object = texture ? IGrTextureFromHandle(texture) : nullptr;
        if (texture)
            HandleRelease(texture);
        return object;
    };
    const float at[3] = {300, 300, -40};
    EXPECT_EQ(slot(0, 4), IGrTextureFromHandle(MapGetCubeMapTexture(at)));
    EXPECT_EQ(slot(0, 5), nullptr);
    EXPECT_EQ(slot(1, 4), nullptr);
    EXPECT_EQ(slot(1, 5), IGrTextureFromHandle(PostProcGetMaterial(POSTPROC_TARGET_SCENE)));
    EXPECT_EQ(slot(2, 4), nullptr);
    EXPECT_EQ(slot(2, 5), nullptr);

    // New targets (a new device size, say): the next frame hands the new
    // scene picture to the prop.
    CIGrTextureRef *old = slot(1, 5);
    PostProcShutdown();
    PostProcInitialize();
    ASSERT_NE(IGrTextureFromHandle(PostProcGetMaterial(POSTPROC_TARGET_SCENE)), old);
    MathVec3 direction;
    MapUpdate(0.1f, {-300, -2500, -2000}, {-300, 300, 0}, {0, 0, -1}, &direction);
    CArray<HGrModel> models;
    MapRenderDraw(0.1f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(slot(1, 5), IGrTextureFromHandle(PostProcGetMaterial(POSTPROC_TARGET_SCENE)));
    EXPECT_EQ(slot(2, 5), nullptr);
    MapDestroy();
    PostProcShutdown();
}

TEST_F(MapProps, AMapWithoutPropsHasNone) {
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = FlatGround();
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    const float colour[5] = {1, 1, 1, 1, 0};
    MapPropsPlaySequence(LOW_ID, 1, 0);
    MapPropsSetModelEntry(LOW_ID, colour);
    MapPropsSetEntry2(LOW_ID, 1, Painter);
    MapPropsBlitTexture(LOW_ID, 0);
    MapPropsCycleVisMode();
    float fraction = 1;
    u32 index = 9;
    EXPECT_EQ(MapIntersectProps({0, 0, -100}, {0, 0, 1}, &fraction, &index), 0u);
    EXPECT_EQ(index, 0u);
    MathVec3 hit;
    u32 plane = 9;
    EXPECT_EQ(MapIntersectRay({0, 0, -100}, {0, 0, 1}, &hit, &plane), 1u) << "the ground";
    EXPECT_EQ(plane, 0u);
    float altitude = 3;
    EXPECT_EQ(MapQueryAltitude({0, 0, 1, 0}, 0, &altitude, nullptr), 0u);
    EXPECT_EQ(altitude, 0.0f);
}

} // namespace map_props_test
