// Frame time of the game view on the demo map at 1024x768: the client logs
// in to the test peer with the demo's own scenario (its world cut before the
// first wait, so nothing moves but the idle animations) and the map the demo
// writes (hills of 8 x 8 chunks, three texture tiles, the lake with its foam,
// trees and grass), enters the game and shows the character from behind,
// the wolf with its name over it, the lever and the HUD: the chat window
// open over a log of 512 lines (the chat log's whole size, which the peer
// sends as players' lines on four channels, a few long enough to wrap),
// the skill bar with its eight skills, one of them recharging (the peer
// sends the recharge with a long time left, so that the sweep stays over
// its icon in every measured frame), the character's health and energy
// bars, and the target frame naming the wolf with its health.
//
// BM_GameViewFrame/ours: a frame is one pass of the client's event loop with
// the program clock stepped by 16 ms: the interface, the map's and the
// agents' rendering, the renderer, the Direct3D 9 back end and the software
// device, presented. It reports the device's share of the frame (its draw
// calls, clears and presents, from the device's work statistic) and the
// rest, the client's own work.
//
// BM_GameViewFrame/osmesa: the same frame's draw list on llvmpipe. A
// recorder between the back end and the device (`RecordingDevice`, made
// through the stand-in module's Direct3DCreate9) captures one frame as the
// device received it: every clear and draw with the vertices and indices it
// read, its vertex program and constants, its pixel program and constants,
// the render, stage and sampler states, and the textures as the device
// samples them (decoded to ARGB 8888, every level). The replay runs each
// vertex program as the same instructions in OpenGL's vertex program form,
// each pixel program as the same instructions in its fragment program form
// (with the source and result modifiers and the ps_1_x range kept after
// every write), and the fixed texture stages through the texture combiner;
// the same blending, alpha test, depth test, culling and fog; each position
// moved by the half pixel between Direct3D's pixel centres and OpenGL's
// (one instruction more a vertex for llvmpipe). `same_pixels` is the share
// of pixels within 8 of the device's in every channel, to show both draw
// the same picture
// (VX_BENCH_GAMEVIEW_PPM=<file> writes both frames, the device's on top).
// This side has no client around the draws, as the scene viewer's has none.
//
// Both sides use LP_NUM_THREADS threads when it is set (llvmpipe reads it
// once per process: run the benchmark once per thread count).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Two benchmarks share one scene here. `GameView` brings the client into the game against the peer
// and then runs it a frame at a time; the first benchmark times those frames as they are. For the
// second, `RecordingModule` swaps the exports of `g_d3d9Module`, so that the device made for the
// client is a `RecordingDevice`, which fills a `CapturedFrame` until the next `Present`. `GlFrame`
// turns that capture into OpenGL programs and textures and draws it repeatedly. The module must be
// swapped before `GameView` creates its device, and a `GlFrame` needs a current context throughout
// its life.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include "base/rtl/file.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/control/window_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_pipeline.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource.h"
#include "platform/d3d9/d3d9_resource_internal.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/clock_ticker.h"
#include "tests/support/demo_road.h"
#include "tests/support/mission_state.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/chat/chatlog.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/download/dlalert.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"
#include "vx/main/client.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/ui.h"
#include "vx/ui/uigame.h"

#include "bench/osmesa_probe.h"

extern PlatformModule g_d3d9Module;

namespace {

// The size is used for the client's screen and window as well as for OSMesa's buffer. The replay
// refuses a capture of another size, because the two pictures are compared pixel by pixel.
constexpr u32 WIDTH = 1024, HEIGHT = 768;
constexpr u32 FRAME_MS = 16;
// Real time the client may take to reach the game view.
constexpr auto WAIT = std::chrono::minutes(5);

// --- The recorder ------------------------------------------------------------

// A texture as the device samples it: each level's texels decoded to ARGB
// 8888, rows top-down.
struct CapturedTexture {
    // Size of level 0. Level n is taken as max(1, width >> n) by max(1, height >> n) when it is
    // uploaded, so the levels must be stored from the largest down without gaps.
    u32 width = 0, height = 0;
    std::vector<std::vector<u32>> levels;
};

// Limits of what a capture holds. Streams from 4 on are not copied, and a vertex element that
// reads one is replaced by a constant in the replay. CONSTANTS is also the size of the parameter
// array in the generated vertex programs, so the capture, the program text and the upload have to
// agree on it.
constexpr u32 STAGES = 8, STREAMS = 4, CONSTANTS = 256;

// One draw with everything the device read for it: the vertices it reads
// (each stream's bytes from the first vertex read) and their elements, its
// indices counted from that vertex, its vertex program (none: the fixed
// vertex stage) and constants, its pixel program (none: the texture stages)
// and constants, the render, texture stage and sampler states, the bound
// textures, the viewport and the scissor rectangle.
struct CapturedDraw {
    // The defaults make an empty draw harmless to hold: no primitives, no programs and no
    // textures. `CaptureDraw` then overwrites what the device has set.
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    u32 primitives = 0;
    // Number of vertices copied from each bound stream, not the number drawn. An indexed draw can
    // use a vertex many times, so 2 triangles over 4 vertices have 6 indices but `vertices` is 4.
    u32 vertices = 0;
    std::vector<u32> indices; // empty: the vertices in order
    std::vector<D3DVERTEXELEMENT9> elements;
    // Copies, not references: the client may refill its dynamic buffers later in the same frame,
    // while the replay needs the bytes as they stood at this draw. A stream stays empty, with
    // stride 0, when nothing is bound to it or its range could not be read.
    std::vector<u8> streams[STREAMS];
    u32 strides[STREAMS] = {};
    i32 program = -1; // index in CapturedFrame::programs
    i32 pixelProgram = -1; // index in CapturedFrame::pixelPrograms
    float pixelConstants[8 * 4] = {};
    DWORD fvf = 0;
    // 256 registers of 4 floats, 1024 values in all, in the layout that one upload call takes. The
    // whole file is stored for each draw, since a program may reach any register through a0.x.
    std::vector<float> constants; // CONSTANTS registers of 4
    // Indexed directly by the D3DRS_ value, so the replay reads `renderStates[D3DRS_ZENABLE]`
    // without a lookup.
    DWORD renderStates[256] = {};
    // The state kinds count from 1: texture stage states run to 32 and sampler states to 13. The
    // arrays are one longer so that the Direct3D value is the index, and element 0 stays unused.
    DWORD stageStates[STAGES][33] = {};
    DWORD samplerStates[STAGES][14] = {};
    i32 textures[STAGES] = {-1, -1, -1, -1, -1, -1, -1, -1}; // index in CapturedFrame::textures
    D3DVIEWPORT9 viewport = {};
    RECT scissor = {};
    bool otherTarget = false; // drawn into another surface than the back buffer
};

// A clear without rectangles fills the current viewport, not the whole surface, which is why the
// viewport is stored with it.
struct CapturedClear {
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 1;
    DWORD stencil = 0;
    D3DVIEWPORT9 viewport = {};
};

// One frame's calls in order: clears and draws.
struct CapturedFrame {
    // Clears and draws live in separate lists; the steps hold their common order. Replaying the
    // lists one after the other would, for example, wipe away draws made before a later depth
    // clear.
    struct Step {
        bool clear;
        u32 index; // in clears or draws
    };
    std::vector<Step> steps;
    std::vector<CapturedClear> clears;
    std::vector<CapturedDraw> draws;
    std::vector<std::vector<DWORD>> programs, pixelPrograms;
    std::vector<CapturedTexture> textures;
    // Addresses of the device's objects, compared for identity and not followed. Each list runs
    // parallel to its list of contents: entry i of `textureKeys` belongs to `textures[i]`, so the
    // two must grow together.
    std::vector<const void *> programKeys, pixelProgramKeys, textureKeys;
    u64 triangles = 0;
    bool clearRects = false; // a clear of rectangles, which the replay does not make
    // Both stay 0 until the back buffer has been copied. The replay's size check therefore also
    // catches a frame whose pixels could not be read.
    u32 width = 0, height = 0;
    std::vector<u32> pixels; // the presented frame, ARGB rows top-down
};

// Vertices a draw of `count` primitives of `type` reads.
u32 VertexCount(D3DPRIMITIVETYPE type, u32 count) {
    // Lists use new vertices for each primitive, while strips and fans share them. Four triangles
    // read 12 vertices as a list but 6 as a strip or fan, and four lines read 8 as a list but 5 as
    // a strip.
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return 2 * count;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    }
    // A value outside the six primitive types reads nothing.
    return 0;
}

// The device the back end is given: every call goes on to the software
// device; while a capture is asked for, the clears and draws up to the next
// present are also written into it, with what the device holds for them.
// Only the bench makes it, through its own Direct3DCreate9 in the stand-in
// module's table.
class RecordingDevice final : public IDirect3DDevice9 {
public:
    // Takes over the reference that `CreateDevice` returned: the device is not given another one
    // here, and the last `Release` of this wrapper gives that one back.
    explicit RecordingDevice(IDirect3DDevice9 *device) : m_device(device) {}

    // Captures the calls until the next present into `frame` (null: stop).
    void Capture(CapturedFrame *frame) { m_capture = frame; }

