// Vertex and index buffers. A dynamic buffer locked with D3DLOCK_DISCARD
// continues in other storage (as a driver renames a buffer the GPU may
// still read), so contents written before the discard must not be relied
// on; D3DLOCK_NOOVERWRITE and plain locks keep the storage and its contents.
#include <cstring>

#include "platform/d3d9/d3d9_resource_internal.h"

namespace {

// Freshly renamed storage holds this byte, so that reading what was never
// written after a discard shows.
constexpr u8 DISCARD_FILL = 0xCD;

// State and behaviour shared by both buffer classes. There are two storages, and current picks the
// one that locks and readers see; a discard switches to the other. The length is fixed by Init,
// and storage[1] stays empty until the first discard, so buffers that never discard pay for one
// copy only.
struct BufferBody {
    D3d9ResourceCommon common;
    UINT length = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN; // index buffers
    DWORD fvf = 0;                     // vertex buffers
    std::vector<u8> storage[2];
    u32 current = 0;
    // Locks may nest: each successful Lock needs its own Unlock, and a discard switches storage
    // only while this is 0.
    u32 lockCount = 0;

    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        // The offset is tested first, so the subtraction cannot wrap. For a length of 100 and
        // offset 60, size 40 passes and 41 fails. Size 0 skips the second test, and size has no
        // further effect on the lock.
        if (offset > length || (size && size > length - offset))
            return D3DERR_INVALIDCALL;
        // Discard and no-overwrite only mean something on dynamic buffers.
        if ((flags & D3DLOCK_DISCARD) && (common.usage & D3DUSAGE_DYNAMIC) && !lockCount) {
            // Bytes fetched through Data before this point stay untouched until the next discard,
            // which returns to their storage and overwrites it. So a reader is covered across one
            // discard, not two.
            current ^= 1;
            std::vector<u8> &fresh = storage[current];
            // This allocates on the first discard only, as the length does not change afterwards.
            if (fresh.size() != length)
                fresh.resize(length);
            memset(fresh.data(), DISCARD_FILL, length);
        }
        ++lockCount;
        *data = storage[current].data() + offset;
        return D3D_OK;
    }

    HRESULT Unlock() {
        // An Unlock without a matching Lock fails here, which also keeps the unsigned count from
        // wrapping.
        if (!lockCount)
            return D3DERR_INVALIDCALL;
        --lockCount;
        return D3D_OK;
    }

    const u8 *Data(u32 *size) const {
        if (size)
            *size = length;
        // The pointer is to the storage current at this moment, so it should be fetched again
        // after a discard.
        return storage[current].data();
    }

    HRESULT Init(D3d9Device *device, UINT bytes, DWORD usage, D3DPOOL pool) {
        if (!bytes || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM &&
                       pool != D3DPOOL_SCRATCH))
            return D3DERR_INVALIDCALL;
        // Dynamic usage cannot be combined with the managed pool, a rule of Direct3D 9 itself.
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        // Registration comes after the argument checks and before the allocation, so a refused
        // buffer is never counted and takes no storage.
        if (!D3d9ResourceRegister(device, pool, bytes))
            return D3DERR_OUTOFVIDEOMEMORY;
        common.device = device;
        common.pool = pool;
        common.usage = usage;
        common.bytes = bytes;
        // This is set for every pool, though the registry counts only the default one and ignores
        // the others on both registering and unregistering.
        common.registered = true;
        length = bytes;
        storage[0].assign(bytes, 0);
        return D3D_OK;
    }
};

// Forwards locking to BufferBody; only the description and the vertex format code are particular
// to this class.
class CD3d9VertexBuffer final : public D3d9ResourceObject<CD3d9VertexBuffer, IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
public:
    D3d9ResourceCommon &Common() {
        return m_body.common;
    }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override {
        return m_body.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override {
        return m_body.Unlock();
    }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Format = D3DFMT_VERTEXDATA;
        desc->Type = D3DRTYPE_VERTEXBUFFER;
        desc->Usage = m_body.common.usage;
        desc->Pool = m_body.common.pool;
        desc->Size = m_body.length;
        desc->FVF = m_body.fvf;
        return D3D_OK;
    }

    BufferBody m_body;
};

// The index counterpart, with the same body and locking, which reports the index format where the
// vertex class reports an FVF.
class CD3d9IndexBuffer final : public D3d9ResourceObject<CD3d9IndexBuffer, IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
public:
    D3d9ResourceCommon &Common() {
        return m_body.common;
    }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override {
        return m_body.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override {
        return m_body.Unlock();
    }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC *desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Format = m_body.format;
        desc->Type = D3DRTYPE_INDEXBUFFER;
        desc->Usage = m_body.common.usage;
        desc->Pool = m_body.common.pool;
        desc->Size = m_body.length;
        return D3D_OK;
    }

    BufferBody m_body;
};

} // namespace

HRESULT D3d9CreateVertexBuffer(D3d9Device *device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    auto buffer = std::make_unique<CD3d9VertexBuffer>();
    // The unique_ptr owns the object until release, so a failing Init destroys it and the caller's
    // pointer stays null.
    HRESULT result = buffer->m_body.Init(device, length, usage, pool);
    if (FAILED(result))
        return result;
    buffer->m_body.fvf = fvf;
    *out = buffer.release();
    return D3D_OK;
}

HRESULT D3d9CreateIndexBuffer(D3d9Device *device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // 32-bit indices are a real format this device lacks, so they get a different error from
    // formats that are not index formats at all.
    if (format != D3DFMT_INDEX16)
        return format == D3DFMT_INDEX32 ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
    auto buffer = std::make_unique<CD3d9IndexBuffer>();
    HRESULT result = buffer->m_body.Init(device, length, usage, pool);
    if (FAILED(result))
        return result;
    buffer->m_body.format = format;
    *out = buffer.release();
    return D3D_OK;
}

const u8 *D3d9VertexBufferGetData(IDirect3DVertexBuffer9 *buffer, u32 *size) {
    // The cast checks the object's real class, so another implementation of the interface gives
    // null. In that case size is left unwritten.
    CD3d9VertexBuffer *object = buffer ? dynamic_cast<CD3d9VertexBuffer *>(buffer) : nullptr;
    return object ? object->m_body.Data(size) : nullptr;
}

const u8 *D3d9IndexBufferGetData(IDirect3DIndexBuffer9 *buffer, u32 *size) {
    CD3d9IndexBuffer *object = buffer ? dynamic_cast<CD3d9IndexBuffer *>(buffer) : nullptr;
    return object ? object->m_body.Data(size) : nullptr;
}
