// Program heap: every heap request goes through these four calls, which carry
// the requesting source file and line for the out-of-memory report.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    MEM_FLAG_IN_PLACE = 0x1, // MemRealloc: resize in place only, null on failure
    MEM_FLAG_ZERO = 0x2,     // zero-fill a new block
};

constexpr u32 MAX_ALLOC = 0x7FFFFFFF; // every request must be strictly below

void *MemAlloc(u32 bytes, u32 flags, const char *file, int line);
void *MemRealloc(void *block, u32 bytes, u32 flags, const char *file, int line);
void MemFree(void *block);
u32 MemSize(const void *block);
void *MemDup(const void *source, u32 bytes, u32 flags, const char *file, int line);
void MemSetNoLeakReport();

// Seven values: total/available physical, total/available page file,
// total/available virtual (MiB), memory load in percent.
void MemGetSystemStatus(u32 out[7]);

// Ends the program with the fatal report "Out of memory" naming the caller's
// file and line; a thread that fails while another is reporting just ends.
[[noreturn]] void MemFailReport(const char *file, int line);
// The exit-time heap shut-down; with no block list it has nothing to do.
void MemHeapShutdown();

#define MEM_ALLOC(bytes, flags) MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEM_REALLOC(block, bytes, flags) MemRealloc((block), (bytes), (flags), __FILE__, __LINE__)
#define MEM_DUP(source, bytes, flags) MemDup((source), (bytes), (flags), __FILE__, __LINE__)
#define MEM_FREE(block) MemFree(block)
