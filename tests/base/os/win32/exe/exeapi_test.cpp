// The operating-system function table, its wrappers, counters and the
// per-thread state.
#include "base/os/win32/exe/exeapi.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exeops.h"

#include <gtest/gtest.h>

namespace {

TEST(ExeApi, CountersAreBoundedByTheirCount) {
    u32 before = ExeCounterGet(16);
    ExeCounterIncrement(16);
    ExeCounterIncrement(16);
    ExeCounterDecrement(16);
    EXPECT_EQ(ExeCounterGet(16), before + 1);
    // Brings the counter back to its starting value, since it outlives this test. Id 16 is the
    // last valid one; 17 already fails the bound.
    ExeCounterDecrement(16);
    EXPECT_EXIT(ExeCounterGet(17), testing::ExitedWithCode(1), "id < NUM_IOPERF_COUNTERS");
    EXPECT_EXIT(ExeCounterIncrement(NUM_IOPERF_COUNTERS), testing::ExitedWithCode(1),
                "id < NUM_IOPERF_COUNTERS");
}

TEST(ExeApi, TableSlots) {
    const ExeApiOps *ops = ExeApiGetOps();
    // Views the table as a plain array of pointers, which holds only while each of its first 30
    // members is a function pointer of the size of void *.
    void *const *slots = reinterpret_cast<void *const *>(ops);
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;

    EXPECT_EQ(ops->reserved14(), 1u);
    EXPECT_EQ(ops->reserved27(), 0u);
    ops->reserved25();
    ops->reserved28();
    ops->reserved29();
    void *block = ops->allocate(24);
    EXPECT_GE(MemSize(block), 24u);
    ops->free(block);

    EXPECT_EXIT(ops->reserved5(), testing::ExitedWithCode(1), "Not implemented");
    EXPECT_EXIT(ops->socketSetNotifyProc(), testing::ExitedWithCode(1), "SocketSetNotifyProc");
}

TEST(ExeApi, WakeReleasesTheParkedThread) {
    // A wake before the park is kept: the park returns at once.
    ExeWake();
    // If the earlier wake were lost, this call would park the test's only thread with nobody left
    // to wake it.
    ExeRun();
    // A lazy use starts a new run: the wake is needed again.
    ExeApiEnsureInit();
    ExeWake();
    ExeRun();
}

TEST(ExeApi, WaitGuard) {
    AssertCanWait();
    EXPECT_EXIT(
        {
            ExeWaitGuardSet(1);
            AssertCanWait();
        },
        testing::ExitedWithCode(1), "AssertCanWait");
    // The guard set above existed only in the child process. Here it is set and cleared again, so
    // waiting must be allowed afterwards.
    ExeWaitGuardSet(1);
    ExeWaitGuardSet(0);
    AssertCanWait();
}

TEST(ExeApi, FatalFormatsWithoutASourceFile) {
    // The # flag of the format supplies the 0x in the expected text, and .* stands for whatever
    // folder precedes the file name.
    EXPECT_EXIT(ExeFatal("WSAStartup %#x", 0x276b), testing::ExitedWithCode(1),
                "Assertion failed: WSAStartup 0x276b, file .*ederror\\.cpp, line 0");
}

} // namespace