    HRESULT QueryInterface(REFIID riid, void **object) override { return m_device->QueryInterface(riid, object); }
    // The wrapper counts its own references and passes none on. The inner device sees a single
    // owner, this object.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        // At zero the inner device is released first, as `m_device` cannot be read after `delete
        // this`.
        const ULONG left = --m_refs;
        if (!left) {
            m_device->Release();
            delete this;
        }
        return left;
    }
    HRESULT TestCooperativeLevel() override { return m_device->TestCooperativeLevel(); }
    UINT GetAvailableTextureMem() override { return m_device->GetAvailableTextureMem(); }
    HRESULT EvictManagedResources() override { return m_device->EvictManagedResources(); }
    HRESULT GetDirect3D(IDirect3D9 **d3d9) override { return m_device->GetDirect3D(d3d9); }
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override { return m_device->GetDeviceCaps(caps); }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode) override {
        return m_device->GetDisplayMode(swapChain, mode);
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *parameters) override {
        return m_device->GetCreationParameters(parameters);
    }
    HRESULT SetCursorProperties(UINT x, UINT y, IDirect3DSurface9 *bitmap) override {
        return m_device->SetCursorProperties(x, y, bitmap);
    }
    void SetCursorPosition(int x, int y, DWORD flags) override { m_device->SetCursorPosition(x, y, flags); }
    BOOL ShowCursor(BOOL show) override { return m_device->ShowCursor(show); }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *parameters, IDirect3DSwapChain9 **chain) override {
        return m_device->CreateAdditionalSwapChain(parameters, chain);
    }
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9 **chain) override {
        return m_device->GetSwapChain(index, chain);
    }
    UINT GetNumberOfSwapChains() override { return m_device->GetNumberOfSwapChains(); }
    HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) override { return m_device->Reset(parameters); }
    HRESULT Present(const RECT *source, const RECT *dest, HWND window, const RGNDATA *dirty) override {
        // The pixels are read before the call goes on, since the contents of the back buffer are
        // not assured after a present. The target is then cleared whether or not it was set, so a
        // capture ends with the first present after it began and the next frame is not appended to
        // it.
        if (m_capture)
            CapturePixels();
        m_capture = nullptr;
        return m_device->Present(source, dest, window, dirty);
    }
    HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) override {
        return m_device->GetBackBuffer(chain, index, type, surface);
    }
    HRESULT GetRasterStatus(UINT chain, D3DRASTER_STATUS *status) override {
        return m_device->GetRasterStatus(chain, status);
    }
    HRESULT SetDialogBoxMode(BOOL enable) override { return m_device->SetDialogBoxMode(enable); }
    void SetGammaRamp(UINT chain, DWORD flags, const D3DGAMMARAMP *ramp) override {
        m_device->SetGammaRamp(chain, flags, ramp);
    }
    void GetGammaRamp(UINT chain, D3DGAMMARAMP *ramp) override { m_device->GetGammaRamp(chain, ramp); }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **texture, HANDLE *shared) override {
        return m_device->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9 **texture, HANDLE *shared) override {
        return m_device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **texture, HANDLE *shared) override {
        return m_device->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                               HANDLE *shared) override {
        return m_device->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **buffer, HANDLE *shared) override {
        return m_device->CreateIndexBuffer(length, usage, format, pool, buffer, shared);
    }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                               DWORD quality, BOOL lockable, IDirect3DSurface9 **surface, HANDLE *shared) override {
        return m_device->CreateRenderTarget(width, height, format, samples, quality, lockable, surface, shared);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL discard, IDirect3DSurface9 **surface,
                                      HANDLE *shared) override {
        return m_device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, surface, shared);
    }
    HRESULT UpdateSurface(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                          const POINT *destPoint) override {
        return m_device->UpdateSurface(source, sourceRect, dest, destPoint);
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest) override {
        return m_device->UpdateTexture(source, dest);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest) override {
        return m_device->GetRenderTargetData(target, dest);
    }
    HRESULT GetFrontBufferData(UINT chain, IDirect3DSurface9 *dest) override {
        return m_device->GetFrontBufferData(chain, dest);
    }
    HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter) override {
        return m_device->StretchRect(source, sourceRect, dest, destRect, filter);
    }
    HRESULT ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override {
        return m_device->ColorFill(surface, rect, color);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **surface, HANDLE *shared) override {
        return m_device->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *target) override {
        return m_device->SetRenderTarget(index, target);
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **target) override {
        return m_device->GetRenderTarget(index, target);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override {
        return m_device->SetDepthStencilSurface(surface);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) override {
        return m_device->GetDepthStencilSurface(surface);
    }
    HRESULT BeginScene() override { return m_device->BeginScene(); }
    HRESULT EndScene() override { return m_device->EndScene(); }
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        // Recorded before the call is forwarded, with the viewport asked from the device, so that
        // the entry describes the state in which this clear runs.
        if (m_capture) {
            CapturedClear clear;
            clear.flags = flags;
            clear.color = color;
            clear.z = z;
            clear.stencil = stencil;
            m_device->GetViewport(&clear.viewport);
            // Rectangles are not stored, just the fact that there were some. `GlFrame` turns that
            // flag into an error, because replaying such a clear over the whole viewport would
            // give another picture.
            if (count)
                m_capture->clearRects = true;
            // The step takes the list's size before the push, which is the index the new clear is
            // about to get. The two lines must keep this order.
            m_capture->steps.push_back({true, (u32)m_capture->clears.size()});
            m_capture->clears.push_back(clear);
        }
        return m_device->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override {
        return m_device->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override {
        return m_device->GetTransform(state, matrix);
    }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override {
        return m_device->MultiplyTransform(state, matrix);
    }
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override { return m_device->SetViewport(viewport); }
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override { return m_device->GetViewport(viewport); }
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override { return m_device->SetMaterial(material); }
    HRESULT GetMaterial(D3DMATERIAL9 *material) override { return m_device->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) override { return m_device->SetLight(index, light); }
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light) override { return m_device->GetLight(index, light); }
    HRESULT LightEnable(DWORD index, BOOL enable) override { return m_device->LightEnable(index, enable); }
    HRESULT GetLightEnable(DWORD index, BOOL *enable) override { return m_device->GetLightEnable(index, enable); }
    HRESULT SetClipPlane(DWORD index, const float *plane) override { return m_device->SetClipPlane(index, plane); }
    HRESULT GetClipPlane(DWORD index, float *plane) override { return m_device->GetClipPlane(index, plane); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        return m_device->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override {
        return m_device->GetRenderState(state, value);
    }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9 **block) override {
        return m_device->CreateStateBlock(type, block);
    }
    HRESULT BeginStateBlock() override { return m_device->BeginStateBlock(); }
    HRESULT EndStateBlock(IDirect3DStateBlock9 **block) override { return m_device->EndStateBlock(block); }
    HRESULT SetClipStatus(const D3DCLIPSTATUS9 *status) override { return m_device->SetClipStatus(status); }
    HRESULT GetClipStatus(D3DCLIPSTATUS9 *status) override { return m_device->GetClipStatus(status); }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) override {
        return m_device->GetTexture(stage, texture);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override {
        return m_device->SetTexture(stage, texture);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override {
        return m_device->GetTextureStageState(stage, type, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        return m_device->SetTextureStageState(stage, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override {
        return m_device->GetSamplerState(sampler, type, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        return m_device->SetSamplerState(sampler, type, value);
    }
    HRESULT ValidateDevice(DWORD *passes) override { return m_device->ValidateDevice(passes); }
    HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY *entries) override {
        return m_device->SetPaletteEntries(palette, entries);
    }
    HRESULT GetPaletteEntries(UINT palette, PALETTEENTRY *entries) override {
        return m_device->GetPaletteEntries(palette, entries);
    }
    HRESULT SetCurrentTexturePalette(UINT palette) override { return m_device->SetCurrentTexturePalette(palette); }
    HRESULT GetCurrentTexturePalette(UINT *palette) override { return m_device->GetCurrentTexturePalette(palette); }
    HRESULT SetScissorRect(const RECT *rect) override { return m_device->SetScissorRect(rect); }
    HRESULT GetScissorRect(RECT *rect) override { return m_device->GetScissorRect(rect); }
    HRESULT SetSoftwareVertexProcessing(BOOL software) override {
        return m_device->SetSoftwareVertexProcessing(software);
    }
    BOOL GetSoftwareVertexProcessing() override { return m_device->GetSoftwareVertexProcessing(); }
    HRESULT SetNPatchMode(float segments) override { return m_device->SetNPatchMode(segments); }
    float GetNPatchMode() override { return m_device->GetNPatchMode(); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        // Without indices the vertices run on from `start`, and the number read follows from the
        // primitive type. The copy begins at `start`, so the replay draws it from vertex 0.
        if (m_capture)
            CaptureDraw(type, count, (INT)start, VertexCount(type, count), false, nullptr, 0, 0, nullptr, 0);
        return m_device->DrawPrimitive(type, start, count);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices, UINT start,
                                 UINT count) override {
        // The first vertex is `base + minIndex`, and `minIndex` is taken off each index later.
        // With base 100, minIndex 4 and indices 4, 5, 6 the copy starts at vertex 104 and the
        // stored indices are 0, 1, 2. The base is then used up and the replay needs none.
        if (m_capture)
            CaptureDraw(type, count, base + (INT)minIndex, vertices, true, nullptr, start, minIndex, nullptr, 0);
        return m_device->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) override {
        // The vertices come from the caller's memory, which need not stay valid after the call
        // returns. They are therefore copied now, with the stride given here and not that of a
        // bound stream.
        if (m_capture)
            CaptureDraw(type, count, 0, VertexCount(type, count), false, nullptr, 0, 0, data, stride);
        return m_device->DrawPrimitiveUP(type, count, data, stride);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                   const void *indices, D3DFORMAT format, const void *data, UINT stride) override {
        if (m_capture) {
            // Describes the caller's index array for the length of the call; `CaptureDraw` copies
            // the values out and does not keep the pointer. Here `minIndex` serves as the first
            // vertex as well, for user memory has no base vertex.
            IndexSource source = {indices, format == D3DFMT_INDEX32};
            CaptureDraw(type, count, (INT)minIndex, vertices, true, &source, 0, minIndex, data, stride);
        }
        return m_device->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, format, data, stride);
    }
    HRESULT ProcessVertices(UINT source, UINT dest, UINT count, IDirect3DVertexBuffer9 *buffer,
                            IDirect3DVertexDeclaration9 *declaration, DWORD flags) override {
        return m_device->ProcessVertices(source, dest, count, buffer, declaration, flags);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                    IDirect3DVertexDeclaration9 **declaration) override {
        return m_device->CreateVertexDeclaration(elements, declaration);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) override {
        return m_device->SetVertexDeclaration(declaration);
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **declaration) override {
        return m_device->GetVertexDeclaration(declaration);
    }
    HRESULT SetFVF(DWORD fvf) override {
        return m_device->SetFVF(fvf);
    }
    HRESULT GetFVF(DWORD *fvf) override { return m_device->GetFVF(fvf); }
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) override {
        return m_device->CreateVertexShader(function, shader);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override {
        return m_device->SetVertexShader(shader);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9 **shader) override { return m_device->GetVertexShader(shader); }
    HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count) override {
        return m_device->SetVertexShaderConstantF(start, data, count);
    }
    HRESULT GetVertexShaderConstantF(UINT start, float *data, UINT count) override {
        return m_device->GetVertexShaderConstantF(start, data, count);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int *data, UINT count) override {
        return m_device->SetVertexShaderConstantI(start, data, count);
    }
    HRESULT GetVertexShaderConstantI(UINT start, int *data, UINT count) override {
        return m_device->GetVertexShaderConstantI(start, data, count);
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL *data, UINT count) override {
        return m_device->SetVertexShaderConstantB(start, data, count);
    }
    HRESULT GetVertexShaderConstantB(UINT start, BOOL *data, UINT count) override {
        return m_device->GetVertexShaderConstantB(start, data, count);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override {
        return m_device->SetStreamSource(stream, buffer, offset, stride);
    }
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset, UINT *stride) override {
        return m_device->GetStreamSource(stream, buffer, offset, stride);
    }
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override {
        return m_device->SetStreamSourceFreq(stream, setting);
    }
    HRESULT GetStreamSourceFreq(UINT stream, UINT *setting) override {
        return m_device->GetStreamSourceFreq(stream, setting);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9 *indices) override { return m_device->SetIndices(indices); }
    HRESULT GetIndices(IDirect3DIndexBuffer9 **indices) override { return m_device->GetIndices(indices); }
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) override {
        return m_device->CreatePixelShader(function, shader);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override { return m_device->SetPixelShader(shader); }
    HRESULT GetPixelShader(IDirect3DPixelShader9 **shader) override { return m_device->GetPixelShader(shader); }
    HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count) override {
        return m_device->SetPixelShaderConstantF(start, data, count);
    }
    HRESULT GetPixelShaderConstantF(UINT start, float *data, UINT count) override {
        return m_device->GetPixelShaderConstantF(start, data, count);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int *data, UINT count) override {
        return m_device->SetPixelShaderConstantI(start, data, count);
    }
    HRESULT GetPixelShaderConstantI(UINT start, int *data, UINT count) override {
        return m_device->GetPixelShaderConstantI(start, data, count);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL *data, UINT count) override {
        return m_device->SetPixelShaderConstantB(start, data, count);
    }
    HRESULT GetPixelShaderConstantB(UINT start, BOOL *data, UINT count) override {
        return m_device->GetPixelShaderConstantB(start, data, count);
    }
    HRESULT DrawRectPatch(UINT handle, const float *segments, const D3DRECTPATCH_INFO *info) override {
        return m_device->DrawRectPatch(handle, segments, info);
    }
    HRESULT DrawTriPatch(UINT handle, const float *segments, const D3DTRIPATCH_INFO *info) override {
        return m_device->DrawTriPatch(handle, segments, info);
    }
    HRESULT DeletePatch(UINT handle) override { return m_device->DeletePatch(handle); }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9 **query) override {
        return m_device->CreateQuery(type, query);
    }

private:
    // Indices in the caller's memory: 32 bits each when `wide`, else 16. A null pointer to this
    // struct tells `CaptureDraw` to use the bound index buffer, if the draw is indexed at all.
    struct IndexSource {
        const void *data;
        bool wide;
    };

    // The back buffer's pixels as they are presented.
    void CapturePixels() {
        // Both pointers start null because the `&&` chain below can stop at any step, and the
        // clean-up releases `copy` just when it was made.
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        D3DSURFACE_DESC desc = {};
        if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return;
        back->GetDesc(&desc);
        D3DLOCKED_RECT locked = {};
        // `GetRenderTargetData` copies a render target into a plain surface in system memory of
        // the same size and format, so `copy` is made from the back buffer's own description. Each
        // step runs only if the one before it succeeded.
        if (SUCCEEDED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            &copy, nullptr)) &&
            SUCCEEDED(m_device->GetRenderTargetData(back, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            m_capture->width = desc.Width;
            m_capture->height = desc.Height;
            // Rows are found through the pitch, which may be larger than the 4 bytes times width
            // of the picture. The rows are packed without that padding, so pixel (x, y) ends up at
            // y * width + x, the layout OSMesa's buffer has.
            for (u32 y = 0; y < desc.Height; ++y) {
                const u32 *row = reinterpret_cast<const u32 *>(static_cast<const u8 *>(locked.pBits) +
                                                               (size_t)y * (u32)locked.Pitch);
                m_capture->pixels.insert(m_capture->pixels.end(), row, row + desc.Width);
            }
            copy->UnlockRect();
        }
        if (copy)
            copy->Release();
        back->Release();
    }

    // Index of the texture's decoded copy in the capture, made at its first use.
    i32 CaptureTexture(IDirect3DBaseTexture9 *texture) {
        // The first use decides: a texture already listed returns its index, and its texels are
        // not read again. A frame binds few enough textures for a linear search to do.
        CapturedFrame &frame = *m_capture;
        for (size_t i = 0; i < frame.textureKeys.size(); ++i)
            if (frame.textureKeys[i] == texture)
                return (i32)i;
        // A texture with more than one face, such as a cube, has no place in the replay's 2D
        // textures and gives -1. The replay treats -1 like a stage with nothing bound.
        D3d9TextureBody *body = D3d9TextureGetBody(texture);
        if (!body || body->faces != 1)
            return -1;
        CapturedTexture captured;
        captured.width = body->width;
        captured.height = body->height;
        // All levels must decode. One that does not makes the whole texture -1 before anything has
        // been added to the frame, so a half-filled entry is never listed.
        for (u32 level = 0; level < body->levels; ++level) {
            D3d9SurfaceStore *store = body->Store(0, level);
            const u32 *texels = D3d9SurfaceStoreArgb(store);
            if (!texels)
                return -1;
            captured.levels.emplace_back(texels, texels + (size_t)store->width * store->height);
        }
        // Key and contents are added together, and only on success. A texture that could not be
        // captured is thus not remembered, and its next use goes through the same attempt again.
        frame.textureKeys.push_back(texture);
        frame.textures.push_back(std::move(captured));
        return (i32)frame.textures.size() - 1;
    }

    // Index of the program's tokens in `programs`, kept at its first use.
    template <class Shader>
    static i32 CaptureProgram(Shader *shader, std::vector<const void *> *keys,
                              std::vector<std::vector<DWORD>> *programs) {
        // Programs are recognised by the shader object's address. Two objects with equal tokens
        // count as two programs, which costs a second OpenGL program but does not change the
        // picture.
        for (size_t i = 0; i < keys->size(); ++i)
            if ((*keys)[i] == shader)
                return (i32)i;
        // The first call, without a buffer, asks for the size in bytes, and the second fills the
        // buffer. The size is divided by 4 because the program is a row of 32-bit tokens.
        UINT bytes = 0;
        if (FAILED(shader->GetFunction(nullptr, &bytes)) || !bytes)
            return -1;
        std::vector<DWORD> tokens(bytes / 4);
        if (FAILED(shader->GetFunction(tokens.data(), &bytes)))
            return -1;
        keys->push_back(shader);
        programs->push_back(std::move(tokens));
        return (i32)programs->size() - 1;
    }

    // A draw of `primitives` of `type` reading `vertices` vertices from
    // `first` on (of user memory `data` when given, else of the streams);
    // when `indexed`, through the indices of `userIndices` or of the index
    // buffer from `startIndex` on, less `minIndex`.
    void CaptureDraw(D3DPRIMITIVETYPE type, u32 primitives, INT first, u32 vertices, bool indexed,
                     const IndexSource *userIndices, u32 startIndex, u32 minIndex, const void *data, u32 stride) {
        // Everything is read back from the device and not followed through the setters. That also
        // catches states set by state blocks or before the capture began, and it leaves the
        // setters as plain forwards.
        CapturedFrame &frame = *m_capture;
        CapturedDraw draw;
        draw.type = type;
        draw.primitives = primitives;
        draw.vertices = vertices;
        // Point and line types have the values 1 to 3 and the three triangle types 4 to 6, so this
        // comparison counts triangles only.
        if (type >= D3DPT_TRIANGLELIST)
            frame.triangles += primitives;
        // Getters of this interface that hand out an object add a reference to it. Each one is
        // therefore released once its contents are copied; a missed release would keep the object,
        // and through it possibly the device, alive.
        IDirect3DVertexShader9 *shader = nullptr;
        m_device->GetVertexShader(&shader);
        if (shader) {
            draw.program = CaptureProgram(shader, &frame.programKeys, &frame.programs);
            shader->Release();
        }
        IDirect3DPixelShader9 *pixel = nullptr;
        m_device->GetPixelShader(&pixel);
        if (pixel) {
            // The eight constant registers are the whole constant file of ps_1_1. They are stored
            // as set here; the clamp to [-1, 1] is made at replay.
            draw.pixelProgram = CaptureProgram(pixel, &frame.pixelProgramKeys, &frame.pixelPrograms);
            m_device->GetPixelShaderConstantF(0, draw.pixelConstants, 8);
            pixel->Release();
        }
        IDirect3DVertexDeclaration9 *declaration = nullptr;
        m_device->GetVertexDeclaration(&declaration);
        if (declaration) {
            // Asked twice, first for the number of elements and then for the elements. The count
            // includes the closing element, whose stream is 0xFF, and the replay skips it when it
            // looks for a match.
            UINT count = 0;
            declaration->GetDeclaration(nullptr, &count);
            draw.elements.resize(count);
            declaration->GetDeclaration(draw.elements.data(), &count);
            declaration->Release();
        }
        m_device->GetFVF(&draw.fvf);
        // A program fed from a flexible vertex format reads the declaration
        // the device derives from it.
        if (draw.elements.empty() && draw.fvf)
            D3d9DeclarationFromFvf(draw.fvf, &draw.elements);
        // The vector must have its full size before the call, because the device writes 256 * 4
        // floats straight into it.
        draw.constants.resize(CONSTANTS * 4);
        m_device->GetVertexShaderConstantF(0, draw.constants.data(), CONSTANTS);
        // Walks all values that fit the array, used or not, so the list need not be kept in step
        // with the states the replay reads. A value the device does not know leaves at worst an
        // entry nobody looks at.
        for (u32 state = 0; state < 256; ++state)
            m_device->GetRenderState((D3DRENDERSTATETYPE)state, &draw.renderStates[state]);
        // Stage and sampler N are read together with the texture bound at N. That matches the
        // replay, where stage N samples texture N with sampler N.
        for (u32 stage = 0; stage < STAGES; ++stage) {
            for (u32 kind = 1; kind < 33; ++kind)
                m_device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)kind, &draw.stageStates[stage][kind]);
            for (u32 kind = 1; kind < 14; ++kind)
                m_device->GetSamplerState(stage, (D3DSAMPLERSTATETYPE)kind, &draw.samplerStates[stage][kind]);
            IDirect3DBaseTexture9 *texture = nullptr;
            m_device->GetTexture(stage, &texture);
            if (texture) {
                draw.textures[stage] = CaptureTexture(texture);
                texture->Release();
            }
        }
        m_device->GetViewport(&draw.viewport);
        m_device->GetScissorRect(&draw.scissor);
        IDirect3DSurface9 *target = nullptr, *back = nullptr;
        m_device->GetRenderTarget(0, &target);
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // Just the two addresses are compared, while both references are still held. A draw into
        // another surface is marked and not dropped, so that `GlFrame` can refuse the frame.
        draw.otherTarget = target != back;
        if (target)
            target->Release();
        if (back)
            back->Release();
        // The vertices.
        if (data) {
            // User memory always feeds stream 0. The copy begins at `first`, which is `minIndex`
            // for indexed draws and 0 otherwise.
            draw.strides[0] = stride;
            const u8 *bytes = static_cast<const u8 *>(data) + (size_t)first * stride;
            draw.streams[0].assign(bytes, bytes + (size_t)vertices * stride);
        } else {
            for (u32 stream = 0; stream < STREAMS; ++stream) {
                IDirect3DVertexBuffer9 *buffer = nullptr;
                UINT offset = 0, streamStride = 0;
                m_device->GetStreamSource(stream, &buffer, &offset, &streamStride);
                // An unbound stream keeps its empty vector and stride 0, which is how the replay
                // knows there is nothing to read.
                if (!buffer)
                    continue;
                void *bits = nullptr;
                D3DVERTEXBUFFER_DESC desc = {};
                buffer->GetDesc(&desc);
                // The byte range of the vertices: with offset 64, first vertex 10, stride 32 and 4
                // vertices it runs from 64 + 320 = 384 over 128 bytes. It is checked against the
                // buffer's size before anything is read, and a range that ends past it is left
                // out.
                const size_t from = offset + (size_t)first * streamStride, bytes = (size_t)vertices * streamStride;
                if (from + bytes <= desc.Size && SUCCEEDED(buffer->Lock(0, 0, &bits, D3DLOCK_READONLY))) {
                    const u8 *at = static_cast<const u8 *>(bits) + from;
                    draw.streams[stream].assign(at, at + bytes);
                    draw.strides[stream] = streamStride;
                    buffer->Unlock();
                }
                buffer->Release();
            }
        }
        // The indices.
        const u32 count = VertexCount(type, primitives);
        // The number of indices follows from the primitive type, not from the number of vertices.
        // Both widths are stored as 32 bits, so the replay has a single index type, and both have
        // `minIndex` taken off because the copied streams begin at that vertex.
        if (userIndices) {
            for (u32 i = 0; i < count; ++i)
                draw.indices.push_back(
                    (userIndices->wide ? static_cast<const u32 *>(userIndices->data)[i]
                                       : static_cast<const u16 *>(userIndices->data)[i]) - minIndex);
        } else if (indexed) {
            IDirect3DIndexBuffer9 *buffer = nullptr;
            m_device->GetIndices(&buffer);
            void *bits = nullptr;
            if (buffer && SUCCEEDED(buffer->Lock(0, 0, &bits, D3DLOCK_READONLY))) {
                // The format is asked from the buffer, as the draw call itself does not tell
                // whether its indices have 16 or 32 bits. `startIndex` counts indices, not bytes,
                // so it is added after the cast to the right width.
                D3DINDEXBUFFER_DESC desc = {};
                buffer->GetDesc(&desc);
                const bool wide = desc.Format == D3DFMT_INDEX32;
                for (u32 i = 0; i < count; ++i)
                    draw.indices.push_back((wide ? static_cast<const u32 *>(bits)[startIndex + i]
                                                 : static_cast<const u16 *>(bits)[startIndex + i]) - minIndex);
                buffer->Unlock();
            }
            if (buffer)
                buffer->Release();
        }
        // The step is added before the draw, while `draws.size()` is still the index the draw will
        // get. `draw` is moved and must not be used after these two lines.
        frame.steps.push_back({false, (u32)frame.draws.size()});
        frame.draws.push_back(std::move(draw));
    }

    // Owned through the one reference taken over in the constructor.
    IDirect3DDevice9 *m_device;
    ULONG m_refs = 1;
    // Not owned. It points at the frame given to `Capture`, which must live until the next present
    // or until `Capture(nullptr)`.
    CapturedFrame *m_capture = nullptr;
};

