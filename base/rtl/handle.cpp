// Handle table: chunks of 256 records, two free lists and the counters, under
// one lock. Reference counts change atomically outside the lock, and objects
// are destroyed and callbacks run outside it too.
#include "base/rtl/handle.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

namespace {

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECORDS];
    CLink link;
};

} // namespace

// Made before main and torn down at exit (the list unlinks what it still holds).
static CCritSect s_lock VX_INIT_PRIORITY(VX_INIT_RTL);
static CListDecl<HandleChunk, &HandleChunk::link> s_chunkList VX_INIT_PRIORITY(VX_INIT_RTL);

// Guarded by s_lock. Released records go onto s_freeLists[s_freeSelector];
// new handles come from the other list, and the lists swap roles when that one
// runs dry, so a released record is not handed out again at once.
static HandleRec *s_freeLists[2];
static u32 s_freeSelector;
static u32 s_allocCount;
static u32 s_chunkCount;

CRefObject::~CRefObject() {
    ASSERT(!m_refCount);
}

static HandleRec *TakeRecordLocked() {
    HandleRec *rec = s_freeLists[s_freeSelector ^ 1];
    if (!rec) {
        s_freeSelector ^= 1;
        rec = s_freeLists[s_freeSelector ^ 1];
    }
    if (rec) {
        s_freeLists[s_freeSelector ^ 1] = rec->nextFree;
        return rec;
    }

    // Both lists are empty, so every record of every chunk is in use.
    ASSERT(s_allocCount == s_chunkCount * marrsize(HandleChunk, rec));
    ++s_chunkCount;
    HandleChunk *chunk = new (MEM_ALLOC(sizeof(HandleChunk), 0)) HandleChunk;
    s_chunkList.ListAddTail(chunk);

    // Record 0 is taken; 1..255 go onto the allocation list, lowest on top.
    HandleRec *next = nullptr;
    for (u32 index = HANDLE_CHUNK_RECORDS; --index > 0;) {
        HandleRec *free = &chunk->rec[index];
        free->object = nullptr;
        free->nextFree = next;
        free->accessKey = HANDLE_KEY_FREE;
        next = free;
    }
    s_freeLists[s_freeSelector ^ 1] = next;
    return &chunk->rec[0];
}

static void FreeAllChunksLocked() {
    while (HandleChunk *chunk = s_chunkList.Head()) {
        s_chunkList.ListUnlink(chunk);
        chunk->~HandleChunk();
        MEM_FREE(chunk);
    }
    s_chunkCount = 0;
    s_freeLists[0] = nullptr;
    s_freeLists[1] = nullptr;
}

void *HandleCreate(CRefObject *object, const char *typeName, u32 accessKey,
                   HandleReleaseProc releaseProc, HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);

    s_lock.Enter();
    HandleRec *rec = TakeRecordLocked();
    ++s_allocCount;
    ASSERT(s_allocCount);
    s_lock.Leave();

    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->releaseProc = releaseProc;
    rec->duplicateProc = duplicateProc;
    return rec;
}

// Takes no lock: the record is only read, and its owner keeps it alive.
CRefObject *HandleFind(const void *handle, u32 accessKey) {
    if (!handle)
        return nullptr;
    const HandleRec *rec = (const HandleRec *)handle;
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        // The object's address is shown by its low 32 bits, which keeps the
        // message within its buffer.
        char text[80];
        StrPrintf(text, arrsize(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)",
                  accessKey, rec->accessKey, (u32)(unsigned_ptr)rec->object);
        AssertFail(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void *HandleDuplicate(const void *handle) {
    ASSERT(handle);
    const HandleRec *rec = (const HandleRec *)handle;
    ASSERT(rec->object);
    HandleRec *dup = (HandleRec *)HandleCreate(rec->object, rec->typeName, rec->accessKey,
                                               rec->releaseProc, rec->duplicateProc);
    if (rec->duplicateProc)
        rec->duplicateProc((HandleRec *)rec, dup);
    return dup;
}

void HandleRelease(const void *handle) {
    ASSERT(handle);
    HandleRec *rec = (HandleRec *)handle;
    ASSERT(rec->object);

    // Drop the reference; the last one destroys the object.
    CRefObject *object = rec->object;
    i32 prevCount = object->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete object;

    HandleReleaseProc releaseProc = rec->releaseProc;
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (releaseProc)
        releaseProc(rec);

    s_lock.Enter();
    rec->nextFree = s_freeLists[s_freeSelector];
    s_freeLists[s_freeSelector] = rec;
    ASSERT(s_allocCount);
    if (!--s_allocCount)
        FreeAllChunksLocked();
    s_lock.Leave();
}

void *HandleReleaseSafe(const void *handle) {
    if (handle)
        HandleRelease(handle);
    return nullptr;
}

u32 HandleGetAllocCount() {
    s_lock.Enter();
    u32 count = s_allocCount;
    s_lock.Leave();
    return count;
}

u32 HandleGetChunkCount() {
    s_lock.Enter();
    u32 count = s_chunkCount;
    s_lock.Leave();
    return count;
}
