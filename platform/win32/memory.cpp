// Virtual memory of the stand-in platform layer, over mmap and mprotect.
#include "platform/win32/memory.h"

#include "platform/win32/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Serves the Win32 virtual memory calls from anonymous private mappings, turning Win32 protection
// values into host ones on the way in and /proc/self/maps permissions back into Win32 ones on the
// way out. The host cannot tell a guard page from any other inaccessible page, nor say where an
// allocation began, so two tables under one lock keep both facts. VirtualAlloc and VirtualFree
// maintain the regions, and GuardMark alone edits the guard records. VirtualQuery joins the tables
// with the host's map. Ranges are widened to whole pages and checked for holes before any
// protection changes.
constexpr DWORD STATE_FREE = 0x10000;

// Guards both tables below. It is not recursive, so a function that holds it must not call
// VirtualQuery, which takes it too.
std::mutex s_memoryLock;
// Pages carrying the guard attribute, with the protection it was added to.
std::map<uintptr_t, DWORD> s_guardPages;
// Regions mapped by VirtualAlloc: base -> bytes.
std::map<uintptr_t, size_t> s_regions;

// Asked of the system once and then kept. The callers build masks from it as PageSize() - 1, which
// relies on a power of two.
uintptr_t PageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The host protection for a protection value; the guard attribute means no
// access, and goes only with an access of some kind.
bool ProtFromProtect(DWORD protect, int *prot) {
    // PAGE_READWRITE | PAGE_GUARD (0x104) passes the switch as 0x04 but yields PROT_NONE. The
    // readable and writable part survives in s_guardPages.
    bool guard = (protect & PAGE_GUARD) != 0;
    int base;
    // With the guard bit taken off, the rest must be exactly one known value. A combination such
    // as 0x06 reaches the default and is refused.
    switch (protect & ~PAGE_GUARD) {
    case PAGE_NOACCESS: base = PROT_NONE; break;
    case PAGE_READONLY: base = PROT_READ; break;
    case PAGE_READWRITE: base = PROT_READ | PROT_WRITE; break;
    case PAGE_EXECUTE: base = PROT_EXEC; break;
    case PAGE_EXECUTE_READ: base = PROT_READ | PROT_EXEC; break;
    case PAGE_EXECUTE_READWRITE: base = PROT_READ | PROT_WRITE | PROT_EXEC; break;
    default: return false;
    }
    if (guard && base == PROT_NONE)
        return false;
    *prot = guard ? PROT_NONE : base;
    return true;
}

// Reads the first three letters of a maps permission field, so "rw-p" gives PAGE_READWRITE. There
// is no write-only value here, so "-w-" gives PAGE_READWRITE as well.
DWORD ProtectFromPerms(const char *perms) {
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x)
        return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (w)
        return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

struct Mapping {
    uintptr_t start, end;
    DWORD protect; // PAGE_NOACCESS for a mapping without access
};

