// Choosing the display at start from VX_DISPLAY and DISPLAY.
#include "platform/x11/x11_display.h"

#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "tests/platform/x11/xvfb.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        ScopedEnv display("DISPLAY", c.display && std::string(c.display) == "xvfb" ? server.Name() : c.display);
        testing::internal::CaptureStderr();
        PlatformDisplayKind kind = PlatformDisplayStart();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(UserGetBackEnd() != nullptr, c.kind == PLATFORM_DISPLAY_X11);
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
        EXPECT_EQ(UserGetBackEnd(), nullptr);
    }
    WindowControlReset();
}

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

} // namespace
