// Device contexts: creation and reset of the Direct3D device, change bits,
// present with its frame-rate cap, render targets, read-back and the
// frame-level state.

#include "engine/gr/dx9/dx9dev.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/os/win32/osinput.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/dx9/dx9tex.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"

DdiCallbacks g_dx9Callbacks;

namespace {

bool s_updating = false;
bool s_deviceInfoLogged = false;
Dx9TextureSurfaceProc s_textureSurfaceProc = nullptr;

// Change-bit groups of the application.
constexpr u32 APPLY_RESET = 0x2B8D;
constexpr u32 APPLY_ADAPTER_MODE = 0x880;
constexpr u32 APPLY_RECOVER = 0x80;
constexpr u32 APPLY_CLIP_PLANES = 0x2082;
constexpr u32 APPLY_GAMMA = 0x20A0;
constexpr u32 APPLY_VIEWPORT = 0x42080;
constexpr u32 APPLY_MIP_LINEAR = 0x24000;
constexpr u32 ALLOWED_DISABLE = 0xC08000;


bool GetMetric(Dx9Context *context, u32 metric, u32 *value) {
    return g_dx9Callbacks.deviceGetMetric && g_dx9Callbacks.deviceGetMetric(context->deviceId, metric, value);
}

u32 MetricOr(Dx9Context *context, u32 metric, u32 fallback) {
    u32 value;
    return GetMetric(context, metric, &value) ? value : fallback;
}

u32 GetMode(Dx9Context *context) {
    u32 mode = GR_MODE_WINDOWED;
    if (g_dx9Callbacks.deviceGetMode)
        g_dx9Callbacks.deviceGetMode(context->deviceId, &mode);
    return mode;
}

void SetModeMetric(Dx9Context *context, u32 mode, u32 metric, u32 value) {
    if (g_dx9Callbacks.deviceSetModeMetric)
        g_dx9Callbacks.deviceSetModeMetric(context->deviceId, mode, metric, value, false);
}

void AddCounter(u32 counter, u32 amount) {
    if (g_dx9Callbacks.perfAddCounter)
        g_dx9Callbacks.perfAddCounter(counter, amount);
}

bool IsDeepFormat(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

void Release(IDirect3DSurface9 **surface) {
    if (*surface)
        (*surface)->Release();
    *surface = nullptr;
}

// Bytes of a surface the context holds (for the video-memory statistics).
u32 SurfaceBytes(IDirect3DSurface9 *surface) {
    if (!surface)
        return 0;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return 0;
    u32 bytesPerPixel = 4;
    switch (desc.Format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_D16:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8P8:
        bytesPerPixel = 2;
        break;
    case D3DFMT_R8G8B8:
        bytesPerPixel = 3;
        break;
    case D3DFMT_R3G3B2:
        bytesPerPixel = 1;
        break;
    default:
        break;
    }
    return desc.Width * desc.Height * bytesPerPixel;
}

void PostToInput(Dx9Context *context, u32 message) {
    OsInputPushMessage(context->devWindow, message, 0, 0);
}

void TakeTargets(Dx9Context *context) {
    if (!context->backBuffer)
        DX9_CHECK(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBuffer));
    if (!context->defaultDepth)
        context->device->GetDepthStencilSurface(&context->defaultDepth);
}

void LogDeviceInfo(Dx9Context *context) {
    if (s_deviceInfoLogged)
        return;
    s_deviceInfoLogged = true;
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(Dx9BindGet()->GetAdapterIdentifier(context->adapter.ordinal, 0, &identifier));
    u64 version = static_cast<u64>(identifier.DriverVersion.QuadPart);
    char text[1024];
    StrPrintf(text, arrsize(text),
              "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\nDescription = "
              "%s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
              identifier.VendorId, identifier.DeviceId, static_cast<u32>(version >> 48),
              static_cast<u32>(version >> 32) & 0xFFFF, static_cast<u32>(version >> 16) & 0xFFFF,
              static_cast<u32>(version) & 0xFFFF, identifier.Description, context->adapter.compatFlags,
              (context->adapter.videoMemory + 0x80000) >> 20);
    ErrReportAddSection("DirectX Device Info", text);
}

// Restores the device state that every reset loses.
void RestoreDeviceState(Dx9Context *context) {
    IDirect3DDevice9 *device = context->device;
    DX9_CHECK(device->SetRenderState(D3DRS_NORMALIZENORMALS, (context->adapter.devCaps & DX9_CAP_HW_TNL) ? 1 : 0));
    DX9_CHECK(device->SetRenderState(D3DRS_DITHERENABLE, IsDeepFormat(context->deviceMode.Format) ? 0 : 1));
    DX9_CHECK(device->SetRenderState(D3DRS_LOCALVIEWER, 0));
    D3DMATERIAL9 material;
    memset(&material, 0, sizeof(material));
    material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    DX9_CHECK(device->SetMaterial(&material));
}

void ReadAdapterMode(Dx9Context *context) {
    IDirect3D9 *d3d = Dx9BindGet();
    if (!d3d || context->devLost || FAILED(d3d->GetAdapterDisplayMode(context->adapter.ordinal, &context->adapterMode)))
        context->adapterMode = D3DDISPLAYMODE{1024, 768, 0, D3DFMT_X8R8G8B8};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &context->workArea, 0);
}

} // namespace

// --- Creation and destruction ---------------------------------------------------

u32 IDxDeviceCreate(Dx9Context *context, const DdiCmdCreateDevice &cmd) {
    context->devMode = GR_MODE_HIDDEN;
    if (!Dx9BindAcquire())
        return DDI_RESULT_UNAVAILABLE;
    if (!Dx9AdapterGetRecord(cmd.adapter, &context->adapter))
        return DDI_RESULT_NO_DEVICE;
    if (!IDxDeviceCreateWindow(context))
        return DDI_RESULT_NO_DEVICE;
    context->viewport[0] = 0;
    context->viewport[1] = 0;
    context->viewport[2] = 1;
    context->viewport[3] = 1;
    context->frameCounter = 1;
    context->clipFrustumId = DDI_INVALID_ID;
    context->cursorTextureId = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    context->devRenderTarget = DDI_INVALID_ID;
    context->qualityLevel = 3;
    if (context->adapter.devCaps & DX9_CAP_VS)
        context->maxLights = (context->adapter.vsConstants - SHADER_MAX_VS_CONST) / 3;
    return DDI_RESULT_OK;
}

u32 IDxDeviceDestroy(Dx9Context *context) {
    ASSERT(!s_updating);
    s_updating = true;
    IDxDeviceReleaseResources(context, true);
    IDxShaderDestroyState(context);
    IDxDeviceReleaseSurfaces(context, true);
    if (context->devWindow) {
        DestroyWindow(context->devWindow);
        ASSERT(!context->devWindow);
    } else {
        ASSERT(context->devMode == GR_MODE_HIDDEN);
    }
    s_updating = false;
    Dx9BindRelease();
    ArrayClear(context->clipPlanes);
    return DDI_RESULT_OK;
}

void IDxDeviceReleaseResources(Dx9Context *context, bool includingShaders) {
    if (context->cursorIcon) {
        IDxDeviceDropCursor(context);
        SetCursor(nullptr);
    }
    IDxShaderReleaseAll(context);
    // Buffers always go; declarations and managed textures survive a reset.
    if (includingShaders)
        IDxReleaseVertexDeclarations(context);
    Dx9BufferDestroyAll(context);
    IDxTextureReleaseAll(context, includingShaders);
    Release(&context->renderTargetDepth);
    context->renderTargetDepthWidth = 0;
    context->renderTargetDepthHeight = 0;
}

void IDxDeviceReleaseSurfaces(Dx9Context *context, bool includingDevice) {
    Release(&context->backBuffer);
    Release(&context->defaultDepth);
    Release(&context->readBack);
    if (includingDevice && context->perfHud) {
        Dx9PerfHudDestroy(context->perfHud);
        context->perfHud = nullptr;
    }
    if (includingDevice && context->device) {
        context->device->Release();
        context->device = nullptr;
    }
}

