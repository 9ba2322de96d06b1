// The interface's start-up rules: the device's display mode and its
// fall-back ladder on the software device, the adapter lists, and the
// frame-rate cap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vx/ui/ui_fixture.h"
#include "vx/ui/ui.h"

namespace {

// Serves both as a row's expectation and as the state read back from the device. In a window the
// last two fields stay 0.
struct Mode {
    u32 mode;
    u32 width;
    u32 height;
    u32 colorBits; // full screen only
    u32 refresh;   // full screen only
};

// Each triple is width, height and refresh rate, in the order of D3DDISPLAYMODE's first three
// members; the pixel format is the same for every mode.
std::vector<D3DDISPLAYMODE> Modes(std::initializer_list<std::array<UINT, 3>> sizes) {
    std::vector<D3DDISPLAYMODE> modes;
    for (const auto &s : sizes)
        modes.push_back(D3DDISPLAYMODE{s[0], s[1], s[2], D3DFMT_X8R8G8B8});
    return modes;
}

class UiDevice : public UiWorld {
protected:
    // Reads the metrics of whichever mode the device ended in, so a fall-back from full screen to
    // a window shows in the size as well. Colour depth and refresh keep their zero start for a
    // window, matching the rows.
    Mode Created() {
        Mode m = {};
        m.mode = GrDeviceGetMode(m_device);
        m.width = GrDeviceGetModeMetric(m_device, m.mode, GR_METRIC_WIDTH);
        m.height = GrDeviceGetModeMetric(m_device, m.mode, GR_METRIC_HEIGHT);
        if (m.mode == GR_MODE_FULLSCREEN) {
            m.colorBits = GrDeviceGetModeMetric(m_device, m.mode, GR_METRIC_COLOR_BITS);
            m.refresh = GrDeviceGetModeMetric(m_device, m.mode, GR_METRIC_REFRESH);
        }
        return m;
    }
};

// Each row: the adapter's modes and multisampling, the stored preferences
// and switches, and the mode the device ends in.
TEST_F(UiDevice, DisplayModeAndFallBackLadderTable) {
    // 1280 x 1024 is listed at both 60 and 75, which lets the rows tell a listed refresh rate from
    // an unlisted one.
    const auto standard = Modes({{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 1024, 60}, {1280, 1024, 75}});
    struct Row {
        const char *name;
        std::vector<D3DDISPLAYMODE> modes;
        u32 sizeX, sizeY, refresh;
        bool windowedPref;
        const char *switches;
        u32 safe;
        u32 multiSample; // the preference's value; the adapter offers none
        Mode expected;
    };
    // A stored rate of 85 keeps the 1280 x 1024 size but drops the rate to 0. An unlisted size
    // such as 1152 x 864 is replaced by 800 x 600, also with rate 0. With 640 x 480 as the sole
    // mode even that replacement is not available, so the device ends in a window.
    const Row rows[] = {
        {"stored size and listed refresh", standard, 1280, 1024, 75, false, "", 0, 0,
         {GR_MODE_FULLSCREEN, 1280, 1024, 32, 75}},
        {"stored refresh not listed for the size", standard, 1280, 1024, 85, false, "", 0, 0,
         {GR_MODE_FULLSCREEN, 1280, 1024, 32, 0}},
        {"stored size not listed", standard, 1152, 864, 60, false, "", 0, 0, {GR_MODE_FULLSCREEN, 800, 600, 32, 0}},
        {"safe start ignores the stored size", standard, 1280, 1024, 75, false, "", 1, 0,
         {GR_MODE_FULLSCREEN, 800, 600, 32, 0}},
        {"windowed preference", standard, 1280, 1024, 75, true, "", 0, 0, {GR_MODE_WINDOWED, 800, 600, 0, 0}},
        {"windowed switch", standard, 1280, 1024, 75, false, "-windowed", 0, 0, {GR_MODE_WINDOWED, 800, 600, 0, 0}},
        {"media centre wins over windowed", standard, 1024, 768, 60, true, "-mce", 0, 0,
         {GR_MODE_FULLSCREEN, 1024, 768, 32, 60}},
        {"full screen refused: a window instead", Modes({{640, 480, 60}}), 1024, 768, 60, false, "", 0, 0,
         {GR_MODE_WINDOWED, 800, 600, 0, 0}},
        // The window needs multisampling the adapter lacks: the ladder drops
        // it and tries full screen from 1024 x 768 down.
        {"ladder: 1024 x 768", standard, 1024, 768, 60, true, "", 0, 2, {GR_MODE_FULLSCREEN, 1024, 768, 32, 0}},
        {"ladder: 800 x 600", Modes({{640, 480, 60}, {800, 600, 60}}), 1024, 768, 60, true, "", 0, 2,
         {GR_MODE_FULLSCREEN, 800, 600, 32, 0}},
        {"ladder: 640 x 480 at 16 bits", Modes({{640, 480, 60}}), 1024, 768, 60, true, "", 0, 2,
         {GR_MODE_FULLSCREEN, 640, 480, 16, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Switches from the row before, such as "-windowed", would otherwise still be in force.
        ParamReset();
        // Each char is widened to one UTF-16 unit, which is enough for the ASCII switches in the
        // table.
        ParamParseArguments(std::u16string(row.switches, row.switches + strlen(row.switches)).c_str());
        D3d9ControlSetDisplayModes(row.modes);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, row.sizeX);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, row.sizeY);
        PrefSetValue(PREF_VALUE_REFRESH, row.refresh);
        // The window has its own stored size, so a windowed result of 800 x 600 shows that the
        // full-screen size was not used for it.
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 800);
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, 600);
        PrefSetFlag(PREF_FLAG_WINDOWED, row.windowedPref);
        PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 0); // a framed window of the stored size
        PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, row.multiSample);
        // Created needs a device to read from, so a failure has to end the test here.
        ASSERT_EQ(UiCreateDevice(&m_device, row.safe), 1u);
        const Mode got = Created();
        EXPECT_EQ(got.mode, row.expected.mode);
        EXPECT_EQ(got.width, row.expected.width);
        EXPECT_EQ(got.height, row.expected.height);
        EXPECT_EQ(got.colorBits, row.expected.colorBits);
        EXPECT_EQ(got.refresh, row.expected.refresh);
        // Every row creates its own device, so the old one is released and the pointer cleared
        // before the next row begins.
        HandleRelease(m_device);
        m_device = nullptr;
    }
}

