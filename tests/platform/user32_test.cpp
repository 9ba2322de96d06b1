// Windows, queues, input injection, key state and timers of the window-system
// stand-in.
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/mutex.h"
#include "platform/win32/user32_remote.h"
#include "tests/support/host_poll.h"
#include "tests/support/host_unix_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by all windows of the class and not told apart by window, so tests clear it before the
// step they want to observe.
std::vector<Seen> g_seen;

// Records before the default handling, so a message stands ahead of those it causes in turn.
LRESULT RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(Seen{message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test a visible, active window and an empty record. The window lies at 100, 50 with a
// 3-pixel border and a 20-pixel caption, so its client area is 314 by 214 and starts at 103, 73 on
// the screen; several expected values below come from this.
class User32Test : public testing::Test {
protected:
    void SetUp() override {
        WindowControlReset();
        // The class outlives the test, and registering it a second time would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = RecordProc;
            wc.lpszClassName = "TestRecord";
            ASSERT_NE(RegisterClassExA(&wc), 0);
            registered = true;
        }
        m_window = CreateWindowExA(0, "TestRecord", "Title", WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                   100, 50, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // What creation left in the queue is handled first and the record cleared after it, so
        // neither shows up in the test.
        Drain();
        g_seen.clear();
    }
    void TearDown() override {
        // Some tests destroy the window themselves.
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        Drain();
        // A test may have stopped the clock, which would keep timers from running in later ones.
        PlatformClockLive();
    }
    // Retrieves, translates and dispatches everything waiting (no paint).
    static void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_PAINT keeps coming while part of the window is invalid. Validating here ends that
            // without relying on the window procedure.
            if (msg.message == WM_PAINT)
                ValidateRect(msg.hwnd, nullptr);
            // Adds the WM_CHAR for a key to the queue, where a later turn of the same loop picks
            // it up.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Keeps the order and the repeats of the record, so tests can compare sequences.
    static std::vector<Seen> Only(std::initializer_list<UINT> messages) {
        std::vector<Seen> result;
        for (const Seen &s : g_seen) {
            for (UINT m : messages) {
                if (s.message == m)
                    result.push_back(s);
            }
        }
        return result;
    }
    HWND m_window = nullptr;
};

TEST_F(User32Test, CreationSendsItsMessagesAndActivates) {
    g_seen.clear();
    // The class was registered as "TestRecord"; the lookup ignores case.
    HWND w = CreateWindowExW(0, u"testrecord", u"Second", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::vector<UINT> order;
    for (const Seen &s : g_seen) {
        if (s.message == WM_NCCREATE || s.message == WM_CREATE || s.message == WM_SIZE ||
            s.message == WM_SHOWWINDOW || s.message == WM_ACTIVATE || s.message == WM_SETFOCUS)
            order.push_back(s.message);
    }
    // WM_ACTIVATE twice: the old window gives it up, the new one takes it.
    // An overlapped window is told its size once it is shown and active.
    std::vector<UINT> expected{WM_NCCREATE, WM_CREATE,   WM_SHOWWINDOW, WM_ACTIVATE,
                               WM_ACTIVATE, WM_SETFOCUS, WM_SIZE};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    RECT client;
    ASSERT_TRUE(GetClientRect(w, &client));
    // Three pixels of border on each side, and 20 for the caption in the height, leave 194 by 74.
    EXPECT_EQ(client.right, 200 - 6);
    EXPECT_EQ(client.bottom, 100 - 6 - 20);
    char16_t cls[16];
    // A buffer of 5 holds four characters and the terminator. Here the name is cut and the call
    // still succeeds.
    EXPECT_EQ(GetClassNameW(w, cls, 5), 4);
    EXPECT_EQ(std::u16string(cls), u"Test");
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetActiveWindow(), m_window);
}

// When a window learns its size and place: an overlapped top-level window
// (as the renderer's device window, made hidden at its final size) at its
// first showing, a pop-up or a child when it is made. Each learns it once:
// hiding and showing again says nothing new.
TEST_F(User32Test, SizeAndPlaceReachAWindowOnceWhenItCanFirstBeSeen) {
    struct Case {
        const char *name;
        DWORD style;
        bool child;
        int show;
        bool sizeAtCreation;
        WPARAM sizeKind; // of the WM_SIZE at the first showing
    };
    const Case cases[] = {
        {"overlapped", WS_OVERLAPPEDWINDOW, false, SW_SHOW, false, SIZE_RESTORED},
        {"overlapped, shown without activation", WS_OVERLAPPEDWINDOW, false, SW_SHOWNA, false, SIZE_RESTORED},
        {"overlapped, shown minimised", WS_OVERLAPPEDWINDOW, false, SW_SHOWMINIMIZED, false, SIZE_MINIMIZED},
        {"pop-up", WS_POPUP, false, SW_SHOW, true, 0},
        {"child", WS_CHILD, true, SW_SHOW, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        HWND w = CreateWindowExA(0, "TestRecord", "", c.style, 30, 40, 200, 100, c.child ? m_window : nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(w, &client));
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // Measured while the window is still hidden, so it is the size of the restored window even
        // in the row that is then shown minimised.
        const LPARAM size = MAKELPARAM(client.right, client.bottom);
        const LPARAM place = MAKELPARAM(origin.x, origin.y);

        std::vector<Seen> made = Only({WM_SIZE, WM_MOVE});
        if (c.sizeAtCreation) {
            ASSERT_EQ(made.size(), 2u);
            EXPECT_EQ(made[0].message, (UINT)WM_SIZE);
            EXPECT_EQ(made[0].lParam, size);
            EXPECT_EQ(made[1].message, (UINT)WM_MOVE);
            EXPECT_EQ(made[1].lParam, place);
        } else {
            EXPECT_TRUE(made.empty());
        }

        // Separates what the first showing sends from what creation sent.
        g_seen.clear();
        ShowWindow(w, c.show);
        std::vector<Seen> shown = Only({WM_SHOWWINDOW, WM_SIZE, WM_MOVE});
        if (c.sizeAtCreation) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].message, (UINT)WM_SHOWWINDOW);
        } else {
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_EQ(shown[0].message, (UINT)WM_SHOWWINDOW);
            EXPECT_EQ(shown[1].message, (UINT)WM_SIZE);
            EXPECT_EQ(shown[1].wParam, c.sizeKind);
            // A minimised window is told a size of 0 by 0, while its place is still the one
            // measured above.
            EXPECT_EQ(shown[1].lParam, c.sizeKind == SIZE_MINIMIZED ? 0 : size);
            EXPECT_EQ(shown[2].message, (UINT)WM_MOVE);
            EXPECT_EQ(shown[2].lParam, place);
        }

        g_seen.clear();
        ShowWindow(w, SW_HIDE);
        ShowWindow(w, SW_SHOWNA);
        EXPECT_TRUE(Only({WM_SIZE, WM_MOVE}).empty());
        EXPECT_TRUE(DestroyWindow(w));
        Drain();
    }
}

