// The frame system's cursor on the Direct3D device in an X window of a
// private X server: the pointer over the window shows the arrow as the X
// server's own cursor, hidden and shown again by the counted switch.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"
#include "platform/win32/user32.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"
#include "tests/support/frame_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

constexpr auto X11_GIVE_UP = std::chrono::seconds(120);

class FrameCursorX11 : public FrameFixture {
protected:
    FrameCursorX11() : FrameFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}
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

    // Frames of the client until `done`; a lost X server or a hang ends the
    // wait.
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
    // The pointer's shape as the X server shows it: ARGB pixels, rows
    // top-down, with its hot spot.
    struct Shape {
        int width = 0, height = 0, hotX = -1, hotY = -1;
        std::vector<u32> argb;
    };
    Shape Pointer() {
        Shape shape;
        if (XFixesCursorImage *image = XFixesGetCursorImage(m_x)) {
            shape.width = image->width;
            shape.height = image->height;
            shape.hotX = image->xhot;
            shape.hotY = image->yhot;
            for (int i = 0; i < image->width * image->height; ++i)
                shape.argb.push_back((u32)image->pixels[i]);
            XFree(image);
        }
        return shape;
    }
    static bool Invisible(const Shape &shape) {
        for (u32 pixel : shape.argb)
            if (pixel >> 24)
                return false;
        return !shape.argb.empty();
    }

    static inline Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
};

TEST_F(FrameCursorX11, ThePointerOverTheWindowIsTheArrow) {
    EXPECT_EQ(IFrameCursorGetSoftwareModel(), nullptr) << "the cursor is not drawn into the frames";
    Window xid = 0;
    ASSERT_TRUE(FramesUntil([&] {
        xid = m_backEnd.XWindowOf(GrDeviceGetWindow(nullptr));
        XWindowAttributes a;
        return xid && XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
    }));
    XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 60, 40);
    XSync(m_x, False);

    // The arrow: its tip the hot spot, a white inside in a black outline,
    // opaque, and clear around it.
    Shape arrow;
    ASSERT_TRUE(FramesUntil([&] {
        arrow = Pointer();
        return arrow.width == (int)FRAME_CURSOR_DIM && arrow.height == (int)FRAME_CURSOR_DIM && !Invisible(arrow);
    })) << "the pointer is " << arrow.width << " x " << arrow.height;
    EXPECT_EQ(arrow.hotX, 0);
    EXPECT_EQ(arrow.hotY, 0);
    u32 white = 0, black = 0, clear = 0, other = 0;
    for (u32 pixel : arrow.argb)
        ++(pixel == 0xFFFFFFFFu ? white : pixel == 0xFF000000u ? black : pixel == 0 ? clear : other);
    EXPECT_EQ(arrow.argb[0], 0xFF000000u) << "the tip is the outline's";
    EXPECT_GT(white, 0u);
    EXPECT_GT(black, 0u);
    EXPECT_GT(clear, FRAME_CURSOR_DIM * FRAME_CURSOR_DIM / 2);
    EXPECT_EQ(other, 0u);
    EXPECT_LE(white + black, FRAME_ARROW_WIDTH * FRAME_ARROW_HEIGHT);

    // Hidden: the window shows no pointer; shown again: the arrow.
    FrameShowCursor(0);
    EXPECT_TRUE(FramesUntil([&] { return Invisible(Pointer()); }));
    FrameShowCursor(1);
    EXPECT_TRUE(FramesUntil([&] { return Pointer().argb == arrow.argb; }));
}

} // namespace
