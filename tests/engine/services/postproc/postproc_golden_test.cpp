// Post-processing frames on the software device: the scene drawn through
// the bloom, tint, distortion and motion-blur passes, and the fallback on a
// device without pixel programs, compared with reviewed golden frames.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "engine/services/postproc/postproc.h"
#include "platform/control/d3d9_control.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/gr_model_fixture.h"

namespace postproc_golden_test {

namespace {

constexpr u32 W = 64, H = 48;
constexpr u32 CLEAR = 0xFF183060;

class PostProcGolden : public testing::Test {
protected:
    void SetUp() override {
        golden::BeginRecording();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device));
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
        PostProcShutdown();
    }
    void TearDown() override {
        PostProcShutdown();
        if (m_device) {
            GrDeviceFlush(m_device);
            m_objects.ReleaseAll();
            HandleRelease(m_device);
        }
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        golden::EndRecording();
    }

    // Initialises post-processing; making its targets resets the device,
    // whose next present is skipped, so an empty frame goes first.
    void Start() {
        PostProcInitialize();
        GrDeviceEndFrame(m_device);
    }
    HGrModel Quad(float x0, float y0, float x1, float y1, float z, u32 color) {
        HGrModel model = m_objects.Model({m_objects.Quad(x0, y0, x1, y1, z)}, {m_objects.Material(color, 2)});
        GrTestSetWorld(model, 0, {0, 0, 0});
        GrModelSetFrustum(model);
        return model;
    }
    // A white bar, a red block and a green one in front of the clear colour;
    // `shift` moves the bar sideways.
    CArray<HGrModel> Scene(float shift = 0) {
        CArray<HGrModel> models;
        ArrayAdd(models, Quad(-2.6f + shift, -0.4f, -1.2f + shift, 0.4f, 5, 0xFFFFFFFF));
        ArrayAdd(models, Quad(-0.6f, -1.2f, 1.0f, 0.6f, 6, 0xFFE02020));
        ArrayAdd(models, Quad(1.4f, -0.2f, 2.6f, 1.4f, 5, 0xFF30C040));
        return models;
    }
    // One frame: the effects advanced by `elapsed`, the scene drawn through
    // the passes and presented.
    golden::Image Frame(float elapsed, float shift = 0, CArray<HGrModel> *after = nullptr) {
        PostProcUpdate(elapsed);
        CArray<HGrModel> models = Scene(shift);
        const u32 clear = CLEAR;
        PostProcRender(&models, after, 1, &clear);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        EXPECT_TRUE(D3d9ControlLastFrame(GrDeviceGetWindow(m_device), &image.argb, &image.width, &image.height));
        return image;
    }

    HGrDevice m_device = nullptr;
    GrModelObjects m_objects;
};

TEST_F(PostProcGolden, PlainSceneWithoutEffects) {
    Start();
    PostProcEffectState state;
    PostProcGetEffectState(&state);
    ASSERT_EQ(state.allowedPasses, 0xFFFFFFFFu) << "the software device has pixel and vertex programs";
    EXPECT_TRUE(golden::Match("postproc_plain", Frame(0.02f)));
}

TEST_F(PostProcGolden, Bloom) {
    Start();
    PostProcSetFade(0.6f, 0);
    EXPECT_TRUE(golden::Match("postproc_bloom", Frame(0.02f)));
    EXPECT_NE(PostProcGetMaterial(3), nullptr);
}

TEST_F(PostProcGolden, BloomAddSmooth) {
    Start();
    PostProcSetFade(0.6f, 1);
    EXPECT_TRUE(golden::Match("postproc_bloom_smooth", Frame(0.02f)));
}

TEST_F(PostProcGolden, TintAndDesaturation) {
    Start();
    const u8 orange[3] = {0x20, 0x90, 0xF0}; // blue, green, red
    PostProcSetFade(0.3f, 0);
    PostProcSetBaseTint(0.7f, orange, 0.2f);
    EXPECT_TRUE(golden::Match("postproc_tint", Frame(0.02f)));
}

TEST_F(PostProcGolden, Distortion) {
    Start();
    PostProcSetFade(0.2f, 0);
    PostProcSetEffect2(0.05f, 6.0f, 1.0f);
    PostProcSetLevel(0.01f);
    for (u32 i = 0; i < 10; ++i)
        PostProcUpdate(0.05f);
    EXPECT_TRUE(golden::Match("postproc_distort", Frame(0.05f)));
}

TEST_F(PostProcGolden, MotionBlurBlendsThePreviousPicture) {
    Start();
    PostProcSetEffect4(0.6f, 1.1f);
    PostProcSetLevel(0.01f);
    for (u32 i = 0; i < 10; ++i)
        PostProcUpdate(0.05f);
    // The first pictures blend over an empty target: let them settle.
    for (u32 i = 0; i < 6; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_TRUE(golden::Match("postproc_motion_blur", Frame(0.0f, 0.8f)));
}

// Models drawn after post-processing (translucent, of the last sort order)
// go over the copied scene.
TEST_F(PostProcGolden, AfterModelsOverTheCopiedScene) {
    Start();
    CArray<HGrModel> after;
    HGrModel top = m_objects.Model({m_objects.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 3)},
                                   {m_objects.Material(0xC0F0F000, GR_SORT_LAST, 0, GR_TEXOP_BLEND)});
    GrTestSetWorld(top, 0, {0, 0, 0});
    GrModelSetFrustum(top);
    ArrayAdd(after, top);
    EXPECT_TRUE(golden::Match("postproc_after_models", Frame(0.02f, 0, &after)));
}

// Without pixel programs the passes stay off, with a log line, and bloom
// shows only as the grey quad over the picture.
TEST_F(PostProcGolden, WithoutPixelProgramsThePassesStayOff) {
    GrDeviceDisableCaps(m_device, 0x8000);
    ASSERT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x8000, 0u);
    GrLogCapture log;
    Start();
    EXPECT_EQ(PostProcIsInitialized(), 1u);
    PostProcEffectState state;
    PostProcGetEffectState(&state);
    EXPECT_EQ(state.allowedPasses, 0u);
    bool logged = false;
    for (const std::u16string &line : log.Lines())
        logged |= line.find(u"Post-processing passes off: the device lacks pixel or vertex programs.") !=
                  std::u16string::npos;
    EXPECT_TRUE(logged);
    PostProcSetFade(0.6f, 0);
    const u8 orange[3] = {0x20, 0x90, 0xF0};
    PostProcSetBaseTint(0.7f, orange, 0.2f);
    EXPECT_TRUE(golden::Match("postproc_no_programs", Frame(0.02f)));
    EXPECT_EQ(PostProcGetMaterial(3), nullptr);
}

} // namespace

} // namespace postproc_golden_test