// --- Reset ----------------------------------------------------------------------

bool IDxDeviceReset(Dx9Context *context) {
    IDxDeviceReleaseResources(context, false);
    bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    u32 compat = context->adapter.compatFlags;

    D3DFORMAT format = context->adapterMode.Format;
    u32 refresh = 0;
    if (fullScreen) {
        u32 desktopBits = IsDeepFormat(context->adapterMode.Format) ? 32 : 16;
        u32 bits = MetricOr(context, GR_METRIC_COLOR_BITS, desktopBits) > 16 ? 32 : 16;
        SetModeMetric(context, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, bits);
        format = bits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        refresh = MetricOr(context, GR_METRIC_REFRESH, 0);
    }
    u32 interval = D3DPRESENT_INTERVAL_DEFAULT;
    u32 vsync;
    if (GetMetric(context, GR_METRIC_VSYNC, &vsync))
        interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    if (!(compat & COMPAT_NO_MULTISAMPLE)) {
        u32 level = MetricOr(context, GR_METRIC_ANTIALIAS, 0);
        if (level > 4)
            level = 4;
        if (level && context->adapter.multisampleTableKind) {
            multisample = D3DMULTISAMPLE_NONMASKABLE;
            quality = context->adapter.qualityTable[level];
        } else if (level) {
            static const D3DMULTISAMPLE_TYPE s_types[5] = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES,
                                                           D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                                           D3DMULTISAMPLE_8_SAMPLES};
            multisample = s_types[level];
        }
    }
    DWORD version = GetVersion();
    bool dialogMode = false;
    if ((version & 0x80000000) || (version & 0xFF) <= 5)
        dialogMode = MetricOr(context, GR_METRIC_DIALOG_MODE, 0) != 0;
    OsImeSetOwnUi(fullScreen ? 1 : 0);

    D3DPRESENT_PARAMETERS params;
    memset(&params, 0, sizeof(params));
    LONG width = context->windowRect.right - context->windowRect.left;
    LONG height = context->windowRect.bottom - context->windowRect.top;
    params.BackBufferWidth = width > 0 ? static_cast<UINT>(width) : 1;
    params.BackBufferHeight = height > 0 ? static_cast<UINT>(height) : 1;
    params.BackBufferFormat = format;
    params.BackBufferCount = 0;
    params.MultiSampleType = multisample;
    params.MultiSampleQuality = quality;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow;
    params.Windowed = fullScreen ? FALSE : TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.Flags = dialogMode ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    params.FullScreen_RefreshRateInHz = fullScreen ? refresh : 0;
    params.PresentationInterval = interval;

    D3DFORMAT depthFormats[2] = {D3DFMT_D24S8, D3DFMT_D16};
    u32 depthTries = 2;
    if (!fullScreen && (compat & COMPAT_WINDOWED_D16)) {
        depthFormats[0] = D3DFMT_D16;
        depthTries = 1;
    }

    bool existed = context->device != nullptr;
    bool created = false;
    D3DFORMAT depthUsed = D3DFMT_UNKNOWN;
    if (existed) {
        IDxDeviceReleaseSurfaces(context, false);
        for (u32 i = 0; i < depthTries && !created; ++i) {
            params.AutoDepthStencilFormat = depthFormats[i];
            D3DPRESENT_PARAMETERS tried = params;
            context->device->TestCooperativeLevel();
            if (SUCCEEDED(context->device->Reset(&tried))) {
                created = true;
                depthUsed = depthFormats[i];
            }
        }
    } else {
        IDirect3D9 *d3d = Dx9BindGet();
        ASSERT(d3d);
        bool software = (compat & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) || !(context->adapter.devCaps & DX9_CAP_VS);
        DWORD vertexFlag = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        for (u32 i = 0; i < depthTries && !created; ++i) {
            params.AutoDepthStencilFormat = depthFormats[i];
            DWORD tries[3] = {vertexFlag | D3DCREATE_PUREDEVICE, vertexFlag, D3DCREATE_SOFTWARE_VERTEXPROCESSING};
            u32 first = context->adapter.deviceType == D3DDEVTYPE_HAL ? 0 : 2;
            for (u32 t = first; t < 3 && !created; ++t) {
                D3DPRESENT_PARAMETERS tried = params;
                if (SUCCEEDED(d3d->CreateDevice(context->adapter.ordinal,
                                                static_cast<D3DDEVTYPE>(context->adapter.deviceType),
                                                context->devWindow, tries[t], &tried, &context->device))) {
                    created = true;
                    depthUsed = depthFormats[i];
                    context->softwareVertexProcessing = t == 2 || software;
                }
            }
        }
    }
    if (!created) {
        context->devLost = 1;
        return false;
    }

    context->stencilAvailable = depthUsed == D3DFMT_D24S8;
    context->devLost = 0;
    if (fullScreen)
        context->device->SetDialogBoxMode(dialogMode);
    DX9_CHECK(context->device->GetDisplayMode(0, &context->deviceMode));
    context->depthFormat = depthUsed;
    context->multisampleType = multisample;
    context->multisampleQuality = quality;
    context->videoMemoryAtReset = context->device->GetAvailableTextureMem();
    IDxTextureRecreate(context);
    RestoreDeviceState(context);
    IDxShaderResetState(context);
    IDxDeviceApplyGamma(context);
    // The hardware cursor went with the device's resources: the cursor the
    // renderer set shows again, else the pointer would stay the class's
    // transparent one until the next cursor change.
    if (context->cursorTextureId != DDI_INVALID_ID)
        IDxDeviceApplyCursor(context);
    u32 caps = context->adapter.devCaps | (context->stencilAvailable ? (u32)DX9_CAP_STENCIL : 0u);
    SetModeMetric(context, GetMode(context), GR_METRIC_CAPS, caps);

    if (!existed) {
        for (u32 mode = 0; mode < GR_MODES; ++mode) {
            SetModeMetric(context, mode, GR_METRIC_VIDEO_MEMORY, context->adapter.videoMemory);
            SetModeMetric(context, mode, GR_METRIC_COMPAT_A, context->adapter.compatValueA);
            SetModeMetric(context, mode, GR_METRIC_COMPAT_B, context->adapter.compatValueB);
            SetModeMetric(context, mode, GR_METRIC_PCI_DEVICE, context->adapter.deviceId);
            SetModeMetric(context, mode, GR_METRIC_PCI_VENDOR, context->adapter.vendorId);
        }
        LogDeviceInfo(context);
    } else {
        PostToInput(context, DX9_MSG_DEVICE_RESET);
        if (g_dx9Callbacks.deviceNotifyReset)
            g_dx9Callbacks.deviceNotifyReset(context->deviceId);
    }
    return true;
}

// --- Applying change bits ---------------------------------------------------------

