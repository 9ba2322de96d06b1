// The C runtime's heap over the host allocator. Each block is preceded by a
// 16-byte header holding the size asked for and the distance back to the host
// allocation, so sizes survive in-place shrinking and aligned blocks free alike.
#include "platform/win32/crtheap.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace {

struct CrtHeader {
    size_t size;   // bytes asked for
    size_t offset; // distance from the host allocation to the block
};
static_assert(sizeof(CrtHeader) == 16, "the header keeps 16-byte alignment");

CrtHeader *HeaderOf(void *block) {
    return static_cast<CrtHeader *>(block) - 1;
}

void *BaseOf(void *block) {
    return static_cast<char *>(block) - HeaderOf(block)->offset;
}

// Bytes the block may hold without moving.
size_t Capacity(void *block) {
    void *base = BaseOf(block);
    return malloc_usable_size(base) - HeaderOf(block)->offset;
}

void *Place(void *base, size_t offset, size_t size) {
    void *block = static_cast<char *>(base) + offset;
    HeaderOf(block)->size = size;
    HeaderOf(block)->offset = offset;
    return block;
}

// Blocks this thread has allocated; a resize that moves its block allocates.
thread_local size_t s_threadRequests;

} // namespace

size_t CrtGetThreadRequests() {
    return s_threadRequests;
}

void *CrtMalloc(size_t size) {
    ++s_threadRequests;
    if (size > SIZE_MAX - sizeof(CrtHeader))
        return nullptr;
    void *base = malloc(size + sizeof(CrtHeader));
    return base ? Place(base, sizeof(CrtHeader), size) : nullptr;
}

void *CrtMallocAligned(size_t size, size_t alignment) {
    if (alignment <= sizeof(CrtHeader))
        return CrtMalloc(size);
    ++s_threadRequests;
    if (size > SIZE_MAX - sizeof(CrtHeader) - alignment)
        return nullptr;
    void *base = malloc(size + sizeof(CrtHeader) + alignment);
    if (!base)
        return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(base) + sizeof(CrtHeader);
    uintptr_t aligned = (first + alignment - 1) & ~(uintptr_t)(alignment - 1);
    return Place(base, aligned - reinterpret_cast<uintptr_t>(base), size);
}

void *CrtRealloc(void *block, size_t size) {
    if (!block)
        return CrtMalloc(size);
    if (_expand(block, size))
        return block;
    void *moved = CrtMalloc(size);
    if (!moved)
        return nullptr;
    size_t old = HeaderOf(block)->size;
    __builtin_memcpy(moved, block, old < size ? old : size);
    CrtFree(block);
    return moved;
}

void CrtFree(void *block) {
    if (block)
        free(BaseOf(block));
}

void *_expand(void *block, size_t size) {
    if (!block || Capacity(block) < size)
        return nullptr;
    HeaderOf(block)->size = size;
    return block;
}

size_t _msize(void *block) {
    return block ? HeaderOf(block)->size : 0;
}
