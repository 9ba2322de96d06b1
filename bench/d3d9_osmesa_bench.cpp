// The software Direct3D 9 device against Mesa's software renderer (OSMesa on
// llvmpipe), side by side on the same scenes at 1024x768: many small
// textured triangles with depth testing, a few large alpha-blended ones, and
// a full-screen clear presented; and full-screen passes of the kinds the
// post-processing draws (a bloom blur tap, a tint, a blend of two textures),
// a pixel program on our device against the same computation as a GLSL
// fragment shader on llvmpipe. Each pair is named BM_<scene>/osmesa and
// BM_<scene>/ours and reports triangles and filled megapixels per second;
// ours also reports vs_llvmpipe, llvmpipe's time per frame over ours in the
// same run (above 1: ours is faster).
//
// Both sides use the same number of threads: LP_NUM_THREADS when it is set
// (llvmpipe reads it once per process, so run the benchmark once with
// LP_NUM_THREADS=1 and once with LP_NUM_THREADS=8), else one per core for
// llvmpipe and our rasteriser's default pool (one worker per core, at most 16).
//
// The scenes are built once in Direct3D's screen convention (pixel centres on
// integer coordinates, y down) and handed to GL shifted by half a pixel
// through an orthographic projection that keeps y down, so both renderers
// cover the same pixels with the same texture coordinates, colours and
// depths. The filled pixel count of a scene comes from its geometry, counted
// once by our rasteriser, and serves both sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"

#include "bench/osmesa_probe.h"

namespace {

constexpr UINT WIDTH = 1024, HEIGHT = 768, TEX_SIDE = 256;

// --- Scenes ------------------------------------------------------------------

// Pre-transformed vertex: XYZRHW | DIFFUSE | TEX1.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color; // ARGB
    float u, v;
};
constexpr DWORD SCREEN_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Scene {
    std::vector<ScreenVertex> vertices; // a triangle list
    bool depthTest;                     // LESSEQUAL with writes, else no depth
    bool blend;                         // SRCALPHA, INVSRCALPHA
    uint64_t pixelsPerFrame;            // covered pixels, over all triangles
};