// The recording device the back end was given last; null before.
RecordingDevice *g_recorder = nullptr;

// The Direct3D object the back end is given: the software device's, whose
// devices come wrapped in a recorder.
class RecordingDirect3D final : public IDirect3D9 {
public:
    // Takes over the caller's reference in the same way as `RecordingDevice` does with its device.
    explicit RecordingDirect3D(IDirect3D9 *d3d9) : m_d3d9(d3d9) {}

    HRESULT QueryInterface(REFIID riid, void **object) override { return m_d3d9->QueryInterface(riid, object); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // As in the device, the count is copied to a local and the inner object let go before this
        // one is deleted.
        const ULONG left = --m_refs;
        if (!left) {
            m_d3d9->Release();
            delete this;
        }
        return left;
    }
    HRESULT RegisterSoftwareDevice(void *initialize) override { return m_d3d9->RegisterSoftwareDevice(initialize); }
    UINT GetAdapterCount() override { return m_d3d9->GetAdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier) override {
        return m_d3d9->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        return m_d3d9->GetAdapterModeCount(adapter, format);
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) override {
        return m_d3d9->EnumAdapterModes(adapter, format, mode, out);
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override {
        return m_d3d9->GetAdapterDisplayMode(adapter, mode);
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                            BOOL windowed) override {
        return m_d3d9->CheckDeviceType(adapter, type, display, back, windowed);
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resource, D3DFORMAT format) override {
        return m_d3d9->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples, DWORD *quality) override {
        return m_d3d9->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, quality);
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        return m_d3d9->CheckDepthStencilMatch(adapter, type, adapterFormat, target, depth);
    }
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                        D3DFORMAT target) override {
        return m_d3d9->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override {
        return m_d3d9->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override { return m_d3d9->GetAdapterMonitor(adapter); }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) override {
        // The inner device is received in a local first, so the caller never sees it unwrapped. A
        // failure is passed on with a null pointer and leaves `g_recorder` as it was.
        IDirect3DDevice9 *real = nullptr;
        const HRESULT hr = m_d3d9->CreateDevice(adapter, type, focus, behavior, parameters, &real);
        if (FAILED(hr)) {
            *device = nullptr;
            return hr;
        }
        // The global is an extra, uncounted pointer; the reference belongs to the caller. Each new
        // device replaces it, so captures go to the one made last.
        g_recorder = new RecordingDevice(real);
        *device = g_recorder;
        return hr;
    }

private:
    IDirect3D9 *m_d3d9;
    ULONG m_refs = 1;
};

IDirect3D9 *RecordingDirect3DCreate9(UINT sdkVersion) {
    // The plain name calls the real entry point directly and not through the module's table, so
    // the recorder does not end up calling itself. A null result is passed on unwrapped.
    IDirect3D9 *d3d9 = Direct3DCreate9(sdkVersion);
    return d3d9 ? new RecordingDirect3D(d3d9) : nullptr;
}

// The stand-in module "d3d9.dll" answers with the recording Direct3D while
// one lives.
class RecordingModule {
public:
    // The members are saved in the initialiser list, before the body overwrites the module's
    // fields. While the object lives the module lists just this one export.
    RecordingModule() : m_saved(g_d3d9Module.exports), m_savedCount(g_d3d9Module.exportCount) {
        g_d3d9Module.exports = m_exports;
        g_d3d9Module.exportCount = 1;
    }
    ~RecordingModule() {
        // Restoring comes with the recorder pointer set to null, because the device it names
        // belongs to the client. The client must therefore be gone before this object is
        // destroyed, which the order of the two locals in `CapturedGameViewFrame` brings about.
        g_d3d9Module.exports = m_saved;
        g_d3d9Module.exportCount = m_savedCount;
        g_recorder = nullptr;
    }
    // Not copyable: the module points at the table inside this very object, and a second
    // destructor would write back the saved values at the wrong time.
    RecordingModule(const RecordingModule &) = delete;
    RecordingModule &operator=(const RecordingModule &) = delete;

private:
    // Part of the object and not a temporary, since the module keeps a pointer to it until the
    // destructor runs.
    const PlatformExport m_exports[1] = {
        {"Direct3DCreate9", 0, PlatformExportAddress(&RecordingDirect3DCreate9)}};
    const PlatformExport *m_saved;
    u32 m_savedCount;
};

// --- The game view -------------------------------------------------------------

