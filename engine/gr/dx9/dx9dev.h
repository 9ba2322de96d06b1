// The device context: the back end's state for one renderer device. It owns
// the Direct3D 9 device and the device window it draws into, keeps what the
// renderer asked for (mode, viewport, fog, haze, lights, clip planes, render
// target) with the values derived from it, and does the bookkeeping of
// device loss: a lost device is reset when something next needs it, and the
// application learns of resets and reset requests through two private
// window messages.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9enum.h"
#include "engine/gr/grint.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"

constexpr u32 DX9_LIGHT_SLOTS = 32;
constexpr u32 DX9_LIGHT_FLOATS = 14;
// Vertex constants the back end keeps for itself below the bone palette.
constexpr u32 SHADER_MAX_VS_CONST = 53;

// Window class of every device window.
#define DX9_WINDOW_CLASS u"Tollmere_Dx_Window_Class"

// Messages the back end posts into the input queue.
constexpr u32 DX9_MSG_RESET_REQUEST = 0x8000; // a driver error asked for a reset
constexpr u32 DX9_MSG_DEVICE_RESET = 0x8001;  // the device was reset

struct DxShaderState;
struct Dx9PerfHud;

struct Dx9Plane {
    float v[4];
};

struct Dx9BufferAllocator;
struct Dx9TextureState;

struct Dx9Context {
    u32 clipPlaneCount;
    u32 deviceId;
    u32 depthDisabled;
    Dx9Adapter adapter;
    IDirect3DDevice9 *device;
    u32 devLost;
    u32 drawInBatch;
    u32 resetRequest;
    u32 frameCounter;
    u32 videoMemoryAtReset;
    u32 frameResourceBytes;
    float fogColor[4];
    u32 fogColorArgb;
    u32 fogEnabled;
    float hazeValues[4];
    u32 hazeEnabled;
    float fogValues[4];
    u32 inScene;
    float lights[DX9_LIGHT_SLOTS][DX9_LIGHT_FLOATS];
    u32 maxLights;
    u32 multisampleQuality;
    u32 multisampleType;
    u32 qualityLevel;
    u32 softwareVertexProcessing;
    u32 stencilAvailable;
    u32 mipLinearFlag;
    IDirect3DSurface9 *backBuffer;
    D3DSURFACE_DESC backBufferDesc;
    CArray<Dx9Plane> clipPlanes{16};
    i32 clipFrustumId;
    HCURSOR cursorIcon;
    i32 cursorHotSpotX;
    i32 cursorHotSpotY;
    i32 cursorTextureId;
    IDirect3DSurface9 *defaultDepth;
    IDirect3DSurface9 *renderTargetDepth;
    u32 renderTargetDepthWidth;
    u32 renderTargetDepthHeight;
    u32 depthFormat;
    D3DDISPLAYMODE adapterMode;
    RECT workArea;
    D3DDISPLAYMODE deviceMode;
    u64 lastPresentTime; // 100 ns units
    u32 minFrameMs;      // 0: no cap
    u32 devMode;         // GR_MODE_FULLSCREEN, GR_MODE_HIDDEN, GR_MODE_WINDOWED
    RECT windowRect;     // client area, screen pixels
    RECT frameSizes;     // window frame around the client area: left, top, right, bottom
    u32 stickyKeys[2];
    IDirect3DSurface9 *readBack;
    u32 readBackWidth;
    u32 readBackHeight;
    u32 readBackFormat;
    i32 devRenderTarget; // texture id, DDI_INVALID_ID for the back buffer
    float viewport[4];
    HMONITOR monitor;
    HWND devWindow;
    u32 pendingChangeBits;
    DxShaderState *shaderState; // state cache and shader table (dx9state.h), made on first use
    Dx9BufferAllocator *bufferAllocator; // dx9buffer.h, null until the first draw
    Dx9TextureState *textures;           // dx9tex.h, null until the first texture
    Dx9PerfHud *perfHud; // performance overlay, from its first show
};

// The renderer's callback table, copied from every DDI_CMD_CREATE_DEVICE.
extern DdiCallbacks g_dx9Callbacks;

