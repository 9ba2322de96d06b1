// Adapter records, the display-mode and adapter queries, and the video
// memory probe.

#include "engine/gr/dx9/dx9enum.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/initorder.h"
#include <cstring>
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9compat.h"
#include "platform/d3d9/ddraw.h"
#include "platform/win32/module.h"

namespace {

// Made before and destroyed after the binding, whose exit-time release
// empties it.
CArray<Dx9Adapter> s_adapters VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Kept apart from the value because 0 is also a valid outcome: a probe that failed sets this flag
// too, so it is not repeated for the next adapter.
bool s_videoMemoryKnown = false;
u32 s_videoMemory = 0;

// Nonmaskable quality by antialiasing level 0..4.
const u32 s_qualityNvidia[5] = {0, 0, 1, 2, 2};
// Records store a pointer to one of these tables, so both must stay in static storage; a record
// copied out of the list still points here.
const u32 s_qualityOther[5] = {0, 0, 0, 1, 1};
constexpr u32 VENDOR_NVIDIA = 0x10DE;

// The display-information provider of the full system does not exist on
// this platform: it finds nothing.
u32 Dx9ProbeDxDiag() {
    return 0;
}

// Total local video memory through DirectDraw 7; 0 on any failure.
u32 Dx9ProbeDirectDraw() {
    // Loaded at run time, so a system without the library or its entry point ends with 0 bytes
    // instead of a failure to start.
    HMODULE module = LoadLibraryA("ddraw.dll");
    if (!module)
        return 0;
    u32 bytes = 0;
    DirectDrawCreateFunction create =
        reinterpret_cast<DirectDrawCreateFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectDrawCreate")));
    IDirectDraw *draw = nullptr;
    if (create && SUCCEEDED(create(nullptr, &draw, nullptr)) && draw) {
        IDirectDraw7 *draw7 = nullptr;
        if (SUCCEEDED(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void **>(&draw7))) && draw7) {
            DDSCAPS2 caps{};
            caps.dwCaps = DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM;
            DWORD total = 0, free = 0;
            // The total is taken, not the free amount, so the result does not depend on what is
            // allocated at the time of the probe.
            if (SUCCEEDED(draw7->GetAvailableVidMem(&caps, &total, &free)))
                bytes = total;
            draw7->Release();
        }
        draw->Release();
    }
    // Must come after both Release calls, since the code of those interfaces lives in this
    // library.
    FreeLibrary(module);
    return bytes;
}

