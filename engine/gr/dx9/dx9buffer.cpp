// Sub-allocation of dynamic vertex and index buffers, lock flags and the
// frame-end housekeeping.

#include "engine/gr/dx9/dx9buffer.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9dev.h"

using IDx9::DxBuffer;

namespace {

// Hands out pieces of dynamic Direct3D buffers: small requests are packed into shared buffers,
// large ones get a buffer of their own. A piece is allocated, locked, filled, unlocked, then bound
// through a stream selection that skips redundant device calls. Releasing only queues it; the end
// of the frame frees the queue, retires idle buffers and rewinds reusable ones. The allocator's
// frame counter ties this together, since it decides both the lock flags and the age of a buffer.
// A persistent piece can lose its storage at frame end, which shows as a null buffer pointer in
// its record.
constexpr DWORD BUFFER_USAGE = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

void LogFailure(HRESULT hr, const char *call, int line) {
    LogMsg(2, "Dx9Buffer: %s failed (0x%x) at line %d\n", call, static_cast<u32>(hr), line);
}

// Drops every allocation still in the buffer; they keep their records but
// lose their storage, so their users rebuild them.
void Orphan(DxBuffer *buffer) {
    while (DxBufferAlloc *alloc = buffer->allocations.Head()) {
        buffer->allocations.ListUnlink(alloc);
        alloc->buffer = nullptr;
    }
}

// Orphaning comes first because the surviving records point at this buffer and are linked into its
// list. The records themselves are not freed here.
void DestroyBuffer(Dx9BufferAllocator *allocator, DxBuffer *buffer) {
    Orphan(buffer);
    if (buffer->index)
        buffer->index->Release();
    if (buffer->vertex)
        buffer->vertex->Release();
    buffer->allLink.Unlink();
    buffer->kindLink.Unlink();
    --allocator->bufferCount;
    delete buffer;
}

// A new buffer of `bytes`: default pool, again after evicting managed
// resources, then system memory. Null when all fail; a driver error or an
// exhausted memory asks for a reset, so the application can recover.
DxBuffer *CreateBuffer(Dx9Context *context, u32 kind, u32 bytes, bool temporary) {
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    DWORD usage = BUFFER_USAGE | (context->softwareVertexProcessing ? D3DUSAGE_SOFTWAREPROCESSING : 0);
    static const D3DPOOL s_pools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    DxBuffer *buffer = new DxBuffer();
    HRESULT hr = E_FAIL;
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            context->device->EvictManagedResources();
        if (kind == DX9_BUFFER_VERTEX)
            hr = context->device->CreateVertexBuffer(bytes, usage, 0, s_pools[attempt], &buffer->vertex, nullptr);
        else
            hr = context->device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX16, s_pools[attempt], &buffer->index,
                                                    nullptr);
        // A driver internal error ends the attempts at once; other failures go on to the next
        // pool.
        if (SUCCEEDED(hr) || hr == D3DERR_DRIVERINTERNALERROR)
            break;
    }
    if (FAILED(hr)) {
        LogFailure(hr, kind == DX9_BUFFER_VERTEX ? "CreateVertexBuffer" : "CreateIndexBuffer", __LINE__);
        if (hr == D3DERR_DRIVERINTERNALERROR || hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY)
            IDxDeviceRequestReset(context);
        // Nothing has linked the buffer yet, so a plain delete is enough here.
        delete buffer;
        return nullptr;
    }
    buffer->temporary = temporary;
    buffer->capacity = bytes;
    // Counts as used from birth, so a new buffer is not retired before its first bind.
    buffer->lastUse = allocator->frameCounter;
    // Only the list of all buffers is joined here; the caller adds the buffer to the shared or own
    // list of its kind.
    allocator->buffers.ListAddTail(buffer);
    ++allocator->bufferCount;
    return buffer;
}

// The record was built with placement new in pool memory, so its destructor is called by hand. The
// buffer's live count is not touched; a caller that needs it lowered does so first.
void FreeAlloc(Dx9BufferAllocator *allocator, DxBufferAlloc *alloc) {
    alloc->guardValue = BUFFER_FREED_VALUE;
    alloc->link.Unlink();
    alloc->allLink.Unlink();
    alloc->temporaryLink.Unlink();
    alloc->~DxBufferAlloc();
    allocator->pool.PoolFree(alloc);
}

void MarkUsed(Dx9BufferAllocator *allocator, DxBuffer *buffer) {
    buffer->lastUse = allocator->frameCounter;
    allocator->buffers.ListAddTail(buffer);
}

} // namespace

Dx9BufferAllocator *Dx9BufferGetAllocator(Dx9Context *context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new Dx9BufferAllocator();
    return context->bufferAllocator;
}

