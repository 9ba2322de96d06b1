// The X11 back end on a private Xvfb: windows mirrored, a Direct3D frame on
// the screen and repainted on Expose, X input as window messages, the window
// manager's requests (close, focus, move and resize, maximise), monitors
// from XRandR, the cursor, full-screen windows and a lost server.
#include "platform/control/window_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/d3d9/d3d9_test_params.h"
#include "tests/platform/x11/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

// One message as the window procedure received it. Find hands out pointers to these inside s_log,
// and a test turns such a pointer back into an index by subtracting s_log.data().
struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by all windows of the test class, so a check that cares which window was meant compares
// the window field. Adding to the vector can move its elements, so a pointer from Find holds only
// until messages are pumped again or the log is cleared.
std::vector<Logged> s_log;

// Lets the keyboard test rely on exact positions such as s_log[1], which activation, painting or
// sizing messages would shift. SetUp turns it off again for the next test.
bool s_keysOnly; // log key messages only

// The key range takes in WM_CHAR as well as the key-down and key-up messages. Everything goes on
// to the default handling, which the close test needs: it is DefWindowProcW that destroys a window
// on WM_CLOSE.
LRESULT LoggingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m != WM_NULL && (!s_keysOnly || (m >= WM_KEYFIRST && m <= WM_KEYLAST)))
        s_log.push_back(Logged{w, m, wp, lp});
    return DefWindowProcW(w, m, wp, lp);
}

