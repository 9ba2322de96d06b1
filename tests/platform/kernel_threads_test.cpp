// Events, critical sections and threads of the stand-in platform layer under
// concurrency. Threads are made to reach their waits before the test acts,
// so nothing here depends on timing.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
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
constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

// Measured on the clock, not in sleeps: on a loaded machine a one-millisecond
// sleep can last many times that.
template <typename Pred> bool Eventually(Pred pred) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(GIVE_UP_MS);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        Sleep(1);
    }
    return true;
}

// Waits until exactly `count` threads more than `before` are blocked. The
// count is process-wide, and a waiter stranded by an earlier failing test
// stays blocked for good, so a test counts from what it found on entry.
bool AwaitWaiting(uint32_t before, uint32_t count) {
    return Eventually([=] { return PlatformWaitingThreads() == before + count; });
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
        uint32_t before = PlatformWaitingThreads();
        std::vector<HANDLE> threads;
        for (Waiter &waiter : waiters)
            threads.push_back(Start(WaitProc, &waiter));
        ASSERT_TRUE(AwaitWaiting(before, WAITERS));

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
        uint32_t before = PlatformWaitingThreads();
        HANDLE threads[2] = {Start(WaitProc, &waiters[0]), Start(WaitProc, &waiters[1])};
        ASSERT_TRUE(AwaitWaiting(before, 2));

        SetEvent(event);
        ResetEvent(event);
        bool one = Eventually([&released] { return released.load() == 1; });
        EXPECT_TRUE(one);
        EXPECT_EQ(PlatformWaitingThreads(), before + (one ? 1u : 2u));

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

struct RunProbe {
    std::atomic<bool> ran{false};
};

unsigned RunProc(void *param) {
    static_cast<RunProbe *>(param)->ran = true;
    return 42;
}

// A thread started suspended runs only from its first ResumeThread on, and
// its exit code follows it from STILL_ACTIVE to its result.
TEST(ThreadThreads, SuspendedStartRunsOnResume) {
    RunProbe probe;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, RunProc, &probe, CREATE_SUSPENDED, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(probe.ran.load());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, GIVE_UP_MS), WAIT_OBJECT_0);
    EXPECT_TRUE(probe.ran.load());
    EXPECT_EQ(ResumeThread(thread), 0u); // not suspended
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);

    EXPECT_EQ(_beginthreadex(nullptr, 0, RunProc, &probe, 0x8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

struct NameProbe {
    HANDLE go;
    char name[32];
};

unsigned NameProc(void *param) {
    NameProbe *probe = static_cast<NameProbe *>(param);
    WaitForSingleObject(probe->go, INFINITE);
    pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name));
    return 0;
}

// Names reach the host cut to 15 bytes of UTF-8, never inside a character;
// a thread can be named from outside while it runs.
TEST(ThreadThreads, DescriptionBecomesTheHostName) {
    struct Case {
        const char16_t *description;
        const char *expected;
    } cases[] = {
        {u"W9xWorker", "W9xWorker"},
        {u"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {u"ABCDEFGHIJKLMN\u00e9X", "ABCDEFGHIJKLMN"}, // the two-byte letter would pass 15
        {u"ABCDEFGHIJKLM\u00e9X", "ABCDEFGHIJKLM\xc3\xa9"},
    };
    for (const Case &c : cases) {
        NameProbe probe{CreateEventW(nullptr, TRUE, FALSE, nullptr), {}};
        HANDLE thread = Start(NameProc, &probe);
        EXPECT_EQ(SetThreadDescription(thread, c.description), 0);
        SetEvent(probe.go);
        Join(thread);
        EXPECT_STREQ(probe.name, c.expected);
        CloseHandle(probe.go);
    }
    EXPECT_LT(SetThreadDescription(nullptr, u"x"), 0);
}

struct MultiWaiter {
    HANDLE events[2];
    DWORD result;
};

unsigned MultiWaitProc(void *param) {
    MultiWaiter *waiter = static_cast<MultiWaiter *>(param);
    waiter->result = WaitForMultipleObjects(2, waiter->events, FALSE, INFINITE);
    return 0;
}

// A blocked any-of wait is released by its second object and leaves the
// first one's later set for the next wait.
TEST(WaitMultipleThreads, BlockedWaitTakesOnlyWhatReleasedIt) {
    MultiWaiter waiter{{CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)},
                       WAIT_FAILED};
    uint32_t before = PlatformWaitingThreads();
    HANDLE thread = Start(MultiWaitProc, &waiter);
    ASSERT_TRUE(AwaitWaiting(before, 1));
    SetEvent(waiter.events[1]);
    Join(thread);
    EXPECT_EQ(waiter.result, WAIT_OBJECT_0 + 1);
    SetEvent(waiter.events[0]);
    EXPECT_EQ(WaitForSingleObject(waiter.events[0], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(waiter.events[1], 0), WAIT_TIMEOUT);
    CloseHandle(waiter.events[0]);
    CloseHandle(waiter.events[1]);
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