// The client in the game view on the demo map, in this process, against the
// test peer; Error() says why not when it could not get there. The
// interface runs on this thread under the manual scheduler, the program
// clock stepped by the frames.
class GameView {
public:
    // Failures are kept in `m_error` and not thrown. The destructor runs for a half-started client
    // too, so its steps have to cope with a start that stopped anywhere along the way.
    GameView() {
        // A writable array, because `mkdtemp` replaces the six X characters in place with the name
        // it made.
        char pattern[] = "/tmp/vxgameviewXXXXXX";
        if (!mkdtemp(pattern)) {
            m_error = "no folder for the archive";
            return;
        }
        m_dir = pattern;
        StartWorld();
        if (m_error)
            return;
        EnterGame();
    }
    ~GameView() {
        // Stopped first. `EnterGame` stops the ticker only when it gets to its end, so after an
        // early return it may still be running here.
        m_ticker.Stop();
        if (m_context) {
            // The client's shutdown calls need its property context, so it is entered first. The
            // interface is shut down only if `UiStartup` succeeded, and before the network client
            // it was started on top of.
            Enter();
            if (m_started)
                UiShutdown();
            NetClientShutdown();
            NetClientSetAuthServer(nullptr);
            CompositeDataClear();
            PropContextSet(nullptr);
            // Set to null before the last passes, since `Pass` would otherwise enter the property
            // context of an event context that is being taken down.
            m_context = nullptr;
            EventSetFrameRateLimit(0);
            // `EventQuitAll` asks the contexts to end, and the passes give them the turns to do
            // so, each with the clock 1 ms further on. Four turns are the limit, so a context that
            // does not end cannot hang the benchmark.
            EventQuitAll();
            for (int i = 0; i < 4 && EventContextGetCount(); ++i)
                Pass(1);
        }
        // The peer goes after the client has closed, so the client's shutdown still has its server
        // at the other end.
        m_peer.reset();
        DownloadSetMode(0);
        FileCliDestroy();
        DownloadArchiveShutdown();
        DownloadEnable(0);
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
        PlatformProgramPathSet(nullptr);
        D3d9ControlReset();
        WindowControlReset();
        // Empties this thread's message queue, so that messages left by this window do not reach
        // the next `GameView` on the same thread.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        PrefTestReset();
        ParamReset();
        PlatformClockLive();
        // The overload with an error code does not throw on a failed removal, which would be fatal
        // inside a destructor. `m_dir` is empty when no folder could be made, and then there is
        // nothing to remove.
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    GameView(const GameView &) = delete;
    GameView &operator=(const GameView &) = delete;

    const char *Error() const { return m_error; }

    // One frame: the clock stepped by FRAME_MS, one pass of the event loop.
    void Frame() { Pass(FRAME_MS); }

private:
    // The interface's world as the client starts it, before the log-in:
    // the archive in a fresh folder holding the asset pack and the demo's
    // map, the preferences at their defaults with a 1024x768 window.
    void StartWorld() {
        // The manual clock and the manual scheduler come first, so that what starts below already
        // runs on the stepped time and on this thread.
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        D3d9ControlReset();
        WindowControlReset();
        WindowControlSetScreenSize(WIDTH, HEIGHT);
        ClientInstallSetup();
        FileCliDestroy();
        // The program path is set to the fresh folder before the archive is opened. The archive
        // and the map stored next thereby go to a place that the destructor removes again.
        PlatformProgramPathSet((m_dir + "/Vx").c_str());
        DownloadEnable(1);
        if (DownloadArchiveOpen(1) != 1 || !assetpack_cache::FillArchive(DownloadArchiveGetInterface())) {
            m_error = "the asset pack could not be stored";
            return;
        }
        if (!DemoStoreMap(m_dir)) {
            m_error = "the demo's map could not be written";
            return;
        }
        FileCliProgress done = {};
        DownloadTestSetProgress(FILECLI_STATE_COMPLETE, &done);
        MissionStateReset();
        MapDestroy();
        IMapResetPrefs();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        AlertTestReset();
        AlertTestSetAnswer(1);
        // `Started` is a plain function without an argument for the object, so it finds it through
        // `s_view`. The pointer must be set before the context is created and run.
        s_view = this;
        EventContextCreate(Started, 0, nullptr, nullptr);
        // One pass with the clock standing still, enough for the new context to run `Started`,
        // which fills `m_context`. A pointer still null afterwards means that the start handler
        // did not run.
        Pass(0);
        if (!m_context) {
            m_error = "the event context did not start";
            return;
        }
        // From here on calls are made straight from the benchmark and not from an event handler,
        // so the client's property context has to be the current one.
        Enter();
        PrefSetFlag(PREF_FLAG_WINDOWED, 1);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, WIDTH);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, HEIGHT);
        // The chat window open with its tabs, filters and the log.
        PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_OPEN);
        CompositeInit();
    }

    // Logs in to the peer with the demo's scenario, cut before its first
    // wait, and runs frames until the game view shows the wolf's name.
    void EnterGame() {
        PeerScenario scenario;
        std::string why;
        if (!DemoBeforeTheFight(&scenario, &why)) {
            m_error = "the demo's scenario could not be read";
            return;
        }
        // The extra lines go into the scenario before the peer is made from it. Added later they
        // would change a scenario the peer has already been given.
        if (!AddHudLines(&scenario.world)) {
            m_error = "the HUD's scenario lines were refused";
            return;
        }
        m_peer = std::make_unique<VxPeer>(scenario);
        // Port 0 is passed and the actual port is read back from the peer afterwards. The address,
        // the command line and `NetClientInit` all use that number, so none of them can be set
        // before this call succeeds.
        if (!m_peer->Start(0)) {
            m_error = "the peer could not listen";
            return;
        }
        m_ticker.Start();
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
        const std::string port = std::to_string(m_peer->Port());
        // The port has digits only, so widening it character by character gives the right UTF-16
        // text.
        const std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        ParamReset();
        ParamParseArguments((u"-prefresetlocal -portal=" + address).c_str());
        Enter();
        if (NetClientInit(m_peer->Port()) != 1) {
            m_error = "the network client did not start";
            return;
        }
        // The structure is zeroed first and the texts are copied without their terminators, so the
        // zeros after them end the strings. Each text must therefore be shorter than its field.
        ClientLoginInfo info = {};
        const std::u16string email = u"player@kestrane.test", password = u"secret", name = u"Brom Kettle";
        std::copy(email.begin(), email.end(), info.m_email);
        std::copy(password.begin(), password.end(), info.m_password);
        std::copy(name.begin(), name.end(), info.m_characterName);
        if (UiStartup(&info) != 1) {
            m_error = "the interface did not start";
            return;
        }
        // Tells the destructor that `UiShutdown` is due. It is set directly after the successful
        // start, so later early returns in this function are cleaned up too.
        m_started = true;
        UiCreateRoot();
        const FrameId root = UiTestGetRoot();
        // No root frame and no game child both end up as 0, and the one check below covers them.
        m_game = root ? FrameGetChild(root, UI_ROOT_CHILD_GAME) : 0;
        if (!m_game) {
            m_error = "no game frame";
            return;
        }
        if (!RunUntil([&] { return UiGetState() == UI_STATE_GAME; })) {
            m_error = "the client did not enter the game";
            return;
        }
        // The wolf (agent 2), the player's target, with its name over it.
        if (!RunUntil([&] { return DemoNameShown(FrameGetChild(m_game, CONTROL_GAME_VIEW), 2); })) {
            m_error = "the game view shows no name over the wolf";
            return;
        }
        // The loading screen leaves once the map is drawn.
        if (!RunUntil([&] {
                // Counts as gone when there is no such child or when it is already being
                // destroyed, for a frame under destruction can still be found for a while.
                const FrameId loading = FrameGetChild(m_game, CONTROL_LOADING);
                return !loading || FrameIsDestroying(loading);
            })) {
            m_error = "the loading screen stays";
            return;
        }
        // The HUD's state in place: the chat log full, the skill recharging,
        // and the textures read (a texture the archive lacks stays pending:
        // after TEXTURE_PASSES the frames are measured as they are, and the
        // benchmark reports the count).
        if (!RunUntil([&] {
                // Both must hold in the same pass. The log is compared with its full size, since
                // each measured frame should show the same number of lines.
                return ChatLogLines() == CHAT_LOG_SIZE && CharCliGetSkillRecharge(CHARACTER, RECHARGING_KEY);
            })) {
            m_error = "the chat lines or the recharge did not arrive";
            return;
        }
        // `quiet` counts passes in a row with nothing pending, and three are needed. Counts of 0,
        // 0, 3, 0, 0, 0 give 1, 2, 0, 1, 2, 3 and end on the sixth, so a short gap before a
        // further request is not taken for the end. The result of `RunUntil` is ignored on purpose
        // of the limit: textures that stay pending are not an error.
        u32 quiet = 0, passes = 0;
        RunUntil([&] {
            quiet = IGrTextureFileGetPendingCount() == 0 ? quiet + 1 : 0;
            return quiet > 2 || ++passes > TEXTURE_PASSES;
        });
        // The measured frames move the clock by themselves, through `Pass`, so the ticker has to
        // be off before the first of them.
        m_ticker.Stop();
    }

    // The demo's character (agent 1), its bar's key whose skill recharges and
    // that skill (the bar holds skills 301 to 308 on keys 0 to 7).
    static constexpr u32 CHARACTER = 1, RECHARGING_KEY = 2, RECHARGING_SKILL = 303;
    static constexpr u32 TEXTURE_PASSES = 200;

    // The peer's lines for the HUD after the demo's world, as the game server
    // would send them: CHAT_LOG_SIZE players' lines and a recharge of 600
    // seconds with 450 left.
    static bool AddHudLines(PeerWorldScenario *world) {
        static const char *const names[] = {"\"Ann Vale\"", "\"Tam Reed\"", "\"Ola Fenn\"", "\"Rook Hale\""};
        static const u32 channels[] = {9, 11, 4, 0};
        static const char *const texts[] = {
            "Meet at the lake.",
            "Anyone selling bones? Paying well for a stack of twenty-five.",
            "The wolf by the road hits hard, bring a shield and keep your health up before you pull it.",
            "ok",
            "Looking for two more for the hills past the old lever, we leave when the party is full.",
        };
        for (u32 i = 0; i < CHAT_LOG_SIZE; ++i) {
            std::istringstream words(std::to_string(channels[i % 4]) + " " + names[i % 4] + " \"" + texts[i % 5] +
                                     " (" + std::to_string(i) + ")\"");
            // The line is passed in the peer's own scenario syntax, with the names and texts in
            // quotes because they contain spaces. A refused line stops the set-up, as a shorter
            // log would change the frame being measured.
            if (PeerWorldSetting("chat", words, world) != 1)
                return false;
        }
        // At 16 ms a frame the 450 seconds left last 28,125 frames, far more than the measured
        // ones.
        std::istringstream recharge("233 " + std::to_string(CHARACTER) + " " + std::to_string(RECHARGING_SKILL) +
                                    " 0 600 450");
        return PeerWorldSetting("game-send", recharge, world) == 1;
    }

    // Lines the chat log holds.
    static u32 ChatLogLines() {
        u32 index = 0, channel = 0, lines = 0;
        u64 time = 0;
        // The loop does not change `index` itself: the call moves it on and returns false after
        // the last entry. Channel and time are received only because the call wants somewhere to
        // put them.
        while (ChatLogGetEntry(&index, &channel, &time))
            ++lines;
        return lines;
    }

    template <class F>
    bool RunUntil(F done) {
        // The limit is in real time, because the program clock moves only as fast as the passes
        // push it and would not notice a server that never answers.
        const auto giveUp = std::chrono::steady_clock::now() + WAIT;
        // The condition is tested before each pass, so one that already holds costs no frame. Each
        // round moves the program clock by 16 ms but sleeps only 1 ms, so waiting goes faster than
        // the program's time while still leaving the network some real time.
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(FRAME_MS);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Pass(u32 ms) {
        // The clock moves before the contexts run, so the pass sees the new time. The property
        // context is entered again afterwards, as running the contexts may leave another one set
        // and the code between passes calls into the client directly.
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
        if (m_context)
            Enter();
    }
    void Enter() { PropContextSet(m_context->m_property); }
    // Runs inside the new event context, the moment at which `EventContextGetActive` returns the
    // one wanted here.
    static void Started(const EventHdr *, const void *) { s_view->m_context = EventContextGetActive(); }

    // The object being started, for `Started` alone. There is one for the class, so two `GameView`
    // objects must not be started at the same time.
    static inline GameView *s_view;
    std::string m_dir;
    // Points at string literals, so it needs no freeing and stays valid after the object is gone.
    // `CapturedGameViewFrame` relies on that when it keeps the text.
    const char *m_error = nullptr;
    EventContext *m_context = nullptr;
    std::unique_ptr<VxPeer> m_peer;
    SteppedClockTicker m_ticker;
    bool m_started = false;
    FrameId m_game = 0;
};

// --- The draw list on llvmpipe ----------------------------------------------