// Quit is posted first but comes after the posted messages, and the timer after both, although it
// is due by then. GetMessageW would wait on an empty queue, so the clock is moved before the first
// call.
TEST_F(User32Test, PostedMessagesComeInOrderThenQuitThenTimers) {
    PlatformClockManual(1000, 0);
    ASSERT_EQ(SetTimer(m_window, 7, 100, nullptr), 1u);
    PostQuitMessage(3);
    PostMessageW(m_window, WM_USER + 1, 1, 0);
    PostMessageW(nullptr, WM_USER + 2, 2, 0);
    PlatformClockAdvance(100);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(msg.hwnd, m_window);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_EQ(msg.hwnd, nullptr);
    // GetMessageW returns FALSE for the quit message, with the exit code in wParam.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    // Not due again until another period has passed.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // The timer was taken at 1100, so it is due at 1200: nothing at 1199, then one message.
    PlatformClockAdvance(99);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    PlatformClockAdvance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    // The message was only looked at and not removed, so killing the timer must also take back the
    // one already due.
    EXPECT_TRUE(KillTimer(m_window, 7));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(m_window, 7));
}

// A window filter passes over messages posted to no window, while a null window takes both kinds.
// A range of 0 to 0 means no limit.
TEST_F(User32Test, FiltersByWindowAndRange) {
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostMessageW(m_window, WM_APP, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

// In lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 24 marks an
// extended key, bit 30 a key that was already down and bit 31 a release. For A, scan code 0x1E,
// that makes 0x001E0001 when pressed, 0x401E0001 when repeated and 0xC01E0001 when released.
TEST_F(User32Test, KeysCarryScanCodeAndStateBits) {
    WindowControlKey(VK_SHIFT, true);
    WindowControlKey('A', true);
    WindowControlKey('A', true); // held: a repeat
    WindowControlKey('A', false);
    WindowControlKey(VK_SHIFT, false);
    WindowControlKey(VK_HOME, true);
    WindowControlKey(VK_HOME, false);
    WindowControlKeyScan(0x47, false, true); // numeric-pad 7, Num Lock off
    // The physical state follows at once, the queue state on retrieval.
    EXPECT_EQ(GetAsyncKeyState(VK_HOME) & 0x8000, 0x8000);
    // Shift has been pressed and released by now, but no message was read yet, so the queue state
    // has seen neither.
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    MSG msg;
    // This message is taken by hand and not dispatched, so RecordProc never gets it and the list
    // below starts with A.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, (WPARAM)VK_SHIFT);
    EXPECT_EQ(msg.lParam, 0x002A0001);
    // The high bit marks a key that is down, which makes the signed result negative.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
    Drain();
    std::vector<Seen> keys = Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    struct Want {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } want[] = {
        {WM_KEYDOWN, 'A', 0x001E0001},
        {WM_CHAR, 'A', 0x001E0001},
        {WM_KEYDOWN, 'A', 0x401E0001},
        {WM_CHAR, 'A', 0x401E0001},
        {WM_KEYUP, 'A', (LPARAM)0xC01E0001u},
        {WM_KEYUP, VK_SHIFT, (LPARAM)0xC02A0001u},
        {WM_KEYDOWN, VK_HOME, 0x01470001},
        {WM_KEYUP, VK_HOME, (LPARAM)0xC1470001u},
        {WM_KEYDOWN, VK_HOME, 0x00470001},
    };
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, want[i].message) << i;
        EXPECT_EQ(keys[i].wParam, want[i].wParam) << i;
        EXPECT_EQ(keys[i].lParam, want[i].lParam) << i;
    }
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(User32Test, AltMakesSystemKeysAndAltF4Closes) {
    WindowControlKey(VK_MENU, true);
    WindowControlKey('X', true);
    Drain();
    std::vector<Seen> keys = Only({WM_SYSKEYDOWN, WM_SYSCHAR, WM_KEYDOWN, WM_CHAR});
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, WM_SYSKEYDOWN);
    // Scan code 0x38 for Alt, with bit 29 set because Alt is down.
    EXPECT_EQ(keys[0].lParam, 0x20380001);
    EXPECT_EQ(keys[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[2].message, WM_SYSCHAR);
    EXPECT_EQ(keys[2].wParam, (WPARAM)'x');
    // Alt with a character is a key of the window menu, Alt+Enter too.
    WindowControlKey(VK_RETURN, true);
    WindowControlKey(VK_RETURN, false);
    Drain();
    // The default handling turns each WM_SYSCHAR into a menu command with the character in lParam.
    // The record was not cleared in between, so the x from the first Drain is still counted.
    std::vector<Seen> menu = Only({WM_SYSCOMMAND});
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].wParam, SC_KEYMENU);
    EXPECT_EQ(menu[0].lParam, (LPARAM)'x');
    EXPECT_EQ(menu[1].wParam, SC_KEYMENU);
    EXPECT_EQ(menu[1].lParam, 13);
    // Alt has been held since the start, so this is Alt+F4, and the default handling closes the
    // window.
    WindowControlKey(VK_F4, true);
    Drain();
    EXPECT_FALSE(IsWindow(m_window));
    // The keys are let go although the window has gone, so that none stays down in the key state.
    WindowControlKey(VK_F4, false);
    WindowControlKey('X', false);
    WindowControlKey(VK_MENU, false);
}

