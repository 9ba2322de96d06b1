// A private world for the interface's start-up: an event context on the
// test's thread under the manual scheduler (no device yet: the test creates
// it as the start-up does), the software Direct3D device's controls at their
// defaults, the preferences initialised from their defaults and the switches
// cleared.
#pragma once

#include <gtest/gtest.h>

#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/eventcontext.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "vx/download/dlalert.h"
#include "vx/main/client.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"

class UiWorld : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        D3d9ControlReset();
        WindowControlReset();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        AlertTestReset();
        AlertTestSetAnswer(1); // a start-up alert answers Yes at once, no window
        // The language rules read the installation's territory.
        ClientInstallSetup();
        s_world = this;
        EventContextCreate(Start, 0, nullptr, nullptr);
        Pass(0);
        ASSERT_TRUE(m_context) << "the event context did not start";
        Enter();
    }

    void TearDown() override {
        Enter();
        if (m_device)
            HandleRelease(m_device);
        m_device = nullptr;
        PropContextSet(nullptr);
        m_context = nullptr;
        // A cap a test left would hold the passes below back.
        EventSetFrameRateLimit(0);
        EventQuitAll();
        for (int i = 0; i < 4 && EventContextGetCount(); ++i)
            Pass(1);
        EXPECT_EQ(EventContextGetCount(), 0u);
        D3d9ControlReset();
        WindowControlReset();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        OsMsg input;
        while (OsInputGet(&input)) {
        }
        PrefTestReset();
        ParamReset();
        PlatformClockLive();
    }

    void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
        if (m_context)
            Enter();
    }
    void Enter() { PropContextSet(m_context->m_property); }

    HGrDevice m_device = nullptr;
    EventContext *m_context = nullptr;

private:
    static void Start(const EventHdr *, const void *) { s_world->m_context = EventContextGetActive(); }
    static inline UiWorld *s_world;
};
