// The device: state round trips, clears, presenting to a window, device loss
// and Reset, faults and the video-memory budget.
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9_test_params.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_resource.h"
#include "platform/win32/user32.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace device_test {

namespace {

// Runs a Direct3D 9 device through its public interface and compares what comes back: return
// codes, stored state, pixels, window contents and counters. The fixture gives each test a new
// window and device, while the D3d9Control calls bring about what a program cannot cause by
// itself, such as a lost device, a failing call or a small memory budget. Pixels are checked at
// three points: in the back buffer, in the window after Present, and in the frame recorded for the
// controls. The control settings live outside the fixture, so they are reset before and after each
// test.
constexpr UINT WIDTH = 8;
// Some tests write out numbers that rest on the 8 x 6 size: the dump header "8 6", the viewport
// that starts at x = 6 and ends at 10, and the clear rectangle from (6, 4). Change them together.
constexpr UINT HEIGHT = 6;

// Owns the window, the Direct3D object and the device of one test. A test may release the device
// and make its own, but must then leave m_device either null or holding the new device, because
// TearDown releases whatever it finds there.
class D3d9DeviceTest : public testing::Test {
protected:
    // The order matters: the controls are reset before any Direct3D call, and the window exists
    // before Params, which puts its handle into the presentation parameters.
    void SetUp() override {
        D3d9ControlReset();
        m_window = D3d9TestWindow(u"TestD3d9Device", WIDTH, HEIGHT);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_params = Params();
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_params,
                                      &m_device),
                  D3D_OK);
    }
    void TearDown() override {
        if (m_device) {
            // Release returns the references left, so anything but 0 means that something still
            // holds the device at the end of the test.
            EXPECT_EQ(m_device->Release(), 0u);
        }
        m_d3d->Release();
        DestroyWindow(m_window);
        D3d9ControlReset();
    }
    // Builds a new structure at each call, so a test can switch the format or go full screen in
    // its copy without touching m_params.
    D3DPRESENT_PARAMETERS Params() const {
        return D3d9TestWindowedParams(m_window, WIDTH, HEIGHT);
    }
    // The back buffer's pixels (low 24 bits), rows top-down, read by locking it.
    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        if (!surface)
            return pixels;
        D3DLOCKED_RECT locked;
        // Locking a back buffer is allowed only because the parameters carry
        // D3DPRESENTFLAG_LOCKABLE_BACKBUFFER.
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < HEIGHT; ++y) {
            // Pitch counts bytes, so the row is found on a byte pointer before the cast to words.
            // With the smallest pitch for 8 pixels, 32, row 2 starts at byte 64; a larger pitch
            // only adds padding that the x loop never reads.
            const uint32_t *row =
                reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < WIDTH; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        }
        surface->UnlockRect();
        // GetBackBuffer added a reference. Keeping it would make a later Reset fail, as
        // LostAtPresentThenResetRules shows.
        surface->Release();
        return pixels;
    }
    // The depth-stencil words of the automatic depth buffer.
    std::vector<uint32_t> Depth() {
        std::vector<uint32_t> words;
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(m_device->GetDepthStencilSurface(&surface), D3D_OK);
        // D3DFMT_D24S8 is not a lockable format in Direct3D 9, so the words are read from the
        // surface's store and not through LockRect. A missing surface gives a null store and an
        // empty result.
        D3d9SurfaceStore *store = surface ? D3d9SurfaceGetStore(surface) : nullptr;
        EXPECT_NE(store, nullptr);
        if (store) {
            // The bounds come from the surface itself; callers index the result by WIDTH, which
            // holds while the depth buffer has the back buffer's size.
            for (UINT y = 0; y < store->height; ++y)
                for (UINT x = 0; x < store->width; ++x)
                    words.push_back(reinterpret_cast<const uint32_t *>(store->bits.data() + y * store->pitch)[x]);
        }
        if (surface)
            surface->Release();
        return words;
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    // Null after a test has released it for good, which TearDown allows for.
    IDirect3DDevice9 *m_device = nullptr;
    // Has no values until SetUp fills it; tests also pass it to Reset to get the same set-up
    // again.
    D3DPRESENT_PARAMETERS m_params;
};