// A scan code names a position, and the layout decides the key there: 0x10 is Q on the US layout
// and A on the French one, 0x15 is Y and on the German one Z.
TEST_F(User32Test, LayoutsMapScanCodesByPosition) {
    HKL us = LoadKeyboardLayoutA("00000409", 0);
    HKL fr = LoadKeyboardLayoutA("0000040C", 0);
    HKL de = LoadKeyboardLayoutA("00000407", 0);
    ASSERT_TRUE(us && fr && de);
    // A layout that is not offered gives null, not a fallback.
    EXPECT_EQ(LoadKeyboardLayoutA("00000411", 0), nullptr);
    struct {
        HKL layout;
        UINT code, type, result;
    } cases[] = {
        {us, 0x10, MAPVK_VSC_TO_VK, 'Q'},       {fr, 0x10, MAPVK_VSC_TO_VK, 'A'},
        {de, 0x15, MAPVK_VSC_TO_VK, 'Z'},       {us, 'Y', MAPVK_VK_TO_VSC, 0x15},
        {us, 0x47, MAPVK_VSC_TO_VK, VK_HOME},   {us, 0x36, MAPVK_VSC_TO_VK, VK_SHIFT},
        {us, 0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT}, {us, VK_NUMPAD0 + 7, MAPVK_VK_TO_VSC, 0x47},
        {us, VK_OEM_2, MAPVK_VK_TO_CHAR, '/'},  {fr, '1', MAPVK_VK_TO_CHAR, '&'},
        {us, VK_SNAPSHOT, MAPVK_VK_TO_CHAR, 0}, {us, 0x80, MAPVK_VSC_TO_VK, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapVirtualKeyExA(c.code, c.type, c.layout), c.result) << c.code;
    // Typing where en-US has Q on a French layout gives the A key.
    ASSERT_TRUE(WindowControlSetKeyboardLayout("0000040C"));
    EXPECT_EQ(GetKeyboardLayout(0), fr);
    WindowControlKeyScan(0x10, false, true);
    Drain();
    std::vector<Seen> keys = Only({WM_KEYDOWN, WM_CHAR});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, (WPARAM)'A');
    // The message still carries the position that was typed, while its key and character follow
    // the layout.
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x10);
    EXPECT_EQ(keys[1].wParam, (WPARAM)'a');
}

