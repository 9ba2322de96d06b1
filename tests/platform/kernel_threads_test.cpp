// Events, critical sections and threads of the stand-in platform layer under
// concurrency. Threads are made to reach their waits before the test acts,
// so nothing here depends on timing.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Waiter {
    HANDLE event;
    std::atomic<int> *released;
    DWORD result;
};

unsigned WaitProc(void *param) {
    Waiter *waiter = static_cast<Waiter *>(param);
    waiter->result = WaitForSingleObject(waiter->event, INFINITE);
    waiter->released->fetch_add(1);
    return 0;
}

HANDLE Start(unsigned (*proc)(void *), void *param) {
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, param, 0, nullptr));
    EXPECT_NE(thread, nullptr);
    return thread;
}

// A failing test gives up after this long instead of hanging.
constexpr DWORD GIVE_UP_MS = 30000;

template <typename Pred> bool Eventually(Pred pred) {
    for (DWORD waited = 0; !pred(); ++waited) {
        if (waited == GIVE_UP_MS)
            return false;
        Sleep(1);
    }
    return true;
}

bool AwaitWaiting(uint32_t count) {
    return Eventually([count] { return PlatformWaitingThreads() == count; });
}

void Join(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, GIVE_UP_MS), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

// A set followed at once by a reset still releases every thread that was
// waiting at the set: the reset cannot take back a set that already released
// its waiters. Repeated, since the waiters may or may not run before the
// reset in any one round.
TEST(EventThreads, ManualResetSetThenResetReleasesAllWaiters) {
    constexpr int WAITERS = 4;
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        std::atomic<int> released{0};
        std::vector<Waiter> waiters(WAITERS, Waiter{event, &released, WAIT_FAILED});
        std::vector<HANDLE> threads;
        for (Waiter &waiter : waiters)
            threads.push_back(Start(WaitProc, &waiter));
        ASSERT_TRUE(AwaitWaiting(WAITERS));

        SetEvent(event);
        ResetEvent(event);
        bool all = Eventually([&released] { return released.load() == WAITERS; });
        EXPECT_TRUE(all) << released.load() << " released";
        if (!all)
            SetEvent(event); // let the stranded waiters go
        for (HANDLE thread : threads)
            Join(thread);
        for (const Waiter &waiter : waiters)
            EXPECT_EQ(waiter.result, WAIT_OBJECT_0);
        // Reset for anyone who comes later.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
        if (!all)
            break;
    }
}

// An auto-reset set hands itself to exactly one waiter; a reset right after
// cannot swallow it, and the other waiter stays blocked until the next set.
TEST(EventThreads, AutoResetReleasesExactlyOneWaiterPerSet) {
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        std::atomic<int> released{0};
        Waiter waiters[2] = {{event, &released, WAIT_FAILED}, {event, &released, WAIT_FAILED}};
        HANDLE threads[2] = {Start(WaitProc, &waiters[0]), Start(WaitProc, &waiters[1])};
        ASSERT_TRUE(AwaitWaiting(2));

        SetEvent(event);
        ResetEvent(event);
        bool one = Eventually([&released] { return released.load() == 1; });
        EXPECT_TRUE(one);
        EXPECT_EQ(PlatformWaitingThreads(), one ? 1u : 2u);

        SetEvent(event);
        if (!one)
            SetEvent(event);
        Join(threads[0]);
        Join(threads[1]);
        EXPECT_EQ(released.load(), 2);
        // Both sets went to waiters; none is left over.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
        if (!one)
            break;
    }
}

struct Counter {
    CRITICAL_SECTION *section;
    long value;
};

unsigned CountProc(void *param) {
    Counter *counter = static_cast<Counter *>(param);
    for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(counter->section);
        EnterCriticalSection(counter->section); // recursive
        ++counter->value;
        LeaveCriticalSection(counter->section);
        LeaveCriticalSection(counter->section);
    }
    return 0;
}

TEST(CriticalSectionThreads, RecursiveAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    Counter counter{&section, 0};
    HANDLE threads[3] = {Start(CountProc, &counter), Start(CountProc, &counter),
                         Start(CountProc, &counter)};
    for (HANDLE thread : threads)
        Join(thread);
    EXPECT_EQ(counter.value, 60000);
    DeleteCriticalSection(&section);
}

struct EndProbe {
    std::atomic<bool> passedEnd{false};
    DWORD threadId = 0;
};

unsigned TerminateSelfProc(void *param) {
    EndProbe *probe = static_cast<EndProbe *>(param);
    probe->threadId = GetCurrentThreadId();
    TerminateThread(GetCurrentThread(), 7);
    probe->passedEnd = true;
    return 0;
}

TEST(ThreadThreads, TerminateEndsOnlyTheCallingThread) {
    EndProbe probe;
    unsigned id = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TerminateSelfProc, &probe, 0, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, GIVE_UP_MS), WAIT_OBJECT_0);
    EXPECT_FALSE(probe.passedEnd.load());
    EXPECT_EQ(probe.threadId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    // Another thread cannot be ended from outside.
    EXPECT_FALSE(TerminateThread(thread, 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(thread);
}

struct TlsProbe {
    DWORD index;
    void *seen;
};

unsigned TlsProc(void *param) {
    TlsProbe *probe = static_cast<TlsProbe *>(param);
    probe->seen = TlsGetValue(probe->index);
    TlsSetValue(probe->index, probe);
    return 0;
}

TEST(TlsThreads, ValuesArePerThread) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine;
    TlsSetValue(index, &mine);
    TlsProbe probe{index, &mine};
    Join(Start(TlsProc, &probe));
    EXPECT_EQ(probe.seen, nullptr);
    EXPECT_EQ(TlsGetValue(index), &mine);
    EXPECT_TRUE(TlsFree(index));
}

} // namespace
