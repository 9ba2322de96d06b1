// IDirect3D9: adapters, capabilities, identifier, display modes, format
// checks and device creation.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks what the Direct3D object answers before a device exists, and the rules by which it
// creates one. The fixture resets the control state, creates the object, and makes a window only
// when a test asks for it. Tests then change a control and repeat a query on the same object, so
// the answers must be worked out at call time. Device creation takes its parameters from one
// helper that leaves the back buffer's size and format at zero for the call to fill in.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

class D3d9ObjectTest : public testing::Test {
protected:
    // The reset comes before creation, so that a control left over from another test cannot make
    // Direct3DCreate9 fail.
    void SetUp() override {
        D3d9ControlReset();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
    }
    void TearDown() override {
        if (m_window)
            DestroyWindow(m_window);
        m_d3d->Release();
        D3d9ControlReset();
    }
    // The class is registered once, through the static initialiser, while the window is made on a
    // test's first call and destroyed in TearDown. WS_POPUP has no frame, so the client area is
    // the full 16 x 8 that the device tests expect as back buffer size.
    HWND Window() {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"TestD3d9Object";
            return RegisterClassW(&wc);
        }();
        EXPECT_NE(atom, 0);
        if (!m_window)
            m_window = CreateWindowExW(0, u"TestD3d9Object", u"", WS_POPUP, 0, 0, 16, 8, nullptr, nullptr, nullptr,
                                       nullptr);
        return m_window;
    }
    // Builds a fresh structure on each call because CreateDevice writes the chosen size and format
    // back into it. The zeroed back buffer fields ask for the window's client size and the
    // desktop's format.
    D3DPRESENT_PARAMETERS Windowed() {
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = TRUE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = Window();
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        return p;
    }
    IDirect3D9 *m_d3d = nullptr;
    HWND m_window = nullptr;
};

TEST_F(D3d9ObjectTest, AdapterIdentifierAndCount) {
    EXPECT_EQ(m_d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(strlen(id.Description), 0u);
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(id.WHQLLevel, 0u);
    // The WHQL level is filled in only on request: zero without the flag above, non-zero with it.
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, D3DENUM_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_NE(id.WHQLLevel, 0u);
    // With one adapter, index 1 is the first that is out of range. The same index succeeds below
    // once the count is two.
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    // The controls choose ids, driver version and adapter count.
    D3DADAPTER_IDENTIFIER9 chosen = D3d9ControlGetIdentifier();
    chosen.VendorId = 0x10DE;
    chosen.DeviceId = 0x0322;
    // The version packs four 16-bit words, high to low: 6, 14, 10 and 0x1624 = 5668, that is
    // 6.14.10.5668.
    chosen.DriverVersion.QuadPart = 0x0006000E000A1624LL;
    D3d9ControlSetIdentifier(chosen);
    D3d9ControlSetAdapterCount(2);
    EXPECT_EQ(m_d3d->GetAdapterCount(), 2u);
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x0322u);
    EXPECT_EQ(id.DriverVersion.QuadPart, 0x0006000E000A1624LL);
    // The device name follows the adapter index plus one: adapter 1 is DISPLAY2, although one
    // identifier was set for both adapters.
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY2");
}

TEST_F(D3d9ObjectTest, DisplayModes) {
    UINT count = m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_EQ(count, 5u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Height, 768u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Valid indices run from 0 to count - 1, so count itself is refused as an invalid call. A
    // format that has no modes gives D3DERR_NOTAVAILABLE instead, even for index 0.
    EXPECT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    EXPECT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_A8R8G8B8, 0, &mode), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);

    // The new list replaces the five default modes rather than adding to them, which is why the
    // count drops to 1.
    D3d9ControlSetDisplayModes({{320, 200, 70, D3DFMT_X8R8G8B8}});
    // The desktop mode is kept apart from the list: 800 x 600 is not among the listed modes and is
    // still reported as current.
    D3d9ControlSetDesktopMode({800, 600, 75, D3DFMT_X8R8G8B8});
    EXPECT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.RefreshRate, 75u);
}

TEST_F(D3d9ObjectTest, FormatChecks) {
    // Each row pairs a usage and resource type with a format, since the same format may pass in
    // one role and fail in another: DXT1 is a texture but no render target, D24S8 a depth surface
    // but no texture.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V16U16, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " usage " << c.usage << " type " << c.type;
    }
    // The same texture query passes for the HAL device in the table, so the refusal here comes
    // from the device type alone.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32),
              D3DERR_NOTAVAILABLE);
    // A back buffer may add alpha to the display format, but R5G6B5 differs in its colour bits and
    // is refused.
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
}

