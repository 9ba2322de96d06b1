// Pixel stores, the per-device registry of live resources and its
// video-memory accounting.
#include "platform/d3d9/d3d9_resource.h"

#include <cstring>
#include <unordered_map>

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_pipeline.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource_internal.h"

namespace {

// Holds the pixel bytes of surfaces with an ARGB copy decoded on demand, and counts each device's
// default-pool resources against a video-memory budget. Code that writes a store's bits then calls
// D3d9SurfaceStoreChanged, which marks the decoded copy stale; the next D3d9SurfaceStoreArgb
// rebuilds it under the store's argbLock. Queued drawing is flushed before bits are replaced,
// written or freed. The accounting is a map from device address to record under one lock:
// registering adds, unregistering must subtract the same amount, and forgetting the device drops
// the record.
struct DeviceRecord {
    u32 defaultPoolCount = 0;
    u64 defaultPoolBytes = 0;
    u64 budget = 0;
};

std::mutex s_registryLock;
// The map is built on the first call, so it does not depend on the order of static initialisation.
// Callers hold s_registryLock for as long as they use the map or a record in it.
std::unordered_map<const D3d9Device *, DeviceRecord> &Registry() {
    static std::unordered_map<const D3d9Device *, DeviceRecord> s_registry;
    return s_registry;
}

} // namespace

// ---------------------------------------------------------------------------
// Stores

D3d9SurfaceStore::~D3d9SurfaceStore() {
    // The destructor body runs before the members are destroyed, so bits is still allocated while
    // the queued work finishes.
    D3d9RasterFlush();
}

bool D3d9SurfaceStoreInit(D3d9SurfaceStore *store, u32 width, u32 height, D3DFORMAT format) {
    // The flush must precede the assign below, which may reallocate the bits that queued work
    // refers to.
    D3d9RasterFlush();
    if (!width || !height || !D3d9FormatIsSupported(format))
        return false;
    store->width = width;
    store->height = height;
    store->format = format;
    store->pitch = D3d9FormatPitch(format, width);
    store->rows = D3d9FormatRows(format, height);
    // The size is counted in rows of the format, so a DXT store has one pitch per row of blocks.
    // The cast widens the product before it is multiplied, and a second Init wipes the former
    // contents.
    store->bits.assign((size_t)store->pitch * store->rows, 0);
    store->argb.clear();
    store->argbValid.store(false, std::memory_order_release);
    ++store->version;
    return true;
}

// Call this after the bits are written, not before: a read in between would decode the old bits
// and mark them valid. The lock keeps the invalidation from falling into the middle of a rebuild,
// whose closing store of true would otherwise hide the change.
void D3d9SurfaceStoreChanged(D3d9SurfaceStore *store) {
    std::lock_guard<std::mutex> guard(store->argbLock);
    store->argbValid.store(false, std::memory_order_release);
    ++store->version;
}

const u32 *D3d9SurfaceStoreArgb(D3d9SurfaceStore *store) {
    D3d9DrawFlushTarget(store);
    // Workers of a draw all find the cache built; only a change rebuilds it.
    if (store->argbValid.load(std::memory_order_acquire))
        return store->argb.data();
    // Threads that missed the flag queue here, and the second test lets those behind the first
    // reuse its result. Relaxed order is enough there because the mutex already orders the
    // accesses.
    std::lock_guard<std::mutex> guard(store->argbLock);
    if (!store->argbValid.load(std::memory_order_relaxed)) {
        if (D3d9FormatIsDepth(store->format))
            return nullptr;
        store->argb.resize((size_t)store->width * store->height);
        if (store->format == D3DFMT_A8R8G8B8 || store->format == D3DFMT_X8R8G8B8) {
            // The render-target formats: a straight copy (opaque for X8),
            // the same words the general conversion gives, at copying speed.
            const u32 opaque = store->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
            const u32 width = store->width, height = store->height, pitch = store->pitch;
            const u8 *bits = store->bits.data();
            u32 *argb = store->argb.data();
            for (u32 y = 0; y < height; ++y) {
                const u8 *from = bits + (size_t)y * pitch;
                u32 *row = argb + (size_t)y * width;
                for (u32 x = 0; x < width; ++x) {
                    u32 word;
                    // Copying through memcpy assumes no alignment of the byte row. An X8 word
                    // 0x00123456 becomes 0xFF123456, while an A8 word stays as it is.
                    std::memcpy(&word, from + (size_t)x * 4, 4);
                    row[x] = word | opaque;
                }
            }
            // The release pairs with the acquire load at the top: a thread that sees true without
            // taking the lock also sees the finished texels.
            store->argbValid.store(true, std::memory_order_release);
            return store->argb.data();
        }
        // A failed conversion leaves argbValid false, so the next call tries again instead of
        // handing out a half-filled copy.
        if (!D3d9FormatReadArgb(store->format, store->bits.data(), store->pitch, store->width, store->height,
                                store->argb.data(), store->width))
            return nullptr;
        store->argbValid.store(true, std::memory_order_release);
    }
    return store->argb.data();
}

