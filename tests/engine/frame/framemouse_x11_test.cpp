// The frame system in an X window of a private X server, driven as a person
// drives it: a click whose press and release reach the window together (as
// a quick click does, or a tool's) reaches the frame under the pointer as
// one press and one release over it, and nothing beside it; a key pressed
// right after such a click, before the next frame, reaches the frame that
// registered it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/frame/frame.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grdev.h"
#include "platform/win32/user32.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"
#include "tests/support/frame_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace framemouse_x11_test {
namespace {

constexpr auto X11_GIVE_UP = std::chrono::seconds(60);
constexpr int SCREEN_W = 800, SCREEN_H = 600;
// The engine's key of the digit 1 on the main block.
constexpr u32 KEY_DIGIT_1 = 49;

struct Seen {
    u32 downs = 0;
    u32 upsOver = 0;
    u32 upsElsewhere = 0;
    u32 keys = 0;
};
Seen s_seen;

// A frame that counts what the mouse and the keyboard give it.
int TargetProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse *)msg)->button == 0)
            ++s_seen.downs;
        return 0;
    case FRAME_MSG_MOUSE_UP: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == 0)
            ++(mouse.over ? s_seen.upsOver : s_seen.upsElsewhere);
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
        if (((const FrameMsgKey *)msg)->key == KEY_DIGIT_1)
            ++s_seen.keys;
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class FrameMouseX11 : public FrameFixture {
protected:
    FrameMouseX11() : FrameFixture(FRAME_FIXTURE_SOFTWARE, SCREEN_W, SCREEN_H) {}
    static void SetUpTestSuite() { s_xvfb = new Xvfb("800x600x24"); }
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
        s_seen = Seen{};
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
    // Frames for a while, for what should not come.
    void FramesFor(u32 passes) {
        for (u32 i = 0; i < passes; ++i) {
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Window XWindow() { return m_backEnd.XWindowOf(GrDeviceGetWindow(nullptr)); }
    bool Viewable(Window xid) {
        XWindowAttributes a;
        return xid && XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
    }
    // The window, shown, with the keyboard (no window manager runs).
    Window ShownWithFocus() {
        Window xid = 0;
        if (!FramesUntil([&] {
                xid = XWindow();
                return Viewable(xid);
            }))
            return 0;
        XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
        XFlush(m_x);
        if (!FramesUntil([&] { return GetFocus() == GrDeviceGetWindow(nullptr); }))
            return 0;
        return xid;
    }
    // The point in window pixels at fractions of its size from the top left.
    void At(Window xid, float u, float v, int *x, int *y) {
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        *x = (int)(u * (float)a.width);
        *y = (int)(v * (float)a.height);
    }
    // The pointer to the point, then the press and the release of the left
    // button, all sent before the client reads any of them.
    void QuickClick(Window xid, int x, int y) {
        XEvent event{};
        event.xany.display = m_x;
        event.xany.window = xid;
        event.type = MotionNotify;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.same_screen = True;
        XSendEvent(m_x, xid, False, PointerMotionMask, &event);
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent button{};
            button.xany.display = m_x;
            button.xany.window = xid;
            button.type = type;
            button.xbutton.x = x;
            button.xbutton.y = y;
            button.xbutton.button = Button1;
            button.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            button.xbutton.same_screen = True;
            XSendEvent(m_x, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &button);
        }
    }
    void Key(Window xid, KeySym keysym, bool press) {
        XEvent event{};
        XKeyEvent &e = event.xkey;
        e.type = press ? KeyPress : KeyRelease;
        e.display = m_x;
        e.window = xid;
        e.root = DefaultRootWindow(m_x);
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(m_x, keysym);
        XSendEvent(m_x, xid, False, press ? KeyPressMask : KeyReleaseMask, &event);
    }
    // The target covering the bottom left quarter of the screen.
    FrameId Target() {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        const FrameId target = FrameCreate(0, 0, 1, TargetProc, nullptr, nullptr);
        if (target)
            FrameSetRect(target, {0, 0}, {screen.x / 2, screen.y / 2});
        return target;
    }

    static inline Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
};

TEST_F(FrameMouseX11, QuickClicksReachTheFrameUnderThePointerAndNoOther) {
    const Window xid = ShownWithFocus();
    ASSERT_NE(xid, 0u);
    const FrameId target = Target();
    ASSERT_NE(target, 0u);
    Pass(16);
    int x, y;
    // Three quick clicks inside, at one place and at others, each sent whole.
    const float inside[][2] = {{0.25f, 0.75f}, {0.25f, 0.75f}, {0.1f, 0.9f}};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        At(xid, inside[i][0], inside[i][1], &x, &y);
        QuickClick(xid, x, y);
        XFlush(m_x);
        ASSERT_TRUE(FramesUntil([&] { return s_seen.upsOver + s_seen.upsElsewhere == i + 1; }))
            << s_seen.downs << " presses";
        EXPECT_EQ(s_seen.downs, i + 1);
        EXPECT_EQ(s_seen.upsOver, i + 1);
    }
    // Beside it (top right), a quick click reaches nothing of it.
    At(xid, 0.75f, 0.25f, &x, &y);
    QuickClick(xid, x, y);
    XFlush(m_x);
    FramesFor(20);
    EXPECT_EQ(s_seen.downs, 3u);
    EXPECT_EQ(s_seen.upsOver + s_seen.upsElsewhere, 3u);
    FrameDestroy(target);
}

TEST_F(FrameMouseX11, AKeyRightAfterAQuickClickReachesItsFrame) {
    const Window xid = ShownWithFocus();
    ASSERT_NE(xid, 0u);
    const FrameId target = Target();
    ASSERT_NE(target, 0u);
    FrameRegisterKey(target, KEY_DIGIT_1, 0);
    Pass(16);
    int x, y;
    At(xid, 0.25f, 0.75f, &x, &y);
    // The click, the key's press and its release: one batch for the client.
    QuickClick(xid, x, y);
    Key(xid, XK_1, true);
    Key(xid, XK_1, false);
    XFlush(m_x);
    ASSERT_TRUE(FramesUntil([&] { return s_seen.keys == 1 && s_seen.upsOver == 1; }))
        << s_seen.keys << " keys, " << s_seen.upsOver << " clicks";
    EXPECT_EQ(s_seen.downs, 1u);
    FrameDestroy(target);
}

} // namespace
} // namespace framemouse_x11_test
