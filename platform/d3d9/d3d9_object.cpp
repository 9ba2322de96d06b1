// IDirect3D9 of the software device.

#include "platform/d3d9/d3d9_object.h"

#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_format.h"

#include "platform/win32/user32_backend.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers every question a program asks before it has a device: which adapters and modes there
// are, which formats go together and what the caps are; then it creates the device. The answers
// come from the test controls, from the display back end's monitors when it reports some, and from
// the format table; the object itself holds only a reference count. The queries check the adapter
// index first, then the device type and display format, so the error code tells which check
// failed. CreateDevice repeats the caps checks on its own and hands over to D3d9DeviceCreate only
// when they pass.
constexpr DWORD ALL_CMP_CAPS = 0xFF;
// Bits 0 to 13, which takes in every D3DPBLENDCAPS flag up to D3DPBLENDCAPS_BLENDFACTOR (0x2000).
constexpr DWORD ALL_BLEND_CAPS = 0x3FFF;

// The texture operations the cascade carries out.
constexpr DWORD TEXTURE_OP_CAPS =
    D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
    D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
    D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
    D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
    D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
    D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_BUMPENVMAP |
    D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;

// The count comes from the test controls, not from the monitors found, so an index can be valid
// here and still have no monitor of its own. With a count of 0 no index passes.
bool ValidAdapter(UINT adapter) {
    return adapter < D3d9ControlGetAdapterCount();
}

// Also false for a format the table lacks, so a caller that must refuse unknown formats has to
// test for support separately.
bool IsCompressed(D3DFORMAT format) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    return info && info->compressed;
}

// The display's monitor of an adapter, when a display back end knows one.
bool MonitorOf(UINT adapter, UserMonitor *monitor) {
    // Leaves *monitor untouched when it returns false. Callers take false as the signal to use the
    // test controls' modes instead.
    UserBackEnd *backEnd = UserGetBackEnd();
    std::vector<UserMonitor> monitors;
    // The empty list has to be refused here, because the fallback below reads monitors[0]. An
    // adapter beyond the list shares the first monitor: with one monitor, adapter 2 gets
    // monitors[0].
    if (!backEnd || !backEnd->Monitors(&monitors) || monitors.empty())
        return false;
    *monitor = monitors[adapter < monitors.size() ? adapter : 0];
    return true;
}

} // namespace

// MonitorOf serves only as a test here; D3d9AdapterDesktopMode looks the monitor up again to build
// the single mode. Without a monitor the controls' list is returned, the same for each adapter.
std::vector<D3DDISPLAYMODE> D3d9AdapterModes(UINT adapter) {
    UserMonitor monitor;
    if (!MonitorOf(adapter, &monitor))
        return D3d9ControlGetDisplayModes();
    return {D3d9AdapterDesktopMode(adapter)};
}

D3DDISPLAYMODE D3d9AdapterDesktopMode(UINT adapter) {
    UserMonitor monitor;
    if (!MonitorOf(adapter, &monitor))
        return D3d9ControlGetDesktopMode();
    // The size is the difference of the edges, since a monitor need not start at 0: left 1920 and
    // right 3840 give a width of 1920.
    return D3DDISPLAYMODE{static_cast<UINT>(monitor.rect.right - monitor.rect.left),
                          static_cast<UINT>(monitor.rect.bottom - monitor.rect.top), monitor.refresh,
                          D3DFMT_X8R8G8B8};
}

