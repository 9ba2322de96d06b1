// Resources of the software Direct3D 9 device: surfaces, textures, cube
// textures, vertex and index buffers; their creation (called by the device's
// Create* methods), the copies between them (StretchRect,
// GetRenderTargetData, UpdateTexture), the registry of default-pool
// resources that Reset checks, video-memory accounting, and the internal
// views the pipeline reads (pixel stores, decoded ARGB levels, buffer bytes).
//
// Threads: resources are created, locked and copied on the application's
// thread. The pipeline's workers only read stores and decoded ARGB levels
// that the drawing thread prepared before handing out the work.
//
// Queued draws (d3d9_pipeline.h) are written out before a store is locked,
// copied to or from, written, filled or freed, and before the pixels of a
// store they draw into are read.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "base/rtl/types.h"
#include "platform/d3d9/d3d9.h"

class D3d9Device;

// Deepest mip chain: a 4096 x 4096 texture has 13 levels.
constexpr u32 D3D9_MAX_TEXTURE_LEVELS = 13;
constexpr u32 D3D9_MAX_TEXTURE_SIZE = 4096;
constexpr u32 D3D9_CUBE_FACES = 6;

// ---------------------------------------------------------------------------
// Pixel store of one surface (texture level, cube face level, render target,
// depth-stencil, offscreen plain surface or back buffer).

struct D3d9SurfaceStore {
    u32 width = 0;
    u32 height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    u32 pitch = 0;  // bytes between rows (rows of 4 x 4 blocks for DXT formats)
    u32 rows = 0;   // rows, or block rows
    std::vector<u8> bits;

    // Decoded ARGB 8888 copy for sampling and read-back, rebuilt on demand
    // after the bits changed.
    std::mutex argbLock;
    std::vector<u32> argb;
    std::atomic<bool> argbValid{false};
    u32 version = 0; // raised on every change of the bits

    // Queued draws may read or write the store: they are written first.
    ~D3d9SurfaceStore();
};

// Allocates zeroed bits for the dims and format; false when the format is not
// supported or the dims are 0.
bool D3d9SurfaceStoreInit(D3d9SurfaceStore *store, u32 width, u32 height, D3DFORMAT format);
// Tells the store its bits changed (unlock, clears and drawing into targets).
void D3d9SurfaceStoreChanged(D3d9SurfaceStore *store);
// The decoded texels, `width` texels per row, valid until the next change.
// Null for depth formats.
const u32 *D3d9SurfaceStoreArgb(D3d9SurfaceStore *store);
// One texel as ARGB 8888 (0 outside the surface or for depth formats).
u32 D3d9SurfaceReadArgb(D3d9SurfaceStore *store, u32 x, u32 y);
// Stores a width x height block of ARGB 8888 texels (`sourcePitch` texels
// per row) at (x, y) in the store's format and marks the store changed; for
// targets of other formats than the rasteriser's ARGB 8888. False when the
// block leaves the surface, is not block aligned in a DXT format, or the
// format is a depth format.
bool D3d9SurfaceStoreWriteArgb(D3d9SurfaceStore *store, u32 x, u32 y, u32 width, u32 height, const u32 *texels,
                               u32 sourcePitch);

// ---------------------------------------------------------------------------
// Creation. Results as Direct3D gives them: D3DERR_INVALIDCALL for bad
// arguments, D3DERR_NOTAVAILABLE for formats the device lacks,
// D3DERR_OUTOFVIDEOMEMORY past the video-memory budget. Levels 0 means the
// full chain down to 1 x 1. Every created object starts with one reference.
// The device checks loss and injected faults before calling these.

HRESULT D3d9CreateTexture(D3d9Device *device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **out);
HRESULT D3d9CreateCubeTexture(D3d9Device *device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9 **out);
HRESULT D3d9CreateVertexBuffer(D3d9Device *device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **out);
// 16-bit indices only (D3DFMT_INDEX16).
HRESULT D3d9CreateIndexBuffer(D3d9Device *device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **out);
HRESULT D3d9CreateOffscreenPlainSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DSurface9 **out);
HRESULT D3d9CreateRenderTarget(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                               IDirect3DSurface9 **out);
HRESULT D3d9CreateDepthStencilSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9 **out);
// The device's own back buffer (a lockable render target) or automatic
// depth-stencil surface. They are the device's to release before Reset, so
// they are neither registered nor counted against the budget.
HRESULT D3d9CreateDeviceSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                IDirect3DSurface9 **out);

// ---------------------------------------------------------------------------
// Copies (the device's methods of the same names forward here).

// Both surfaces in the default pool, neither locked nor compressed nor depth;
// rectangles default to the whole surface; filter D3DTEXF_NONE or POINT
// samples the nearest texel, LINEAR and above filter bilinearly. Formats may
// differ.
HRESULT D3d9StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter);
// Render target in the default pool to a system-memory surface of the same
// dims and format.
HRESULT D3d9GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *dest);
// System-memory texture to default-pool texture of the same type and format:
// copies the source's dirty regions (whole levels when the destination level
// 0 matches a lower source level), then clears them.
HRESULT D3d9UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest);

// ---------------------------------------------------------------------------
// Internal views.

// The store behind a surface of this device; null for foreign objects.
D3d9SurfaceStore *D3d9SurfaceGetStore(IDirect3DSurface9 *surface);

// The level stores of a 2D texture (one face) or cube texture (six faces,
// in D3DCUBEMAP_FACES order).
struct D3d9TextureStores {
    D3DRESOURCETYPE type; // D3DRTYPE_TEXTURE or D3DRTYPE_CUBETEXTURE
    u32 faces;            // 1 or 6
    u32 levels;
    u32 lod;              // most detailed level in use (SetLOD; 0 unless managed)
    D3d9SurfaceStore *stores[D3D9_CUBE_FACES][D3D9_MAX_TEXTURE_LEVELS];
};
bool D3d9TextureGetStores(IDirect3DBaseTexture9 *texture, D3d9TextureStores *out);

// Current bytes of a buffer (after DISCARD they may live elsewhere); null
// for foreign objects.
const u8 *D3d9VertexBufferGetData(IDirect3DVertexBuffer9 *buffer, u32 *size);
const u8 *D3d9IndexBufferGetData(IDirect3DIndexBuffer9 *buffer, u32 *size);

// ---------------------------------------------------------------------------
// Registry of live resources per device.

// Application resources of the default pool still alive: Reset fails while
// there are any.
u32 D3d9ResourceCountDefaultPool(const D3d9Device *device);
// Bytes of default-pool resources alive (what the budget counts).
u64 D3d9ResourceVideoMemoryUsed(const D3d9Device *device);
// Video-memory budget of one device for default-pool resources in bytes; 0
// falls back to the test controls' budget (D3d9ControlSetVideoMemoryBudget),
// whose 0 means no limit.
void D3d9ResourceSetVideoMemoryBudget(const D3d9Device *device, u64 bytes);
u64 D3d9ResourceGetVideoMemoryBudget(const D3d9Device *device);
// Drops the device's registry record (device destruction).
void D3d9ResourceForgetDevice(const D3d9Device *device);