uint32_t NextRandom(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// Covered pixels of a scene by Direct3D's fill rules, with no test that
// could reject any.
uint64_t CountCoverage(const std::vector<ScreenVertex> &vertices) {
    std::vector<D3d9RasterVertex> raster(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        raster[i] = {};
        raster[i].pos[0] = vertices[i].x;
        raster[i].pos[1] = vertices[i].y;
        raster[i].pos[2] = vertices[i].z;
        raster[i].pos[3] = vertices[i].rhw;
    }
    std::vector<uint32_t> color((size_t)WIDTH * HEIGHT);
    D3d9RasterTarget target = {color.data(), (int32_t)WIDTH * 4, WIDTH, HEIGHT, nullptr, 0, D3D9_RASTER_DEPTH_NONE};
    D3d9RasterState state;
    D3d9RasterStateInit(&state);
    state.viewportWidth = WIDTH;
    state.viewportHeight = HEIGHT;
    state.cullMode = D3DCULL_NONE;
    state.zEnable = false;
    state.varyingMask = 0;
    D3d9RasterStats stats = {};
    D3d9RasterDraw(state, target, D3DPT_TRIANGLELIST, (uint32_t)(raster.size() / 3), true, raster.data(),
                   (uint32_t)raster.size(), nullptr, 0, &stats);
    return stats.pixelsShaded;
}

// A lattice of 8-pixel cells over the screen, two triangles a cell (24576
// triangles), its inner points moved up to 2.5 pixels each way so that the
// triangles range from about 20 to 50 pixels and still tile the screen.
// White, opaque, at one depth; the texture is magnified a little.
const Scene &SmallTexturedScene() {
    static const Scene scene = [] {
        constexpr UINT CELL = 8, COLS = WIDTH / CELL, ROWS = HEIGHT / CELL;
        std::vector<float> px((COLS + 1) * (ROWS + 1)), py(px.size());
        uint32_t seed = 7;
        for (UINT j = 0; j <= ROWS; ++j) {
            for (UINT i = 0; i <= COLS; ++i) {
                float x = (float)(i * CELL), y = (float)(j * CELL);
                float dx = (float)(NextRandom(&seed) % 1001) / 200.0f - 2.5f;
                float dy = (float)(NextRandom(&seed) % 1001) / 200.0f - 2.5f;
                if (i != 0 && i != COLS)
                    x += dx;
                if (j != 0 && j != ROWS)
                    y += dy;
                px[j * (COLS + 1) + i] = x;
                py[j * (COLS + 1) + i] = y;
            }
        }
        // Pixel edges lie on integers here; Direct3D puts the centres there.
        auto vertex = [&](UINT i, UINT j) {
            float x = px[j * (COLS + 1) + i], y = py[j * (COLS + 1) + i];
            return ScreenVertex{x - 0.5f, y - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF, x / 192.0f, y / 192.0f};
        };
        Scene s;
        for (UINT j = 0; j < ROWS; ++j) {
            for (UINT i = 0; i < COLS; ++i) {
                ScreenVertex a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
                s.vertices.insert(s.vertices.end(), {a, b, c, b, d, c});
            }
        }
        s.depthTest = true;
        s.blend = false;
        s.pixelsPerFrame = CountCoverage(s.vertices);
        return s;
    }();
    return scene;
}

// 32 triangles that each cover the whole viewport (their corners lie
// outside it), alternating in direction, half transparent and tinted by
// layer, the texture shifted by a fraction of a texel each layer.
const Scene &LargeBlendedScene() {
    static const Scene scene = [] {
        constexpr float W = (float)WIDTH, H = (float)HEIGHT;
        Scene s;
        for (int layer = 0; layer < 32; ++layer) {
            const float corners[2][3][2] = {{{0, 0}, {2 * W, 0}, {0, 2 * H}}, {{W, H}, {-W, H}, {W, -H}}};
            const DWORD tint = 0x80000000 | (0xFF - layer * 4) << 16 | (0x80 + layer * 3) << 8 | (0x40 + layer * 5);
            const float shift = 0.37f * (float)layer;
            for (const auto &p : corners[layer & 1]) {
                s.vertices.push_back({p[0] - 0.5f, p[1] - 0.5f, 0.5f, 1.0f, tint, (p[0] + shift) / 192.0f,
                                      (p[1] + shift) / 192.0f});
            }
        }
        s.depthTest = false;
        s.blend = true;
        s.pixelsPerFrame = CountCoverage(s.vertices);
        return s;
    }();
    return scene;
}

// The scenes' 256x256 A8R8G8B8 texture: gradients and a checker, alpha
// varying so that blending sees more than one value.
const std::vector<uint32_t> &TextureTexels() {
    static const std::vector<uint32_t> texels = [] {
        std::vector<uint32_t> t((size_t)TEX_SIDE * TEX_SIDE);
        for (uint32_t y = 0; y < TEX_SIDE; ++y) {
            for (uint32_t x = 0; x < TEX_SIDE; ++x) {
                uint32_t alpha = 0xC0 + ((x ^ y) & 0x3F);
                uint32_t checker = ((x >> 4) ^ (y >> 4)) & 1 ? 0xFF : 0x20;
                t[y * TEX_SIDE + x] = alpha << 24 | x << 16 | y << 8 | checker;
            }
        }
        return t;
    }();
    return texels;
}

// Seconds per frame of llvmpipe's last run of each scene, for ours to compare with.
enum SceneId {
    SCENE_SMALL_TEXTURED,
    SCENE_LARGE_BLENDED,
    SCENE_CLEAR_PRESENT,
    SCENE_PASS_BLUR,
    SCENE_PASS_TINT,
    SCENE_PASS_BLEND,
    SCENE_COUNT
};
double s_osmesaFrameSeconds[SCENE_COUNT];

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reports llvmpipe's time per frame over ours when llvmpipe ran the scene.
void SetRatio(benchmark::State &state, SceneId scene, double seconds) {
    const double ours = seconds / (double)state.iterations();
    if (s_osmesaFrameSeconds[scene] > 0.0 && ours > 0.0)
        state.counters["vs_llvmpipe"] = s_osmesaFrameSeconds[scene] / ours;
}

void SetRates(benchmark::State &state, uint64_t trianglesPerFrame, uint64_t pixelsPerFrame) {
    const double frames = (double)state.iterations();
    if (trianglesPerFrame)
        state.counters["tris/s"] = benchmark::Counter(frames * (double)trianglesPerFrame, benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] = benchmark::Counter(frames * (double)pixelsPerFrame / 1e6, benchmark::Counter::kIsRate);
}

// --- Our device --------------------------------------------------------------

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// A device on a 1024x768 window of the window-system stand-in, an X8R8G8B8
// back buffer with a D24S8 depth buffer, presenting without waiting. The
// window stays hidden: Present still copies into its surface, and a hidden
// window is not announced to other processes.
class OurDevice {
public:
    OurDevice() {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"BenchD3d9Osmesa";
            return RegisterClassW(&wc);
        }();
        if (!atom)
            return;
        m_window = CreateWindowExW(0, u"BenchD3d9Osmesa", u"", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                                   nullptr, nullptr);
        if (!m_window)
            return;
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_d3d)
            return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = WIDTH;
        p.BackBufferHeight = HEIGHT;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device) !=
            D3D_OK)
            m_device = nullptr;
    }
    ~OurDevice() {
        if (m_vertices)
            m_vertices->Release();
        if (m_texture)
            m_texture->Release();
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }
    OurDevice(const OurDevice &) = delete;
    OurDevice &operator=(const OurDevice &) = delete;

    IDirect3DDevice9 *Device() const { return m_device; }

    // Uploads the scene and the texture and sets the scene's states; the
    // targets are cleared.
    bool Prepare(const Scene &scene) {
        IDirect3DDevice9 *d = m_device;
        const UINT bytes = (UINT)(scene.vertices.size() * sizeof(ScreenVertex));
        void *data = nullptr;
        if (d->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, SCREEN_FVF, D3DPOOL_MANAGED, &m_vertices, nullptr) !=
                D3D_OK ||
            m_vertices->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        std::memcpy(data, scene.vertices.data(), bytes);
        m_vertices->Unlock();

        D3DLOCKED_RECT locked;
        if (d->CreateTexture(TEX_SIDE, TEX_SIDE, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr) !=
                D3D_OK ||
            m_texture->LockRect(0, &locked, nullptr, 0) != D3D_OK)
            return false;
        const std::vector<uint32_t> &texels = TextureTexels();
        for (UINT y = 0; y < TEX_SIDE; ++y)
            std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, &texels[y * TEX_SIDE], TEX_SIDE * 4);
        m_texture->UnlockRect(0);

        d->SetFVF(SCREEN_FVF);
        d->SetStreamSource(0, m_vertices, 0, sizeof(ScreenVertex));
        d->SetTexture(0, m_texture);
        // Texture times diffuse, colour and alpha; bilinear, no mipmaps, wrapped.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, scene.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, scene.blend ? TRUE : FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        return d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0) ==
               D3D_OK;
    }

    // One frame of the prepared scene; returns when the target is written.
    bool Draw(const Scene &scene) {
        if (m_device->BeginScene() != D3D_OK)
            return false;
        HRESULT hr = m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(scene.vertices.size() / 3));
        return m_device->EndScene() == D3D_OK && hr == D3D_OK;
    }

