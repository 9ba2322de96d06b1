// The back end on a private Xvfb: the device window appears as an X window
// and the screen there shows the clear colour of the presented frame.
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/grdev.h"

#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"

#include <gtest/gtest.h>

#include "base/rtl/clock.h"

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class Dx9DeviceX11 : public testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new Xvfb; }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_xvfb->Ok()) << s_xvfb->Error();
        D3d9ControlReset();
        WindowControlReset();
        ASSERT_TRUE(m_backEnd.Open(s_xvfb->Name()));
        UserSetBackEnd(&m_backEnd);
        m_x = XOpenDisplay(s_xvfb->Name());
        ASSERT_NE(m_x, nullptr);
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        // A new context starts the event system's replay clock, which has no
        // real time before a context has run; these tests read the live clock.
        TimeSetLive();
    }
    void TearDown() override {
        if (m_device)
            HandleRelease(m_device);
        PropContextSet(nullptr);
        if (m_prop)
            PropContextDestroy(m_prop);
        if (m_x)
            XCloseDisplay(m_x);
        UserSetBackEnd(nullptr);
        m_backEnd.Close();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        WindowControlReset();
        D3d9ControlReset();
    }
    bool PumpUntil(const std::function<bool()> &done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The screen's pixel as 0xRRGGBB.
    uint32_t ScreenPixel(int x, int y) {
        XImage *image = XGetImage(m_x, DefaultRootWindow(m_x), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEAD;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        Visual *v = DefaultVisual(m_x, DefaultScreen(m_x));
        auto channel = [&](unsigned long mask) {
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            return static_cast<uint32_t>((p & mask) >> shift);
        };
        return channel(v->red_mask) << 16 | channel(v->green_mask) << 8 | channel(v->blue_mask);
    }

    static Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
};
Xvfb *Dx9DeviceX11::s_xvfb;

TEST_F(Dx9DeviceX11, TheDeviceWindowShowsTheClearColour) {
    m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 48);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 100);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 80);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    HWND window = GrDeviceGetWindow(m_device);
    ASSERT_NE(window, nullptr);

    Window xid = 0;
    ASSERT_TRUE(PumpUntil([&] {
        xid = m_backEnd.XWindowOf(window);
        XWindowAttributes a;
        return xid && XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
    }));
    u32 color = 0xFF30A050;
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, &color);
    GrDeviceEndFrame(m_device);

    XWindowAttributes a{};
    XGetWindowAttributes(m_x, xid, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_x, xid, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
    EXPECT_EQ(a.width, 64);
    EXPECT_EQ(a.height, 48);
    EXPECT_TRUE(PumpUntil([&] {
        return ScreenPixel(x + 2, y + 2) == 0x30A050 && ScreenPixel(x + 32, y + 24) == 0x30A050 &&
               ScreenPixel(x + 61, y + 45) == 0x30A050;
    }));
}

} // namespace
