// The binding, adapter records, the adapter and display-mode queries and
// the video memory.
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9enum.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/sysinfo_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how a Direct3D 9 binding and its adapter records behave over a simulated Direct3D whose
// caps, identifier, modes and failures are set by control calls. Most tests change the controls
// first, then load the binding and compare the resulting record or the answers of the index-based
// queries. The order matters, because a record reflects the controls in force when the binding was
// loaded. The controls, the holder count and the video memory figure are shared by the whole
// process, so the fixture resets the controls and expects every test to give back its holds.
class Dx9Enum : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        // The video memory figure outlives an unload of the binding, so without this a test would
        // see the size an earlier one found.
        Dx9AdapterForgetVideoMemory();
        ASSERT_EQ(Dx9BindGetRefCount(), 0u);
    }
    void TearDown() override {
        PlatformVersionSet(0);
        D3d9ControlReset();
    }
    // Loads the binding with the current controls and copies record 0.
    Dx9Adapter Enumerate() {
        // Releasing the last hold unloads the binding, so with no other holder each call builds
        // the record afresh from the current controls. The caller gets a copy, which stays usable
        // after the unload.
        Dx9Adapter adapter{};
        EXPECT_TRUE(Dx9BindAcquire());
        EXPECT_TRUE(Dx9AdapterGetRecord(0, &adapter));
        Dx9BindRelease();
        return adapter;
    }
};

TEST_F(Dx9Enum, BindingLoadsOnDemandAndUnloadsWithTheLastHolder) {
    ASSERT_TRUE(Dx9BindAcquire());
    ASSERT_TRUE(Dx9BindAcquire());
    EXPECT_EQ(Dx9BindGetRefCount(), 2u);
    EXPECT_EQ(Dx9AdapterGetCount(), 1u);
    Dx9BindRelease();
    EXPECT_TRUE(Dx9BindIsLoaded());
    Dx9BindRelease();
    EXPECT_FALSE(Dx9BindIsLoaded());
    // With the binding gone there are no records, so the count drops from 1 to 0.
    EXPECT_EQ(Dx9AdapterGetCount(), 0u);
}

TEST_F(Dx9Enum, WithoutDirect3DTheQueriesAnswerUnavailableAndAcquireStillCounts) {
    D3d9ControlSetModulePresent(false);
    EXPECT_EQ(Dx9BindGet(), nullptr);
    u32 flags = 0;
    // 5 means that Direct3D itself is unavailable, as distinct from 4 for an unknown adapter and 6
    // for an unknown mode.
    EXPECT_EQ(Dx9AdapterQueryInfo(0, 0, nullptr, &flags, nullptr), 5u);
    u32 w, h, bits, refresh;
    EXPECT_EQ(Dx9AdapterQueryMode(0, 0, &w, &h, &bits, &refresh), 5u);
    EXPECT_FALSE(Dx9BindAcquire());
    // The failed acquire counts and needs its own release; the queries and Dx9BindGet before it
    // took no hold.
    EXPECT_EQ(Dx9BindGetRefCount(), 1u);
    Dx9BindRelease();
    D3d9ControlSetModulePresent(true);
    D3d9ControlSetCreateFails(true);
    EXPECT_EQ(Dx9BindGet(), nullptr);
    D3d9ControlSetCreateFails(false);
    // A failed load is not remembered: the next request tries again and succeeds.
    EXPECT_NE(Dx9BindGet(), nullptr);
    // Dx9BindGet loaded the binding without a holder; this pair takes one and drops it, which
    // unloads the binding.
    ASSERT_TRUE(Dx9BindAcquire());
    Dx9BindRelease();
}

TEST_F(Dx9Enum, DefaultAdapterRecord) {
    Dx9Adapter adapter = Enumerate();
    D3DCAPS9 caps = D3d9ControlGetCaps();
    EXPECT_EQ(adapter.ordinal, 0u);
    EXPECT_EQ(adapter.deviceType, 1u);
    EXPECT_EQ(adapter.clipPlanes, caps.MaxUserClipPlanes);
    EXPECT_EQ(adapter.textureStages, 8u);
    // Pixel shaders 1.1, so vertex shaders are usable too.
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_PS_11 | DX9_CAP_VS | DX9_CAP_VS_IMPLIED),
              DX9_CAP_PS_11 | DX9_CAP_VS | DX9_CAP_VS_IMPLIED);
    EXPECT_EQ(adapter.vsConstants, caps.MaxVertexShaderConst);
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_ALWAYS | DX9_CAP_HARDWARE | DX9_CAP_HW_RASTER | DX9_CAP_HW_TNL),
              DX9_CAP_ALWAYS | DX9_CAP_HARDWARE | DX9_CAP_HW_RASTER | DX9_CAP_HW_TNL);
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_ANISOTROPY_4 | DX9_CAP_ANISOTROPY_8 | DX9_CAP_ANISOTROPY_16),
              DX9_CAP_ANISOTROPY_4 | DX9_CAP_ANISOTROPY_8 | DX9_CAP_ANISOTROPY_16);
    EXPECT_TRUE(adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES);
    EXPECT_EQ(adapter.videoMemory, 512u << 20);
    EXPECT_EQ(adapter.devCaps & 0x3C00u, 0u); // no multisampling offered
}