private:
    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    IDirect3DVertexBuffer9 *m_vertices = nullptr;
    IDirect3DTexture9 *m_texture = nullptr;
};

void RunOursScene(benchmark::State &state, const Scene &scene, SceneId id) {
    OsmesaMatchThreads();
    OurDevice ours;
    if (!ours.Device()) {
        state.SkipWithError("our Direct3D 9 device could not be created");
        return;
    }
    if (!ours.Prepare(scene) || !ours.Draw(scene)) { // the first frame also warms up
        state.SkipWithError("our Direct3D 9 device refused the scene");
        return;
    }
    const double start = Now();
    for (auto _ : state) {
        if (!ours.Draw(scene)) {
            state.SkipWithError("our Direct3D 9 device failed a draw");
            return;
        }
    }
    SetRatio(state, id, Now() - start);
    SetRates(state, scene.vertices.size() / 3, scene.pixelsPerFrame);
}

// --- OSMesa ------------------------------------------------------------------

constexpr GLenum OSMESA_FRAME_FORMAT = OSMESA_BGRA;

// An OSMesa context rendering into a 1024x768 BGRA buffer (the byte order of
// our ARGB words) with 24-bit depth and 8-bit stencil, rows top-down, with
// window coordinates mapped as Direct3D's screen shifted by half a pixel.
class OsmesaContext {
public:
    OsmesaContext() : m_frame((size_t)WIDTH * HEIGHT) {
        if ((m_error = OsmesaProbe()) != nullptr)
            return;
        m_context = OSMesaCreateContextExt(OSMESA_FRAME_FORMAT, 24, 8, 0, nullptr);
        if (!m_context) {
            m_error = "OSMesa: OSMesaCreateContextExt failed (no llvmpipe context)";
            return;
        }
        if (!OSMesaMakeCurrent(m_context, m_frame.data(), GL_UNSIGNED_BYTE, WIDTH, HEIGHT)) {
            m_error = "OSMesa: OSMesaMakeCurrent failed";
            return;
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, WIDTH, HEIGHT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // y down; window depth equal to the vertex z.
        glOrtho(0.0, WIDTH, HEIGHT, 0.0, 0.0, -1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.5f, 0.5f, 0.0f); // pixel centres at half-integers
        glDisable(GL_DITHER);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glShadeModel(GL_SMOOTH);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        if (glGetError() != GL_NO_ERROR)
            m_error = "OSMesa: GL setup failed";
    }
    ~OsmesaContext() {
        if (m_buffer)
            glDeleteBuffers(1, &m_buffer);
        if (m_texture)
            glDeleteTextures(1, &m_texture);
        if (m_context) {
            OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
            OSMesaDestroyContext(m_context);
        }
    }
    OsmesaContext(const OsmesaContext &) = delete;
    OsmesaContext &operator=(const OsmesaContext &) = delete;

    // Null when the context works, else why not.
    const char *Error() const { return m_error; }
    // The renderer's name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    const char *Renderer() const {
        const GLubyte *name = glGetString(GL_RENDERER);
        return name ? reinterpret_cast<const char *>(name) : "unknown renderer";
    }

