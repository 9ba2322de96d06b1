// Fixed-size element pools.
#include "base/rtl/pool.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

// The block header holds the link to the previous block; it is padded so
// that elements keep the heap's alignment.
static constexpr u32 POOL_HEADER_BYTES = 16;

// Free elements hold the link in their first bytes; an element may be
// smaller than the link's alignment, so the link is copied, not dereferenced.
static inline void *PoolGetLink(const void *element) {
    void *next;
    memcpy(&next, element, sizeof(next));
    return next;
}

static inline void PoolSetLink(void *element, void *next) {
    memcpy(element, &next, sizeof(next));
}

void CPool::PoolInit() {
    m_freeList = nullptr;
    m_blockList = nullptr;
    m_growCount = 0;
}

void CPool::Grow(u32 elementSize, const char *tag) {
    u32 minCount = 256 / elementSize;
    if (minCount < 1)
        minCount = 1;
    u32 maxCount = 32768 / elementSize;
    if (maxCount < 512)
        maxCount = 512;
    u32 count = m_growCount * 2;
    if (count < minCount)
        count = minCount;
    if (count > maxCount)
        count = maxCount;
    m_growCount = count;

    // Every element must hold the free-list link.
    u32 stride = elementSize < sizeof(void *) ? (u32)sizeof(void *) : elementSize;
    u64 bytes = (u64)count * stride + POOL_HEADER_BYTES;
    // An oversized block reaches the heap as a failing request, never wrapped.
    u8 *block = (u8 *)MemAlloc(bytes < MAX_ALLOC ? (u32)bytes : MAX_ALLOC, 0, tag, 0);
    PoolSetLink(block, m_blockList);
    m_blockList = block;

    u8 *element = block + POOL_HEADER_BYTES;
    for (u32 i = 0; i < count; ++i, element += stride) {
        PoolSetLink(element, m_freeList);
        m_freeList = element;
    }
}

void *CPool::PoolAlloc(u32 elementSize, const char *tag) {
    ASSERT(elementSize);
    if (!m_freeList)
        Grow(elementSize, tag);
    void *element = m_freeList;
    m_freeList = PoolGetLink(element);
    return element;
}

void CPool::PoolFree(void *element) {
    PoolSetLink(element, m_freeList);
    m_freeList = element;
}

void CPool::PoolDestroy() {
    void *block = m_blockList;
    while (block) {
        void *prev = PoolGetLink(block);
        MEM_FREE(block);
        block = prev;
    }
    PoolInit();
}