bool IDxDeviceApply(Dx9Context *context, u32 bits) {
    bits |= context->pendingChangeBits;
    context->pendingChangeBits = 0;
    if (!context->devWindow)
        return false;
    IDxDeviceEndScene(context);
    ASSERT(!s_updating);
    s_updating = true;

    u32 mode = GetMode(context);
    if (mode == GR_MODE_WINDOWED && (context->adapter.compatFlags & COMPAT_FORCE_FULL_SCREEN))
        mode = GR_MODE_FULLSCREEN;
    if (g_dx9Callbacks.deviceSetMode)
        g_dx9Callbacks.deviceSetMode(context->deviceId, mode, false);
    context->devMode = mode;

    if (mode == GR_MODE_WINDOWED || (bits & APPLY_ADAPTER_MODE)) {
        ReadAdapterMode(context);
        SetModeMetric(context, mode, GR_METRIC_DISPLAY_REFRESH, context->adapterMode.RefreshRate);
    }
    if (bits & GR_CHANGE_TITLE) {
        const char *title = g_dx9Callbacks.deviceGetTitle ? g_dx9Callbacks.deviceGetTitle(context->deviceId) : nullptr;
        SetWindowTextA(context->devWindow, title ? title : "");
    }
    if (bits & GR_CHANGE_FRAME_CAP) {
        u32 rate = MetricOr(context, GR_METRIC_FRAME_CAP, 0);
        context->minFrameMs = rate ? 1000 / rate : 0;
    }

    if ((bits & APPLY_RESET) && !IsIconic(context->devWindow)) {
        ASSERT(context->devWindow);
        ASSERT(IsWindow(context->devWindow));
        if (mode != GR_MODE_HIDDEN) {
            DWORD style = IsWindowVisible(context->devWindow) ? WS_VISIBLE : 0;
            if (mode == GR_MODE_FULLSCREEN) {
                SetWindowLongW(context->devWindow, GWL_STYLE, static_cast<LONG>(style | WS_POPUP | WS_SYSMENU));
                SetWindowPos(context->devWindow, HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
            } else {
                if (!MetricOr(context, GR_METRIC_WINDOW_STYLE, 0))
                    style |= WS_OVERLAPPEDWINDOW;
                SetWindowLongW(context->devWindow, GWL_STYLE, static_cast<LONG>(style));
                SetWindowPos(context->devWindow, HWND_NOTOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
                ClipCursor(nullptr);
            }
        }
        IDxDevicePlaceWindow(context, bits);
        bool reset = IDxDeviceReset(context);
        if (context->device) {
            TakeTargets(context);
            DX9_CHECK(context->backBuffer->GetDesc(&context->backBufferDesc));
            SetModeMetric(context, mode, GR_METRIC_WIDTH, context->backBufferDesc.Width);
            SetModeMetric(context, mode, GR_METRIC_HEIGHT, context->backBufferDesc.Height);
        } else {
            context->backBufferDesc.Width = 0;
            context->backBufferDesc.Height = 0;
        }
        if (!reset) {
            ASSERT(context->devLost);
            s_updating = false;
            return false;
        }
        IDxDeviceMoveWindow(context);
        ShowWindow(context->devWindow, mode == GR_MODE_HIDDEN ? SW_HIDE : SW_SHOW);
    } else if (bits & GR_CHANGE_WINDOW_POS) {
        IDxDevicePlaceWindow(context, bits);
        IDxDeviceMoveWindow(context);
    }

    if (!context->devLost && context->device) {
        if (bits & APPLY_CLIP_PLANES)
            IDxDeviceApplyClipPlanes(context, nullptr);
        if (bits & APPLY_GAMMA)
            IDxDeviceApplyGamma(context);
        if (bits & APPLY_VIEWPORT)
            IDxDeviceApplyViewport(context);
    }
    if (bits & APPLY_MIP_LINEAR)
        context->mipLinearFlag =
            MetricOr(context, GR_METRIC_MIP_LINEAR, 0) != 0 && (context->adapter.devCaps & DX9_CAP_MIP_LINEAR);
    if (bits & GR_CHANGE_QUALITY)
        context->qualityLevel = MetricOr(context, GR_METRIC_QUALITY, 3);
    if (context->device)
        IDxTextureSetBaseDetail(context, MetricOr(context, GR_METRIC_TEXTURE_DETAIL, 0));
    s_updating = false;
    return true;
}

bool IDxDeviceIsUpdating() {
    return s_updating;
}

// --- Scenes -------------------------------------------------------------------------

u32 IDxDeviceBeginScene(Dx9Context *context) {
    if (context->inScene)
        return DDI_RESULT_OK;
    if (context->devLost && !IDxDeviceApply(context, APPLY_RECOVER))
        return DDI_RESULT_DEVICE_LOST;
    if (context->devLost || !context->device || FAILED(context->device->BeginScene()))
        return DDI_RESULT_DEVICE_LOST;
    context->inScene = 1;
    return DDI_RESULT_OK;
}

void IDxDeviceEndScene(Dx9Context *context) {
    if (!context->inScene)
        return;
    context->inScene = 0;
    if (context->device)
        context->device->EndScene();
}

void IDxDeviceRequestReset(Dx9Context *context) {
    context->resetRequest = 1;
}

i32 IDxDeviceGetRenderTarget(Dx9Context *context) {
    return context->devRenderTarget;
}

u32 IDxDeviceGetBackBufferFormat(Dx9Context *context) {
    return context->deviceMode.Format;
}

Dx9TextureSurfaceProc IDxDeviceSetTextureSurfaceProc(Dx9TextureSurfaceProc proc) {
    Dx9TextureSurfaceProc previous = s_textureSurfaceProc;
    s_textureSurfaceProc = proc;
    return previous;
}

static u32 TextureSurface(Dx9Context *context, i32 textureId, IDirect3DSurface9 **surface, u32 *width, u32 *height) {
    *surface = nullptr;
    if (!s_textureSurfaceProc)
        return DDI_RESULT_FAILED;
    return s_textureSurfaceProc(context, textureId, surface, width, height);
}

// --- Command handlers ---------------------------------------------------------------

u32 IDxDeviceApplyState(Dx9Context *context, const DdiCmdApplyState &cmd) {
    ASSERT(Dx9BindGet());
    if (!IDxDeviceApply(context, cmd.changeBits) && context->devWindow)
        return DDI_RESULT_NOT_APPLIED;
    return DDI_RESULT_OK;
}

u32 IDxDeviceApplyMode(Dx9Context *context) {
    ASSERT(context->device);
    IDxDeviceEndScene(context);
    if (!context->devLost && !(context->adapter.compatFlags & COMPAT_NO_MODE_RESET))
        IDxDeviceReset(context);
    return DDI_RESULT_OK;
}

u32 IDxDeviceClear(Dx9Context *context, const DdiCmdClear &cmd) {
    ASSERT(context->device);
    if (IDxDeviceBeginScene(context) != DDI_RESULT_OK)
        return DDI_RESULT_DEVICE_LOST;
    DWORD targets = 0;
    if ((cmd.flags & DDI_CLEAR_COLOR) ||
        (context->devRenderTarget == DDI_INVALID_ID && (context->adapter.compatFlags & COMPAT_ALWAYS_CLEAR_COLOR)))
        targets |= D3DCLEAR_TARGET;
    if (cmd.flags & DDI_CLEAR_DEPTH) {
        ASSERT(!context->depthDisabled);
        targets |= D3DCLEAR_ZBUFFER;
    }
    if ((cmd.flags & DDI_CLEAR_STENCIL) && context->stencilAvailable) {
        ASSERT(!context->depthDisabled);
        targets |= D3DCLEAR_STENCIL;
    }
    context->device->Clear(0, nullptr, targets, cmd.color, 1.0f, 0);
    return DDI_RESULT_OK;
}

u32 IDxDevicePresent(Dx9Context *context, const DdiCmdPresent &cmd) {
    ASSERT(context->device);
    if (!context->devWindow)
        return DDI_RESULT_OK;
    IDxDeviceEndScene(context);

    u32 bytes = context->deviceMode.Width * context->deviceMode.Height * (IsDeepFormat(context->deviceMode.Format) ? 4 : 2);
    bytes += SurfaceBytes(context->backBuffer) + SurfaceBytes(context->defaultDepth) +
             SurfaceBytes(context->renderTargetDepth);
    AddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameResourceBytes);
    AddCounter(GR_COUNTER_VIDMEM_TOTAL, bytes + context->frameResourceBytes);
    IDxTextureManageMemory(context, bytes);
    Dx9BufferEndFrame(context);
    Release(&context->backBuffer);
    Release(&context->defaultDepth);

    if (context->perfHud && !context->devLost) {
        Dx9PerfHudDraw(context->perfHud, context->device);
        // The overlay set states behind the state cache's back.
        IDxShaderResetState(context);
    }
    if (!cmd.skip) {
        if (context->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->minFrameMs) {
            u64 now = ExeTimeGetFileTime();
            u64 elapsed = (now - context->lastPresentTime) / 10000;
            if (elapsed < context->minFrameMs)
                Sleep(static_cast<DWORD>(context->minFrameMs - elapsed));
            context->lastPresentTime = now;
        }
    }

    if (++context->frameCounter == 0)
        context->frameCounter = 1;
    context->frameResourceBytes = 0;
    OsInputCompact(context->devWindow);
    if (context->resetRequest && context->devWindow) {
        context->resetRequest = 0;
        PostToInput(context, DX9_MSG_RESET_REQUEST);
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceSetRenderTarget(Dx9Context *context, const DdiCmdSetRenderTarget &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    TakeTargets(context);
    context->devRenderTarget = cmd.textureId;
    IDirect3DSurface9 *surface = context->backBuffer;
    IDirect3DSurface9 *depth = context->defaultDepth;
    u32 result = DDI_RESULT_OK;
    if (cmd.textureId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
    } else {
        u32 width = 0, height = 0;
        result = TextureSurface(context, cmd.textureId, &surface, &width, &height);
        if (!surface)
            return result;
        context->depthDisabled = !cmd.useDepthBuffer;
        depth = nullptr;
        if (cmd.useDepthBuffer || (context->adapter.compatFlags & COMPAT_RENDER_TARGET_DEPTH)) {
            depth = context->defaultDepth;
            if (context->backBufferDesc.Width < width || context->backBufferDesc.Height < height ||
                context->multisampleType != D3DMULTISAMPLE_NONE) {
                if (context->renderTargetDepthWidth < width || context->renderTargetDepthHeight < height) {
                    u32 w = width > context->renderTargetDepthWidth ? width : context->renderTargetDepthWidth;
                    u32 h = height > context->renderTargetDepthHeight ? height : context->renderTargetDepthHeight;
                    Release(&context->renderTargetDepth);
                    context->renderTargetDepthWidth = 0;
                    context->renderTargetDepthHeight = 0;
                    context->device->EvictManagedResources();
                    HRESULT hr = context->device->CreateDepthStencilSurface(
                        w, h, static_cast<D3DFORMAT>(context->depthFormat), D3DMULTISAMPLE_NONE, 0, TRUE,
                        &context->renderTargetDepth, nullptr);
                    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
                        surface->Release();
                        return DDI_RESULT_OUT_OF_VIDMEM;
                    }
                    DX9_CHECK(hr);
                    context->renderTargetDepthWidth = w;
                    context->renderTargetDepthHeight = h;
                }
                depth = context->renderTargetDepth;
            }
        }
    }
    HRESULT hr = context->device->SetRenderTarget(0, surface);
    if (surface != context->backBuffer)
        surface->Release();
    // A driver error on any target asks for a reset; the next present tells
    // the application.
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        IDxDeviceRequestReset(context);
        return DDI_RESULT_BUSY;
    }
    context->device->SetDepthStencilSurface(depth);
    if (cmd.textureId == DDI_INVALID_ID)
        IDxDeviceApplyViewport(context);
    return result;
}

u32 IDxDeviceSetViewport(Dx9Context *context, const DdiCmdSetViewport &cmd) {
    context->viewport[0] = cmd.x0;
    context->viewport[1] = cmd.y0;
    context->viewport[2] = cmd.x1;
    context->viewport[3] = cmd.y1;
    if (cmd.applyNow) {
        if (!context->device)
            return DDI_RESULT_NO_DEVICE;
        if (!context->devLost)
            IDxDeviceApplyViewport(context);
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceApplyViewport(Dx9Context *context) {
    u32 width = context->backBufferDesc.Width, height = context->backBufferDesc.Height;
    if (context->devRenderTarget != DDI_INVALID_ID) {
        IDirect3DSurface9 *surface = nullptr;
        TextureSurface(context, context->devRenderTarget, &surface, &width, &height);
        if (surface)
            surface->Release();
    }
    if (static_cast<int>(width) < 0 || static_cast<int>(height) < 0) {
        LogMsg(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget, width, height,
               context->backBufferDesc.Width, context->backBufferDesc.Height);
        ASSERT((int)width >= 0);
        ASSERT((int)height >= 0);
    }
    auto round = [](float value) { return static_cast<DWORD>(static_cast<i64>(value + 0.5f)); };
    D3DVIEWPORT9 viewport;
    viewport.X = round(context->viewport[0] * width);
    viewport.Y = round((1 - context->viewport[3]) * height);
    viewport.Width = round(context->viewport[2] * width) - viewport.X;
    viewport.Height = round((1 - context->viewport[1]) * height) - viewport.Y;
    viewport.MinZ = 0;
    viewport.MaxZ = 1;
    return FAILED(context->device->SetViewport(&viewport)) ? DDI_RESULT_FAILED : DDI_RESULT_OK;
}

u32 IDxDeviceSetClipPlanes(Dx9Context *context, const DdiCmdSetClipPlanes &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    ArraySetCount(context->clipPlanes, cmd.count);
    if (cmd.count)
        memcpy(context->clipPlanes.m_data, cmd.planes, sizeof(Dx9Plane) * cmd.count);
    if (cmd.applyNow && !context->devLost)
        IDxDeviceApplyClipPlanes(context, nullptr);
    return DDI_RESULT_OK;
}

u32 IDxDeviceApplyClipPlanes(Dx9Context *context, const float *matrix) {
    context->clipPlaneCount = context->clipPlanes.m_count;
    if (context->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES)
        return DDI_RESULT_OK;
    if (!matrix)
        context->clipFrustumId = DDI_INVALID_ID;
    for (u32 i = 0; i < context->clipPlanes.m_count; ++i) {
        float plane[4];
        const float *p = context->clipPlanes[i].v;
        for (u32 c = 0; c < 4; ++c)
            plane[c] = matrix ? p[0] * matrix[c] + p[1] * matrix[4 + c] + p[2] * matrix[8 + c] + p[3] * matrix[12 + c]
                              : p[c];
        if (FAILED(context->device->SetClipPlane(i, plane)))
            return DDI_RESULT_FAILED;
    }
    DWORD mask = (1u << context->clipPlanes.m_count) - 1;
    return FAILED(context->device->SetRenderState(D3DRS_CLIPPLANEENABLE, mask)) ? DDI_RESULT_FAILED : DDI_RESULT_OK;
}

u32 IDxDeviceSetFog(Dx9Context *context, const DdiCmdSetFog &cmd) {
    context->fogEnabled = cmd.end != 0 && cmd.end >= cmd.start;
    if (context->fogEnabled) {
        float range = cmd.end - cmd.start;
        context->fogValues[0] = cmd.start;
        context->fogValues[1] = cmd.end;
        context->fogValues[2] = 1 / range;
        context->fogValues[3] = cmd.end / range;
        context->fogColor[0] = ((cmd.color >> 16) & 0xFF) / 255.0f;
        context->fogColor[1] = ((cmd.color >> 8) & 0xFF) / 255.0f;
        context->fogColor[2] = (cmd.color & 0xFF) / 255.0f;
        context->fogColor[3] = 1;
        context->fogColorArgb = cmd.color;
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceSetHaze(Dx9Context *context, const DdiCmdSetHaze &cmd) {
    if (context->adapter.compatFlags & COMPAT_NO_HAZE)
        return DDI_RESULT_OK;
    context->hazeEnabled = cmd.hazeFar > cmd.hazeNear;
    if (context->hazeEnabled) {
        float range = cmd.hazeFar - cmd.hazeNear;
        context->hazeValues[0] = cmd.hazeNear;
        context->hazeValues[1] = 1 / (2 * range);
        context->hazeValues[2] = 1 / range;
        context->hazeValues[3] = cmd.hazeFar / range;
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceSetLight(Dx9Context *context, const DdiCmdSetLight &cmd) {
    ASSERT(cmd.slot < DX9_LIGHT_SLOTS);
    float *slot = context->lights[cmd.slot];
    slot[0] = static_cast<float>(cmd.lightType);
    for (u32 i = 0; i < 3; ++i) {
        slot[1 + i] = cmd.vector[i];
        slot[4 + i] = cmd.color[2 - i];
        slot[8 + i] = cmd.color2[2 - i];
    }
    slot[7] = 0;
    slot[11] = 0;
    slot[12] = 32 / cmd.lightFar;
    slot[13] = cmd.lightFar < 1e19f ? cmd.lightFar : 1e19f;
    return DDI_RESULT_OK;
}

u32 IDxDeviceDisableCaps(Dx9Context *context, const DdiCmdDisableCaps &cmd) {
    if (!(cmd.bits & ALLOWED_DISABLE))
        AssertFail("cmd.disabledDevCaps & allowDisable", __FILE__, __LINE__);
    u32 bits = cmd.bits & ALLOWED_DISABLE;
    if (bits & DX9_CAP_VS)
        bits |= DX9_CAP_VS_IMPLIED;
    context->adapter.devCaps &= ~bits;
    SetModeMetric(context, GetMode(context), GR_METRIC_CAPS,
                  context->adapter.devCaps | (context->stencilAvailable ? (u32)DX9_CAP_STENCIL : 0u));
    return DDI_RESULT_OK;
}

u32 IDxDeviceGetInfo(Dx9Context *context, const DdiCmdGetDeviceInfo &cmd) {
    if (cmd.flags)
        *cmd.flags = (context->adapter.compatFlags & COMPAT_NO_DEVICE_INFO_CAP) ? 0 : 1;
    if (cmd.text && cmd.textChars)
        StrCopy(cmd.text, context->adapter.familyName, cmd.textChars);
    return DDI_RESULT_OK;
}

u32 IDxDeviceCopyBackbuffer(Dx9Context *context, const DdiCmdCopyBackbuffer &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    IDxDeviceEndScene(context);
    ASSERT(context->devRenderTarget == DDI_INVALID_ID);
    TakeTargets(context);
    IDirect3DSurface9 *surface = nullptr;
    u32 width = 0, height = 0;
    u32 result = TextureSurface(context, cmd.textureId, &surface, &width, &height);
    if (!surface)
        return result;
    result = DDI_RESULT_FAILED;
    if (width == context->backBufferDesc.Width && height == context->backBufferDesc.Height) {
        HRESULT hr = context->device->StretchRect(context->backBuffer, nullptr, surface, nullptr, D3DTEXF_NONE);
        if (hr == D3DERR_DEVICELOST) {
            result = DDI_RESULT_DEVICE_LOST;
        } else if (FAILED(hr)) {
            // A failed copy is reported to the caller, not fatal.
            D3DSURFACE_DESC desc;
            surface->GetDesc(&desc);
            LogMsg(2, "Failed to copy %u to %u.\n", static_cast<u32>(context->backBufferDesc.Format),
                   static_cast<u32>(desc.Format));
        } else {
            result = DDI_RESULT_OK;
        }
    }
    surface->Release();
    return result;
}

u32 IDxDeviceReadPixels(Dx9Context *context, const DdiCmdReadPixels &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    IDxDeviceEndScene(context);
    if (context->perfHud) {
        Dx9PerfHudDraw(context->perfHud, context->device);
        IDxShaderResetState(context);
    }
    TakeTargets(context);

    IDirect3DSurface9 *source = nullptr;
    u32 result = DDI_RESULT_OK;
    u32 sourceFormat = 0;
    if (context->devRenderTarget == DDI_INVALID_ID) {
        const D3DDISPLAYMODE &mode = context->deviceMode;
        if (!mode.Width || !mode.Height)
            return DDI_RESULT_OK;
        switch (mode.Format) {
        case D3DFMT_R8G8B8:
            sourceFormat = GR_FORMAT_RGB888;
            break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            sourceFormat = GR_FORMAT_ARGB8888;
            break;
        case D3DFMT_R5G6B5:
            sourceFormat = GR_FORMAT_RGB565;
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            sourceFormat = GR_FORMAT_ARGB1555;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            sourceFormat = GR_FORMAT_ARGB4444;
            break;
        default:
            ASSERT_NO_VALID_CASE(mode.Format);
        }
        u32 width = context->backBufferDesc.Width, height = context->backBufferDesc.Height;
        if (!context->readBack || context->readBackWidth != width || context->readBackHeight != height ||
            context->readBackFormat != context->backBufferDesc.Format) {
            Release(&context->readBack);
            HRESULT hr = context->device->CreateOffscreenPlainSurface(width, height, context->backBufferDesc.Format,
                                                                      D3DPOOL_SYSTEMMEM, &context->readBack, nullptr);
            if (hr == D3DERR_INVALIDCALL)
                LogMsg(2, "(%u, %u, %u)\n", width, height, static_cast<u32>(context->backBufferDesc.Format));
            DX9_CHECK(hr);
            context->readBackWidth = width;
            context->readBackHeight = height;
            context->readBackFormat = context->backBufferDesc.Format;
        }
        HRESULT hr = context->device->GetRenderTargetData(context->backBuffer, context->readBack);
        if (hr == D3DERR_DEVICELOST)
            result = DDI_RESULT_DEVICE_LOST;
        else if (hr == D3DERR_NOTAVAILABLE)
            result = DDI_RESULT_FAILED;
        else if (FAILED(hr))
            result = DDI_RESULT_UNRECOGNIZED;
        source = context->readBack;
        source->AddRef();
    } else {
        u32 width, height;
        result = TextureSurface(context, context->devRenderTarget, &source, &width, &height);
        if (result != DDI_RESULT_OK) {
            if (source)
                source->Release();
            return result;
        }
        D3DSURFACE_DESC desc;
        source->GetDesc(&desc);
        sourceFormat = desc.Format == D3DFMT_R5G6B5 ? GR_FORMAT_RGB565 : GR_FORMAT_ARGB8888;
    }

    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);
    u32 sourceDims[2] = {desc.Width, desc.Height};
    D3DLOCKED_RECT locked;
    if (result == DDI_RESULT_OK && SUCCEEDED(source->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        cmd.blt(cmd.bits, cmd.format, &cmd.width, locked.Pitch, sourceFormat, sourceDims, locked.pBits);
        source->UnlockRect();
    } else {
        cmd.blt(cmd.bits, cmd.format, &cmd.width, 0, sourceFormat, sourceDims, nullptr);
    }
    source->Release();
    return result;
}

u32 IDxDevicePerfHud(Dx9Context *context, const DdiCmdPerfHud &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    if (cmd.show) {
        if (!context->perfHud)
            context->perfHud = Dx9PerfHudCreate(context->device);
        Dx9PerfHudSetEnabled(context->perfHud, 1);
    } else if (context->perfHud) {
        Dx9PerfHudSetEnabled(context->perfHud, 0);
    }
    return DDI_RESULT_OK;
}

void IDxDeviceApplyGamma(Dx9Context *context) {
    u32 gamma;
    if (!(context->adapter.devCaps & DX9_CAP_GAMMA) || !GetMetric(context, GR_METRIC_GAMMA, &gamma))
        return;
    double g = gamma ? gamma / 65536.0 : 1.0;
    D3DGAMMARAMP current, ramp;
    context->device->GetGammaRamp(0, &current);
    for (u32 i = 0; i < 256; ++i) {
        WORD value = static_cast<WORD>(floor(pow(i / 255.0, 1 / g) * 65535));
        ramp.red[i] = value;
        ramp.green[i] = value;
        ramp.blue[i] = value;
    }
    if (memcmp(&ramp, &current, sizeof(ramp)) == 0) {
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    context->device->SetGammaRamp(0, 0, &ramp);
}

// --- The device window ------------------------------------------------------------

namespace {

u32 s_visibleDevices = 0;
// The class cursor of every device window: entirely transparent, so that
// only the hardware cursor made from a texture shows over the window.
HCURSOR s_transparentCursor = nullptr;

// The seven multi-monitor functions, resolved together or not at all.
struct MonitorApi {
    bool bound = false;
    bool tried = false;
    // Each as the platform declares it, the type it is called through.
    decltype(&GetSystemMetrics) getSystemMetrics = nullptr;
    decltype(&MonitorFromWindow) fromWindow = nullptr;
    decltype(&MonitorFromRect) fromRect = nullptr;
    decltype(&MonitorFromPoint) fromPoint = nullptr;
    decltype(&EnumDisplayMonitors) enumDisplayMonitors = nullptr;
    decltype(&GetMonitorInfoA) getMonitorInfoA = nullptr;
    decltype(&EnumDisplayDevicesA) enumDisplayDevicesA = nullptr;
};
MonitorApi s_monitorApi;

template <class F>
void Resolve(HMODULE module, const char *name, F *proc) {
    *proc = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

Dx9Context *ContextOf(HWND window) {
    return reinterpret_cast<Dx9Context *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The adapter has a full-screen mode of this size.
bool AdapterOffers(const Dx9Context *context, u32 width, u32 height) {
    IDirect3D9 *d3d = Dx9BindGet();
    if (!d3d)
        return false;
    const UINT ordinal = context->adapter.ordinal;
    const UINT count = d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        if (SUCCEEDED(d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, i, &mode)) && mode.Width == width &&
            mode.Height == height)
            return true;
    }
    return false;
}

bool RectsOverlap(const RECT &a, const RECT &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Switches between windowed and full screen from the window; the mode the
// renderer knows follows.
bool SwitchMode(Dx9Context *context, u32 mode) {
    if (g_dx9Callbacks.deviceSetMode)
        g_dx9Callbacks.deviceSetMode(context->deviceId, mode, false);
    return IDxDeviceApply(context, APPLY_RECOVER);
}

void OnAltEnter(Dx9Context *context) {
    u32 previous = context->devMode;
    if (previous == GR_MODE_WINDOWED) {
        if (SwitchMode(context, GR_MODE_FULLSCREEN))
            return;
        u32 refresh;
        bool hadRefresh = GetMetric(context, GR_METRIC_REFRESH, &refresh);
        SetModeMetric(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, 0);
        if (SwitchMode(context, GR_MODE_FULLSCREEN))
            return;
        if (hadRefresh)
            SetModeMetric(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, refresh);
        SwitchMode(context, GR_MODE_WINDOWED);
    } else if (previous == GR_MODE_FULLSCREEN) {
        if (!SwitchMode(context, GR_MODE_WINDOWED))
            SwitchMode(context, GR_MODE_FULLSCREEN);
    }
}

LRESULT DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    u32 precision = OsFpuSetPrecision(0);
    Dx9Context *context = message == WM_CREATE ? nullptr : ContextOf(window);
    bool handled = false;
    LRESULT result = 0;
    switch (message) {
    case WM_CREATE: {
        context = static_cast<Dx9Context *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context));
        ReadAdapterMode(context);
        break;
    }
    case WM_DESTROY:
        if (context) {
            if (context->devMode != GR_MODE_HIDDEN) {
                context->devMode = GR_MODE_HIDDEN;
                if (s_visibleDevices && --s_visibleDevices == 0)
                    PostQuitMessage(0);
            }
            OsImeShutdown(window);
            context->devWindow = nullptr;
            context->monitor = nullptr;
            ClipCursor(nullptr);
        }
        break;
    case WM_MOVE:
        if (context && !s_updating && !IsIconic(window)) {
            u32 mode = context->devMode;
            if (g_dx9Callbacks.deviceSetModeMetric) {
                g_dx9Callbacks.deviceSetModeMetric(context->deviceId, mode, GR_METRIC_WINDOW_X,
                                                   static_cast<u32>(static_cast<i32>(static_cast<i16>(lParam))), true);
                g_dx9Callbacks.deviceSetModeMetric(context->deviceId, mode, GR_METRIC_WINDOW_Y,
                                                   static_cast<u32>(static_cast<i32>(static_cast<i16>(lParam >> 16))),
                                                   true);
            }
            if (mode == GR_MODE_WINDOWED) {
                HMONITOR monitor = DxMonitorFromWindow(window, 2);
                if (monitor != context->monitor && g_dx9Callbacks.deviceSetModeMetric)
                    g_dx9Callbacks.deviceSetModeMetric(context->deviceId, mode, GR_METRIC_WIDTH,
                                                       MetricOr(context, GR_METRIC_WIDTH, 0), true);
            }
        }
        break;
    case WM_SIZE:
        if (context && !s_updating && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED &&
            g_dx9Callbacks.deviceSetModeMetric) {
            g_dx9Callbacks.deviceSetModeMetric(context->deviceId, context->devMode, GR_METRIC_WIDTH,
                                               static_cast<u16>(lParam), true);
            g_dx9Callbacks.deviceSetModeMetric(context->deviceId, context->devMode, GR_METRIC_HEIGHT,
                                               static_cast<u16>(lParam >> 16), true);
        }
        break;
    case WM_ERASEBKGND:
        handled = true;
        result = 1;
        break;
    case WM_ACTIVATEAPP:
        // The sticky-keys hot key is a system-wide setting: the program
        // leaves it alone.
        if (context && wParam && context->devMode == GR_MODE_FULLSCREEN) {
            RECT clip = context->windowRect;
            ClipCursor(&clip);
        } else {
            ClipCursor(nullptr);
        }
        break;
    case WM_SETCURSOR:
        if (context && (context->adapter.compatFlags & 0x2)) {
            handled = true;
            result = 0;
        }
        break;
    case WM_DISPLAYCHANGE:
        if (context) {
            if (context->devMode == GR_MODE_WINDOWED) {
                if (s_updating)
                    context->pendingChangeBits = 0x2005;
                else
                    IDxDeviceApply(context, 0x2005);
            } else if (context->devMode == GR_MODE_FULLSCREEN) {
                ReadAdapterMode(context);
            }
        }
        break;
    case WM_NCHITTEST:
        if (context && context->devMode == GR_MODE_FULLSCREEN) {
            handled = true;
            result = HTCLIENT;
        }
        break;
    case WM_SYSCOMMAND: {
        WPARAM command = wParam & 0xFFF0;
        if (context && command == SC_MAXIMIZE) {
            handled = true;
            if (IsIconic(window))
                ShowWindow(window, SW_RESTORE);
            u32 previous = context->devMode;
            if (!SwitchMode(context, GR_MODE_FULLSCREEN))
                SwitchMode(context, previous);
        } else if (context && command == SC_KEYMENU) {
            handled = true;
            if (lParam == 13 && !s_updating)
                OnAltEnter(context);
        }
        break;
    }
    case WM_CLOSE:
        handled = true;
        break;
    case WM_CHAR:
        if (context && context->perfHud && wParam == VK_TAB)
            Dx9PerfHudNextGraph(context->perfHud, GetKeyState(VK_SHIFT) < 0);
        break;
    case WM_SYSCHAR:
        if (context && context->perfHud)
            Dx9PerfHudKey(context->perfHud, (u32)wParam);
        break;
    case WM_MOUSEMOVE:
        if (context && context->cursorIcon)
            SetCursor(context->cursorIcon);
        break;
    default:
        break;
    }

    if (context && context->devMode != GR_MODE_HIDDEN && context->devWindow == window) {
        if (OsInputPushMessage(window, message, wParam, lParam))
            handled = true;
    }
    if (!handled)
        result = DefWindowProcW(window, message, wParam, lParam);
    OsFpuSetPrecision(precision);
    return result;
}

} // namespace

u32 IDxDeviceGetVisibleCount() {
    return s_visibleDevices;
}

bool DxMonitorApiBind() {
    if (s_monitorApi.tried)
        return s_monitorApi.bound;
    s_monitorApi.tried = true;
    HMODULE user32 = LoadLibraryA("USER32");
    if (!user32)
        return false;
    Resolve(user32, "GetSystemMetrics", &s_monitorApi.getSystemMetrics);
    Resolve(user32, "MonitorFromWindow", &s_monitorApi.fromWindow);
    Resolve(user32, "MonitorFromRect", &s_monitorApi.fromRect);
    Resolve(user32, "MonitorFromPoint", &s_monitorApi.fromPoint);
    Resolve(user32, "EnumDisplayMonitors", &s_monitorApi.enumDisplayMonitors);
    Resolve(user32, "GetMonitorInfoA", &s_monitorApi.getMonitorInfoA);
    Resolve(user32, "EnumDisplayDevicesA", &s_monitorApi.enumDisplayDevicesA);
    s_monitorApi.bound = s_monitorApi.getSystemMetrics && s_monitorApi.fromWindow && s_monitorApi.fromRect &&
                         s_monitorApi.fromPoint && s_monitorApi.enumDisplayMonitors &&
                         s_monitorApi.getMonitorInfoA && s_monitorApi.enumDisplayDevicesA;
    if (!s_monitorApi.bound) {
        MonitorApi none;
        none.tried = true;
        s_monitorApi = none;
        FreeLibrary(user32);
    }
    return s_monitorApi.bound;
}

HMONITOR DxMonitorFromWindow(HWND window, DWORD flags) {
    if (DxMonitorApiBind())
        return s_monitorApi.fromWindow(window, flags);
    HMONITOR primary = reinterpret_cast<HMONITOR>(DX9_PRIMARY_MONITOR);
    if (flags == 1 || flags == 2)
        return primary;
    RECT rect;
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetWindowRect(window, &rect) && RectsOverlap(rect, screen))
        return primary;
    return nullptr;
}

bool IDxDeviceCreateWindow(Dx9Context *context) {
    // A window of another program's class is never touched.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_APPLICATION_ID));
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &context->workArea, 0);
    OsImeInit();

    static ATOM s_atom = 0;
    if (!s_atom) {
        // The transparent cursor lives as long as the class: the class keeps
        // using it between hardware cursors.
        if (!s_transparentCursor) {
            bool bound = DxMonitorApiBind();
            int width = bound ? s_monitorApi.getSystemMetrics(SM_CXCURSOR) : GetSystemMetrics(SM_CXCURSOR);
            int height = bound ? s_monitorApi.getSystemMetrics(SM_CYCURSOR) : GetSystemMetrics(SM_CYCURSOR);
            if (width > 0 && height > 0) {
                u32 rowBytes = ((static_cast<u32>(width) + 7) / 8 + 3) & ~3u;
                CArray<u8> andPlane, xorPlane;
                ArraySetCount(andPlane, rowBytes * static_cast<u32>(height));
                ArraySetCount(xorPlane, rowBytes * static_cast<u32>(height));
                memset(andPlane.m_data, 0xFF, andPlane.Bytes());
                memset(xorPlane.m_data, 0, xorPlane.Bytes());
                s_transparentCursor =
                    CreateCursor(nullptr, 0, 0, width, height, andPlane.m_data, xorPlane.m_data);
            }
        }
        WNDCLASSW wc;
        memset(&wc, 0, sizeof(wc));
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = DeviceWindowProc;
        wc.hIcon = icon;
        wc.hCursor = s_transparentCursor;
        wc.lpszClassName = DX9_WINDOW_CLASS;
        s_atom = RegisterClassW(&wc);
    }
    const char *title = g_dx9Callbacks.deviceGetTitle ? g_dx9Callbacks.deviceGetTitle(context->deviceId) : nullptr;
    char16_t wideTitle[256];
    wideTitle[0] = 0;
    if (title)
        OsStrToWide(wideTitle, title, arrsize(wideTitle));
    const RECT &area = context->workArea;
    HWND window = CreateWindowExW(0, DX9_WINDOW_CLASS, wideTitle, WS_OVERLAPPEDWINDOW, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr, nullptr, context);
    context->devWindow = window;
    if (!window)
        return false;
    ++s_visibleDevices;
    OsImeAttachWindow(window);

    RECT client, frame;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    GetWindowRect(window, &frame);
    context->frameSizes.left = origin.x - frame.left;
    context->frameSizes.top = origin.y - frame.top;
    context->frameSizes.right = frame.right - (origin.x + client.right);
    context->frameSizes.bottom = frame.bottom - (origin.y + client.bottom);
    return true;
}

void IDxDevicePlaceWindow(Dx9Context *context, u32 changeBits) {
    LONG width = 256, height = 256, x = 0, y = 0;
    if (context->devMode == GR_MODE_WINDOWED) {
        RECT client;
        if (GetClientRect(context->devWindow, &client)) {
            width = client.right;
            height = client.bottom;
        }
        x = static_cast<LONG>(MetricOr(context, GR_METRIC_WINDOW_X, 0));
        y = static_cast<LONG>(MetricOr(context, GR_METRIC_WINDOW_Y, 0));
    } else if (context->devMode == GR_MODE_FULLSCREEN) {
        width = static_cast<LONG>(context->adapterMode.Width);
        height = static_cast<LONG>(context->adapterMode.Height);
    }
    u32 value;
    if (GetMetric(context, GR_METRIC_WIDTH, &value) && value)
        width = static_cast<LONG>(value);
    if (GetMetric(context, GR_METRIC_HEIGHT, &value) && value)
        height = static_cast<LONG>(value);
    // A full-screen size the adapter does not offer (a stored size from
    // another display, say) gives way to the desktop's: the reset would
    // refuse it.
    if (context->devMode == GR_MODE_FULLSCREEN &&
        !AdapterOffers(context, static_cast<u32>(width), static_cast<u32>(height))) {
        width = static_cast<LONG>(context->adapterMode.Width);
        height = static_cast<LONG>(context->adapterMode.Height);
    }
    u32 style = MetricOr(context, GR_METRIC_WINDOW_STYLE, 0);
    context->monitor = DxMonitorFromWindow(context->devWindow, 2);

    if (context->devMode == GR_MODE_WINDOWED) {
        RECT monitorRect, work;
        if (s_monitorApi.bound && context->monitor != reinterpret_cast<HMONITOR>(DX9_PRIMARY_MONITOR)) {
            MONITORINFO info;
            info.cbSize = sizeof(info);
            s_monitorApi.getMonitorInfoA(context->monitor, &info);
            monitorRect = info.rcMonitor;
            work = info.rcWork;
        } else if (context->monitor) {
            monitorRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        } else {
            monitorRect = RECT{0, 0, static_cast<LONG>(context->adapterMode.Width),
                               static_cast<LONG>(context->adapterMode.Height)};
            work = context->workArea;
        }
        if (style == 1) {
            x = work.left;
            y = work.top;
            width = work.right - work.left;
            height = work.bottom - work.top;
        } else if (style == 2) {
            x = monitorRect.left;
            y = monitorRect.top;
            width = monitorRect.right - monitorRect.left;
            height = monitorRect.bottom - monitorRect.top;
        } else {
            LONG margin = context->frameSizes.top;
            LONG storedWidth = context->workArea.right - context->workArea.left;
            LONG workWidth = work.right - work.left;
            LONG maxWidth = storedWidth > workWidth ? storedWidth : workWidth;
            if (width > maxWidth)
                width = maxWidth;
            if (height > work.bottom - work.top - margin)
                height = work.bottom - work.top - margin;
            if (changeBits & GR_CHANGE_WINDOW_STYLE) {
                x = work.left;
                y = work.top + margin;
            } else {
                if (context->monitor) {
                    if (x < work.left + margin - width)
                        x = work.left + margin - width;
                    if (x > work.right - margin)
                        x = work.right - margin;
                }
                if (y < work.top + margin)
                    y = work.top + margin;
                if (y > work.bottom)
                    y = work.bottom;
            }
        }
    }
    context->windowRect = RECT{x, y, x + width, y + height};
    u32 mode = context->devMode;
    SetModeMetric(context, mode, GR_METRIC_WINDOW_X, static_cast<u32>(x));
    SetModeMetric(context, mode, GR_METRIC_WINDOW_Y, static_cast<u32>(y));
    SetModeMetric(context, mode, GR_METRIC_WIDTH, static_cast<u32>(width));
    SetModeMetric(context, mode, GR_METRIC_HEIGHT, static_cast<u32>(height));
}

void IDxDeviceMoveWindow(Dx9Context *context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    LONG x = static_cast<LONG>(MetricOr(context, GR_METRIC_WINDOW_X, 0));
    LONG y = static_cast<LONG>(MetricOr(context, GR_METRIC_WINDOW_Y, 0));
    LONG width = static_cast<LONG>(MetricOr(context, GR_METRIC_WIDTH, 0));
    LONG height = static_cast<LONG>(MetricOr(context, GR_METRIC_HEIGHT, 0));
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERT(!x);
        ASSERT(!y);
        SendMessageW(context->devWindow, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(width, height));
        return;
    }
    if (!MetricOr(context, GR_METRIC_WINDOW_STYLE, 0)) {
        x -= context->frameSizes.left;
        y -= context->frameSizes.top;
        width += context->frameSizes.left + context->frameSizes.right;
        height += context->frameSizes.top + context->frameSizes.bottom;
    }
    RECT before{};
    GetClientRect(context->devWindow, &before);
    MoveWindow(context->devWindow, x, y, width, height, TRUE);
    // A window of the size it had in full screen hears no size change, yet
    // the frames were laid out for the full-screen size: it is told its
    // size, so that the layout follows the window after every switch.
    RECT after{};
    if (GetClientRect(context->devWindow, &after) && after.right == before.right && after.bottom == before.bottom)
        SendMessageW(context->devWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
}

u32 IDxDeviceGetWindow(Dx9Context *context, const DdiCmdGetWindow &cmd) {
    ASSERT(Dx9BindGet());
    *cmd.window = context->devWindow;
    return DDI_RESULT_OK;
}

u32 IDxDeviceDestroyWindow(Dx9Context *context) {
    if (context->devWindow) {
        DestroyWindow(context->devWindow);
        ASSERT(!context->devWindow);
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceWindowCommand(Dx9Context *context, const DdiCmdWindow &cmd) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    switch (cmd.operation) {
    case GR_WINDOW_IME_DISABLE:
        OsImeDisable();
        break;
    case GR_WINDOW_IME_ENABLE:
        OsImeEnable();
        break;
    case GR_WINDOW_IME_CLOSE_CANDIDATE:
        OsImeCloseCandidates(cmd.arg1);
        break;
    case GR_WINDOW_IME_SELECT_CANDIDATE:
        OsImeSelectCandidate(cmd.arg1, cmd.arg2);
        break;
    case GR_WINDOW_IME_SELECT_CANDIDATE_PAGE:
        OsImeSelectCandidatePage(cmd.arg1, cmd.arg2);
        break;
    case GR_WINDOW_IME_CANCEL_COMPOSITION:
        OsImeCancelComposition();
        break;
    case GR_WINDOW_IME_COMPLETE_COMPOSITION:
        OsImeCompleteComposition();
        break;
    default:
        AssertFail("No valid case for switch variable 'command'", __FILE__, __LINE__);
    }
    return DDI_RESULT_OK;
}

u32 IDxDeviceSetCursor(Dx9Context *context, const DdiCmdSetCursor &cmd) {
    if (!(context->adapter.devCaps & DX9_CAP_HARDWARE))
        return DDI_RESULT_FAILED;
    context->cursorHotSpotX = cmd.hotSpotX;
    context->cursorHotSpotY = cmd.hotSpotY;
    context->cursorTextureId = cmd.textureId;
    IDxDeviceApplyCursor(context);
    return DDI_RESULT_OK;
}

void IDxDeviceDropCursor(Dx9Context *context) {
    if (!context->cursorIcon)
        return;
    if (context->devWindow)
        SetClassLongPtrW(context->devWindow, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(s_transparentCursor));
    DestroyIcon(context->cursorIcon);
    context->cursorIcon = nullptr;
}

void IDxDeviceApplyCursor(Dx9Context *context) {
    IDxDeviceDropCursor(context);
    SetCursor(nullptr);
    i32 textureId = context->cursorTextureId;
    if (textureId == DDI_INVALID_ID)
        return;
    u32 id = static_cast<u32>(textureId);
    if (!g_dx9Callbacks.textureIsValid || !g_dx9Callbacks.textureBlt || !g_dx9Callbacks.textureIsValid(id) ||
        g_dx9Callbacks.textureGetTypeById(id) != DDI_TEXTURE_2D) {
        LogMsg(2, "IDxDeviceApplyCursor(): no cursor texture %d\n", textureId);
        return;
    }
    // The texture's level 0 lands in 32 x 32 planes: a larger one would not fit.
    u32 dims[2], levels, flags;
    g_dx9Callbacks.textureGetDesc(id, dims, &levels, &flags);
    if (!dims[0] || !dims[1] || dims[0] > 32 || dims[1] > 32) {
        LogMsg(2, "IDxDeviceApplyCursor(): cursor texture %d is %u x %u, more than 32 x 32\n", textureId, dims[0],
               dims[1]);
        return;
    }

    bool deep = context->deviceMode.Format == D3DFMT_R8G8B8 || context->deviceMode.Format == D3DFMT_A8R8G8B8 ||
                context->deviceMode.Format == D3DFMT_X8R8G8B8;
    u32 colorFormat = deep ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565;
    u32 bytesPerPixel = deep ? 4 : 2;
    u8 alpha[32 * 32];
    u8 color[32 * 32 * 4];
    memset(alpha, 0, sizeof(alpha));
    memset(color, 0, sizeof(color));
    g_dx9Callbacks.textureBlt(id, alpha, GR_FORMAT_A8, 32, 0);
    g_dx9Callbacks.textureBlt(id, color, colorFormat, static_cast<i32>(32 * bytesPerPixel), 0);
    for (u32 i = 0; i < 32 * 32; ++i) {
        if (alpha[i] < 128)
            memset(color + i * bytesPerPixel, 0, bytesPerPixel);
    }
    // The AND mask, built in place: row n's 4 bytes never reach past row n's
    // alpha values before they are read.
    for (u32 row = 0; row < 32; ++row) {
        u32 bits = 0;
        for (u32 n = 0; n < 32; ++n) {
            if (alpha[row * 32 + n] < 128)
                bits |= 1u << (31 - n);
        }
        alpha[row * 4] = static_cast<u8>(bits >> 24);
        alpha[row * 4 + 1] = static_cast<u8>(bits >> 16);
        alpha[row * 4 + 2] = static_cast<u8>(bits >> 8);
        alpha[row * 4 + 3] = static_cast<u8>(bits);
    }

    HBITMAP mask = CreateBitmap(32, 32, 1, 1, alpha);
    HBITMAP picture = CreateBitmap(32, 32, 1, bytesPerPixel * 8, color);
    HCURSOR cursor = nullptr;
    if (mask && picture) {
        ICONINFO info;
        info.fIcon = FALSE;
        info.xHotspot = static_cast<DWORD>(context->cursorHotSpotX);
        info.yHotspot = static_cast<DWORD>(context->cursorHotSpotY);
        info.hbmMask = mask;
        info.hbmColor = picture;
        cursor = CreateIconIndirect(&info);
    }
    if (mask)
        DeleteObject(mask);
    if (picture)
        DeleteObject(picture);
    if (!cursor) {
        LogMsg(2, "IDxDeviceApplyCursor(): the cursor of texture %d could not be made\n", textureId);
        return;
    }
    context->cursorIcon = cursor;
    SetCursor(cursor);
    if (context->devWindow)
        SetClassLongPtrW(context->devWindow, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}