    // The same scene through legacy vertex arrays from a buffer object, with
    // the same texture and states; the targets are cleared.
    bool Prepare(const Scene &scene) {
        struct GlVertex {
            float x, y, z;
            uint8_t rgba[4];
            float u, v;
        };
        std::vector<GlVertex> vertices(scene.vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const ScreenVertex &s = scene.vertices[i];
            const DWORD c = s.color;
            vertices[i] = {s.x, s.y, s.z, {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, (uint8_t)(c >> 24)},
                           s.u, s.v};
        }
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(GlVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(GlVertex), (const void *)offsetof(GlVertex, x));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), (const void *)offsetof(GlVertex, rgba));
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), (const void *)offsetof(GlVertex, u));

        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TEX_SIDE, TEX_SIDE, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     TextureTexels().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);

        if (scene.depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        if (scene.blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return glGetError() == GL_NO_ERROR;
    }

    // One frame of the prepared scene, complete when glFinish returns.
    void Draw(const Scene &scene) {
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)scene.vertices.size());
        glFinish();
    }

    // Reads the finished frame back into memory, as BGRA rows.
    void ReadBack(std::vector<uint32_t> *out) {
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
    }

private:
    OSMesaContext m_context = nullptr;
    std::vector<uint32_t> m_frame;
    GLuint m_buffer = 0, m_texture = 0;
    const char *m_error = nullptr;
};

void RunOsmesaScene(benchmark::State &state, const Scene &scene, SceneId id) {
    OsmesaContext mesa;
    if (mesa.Error()) {
        state.SkipWithError(mesa.Error());
        return;
    }
    state.SetLabel(mesa.Renderer());
    if (!mesa.Prepare(scene)) {
        state.SkipWithError("OSMesa: GL refused the scene");
        return;
    }
    mesa.Draw(scene); // warms up: llvmpipe compiles its shaders on first use
    const double start = Now();
    for (auto _ : state)
        mesa.Draw(scene);
    s_osmesaFrameSeconds[id] = (Now() - start) / (double)state.iterations();
    SetRates(state, scene.vertices.size() / 3, scene.pixelsPerFrame);
}

// --- Benchmarks --------------------------------------------------------------

void BM_SmallTexturedTris_Ours(benchmark::State &state) {
    RunOursScene(state, SmallTexturedScene(), SCENE_SMALL_TEXTURED);
}
void BM_SmallTexturedTris_Osmesa(benchmark::State &state) {
    RunOsmesaScene(state, SmallTexturedScene(), SCENE_SMALL_TEXTURED);
}
void BM_LargeBlendedTris_Ours(benchmark::State &state) {
    RunOursScene(state, LargeBlendedScene(), SCENE_LARGE_BLENDED);
}
void BM_LargeBlendedTris_Osmesa(benchmark::State &state) {
    RunOsmesaScene(state, LargeBlendedScene(), SCENE_LARGE_BLENDED);
}

