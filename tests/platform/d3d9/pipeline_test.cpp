// The draw pipeline through the device's interface: pre-transformed and
// transformed vertices, lines, indexed draws with a base vertex, a textured
// draw, depth testing on both depth formats, a 16-bit render target, vertex
// fog, user clip planes, programs fed from flexible formats and the fixed
// function fed from declarations.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9_test_params.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_pipeline.h"
#include "platform/d3d9/d3d9_vshader.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Draws small shapes into an 8 x 8 target and compares the pixels read back with coverage and
// colours worked out by hand. The fixture opens a scene on a cleared target, the tests set state
// and draw, and Pixels locks the current render target to copy it out. Coordinates of
// pre-transformed vertices are pixels, and one clip-space unit is 4 pixels. Render state, streams
// and shaders persist on the device between draws, so tests that draw several times clear, restore
// or unbind what the next draw must not inherit.
constexpr UINT SIZE = 8;

// The members must follow the order that TVERTEX_FVF implies, position first and then colour,
// because the structures are handed to the device as raw memory with sizeof as the stride: 20
// bytes.
struct TVertex { // XYZRHW | DIFFUSE
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD TVERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The texture coordinates come last, after the colour at byte 16, as the flexible format orders
// them. The stride is 28 bytes.
struct TTexVertex { // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

// Has no rhw, so these positions go through the world, view and projection transforms, unlike
// TVertex. The stride is 16 bytes.
struct LVertex { // XYZ | DIFFUSE
    float x, y, z;
    DWORD color;
};

// Owns the window, the Direct3D object and the device for one test, and offers helpers for the
// corner triangle most draws are checked with. The back buffer has the window's size, so pixel
// indices up to SIZE - 1 are valid on both axes.
class D3d9PipelineTest : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        m_window = D3d9TestWindow(u"TestD3d9Pipeline", SIZE, SIZE);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, SIZE, SIZE);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        // Colour 0 lets the tests read an undrawn pixel as 0, and depth 1.0 is the farthest value,
        // so a first draw at a smaller depth passes the depth test.
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  D3D_OK);
        // The scene stays open for the whole test and TearDown ends it, so the tests draw without
        // their own BeginScene.
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        // The device is still null when SetUp stopped early. When there is one, it goes before the
        // object that created it and before its window, and its count must reach zero.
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
        // Returns an empty vector when there is no target, which ExpectCorner catches through its
        // size check.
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
            // Rows are found through Pitch, since a locked row may be longer than its pixels.
            const uint8_t *row = static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                // The 16-bit word is returned undecoded, so callers compare with packed values
                // such as 0xF800 for full red.
                if (desc.Format == D3DFMT_R5G6B5) {
                    uint16_t w;
                    std::memcpy(&w, row + x * 2, 2);
                    pixels.push_back(w);
                } else {
                    uint32_t w;
                    std::memcpy(&w, row + x * 4, 4);
                    // The top byte of a target without alpha holds whatever was written there, so
                    // it is dropped before comparing.
                    pixels.push_back(w & 0xFFFFFF);
                }
            }
        }
        // The surface must be unlocked before the next draw writes to it, and the reference taken
        // by GetRenderTarget given back, or the counts checked in TearDown could be off.
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
    // The row length is fixed at SIZE, so this fits only targets that are SIZE pixels wide.
    static uint32_t At(const std::vector<uint32_t> &pixels, UINT x, UINT y) { return pixels[y * SIZE + x]; }

    // The clockwise triangle (0, 0), (8, 0), (0, 8) in one colour at depth z.
    HRESULT DrawCorner(DWORD color, float z) {
        // With rhw 1 the positions are screen coordinates and z is the depth as stored. The call
        // replaces the vertex format in force, so a test that set another one must set it again.
        TVertex v[3] = {{0, 0, z, 1, color}, {8, 0, z, 1, color}, {0, 8, z, 1, color}};
        m_device->SetFVF(TVERTEX_FVF);
        return m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
    }
    // Coverage of DrawCorner: pixel centres strictly inside x + y < 8, plus
    // the top and left edges.
    void ExpectCorner(const std::vector<uint32_t> &pixels, uint32_t color) {
        // Checked before indexing, because a failed lookup of the target gives an empty vector.
        // The assertion leaves this helper only; the calling test goes on.
        ASSERT_EQ(pixels.size(), SIZE * SIZE);
        for (UINT y = 0; y < SIZE; ++y) {
            for (UINT x = 0; x < SIZE; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                // Direct3D 9 puts pixel centres on whole coordinates, so pixel (x, y) is sampled
                // at exactly (x, y). Pixel (3, 4) sums to 7 and is drawn; (4, 4) lies on the
                // slanted edge, which is neither a top nor a left edge, and stays 0.
                EXPECT_EQ(At(pixels, x, y), x + y < 8 ? color : 0u);
            }
        }
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

// Draws the same kind of geometry from a vertex buffer and from the caller's memory, so that both
// ways of supplying vertices are covered.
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
    // The offset is 20 bytes, one vertex, so start vertex 0 reads data[1]. If the offset were
    // ignored, the white vertex at (4, 4) would replace a corner and the coverage would differ.
    m_device->SetStreamSource(0, vb, sizeof(TVertex), sizeof(TVertex));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ExpectCorner(Pixels(), 0x00FF00);
    // Unbinding the stream first lets the Release below give up the last use of the buffer.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();

    // Interpolated colours: a red-to-blue gradient along x stays in order.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Strip order is top left, top right, bottom left, bottom right. The second triangle of a
    // strip has its winding reversed by the rules of Direct3D, so neither half of the quad is
    // culled.
    TVertex grad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFF0000FF},
                       {0, 8, 0.5f, 1, 0xFFFF0000}, {8, 8, 0.5f, 1, 0xFF0000FF}};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, grad, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    // Pixel 0 is sampled on the left edge itself, so it shows the red of the left vertices
    // unmixed.
    EXPECT_EQ(At(pixels, 0, 3), 0xFF0000u);
    EXPECT_EQ(At(pixels, 4, 3), 0x800080u); // halfway: 127.5 rounds up
    // (4, 3) lies in the first triangle and (4, 6) in the second; equal colours show that the
    // gradient meets without a step.
    EXPECT_EQ(At(pixels, 4, 3), At(pixels, 4, 6));
}

