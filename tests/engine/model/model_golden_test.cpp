// A textured model from the test archive, two instances of it, drawn
// through ModelUpdate on the software device and compared with a reviewed
// golden frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/model_archive_fixture.h"

namespace {

constexpr u32 W = 64, H = 48;
constexpr u32 TEXTURE_ID = 900, MODEL_ID = 901;

// An 8 x 8 texture of 2-texel cells in two colours, as a DDS file.
std::vector<uint8_t> CheckerFile(u32 a, u32 b) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    u32 *texels = (u32 *)bits[0];
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = (((x / 2) ^ (y / 2)) & 1) ? b : a;
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"checker.dds", bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
}

class ModelGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        D3d9ControlReset();
        D3d9ControlSetFrameRecord(true);
        WindowControlReset();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_window = GrDeviceGetWindow(m_device);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleRelease(m_device);
        }
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
        WindowControlReset();
        ModelArchiveFixture::TearDown();
    }

    // One frame of the model system: its step, the camera, every model's
    // update into the render list, and the drawing.
    golden::Image Frame() {
        ModelSystemUpdate(0.02f);
        ModelPushView(0, 0, 0, 0, 0, 1);
        CArray<HGrModel> list;
        for (HModel model : m_models)
            ModelUpdate(model, 0.02f, &list, 0);
        const u32 clear = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        m_appended = list.m_count;
        GrModelsSetFrustum(list.m_count, list.m_data);
        GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        EXPECT_TRUE(D3d9ControlLastFrame(m_window, &image.argb, &image.width, &image.height));
        return image;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HModel> m_models;
    u32 m_appended = 0;
};

TEST_F(ModelGolden, TwoInstancesOfATexturedModel) {
    StoreStream(TEXTURE_ID, 0, CheckerFile(0xFFE0C040, 0xFF4060C0));
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(TEXTURE_ID)};
    StoreModel(MODEL_ID, model);
    // The second instance is farther, turned about the view axis (its
    // forward vector) and scaled by 1.5.
    const MathVec3 left = {-1.8f, 0, 5}, right = {1.9f, 0.3f, 7};
    m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &left));
    m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &right));
    ASSERT_TRUE(ModelIsBuilt(m_models[0]) && ModelIsBuilt(m_models[1]));
    const float c = 0.8f, s = 0.6f;
    ModelSetPosition(m_models[1], right, {s, c, 0}, {0, 0, -1});
    ModelSetScale(m_models[1], 1.5f);

    // The texture is read from the archive on its own time; the models wait
    // for it, then fade in over 0.4 s of model clock. Frames go on until
    // both are fully there.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto shown = [&] {
        return m_appended == 2 && IModelGetFadeAlpha(m_models[0]) == 255 && IModelGetFadeAlpha(m_models[1]) == 255;
    };
    golden::Image frame = Frame();
    EXPECT_EQ(m_appended, 0u) << "nothing is drawn before the texture is in";
    u32 frames = 1;
    while (!shown() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame = Frame();
        ++frames;
    }
    ASSERT_TRUE(shown());
    EXPECT_GE(frames, 20u) << "a fade of 0.4 s at 0.02 s a frame";
    EXPECT_TRUE(golden::Match("model_two_instances", frame));
}

} // namespace
