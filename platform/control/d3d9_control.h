// Test controls of the software Direct3D 9 device: whether Direct3D can be
// loaded, the adapter it describes (capability profiles, identifier, display
// modes, multisampling), a video-memory budget, injected faults (device lost
// at Present, driver-internal errors, out of video memory), the frames
// presented to each window, and statistics.
//
// Settings apply to objects created afterwards unless said otherwise;
// D3d9ControlReset restores every default, statistics included.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <vector>

void D3d9ControlReset();

// --- Loading -----------------------------------------------------------------

// Whether the module "d3d9.dll" exists for LoadLibrary (default true).
void D3d9ControlSetModulePresent(bool present);
// Direct3DCreate9 answers null (no usable driver) while set.
void D3d9ControlSetCreateFails(bool fails);
// For Direct3DCreate9.
bool D3d9ControlCreateFails();

// --- Adapter -----------------------------------------------------------------

enum D3d9Profile : uint32_t {
    // Hardware transform and lighting, vs_1_1 and ps_1_1 programs, eight
    // texture stages, six user clip planes, anisotropy up to 16.
    D3D9_PROFILE_DEFAULT,
    // As the default with two texture stages, and with one.
    D3D9_PROFILE_TWO_STAGES,
    D3D9_PROFILE_ONE_STAGE,
    // No hardware transform and lighting and no vertex programs (ps_1_1
    // pixel programs stay), no user clip planes, no anisotropic filtering,
    // two texture stages: an early card.
    D3D9_PROFILE_NO_TNL,
};
void D3d9ControlSetProfile(D3d9Profile profile);
// The capabilities adapters report (AdapterOrdinal is filled per adapter);
// set any field freely.
D3DCAPS9 D3d9ControlGetCaps();
void D3d9ControlSetCaps(const D3DCAPS9 &caps);

// Adapters present (default 1).
void D3d9ControlSetAdapterCount(UINT count);
UINT D3d9ControlGetAdapterCount();
D3DADAPTER_IDENTIFIER9 D3d9ControlGetIdentifier();
void D3d9ControlSetIdentifier(const D3DADAPTER_IDENTIFIER9 &identifier);

// Full-screen modes offered for X8R8G8B8 (and R5G6B5: the same sizes), and
// the desktop mode (default 1024 x 768, 60 Hz, X8R8G8B8).
void D3d9ControlSetDisplayModes(const std::vector<D3DDISPLAYMODE> &modes);
std::vector<D3DDISPLAYMODE> D3d9ControlGetDisplayModes();
void D3d9ControlSetDesktopMode(const D3DDISPLAYMODE &mode);
D3DDISPLAYMODE D3d9ControlGetDesktopMode();

// Multisampling offered: bit n set offers n samples (bit 1: the nonmaskable
// type), with `nonMaskableQuality` quality levels for that type. Default: none.
void D3d9ControlSetMultiSample(uint32_t sampleCountBits, DWORD nonMaskableQuality);
void D3d9ControlGetMultiSample(uint32_t *sampleCountBits, DWORD *nonMaskableQuality);

// Vertex programs are checked against vs_1_1's limits (default true), or
// accepted up to the interpreter's own.
void D3d9ControlSetStrictShaders(bool strict);
bool D3d9ControlGetStrictShaders();

// --- Video memory ------------------------------------------------------------

// Bytes of default-pool resources a device may hold (0: no limit, the
// default); GetAvailableTextureMem reports the rest. Applies to live devices
// too.
void D3d9ControlSetVideoMemoryBudget(uint64_t bytes);
uint64_t D3d9ControlGetVideoMemoryBudget();

// --- Faults ------------------------------------------------------------------

// The next Present of any device reports D3DERR_DEVICELOST and the device is
// lost until Reset.
void D3d9ControlLoseDevice();
// While false, a lost device cannot be reset yet (the program is not in the
// foreground): TestCooperativeLevel answers D3DERR_DEVICELOST and Reset
// fails with it. Default true (D3DERR_DEVICENOTRESET, Reset may succeed).
void D3d9ControlSetLostResettable(bool resettable);
bool D3d9ControlGetLostResettable();

// The next `count` calls of the named method (of any device or of
// IDirect3D9, e.g. "Present", "CreateTexture", "GetRenderTargetData",
// "CreateDevice") fail with `result`; a count of 0 disarms, 0xFFFFFFFF fails
// every call. Typical results: D3DERR_DRIVERINTERNALERROR,
// D3DERR_OUTOFVIDEOMEMORY, E_OUTOFMEMORY, D3DERR_DEVICELOST.
void D3d9ControlFailCall(const char *call, HRESULT result, uint32_t count);
// For the device: true with the result when this call must fail.
bool D3d9ControlFaultTake(const char *call, HRESULT *result);
// For the device: takes a pending D3d9ControlLoseDevice.
bool D3d9ControlLossTake();

// --- Frames ------------------------------------------------------------------

// Presents keep a copy of each frame for D3d9ControlLastFrame only while
// recording is on (default off, so that a present copies nothing for tests
// that do not look): a test that reads frames turns it on first.
void D3d9ControlSetFrameRecord(bool on);
// The last frame presented to the window while recording: ARGB 8888 texels
// of the back buffer (before any stretch to the window), rows top-down.
// False when no frame was recorded for it.
bool D3d9ControlLastFrame(HWND window, std::vector<uint32_t> *argb, UINT *width, UINT *height);
// The same as a binary PPM file (P6).
bool D3d9ControlWriteFramePpm(HWND window, const char *path);
// Every present also writes "<prefix><number>.ppm" (numbers count from 0
// with six digits); null stops it.
void D3d9ControlSetFrameDump(const char *prefix);
// For the device: whether a present hands its frame to
// D3d9ControlRecordFrame (recording or dumping is on); cheap to ask.
bool D3d9ControlFrameWanted();
// For the device: records a presented frame and dumps it when asked.
void D3d9ControlRecordFrame(HWND window, const uint32_t *argb, UINT width, UINT height);

// --- Statistics --------------------------------------------------------------

struct D3d9Stats {
    uint64_t devicesCreated;
    uint64_t presents;     // Present calls that showed a frame
    uint64_t lostPresents; // Present calls that reported a lost device
    uint64_t resets;       // successful Reset calls
    uint64_t scenes;       // BeginScene/EndScene pairs
    uint64_t clears;
    uint64_t draws;        // draw calls handed to the pipeline
    uint64_t primitives;   // primitives of those calls
    uint64_t stateChanges; // render, stage and sampler state sets
    uint64_t textureChanges;
    uint64_t workNanoseconds; // time spent inside draw calls, clears and presents
};
D3d9Stats D3d9ControlGetStats();
void D3d9ControlResetStats();

enum D3d9Stat : uint32_t {
    D3D9_STAT_DEVICES_CREATED,
    D3D9_STAT_PRESENTS,
    D3D9_STAT_LOST_PRESENTS,
    D3D9_STAT_RESETS,
    D3D9_STAT_SCENES,
    D3D9_STAT_CLEARS,
    D3D9_STAT_DRAWS,
    D3D9_STAT_PRIMITIVES,
    D3D9_STAT_STATE_CHANGES,
    D3D9_STAT_TEXTURE_CHANGES,
    D3D9_STAT_WORK_NANOSECONDS,
    D3D9_STAT_COUNT,
};
// For the device.
void D3d9ControlCount(D3d9Stat stat, uint64_t amount = 1);