// Fills in the full capability set first, then lets the profile take things away. A new capability
// therefore goes in the common part, and each profile that must not have it needs its own line in
// the switch.
D3DCAPS9 D3d9CapsForProfile(D3d9Profile profile) {
    D3DCAPS9 caps;
    // Whatever is not assigned below reads as 0, that is, as not supported.
    memset(&caps, 0, sizeof caps);
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = 0;
    caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES;
    caps.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.CursorCaps = D3DCURSORCAPS_COLOR;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                   D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                   D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                             D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_MIPMAPLODBIAS |
                      D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_COLORPERSPECTIVE |
                      D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    // Depth and alpha tests both offer all eight comparison functions.
    caps.ZCmpCaps = ALL_CMP_CAPS;
    caps.SrcBlendCaps = ALL_BLEND_CAPS;
    caps.DestBlendCaps = ALL_BLEND_CAPS;
    caps.AlphaCmpCaps = ALL_CMP_CAPS;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    // Any texture size: neither POW2 nor NONPOW2CONDITIONAL.
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                             D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // Unlike 2D textures, cube textures are offered without anisotropic filtering.
    caps.CubeTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                    D3DLINECAPS_FOG;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 4096;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -8192.0f;
    caps.GuardBandTop = -8192.0f;
    caps.GuardBandRight = 8192.0f;
    caps.GuardBandBottom = 8192.0f;
    caps.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE |
                       D3DSTENCILCAPS_INCRSAT | D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT |
                       D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
    // The low bits of FVFCaps hold the number of texture coordinate sets, here 8, matching the
    // eight blend stages.
    caps.FVFCaps = 8;
    caps.TextureOpCaps = TEXTURE_OP_CAPS;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 |
                                D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                                D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = D3D9_MAX_CLIP_PLANES;
    caps.MaxVertexBlendMatrices = 4;
    // An index limit of 0 means no indexed vertex blending; the four matrices above are for
    // blending without indices.
    caps.MaxVertexBlendMatrixIndex = 0;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFF;
    caps.MaxStreams = D3D9_MAX_STREAMS;
    caps.MaxStreamStride = 255;
    // The NO_TNL profile clears this version and the constant count together, so that no constants
    // are reported for a missing shader stage.
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.MaxVertexShaderConst = D3D9_VS_STRICT_CONSTANTS;
    caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    caps.PixelShader1xMaxValue = 1.0f;  // the ps_1_x range [-1, 1]
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = D3DDTCAPS_UBYTE4;
    caps.NumSimultaneousRTs = 1;
    // StretchRect offers point and linear only, and no mip filters, as it copies between single
    // surfaces.
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.MaxVShaderInstructionsExecuted = 0;

    // There is no default case, so a profile value not listed keeps the full set.
    switch (profile) {
    case D3D9_PROFILE_DEFAULT:
        break;
    // Both limits move together in the stage profiles. The texture operations and shader versions
    // stay as set above.
    case D3D9_PROFILE_TWO_STAGES:
        caps.MaxTextureBlendStages = 2;
        caps.MaxSimultaneousTextures = 2;
        break;
    case D3D9_PROFILE_ONE_STAGE:
        caps.MaxTextureBlendStages = 1;
        caps.MaxSimultaneousTextures = 1;
        break;
    // Takes away hardware vertex processing and what depends on it. When caps like these are in
    // force, CreateDevice accepts only software vertex processing, because it tests the same
    // DevCaps bits.
    case D3D9_PROFILE_NO_TNL:
        caps.DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
        caps.VertexShaderVersion = 0;
        caps.MaxVertexShaderConst = 0;
        caps.MaxUserClipPlanes = 0;
        // Anisotropy is reported in three places, the maximum, the filter bits and the raster bit;
        // all three have to change together or the caps contradict each other.
        caps.MaxAnisotropy = 1;
        caps.TextureFilterCaps &= ~(D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
        caps.RasterCaps &= ~D3DPRASTERCAPS_ANISOTROPY;
        caps.MaxTextureBlendStages = 2;
        caps.MaxSimultaneousTextures = 2;
        break;
    }
    return caps;
}

D3DADAPTER_IDENTIFIER9 D3d9DefaultIdentifier() {
    D3DADAPTER_IDENTIFIER9 id;
    // Clears the text buffers and any field not set below, so no stack contents reach the caller.
    memset(&id, 0, sizeof id);
    snprintf(id.Driver, sizeof id.Driver, "vxsoftd3d9.dll");
    snprintf(id.Description, sizeof id.Description, "Software Direct3D 9 Rasterizer");
    // Only a default; GetAdapterIdentifier writes the name again with the number of the adapter
    // asked for.
    snprintf(id.DeviceName, sizeof id.DeviceName, "\\\\.\\DISPLAY1");
    // Version 6.14.10.1: product and version in the high part, subversion and
    // build in the low part.
    id.DriverVersion.QuadPart = (static_cast<LONGLONG>((6u << 16) | 14u) << 32) | ((10u << 16) | 1u);
    id.VendorId = 0xFFF0; // no vendor of the compatibility tables
    id.DeviceId = 0x0001;
    id.SubSysId = 0;
    id.Revision = 1;
    id.DeviceIdentifier = GUID{0x6B3D9A10, 0x51E2, 0x4C07, {0x9A, 0x4F, 0x21, 0x0D, 0x83, 0x5C, 0x7E, 0x11}};
    // In Direct3D, 1 means validated with no date given. GetAdapterIdentifier passes it on only
    // when the caller asks for the WHQL level.
    id.WHQLLevel = 1;
    return id;
}

bool D3d9IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// The back buffer must have the display's colour layout; only the 32-bit display format lets it
// add alpha. So R5G6B5 with A8R8G8B8 is refused, although both can be render targets.
bool D3d9IsBackBufferFormat(D3DFORMAT displayFormat, D3DFORMAT backBufferFormat) {
    switch (displayFormat) {
    case D3DFMT_X8R8G8B8:
        return backBufferFormat == D3DFMT_X8R8G8B8 || backBufferFormat == D3DFMT_A8R8G8B8;
    case D3DFMT_R5G6B5:
        return backBufferFormat == D3DFMT_R5G6B5;
    default:
        return false;
    }
}

// Narrower than the format table: R8G8B8, X4R4G4B4 and L8, for example, can be sampled but not
// rendered to. It is wider than the back-buffer rule, which also depends on the display format.
bool D3d9IsRenderTargetFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R32F:
        return true;
    default:
        return false;
    }
}

