// Choosing the display at start from VX_DISPLAY and DISPLAY; the picture file
// of a headless run.
#include "platform/x11/x11_display.h"

#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "tests/platform/x11/xvfb.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Each row goes through a full start and stop, so the rows share nothing but the one private
// server. A row checks the kind returned, whether a back end is installed and what was written to
// stderr.
TEST(PlatformDisplayTest, ChosenFromTheEnvironment) {
    Xvfb server;
    ASSERT_TRUE(server.Ok()) << server.Error();
    const struct {
        const char *vxDisplay;
        const char *display; // "xvfb": the private server
        PlatformDisplayKind kind;
        const char *logged; // part of the stderr line, null for none
    } cases[] = {
        {nullptr, "xvfb", PLATFORM_DISPLAY_X11, nullptr},
        {nullptr, nullptr, PLATFORM_DISPLAY_HEADLESS, nullptr},
        {"", nullptr, PLATFORM_DISPLAY_HEADLESS, nullptr},
        {"headless", "xvfb", PLATFORM_DISPLAY_HEADLESS, nullptr},
        {"x11", "xvfb", PLATFORM_DISPLAY_X11, nullptr},
        {"x11", nullptr, PLATFORM_DISPLAY_HEADLESS, "VX_DISPLAY=x11 but the X display cannot be used"},
        {"x11", ":nonexistent", PLATFORM_DISPLAY_HEADLESS, "cannot open the display \":nonexistent\""},
        {nullptr, ":nonexistent", PLATFORM_DISPLAY_HEADLESS, "the X display cannot be used; running headless"},
        {"wayland", "xvfb", PLATFORM_DISPLAY_HEADLESS, "VX_DISPLAY=\"wayland\" is neither"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "VX_DISPLAY=" << (c.vxDisplay ? c.vxDisplay : "(unset)")
                                        << " DISPLAY=" << (c.display ? c.display : "(unset)"));
        WindowControlReset();
        ScopedEnv vx("VX_DISPLAY", c.vxDisplay);
        // The server's name is known only at run time, so the table says "xvfb" and it is swapped
        // in here. Any other value goes through as it is, with null for an unset variable.
        ScopedEnv display("DISPLAY", c.display && std::string(c.display) == "xvfb" ? server.Name() : c.display);
        testing::internal::CaptureStderr();
        PlatformDisplayKind kind = PlatformDisplayStart();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(UserGetBackEnd() != nullptr, c.kind == PLATFORM_DISPLAY_X11);
        // A row without a logged text demands an entirely empty stderr, so a new message on an
        // ordinary start fails here.
        if (c.logged)
            EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        if (kind == PLATFORM_DISPLAY_X11) {
            // The stand-in's screen is the display's.
            EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
            EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
            EXPECT_EQ(PlatformDisplayStart(), PLATFORM_DISPLAY_X11); // already chosen
        }
        PlatformDisplayStop();
        // The stop has to remove the back end whatever the row chose, or the next row would not
        // begin from the same state.
        EXPECT_EQ(UserGetBackEnd(), nullptr);
    }
    WindowControlReset();
}

// A setting is taken whole or not at all: 16384 is the largest side accepted, 16385 is refused,
// and "1024x768x2" is not read as 1024x768 with a tail. Each refused value gives 2560 x 1600, the
// same as no setting, plus a logged line.
TEST(PlatformDisplayTest, HeadlessScreenFromTheSetting) {
    const struct {
        const char *size;
        int width, height;
        const char *logged; // part of the stderr line, null for none
    } cases[] = {
        {nullptr, 2560, 1600, nullptr}, // room for a 1600 x 1200 window below its caption
        {"1920x1200", 1920, 1200, nullptr},
        {"16384x16384", 16384, 16384, nullptr},
        {"1024", 2560, 1600, "VX_SCREEN_SIZE=\"1024\" is not a screen size"},
        {"0x768", 2560, 1600, "is not a screen size"},
        {"1024x768x2", 2560, 1600, "is not a screen size"},
        {"16385x1200", 2560, 1600, "is not a screen size"},
        {"-1x-1", 2560, 1600, "is not a screen size"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "VX_SCREEN_SIZE=" << (c.size ? c.size : "(unset)"));
        WindowControlReset();
        // Fixed to headless so that a DISPLAY in the environment of whoever runs the tests cannot
        // decide the screen size.
        ScopedEnv vx("VX_DISPLAY", "headless");
        ScopedEnv size("VX_SCREEN_SIZE", c.size);
        testing::internal::CaptureStderr();
        EXPECT_EQ(PlatformDisplayStart(), PLATFORM_DISPLAY_HEADLESS);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        if (c.logged)
            EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        PlatformDisplayStop();
    }
    WindowControlReset();
}

