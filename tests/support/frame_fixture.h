// A test fixture that brings the frame system up on a renderer device inside
// an event context and takes it down again.
//
// The context runs on the test's thread under the manual scheduler; while a
// test body runs, the context's property context stays current on that
// thread, so the body calls the frame system as the context's handlers do.
// The device is on the recording back end by default; a fixture that wants
// pictures passes FRAME_FIXTURE_SOFTWARE and gets the software Direct3D 9
// device in a headless window of the given size.
//
//   class MyFrames : public FrameFixture {};
//   TEST_F(MyFrames, Something) { FrameId f = FrameCreate(0, 0, 1, Proc, nullptr, nullptr); ... }
//
// TearDown shuts the frame system down and checks that no frame is left.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "tests/support/gr_recording_backend.h"

// Hands a mouse event straight to the frame system's handler for its id, as
// the event context would; the point is a fraction of the screen (y upward).
inline void FrameTestRaiseMouse(u32 eventId, u32 button, float u, float v, u32 buttons, u32 flags = 0) {
    EventMouse evt = {button, flags, u, v, buttons, 0};
    int stop = 0;
    EventHdr hdr = {0, eventId, sizeof(evt), &stop, nullptr};
    switch (eventId) {
    case EVENT_MOUSE_DOWN:
        FrameOnMouseDown(&hdr, &evt);
        break;
    case EVENT_MOUSE_UP:
        FrameOnMouseUp(&hdr, &evt);
        break;
    case EVENT_MOUSE_MOVE:
        FrameOnMouseMove(&hdr, &evt);
        break;
    case EVENT_MOUSE_WHEEL:
        FrameOnMouseWheel(&hdr, &evt);
        break;
    case EVENT_MOUSE_MOVE_RELATIVE:
        FrameOnMouseMoveRelative(&hdr, &evt);
        break;
    default:
        ADD_FAILURE() << "not a mouse event: " << eventId;
    }
}

enum : u32 {
    FRAME_FIXTURE_RECORDING = 0, // the recording back end: commands, no pictures
    FRAME_FIXTURE_SOFTWARE = 1,  // the software Direct3D 9 device
};

class FrameFixture : public testing::Test {
protected:
    explicit FrameFixture(u32 kind = FRAME_FIXTURE_RECORDING, u32 width = 1024, u32 height = 768)
        : m_kind(kind), m_width(width), m_height(height) {}

    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        // The default interface size: the size an earlier test's interface
        // chose (a small screen's) outlives the frame system's shut-down and
        // would change every frame's pixel size here.
        FrameFontSetUiSize(0);
        if (m_kind == FRAME_FIXTURE_RECORDING) {
            m_backend = std::make_unique<GrRecordingBackend>();
        } else {
            D3d9ControlReset();
            WindowControlReset();
        }
        s_starting = this;
        EventContextCreate(Start, 0, nullptr, nullptr);
        Pass(0);
        s_starting = nullptr;
        ASSERT_TRUE(m_context) << "the event context did not start";
        ASSERT_TRUE(m_device) << "no device";
        Enter();
    }

    void TearDown() override {
        Enter();
        FrameShutdown();
        EXPECT_EQ(IFrameGetLiveCount(), 0u) << "frames left after shut-down";
        if (m_device)
            HandleRelease(m_device);
        m_device = nullptr;
        Leave();
        m_context = nullptr; // ends with the passes below
        EventQuitAll();
        for (int i = 0; i < 4 && EventContextGetCount(); ++i)
            Pass(1);
        EXPECT_EQ(EventContextGetCount(), 0u);
        m_backend.reset();
        if (m_kind == FRAME_FIXTURE_SOFTWARE) {
            D3d9ControlReset();
            WindowControlReset();
            // The device window's end posted the quit message; the next
            // context must not see it, nor the window's input.
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
            OsMsg input;
            while (OsInputGet(&input)) {
            }
        }
        PlatformClockLive();
    }

    // One scheduler pass after the clocks moved by `ms`; the test's thread is
    // the context's thread. The context stays current afterwards.
    void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
        if (m_context)
            Enter();
    }

    // Makes the context's property context current on the test's thread.
    void Enter() { PropContextSet(m_context->m_property); }
    static void Leave() { PropContextSet(nullptr); }

    // Runs on the context's thread between the device's creation and the
    // frame system's start.
    virtual void OnDeviceCreated() {}

    HGrDevice m_device = nullptr;
    EventContext *m_context = nullptr;
    std::unique_ptr<GrRecordingBackend> m_backend;

private:
    // The start handler: the device and the frame system on the context's
    // thread.
    static void Start(const EventHdr *, const void *) {
        FrameFixture *self = s_starting;
        self->m_context = EventContextGetActive();
        self->m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        if (!self->m_device)
            return;
        GrDeviceSetMetric(self->m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, self->m_width);
        GrDeviceSetMetric(self->m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, self->m_height);
        GrDeviceSetMode(self->m_device, GR_MODE_WINDOWED);
        self->OnDeviceCreated();
        FrameInitialize(self->m_device);
    }

    static inline FrameFixture *s_starting;
    u32 m_kind;
    u32 m_width;
    u32 m_height;
};
