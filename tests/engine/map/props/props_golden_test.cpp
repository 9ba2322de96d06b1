// Props drawn through the props' own frame (view lists, model creation on
// first use, queuing) on the software device, seen from above at a slant,
// and compared with a reviewed golden frame: four placed textured squares of
// different sizes, headings and scales. The one that hides the camera's
// target is faded to 0.2 (its model's fade alpha 51); the model's materials
// draw it opaque all the same, so the picture shows where the props stand,
// not the fade.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"

namespace {

using namespace props_test;

constexpr u32 W = 96, H = 64;
constexpr u32 SMALL_ID = 910, LARGE_ID = 911, TEXTURE_ID = 912;

// The box model with the checker texture.
MwModel TexturedBox(float size) {
    MwModel m = BoxModel(size);
    m.geometry.materials[0].textures.push_back(MwTexture());
    m.textureNames = {ModelArchiveFixture::Name(TEXTURE_ID)};
    return m;
}

class PropsGolden : public PropsFixture {
protected:
    void SetUp() override {
        PropsFixture::SetUp();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        for (Props *props : m_props)
            PropsDestroy(props);
        m_props.clear();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        PropsFixture::TearDown();
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

TEST_F(PropsGolden, PropsDrawAndTheHidingOneFades) {
    StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    StoreModel(SMALL_ID, TexturedBox(200));
    StoreModel(LARGE_ID, TexturedBox(400));
    MapwMap map;
    map.props.present = true;
    map.props.names = {Name(SMALL_ID), Name(LARGE_ID)};
    auto add = [&](uint16_t model, float x, float y, uint8_t c, uint8_t code) {
        MapwProp p;
        p.model = model;
        p.position[0] = x;
        p.position[1] = y;
        p.angles[2] = c;
        p.scaleCode = code;
        map.props.props.push_back(p);
    };
    add(0, -500, 400, 0, 128);  // small, square to the view
    add(0, 500, 500, 32, 200);  // turned by 45 degrees, larger
    add(1, 0, 900, 16, 128);    // large, farther
    add(0, 0, 0, 0, 128);       // under the camera's line to its target
    Props *props = Load(map, Bloat(map));
    ASSERT_NE(props, nullptr);

    // The camera stands south of the props, above them, looking north and
    // down at a target below the last prop.
    const MathVec3 eye = {0, -1400, -1400}, target = {0, 300, 300};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {0, 300, 300}, {0, 0, -1});
    golden::Image image;
    u32 frame = 0, drawn = 0;
    auto step = [&](const MathVec3 &to) {
        ModelSystemUpdate(0.125f);
        MathVec3 dir;
        MathVec3Sub(&dir, to, eye);
        MathNormalizeInPlace(&dir);
        ModelPushView(eye.x, eye.y, eye.z, dir.x, dir.y, dir.z);
        PropsUpdate(props, eye, to, 20000);
        CArray<HGrModel> list;
        EXPECT_EQ(PropsQueueModels(props, 0, 0.125f, ++frame, &list, nullptr), 4u);
        drawn = list.m_count;
        const u32 clear = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrModelsSetFrustum(list.m_count, list.m_data);
        GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
        GrDeviceEndFrame(m_device);
        ASSERT_TRUE(golden::LastFrame(m_window, &image));
    };
    // The texture is read on its own time and the models fade in once it is
    // there; the camera looks past the props meanwhile.
    auto shown = [&] {
        if (drawn != 4)
            return false;
        for (IProps::Prop *prop : props->propArray)
            if (IModelGetFadeAlpha(prop->model) != 255)
                return false;
        return true;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    step({0, 300, -1400});
    while (!shown() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step({0, 300, -1400});
    }
    ASSERT_TRUE(shown());
    for (u32 i = 0; i < 24; ++i)
        step(target);
    EXPECT_EQ(IModelGetFadeAlpha(props->propArray[3]->model), 51u);
    // 1.5 s of delay, then 0.4 s of fading: the hiding prop is at 0.2, the
    // others stay whole.
    EXPECT_FLOAT_EQ(props->propArray[3]->opacity, 0.2f);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(props->propArray[i]->opacity, 1.0f);
    EXPECT_TRUE(golden::Match("props_four_placed", image));
}

} // namespace
