// The back end on a private Xvfb: the device window appears as an X window
// and the screen there shows the clear colour of the presented frame; full
// screen and back by the renderer's mode and by Alt+Enter, full screen at the
// screen's own size whatever size was asked, the mode list and the monitors
// of the screen, and the hardware cursor made from the cursor texture, kept
// through the device's resets.
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"

#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"

#include <gtest/gtest.h>

#include "base/rtl/clock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include <functional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

class Dx9DeviceX11 : public testing::Test {
protected:
    // Wider than 4:3, so that a 640 x 480 frame would show with bars.
    static void SetUpTestSuite() { s_xvfb = new Xvfb("1280x720x24"); }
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
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

    // A windowed device of 64 x 48 at (100, 80), shown, with its X window.
    Window CreateWindowed() {
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        EXPECT_NE(m_device, nullptr);
        if (!m_device)
            return 0;
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 48);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 100);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 80);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        m_window = GrDeviceGetWindow(m_device);
        Window xid = 0;
        EXPECT_TRUE(PumpUntil([&] {
            xid = m_backEnd.XWindowOf(m_window);
            return xid && Viewable(xid);
        }));
        return xid;
    }
    bool Viewable(Window xid) {
        XWindowAttributes a;
        return XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
    }
    // Place and size of an X window on the screen.
    RECT XRect(Window xid) {
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(m_x, xid, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return RECT{x, y, x + a.width, y + a.height};
    }
    static bool Same(const RECT &a, const RECT &b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    // Two frames: the renderer skips the present of the frame after a reset.
    void Frames(u32 color) {
        for (int i = 0; i < 2; ++i) {
            GrDeviceClear(m_device, DDI_CLEAR_COLOR, &color);
            GrDeviceEndFrame(m_device);
        }
    }
    void SendKey(Window xid, KeySym keysym, bool press, unsigned state) {
        XKeyEvent e{};
        e.type = press ? KeyPress : KeyRelease;
        e.display = m_x;
        e.window = xid;
        e.root = DefaultRootWindow(m_x);
        e.time = CurrentTime;
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(m_x, keysym);
        e.state = state;
        XEvent event;
        event.xkey = e;
        XSendEvent(m_x, xid, False, press ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(m_x);
    }
    void AltEnter(Window xid) {
        SendKey(xid, XK_Alt_L, true, 0);
        SendKey(xid, XK_Return, true, Mod1Mask);
        SendKey(xid, XK_Return, false, Mod1Mask);
        SendKey(xid, XK_Alt_L, false, Mod1Mask);
    }

    static Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    HWND m_window = nullptr;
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

TEST_F(Dx9DeviceX11, TheDeviceGoesFullScreenAndBackByItsModeAndByAltEnter) {
    Window xid = CreateWindowed();
    ASSERT_NE(xid, 0u);
    const RECT windowed{100, 80, 164, 128}, screen{0, 0, 1280, 720};
    ASSERT_TRUE(Same(XRect(xid), windowed));
    struct Switch {
        const char *how;
        u32 mode;
    };
    for (const Switch &to : {Switch{"by the mode", GR_MODE_FULLSCREEN}, Switch{"by the mode", GR_MODE_WINDOWED},
                             Switch{"by Alt+Enter", GR_MODE_FULLSCREEN}, Switch{"by Alt+Enter", GR_MODE_WINDOWED}}) {
        bool full = to.mode == GR_MODE_FULLSCREEN;
        SCOPED_TRACE(testing::Message() << (full ? "full screen " : "windowed ") << to.how);
        if (std::string(to.how) == "by the mode") {
            GrDeviceSetMode(m_device, to.mode);
            ASSERT_TRUE(GrDeviceValidate(m_device));
        } else {
            // The user gives the window the focus (no window manager runs),
            // then presses Alt+Enter.
            XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
            XFlush(m_x);
            ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_window; }));
            AltEnter(xid);
            ASSERT_TRUE(PumpUntil([&] { return GrDeviceGetMode(m_device) == to.mode; }));
        }
        // The window covers the screen, then has its windowed place again;
        // the frame shows there.
        const RECT &want = full ? screen : windowed;
        EXPECT_TRUE(PumpUntil([&] { return Viewable(xid) && Same(XRect(xid), want); }));
        Frames(0xFF30A050);
        EXPECT_TRUE(PumpUntil([&] {
            return ScreenPixel(want.left + 2, want.top + 2) == 0x30A050 &&
                   ScreenPixel(want.right - 3, want.bottom - 3) == 0x30A050;
        }));
        Frames(0xFF000000);
    }

    // Full screen that cannot be had (every reset for it fails, with the
    // display's rate and without): the player gets the window back.
    u64 resets = D3d9ControlGetStats().resets;
    D3d9ControlFailCall("Reset", D3DERR_DRIVERINTERNALERROR, 4);
    XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
    XFlush(m_x);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_window; }));
    AltEnter(xid);
    ASSERT_TRUE(PumpUntil([&] { return D3d9ControlGetStats().resets == resets + 1; }));
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_WINDOWED);
    EXPECT_TRUE(PumpUntil([&] { return Viewable(xid) && Same(XRect(xid), windowed); }));
    Frames(0xFF30A050);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(windowed.left + 2, windowed.top + 2) == 0x30A050; }));
}

