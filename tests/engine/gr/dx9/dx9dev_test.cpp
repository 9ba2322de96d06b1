// The back end driven through the renderer: a headless device window backed
// by the software Direct3D device; clear, present and capture; the frame-rate
// cap on a manual clock; mode switches from the window; device loss and
// reset requests.
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/grdev.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgfmt.h"

#include "base/os/win32/osinput.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include "base/rtl/clock.h"

#include <vector>

namespace {

constexpr u32 WIDTH = 64;
constexpr u32 HEIGHT = 48;

class Dx9Device : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        // Recording is switched on after the reset, so that D3d9ControlLastFrame has a picture to
        // return.
        D3d9ControlSetFrameRecord(true);
        WindowControlReset();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // A new context starts the event system's replay clock, which has no
        // real time before a context has run; these tests read the live clock.
        TimeSetLive();
        // Input records left by an earlier test would be counted by the tests that compare the
        // queue's content.
        DrainInput();
    }
    void TearDown() override {
        // Some tests never make a device, and a failed creation leaves the member null.
        if (m_device)
            HandleRelease(m_device);
        // With the device released no context may be left and the thread must be free. Standing
        // here, the check covers every test of this fixture.
        EXPECT_EQ(Dx9DdiGetContextCount(), 0u);
        EXPECT_EQ(Dx9DdiGetThreadId(), 0u);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        // The sleep and clock settings are global, so they are put back after each test, whether
        // or not it changed them.
        PlatformSleepManual(false);
        PlatformClockLive();
        DrainInput();
        D3d9ControlReset();
        WindowControlReset();
        // The last device window's end posted the quit message.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // A windowed device of WIDTH x HEIGHT with its Direct3D device made.
    HGrDevice Create() {
        // Kept in the member at once, so that TearDown releases the device even if a later check
        // fails.
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        EXPECT_NE(m_device, nullptr);
        if (!m_device)
            return nullptr;
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 100);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 80);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        return m_device;
    }
    void Frame(u32 color) {
        // The clear reaches the Direct3D device before the present does, which is why a lost
        // device is reset by the clear. Ending the frame then presents it.
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
        GrDeviceEndFrame(m_device);
    }
    // Input records of the types wanted, read from the queue.
    static std::vector<u32> Input(u32 typeA, u32 typeB) {
        // Empties the whole queue and drops the other types, so each call reports only what
        // arrived since the last one.
        std::vector<u32> found;
        OsMsg msg;
        while (OsInputGet(&msg)) {
            if (msg.type == typeA || msg.type == typeB)
                found.push_back(msg.type);
        }
        return found;
    }
    static void DrainInput() {
        OsMsg msg;
        while (OsInputGet(&msg)) {
        }
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(Dx9Device, HeadlessWindowShowsTheClearColourInACapturedBitmap) {
    ASSERT_NE(Create(), nullptr);
    HWND window = GrDeviceGetWindow(m_device);
    ASSERT_NE(window, nullptr);
    char16_t className[64];
    GetClassNameW(window, className, 64);
    EXPECT_EQ(std::u16string(className), DX9_WINDOW_CLASS);
    RECT client;
    GetClientRect(window, &client);
    // The requested size is that of the client area, without borders or title.
    EXPECT_EQ(client.right, (LONG)WIDTH);
    EXPECT_EQ(client.bottom, (LONG)HEIGHT);

    Frame(0xFF2050A0);
    std::vector<uint32_t> shown;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3d9ControlLastFrame(window, &shown, &w, &h));
    EXPECT_EQ(w, WIDTH);
    // Index 1536 is the first pixel of row 24, the middle of the picture. The mask drops the top
    // byte, which carries no colour.
    EXPECT_EQ(shown.at(w * h / 2) & 0xFFFFFF, 0x2050A0u);

    std::vector<u32> bits(WIDTH * HEIGHT, 0);
    const u32 size[2] = {WIDTH, HEIGHT};
    ASSERT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, bits.data()));
    void *levels[1] = {bits.data()};
    CArray<u8> bmp;
    // The captured bits are handed over as XRGB, which has the same layout but no alpha, so the
    // file does not depend on the captured alpha.
    ASSERT_NE(ImgBmpWrite(levels, nullptr, GR_FORMAT_XRGB8888, ImgDims{WIDTH, HEIGHT}, 1, 0, &bmp), 0u);
    u32 format = 0, levelCount = 0;
    ImgDims dims{};
    u32 *palette = nullptr;
    void **loaded = ImgBmpLoad(bmp.m_data, bmp.m_count, &format, &dims, &levelCount, &palette);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(dims.x, WIDTH);
    EXPECT_EQ(dims.y, HEIGHT);
    const u8 *pixels = static_cast<const u8 *>(loaded[0]);
    // The loader decides the format it returns, so the step between pixels comes from that format
    // and not from the one written.
    u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
    // The first, a middle and the last pixel are read, with blue in the lowest byte.
    for (u32 i : {0u, WIDTH * HEIGHT / 2 + 7, WIDTH * HEIGHT - 1})
        EXPECT_EQ(pixels[i * bpp] | pixels[i * bpp + 1] << 8 | pixels[i * bpp + 2] << 16, 0x2050A0) << i;
    // The loaded block belongs to the caller, and so does the palette, which is null if the bitmap
    // has none.
    MEM_FREE(loaded);
    if (palette)
        MEM_FREE(palette);
}

