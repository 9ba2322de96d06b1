// Virtual memory of the stand-in platform layer, over mmap and mprotect.
//
// Reserved memory is mapped without access; committing gives it access. The
// guard attribute (PAGE_GUARD) makes pages inaccessible (PROT_NONE) and is
// reported back by VirtualQuery; unlike the system's guard pages it is not
// dropped by the first touch, which faults like any access to a page without
// access.
//
// VirtualQuery describes the mapping that holds the address, from
// /proc/self/maps. For an address on the calling thread's own stack the
// allocation base is the stack's low end as the thread library reports it
// (above its guard area), as a system stack's reserved region would be.
#pragma once

#include "platform/win32/wintypes.h"

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
// The state of an address range that nothing is mapped at is 0x10000.
constexpr DWORD MEM_PRIVATE = 0x20000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD PAGE_GUARD = 0x100;

constexpr DWORD ERROR_INVALID_ADDRESS = 487;

struct MEMORY_BASIC_INFORMATION {
    void *BaseAddress;    // the page that holds the address
    void *AllocationBase; // start of the mapping (the stack's low end for a stack)
    DWORD AllocationProtect;
    SIZE_T RegionSize; // bytes from BaseAddress with the same state and protection
    DWORD State;       // MEM_COMMIT, MEM_RESERVE (no access) or 0x10000 (nothing mapped)
    DWORD Protect;     // 0 unless committed
    DWORD Type;        // MEM_PRIVATE, or 0 where nothing is mapped
};

// Fills `info` (length must cover the record) and returns its size; 0 with
// ERROR_INVALID_PARAMETER when the record is too small or the address is
// above the user address space.
SIZE_T VirtualQuery(const void *address, MEMORY_BASIC_INFORMATION *info, SIZE_T length);
// With a null address: maps new memory (MEM_RESERVE, with or without
// MEM_COMMIT). With an address and MEM_COMMIT: gives the pages of the range,
// which must be mapped already, the protection (their contents stay) and
// returns the first page. Null with ERROR_INVALID_ADDRESS when part of the
// range is not mapped, ERROR_INVALID_PARAMETER for other requests.
void *VirtualAlloc(void *address, SIZE_T size, DWORD allocationType, DWORD protect);
// Changes the protection of every page of the range (all must be mapped);
// *oldProtect (required) receives the first page's previous protection.
BOOL VirtualProtect(void *address, SIZE_T size, DWORD newProtect, DWORD *oldProtect);
// MEM_RELEASE (size 0) unmaps a region that VirtualAlloc mapped; MEM_DECOMMIT
// takes access and contents from the pages of a range.
BOOL VirtualFree(void *address, SIZE_T size, DWORD freeType);