// Two connections meet at one server: the back end's own, and m_x, through which a test plays the
// user, the window manager or another program and looks at what the server really shows. The
// server lives for the whole suite, so what a test changes there, such as root window properties,
// outlasts it unless it is undone.
class X11BackEndTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new Xvfb; }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }

    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which therefore has to
        // cope with a half-finished set-up.
        ASSERT_TRUE(s_xvfb->Ok()) << s_xvfb->Error();
        // The static keeps the registration to one for the whole process, because registering a
        // class name a second time fails and would give 0. Changes to the class, such as its
        // cursor, thus carry over from test to test.
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = LoggingProc;
            wc.lpszClassName = u"TestX11";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        WindowControlReset();
        // Opened before it is installed, so the window system never calls into a back end without
        // a connection.
        ASSERT_TRUE(m_backEnd.Open(s_xvfb->Name()));
        UserSetBackEnd(&m_backEnd);
        m_x = XOpenDisplay(s_xvfb->Name());
        ASSERT_NE(m_x, nullptr);
        s_log.clear();
        s_keysOnly = false;
    }
    void TearDown() override {
        // Null when SetUp stopped before opening it.
        if (m_x)
            XSync(m_x, False); // events sent to windows about to go
        // Some windows are already gone by now, destroyed by the test itself or by the default
        // handling of WM_CLOSE, hence the check of each handle.
        for (HWND w : m_windows) {
            if (IsWindow(w))
                DestroyWindow(w);
        }
        // Detached only after the windows are destroyed, so that the back end still hears of each
        // one going, and before Close, so that nothing calls it afterwards.
        UserSetBackEnd(nullptr);
        m_backEnd.Close();
        if (m_x)
            XCloseDisplay(m_x);
        WindowControlReset();
    }

    // Position and size are those of the whole window with its frame, as CreateWindowExW takes
    // them; the X window covers the client area only. The handle is remembered for TearDown.
    HWND MakeWindow(const char16_t *title, int x, int y, int width, int height,
                    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
        HWND w = CreateWindowExW(0, u"TestX11", title, style, x, y, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        m_windows.push_back(w);
        return w;
    }

    // Reads and dispatches this thread's messages (which runs the back end's
    // input) until the condition holds; false after a minute (a guard: a busy
    // machine can hold the X server back for seconds).
    bool PumpUntil(const std::function<bool()> &done) {
        // The condition is tested only once the queue is empty, and before the deadline is looked
        // at, so it runs at least once and a condition that already holds costs no sleep. It may
        // run many times, so it must give the right answer when repeated.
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

    // The mirrored X window, once it is mapped.
    Window Mapped(HWND w) {
        // The window is looked up through m_x, a different connection from the one that made it,
        // so it can take several rounds to appear. The test for a non-zero id comes first because
        // asking the server about window 0 is an X error.
        Window xid = 0;
        PumpUntil([&] {
            xid = m_backEnd.XWindowOf(w);
            XWindowAttributes a;
            return xid && XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsViewable;
        });
        return xid;
    }

    // Place and size of an X window on the screen.
    RECT XRect(Window xid) {
        // The attributes give a position relative to the parent window, which need not be the
        // root, so the origin is translated to root coordinates instead. Right and bottom are
        // exclusive, as in Win32.
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(m_x, xid, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return RECT{x, y, x + a.width, y + a.height};
    }
    // The same rectangle as the window system sees it, to be held against XRect. GetClientRect
    // starts at 0, 0, so its right and bottom are the width and height.
    static RECT ClientOnScreen(HWND w) {
        RECT r;
        GetClientRect(w, &r);
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        return RECT{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
    }

    // For text properties: the item count is used as a byte count, which is right for format 8
    // only. The length of 1024 is in units of four bytes, so up to 4096 bytes are read. A property
    // that is not there gives an empty string.
    std::string Property(Window xid, const char *name) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        std::string value;
        if (XGetWindowProperty(m_x, xid, XInternAtom(m_x, name, False), 0, 1024, False, AnyPropertyType,
                               &type, &format, &items, &after, &data) == Success &&
            data) {
            value.assign(reinterpret_cast<char *>(data), items);
            XFree(data);
        }
        return value;
    }

    // The screen's pixel as 0xRRGGBB, read from the root window.
    uint32_t ScreenPixel(int x, int y) {
        XImage *image = XGetImage(m_x, DefaultRootWindow(m_x), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEAD;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        Visual *v = DefaultVisual(m_x, DefaultScreen(m_x));
        // Shifts the channel down to bit 0 by finding the lowest bit of its mask: a pixel 0x204080
        // with the red mask 0xFF0000 needs a shift of 16 and gives 0x20. The mask must have a bit
        // set or the loop would not end, and the channels are taken to be 8 bits wide.
        auto channel = [&](unsigned long mask) {
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            return static_cast<uint32_t>((p & mask) >> shift);
        };
        return channel(v->red_mask) << 16 | channel(v->green_mask) << 8 | channel(v->blue_mask);
    }

    // The keycode names the physical key only; a shifted character needs ShiftMask in the state as
    // well.
    void SendKey(Window xid, KeySym keysym, bool press, unsigned state = 0) {
        SendKeycode(xid, XKeysymToKeycode(m_x, keysym), press, state);
    }
    // The event is sent straight to the window, wherever the pointer or the focus is. The server
    // does not count it as real input, so its own record of held modifiers stays as it was and the
    // caller has to give the state.
    void SendKeycode(Window xid, unsigned keycode, bool press, unsigned state = 0) {
        XKeyEvent e{};
        e.type = press ? KeyPress : KeyRelease;
        e.display = m_x;
        e.window = xid;
        e.root = DefaultRootWindow(m_x);
        e.time = CurrentTime;
        e.x = e.y = 1;
        e.same_screen = True;
        e.keycode = keycode;
        e.state = state;
        XEvent event;
        event.xkey = e;
        XSendEvent(m_x, xid, False, press ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(m_x);
    }
    // Sends motion too, for which the button is ignored. By X's rule the state tells what was held
    // just before the event: a press of the first button carries 0, its release Button1Mask.
    void SendButton(Window xid, int type, unsigned button, int x, int y, unsigned state = 0, Time time = 0) {
        XEvent event{};
        event.type = type;
        event.xbutton.time = time;
        event.xany.display = m_x;
        event.xany.window = xid;
        if (type == MotionNotify) {
            event.xmotion.x = x;
            event.xmotion.y = y;
            event.xmotion.state = state;
            event.xmotion.same_screen = True;
        } else {
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = button;
            event.xbutton.state = state;
            event.xbutton.same_screen = True;
        }
        // The server passes the event on only to clients that selected this mask on the window, so
        // it also takes the back end's own selection to get it through.
        long mask = type == MotionNotify ? PointerMotionMask
                    : type == ButtonPress ? ButtonPressMask
                                          : ButtonReleaseMask;
        XSendEvent(m_x, xid, False, mask, &event);
        XFlush(m_x);
    }

    // The first logged message of a kind from `from` on, or null.
    const Logged *Find(UINT message, size_t from = 0) {
        for (size_t i = from; i < s_log.size(); ++i) {
            if (s_log[i].message == message)
                return &s_log[i];
        }
        return nullptr;
    }
    bool PumpFor(UINT message) {
        return PumpUntil([&] { return Find(message) != nullptr; });
    }
    // For showing that something does not happen: it runs the messages for 200 ms, and the caller
    // then checks that the log has not grown. The result is of no use, since the condition is only
    // the time.
    void PumpAWhile() {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

    static Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
    std::vector<HWND> m_windows;
};

Xvfb *X11BackEndTest::s_xvfb;

TEST_F(X11BackEndTest, WindowsAreMirroredUntilDestroyed) {
    HWND w = MakeWindow(u"Kestrane \u00FC\u4E2D", 40, 30, 208, 174);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    // The client area's place and size, the title in UTF-8.
    RECT client = ClientOnScreen(w);
    RECT x = XRect(xid);
    EXPECT_EQ(x.left, client.left);
    EXPECT_EQ(x.top, client.top);
    EXPECT_EQ(x.right - x.left, 200);
    EXPECT_EQ(x.bottom - x.top, 146);
    // U+00FC becomes the bytes C3 BC and U+4E2D becomes E4 B8 AD.
    EXPECT_EQ(Property(xid, "_NET_WM_NAME"), "Kestrane \xC3\xBC\xE4\xB8\xAD");
    EXPECT_EQ(Property(xid, "WM_NAME"), "Kestrane \xC3\xBC\xE4\xB8\xAD");

    // Changes follow: text, place and size, hiding and showing.
    SetWindowTextW(w, u"Second");
    // The frame takes 4 pixels at the left, right and bottom and 24 at the top. A window of 108 by
    // 74 at 100, 80 therefore has a client area of 100 by 46 at 104, 104, which is what the X
    // window has to show.
    SetWindowPos(w, nullptr, 100, 80, 108, 74, SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] {
        RECT r = XRect(xid);
        return Property(xid, "_NET_WM_NAME") == "Second" && r.right - r.left == 100 &&
               r.bottom - r.top == 46 && r.left == 104 && r.top == 104;
    }));
    ShowWindow(w, SW_HIDE);
    EXPECT_TRUE(PumpUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(m_x, xid, &a) && a.map_state == IsUnmapped;
    }));
    ShowWindow(w, SW_SHOW);
    // The same id as before: hiding unmaps the X window and showing maps it again, without making
    // a new one.
    EXPECT_EQ(Mapped(w), xid);

    // Child windows are part of their parent's picture, not windows of their own.
    HWND child = CreateWindowExW(0, u"TestX11", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(m_backEnd.XWindowOf(child), 0u);

    // Destroyed: the X window is gone from the screen.
    DestroyWindow(w);
    // No pumping is needed here, as the back end forgets the window within DestroyWindow. The
    // server may take longer, so its side is polled below.
    EXPECT_EQ(m_backEnd.XWindowOf(w), 0u);
    EXPECT_TRUE(PumpUntil([&] {
        // The root's list of children is searched because asking about the destroyed window itself
        // would be an X error. Xlib allocates the list anew on each round, so each round frees it.
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count);
        bool found = false;
        for (unsigned i = 0; i < count; ++i)
            found = found || children[i] == xid;
        if (children)
            XFree(children);
        return !found;
    }));
}

// The field order has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats of an already
// transformed position, then the colour. Its size is the stride given to DrawPrimitiveUP.
struct TVertex {
    float x, y, z, rhw;
    DWORD color;
};

TEST_F(X11BackEndTest, PresentedFramesShowAndAreRepaintedOnExpose) {
    constexpr UINT WIDTH = 64, HEIGHT = 48;
    // A popup has no frame, so the client area is exactly the 64 by 48 of the back buffer and
    // picture pixels match screen pixels one to one.
    HWND w = MakeWindow(u"Frame", 20, 20, WIDTH, HEIGHT, WS_POPUP | WS_VISIBLE);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(w, WIDTH, HEIGHT);
    IDirect3DDevice9 *device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A red triangle over the top-left half.
    TVertex v[3] = {{0, 0, 0, 1, 0xFFFF0000}, {WIDTH, 0, 0, 1, 0xFFFF0000}, {0, HEIGHT, 0, 1, 0xFFFF0000}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Given up before the screen is checked, so the later repaint has to come from the picture the
    // back end kept and not from another Present on the device.
    device->Release();
    d3d->Release();

    RECT at = XRect(xid);
    // The triangle's long edge runs from 64, 0 to 0, 48, so a point is red while x/64 + y/48 is
    // below 1. At 4, 4 that is about 0.15, red; at 60, 44 about 1.85 and at 40, 40 about 1.46,
    // both the clear colour. The last point would catch a rectangle or a mirrored picture.
    auto shown = [&] {
        return ScreenPixel(at.left + 4, at.top + 4) == 0xFF0000 &&
               ScreenPixel(at.right - 4, at.bottom - 4) == 0x204080 &&
               ScreenPixel(at.left + 40, at.top + 40) == 0x204080;
    };
    EXPECT_TRUE(PumpUntil(shown));

    // Cleared by the server (as when uncovered): the kept picture comes back.
    XClearArea(m_x, xid, 0, 0, 0, 0, True);
    // A width and height of 0 reach to the window's far edges, and the final True asks for Expose
    // events. After the sync the server has sent them, so they are on their way before the pumping
    // starts.
    XSync(m_x, False);
    EXPECT_TRUE(PumpUntil(shown));

    // Pictures may come from any thread (blue, green, red bytes).
    std::thread presenter([&] {
        // Three bytes a pixel and 64 * 3 = 192 bytes a row. Setting byte i + 1 of each pixel gives
        // the screen colour 0x00C000.
        std::vector<uint8_t> green(WIDTH * HEIGHT * 3);
        for (size_t i = 0; i < green.size(); i += 3)
            green[i + 1] = 0xC0;
        m_backEnd.Present(w, green.data(), WIDTH, HEIGHT);
    });
    // The pixel buffer dies with the thread, so Present has to be done with the caller's memory
    // when it returns. Only after that does this thread pump messages.
    presenter.join();
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(at.left + 4, at.top + 4) == 0x00C000; }));
}