// Handlers of the frame-level commands (the dispatcher gives each the
// context, null when none exists, and the record).
u32 IDxDeviceCreate(Dx9Context *context, const DdiCmdCreateDevice &cmd);
u32 IDxDeviceDestroy(Dx9Context *context);
u32 IDxDeviceApplyState(Dx9Context *context, const DdiCmdApplyState &cmd);
u32 IDxDeviceApplyMode(Dx9Context *context);
u32 IDxDeviceClear(Dx9Context *context, const DdiCmdClear &cmd);
u32 IDxDevicePresent(Dx9Context *context, const DdiCmdPresent &cmd);
u32 IDxDeviceSetRenderTarget(Dx9Context *context, const DdiCmdSetRenderTarget &cmd);
u32 IDxDeviceSetViewport(Dx9Context *context, const DdiCmdSetViewport &cmd);
u32 IDxDeviceSetClipPlanes(Dx9Context *context, const DdiCmdSetClipPlanes &cmd);
u32 IDxDeviceSetFog(Dx9Context *context, const DdiCmdSetFog &cmd);
u32 IDxDeviceSetHaze(Dx9Context *context, const DdiCmdSetHaze &cmd);
u32 IDxDeviceSetLight(Dx9Context *context, const DdiCmdSetLight &cmd);
u32 IDxDeviceDisableCaps(Dx9Context *context, const DdiCmdDisableCaps &cmd);
u32 IDxDeviceGetInfo(Dx9Context *context, const DdiCmdGetDeviceInfo &cmd);
u32 IDxDeviceCopyBackbuffer(Dx9Context *context, const DdiCmdCopyBackbuffer &cmd);
u32 IDxDeviceReadPixels(Dx9Context *context, const DdiCmdReadPixels &cmd);
u32 IDxDevicePerfHud(Dx9Context *context, const DdiCmdPerfHud &cmd);
// Device window commands.
u32 IDxDeviceGetWindow(Dx9Context *context, const DdiCmdGetWindow &cmd);
u32 IDxDeviceDestroyWindow(Dx9Context *context);
u32 IDxDeviceWindowCommand(Dx9Context *context, const DdiCmdWindow &cmd);
u32 IDxDeviceSetCursor(Dx9Context *context, const DdiCmdSetCursor &cmd);

// Services for the other parts of the back end.
u32 IDxDeviceBeginScene(Dx9Context *context);
void IDxDeviceEndScene(Dx9Context *context);
void IDxDeviceRequestReset(Dx9Context *context);
i32 IDxDeviceGetRenderTarget(Dx9Context *context);
u32 IDxDeviceGetBackBufferFormat(Dx9Context *context);
bool IDxDeviceApply(Dx9Context *context, u32 bits);
bool IDxDeviceReset(Dx9Context *context);
void IDxDeviceReleaseResources(Dx9Context *context, bool includingShaders);
void IDxDeviceReleaseSurfaces(Dx9Context *context, bool includingDevice);
u32 IDxDeviceApplyClipPlanes(Dx9Context *context, const float *matrix);
u32 IDxDeviceApplyViewport(Dx9Context *context);
void IDxDeviceApplyGamma(Dx9Context *context);

// The surface of a render-target texture with its size: the texture module
// registers the lookup; without one every texture id answers 7.
typedef u32 (*Dx9TextureSurfaceProc)(Dx9Context *context, i32 textureId, IDirect3DSurface9 **surface, u32 *width,
                                     u32 *height);
Dx9TextureSurfaceProc IDxDeviceSetTextureSurfaceProc(Dx9TextureSurfaceProc proc);

// Device window (dx9dev's window part).
bool IDxDeviceCreateWindow(Dx9Context *context);
void IDxDevicePlaceWindow(Dx9Context *context, u32 changeBits);
void IDxDeviceMoveWindow(Dx9Context *context);
// Rebuilds the hardware cursor from the cursor texture (32 x 32 at most) and
// its hot spot; without one only the class's transparent cursor is left.
void IDxDeviceApplyCursor(Dx9Context *context);
// Destroys the hardware cursor; the window class goes back to the
// transparent cursor.
void IDxDeviceDropCursor(Dx9Context *context);
// Multi-monitor functions: bound from "USER32" when all seven exist,
// otherwise the primary screen stands for every monitor.
bool DxMonitorApiBind();
HMONITOR DxMonitorFromWindow(HWND window, DWORD flags);
constexpr uintptr_t DX9_PRIMARY_MONITOR = 0x12340042;

// Devices whose window is not hidden.
u32 IDxDeviceGetVisibleCount();
