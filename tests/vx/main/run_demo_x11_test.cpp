// The demo in an X window of a private X server (a laptop's screen, 1280 x
// 800) where no window manager runs: once the character is in the game
// view, the player's Alt+F4, a click on the game's own close button at the
// window's top right, or a request to end the demo's script (a TERM, as a
// closed terminal or a supervisor sends) ends the client through its normal
// shut-down, as the window manager's close does: the demo ends with the
// client's 0, and the client's runtime files (its lock and socket) went with
// it, so no client runs on without its servers.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/platform/x11/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char **environ;

namespace run_demo_x11_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only a hang takes this long: the demo under the sanitizer on a busy
// machine reaches the game view in well under a minute.
constexpr auto PATIENCE = std::chrono::minutes(5);

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RunDemoX11 : public testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new Xvfb("1280x800x24"); }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override {
        if (!s_xvfb->Ok())
            GTEST_SKIP() << "no private X server: " << s_xvfb->Error();
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-run-demo-x11-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_build = m_root / "build";
        fs::create_directories(m_build / "tools");
        fs::create_symlink(VX_PROGRAM, m_build / "Vx");
        fs::create_symlink(VX_PEER_PROGRAM, m_build / "tools/vxpeer");
        fs::create_symlink(VX_ASSETPACK_PROGRAM, m_build / "tools/vx-assetpack");
        fs::create_symlink(VX_DEPWRITE_PROGRAM, m_build / "tools/vx-depwrite");
        fs::create_symlink(VX_MAPWRITE_PROGRAM, m_build / "tools/vx-mapwrite");
        fs::create_symlink(VX_ARCHIVE_PROGRAM, m_build / "tools/vx-archive");
        m_x = XOpenDisplay(s_xvfb->Name());
        ASSERT_NE(m_x, nullptr);
        // A window that went meanwhile (the splash) is no reason to end.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    void TearDown() override {
        // A demo still running (a failed case) is asked to end first, so
        // that it stops its client and servers; killed only if it will not.
        if (m_demo > 0) {
            kill(m_demo, SIGTERM);
            Until([] { return false; }, std::chrono::seconds(60));
            if (m_demo > 0) {
                kill(m_demo, SIGKILL);
                waitpid(m_demo, nullptr, 0);
            }
        }
        if (m_x)
            XCloseDisplay(m_x);
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // Starts the demo on the private display, its standard error in
    // m_root/stderr.txt.
    void Start() {
        // An earlier run's folder would tell of its own game.
        for (const fs::directory_entry &entry : fs::directory_iterator(m_build))
            if (entry.path().filename().string().rfind("demo", 0) == 0)
                fs::remove_all(entry.path());
        m_folder.clear();
        const std::string command = "exec env DISPLAY='" + std::string(s_xvfb->Name()) + "' HOME='" +
                                    (m_root / "home").string() + "' '" VX_RUN_DEMO "' '" + m_build.string() +
                                    "' >/dev/null 2>'" + (m_root / "stderr.txt").string() + "' </dev/null";
        char *argv[] = {(char *)"sh", (char *)"-c", (char *)command.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&m_demo, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    }
    bool Ended() {
        if (m_demo > 0 && waitpid(m_demo, &m_status, WNOHANG) == m_demo)
            m_demo = -1;
        return m_demo <= 0;
    }
    // Waits until `done`; false when the demo ended first or it took longer
    // than any run takes.
    bool Until(const std::function<bool()> &done, Clock::duration patience = PATIENCE) {
        for (const auto giveUp = Clock::now() + patience; Clock::now() < giveUp;) {
            if (done())
                return true;
            if (Ended())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The demo's folder once the game server has sent the character's
    // inventory (the peer's "game S>C 330"): the game view is up.
    bool InTheGame() {
        for (const char *name : {"demo", "demo-2", "demo-3", "demo-4", "demo-5", "demo-6", "demo-7", "demo-8"})
            if (ReadText(m_build / name / "peer.log").find("\ngame S>C 330 ") != std::string::npos) {
                m_folder = m_build / name;
                return true;
            }
        return false;
    }
    // The client's shown window, titled "Kestrane".
    Window GameWindow() {
        Window root = DefaultRootWindow(m_x), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_x, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            XTextProperty name{};
            if (XGetWindowAttributes(m_x, children[i], &a) && a.map_state == IsViewable &&
                XGetWMName(m_x, children[i], &name) && name.value) {
                if (std::string(reinterpret_cast<const char *>(name.value), name.nitems) == "Kestrane")
                    found = children[i];
                XFree(name.value);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    void Key(Window xid, KeySym keysym, bool press, unsigned state) {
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
    void Button(Window xid, int x, int y, bool press) {
        XEvent event{};
        XButtonEvent &e = event.xbutton;
        e.type = press ? ButtonPress : ButtonRelease;
        e.display = m_x;
        e.window = xid;
        e.root = DefaultRootWindow(m_x);
        e.time = CurrentTime;
        e.x = e.x_root = x;
        e.y = e.y_root = y;
        e.same_screen = True;
        e.button = Button1;
        e.state = press ? 0 : Button1Mask;
        XSendEvent(m_x, xid, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush(m_x);
    }

    static inline Xvfb *s_xvfb;
    Display *m_x = nullptr;
    fs::path m_root, m_build, m_folder;
    pid_t m_demo = -1;
    int m_status = 0;
};

TEST_F(RunDemoX11, AltF4TheCloseButtonOrATermEndTheClientThroughItsShutDown) {
    for (const char *how : {"Alt+F4", "the close button", "a TERM to the demo"}) {
        SCOPED_TRACE(how);
        Start();
        Window xid = 0;
        ASSERT_TRUE(Until([&] { return InTheGame() && (xid = GameWindow()) != 0; }))
            << "in the game: " << InTheGame() << "\n" << ReadText(m_root / "stderr.txt");
        XWindowAttributes a{};
        XGetWindowAttributes(m_x, xid, &a);
        // The player points at the window (no window manager gives it the
        // focus) and closes it.
        XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
        if (std::string(how) == "Alt+F4") {
            XWarpPointer(m_x, None, xid, 0, 0, 0, 0, a.width / 2, a.height / 2);
            XSync(m_x, False);
            Key(xid, XK_Alt_L, true, 0);
            Key(xid, XK_F4, true, Mod1Mask);
            Key(xid, XK_F4, false, Mod1Mask);
            Key(xid, XK_Alt_L, false, Mod1Mask);
        } else if (std::string(how) == "a TERM to the demo") {
            kill(m_demo, SIGTERM);
        } else {
            // The button's middle, at the window's top right.
            const int x = a.width - 16, y = 14;
            XWarpPointer(m_x, None, xid, 0, 0, 0, 0, x, y);
            XSync(m_x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Button(xid, x, y, true);
            Button(xid, x, y, false);
        }
        ASSERT_TRUE(Until([&] { return Ended(); })) << "the client did not end";
        const std::string log = ReadText(m_root / "stderr.txt");
        ASSERT_TRUE(WIFEXITED(m_status)) << log;
        EXPECT_EQ(WEXITSTATUS(m_status), 0) << log;
        // The sound library's own folder may stay; the client's lock and
        // socket may not.
        for (const fs::directory_entry &left : fs::directory_iterator(m_folder / "runtime"))
            if (left.path().filename() != "pulse")
                ADD_FAILURE() << "left behind: " << left.path();
    }
}

} // namespace
} // namespace run_demo_x11_test