TEST_F(X11BackEndTest, KeysBecomeKeyMessagesAndCharacters) {
    HWND w = MakeWindow(u"Keys", 0, 0, 100, 100);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    ASSERT_EQ(GetFocus(), w);

    s_keysOnly = true;
    s_log.clear();
    SendKey(xid, XK_a, true);
    SendKey(xid, XK_a, false);
    ASSERT_TRUE(PumpFor(WM_KEYUP));
    // The key-down, the character that TranslateMessage makes of it in PumpUntil, and the key-up.
    // Bits 16 to 23 of lParam hold the scan code.
    ASSERT_EQ(s_log.size(), 3u);
    EXPECT_EQ(s_log[0].message, WM_KEYDOWN);
    EXPECT_EQ(s_log[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ((s_log[0].lParam >> 16) & 0xFF, 0x1E); // its scan code
    EXPECT_EQ(s_log[1].message, WM_CHAR);
    EXPECT_EQ(s_log[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(s_log[2].message, WM_KEYUP);
    EXPECT_EQ(s_log[2].wParam, static_cast<WPARAM>('A'));

    // Shift held: the stand-in's translation gives the shifted character.
    s_log.clear();
    SendKey(xid, XK_Shift_L, true);
    SendKey(xid, XK_1, true, ShiftMask);
    SendKey(xid, XK_1, false, ShiftMask);
    SendKey(xid, XK_Shift_L, false, ShiftMask);
    // Five messages: Shift down, 1 down, the character, 1 up, Shift up. The release of Shift still
    // carries ShiftMask, since the state is that from before the event.
    ASSERT_TRUE(PumpUntil([&] { return s_log.size() >= 5; }));
    EXPECT_EQ(s_log[0].wParam, static_cast<WPARAM>(VK_SHIFT));
    EXPECT_EQ(s_log[1].wParam, static_cast<WPARAM>('1'));
    ASSERT_EQ(s_log[2].message, WM_CHAR);
    EXPECT_EQ(s_log[2].wParam, static_cast<WPARAM>('!'));

    // An extended key without a character.
    s_log.clear();
    SendKey(xid, XK_Left, true);
    ASSERT_TRUE(PumpFor(WM_KEYDOWN));
    PumpAWhile(); // nothing more may come
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0].wParam, static_cast<WPARAM>(VK_LEFT));
    // Bit 24 marks an extended key and tells the arrow from the same key on the numeric pad, which
    // shares its scan code.
    EXPECT_TRUE(s_log[0].lParam & (1 << 24));
    SendKey(xid, XK_Left, false);
    ASSERT_TRUE(PumpFor(WM_KEYUP));

    // A key of another layout gives its character alone; a keysym with
    // neither key nor character gives nothing but a logged line.
    int minCode, maxCode;
    // The two highest keycodes get keysyms of other layouts. The server announces the new mapping
    // to its clients, and the back end has to take it up before it translates the keys sent next;
    // the sync puts the change ahead of them.
    XDisplayKeycodes(m_x, &minCode, &maxCode);
    KeySym eacute = XK_eacute, deadAcute = XK_dead_acute;
    XChangeKeyboardMapping(m_x, maxCode - 1, 1, &eacute, 1);
    XChangeKeyboardMapping(m_x, maxCode, 1, &deadAcute, 1);
    XSync(m_x, False);
    s_log.clear();
    testing::internal::CaptureStderr();
    for (int code : {maxCode - 1, maxCode}) {
        SendKeycode(xid, static_cast<unsigned>(code), true);
        SendKeycode(xid, static_cast<unsigned>(code), false);
    }
    // An ordinary key as an end mark: events keep their order, so when its WM_KEYDOWN arrives both
    // odd keys have been dealt with. They make no WM_KEYDOWN themselves, which is why waiting for
    // the first one is enough.
    SendKey(xid, XK_b, true);
    bool arrived = PumpFor(WM_KEYDOWN);
    // The capture is ended before the assertion on the result, because a failed ASSERT leaves the
    // test at once and would leave stderr captured.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived);
    ASSERT_GE(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].message, WM_CHAR);
    EXPECT_EQ(s_log[0].wParam, 0xE9u);
    EXPECT_EQ(s_log[1].message, WM_KEYDOWN);
    EXPECT_EQ(s_log[1].wParam, static_cast<WPARAM>('B'));
    EXPECT_NE(err.find("no key for the keysym 0xfe51"), std::string::npos) << err;
    SendKey(xid, XK_b, false);
}

TEST_F(X11BackEndTest, MouseBecomesMouseMessagesInClientCoordinates) {
    HWND w = MakeWindow(u"Mouse", 10, 10, 120, 120);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);

    SendButton(xid, MotionNotify, 0, 20, 25);
    SendButton(xid, ButtonPress, Button1, 10, 12);
    SendButton(xid, ButtonRelease, Button1, 11, 13, Button1Mask);
    SendButton(xid, ButtonPress, Button3, 30, 31);
    SendButton(xid, ButtonRelease, Button3, 30, 31, Button3Mask);
    SendButton(xid, ButtonPress, Button4, 30, 31);
    SendButton(xid, ButtonRelease, Button4, 30, 31);
    SendButton(xid, ButtonPress, Button5, 30, 31);
    SendButton(xid, ButtonRelease, Button5, 30, 31);
    // If WM_RBUTTONUP is at index 8 and the first wheel message follows at 9, the search from 10
    // on waits for the second wheel message.
    ASSERT_TRUE(PumpUntil([&] {
        const Logged *up = Find(WM_RBUTTONUP);
        return up && Find(WM_MOUSEWHEEL, static_cast<size_t>(up - s_log.data()) + 2);
    }));
    std::vector<Logged> mouse;
    for (const Logged &l : s_log) {
        if (l.message >= WM_MOUSEMOVE && l.message <= WM_MOUSEWHEEL)
            mouse.push_back(l);
    }
    // Nine events make seven messages, since the releases of the wheel buttons 4 and 5 give none.
    // The key flags tell what is held after the event, so a button-up has 0 although the X state
    // still held the button. One notch up is 120 << 16; down is 0xFF88 << 16, cast to WORD first
    // so that the sign does not spread into the upper bits. A coordinate of -1 means it is not
    // compared.
    const struct {
        UINT message;
        WPARAM wParam;
        int x, y;
    } expected[] = {
        {WM_MOUSEMOVE, 0, 20, 25},
        {WM_LBUTTONDOWN, MK_LBUTTON, 10, 12},
        {WM_LBUTTONUP, 0, 11, 13},
        {WM_RBUTTONDOWN, MK_RBUTTON, 30, 31},
        {WM_RBUTTONUP, 0, 30, 31},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(WHEEL_DELTA) << 16, -1, -1},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(-WHEEL_DELTA)) << 16, -1, -1},
    };
    ASSERT_EQ(mouse.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < mouse.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mouse[i].message, expected[i].message);
        EXPECT_EQ(mouse[i].wParam, expected[i].wParam);
        if (expected[i].x >= 0) {
            // Through short, because client coordinates are signed 16-bit values packed into
            // lParam.
            EXPECT_EQ(static_cast<int>(static_cast<short>(LOWORD(mouse[i].lParam))), expected[i].x);
            EXPECT_EQ(static_cast<int>(static_cast<short>(HIWORD(mouse[i].lParam))), expected[i].y);
        }
    }
}