// Clear of colour and depth, then the frame shown: our Present copies the
// back buffer into the stand-in window's surface.
void BM_ClearPresent_Ours(benchmark::State &state) {
    OsmesaMatchThreads();
    OurDevice ours;
    if (!ours.Device()) {
        state.SkipWithError("our Direct3D 9 device could not be created");
        return;
    }
    IDirect3DDevice9 *d = ours.Device();
    const double start = Now();
    for (auto _ : state) {
        if (d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0) != D3D_OK ||
            d->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) {
            state.SkipWithError("our Direct3D 9 device failed to clear or present");
            return;
        }
    }
    SetRatio(state, SCENE_CLEAR_PRESENT, Now() - start);
    SetRates(state, 0, (uint64_t)WIDTH * HEIGHT);
}

// Clear of colour and depth, glFinish, then the frame read back with
// glReadPixels: OSMesa has no window to present to, and copying the finished
// frame out to memory is the equivalent of our Present's copy into the
// window.
void BM_ClearPresent_Osmesa(benchmark::State &state) {
    OsmesaContext mesa;
    if (mesa.Error()) {
        state.SkipWithError(mesa.Error());
        return;
    }
    state.SetLabel(mesa.Renderer());
    std::vector<uint32_t> shown((size_t)WIDTH * HEIGHT);
    glClearColor(0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f);
    const double start = Now();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        mesa.ReadBack(&shown);
        benchmark::DoNotOptimize(shown.data());
    }
    s_osmesaFrameSeconds[SCENE_CLEAR_PRESENT] = (Now() - start) / (double)state.iterations();
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("OSMesa: glClear or glReadPixels failed");
        return;
    }
    SetRates(state, 0, (uint64_t)WIDTH * HEIGHT);
}

// --- Full-screen pixel-program passes ----------------------------------------

// A pass: a ps_1_1 program for our device and the same computation as a GLSL
// fragment shader, over one full-screen quad reading the source picture
// (and, for two-texture passes, a second one) bilinearly, clamped. The
// blur's four taps are four texture-coordinate sets offset along x.
struct Pass {
    SceneId id;
    std::vector<DWORD> program;
    uint32_t textures;      // 1 or 2
    uint32_t taps;          // texture-coordinate sets (blur: 4, offsets[i] texels along x)
    float offsets[4];
    float constants[8][4];  // c0..c7
    const char *glsl;       // fragment shader: samplers src, second; varyings gl_TexCoord[0..3]; uniforms c[8]
};

constexpr DWORD PsReg(uint32_t type, uint32_t n) {
    return 0x80000000u | (type & 7u) << 28 | n;
}
constexpr DWORD PsDst(uint32_t type, uint32_t n, DWORD mask = 0xF, DWORD mods = 0) {
    return PsReg(type, n) | mask << 16 | mods;
}
constexpr DWORD PsSrc(uint32_t type, uint32_t n, DWORD modifier = 0, DWORD swizzle = 0xE4) {
    return PsReg(type, n) | swizzle << 16 | modifier << 24;
}
constexpr uint32_t PR = 0, PC = 2, PT = 3; // temporary, constant and texture registers
constexpr DWORD PS_11 = 0xFFFF0101, PS_END = 0x0000FFFF, OP_MUL = 5, OP_MAD = 4, OP_DP3 = 8, OP_LRP = 18, OP_TEX = 66,
                PS_COMPLEMENT = 6;

// Bloom blur tap: four taps at -2.25, -0.44, 1.34 and 3 texels weighted
// 0.148, 0.487, 0.328, 0.037.
const Pass &BlurPass() {
    static const Pass pass = {
        SCENE_PASS_BLUR,
        {PS_11, OP_TEX, PsDst(PT, 0), OP_TEX, PsDst(PT, 1), OP_TEX, PsDst(PT, 2), OP_TEX, PsDst(PT, 3),
         OP_MUL, PsDst(PR, 0), PsSrc(PT, 0), PsSrc(PC, 0),
         OP_MAD, PsDst(PR, 0), PsSrc(PT, 1), PsSrc(PC, 1), PsSrc(PR, 0),
         OP_MAD, PsDst(PR, 0), PsSrc(PT, 2), PsSrc(PC, 2), PsSrc(PR, 0),
         OP_MAD, PsDst(PR, 0), PsSrc(PT, 3), PsSrc(PC, 3), PsSrc(PR, 0), PS_END},
        1,
        4,
        {-2.2476637f, -0.44467196f, 1.3392437f, 3.0f},
        {{0.1479136f, 0.1479136f, 0.1479136f, 0.1479136f},
         {0.4874275f, 0.4874275f, 0.4874275f, 0.4874275f},
         {0.3280261f, 0.3280261f, 0.3280261f, 0.3280261f},
         {0.0366328f, 0.0366328f, 0.0366328f, 0.0366328f}},
        "uniform sampler2D src; uniform vec4 c[8];\n"
        "void main() {\n"
        "  gl_FragColor = clamp(texture2D(src, gl_TexCoord[0].xy) * c[0] + texture2D(src, gl_TexCoord[1].xy) * c[1]\n"
        "    + texture2D(src, gl_TexCoord[2].xy) * c[2] + texture2D(src, gl_TexCoord[3].xy) * c[3], 0.0, 1.0);\n"
        "}\n",
    };
    return pass;
}

