// Devices: one output window with a back-end device behind it, its modes and
// metrics, the frame cycle, and the drawing state and services of a device.
// A null HGrDevice means the default device.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grint.h"

HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrMaterial);

constexpr u32 GR_MODES = 3;
constexpr u32 GR_MODE_FULLSCREEN = 0;
constexpr u32 GR_MODE_HIDDEN = 1;
constexpr u32 GR_MODE_WINDOWED = 2;

constexpr u32 GR_METRICS = 26;
enum : u32 {
    GR_METRIC_COLOR_BITS = 0,
    GR_METRIC_DIALOG_MODE = 2,
    GR_METRIC_FRAME_CAP = 3,
    GR_METRIC_GAMMA = 4,
    GR_METRIC_ANTIALIAS = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH = 8,
    GR_METRIC_QUALITY = 9,
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_ANISOTROPIC = 12,
    GR_METRIC_TEXTURE_DETAIL = 13,
    GR_METRIC_MIP_LINEAR = 14,
    GR_METRIC_VSYNC = 15,
    GR_METRIC_WINDOW_STYLE = 16,
    GR_METRIC_PCI_DEVICE = 17,
    GR_METRIC_PCI_VENDOR = 18,
    GR_METRIC_CAPS = 19,
    GR_METRIC_COMPAT_A = 20,
    GR_METRIC_COMPAT_B = 21,
    GR_METRIC_DISPLAY_REFRESH = 22,
    GR_METRIC_TEXTURE_MAX_CX = 23,
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRIC_VIDEO_MEMORY = 25,
};

// Change bits: state to be applied on the back end again.
enum : u32 {
    GR_CHANGE_COLOR_BITS = 0x1,
    GR_CHANGE_CLIP_PLANES = 0x2,
    GR_CHANGE_METRIC_1 = 0x4,
    GR_CHANGE_DIALOG_MODE = 0x8,
    GR_CHANGE_FRAME_CAP = 0x10,
    GR_CHANGE_GAMMA = 0x20,
    GR_CHANGE_FOG = 0x40,
    GR_CHANGE_ANTIALIAS = 0x100,
    GR_CHANGE_WINDOW_POS = 0x400,
    GR_CHANGE_REFRESH = 0x800,
    GR_CHANGE_QUALITY = 0x1000,
    GR_CHANGE_SIZE = 0x2000,
    GR_CHANGE_ANISOTROPIC = 0x4000,
    GR_CHANGE_TEXTURE_DETAIL = 0x8000,
    GR_CHANGE_TITLE = 0x10000,
    GR_CHANGE_MIP_LINEAR = 0x20000,
    GR_CHANGE_VIEWPORT = 0x40000,
    GR_CHANGE_WINDOW_STYLE = 0x80000,
    GR_CHANGE_ALL_MODE = 0xFFF7FFFF, // everything but the window style, on a new mode
};

// Change bits of each metric of the current mode (0: none).
u32 GrDeviceMetricChangeBits(u32 metric);

// Input-method operations of GrDeviceWindowCommand.
enum : u32 {
    GR_WINDOW_IME_DISABLE = 0,
    GR_WINDOW_IME_ENABLE = 1,
    GR_WINDOW_IME_CLOSE_CANDIDATE = 2,
    GR_WINDOW_IME_SELECT_CANDIDATE = 3,
    GR_WINDOW_IME_SELECT_CANDIDATE_PAGE = 4,
    GR_WINDOW_IME_CANCEL_COMPOSITION = 5,
    GR_WINDOW_IME_COMPLETE_COMPOSITION = 6,
};

struct GrViewport {
    float x0, y0, x1, y1;
};

// Creation and the default device.
HGrDevice GrDeviceCreate(u32 interfaceId, u32 adapter, HGrDevice templateDevice);
void GrDeviceSetCurrent(HGrDevice device);
bool GrDeviceIsCreated();
u32 GrDeviceGetInterface(HGrDevice device);
u32 GrDeviceGetDefaultInterface();
bool GrDeviceGetAdapterInfo(u32 interfaceId, u32 adapter, u32 textChars, char16_t *text, u32 *flags,
                            u32 *videoMemory);
bool GrDeviceGetDisplayMode(u32 interfaceId, u32 adapter, u32 index, u32 *width, u32 *height, u32 *colorBits,
                            u32 *refreshRate);

// Frames.
void GrDeviceClear(HGrDevice device, u32 flags, const u32 *color);
bool GrDeviceFlush(HGrDevice device);
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer);
void GrDeviceEndFrame(HGrDevice device);
bool GrDeviceInFrame(HGrDevice device);
bool GrDeviceInSubFrame(HGrDevice device);
// Opens the frame and the sub-frame, as every drawing operation does first.
void IGrDeviceBeginSubFrame(HGrDevice device);

// Modes and metrics.
void GrDeviceSetMode(HGrDevice device, u32 mode);
u32 GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMetric(HGrDevice device, u32 mode, u32 metric, u32 value);
u32 GrDeviceGetMetric(HGrDevice device, u32 metric);
u32 GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric);
u32 GrDeviceGetResetCount(HGrDevice device);
u32 GrDeviceApplyMode(HGrDevice device);
u32 GrDeviceGetChangeBits(HGrDevice device);

// Other state.
void GrDeviceSetConstant(HGrDevice device, u32 index, const float value[4]);
void GrDeviceSetTitle(HGrDevice device, const char16_t *title);
void GrDeviceDisableCaps(HGrDevice device, u32 bits);
bool GrDeviceValidate(HGrDevice device);
// Debug drawing mode (below GR_DEBUGS, grdebug.h).
u32 GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode);
// Whether the back end can build the material's shader; asked ahead of drawing.
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// Drawing state.
void GrDeviceSetViewport(HGrDevice device, const GrViewport &viewport);
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float (*planes)[4]);
void GrDeviceSetFog(HGrDevice device, const u32 *color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float hazeNear, float hazeFar);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
// The current fog: colour, start, end, haze far, haze near.
void GrDeviceGetFog(HGrDevice device, u32 *color, float *start, float *end, float *hazeFar, float *hazeNear);

// Services: each answers from the back end before it returns.
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const i32 hotSpot[2]);
HWND GrDeviceGetWindow(HGrDevice device);
bool GrDeviceWindowCommand(HGrDevice device, u32 operation, u32 arg1, u32 arg2);
bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
bool GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 size[2], void *bits);
void GrDevicePreloadTextures(HGrDevice device, u32 count, const HGrTexture *textures);

// The renderer's capture blit callback (DDI_CMD_READ_PIXELS).
void IGrDeviceCaptureBlt(void *destBits, u32 destFormat, const u32 *destDims, i32 sourcePitch, u32 sourceFormat,
                         const u32 *sourceDims, const void *sourceBits);