TEST_F(D3d9PipelineTest, CullingFollowsTheRenderState) {
    // Counter-clockwise on the screen: culled by default, drawn with cull off.
    TVertex ccw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 8, 0.5f, 1, 0xFFFFFFFF}, {8, 0, 0.5f, 1, 0xFFFFFFFF}};
    m_device->SetFVF(TVERTEX_FVF);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex)), D3D_OK);
    // (1, 1) is well inside the triangle, so a zero there means the whole triangle was dropped and
    // not that an edge rule missed the pixel.
    EXPECT_EQ(At(Pixels(), 1, 1), 0u);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex)), D3D_OK);
    // With culling off the coverage equals that of the clockwise triangle, so the reversed winding
    // does not change the edge rules.
    ExpectCorner(Pixels(), 0xFFFFFF);
}

// The first line runs along x and the second along y, so the rule for the last pixel is checked in
// both directions.
TEST_F(D3d9PipelineTest, LineListDrawsFirstPixelNotLast) {
    TVertex lines[4] = {{1, 2, 0.5f, 1, 0xFFFF0000}, {5, 2, 0.5f, 1, 0xFFFF0000},
                        {6, 1, 0.5f, 1, 0xFF0000FF}, {6, 6, 0.5f, 1, 0xFF0000FF}};
    m_device->SetFVF(TVERTEX_FVF);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(At(pixels, 0, 2), 0u);
    // The line from x = 1 to x = 5 lights pixels 1 to 4. The end pixel stays dark and so does
    // pixel 0 before the start, which also rules out a line shifted by one.
    for (UINT x = 1; x <= 4; ++x)
        EXPECT_EQ(At(pixels, x, 2), 0xFF0000u) << x;
    EXPECT_EQ(At(pixels, 5, 2), 0u);
    EXPECT_EQ(At(pixels, 6, 0), 0u);
    for (UINT y = 1; y <= 5; ++y)
        EXPECT_EQ(At(pixels, 6, y), 0x0000FFu) << y;
    EXPECT_EQ(At(pixels, 6, 6), 0u);
    // The row below the horizontal line is empty: a line is one pixel thick.
    EXPECT_EQ(At(pixels, 3, 3), 0u);
}

TEST_F(D3d9PipelineTest, DepthTestOnBothDepthFormats) {
    IDirect3DSurface9 *d16 = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(SIZE, SIZE, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &d16, nullptr),
              D3D_OK);
    // Runs the same draws twice. The null entry leaves the depth surface the device created for
    // itself in place, and the second entry swaps in the 16-bit one.
    IDirect3DSurface9 *formats[2] = {nullptr, d16}; // null: keep the automatic D24S8
    for (IDirect3DSurface9 *depth : formats) {
        SCOPED_TRACE(depth ? "D16" : "D24S8");
        if (depth) {
            ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
        }
        // The clear follows the binding because it acts on the depth surface bound at that moment;
        // done earlier, the D16 surface would keep undefined contents.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(DrawCorner(0xFFFF0000, 0.5f), D3D_OK);
        EXPECT_EQ(DrawCorner(0xFF00FF00, 0.7f), D3D_OK); // behind: hidden
        ExpectCorner(Pixels(), 0xFF0000);
        // The depth stored now is 0.5: the draw at 0.7 failed the test and must not have changed
        // it. 0.3 is nearer and replaces the colour.
        EXPECT_EQ(DrawCorner(0xFF0000FF, 0.3f), D3D_OK); // in front
        ExpectCorner(Pixels(), 0x0000FF);
        // Z off: drawn whatever the depth.
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // 0.9 lies behind the stored 0.3, so this triangle shows only because the test is off.
        EXPECT_EQ(DrawCorner(0xFFFFFFFF, 0.9f), D3D_OK);
        ExpectCorner(Pixels(), 0xFFFFFF);
        // The second pass needs the depth test again, since render states outlast the loop body.
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    }
    // The surface is still bound here; this gives up the test's own reference.
    d16->Release();
}