DxBufferAlloc *Dx9BufferAllocate(Dx9Context *context, u32 kind, u32 stride, u32 count, bool temporary) {
    ASSERT(kind < DX9_BUFFER_KINDS);
    ASSERT(stride);
    Dx9BufferAllocator *allocator = Dx9BufferGetAllocator(context);
    // The product is taken in 64 bits: stride 32 times 0x08000000 is 0x100000000, which would wrap
    // to 0 in 32 bits and pass as a tiny request.
    u64 wide = static_cast<u64>(stride) * count;
    if (!count || wide > 0x7FFFFFFF)
        return nullptr;
    u32 bytes = static_cast<u32>(wide);

    void *memory = allocator->pool.PoolAlloc(sizeof(DxBufferAlloc), "IDx9::DxBufferAlloc");
    DxBufferAlloc *alloc = new (memory) DxBufferAlloc();
    alloc->buffer = nullptr;
    alloc->fvf = 0;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->stride = stride;
    // The bytes asked for, without padding: locks and ranges go by this, while the buffer's
    // accounting goes by size, which includes padding.
    alloc->used = bytes;
    allocator->allocations.ListAddTail(alloc);
    // Being queued from the start, a temporary allocation lasts only until the next
    // Dx9BufferEndFrame and needs no release.
    if (temporary)
        allocator->temporaries.ListAddTail(alloc);

    DxBuffer *buffer = nullptr;
    if (bytes < DX9_BUFFER_OWN_THRESHOLD) {
        for (DxBuffer *at = allocator->shared[kind].Head(); at; at = allocator->shared[kind].Next(at)) {
            // The two sorts must not mix: a temporary buffer is rewound each frame, which would
            // overwrite persistent data.
            if ((at->temporary != 0) != temporary)
                continue;
            // Rounds the start up to a multiple of the stride, so it can be given as a whole
            // element index. With 100 bytes used and stride 24 the padding is 20 and the offset
            // 120, element 5; with 96 used the outer modulo makes it 0.
            u32 padding = (stride - at->used % stride) % stride;
            if (at->capacity - at->used >= bytes + padding) {
                buffer = at;
                alloc->offset = at->used + padding;
                alloc->size = bytes + padding;
                break;
            }
        }
        if (!buffer) {
            buffer = CreateBuffer(context, kind, DX9_BUFFER_SHARED_BYTES, temporary);
            if (buffer)
                allocator->shared[kind].ListAddHead(buffer);
            alloc->offset = 0;
            alloc->size = bytes;
        }
    } else {
        // The capacity equals the allocation's size, which is how the end of the frame knows to
        // destroy the buffer along with it.
        buffer = CreateBuffer(context, kind, bytes, temporary);
        if (buffer)
            allocator->own[kind].ListAddTail(buffer);
        alloc->offset = 0;
        alloc->size = bytes;
    }
    if (!buffer) {
        FreeAlloc(allocator, alloc);
        return nullptr;
    }
    // Used only grows until the buffer is rewound, while live falls as allocations are freed; the
    // gap between them is dead space.
    buffer->used += alloc->size;
    buffer->live += alloc->size;
    buffer->allocations.ListAddTail(alloc);
    alloc->buffer = buffer;
    return alloc;
}

void *Dx9BufferLock(Dx9Context *context, DxBufferAlloc *alloc) {
    ASSERT(alloc);
    ASSERT(alloc->buffer);
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    DxBuffer *buffer = alloc->buffer;
    // The first lock of a temporary buffer in a frame discards, so the driver can supply fresh
    // storage while the GPU still reads the old. Other locks promise not to touch data in use, so
    // a caller must not rewrite a range that a pending draw may read.
    DWORD flags = buffer->temporary && buffer->lastLock != allocator->frameCounter
                      ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                      : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // Without hints the lock waits for the GPU to finish with the buffer, which is slower but
    // needs no promise.
    if (context->adapter.compatFlags & COMPAT_NO_LOCK_HINTS)
        flags = 0;
    void *data = nullptr;
    HRESULT hr = buffer->vertex ? buffer->vertex->Lock(alloc->offset, alloc->used, &data, flags)
                                : buffer->index->Lock(alloc->offset, alloc->used, &data, flags);
    if (FAILED(hr)) {
        LogFailure(hr, "Lock", __LINE__);
        if (hr == D3DERR_DRIVERINTERNALERROR)
            IDxDeviceRequestReset(context);
        return nullptr;
    }
    // Stamped only on success, so after a failed first lock the next one in the frame still
    // discards.
    buffer->lastLock = allocator->frameCounter;
    return data;
}

void Dx9BufferUnlock(DxBufferAlloc *alloc) {
    ASSERT(alloc);
    ASSERT(alloc->buffer);
    if (alloc->buffer->vertex)
        alloc->buffer->vertex->Unlock();
    else
        alloc->buffer->index->Unlock();
}

// Gives the position in elements, not bytes: offset 120 and 240 bytes used at stride 24 give first
// 5 and count 10.
void Dx9BufferGetRange(const DxBufferAlloc *alloc, u32 *first, u32 *count) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    ASSERT((alloc->offset % alloc->stride) == 0);
    ASSERT((alloc->used % alloc->stride) == 0);
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void Dx9BufferRelease(Dx9Context *context, DxBufferAlloc *alloc) {
    ASSERT(alloc);
    ASSERT(context->bufferAllocator);
    // The record and its storage stay valid until the end of the frame, so draws later in this
    // frame can still use them.
    context->bufferAllocator->temporaries.ListAddTail(alloc);
}

