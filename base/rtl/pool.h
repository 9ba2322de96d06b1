// Pools of fixed-size elements.
//
// Elements come from heap blocks whose size grows geometrically; a freed
// element goes back on the free list and blocks are released only all
// together. A pool serves one element size for its whole life.
#pragma once

#include "base/rtl/types.h"

class CPool {
public:
    CPool() { PoolInit(); }
    ~CPool() { PoolDestroy(); }
    CPool(const CPool &) = delete;
    CPool &operator=(const CPool &) = delete;

    // Empty pool, growth count 0.
    void PoolInit();
    // One element of `elementSize` bytes; a new block is allocated under
    // `tag` (the element type's name) when the free list is empty.
    void *PoolAlloc(u32 elementSize, const char *tag);
    void PoolFree(void *element);
    // Frees every block; all elements become invalid.
    void PoolDestroy();

    // Elements per block of the newest block.
    u32 GrowthCount() const { return m_growCount; }

private:
    void Grow(u32 elementSize, const char *tag);

    void *m_freeList;  // each free element's first word links to the next
    void *m_blockList; // each block's header links to the previous block
    u32 m_growCount;
};