// Appends one record, or nothing when the capabilities can't be read or a HAL device lacks
// hardware rasterization. List indexes and ordinals can therefore differ: if ordinal 1 of 0, 1, 2
// is rejected, ordinal 2 lands at index 1.
void BuildRecord(IDirect3D9 *d3d, u32 ordinal, D3DDEVTYPE type) {
    D3DCAPS9 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps)))
        return;
    if (type == D3DDEVTYPE_HAL && !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION))
        return;

    Dx9Adapter record;
    // Later steps fill some fields only under conditions; vsConstants, vsExtra,
    // multisampleTableKind and qualityTable rely on this zeroing when their branch is skipped.
    memset(&record, 0, sizeof(record));
    record.ordinal = ordinal;
    record.deviceType = type;
    record.clipPlanes = caps.MaxUserClipPlanes;
    record.psVersion = caps.PixelShaderVersion;
    record.textureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages
                                                                                      : caps.MaxSimultaneousTextures;
    record.vsVersion = caps.VertexShaderVersion;
    // Has to run before the first test of compatFlags. The vendorId compared further down is not
    // set in this function either, so it too depends on this call.
    IDxCompatDetect(&record);
    if (!record.clipPlanes)
        record.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;

    // The first record to get here settles the size for the whole list. A compatibility bit takes
    // precedence over probing, for example 16u << 20 = 16777216 bytes.
    if (!s_videoMemoryKnown) {
        if (record.compatFlags & COMPAT_VIDMEM_16MB)
            s_videoMemory = 16u << 20;
        else if (record.compatFlags & COMPAT_VIDMEM_64MB)
            s_videoMemory = 64u << 20;
        else {
            s_videoMemory = Dx9ProbeDxDiag();
            if (!s_videoMemory)
                s_videoMemory = Dx9ProbeDirectDraw();
        }
        s_videoMemoryKnown = true;
    }
    record.videoMemory = s_videoMemory;

    u32 bits = DX9_CAP_ALWAYS;
    if (type == D3DDEVTYPE_HAL) {
        bits |= DX9_CAP_HARDWARE;
        if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)
            bits |= DX9_CAP_HW_RASTER;
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            bits |= DX9_CAP_HW_TNL;
    } else if (type == D3DDEVTYPE_REF) {
        bits |= DX9_CAP_REFERENCE;
    }
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
        bits |= DX9_CAP_GAMMA;
    // The bits accumulate: a MaxAnisotropy of 8 passes the first two tests and sets the 4 and 8
    // bits, but not 16. A compatibility bit can withhold all three.
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(record.compatFlags & COMPAT_NO_ANISOTROPY)) {
        if (caps.MaxAnisotropy > 3)
            bits |= DX9_CAP_ANISOTROPY_4;
        if (caps.MaxAnisotropy > 7)
            bits |= DX9_CAP_ANISOTROPY_8;
        if (caps.MaxAnisotropy > 15)
            bits |= DX9_CAP_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        bits |= DX9_CAP_MIP_LINEAR;
    if (caps.CubeTextureFilterCaps & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR))
        bits |= DX9_CAP_CUBE_MIPMAP;
    // Version words carry the major number above the minor one, so plain comparisons order them:
    // 1.4 ends in 0x0104 and 2.0 in 0x0200. A device without pixel shaders reports 0 and fails all
    // three tests.
    if (record.psVersion >= D3DPS_VERSION(1, 1))
        bits |= DX9_CAP_PS_11;
    if (record.psVersion >= D3DPS_VERSION(1, 4))
        bits |= DX9_CAP_PS_14;
    if (record.psVersion >= D3DPS_VERSION(2, 0))
        bits |= DX9_CAP_PS_20;
    if (record.vsVersion > D3DVS_VERSION(1, 0))
        bits |= DX9_CAP_VS;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        bits |= DX9_CAP_NONPOW2;
    // Vertex shaders run in software here, so the version is set to 1.1 and the shader and
    // transform bits are granted whatever the hardware reported. It precedes the next check, which
    // can still take DX9_CAP_VS away again.
    if (record.compatFlags & COMPAT_SOFTWARE_VS_11) {
        if (!(record.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING))
            AssertFail("device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING", __FILE__, __LINE__);
        record.vsVersion = D3DVS_VERSION(1, 1);
        bits |= DX9_CAP_VS | DX9_CAP_HW_TNL;
    }
    // Vertex shaders are only offered together with pixel shaders 1.1. The order matters:
    // COMPAT_NO_PS_11 is applied afterwards, so removing pixel shaders through it leaves
    // DX9_CAP_VS in place.
    if ((bits & DX9_CAP_VS) && !(bits & DX9_CAP_PS_11))
        bits &= ~DX9_CAP_VS;
    if (record.compatFlags & COMPAT_NO_PS_11)
        bits &= ~DX9_CAP_PS_11;
    if (record.compatFlags & COMPAT_NO_VS)
        bits &= ~DX9_CAP_VS;
    // Runs after every step that can add or clear DX9_CAP_VS, so the derived fields agree with the
    // final bit.
    if (bits & DX9_CAP_VS) {
        bits |= DX9_CAP_VS_IMPLIED;
        record.vsExtra = 128;
        u32 constants = caps.MaxVertexShaderConst;
        // Clamped to 96..256: a reported 0 becomes 96, 200 stays 200 and 8192 becomes 256.
        record.vsConstants = constants < 96 ? 96 : constants > 256 ? 256 : constants;
    }

    if (!(record.compatFlags & COMPAT_NO_MULTISAMPLE)) {
        static const struct {
            D3DMULTISAMPLE_TYPE type;
            u32 bit;
        } s_levels[] = {{D3DMULTISAMPLE_2_SAMPLES, DX9_CAP_MULTISAMPLE_1},
                        {D3DMULTISAMPLE_3_SAMPLES, DX9_CAP_MULTISAMPLE_2},
                        {D3DMULTISAMPLE_4_SAMPLES, DX9_CAP_MULTISAMPLE_3},
                        {D3DMULTISAMPLE_8_SAMPLES, DX9_CAP_MULTISAMPLE_4}};
        // Set by 2, 3 or 4 samples only. An adapter that offers just 8 samples gets its bit and
        // still goes on to the nonmaskable query below.
        bool masked = false;
        for (const auto &level : s_levels) {
            if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, FALSE, level.type,
                                                          nullptr))) {
                bits |= level.bit;
                if (level.type != D3DMULTISAMPLE_8_SAMPLES)
                    masked = true;
            }
        }
        DWORD quality = 0;
        if (!masked && SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, FALSE,
                                                                 D3DMULTISAMPLE_NONMASKABLE, &quality))) {
            record.multisampleTableKind = 1;
            bits |= DX9_CAP_MULTISAMPLE_1;
            if (record.vendorId == VENDOR_NVIDIA) {
                record.qualityTable = s_qualityNvidia;
                if (quality >= 1)
                    bits |= DX9_CAP_MULTISAMPLE_2;
                if (quality >= 2)
                    bits |= DX9_CAP_MULTISAMPLE_3;
            } else {
                record.qualityTable = s_qualityOther;
                if (quality >= 1)
                    bits |= DX9_CAP_MULTISAMPLE_3;
            }
        }
    }
    record.devCaps = bits;
    // Appended last, once devCaps is stored; the early returns above leave the list untouched.
    ArrayAdd(s_adapters, record);
}

} // namespace