void Dx9BufferSetVertexStream(Dx9Context *context, Dx9StreamSelection *selection, DxBufferAlloc *alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    ASSERT(context->bufferAllocator);
    DxBuffer *vertexBuffer = alloc->buffer;
    ASSERT(vertexBuffer);
    ASSERT(vertexBuffer->vertex);
    ASSERT(alloc->fvf);
    // Marked before the early return, because a buffer that stays selected over many frames must
    // not look idle.
    MarkUsed(context->bufferAllocator, vertexBuffer);
    if (selection->vertexBuffer == vertexBuffer->vertex && selection->stride == alloc->stride)
        return;
    // Bound at offset 0, so allocations sharing buffer and stride need no new call; the draw has
    // to add the first element from Dx9BufferGetRange.
    HRESULT hr = context->device->SetStreamSource(0, vertexBuffer->vertex, 0, alloc->stride);
    if (FAILED(hr))
        LogFailure(hr, "SetStreamSource", __LINE__);
    selection->vertexBuffer = vertexBuffer->vertex;
    selection->stride = alloc->stride;
}

void Dx9BufferSetIndices(Dx9Context *context, Dx9StreamSelection *selection, DxBufferAlloc *alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    ASSERT(context->bufferAllocator);
    DxBuffer *indexBuffer = alloc->buffer;
    ASSERT(indexBuffer);
    ASSERT(indexBuffer->index);
    MarkUsed(context->bufferAllocator, indexBuffer);
    // No stride is compared, since index buffers are created with 16-bit indices and SetIndices
    // takes none.
    if (selection->indexBuffer == indexBuffer->index)
        return;
    HRESULT hr = context->device->SetIndices(indexBuffer->index);
    if (FAILED(hr))
        LogFailure(hr, "SetIndices", __LINE__);
    selection->indexBuffer = indexBuffer->index;
}

void Dx9BufferEndFrame(Dx9Context *context) {
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    if (!allocator)
        return;
    // The queue is emptied before the buffers are swept, so the sweep sees current live counts and
    // no record still points into a temporary buffer when it is rewound.
    while (DxBufferAlloc *alloc = allocator->temporaries.Head()) {
        ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
        if (DxBuffer *buffer = alloc->buffer) {
            // An allocation that fills its buffer takes the buffer with it. DestroyBuffer orphans
            // the record but leaves it in existence, so FreeAlloc below can still use it.
            if (alloc->size == buffer->capacity)
                DestroyBuffer(allocator, buffer);
            else
                buffer->live -= alloc->size;
        }
        FreeAlloc(allocator, alloc);
    }
    for (DxBuffer *buffer = allocator->buffers.Head(); buffer;) {
        // Fetched first because the buffer may be deleted in this pass.
        DxBuffer *next = allocator->buffers.Next(buffer);
        if (allocator->frameCounter - buffer->lastUse > DX9_BUFFER_RETIRE_FRAMES) {
            DestroyBuffer(allocator, buffer);
        } else if (buffer->temporary) {
            // The old contents may still be in use by the GPU; the counter advance below makes the
            // next lock a discarding one.
            buffer->used = 0;
            buffer->live = 0;
        } else if (static_cast<u64>(buffer->used) > static_cast<u64>(buffer->capacity) * 3 / 4 &&
                   buffer->live < buffer->capacity / 4) {
            // Fragmented: what is still alive is rebuilt by its users, the
            // storage starts afresh.
            Orphan(buffer);
            // With a capacity of 1000, used 800 and live 200 come here (above 750, below 250);
            // with live 300 the buffer is left alone.
            buffer->used = 0;
            buffer->live = 0;
            void *data = nullptr;
            // Sizes of 0 lock the whole buffer. Nothing is written; the discard detaches storage
            // the GPU may be reading, because later locks of a persistent buffer promise not to
            // overwrite and start again at offset 0.
            HRESULT hr = buffer->vertex ? buffer->vertex->Lock(0, 0, &data, D3DLOCK_DISCARD)
                                        : buffer->index->Lock(0, 0, &data, D3DLOCK_DISCARD);
            if (SUCCEEDED(hr)) {
                if (buffer->vertex)
                    buffer->vertex->Unlock();
                else
                    buffer->index->Unlock();
            }
        }
        buffer = next;
    }
    // Zero is skipped on wrap. The age test subtracts unsigned values, so it survives the wrap:
    // last use 0xFFFFFFFF and counter 1 give 2.
    if (++allocator->frameCounter == 0)
        allocator->frameCounter = 1;
}

void Dx9BufferDestroyAll(Dx9Context *context) {
    ASSERT(!context->drawInBatch);
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    if (!allocator)
        return;
    // Buffers go before records, because orphaning writes to the records. The second loop then
    // frees them, so allocation pointers still held by users are dangling afterwards.
    while (DxBuffer *buffer = allocator->buffers.Head())
        DestroyBuffer(allocator, buffer);
    while (DxBufferAlloc *alloc = allocator->allocations.Head())
        FreeAlloc(allocator, alloc);
    delete allocator;
    context->bufferAllocator = nullptr;
}
