// The shared scratch-space pool.
#include "base/services/space.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"

namespace {

u32 SpaceHash(const void *data) {
    // Only the low 32 bits of the address are hashed, so different blocks may share a hash; Find
    // settles it by comparing the whole pointer.
    return HashDword((u32)(unsigned_ptr)data);
}

SpaceBlock *SpaceBlockCreate(u32 bytes) {
    SpaceBlock *space = new (MEM_ALLOC(sizeof(SpaceBlock), 0)) SpaceBlock{};
    space->m_data = MEM_ALLOC(bytes, 0);
    space->m_bytes = bytes;
    return space;
}

void SpaceBlockDestroy(SpaceBlock *space) {
    MEM_FREE(space->m_data);
    space->~SpaceBlock();
    MEM_FREE(space);
}

} // namespace

// Tries to resize the storage where it is; if that yields null, frees it before allocating anew,
// so no old bytes are copied. The address may change, and with it the block's hash.
void SpaceBlock::Grow(u32 bytes) {
    ASSERT(Ptr() != NULL);
    void *data = MEM_REALLOC(m_data, bytes, MEM_FLAG_IN_PLACE);
    if (!data) {
        MEM_FREE(m_data);
        data = MEM_ALLOC(bytes, 0);
    }
    m_data = data;
    m_bytes = bytes;
}

CSpace::CSpace()
    : m_released(&SpaceBlock::m_queueLink), m_spaces(&SpaceBlock::m_hashLink) {}

CSpace::~CSpace() {
    while (SpaceBlock *space = m_spaces.Head()) {
        // A block in use is in m_spaces but not in the queue, so an unlinked queue link here means
        // that a caller still holds it.
        bool spaceReleased = space->m_queueLink.IsLinked();
        ASSERT(spaceReleased);
        m_released.PriQRemove(space);
        space->m_hashLink.Unlink();
        SpaceBlockDestroy(space);
    }
}

SpaceBlock *CSpace::Find(const void *data) const {
    return m_spaces.HashFind(SpaceHash(data),
                             [&](const SpaceBlock *space) { return space->m_data == data; });
}

void CSpace::HashBlock(SpaceBlock *space) {
    m_spaces.HashAdd(space, SpaceHash(space->m_data));
}

void *CSpace::Alloc(u32 bytes, bool zero) {
    ASSERT(bytes > 0);
    m_critSect.Enter();
    SpaceBlock *space;
    // Larger requests skip the queue and get a block of their own, which Free destroys.
    if (m_released.Count() && bytes <= SPACE_KEEP_BYTES) {
        // The largest given-back block serves every request up to its size;
        // a smaller one is grown, so the pool never holds more blocks than
        // were in use at once.
        space = m_released.PriQPop();
        if (space->m_bytes < bytes) {
            // The hash comes from m_data, so the block leaves the table before Grow can change the
            // address and is added again under the new one.
            space->m_hashLink.Unlink();
            space->Grow(bytes);
            HashBlock(space);
        }
    } else {
        space = SpaceBlockCreate(bytes);
        HashBlock(space);
    }
    void *data = space->m_data;
    m_critSect.Leave();
    // Clearing needs no lock: the block is off the queue and belongs to this caller alone.
    if (zero)
        memset(data, 0, bytes);
    return data;
}

void CSpace::Free(void *data) {
    m_critSect.Enter();
    SpaceBlock *space = Find(data);
    ASSERT(space);
    // The block's own size decides, not the last request: a 4096-byte block that served 100 bytes
    // is queued as 4096. It stays in m_spaces while queued.
    if (space->m_bytes <= SPACE_KEEP_BYTES) {
        space->m_queueLink.m_priority = (i32)space->m_bytes;
        m_released.PriQInsert(space);
    } else {
        space->m_hashLink.Unlink();
        SpaceBlockDestroy(space);
    }
    m_critSect.Leave();
}

u32 CSpace::BlockCount() {
    m_critSect.Enter();
    u32 count = 0;
    for (SpaceBlock *space = m_spaces.Head(); space; space = m_spaces.Next(space))
        ++count;
    m_critSect.Leave();
    return count;
}

u32 CSpace::ReleasedCount() {
    m_critSect.Enter();
    u32 count = m_released.Count();
    m_critSect.Leave();
    return count;
}

static CSpace s_sharedSpace VX_INIT_PRIORITY(VX_INIT_RTL);

void *SpaceAlloc(u32 bytes, bool zero) {
    return s_sharedSpace.Alloc(bytes, zero);
}

void SpaceFree(void *data) {
    s_sharedSpace.Free(data);
}