// Each state is read before it is written, so the first read checks the device's default and the
// second the stored value. The calls just past the end of each range check that the index is
// tested.
TEST_F(D3d9DeviceTest, DefaultsAndStateRoundTrips) {
    DWORD value = 0;
    // In each row the value set differs from the initial one, so a setter that did nothing would
    // be caught. D3DRS_ZENABLE starts as D3DZB_TRUE because the parameters ask for an automatic
    // depth-stencil surface.
    struct {
        D3DRENDERSTATETYPE state;
        DWORD initial;
        DWORD set;
    } render[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, D3DCMP_GREATER},
        {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
        {D3DRS_COLORWRITEENABLE, 0xF, 0x7},
        {D3DRS_STENCILMASK, 0xFFFFFFFF, 0x0F},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, 0x80402010},
        {D3DRS_LIGHTING, TRUE, FALSE},
        {D3DRS_FOGEND, D3D9FloatToDword(1.0f), D3D9FloatToDword(250.0f)},
        {D3DRS_DEPTHBIAS, 0, D3D9FloatToDword(-0.001f)},
        {static_cast<D3DRENDERSTATETYPE>(3), 0, 77}, // not modelled: kept and ignored
    };
    for (const auto &r : render) {
        ASSERT_EQ(m_device->GetRenderState(r.state, &value), D3D_OK);
        EXPECT_EQ(value, r.initial) << "render state " << r.state;
        ASSERT_EQ(m_device->SetRenderState(r.state, r.set), D3D_OK);
        ASSERT_EQ(m_device->GetRenderState(r.state, &value), D3D_OK);
        EXPECT_EQ(value, r.set);
    }
    // The count is itself the first index past the last render state.
    EXPECT_EQ(m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3D9_RENDER_STATE_COUNT), 1),
              D3DERR_INVALIDCALL);

    // Some defaults depend on the stage: D3DTSS_COLOROP is modulate at stage 0 and disabled at
    // stage 1, and D3DTSS_TEXCOORDINDEX equals the stage number, here 5.
    struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD initial;
    } stages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_CURRENT},   {5, D3DTSS_TEXCOORDINDEX, 5},
        {7, D3DTSS_RESULTARG, D3DTA_CURRENT},
    };
    for (const auto &s : stages) {
        ASSERT_EQ(m_device->GetTextureStageState(s.stage, s.type, &value), D3D_OK);
        EXPECT_EQ(value, s.initial) << "stage " << s.stage << " state " << s.type;
        // The same value goes to every state type in the table, whatever that type's own range, so
        // the device has to store it as given and not check it.
        ASSERT_EQ(m_device->SetTextureStageState(s.stage, s.type, 0x1234), D3D_OK);
        ASSERT_EQ(m_device->GetTextureStageState(s.stage, s.type, &value), D3D_OK);
        EXPECT_EQ(value, 0x1234u);
    }
    // Stages run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(m_device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), D3DERR_INVALIDCALL);

    ASSERT_EQ(m_device->GetSamplerState(3, D3DSAMP_ADDRESSU, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    // Float states travel as their bit pattern in a DWORD, so the value must be converted back
    // before comparing; -0.5 survives exactly.
    ASSERT_EQ(m_device->SetSamplerState(3, D3DSAMP_MIPMAPLODBIAS, D3D9FloatToDword(-0.5f)), D3D_OK);
    ASSERT_EQ(m_device->GetSamplerState(3, D3DSAMP_MIPMAPLODBIAS, &value), D3D_OK);
    EXPECT_EQ(D3D9DwordToFloat(value), -0.5f);
    // Samplers 0 to 15 are the pixel samplers; 16 is the first number past them.
    EXPECT_EQ(m_device->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);

    D3DMATRIX m{};
    // Fills the matrix row by row with 1 to 16, so each element tells its place: _12 is 2 and _43
    // is 15.
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = static_cast<float>(i + 1);
    ASSERT_EQ(m_device->SetTransform(D3DTS_WORLDMATRIX(7), &m), D3D_OK);
    D3DMATRIX got{};
    ASSERT_EQ(m_device->GetTransform(D3DTS_WORLDMATRIX(7), &got), D3D_OK);
    EXPECT_EQ(memcmp(&m, &got, sizeof m), 0);
    // MultiplyTransform: the given matrix times the current one.
    D3DMATRIX scale{};
    scale._11 = scale._22 = scale._33 = 2.0f;
    scale._44 = 1.0f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
    ASSERT_EQ(m_device->MultiplyTransform(D3DTS_VIEW, &scale), D3D_OK);
    ASSERT_EQ(m_device->GetTransform(D3DTS_VIEW, &got), D3D_OK);
    // Scale times m doubles rows 1 to 3, so _12 goes from 2 to 4. The other order would double
    // columns 1 to 3 instead: _12 would still be 4, but _43 would be 30, so the second check is
    // the one that proves the order.
    EXPECT_EQ(got._12, 4.0f);  // row 1 doubled
    EXPECT_EQ(got._43, 15.0f); // row 4 kept

    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    material.Power = 8.0f;
    ASSERT_EQ(m_device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL9 gotMaterial{};
    ASSERT_EQ(m_device->GetMaterial(&gotMaterial), D3D_OK);
    EXPECT_EQ(memcmp(&material, &gotMaterial, sizeof material), 0);

    float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f}, gotPlane[4] = {};
    ASSERT_EQ(m_device->SetClipPlane(5, plane), D3D_OK);
    ASSERT_EQ(m_device->GetClipPlane(5, gotPlane), D3D_OK);
    EXPECT_EQ(memcmp(plane, gotPlane, sizeof plane), 0);
    // Planes 0 to 5 exist, so 5 above is the last one accepted.
    EXPECT_EQ(m_device->SetClipPlane(6, plane), D3DERR_INVALIDCALL);

    // Fits the 8 x 6 target: it ends at x = 1 + 4 = 5 and y = 2 + 3 = 5.
    D3DVIEWPORT9 viewport{1, 2, 4, 3, 0.25f, 0.75f}, gotViewport{};
    ASSERT_EQ(m_device->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(m_device->GetViewport(&gotViewport), D3D_OK);
    EXPECT_EQ(memcmp(&viewport, &gotViewport, sizeof viewport), 0);
    // Ends at x = 6 + 4 = 10, past the target's width of 8. A viewport is refused then, not cut to
    // fit.
    D3DVIEWPORT9 outside{6, 0, 4, 3, 0.0f, 1.0f};
    EXPECT_EQ(m_device->SetViewport(&outside), D3DERR_INVALIDCALL);

    D3DLIGHT9 light{};
    // A light that was neither set nor enabled does not exist yet, so reading it fails. Enabling
    // light 2 below creates it with default values, after which the same kind of read succeeds.
    EXPECT_EQ(m_device->GetLight(0, &light), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->LightEnable(2, TRUE), D3D_OK); // default light
    ASSERT_EQ(m_device->GetLight(2, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.0f);
    BOOL enabled = FALSE;
    ASSERT_EQ(m_device->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);

    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(m_device->GetFVF(&value), D3D_OK);
    EXPECT_EQ(value, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
}

// Follows the reference counts that Release returns to show that binding takes a reference. The
// test gives up its own reference while the object is bound, and from then on the device alone
// keeps it alive.
TEST_F(D3d9DeviceTest, TexturesStreamsAndIndicesAreHeldWhileBound) {
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    for (DWORD stage = 0; stage <= 6; ++stage)
        ASSERT_EQ(m_device->SetTexture(stage, texture), D3D_OK);
    // One reference for each of stages 0 to 6 is left. The pointer stays usable below only until
    // the last stage is unbound.
    EXPECT_EQ(texture->Release(), 7u); // the stages hold it
    IDirect3DBaseTexture9 *bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(6, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    // GetTexture added a reference for the caller; without this Release the texture would outlive
    // its unbinding.
    bound->Release();
    for (DWORD stage = 0; stage <= 6; ++stage)
        ASSERT_EQ(m_device->SetTexture(stage, nullptr), D3D_OK);
    ASSERT_EQ(m_device->GetTexture(6, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 16, 16), D3D_OK);
    IDirect3DVertexBuffer9 *gotVb = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_device->GetStreamSource(0, &gotVb, &offset, &stride), D3D_OK);
    EXPECT_EQ(gotVb, vb);
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(stride, 16u);
    gotVb->Release();
    // The 1 left is the stream's reference, so setting stream 0 to null next drops the last one
    // and vb must not be used again.
    EXPECT_EQ(vb->Release(), 1u);
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);

    D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    UINT count = 0;
    // A null array asks for the count only. The 3 includes the closing D3DDECL_END element, so the
    // array for the second call needs room for it too.
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    D3DVERTEXELEMENT9 back[3];
    ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(memcmp(back, elements, sizeof back), 0);
    ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
    // Starts at 1, so the 0 checked below must come from the device: a declaration made from
    // elements has no FVF code to report.
    DWORD fvf = 1;
    ASSERT_EQ(m_device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);
    decl->Release();
    // D3DDECLTYPE_UNUSED belongs to the end marker alone; an element of stream 0 with that type
    // makes the declaration invalid.
    D3DVERTEXELEMENT9 bad[] = {{0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(m_device->CreateVertexDeclaration(bad, &decl), D3DERR_INVALIDCALL);
}

TEST_F(D3d9DeviceTest, ClearsTargetDepthAndStencilWithinRectsAndViewport) {
    // With no rectangles the clear covers the whole viewport, which on a new device is the whole
    // target. This gives every pixel a known colour, depth and stencil for the partial clears that
    // follow.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00102030, 1.0f,
                              0x55),
              D3D_OK);
    std::vector<uint32_t> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), WIDTH * HEIGHT);
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0x102030u);
    for (uint32_t w : Depth())
        EXPECT_EQ(w, 0xFFFFFF55u); // depth 1.0 in the top 24 bits, stencil 0x55

    // Two rectangles, one partly outside the target; then only the stencil
    // of the viewport's area.
    D3DRECT rects[] = {{0, 0, 2, 1}, {6, 4, 20, 20}};
    // Right and bottom edges are exclusive: the first rectangle covers two pixels of row 0, and
    // the second is cut to x 6 to 7 and y 4 to 5. The stencil flag is absent, so the stencil must
    // stay 0x55 although 0 is passed.
    ASSERT_EQ(m_device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF0000, 0.5f, 0), D3D_OK);
    D3DVIEWPORT9 viewport{1, 1, 2, 2, 0.0f, 1.0f};
    ASSERT_EQ(m_device->SetViewport(&viewport), D3D_OK);
    // Only the stencil flag is set, so the colour and depth arguments must have no effect. The
    // stencil has 8 bits, so 0x1AA is stored as 0xAA, in the pixels x 1 to 2 and y 1 to 2 of the
    // viewport.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x1AA), D3D_OK);

    pixels = BackBuffer();
    std::vector<uint32_t> depth = Depth();
    for (UINT y = 0; y < HEIGHT; ++y) {
        for (UINT x = 0; x < WIDTH; ++x) {
            // These two conditions restate the clipped rectangles and the viewport. Their areas do
            // not overlap, so a pixel changes in colour and depth, in stencil, or not at all.
            bool red = (y == 0 && x < 2) || (x >= 6 && y >= 4);
            bool stencil = x >= 1 && x < 3 && y >= 1 && y < 3;
            uint32_t expectDepth = red ? 0x80000000u : 0xFFFFFF00u; // round(0.5 * 0xFFFFFF) = 0x800000
            EXPECT_EQ(pixels[y * WIDTH + x], red ? 0xFF0000u : 0x102030u) << x << "," << y;
            EXPECT_EQ(depth[y * WIDTH + x], expectDepth | (stencil ? 0xAAu : 0x55u)) << x << "," << y;
        }
    }

    // Malformed calls.
    EXPECT_EQ(m_device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A clear depth must lie between 0 and 1.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    // Without a depth surface, the same depth clear that worked at the start of the test has
    // nothing to act on and is refused.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Counts the three clears that succeeded; the four refused ones are left out.
    EXPECT_EQ(D3d9ControlGetStats().clears, 3u);
}