// Needs Direct3D already bound, unlike the queries below, which answer 5 without it. Starting from
// a count of 0 makes a repeated call replace the list rather than extend it.
void Dx9AdapterEnumerate() {
    IDirect3D9 *d3d = Dx9BindGet();
    ASSERT(d3d);
    s_adapters.m_count = 0;
    UINT count = d3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal)
        BuildRecord(d3d, ordinal, D3DDEVTYPE_HAL);
    ArraySetCountExact(s_adapters, s_adapters.m_count);
}

// The video memory found stays known, so building the list again later does not probe a second
// time.
void Dx9AdapterFreeList() {
    ArrayClear(s_adapters);
}

u32 Dx9AdapterGetCount() {
    return s_adapters.m_count;
}

bool Dx9AdapterGetRecord(u32 index, Dx9Adapter *dest) {
    // On false the destination is left as it was.
    if (index >= s_adapters.m_count)
        return false;
    *dest = s_adapters[index];
    return true;
}

void Dx9AdapterForgetVideoMemory() {
    // Records already in the list keep the size they were built with; only records built
    // afterwards see a new probe.
    s_videoMemoryKnown = false;
    s_videoMemory = 0;
}

u32 Dx9AdapterQueryInfo(u32 index, u32 chars, char16_t *text, u32 *flags, u32 *videoMemory) {
    IDirect3D9 *d3d = Dx9BindGet();
    if (!d3d)
        return 5;
    if (index >= s_adapters.m_count)
        return 4;
    const Dx9Adapter &adapter = s_adapters[index];
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(d3d->GetAdapterIdentifier(adapter.ordinal, 0, &identifier));
    // With a null text or zero chars the description is skipped, and the other outputs are still
    // delivered.
    if (text && chars)
        OsStrToWide(text, identifier.Description, chars);
    if (flags)
        *flags = adapter.devCaps;
    if (videoMemory)
        *videoMemory = adapter.videoMemory;
    return 0;
}

// All four outputs are written without a null test, so the caller must pass valid pointers, unlike
// in Dx9AdapterQueryInfo. The error returns 5, 4 and 6 leave them unwritten.
u32 Dx9AdapterQueryMode(u32 index, u32 mode, u32 *width, u32 *height, u32 *bits, u32 *refresh) {
    IDirect3D9 *d3d = Dx9BindGet();
    if (!d3d)
        return 5;
    if (index >= s_adapters.m_count)
        return 4;
    // Direct3D wants its own ordinal, which can differ from the list index.
    u32 ordinal = s_adapters[index].ordinal;
    if (mode >= d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8))
        return 6;
    D3DDISPLAYMODE displayMode;
    DX9_CHECK(d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, mode, &displayMode));
    *width = displayMode.Width;
    *height = displayMode.Height;
    // Counts colour bits only: X8R8G8B8 takes 32 bits per pixel but is reported as 24, its unused
    // byte left out.
    bool deep = displayMode.Format == D3DFMT_R8G8B8 || displayMode.Format == D3DFMT_A8R8G8B8 ||
                displayMode.Format == D3DFMT_X8R8G8B8;
    *bits = deep ? 24 : 16;
    *refresh = displayMode.RefreshRate;
    return 0;
}
