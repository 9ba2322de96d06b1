// A draw through the device large enough that its vertices are transformed in
// chunks on the rasteriser's workers (by the fixed-function stage or by a
// vertex program), and on one thread queued in parts, each part's vertices
// transformed just before it is set up, gives the same frame for any number
// of them.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9_test_params.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_vshader.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Default handling is enough here, since the window only gives the device something to be created
// on.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// 24 bytes with no padding, in the order the FVF set in DrawFrame describes. Moving a field needs
// the FVF, and the register order of PASS_PROGRAM's inputs, to follow.
struct Vertex { // XYZ | DIFFUSE | TEX1
    float x, y, z;
    DWORD color;
    float u, v;
};

constexpr UINT WIDTH = 200, HEIGHT = 150;

// The register type is split: its low three bits go to bits 28 to 30 and the other two to bits 11
// and 12. Type 9, for example, gives 0x10000000 and 0x800. The caller passes a write mask or a
// swizzle, already shifted, in fields.
DWORD Reg(uint32_t type, uint32_t reg, uint32_t fields) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg | fields;
}

// dcl_position v0; dcl_color v1; dcl_texcoord v2; m4x4 oPos, v0, c0;
// mov oD0, v1; mov oT0, v2.
const DWORD PASS_PROGRAM[] = {
    D3D9_VS_VERSION_1_1,
    D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_POSITION, Reg(D3D9_VSR_INPUT, 0, 0xF0000),
    D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_COLOR, Reg(D3D9_VSR_INPUT, 1, 0xF0000),
    D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_TEXCOORD, Reg(D3D9_VSR_INPUT, 2, 0xF0000),
    D3D9_VSO_M4x4, Reg(D3D9_VSR_RASTOUT, 0, 0xF0000), Reg(D3D9_VSR_INPUT, 0, 0xE40000),
    Reg(D3D9_VSR_CONST, 0, 0xE40000),
    D3D9_VSO_MOV, Reg(D3D9_VSR_ATTROUT, 0, 0xF0000), Reg(D3D9_VSR_INPUT, 1, 0xE40000),
    D3D9_VSO_MOV, Reg(D3D9_VSR_TEXCRDOUT, 0, 0xF0000), Reg(D3D9_VSR_INPUT, 2, 0xE40000),
    D3D9_VS_END_TOKEN,
};

// program: the vertices go through PASS_PROGRAM, else the fixed-function stage.
std::vector<uint32_t> DrawFrame(uint32_t threads, bool program) {
    // The count belongs to the rasteriser, not to the device, so it outlives this call until it is
    // set again.
    D3d9RasterSetThreadCount(threads);
    // Static, because the test calls this function six times and registering the same class name
    // again would fail.
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"TestD3d9PipelineThreads";
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(atom, 0);
    HWND window = CreateWindowExW(0, u"TestD3d9PipelineThreads", u"", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                                  nullptr, nullptr);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(window, WIDTH, HEIGHT);
    IDirect3DDevice9 *device = nullptr;
    std::vector<uint32_t> frame;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // Without a device the frame stays empty, and the test's size check or comparison then fails.
    if (device) {
        std::vector<Vertex> vertices;
        // A fixed seed gives each call the same triangles, without which the frames could not be
        // compared.
        uint32_t seed = 3;
        auto next = [&](float lo, float hi) {
            // The multiplication wraps at 32 bits. The top 24 bits over 2^24 give an exact
            // fraction from 0 to just below 1.
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
        };
        // Small triangles scattered over the screen and a little beyond.
        for (int t = 0; t < 1500; ++t) {
            const float cx = next(-1.2f, 1.2f), cy = next(-1.2f, 1.2f);
            // Braced values are evaluated left to right, so the colour takes the seed left by the
            // z call. Its alpha is fixed at 0x80, about one half.
            for (int k = 0; k < 3; ++k)
                vertices.push_back({cx + next(-0.15f, 0.15f), cy + next(-0.15f, 0.15f), next(0.1f, 0.9f),
                                    0x80000000u | (seed & 0xFFFFFF), next(0, 2), next(0, 2)});
        }
        // With identity matrices the positions are already clip coordinates. They reach 1.2 + 0.15
        // = 1.35, so some triangles cross the screen's edge or miss it.
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1;
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Blending makes a pixel depend on the order of the triangles over it, so chunks finished
        // out of order would show in the frame.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        IDirect3DVertexShader9 *shader = nullptr;
        if (program) {
            EXPECT_EQ(device->CreateVertexShader(PASS_PROGRAM, &shader), D3D_OK);
            device->SetVertexShader(shader);
            // m4x4 reads c0 to c3, one row each, so the program also leaves positions unchanged.
            const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            device->SetVertexShaderConstantF(0, &rows[0][0], 4);
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1500, vertices.data(), sizeof(Vertex)), D3D_OK);
        device->EndScene();
        IDirect3DSurface9 *back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DLOCKED_RECT locked;
        if (back && back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < HEIGHT; ++y) {
                // Rows are stepped by the pitch, which may be wider than the 800 bytes of pixels.
                const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(locked.pBits) +
                                                                         y * locked.Pitch);
                frame.insert(frame.end(), row, row + WIDTH);
            }
            back->UnlockRect();
        }
        if (back)
            back->Release();
        if (shader) {
            // The bound shader is let go before the device, whose last Release is expected to
            // return 0.
            device->SetVertexShader(nullptr);
            shader->Release();
        }
        EXPECT_EQ(device->Release(), 0u);
    }
    d3d->Release();
    DestroyWindow(window);
    return frame;
}

TEST(D3d9PipelineThreads, LargeDrawIsIdenticalForAnyThreadCount) {
    D3d9ControlReset();
    for (bool program : {false, true}) {
        std::vector<uint32_t> one = DrawFrame(1, program);
        ASSERT_EQ(one.size(), size_t(WIDTH) * HEIGHT);
        // Two blank frames would also be equal, so the reference must first show more than 100
        // colours.
        EXPECT_GT(std::set<uint32_t>(one.begin(), one.end()).size(), 100u);
        for (uint32_t threads : {2u, 8u})
            EXPECT_TRUE(DrawFrame(threads, program) == one) << threads << " threads, program " << program;
    }
    // Keeps the last count of 8 from carrying over into later tests of the same process.
    D3d9RasterSetThreadCount(0);
    D3d9ControlReset();
}

} // namespace