// Paints the left half green over a blue target, so a picture that is mirrored or has red and blue
// swapped would fail the window check.
TEST_F(D3d9DeviceTest, PresentCopiesTheBackBufferToTheWindow) {
    D3DRECT left{0, 0, WIDTH / 2, HEIGHT};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(1, &left, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL); // inside a scene
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(WindowControlReadPixels(m_window, &rgb, &width, &height));
    ASSERT_EQ(width, static_cast<int>(WIDTH));
    ASSERT_EQ(height, static_cast<int>(HEIGHT));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The window picture has three bytes for each pixel, in the order red, green, blue.
            const uint8_t *p = &rgb[(y * width + x) * 3];
            bool green = x < static_cast<int>(WIDTH / 2);
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], green ? 0xFF : 0);
            EXPECT_EQ(p[2], green ? 0 : 0xFF);
        }
    }
    // Frames are kept for the controls only once a test asks for them.
    std::vector<uint32_t> frame;
    UINT frameWidth = 0, frameHeight = 0;
    EXPECT_FALSE(D3d9ControlLastFrame(m_window, &frame, &frameWidth, &frameHeight));
    D3d9ControlSetFrameRecord(true);
    // Nothing is drawn between the two presents, so the frame checks below rest on the back buffer
    // keeping its pixels under D3DSWAPEFFECT_DISCARD, which Direct3D 9 itself does not promise.
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(D3d9ControlLastFrame(m_window, &frame, &frameWidth, &frameHeight));
    EXPECT_EQ(frameWidth, WIDTH);
    EXPECT_EQ(frameHeight, HEIGHT);
    // The clear colours had an alpha of 0, but an X8R8G8B8 buffer has no alpha, so the recorded
    // words carry 0xFF.
    EXPECT_EQ(frame[0], 0xFF00FF00u);
    EXPECT_EQ(frame[WIDTH - 1], 0xFF0000FFu);
    D3d9Stats stats = D3d9ControlGetStats();
    // The present tried inside the scene was refused and is not counted, which leaves the two that
    // succeeded.
    EXPECT_EQ(stats.presents, 2u);
    EXPECT_EQ(stats.scenes, 1u);
}