// Tint: S the picture, B the bloom; lum = dot(S, weights); C = lerp(sat, S,
// lum); m = C colour; n = 1 - (1 - C)(1 - colour); blend = lum n + (1 -
// lum) m; out = strength blend + (1 - strength) C + 2 k B. Eight slots.
const Pass &TintPass() {
    static const Pass pass = {
        SCENE_PASS_TINT,
        {PS_11, OP_TEX, PsDst(PT, 0), OP_TEX, PsDst(PT, 1),
         OP_DP3, PsDst(PR, 1), PsSrc(PT, 0), PsSrc(PC, 0),
         OP_LRP, PsDst(PR, 0), PsSrc(PC, 1), PsSrc(PT, 0), PsSrc(PR, 1),
         OP_MUL, PsDst(PT, 0), PsSrc(PR, 0), PsSrc(PC, 2),
         OP_MUL, PsDst(PT, 1, 0xF, 1u << 24), PsSrc(PT, 1), PsSrc(PC, 4),
         OP_MAD, PsDst(PT, 1), PsSrc(PR, 0), PsSrc(PC, 5), PsSrc(PT, 1),
         OP_MUL, PsDst(PR, 0), PsSrc(PR, 0, PS_COMPLEMENT), PsSrc(PC, 2, PS_COMPLEMENT),
         OP_LRP, PsDst(PR, 0), PsSrc(PR, 1), PsSrc(PR, 0, PS_COMPLEMENT), PsSrc(PT, 0),
         OP_MAD, PsDst(PR, 0), PsSrc(PR, 0), PsSrc(PC, 3), PsSrc(PT, 1), PS_END},
        2,
        1,
        {0, 0, 0, 0},
        {{0.2125f, 0.7154f, 0.0721f, 0.0f},
         {0.7f, 0.7f, 0.7f, 0.7f},
         {0.9f, 0.6f, 0.3f, 1.0f},
         {0.6f, 0.6f, 0.6f, 0.6f},
         {0.25f, 0.25f, 0.25f, 0.25f},
         {0.4f, 0.4f, 0.4f, 0.4f}},
        "uniform sampler2D src; uniform sampler2D second; uniform vec4 c[8];\n"
        "void main() {\n"
        "  vec4 s = texture2D(src, gl_TexCoord[0].xy), b = texture2D(second, gl_TexCoord[0].xy);\n"
        "  float lum = dot(s.rgb, c[0].rgb);\n"
        "  vec4 C = mix(vec4(lum), s, c[1]);\n"
        "  vec4 m = C * c[2];\n"
        "  vec4 bloom = clamp(2.0 * b * c[4], -1.0, 1.0);\n"
        "  bloom = clamp(C * c[5] + bloom, -1.0, 1.0);\n"
        "  vec4 n = 1.0 - (1.0 - C) * (1.0 - c[2]);\n"
        "  vec4 blend = mix(m, n, lum);\n"
        "  gl_FragColor = clamp(blend * c[3] + bloom, 0.0, 1.0);\n"
        "}\n",
    };
    return pass;
}

// Blend of two textures (the motion blur's and the combines' kind): lerp by
// c0.a.
const Pass &BlendPass() {
    static const Pass pass = {
        SCENE_PASS_BLEND,
        {PS_11, OP_TEX, PsDst(PT, 0), OP_TEX, PsDst(PT, 1),
         OP_LRP, PsDst(PR, 0), PsSrc(PC, 0, 0, 0xFF), PsSrc(PT, 0), PsSrc(PT, 1), PS_END},
        2,
        1,
        {0, 0, 0, 0},
        {{0, 0, 0, 0.35f}},
        "uniform sampler2D src; uniform sampler2D second; uniform vec4 c[8];\n"
        "void main() {\n"
        "  gl_FragColor = mix(texture2D(second, gl_TexCoord[0].xy), texture2D(src, gl_TexCoord[0].xy), c[0].a);\n"
        "}\n",
    };
    return pass;
}

