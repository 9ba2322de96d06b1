// The scene viewer headless, at window sizes of every day, and on a private
// Xvfb: its window shows the reference scene, read back from the X server,
// pixel for pixel as the viewer draws it headless.
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/x11/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace dx9sceneview_x11_test {

namespace {

using file_test::TempDir;

#ifndef VX_SCENEVIEW
#error "VX_SCENEVIEW names the scene viewer program"
#endif

constexpr int W = 160, H = 120;

// Starts the viewer with the environment's DISPLAY and VX_DISPLAY replaced
// (an empty value removes the variable).
pid_t StartViewer(const std::vector<std::string> &args, const std::string &display, const std::string &choice) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "VX_DISPLAY=", 11) != 0)
            env.push_back(*e);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    if (!choice.empty())
        env.push_back("VX_DISPLAY=" + choice);
    std::vector<char *> envp, argv;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {VX_SCENEVIEW};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, VX_SCENEVIEW, nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 24-bit BMP of w x h as 0xRRGGBB rows top-down; empty when it is not whole.
std::vector<uint32_t> ReadBmp(const std::string &path, int w = W, int h = H) {
    std::vector<uint32_t> pixels;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return pixels;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
    if (bytes.size() != 54 + rowBytes * h || bytes[0] != 'B' || bytes[1] != 'M')
        return pixels;
    pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = &bytes[54 + rowBytes * (h - 1 - y)];
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    }
    return pixels;
}

// The first viewable top-level window of the viewer's size.
Window FindWindow(Display *x) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && a.width == W && a.height == H)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The window's pixels as 0xRRGGBB rows top-down.
std::vector<uint32_t> Screenshot(Display *x, Window window) {
    std::vector<uint32_t> pixels;
    XImage *image = XGetImage(x, window, 0, 0, W, H, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    Visual *v = DefaultVisual(x, DefaultScreen(x));
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        return static_cast<uint32_t>((p & mask) >> shift);
    };
    pixels.resize(W * H);
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            unsigned long p = XGetPixel(image, px, py);
            pixels[py * W + px] =
                channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 | channel(p, v->blue_mask);
        }
    XDestroyImage(image);
    return pixels;
}

// Headless, the screen leaves a window of the usual sizes its whole client
// area: every row of the frame is drawn (the fog colour clears it), none left
// black below a client area cut to the screen.
TEST(SceneviewHeadless, DrawsEveryRowAtTheUsualSizes) {
    const struct {
        int w, h;
    } sizes[] = {{1024, 768}, {1600, 1200}};
    TempDir dir;
    for (const auto &s : sizes) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(size);
        const std::string path = dir.Host("frame" + size + ".bmp");
        pid_t viewer = StartViewer({"--size", size, "--frames", "1", "--bmp", path}, "", "headless");
        ASSERT_GT(viewer, 0);
        ASSERT_EQ(WaitExit(viewer), 0);
        const std::vector<uint32_t> frame = ReadBmp(path, s.w, s.h);
        ASSERT_EQ(frame.size(), size_t(s.w) * s.h);
        int blackRows = 0, firstBlack = -1;
        for (int y = 0; y < s.h; ++y) {
            bool black = true;
            for (int x = 0; x < s.w && black; ++x)
                black = frame[size_t(y) * s.w + x] == 0;
            if (black && firstBlack < 0)
                firstBlack = y;
            blackRows += black;
        }
        EXPECT_EQ(blackRows, 0) << "the first black row is " << firstBlack;
    }
}

TEST(SceneviewX11, TheWindowShowsTheReferenceSceneAsDrawnHeadless) {
    if (access(Xvfb::PROGRAM, X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.Ok()) << xvfb.Error();
    TempDir dir;
    const std::string size = std::to_string(W) + "x" + std::to_string(H);

    // The frame drawn headless.
    const std::string headlessPath = dir.Host("headless.bmp");
    pid_t headless = StartViewer({"--size", size, "--frames", "1", "--bmp", headlessPath}, "", "headless");
    ASSERT_GT(headless, 0);
    ASSERT_EQ(WaitExit(headless), 0);
    const std::vector<uint32_t> expected = ReadBmp(headlessPath);
    ASSERT_EQ(expected.size(), size_t(W * H));
    // Not a blank frame: the fog colour clears it and the scene covers most.
    size_t fog = 0;
    for (uint32_t p : expected)
        fog += p == 0x8090A0;
    EXPECT_LT(fog, expected.size() / 2);

    // The viewer in a window until it is ended.
    Display *x = XOpenDisplay(xvfb.Name());
    ASSERT_NE(x, nullptr);
    pid_t shown = StartViewer({"--size", size}, xvfb.Name(), "");
    ASSERT_GT(shown, 0);
    std::vector<uint32_t> screen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (Window window = FindWindow(x)) {
            screen = Screenshot(x, window);
            if (screen == expected)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool stillRunning = waitpid(shown, nullptr, WNOHANG) == 0;
    kill(shown, SIGTERM);
    WaitExit(shown);
    XCloseDisplay(x);
    EXPECT_TRUE(stillRunning) << "the windowed viewer runs until its window goes";
    ASSERT_EQ(screen.size(), expected.size()) << "no window of the viewer's size appeared";
    size_t differ = 0;
    for (size_t i = 0; i < screen.size(); ++i)
        differ += screen[i] != expected[i];
    EXPECT_EQ(differ, 0u);
}

} // namespace

} // namespace dx9sceneview_x11_test