// The 32-bit back buffers are shown straight from their bits, the others
// through their ARGB copy: each shows the cleared colour and records the
// same frame.
TEST_F(D3d9DeviceTest, PresentShowsEveryBackBufferFormat) {
    struct Case {
        D3DFORMAT desktop, backBuffer;
        uint32_t frame;  // the recorded ARGB word of a clear to 0x80FF8000
    };
    // A8R8G8B8 keeps the alpha of 0x80, while the formats without alpha record 0xFF. In R5G6B5
    // green has 6 bits: 0x80 becomes 32, which widens again to 32 * 4 + 32 / 16 = 130, or 0x82.
    // Red and blue are at their ends, 0xFF and 0, and come back unchanged.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0xFFFF8000u},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0x80FF8000u},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, 0xFFFF8200u},
    };
    // The fixture's device has a fixed format, so each case makes its own. Setting the member to
    // null keeps TearDown from releasing the old one twice.
    m_device->Release();
    m_device = nullptr;
    D3d9ControlSetFrameRecord(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backBuffer);
        D3d9ControlSetDesktopMode({1024, 768, 60, c.desktop});
        D3DPRESENT_PARAMETERS p = Params();
        p.BackBufferFormat = c.backBuffer;
        IDirect3DDevice9 *device = nullptr;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF8000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The device has to be gone before the next pass makes another one for the same window
        // with a different format.
        EXPECT_EQ(device->Release(), 0u);

        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        ASSERT_TRUE(WindowControlReadPixels(m_window, &rgb, &width, &height));
        // Steps through the red, green and blue bytes of one pixel at a time, so the number
        // printed on failure is a byte offset, not a pixel index. Alpha is not compared, as the
        // window has none: 0x80FF8000 must show as FF 80 00, not blended.
        for (size_t i = 0; i < rgb.size(); i += 3) {
            ASSERT_EQ(rgb[i], (c.frame >> 16) & 0xFF) << i;
            ASSERT_EQ(rgb[i + 1], (c.frame >> 8) & 0xFF) << i;
            ASSERT_EQ(rgb[i + 2], c.frame & 0xFF) << i;
        }
        std::vector<uint32_t> frame;
        UINT frameWidth = 0, frameHeight = 0;
        ASSERT_TRUE(D3d9ControlLastFrame(m_window, &frame, &frameWidth, &frameHeight));
        EXPECT_EQ(frame, std::vector<uint32_t>(WIDTH * HEIGHT, c.frame));
    }
}

