// The event queue's chunks, pushes and reads.
#include "engine/event/eventqueue.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/event/event.h"

namespace {

// Past construction, both bits are read and changed under m_lock. Nothing clears QUEUE_FLAG_CLOSED
// once EVENT_QUIT has set it.
enum : u32 {
    QUEUE_FLAG_CLOSED = 0x1,
    QUEUE_FLAG_SOURCE = 0x2,
};

// Rounds up to a multiple of 4: 9 gives 12, and 12 stays 12.
constexpr u32 Align4(u32 bytes) {
    return (bytes + 3) & ~3u;
}

// m_data is declared with one byte but runs on to dataSize, so the block is sized from the offset
// of m_data. A chunk is empty when m_curr equals m_term.
EventQueueChunk *ChunkAlloc(u32 dataSize) {
    void *block = MEM_ALLOC((u32)offsetof(EventQueueChunk, m_data) + dataSize, 0);
    EventQueueChunk *chunk = new (block) EventQueueChunk;
    chunk->m_dataSize = dataSize;
    chunk->m_curr = chunk->m_term = chunk->m_data;
    return chunk;
}

// The chunk was built by placement new in a raw block, so its destructor is run by hand before the
// block is freed. It must already be off its list.
void ChunkFree(EventQueueChunk *chunk) {
    chunk->~EventQueueChunk();
    MEM_FREE(chunk);
}

void ChunkFreeAll(EventQueueChunkList *list) {
    while (EventQueueChunk *chunk = list->Head()) {
        list->ListUnlink(chunk);
        ChunkFree(chunk);
    }
}

// Counts from m_data and not from m_curr, so space that has been read is not reused until the
// chunk is recycled.
u32 ChunkRoom(const EventQueueChunk *chunk) {
    return chunk->m_dataSize - (u32)(chunk->m_term - chunk->m_data);
}

// Skipping zero bytes lets a caller pass a null pointer with an empty part.
void WriteBytes(u8 **at, const void *data, u32 bytes) {
    if (bytes) {
        memcpy(*at, data, bytes);
        *at += bytes;
    }
}

} // namespace

CEventQueue::CEventQueue() : m_flags(QUEUE_FLAG_SOURCE) {}

CEventQueue::~CEventQueue() {
    ChunkFreeAll(&m_pending);
    ChunkFreeAll(&m_spare);
}

// Tries the last pending chunk, then the first spare that is large enough, then a new allocation.
// Earlier pending chunks are not tried even if they have room, because an entry put there would be
// read before older ones.
EventQueueChunk *CEventQueue::ChunkForEntry(u32 total) {
    EventQueueChunk *last = m_pending.Tail();
    // Testing the unpadded size is enough: chunk sizes and entry steps are multiples of 4, so the
    // room is too. A 9-byte entry that finds room finds at least 12 bytes.
    if (last && ChunkRoom(last) >= total)
        return last;
    EventQueueChunk *chunk = m_spare.Head();
    while (chunk && chunk->m_dataSize < total)
        chunk = m_spare.Next(chunk);
    if (chunk) {
        m_spare.ListUnlink(chunk);
    } else {
        // An oversized entry gets a chunk rounded up to 1024: a total of 9000 gives 9216.
        u32 dataSize = total <= EVENT_QUEUE_CHUNK_BYTES
                           ? EVENT_QUEUE_CHUNK_BYTES
                           : (total + EVENT_QUEUE_CHUNK_ROUND - 1) & ~(EVENT_QUEUE_CHUNK_ROUND - 1);
        chunk = ChunkAlloc(dataSize);
    }
    chunk->m_curr = chunk->m_term = chunk->m_data;
    m_pending.ListAddTail(chunk);
    return chunk;
}

void CEventQueue::ChunkRecycle(EventQueueChunk *chunk) {
    chunk->m_curr = chunk->m_term = chunk->m_data;
    m_spare.ListAddTail(chunk);
}

