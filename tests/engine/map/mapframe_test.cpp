// The map's frame: the update for the frame's camera, the water reflection
// pass, the draw, and a single picture from another camera. The modules not
// built yet are stand-ins that note their calls in the call trace, which
// gives the order; the renderer runs on the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapwater.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sndint.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/gr_recording_backend.h"

namespace {

const MathVec3 UP = {0, 0, -1.0f};
// The frame's camera: south of the centre, 1000 up, looking north and down.
const MathVec3 EYE = {0, -2000, -1000};
const MathVec3 TARGET = {0, 0, 0};

float HighGround(float, float) {
    return -300.0f;
}

class MapFrame : public testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        IMapResetPrefs();
        IModelResetSwitches();
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        CallTraceEnable(false);
        MapDestroy();
        for (HGrModel model : m_models)
            HandleRelease(model);
        IMapResetPrefs();
        IModelResetSwitches();
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
    }

    // A map of the default rect whose level ground lies at the water level
    // (0), where water shows, or above it.
    MapData *Create(bool water = true) {
        const std::u16string path = terrain_test::WriteTerrainMap(
            m_dir, "map" + std::to_string(++m_maps), water ? [](float, float) { return 0.0f; } : HighGround);
        EXPECT_EQ(MapCreate(path.c_str(), 0, nullptr, 0), 1u);
        return MapGetCurrent();
    }
    // The water's answer of the last update, as the environment keeps it.
    static void SetWaterReflects(u32 reflects) {
        ((CEnvironment *)MapGetCurrent()->environment)->m_waterReflect = reflects;
    }
    // The game view's update: the view's look-at, then the map's.
    void Update(const MathVec3 &eye = EYE, const MathVec3 &target = TARGET) {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, UP);
        MathVec3 direction;
        MapUpdate(0.1f, eye, target, UP, &direction);
    }
    std::string Trace() {
        CArray<char> names;
        CallTraceGet(&names);
        return names.m_data;
    }
    HGrModel Quad() {
        HGrMaterial material = GrBuildColorMaterial(0xFF808080);
        HGrModel model = GrBuildQuad({-10, -10, 10, 10}, 0, 0, material);
        HandleRelease(material);
        m_models.push_back(model);
        return model;
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    std::vector<HGrModel> m_models;
    file_test::TempDir m_dir;
    u32 m_maps = 0;
};

// One game-view frame calls the modules in their order: the update, the
// reflection pass, the draw; with the visibility developer view on.
TEST_F(MapFrame, FrameCallsTheModulesInOrder) {
    Create();
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    CallTraceEnable(true);
    Update();
    EXPECT_EQ(Trace(), "MapUpdate MapSoundUpdate ShoreSetWaterLevel MapVisDebugUpdate TerrainSetLighting ShoreUpdate "
                       "TerrainUpdate ZonesUpdate MapOverlayListCameraMoved ");
    ASSERT_TRUE(MapGetCurrent()->renderFlags & MAP_RENDER_WATER_VISIBLE);

    SetWaterReflects(1);
    CallTraceEnable(true);
    MapRenderPrepare(0.1f, 0, nullptr);
    EXPECT_EQ(Trace(), "MapRenderPrepare ZonesQueueModels(reflection) TerrainQueueModels(reflection) "
                       "MapWaterRenderReflection ");

    CallTraceEnable(true);
    CArray<HGrModel> models, second;
    u32 clear = 0, color = 0;
    MapRenderDraw(0.1f, &models, &second, &clear, &color);
    EXPECT_EQ(Trace(), "MapRenderDraw ZonesQueueModels MapOverlayListQueueModels TerrainQueueModels "
                       "ShoreQueueModels "
                       "MapVisDebugQueueModels PathQueueDebugModels MapWaterQueueModels ");
    EXPECT_EQ(MapGetCurrent()->renderModels.Count(), 0u) << "the scratch list is empty between calls";

    // The ground cover rebuilt its visible lists for the frame.
    EXPECT_EQ(MapGetCurrent()->zones->map.m_propsInvalid, 0u);
}