// A second press of the same button soon after the first and near it, by
// the server's times, is a double click; a third starts anew; a press too
// late, too far or of another button is a plain one.
TEST_F(X11BackEndTest, QuickSecondPressesAreDoubleClicks) {
    HWND w = MakeWindow(u"Clicks", 10, 10, 120, 120);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    // Against the press before it, the second comes 300 ms later and 1, 2 pixels away: a double
    // click. The third follows a double click, the fourth is 600 ms late, the fifth 9 pixels off,
    // the sixth another button. The seventh matches the fifth in place, but the right button came
    // between. The last is exactly 500 ms after the seventh, so the limit itself still counts.
    const struct {
        unsigned button;
        int x, y;
        Time time;
        UINT down;
    } presses[] = {
        {Button1, 10, 10, 1000, WM_LBUTTONDOWN},   {Button1, 11, 12, 1300, WM_LBUTTONDBLCLK},
        {Button1, 11, 12, 1400, WM_LBUTTONDOWN},   {Button1, 11, 12, 2000, WM_LBUTTONDOWN},
        {Button1, 20, 12, 2100, WM_LBUTTONDOWN},   {Button3, 20, 12, 2200, WM_RBUTTONDOWN},
        {Button1, 20, 12, 2300, WM_LBUTTONDOWN},   {Button1, 20, 12, 2800, WM_LBUTTONDBLCLK},
    };
    // The times are written into the events, so the outcome does not depend on how fast the test
    // runs.
    for (const auto &p : presses) {
        SendButton(xid, ButtonPress, p.button, p.x, p.y, 0, p.time);
        SendButton(xid, ButtonRelease, p.button, p.x, p.y, p.button == Button1 ? Button1Mask : Button3Mask,
                   p.time + 50);
    }
    const size_t count = sizeof presses / sizeof presses[0];
    std::vector<UINT> downs;
    // The list is built afresh on each round, as the whole log is read again and earlier presses
    // would otherwise be counted twice.
    ASSERT_TRUE(PumpUntil([&] {
        downs.clear();
        for (const Logged &l : s_log)
            if (l.message == WM_LBUTTONDOWN || l.message == WM_LBUTTONDBLCLK || l.message == WM_RBUTTONDOWN)
                downs.push_back(l.message);
        return downs.size() == count;
    }));
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(downs[i], presses[i].down) << "press " << i;
}

