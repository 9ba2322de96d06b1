// The draw pipeline through the device's interface: pre-transformed and
// transformed vertices, lines, indexed draws with a base vertex, a textured
// draw, depth testing on both depth formats and a 16-bit render target.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_vshader.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

constexpr UINT SIZE = 8;

struct TVertex { // XYZRHW | DIFFUSE
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD TVERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct TTexVertex { // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

struct LVertex { // XYZ | DIFFUSE
    float x, y, z;
    DWORD color;
};

class D3d9PipelineTest : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"TestD3d9Pipeline";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestD3d9Pipeline", u"", WS_POPUP | WS_VISIBLE, 0, 0, SIZE, SIZE, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = SIZE;
        p.BackBufferHeight = SIZE;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        if (m_device) {
            m_device->EndScene();
            EXPECT_EQ(m_device->Release(), 0u);
        }
        m_d3d->Release();
        DestroyWindow(m_window);
        D3d9ControlReset();
    }

    // The current render target's pixels, rows top-down: 32-bit targets
    // without alpha (low 24 bits), 16-bit targets as their words.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &surface), D3D_OK);
        if (!surface)
            return pixels;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            const uint8_t *row = static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                if (desc.Format == D3DFMT_R5G6B5) {
                    uint16_t w;
                    std::memcpy(&w, row + x * 2, 2);
                    pixels.push_back(w);
                } else {
                    uint32_t w;
                    std::memcpy(&w, row + x * 4, 4);
                    pixels.push_back(w & 0xFFFFFF);
                }
            }
        }
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t> &pixels, UINT x, UINT y) { return pixels[y * SIZE + x]; }

    // The clockwise triangle (0, 0), (8, 0), (0, 8) in one colour at depth z.
    HRESULT DrawCorner(DWORD color, float z) {
        TVertex v[3] = {{0, 0, z, 1, color}, {8, 0, z, 1, color}, {0, 8, z, 1, color}};
        m_device->SetFVF(TVERTEX_FVF);
        return m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
    }
    // Coverage of DrawCorner: pixel centres strictly inside x + y < 8, plus
    // the top and left edges.
    void ExpectCorner(const std::vector<uint32_t> &pixels, uint32_t color) {
        ASSERT_EQ(pixels.size(), SIZE * SIZE);
        for (UINT y = 0; y < SIZE; ++y) {
            for (UINT x = 0; x < SIZE; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                EXPECT_EQ(At(pixels, x, y), x + y < 8 ? color : 0u);
            }
        }
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

TEST_F(D3d9PipelineTest, PretransformedTriangleFromBufferAndUserMemory) {
    // From a vertex buffer with a stream offset of one vertex.
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(TVertex), 0, TVERTEX_FVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    TVertex *data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&data), 0), D3D_OK);
    data[0] = {4, 4, 0.5f, 1, 0xFFFFFFFF}; // skipped by the offset
    data[1] = {0, 0, 0.5f, 1, 0xFF00FF00};
    data[2] = {8, 0, 0.5f, 1, 0xFF00FF00};
    data[3] = {0, 8, 0.5f, 1, 0xFF00FF00};
    vb->Unlock();
    m_device->SetFVF(TVERTEX_FVF);
    m_device->SetStreamSource(0, vb, sizeof(TVertex), sizeof(TVertex));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ExpectCorner(Pixels(), 0x00FF00);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();

    // Interpolated colours: a red-to-blue gradient along x stays in order.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    TVertex grad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFF0000FF},
                       {0, 8, 0.5f, 1, 0xFFFF0000}, {8, 8, 0.5f, 1, 0xFF0000FF}};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, grad, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(At(pixels, 0, 3), 0xFF0000u);
    EXPECT_EQ(At(pixels, 4, 3), 0x800080u); // halfway: 127.5 rounds up
    EXPECT_EQ(At(pixels, 4, 3), At(pixels, 4, 6));
}

TEST_F(D3d9PipelineTest, CullingFollowsTheRenderState) {
    // Counter-clockwise on the screen: culled by default, drawn with cull off.
    TVertex ccw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 8, 0.5f, 1, 0xFFFFFFFF}, {8, 0, 0.5f, 1, 0xFFFFFFFF}};
    m_device->SetFVF(TVERTEX_FVF);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex)), D3D_OK);
    EXPECT_EQ(At(Pixels(), 1, 1), 0u);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex)), D3D_OK);
    ExpectCorner(Pixels(), 0xFFFFFF);
}

TEST_F(D3d9PipelineTest, LineListDrawsFirstPixelNotLast) {
    TVertex lines[4] = {{1, 2, 0.5f, 1, 0xFFFF0000}, {5, 2, 0.5f, 1, 0xFFFF0000},
                        {6, 1, 0.5f, 1, 0xFF0000FF}, {6, 6, 0.5f, 1, 0xFF0000FF}};
    m_device->SetFVF(TVERTEX_FVF);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(At(pixels, 0, 2), 0u);
    for (UINT x = 1; x <= 4; ++x)
        EXPECT_EQ(At(pixels, x, 2), 0xFF0000u) << x;
    EXPECT_EQ(At(pixels, 5, 2), 0u);
    EXPECT_EQ(At(pixels, 6, 0), 0u);
    for (UINT y = 1; y <= 5; ++y)
        EXPECT_EQ(At(pixels, 6, y), 0x0000FFu) << y;
    EXPECT_EQ(At(pixels, 6, 6), 0u);
    EXPECT_EQ(At(pixels, 3, 3), 0u);
}

