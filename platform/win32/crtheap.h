// The C runtime's heap extras that the program's heap uses beside malloc,
// realloc and free.
#pragma once

#include <cstddef>

// Resizes a block in place only: the block itself when it holds at least size
// usable bytes afterwards, otherwise null with the block unchanged. The host
// allocator cannot grow a block in place, so only its slack can be used.
void *_expand(void *block, size_t size);
// The usable size of a block; 0 for null.
size_t _msize(void *block);