TEST_F(D3d9PipelineTest, BlendAndColourWriteMask) {
    // The base colour is written before blending is turned on, so the second draw has known
    // contents to add to.
    EXPECT_EQ(DrawCorner(0xFF204080, 0.5f), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With both factors ONE the colours add: red 0x20 + 0x10 = 0x30 and green 0x40 + 0x10 = 0x50.
    // Blue is left out of the write mask and keeps 0x80 instead of becoming 0x90.
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
    EXPECT_EQ(DrawCorner(0xFF101010, 0.5f), D3D_OK);
    ExpectCorner(Pixels(), 0x305080);
}

TEST_F(D3d9PipelineTest, TargetWithoutAlphaBlendsAsOpaque) {
    // The X byte of an X8R8G8B8 target holds whatever was written; blending
    // must read the destination's alpha as one, not that byte.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Takes the alpha from the vertex, so that 0x20 and not a texture's alpha is what the first
    // draw sends to the target.
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(DrawCorner(0x20808080, 0.5f), D3D_OK);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // DESTALPHA must come first: it keeps the grey, which the second factor then has to turn
    // black. In the other order the target would already be 0 and the first factor would have
    // nothing to show.
    for (DWORD factor : {DWORD(D3DBLEND_DESTALPHA), DWORD(D3DBLEND_INVDESTALPHA)}) {
        // The source counts for nothing, so the result is the old colour times the factor: 0x80 x
        // 1 stays 0x80 and 0x80 x (1 - 1) is 0. With the stored 0x20 as alpha, DESTALPHA would
        // give about 0x10.
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        m_device->SetRenderState(D3DRS_DESTBLEND, factor);
        EXPECT_EQ(DrawCorner(0xFF000000, 0.5f), D3D_OK);
        ExpectCorner(Pixels(), factor == D3DBLEND_DESTALPHA ? 0x808080 : 0);
    }
}

TEST_F(D3d9PipelineTest, TransformedTriangleThroughWorldViewProjection) {
    // View and projection stay at their defaults, so apart from the world matrix these are
    // clip-space positions, with y = 1 at the top of the target.
    LVertex v[3] = {{-1, 1, 0.5f, 0xFFFFFF00}, {1, 1, 0.5f, 0xFFFFFF00}, {-1, -1, 0.5f, 0xFFFFFF00}};
    D3DMATRIX world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1;
    // Direct3D multiplies row vectors, so the translation sits in the fourth row. For the left
    // edge, x = -1 + 0.5 = -0.5, and (-0.5 + 1) x 4 = 2 pixels.
    world.m[3][0] = 0.5f; // a quarter of the viewport: 2 pixels to the right
    m_device->SetTransform(D3DTS_WORLD, &world);
    // The vertices carry no normals; with lighting off their diffuse colour is used as it stands.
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

// The declared vertex range is only a hint in these calls; what counts is where index plus base
// vertex lands in the buffer of six.
TEST_F(D3d9PipelineTest, IndexedDrawUsesBaseVertexAndStaysInsideTheBuffer) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * sizeof(TVertex), 0, TVERTEX_FVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    TVertex *data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&data), 0), D3D_OK);
    // A full-screen white triangle that the base vertex must skip.
    data[0] = {0, 0, 0.5f, 1, 0xFFFFFFFF};
    // With corners at 16 this triangle covers the entire 8 x 8 target, as the largest x + y is 14.
    // A draw that ignored the base vertex would therefore turn all pixels white.
    data[1] = {16, 0, 0.5f, 1, 0xFFFFFFFF};
    data[2] = {0, 16, 0.5f, 1, 0xFFFFFFFF};
    // The corner triangle's vertices are stored in rotated order, so the index triples name them
    // as 4, 5, 3 and the winding stays clockwise.
    data[3] = {0, 8, 0.5f, 1, 0xFF00FFFF};
    data[4] = {0, 0, 0.5f, 1, 0xFF00FFFF};
    data[5] = {8, 0, 0.5f, 1, 0xFF00FFFF};
    vb->Unlock();
    IDirect3DIndexBuffer9 *ib = nullptr;
    // 14 bytes hold seven 16-bit indices: one unused, then two triples starting at index 1 and
    // index 4.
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
    // The declared range 0 to 6 plus base -1 is -1 to 5. Its start lies before the buffer, but the
    // indices used, 4 to 6, land on vertices 3 to 5 and the draw must go through.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 7, 4, 1), D3D_OK);
    ExpectCorner(Pixels(), 0x00FFFF);

    // A base vertex that sends the indices past the buffer's end draws
    // nothing and reads nothing outside it.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 5, 0, 3, 1, 1), D3D_OK);
    // Base 5 turns indices 1, 2, 0 into 6, 7, 5, of which only 5 exists; base -3 turns them into
    // -2, -1, -3, all before the buffer. Both calls still report success.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -3, 0, 3, 1, 1), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0u);

    // The buffers are unbound before they are released, so the device does not hold on to them
    // past the test.
    m_device->SetIndices(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    ib->Release();
    vb->Release();
}