TEST_F(D3d9ObjectTest, MultiSampleAnswersFollowTheControls) {
    // 99 is a value the call must overwrite; without multisampling there is one quality level.
    DWORD quality = 99;
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONE,
                                                &quality),
              D3D_OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                D3DMULTISAMPLE_2_SAMPLES, &quality),
              D3DERR_NOTAVAILABLE);
    // The mask is indexed by the D3DMULTISAMPLE_TYPE value: bit 1 is NONMASKABLE and bit 4 is
    // 4_SAMPLES. Bit 2 stays clear, so two samples are still refused below. The second argument is
    // the number of quality levels reported.
    D3d9ControlSetMultiSample((1u << 1) | (1u << 4), 4);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                D3DMULTISAMPLE_NONMASKABLE, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 4u);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                D3DMULTISAMPLE_4_SAMPLES, &quality),
              D3D_OK);
    // The quality pointer may be null; the answer then rests on the return value.
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                D3DMULTISAMPLE_2_SAMPLES, nullptr),
              D3DERR_NOTAVAILABLE);
}

TEST_F(D3d9ObjectTest, CapabilityProfiles) {
    D3DCAPS9 caps;
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    // The high word marks the shader kind and the low word holds the version, so 0x0101 is 1.1.
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0101u);  // ps_1_1, values in [-1, 1]
    EXPECT_EQ(caps.PixelShader1xMaxValue, 1.0f);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps.MaxUserClipPlanes, 6u);
    EXPECT_EQ(caps.MaxAnisotropy, 16u);
    EXPECT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

    // The rows give the blend stages, clip planes and hardware transform each profile must report.
    // The stage count is checked against simultaneous textures too.
    struct {
        D3d9Profile profile;
        DWORD stages;
        DWORD clipPlanes;
        bool tnl;
    } profiles[] = {
        {D3D9_PROFILE_ONE_STAGE, 1, 6, true},
        {D3D9_PROFILE_TWO_STAGES, 2, 6, true},
        {D3D9_PROFILE_NO_TNL, 2, 0, false},
    };
    for (const auto &p : profiles) {
        // The profile changes under an existing object, so the capabilities must not be cached
        // when the object is created.
        D3d9ControlSetProfile(p.profile);
        ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        EXPECT_EQ(caps.MaxTextureBlendStages, p.stages);
        EXPECT_EQ(caps.MaxSimultaneousTextures, p.stages);
        EXPECT_EQ(caps.MaxUserClipPlanes, p.clipPlanes);
        EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0, p.tnl);
    }
}

TEST_F(D3d9ObjectTest, CreateDeviceWithSoftwareOrHardwareVertexProcessing) {
    // Exactly one of software, hardware and mixed processing must be chosen, and a pure device
    // needs hardware processing.
    struct {
        DWORD flags;
        HRESULT expected;
    } cases[] = {
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
        {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3D_OK},
        {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3D_OK},
        {D3DCREATE_MIXED_VERTEXPROCESSING, D3D_OK},
        {0, D3DERR_INVALIDCALL},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DERR_INVALIDCALL},
    };
    for (const auto &c : cases) {
        D3DPRESENT_PARAMETERS p = Windowed();
        IDirect3DDevice9 *device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), c.flags, &p, &device), c.expected)
            << "flags " << c.flags;
        if (device) {
            // The expected mode comes from the software flag alone, so a mixed device must start
            // in hardware mode.
            BOOL software = device->GetSoftwareVertexProcessing();
            EXPECT_EQ(software != FALSE, (c.flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0);
            // Windowed with zero sizes: the client area and the desktop format.
            EXPECT_EQ(p.BackBufferWidth, 16u);
            EXPECT_EQ(p.BackBufferHeight, 8u);
            EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
            // A count of zero shows that creation left no extra reference on the device.
            EXPECT_EQ(device->Release(), 0u);
        } else {
            EXPECT_NE(c.expected, D3D_OK);
        }
    }

    // Without hardware transform and lighting only software processing works.
    D3d9ControlSetProfile(D3D9_PROFILE_NO_TNL);
    // The profile is read when the device is created, so the object made under the default profile
    // now refuses hardware processing.
    D3DPRESENT_PARAMETERS p = Windowed();
    IDirect3DDevice9 *device = nullptr;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    device->Release();
}

TEST_F(D3d9ObjectTest, CreateDeviceRefusesBadParametersAndInjectedFaults) {
    IDirect3DDevice9 *device = nullptr;
    D3DPRESENT_PARAMETERS p = Windowed();
    // A colour format cannot serve as the automatic depth buffer, so creation is refused although
    // the rest of the parameters are valid.
    p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_INVALIDCALL);
    p = Windowed();
    p.Windowed = FALSE; // full screen needs a listed mode
    p.BackBufferWidth = 123;
    p.BackBufferHeight = 45;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_INVALIDCALL);
    p = Windowed();
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_REF, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_NOTAVAILABLE);

    // The fault is armed for a single call: the first CreateDevice returns the given error and
    // leaves device null, and the next one, with the same parameters, succeeds.
    D3d9ControlFailCall("CreateDevice", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    // Only the successful creation is counted; the three refusals and the injected failure leave
    // the counter alone.
    EXPECT_EQ(D3d9ControlGetStats().devicesCreated, 1u);
    device->Release();
}

} // namespace