TEST_F(X11BackEndTest, WindowManagerRequestsReachTheWindow) {
    HWND first = MakeWindow(u"First", 0, 0, 100, 100);
    HWND second = MakeWindow(u"Second", 200, 0, 100, 100);
    Window firstX = Mapped(first), secondX = Mapped(second);
    ASSERT_NE(firstX, 0u);
    ASSERT_NE(secondX, 0u);
    ASSERT_EQ(GetActiveWindow(), second);

    // Focus is activation; focus leaving for another program deactivates.
    XSetInputFocus(m_x, firstX, RevertToNone, CurrentTime);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == first; }));
    XSetInputFocus(m_x, DefaultRootWindow(m_x), RevertToNone, CurrentTime);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == nullptr; }));
    // The log goes back to SetUp and also holds activations with wParam TRUE, so the search steps
    // on from each match until it meets a deactivation.
    const Logged *inactive = Find(WM_ACTIVATEAPP);
    while (inactive && inactive->wParam != FALSE)
        inactive = Find(WM_ACTIVATEAPP, static_cast<size_t>(inactive - s_log.data()) + 1);
    EXPECT_NE(inactive, nullptr);

    // Moved and resized by the user: the client area follows, with WM_SIZE.
    s_log.clear();
    // The X window is the client area, so these numbers are client coordinates: 50 + 150 = 200 at
    // the right and 60 + 90 = 150 at the bottom.
    XMoveResizeWindow(m_x, firstX, 50, 60, 150, 90);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([&] {
        RECT r = ClientOnScreen(first);
        return r.left == 50 && r.top == 60 && r.right == 200 && r.bottom == 150;
    }));
    const Logged *size = Find(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->lParam, MAKELPARAM(150, 90));
    RECT x = XRect(firstX);
    EXPECT_EQ(x.right - x.left, 150); // no echo undoing it
    EXPECT_EQ(x.left, 50);

    // The window manager's close: WM_CLOSE, and the default handling destroys.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = secondX;
    close.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the message to the client that made the window,
    // whatever it selected. The back end knows it by the WM_PROTOCOLS type and the
    // WM_DELETE_WINDOW atom in the first data word.
    XSendEvent(m_x, secondX, False, NoEventMask, &close);
    XFlush(m_x);
    ASSERT_TRUE(PumpFor(WM_CLOSE));
    EXPECT_EQ(Find(WM_CLOSE)->window, second);
    // Already destroyed when PumpFor returns, since its condition is tested only after the
    // dispatch of WM_CLOSE has finished.
    EXPECT_FALSE(IsWindow(second));
}

