// Pixel programs: made only when the caps offer them and the version fits,
// bound and read back, refused by draws (they are never run); pixel
// constants round trip.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

namespace {

class D3d9PixelShaderTest : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        m_window = D3d9TestWindow(u"TestD3d9PixelShader", 8, 8);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        DestroyWindow(m_window);
        D3d9ControlReset();
    }
    void Create(DWORD psVersion) {
        D3DCAPS9 caps = D3d9ControlGetCaps();
        caps.PixelShaderVersion = psVersion;
        D3d9ControlSetCaps(caps);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS params = D3d9TestWindowedParams(m_window, 8, 8);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                      &m_device),
                  D3D_OK);
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

TEST_F(D3d9PixelShaderTest, ProgramsAreMadeOnlyWithinTheOfferedVersion) {
    Create(D3DPS_VERSION(1, 4));
    const DWORD ps11[] = {D3DPS_VERSION(1, 1), 0x0000FFFF};
    const DWORD ps20[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    const DWORD vertex[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DPixelShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(ps20, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(m_device->CreatePixelShader(vertex, &shader), D3DERR_INVALIDCALL);
    D3d9ControlFailCall("CreatePixelShader", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(m_device->CreatePixelShader(ps11, &shader), D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(m_device->CreatePixelShader(ps11, &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    UINT bytes = 0;
    EXPECT_EQ(shader->GetFunction(nullptr, &bytes), D3D_OK);
    EXPECT_EQ(bytes, sizeof(ps11));

    ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
    IDirect3DPixelShader9 *bound = nullptr;
    ASSERT_EQ(m_device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, shader);
    bound->Release();
    // Never run: a draw with it bound is refused.
    const float triangle[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    m_device->SetFVF(D3DFVF_XYZRHW);
    m_device->BeginScene();
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(triangle[0])), D3DERR_INVALIDCALL);
    m_device->SetPixelShader(nullptr);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(triangle[0])), D3D_OK);
    m_device->EndScene();
    shader->Release();
}

TEST_F(D3d9PixelShaderTest, NoProgramsWithoutPixelShadersButConstantsRoundTrip) {
    Create(0);
    const DWORD ps11[] = {D3DPS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DPixelShader9 *shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(ps11, &shader), D3DERR_INVALIDCALL);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(m_device->SetPixelShaderConstantF(30, values, 2), D3D_OK);
    float back[8] = {};
    ASSERT_EQ(m_device->GetPixelShaderConstantF(30, back, 2), D3D_OK);
    EXPECT_EQ(back[7], 8.0f);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(31, values, 2), D3DERR_INVALIDCALL);
}

} // namespace