TEST_F(Dx9Device, FrameRateCapSleepsTheRestOfTheFrameOnAManualClock) {
    ASSERT_NE(Create(), nullptr);
    // Time now moves only when the test or a sleep moves it, so the waits below are exact.
    PlatformClockManual(5000, 0);
    PlatformClockManualSystemTime(133000000000000000ull);
    PlatformSleepManual(true);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP, 60); // 16 ms by integer division
    Frame(0);
    // Both frames start at 5000, so the second has to wait the full 16 ms and the clock ends at
    // 5016.
    Frame(0);
    EXPECT_EQ(PlatformSleptMs(), 16u); // the second frame came at once
    // The wait counts towards the next frame, measured from the previous
    // present's start.
    PlatformSleepManual(true);
    // Calling PlatformSleepManual again has set the count of slept time back to 0. This frame
    // starts at 5016, 16 ms after the previous start at 5000, so nothing is left to wait.
    Frame(0);
    EXPECT_EQ(PlatformSleptMs(), 0u);
    PlatformSleepManual(true);
    // The frame starts at 5026, 10 ms after the previous one at 5016, so 6 of the 16 ms remain.
    PlatformClockAdvance(10);
    Frame(0);
    EXPECT_EQ(PlatformSleptMs(), 6u);
    PlatformSleepManual(true);
    // 40 ms are longer than a whole frame, so there is no wait, and the time over is not made up.
    PlatformClockAdvance(40);
    Frame(0);
    EXPECT_EQ(PlatformSleptMs(), 0u);
    // A cap of 0 means no cap: two frames at the same instant add no sleep.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP, 0);
    Frame(0);
    Frame(0);
    EXPECT_EQ(PlatformSleptMs(), 0u);
}

TEST_F(Dx9Device, AltEnterAndMaximiseArriveThroughWindowMessages) {
    ASSERT_NE(Create(), nullptr);
    HWND window = GrDeviceGetWindow(m_device);
    Frame(0);

    // Alt+Enter arrives as a key of the system menu, with the character code of Enter, 13, as the
    // second parameter.
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 13);
    Pump();
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_FULLSCREEN);
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_POPUP);
    Frame(0x00FF00); // the frame of the reset is not shown
    Frame(0x00FF00);
    std::vector<uint32_t> shown;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3d9ControlLastFrame(window, &shown, &w, &h));
    // The fixture sets sizes for the windowed mode only; full screen keeps metrics of its own, so
    // the picture is 1024 x 768 and not 64 x 48.
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 768u);

    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 13);
    Pump();
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_WINDOWED);
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_POPUP);

    // Another key of the system menu does nothing.
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 'f');
    Pump();
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_WINDOWED);

    // Maximising is taken as a wish for full screen, so the mode changes instead of the window
    // just growing.
    PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Pump();
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_FULLSCREEN);
    Frame(0);
}

TEST_F(Dx9Device, ResizingTheWindowWritesTheSizeMetrics) {
    ASSERT_NE(Create(), nullptr);
    HWND window = GrDeviceGetWindow(m_device);
    // The width is in the low word and the height in the high word of the last parameter.
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 150));
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 200u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), 150u);
    // A minimised window reports a size of 0 x 0, which must not be stored, or the device would be
    // remade at that size.
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 200u);
}