// The monitors the multi-monitor calls give.
struct FoundMonitor {
    HMONITOR monitor;
    RECT rect;
};
// The parameter carries the vector to fill. The rectangle is copied, and TRUE asks for the
// enumeration to go on to the next monitor.
BOOL CollectMonitor(HMONITOR monitor, HDC, RECT *rect, LPARAM param) {
    reinterpret_cast<std::vector<FoundMonitor> *>(param)->push_back(FoundMonitor{monitor, *rect});
    return TRUE;
}
std::vector<FoundMonitor> Monitors() {
    std::vector<FoundMonitor> found;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&found));
    return found;
}
bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(X11BackEndTest, MonitorsAndTheirChangesComeFromXRandR) {
    HWND w = MakeWindow(u"Monitors", 10, 10, 100, 80);
    ASSERT_NE(Mapped(w), 0u);
    const RECT screen{0, 0, 800, 600};
    std::vector<FoundMonitor> found = Monitors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(SameRect(found[0].rect, screen));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(found[0].monitor, &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_TRUE(SameRect(info.rcWork, screen)) << "no window manager: no panels";

    // A second monitor on the right half, with the output's own primary,
    // announced by a change of the screen (its physical size).
    Window root = DefaultRootWindow(m_x);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(m_x, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    XRRSetOutputPrimary(m_x, root, resources->outputs[0]);
    XRRFreeScreenResources(resources);
    Atom name = XInternAtom(m_x, "VX_RIGHT", False);
    // Made without outputs, so it is just a named rectangle laid over the screen: 400 + 400
    // reaches the right edge at 800.
    XRRMonitorInfo *right = XRRAllocateMonitor(m_x, 0);
    right->name = name;
    right->x = 400;
    right->width = 400;
    right->height = 600;
    right->mwidth = 100;
    right->mheight = 150;
    XRRSetMonitor(m_x, root, right);
    XFree(right);
    s_log.clear();
    // The size in pixels stays the same and only the millimetres change, which is enough for the
    // server to announce a screen change. The log is cleared first, so a WM_DISPLAYCHANGE found
    // later comes from these steps.
    XRRSetScreenSize(m_x, root, 800, 600, 211, 158);
    XFlush(m_x);
    // The primary's change may announce itself before the new monitor is
    // there, so wait for the monitor, not for the first announcement.
    ASSERT_TRUE(PumpUntil([] { return Monitors().size() == 2; }));
    ASSERT_TRUE(PumpFor(WM_DISPLAYCHANGE));
    EXPECT_EQ(Find(WM_DISPLAYCHANGE)->window, w);
    EXPECT_EQ(Find(WM_DISPLAYCHANGE)->lParam, MAKELPARAM(800, 600));

    found = Monitors();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_TRUE(SameRect(found[0].rect, screen)) << "the primary first";
    EXPECT_TRUE(SameRect(found[1].rect, (RECT{400, 0, 800, 600})));
    MONITORINFOEXA named{};
    // The size tells GetMonitorInfoA that the longer structure with the device name was passed.
    named.cbSize = sizeof named;
    ASSERT_TRUE(GetMonitorInfoA(found[1].monitor, reinterpret_cast<MONITORINFO *>(&named)));
    EXPECT_EQ(named.dwFlags, 0u);
    EXPECT_STREQ(named.szDevice, "\\\\.\\DISPLAY2");
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // The index counts from 0 while the device names count from 1, so index 1 is DISPLAY2, and
    // index 2 fails as the end of the list.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &device, 0));
    EXPECT_STREQ(device.DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_STREQ(device.DeviceString, "VX_RIGHT");
    EXPECT_EQ(device.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 2, &device, 0));

    // The first monitor still covers the whole screen and overlaps the second, so the points keep
    // clear of the right half, where both would match. 900, 300 lies outside both and shows what
    // the flags decide: null, or the primary.
    const struct {
        POINT point;
        DWORD flags;
        HMONITOR want;
    } points[] = {
        {{100, 100}, MONITOR_DEFAULTTONULL, found[0].monitor},
        {{-50, 300}, MONITOR_DEFAULTTONEAREST, found[0].monitor},
        {{900, 300}, MONITOR_DEFAULTTONULL, nullptr},
        {{900, 300}, MONITOR_DEFAULTTOPRIMARY, found[0].monitor},
    };
    for (const auto &p : points)
        EXPECT_EQ(MonitorFromPoint(p.point, p.flags), p.want) << p.point.x << ", " << p.point.y;
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), found[0].monitor);

    XRRDeleteMonitor(m_x, root, name);
    // Another physical size than before, so that this too counts as a change and the removal is
    // noticed.
    XRRSetScreenSize(m_x, root, 800, 600, 212, 159);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([] { return Monitors().size() == 1; }));
}

