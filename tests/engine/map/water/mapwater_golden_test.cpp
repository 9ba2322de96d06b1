// Water frames on the software device: the surface mirrors a red pillar
// and a yellow post standing on it and a far backdrop, drawn with the layered technique, the
// perturbed reflection (pixel programs switched off) and the programmed
// technique with its sun highlight; compared with reviewed golden frames.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapwater.h"
#include "platform/control/d3d9_control.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/gr_model_fixture.h"

namespace {

constexpr u32 W = 96, H = 64;
constexpr u32 SKY = 0xFF90B0D0;
const MathVec3 EYE = {0, -400, -120}, TARGET = {0, 400, 0}, UP = {0, 0, -1};

class MapWaterGolden : public testing::Test {
protected:
    void SetUp() override {
        golden::BeginRecording();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device));
        GrDeviceSetCurrent(m_device);
        // The back end makes its device, and reports its capabilities, with
        // the first frame.
        GrDeviceEndFrame(m_device);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 5000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        MapWaterResetWaves();
    }
    void TearDown() override {
        MapWaterDestroy(m_water);
        if (m_device) {
            GrDeviceFlush(m_device);
            m_objects.ReleaseAll();
            HandleRelease(m_device);
        }
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        golden::EndRecording();
    }

    // An upright quad across x0..x1 at y, from z0 to z1, drawn from both
    // sides.
    HGrModel Upright(float x0, float x1, float y, float z0, float z1, u32 color) {
        const float v[4][3] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
        const u16 indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        HGrGeoset geoset = m_objects.Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 12, indices, 0));
        HGrModel model = m_objects.Model({geoset}, {m_objects.Material(color, 2)});
        GrTestSetWorld(model, 0, {0, 0, 0});
        return model;
    }

    // Settings of a calm water at level 0 under a low sun.
    static MapWaterSettings Settings(float p2, float p6, float p7) {
        MapWaterSettings s = {};
        s.farDistance = 3000;
        const float params[MAP_WATER_PARAMS] = {0, 1, p2, 1, 1, 1, p6, p7, 0.15f};
        for (u32 i = 0; i < MAP_WATER_PARAMS; ++i)
            s.params[i] = params[i];
        s.windX = 1;
        const u8 color0[4] = {0x60, 0x40, 0x10, 0x80}, color1[4] = {0x80, 0x80, 0x80, 0x40};
        for (u32 i = 0; i < 4; ++i)
            s.color0[i] = color0[i], s.color1[i] = color1[i];
        return s;
    }

    // The view mirrored in the water plane z = 0: points are mirrored
    // before they are viewed.
    static void LoadView() {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, EYE, TARGET, UP);
    }
    static void LoadMirroredView() {
        LoadView();
        GrMatrix mirrored = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        for (u32 r = 0; r < 3; ++r)
            mirrored.m[r][2] = -mirrored.m[r][2];
        GrTransformLoad(GR_TRANSFORM_VIEW, mirrored);
    }

    // Two frames (making the reflection target resets the device, whose
    // next present is skipped): the water updated, the scene drawn through
    // the mirrored view into its reflection, then the scene and the water.
    golden::Image Frame(const MapWaterSettings &settings) {
        CArray<HGrModel> scene;
        ArrayAdd(scene, Upright(-60, 60, 200, -150, 0, 0xFFD03020));
        ArrayAdd(scene, Upright(-20, 20, 700, -400, 0, 0xFFF0E040));
        ArrayAdd(scene, Upright(-4000, 4000, 2500, -3000, 0, 0xFF6080A0));
        if (!m_water)
            m_water = MapWaterCreate();
        golden::Image image;
        for (u32 frame = 0; frame < 2; ++frame) {
            u32 reflect = 0;
            const u8 light[3] = {0xC0, 0xE0, 0xFF};
            LoadView();
            MapWaterUpdate(m_water, 0.25f, EYE, {0, -0.95f, 0.31f}, light, settings, &reflect);
            EXPECT_EQ(reflect, 1u);
            LoadMirroredView();
            GrModelsSetFrustum(scene.Count(), scene.m_data);
            MapWaterRenderReflection(m_water, scene.Count(), scene.m_data);
            LoadView();
            CArray<HGrModel> models;
            ArrayAddRange(models, scene.m_data, scene.Count());
            MapWaterQueueModels(m_water, &models);
            GrModelsSetFrustum(models.Count(), models.m_data);
            const u32 clear = SKY;
            GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
            GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
            GrDeviceEndFrame(m_device);
        }
        EXPECT_TRUE(D3d9ControlLastFrame(GrDeviceGetWindow(m_device), &image.argb, &image.width, &image.height));
        return image;
    }

    HGrDevice m_device = nullptr;
    GrModelObjects m_objects;
    MapWater *m_water = nullptr;
};

TEST_F(MapWaterGolden, NoiseLayersOverTheReflection) {
    golden::Image image = Frame(Settings(0, 0, 0));
    ASSERT_EQ(m_water->m_technique, 1u);
    EXPECT_TRUE(golden::Match("water_layers", image));
}

TEST_F(MapWaterGolden, PerturbedReflectionWithoutPixelPrograms) {
    GrDeviceDisableCaps(m_device, MAP_WATER_CAP_PIXEL_PROGRAMS);
    golden::Image image = Frame(Settings(1, 0.5f, 1));
    ASSERT_EQ(m_water->m_technique, 2u);
    EXPECT_TRUE(golden::Match("water_perturbed", image));
}

TEST_F(MapWaterGolden, ProgrammedWaterWithTheSunHighlight) {
    golden::Image image = Frame(Settings(1, 0.5f, 1));
    ASSERT_EQ(m_water->m_technique, 4u);
    EXPECT_TRUE(golden::Match("water_programs", image));
}

TEST_F(MapWaterGolden, ProgrammedWaterWithTheFresnelRamp) {
    golden::Image image = Frame(Settings(1, 1, 0));
    ASSERT_EQ(m_water->m_technique, 3u);
    EXPECT_TRUE(golden::Match("water_fresnel", image));
}

} // namespace
