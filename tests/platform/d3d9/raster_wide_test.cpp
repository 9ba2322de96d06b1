// The eight-wide pixel path against the plain one: the same random scenes
// drawn through the device with each, compared pixel for pixel. The scenes
// mix every state the wide path takes (each operation and argument of the
// simple stage, point and bilinear textures, each depth function with and
// without writes, source-alpha blending, write masks, specular) with
// large and small triangles, perspective, clipped and far-out texture
// coordinates and targets with and without alpha, and states it leaves to
// the plain path in between.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

    // Draws the scene of `seed` into a fresh target of the format and
    // returns its pixels.
    std::vector<uint32_t> Draw(uint32_t seed, D3DFORMAT format) {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9 *target = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(W, H, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        if (!target)
            return pixels;
        EXPECT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80406080,
                                  1.0f, 0),
                  D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        IDirect3DDevice9 *d = m_device;
        d->SetFVF(FVF);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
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
            // Texture coordinates near the origin, beyond the short range
            // of the sampler, or not finite now and then.
            const float far = r2 % 17 == 0 ? 1e8f : 0.0f;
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
                p.u = Uniform(&seed, -3.0f, 3.0f) + far;
                p.v = Uniform(&seed, -3.0f, 3.0f);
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
        IDirect3DSurface9 *copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(W, H, format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (copy && m_device->GetRenderTargetData(target, copy) == D3D_OK) {
            D3DLOCKED_RECT locked;
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                pixels.resize((size_t)W * H);
                for (UINT y = 0; y < H; ++y)
                    std::memcpy(&pixels[(size_t)y * W], static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch,
                                W * 4);
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        m_device->SetRenderTarget(0, nullptr);
        target->Release();
        return pixels;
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
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    for (D3DFORMAT format : formats) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", scene " << seed);
            D3d9RasterSetWidePixels(false);
            const std::vector<uint32_t> plain = Draw(seed, format);
            D3d9RasterSetWidePixels(true);
            const std::vector<uint32_t> wide = Draw(seed, format);
            ASSERT_EQ(plain.size(), (size_t)W * H);
            ASSERT_EQ(wide.size(), plain.size());
            size_t drawn = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(wide[i], plain[i]) << "pixel " << i % W << ", " << i / W;
                drawn += (plain[i] & 0xFFFFFF) != 0x406080;
            }
            EXPECT_GT(drawn, plain.size() / 2) << "the scene should cover most of the target";
        }
    }
}

}  // namespace