TEST_F(X11BackEndTest, TheCursorIsAnArgbXCursorOverTheWindows) {
    int events = 0, errors = 0, major = 5, minor = 0;
    ASSERT_TRUE(XFixesQueryExtension(m_x, &events, &errors));
    // Each client has to state its XFixes version before it uses the extension's other requests.
    XFixesQueryVersion(m_x, &major, &minor);
    HWND w = MakeWindow(u"Cursor", 0, 0, 200, 150);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    // The server reports the cursor it is showing at the pointer, so the pointer has to be inside
    // the window.
    XWarpPointer(m_x, None, xid, 0, 0, 0, 0, 50, 40);
    XSync(m_x, False);

    // The left half opaque in colours of its place, the right half
    // transparent (AND plane set over black).
    uint8_t mask[32 * 4];
    uint32_t color[32 * 32];
    std::vector<unsigned long> want(32 * 32);
    // The mask has one bit a pixel, four bytes a row: two bytes of 0 for the opaque x from 0 to
    // 15, two of 0xFF for the rest. The colours carry no alpha, so the back end has to add it: at
    // x 2, y 3 the colour is 0x101840 and the cursor pixel 0xFF101840.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool opaque = x < 16;
            color[y * 32 + x] = opaque ? static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 0x40 : 0;
            want[y * 32 + x] = opaque ? 0xFF000000u | color[y * 32 + x] : 0;
        }
        mask[y * 4] = mask[y * 4 + 1] = 0;
        mask[y * 4 + 2] = mask[y * 4 + 3] = 0xFF;
    }
    HBITMAP maskBitmap = CreateBitmap(32, 32, 1, 1, mask);
    HBITMAP colorBitmap = CreateBitmap(32, 32, 1, 32, color);
    ICONINFO icon{FALSE, 5, 7, maskBitmap, colorBitmap};
    HCURSOR cursor = CreateIconIndirect(&icon);
    // The icon has its own copies of both bitmaps, so these can go before the cursor is used.
    DeleteObject(maskBitmap);
    DeleteObject(colorBitmap);
    ASSERT_NE(cursor, nullptr);

    auto shown = [&](int width, int height, int hotX, int hotY, const std::vector<unsigned long> &pixels) {
        XFixesCursorImage *image = XFixesGetCursorImage(m_x);
        // The size is compared before the pixels, so std::equal cannot read past the server's
        // image. Each pixel sits in an unsigned long, of which only the low 32 bits count.
        bool same = image && image->width == width && image->height == height && image->xhot == hotX &&
                    image->yhot == hotY &&
                    std::equal(pixels.begin(), pixels.end(), image->pixels,
                               [](unsigned long a, unsigned long b) { return a == (b & 0xFFFFFFFFu); });
        if (image)
            XFree(image);
        return same;
    };
    SetCursor(cursor);
    EXPECT_TRUE(PumpUntil([&] { return shown(32, 32, 5, 7, want); }));
    // None set: the window's class cursor shows, nothing for a class
    // without one.
    SetCursor(nullptr);
    // An X window without a cursor of its own shows its parent's, so showing none takes a cursor
    // of one clear pixel.
    EXPECT_TRUE(PumpUntil([&] { return shown(1, 1, 0, 0, {0}); }));
    SetClassLongPtrW(w, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    EXPECT_TRUE(PumpUntil([&] { return shown(32, 32, 5, 7, want); }));
    // This also puts the class back as it was registered, for the tests that share it.
    SetClassLongPtrW(w, GCLP_HCURSOR, 0);
    EXPECT_TRUE(PumpUntil([&] { return shown(1, 1, 0, 0, {0}); }));
    // A window made afterwards shows the cursor too.
    SetCursor(cursor);
    HWND later = MakeWindow(u"Later", 300, 200, 100, 100);
    Window laterX = Mapped(later);
    ASSERT_NE(laterX, 0u);
    XWarpPointer(m_x, None, laterX, 0, 0, 0, 0, 10, 10);
    XSync(m_x, False);
    EXPECT_TRUE(PumpUntil([&] { return shown(32, 32, 5, 7, want); }));
    SetCursor(nullptr);
    DestroyCursor(cursor);
}

TEST_F(X11BackEndTest, FullScreenWindowsCoverTheirMonitorAndHoldThePointer) {
    HWND w = MakeWindow(u"Full", 100, 80, 160, 120);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    Window root = DefaultRootWindow(m_x);
    auto attributes = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        return a;
    };

    // No window manager runs: a window the display places itself, on top,
    // with the focus.
    SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    const RECT screen{0, 0, 800, 600};
    // With no frame left in the style, window and client area are the same, so the client area can
    // fill the 800 by 600 exactly.
    ASSERT_TRUE(UserSetWindowFullScreen(w, &screen));
    EXPECT_TRUE(SameRect(ClientOnScreen(w), screen));
    EXPECT_TRUE(PumpUntil([&] {
        XWindowAttributes a = attributes();
        return a.override_redirect && a.map_state == IsViewable && SameRect(XRect(xid), screen);
    }));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_x, &focus, &revert);
    EXPECT_EQ(focus, xid);

    // Confined: another program cannot take the pointer until it is free.
    auto grab = [&] {
        int result = XGrabPointer(m_x, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(m_x, CurrentTime);
        XSync(m_x, False);
        return result;
    };
    ClipCursor(&screen);
    EXPECT_TRUE(PumpUntil([&] { return grab() == AlreadyGrabbed; }));
    ClipCursor(nullptr);
    EXPECT_TRUE(PumpUntil([&] { return grab() == GrabSuccess; }));

    // An ordinary window again, where its program puts it.
    ASSERT_TRUE(UserSetWindowFullScreen(w, nullptr));
    SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    RECT frame{100, 80, 260, 200};
    // Turns the wanted client area into the outer window that SetWindowPos takes. With this frame,
    // 100, 80 to 260, 200 grows to 96, 56 to 264, 204, and the X window is then expected at the
    // client rectangle again.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(w, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] {
        XWindowAttributes a = attributes();
        return !a.override_redirect && a.map_state == IsViewable && SameRect(XRect(xid), (RECT{100, 80, 260, 200}));
    }));

    // Under a window manager (one that names itself on the root window),
    // its full-screen state is asked for.
    Window wm = XCreateSimpleWindow(m_x, root, -10, -10, 1, 1, 0, 0, 0);
    Atom check = XInternAtom(m_x, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names the window and the window names itself, the pair by which clients recognise a
    // running window manager. Format 32 data is passed as C longs, which is what a Window is.
    XChangeProperty(m_x, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&wm), 1);
    XChangeProperty(m_x, wm, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&wm), 1);
    // Requests to a window manager are sent as events to the root window, so the test has to
    // select them there, before it asks for full screen.
    XSelectInput(m_x, root, SubstructureNotifyMask);
    XSync(m_x, False);
    ASSERT_TRUE(UserSetWindowFullScreen(w, &screen));
    Atom state = XInternAtom(m_x, "_NET_WM_STATE", False);
    Atom fullScreen = XInternAtom(m_x, "_NET_WM_STATE_FULLSCREEN", False);
    bool asked = false;
    // Reading takes the events off the queue, so a match is kept in a variable outside the loop.
    // The 1 in the first data word asks for the state to be added, and the second word names it.
    EXPECT_TRUE(PumpUntil([&] {
        while (XPending(m_x)) {
            XEvent e;
            XNextEvent(m_x, &e);
            asked = asked || (e.type == ClientMessage && e.xclient.window == xid && e.xclient.message_type == state &&
                              e.xclient.data.l[0] == 1 && static_cast<Atom>(e.xclient.data.l[1]) == fullScreen);
        }
        return asked;
    }));
    EXPECT_FALSE(attributes().override_redirect);
    UserSetWindowFullScreen(w, nullptr);
    // The server is shared by the suite, and with the property left on the root later tests would
    // seem to run under a window manager.
    XSelectInput(m_x, root, NoEventMask);
    XDeleteProperty(m_x, root, check);
    XDestroyWindow(m_x, wm);
    XSync(m_x, False);
}

