// Shared scratch space: work buffers that are taken and given back often
// (terrain building, model conversion, renderer uploads). Given-back blocks of
// up to SPACE_KEEP_BYTES stay allocated and are handed out again, largest
// first, so steady work does not touch the heap.
#pragma once

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/hash.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"

// Largest block that is kept for reuse when given back.
constexpr u32 SPACE_KEEP_BYTES = 65536;

// Queue link of a given-back block: the priority is the block's size and the
// largest block comes first.
struct SpaceQueueLink : CPriQLink {
    static bool Before(const SpaceQueueLink &a, const SpaceQueueLink &b) {
        return (u32)a.m_priority > (u32)b.m_priority;
    }
};

struct SpaceBlock {
    void *m_data;
    SpaceQueueLink m_queueLink;
    u32 m_bytes;
    CHashLink m_hashLink;

    void *Ptr() const { return m_data; }
    // Makes the storage at least `bytes` large; the contents are not kept.
    void Grow(u32 bytes);
};

// A pool of scratch blocks; one lock covers taking and giving back, so a pool
// may be used from any thread.
class CSpace {
public:
    CSpace();
    // Every block must have been given back ("spaceReleased").
    ~CSpace();
    CSpace(const CSpace &) = delete;
    CSpace &operator=(const CSpace &) = delete;

    // A block of at least `bytes` (> 0) bytes; with `zero` its first `bytes`
    // bytes are cleared.
    void *Alloc(u32 bytes, bool zero);
    // Gives back a block from Alloc.
    void Free(void *data);

    // Blocks the pool holds, in use or given back, and those given back.
    u32 BlockCount();
    u32 ReleasedCount();

private:
    SpaceBlock *Find(const void *data) const;
    void HashBlock(SpaceBlock *space);

    CCritSect m_critSect;
    CPriQ<SpaceBlock, SpaceQueueLink> m_released;
    CHash<SpaceBlock> m_spaces;
};

// The program's shared pool.
void *SpaceAlloc(u32 bytes, bool zero);
void SpaceFree(void *data);