// A vertex program of the back end (vs_1_1 tokens) as the same program in
// OpenGL's assembly form: the same instructions on the same registers, the
// constants the environment parameters. `inputs` gets each input
// register's declared usage (usage | index << 8). Empty with `why` set for
// what has no counterpart.
std::string ArbVertexProgram(const std::vector<DWORD> &tokens, std::vector<std::pair<u32, u32>> *inputs,
                             std::string *why) {
    // The first token holds the kind of program and its version. Other versions encode
    // instructions differently, so they are refused and not read on trust.
    if (tokens.empty() || tokens[0] != 0xFFFE0101) {
        *why = "not a vs_1_1 program";
        return {};
    }
    std::string body, params;
    std::set<u32> aliases;         // constant offsets read relative to a0.x
    std::vector<std::pair<u32, std::array<float, 4>>> defs;
    // A constant set by `def` is written into the program text under its own name and not read
    // from the constant file. The test looks at the definitions met so far, so a `def` must stand
    // before the instructions that use it, as the token format requires.
    auto defined = [&](u32 reg) {
        for (const auto &d : defs)
            if (d.first == reg)
                return true;
        return false;
    };
    // The register type is split in the token: bits 28 to 30 are its low three bits, bits 11 and
    // 12 its high two. Token 0x90E40000 gives 1, an input register.
    auto type = [](DWORD t) { return (t >> 28 & 7) | (t >> 11 & 3) << 3; };
    // `row` is added to the register number, for the matrix instructions that read consecutive
    // registers. A type without counterpart sets `why` and returns a placeholder name, so the text
    // can be finished without a check at each call; the result is thrown away at the end.
    auto reg = [&](DWORD t, u32 row) -> std::string {
        const u32 n = (t & 0x7FF) + row;
        switch (type(t)) {
        case 0:
            return "r" + std::to_string(n);
        case 1:
            return "vertex.attrib[" + std::to_string(n) + "]";
        case 2:
            if (t & 0x2000) {
                // Offsets past 63 read through an array that starts there.
                if (n <= 63)
                    return "c[a0.x + " + std::to_string(n) + "]";
                aliases.insert(n);
                return "k" + std::to_string(n) + "[a0.x]";
            }
            return defined(n) ? "d" + std::to_string(n) : "c[" + std::to_string(n) + "]";
        case 3:
            return "a0";
        case 4:
            // The position goes to the temporary `opos` and not to the result, because the last
            // instruction still has to read it, and ARB program results cannot be read back.
            return n == 0 ? "opos" : n == 1 ? "result.fogcoord" : "result.pointsize";
        case 5:
            return n == 0 ? "result.color.primary" : "result.color.secondary";
        case 6:
            return "result.texcoord[" + std::to_string(n) + "]";
        }
        *why = "a register of type " + std::to_string(type(t));
        return "r0";
    };
    const char xyzw[] = "xyzw";
    // The swizzle holds two bits per component from bit 16 on. Token 0x90E40000 becomes
    // "vertex.attrib[0].xyzw", since 0xE4 selects 0, 1, 2, 3. Modifier 1 is a negation and becomes
    // a leading minus.
    auto src = [&](DWORD t, u32 row = 0) {
        std::string text = ((t >> 24 & 15) == 1 ? "-" : "") + reg(t, row) + ".";
        for (u32 c = 0; c < 4; ++c)
            text += xyzw[t >> (16 + 2 * c) & 3];
        return text;
    };
    auto scalar = [&](DWORD t) { // the w of the swizzle, as the device takes it
        return ((t >> 24 & 15) == 1 ? "-" : "") + reg(t, 0) + "." + xyzw[t >> 22 & 3];
    };
    std::vector<std::pair<std::string, u32>> written; // outputs and the components written
    // Besides naming the register, this notes which components of each output have been written,
    // added up over all instructions. `fill` uses those masks below to set the rest, so each write
    // to an output must pass through here.
    auto dst = [&](DWORD t, u32 mask) {
        std::string text = reg(t, 0);
        if (type(t) >= 4) {
            auto at = std::find_if(written.begin(), written.end(), [&](const auto &w) { return w.first == text; });
            if (at == written.end())
                written.push_back({text, mask});
            else
                at->second |= mask;
        }
        if (type(t) == 4 && (t & 0x7FF) != 0) // the fog and point size outputs are scalars
            return text + ".x";
        if (mask != 15) {
            text += ".";
            for (u32 c = 0; c < 4; ++c)
                if (mask >> c & 1)
                    text += xyzw[c];
        }
        return text;
    };
    // The table gives the number of source operands as well as the name: vs_1_1 instructions do
    // not carry their length, so a wrong count would make the loop read operands as opcodes from
    // there on.
    struct Op {
        u32 code;
        const char *name;
        u32 sources;
    };
    static const Op ops[] = {{1, "MOV", 1},  {2, "ADD", 2},  {4, "MAD", 3},  {5, "MUL", 2},  {6, "RCP", 1},
                             {7, "RSQ", 1},  {8, "DP3", 2},  {9, "DP4", 2},  {10, "MIN", 2}, {11, "MAX", 2},
                             {12, "SLT", 2}, {13, "SGE", 2}, {16, "LIT", 1}, {17, "DST", 2}, {19, "FRC", 1}};
    size_t i = 1;
    // Ends at the end token or, if that is not there, at the end of the vector. The length checks
    // inside do the same for an instruction that is cut short.
    while (i < tokens.size() && tokens[i] != 0x0000FFFF) {
        const DWORD token = tokens[i++];
        const u32 code = token & 0xFFFF;
        // A comment block gives its length in tokens in bits 16 to 30. It has to be skipped as a
        // whole, as its contents could look like instructions.
        if (code == 0xFFFE) {
            i += token >> 16 & 0x7FFF;
            continue;
        }
        if (code == 0)
            continue;
        if (code == 31) { // dcl: the usage, then the input register
            if (i + 1 >= tokens.size())
                break;
            // Usage and usage index are packed into one number: texture coordinate set 1 is 5 | 1
            // << 8 = 0x105. `GlFrame::Draw` packs the vertex elements in the same way and compares
            // the two.
            const DWORD usage = tokens[i], r = tokens[i + 1];
            inputs->push_back({r & 0x7FF, (usage & 31) | (usage >> 16 & 15) << 8});
            i += 2;
            continue;
        }
        if (code == 81) { // def: the register, then four floats
            if (i + 4 >= tokens.size())
                break;
            std::array<float, 4> v;
            // The tokens are the bit patterns of floats, so they are copied and not converted.
            memcpy(v.data(), &tokens[i + 1], sizeof v);
            defs.push_back({tokens[i] & 0x7FF, v});
            i += 5;
            continue;
        }
        if (i >= tokens.size())
            break;
        const DWORD d = tokens[i++];
        // Bits 16 to 19 hold the write mask, x in the lowest bit.
        const u32 mask = d >> 16 & 15;
        if (code >= 20 && code <= 24) { // m4x4, m4x3, m3x4, m3x3, m3x2: a dot product per row
            if (i + 1 >= tokens.size())
                break;
            const DWORD a = tokens[i], m = tokens[i + 1];
            i += 2;
            // The matrix has one register per row, starting at `m`, and each row gives one
            // component of the result. An m4x4 from c4 into the position becomes DP4 into opos.x
            // with c[4], opos.y with c[5], and so on to opos.w with c[7]. Rows whose component is
            // masked out are left away.
            const u32 rows = code == 20 || code == 22 ? 4 : code == 24 ? 2 : 3;
            const char *dot = code <= 21 ? "DP4" : "DP3";
            for (u32 row = 0; row < rows; ++row)
                if (mask >> row & 1)
                    body += std::string(dot) + " " + dst(d, 1u << row) + ", " + src(a) + ", " + src(m, row) + ";\n";
            continue;
        }
        const Op *op = nullptr;
        for (const Op &o : ops)
            if (o.code == code)
                op = &o;
        if (!op) {
            *why = "opcode " + std::to_string(code);
            return {};
        }
        if (i + op->sources > tokens.size())
            break;
        if (type(d) == 3) { // a0.x: ARL floors as vs_1_1's mov does
            // ARL takes a single scalar, so only the first swizzle component of the source is
            // used, from bits 16 and 17. A plain MOV cannot write an address register in this
            // language.
            const DWORD a = tokens[i];
            body += std::string("ARL a0.x, ") + ((a >> 24 & 15) == 1 ? "-" : "") + reg(a, 0) + "." +
                    xyzw[a >> 16 & 3] + ";\n";
            i += op->sources;
            continue;
        }
        std::string line = std::string(op->name) + " " + dst(d, mask);
        // RCP and RSQ accept just a scalar operand in ARB programs, so they get one component. The
        // others take all four.
        for (u32 k = 0; k < op->sources; ++k)
            line += ", " + (code == 6 || code == 7 ? scalar(tokens[i + k]) : src(tokens[i + k]));
        body += line + ";\n";
        i += op->sources;
    }
    // One check for all the places that set `why` while the text was built, including those inside
    // `reg`.
    if (!why->empty())
        return {};
    params = "!!ARBvp1.0\nPARAM c[" + std::to_string(CONSTANTS) + "] = { program.env[0.." +
             std::to_string(CONSTANTS - 1) + "] };\n";
    for (u32 n : aliases)
        params += "PARAM k" + std::to_string(n) + "[" + std::to_string(CONSTANTS - n) + "] = { program.env[" +
                  std::to_string(n) + ".." + std::to_string(CONSTANTS - 1) + "] };\n";
    // Nine significant digits are enough to bring any float back to the same value. The names d0,
    // d1 and so on are the ones `reg` used for defined constants.
    for (const auto &[n, v] : defs) {
        char text[160];
        snprintf(text, sizeof text, "PARAM d%u = { %.9g, %.9g, %.9g, %.9g };\n", n, v[0], v[1], v[2], v[3]);
        params += text;
    }
    params += "PARAM shift = program.local[0];\nADDRESS a0;\nTEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, opos;\n";
    // Outputs the program leaves keep the device's defaults: colours and
    // fog 1, texture coordinates (0, 0, 0, 1), whose q the fixed texture
    // stages divide by.
    std::string defaults;
    // Writes the components an output did not get. If a program sets just x and y of coordinate
    // set 0, its mask is 3 and the added line is "MOV result.texcoord[0].zw, {0, 0, 0, 1}", so z
    // is 0 and q is 1. With `always` an output not written at all is filled as well; the colours
    // need that, the coordinate sets are left alone.
    auto fill = [&](const std::string &name, const char *values, bool always) {
        u32 mask = 0;
        for (const auto &w : written)
            if (w.first == name)
                mask = w.second;
        if ((!mask && !always) || mask == 15)
            return;
        std::string missing;
        for (u32 c = 0; c < 4; ++c)
            if (!(mask >> c & 1))
                missing += xyzw[c];
        defaults += "MOV " + name + "." + missing + ", " + values + ";\n";
    };
    fill("result.color.primary", "1", true);
    fill("result.color.secondary", "1", true);
    for (u32 n = 0; n < STAGES; ++n)
        fill("result.texcoord[" + std::to_string(n) + "]", "{0, 0, 0, 1}", false);
    // A fog factor of 1 means no fog, so a program that does not compute one leaves its pixels
    // unfogged even if fog is switched on.
    bool fogWritten = false;
    for (const auto &w : written)
        fogWritten = fogWritten || w.first == "result.fogcoord";
    if (!fogWritten)
        defaults += "MOV result.fogcoord.x, 1;\n";
    // Direct3D centres pixels on whole screen coordinates, OpenGL half a
    // pixel further on: the position moves by that half pixel (`shift`,
    // per viewport) so that both cover the same pixels.
    return params + defaults + body + "MAD result.position, opos.wwww, shift, opos;\nEND\n";
}

