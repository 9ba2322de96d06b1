// The function table's lazy initialise and the per-thread record under
// concurrent use.
#include "base/os/win32/exe/exeapi.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs two checks on per-process and per-thread state. The first releases several threads into
// ExeApiEnsureInit together in a child process and turns the number of Winsock cleanups at exit
// into the exit code. The second has threads set and read back their own property context while
// the main thread holds another.
constexpr int THREADS = 8;

std::atomic<int> s_ready;

unsigned FirstUseProc(void *) {
    s_ready.fetch_add(1);
    // Spins until all THREADS threads have arrived, so that their first calls overlap as closely
    // as possible.
    while (s_ready.load() < THREADS) {
    }
    ExeApiEnsureInit();
    return 0;
}

// Registered before the first use, so it runs after every exit-time function
// registered by it: each ExeApiShutdown ends with one WSACleanup.
void ReportShutdowns() {
    // One cleanup gives 10 + 1 = 11, the code the test expects; a second registration would give
    // 12, and none 10.
    _exit(10 + static_cast<int>(PlatformWinsockCleanupCount()));
}

TEST(ExeApiThreads, ShutdownRegisteredOnceUnderConcurrentFirstUse) {
    EXPECT_EXIT(
        {
            atexit(ReportShutdowns);
            HANDLE threads[THREADS];
            for (HANDLE &thread : threads) {
                thread = reinterpret_cast<HANDLE>(
                    _beginthreadex(nullptr, 0, FirstUseProc, nullptr, 0, nullptr));
            }
            for (HANDLE thread : threads) {
                // Every initialise must have returned before exit starts running the exit-time
                // functions.
                WaitForSingleObject(thread, INFINITE);
                CloseHandle(thread);
            }
            exit(0);
        },
        testing::ExitedWithCode(11), "");
}

struct ContextProbe {
    PropContext *own;
    PropContext *seenFirst;
    PropContext *seenAfter;
};

unsigned ContextProc(void *param) {
    ContextProbe *probe = static_cast<ContextProbe *>(param);
    probe->seenFirst = PropContextGet();
    PropContextSet(probe->own);
    probe->seenAfter = PropContextGet();
    return 0;
}

TEST(ExeApiThreads, PropertyContextIsPerThread) {
    // These pointers are only compared here, never dereferenced, so made-up distinct addresses
    // will do.
    PropContext *mine = reinterpret_cast<PropContext *>(0x1000);
    PropContext *saved = PropContextGet();
    PropContextSet(mine);
    ContextProbe probes[2] = {{reinterpret_cast<PropContext *>(0x2000), nullptr, nullptr},
                              {reinterpret_cast<PropContext *>(0x3000), nullptr, nullptr}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, ContextProc, &probes[i], 0, nullptr));
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    for (const ContextProbe &probe : probes) {
        // Null although the main thread had already set its own context: a new thread inherits
        // nothing.
        EXPECT_EQ(probe.seenFirst, nullptr);
        EXPECT_EQ(probe.seenAfter, probe.own);
    }
    EXPECT_EQ(PropContextGet(), mine);
    PropContextSet(saved);
}

} // namespace