TEST_F(X11BackEndTest, TheWindowManagersMaximiseIsTheMaximiseCommand) {
    HWND w = MakeWindow(u"Maximise", 0, 0, 100, 100);
    Window xid = Mapped(w);
    ASSERT_NE(xid, 0u);
    Atom state = XInternAtom(m_x, "_NET_WM_STATE", False);
    Atom maximized[] = {XInternAtom(m_x, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                        XInternAtom(m_x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    // The low four bits of wParam are for the system's own use with WM_SYSCOMMAND, so they are
    // masked off before comparing.
    auto maximizes = [&] {
        size_t n = 0;
        for (const Logged &l : s_log)
            n += l.message == WM_SYSCOMMAND && (l.wParam & 0xFFF0) == SC_MAXIMIZE;
        return n;
    };
    // Half maximised is not maximised.
    XChangeProperty(m_x, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(maximized), 1);
    // The event for a changed property does not carry its value, so the back end may already read
    // both atoms when it handles the first change. Either way there must be exactly one command.
    XChangeProperty(m_x, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(maximized), 2);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([&] { return maximizes() == 1; }));
    // Staying maximised says nothing more; maximised again after a restore does.
    XChangeProperty(m_x, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(maximized), 2);
    // By the time this removal is handled the property may be set again, so a fresh read alone
    // need not show the restore in between; the second command depends on its being noticed all
    // the same.
    XDeleteProperty(m_x, xid, state);
    XChangeProperty(m_x, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(maximized), 2);
    XFlush(m_x);
    EXPECT_TRUE(PumpUntil([&] { return maximizes() == 2; }));
    // Gives a surplus command time to arrive, which the wait for a count of 2 would not see.
    PumpAWhile();
    EXPECT_EQ(maximizes(), 2u);
}

// The display gone, each window is asked to close as its window manager's
// close would ask (the program ends through its shut-down rather than
// running on unseen), and the window system goes on headless meanwhile.
TEST_F(X11BackEndTest, LostServerClosesTheWindowsAndLeavesTheProgramHeadless) {
    // A server of its own, since killing the shared one would take it from the rest of the suite.
    // m_x stays on the shared server and keeps working for TearDown.
    Xvfb server;
    ASSERT_TRUE(server.Ok()) << server.Error();
    UserSetBackEnd(nullptr);
    m_backEnd.Close();
    ASSERT_TRUE(m_backEnd.Open(server.Name()));
    UserSetBackEnd(&m_backEnd);
    HWND w = MakeWindow(u"Lost", 0, 0, 50, 50);
    // Mapped cannot be used here: it asks through m_x, which is connected to the other server.
    EXPECT_TRUE(PumpUntil([&] { return m_backEnd.XWindowOf(w) != 0; }));
    s_log.clear();

    testing::internal::CaptureStderr();
    server.Kill();
    // The back end finds out about the loss while messages are pumped and takes itself out of the
    // window system.
    bool headless = PumpUntil([] { return UserGetBackEnd() == nullptr; });
    EXPECT_TRUE(PumpFor(WM_CLOSE)) << "the window is asked to close";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(headless);
    EXPECT_FALSE(m_backEnd.IsOpen());
    EXPECT_NE(err.find("lost the display"), std::string::npos) << err;
    // The wait above is only an EXPECT, so this stops the test before a null pointer would be
    // followed.
    ASSERT_NE(Find(WM_CLOSE), nullptr);
    EXPECT_EQ(Find(WM_CLOSE)->window, w);
    // Calls that still come are ignored.
    std::vector<uint8_t> pixels(50 * 30 * 3, 0x80);
    // The default handling of WM_CLOSE has destroyed the window as well, so these calls come with
    // neither a connection nor a living handle.
    m_backEnd.Present(w, pixels.data(), 50, 30);
    m_backEnd.WindowChanged(w);
    m_backEnd.WindowDestroyed(w);
    // And the window system goes on without it: a window made now is there.
    HWND after = MakeWindow(u"Still here", 0, 0, 50, 50);
    EXPECT_TRUE(IsWindow(after));
    EXPECT_TRUE(IsWindowVisible(after));
}

// Opening a display that is not there fails with a line saying so.
TEST(X11BackEndOpenTest, MissingDisplayIsLogged) {
    // Needs neither the fixture nor a server, as no connection is ever made.
    X11BackEnd backEnd;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backEnd.Open(":nonexistent"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open the display \":nonexistent\""), std::string::npos) << err;
    EXPECT_FALSE(backEnd.IsOpen());
    int width, height;
    // Without a display there is no size to give; the two variables are not read afterwards.
    EXPECT_FALSE(backEnd.ScreenSize(&width, &height));
}

} // namespace
