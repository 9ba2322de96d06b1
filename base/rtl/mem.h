// Byte-block operations on memory the caller owns.
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"

// Copies between blocks that must not overlap.
inline void MemCopy(void *dest, const void *source, size_t bytes) {
    const u8 *d = (const u8 *)dest;
    const u8 *s = (const u8 *)source;
    if (bytes && !((d + bytes <= s) || (s + bytes <= d)))
        AssertFail("(dest + count <= source) || (source + count <= dest)", __FILE__, __LINE__);
    if (bytes)
        memcpy(dest, source, bytes);
}

// Copies between blocks that may overlap.
inline void MemMove(void *dest, const void *source, size_t bytes) {
    if (bytes)
        memmove(dest, source, bytes);
}

inline void MemZero(void *dest, size_t bytes) {
    if (bytes)
        memset(dest, 0, bytes);
}

// Overwrites a secret with zeros; unlike MemZero, never dropped as a dead
// store when the block is freed right after.
inline void MemWipe(void *dest, size_t bytes) {
    volatile u8 *p = (volatile u8 *)dest;
    while (bytes--)
        *p++ = 0;
}

inline void MemSet(void *dest, u8 value, size_t bytes) {
    if (bytes)
        memset(dest, value, bytes);
}

// -1, 0 or 1.
inline int MemCmp(const void *a, const void *b, size_t bytes) {
    int c = bytes ? memcmp(a, b, bytes) : 0;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