TEST_F(UiDevice, EveryModeFailingGivesNoDevice) {
    // The failure must cover the whole ladder and not just the first attempt: a success on any
    // lower step would still give a device.
    D3d9ControlFailCall("CreateDevice", D3DERR_NOTAVAILABLE, 0xFFFFFFFF);
    EXPECT_EQ(UiCreateDevice(&m_device, 0), 0u);
    EXPECT_EQ(m_device, nullptr);
}

// A window asked for borderless-in-full-screen once: the flag becomes the
// borderless style and is cleared.
TEST_F(UiDevice, WindowedFullscreenFlagBecomesBorderless) {
    PrefSetFlag(PREF_FLAG_WINDOWED, 1);
    PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 1);
    // Starting from 0 makes sure that the 2 expected below comes from the flag and not from the
    // stored style.
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 0);
    ASSERT_EQ(UiCreateDevice(&m_device, 0), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 2u);
}

using UiAdapter = UiWorld;

// Rows run in order: each starts with the `LastDevice` the row before left.
TEST_F(UiAdapter, QuestionedAdaptersTable) {
    struct Row {
        u32 vendor, device;
        bool questioned;
        u32 lastDeviceAfter;
    };
    // The first three rows leave LastDevice at 0, so the 0x4C5A of the fourth counts as a change
    // and is questioned; the fifth repeats it and is not. Rows without a question still store
    // their id, and so does the one that pairs 0x4C5A with vendor 0x5333.
    const Row rows[] = {
        // Always questioned, whether changed or not; LastDevice untouched.
        {0x10DE, 0x20, true, 0},
        {0x10DE, 0x2D, true, 0},
        {0x5333, 0x8D04, true, 0},
        // Changed to a listed adapter of a checked vendor: asked once.
        {0x1002, 0x4C5A, true, 0x4C5A},
        {0x1002, 0x4C5A, false, 0x4C5A},
        {0x10DE, 0x10F, true, 0x10F},
        {0x8086, 0x7125, true, 0x7125},
        // Unlisted ids, and listed ids of an unchecked vendor.
        {0x10DE, 0x160, false, 0x160},
        {0x8086, 0x712B, false, 0x712B},
        {0x8086, 0x712B, false, 0x712B},
        {0x5333, 0x4C5A, false, 0x4C5A},
        {0x1234, 0x150, false, 0x150},
    };
    // The first rows expect LastDevice to stay at 0, so it has to start there.
    PrefSetValue(PREF_VALUE_LAST_DEVICE, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.device);
        EXPECT_EQ(UiAdapterIsQuestioned(row.vendor, row.device), row.questioned);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), row.lastDeviceAfter);
    }
}

