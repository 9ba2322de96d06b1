// Frame time of the scene viewer's reference scene at 1024x768 (272 models:
// checker tiles of two layers, boxes of three, translucent discs, fog)
// through the renderer, the Direct3D 9 back end and the software device,
// beside the same triangles drawn straight through OSMesa on llvmpipe.
//
// BM_SceneviewFrame/ours reports, besides the frame time, the share of the
// frame spent inside the device (its draw calls, clears and presents, from
// the device's work statistic) and the rest, the renderer and the back end.
// BM_SceneviewFrame/osmesa draws each model's triangles from the renderer's
// own geosets with its world transform and the same work per pixel as the
// device is given: a texture unit per layer (the mipmapped checker, then
// the tint modulated and for the boxes the added colour, each from a small
// mipmapped texture as the renderer makes them), back faces culled as the
// renderer culls them, linear fog, and for the discs an alpha test and
// blending without depth writes.
//
// Both sides use LP_NUM_THREADS threads when it is set (llvmpipe reads it
// once per process: run the benchmark once per thread count).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <utility>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/osmesa.h>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"
#include "tools/sceneview/sceneview_scene.h"

#include "bench/osmesa_probe.h"

namespace {

constexpr u32 WIDTH = 1024, HEIGHT = 768;

// The C library gives freed memory back to the system when the top of its
// heap passes a threshold that it raises as large blocks come and go, so
// the history of the process decides whether a frame's large blocks fault
// their pages in again: llvmpipe at 8 threads drew the scene in 5 or in
// 30 ms depending on what ran before it. A fixed threshold keeps freed
// memory for either side, whatever ran first.
[[maybe_unused]] const int g_fixedTrim = mallopt(M_TRIM_THRESHOLD, 512 << 20);

// A device of the renderer on the software Direct3D 9 device with the
// reference scene; null device when it cannot be made.
class SceneDevice {
public:
    SceneDevice() {
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        if (!m_device)
            return;
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device)) {
            HandleRelease(m_device);
            m_device = nullptr;
            return;
        }
        RECT client = {};
        if (GetClientRect(GrDeviceGetWindow(m_device), &client)) {
            m_width = (u32)client.right;
            m_height = (u32)client.bottom;
        }
        SceneviewSetView(m_device);
        SceneviewBuild(&m_scene);
    }
    ~SceneDevice() {
        if (m_device) {
            GrDeviceFlush(m_device);
            SceneviewRelease(&m_scene);
            HandleRelease(m_device);
        }
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    SceneDevice(const SceneDevice &) = delete;
    SceneDevice &operator=(const SceneDevice &) = delete;

    bool Ok() const { return m_device != nullptr; }
    // The size of the frames the device draws: its window's client area.
    u32 Width() const { return m_width; }
    u32 Height() const { return m_height; }
    const SceneviewScene &Scene() const { return m_scene; }

    // One frame, presented; true when every step succeeded.
    bool Frame() {
        const u32 clear = SCENEVIEW_FOG_COLOR;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(m_device, (u32)m_scene.models.size(), m_scene.models.data(), 0);
        GrDeviceEndFrame(m_device);
        return GrDeviceFlush(m_device);
    }

private:
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    u32 m_width = 0, m_height = 0;
    SceneviewScene m_scene;
};

void BM_SceneviewFrame_Ours(benchmark::State &state) {
    OsmesaMatchThreads();
    SceneDevice scene;
    if (!scene.Ok() || !scene.Frame()) { // the first frame uploads the geometry and textures
        state.SkipWithError("the renderer's Direct3D 9 device could not draw the scene");
        return;
    }
    // Both sides draw the same pixels: a window cut to a smaller screen
    // would make this side's frame the smaller one.
    if (scene.Width() != WIDTH || scene.Height() != HEIGHT) {
        static char why[96];
        snprintf(why, sizeof(why), "the device draws %ux%u, not %ux%u", scene.Width(), scene.Height(), WIDTH, HEIGHT);
        state.SkipWithError(why);
        return;
    }
    D3d9ControlResetStats();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!scene.Frame()) {
            state.SkipWithError("a frame failed");
            return;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const D3d9Stats stats = D3d9ControlGetStats();
    const double frames = (double)state.iterations();
    const double device = (double)stats.workNanoseconds * 1e-9;
    state.counters["pixels"] = (double)scene.Width() * scene.Height();
    state.counters["models"] = (double)scene.Scene().models.size();
    state.counters["draws/frame"] = (double)stats.draws / frames;
    state.counters["tris/frame"] = (double)stats.primitives / frames;
    state.counters["device_ms"] = device / frames * 1e3;
    state.counters["renderer+backend_ms"] = (wall - device) / frames * 1e3;
    state.counters["device_share"] = wall > 0 ? device / wall : 0;
}