// Pressing and releasing Caps Lock once turns it on, which shows in the low bit of the key state.
// B then comes as a capital without Shift, while injected text arrives unchanged and without key
// messages.
TEST_F(User32Test, CapsLockTogglesAndTextArrivesAsCharacters) {
    WindowControlKey(VK_CAPITAL, true);
    WindowControlKey(VK_CAPITAL, false);
    WindowControlKey('B', true);
    WindowControlText(u"\u00e9!");
    Drain();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    std::vector<Seen> chars = Only({WM_CHAR});
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].wParam, (WPARAM)'B');
    EXPECT_EQ(chars[1].wParam, (WPARAM)0xE9);
    EXPECT_EQ(chars[2].wParam, (WPARAM)'!');
}

TEST_F(User32Test, MouseMessagesCaptureAndLeave) {
    // Asks for one WM_MOUSELEAVE. The pointer goes outside twice below, but the list holds a
    // single leave message, since the first one uses the request up.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_window, 0};
    WindowControlMouseMove(m_window, 10, 20);
    ASSERT_TRUE(TrackMouseEvent(&track));
    WindowControlMouseButton(m_window, 11, 21, 0, true);
    SetCapture(m_window);
    // The client area is 314 by 214, so this point lies to the left of it and below it. With the
    // capture held, the window still gets it.
    WindowControlMouseMove(m_window, -5, 400); // outside, but captured
    WindowControlMouseButton(m_window, -5, 400, 0, false);
    ReleaseCapture();
    WindowControlMouseMove(m_window, 500, 500); // outside, no capture: no move
    WindowControlMouseButton(m_window, 1, 2, 3, true);
    Drain();
    std::vector<Seen> mouse =
        Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSELEAVE, WM_CAPTURECHANGED,
              WM_XBUTTONDOWN});
    struct Want {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } want[] = {
        {WM_CAPTURECHANGED, 0, 0}, // sent at ReleaseCapture, before the queue is read
        {WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(11, 21)},
        {WM_MOUSELEAVE, 0, 0},
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((WORD)-5, 400)},
        {WM_LBUTTONUP, 0, MAKELPARAM((WORD)-5, 400)},
        {WM_XBUTTONDOWN, MK_XBUTTON1 | ((WPARAM)XBUTTON1 << 16), MAKELPARAM(1, 2)},
    };
    ASSERT_EQ(mouse.size(), std::size(want));
    for (size_t i = 0; i < mouse.size(); ++i) {
        EXPECT_EQ(mouse[i].message, want[i].message) << i;
        EXPECT_EQ(mouse[i].wParam, want[i].wParam) << i;
        EXPECT_EQ(mouse[i].lParam, want[i].lParam) << i;
    }
    // Lets the button go, so that it does not stay down for later tests.
    WindowControlMouseButton(m_window, 1, 2, 3, false);
}