// Returns the whole map as text, or an empty string when it cannot be opened, in which case
// MappingFind finds no mapping.
std::string MapsRead() {
    std::string text;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        // One read may return just part of the map, so reading goes on until end of file. A read
        // interrupted by a signal is tried again.
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// The mapping that holds the address, and the start of the next mapping
// above it (or the top of the address space) in *nextStart when none does.
bool MappingFind(uintptr_t address, Mapping *found, uintptr_t *nextStart) {
    std::string maps = MapsRead();
    *nextStart = ~uintptr_t(0);
    const char *p = maps.c_str();
    while (*p) {
        char *end;
        // A line begins like "1000-3000 rw-p", in hexadecimal without a prefix, which gives start
        // 0x1000, stop 0x3000 and perms pointing at "rw-p".
        uintptr_t start = strtoull(p, &end, 16);
        uintptr_t stop = *end == '-' ? strtoull(end + 1, &end, 16) : 0;
        // A line without the expected blank counts as having no access, which also keeps
        // ProtectFromPerms within a string of known length.
        const char *perms = *end == ' ' ? end + 1 : "----";
        if (address >= start && address < stop) {
            *found = Mapping{start, stop, ProtectFromPerms(perms)};
            return true;
        }
        // Keeps the lowest start above the address. With mappings at 0x1000-0x3000 and
        // 0x8000-0x9000, address 0x4000 returns false with *nextStart at 0x8000.
        if (start > address && start < *nextStart)
            *nextStart = start;
        const char *line = strchr(p, '\n');
        if (!line)
            break;
        p = line + 1;
    }
    return false;
}

// True when every page of [start, end) is mapped.
bool RangeMapped(uintptr_t start, uintptr_t end) {
    // Hops from the end of one mapping to the next, so a range may span neighbours with different
    // protections. For [0x2000, 0x4000) over mappings 0x1000-0x3000 and 0x3000-0x5000, start moves
    // to 0x3000, then 0x5000, and the loop ends. An empty range counts as mapped.
    while (start < end) {
        Mapping mapping;
        uintptr_t next;
        if (!MappingFind(start, &mapping, &next))
            return false;
        start = mapping.end;
    }
    return true;
}

// The calling thread's stack as [low, high), when the thread library knows it.
bool ThreadStack(uintptr_t *low, uintptr_t *high) {
    // pthread_getattr_np fills the attributes with the running thread's real values. They may own
    // memory, so they are destroyed even when reading the stack out of them fails.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void *address = nullptr;
    size_t size = 0;
    bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    *low = reinterpret_cast<uintptr_t>(address);
    *high = *low + size;
    return ok && size;
}

// Under s_memoryLock: records or clears the guard attribute of the pages.
void GuardMark(uintptr_t start, uintptr_t end, DWORD protect) {
    // Works page by page, so a later call may change any part of an earlier range. A protect value
    // without PAGE_GUARD, such as 0, clears the records.
    for (uintptr_t page = start; page < end; page += PageSize()) {
        if (protect & PAGE_GUARD)
            s_guardPages[page] = protect & ~PAGE_GUARD;
        else
            s_guardPages.erase(page);
    }
}

// Lets the BOOL functions set the error and leave in one return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

SIZE_T VirtualQuery(const void *address, MEMORY_BASIC_INFORMATION *info, SIZE_T length) {
    if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Rounds down to the page start, so each answer describes memory from that page upward and not
    // from the address itself.
    uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(PageSize() - 1);
    // User addresses on 64-bit Linux normally end at 2^47, so pages from there up are refused
    // before the map is read.
    if (page >= (uintptr_t(1) << 47)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *info = MEMORY_BASIC_INFORMATION();
    info->BaseAddress = reinterpret_cast<void *>(page);
    Mapping mapping;
    uintptr_t next;
    // Nothing is mapped here, so the free range runs to the next mapping. Page 0x5000 with the
    // next mapping at 0x9000 gives a RegionSize of 0x4000. Protect and Type keep the zeros set
    // above.
    if (!MappingFind(page, &mapping, &next)) {
        info->AllocationBase = nullptr;
        info->RegionSize = (next == ~uintptr_t(0) ? (uintptr_t(1) << 47) : next) - page;
        info->State = STATE_FREE;
        return sizeof(MEMORY_BASIC_INFORMATION);
    }

    uintptr_t base = mapping.start;
    // The system merges neighbouring mappings of one protection, so a region
    // ends no later than the reservation it belongs to.
    uintptr_t limit = mapping.end;
    uintptr_t low, high;
    DWORD allocationProtect = mapping.protect;
    // Held to the end of the function, because iterators into both tables stay in use until the
    // record is filled.
    std::lock_guard<std::mutex> hold(s_memoryLock);
    // Just the calling thread's stack is recognised. Another thread's stack is described like any
    // other mapping.
    if (ThreadStack(&low, &high) && page >= low && page < high) {
        base = low;
        allocationProtect = PAGE_READWRITE;
        limit = std::min(limit, high);
    } else {
        // upper_bound gives the first region above the page, so the one before it is the
        // candidate. With regions at 0x10000 (0x4000 bytes) and 0x20000, page 0x12000 steps back
        // to 0x10000 and lies below its end, 0x14000.
        auto region = s_regions.upper_bound(page);
        if (region != s_regions.begin() && page < (--region)->first + region->second) {
            base = region->first;
            limit = std::min(limit, region->first + region->second);
        }
    }
    auto guard = s_guardPages.find(page);
    // A guard record counts only while the host also shows no access. Otherwise the host's
    // protection is what gets reported.
    bool guarded = guard != s_guardPages.end() && mapping.protect == PAGE_NOACCESS;
    uintptr_t end = page + PageSize();
    while (end < limit) {
        auto other = s_guardPages.find(end);
        // The host sees guard pages and reserved pages as one mapping without access, so the
        // region is cut where the guard state or the remembered protection changes. Three guarded
        // pages followed by a reserved one give a RegionSize of three pages.
        if ((other != s_guardPages.end()) != guarded ||
            (guarded && other->second != guard->second))
            break;
        end += PageSize();
    }
    info->AllocationBase = reinterpret_cast<void *>(base);
    info->AllocationProtect = allocationProtect;
    info->RegionSize = end - page;
    info->Type = MEM_PRIVATE;
    if (guarded) {
        info->State = MEM_COMMIT;
        // Gives back the protection the caller asked for, not the PROT_NONE the host has.
        info->Protect = guard->second | PAGE_GUARD;
    } else if (mapping.protect == PAGE_NOACCESS) {
        // Protect stays 0. Pages given PAGE_NOACCESS take this branch too, since the host shows
        // them just like reserved ones.
        info->State = MEM_RESERVE;
    } else {
        info->State = MEM_COMMIT;
        info->Protect = mapping.protect;
    }
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void *VirtualAlloc(void *address, SIZE_T size, DWORD allocationType, DWORD protect) {
    int prot;
    // Rejects an empty size, an unknown protection, and type bits other than commit and reserve
    // before anything is mapped.
    if (!size || !ProtFromProtect(protect, &prot) ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) || !allocationType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uintptr_t pageMask = PageSize() - 1;
    if (!address) {
        if (!(allocationType & MEM_RESERVE)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192. The rounded
        // figure is also what s_regions stores and VirtualFree later unmaps.
        size_t bytes = (size + pageMask) & ~pageMask;
        // Reserving alone maps without access whatever protect says, and a later commit supplies
        // the protection. MAP_NORESERVE keeps large reservations from claiming swap space up
        // front.
        void *mapped = mmap(nullptr, bytes, (allocationType & MEM_COMMIT) ? prot : PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(s_memoryLock);
        s_regions[reinterpret_cast<uintptr_t>(mapped)] = bytes;
        if ((allocationType & MEM_COMMIT) && (protect & PAGE_GUARD))
            GuardMark(reinterpret_cast<uintptr_t>(mapped),
                      reinterpret_cast<uintptr_t>(mapped) + bytes, protect);
        return mapped;
    }
    // At a given address memory can be committed but not reserved, so MEM_RESERVE is refused here
    // even together with MEM_COMMIT.
    if (allocationType != MEM_COMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Widens the range to every page it touches. Address 0x1ff0 with 0x20 bytes and 4096-byte
    // pages gives 0x1000 to 0x3000, two pages.
    uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~pageMask;
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + pageMask) & ~pageMask;
    // Checked first because mprotect may already have changed the leading pages when it meets a
    // hole.
    if (!RangeMapped(start, end)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(s_memoryLock);
        // Also drops older guard records when the new protection has no PAGE_GUARD.
        GuardMark(start, end, protect);
    }
    if (mprotect(reinterpret_cast<void *>(start), end - start, prot) != 0) {
        SetLastError(errno == ENOMEM ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<void *>(start);
}

BOOL VirtualProtect(void *address, SIZE_T size, DWORD newProtect, DWORD *oldProtect) {
    int prot;
    if (!size || !oldProtect || !ProtFromProtect(newProtect, &prot))
        return Fail(ERROR_INVALID_PARAMETER);
    uintptr_t pageMask = PageSize() - 1;
    uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~pageMask;
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + pageMask) & ~pageMask;
    if (!RangeMapped(start, end))
        return Fail(ERROR_INVALID_ADDRESS);
    // Taken before GuardMark overwrites the records the old protection is read from, and before
    // the lock, which VirtualQuery takes itself.
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(reinterpret_cast<void *>(start), &info, sizeof(info));
    // Everything that needs the heap or the lock is done before the pages
    // change: the range may lie just below the caller's own stack frame.
    {
        std::lock_guard<std::mutex> hold(s_memoryLock);
        GuardMark(start, end, newProtect);
    }
    *oldProtect = info.State == MEM_COMMIT ? info.Protect : PAGE_NOACCESS;
    if (mprotect(reinterpret_cast<void *>(start), end - start, prot) != 0)
        return Fail(ERROR_INVALID_ADDRESS);
    return TRUE;
}

BOOL VirtualFree(void *address, SIZE_T size, DWORD freeType) {
    uintptr_t pageMask = PageSize() - 1;
    uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~pageMask;
    if (freeType == MEM_RELEASE) {
        std::lock_guard<std::mutex> hold(s_memoryLock);
        // Looks for the exact base that VirtualAlloc returned, so an address inside a region is
        // refused, as is a size other than 0.
        auto region = s_regions.find(reinterpret_cast<uintptr_t>(address));
        if (size || region == s_regions.end())
            return Fail(ERROR_INVALID_PARAMETER);
        // Without this, a later mapping at the same addresses could be reported with stale guard
        // attributes. The entry is erased last because its size is still needed for munmap.
        GuardMark(region->first, region->first + region->second, 0);
        munmap(address, region->second);
        s_regions.erase(region);
        return TRUE;
    }
    if (freeType != MEM_DECOMMIT || !size)
        return Fail(ERROR_INVALID_PARAMETER);
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + pageMask) & ~pageMask;
    if (!RangeMapped(start, end))
        return Fail(ERROR_INVALID_ADDRESS);
    {
        std::lock_guard<std::mutex> hold(s_memoryLock);
        GuardMark(start, end, 0);
    }
    // Leaves the range mapped without access, so VirtualQuery reports it as reserved and a later
    // commit can use it again.
    if (mprotect(reinterpret_cast<void *>(start), end - start, PROT_NONE) != 0)
        return Fail(ERROR_INVALID_ADDRESS);
    // Drops the contents: private anonymous pages read as zero after they are committed again.
    madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    return TRUE;
}
