// vx-sceneview: draws the reference scene (sceneview_scene.h) through the
// renderer and the Direct3D 9 back end on the software device. The device
// window shows on X11 when a display is there (DISPLAY set; VX_DISPLAY=headless
// keeps it headless), and stays headless otherwise.
//
//   vx-sceneview [--size WxH] [--frames N] [--bmp FILE]
//
// --frames N draws N frames and ends (default: 1 headless; until the window
// closes with a display); --bmp FILE writes the last frame as a 24-bit BMP.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/win32/user32.h"
#include "platform/x11/x11_display.h"
#include "tools/sceneview/sceneview_scene.h"

namespace {

// Draws the reference scene frame by frame and can save a frame as an uncompressed BMP. main reads
// the options, starts the display, creates and checks the device, then loops: drain the window
// messages, clear, draw, capture if asked, end the frame. The view must be set before
// SceneviewBuild runs, because the models are made for the view and projection current at that
// time. Captured pixels reach WriteBmp as one ARGB u32 each, top row first.
bool WriteBmp(const char *path, u32 width, u32 height, const std::vector<u32> &argb) {
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    // BMP rows are padded to a multiple of four bytes: width 5 gives 15 bytes of colour, and (15 +
    // 3) & ~3 = 16 leaves one zero byte at the end.
    const u32 rowBytes = (width * 3 + 3) & ~3u;
    const u32 imageBytes = rowBytes * height;
    u8 header[54] = {'B', 'M'};
    auto put32 = [&](u32 at, u32 v) {
        for (u32 i = 0; i < 4; ++i)
            header[at + i] = (u8)(v >> (8 * i));
    };
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header);
    std::vector<u8> row(rowBytes, 0);
    // A positive height in the header means the bottom row comes first, so y runs from height - 1
    // down to 0. A failed write ends the loop.
    for (u32 y = height; ok && y-- > 0;) {
        for (u32 x = 0; x < width; ++x) {
            u32 p = argb[y * width + x];
            // BMP wants blue, green, red, so the low byte goes first and alpha is dropped:
            // 0xFF8090A0 is stored as A0 90 80.
            row[3 * x] = (u8)p;
            row[3 * x + 1] = (u8)(p >> 8);
            row[3 * x + 2] = (u8)(p >> 16);
        }
        ok = fwrite(row.data(), 1, rowBytes, file) == rowBytes;
    }
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // too, as buffered bytes may fail at the final flush.
    return fclose(file) == 0 && ok;
}

int Usage() {
    fprintf(stderr, "usage: vx-sceneview [--size WxH] [--frames N] [--bmp FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    u32 width = 640, height = 480;
    long frames = -1;
    const char *bmp = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--size") && i + 1 < argc) {
            unsigned w = 0, h = 0;
            // The 4096 limit keeps the BMP byte counts well inside 32 bits: 4096 x 4096 needs
            // 12288 * 4096 = 50331648 image bytes.
            if (sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w < 1 || h < 1 || w > 4096 || h > 4096)
                return Usage();
            width = w;
            height = h;
        } else if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
            char *end = nullptr;
            frames = strtol(argv[++i], &end, 10);
            if (!end || *end || frames < 1 || frames > 1000000)
                return Usage();
        } else if (!strcmp(argv[i], "--bmp") && i + 1 < argc) {
            bmp = argv[++i];
        } else {
            return Usage();
        }
    }
    const bool display = PlatformDisplayStart() == PLATFORM_DISPLAY_X11;
    if (frames < 0)
        frames = display ? 0 : 1; // 0: until the window goes

    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    TimeSetLive();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        fprintf(stderr, "vx-sceneview: no Direct3D 9 device\n");
        PlatformDisplayStop();
        return 1;
    }
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    if (!GrDeviceValidate(device)) {
        fprintf(stderr, "vx-sceneview: the device cannot draw\n");
        HandleRelease(device);
        PlatformDisplayStop();
        return 1;
    }
    SceneviewSetView(device);
    SceneviewScene scene;
    SceneviewBuild(&scene);
    std::vector<u32> pixels((size_t)width * height);
    int result = 0;
    for (long frame = 0; frames == 0 || frame < frames; ++frame) {
        MSG msg;
        bool quit = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                quit = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The window test applies to an open-ended run alone, so a counted run can finish
        // headless.
        if (quit || (frames == 0 && !GrDeviceGetWindow(device)))
            break;
        const u32 clear = SCENEVIEW_FOG_COLOR;
        GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(device, (u32)scene.models.size(), scene.models.data(), 0);
        // An open-ended run cannot tell which frame is its last, so it rewrites the file after
        // each draw; with --frames 3 the capture happens at frame 2.
        if (bmp && (frames == 0 || frame + 1 == frames)) {
            const u32 size[2] = {width, height};
            if (!GrDeviceCaptureScreen(device, GR_FORMAT_ARGB8888, size, pixels.data())) {
                fprintf(stderr, "vx-sceneview: reading the frame failed\n");
                result = 1;
            } else if (!WriteBmp(bmp, width, height, pixels)) {
                fprintf(stderr, "vx-sceneview: cannot write %s\n", bmp);
                result = 1;
            }
        }
        GrDeviceEndFrame(device);
    }
    GrDeviceFlush(device);
    SceneviewRelease(&scene);
    HandleRelease(device);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    PlatformDisplayStop();
    return result;
}