TEST_F(D3d9DeviceTest, PresentToAnOverrideWindowAndFrameDumps) {
    // Uses the window class that SetUp registered, so the name must match the one given there. At
    // twice the back buffer's width it forces a stretch on present.
    HWND other = CreateWindowExW(0, u"TestD3d9Device", u"", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH * 2, HEIGHT, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ScratchDir scratch("vx-d3d9-frames");
    ASSERT_FALSE(scratch.Path().empty());
    // A prefix, not a whole file name: each present adds a six-digit number and ".ppm" to it.
    std::string dump = scratch.Path() + "/frame";
    D3d9ControlSetFrameDump(dump.c_str());
    D3d9ControlSetFrameRecord(true);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, other, nullptr), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The other window shows the white frame stretched to its width.
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(WindowControlReadPixels(other, &rgb, &width, &height));
    ASSERT_EQ(width, static_cast<int>(WIDTH * 2));
    // The red byte of the last pixel in the top row, at offset 15 * 3 = 45. A copy without
    // stretching would fill only the first 8 pixels and leave this one out.
    EXPECT_EQ(rgb[(width - 1) * 3], 0xFF);
    std::vector<uint32_t> frame;
    UINT frameWidth, frameHeight;
    ASSERT_TRUE(D3d9ControlLastFrame(other, &frame, &frameWidth, &frameHeight));
    EXPECT_EQ(frame[0], 0xFFFFFFFFu);
    // The last frame is kept for each window separately, so the black present here has not
    // replaced the white one of the other window.
    ASSERT_TRUE(D3d9ControlLastFrame(m_window, &frame, &frameWidth, &frameHeight));
    EXPECT_EQ(frame[0], 0xFF000000u);

    // One dump per present, numbered.
    for (const char *name : {"/frame000000.ppm", "/frame000001.ppm"}) {
        std::string path = scratch.Path() + name;
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        char header[16] = {};
        // The header is 3 + 4 + 4 = 11 bytes long, and the zeroed array of 16 leaves a terminator
        // for the string comparison. Both files say 8 x 6, though the first present went to the
        // wider window: a dump has the back buffer's size.
        ASSERT_EQ(fread(header, 1, 11, file), 11u);
        EXPECT_STREQ(header, "P6\n8 6\n255\n");
        fclose(file);
    }
    DestroyWindow(other);
}

