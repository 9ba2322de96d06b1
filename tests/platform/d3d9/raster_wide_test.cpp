// The eight-wide pixel path, and its sixteen-wide form where the processor
// has AVX-512, against the plain one: the same random scenes drawn through
// the device with each, compared pixel for pixel. The scenes
// mix every state the wide path takes (each operation and argument of the
// simple stage, point and bilinear textures, fog, each alpha test, each
// depth function with and without writes on D24S8 and D16, stencil with
// every function and operation, masks and two sides, every blend factor
// and operation, separate alpha blending, write masks, specular) with
// large and small triangles of both windings, perspective, clipped,
// magnified and far-out texture coordinates and targets with and without alpha, and
// states it leaves to the plain path in between.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace raster_wide_test {

namespace {

constexpr UINT W = 160, H = 120;

LRESULT WideWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

uint32_t Next(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}
float Uniform(uint32_t *seed, float lo, float hi) {
    return lo + (hi - lo) * (float)(Next(seed) & 0xFFFF) / 65535.0f;
}

class RasterWide : public testing::Test {
protected:
    void SetUp() override {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = WideWindowProc;
            wc.lpszClassName = u"TestD3d9RasterWide";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestD3d9RasterWide", u"", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr,
                                   nullptr);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, W, H);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        // A power-of-two texture (the wide path's) and one that is not.
        const UINT sizes[2][2] = {{32, 16}, {24, 20}};
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(m_device->CreateTexture(sizes[t][0], sizes[t][1], 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              &m_textures[t], nullptr),
                      D3D_OK);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(m_textures[t]->LockRect(0, &locked, nullptr, 0), D3D_OK);
            uint32_t seed = 99 + t;
            for (UINT y = 0; y < sizes[t][1]; ++y) {
                uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < sizes[t][0]; ++x)
                    row[x] = Next(&seed) * 2654435761u;
            }
            m_textures[t]->UnlockRect(0);
        }
    }

    void TearDown() override {
        D3d9RasterSetWidePixels(true);
        D3d9RasterSetSixteenWide(true);
        if (m_device) {
            m_device->SetTexture(0, nullptr);
            m_device->SetRenderTarget(0, nullptr);
            for (IDirect3DTexture9 *t : m_textures)
                if (t)
                    t->Release();
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }

    // Draws the scene of `seed` into fresh targets of the formats and
    // returns its pixels.
    std::vector<uint32_t> Draw(uint32_t seed, D3DFORMAT format, D3DFORMAT depthFormat) {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9 *target = nullptr, *depth = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(W, H, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        EXPECT_EQ(m_device->CreateDepthStencilSurface(W, H, depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                      nullptr),
                  D3D_OK);
        if (!target || !depth) {
            if (target)
                target->Release();
            if (depth)
                depth->Release();
            return pixels;
        }
        EXPECT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
        EXPECT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
        const bool stencil = depthFormat == D3DFMT_D24S8;
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0),
                                  0x80406080, 1.0f, seed * 37 & 0xFF),
                  D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        IDirect3DDevice9 *d = m_device;
        d->SetFVF(FVF);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        ResetOutputStates();
        static const DWORD OPS[] = {D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_ADD};
        static const DWORD ARGS[] = {D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_CURRENT};
        for (int draw = 0; draw < 60; ++draw) {
            const uint32_t r = Next(&seed);
            d->SetTexture(0, r & 1 ? nullptr : m_textures[(r >> 1) % 7 == 0 ? 1 : 0]);
            d->SetTextureStageState(0, D3DTSS_COLOROP, OPS[(r >> 4) % 4]);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, ARGS[(r >> 6) % 4]);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, ARGS[(r >> 8) % 4]);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, OPS[(r >> 10) % 4]);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, ARGS[(r >> 12) % 4]);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, ARGS[(r >> 14) % 4]);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, Next(&seed) * 2246822519u);
            const DWORD filter = r >> 16 & 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            d->SetRenderState(D3DRS_ZENABLE, r >> 17 & 3 ? D3DZB_TRUE : D3DZB_FALSE);
            d->SetRenderState(D3DRS_ZFUNC, 1 + (r >> 19) % 8);
            d->SetRenderState(D3DRS_ZWRITEENABLE, r >> 22 & 1);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, r >> 23 & 1);
            const uint32_t r2 = Next(&seed);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, r2 % 4 ? 0xF : r2 >> 2 & 0xF);
            d->SetRenderState(D3DRS_SPECULARENABLE, r2 >> 6 & 1);
            d->SetRenderState(D3DRS_STENCILENABLE, r2 % 11 == 0);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, r2 % 13 == 0);
            d->SetRenderState(D3DRS_ALPHAREF, 0x80);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            // The output stage's states, one draw in two.
            if (Next(&seed) & 1)
                SetOutputStates(&seed);
            else
                ResetOutputStates();
            // Texture coordinates near the origin, beyond the short range
            // of the sampler, or not finite now and then.
            const float far = r2 % 17 == 0 ? 1e8f : 0.0f;
            // Magnified now and then, so that a block's texels lie in a few rows.
            const float magnify = r2 % 7 == 4 ? 0.03f : 1.0f;
            const bool perspective = r2 >> 7 & 1;
            const bool flatDepth = r2 % 3 == 0;  // equal depths meet the equal cases of the depth test
            // Large triangles reaching off the target, or small ones.
            const float spread = r2 % 3 == 1 ? 12.0f : 0.0f;
            const float cx = Uniform(&seed, 0.0f, W), cy = Uniform(&seed, 0.0f, H);
            Vertex v[6];
            for (Vertex &p : v) {
                p.x = spread > 0.0f ? cx + Uniform(&seed, -spread, spread) : Uniform(&seed, -40.0f, W + 40.0f);
                p.y = spread > 0.0f ? cy + Uniform(&seed, -spread, spread) : Uniform(&seed, -40.0f, H + 40.0f);
                p.z = flatDepth ? 0.5f : Uniform(&seed, -0.1f, 1.1f);
                p.rhw = perspective ? Uniform(&seed, 0.1f, 3.0f) : 1.0f;
                p.diffuse = Next(&seed) * 2654435761u;
                p.specular = Next(&seed) * 2246822519u;
                p.u = Uniform(&seed, -3.0f, 3.0f) * magnify + far;
                p.v = Uniform(&seed, -3.0f, 3.0f) * magnify;
            }
            // Corners on pixel centres put pixels exactly on edges, where
            // the fill rule decides.
            if (r2 % 4 == 2) {
                for (Vertex &p : v) {
                    p.x = std::floor(p.x);
                    p.y = std::floor(p.y);
                }
            }
            // One colour over the draw now and then, as text and sprites have.
            if (r2 % 5 == 3) {
                for (Vertex &p : v)
                    p.diffuse = v[0].diffuse;
            }
            if (r2 % 19 == 0)
                v[0].u = __builtin_nanf("");
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
        }
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        ReadBack(target, format, &pixels);
        // The stencil left behind, as a second picture.
        if (stencil) {
            IDirect3DSurface9 *picture = nullptr;
            EXPECT_EQ(m_device->CreateRenderTarget(W, H, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &picture,
                                                   nullptr),
                      D3D_OK);
            if (picture) {
                DrawStencil(picture);
                ReadBack(picture, D3DFMT_A8R8G8B8, &pixels);
                picture->Release();
            }
        }
        m_device->SetRenderTarget(0, nullptr);
        m_device->SetDepthStencilSurface(nullptr);
        target->Release();
        depth->Release();
        return pixels;
    }

    // Appends the pixels of a render target to `pixels`.
    void ReadBack(IDirect3DSurface9 *target, D3DFORMAT format, std::vector<uint32_t> *pixels) {
        IDirect3DSurface9 *copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(W, H, format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (!copy)
            return;
        D3DLOCKED_RECT locked;
        if (m_device->GetRenderTargetData(target, copy) == D3D_OK &&
            copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < H; ++y) {
                const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(locked.pBits) +
                                                                         y * locked.Pitch);
                pixels->insert(pixels->end(), row, row + W);
            }
            copy->UnlockRect();
        }
        copy->Release();
    }

    // Draws the stencil buffer into `picture`: one pass per bit, each adding
    // its bit to the blue of the pixels whose stencil has it.
    void DrawStencil(IDirect3DSurface9 *picture) {
        IDirect3DDevice9 *d = m_device;
        EXPECT_EQ(d->SetRenderTarget(0, picture), D3D_OK);
        EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        EXPECT_EQ(d->BeginScene(), D3D_OK);
        ResetOutputStates();
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        for (uint32_t bit = 1; bit < 256; bit <<= 1) {
            d->SetRenderState(D3DRS_STENCILMASK, bit);
            d->SetRenderState(D3DRS_STENCILREF, bit);
            Vertex v[4] = {};
            for (int i = 0; i < 4; ++i) {
                v[i].x = i & 1 ? W + 1.0f : -1.0f;
                v[i].y = i & 2 ? H + 1.0f : -1.0f;
                v[i].z = 0.5f;
                v[i].rhw = 1.0f;
                v[i].diffuse = 0xFF000000u | bit;
            }
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
        }
        EXPECT_EQ(d->EndScene(), D3D_OK);
    }

    // The states SetOutputStates sets, as the draws without them take them.
    void ResetOutputStates() {
        IDirect3DDevice9 *d = m_device;
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILREF, 0);
        d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
        d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    }

    // Fog (the vertex factor is the specular alpha; the table mode does not
    // change it), the alpha test, stencil and blending, at random.
    void SetOutputStates(uint32_t *seed) {
        IDirect3DDevice9 *d = m_device;
        auto pick = [seed](uint32_t n) { return Next(seed) % n; };
        d->SetRenderState(D3DRS_FOGENABLE, pick(3) == 0);
        d->SetRenderState(D3DRS_FOGCOLOR, Next(seed) * 2654435761u);
        d->SetRenderState(D3DRS_FOGTABLEMODE, pick(2) ? D3DFOG_LINEAR : D3DFOG_NONE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, pick(2));
        d->SetRenderState(D3DRS_ALPHAFUNC, 1 + pick(8));
        d->SetRenderState(D3DRS_ALPHAREF, pick(256));
        d->SetRenderState(D3DRS_STENCILENABLE, pick(2));
        d->SetRenderState(D3DRS_STENCILFUNC, 1 + pick(8));
        d->SetRenderState(D3DRS_STENCILFAIL, 1 + pick(8));
        d->SetRenderState(D3DRS_STENCILZFAIL, 1 + pick(8));
        d->SetRenderState(D3DRS_STENCILPASS, 1 + pick(8));
        d->SetRenderState(D3DRS_STENCILREF, pick(256));
        d->SetRenderState(D3DRS_STENCILMASK, pick(2) ? 0xFFFFFFFF : pick(256));
        d->SetRenderState(D3DRS_STENCILWRITEMASK, pick(2) ? 0xFFFFFFFF : pick(256));
        d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, pick(2));
        d->SetRenderState(D3DRS_CCW_STENCILFUNC, 1 + pick(8));
        d->SetRenderState(D3DRS_CCW_STENCILFAIL, 1 + pick(8));
        d->SetRenderState(D3DRS_CCW_STENCILZFAIL, 1 + pick(8));
        d->SetRenderState(D3DRS_CCW_STENCILPASS, 1 + pick(8));
        // The pairs with short forms half the time, any factors otherwise.
        static const DWORD PAIRS[][2] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_ONE, D3DBLEND_ONE},
                                         {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                                         {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}};
        const uint32_t pair = pick(10);
        d->SetRenderState(D3DRS_SRCBLEND, pair < 5 ? PAIRS[pair][0] : 1 + pick(15));
        d->SetRenderState(D3DRS_DESTBLEND, pair < 5 ? PAIRS[pair][1] : 1 + pick(15));
        d->SetRenderState(D3DRS_BLENDOP, pick(2) ? D3DBLENDOP_ADD : 1 + pick(5));
        d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, pick(3) == 0);
        d->SetRenderState(D3DRS_SRCBLENDALPHA, 1 + pick(15));
        d->SetRenderState(D3DRS_DESTBLENDALPHA, 1 + pick(15));
        d->SetRenderState(D3DRS_BLENDOPALPHA, 1 + pick(5));
        d->SetRenderState(D3DRS_BLENDFACTOR, Next(seed) * 2246822519u);
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    IDirect3DTexture9 *m_textures[2] = {};
};

