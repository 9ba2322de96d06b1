// The frame system in an X window of a private X server with a laptop's
// screen (1280 x 800), the window covering it as a borderless one does:
// Alt+Enter takes it to full screen at the screen's own size whatever
// full-screen size was stored, and back; after every switch the frames are
// laid out for the window's size and the frame is that size; and the pointer
// over the window stays the frame system's arrow through the device's resets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/frame/frame.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grdev.h"
#include "platform/win32/user32.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"
#include "tests/support/frame_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

constexpr auto X11_GIVE_UP = std::chrono::seconds(60);
constexpr int SCREEN_W = 1280, SCREEN_H = 800;

class FrameScreenX11 : public FrameFixture {
protected:
    FrameScreenX11() : FrameFixture(FRAME_FIXTURE_SOFTWARE, SCREEN_W, SCREEN_H) {}
    static void SetUpTestSuite() { s_xvfb = new Xvfb("1280x800x24"); }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_xvfb->Ok()) << s_xvfb->Error();
        ASSERT_TRUE(m_backEnd.Open(s_xvfb->Name()));
        UserSetBackEnd(&m_backEnd);
        m_x = XOpenDisplay(s_xvfb->Name());
        ASSERT_NE(m_x, nullptr);
        int events = 0, errors = 0;
        ASSERT_TRUE(XFixesQueryExtension(m_x, &events, &errors));
        FrameFixture::SetUp();
    }
    void TearDown() override {
        if (m_context)
            FrameFixture::TearDown();
        if (m_x)
            XCloseDisplay(m_x);
        UserSetBackEnd(nullptr);
        m_backEnd.Close();
    }
    // The stored full-screen size is the preferences' default, smaller than
    // the screen; the window covers the monitor.
    void OnDeviceCreated() override {
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024);
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 768);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 2);
    }

    bool FramesUntil(const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + X11_GIVE_UP;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    Window XWindow() { return m_backEnd.XWindowOf(GrDeviceGetWindow(nullptr)); }
    bool Viewable(Window xid) {
        XWindowAttributes a;
        return xid && XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
    }
    // The X window's place and size on the screen.
    void XRect(Window xid, int *x, int *y, int *width, int *height) {
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        Window child;
        XTranslateCoordinates(m_x, xid, DefaultRootWindow(m_x), 0, 0, x, y, &child);
        *width = a.width;
        *height = a.height;
    }
    // The size in pixels the frames are laid out for.
    static void LaidOut(int *width, int *height) {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        const float pixel = FrameGetPixelSize();
        *width = (int)std::lround(screen.x / pixel);
        *height = (int)std::lround(screen.y / pixel);
    }
    void SendKey(Window xid, KeySym keysym, bool press, unsigned state) {
        XEvent event{};
        XKeyEvent &e = event.xkey;
        e.type = press ? KeyPress : KeyRelease;
        e.display = m_x;
        e.window = xid;
        e.root = DefaultRootWindow(m_x);
        e.time = CurrentTime;
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(m_x, keysym);
        e.state = state;
        XSendEvent(m_x, xid, False, press ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(m_x);
    }
    // The player gives the window the focus (no window manager runs) and
    // presses Alt+Enter.
    bool AltEnter(Window xid) {
        XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
        XFlush(m_x);
        if (!FramesUntil([&] { return GetFocus() == GrDeviceGetWindow(nullptr); }))
            return false;
        SendKey(xid, XK_Alt_L, true, 0);
        SendKey(xid, XK_Return, true, Mod1Mask);
        SendKey(xid, XK_Return, false, Mod1Mask);
        SendKey(xid, XK_Alt_L, false, Mod1Mask);
        return true;
    }
    // The pointer over the window: 32 x 32 with opaque pixels.
    bool PointerShown() {
        XFixesCursorImage *image = XFixesGetCursorImage(m_x);
        if (!image)
            return false;
        bool opaque = false;
        for (int i = 0; i < image->width * image->height && !opaque; ++i)
            opaque = (image->pixels[i] >> 24 & 0xFF) != 0;
        const bool shown = image->width == (int)FRAME_CURSOR_DIM && image->height == (int)FRAME_CURSOR_DIM && opaque;
        XFree(image);
        return shown;
    }

    static inline Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
};

TEST_F(FrameScreenX11, AltEnterKeepsTheScreensSizeTheLayoutAndTheArrow) {
    Window xid = 0;
    ASSERT_TRUE(FramesUntil([&] {
        xid = XWindow();
        return Viewable(xid);
    }));
    XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 200, 150);
    XSync(m_x, False);
    ASSERT_TRUE(FramesUntil([&] { return PointerShown(); })) << "the arrow before any switch";

    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED, GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        SCOPED_TRACE(mode == GR_MODE_FULLSCREEN ? "full screen" : "windowed");
        ASSERT_TRUE(AltEnter(xid));
        ASSERT_TRUE(FramesUntil([&] { return GrDeviceGetMode(nullptr) == mode; }));
        // The window covers the screen; the frame and the layout are its size.
        int x = -1, y = -1, width = 0, height = 0, laidW = 0, laidH = 0;
        EXPECT_TRUE(FramesUntil([&] {
            XRect(xid, &x, &y, &width, &height);
            LaidOut(&laidW, &laidH);
            return Viewable(xid) && x == 0 && y == 0 && width == SCREEN_W && height == SCREEN_H &&
                   laidW == SCREEN_W && laidH == SCREEN_H;
        })) << "window " << width << " x " << height << " at " << x << ", " << y << "; frames laid out for "
            << laidW << " x " << laidH;
        EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), (u32)SCREEN_W);
        EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT), (u32)SCREEN_H);
        // The pointer over it is still the arrow.
        XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 200, 150);
        XSync(m_x, False);
        EXPECT_TRUE(FramesUntil([&] { return PointerShown(); }));
    }
}

} // namespace