TEST_F(Dx9Enum, CapsReduceToBits) {
    D3DCAPS9 caps = D3d9ControlGetCaps();
    caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.MaxVertexShaderConst = 64;
    caps.MaxUserClipPlanes = 0;
    caps.MaxAnisotropy = 8;
    caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    D3d9ControlSetCaps(caps);
    Dx9Adapter adapter = Enumerate();
    // Shader bits accumulate: version 1.4 sets the 1.1 bit as well, but not the 2.0 bit.
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_PS_11 | DX9_CAP_PS_14 | DX9_CAP_PS_20), DX9_CAP_PS_11 | DX9_CAP_PS_14);
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_VS | DX9_CAP_VS_IMPLIED), DX9_CAP_VS | DX9_CAP_VS_IMPLIED);
    // The constant count is held between 96 and 256: the 64 set above rises to 96, and the 300
    // below falls to 256.
    EXPECT_EQ(adapter.vsConstants, 96u);
    EXPECT_EQ(adapter.vsExtra, 128u);
    EXPECT_EQ(adapter.devCaps & (DX9_CAP_ANISOTROPY_4 | DX9_CAP_ANISOTROPY_8 | DX9_CAP_ANISOTROPY_16),
              DX9_CAP_ANISOTROPY_4 | DX9_CAP_ANISOTROPY_8);
    EXPECT_TRUE(adapter.devCaps & DX9_CAP_GAMMA);
    EXPECT_TRUE(adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES);

    caps.MaxVertexShaderConst = 300;
    D3d9ControlSetCaps(caps);
    EXPECT_EQ(Enumerate().vsConstants, 256u);
}

TEST_F(Dx9Enum, AdaptersWithoutHardwareRasterisationAreSkipped) {
    D3DCAPS9 caps = D3d9ControlGetCaps();
    caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    D3d9ControlSetCaps(caps);
    D3d9ControlSetAdapterCount(2);
    ASSERT_TRUE(Dx9BindAcquire());
    EXPECT_EQ(Dx9AdapterGetCount(), 0u);
    u32 flags;
    // The binding is loaded, so the answer is 4 and not 5: neither of the two adapters got a
    // record, and index 0 names nothing.
    EXPECT_EQ(Dx9AdapterQueryInfo(0, 0, nullptr, &flags, nullptr), 4u);
    Dx9BindRelease();
}

TEST_F(Dx9Enum, Multisampling) {
    // Bit n of the mask stands for the D3DMULTISAMPLE type n, so this offers 2 and 4 samples.
    D3d9ControlSetMultiSample((1u << 2) | (1u << 4), 0);
    Dx9Adapter adapter = Enumerate();
    EXPECT_EQ(adapter.devCaps & 0x3C00u, DX9_CAP_MULTISAMPLE_1 | DX9_CAP_MULTISAMPLE_3);
    EXPECT_EQ(adapter.multisampleTableKind, 0u);

    D3DADAPTER_IDENTIFIER9 identifier = D3d9ControlGetIdentifier();
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 0x0001;
    identifier.DriverVersion.QuadPart = static_cast<LONGLONG>(0x0006000E000A2000ull);
    D3d9ControlSetIdentifier(identifier);
    // Bit 1 is D3DMULTISAMPLE_NONMASKABLE, whose variants are told apart by quality level.
    D3d9ControlSetMultiSample(1u << 1, 4);
    adapter = Enumerate();
    EXPECT_EQ(adapter.devCaps & 0x3C00u, DX9_CAP_MULTISAMPLE_1 | DX9_CAP_MULTISAMPLE_2 | DX9_CAP_MULTISAMPLE_3);
    EXPECT_EQ(adapter.multisampleTableKind, 1u);
    // The table is read after Enumerate has released the binding, so it must outlive the unload.
    ASSERT_NE(adapter.qualityTable, nullptr);
    EXPECT_EQ(adapter.qualityTable[3], 2u);

    // Device and driver version stay as they were; with another vendor and a single quality level
    // the middle multisample bit is gone.
    identifier.VendorId = 0x1234;
    D3d9ControlSetIdentifier(identifier);
    D3d9ControlSetMultiSample(1u << 1, 1);
    adapter = Enumerate();
    EXPECT_EQ(adapter.devCaps & 0x3C00u, DX9_CAP_MULTISAMPLE_1 | DX9_CAP_MULTISAMPLE_3);
    EXPECT_EQ(adapter.qualityTable[4], 1u);
}