// A pixel program of the back end (ps_1_1 tokens) as the same program in
// OpenGL's fragment program form: the texture loads, then the arithmetic
// with its source and result modifiers and the ps_1_x range [-1, 1] kept
// after every write, co-issued pairs reading the registers as they were
// before the pair. `projected` has bit N set when stage N's loads are
// projected; `fog` adds the fixed fog after the program, as the device
// applies it. Empty with `why` set for what has no counterpart.
std::string ArbFragmentProgram(const std::vector<DWORD> &tokens, u32 projected, bool fog, std::string *why) {
    if (tokens.empty() || tokens[0] != 0xFFFF0101) {
        *why = "not a ps_1_1 program";
        return {};
    }
    std::string body, params;
    // Source temporaries are counted per instruction and result temporaries per slot. The declared
    // temporaries, s0 to s2 and q0 to q1, are therefore enough: three operands at most, and two
    // instructions at most in a co-issued pair.
    u32 scratch = 0; // source temporaries of the current instruction
    std::string pending; // writes of the current slot, made when it ends
    u32 slot = 0;        // results of the current slot
    auto reg = [&](DWORD t) -> std::string {
        // The same split register type as in vertex tokens, but with other meanings: type 3 is a
        // texture register here and an address register there.
        const u32 n = t & 0x7FF, type = (t >> 28 & 7) | (t >> 11 & 3) << 3;
        switch (type) {
        case 0:
            return "r" + std::to_string(n);
        case 1:
            return n ? "fragment.color.secondary" : "fragment.color.primary";
        case 2:
            return "c[" + std::to_string(n) + "]";
        case 3:
            return "t" + std::to_string(n);
        }
        *why = "a register of type " + std::to_string(type);
        return "r0";
    };
    // ARB fragment programs have no operand modifiers beyond the sign, so the others are computed
    // into a temporary ahead of the instruction. For an operand of 0.75, bias gives 0.25, the
    // signed scale 0.75 * 2 - 1 = 0.5 and the complement 0.25. Modifiers 3 and 5 are the negated
    // forms and add a minus to the temporary.
    auto src = [&](DWORD t) {
        std::string text = reg(t) + ((t >> 16 & 0xFF) == 0xFF ? ".wwww" : "");
        const u32 modifier = t >> 24 & 15;
        if (modifier == 0)
            return text;
        if (modifier == 1)
            return "-" + text;
        const std::string s = "s" + std::to_string(scratch++);
        switch (modifier) {
        case 2:
        case 3:
            body += "SUB " + s + ", " + text + ", 0.5;\n";
            break;
        case 4:
        case 5:
            body += "MAD " + s + ", " + text + ", 2, -1;\n";
            break;
        case 6:
            body += "SUB " + s + ", 1, " + text + ";\n";
            break;
        default:
            *why = "source modifier " + std::to_string(modifier);
        }
        return (modifier == 3 || modifier == 5 ? "-" : "") + s;
    };
    // Makes the writes of the slot that has ended. Until then the results wait in q0 and q1, so
    // the second half of a pair still reads the old registers.
    auto flush = [&] {
        body += pending;
        pending.clear();
        slot = 0;
    };
    size_t i = 1;
    while (i < tokens.size() && tokens[i] != 0x0000FFFF) {
        const DWORD token = tokens[i++];
        const u32 code = token & 0xFFFF;
        if (code == 0xFFFE) {
            i += token >> 16 & 0x7FFF;
            continue;
        }
        // Bit 30 marks an instruction paired with the one before it. Any other instruction begins
        // a new slot, and the writes of the last one must be in the text before it reads its
        // operands.
        if (!(token & 0x40000000))
            flush();
        if (code == 0)
            continue;
        if (i >= tokens.size())
            break;
        const DWORD d = tokens[i++];
        if (code == 81) { // def: the constant, clamped to the range as every constant read is
            if (i + 4 > tokens.size())
                break;
            float v[4];
            memcpy(v, &tokens[i], sizeof v);
            i += 4;
            char text[200];
            snprintf(text, sizeof text, "PARAM d%u = { %.9g, %.9g, %.9g, %.9g };\n", d & 0x7FF,
                     std::clamp(v[0], -1.0f, 1.0f), std::clamp(v[1], -1.0f, 1.0f), std::clamp(v[2], -1.0f, 1.0f),
                     std::clamp(v[3], -1.0f, 1.0f));
            params += text;
            continue;
        }
        const u32 n = d & 0x7FF;
        // Written straight into the body: a load begins its own slot and has nothing to wait for.
        // TXP divides the coordinates by the fourth one before sampling, which is what a projected
        // stage asks for.
        if (code == 66) { // tex tN: stage N's texture at coordinate set N
            body += std::string(projected >> n & 1 ? "TXP" : "TEX") + " t" + std::to_string(n) +
                    ", fragment.texcoord[" + std::to_string(n) + "], texture[" + std::to_string(n) + "], 2D;\n";
            continue;
        }
        if (code == 64) { // texcoord tN: the set as (u, v, w, 1), clamped to 0..1
            body += "MOV_SAT t" + std::to_string(n) + ", fragment.texcoord[" + std::to_string(n) + "];\n";
            body += "MOV t" + std::to_string(n) + ".w, 1;\n";
            continue;
        }
        struct Op {
            u32 code;
            const char *name;
            u32 sources;
        };
        static const Op ops[] = {{1, "MOV", 1}, {2, "ADD", 2}, {3, "SUB", 2}, {4, "MAD", 3},
                                 {5, "MUL", 2}, {8, "DP3", 2}, {18, "LRP", 3}, {80, "CND", 3}};
        const Op *op = nullptr;
        for (const Op &o : ops)
            if (o.code == code)
                op = &o;
        if (!op || i + op->sources > tokens.size()) {
            *why = "opcode " + std::to_string(code);
            return {};
        }
        // The source texts come first, because each call to `src` may add lines to `body` that
        // have to stand before the instruction using them.
        scratch = 0;
        std::string sources[3];
        for (u32 k = 0; k < op->sources; ++k)
            sources[k] = src(tokens[i + k]);
        const std::string condition = reg(tokens[i]) + ".w";
        i += op->sources;
        // The raw result goes to a temporary of its own and not to the destination, so that scale
        // and clamp can work on the full value.
        const std::string result = "q" + std::to_string(slot++);
        // ARB's CMP picks its second operand where the first is below zero. With 0.5 - a as the
        // test, an alpha of 0.7 gives -0.2 and takes source 1, while exactly 0.5 gives 0 and takes
        // source 2.
        if (code == 80) // cnd: src1 where r0.a > 0.5, else src2
            body += "SUB " + result + ", 0.5, " + condition + ";\nCMP " + result + ", " + result + ".w, " +
                    sources[1] + ", " + sources[2] + ";\n";
        else {
            body += std::string(op->name) + " " + result;
            for (u32 k = 0; k < op->sources; ++k)
                body += ", " + sources[k];
            body += ";\n";
        }
        // The scale of the result: 1 doubles, 2 multiplies by 4, other non-zero values halve. It
        // comes before the clamp, so 0.4 + 0.4 with a doubling gives 1.6 and is then cut to 1.
        const u32 shift = d >> 24 & 15;
        if (shift)
            body += "MUL " + result + ", " + result + ", " + (shift == 1 ? "2" : shift == 2 ? "4" : "0.5") + ";\n";
        const u32 mask = d >> 16 & 15;
        // ps_1_1 can write all components, the colour or the alpha, hence just these masks.
        const std::string to = reg(d) + (mask == 15 ? "" : mask == 7 ? ".xyz" : mask == 8 ? ".w" : "");
        // Bit 20 asks for saturation, a clamp to 0..1. Otherwise the value is held within -1..1,
        // with the upper half of the clamp done by the delayed write itself: 0.75 + 0.75 = 1.5 is
        // written as 1.
        if (d >> 20 & 1) {
            pending += "MOV_SAT " + to + ", " + result + ";\n";
        } else {
            body += "MAX " + result + ", " + result + ", -1;\n";
            pending += "MIN " + to + ", " + result + ", 1;\n";
        }
    }
    // The last slot has no instruction after it to make its writes, so without this r0 would miss
    // its final value.
    flush();
    if (!why->empty())
        return {};
    // Constants the program defines take the place of the constant file's.
    std::string head = "!!ARBfp1.0\n";
    if (fog)
        head += "OPTION ARB_fog_linear;\n";
    head += "PARAM c[8] = { program.env[0..7] };\n" + params +
            "TEMP r0, r1, t0, t1, t2, t3, s0, s1, s2, q0, q1;\n";
    // Finds the number behind each "PARAM d" (seven characters) and replaces c[n] by dn all
    // through the body. Working on the finished text means no check for defined constants is
    // needed while it is built.
    for (size_t at = 0; (at = params.find("PARAM d", at)) != std::string::npos; ++at) {
        const u32 n = (u32)atoi(params.c_str() + at + 7);
        const std::string from = "c[" + std::to_string(n) + "]", to = "d" + std::to_string(n);
        for (size_t k = 0; (k = body.find(from, k)) != std::string::npos; k += to.size())
            body.replace(k, from.size(), to);
    }
    // ps_1_1 has no output register: what r0 holds at the end is the pixel's colour.
    return head + body + "MOV result.color, r0;\nEND\n";
}

// Both APIs list the eight comparisons in the same order, Direct3D from 1 and OpenGL from
// GL_NEVER. Less-or-equal is 4 and becomes GL_NEVER + 3, GL_LEQUAL. A value outside 1 to 8
// compares as always.
GLenum GlCompare(DWORD d3d) { return GL_NEVER + (d3d >= 1 && d3d <= 8 ? d3d - 1 : 7); }

GLenum GlBlend(DWORD d3d) {
    // The two lists of factors have unlike numbering, so they are matched one by one. A value not
    // named here blends as GL_ONE.
    switch (d3d) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

GLint GlAddress(DWORD d3d) {
    // Repeat is the answer for plain wrapping and for each value without a case.
    switch (d3d) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    }
    return GL_REPEAT;
}

void GlColor(D3DCOLOR argb, float out[4]) {
    // The packed colour has alpha in the top byte, the output is in OpenGL's order of red, green,
    // blue, alpha. 0xFF800000 becomes about (0.502, 0, 0, 1).
    out[0] = (float)(argb >> 16 & 255) / 255.0f;
    out[1] = (float)(argb >> 8 & 255) / 255.0f;
    out[2] = (float)(argb & 255) / 255.0f;
    out[3] = (float)(argb >> 24) / 255.0f;
}

// The captured frame made ready for OpenGL: programs and textures made, and
// what the replay could not reproduce counted.
class GlFrame {
public:
    // For a frame `height` pixels high.
    GlFrame(const CapturedFrame &frame, u32 height) : m_frame(frame), m_height(height) {
        // One entry is added per captured program, with 0 for one that could not be translated.
        // The indices stay those of `CapturedFrame::programs`, which is how the draws refer to
        // them.
        for (const std::vector<DWORD> &tokens : frame.programs) {
            std::vector<std::pair<u32, u32>> inputs;
            std::string why;
            const std::string text = ArbVertexProgram(tokens, &inputs, &why);
            GLuint program = 0;
            if (!text.empty()) {
                glGenProgramsARB(1, &program);
                glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
                glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei)text.size(),
                                   text.data());
                // The position is -1 when the text was accepted, else the offset of the first
                // error. The text is printed with it, as the offset means little without the
                // program.
                GLint at = -1;
                glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &at);
                if (at >= 0) {
                    why = (const char *)glGetString(GL_PROGRAM_ERROR_STRING_ARB);
                    fprintf(stderr, "vertex program %zu: %s at %d of\n%s", m_programs.size(), why.c_str(), at,
                            text.c_str());
                }
            }
            if (!why.empty())
                m_error = "a vertex program has no OpenGL form";
            m_programs.push_back(program);
            m_inputs.push_back(std::move(inputs));
        }
        for (const CapturedTexture &texture : frame.textures) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            // OpenGL takes a mipmapped texture for complete only if its chain reaches the last
            // level it names, by default far beyond what is stored. Naming the real last level
            // keeps textures whose chain stops early usable.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)texture.levels.size() - 1);
            for (size_t level = 0; level < texture.levels.size(); ++level) {
                // The smaller side reaches 1 before the larger: level 5 of a 64 by 16 texture is 2
                // by 1, not 2 by 0.
                const GLsizei w = (GLsizei)std::max<u32>(1, texture.width >> level);
                const GLsizei h = (GLsizei)std::max<u32>(1, texture.height >> level);
                glTexImage2D(GL_TEXTURE_2D, (GLint)level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                             texture.levels[level].data());
            }
            m_textures.push_back(name);
            // One sampler record per texture, not yet set, so the first use of each texture passes
            // its states to OpenGL.
            m_samplers.push_back({});
        }
        // The pixel programs as each draw runs them: with or without fog,
        // with the stages' projected loads.
        for (const CapturedDraw &draw : frame.draws) {
            // The lookup doubles as the test whether this combination has been made. A draw with a
            // program seen before, but with other fog or projection, still gets its own.
            if (draw.pixelProgram < 0 || PixelProgram(draw))
                continue;
            std::string why;
            const std::string text = ArbFragmentProgram(frame.pixelPrograms[(size_t)draw.pixelProgram],
                                                        Projected(draw), draw.renderStates[D3DRS_FOGENABLE] != 0,
                                                        &why);
            GLuint program = 0;
            if (!text.empty()) {
                glGenProgramsARB(1, &program);
                glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
                glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei)text.size(),
                                   text.data());
                GLint at = -1;
                glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &at);
                if (at >= 0) {
                    why = (const char *)glGetString(GL_PROGRAM_ERROR_STRING_ARB);
                    fprintf(stderr, "pixel program: %s at %d of\n%s", why.c_str(), at, text.c_str());
                }
            }
            if (!why.empty())
                m_error = "a pixel program has no OpenGL form";
            m_pixelPrograms.push_back({PixelKey(draw), program});
        }
        // An unbound stage samples opaque black.
        const u32 black = 0xFF000000;
        glGenTextures(1, &m_black);
        glBindTexture(GL_TEXTURE_2D, m_black);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &black);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        for (const CapturedDraw &draw : frame.draws) {
            // `Draw` uses `draw.program` as an index without looking at it again, and there is a
            // single target in the replay. Frames that break either rule must be refused here.
            if (draw.program < 0 || draw.otherTarget)
                m_error = "the frame has draws without a vertex program or into another target";
        }
        if (frame.clearRects)
            m_error = "the frame clears rectangles";
        // Every constant of a draw in one call, as the device takes them.
        m_setConstants = reinterpret_cast<PFNGLPROGRAMENVPARAMETERS4FVEXTPROC>(
            OSMesaGetProcAddress("glProgramEnvParameters4fvEXT"));
        if (!m_setConstants)
            m_error = "OSMesa: no glProgramEnvParameters4fvEXT";
        // Both stay on for the whole life of the object, and the replay has no code to switch them
        // on again. The scissor test matters for clears: OpenGL's viewport does not limit them,
        // the scissor rectangle does.
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_SCISSOR_TEST);
    }
    // Needs the context the objects were made in to be current still, so a `GlFrame` has to end
    // before the context is let go.
    ~GlFrame() {
        for (GLuint program : m_programs)
            if (program)
                glDeleteProgramsARB(1, &program);
        for (const auto &[key, program] : m_pixelPrograms)
            if (program)
                glDeleteProgramsARB(1, &program);
        glDeleteTextures((GLsizei)m_textures.size(), m_textures.data());
        glDeleteTextures(1, &m_black);
    }
    // Not copyable, as two owners would delete the same OpenGL names.
    GlFrame(const GlFrame &) = delete;
    GlFrame &operator=(const GlFrame &) = delete;

    const char *Error() const { return m_error; }
    // Stage set-ups the fixed combiner had to approximate, over the frame.
    u32 Approximated() const { return m_approximated; }

    void Draw() {
        // Clears and draws are taken in recorded order, each with its own index into its own list.
        for (const CapturedFrame::Step &step : m_frame.steps) {
            if (step.clear)
                Clear(m_frame.clears[step.index]);
            else
                Draw(m_frame.draws[step.index]);
        }
        // OpenGL may return before it has drawn anything. Waiting for the end puts the whole work
        // of the frame into the measured time, and completes the buffer before its pixels are
        // compared.
        glFinish();
    }