// The mark is the flag as it stands here; PushMarked enters the lock again by itself, so the lock
// is left first.
bool CEventQueue::Push(u32 id, u32 bytes, const void *data, u32 bytes2, const void *data2) {
    m_lock.Enter();
    bool source = (m_flags & QUEUE_FLAG_SOURCE) != 0;
    m_lock.Leave();
    return PushMarked(source, id, bytes, data, bytes2, data2);
}

bool CEventQueue::PushMarked(bool source, u32 id, u32 bytes, const void *data, u32 bytes2,
                             const void *data2) {
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    ASSERT(id < EVENT_QUEUE_SOURCE_FLAG);
    // The entry's size field has 16 bits: a larger payload would wrap it.
    ASSERT((u64)bytes + bytes2 <= EVENT_PAYLOAD_MAX_BYTES);
    // The source mark shares the 16-bit id field, which is why the id must stay below 0x8000: id 5
    // from a source is stored as 0x8005.
    EventQueueHdr hdr;
    hdr.id = (u16)(id | (source ? EVENT_QUEUE_SOURCE_FLAG : 0));
    hdr.bytes = (u16)(bytes + bytes2);
    u32 total = (u32)sizeof(hdr) + bytes + bytes2;

    m_lock.Enter();
    if (m_flags & QUEUE_FLAG_CLOSED) {
        m_lock.Leave();
        return false;
    }
    // The flag is set after the closed test and under the same lock, so the quit entry itself
    // still goes in and is the last one accepted.
    if (id == EVENT_QUIT)
        m_flags |= QUEUE_FLAG_CLOSED;
    EventQueueChunk *chunk = ChunkForEntry(total);
    u8 *at = chunk->m_term;
    WriteBytes(&at, &hdr, sizeof(hdr));
    WriteBytes(&at, data, bytes);
    WriteBytes(&at, data2, bytes2);
    // WriteBytes moved only the local pointer. The chunk's end moves by the padded size: a 5-byte
    // payload makes 9 bytes with its header and steps 12.
    chunk->m_term += Align4(total);
    m_lock.Leave();
    return true;
}

// Gathers scattered blocks into one entry without a temporary buffer. The sizes are added in 64
// bits so that the limit is checked on a sum that has not wrapped.
bool CEventQueue::PushNet(u32 kind, u32 target, u32 count, const EventQueueBlock *blocks) {
    u64 dataBytes = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(!blocks[i].bytes || blocks[i].data);
        dataBytes += blocks[i].bytes;
    }
    ASSERT(sizeof(EventNet) + dataBytes <= EVENT_PAYLOAD_MAX_BYTES);
    EventNet head = {kind, target, (u32)dataBytes};
    EventQueueHdr hdr;
    hdr.bytes = (u16)(sizeof(head) + dataBytes);
    u32 total = (u32)(sizeof(hdr) + sizeof(head) + dataBytes);

    // The whole entry's room is taken before the first byte is written, so
    // the head and every block land in one chunk.
    m_lock.Enter();
    if (m_flags & QUEUE_FLAG_CLOSED) {
        m_lock.Leave();
        return false;
    }
    // The id waits for the lock because the source flag may be changed by another thread.
    hdr.id = (u16)(EVENT_NET | ((m_flags & QUEUE_FLAG_SOURCE) ? EVENT_QUEUE_SOURCE_FLAG : 0));
    EventQueueChunk *chunk = ChunkForEntry(total);
    u8 *at = chunk->m_term;
    WriteBytes(&at, &hdr, sizeof(hdr));
    WriteBytes(&at, &head, sizeof(head));
    for (u32 i = 0; i < count; ++i)
        WriteBytes(&at, blocks[i].data, blocks[i].bytes);
    chunk->m_term += Align4(total);
    m_lock.Leave();
    return true;
}

void CEventQueue::SetSourceFlag(bool source) {
    m_lock.Enter();
    if (source)
        m_flags |= QUEUE_FLAG_SOURCE;
    else
        m_flags &= ~QUEUE_FLAG_SOURCE;
    m_lock.Leave();
}

// A snapshot: another thread may push as soon as the lock is left. Chunks held by a reader are not
// counted.
bool CEventQueue::IsEmpty() {
    return PendingBytes() == 0;
}

