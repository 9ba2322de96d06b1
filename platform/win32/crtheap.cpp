// The C runtime's heap extras over the host allocator.
#include "platform/win32/crtheap.h"

#include <malloc.h>

void *_expand(void *block, size_t size) {
    if (!block || malloc_usable_size(block) < size)
        return nullptr;
    return block;
}

size_t _msize(void *block) {
    return block ? malloc_usable_size(block) : 0;
}
