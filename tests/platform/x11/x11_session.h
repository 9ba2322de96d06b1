// A fixture for the display tests of keyboard and clipboard: the back end on
// a private Xvfb with one window of the stand-in mirrored and focused, a
// second X connection acting as another program, and the window's messages
// logged. Skips when Xvfb cannot start.
#pragma once

#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x11/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

class X11Session : public testing::Test {
protected:
    struct Logged {
        UINT message;
        WPARAM wParam;
    };

    static void SetUpTestSuite() { s_xvfb = new Xvfb; }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }

    void SetUp() override {
        if (!s_xvfb->Ok())
            GTEST_SKIP() << "no private X server: " << s_xvfb->Error();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = LoggingProc;
            wc.lpszClassName = u"TestX11Session";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        WindowControlReset();
        ASSERT_TRUE(m_backEnd.Open(s_xvfb->Name()));
        UserSetBackEnd(&m_backEnd);
        m_x = XOpenDisplay(s_xvfb->Name());
        ASSERT_NE(m_x, nullptr);
        Log().clear();
        m_window = CreateWindowExW(0, u"TestX11Session", u"Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   120, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(PumpUntil([&] {
            m_xid = m_backEnd.XWindowOf(m_window);
            XWindowAttributes a;
            return m_xid && XGetWindowAttributes(m_x, m_xid, &a) && a.map_state == IsViewable;
        }));
        ASSERT_EQ(GetFocus(), m_window);
    }
    void TearDown() override {
        if (m_x)
            XSync(m_x, False);
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
        UserSetBackEnd(nullptr);
        m_backEnd.Close();
        if (m_x)
            XCloseDisplay(m_x);
        WindowControlReset();
    }

    static std::vector<Logged> &Log() {
        static std::vector<Logged> s_log;
        return s_log;
    }
    static LRESULT LoggingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m >= WM_KEYFIRST && m <= WM_KEYLAST)
            Log().push_back(Logged{m, wp});
        return DefWindowProcW(w, m, wp, lp);
    }

    // Reads and dispatches this thread's messages until the condition holds;
    // false after a minute (a guard: a busy machine can hold the X server
    // back for seconds).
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

    static Xvfb *s_xvfb;
    X11BackEnd m_backEnd;
    Display *m_x = nullptr;
    HWND m_window = nullptr;
    Window m_xid = 0;
};

inline Xvfb *X11Session::s_xvfb;