// The second texture: the first one shifted and darkened (a stand-in bloom
// or previous picture).
const std::vector<uint32_t> &SecondTexels() {
    static const std::vector<uint32_t> texels = [] {
        std::vector<uint32_t> t((size_t)TEX_SIDE * TEX_SIDE);
        const std::vector<uint32_t> &first = TextureTexels();
        for (uint32_t y = 0; y < TEX_SIDE; ++y)
            for (uint32_t x = 0; x < TEX_SIDE; ++x)
                t[y * TEX_SIDE + x] = (first[((y + 37) % TEX_SIDE) * TEX_SIDE + (x + 91) % TEX_SIDE] >> 1) & 0x7F7F7F7F;
        return t;
    }();
    return texels;
}

// The full-screen quad: pixel edges at the screen's edges, the picture's
// texture stretched over it; set i offset by offsets[i] texels along x.
struct PassVertex {
    float x, y, z, rhw;
    float tex[4][2];
};

void PassQuad(const Pass &pass, PassVertex out[4]) {
    const float corners[4][2] = {{0, 0}, {(float)WIDTH, 0}, {0, (float)HEIGHT}, {(float)WIDTH, (float)HEIGHT}};
    for (int v = 0; v < 4; ++v) {
        out[v] = {corners[v][0] - 0.5f, corners[v][1] - 0.5f, 0.5f, 1.0f, {}};
        for (uint32_t t = 0; t < 4; ++t) {
            out[v].tex[t][0] = corners[v][0] / (float)WIDTH + pass.offsets[t] / (float)TEX_SIDE;
            out[v].tex[t][1] = corners[v][1] / (float)HEIGHT;
        }
    }
}

IDirect3DTexture9 *OurTexture(IDirect3DDevice9 *d, const std::vector<uint32_t> &texels) {
    IDirect3DTexture9 *texture = nullptr;
    D3DLOCKED_RECT locked;
    if (d->CreateTexture(TEX_SIDE, TEX_SIDE, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK)
        return nullptr;
    if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
        texture->Release();
        return nullptr;
    }
    for (UINT y = 0; y < TEX_SIDE; ++y)
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, &texels[y * TEX_SIDE], TEX_SIDE * 4);
    texture->UnlockRect(0);
    return texture;
}

void RunOursPass(benchmark::State &state, const Pass &pass) {
    OsmesaMatchThreads();
    OurDevice ours;
    IDirect3DDevice9 *d = ours.Device();
    if (!d) {
        state.SkipWithError("our Direct3D 9 device could not be created");
        return;
    }
    IDirect3DTexture9 *textures[2] = {OurTexture(d, TextureTexels()), OurTexture(d, SecondTexels())};
    IDirect3DPixelShader9 *shader = nullptr;
    const bool ready = textures[0] && textures[1] && d->CreatePixelShader(pass.program.data(), &shader) == D3D_OK;
    if (ready) {
        d->SetPixelShader(shader);
        d->SetPixelShaderConstantF(0, pass.constants[0], 8);
        for (DWORD s = 0; s < 4; ++s) {
            d->SetTexture(s, textures[pass.textures == 2 && s == 1 ? 1 : 0]);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX4);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    PassVertex quad[4];
    PassQuad(pass, quad);
    auto frame = [&] {
        return d->BeginScene() == D3D_OK &&
               d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PassVertex)) == D3D_OK &&
               d->EndScene() == D3D_OK;
    };
    if (!ready || !frame()) {  // the first frame also warms up
        state.SkipWithError("our Direct3D 9 device refused the pass");
    } else {
        const double start = Now();
        for (auto _ : state) {
            if (!frame()) {
                state.SkipWithError("our Direct3D 9 device failed a draw");
                break;
            }
        }
        SetRatio(state, pass.id, Now() - start);
        SetRates(state, 2, (uint64_t)WIDTH * HEIGHT);
    }
    d->SetPixelShader(nullptr);
    for (DWORD s = 0; s < 4; ++s)
        d->SetTexture(s, nullptr);
    if (shader)
        shader->Release();
    for (IDirect3DTexture9 *t : textures)
        if (t)
            t->Release();
}