private:
    // The states last given to OpenGL for one texture. `set` tells a texture not yet used from one
    // whose states happen to be all zero.
    struct Sampler {
        DWORD states[14] = {};
        bool set = false;
    };

    // Bit N stands for stage N. Four stages are enough, because this mask is just for pixel
    // programs and ps_1_1 loads from no more.
    static u32 Projected(const CapturedDraw &draw) {
        u32 projected = 0;
        for (u32 stage = 0; stage < 4; ++stage)
            if (draw.stageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
                projected |= 1u << stage;
        return projected;
    }
    static u64 PixelKey(const CapturedDraw &draw) {
        // The fog flag takes bit 0, the projected stages bits 1 to 4, and the program's index the
        // bits from 8 up. Program 2 with stage 0 projected and fog on gives 512 + 2 + 1 = 515.
        return (u64)(u32)draw.pixelProgram << 8 | Projected(draw) << 1 | (draw.renderStates[D3DRS_FOGENABLE] != 0);
    }
    // The OpenGL program of the draw's pixel program, 0 when none was made.
    GLuint PixelProgram(const CapturedDraw &draw) const {
        // Searched for each draw that has a pixel program; the list holds only the combinations
        // the frame uses.
        const u64 key = PixelKey(draw);
        for (const auto &[k, program] : m_pixelPrograms)
            if (k == key)
                return program;
        return 0;
    }

    void Viewport(const D3DVIEWPORT9 &v) {
        // Direct3D counts rows from the top and OpenGL from the bottom, so the lower edge is what
        // has to be given. In a frame 768 high, a viewport at Y 100 with height 200 starts at 768
        // - 100 - 200 = 468.
        glViewport((GLint)v.X, (GLint)(m_height - v.Y - v.Height), (GLsizei)v.Width, (GLsizei)v.Height);
        glDepthRange(v.MinZ, v.MaxZ);
    }
    void Clear(const CapturedClear &clear) {
        Viewport(clear.viewport);
        const D3DVIEWPORT9 &v = clear.viewport;
        // Limits the clear to the viewport, which is the area Direct3D clears when it is given no
        // rectangles.
        glScissor((GLint)v.X, (GLint)(m_height - v.Y - v.Height), (GLsizei)v.Width, (GLsizei)v.Height);
        GLbitfield bits = 0;
        // OpenGL's clears obey the write masks and Direct3D's do not. A draw before this one may
        // have left depth writes off, and the clear would then do nothing. The masks need no
        // restoring, as `Draw` sets those it depends on itself.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        // The flags are Direct3D's: 1 for the target's colour, 2 for depth, 4 for stencil. The
        // chosen buffers are cleared together in one call.
        if (clear.flags & 1) {
            float c[4];
            GlColor(clear.color, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (clear.flags & 2) {
            glClearDepth(clear.z);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (clear.flags & 4) {
            glClearStencil((GLint)clear.stencil);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        glClear(bits);
    }

    // One texture stage's colour or alpha combination.
    void Combine(u32 stage, bool alpha, DWORD op, DWORD arg0, DWORD arg1, DWORD arg2) {
        // OpenGL sets up colour and alpha through separate names, hence the paired tables.
        // Everything here goes to the texture unit made active by `Sample`, so that call has to
        // come first.
        const GLenum mode = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        const GLenum sources[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
        const GLenum alphaSources[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
        const GLenum operands[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
        const GLenum alphaOperands[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
        // Fills one operand slot with a Direct3D argument. `forceAlpha` is for the blend factor,
        // which is an alpha even when the colour is being combined.
        auto arg = [&](u32 slot, DWORD d3d, bool forceAlpha = false) {
            GLenum source = GL_PREVIOUS;
            switch (d3d & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE:
                source = GL_PRIMARY_COLOR;
                break;
            case D3DTA_CURRENT:
                // The current value at stage 0 is the interpolated diffuse colour, as no stage has
                // run before it.
                source = stage ? GL_PREVIOUS : GL_PRIMARY_COLOR;
                break;
            case D3DTA_TEXTURE:
                source = GL_TEXTURE;
                break;
            case D3DTA_TFACTOR:
                source = GL_CONSTANT;
                break;
            default:
                ++m_approximated; // specular, temp and the stage constant have no fixed-combiner source
                source = GL_PRIMARY_COLOR;
            }
            // An alpha combination can read alpha only, so the replicate flag matters for colours
            // alone. With the complement flag the operand becomes one minus the value.
            const bool useAlpha = alpha || forceAlpha || (d3d & D3DTA_ALPHAREPLICATE);
            const bool complement = (d3d & D3DTA_COMPLEMENT) != 0;
            const GLenum operand = useAlpha ? (complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)
                                            : (complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, alpha ? alphaSources[slot] : sources[slot], (GLint)source);
            glTexEnvi(GL_TEXTURE_ENV, alpha ? alphaOperands[slot] : operands[slot], (GLint)operand);
        };
        GLint combine = GL_MODULATE;
        float scale = 1;
        switch (op) {
        case D3DTOP_SELECTARG1:
            combine = GL_REPLACE;
            arg(0, arg1);
            break;
        case D3DTOP_SELECTARG2:
            combine = GL_REPLACE;
            arg(0, arg2);
            break;
        // Falls through twice: 4X doubles the scale here and again below, giving 4, while 2X gets
        // just the second doubling. Plain modulate leaves it at 1.
        case D3DTOP_MODULATE4X:
            scale *= 2;
            [[fallthrough]];
        case D3DTOP_MODULATE2X:
            scale *= 2;
            [[fallthrough]];
        case D3DTOP_MODULATE:
            arg(0, arg1);
            arg(1, arg2);
            break;
        case D3DTOP_ADD:
            combine = GL_ADD;
            arg(0, arg1);
            arg(1, arg2);
            break;
        case D3DTOP_ADDSIGNED2X:
            scale = 2;
            [[fallthrough]];
        case D3DTOP_ADDSIGNED:
            combine = GL_ADD_SIGNED;
            arg(0, arg1);
            arg(1, arg2);
            break;
        case D3DTOP_SUBTRACT:
            combine = GL_SUBTRACT;
            arg(0, arg1);
            arg(1, arg2);
            break;
        // OpenGL computes arg0 * arg2 + arg1 * (1 - arg2). With the factor in the third slot that
        // is Direct3D's blend of its first argument over its second: alpha 0.25 gives a quarter of
        // `arg1` and three quarters of `arg2`. The four operations differ only in where the alpha
        // comes from.
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
            combine = GL_INTERPOLATE;
            arg(0, arg1);
            arg(1, arg2);
            arg(2,
                op == D3DTOP_BLENDDIFFUSEALPHA   ? D3DTA_DIFFUSE
                : op == D3DTOP_BLENDTEXTUREALPHA ? D3DTA_TEXTURE
                : op == D3DTOP_BLENDFACTORALPHA  ? D3DTA_TFACTOR
                                                 : D3DTA_CURRENT,
                true);
            break;
        // The same interpolation with the factor as an argument of its own. Direct3D names it
        // argument 0, while OpenGL wants it in the last slot.
        case D3DTOP_LERP:
            combine = GL_INTERPOLATE;
            arg(0, arg1);
            arg(1, arg2);
            arg(2, arg0);
            break;
        case D3DTOP_DOTPRODUCT3:
            combine = alpha ? GL_MODULATE : GL_DOT3_RGBA;
            arg(0, arg1);
            arg(1, arg2);
            break;
        default:
            ++m_approximated;
            arg(0, arg1);
            arg(1, arg2);
        }
        // The scale is set on each call, also when it is 1, because the unit would otherwise keep
        // the 2 or 4 of an earlier draw.
        glTexEnvi(GL_TEXTURE_ENV, mode, combine);
        glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
    }

    // `states` is a reference to an array, so `sizeof states` is the full 56 bytes. As a plain
    // pointer the comparison and the copy would cover just a part.
    void Sample(u32 stage, i32 texture, const DWORD (&states)[14]) {
        glActiveTexture(GL_TEXTURE0 + stage);
        glEnable(GL_TEXTURE_2D);
        if (texture < 0) {
            glBindTexture(GL_TEXTURE_2D, m_black);
            return;
        }
        glBindTexture(GL_TEXTURE_2D, m_textures[(size_t)texture]);
        // In OpenGL the filter and address modes belong to the texture, not to the unit. They are
        // therefore remembered by texture and sent again only when they differ from its last use,
        // which can be at another stage.
        Sampler &sampler = m_samplers[(size_t)texture];
        if (sampler.set && !memcmp(sampler.states, states, sizeof states))
            return;
        memcpy(sampler.states, states, sizeof states);
        sampler.set = true;
        // Values from linear upwards, anisotropic included, are treated as linear. OpenGL has one
        // setting for the filter within a level and that between levels, so the two Direct3D
        // states choose one of six values together.
        const bool linear = states[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        const DWORD mip = states[D3DSAMP_MIPFILTER];
        const GLint min = mip == D3DTEXF_NONE ? (linear ? GL_LINEAR : GL_NEAREST)
                          : mip == D3DTEXF_POINT ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                                 : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        states[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GlAddress(states[D3DSAMP_ADDRESSU]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GlAddress(states[D3DSAMP_ADDRESSV]));
        float border[4];
        GlColor(states[D3DSAMP_BORDERCOLOR], border);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        // Direct3D's state names the largest level that may be used, which is the base level here:
        // 1 leaves out the full-size picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, (GLint)states[D3DSAMP_MAXMIPLEVEL]);
    }

    void Draw(const CapturedDraw &draw) {
        const DWORD *rs = draw.renderStates;
        // All state this draw depends on is set from its own record, including switching things
        // off. Nothing may be taken over from the draw before, since the frame is replayed in a
        // loop and its first draw follows its last.
        Viewport(draw.viewport);
        // The scissor test is always on in OpenGL, so a draw without one gets its viewport as the
        // rectangle. For the other case the bottom edge is turned over: in a frame 768 high, a
        // rectangle from row 100 to 300 starts at 768 - 300 = 468.
        if (rs[D3DRS_SCISSORTESTENABLE])
            glScissor(draw.scissor.left, (GLint)m_height - draw.scissor.bottom, draw.scissor.right - draw.scissor.left,
                      draw.scissor.bottom - draw.scissor.top);
        else
            glScissor((GLint)draw.viewport.X, (GLint)(m_height - draw.viewport.Y - draw.viewport.Height),
                      (GLsizei)draw.viewport.Width, (GLsizei)draw.viewport.Height);
        // Depth, blending, alpha test, culling, fog, colour writes.
        if (rs[D3DRS_ZENABLE])
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            glBlendFunc(GlBlend(rs[D3DRS_SRCBLEND]), GlBlend(rs[D3DRS_DESTBLEND]));
            // The operations are Direct3D's numbers: 2 subtracts the target from the source, 3 the
            // other way round, 4 and 5 take the smaller and the larger. Other values add.
            const DWORD op = rs[D3DRS_BLENDOP];
            glBlendEquation(op == 2 ? GL_FUNC_SUBTRACT : op == 3 ? GL_FUNC_REVERSE_SUBTRACT : op == 4 ? GL_MIN
                            : op == 5 ? GL_MAX : GL_FUNC_ADD);
        } else {
            glDisable(GL_BLEND);
        }
        if (rs[D3DRS_ALPHATESTENABLE]) {
            glEnable(GL_ALPHA_TEST);
            // The reference is an 8-bit number in Direct3D and a fraction in OpenGL: 128 becomes
            // about 0.502.
            glAlphaFunc(GlCompare(rs[D3DRS_ALPHAFUNC]), (float)(rs[D3DRS_ALPHAREF] & 255) / 255.0f);
        } else {
            glDisable(GL_ALPHA_TEST);
        }
        // Direct3D culls the faces that run that way round on the screen.
        if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_CW : GL_CCW);
        }
        // Vertex fog: the program's fog output is the factor itself, which
        // a linear fog from 1 to 0 passes on unchanged.
        if (rs[D3DRS_FOGENABLE]) {
            // Linear fog is (end - f) / (end - start). With start 1 and end 0 this is (0 - f) / (0
            // - 1) = f, so a factor of 0.3 arrives as 0.3.
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 1);
            glFogf(GL_FOG_END, 0);
            float fog[4];
            GlColor(rs[D3DRS_FOGCOLOR], fog);
            glFogfv(GL_FOG_COLOR, fog);
        } else {
            glDisable(GL_FOG);
        }
        // Adds the secondary colour after the texture stages, as Direct3D does with the specular
        // colour when this state is on.
        if (rs[D3DRS_SPECULARENABLE])
            glEnable(GL_COLOR_SUM);
        else
            glDisable(GL_COLOR_SUM);
        const DWORD writes = rs[D3DRS_COLORWRITEENABLE];
        // Bits 1, 2, 4 and 8 are red, green, blue and alpha.
        glColorMask(writes & 1 ? GL_TRUE : GL_FALSE, writes & 2 ? GL_TRUE : GL_FALSE, writes & 4 ? GL_TRUE : GL_FALSE,
                    writes & 8 ? GL_TRUE : GL_FALSE);
        if (rs[D3DRS_STENCILENABLE]) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
            glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        // A pixel program, or the texture stages.
        float factor[4];
        GlColor(rs[D3DRS_TEXTUREFACTOR], factor);
        // Ends up as the number of texture units in use, by either path below. The switching-off
        // after them relies on that.
        u32 stage = 0;
        if (draw.pixelProgram >= 0) {
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
            glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, PixelProgram(draw));
            // The registers of ps_1_x hold values from -1 to 1, while OpenGL's keep what they are
            // given. A constant of 1.5 is therefore cut to 1 before it is sent. Constants defined
            // in the program were clamped when it was translated.
            for (u32 c = 0; c < 8; ++c) {
                float clamped[4];
                for (u32 k = 0; k < 4; ++k)
                    clamped[k] = std::clamp(draw.pixelConstants[4 * c + k], -1.0f, 1.0f);
                glProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, c, clamped);
            }
            // All four stages are bound, used or not. Those without a texture get the black one.
            for (; stage < 4; ++stage)
                Sample(stage, draw.textures[stage], draw.samplerStates[stage]);
        } else {
            glDisable(GL_FRAGMENT_PROGRAM_ARB);
        }
        // Direct3D runs the stages in order and stops at the first whose colour operation is
        // disabled, even if later ones are set up. With a pixel program the condition fails at
        // once and `stage` keeps its 4.
        for (; draw.pixelProgram < 0 && stage < STAGES; ++stage) {
            const DWORD *ts = draw.stageStates[stage];
            if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            Sample(stage, draw.textures[stage], draw.samplerStates[stage]);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
            Combine(stage, false, ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1],
                    ts[D3DTSS_COLORARG2]);
            // A disabled alpha operation passes the alpha on unchanged. OpenGL has no such
            // setting, so the current value is selected instead, which is the diffuse alpha at
            // stage 0.
            if (ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
                Combine(stage, true, D3DTOP_SELECTARG1, 0, D3DTA_CURRENT, 0);
            else
                Combine(stage, true, ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1],
                        ts[D3DTSS_ALPHAARG2]);
        }
        // Just the units the last draw had on beyond this one's are switched off. If the last used
        // 3 and this one 1, these are units 1 and 2; left on, the fixed stages would go on
        // combining them.
        for (u32 off = stage; off < m_stagesOn; ++off) {
            glActiveTexture(GL_TEXTURE0 + off);
            glDisable(GL_TEXTURE_2D);
        }
        m_stagesOn = stage;
        // The program, its constants and its inputs.
        const size_t p = (size_t)draw.program;
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, m_programs[p]);
        // Half a pixel in clip space: 1024 pixels cover a range of 2, so one is 2/1024 and half of
        // it 1/1024. The y part is negative because OpenGL's y runs upwards. The program
        // multiplies the shift by w, so it survives the perspective division.
        glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 1.0f / (float)draw.viewport.Width,
                                     -1.0f / (float)draw.viewport.Height, 0, 0);
        // Sends all 256 registers, used or not, from the 1024 floats of the draw.
        m_setConstants(GL_VERTEX_PROGRAM_ARB, 0, CONSTANTS, draw.constants.data());
        u32 enabled = 0;
        // Links program and vertices by meaning: an input register is fed by the element with the
        // same usage and index, wherever it lies in the vertex. The closing element of a
        // declaration has stream 0xFF and is passed over.
        for (const auto &[reg, usage] : m_inputs[p]) {
            const D3DVERTEXELEMENT9 *element = nullptr;
            for (const D3DVERTEXELEMENT9 &e : draw.elements)
                if (e.Stream != 0xFF && (u32)(e.Usage | e.UsageIndex << 8) == usage)
                    element = &e;
            // An input without data reads (0, 0, 0, 1) for every vertex. The array must be
            // switched off for this value to count.
            if (!element || element->Stream >= STREAMS || draw.streams[element->Stream].empty()) {
                glDisableVertexAttribArrayARB(reg);
                glVertexAttrib4fARB(reg, 0, 0, 0, 1);
                continue;
            }
            GLint size = 4;
            GLenum type = GL_FLOAT;
            GLboolean normalized = GL_FALSE;
            switch (element->Type) {
            case D3DDECLTYPE_FLOAT1:
            case D3DDECLTYPE_FLOAT2:
            case D3DDECLTYPE_FLOAT3:
            case D3DDECLTYPE_FLOAT4:
                // The four float types have the values 0 to 3, so the number of components is one
                // more.
                size = element->Type + 1;
                break;
            case D3DDECLTYPE_D3DCOLOR:
                // A packed colour lies in memory as blue, green, red, alpha. GL_BGRA in place of a
                // size makes OpenGL swap it back, which it allows only for normalised unsigned
                // bytes.
                size = GL_BGRA;
                type = GL_UNSIGNED_BYTE;
                normalized = GL_TRUE;
                break;
            case D3DDECLTYPE_UBYTE4:
            case D3DDECLTYPE_UBYTE4N:
                type = GL_UNSIGNED_BYTE;
                normalized = element->Type == D3DDECLTYPE_UBYTE4N;
                break;
            case D3DDECLTYPE_SHORT2:
            case D3DDECLTYPE_SHORT4:
                size = element->Type == D3DDECLTYPE_SHORT2 ? 2 : 4;
                type = GL_SHORT;
                break;
            default:
                m_error = "a vertex element type without an OpenGL form";
                return;
            }
            // OpenGL reads straight from the captured bytes when it draws; no buffer object is
            // involved. The frame's vectors must not change or move while the replay runs.
            glVertexAttribPointerARB(reg, size, type, normalized, (GLsizei)draw.strides[element->Stream],
                                     draw.streams[element->Stream].data() + element->Offset);
            glEnableVertexAttribArrayARB(reg);
            enabled |= 1u << reg;
        }
        // Switches off the arrays the last draw used and this one does not: with 0b0111 before and
        // 0b0011 now, that is register 2. Left on, it would still point at the other draw's
        // vertices, which may be fewer than are drawn here.
        for (u32 reg = 0; reg < 16; ++reg)
            if ((m_enabled & ~enabled) >> reg & 1)
                glDisableVertexAttribArrayARB(reg);
        m_enabled = enabled;
        const GLenum mode = draw.type == D3DPT_POINTLIST       ? GL_POINTS
                            : draw.type == D3DPT_LINELIST      ? GL_LINES
                            : draw.type == D3DPT_LINESTRIP     ? GL_LINE_STRIP
                            : draw.type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP
                            : draw.type == D3DPT_TRIANGLEFAN   ? GL_TRIANGLE_FAN
                                                               : GL_TRIANGLES;
        // Counts indices when there are any and vertices otherwise; the number is the same for
        // both.
        const u32 count = VertexCount(draw.type, draw.primitives);
        if (draw.indices.empty())
            glDrawArrays(mode, 0, (GLsizei)count);
        else
            glDrawElements(mode, (GLsizei)count, GL_UNSIGNED_INT, draw.indices.data());
    }

    // A reference: the captured frame must outlive this object, as each replay reads its steps,
    // indices and vertices.
    const CapturedFrame &m_frame;
    u32 m_height;
    const char *m_error = nullptr;
    u32 m_approximated = 0;
    std::vector<GLuint> m_programs;
    // Pairs of `PixelKey` and program. One captured pixel program can appear several times, once
    // for each mix of fog and projected stages it is drawn with.
    std::vector<std::pair<u64, GLuint>> m_pixelPrograms;
    std::vector<std::vector<std::pair<u32, u32>>> m_inputs;
    std::vector<GLuint> m_textures;
    std::vector<Sampler> m_samplers;
    GLuint m_black = 0;
    // Carried from one draw to the next, together with the enabled arrays below. They mirror
    // OpenGL's state, so code that switches units or arrays by other ways must keep them up to
    // date.
    u32 m_stagesOn = 0;
    u32 m_enabled = 0;
    PFNGLPROGRAMENVPARAMETERS4FVEXTPROC m_setConstants = nullptr;
};

// Share of the pixels whose channels differ by at most `tolerance` between
// two ARGB frames of the same size.
double MatchingShare(const std::vector<u32> &a, const std::vector<u32> &b, u32 tolerance) {
    // Frames of unlike size share nothing, and the empty case is caught before the division.
    if (a.size() != b.size() || a.empty())
        return 0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        bool close = true;
        // Compares the three colour bytes and leaves the alpha out. With a tolerance of 8,
        // 0xFF102030 and 0xFF182838 match, as each channel differs by exactly 8, while a single
        // channel 9 apart is enough to fail.
        for (u32 shift = 0; shift < 24; shift += 8) {
            const int d = (int)(a[i] >> shift & 255) - (int)(b[i] >> shift & 255);
            close = close && (u32)std::abs(d) <= tolerance;
        }
        same += close;
    }
    return (double)same / (double)a.size();
}