TEST_F(Dx9Device, DeviceLostAtPresentIsResetAndTheNextPresentIsSkipped) {
    ASSERT_NE(Create(), nullptr);
    Frame(0);
    // Creating the device also leaves input records, which would spoil the comparison of the queue
    // below.
    DrainInput();
    u32 resets = GrDeviceGetResetCount(m_device);
    D3d9ControlLoseDevice();
    Frame(0); // Present reports the loss
    EXPECT_EQ(D3d9ControlGetStats().lostPresents, 1u);
    // Taken after the present that failed, so that the steps below count from here.
    u64 presents = D3d9ControlGetStats().presents;

    Frame(0); // the clear resets the device
    EXPECT_EQ(D3d9ControlGetStats().resets, 1u);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), resets + 1);
    // The frame in which the reset happens still presents; it is the one after it that does not.
    EXPECT_EQ(D3d9ControlGetStats().presents, presents + 1);
    // A reset done by the back end itself is reported as a mode change, with no request to the
    // program to reset.
    EXPECT_EQ(Input(OS_MSG_MODE_CHANGED, OS_MSG_DEVICE_EVENT), std::vector<u32>{OS_MSG_MODE_CHANGED});

    Frame(0); // the renderer skips the present after a reset
    EXPECT_EQ(D3d9ControlGetStats().presents, presents + 1);
    Frame(0);
    EXPECT_EQ(D3d9ControlGetStats().presents, presents + 2);
    EXPECT_EQ(D3d9ControlGetStats().resets, 1u);
}

TEST_F(Dx9Device, DriverErrorOnTheRenderTargetPostsAResetRequestAtTheNextPresent) {
    ASSERT_NE(Create(), nullptr);
    Frame(0);
    DrainInput();
    // Only one call fails, so the error must be remembered until the next present.
    D3d9ControlFailCall("SetRenderTarget", D3DERR_DRIVERINTERNALERROR, 1);
    GrDeviceSetRenderTarget(m_device, nullptr, true);
    // Nothing is posted at the moment of the error itself.
    EXPECT_TRUE(Input(OS_MSG_MODE_CHANGED, OS_MSG_DEVICE_EVENT).empty());
    Frame(0);
    EXPECT_EQ(Input(OS_MSG_MODE_CHANGED, OS_MSG_DEVICE_EVENT), std::vector<u32>{OS_MSG_DEVICE_EVENT});
    // The request is posted once; a second frame without a new error must stay silent.
    Frame(0);
    EXPECT_TRUE(Input(OS_MSG_MODE_CHANGED, OS_MSG_DEVICE_EVENT).empty());
}

TEST_F(Dx9Device, AdaptersAndModesEnumerateThroughTheRenderer) {
    // Two modes make indices 0 and 1 valid and 2 the first one past the end.
    D3d9ControlSetDisplayModes({{640, 480, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 85, D3DFMT_X8R8G8B8}});
    char16_t text[64];
    u32 flags = 0, memory = 0;
    ASSERT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_DX9, 0, 64, text, &flags, &memory));
    EXPECT_TRUE(flags & DX9_CAP_HARDWARE) << "the capability bits";
    // The amount is in bytes: 512 << 20 is 512 MB.
    EXPECT_EQ(memory, 512u << 20);
    EXPECT_FALSE(GrDeviceGetAdapterInfo(GR_INTERFACE_DX9, 1, 64, text, &flags, &memory));
    u32 width, height, bits, refresh;
    ASSERT_TRUE(GrDeviceGetDisplayMode(GR_INTERFACE_DX9, 0, 1, &width, &height, &bits, &refresh));
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 1024u);
    // Only the colour bits count: X8R8G8B8 fills 32 bits but answers 24.
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(refresh, 85u);
    EXPECT_FALSE(GrDeviceGetDisplayMode(GR_INTERFACE_DX9, 0, 2, &width, &height, &bits, &refresh));
    // An adapter query without devices gives the thread up again.
    EXPECT_EQ(Dx9DdiGetThreadId(), 0u);
}

TEST_F(Dx9Device, WithoutDirect3DCreationFailsAndLeavesNothing) {
    Dx9BindAcquire(); // unloads what adapter queries left loaded
    Dx9BindRelease();
    // The module is hidden only after the unload above, because a binding still loaded would let
    // the creation succeed.
    D3d9ControlSetModulePresent(false);
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr), nullptr);
    EXPECT_EQ(Dx9DdiGetContextCount(), 0u);
    // Restored here so that the tests after this one find Direct3D again. The member was never
    // set, so TearDown has no device to release.
    D3d9ControlSetModulePresent(true);
}

} // namespace