// The reflection pass draws from the eye mirrored in the water plane, and
// what it gathers follows the reflections preference and the water's flags.
TEST_F(MapFrame, ReflectionFollowsThePreferenceAndTheWaterFlags) {
    MapData *map = Create();
    ((MapWater *)map->water)->level = -100; // 100 above the ground
    CEnvironment *env = (CEnvironment *)map->environment;
    const HGrModel extras[2] = {Quad(), Quad()};
    struct Case {
        u32 pref, flags;
        bool props, terrain;
    };
    const Case cases[] = {
        {0, 7, false, false}, {1, 4, false, true}, {1, 3, false, false},
        {2, 1, false, false}, {2, 2, true, false}, {2, 4, false, true},
        {3, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pref " << c.pref << " flags " << c.flags);
        MapSetPref(MAP_PREF_REFLECTIONS, c.pref);
        Update();
        env->m_current.waterFlags = c.flags;
        SetWaterReflects(1);
        CallTraceEnable(true);
        MapRenderPrepare(0.1f, 2, extras);
        const std::string trace = Trace();
        EXPECT_NE(trace.find("MapWaterRenderReflection"), std::string::npos);
        EXPECT_EQ(trace.find("ZonesQueueModels(reflection)") != std::string::npos, c.props);
        EXPECT_EQ(trace.find("TerrainQueueModels(reflection)") != std::string::npos, c.terrain);
        // The models were updated for the eye mirrored in the water's level
        // of this frame, z = 2 x level - eye.z (their view starts on the near
        // plane, a few units in front).
        const float level = MapWaterGetLevel((const MapWater *)map->water);
        const MathVec3 &eye = IModelViewEye();
        EXPECT_NEAR(eye.x, EYE.x, 25.0f);
        EXPECT_NEAR(eye.y, EYE.y, 25.0f);
        EXPECT_NEAR(eye.z, 2 * level - EYE.z, 25.0f);
        EXPECT_EQ(map->renderModels.Count(), 0u);
    }
    // The view stack is as it was: the frame's camera.
    MathVec3 eye = {0, 0, 0};
    GrTransformPoints(GR_TRANSFORM_VIEW, true, 1, &eye);
    EXPECT_NEAR(eye.z, EYE.z, 0.5f);

    // No pass while the water does not reflect, or no water shows.
    Update();
    SetWaterReflects(0);
    CallTraceEnable(true);
    MapRenderPrepare(0.1f, 0, nullptr);
    EXPECT_EQ(Trace(), "MapRenderPrepare ");
}

// The caller clears to the fog colour (opaque) only where water may show;
// elsewhere the sky covers the picture.
TEST_F(MapFrame, ClearColourIsTheFogWhereWaterShows) {
    struct Case {
        bool water;
        u32 clear, color;
    };
    for (const Case &c : {Case{false, 0, 0}, Case{true, 1, 0xFF123456}}) {
        SCOPED_TRACE(c.water ? "water" : "no water");
        // Beyond the map's edge lies open water: without water the view
        // must end inside the map.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, c.water ? 20000.0f : 1500.0f, 1.5f,
                               GR_PERSPECTIVE_HORIZONTAL);
        MapData *map = Create(c.water);
        ((CEnvironment *)map->environment)->m_global.fogColor = {0x56, 0x34, 0x12};
        Update();
        CArray<HGrModel> models;
        u32 clear = 7, color = 0;
        MapRenderDraw(0.1f, &models, nullptr, &clear, &color);
        EXPECT_EQ(clear, c.clear);
        EXPECT_EQ(color, c.color);
        MapRenderDraw(0.1f, &models, nullptr, nullptr, nullptr); // the clear is optional
        MapDestroy();
    }
}

// The listener sits at most 360 from the target on its line to the eye, at
// the eye while the map is suspended; suspending also holds the terrain to
// its smallest budget, stops the props' fading, the ground cover and the
// single-sound layer, and resuming undoes it (also without a map).
TEST_F(MapFrame, SuspendMovesTheListenerAndHoldsTheModules) {
    MapData *map = Create();
    struct Case {
        MathVec3 eye;
        bool suspended;
        MathVec3 listener;
        float directionZ;
    };
    const Case cases[] = {
        {{0, -300, -400}, false, {0, -216, -288}, 0.8f}, // 500 away: 360 from the target
        {{0, -200, 0}, false, {0, -200, 0}, 0},          // nearer than 360: at the eye
        {{0, -300, -400}, true, {0, -300, -400}, 0.8f},  // suspended: at the eye
    };
    for (const Case &c : cases) {
        if (c.suspended)
            MapSuspendUpdates();
        Update(c.eye, TARGET);
        const MathVec3 listener = SoundGetListenerPos();
        const MathVec3 direction = SoundGetListenerForward();
        EXPECT_NEAR(listener.y, c.listener.y, 1.0f);
        EXPECT_NEAR(listener.z, c.listener.z, 1.0f);
        EXPECT_NEAR(direction.z, c.directionZ, 0.01f);
    }
    EXPECT_EQ(map->terrain->update.budget, 5000u) << "budget 1";
    EXPECT_EQ(map->zones->map.seeThroughOff, 1u);
    EXPECT_EQ(((Props *)map->props)->fadeDisabled, 1u);
    const MapSound *sound = (const MapSound *)map->sound;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->single.active, 0u);
    EXPECT_EQ(sound->mix.active, 1u);

    TerrainSetAutoUpdate(map->terrain, 0);
    MapResumeUpdates();
    EXPECT_EQ(map->terrain->update.budget, 3000u) << "budget 0";
    EXPECT_FALSE(map->terrain->update.flags & TERRAIN_UPDATE_AUTO_OFF);
    EXPECT_EQ(map->zones->map.seeThroughOff, 0u);
    EXPECT_EQ(((Props *)map->props)->fadeDisabled, 0u);
    EXPECT_EQ(sound->single.active, 1u);
    EXPECT_EQ(map->suspended, 0u);

    MapDestroy();
    MapResumeUpdates(); // no map: nothing to resume
}