bool D3d9SurfaceStoreWriteArgb(D3d9SurfaceStore *store, u32 x, u32 y, u32 width, u32 height, const u32 *texels,
                               u32 sourcePitch) {
    D3d9RasterFlush();
    const D3d9FormatInfo *info = D3d9FormatFind(store->format);
    // The position is tested before the size, so the subtractions cannot wrap. In a 64 wide
    // surface, x = 60 leaves 4 texels and a width of 8 is refused.
    if (!info || info->depth || x > store->width || y > store->height || width > store->width - x ||
        height > store->height - y)
        return false;
    u8 *bits = store->bits.data();
    if (info->compressed) {
        // Blocks are written whole, so the corner must lie on a multiple of 4. The far edge may
        // miss one only at the surface's own edge: with a 10 wide surface, x = 8 and width 2
        // passes, but x = 4 and width 2 does not.
        if ((x & 3) || (y & 3) || (((x + width) & 3) && x + width != store->width) ||
            (((y + height) & 3) && y + height != store->height))
            return false;
        // Texel (8, 4) lies in block column 2 of block row 1, which is one pitch plus two units
        // from the start.
        bits += (size_t)(y / 4) * store->pitch + (size_t)(x / 4) * info->unitBytes;
    } else {
        bits += (size_t)y * store->pitch + (size_t)x * info->unitBytes;
    }
    if (!D3d9FormatWriteArgb(store->format, bits, store->pitch, width, height, texels, sourcePitch))
        return false;
    D3d9SurfaceStoreChanged(store);
    return true;
}

u32 D3d9SurfaceReadArgb(D3d9SurfaceStore *store, u32 x, u32 y) {
    if (x >= store->width || y >= store->height)
        return 0;
    // The first read after a change decodes the whole surface; further reads only index the cached
    // copy.
    const u32 *texels = D3d9SurfaceStoreArgb(store);
    return texels ? texels[(size_t)y * store->width + x] : 0;
}

// ---------------------------------------------------------------------------
// Registry

bool D3d9ResourceRegister(const D3d9Device *device, D3DPOOL pool, u64 bytes) {
    if (pool != D3DPOOL_DEFAULT)
        return true;
    std::lock_guard<std::mutex> guard(s_registryLock);
    // The first default-pool resource of a device creates its record here, and the record stays
    // even if the budget then refuses the resource.
    DeviceRecord &record = Registry()[device];
    // A device's own budget, else the one the test controls set for all.
    u64 budget = record.budget ? record.budget : D3d9ControlGetVideoMemoryBudget();
    // Filling the budget exactly is allowed: with 900 of 1000 bytes in use, 100 more pass and 101
    // are refused. A refusal changes neither count nor bytes.
    if (budget && record.defaultPoolBytes + bytes > budget)
        return false;
    ++record.defaultPoolCount;
    record.defaultPoolBytes += bytes;
    return true;
}

// Pool and bytes must be those given to D3d9ResourceRegister, or the unsigned totals drift or
// wrap.
void D3d9ResourceUnregister(const D3d9Device *device, D3DPOOL pool, u64 bytes) {
    if (pool != D3DPOOL_DEFAULT)
        return;
    std::lock_guard<std::mutex> guard(s_registryLock);
    auto it = Registry().find(device);
    // A resource released after D3d9ResourceForgetDevice finds no record. Creating one here would
    // wrap its zero count on the decrement.
    if (it == Registry().end())
        return;
    --it->second.defaultPoolCount;
    it->second.defaultPoolBytes -= bytes;
}

u32 D3d9ResourceCountDefaultPool(const D3d9Device *device) {
    std::lock_guard<std::mutex> guard(s_registryLock);
    auto it = Registry().find(device);
    return it == Registry().end() ? 0 : it->second.defaultPoolCount;
}

u64 D3d9ResourceVideoMemoryUsed(const D3d9Device *device) {
    std::lock_guard<std::mutex> guard(s_registryLock);
    auto it = Registry().find(device);
    return it == Registry().end() ? 0 : it->second.defaultPoolBytes;
}

void D3d9ResourceSetVideoMemoryBudget(const D3d9Device *device, u64 bytes) {
    std::lock_guard<std::mutex> guard(s_registryLock);
    // The new budget is only compared at later registrations; resources already counted stay, even
    // when they exceed it.
    Registry()[device].budget = bytes;
}

u64 D3d9ResourceGetVideoMemoryBudget(const D3d9Device *device) {
    std::lock_guard<std::mutex> guard(s_registryLock);
    auto it = Registry().find(device);
    // Only the device's own setting is returned, so 0 can also mean that the shared fallback
    // budget applies.
    return it == Registry().end() ? 0 : it->second.budget;
}

void D3d9ResourceForgetDevice(const D3d9Device *device) {
    std::lock_guard<std::mutex> guard(s_registryLock);
    // The key is an address, so a later device allocated at the same place would otherwise inherit
    // these totals and this budget.
    Registry().erase(device);
}

// ---------------------------------------------------------------------------
// Views

D3d9SurfaceStore *D3d9SurfaceGetStore(IDirect3DSurface9 *surface) {
    CD3d9Surface *object = D3d9SurfaceFromInterface(surface);
    return object ? object->m_store : nullptr;
}

bool D3d9TextureGetStores(IDirect3DBaseTexture9 *texture, D3d9TextureStores *out) {
    D3d9TextureBody *body = D3d9TextureGetBody(texture);
    if (!body)
        return false;
    out->type = body->faces == 1 ? D3DRTYPE_TEXTURE : D3DRTYPE_CUBETEXTURE;
    out->faces = body->faces;
    out->levels = body->levels;
    out->lod = body->lod;
    // The whole table is filled, with null for faces and levels the texture lacks, so no entry
    // keeps an old pointer from the caller's struct.
    for (u32 face = 0; face < D3D9_CUBE_FACES; ++face) {
        for (u32 level = 0; level < D3D9_MAX_TEXTURE_LEVELS; ++level)
            out->stores[face][level] = face < body->faces && level < body->levels ? body->Store(face, level) : nullptr;
    }
    return true;
}

HRESULT D3d9ResourceGetDevice(const D3d9ResourceCommon &common, IDirect3DDevice9 **device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!common.device)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9 *object = common.device;
    // The reference taken here belongs to the caller, who must release it.
    object->AddRef();
    *device = object;
    return D3D_OK;
}