TEST_F(Dx9DeviceX11, FullScreenIsTheScreensOwnSizeWhateverSizeWasAsked) {
    // The display's mode is never changed: its own is the only mode.
    std::vector<std::pair<u32, u32>> sizes;
    u32 width, height, bits, refresh;
    for (u32 i = 0; GrDeviceGetDisplayMode(GR_INTERFACE_DX9, 0, i, &width, &height, &bits, &refresh); ++i) {
        sizes.emplace_back(width, height);
        EXPECT_EQ(bits, 24u);
        EXPECT_EQ(refresh, 60u) << "Xvfb tells no rate";
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<u32, u32>>{{1280, 720}}));

    // A stored smaller size (another display's, or a default) asked for:
    // the frame is the screen's size and fills it, without bars.
    Window xid = CreateWindowed();
    ASSERT_NE(xid, 0u);
    GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 640);
    GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 480);
    GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid) && Same(XRect(xid), RECT{0, 0, 1280, 720}); }));
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), 720u);
    Frames(0xFF30A050);
    const POINT probes[] = {{0, 0}, {159, 360}, {640, 360}, {1120, 360}, {1279, 719}};
    EXPECT_TRUE(PumpUntil([&] {
        for (const POINT &p : probes) {
            if (ScreenPixel(p.x, p.y) != 0x30A050)
                return false;
        }
        return true;
    }));
    for (const POINT &p : probes)
        EXPECT_EQ(ScreenPixel(p.x, p.y), 0x30A050u) << p.x << ", " << p.y;
}

TEST_F(Dx9DeviceX11, TheMonitorsAnswerFromTheScreen) {
    Window xid = CreateWindowed();
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(DxMonitorApiBind());
    HMONITOR monitor = DxMonitorFromWindow(m_window, 2);
    ASSERT_NE(monitor, nullptr);
    EXPECT_NE(monitor, reinterpret_cast<HMONITOR>(DX9_PRIMARY_MONITOR));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
    EXPECT_TRUE(Same(info.rcMonitor, RECT{0, 0, 1280, 720}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    // The full-screen mode is the monitor's size.
    GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), 720u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_DISPLAY_REFRESH), 60u);
}

TEST_F(Dx9DeviceX11, TheHardwareCursorIsTheCursorTexture) {
    int events = 0, errors = 0, major = 5, minor = 0;
    ASSERT_TRUE(XFixesQueryExtension(m_x, &events, &errors));
    XFixesQueryVersion(m_x, &major, &minor);
    Window xid = CreateWindowed();
    ASSERT_NE(xid, 0u);
    XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 30, 20);
    XSync(m_x, False);
    auto shows = [&](int hotX, int hotY, const std::vector<unsigned long> &want) {
        XFixesCursorImage *image = XFixesGetCursorImage(m_x);
        bool same = image && image->width == 32 && image->height == 32 && image->xhot == hotX && image->yhot == hotY;
        for (size_t i = 0; same && i < want.size(); ++i)
            same = (image->pixels[i] & 0xFFFFFFFFu) == want[i];
        if (image)
            XFree(image);
        return same;
    };
    // Without a hardware cursor, the window class's transparent one: the
    // cursor drawn into the frame is the only one seen.
    EXPECT_TRUE(PumpUntil([&] { return shows(0, 0, std::vector<unsigned long>(32 * 32, 0)); }));

    // Opaque where alpha is 128 or more, transparent below; colours of
    // their place.
    std::vector<u32> pixels(32 * 32);
    std::vector<unsigned long> want(32 * 32);
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            u32 alpha = x < 12 ? 255 : x < 20 ? 128 : x < 26 ? 127 : 0;
            u32 rgb = (x * 8) << 16 | (y * 8) << 8 | 0x48;
            pixels[y * 32 + x] = alpha << 24 | rgb;
            want[y * 32 + x] = alpha >= 128 ? 0xFF000000u | rgb : 0;
        }
    }
    const void *levels[1] = {pixels.data()};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {32, 32}, 1, GR_TEXTURE_NO_MIPMAPS);
    ASSERT_NE(texture, nullptr);
    const i32 hotSpot[2] = {6, 9};
    GrDeviceSetCursor(m_device, texture, hotSpot);
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    EXPECT_TRUE(PumpUntil([&] { return shows(6, 9, want); }));

    // Every reset of the device (full screen and back, by the mode and by
    // Alt+Enter) keeps the cursor: the pointer over the window stays the
    // texture's.
    for (const char *how : {"by the mode", "by Alt+Enter"}) {
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
            SCOPED_TRACE(testing::Message() << (mode == GR_MODE_FULLSCREEN ? "full screen " : "windowed ") << how);
            const u64 resets = D3d9ControlGetStats().resets;
            if (std::string(how) == "by the mode") {
                GrDeviceSetMode(m_device, mode);
                ASSERT_TRUE(GrDeviceValidate(m_device));
            } else {
                XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
                XFlush(m_x);
                ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_window; }));
                AltEnter(xid);
                ASSERT_TRUE(PumpUntil([&] { return GrDeviceGetMode(m_device) == mode; }));
            }
            ASSERT_GT(D3d9ControlGetStats().resets, resets);
            Frames(0xFF30A050);
            XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 30, 20);
            XSync(m_x, False);
            EXPECT_TRUE(PumpUntil([&] { return shows(6, 9, want); }));
        }
    }
    GrTextureRelease(texture);
}

} // namespace