void RunOsmesaPass(benchmark::State &state, const Pass &pass) {
    OsmesaContext mesa;
    if (mesa.Error()) {
        state.SkipWithError(mesa.Error());
        return;
    }
    state.SetLabel(mesa.Renderer());
    const char *vertexSource = "void main() {\n"
                               "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                               "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                               "  gl_TexCoord[1] = gl_MultiTexCoord1;\n"
                               "  gl_TexCoord[2] = gl_MultiTexCoord2;\n"
                               "  gl_TexCoord[3] = gl_MultiTexCoord3;\n"
                               "}\n";
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vertexSource, nullptr);
    glShaderSource(fs, 1, &pass.glsl, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("OSMesa: the fragment shader did not link");
        return;
    }
    glUseProgram(program);
    GLuint textures[2];
    glGenTextures(2, textures);
    const std::vector<uint32_t> *texels[2] = {&TextureTexels(), &SecondTexels()};
    for (int t = 0; t < 2; ++t) {
        glActiveTexture(GL_TEXTURE0 + t);
        glBindTexture(GL_TEXTURE_2D, textures[t]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TEX_SIDE, TEX_SIDE, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels[t]->data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glUniform1i(glGetUniformLocation(program, "src"), 0);
    glUniform1i(glGetUniformLocation(program, "second"), 1);
    glUniform4fv(glGetUniformLocation(program, "c"), 8, pass.constants[0]);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // The quad with the blur's offsets applied per set, as on our side.
    PassVertex quad[4];
    PassQuad(pass, quad);
    auto draw = [&] {
        glBegin(GL_TRIANGLE_STRIP);
        for (const PassVertex &v : quad) {
            for (uint32_t t = 0; t < 4; ++t)
                glMultiTexCoord2f(GL_TEXTURE0 + t, v.tex[t][0], v.tex[t][1]);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        glFinish();
    };
    draw();  // warms up: llvmpipe compiles its shaders on first use
    const double start = Now();
    for (auto _ : state)
        draw();
    s_osmesaFrameSeconds[pass.id] = (Now() - start) / (double)state.iterations();
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OSMesa: GL refused the pass");
    SetRates(state, 2, (uint64_t)WIDTH * HEIGHT);
    glUseProgram(0);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

void BM_PassBlur_Ours(benchmark::State &state) {
    RunOursPass(state, BlurPass());
}
void BM_PassBlur_Osmesa(benchmark::State &state) {
    RunOsmesaPass(state, BlurPass());
}
void BM_PassTint_Ours(benchmark::State &state) {
    RunOursPass(state, TintPass());
}
void BM_PassTint_Osmesa(benchmark::State &state) {
    RunOsmesaPass(state, TintPass());
}
void BM_PassBlend_Ours(benchmark::State &state) {
    RunOursPass(state, BlendPass());
}
void BM_PassBlend_Osmesa(benchmark::State &state) {
    RunOsmesaPass(state, BlendPass());
}

}  // namespace

#define VX_BENCH_PAIR(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()
// llvmpipe first in each pair, so that ours can report the ratio.
VX_BENCH_PAIR(BM_SmallTexturedTris_Osmesa, "BM_SmallTexturedTris/osmesa");
VX_BENCH_PAIR(BM_SmallTexturedTris_Ours, "BM_SmallTexturedTris/ours");
VX_BENCH_PAIR(BM_LargeBlendedTris_Osmesa, "BM_LargeBlendedTris/osmesa");
VX_BENCH_PAIR(BM_LargeBlendedTris_Ours, "BM_LargeBlendedTris/ours");
VX_BENCH_PAIR(BM_ClearPresent_Osmesa, "BM_ClearPresent/osmesa");
VX_BENCH_PAIR(BM_ClearPresent_Ours, "BM_ClearPresent/ours");
VX_BENCH_PAIR(BM_PassBlur_Osmesa, "BM_PassBlur/osmesa");
VX_BENCH_PAIR(BM_PassBlur_Ours, "BM_PassBlur/ours");
VX_BENCH_PAIR(BM_PassTint_Osmesa, "BM_PassTint/osmesa");
VX_BENCH_PAIR(BM_PassTint_Ours, "BM_PassTint/ours");
VX_BENCH_PAIR(BM_PassBlend_Osmesa, "BM_PassBlend/osmesa");
VX_BENCH_PAIR(BM_PassBlend_Ours, "BM_PassBlend/ours");