TEST_F(D3d9DeviceTest, FullScreenPresentAppliesTheGammaRamp) {
    m_device->Release();
    m_device = nullptr;
    // The full-screen back buffer has to match a mode of the display, so the tiny test size is
    // offered as the only one.
    D3d9ControlSetDisplayModes({{WIDTH, HEIGHT, 60, D3DFMT_X8R8G8B8}});
    D3DPRESENT_PARAMETERS p = Params();
    p.Windowed = FALSE;
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_device),
              D3D_OK);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, WIDTH);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(m_device->SetDialogBoxMode(TRUE), D3D_OK);

    D3DGAMMARAMP ramp;
    // Ramp entries have 16 bits, and multiplying by 257 repeats a byte in both halves: entry 0 is
    // 65535 and entry 255 is 0. For the red value 0x20, entry 32 is 223 * 257, whose high byte is
    // 223, that is 0xFF - 0x20.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>((255 - i) * 257); // inverting
    // This call returns no result, so reading the ramp back is the way to see that it was taken.
    m_device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP got;
    m_device->GetGammaRamp(0, &got);
    EXPECT_EQ(memcmp(&ramp, &got, sizeof ramp), 0);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00204080, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(WindowControlReadPixels(m_window, &rgb, &width, &height));
    EXPECT_EQ(rgb[0], 0xFF - 0x20);
    EXPECT_EQ(rgb[1], 0xFF - 0x40);
    EXPECT_EQ(rgb[2], 0xFF - 0x80);
}

