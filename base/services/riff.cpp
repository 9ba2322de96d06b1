// Chunk container: the CRiff object behind HRiff, its chunk table, the parse
// of an image and its serialisation.
#include "base/services/riff.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"

namespace {

// Growth chunk of a chunk's write buffer, in bytes.
constexpr u32 RIFF_WRITE_BUFFER_CHUNK = 256;

// One per chunk id. The record's data points into the image, or into its
// write buffer once the chunk has been written.
struct RiffChunk {
    u32 id;
    u32 flags;
    i32 readLock;
    const u8 *data;
    u32 bytes;
    CArray<u8> writeBuffer{RIFF_WRITE_BUFFER_CHUNK};
    CHashLink link;
};

class CRiff : public CRefObject {
public:
    CRiff() = default;
    ~CRiff() override;

    RiffChunk *ChunkFind(u32 id) const { return chunks.HashFindDword(id, &RiffChunk::id); }
    // A new, zero-filled record for `id` at the end of the order.
    RiffChunk *ChunkAdd(u32 id);

    u32 type = RIFF_TYPE_INVALID;
    u32 flags = 0;
    u32 bytes = 0;                                 // size of the serialised image
    const u8 *buffer = nullptr;                    // the image; ours unless RIFF_CREATE_NO_COPY
    CHashDecl<RiffChunk, &RiffChunk::link> chunks; // full list: serialisation order
};

CRiff::~CRiff() {
    if (buffer && !(flags & RIFF_CREATE_NO_COPY))
        MEM_FREE((void *)buffer);
    while (RiffChunk *chunk = chunks.Head()) {
        chunk->link.Unlink();
        chunk->~RiffChunk(); // frees the write buffer's storage
        MEM_FREE(chunk);
    }
    chunks.HashDestroy();
}

RiffChunk *CRiff::ChunkAdd(u32 id) {
    RiffChunk *chunk = new (MEM_ALLOC(sizeof(RiffChunk), MEM_FLAG_ZERO)) RiffChunk();
    chunk->id = id;
    chunks.HashAdd(chunk, HashDword(id));
    return chunk;
}

CRiff *RiffFind(HRiff handle) {
    return (CRiff *)HandleFind(handle, 0);
}

HRiff RiffHandleCreate(CRiff *riff) {
    return (HRiff)HandleCreate(riff, "HRiff", 0, nullptr, nullptr);
}

// Reads the chunks of the image after its header.
void RiffParse(CRiff *riff, u32 dataBytes) {
    u32 offset = sizeof(RiffHdr);
    for (;;) {
        u32 remain = dataBytes - offset;
        if (remain < sizeof(ChunkHdr))
            break;
        ChunkHdr hdr;
        memcpy(&hdr, riff->buffer + offset, sizeof(hdr));
        if (hdr.size > remain - sizeof(ChunkHdr))
            break;
        const u8 *data = riff->buffer + offset + sizeof(ChunkHdr);
        offset += sizeof(ChunkHdr) + hdr.size;
        if (!hdr.size) {
            LogMsg(1, "Riff: Discarding zero byte chunk %u", hdr.id);
            continue;
        }
        RiffChunk *chunk = riff->ChunkFind(hdr.id);
        if (!chunk)
            chunk = riff->ChunkAdd(hdr.id);
        else if (chunk->bytes) // a repeated id: only the later chunk counts
            riff->bytes -= chunk->bytes + (u32)sizeof(ChunkHdr);
        chunk->data = data;
        chunk->bytes = hdr.size;
        riff->bytes += hdr.size + (u32)sizeof(ChunkHdr);
    }
}

} // namespace