TEST_F(User32Test, CursorsMadeFromBitmapsKeepHotSpotMaskAndColours) {
    // 4 x 2: AND plane 1010 / 0101, colour 565 red, green, blue, white.
    const uint8_t andRows[2][2] = {{0xA0, 0}, {0x50, 0}};
    const uint16_t colors[2][4] = {{0xF800, 0x07E0, 0x001F, 0xFFFF}, {0, 0, 0, 0}};
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, andRows);
    HBITMAP color = CreateBitmap(4, 2, 1, 16, colors);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(color, nullptr);
    // Counts are compared with this value, so cursors made elsewhere do not matter.
    size_t before = WindowControlCursorCount();
    ICONINFO info{FALSE, 3, 1, mask, color};
    HCURSOR cursor = CreateIconIndirect(&info);
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(DeleteObject(mask)); // the cursor holds its own copy
    EXPECT_TRUE(DeleteObject(color));
    WindowControlCursor c;
    ASSERT_TRUE(WindowControlReadCursor(cursor, &c));
    EXPECT_FALSE(c.icon);
    EXPECT_EQ(c.hotSpotX, 3);
    EXPECT_EQ(c.hotSpotY, 1);
    ASSERT_EQ(c.width, 4);
    ASSERT_EQ(c.height, 2);
    EXPECT_EQ(c.andMask, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    // Each 565 channel is widened to 8 bits with its full value kept: 0xF800 becomes 0xFF0000.
    EXPECT_EQ(c.color, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0, 0, 0}));

    // The cursor shown and the class's cursor.
    EXPECT_EQ(SetCursor(cursor), nullptr);
    EXPECT_EQ(GetCursor(), cursor);
    EXPECT_EQ(GetClassLongPtrW(m_window, GCLP_HCURSOR), 0u);
    EXPECT_EQ(SetClassLongPtrW(m_window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor)), 0u);
    EXPECT_EQ(GetClassLongPtrW(m_window, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(cursor));
    // The class is shared by all tests of this fixture and the cursor is destroyed below, so its
    // handle must not stay there.
    SetClassLongPtrW(m_window, GCLP_HCURSOR, 0);
    EXPECT_EQ(GetClassLongPtrW(nullptr, GCLP_HCURSOR), 0u);

    // A monochrome cursor from planes; then both are destroyed once.
    const uint8_t andPlane[2][2] = {{0xFF, 0xFF}, {0, 0}};
    const uint8_t xorPlane[2][2] = {{0, 0}, {0x80, 0}};
    HCURSOR mono = CreateCursor(nullptr, 0, 1, 2, 2, andPlane, xorPlane);
    ASSERT_TRUE(WindowControlReadCursor(mono, &c));
    EXPECT_EQ(c.andMask, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(c.color, (std::vector<uint32_t>{0, 0, 0xFFFFFF, 0}));
    EXPECT_EQ(WindowControlCursorCount(), before + 2);
    EXPECT_TRUE(DestroyCursor(mono));
    EXPECT_TRUE(DestroyIcon(cursor));
    // A handle counts once: the second call fails and leaves the count alone.
    EXPECT_FALSE(DestroyIcon(cursor));
    EXPECT_FALSE(WindowControlReadCursor(cursor, &c));
    EXPECT_EQ(WindowControlCursorCount(), before);
    WindowControlReset();
    EXPECT_EQ(GetCursor(), nullptr);
}

// A cursor needs a 1-bit mask and, if it has a colour bitmap, one of the same size that is deeper
// than 1 bit. Without colour the mask holds the AND and XOR halves one above the other, so a
// height of 7 cannot be split.
TEST_F(User32Test, CursorsFromUnfitBitmapsFail) {
    HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
    HBITMAP small = CreateBitmap(4, 8, 1, 32, nullptr);
    HBITMAP deep = CreateBitmap(8, 8, 1, 32, nullptr);
    HBITMAP odd = CreateBitmap(8, 7, 1, 1, nullptr);
    EXPECT_EQ(CreateBitmap(8, 8, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(0, 8, 1, 1, nullptr), nullptr);
    struct Case {
        HBITMAP mask, color;
    } cases[] = {{mask, small}, {deep, deep}, {nullptr, deep}, {odd, nullptr}, {mask, mask}};
    for (const Case &c : cases) {
        ICONINFO info{FALSE, 0, 0, c.mask, c.color};
        SetLastError(0);
        EXPECT_EQ(CreateIconIndirect(&info), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ICONINFO good{FALSE, 0, 0, mask, deep};
    // The fault hits one call: the same input fails first and succeeds right after.
    PlatformFaultSet("CreateIconIndirect", 1);
    EXPECT_EQ(CreateIconIndirect(&good), nullptr);
    HCURSOR made = CreateIconIndirect(&good);
    EXPECT_NE(made, nullptr);
    DestroyIcon(made);
    for (HBITMAP b : {mask, small, deep, odd})
        DeleteObject(b);
}

TEST_F(User32Test, CursorStaysInItsClipRectangle) {
    RECT clip{100, 100, 200, 150};
    ASSERT_TRUE(ClipCursor(&clip));
    // The right and bottom edges do not belong to the rectangle, so 500 is pulled back to 199, and
    // 0 is raised to the top edge at 100.
    ASSERT_TRUE(SetCursorPos(500, 0));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 100);
    RECT got;
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.right, 200);
    ClipCursor(nullptr);
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.right, 2560); // the whole headless screen
    // ShowCursor keeps a count that starts at 0 here and returns the new one; the cursor shows
    // while it is not negative.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(m_window, &origin));
    EXPECT_EQ(origin.x, 103);
    EXPECT_EQ(origin.y, 73);
}

// No queue is read here, so the messages must be sent directly. In both directions the application
// hears of the change first, then the window, then the focus moves.
TEST_F(User32Test, AppSwitchSendsActivationAndFocus) {
    WindowControlAppActive(false);
    WindowControlAppActive(true);
    std::vector<Seen> seen = Only({WM_ACTIVATEAPP, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS});
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const Seen &s : seen)
        got.emplace_back(s.message, s.wParam);
    std::vector<std::pair<UINT, WPARAM>> want{
        {WM_ACTIVATEAPP, FALSE}, {WM_ACTIVATE, WA_INACTIVE}, {WM_KILLFOCUS, 0},
        {WM_ACTIVATEAPP, TRUE},  {WM_ACTIVATE, WA_ACTIVE},   {WM_SETFOCUS, 0}};
    EXPECT_EQ(got, want);
}

