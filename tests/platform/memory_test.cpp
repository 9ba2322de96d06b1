/*
 * Walks pages of address space through reservation, commitment, protection changes and release,
 * and reads each outcome back through Query. The first test carries one page of a four-page
 * reservation through those states in order, so each step relies on the one before it. The other
 * two tests turn to memory that VirtualAlloc did not hand out: a plain mmap mapping with a hole
 * behind it, and the calling thread's own stack.
 */
#include "platform/win32/memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/win32/kernel.h"

namespace {

// Success means that the full structure size came back. The check is non-fatal, so a failed query
// marks the test as failed and lets it run on.
MEMORY_BASIC_INFORMATION Query(const void *address) {
    MEMORY_BASIC_INFORMATION info;
    EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
    return info;
}

TEST(VirtualMemory, ReserveCommitGuardAndRelease) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char *base = static_cast<char *>(VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    // The address is rounded down to its page, while AllocationBase still names the start of the
    // whole reservation. With 4096-byte pages, offset 4106 reports base + 4096.
    MEMORY_BASIC_INFORMATION info = Query(base + page + 10);
    EXPECT_EQ(info.BaseAddress, base + page);
    EXPECT_EQ(info.AllocationBase, base);
    EXPECT_EQ(info.State, MEM_RESERVE);
    EXPECT_EQ(info.Protect, 0u);

    // Committing part of it splits it into regions.
    ASSERT_EQ(VirtualAlloc(base + page + 1, page - 1, MEM_COMMIT, PAGE_READWRITE), base + page);
    // The request above covers page - 1 bytes from offset page + 1, so it ends at 2 * page and
    // widens to exactly the second page. The value written here is the marker checked again after
    // the protection changes.
    base[page] = 1;
    info = Query(base + page);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    EXPECT_EQ(info.RegionSize, page);
    EXPECT_EQ(info.AllocationBase, base);

    // The guard attribute takes access away and is reported back.
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_READWRITE | PAGE_GUARD, &old));
    EXPECT_EQ(old, PAGE_READWRITE);
    info = Query(base + page);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE | PAGE_GUARD);
    // The store runs in a child process that has to die from it, so the marker in this process
    // stays 1.
    EXPECT_DEATH(base[page] = 2, "");
    ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_READONLY, &old));
    EXPECT_EQ(old, PAGE_READWRITE | PAGE_GUARD);
    EXPECT_EQ(base[page], 1); // contents kept throughout
    EXPECT_EQ(Query(base + page).Protect, PAGE_READONLY);

    // Decommitting takes the page back to the reserved state; the reservation itself lasts until
    // it is released at its base.
    ASSERT_TRUE(VirtualFree(base + page, page, MEM_DECOMMIT));
    EXPECT_EQ(Query(base + page).State, MEM_RESERVE);
    EXPECT_FALSE(VirtualFree(base + page, 0, MEM_RELEASE)); // not a region's start
    ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    // Released: no longer a reservation (the address itself may already be
    // reused by another mapping of this process).
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, RequestsOnUnmappedMemoryOrWithBadArgumentsFail) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char *mapped = static_cast<char *>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapped, MAP_FAILED);
    // Two mapped pages followed by a hole remain, so a two-page request from the second page
    // starts on mapped memory and runs into the hole.
    ASSERT_EQ(munmap(mapped + 2 * page, page), 0);

    // Part of the range lies where nothing is mapped.
    EXPECT_EQ(VirtualAlloc(mapped + page, 2 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    DWORD old = 0;
    EXPECT_FALSE(VirtualProtect(mapped + page, 2 * page, PAGE_READONLY, &old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(Query(mapped).Protect, PAGE_READWRITE); // nothing changed

    EXPECT_FALSE(VirtualProtect(mapped, page, PAGE_NOACCESS | PAGE_GUARD, &old));
    EXPECT_FALSE(VirtualProtect(mapped, page, 0x3, &old));
    EXPECT_FALSE(VirtualProtect(mapped, page, PAGE_READONLY, nullptr));
    // MEM_COMMIT alone does not reserve, so with a null address there is nothing to commit.
    EXPECT_EQ(VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    MEMORY_BASIC_INFORMATION info;
    EXPECT_EQ(VirtualQuery(mapped, &info, sizeof(info) - 1), 0u);
    munmap(mapped, 2 * page);
}

TEST(VirtualMemory, StackAddressesReportTheStacksLowEnd) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    void *low = nullptr;
    size_t size = 0;
    ASSERT_EQ(pthread_attr_getstack(&attr, &low, &size), 0);
    pthread_attr_destroy(&attr);
    int local = 0;
    // The local may lie in any page of the stack, yet AllocationBase has to be the low end of the
    // whole stack as pthread reports it, not the start of that page.
    MEMORY_BASIC_INFORMATION info = Query(&local);
    EXPECT_EQ(info.AllocationBase, low);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
}

} // namespace