u32 RiffGetType(u32 bytes, const void *data) {
    ASSERT(data);
    if (bytes < sizeof(RiffHdr))
        return RIFF_TYPE_INVALID;
    RiffHdr hdr;
    memcpy(&hdr, data, sizeof(hdr));
    if (hdr.signature != RIFF_SIGNATURE || hdr.type >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return hdr.type;
}

HRiff RiffOpen(u32 flags, u32 dataBytes, const void *data) {
    ASSERT(dataBytes);
    ASSERT(data);
    const RiffHdr *hdr = dataBytes >= sizeof(RiffHdr) ? (const RiffHdr *)data : nullptr;
    ASSERT(hdr);
    ASSERT(hdr->signature == RIFF_SIGNATURE);
    ASSERT(hdr->type < RIFF_TYPES);

    CRiff *riff = new CRiff;
    riff->flags = flags;
    if (flags & RIFF_CREATE_NO_COPY) {
        riff->buffer = (const u8 *)data;
    } else {
        void *copy = MEM_ALLOC(dataBytes, 0);
        memcpy(copy, data, dataBytes);
        riff->buffer = (const u8 *)copy;
    }
    riff->bytes = sizeof(RiffHdr);
    riff->type = hdr->type;
    RiffParse(riff, dataBytes);
    return RiffHandleCreate(riff);
}

HRiff RiffCreate(u32 type) {
    ASSERT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES);
    CRiff *riff = new CRiff;
    riff->type = type;
    riff->flags = RIFF_CREATE_WRITE;
    riff->bytes = sizeof(RiffHdr);
    return RiffHandleCreate(riff);
}

const void *RiffChunkLock(HRiff handle, u32 id, u32 *bytes) {
    CRiff *riff = RiffFind(handle);
    ASSERT(riff);
    ASSERT(bytes);
    *bytes = 0;
    RiffChunk *chunk = riff->ChunkFind(id);
    if (!chunk)
        return nullptr;
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlock(HRiff handle, u32 id) {
    CRiff *riff = RiffFind(handle);
    ASSERT(riff);
    RiffChunk *chunk = riff->ChunkFind(id);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    --chunk->readLock;
}

CArray<u8> *RiffChunkLockWrite(HRiff handle, u32 id) {
    CRiff *riff = RiffFind(handle);
    ASSERT(riff);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk *chunk = riff->ChunkFind(id);
    if (chunk) {
        ASSERT(!(riff->flags & RIFF_CREATE_APPEND));
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        ASSERT(!chunk->readLock);
        if (chunk->bytes) {
            ASSERT(riff->bytes > chunk->bytes + sizeof(ChunkHdr));
            riff->bytes -= chunk->bytes + (u32)sizeof(ChunkHdr);
        }
    } else {
        chunk = riff->ChunkAdd(id);
    }
    // Until the write ends the chunk is empty: the old bytes no longer count,
    // and the buffer the caller fills may move.
    chunk->data = nullptr;
    chunk->bytes = 0;
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    ArrayTruncate(chunk->writeBuffer, 0);
    return &chunk->writeBuffer;
}

void RiffChunkUnlockWrite(HRiff handle, u32 id) {
    CRiff *riff = RiffFind(handle);
    ASSERT(riff);
    RiffChunk *chunk = riff->ChunkFind(id);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    chunk->data = chunk->writeBuffer.m_data;
    chunk->bytes = chunk->writeBuffer.m_count;
    if (chunk->bytes)
        riff->bytes += chunk->bytes + (u32)sizeof(ChunkHdr);
}

void RiffSerialize(HRiff handle, CArray<u8> *buffer) {
    CRiff *riff = RiffFind(handle);
    ASSERT(riff);
    ASSERT(buffer);
    ArrayReserve(*buffer, riff->bytes);

    RiffHdr hdr = {RIFF_SIGNATURE, (u8)riff->type};
    memcpy(ArrayAddCount(*buffer, sizeof(hdr)), &hdr, sizeof(hdr));

    u32 bodyBytes = riff->bytes - (u32)sizeof(RiffHdr);
    u8 *ptr = ArrayAddCount(*buffer, bodyBytes);
    u8 *term = ptr + bodyBytes;
    for (const RiffChunk *chunk = riff->chunks.Head(); chunk; chunk = riff->chunks.Next(chunk)) {
        if (!chunk->bytes)
            continue;
        // Compared as a length so that a wrong total cannot form a pointer
        // past the array.
        if ((u64)(term - ptr) < (u64)chunk->bytes + sizeof(ChunkHdr))
            AssertFail("chunkTerm <= term", __FILE__, __LINE__);
        ChunkHdr chunkHdr = {chunk->id, chunk->bytes};
        memcpy(ptr, &chunkHdr, sizeof(chunkHdr));
        memcpy(ptr + sizeof(chunkHdr), chunk->data, chunk->bytes);
        ptr += sizeof(chunkHdr) + chunk->bytes;
    }
    ASSERT(ptr == term);
}