TEST_F(D3d9PipelineTest, IndexedFromUserMemoryWithMinVertexIndex) {
    // Two filler vertices come first. The indices count from the start of the array and not from
    // the minimum index, so 2, 3, 4 name the magenta corner directly.
    TVertex v[5] = {{0, 0, 0, 1, 0}, {0, 0, 0, 1, 0},
                    {0, 0, 0.5f, 1, 0xFFFF00FF}, {8, 0, 0.5f, 1, 0xFFFF00FF}, {0, 8, 0.5f, 1, 0xFFFF00FF}};
    uint16_t idx[3] = {2, 3, 4};
    m_device->SetFVF(TVERTEX_FVF);
    // The arguments after the type are the minimum index 2, the vertex count 3 and the primitive
    // count 1. The range 2 to 4 covers exactly the indices used.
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
    // Copied row by row because the locked pitch may exceed the 8 bytes that two texels take.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, texels[y], 8);
    texture->UnlockRect(0);

    const DWORD grey = 0xFF808080;
    TTexVertex quad[4] = {{0, 0, 0.5f, 1, grey, 0, 0}, {8, 0, 0.5f, 1, grey, 1, 0},
                          {0, 8, 0.5f, 1, grey, 0, 1}, {8, 8, 0.5f, 1, grey, 1, 1}};
    m_device->SetTexture(0, texture);
    // Modulating a full channel by grey 0x80 gives 0x80 and a zero channel stays 0, so each
    // expected colour is its texel at half strength.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Point sampling keeps the four texels apart; with linear filtering the pixels near the middle
    // would be mixtures.
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TTexVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    // u = x / 8: pixels 0..3 read texel column 0, 4..7 column 1.
    EXPECT_EQ(At(pixels, 0, 0), 0x800000u);
    // Pixel 3 has u = 3 / 8, in the left texel; pixel 4 has u = 0.5, exactly on the boundary, and
    // takes the right one. The same holds for v and the rows, so these checks sit tightly around
    // the centre.
    EXPECT_EQ(At(pixels, 3, 3), 0x800000u);
    EXPECT_EQ(At(pixels, 4, 3), 0x008000u);
    EXPECT_EQ(At(pixels, 3, 4), 0x000080u);
    EXPECT_EQ(At(pixels, 7, 7), 0x808080u);
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3d9PipelineTest, SixteenBitRenderTargetIsConverted) {
    IDirect3DSurface9 *rt = nullptr;
    // The target is created lockable, the TRUE argument, because Pixels reads it through LockRect.
    ASSERT_EQ(m_device->CreateRenderTarget(SIZE, SIZE, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DrawCorner(0xFFFF0000, 0.5f), D3D_OK);
    // Full red in R5G6B5 is the top five bits, 0xF800; Pixels hands back the packed words for this
    // format.
    ExpectCorner(Pixels(), 0xF800);
    // A second draw keeps what the first wrote.
    TVertex v[3] = {{8, 8, 0.25f, 1, 0xFF0000FF}, {0, 8, 0.25f, 1, 0xFF0000FF}, {8, 0, 0.25f, 1, 0xFF0000FF}};
    // This triangle covers the other side of the line x + y = 8. Pixel (1, 1) is outside it and
    // must still hold the first draw's red, so converting the target for a draw may not lose its
    // contents; (7, 7) gets blue, the low five bits.
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(At(pixels, 1, 1), 0xF800u);
    EXPECT_EQ(At(pixels, 7, 7), 0x001Fu);
    IDirect3DSurface9 *back = nullptr;
    // The back buffer is put in place again before the 16-bit surface is released, so the device
    // does not end the test bound to it.
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    m_device->SetRenderTarget(0, back);
    back->Release();
    rt->Release();
}

// Shader-model-1 tokens for the program test.
DWORD Reg(uint32_t type, uint32_t reg, uint32_t fields) {
    // A parameter token has bit 31 set, the register type split over bits 28 to 30 and 11 to 12,
    // the number in the low bits, and the write mask or swizzle passed in as fields. Type 4,
    // register 1 and fields 0x10000 give 0xC0010001.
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
    // The program and the declaration meet through usage: v0 is declared as position and v1 as
    // colour, so each is fed from the element with that usage, whichever stream it is on.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    IDirect3DVertexBuffer9 *positions = nullptr, *colors = nullptr;
    // Three FLOAT3 positions take 36 bytes and three packed colours 12. The strides set below, 12
    // and 4, follow from this.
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
    // m4x4 takes the dot product of v0 with each constant. A FLOAT3 input gets w = 1, so c0 = (1,
    // 0, 0, 0.5) yields x + 0.5. The offset stands at the end of the row, unlike the fourth row of
    // a D3DMATRIX.
    m_device->SetVertexShaderConstantF(0, matrix, 4);
    m_device->SetVertexShader(shader);
    m_device->SetVertexDeclaration(decl);
    m_device->SetStreamSource(0, positions, 0, 12);
    m_device->SetStreamSource(1, colors, 0, 4);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    std::vector<uint32_t> pixels = Pixels();
    for (UINT y = 0; y < SIZE; ++y) {
        // The same shape as the fixed-function world transform produces: the corner triangle moved
        // 2 pixels to the right and cut at the target's edge.
        for (UINT x = 0; x < SIZE; ++x)
            EXPECT_EQ(At(pixels, x, y), x >= 2 && x + y < 10 ? 0x00FF00u : 0u) << x << "," << y;
    }

    // A second stream too short for the draw: nothing is read past it.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Starting 4 bytes in leaves 8 bytes, two colours for three vertices. The triangle cannot be
    // completed, so the draw succeeds without touching a pixel.
    m_device->SetStreamSource(1, colors, 4, 4);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    for (uint32_t p : Pixels())
        EXPECT_EQ(p, 0u);

    // Shader, declaration and streams are cleared before their objects are released, as the device
    // would otherwise still refer to them.
    m_device->SetVertexShader(nullptr);
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetStreamSource(1, nullptr, 0, 0);
    positions->Release();
    colors->Release();
    decl->Release();
    shader->Release();
}

DWORD Dcl(uint32_t usage, uint32_t index) {
    // The usage goes into the low bits and its index into bits 16 and up, so index 1 adds 0x10000
    // and tells, for example, a second colour from the first.
    return 0x80000000u | usage | (index << 16);
}

// XYZW sets the four write-mask bits, 16 to 19. SWZ is the swizzle that leaves the components in
// place: 0xE4 is binary 11 10 01 00, two bits for each component with x lowest.
constexpr DWORD XYZW = 0xF0000, SWZ = 0xE40000;

// A program with dcl_position v0, dcl_color v1: m4x4 oPos, v0, c0;
// mov oD0, v1; and, when fog is asked for, mov oFog, c4.x.
std::vector<DWORD> PassProgram(bool fog) {
    // The token stream must open with the version and have its declarations before the
    // instructions. The m4x4 reads c0 to c3, so the caller loads those four constants before
    // drawing.
    std::vector<DWORD> t = {
        D3D9_VS_VERSION_1_1,
        D3D9_VSO_DCL, Dcl(D3D9_VS_USAGE_POSITION, 0), Reg(D3D9_VSR_INPUT, 0, XYZW),
        D3D9_VSO_DCL, Dcl(D3D9_VS_USAGE_COLOR, 0), Reg(D3D9_VSR_INPUT, 1, XYZW),
        D3D9_VSO_M4x4, Reg(D3D9_VSR_RASTOUT, 0, XYZW), Reg(D3D9_VSR_INPUT, 0, SWZ), Reg(D3D9_VSR_CONST, 0, SWZ),
        D3D9_VSO_MOV, Reg(D3D9_VSR_ATTROUT, 0, XYZW), Reg(D3D9_VSR_INPUT, 1, SWZ),
    };
    if (fog) {
        // The destination mask 0x10000 writes x alone, and a zero source swizzle repeats the
        // constant's x. The caller supplies the factor in c4.
        t.insert(t.end(), {D3D9_VSO_MOV, Reg(D3D9_VSR_RASTOUT, 1, 0x10000), Reg(D3D9_VSR_CONST, 4, 0)});
    }
    // The end token goes on after the optional fog instruction, since nothing behind it belongs to
    // the program.
    t.push_back(D3D9_VS_END_TOKEN);
    return t;
}

// Untransformed vertex with a colour.
struct CVertex {
    float x, y, z;
    DWORD color;
};

// The viewport-filling quad in clip space at depth z.
void FullQuad(CVertex v[4], float z, DWORD color) {
    // Strip order, like the pre-transformed quads: top left, top right, bottom left, bottom right.
    // With y pointing up in clip space this is clockwise on the screen and passes the default
    // culling.
    v[0] = {-1, 1, z, color};
    v[1] = {1, 1, z, color};
    v[2] = {-1, -1, z, color};
    v[3] = {1, -1, z, color};
}

TEST_F(D3d9PipelineTest, VertexFogBlendsTowardsTheFogColour) {
    // Red drawn through blue fog: a factor f (as a byte) gives red
    // (255 f + 127) / 255 and blue (255 (255 - f) + 127) / 255.
    auto fogged = [](uint32_t f) { return ((255 * f + 127) / 255) << 16 | (255 * (255 - f) + 127) / 255; };
    IDirect3DVertexShader9 *withFog = nullptr, *withoutFog = nullptr;
    const std::vector<DWORD> fogTokens = PassProgram(true), plainTokens = PassProgram(false);
    ASSERT_EQ(m_device->CreateVertexShader(fogTokens.data(), &withFog), D3D_OK);
    ASSERT_EQ(m_device->CreateVertexShader(plainTokens.data(), &withoutFog), D3D_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float fogConstant[4] = {0.25f, 0, 0, 0};
    // c0 to c3 pass positions through unchanged. c4 lies outside that range, so setting the fog
    // factor does not disturb the matrix.
    m_device->SetVertexShaderConstantF(0, identity, 4);
    m_device->SetVertexShaderConstantF(4, fogConstant, 1);

    // The three ways a vertex can get its fog factor: from its specular alpha, computed from the
    // fog states by the fixed function, or written by a program.
    enum Path { PRETRANSFORMED, FIXED, PROGRAM };
    struct Case {
        const char *what;
        Path path;
        DWORD vertexMode, tableMode;
        float density;
        IDirect3DVertexShader9 *program;
        uint32_t want;
    };
    // Each wanted colour comes from the fog factor as a byte. For f = 64, red is (16320 + 127) /
    // 255 = 64 and blue (48705 + 127) / 255 = 191, together 0x4000BF.
    const Case cases[] = {
        // Pre-transformed: the specular alpha (0x40) is the factor.
        {"pre-transformed", PRETRANSFORMED, D3DFOG_NONE, D3DFOG_NONE, 1, nullptr, fogged(0x40)},
        // Camera depth 0.5, start 0, end 1: f = 0.5, byte 128.
        {"linear", FIXED, D3DFOG_LINEAR, D3DFOG_NONE, 1, nullptr, fogged(128)},
        // e^(-2 x 0.5) = 0.3679: byte 94.
        {"exp", FIXED, D3DFOG_EXP, D3DFOG_NONE, 2, nullptr, fogged(94)},
        // e^(-(1 x 0.5)^2) = 0.7788: byte 199.
        {"exp2", FIXED, D3DFOG_EXP2, D3DFOG_NONE, 1, nullptr, fogged(199)},
        // No per-pixel fog: a table mode leaves the vertex factor in charge.
        {"table mode ignored", FIXED, D3DFOG_EXP2, D3DFOG_LINEAR, 1, nullptr, fogged(199)},
        // oFog = 0.25: byte 64.
        {"program oFog", PROGRAM, D3DFOG_NONE, D3DFOG_NONE, 1, withFog, fogged(64)},
        // A program that writes no oFog is not fogged.
        {"program without oFog", PROGRAM, D3DFOG_NONE, D3DFOG_NONE, 1, withoutFog, 0xFF0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // All fog states are set again for each case, so no row depends on the one before it.
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        // Red geometry and blue fog share no channel, so the red read back gives the factor and
        // the blue its complement.
        m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
        m_device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        m_device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        // Render states are DWORDs, so the density is passed as the bits of the float and not
        // converted to an integer.
        m_device->SetRenderState(D3DRS_FOGDENSITY, D3D9FloatToDword(c.density));
        if (c.path == PRETRANSFORMED) {
            // The format places the specular colour right after the diffuse one. Its alpha byte,
            // 0x40, carries the factor, and the vertex fog mode stays NONE.
            struct SVertex {
                float x, y, z, rhw;
                DWORD diffuse, specular;
            } v[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0x40000000}, {8, 0, 0.5f, 1, 0xFFFF0000, 0x40000000},
                      {0, 8, 0.5f, 1, 0xFFFF0000, 0x40000000}, {8, 8, 0.5f, 1, 0xFFFF0000, 0x40000000}};
            m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
            EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
        } else {
            CVertex v[4];
            // View and world are at their defaults, so z = 0.5 is also the camera depth that the
            // fixed-function fog formulas use.
            FullQuad(v, 0.5f, 0xFFFF0000);
            m_device->SetVertexShader(c.program);
            m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
            // Removed after each draw so that a following case, and the draw after the loop, run
            // through the fixed function.
            m_device->SetVertexShader(nullptr);
        }
        std::vector<uint32_t> pixels = Pixels();
        // Opposite corners, one from each triangle of the strip: the factor is the same at all
        // four vertices and must not vary over the quad.
        EXPECT_EQ(At(pixels, 0, 0), c.want);
        EXPECT_EQ(At(pixels, 7, 7), c.want);
    }
    // Fog off: the colour as drawn, whatever the factor.
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The vertex format left by the last case, position and diffuse, is still in force, so only
    // the vertices are needed here.
    CVertex v[4];
    FullQuad(v, 0.5f, 0xFFFF0000);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    EXPECT_EQ(At(Pixels(), 3, 3), 0xFF0000u);
    withFog->Release();
    withoutFog->Release();
}

TEST_F(D3d9PipelineTest, UserClipPlanesInWorldAndClipSpace) {
    IDirect3DVertexShader9 *shader = nullptr;
    const std::vector<DWORD> tokens = PassProgram(false);
    ASSERT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3D_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(0, identity, 4);
    // The view moves everything half a clip unit to the left (2 pixels).
    D3DMATRIX view{};
    view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1;
    // The shift separates the two spaces: world x and clip x differ by 0.5, so a plane applied in
    // the wrong space keeps different columns.
    view.m[3][0] = -0.5f;
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    // Keeps x >= 0.3 (and in clip space x <= 0.1 with the normal reversed).
    const float worldPlane[4] = {1, 0, 0, -0.3f}, clipPlane[4] = {-1, 0, 0, 0.1f};

    // Columns drawn of an 8-pixel row.
    auto columns = [&]() {
        // Packs row 3 into a mask with bit x for column x, which lets one number state where the
        // clip edge falls. Rows 1 and 6 must agree, so a slanted edge fails as well.
        std::vector<uint32_t> pixels = Pixels();
        uint32_t bits = 0;
        for (UINT x = 0; x < SIZE; ++x) {
            EXPECT_EQ(At(pixels, x, 1), At(pixels, x, 6)) << x;
            bits |= (At(pixels, x, 3) != 0 ? 1u : 0u) << x;
        }
        return bits;
    };
    auto drawQuad = [&](IDirect3DVertexShader9 *program) {
        // Each call starts from an empty target, so columns drawn by an earlier check cannot stay
        // behind and count.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        CVertex v[4];
        FullQuad(v, 0.5f, 0xFFFFFFFF);
        v[1].x = v[3].x = 1.5f; // wider than the viewport: the view's shift shows no edge
        m_device->SetVertexShader(program);
        m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
        // Taken off again so that the DrawCorner check between the two uses runs without a
        // program.
        m_device->SetVertexShader(nullptr);
    };

    // Fixed function, world-space plane: world x >= 0.3 is clip x >= -0.2,
    // screen x >= 3.2, columns 4..7. (Taken as a clip-space plane it would
    // keep columns 6 and 7.)
    ASSERT_EQ(m_device->SetClipPlane(0, worldPlane), D3D_OK);
    drawQuad(nullptr);
    // Column 3 lies left of the edge at 3.2 and column 4 right of it, so bits 4 to 7 are set:
    // 0xF0.
    EXPECT_EQ(columns(), 0xF0u);
    // Not enabled, or clipping off: the whole quad.
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    drawQuad(nullptr);
    EXPECT_EQ(columns(), 0xFFu);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    // Here plane 0 is still selected, so the full row shows that the clipping switch overrides the
    // enable mask.
    m_device->SetRenderState(D3DRS_CLIPPING, FALSE);
    drawQuad(nullptr);
    EXPECT_EQ(columns(), 0xFFu);
    // Clipping is on and plane 0 enabled again before the next draw, otherwise the pre-transformed
    // case would prove nothing.
    m_device->SetRenderState(D3DRS_CLIPPING, TRUE);

    // Pre-transformed vertices are not clipped.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DrawCorner(0xFFFFFFFF, 0.5f), D3D_OK);
    ExpectCorner(Pixels(), 0xFFFFFF);

    // A program: the plane is in clip space, the view plays no part. Clip
    // x <= 0.1 is screen x <= 4.4: columns 0..4.
    ASSERT_EQ(m_device->SetClipPlane(0, clipPlane), D3D_OK);
    // The view matrix is still set but the program does not use it. Column 4 lies left of the edge
    // at 4.4 and column 5 right of it, giving bits 0 to 4, 0x1F.
    drawQuad(shader);
    EXPECT_EQ(columns(), 0x1Fu);
    shader->Release();
}

TEST_F(D3d9PipelineTest, DeclarationsDerivedFromFlexibleFormats) {
    // The expected elements leave out the end marker; the loop below checks it separately, so the
    // derived list must be one longer.
    struct Case {
        DWORD fvf;
        std::vector<D3DVERTEXELEMENT9> want; // without the end element
    };
    // Offsets are running sums of the element sizes. In the first row position and normal take 12
    // bytes each and the two colours 4 each, so set 0 starts at 32; its two floats put set 1 at
    // 40.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 28, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
          {0, 32, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 40, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 1}}},
        {D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0),
         {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
          {0, 16, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_PSIZE, 0},
          {0, 20, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0}}},
        // Three betas, the last the indices.
        {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL,
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
          {0, 20, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
          {0, 24, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}}},
        // One beta that is the index, as a colour.
        {D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0),
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BLENDINDICES, 0},
          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 20, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0}}},
        {D3DFVF_XYZB2, {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_BLENDWEIGHT, 0}}},
        {D3DFVF_XYZW, {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fvf);
        std::vector<D3DVERTEXELEMENT9> got;
        // Draws nothing: the conversion is called directly and writes the complete element list
        // into got.
        ASSERT_TRUE(D3d9DeclarationFromFvf(c.fvf, &got));
        ASSERT_EQ(got.size(), c.want.size() + 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].Stream, c.want[i].Stream);
            EXPECT_EQ(got[i].Offset, c.want[i].Offset);
            EXPECT_EQ(got[i].Type, c.want[i].Type);
            EXPECT_EQ(got[i].Usage, c.want[i].Usage);
            EXPECT_EQ(got[i].UsageIndex, c.want[i].UsageIndex);
        }
        // Stream 0xFF is the marker D3DDECL_END uses, so the list can go to code that reads up to
        // that element.
        EXPECT_EQ(got.back().Stream, 0xFF);
    }
    std::vector<D3DVERTEXELEMENT9> got;
    // Every layout in the table starts with a position, so a format that has none cannot be
    // converted.
    EXPECT_FALSE(D3d9DeclarationFromFvf(D3DFVF_DIFFUSE, &got)); // no position
    // Bits 8 to 11 hold the number of texture sets; 0x900 asks for nine, and Direct3D 9 allows
    // eight.
    EXPECT_FALSE(D3d9DeclarationFromFvf(D3DFVF_XYZ | 0x900, &got)); // nine texture sets
}