// Takes the device from lost, through the refused resets, back to working. The managed texture is
// there to survive Reset with its contents, and the default-pool render target to block it until
// released.
TEST_F(D3d9DeviceTest, LostAtPresentThenResetRules) {
    IDirect3DTexture9 *managed = nullptr, *target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A marker word, looked for again after the Reset.
    static_cast<uint32_t *>(locked.pBits)[0] = 0xCAFEF00D;
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);

    D3d9ControlLoseDevice();
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Not-reset, as opposed to lost, tells the program that it may now try Reset.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // While lost, drawing calls succeed and do nothing.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    // Not yet resettable: the program is in the background.
    D3d9ControlSetLostResettable(false);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Reset(&m_params), D3DERR_DEVICELOST);
    D3d9ControlSetLostResettable(true);

    // A default-pool resource alive makes Reset fail.
    D3DPRESENT_PARAMETERS p = Params();
    // The refusal leaves the device waiting for a Reset, as the next check shows, so the program
    // can release what it holds and try again.
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    // So does a back buffer the program still holds.
    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    backBuffer->Release();

    ASSERT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The managed texture survived with its contents.
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t *>(locked.pBits)[0], 0xCAFEF00Du);
    managed->UnlockRect(0);
    managed->Release();
    // Reset restores the default state.
    DWORD cull = 0;
    ASSERT_EQ(m_device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    D3d9Stats stats = D3d9ControlGetStats();
    // Both failed presents count as lost ones. The three refused resets are not counted, and
    // presents holds just the one made after the successful Reset.
    EXPECT_EQ(stats.lostPresents, 2u);
    EXPECT_EQ(stats.resets, 1u);
    EXPECT_EQ(stats.presents, 1u);
}