void BM_GameViewFrame_Ours(benchmark::State &state) {
    OsmesaMatchThreads();
    // Built outside the timed loop, so the log-in and loading do not count as frames.
    GameView view;
    if (view.Error()) {
        state.SkipWithError(view.Error());
        return;
    }
    // Leaves out what was drawn while entering the game. Reset and clock start stand directly
    // before the loop, because the device's time is taken from the total measured here.
    D3d9ControlResetStats();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        view.Frame();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const D3d9Stats stats = D3d9ControlGetStats();
    // The figures per frame are divided by the number of iterations, which is right only if each
    // pass of the loop presented exactly one frame.
    if (stats.presents != (u64)state.iterations()) {
        state.SkipWithError("a frame did not present once");
        return;
    }
    const double frames = (double)state.iterations();
    const double device = (double)stats.workNanoseconds * 1e-9;
    state.counters["pixels"] = (double)WIDTH * HEIGHT;
    state.counters["draws/frame"] = (double)stats.draws / frames;
    state.counters["tris/frame"] = (double)stats.primitives / frames;
    state.counters["device_ms"] = device / frames * 1e3;
    // What is left of the frame without the device's work. With 40 frames in 0.8 s, of which the
    // device had 0.6 s, this is 5 ms against 15 ms for the device, and the share is 0.75.
    state.counters["client_ms"] = (wall - device) / frames * 1e3;
    state.counters["device_share"] = wall > 0 ? device / wall : 0;
    state.counters["textures_pending"] = (double)IGrTextureFileGetPendingCount();
}

// A frame of the game view as the device received it, captured once a
// process; null with `why` set when it could not be had.
const CapturedFrame *CapturedGameViewFrame(const char **why) {
    // Static, so the pointer given out stays valid to the end of the process. `s_done` is set
    // before the attempt, so a failure is also remembered and repeated calls do not wait for the
    // log-in again.
    static CapturedFrame s_frame;
    static const char *s_why = nullptr;
    static bool s_done = false;
    if (!s_done) {
        s_done = true;
        // Order matters twice. The module must be swapped before the client makes its device, and
        // as locals are destroyed in reverse, the client lets go of its recorder before the module
        // is restored.
        RecordingModule recording;
        GameView view;
        if (view.Error()) {
            s_why = view.Error();
        } else if (!g_recorder) {
            s_why = "the back end made no device";
        } else {
            // One frame goes by uncaptured, then capture is on for exactly one, as its present
            // ends it. The last call covers a frame that did not present, which would otherwise
            // leave the recorder with a pointer to fill later.
            view.Frame();
            g_recorder->Capture(&s_frame);
            view.Frame();
            g_recorder->Capture(nullptr);
        }
    }
    *why = s_why;
    return s_why ? nullptr : &s_frame;
}

// The same frame's draw list replayed through OSMesa on llvmpipe: a frame of
// the game view is captured as the device received it (every draw with its
// vertices, indices, vertex program and constants, states and textures as
// the device samples them, decoded to ARGB 8888), then drawn again and
// again, each vertex program run as the same instructions in OpenGL's
// vertex program form, the texture stages through the fixed combiner.
void BM_GameViewFrame_Osmesa(benchmark::State &state) {
    if (const char *why = OsmesaProbe()) {
        state.SkipWithError(why);
        return;
    }
    const char *why = nullptr;
    const CapturedFrame *capture = CapturedGameViewFrame(&why);
    if (!capture) {
        state.SkipWithError(why);
        return;
    }
    const CapturedFrame &captured = *capture;
    if (captured.draws.empty() || captured.width != WIDTH || captured.height != HEIGHT) {
        state.SkipWithError("no frame of the game view was captured at the size asked");
        return;
    }
    std::vector<u32> frame((size_t)WIDTH * HEIGHT);
    // BGRA bytes read as 32-bit words are ARGB on a little-endian machine, the same layout as the
    // captured pixels. The other numbers are 24 bits of depth, 8 of stencil and no accumulation
    // buffer.
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, WIDTH, HEIGHT)) {
        state.SkipWithError("OSMesa: no context");
        return;
    }
    // Row 0 of the buffer becomes the top of the picture, as in the capture. Without it the
    // comparison would set each row against its mirror image.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    {
        // The inner block ends this object while the context is still current, which its
        // destructor needs to delete programs and textures.
        GlFrame gl(captured, HEIGHT);
        if (gl.Error()) {
            state.SkipWithError(gl.Error());
        } else {
            // One replay ahead of the timed ones. It takes the work that comes with the first use
            // of programs and textures, and shows a failing OpenGL call before any time is
            // measured.
            gl.Draw();
            const GLenum error = glGetError();
            if (error != GL_NO_ERROR) {
                static char why[64];
                snprintf(why, sizeof why, "OSMesa: a GL call failed (0x%x)", error);
                state.SkipWithError(why);
            } else {
                for (auto _ : state) {
                    gl.Draw();
                    // Keeps the compiler from treating the drawn pixels as unused.
                    benchmark::DoNotOptimize(frame.data());
                }
                state.counters["pixels"] = (double)WIDTH * HEIGHT;
                state.counters["draws/frame"] = (double)captured.draws.size();
                state.counters["tris/frame"] = (double)captured.triangles;
                state.counters["vertex_programs"] = (double)captured.programs.size();
                state.counters["pixel_programs"] = (double)captured.pixelPrograms.size();
                state.counters["textures"] = (double)captured.textures.size();
                state.counters["approximated"] = (double)gl.Approximated();
                // How closely llvmpipe's picture follows the device's: the
                // share of pixels within 8 of it in every colour channel.
                state.counters["same_pixels"] = MatchingShare(frame, captured.pixels, 8);
                if (const char *path = getenv("VX_BENCH_GAMEVIEW_PPM")) {
                    if (FILE *out = fopen(path, "wb")) {
                        // Both pictures are written below each other in one file, so the header
                        // gives twice the height: 1024 by 1536. The alpha is dropped, since the
                        // format has three bytes a pixel.
                        fprintf(out, "P6\n%u %u\n255\n", WIDTH, HEIGHT * 2);
                        const std::vector<u32> *pictures[] = {&captured.pixels, &frame};
                        for (const std::vector<u32> *picture : pictures)
                            for (u32 argb : *picture) {
                                const u8 rgb[3] = {(u8)(argb >> 16), (u8)(argb >> 8), (u8)argb};
                                fwrite(rgb, 1, 3, out);
                            }
                        fclose(out);
                    }
                }
            }
        }
    }
    // Made non-current before it is destroyed, and both after the block above has given its
    // objects back.
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(context);
}

} // namespace

// Each repetition logs in and enters the game anew (seconds): a fixed count
// of frames keeps that to once a repetition.
constexpr benchmark::IterationCount FRAMES = 40;
// Wall-clock time is reported because the rasteriser may use several threads, and the processor
// time of the main thread would miss their share.
BENCHMARK(BM_GameViewFrame_Ours)
    ->Name("BM_GameViewFrame/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(FRAMES);
// Uses the same number of frames as the other side. The captured frame is kept for the process, so
// further repetitions only build the OpenGL side again and do not log in.
BENCHMARK(BM_GameViewFrame_Osmesa)
    ->Name("BM_GameViewFrame/osmesa")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(FRAMES);