TEST_F(D3d9PipelineTest, ProgramFedFromAFlexibleFormat) {
    // dcl_position v0; dcl_texcoord1 v2; dcl_color1 v1; m4x4 oPos, v0, c0;
    // mov oD0, v1 (the specular colour); add oD0.z, v2.y, v2.x.
    const DWORD tokens[] = {
        D3D9_VS_VERSION_1_1,
        D3D9_VSO_DCL, Dcl(D3D9_VS_USAGE_POSITION, 0), Reg(D3D9_VSR_INPUT, 0, XYZW),
        D3D9_VSO_DCL, Dcl(D3D9_VS_USAGE_TEXCOORD, 1), Reg(D3D9_VSR_INPUT, 2, XYZW),
        D3D9_VSO_DCL, Dcl(D3D9_VS_USAGE_COLOR, 1), Reg(D3D9_VSR_INPUT, 1, XYZW),
        D3D9_VSO_M4x4, Reg(D3D9_VSR_RASTOUT, 0, XYZW), Reg(D3D9_VSR_INPUT, 0, SWZ), Reg(D3D9_VSR_CONST, 0, SWZ),
        D3D9_VSO_MOV, Reg(D3D9_VSR_ATTROUT, 0, XYZW), Reg(D3D9_VSR_INPUT, 1, SWZ),
        D3D9_VSO_ADD, Reg(D3D9_VSR_ATTROUT, 0, 0x40000), Reg(D3D9_VSR_INPUT, 2, 0x550000),
        Reg(D3D9_VSR_INPUT, 2, 0),
        D3D9_VS_END_TOKEN,
    };
    IDirect3DVertexShader9 *shader = nullptr;
    // The program declares its inputs in another order than the vertex layout and skips set 0, so
    // they can only be matched by usage and usage index.
    ASSERT_EQ(m_device->CreateVertexShader(tokens, &shader), D3D_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(0, identity, 4);
    // Laid out as the flexible format orders its parts: position, diffuse, specular, set 0, set 1.
    // That makes 12 + 8 + 16 = 36 bytes.
    struct Vertex {
        float x, y, z;
        DWORD diffuse, specular;
        float u0, v0, u1, v1;
    };
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    Vertex v[4];
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    // White diffuse and coordinates of 9 in set 0 are decoys: if the program were fed either of
    // them instead of the second colour and set 1, the pixel colour would change.
    for (int i = 0; i < 4; ++i)
        v[i] = {xy[i][0], xy[i][1], 0.5f, 0xFFFFFFFF, 0xFF00FF00, 9, 9, 0.25f, 0.25f};
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof v, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void *bits = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, v, sizeof v);
    vb->Unlock();
    m_device->SetVertexShader(shader);
    // No declaration is set here; the elements the program needs are derived from this format.
    m_device->SetFVF(fvf);
    m_device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Green from the specular colour, blue 0.5 from set 1: 0x80.
    std::vector<uint32_t> pixels = Pixels();
    // The mov writes the specular green with blue 0, then the add overwrites only blue with v2.y +
    // v2.x = 0.25 + 0.25 = 0.5, which reads back as 0x80.
    EXPECT_EQ(At(pixels, 0, 0), 0x00FF80u);
    EXPECT_EQ(At(pixels, 7, 7), 0x00FF80u);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetVertexShader(nullptr);
    vb->Release();
    shader->Release();
}