using UiFrameRate = UiWorld;

TEST_F(UiFrameRate, CapRulesTable) {
    // `request` is the rate passed to UiSetFrameRateLimit, 0 in the rows for an active window. A
    // `cap` of 0 means no cap at all.
    struct Row {
        const char *name;
        const char *switches;
        u32 fpsLimit;
        bool device;
        u32 vsync;
        u32 request;
        u32 cap;
    };
    // The lowest of the rates in play wins: "-fps=100" with a request of 60 gives 60. The switch
    // replaces the preference, so 45 stands although limit 1 would give 30. A result under 15 is
    // raised to 15, as with "-fps=10", but limit 1 lets a request of 10 through. With vertical
    // sync at 60 Hz the cap is dropped, unless the request is lower, such as 30.
    const Row rows[] = {
        {"no device, active", "", 0, false, 0, 0, 400},
        {"no device, inactive", "", 0, false, 0, 60, 60},
        {"fps switch 10 is clamped", "-fps=10", 0, false, 0, 0, 15},
        {"fps switch above the request", "-fps=100", 0, false, 0, 60, 60},
        {"fps switch over the preference", "-fps=45", 1, false, 0, 0, 45},
        {"limit 1, inactive", "", 1, false, 0, 60, 30},
        {"limit 1 skips the clamp", "", 1, false, 0, 10, 10},
        {"limit 2, active", "", 2, false, 0, 0, 60},
        {"limit 2 below", "", 2, false, 0, 20, 20},
        {"limit 3 without a device: 60", "", 3, false, 0, 0, 60},
        {"limit 3, request below the clamp", "", 3, false, 0, 5, 15},
        {"limit 3, 60 Hz, vertical sync: no cap", "", 3, true, 1, 0, 0},
        {"limit 3, 60 Hz, no vertical sync", "", 3, true, 0, 0, 60},
        {"no limit, vertical sync: no cap", "", 0, true, 1, 0, 0},
        {"vertical sync below the refresh keeps the cap", "", 0, true, 1, 30, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the "-fps" switch of an earlier row, which would override the preference set
        // below.
        ParamReset();
        ParamParseArguments(std::u16string(row.switches, row.switches + strlen(row.switches)).c_str());
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, row.fpsLimit);
        if (row.device) {
            PrefSetFlag(PREF_FLAG_WINDOWED, 1);
            // Written for both values, so a row without vertical sync does not inherit it from the
            // row before. It is set before the device is created.
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, row.vsync);
            ASSERT_EQ(UiCreateDevice(&m_device, 0), 1u);
            // UiSetFrameRateLimit takes no device argument, and the metric below is read with a
            // null device, so this one has to be made current first.
            GrDeviceSetCurrent(m_device);
            ASSERT_TRUE(GrDeviceIsCreated());
            // The expected caps are worked out for a 60 Hz display, so any other rate would make
            // these rows meaningless.
            ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_DISPLAY_REFRESH), 60u);
        }
        UiSetFrameRateLimit(row.request);
        EXPECT_EQ(UiTestGetFrameRateLimit(), row.cap);
        // The device stops being the current one before it is released, so nothing is left
        // pointing at a released device. Clearing m_device also makes this test skip the block in
        // rows that create none.
        if (m_device) {
            GrDeviceSetCurrent(nullptr);
            HandleRelease(m_device);
            m_device = nullptr;
        }
    }
}

} // namespace