// The overlays hear of a camera move once per change (a NaN is a change);
// the terrain skips its queued work on a frame whose visible region moved,
// except for a camera's first frame.
TEST_F(MapFrame, CameraMovesReachOverlaysAndTerrain) {
    MapData *map = Create();
    MapOverlayList *overlays = (MapOverlayList *)map->overlays;
    ASSERT_NE(overlays, nullptr);
    // Whether the overlays heard of a move since the last look.
    const auto moved = [overlays] {
        const u32 heard = overlays->cameraMoved;
        overlays->cameraMoved = 0;
        return heard;
    };
    // Whether the terrain's last update ran its tasks.
    const auto ran = [map] { return !(map->terrain->update.flags & TERRAIN_UPDATE_SKIPPED_RUN); };
    Update();
    EXPECT_TRUE(ran()) << "first camera of the map";
    EXPECT_EQ(moved(), 1u);
    Update();
    EXPECT_TRUE(ran()) << "the region stays";
    EXPECT_EQ(moved(), 0u) << "the same camera";
    Update({0, -2000 + 3 * 3072.0f / 2, -1000}, {0, 3072, 0});
    EXPECT_FALSE(ran()) << "into another chunk";
    EXPECT_EQ(moved(), 1u);
    MathVec3 direction;
    const MathVec3 nan = {NAN, 0, 0};
    for (int i = 0; i < 2; ++i) {
        MapUpdate(0.1f, map->cameraEye, map->cameraTarget, nan, &direction);
        EXPECT_EQ(moved(), 1u) << "a NaN is never the same camera";
    }
}

// A single picture from another camera: into a render target (cleared, drawn,
// back to the default target) or through the post-processing; the overlays
// stay out, impostors and effects are off only for the picture, and the
// frame's camera is back afterwards.
TEST_F(MapFrame, SinglePictureIntoATargetOrThroughThePostProcessing) {
    MapData *map = Create();
    Update();
    HGrTexture target = GrTextureCreateRenderTarget({64, 64}, false);
    ASSERT_NE(target, nullptr);
    for (const bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget ? "render target" : "post-processing");
        GrDeviceFlush(m_device);
        m_backend.Clear();
        CallTraceEnable(true);
        MapRender({500, 500, -800}, {0, 0, 0}, UP, withTarget ? target : nullptr);
        EXPECT_EQ(Trace().find("MapOverlayListQueueModels"), std::string::npos);
        CallTraceEnable(false);
        GrDeviceFlush(m_device);
        EXPECT_EQ(IModelGetSuppressImpostorsCount(), 0);
        EXPECT_EQ(IModelGetSuppressEffectsCount(), 0);
        EXPECT_EQ(map->cameraEye.y, EYE.y);
        EXPECT_EQ(map->cameraTarget.y, TARGET.y);
        EXPECT_TRUE(map->stateFlags & MAP_STATE_CAMERA_STORED);
        EXPECT_EQ(map->renderModels.Count(), 0u);

        const auto targets = m_backend.OfType(DDI_CMD_SET_RENDER_TARGET);
        const auto clears = m_backend.OfType(DDI_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_FALSE(m_backend.OfType(DDI_CMD_DRAW_BATCH).empty());
        if (withTarget) {
            ASSERT_EQ(targets.size(), 2u);
            EXPECT_EQ((i32)targets[0]->Word(8), IGrTextureDataFromHandle(target)->m_id);
            EXPECT_EQ((i32)targets[1]->Word(8), -1);
            EXPECT_EQ(clears[0]->Word(8), (u32)(DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH));
        } else {
            EXPECT_TRUE(targets.empty());
            EXPECT_EQ(clears[0]->Word(8), (u32)(DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH)) << "water shows: the fog";
        }
    }
    HandleRelease(target);
}

} // namespace