TEST_F(D3d9DeviceTest, InjectedFaultsAndVideoMemoryBudget) {
    // The last argument is how many calls fail: the first CreateTexture below gets the error and
    // leaves the pointer null, and the same call then succeeds.
    D3d9ControlFailCall("CreateTexture", D3DERR_DRIVERINTERNALERROR, 1);
    IDirect3DTexture9 *texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Release();

    D3d9ControlFailCall("Present", D3DERR_DEVICELOST, 1);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The injected loss is more than a return value: the device really enters the lost state, so
    // it needs the Reset below before the rest of the test can use it.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(m_device->Reset(&m_params), D3D_OK);

    // A budget of 64 KB: one 128 x 128 ARGB render target (64 KB) fits, a
    // second does not, and the available memory shrinks accordingly.
    D3d9ControlSetVideoMemoryBudget(64 * 1024);
    IDirect3DTexture9 *first = nullptr, *second = nullptr;
    // 128 * 128 * 4 bytes is 65536, exactly the budget. It fits only because the device's own back
    // buffer and depth surface are not charged against it.
    ASSERT_EQ(m_device->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &first,
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(m_device->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &second,
                                      nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(m_device->GetAvailableTextureMem(), 0u);
    first->Release();
    D3d9ControlSetVideoMemoryBudget(4 << 20);
    // The whole new budget is free, which shows that releasing the first target gave its 64 KB
    // back.
    EXPECT_EQ(m_device->GetAvailableTextureMem(), 4u << 20);
}

TEST_F(D3d9DeviceTest, DrawCallsAreCheckedAndCounted) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    // Room for exactly three vertices of 16 bytes, 12 for the position and 4 for the colour, so
    // one triangle fits and starting one vertex later runs past the end.
    ASSERT_EQ(m_device->CreateVertexBuffer(3 * 16, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    IDirect3DIndexBuffer9 *ib = nullptr;
    // Six bytes hold three 16-bit indices, again just enough for one triangle.
    ASSERT_EQ(m_device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    ASSERT_EQ(m_device->SetIndices(ib), D3D_OK);

    // Outside a scene, past the buffers' ends, or with no primitives.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Starting at vertex 1, a triangle needs vertices 1 to 3, and the buffer ends with vertex 2.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    // The same limit for indices: starting at index 1 it needs indices 1 to 3, but only 0 to 2
    // exist.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(9), 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3d9ControlGetStats().draws, 0u);

    // Valid calls reach the pipeline and are counted.
    m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    // A strip of two lines uses 2 + 1 = 3 vertices, so it just fits.
    m_device->DrawPrimitive(D3DPT_LINESTRIP, 0, 2);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    D3d9Stats stats = D3d9ControlGetStats();
    EXPECT_EQ(stats.draws, 3u);
    // One triangle, one indexed triangle and two lines.
    EXPECT_EQ(stats.primitives, 4u);
    // Their time counts as the device's work; refused calls add none.
    EXPECT_GT(stats.workNanoseconds, 0u);
    // Clears the time gathered by the valid draws, so that the refused one can be checked against
    // exactly 0.
    D3d9ControlResetStats();
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // outside a scene
    EXPECT_EQ(D3d9ControlGetStats().workNanoseconds, 0u);
    vb->Release();
    ib->Release();
}

TEST_F(D3d9DeviceTest, VertexProgramsStrictAndLenient) {
    // mov oPos, c100: beyond vs_1_1's 96 constants.
    const DWORD program[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0xA0E40064, 0x0000FFFF};
    IDirect3DVertexShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreateVertexShader(program, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    // Turns the check off, so the program refused above can be created unchanged.
    D3d9ControlSetStrictShaders(false);
    ASSERT_EQ(m_device->CreateVertexShader(program, &shader), D3D_OK);
    UINT size = 0;
    // A null buffer asks for the size only. It is in bytes and includes the end token: 5 words of
    // 4 bytes, or 20.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof program);
    ASSERT_EQ(m_device->SetVertexShader(shader), D3D_OK);
    EXPECT_EQ(shader->Release(), 1u);
    ASSERT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);

    // Constants: hardware processing may use the caps' count.
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8}, got[8] = {};
    // Writes constants 94 and 95, the last two of the 96.
    ASSERT_EQ(m_device->SetVertexShaderConstantF(94, values, 2), D3D_OK);
    ASSERT_EQ(m_device->GetVertexShaderConstantF(94, got, 2), D3D_OK);
    EXPECT_EQ(memcmp(values, got, sizeof values), 0);
    // Would reach constant 96, one past the end; the call is refused as a whole.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(95, values, 2), D3DERR_INVALIDCALL);
    // In 32 bits 0xFFFFFFFF + 2 wraps round to 1, so a range check that simply adds start and
    // count would let this through.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(0xFFFFFFFF, values, 2), D3DERR_INVALIDCALL);
}

} // namespace

// The fault is set for one call, so the same call made again succeeds: a driver error from
// SetRenderTarget does not leave the device lost or in need of a Reset.
TEST_F(D3d9DeviceTest, SetRenderTargetCanReportADriverError) {
    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3d9ControlFailCall("SetRenderTarget", D3DERR_DRIVERINTERNALERROR, 1);
    EXPECT_EQ(m_device->SetRenderTarget(0, backBuffer), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->SetRenderTarget(0, backBuffer), D3D_OK);
    backBuffer->Release();
}

} // namespace device_test