TEST_F(RasterWide, DrawsTheSamePixelsAsThePlainPath) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: only the plain path runs";
    // The eight-wide form, and the sixteen-wide one where the processor has AVX-512.
    D3d9RasterSetSixteenWide(true);
    const bool sixteen = D3d9RasterSixteenWide();
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const D3DFORMAT format = formats[seed & 1];
        const D3DFORMAT depthFormat = seed % 3 == 0 ? D3DFMT_D16 : D3DFMT_D24S8;
        SCOPED_TRACE(testing::Message() << "format " << format << ", depth " << depthFormat << ", scene " << seed);
        D3d9RasterSetWidePixels(false);
        const std::vector<uint32_t> plain = Draw(seed, format, depthFormat);
        D3d9RasterSetWidePixels(true);
        // The scene's colours, then on D24S8 its stencil.
        ASSERT_EQ(plain.size(), (size_t)W * H * (depthFormat == D3DFMT_D24S8 ? 2 : 1));
        size_t drawn = 0, stencilled = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            if (i < W * H)
                drawn += (plain[i] & 0xFFFFFF) != 0x406080;
            else
                stencilled += (plain[i] & 0xFF) != (seed * 37 & 0xFF);
        }
        EXPECT_GT(drawn, (size_t)W * H / 2) << "the scene should cover most of the target";
        if (depthFormat == D3DFMT_D24S8) {
            EXPECT_GT(stencilled, 0u) << "the scene should change the stencil";
        }
        for (int form = 0; form < (sixteen ? 2 : 1); ++form) {
            SCOPED_TRACE(form ? "sixteen-wide" : "eight-wide");
            D3d9RasterSetSixteenWide(form == 1);
            const std::vector<uint32_t> wide = Draw(seed, format, depthFormat);
            ASSERT_EQ(wide.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(wide[i], plain[i]) << (i < W * H ? "colour of pixel " : "stencil of pixel ") << i % W
                                             << ", " << i / W % H;
        }
        D3d9RasterSetSixteenWide(true);
    }
}

}  // namespace

} // namespace raster_wide_test