// --- OSMesa ------------------------------------------------------------------

// One model's triangles in its own space, with its world matrix (OpenGL
// column order) and look.
struct GlModel {
    std::vector<float> positions, uvs; // 3 and 2 floats a vertex
    std::vector<u16> indices;
    float world[16];
    SceneviewLook look;
};

// The models' geometry as the renderer holds it (geosets of position,
// normal and one texture set) and their world transforms.
bool Capture(const SceneviewScene &scene, std::vector<GlModel> *out, u64 *triangles) {
    *triangles = 0;
    for (size_t m = 0; m < scene.models.size(); ++m) {
        CIGrModel *model = IGrModelFromHandle(scene.models[m]);
        const CIGrGeoset *geoset = static_cast<const CIGrGeoset *>(IGrModelGetGeometry(model, 0));
        const i32 id = IGrGeosetGetId(geoset);
        if (id < 0 || model->m_id < 0)
            return false;
        u32 vertexTotal = 0, fvf = 0, indexCount = 0, indexVertices = 0;
        const void *vertices = nullptr;
        const u16 *indices = nullptr;
        IGrGeosetGetVertexData((u32)id, &vertexTotal, &vertices, &fvf);
        IGrGeosetGetIndexData((u32)id, &indexCount, &indices, &indexVertices);
        if (fvf != GR_BUILD_FVF)
            return false;
        GlModel gl;
        const float *v = static_cast<const float *>(vertices);
        for (u32 i = 0; i < vertexTotal; ++i, v += 8) {
            gl.positions.insert(gl.positions.end(), v, v + 3);
            gl.uvs.insert(gl.uvs.end(), v + 6, v + 8);
        }
        gl.indices.assign(indices, indices + indexCount);
        u32 groups = 0;
        const float *rows = nullptr;
        IGrModelGetWorldRows((u32)model->m_id, 0, &groups, &rows);
        if (!groups)
            return false;
        // Row r of the column-vector matrix is rows[4r..]; OpenGL stores columns.
        for (u32 c = 0; c < 4; ++c) {
            for (u32 r = 0; r < 3; ++r)
                gl.world[4 * c + r] = rows[4 * r + c];
            gl.world[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
        }
        gl.look = scene.looks[m];
        *triangles += indexCount / 3;
        out->push_back(std::move(gl));
    }
    return true;
}

// A texture of BGRA texels with its mipmaps, filtered as the renderer asks
// of the device: bilinear within the nearest level.
GLuint MipmappedTexture(u32 width, u32 height, const uint32_t *texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)width, (GLsizei)height, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// A 4 x 4 texture of one colour, as the renderer's colour layers.
GLuint SolidTexture(u32 argb) {
    uint32_t texels[16];
    for (uint32_t &t : texels)
        t = argb;
    return MipmappedTexture(4, 4, texels);
}

// Binds `texture` to unit `unit` with its combine mode, or turns the unit off (texture 0).
void SetUnit(u32 unit, GLuint texture, GLint mode) {
    glActiveTexture(GL_TEXTURE0 + unit);
    if (!texture) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

void BM_SceneviewFrame_Osmesa(benchmark::State &state) {
    if (const char *why = OsmesaProbe()) {
        state.SkipWithError(why);
        return;
    }
    std::vector<GlModel> models;
    u64 triangles = 0;
    {
        SceneDevice scene;
        if (!scene.Ok() || !scene.Frame() || !Capture(scene.Scene(), &models, &triangles)) {
            state.SkipWithError("the reference scene could not be captured");
            return;
        }
    }
    std::vector<uint32_t> frame((size_t)WIDTH * HEIGHT);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, WIDTH, HEIGHT)) {
        state.SkipWithError("OSMesa: no context");
        return;
    }
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glViewport(0, 0, WIDTH, HEIGHT);
    // The viewer's projection: 1.2 radians across, the screen's aspect.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double near = 0.5, halfWidth = near * std::tan(0.6), halfHeight = halfWidth * HEIGHT / WIDTH;
    glFrustum(-halfWidth, halfWidth, -halfHeight, halfHeight, near, 1000.0);
    glScalef(1, 1, -1); // the scene looks down +z
    glMatrixMode(GL_MODELVIEW);
    // The 8 x 8 checker of the scene, and a colour texture for each tint,
    // added colour and disc.
    uint32_t texels[64];
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = (((x / 2) ^ (y / 2)) & 1) ? 0xFF606060 : 0xFFFFFFFF;
    std::vector<GLuint> textures = {MipmappedTexture(8, 8, texels)};
    std::vector<std::pair<u32, GLuint>> solids;
    auto solid = [&](u32 argb) {
        for (const auto &s : solids)
            if (s.first == argb)
                return s.second;
        solids.push_back({argb, SolidTexture(argb)});
        textures.push_back(solids.back().second);
        return solids.back().second;
    };
    const float fog[4] = {0x80 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, SCENEVIEW_FOG_START);
    glFogf(GL_FOG_END, SCENEVIEW_FOG_END);
    glFogfv(GL_FOG_COLOR, fog);
    glClearColor(fog[0], fog[1], fog[2], 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Back faces culled as on the device, which keeps the triangles that
    // run clockwise on the screen; so do they in this frame.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (u32 unit = 0; unit < 3; ++unit) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Each model's units: the checker (or the disc's colour), the tint, the added colour.
    struct Units {
        GLuint texture[3];
    };
    std::vector<Units> units;
    for (const GlModel &m : models) {
        Units u = {};
        if (m.look.checker) {
            u.texture[0] = textures[0];
            u.texture[1] = solid(m.look.tint);
            u.texture[2] = m.look.added ? solid(m.look.added) : 0;
        } else {
            u.texture[0] = solid(m.look.tint);
        }
        units.push_back(u);
    }

    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (size_t i = 0; i < models.size(); ++i) {
            const GlModel &m = models[i];
            SetUnit(0, units[i].texture[0], GL_REPLACE);
            SetUnit(1, units[i].texture[1], GL_MODULATE);
            SetUnit(2, units[i].texture[2], GL_ADD);
            if (m.look.blend) {
                glEnable(GL_BLEND);
                glEnable(GL_ALPHA_TEST);
                glDepthMask(GL_FALSE);
            } else {
                glDisable(GL_BLEND);
                glDisable(GL_ALPHA_TEST);
                glDepthMask(GL_TRUE);
            }
            glLoadMatrixf(m.world);
            glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
            for (u32 unit = 0; unit < 3; ++unit) {
                glClientActiveTexture(GL_TEXTURE0 + unit);
                glTexCoordPointer(2, GL_FLOAT, 0, m.uvs.data());
            }
            glDrawElements(GL_TRIANGLES, (GLsizei)m.indices.size(), GL_UNSIGNED_SHORT, m.indices.data());
        }
        glDepthMask(GL_TRUE);
        glFinish();
    };
    draw();
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frame.data());
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OSMesa: a GL call failed");
    state.counters["pixels"] = (double)WIDTH * HEIGHT;
    state.counters["models"] = (double)models.size();
    state.counters["tris/frame"] = (double)triangles;
    glDeleteTextures((GLsizei)textures.size(), textures.data());
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(context);
}

} // namespace

BENCHMARK(BM_SceneviewFrame_Ours)->Name("BM_SceneviewFrame/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneviewFrame_Osmesa)->Name("BM_SceneviewFrame/osmesa")->Unit(benchmark::kMillisecond)->UseRealTime();