TEST_F(User32Test, WindowTextAndWordsRoundTrip) {
    // The text is UTF-8 here: four bytes, but three characters once it is UTF-16.
    EXPECT_TRUE(SetWindowTextA(m_window, "K\xC3\xA9y"));
    char16_t wide[8];
    EXPECT_EQ(GetWindowTextW(m_window, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide), u"K\u00e9y");
    char narrow[3];
    // K, the two bytes of the accented letter and the terminator would need four places, so just K
    // fits.
    EXPECT_EQ(GetWindowTextA(m_window, narrow, 3), 1); // é is not cut in half
    EXPECT_STREQ(narrow, "K");
    EXPECT_EQ(GetWindowTextLengthA(m_window), 4);
    // Returns the value held before, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongPtrW(m_window, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(m_window, GWLP_USERDATA), 42);
    EXPECT_TRUE(GetWindowLongW(m_window, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(FindWindowA("TESTRECORD", "K\xC3\xA9y"), m_window);
}

TEST_F(User32Test, OwnedPopupIsTheLastActive) {
    // For a window without WS_CHILD the parent argument names its owner.
    HWND popup = CreateWindowExW(0, u"TestRecord", u"Popup", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                 m_window, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetLastActivePopup(m_window), popup);
    DestroyWindow(m_window); // destroys the owned pop-up too
    EXPECT_FALSE(IsWindow(popup));
}

TEST_F(User32Test, MessageBoxIsRecordedAndAnswered) {
    // The answer serves the next box; the second one returns IDOK although nothing was set for it.
    WindowControlMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(m_window, "Text", "Caption", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Again", nullptr, MB_OK), IDOK);
    std::vector<WindowControlMessageBox> boxes = WindowControlMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, m_window);
    EXPECT_EQ(boxes[0].text, u"Text");
    EXPECT_EQ(boxes[0].caption, u"Caption");
    EXPECT_EQ(boxes[0].type, MB_YESNO);
}

TEST_F(User32Test, CreationFailsForUnknownClassAndRefusedCreate) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // Returning -1 from WM_CREATE refuses the window, so CreateWindowExA gives null although
        // the class exists.
        return m == WM_CREATE ? -1 : DefWindowProcA(w, m, wp, lp);
    };
    wc.lpszClassName = "TestRefuse";
    static ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "TestRefuse", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

// A display back end sees windows change, their pictures and every read of
// a queue.
TEST_F(User32Test, BackEndSeesChangesPicturesAndPumps) {
    struct Recorder : UserBackEnd {
        std::vector<HWND> changed, destroyed;
        int pumps = 0, presents = 0, width = 0;
        void WindowChanged(HWND w) override { changed.push_back(w); }
        void WindowDestroyed(HWND w) override { destroyed.push_back(w); }
        void Present(HWND, const uint8_t *, int w, int) override {
            ++presents;
            width = w;
        }
        void Pump() override { ++pumps; }
    } recorder;
    // The recorder lives on this stack frame, so it must be taken out again before the test ends.
    UserSetBackEnd(&recorder);
    // SWP_NOSIZE makes the zero width and height meaningless. This move and the new title are the
    // two changes expected below.
    SetWindowPos(m_window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowTextW(m_window, u"New");
    HDC memory = CreateCompatibleDC(nullptr);
    HDC dc = GetDC(m_window);
    BitBlt(dc, 0, 0, 1, 1, memory, 0, 0, SRCCOPY);
    ReleaseDC(m_window, dc);
    DeleteDC(memory);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    DestroyWindow(m_window);
    UserSetBackEnd(nullptr);
    EXPECT_EQ(recorder.changed, (std::vector<HWND>{m_window, m_window}));
    EXPECT_EQ(recorder.destroyed, (std::vector<HWND>{m_window}));
    EXPECT_EQ(recorder.presents, 1);
    // A single pixel was drawn, but the picture handed over is as wide as the whole client area,
    // 320 - 6.
    EXPECT_EQ(recorder.width, 314);
    EXPECT_EQ(recorder.pumps, 1);
}

// The child lies at 5, 7 in its parent, so 1, 1 becomes 6, 8, and the return value packs the
// offset that was added. The point is changed in place, and the second call adds the child's
// screen position, 103 + 5 and 73 + 7.
TEST_F(User32Test, MapWindowPointsBetweenWindows) {
    HWND child = CreateWindowExW(0, u"TestRecord", u"", WS_CHILD | WS_VISIBLE, 5, 7, 20, 20,
                                 m_window, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    POINT p{1, 1};
    EXPECT_EQ(MapWindowPoints(child, m_window, &p, 1), MAKELPARAM(5, 7));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(MapWindowPoints(child, nullptr, &p, 1), MAKELPARAM(108, 80));
    EXPECT_EQ(GetDlgCtrlID(child), 3);
}

// Another process that asks for the window list and leaves before the answer
// (it gave up waiting on a busy machine) costs this process nothing: the
// answer goes nowhere, and the next caller is answered.
TEST_F(User32Test, ACallerThatLeavesBeforeTheAnswerEndsNothing) {
    std::string dir;
    ASSERT_TRUE(PlatformRuntimeDir(&dir));
    const std::string path = dir + "/win-" + std::to_string(getpid()) + ".sock";
    // False for a failed connection as well as for a request not written in full.
    auto ask = [&](int fd) { return fd >= 0 && write(fd, "LIST\n", 5) == 5; };
    // The answering thread serves one caller at a time: while it waits on a
    // silent caller, the impatient one asks and leaves.
    const int silent = HostUnixConnect(path);
    ASSERT_GE(silent, 0) << path;
    // The connection and its request wait in the socket's buffers while the thread is held by the
    // silent caller. Closing this one first makes sure the caller has gone when its turn comes.
    // Writing to a closed socket raises SIGPIPE, which by default ends the process.
    const int impatient = HostUnixConnect(path);
    EXPECT_TRUE(ask(impatient));
    close(impatient);
    close(silent);

    const int next = HostUnixConnect(path);
    ASSERT_TRUE(ask(next));
    std::string answer;
    char buffer[256];
    // The answer may come in pieces, so reading goes on until the other side closes, an error
    // occurs or the wait runs out.
    while (HostPollReadable(next, 10000) > 0) {
        const ssize_t got = read(next, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    close(next);
    EXPECT_NE(answer.find("\tTestRecord\tTitle\n"), std::string::npos) << answer;
}

// Lines of another process's window list read back as written, also when a
// name is empty or starts with blanks.
TEST(User32Remote, ListLinesReadBack) {
    // Covers a pop-up that differs from its window, empty names, leading blanks and a character
    // that takes two UTF-16 units.
    const user::RemoteListEntry windows[] = {
        {0x10, 0x10, true, true, u"VxMain", u"Kestrane"},
        {0x14, 0x20, true, false, u"", u"Untitled"},
        {0x18, 0x18, false, false, u"  Padded", u" title"},
        {0x1c, 0x1c, true, true, u"Dialog", u""},
        {0x20, 0x24, false, true, u"\u00E9t\u00E9", u"\U0001F5DD"},
    };
    for (const user::RemoteListEntry &window : windows) {
        const std::string line = user::RemoteListLine(window);
        ASSERT_EQ(line.back(), '\n');
        user::RemoteListEntry read;
        // The parser takes the line without the newline that ends it in the list.
        ASSERT_TRUE(user::RemoteListLineParse(line.substr(0, line.size() - 1), &read)) << line;
        EXPECT_EQ(read.handle, window.handle);
        EXPECT_EQ(read.popup, window.popup);
        EXPECT_EQ(read.visible, window.visible);
        EXPECT_EQ(read.popupVisible, window.popupVisible);
        EXPECT_TRUE(read.className == window.className) << line;
        EXPECT_TRUE(read.title == window.title) << line;
    }
    user::RemoteListEntry read;
    EXPECT_FALSE(user::RemoteListLineParse("10\t10\t1\t1", &read));
    // A blank in place of the fourth tab is refused. It cannot count as a separator, because a
    // class name may itself begin with blanks.
    EXPECT_FALSE(user::RemoteListLineParse("10\t10\t1\t1 Name\tTitle", &read));
}

} // namespace

TEST(User32System, WorkAreaLeavesOutTheTaskBar) {
    WindowControlReset();
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.right, 2560); // the headless screen
    EXPECT_EQ(area.bottom, 1600);
    // A task bar of 40 pixels at the bottom edge, which leaves 1600 - 40 = 1560.
    WindowControlSetTaskBar(0, 0, 0, 40);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.bottom, 1560);
    EXPECT_FALSE(SystemParametersInfoA(0x3A, 0, &area, 0)); // another action
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, nullptr, 0));
    WindowControlReset();
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.bottom, 1600);
}