// The window paints nothing of its own; what it shows comes from the BitBlt in Show().
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// A 40 x 20 window and a picture of that size to copy into it.
class HeadlessSnapshotTest : public testing::Test {
protected:
    // A row of 40 pixels at 3 bytes is 120 bytes, already a multiple of four, so the DIB's rows
    // have no padding and Show() can fill them as one run. A width of 41 would give 123 bytes
    // padded to 124, and the flat indexing would drift.
    static constexpr int WIDTH = 40, HEIGHT = 20;

    void SetUp() override {
        WindowControlReset();
        // With a manual clock the one-second limit on pictures is tested by advancing the time,
        // without waiting and without depending on the machine's speed.
        PlatformClockManual(5000, 0);
        ASSERT_FALSE(m_dir.Path().empty());
        // A class name can be registered only once, so the static keeps the atom for the later
        // tests of the process; a second RegisterClassW would return 0 and fail the assertion.
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"TestSnapshot";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
    }
    void TearDown() override {
        // The stop may still write a picture that was kept back, so it comes while the window
        // exists and the clock is still manual.
        PlatformDisplayStop();
        if (m_window)
            DestroyWindow(m_window);
        PlatformClockLive();
        WindowControlReset();
    }
    void MakeWindow() {
        // A popup has no caption or border, so its client area is the full 40 x 20 and matches the
        // size FirstPixel() expects in the file.
        m_window = CreateWindowExW(0, u"TestSnapshot", u"", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    // Shows a picture of one colour with a white pixel at its right bottom
    // corner, copied from a DIB section as a program draws.
    void Show(uint8_t red, uint8_t green, uint8_t blue) {
        HDC memory = CreateCompatibleDC(nullptr);
        ASSERT_NE(memory, nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = WIDTH;
        // The negative height makes the rows run from the top down, so byte 0 is the top left
        // pixel and the last pixel is the bottom right. With a positive height the white pixel
        // would land at the top right.
        info.bmiHeader.biHeight = -HEIGHT;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        uint8_t *p = static_cast<uint8_t *>(bits);
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            // A 24-bit DIB stores blue first while the PPM file stores red first. Colours with
            // three different parts, such as 10 20 30, would read back as 302010 if the conversion
            // were left out.
            p[i * 3] = blue;
            p[i * 3 + 1] = green;
            p[i * 3 + 2] = red;
        }
        memset(p + (WIDTH * HEIGHT - 1) * 3, 0xFF, 3);
        HGDIOBJ old = SelectObject(memory, bitmap);
        HDC window = GetDC(m_window);
        EXPECT_TRUE(BitBlt(window, 0, 0, WIDTH, HEIGHT, memory, 0, 0, SRCCOPY));
        ReleaseDC(m_window, window);
        // The bitmap has to be out of the device context before DeleteObject, which does not
        // delete a selected bitmap.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    // The colour of the first pixel of the picture file; "" when there is no
    // such file or it is not a whole 40 x 20 PPM with a white last pixel.
    std::string FirstPixel() {
        FILE *file = fopen(Picture().c_str(), "rb");
        if (!file)
            return "";
        // Much larger than the 2413 bytes expected, so a file that is too long is seen as such
        // instead of being cut to a size that fits.
        std::vector<uint8_t> bytes(100000);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        fclose(file);
        const std::string header = "P6\n40 20\n255\n";
        // The header is 13 bytes and the pixels 40 * 20 * 3 = 2400, so only a file of exactly 2413
        // bytes counts. A half-written one gives "".
        if (bytes.size() != header.size() + WIDTH * HEIGHT * 3 || memcmp(bytes.data(), header.data(), header.size()))
            return "";
        const uint8_t *last = &bytes[bytes.size() - 3];
        if (last[0] != 0xFF || last[1] != 0xFF || last[2] != 0xFF)
            return "";
        char colour[16];
        snprintf(colour, sizeof colour, "%02x%02x%02x", bytes[header.size()], bytes[header.size() + 1],
                 bytes[header.size() + 2]);
        return colour;
    }
    // The names in the folder, so that a temporary file left behind shows.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        // The order of readdir is unspecified; the callers expect one name or none, so no sorting
        // is needed.
        if (DIR *dir = opendir(m_dir.Path().c_str())) {
            while (dirent *entry = readdir(dir)) {
                if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                    names.push_back(entry->d_name);
            }
            closedir(dir);
        }
        return names;
    }
    std::string Picture() { return m_dir.Path() + "/run.ppm"; }

    ScratchDir m_dir{"snapshot"};
    HWND m_window = nullptr;
};

// The first picture is written at 5000. The one at 5999 is kept back, the one at 6000 is written,
// and another at 6000 waits until the stop.
TEST_F(HeadlessSnapshotTest, KeepsTheNewestPictureAtMostEachSecond) {
    ScopedEnv vx("VX_DISPLAY", "headless");
    ScopedEnv snapshot("VX_HEADLESS_SNAPSHOT", Picture());
    EXPECT_EQ(PlatformDisplayStart(), PLATFORM_DISPLAY_HEADLESS);
    MakeWindow();
    EXPECT_EQ(FirstPixel(), ""); // nothing shown yet

    Show(0x10, 0x20, 0x30); // the first picture at once, red first
    EXPECT_EQ(FirstPixel(), "102030");
    PlatformClockAdvance(999);
    Show(0x40, 0x50, 0x60); // kept back within the second
    EXPECT_EQ(FirstPixel(), "102030");
    // Advancing the clock writes nothing by itself. If 405060 went out here, the picture shown
    // next would be the one kept back; instead it replaces 405060, which never reaches the file.
    PlatformClockAdvance(1);
    Show(0x70, 0x80, 0x90);
    EXPECT_EQ(FirstPixel(), "708090");
    Show(0xA0, 0xB0, 0xC0);
    EXPECT_EQ(FirstPixel(), "708090");
    PlatformDisplayStop(); // the picture kept back is written at the stop
    EXPECT_EQ(FirstPixel(), "a0b0c0");
    EXPECT_EQ(Files(), std::vector<std::string>{"run.ppm"});

    // Stopped, the window system is headless without pictures again.
    EXPECT_EQ(UserGetBackEnd(), nullptr);
    // Drawing still succeeds without a back end, but the file keeps the last picture from before
    // the stop.
    Show(0x01, 0x02, 0x03);
    EXPECT_EQ(FirstPixel(), "a0b0c0");
}

TEST_F(HeadlessSnapshotTest, OnlyHeadlessAndOnlyWhenAsked) {
    const struct {
        const char *vxDisplay;
        const char *snapshot; // "file": the test's picture file
        bool written;
    } cases[] = {
        {"headless", nullptr, false},
        {"headless", "", false},
        {"headless", "file", true},
        {"wayland", "file", true}, // an unknown display is headless too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "VX_DISPLAY=" << c.vxDisplay
                                        << " VX_HEADLESS_SNAPSHOT=" << (c.snapshot ? c.snapshot : "(unset)"));
        // Both written rows show the same colour, so a file left from the row before would let the
        // next one pass without writing.
        remove(Picture().c_str());
        ScopedEnv vx("VX_DISPLAY", c.vxDisplay);
        ScopedEnv snapshot("VX_HEADLESS_SNAPSHOT",
                           c.snapshot && std::string(c.snapshot) == "file" ? Picture().c_str() : c.snapshot);
        // The unknown display logs a line, which ChosenFromTheEnvironment checks; here it is only
        // kept out of the test's output.
        testing::internal::CaptureStderr();
        PlatformDisplayStart();
        testing::internal::GetCapturedStderr();
        // Asking for a picture file installs a back end even in a headless run, so a non-null back
        // end does not by itself mean an X display.
        EXPECT_EQ(UserGetBackEnd() != nullptr, c.written);
        // Nobody sees the windows: the station stays invisible.
        USEROBJECTFLAGS flags{};
        DWORD needed = 0;
        EXPECT_TRUE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed));
        EXPECT_EQ(flags.dwFlags & WSF_VISIBLE, 0u);
        MakeWindow();
        Show(0x11, 0x22, 0x33);
        EXPECT_EQ(FirstPixel(), c.written ? "112233" : "");
        PlatformDisplayStop();
        DestroyWindow(m_window);
        // Cleared so that TearDown() does not destroy the same window again.
        m_window = nullptr;
    }
}

TEST_F(HeadlessSnapshotTest, UnwritablePathIsSaidOnceAndChangesNothing) {
    // The folder "missing" is never created, so opening a file in it fails with the error text
    // expected below.
    std::string picture = m_dir.Path() + "/missing/run.ppm";
    ScopedEnv vx("VX_DISPLAY", "headless");
    ScopedEnv snapshot("VX_HEADLESS_SNAPSHOT", picture);
    EXPECT_EQ(PlatformDisplayStart(), PLATFORM_DISPLAY_HEADLESS);
    MakeWindow();
    testing::internal::CaptureStderr();
    // With a full second between them, each of the three pictures is due for writing and fails.
    // The exact comparison below allows one message for all three.
    for (int i = 0; i < 3; ++i) {
        Show(0x11, 0x22, 0x33);
        PlatformClockAdvance(1000);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "x11: cannot write the picture \"" + picture + "\": No such file or directory\n");
    // The window still shows the picture; nothing was left in the folder.
    std::vector<uint8_t> rgb;
    int width, height;
    ASSERT_TRUE(WindowControlReadPixels(m_window, &rgb, &width, &height));
    EXPECT_EQ(rgb[0], 0x11);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

} // namespace

