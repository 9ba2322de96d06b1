// The single-instance check.
#include "base/os/win32/osinstance.h"

#include "platform/control/window_control.h"
#include "platform/win32/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::u16string Product(const char *what) {
    std::string narrow = std::string("VxInstance-") + what + "-" + std::to_string(getpid());
    return std::u16string(narrow.begin(), narrow.end());
}

std::string MutexName(const std::u16string &product) {
    return "TM-Mutex-Window-" + std::string(product.begin(), product.end());
}

// Children run this program again with one child test selected (the
// DISABLED_ tests below), so that they begin with one thread: a fork of the
// threaded test program could inherit a lock that another thread held.
// VX_INSTANCE_CHILD carries the pipe ends and the product name.
pid_t SpawnChild(const char *test, int readyFd, int frontFd, const std::u16string &product) {
    std::string filter = std::string("--gtest_filter=OsInstanceChild.") + test;
    std::string env = "VX_INSTANCE_CHILD=" + std::to_string(readyFd) + "," +
                      std::to_string(frontFd) + "," + std::string(product.begin(), product.end());
    char *argv[] = {const_cast<char *>("/proc/self/exe"), filter.data(),
                    const_cast<char *>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

bool ChildArgs(int *readyFd, int *frontFd, std::u16string *product) {
    const char *childArgs = getenv("VX_INSTANCE_CHILD");
    char name[200];
    if (!childArgs || sscanf(childArgs, "%d,%d,%199s", readyFd, frontFd, name) != 3)
        return false;
    std::string narrow = name;
    *product = std::u16string(narrow.begin(), narrow.end());
    return true;
}

// Waits for one byte from a child; the bound only keeps a lost child from
// hanging the run (a sanitized child starts slowly on a busy machine).
char ReadByte(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    char c = 0;
    if (poll(&pfd, 1, 60000) != 1 || read(fd, &c, 1) != 1)
        return 0;
    return c;
}

// Ends the child however the test ends.
struct ChildGuard {
    pid_t pid;
    ~ChildGuard() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void Report(int fd, char c) {
    if (write(fd, &c, 1) != 1)
        _exit(2);
}

// Each check that finds itself alone keeps its mutex for the rest of the
// process, so a check that succeeds here runs in a process of its own.
TEST(OsInstance, FirstInstanceIsAloneAndKeepsTheMutex) {
    std::u16string product = Product("first");
    EXPECT_EXIT(
        {
            u32 notAnswered = 7;
            bool other = OsInstanceCheck(product.c_str(), &notAnswered);
            HANDLE probe = OpenMutexA(SYNCHRONIZE, FALSE, MutexName(product).c_str());
            _exit(!other && notAnswered == 0 && probe ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// Another instance's window with the product title is found and brought to
// the front. (The mutex is held by a child; the window shown here stands for
// the other instance's.)
TEST(OsInstance, OtherInstanceWithWindowAnswersAtOnce) {
    std::u16string product = Product("window");
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"TollmereTestWnd";
    static ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    HWND other = CreateWindowExW(0, u"TollmereTestWnd", product.c_str(), WS_CAPTION | WS_VISIBLE,
                                 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND front = CreateWindowExW(0, u"TollmereTestWnd", u"Something else", WS_VISIBLE, 0, 0,
                                 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(GetActiveWindow(), front);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ChildGuard child{SpawnChild("DISABLED_HoldsTheMutex", fds[1], -1, product)};
    ASSERT_EQ(ReadByte(fds[0]), 1);
    u32 notAnswered = 7;
    EXPECT_TRUE(OsInstanceCheck(product.c_str(), &notAnswered));
    EXPECT_EQ(notAnswered, 0u);
    EXPECT_EQ(GetActiveWindow(), other);
    close(fds[0]);
    close(fds[1]);
    DestroyWindow(front);
    DestroyWindow(other);
}

int g_frontPipe = -1;

LRESULT FrontProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && g_frontPipe >= 0) {
        char c = 'F';
        if (write(g_frontPipe, &c, 1) != 1)
            _exit(2);
    }
    return DefWindowProcW(w, m, wp, lp);
}

// The other instance is another process with its window: it is found through
// that process and comes to the front from its own message loop.
TEST(OsInstance, OtherProcessWindowIsAskedToComeForward) {
    std::u16string product = Product("remote");
    int ready[2], front[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(front), 0);
    ChildGuard child{SpawnChild("DISABLED_ShowsItsWindow", ready[1], front[1], product)};
    ASSERT_EQ(ReadByte(ready[0]), 1);
    u32 notAnswered = 7;
    EXPECT_TRUE(OsInstanceCheck(product.c_str(), &notAnswered));
    EXPECT_EQ(notAnswered, 0u);
    EXPECT_EQ(ReadByte(front[0]), 'F');
    for (int fd : {ready[0], ready[1], front[0], front[1]})
        close(fd);
}

// Child side: holds the product's mutex and waits to be killed.
TEST(OsInstanceChild, DISABLED_HoldsTheMutex) {
    int readyFd, frontFd;
    std::u16string product;
    if (!ChildArgs(&readyFd, &frontFd, &product))
        GTEST_SKIP();
    HANDLE m = CreateMutexA(nullptr, TRUE, MutexName(product).c_str());
    Report(readyFd, m && GetLastError() != ERROR_ALREADY_EXISTS ? 1 : 0);
    for (;;)
        pause();
}

// Child side: shows the product's window in the background, holds the mutex
// and reports when its window is brought to the front.
TEST(OsInstanceChild, DISABLED_ShowsItsWindow) {
    int readyFd, frontFd;
    std::u16string product;
    if (!ChildArgs(&readyFd, &frontFd, &product))
        GTEST_SKIP();
    WNDCLASSW wc{};
    wc.lpfnWndProc = FrontProc;
    wc.lpszClassName = u"Tollmere_Front_Test";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"Tollmere_Front_Test", product.c_str(), WS_CAPTION | WS_VISIBLE, 0,
                             0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HANDLE m = CreateMutexA(nullptr, TRUE, MutexName(product).c_str());
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    WindowControlAppActive(false); // in the background, behind another program
    g_frontPipe = frontFd;
    Report(readyFd, w && m ? 1 : 0);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    _exit(0);
}

// A second instance waits while the first (a child process) holds the mutex,
// and becomes the instance when the first one ends, not before. (How soon
// after is the machine's business: the test says only what order things
// happened in.)
TEST(OsInstance, SecondInstanceTakesOverWhenTheFirstEnds) {
    std::u16string product = Product("takeover");
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(4);
            // This death-test process runs this test alone and has no other
            // thread, so a plain fork is safe here.
            pid_t child = fork();
            if (child == 0) {
                u32 childNotAnswered;
                char ok = OsInstanceCheck(product.c_str(), &childNotAnswered) ? 0 : 1;
                if (write(fds[1], &ok, 1) != 1)
                    _exit(2);
                for (;;)
                    pause();
            }
            char ok = 0;
            if (read(fds[0], &ok, 1) != 1 || ok != 1)
                _exit(5);
            using Clock = std::chrono::steady_clock;
            // Read once the thread has ended: the last moment the first
            // instance was surely alive.
            Clock::time_point ending;
            std::thread firstEnds([&] {
                // Most likely the check below waits by now; if not, it
                // finds the mutex let go.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                ending = Clock::now();
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            });
            u32 notAnswered = 7;
            bool other = OsInstanceCheck(product.c_str(), &notAnswered);
            Clock::time_point returned = Clock::now();
            firstEnds.join();
            if (other || notAnswered != 0)
                _exit(6);
            _exit(returned > ending ? 0 : 7); // it waited for the first to end
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