TEST_F(D3d9PipelineTest, FixedFunctionFedFromADeclaration) {
    // Positions on stream 0 with a tangent the fixed function ignores, the
    // colour on stream 1 as UBYTE4N (x is red), texture set 1 only.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
        {1, 0, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_COLOR, 0},
        {1, 4, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // Each vertex is 24 bytes, position then tangent. The sevens would show up as misplaced
    // geometry if the tangent were taken for something else.
    const float positions[4][6] = {
        {-1, 1, 0.5f, 7, 7, 7}, {1, 1, 0.5f, 7, 7, 7}, {-1, -1, 0.5f, 7, 7, 7}, {1, -1, 0.5f, 7, 7, 7}};
    // Matches stream 1's elements: four colour bytes at 0 and a coordinate pair at 4, 12 bytes in
    // all. As UBYTE4N the first byte is red, whereas a D3DCOLOR has blue in its lowest byte.
    struct Extra {
        uint8_t rgba[4];
        float u, v;
    } extra[4];
    // u = 0.75 falls in the right half of the two-texel texture, at all four vertices, so the
    // whole quad reads the green texel.
    for (Extra &e : extra)
        e = {{0x20, 0x40, 0x80, 0xFF}, 0.75f, 0.75f};
    IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof extra, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
    void *bits = nullptr;
    ASSERT_EQ(vb0->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, positions, sizeof positions);
    vb0->Unlock();
    ASSERT_EQ(vb1->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, extra, sizeof extra);
    vb1->Unlock();
    // A 2 x 1 texture: red on the left, green on the right. Stage 0 reads
    // set 1 and modulates the diffuse colour.
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    // The texture has a single row, so one copy is enough and the pitch plays no part.
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    m_device->SetTexture(0, texture);
    // The vertices have only set 1, so stage 0 must be pointed at it; by default it would look for
    // set 0.
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    // The stage adds texel and diffuse. Green is 0xFF + 0x40 and saturates at 0xFF, while red and
    // blue come from the diffuse colour alone, 0x20 and 0x80.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetVertexDeclaration(decl);
    // A stride of 24 steps over the tangent, which the declaration names but the drawing leaves
    // out.
    m_device->SetStreamSource(0, vb0, 0, 24);
    m_device->SetStreamSource(1, vb1, 0, sizeof(Extra));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Texel (1, 0) green plus the colour 0x204080.
    EXPECT_EQ(At(Pixels(), 4, 4), 0x20FF80u);

    // A declaration without a position cannot feed the fixed function.
    const D3DVERTEXELEMENT9 noPosition[] = {
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *bad = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(noPosition, &bad), D3D_OK);
    // Creating and setting such a declaration succeeds, as a program could use it; the refusal
    // comes only at the draw.
    m_device->SetVertexDeclaration(bad);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);

    // Pre-transformed through POSITIONT, with a stream too short for the
    // second triangle: only the first is drawn.
    const D3DVERTEXELEMENT9 transformed[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *tdecl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(transformed, &tdecl), D3D_OK);
    const float screen[4][4] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {0, 8, 0.5f, 1}, {8, 8, 0.5f, 1}};
    // Reuses the 96-byte position buffer: four FLOAT4 positions need 64 bytes, read with a stride
    // of 16.
    ASSERT_EQ(vb0->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(bits, screen, sizeof screen);
    vb0->Unlock();
    // Three colours at the end of stream 1's buffer.
    const UINT colorOffset = sizeof extra - 12;
    // The buffer is 48 bytes, so the offset is 36 and the three colours end exactly at its end. A
    // fourth vertex would start at byte 48, outside it.
    const DWORD colors[3] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    ASSERT_EQ(vb1->Lock(0, 0, &bits, 0), D3D_OK);
    std::memcpy(static_cast<uint8_t *>(bits) + colorOffset, colors, sizeof colors);
    vb1->Unlock();
    m_device->SetTexture(0, nullptr);
    // With the texture gone the stage passes on argument 2, set to the diffuse colour earlier, so
    // the pixels show stream 1's colours directly.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_device->SetVertexDeclaration(tdecl);
    m_device->SetStreamSource(0, vb0, 0, 16);
    m_device->SetStreamSource(1, vb1, colorOffset, 4);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // The first triangle uses vertices 0 to 2 and is drawn in full. The second needs vertex 3 and
    // would cover the other half, which ExpectCorner requires to be 0.
    ExpectCorner(Pixels(), 0x0000FF);

    // Declaration and streams are unbound before the objects behind them are released.
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetStreamSource(1, nullptr, 0, 0);
    vb0->Release();
    vb1->Release();
    texture->Release();
    decl->Release();
    bad->Release();
    tdecl->Release();
}

