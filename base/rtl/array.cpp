// Growth policy and storage changes shared by every dynamic array.
#include "base/rtl/array.h"

// A small array doubles until it reaches its chunk, then grows one chunk at a
// time; the chunk doubles whenever a request reaches sixteen chunks, so large
// arrays do not pay for a copy every few chunks. Worked in 64 bits so that no
// step wraps; results past 32 bits saturate and fail in the heap.
u32 ArrayGrowCapacity(u32 requested, u32 alloc, u32 *chunk) {
    u64 r = requested;
    u64 a = alloc;
    u64 c = *chunk ? *chunk : 1;
    u64 result;
    if (a == 0) {
        result = r;
    } else if (r >= (2 * a > c ? 2 * a : c)) {
        result = r;
    } else if (r < c) {
        result = r > 2 * a ? r : 2 * a;
    } else if (r >= a + c) {
        result = (r + c - 1) / c * c;
    } else {
        if (r >= 16 * c) {
            c *= 2;
            *chunk = c > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)c;
        }
        result = a + c;
    }
    return result > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)result;
}

void *ArrayRealloc(void *storage, u32 bytes) {
    if (!bytes)
        return nullptr;
    if (storage) {
        if (void *same = MEM_REALLOC(storage, bytes, MEM_FLAG_IN_PLACE))
            return same;
    }
    return MEM_ALLOC(bytes, 0);
}