// Must name the same formats as the rows marked depth in the format table. CheckDeviceFormat asks
// the table for support first and this function second, so a depth format added only to the table
// would be treated there as a colour format.
bool D3d9IsDepthFormat(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D16;
}

// --- IUnknown ------------------------------------------------------------------

HRESULT D3d9Object::QueryInterface(REFIID, void **object) {
    // No interface id is examined and no reference is added; the output is cleared so the caller
    // is not left with a stale pointer.
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

// The count starts at 1, so the pointer from Direct3DCreate9 already carries a reference and needs
// no AddRef.
ULONG D3d9Object::AddRef() {
    return ++m_refs;
}

ULONG D3d9Object::Release() {
    // The result of the atomic decrement is kept in a local: only one thread can see 0, and m_refs
    // must not be read again once the object is deleted.
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// --- Adapters ------------------------------------------------------------------

HRESULT D3d9Object::RegisterSoftwareDevice(void *) {
    // The initialize function is ignored; HAL is the one device type this object accepts.
    return D3DERR_NOTAVAILABLE;
}

UINT D3d9Object::GetAdapterCount() {
    return D3d9ControlGetAdapterCount();
}

HRESULT D3d9Object::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier) {
    // Bad arguments return before a fault is asked for, so a fault set by a test shows up only in
    // an otherwise valid call.
    if (!identifier || !ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("GetAdapterIdentifier", &fault))
        return fault;
    *identifier = D3d9ControlGetIdentifier();
    // Windows numbers displays from 1, so adapter 0 becomes \\.\DISPLAY1 and adapter 1 becomes
    // \\.\DISPLAY2.
    snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    if (!(flags & D3DENUM_WHQL_LEVEL))
        identifier->WHQLLevel = 0;
    return D3D_OK;
}

// An invalid adapter and a format that is no display format both give 0, as there is no error code
// to return. Both display formats give the same count.
UINT D3d9Object::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (!ValidAdapter(adapter) || !D3d9IsDisplayFormat(format))
        return 0;
    return static_cast<UINT>(D3d9AdapterModes(adapter).size());
}

