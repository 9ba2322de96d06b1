// The C runtime's heap as the program was written against it: blocks know the
// size they were asked for, `_msize` reports that size, and `_expand` resizes a
// block in place (shrinking always succeeds; growing only into the slack the
// host allocator left behind the block).
#pragma once

#include <cstddef>

void *CrtMalloc(size_t size);
void *CrtRealloc(void *block, size_t size);
void CrtFree(void *block);
// Block aligned to `alignment` (a power of two); freed with CrtFree.
void *CrtMallocAligned(size_t size, size_t alignment);

// Blocks the calling thread has allocated so far (a resize that moves its
// block counts): tests read it before and after work that must not allocate.
size_t CrtGetThreadRequests();

// Resizes a block in place only: the block itself when it can hold size bytes
// without moving, otherwise null with the block unchanged.
void *_expand(void *block, size_t size);
// The size last asked for the block; 0 for null.
size_t _msize(void *block);