TEST_F(D3d9PipelineTest, FixedFunctionBlendsFromADeclaration) {
    // A weight and packed indices (D3DCOLOR: the first index is the red
    // byte) become the betas of the repacked vertex.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // 24 bytes, with weight, indices and colour at 12, 16 and 20 as the declaration states.
    struct BVertex {
        float x, y, z, weight;
        DWORD indices, color;
    };
    // Weight 1 on the first index, which names world matrix 1.
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    BVertex v[4];
    // In 0x00010000 the red byte, bits 16 to 23, is 1, so the first index selects world matrix 1.
    // The other index bytes are 0.
    for (int i = 0; i < 4; ++i)
        v[i] = {xy[i][0], xy[i][1], 0.5f, 1.0f, 0x00010000, 0xFF00FF00};
    D3DMATRIX shift{};
    shift.m[0][0] = shift.m[1][1] = shift.m[2][2] = shift.m[3][3] = 1;
    shift.m[3][0] = 1.0f; // half the viewport: 4 pixels
    // Only world matrix 1 is moved; matrix 0 keeps its default, so the position of the quad tells
    // which of them was applied.
    m_device->SetTransform(D3DTS_WORLDMATRIX(1), &shift);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // One stored weight blends two matrices, the second weighted with what is left over: 1 - 1.0 =
    // 0. The first matrix alone decides the position.
    m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    m_device->SetVertexDeclaration(decl);
    struct Case {
        BOOL indexed;
        UINT firstColumn; // drawn from here to the right edge
    };
    // Indexed: everything through world 1. Not indexed: the weight goes to
    // world 0.
    const Case cases[] = {{TRUE, 4}, {FALSE, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.indexed);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // The vertices are the same in both cases; this switch alone decides whether the packed
        // indices are used or the matrices are taken in order.
        m_device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(BVertex)), D3D_OK);
        std::vector<uint32_t> pixels = Pixels();
        // Through matrix 1 the left edge moves from x = -1 to 0, which is screen (0 + 1) x 4 = 4.
        // Through matrix 0 it stays at column 0 and the row is filled.
        for (UINT x = 0; x < SIZE; ++x)
            EXPECT_EQ(At(pixels, x, 3), x >= c.firstColumn ? 0x00FF00u : 0u) << x;
    }
    // The declaration is unset before its reference is dropped.
    m_device->SetVertexDeclaration(nullptr);
    decl->Release();
}

} // namespace
