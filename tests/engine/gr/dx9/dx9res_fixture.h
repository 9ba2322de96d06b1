// A device made through the renderer on the software Direct3D device, whose
// context the texture, buffer and geometry tests drive directly. The tests
// put fakes into the back end's copy of the callback table for renderer data
// that does not exist (textures, geosets, dynasets); the fixture restores the
// table before the device goes.
#pragma once

#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/grdev.h"

#include "base/rtl/clock.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include <vector>

// One DDI_ID_* mark the back end gave the renderer.
struct Dx9Mark {
    u32 type;
    u32 id;
    bool operator==(const Dx9Mark &other) const { return type == other.type && id == other.id; }
};

class Dx9ResDevice : public testing::Test {
protected:
    static inline std::vector<Dx9Mark> s_marks;
    static inline std::vector<std::pair<u32, u32>> s_counters;

    void SetUp() override {
        D3d9ControlReset();
        WindowControlReset();
        Before();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 32);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 24);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_id = static_cast<u32>(GrDeviceGetDefaultId());
        m_context = Dx9DdiGetContext(m_id);
        ASSERT_NE(m_context, nullptr);
        m_saved = g_dx9Callbacks;
        s_marks.clear();
        s_counters.clear();
        g_dx9Callbacks.idMarkChanged = [](u32, u32 type, u32 id) { s_marks.push_back({type, id}); };
        g_dx9Callbacks.perfAddCounter = [](u32 counter, u32 amount) { s_counters.push_back({counter, amount}); };
    }
    void TearDown() override {
        if (m_context)
            g_dx9Callbacks = m_saved;
        if (m_device)
            HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
    }
    // Device controls a test wants before the device exists.
    virtual void Before() {}

    // One frame through the renderer: clear and present.
    void Frame() {
        u32 color = 0;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR, &color);
        GrDeviceEndFrame(m_device);
    }
    template <class T>
    u32 Run(T cmd) {
        cmd.size = sizeof(T);
        return Dx9DdiExecute(m_id, sizeof(T), &cmd);
    }
    u32 Counter(u32 counter) const {
        u32 total = 0;
        for (auto &c : s_counters)
            total += c.first == counter ? c.second : 0;
        return total;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    u32 m_id = 0;
    Dx9Context *m_context = nullptr;
    DdiCallbacks m_saved{};
};
