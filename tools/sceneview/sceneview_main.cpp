// vx-sceneview: draws a test scene of builder quads, boxes and discs with
// solid-colour materials and fog through the renderer and the Direct3D 9
// back end on the software device. The device window shows on X11 when a
// display is there (DISPLAY set), and stays headless otherwise.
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
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/win32/user32.h"

namespace {

struct Scene {
    std::vector<void *> handles;
    std::vector<HGrModel> models;
};

HGrMaterial SolidMaterial(Scene *scene, u32 color, u32 sortOrder) {
    HGrTexture texture = GrBuildColorTexture(color);
    scene->handles.push_back(texture);
    u32 texOp = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, 0, sortOrder);
    scene->handles.push_back(material);
    return material;
}

void AddModel(Scene *scene, HGrModel model, const MathVec3 &at) {
    if (!model)
        return;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrModelSetWorldTransform(model, 0);
    GrModelSetFrustum(model);
    scene->models.push_back(model);
    scene->handles.push_back(model);
}

// Rows of tiles in two colours rising into the fog, with discs and boxes
// in front of them.
void BuildScene(Scene *scene) {
    HGrMaterial colors[4] = {SolidMaterial(scene, 0xFF3060A0, 2), SolidMaterial(scene, 0xFF80A040, 2),
                             SolidMaterial(scene, 0xFFC04030, 2), SolidMaterial(scene, 0xFFE0C050, 2)};
    for (int row = 0; row < 8; ++row)
        for (int col = -4; col < 4; ++col)
            AddModel(scene, GrBuildQuad({0, 0, 1.5f, 1.5f}, 0, 1, colors[(row + col) & 1]),
                     {2.0f * (float)col + 0.5f * (float)(row & 1), -4.0f + 0.9f * (float)row, 6.0f + 2.5f * (float)row});
    for (int i = 0; i < 6; ++i)
        AddModel(scene, GrBuildDiscModel({0, 0, 0}, 0.6f, 8, 0, colors[2 + (i & 1)]),
                 {-5.0f + 2.0f * (float)i, 1.5f, 5.0f + (float)(i % 3)});
    for (int i = 0; i < 4; ++i) {
        HGrGeoset box = GrBuildBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        scene->handles.push_back(box);
        const void *geometry = box;
        HGrMaterial material = colors[2 + (i & 1)];
        AddModel(scene, GrModelCreate(1, &geometry, &material, nullptr, nullptr),
                 {-3.0f + 2.0f * (float)i, -1.0f, 4.0f + (float)i});
    }
}

bool WriteBmp(const char *path, u32 width, u32 height, const std::vector<u32> &argb) {
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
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
    for (u32 y = height; ok && y-- > 0;) {
        for (u32 x = 0; x < width; ++x) {
            u32 p = argb[y * width + x];
            row[3 * x] = (u8)p;
            row[3 * x + 1] = (u8)(p >> 8);
            row[3 * x + 2] = (u8)(p >> 16);
        }
        ok = fwrite(row.data(), 1, rowBytes, file) == rowBytes;
    }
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
    const bool display = getenv("DISPLAY") && *getenv("DISPLAY");
    if (frames < 0)
        frames = display ? 0 : 1; // 0: until the window goes

    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    TimeSetLive();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        fprintf(stderr, "vx-sceneview: no Direct3D 9 device\n");
        return 1;
    }
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    if (!GrDeviceValidate(device)) {
        fprintf(stderr, "vx-sceneview: the device cannot draw\n");
        HandleRelease(device);
        return 1;
    }
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
    const u32 fogColor = 0xFF8090A0;
    GrDeviceSetFog(device, &fogColor, 8, 24);

    Scene scene;
    BuildScene(&scene);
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
        if (quit || (frames == 0 && !GrDeviceGetWindow(device)))
            break;
        const u32 clear = fogColor;
        GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(device, (u32)scene.models.size(), scene.models.data(), 0);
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
    for (auto it = scene.handles.rbegin(); it != scene.handles.rend(); ++it)
        HandleRelease(*it);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    HandleRelease(device);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return result;
}
