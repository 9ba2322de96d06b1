// Messages between threads in the window-system stand-in.
#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<DWORD> g_procThread;

LRESULT EchoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        g_procThread = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam * 2);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterEcho() {
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = EchoProc;
        wc.lpszClassName = u"TestEcho";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(atom, 0);
}

// A sent message runs on the window's own thread while that thread reads its
// queue; posts from several threads keep each thread's order.
TEST(User32Threads, SendRunsOnOwnerAndPostsKeepOrder) {
    RegisterEcho();
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> quit{false};
    std::vector<WPARAM> received;
    DWORD ownerThread = 0;
    std::thread owner([&] {
        ownerThread = GetCurrentThreadId();
        HWND w = CreateWindowExW(0, u"TestEcho", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        window = w;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_APP)
                received.push_back(msg.wParam);
            DispatchMessageW(&msg);
        }
        DestroyWindow(w);
        quit = true;
    });
    while (!window)
        std::this_thread::yield();
    EXPECT_EQ(SendMessageW(window, WM_USER, 21, 0), 42);
    EXPECT_NE(g_procThread.load(), GetCurrentThreadId());

    constexpr int PER_THREAD = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                PostMessageW(window, WM_APP, static_cast<WPARAM>(t * 1000 + i), 0);
        });
    }
    for (std::thread &p : posters)
        p.join();
    // Sent after every post: handled before the owner reaches the posts.
    EXPECT_EQ(SendMessageW(window, WM_USER, 5, 0), 10);
    // A quit posted to the owner's thread ends its loop after the posts.
    EXPECT_TRUE(PostThreadMessageW(ownerThread, WM_QUIT, 0, 0));
    owner.join();
    EXPECT_TRUE(quit);
    ASSERT_EQ(received.size(), 3u * PER_THREAD);
    int next[3] = {0, 0, 0};
    for (WPARAM v : received) {
        int t = static_cast<int>(v / 1000);
        EXPECT_EQ(static_cast<int>(v % 1000), next[t]++);
    }
}

// Two threads sending to each other's windows at the same time both finish.
TEST(User32Threads, CrossedSendsDoNotLockUp) {
    RegisterEcho();
    std::atomic<HWND> windows[2] = {nullptr, nullptr};
    std::atomic<int> ready{0};
    LRESULT results[2] = {0, 0};
    auto run = [&](int me) {
        HWND w = CreateWindowExW(0, u"TestEcho", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        windows[me] = w;
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
        results[me] = SendMessageW(windows[1 - me], WM_USER, static_cast<WPARAM>(me + 1), 0);
        ++ready;
        // Keep serving the other's send until it has its answer.
        MSG msg;
        while (ready < 4)
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        DestroyWindow(w);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 2);
    EXPECT_EQ(results[1], 4);
}

unsigned WindowLeftBehind(void *param) {
    *static_cast<HWND *>(param) = CreateWindowExW(0, u"TestEcho", u"", 0, 0, 0, 10, 10, nullptr,
                                                  nullptr, nullptr, nullptr);
    return 0;
}

// A thread's windows and queue end with the thread, before a wait on its
// handle returns.
TEST(User32Threads, ThreadWindowsEndBeforeItsHandleIsSignalled) {
    RegisterEcho();
    for (int round = 0; round < 20; ++round) {
        HWND window = nullptr;
        HANDLE thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, WindowLeftBehind, &window, 0, nullptr));
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(IsWindow(window)) << round;
    }
}

} // namespace
