// The event queue: entries appended from any thread into chunks under the
// queue's lock, read by the context's thread through a reader that takes
// all pending chunks in one step, so producers keep appending while the
// context dispatches.
//
// An entry is {u16 id (0x8000 for a source event), u16 payload bytes} and
// the payload, padded to 4 bytes; it never spans two chunks. Chunks of at
// least 8 KB are kept as spares and reused, so steady traffic allocates
// nothing.
#pragma once

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"

struct EventQueueHdr {
    u16 id;    // with EVENT_QUEUE_SOURCE_FLAG for source events
    u16 bytes; // payload bytes
};

constexpr u32 EVENT_QUEUE_SOURCE_FLAG = 0x8000;
constexpr u32 EVENT_QUEUE_CHUNK_BYTES = 8192;
constexpr u32 EVENT_QUEUE_CHUNK_ROUND = 1024;

struct EventQueueChunk {
    CLink m_link;
    u8 *m_curr; // next entry to read
    u8 *m_term; // where the next entry is written
    u32 m_dataSize;
    alignas(8) u8 m_data[1];
};

typedef CListDecl<EventQueueChunk, &EventQueueChunk::m_link> EventQueueChunkList;

// One data block of a network entry.
struct EventQueueBlock {
    const void *data;
    u32 bytes;
};

class CEventQueueReader;

class CEventQueue {
public:
    CEventQueue();
    ~CEventQueue();
    CEventQueue(const CEventQueue &) = delete;
    CEventQueue &operator=(const CEventQueue &) = delete;

    // Appends {id, data, data2} marked with the queue's source flag; false
    // when the queue is closed. EVENT_QUIT closes the queue after itself.
    // The payload must fit an entry (EVENT_PAYLOAD_MAX_BYTES).
    bool Push(u32 id, u32 bytes, const void *data, u32 bytes2 = 0, const void *data2 = nullptr);
    bool PushMarked(bool source, u32 id, u32 bytes, const void *data, u32 bytes2,
                    const void *data2);
    // Appends EVENT_NET {kind, target, total bytes} followed by the blocks.
    bool PushNet(u32 kind, u32 target, u32 count, const EventQueueBlock *blocks);

    void SetSourceFlag(bool source);
    bool IsEmpty();
    bool IsClosed();
    // Unread bytes of the pending chunks.
    u32 PendingBytes();

private:
    friend class CEventQueueReader;

    // Under the lock: room for `total` bytes at the end of the pending list.
    EventQueueChunk *ChunkForEntry(u32 total);
    // Under the lock: a read chunk goes to the spares.
    void ChunkRecycle(EventQueueChunk *chunk);

    CCritSect m_lock;
    u32 m_flags;
    EventQueueChunkList m_pending;
    EventQueueChunkList m_spare;
};

// Reads a queue: Begin takes every pending chunk, Pop walks the entries, End
// puts what was not read back ahead of anything pushed meanwhile.
class CEventQueueReader {
public:
    CEventQueueReader() = default;
    ~CEventQueueReader();
    CEventQueueReader(const CEventQueueReader &) = delete;
    CEventQueueReader &operator=(const CEventQueueReader &) = delete;

    void Begin(CEventQueue *queue);
    // The next entry's payload (never null for an entry) and its id, size and
    // source bit; false at the end.
    bool Pop(u32 *id, u32 *bytes, bool *source, const void **data);
    // Steps back over the entry just popped.
    void Unpop();
    void End();

private:
    CEventQueue *m_queue = nullptr;
    EventQueueChunkList m_chunks;
    u8 *m_last = nullptr; // start of the entry just popped
};
