// The renderer's device set up for golden pictures: the device and window
// controls at their defaults with every presented frame kept, a device on
// the software Direct3D 9 back end windowed at the picture's size, the frame
// it presented last read back, and the textures the pictures' models wear.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/conformance/golden.h"

namespace golden {

// Every control at its default and each frame the device presents kept:
// first in a test's set-up, before anything makes a device or a window.
inline void BeginRecording() {
    D3d9ControlReset();
    D3d9ControlSetFrameRecord(true);
    WindowControlReset();
}

// The windows' messages drained and the controls back at their defaults:
// last in a test's tear-down, once the device is gone.
inline void EndRecording() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    D3d9ControlReset();
    WindowControlReset();
}

// A device on the software back end, windowed at width x height, and its
// window where `window` is given. False when it could not be made or made
// ready; `*device` is set whenever one was made, for CloseDevice.
inline bool OpenDevice(uint32_t width, uint32_t height, HGrDevice *device, HWND *window = nullptr) {
    *device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!*device)
        return false;
    GrDeviceSetMetric(*device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
    GrDeviceSetMetric(*device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    GrDeviceSetMode(*device, GR_MODE_WINDOWED);
    if (!GrDeviceValidate(*device))
        return false;
    if (window)
        *window = GrDeviceGetWindow(*device);
    return true;
}

// What the device still queues sent, then the device released; nothing
// when none was made.
inline void CloseDevice(HGrDevice *device) {
    if (!*device)
        return;
    GrDeviceFlush(*device);
    HandleRelease(*device);
    *device = nullptr;
}

// The frame the window was presented last; false before any.
inline bool LastFrame(HWND window, Image *image) {
    return D3d9ControlLastFrame(window, &image->argb, &image->width, &image->height);
}

// A width x height ARGB picture, given texel by texel, as a DDS file.
template <class F>
std::vector<uint8_t> DdsFile(uint32_t width, uint32_t height, F texel) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {width, height}, 1, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ((uint32_t *)bits[0])[y * width + x] = texel(x, y);
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"picture.dds", bits, nullptr, GR_FORMAT_ARGB8888, {width, height}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
}

// An 8 x 8 texture of 2-texel cells in colours `a` and `b`, as a DDS file.
inline std::vector<uint8_t> CheckerFile(uint32_t a, uint32_t b) {
    return DdsFile(8, 8, [a, b](uint32_t x, uint32_t y) { return (((x / 2) ^ (y / 2)) & 1) ? b : a; });
}

} // namespace golden