TEST_F(D3d9PipelineTest, DepthTestOnBothDepthFormats) {
    IDirect3DSurface9 *d16 = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(SIZE, SIZE, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &d16, nullptr),
              D3D_OK);
    IDirect3DSurface9 *formats[2] = {nullptr, d16}; // null: keep the automatic D24S8
    for (IDirect3DSurface9 *depth : formats) {
        SCOPED_TRACE(depth ? "D16" : "D24S8");
        if (depth) {
            ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(DrawCorner(0xFFFF0000, 0.5f), D3D_OK);
        EXPECT_EQ(DrawCorner(0xFF00FF00, 0.7f), D3D_OK); // behind: hidden
        ExpectCorner(Pixels(), 0xFF0000);
        EXPECT_EQ(DrawCorner(0xFF0000FF, 0.3f), D3D_OK); // in front
        ExpectCorner(Pixels(), 0x0000FF);
        // Z off: drawn whatever the depth.
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        EXPECT_EQ(DrawCorner(0xFFFFFFFF, 0.9f), D3D_OK);
        ExpectCorner(Pixels(), 0xFFFFFF);
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    }
    d16->Release();
}

TEST_F(D3d9PipelineTest, BlendAndColourWriteMask) {
    EXPECT_EQ(DrawCorner(0xFF204080, 0.5f), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
    EXPECT_EQ(DrawCorner(0xFF101010, 0.5f), D3D_OK);
    ExpectCorner(Pixels(), 0x305080);
}

TEST_F(D3d9PipelineTest, TransformedTriangleThroughWorldViewProjection) {
    LVertex v[3] = {{-1, 1, 0.5f, 0xFFFFFF00}, {1, 1, 0.5f, 0xFFFFFF00}, {-1, -1, 0.5f, 0xFFFFFF00}};
    D3DMATRIX world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1;
    world.m[3][0] = 0.5f; // a quarter of the viewport: 2 pixels to the right
    m_device->SetTransform(D3DTS_WORLD, &world);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    // Screen (2, 0), (10, 0), (2, 8): x >= 2 and x + y < 10.
    for (UINT y = 0; y < SIZE; ++y) {
        for (UINT x = 0; x < SIZE; ++x)
            EXPECT_EQ(At(pixels, x, y), x >= 2 && x + y < 10 ? 0xFFFF00u : 0u) << x << "," << y;
    }
}

TEST_F(D3d9PipelineTest, IndexedDrawUsesBaseVertexAndStaysInsideTheBuffer) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * sizeof(TVertex), 0, TVERTEX_FVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    TVertex *data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&data), 0), D3D_OK);
    // A full-screen white triangle that the base vertex must skip.
    data[0] = {0, 0, 0.5f, 1, 0xFFFFFFFF};
    data[1] = {16, 0, 0.5f, 1, 0xFFFFFFFF};
    data[2] = {0, 16, 0.5f, 1, 0xFFFFFFFF};
    data[3] = {0, 8, 0.5f, 1, 0xFF00FFFF};
    data[4] = {0, 0, 0.5f, 1, 0xFF00FFFF};
    data[5] = {8, 0, 0.5f, 1, 0xFF00FFFF};
    vb->Unlock();
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(14, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    uint16_t *idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void **>(&idx), 0), D3D_OK);
    idx[0] = 9; // unused: startIndex is 1
    idx[1] = 1;
    idx[2] = 2;
    idx[3] = 0;
    idx[4] = 5;
    idx[5] = 6;
    idx[6] = 4;
    ib->Unlock();
    m_device->SetFVF(TVERTEX_FVF);
    m_device->SetStreamSource(0, vb, 0, sizeof(TVertex));
    m_device->SetIndices(ib);
    // Indices 1, 2, 0 + base 3: vertices 4, 5, 3.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 3, 1, 1), D3D_OK);
    ExpectCorner(Pixels(), 0x00FFFF);

    // A negative base vertex: indices 5, 6, 4 - 1 are again vertices 4, 5, 3,
    // though the declared range starts before the buffer.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 7, 4, 1), D3D_OK);
    ExpectCorner(Pixels(), 0x00FFFF);

    // A base vertex that sends the indices past the buffer's end draws
    // nothing and reads nothing outside it.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 5, 0, 3, 1, 1), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -3, 0, 3, 1, 1), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0u);

    m_device->SetIndices(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    ib->Release();
    vb->Release();
}

