// The program's heap: a thin layer over the runtime allocator that adds the
// size limit, zero-filling, in-place resizing and a fatal out-of-memory report
// naming the caller. It keeps no block list, so it writes no block reports.
#include "base/os/win32/exe/exeheap.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "platform/win32/crtheap.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<u32> s_noLeakReport;
std::atomic<u32> s_failLatch;

// The runtime may answer a request of 0 bytes with null; a valid block is
// wanted, so ask for at least one byte.
size_t HeapRequest(u32 bytes) {
    return bytes ? bytes : 1;
}

} // namespace

void MemFailReport(const char *file, int line) {
    if (s_failLatch.exchange(1) == 1) {
        // Another thread is reporting and will end the process.
        TerminateThread(GetCurrentThread(), 1);
    }
    AssertFail("Out of memory", file, line);
}

void *MemAlloc(u32 bytes, u32 flags, const char *file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    void *block = CrtMalloc(HeapRequest(bytes));
    if (!block)
        MemFailReport(file, line);
    if (flags & MEM_FLAG_ZERO)
        memset(block, 0, bytes);
    return block;
}

void *MemRealloc(void *block, u32 bytes, u32 flags, const char *file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    if (!block)
        return MemAlloc(bytes, flags, file, line);
    if (flags & MEM_FLAG_IN_PLACE)
        return _expand(block, HeapRequest(bytes));
    void *resized = CrtRealloc(block, HeapRequest(bytes));
    if (!resized)
        MemFailReport(file, line);
    return resized;
}

void MemFree(void *block) {
    CrtFree(block);
}

u32 MemSize(const void *block) {
    return static_cast<u32>(_msize(const_cast<void *>(block)));
}

void *MemDup(const void *source, u32 bytes, u32 flags, const char *file, int line) {
    void *block = MemAlloc(bytes, flags, file, line);
    memcpy(block, source, bytes);
    return block;
}

void MemSetNoLeakReport() {
    s_noLeakReport.store(1);
}

void MemHeapShutdown() {
    // No block list: nothing to release or report, with or without the flag.
}

void MemGetSystemStatus(u32 out[7]) {
    MEMORYSTATUS status;
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    out[0] = static_cast<u32>(status.dwTotalPhys >> 20);
    out[1] = static_cast<u32>(status.dwAvailPhys >> 20);
    out[2] = static_cast<u32>(status.dwTotalPageFile >> 20);
    out[3] = static_cast<u32>(status.dwAvailPageFile >> 20);
    out[4] = static_cast<u32>(status.dwTotalVirtual >> 20);
    out[5] = static_cast<u32>(status.dwAvailVirtual >> 20);
    out[6] = status.dwMemoryLoad;
}
