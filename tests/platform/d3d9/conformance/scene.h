// The stage of the conformance suite: a device on a window of the window
// stand-in drawing into an A8R8G8B8 render target (so alpha is kept) with a
// D24S8 depth-stencil surface, and a sheet of equal cells, one small scene
// each, compared as one golden picture.
#pragma once

#include "golden.h"

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9_test_params.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace conformance {

inline LRESULT SceneWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// Pre-transformed vertex with a colour and two texture sets.
struct TlVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr DWORD TL_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

class Scene : public testing::Test {
protected:
    // A sheet of columns x rows cells of cell x cell pixels.
    void Open(UINT columns, UINT rows, UINT cell) {
        m_columns = columns;
        m_rows = rows;
        m_cell = cell;
        m_width = columns * cell;
        m_height = rows * cell;
        D3d9ControlReset();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = SceneWindowProc;
            wc.lpszClassName = u"TestD3d9Conformance";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestD3d9Conformance", u"", WS_POPUP | WS_VISIBLE, 0, 0, int(m_width),
                                   int(m_height), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, m_width, m_height);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        ASSERT_EQ(m_device->CreateRenderTarget(m_width, m_height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &m_target, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->SetRenderTarget(0, m_target), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_inScene = true;
    }

    void TearDown() override {
        if (m_device) {
            if (m_inScene)
                m_device->EndScene();
            for (UINT i = 0; i < 8; ++i)
                m_device->SetTexture(i, nullptr);
            m_device->SetRenderTarget(0, nullptr);
            if (m_target)
                m_target->Release();
            m_device->SetStreamSource(0, nullptr, 0, 0);
            m_device->SetIndices(nullptr);
            m_device->SetVertexShader(nullptr);
            m_device->SetVertexDeclaration(nullptr);
            EXPECT_EQ(m_device->Release(), 0u) << "a test left a device object alive";
        }
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
        D3d9ControlReset();
    }

    // Cell i counts left to right, top to bottom. Sets the viewport to it.
    void Cell(UINT i) {
        ASSERT_LT(i, m_columns * m_rows);
        D3DVIEWPORT9 vp{CellX(i), CellY(i), m_cell, m_cell, 0.0f, 1.0f};
        ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    }
    DWORD CellX(UINT i) const { return (i % m_columns) * m_cell; }
    DWORD CellY(UINT i) const { return (i / m_columns) * m_cell; }
    // Clears cell i's colour (and depth to 1, stencil to 0). Clears are
    // limited to the viewport, as in Direct3D: call Cell(i) first.
    void ClearCell(UINT i, D3DCOLOR color) {
        const D3DRECT r{LONG(CellX(i)), LONG(CellY(i)), LONG(CellX(i) + m_cell), LONG(CellY(i) + m_cell)};
        EXPECT_EQ(m_device->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, 1.0f, 0), D3D_OK);
    }

    // A pre-transformed quad covering [x0, x1) x [y0, y1) of cell i (in
    // cell pixels), two clockwise triangles, texture sets 0 and 1 running 0..1.
    void Quad(UINT i, float x0, float y0, float x1, float y1, float z, D3DCOLOR diffuse, D3DCOLOR specular = 0) {
        const float ox = float(CellX(i)), oy = float(CellY(i));
        TlVertex v[4] = {
            {ox + x0, oy + y0, z, 1, diffuse, specular, 0, 0, 0, 0},
            {ox + x1, oy + y0, z, 1, diffuse, specular, 1, 0, 1, 0},
            {ox + x0, oy + y1, z, 1, diffuse, specular, 0, 1, 0, 1},
            {ox + x1, oy + y1, z, 1, diffuse, specular, 1, 1, 1, 1},
        };
        EXPECT_EQ(m_device->SetFVF(TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    }

    // The render target's pixels through GetRenderTargetData.
    golden::Image Frame() {
        golden::Image image;
        IDirect3DSurface9 *copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(m_width, m_height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr),
                  D3D_OK);
        if (!copy)
            return image;
        EXPECT_EQ(m_device->GetRenderTargetData(m_target, copy), D3D_OK);
        D3DLOCKED_RECT locked;
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            image.width = m_width;
            image.height = m_height;
            image.argb.resize(size_t(m_width) * m_height);
            for (UINT y = 0; y < m_height; ++y)
                std::memcpy(&image.argb[size_t(y) * m_width], static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch,
                            m_width * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return image;
    }

    // Ends the scene and compares the sheet with golden picture `name`.
    void ExpectGolden(const char *name) {
        if (m_inScene) {
            EXPECT_EQ(m_device->EndScene(), D3D_OK);
            m_inScene = false;
        }
        EXPECT_TRUE(golden::Match(name, Frame()));
    }

    // A managed A8R8G8B8 texture holding the texels (rows top-down) in its
    // first level.
    IDirect3DTexture9 *MakeArgbTexture(UINT width, UINT height, const std::vector<uint32_t> &argb, UINT levels = 1) {
        IDirect3DTexture9 *texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, &argb[size_t(y) * width], width * 4);
        texture->UnlockRect(0);
        return texture;
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    IDirect3DSurface9 *m_target = nullptr;
    UINT m_columns = 0, m_rows = 0, m_cell = 0, m_width = 0, m_height = 0;
    bool m_inScene = false;
};

} // namespace conformance
