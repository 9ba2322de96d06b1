// A model test's picture on the software device: the test archive, the
// renderer's device windowed at 64 x 48 with a perspective camera at the
// origin looking down +z, the models a test makes released after it, and
// one frame of the model system drawn and read back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"

class ModelGoldenFixture : public ModelArchiveFixture {
protected:
    static constexpr u32 W = 64, H = 48;

    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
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
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HModel> m_models;
    u32 m_appended = 0;
};