TEST_F(Dx9Enum, VideoMemoryFromTheRulesOrTheProbeOncePerProcess) {
    D3d9ControlSetVideoMemoryBudget(96u << 20);
    EXPECT_EQ(Enumerate().videoMemory, 96u << 20);
    D3d9ControlSetVideoMemoryBudget(32u << 20);
    EXPECT_EQ(Enumerate().videoMemory, 96u << 20); // found once

    Dx9AdapterForgetVideoMemory();
    D3DADAPTER_IDENTIFIER9 identifier = D3d9ControlGetIdentifier();
    identifier.VendorId = 0x8086;
    // The budget is still 32 MB, so 16 MB here and 64 MB below can only come from the device's
    // family, not from the probe.
    identifier.DeviceId = 0x7800; // family 26: 16 MB
    D3d9ControlSetIdentifier(identifier);
    EXPECT_EQ(Enumerate().videoMemory, 16u << 20);
    Dx9AdapterForgetVideoMemory();
    identifier.DeviceId = 0x2582; // family 30: 64 MB
    D3d9ControlSetIdentifier(identifier);
    Dx9Adapter adapter = Enumerate();
    EXPECT_EQ(adapter.videoMemory, 64u << 20);
    // Family 30 runs vertex shaders in software at version 1.1.
    EXPECT_EQ(adapter.vsVersion, D3DVS_VERSION(1, 1));
}

TEST_F(Dx9Enum, AdapterAndModeQueries) {
    D3DADAPTER_IDENTIFIER9 identifier = D3d9ControlGetIdentifier();
    strcpy(identifier.Description, "Software adapter");
    D3d9ControlSetIdentifier(identifier);
    D3d9ControlSetDisplayModes({{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}});
    ASSERT_TRUE(Dx9BindAcquire());

    char16_t text[8];
    u32 flags = 0, memory = 0;
    EXPECT_EQ(Dx9AdapterQueryInfo(0, 8, text, &flags, &memory), 0u);
    // Eight characters of room hold seven letters and the terminator, so the description is cut
    // short.
    EXPECT_EQ(std::u16string(text), u"Softwar");
    // The flags are the record's capability bits, not its compatibility bits.
    Dx9Adapter record{};
    ASSERT_TRUE(Dx9AdapterGetRecord(0, &record));
    EXPECT_EQ(flags, record.devCaps);
    EXPECT_EQ(record.compatFlags, COMPAT_NO_USER_CLIP_PLANES);
    EXPECT_TRUE(flags & DX9_CAP_HARDWARE);
    EXPECT_EQ(memory, 512u << 20);
    // Each output is optional; a query with none still reports success.
    EXPECT_EQ(Dx9AdapterQueryInfo(0, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(Dx9AdapterQueryInfo(1, 0, nullptr, &flags, nullptr), 4u);

    u32 w = 0, h = 0, bits = 0, refresh = 0;
    EXPECT_EQ(Dx9AdapterQueryMode(0, 1, &w, &h, &bits, &refresh), 0u);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    // X8R8G8B8 takes 32 bits a pixel, but only its 24 colour bits are reported.
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(refresh, 75u);
    // Two modes are set, so index 2 is the first past the end; a loop over the modes can stop
    // there.
    EXPECT_EQ(Dx9AdapterQueryMode(0, 2, &w, &h, &bits, &refresh), 6u);
    EXPECT_EQ(Dx9AdapterQueryMode(1, 0, &w, &h, &bits, &refresh), 4u);
    Dx9BindRelease();
}

TEST_F(Dx9Enum, FailedIdentifierQueryIsFatal) {
    // Loading comes before the failure is armed, so that the failing call is the query's own.
    ASSERT_TRUE(Dx9BindAcquire());
    D3d9ControlFailCall("GetAdapterIdentifier", D3DERR_INVALIDCALL, 1);
    // The query runs in a child process, which must end with code 1. The number is
    // D3DERR_INVALIDCALL: facility 0x876 and code 2156, which is 0x86C.
    EXPECT_EXIT(Dx9AdapterQueryInfo(0, 0, nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
                "!FAILED\\(result\\), result = 0x8876086c");
    // The child used up only its own copy of the armed failure; here it is still pending and has
    // to be cleared.
    D3d9ControlFailCall("GetAdapterIdentifier", 0, 0);
    Dx9BindRelease();
}

} // namespace
