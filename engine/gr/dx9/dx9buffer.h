// Vertex and index buffer allocator. Every vertex and index the back end
// draws lives in a dynamic Direct3D buffer handed out here: small requests
// share 256 KB buffers, large ones get a buffer of their own; allocations that
// live one frame (temporary) never share a buffer with allocations kept
// across frames (the geoset cache). Temporary buffers are renamed by the
// driver with DISCARD once per frame and appended to with NOOVERWRITE. At each
// frame end temporary allocations are freed, buffers unused for 600 frames
// are retired and fragmented buffers are reset. Every allocation carries a
// guard word that each use checks.
//
// One allocator per device context, made on the first draw and destroyed
// with the context's resources (loss, reset, destruction) or when texture
// creation needs the video memory back. Only the back end's command thread
// enters.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "platform/d3d9/d3d9.h"

struct Dx9Context;

constexpr u32 BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr u32 BUFFER_FREED_VALUE = 0xDEADBEEF;
// Size of a shared buffer; requests of two thirds of it or more get their own.
constexpr u32 DX9_BUFFER_SHARED_BYTES = 0x40000;
constexpr u32 DX9_BUFFER_OWN_THRESHOLD = 2 * DX9_BUFFER_SHARED_BYTES / 3;
// Frames a buffer may go unused before it is retired.
constexpr u32 DX9_BUFFER_RETIRE_FRAMES = 600;

// Allocation kinds.
enum : u32 {
    DX9_BUFFER_INDEX = 0,
    DX9_BUFFER_VERTEX = 1,
    DX9_BUFFER_KINDS = 2,
};

namespace IDx9 {
struct DxBuffer;

// One allocation inside a buffer.
struct DxBufferAlloc {
    CLink link;         // in its buffer's allocation list
    DxBuffer *buffer;   // null once the buffer dropped it
    u32 fvf;            // back-end vertex format of a vertex allocation, 0 for indices
    u32 guardValue;     // BUFFER_GUARD_VALUE while live, BUFFER_FREED_VALUE once freed
    u32 offset;         // bytes into the buffer, a multiple of stride
    u32 size;           // bytes reserved (used plus alignment padding)
    u32 stride;         // bytes per element
    u32 used;           // stride x element count
    CLink allLink;      // in the allocator's list of all allocations
    CLink temporaryLink; // in the temporary list while it dies at the next frame end
};

struct DxBuffer {
    IDirect3DIndexBuffer9 *index;
    IDirect3DVertexBuffer9 *vertex;
    u32 used;      // next free offset
    u32 live;      // bytes of allocations not freed yet
    u32 temporary; // holds only temporary allocations
    CLink allLink;  // in the all-buffers list, in order of last use
    CLink kindLink; // in its kind's shared or own list
    u32 lastUse;
    u32 lastLock;
    u32 capacity;
    CListDecl<DxBufferAlloc, &DxBufferAlloc::link> allocations;
};
} // namespace IDx9

using IDx9::DxBufferAlloc;

// Geoset cache entries (dx9geo.h fills them).
struct Dx9GeosetIndexEntry {
    DxBufferAlloc *index;
    u32 vertexCount;
};
struct Dx9GeosetVertexEntry {
    DxBufferAlloc *vertex;
    u32 fvf;
    u32 dynamic;
};

struct Dx9BufferAllocator {
    CListDecl<DxBufferAlloc, &DxBufferAlloc::allLink> allocations;
    CListDecl<IDx9::DxBuffer, &IDx9::DxBuffer::allLink> buffers; // least recently used first
    CListDecl<IDx9::DxBuffer, &IDx9::DxBuffer::kindLink> shared[DX9_BUFFER_KINDS];
    CListDecl<IDx9::DxBuffer, &IDx9::DxBuffer::kindLink> own[DX9_BUFFER_KINDS];
    CListDecl<DxBufferAlloc, &DxBufferAlloc::temporaryLink> temporaries;
    u32 frameCounter = 1;
    u32 bufferCount = 0;
    CPool pool; // of DxBufferAlloc records
    CArray<Dx9GeosetIndexEntry> geosetIb;
    CArray<Dx9GeosetVertexEntry> geosetVb;
};

// What a draw batch last set on the device's stream 0 and index slot; a
// batch starts with a zeroed selection, so its first draw binds both.
struct Dx9StreamSelection {
    IDirect3DVertexBuffer9 *vertexBuffer;
    u32 stride;
    IDirect3DIndexBuffer9 *indexBuffer;
};

// The context's allocator, made when it has none.
Dx9BufferAllocator *Dx9BufferGetAllocator(Dx9Context *context);

// `count` elements of `stride` bytes of the kind; null when no buffer could be
// made (the caller skips its draw; a driver error or an exhausted device
// memory raises the context's reset request).
DxBufferAlloc *Dx9BufferAllocate(Dx9Context *context, u32 kind, u32 stride, u32 count, bool temporary);
// The allocation's `used` bytes, null on failure (a driver error raises the
// reset request). Temporary buffers discard on their first lock of a frame.
void *Dx9BufferLock(Dx9Context *context, DxBufferAlloc *alloc);
void Dx9BufferUnlock(DxBufferAlloc *alloc);
// First element and element count of the allocation in its buffer.
void Dx9BufferGetRange(const DxBufferAlloc *alloc, u32 *first, u32 *count);
// A kept allocation dies at the next frame end.
void Dx9BufferRelease(Dx9Context *context, DxBufferAlloc *alloc);
// Bind the allocation's buffer to stream 0, resp. as the indices, unless the
// selection shows it is bound already; the buffer counts as used this frame.
void Dx9BufferSetVertexStream(Dx9Context *context, Dx9StreamSelection *selection, DxBufferAlloc *alloc);
void Dx9BufferSetIndices(Dx9Context *context, Dx9StreamSelection *selection, DxBufferAlloc *alloc);
// Frame-end housekeeping (the present command runs it).
void Dx9BufferEndFrame(Dx9Context *context);
// Destroys every buffer, every allocation, the geoset cache and the
// allocator itself; the next draw makes a new one.
void Dx9BufferDestroyAll(Dx9Context *context);