HRESULT D3d9Object::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *displayMode) {
    if (!displayMode || !ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    // A wrong format is "not available", while a mode index past the end is an invalid call;
    // programs that enumerate until failure see the latter.
    if (!D3d9IsDisplayFormat(format))
        return D3DERR_NOTAVAILABLE;
    // The list is fetched anew on each call, so the index is checked against the current list and
    // not against an earlier GetAdapterModeCount.
    std::vector<D3DDISPLAYMODE> modes = D3d9AdapterModes(adapter);
    if (mode >= modes.size())
        return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    // The same sizes serve both display formats, so the format asked for replaces the one in the
    // list.
    displayMode->Format = format;
    return D3D_OK;
}

HRESULT D3d9Object::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *displayMode) {
    if (!displayMode || !ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    *displayMode = D3d9AdapterDesktopMode(adapter);
    return D3D_OK;
}

HRESULT D3d9Object::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) {
    if (!ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !D3d9IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // A windowed device may leave the back-buffer format to the display.
    if (windowed && backBufferFormat == D3DFMT_UNKNOWN)
        return D3D_OK;
    // Full screen needs an explicit format: D3DFMT_UNKNOWN reaches this line when not windowed and
    // matches no pair.
    return D3d9IsBackBufferFormat(adapterFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Object::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (!ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !D3d9IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    if (usage & (D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DMAP))
        return D3DERR_NOTAVAILABLE;
    // Buffers are settled by their format alone. Surfaces, textures and cube textures go on to the
    // format checks below; other resource types, such as volume textures, are refused.
    switch (resourceType) {
    case D3DRTYPE_VERTEXBUFFER:
        return checkFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
        return checkFormat == D3DFMT_INDEX16 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
        break;
    default:
        return D3DERR_NOTAVAILABLE;
    }
    if (!D3d9FormatIsSupported(checkFormat))
        return D3DERR_NOTAVAILABLE;
    if (D3d9IsDepthFormat(checkFormat)) {
        // Depth-stencil surfaces only; the sampler does not read depth.
        return (usage & D3DUSAGE_DEPTHSTENCIL) && resourceType == D3DRTYPE_SURFACE ? D3D_OK
                                                                                 : D3DERR_NOTAVAILABLE;
    }
    // Depth formats have all returned by now, so this refuses a colour format asked for as
    // depth-stencil.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return D3DERR_NOTAVAILABLE;
    // DXT1, for example, passes as a plain texture but fails with D3DUSAGE_RENDERTARGET.
    if ((usage & D3DUSAGE_RENDERTARGET) && !D3d9IsRenderTargetFormat(checkFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3d9Object::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                               BOOL, D3DMULTISAMPLE_TYPE multiSampleType, DWORD *qualityLevels) {
    // Cleared ahead of the checks, so every failure reports 0 quality levels.
    if (qualityLevels)
        *qualityLevels = 0;
    // The upper limit also keeps the shift below within the 32-bit mask, at most bit 16.
    if (!ValidAdapter(adapter) || multiSampleType > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL ||
        !(D3d9IsRenderTargetFormat(surfaceFormat) || D3d9IsDepthFormat(surfaceFormat)))
        return D3DERR_NOTAVAILABLE;
    // Rendering without multisampling is accepted without asking the controls and has one quality
    // level.
    if (multiSampleType == D3DMULTISAMPLE_NONE) {
        if (qualityLevels)
            *qualityLevels = 1;
        return D3D_OK;
    }
    uint32_t bits;
    DWORD nonMaskableQuality;
    D3d9ControlGetMultiSample(&bits, &nonMaskableQuality);
    // Bit n of the mask stands for multisample type n: four samples test bit 4 (0x10), and the
    // non-maskable type tests bit 1.
    if (!(bits & (1u << multiSampleType)))
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels)
        *qualityLevels = multiSampleType == D3DMULTISAMPLE_NONMASKABLE ? nonMaskableQuality : 1;
    return D3D_OK;
}

HRESULT D3d9Object::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    if (!ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    // A test can take every render-target format away.
    HRESULT fault;
    // Asked for before the formats are looked at, so a fault set by a test wins over a format
    // refusal.
    if (D3d9ControlFaultTake("CheckDepthStencilMatch", &fault))
        return fault;
    // Each format is judged by itself and bit depths are not compared: R5G6B5 with D24S8 is a
    // match.
    if (deviceType != D3DDEVTYPE_HAL || !D3d9IsDisplayFormat(adapterFormat) ||
        !D3d9IsRenderTargetFormat(renderTargetFormat) || !D3d9IsDepthFormat(depthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3d9Object::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                                D3DFORMAT targetFormat) {
    if (!ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    // The source may be any uncompressed colour format of the table, so L8 to X8R8G8B8 passes and
    // DXT1 to X8R8G8B8 does not. The support test is needed because the depth and compression
    // tests also say false for unknown formats.
    if (deviceType != D3DDEVTYPE_HAL || !D3d9IsRenderTargetFormat(targetFormat) ||
        !D3d9FormatIsSupported(sourceFormat) || D3d9IsDepthFormat(sourceFormat) || IsCompressed(sourceFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3d9Object::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9 *caps) {
    if (!caps || !ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    *caps = D3d9ControlGetCaps();
    // The controls are asked without an adapter, so the index is filled in here. Naming the
    // adapter as its own master makes each one a group by itself.
    caps->AdapterOrdinal = adapter;
    caps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
}

HMONITOR D3d9Object::GetAdapterMonitor(UINT adapter) {
    if (!ValidAdapter(adapter))
        return nullptr;
    // The handle is computed, not asked of the display back end: adapter 1 gives 0x10001. The
    // offset keeps adapter 0 from looking like the null that means failure.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10000 + adapter));
}

HRESULT D3d9Object::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **returnedDevice) {
    // Cleared before any check, so each early return below leaves null in the caller's pointer.
    if (returnedDevice)
        *returnedDevice = nullptr;
    if (!returnedDevice || !parameters || !ValidAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Exactly one vertex-processing mode.
    DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked bits with each single flag refuses both no mode and two at once, since
    // a combination equals none of them.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps = D3d9ControlGetCaps();
    caps.AdapterOrdinal = adapter;
    caps.MasterAdapterOrdinal = adapter;
    // Mixed processing needs hardware transform as well; only the software mode works without it.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_INVALIDCALL;
    // A pure device needs the hardware mode exactly, so mixed is refused here even when the caps
    // offer pure devices.
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
        (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
        return D3DERR_INVALIDCALL;
    // Comes after all checks, so a creation failure set by a test meets only calls that would
    // otherwise go on to create the device.
    HRESULT fault;
    if (D3d9ControlFaultTake("CreateDevice", &fault))
        return fault;
    return D3d9DeviceCreate(this, adapter, deviceType, focusWindow, behaviorFlags, parameters, returnedDevice);
}
