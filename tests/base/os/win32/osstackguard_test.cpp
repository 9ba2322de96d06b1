#include "base/os/win32/osstackguard.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/win32/memory.h"

namespace {

constexpr size_t STACK_BYTES = 512 * 1024;

// What one thread on a known stack does: goes down to `resetAt` bytes above
// the stack's low end, calls the reset there, comes back up and then, when
// `probeAt` is set, goes down to that depth again.
struct ThreadRun {
    uintptr_t low;
    u32 code;
    uintptr_t resetAt;
    uintptr_t probeAt;
    // Results.
    bool result;
    uintptr_t frame;
    uintptr_t allocationBase;
    bool probed;
};

__attribute__((noinline)) void Descend(ThreadRun *run, uintptr_t floor, bool reset) {
    volatile char pad[2048];
    pad[0] = 1;
    pad[sizeof(pad) - 1] = 1;
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here > floor) {
        Descend(run, floor, reset);
        pad[1] = pad[0]; // keeps the frame alive past the call (no tail call)
        return;
    }
    if (!reset) {
        run->probed = true;
        return;
    }
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(const_cast<char *>(pad), &info, sizeof(info)))
        run->allocationBase = reinterpret_cast<uintptr_t>(info.AllocationBase);
    run->frame = here;
    run->result = OsStackGuardReset(run->code);
}

void *ThreadMain(void *argument) {
    ThreadRun *run = static_cast<ThreadRun *>(argument);
    Descend(run, run->low + run->resetAt, true);
    if (run->probeAt)
        Descend(run, run->low + run->probeAt, false);
    return nullptr;
}

// Runs the thread on a stack of its own; the stack stays mapped for checks.
class StackGuard : public testing::Test {
protected:
    void SetUp() override {
        m_stack = mmap(nullptr, STACK_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        ASSERT_NE(m_stack, MAP_FAILED);
        m_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    }
    void TearDown() override { munmap(m_stack, STACK_BYTES); }

    void RunThread(ThreadRun *run) {
        run->low = reinterpret_cast<uintptr_t>(m_stack);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstack(&attr, m_stack, STACK_BYTES), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, ThreadMain, run), 0);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        pthread_attr_destroy(&attr);
    }

    DWORD ProtectionAt(uintptr_t address, SIZE_T *regionSize = nullptr) {
        MEMORY_BASIC_INFORMATION info;
        EXPECT_EQ(VirtualQuery(reinterpret_cast<void *>(address), &info, sizeof(info)),
                  sizeof(info));
        if (regionSize)
            *regionSize = info.RegionSize;
        return info.Protect;
    }

    void *m_stack = nullptr;
    uintptr_t m_page = 0;
};

TEST_F(StackGuard, OverflowCodeLetsTheThreadGoOnDeeper) {
    ThreadRun run = {};
    run.code = OS_EXCEPTION_STACK_OVERFLOW;
    run.resetAt = 256 * 1024;
    run.probeAt = 64 * 1024; // well below where the reset ran
    RunThread(&run);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.allocationBase, reinterpret_cast<uintptr_t>(m_stack));
    // The thread went on below the reset's frame, and no page of its stack
    // was made inaccessible.
    EXPECT_TRUE(run.probed);
    for (uintptr_t page = 1; page <= 8; ++page)
        EXPECT_EQ(ProtectionAt((run.frame & ~(m_page - 1)) - page * m_page),
                  static_cast<DWORD>(PAGE_READWRITE));
}

TEST_F(StackGuard, OtherCodesChangeNothing) {
    for (u32 code : {0u, 0xC0000005u, 0x80000001u, 0xC00000FCu, 0xC00000FEu}) {
        SCOPED_TRACE(code);
        ThreadRun run = {};
        run.code = code;
        run.resetAt = 256 * 1024;
        run.probeAt = 64 * 1024; // deeper than any guard would sit
        RunThread(&run);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(run.probed);
        for (uintptr_t page = 1; page <= 8; ++page)
            EXPECT_EQ(ProtectionAt((run.frame & ~(m_page - 1)) - page * m_page),
                      static_cast<DWORD>(PAGE_READWRITE));
    }
}

TEST_F(StackGuard, NoRoomAboveTheStacksLowestPage) {
    ThreadRun run = {};
    run.code = OS_EXCEPTION_STACK_OVERFLOW;
    run.resetAt = 15 * 1024; // the range would reach below the low end's first page
    run.probeAt = 8 * 1024;
    RunThread(&run);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.probed);
    EXPECT_GE(run.frame, run.low + 12 * 1024);
}

} // namespace