TEST_F(D3d9PipelineTest, IndexedFromUserMemoryWithMinVertexIndex) {
    TVertex v[5] = {{0, 0, 0, 1, 0}, {0, 0, 0, 1, 0},
                    {0, 0, 0.5f, 1, 0xFFFF00FF}, {8, 0, 0.5f, 1, 0xFFFF00FF}, {0, 8, 0.5f, 1, 0xFFFF00FF}};
    uint16_t idx[3] = {2, 3, 4};
    m_device->SetFVF(TVERTEX_FVF);
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 3, 1, idx, D3DFMT_INDEX16, v, sizeof(TVertex)),
              D3D_OK);
    ExpectCorner(Pixels(), 0xFF00FF);
}

TEST_F(D3d9PipelineTest, TexturedQuadModulatesPointSampledTexels) {
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, texels[y], 8);
    texture->UnlockRect(0);

    const DWORD grey = 0xFF808080;
    TTexVertex quad[4] = {{0, 0, 0.5f, 1, grey, 0, 0}, {8, 0, 0.5f, 1, grey, 1, 0},
                          {0, 8, 0.5f, 1, grey, 0, 1}, {8, 8, 0.5f, 1, grey, 1, 1}};
    m_device->SetTexture(0, texture);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TTexVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    // u = x / 8: pixels 0..3 read texel column 0, 4..7 column 1.
    EXPECT_EQ(At(pixels, 0, 0), 0x800000u);
    EXPECT_EQ(At(pixels, 3, 3), 0x800000u);
    EXPECT_EQ(At(pixels, 4, 3), 0x008000u);
    EXPECT_EQ(At(pixels, 3, 4), 0x000080u);
    EXPECT_EQ(At(pixels, 7, 7), 0x808080u);
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3d9PipelineTest, SixteenBitRenderTargetIsConverted) {
    IDirect3DSurface9 *rt = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(SIZE, SIZE, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DrawCorner(0xFFFF0000, 0.5f), D3D_OK);
    ExpectCorner(Pixels(), 0xF800);
    // A second draw keeps what the first wrote.
    TVertex v[3] = {{8, 8, 0.25f, 1, 0xFF0000FF}, {0, 8, 0.25f, 1, 0xFF0000FF}, {8, 0, 0.25f, 1, 0xFF0000FF}};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(At(pixels, 1, 1), 0xF800u);
    EXPECT_EQ(At(pixels, 7, 7), 0x001Fu);
    IDirect3DSurface9 *back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    m_device->SetRenderTarget(0, back);
    back->Release();
    rt->Release();
}

// Shader-model-1 tokens for the program test.
DWORD Reg(uint32_t type, uint32_t reg, uint32_t fields) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg | fields;
}

TEST_F(D3d9PipelineTest, VertexProgramReadsInputsFromTwoStreams) {
    // dcl_position v0; dcl_color v1; m4x4 oPos, v0, c0; mov oD0, v1
    const DWORD tokens[] = {
        D3D9_VS_VERSION_1_1,
        D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_POSITION, Reg(D3D9_VSR_INPUT, 0, 0xF0000),
        D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_COLOR, Reg(D3D9_VSR_INPUT, 1, 0xF0000),
        D3D9_VSO_M4x4, Reg(D3D9_VSR_RASTOUT, 0, 0xF0000), Reg(D3D9_VSR_INPUT, 0, 0xE40000),
        Reg(D3D9_VSR_CONST, 0, 0xE40000),
        D3D9_VSO_MOV, Reg(D3D9_VSR_ATTROUT, 0, 0xF0000), Reg(D3D9_VSR_INPUT, 1, 0xE40000),
        D3D9_VS_END_TOKEN,
    };
    IDirect3DVertexShader9 *shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(tokens, &shader), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    IDirect3DVertexBuffer9 *positions = nullptr, *colors = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &positions, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(12, 0, 0, D3DPOOL_MANAGED, &colors, nullptr), D3D_OK);
    void *bits = nullptr;
    const float xyz[9] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f};
    ASSERT_EQ(positions->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, xyz, sizeof(xyz));
    positions->Unlock();
    const DWORD rgb[3] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    ASSERT_EQ(colors->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, rgb, sizeof(rgb));
    colors->Unlock();

    // c0..c3: the rows of m4x4, x moved by half a clip unit (2 pixels).
    const float matrix[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(0, matrix, 4);
    m_device->SetVertexShader(shader);
    m_device->SetVertexDeclaration(decl);
    m_device->SetStreamSource(0, positions, 0, 12);
    m_device->SetStreamSource(1, colors, 0, 4);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    for (UINT y = 0; y < SIZE; ++y) {
        for (UINT x = 0; x < SIZE; ++x)
            EXPECT_EQ(At(pixels, x, y), x >= 2 && x + y < 10 ? 0x00FF00u : 0u) << x << "," << y;
    }

    // A second stream too short for the draw: nothing is read past it.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    m_device->SetStreamSource(1, colors, 4, 4);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    for (uint32_t p : Pixels())
        EXPECT_EQ(p, 0u);

    m_device->SetVertexShader(nullptr);
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetStreamSource(1, nullptr, 0, 0);
    positions->Release();
    colors->Release();
    decl->Release();
    shader->Release();
}

} // namespace