TEST(User32System, WithoutADisplayTheScreenIsTheOneMonitor) {
    WindowControlReset();
    WindowControlSetTaskBar(0, 0, 0, 40);
    // Programs that look the multi-monitor calls up find them all.
    HMODULE user32 = LoadLibraryA("USER32");
    ASSERT_NE(user32, nullptr);
    for (const char *name : {"GetSystemMetrics", "MonitorFromWindow", "MonitorFromRect", "MonitorFromPoint",
                             "EnumDisplayMonitors", "GetMonitorInfoA", "EnumDisplayDevicesA"})
        EXPECT_NE(GetProcAddress(user32, name), nullptr) << name;
    FreeLibrary(user32);

    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    // The screen is 1600 high, so this point lies below it, and the nearest monitor is asked for.
    HMONITOR screen = MonitorFromPoint(POINT{2000, 2000}, MONITOR_DEFAULTTONEAREST);
    ASSERT_NE(screen, nullptr);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(screen, &info));
    EXPECT_EQ(info.rcMonitor.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(info.rcMonitor.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(info.rcWork.bottom, GetSystemMetrics(SM_CYSCREEN) - 40) << "the task bar is left out";
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    // The three default flags differ for a place off the screen: null here, the nearest monitor
    // above and the primary one below.
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
    RECT away{-100, -100, -50, -50};
    EXPECT_EQ(MonitorFromRect(&away, MONITOR_DEFAULTTOPRIMARY), screen);
    // Unknown handles and record sizes fail.
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &info));
    // cbSize tells the call which form of the record it may fill, and 12 fits neither.
    info.cbSize = 12;
    EXPECT_FALSE(GetMonitorInfoA(screen, &info));
    WindowControlReset();
}