bool CEventQueue::IsClosed() {
    m_lock.Enter();
    bool closed = (m_flags & QUEUE_FLAG_CLOSED) != 0;
    m_lock.Leave();
    return closed;
}

// Headers and padding are included, so one unread entry with a 5-byte payload counts as 12.
u32 CEventQueue::PendingBytes() {
    m_lock.Enter();
    u32 bytes = 0;
    for (EventQueueChunk *chunk = m_pending.Head(); chunk; chunk = m_pending.Next(chunk))
        bytes += (u32)(chunk->m_term - chunk->m_curr);
    m_lock.Leave();
    return bytes;
}

// --- Reader ----------------------------------------------------------------------

CEventQueueReader::~CEventQueueReader() {
    // A reader dropped between Begin and End still gives its unread entries back to the queue.
    if (m_queue)
        End();
    ChunkFreeAll(&m_chunks);
}

void CEventQueueReader::Begin(CEventQueue *queue) {
    ASSERT(!m_queue);
    ASSERT(queue);
    m_queue = queue;
    m_last = nullptr;
    queue->m_lock.Enter();
    // Spares that remain while entries are pending were not needed to hold them, so they are
    // freed; the chunks taken now become the next spares. After a burst of three chunks, a round
    // that needs one frees the other two.
    if (queue->m_pending.Head() && queue->m_spare.Head())
        ChunkFreeAll(&queue->m_spare);
    // With the chunks moved off the queue, pushes go to other chunks, and the reader can walk its
    // own without the lock.
    m_chunks.ListSplice(&queue->m_pending, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    queue->m_lock.Leave();
}

// The returned pointer lies inside the chunk and needs no copy. It holds until the Pop that finds
// this chunk used up, or until End, since either may hand the chunk back to producers.
bool CEventQueueReader::Pop(u32 *id, u32 *bytes, bool *source, const void **data) {
    while (EventQueueChunk *chunk = m_chunks.Head()) {
        if (chunk->m_curr >= chunk->m_term) {
            ASSERT(m_queue);
            m_chunks.ListUnlink(chunk);
            m_queue->m_lock.Enter();
            m_queue->ChunkRecycle(chunk);
            m_queue->m_lock.Leave();
            // m_last pointed into the chunk just given back, so stepping back to it is no longer
            // possible.
            m_last = nullptr;
            continue;
        }
        ASSERT(chunk->m_term - chunk->m_curr >= (ptrdiff_t)sizeof(EventQueueHdr));
        EventQueueHdr hdr;
        memcpy(&hdr, chunk->m_curr, sizeof(hdr));
        u32 entry = Align4((u32)sizeof(hdr) + hdr.bytes);
        if (chunk->m_curr + entry > chunk->m_term)
            AssertFail("data", __FILE__, __LINE__);
        *id = hdr.id & ~EVENT_QUEUE_SOURCE_FLAG;
        *source = (hdr.id & EVENT_QUEUE_SOURCE_FLAG) != 0;
        *bytes = hdr.bytes;
        *data = chunk->m_curr + sizeof(hdr);
        m_last = chunk->m_curr;
        chunk->m_curr += entry;
        return true;
    }
    return false;
}

// Works once per Pop. The head is still the right chunk even if its last entry was popped, because
// Pop recycles a used-up chunk on the following call.
void CEventQueueReader::Unpop() {
    EventQueueChunk *chunk = m_chunks.Head();
    ASSERT(chunk && m_last);
    chunk->m_curr = m_last;
    m_last = nullptr;
}

void CEventQueueReader::End() {
    CEventQueue *queue = m_queue;
    ASSERT(queue);
    queue->m_lock.Enter();
    EventQueueChunk *first = m_chunks.Head();
    // Only the head can be used up, as reading never goes past it. A partly read chunk goes back
    // with its m_curr, so the next reader resumes at the first unread entry.
    if (first && first->m_curr >= first->m_term) {
        m_chunks.ListUnlink(first);
        queue->ChunkRecycle(first);
    }
    queue->m_pending.ListSplice(&m_chunks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    queue->m_lock.Leave();
    m_queue = nullptr;
    m_last = nullptr;
}
