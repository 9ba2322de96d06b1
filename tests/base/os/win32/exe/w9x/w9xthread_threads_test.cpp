// The worker pool: idle token, idle procedures, requests and their waits,
// the park and wake events and the pool's stop. Most tests share the
// process's pool; those that stop it or need it fresh run in a child.
#include "base/os/win32/exe/w9x/w9xthread.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

namespace w9xthread_threads_test {

namespace {

constexpr u32 WORKERS = 2;

// One queued request of the test handler.
struct Request {
    DWORD thread = 0; // the worker that processed it
    std::atomic<bool> freed{false};
};

// Processes requests, optionally announcing each start and holding it until
// released; counts what it did.
class TestHandler : public ExeRequestHandler {
public:
    explicit TestHandler(std::atomic<bool> *destroyed = nullptr) : m_destroyed(destroyed) {}
    ~TestHandler() override {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void Process(void *request, CCritSect *workerLock, u32) override {
        workerLock->Leave();
        static_cast<Request *>(request)->thread = GetCurrentThreadId();
        if (m_entered)
            SetEvent(m_entered);
        if (m_release)
            WaitForSingleObject(m_release, INFINITE);
        m_processed.fetch_add(1);
    }
    void FreeRequest(void *request) override { static_cast<Request *>(request)->freed = true; }

    HANDLE m_entered = nullptr; // manual-reset, set when a request starts
    HANDLE m_release = nullptr; // manual-reset, awaited by every request
    std::atomic<u32> m_processed{0};

private:
    std::atomic<bool> *m_destroyed;
};

// The test's own reference, as an opener would hold one.
void HandlerHold(TestHandler *handler) {
    handler->m_refCount.fetch_add(1);
}
void HandlerDrop(TestHandler *handler) {
    if (handler->m_refCount.fetch_sub(1) == 1)
        delete handler;
}

class Pool : public testing::Test {
protected:
    void SetUp() override {
        ExeApiEnsureInit();
        // An idle procedure an earlier test left behind could keep a worker
        // busy for good: the wait below would never end.
        ASSERT_EQ(ExeIdleProcCount(), 0u) << "an earlier test left an idle procedure";
        // Both workers have finished their passes and sleep without limit.
        ASSERT_TRUE(Eventually([] { return PlatformWaitingThreads() == WORKERS; }));
    }
};

// An idle procedure of one test, removed when the test ends however it ends
// (a failed assertion returns early), after `stop` has run: a procedure that
// asks to run again at once must be told to stop asking first.
class IdleProcScope {
public:
    explicit IdleProcScope(ExeIdleProc proc, void (*stop)() = nullptr) : m_proc(proc), m_stop(stop) {
        ExeIdleProcAdd(proc);
    }
    ~IdleProcScope() { Remove(); }
    void Remove() {
        if (!m_proc)
            return;
        if (m_stop)
            m_stop();
        ExeIdleProcRemove(m_proc);
        m_proc = nullptr;
    }

private:
    ExeIdleProc m_proc;
    void (*m_stop)();
};

// --- The idle token ------------------------------------------------------------------

std::atomic<u32> s_idleWorkers; // bit (workerId - 1) for every worker seen
std::atomic<u32> s_idleInside;
std::atomic<bool> s_idleOverlap;
std::atomic<bool> s_idleWrongState;

u32 TurnProc(u32, u32 workerId) {
    if (s_idleInside.fetch_add(1) != 0)
        s_idleOverlap = true;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    if ((workerId != 1 && workerId != 2) || strcmp(name, "W9xWorker") != 0 || PropContextGet())
        s_idleWrongState = true;
    AssertCanWait(); // blocking waits are allowed here
    s_idleWorkers.fetch_or(1u << (workerId - 1));
    s_idleInside.fetch_sub(1);
    return EXE_IDLE_NO_LIMIT;
}

// A worker woken while the other holds a request takes the free token, runs
// the idle procedures and gives the token back: both workers take turns, and
// never at the same time.
TEST_F(Pool, WorkersTakeTurnsWithTheToken) {
    s_idleWorkers = 0;
    s_idleOverlap = false;
    s_idleWrongState = false;
    IdleProcScope turn(TurnProc);

    TestHandler *handler = new TestHandler;
    HandlerHold(handler);
    handler->m_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handler->m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Request held;
    u32 heldId = ExeRequestQueue(handler, &held);
    ASSERT_EQ(WaitForSingleObject(handler->m_entered, GIVE_UP_MS), WAIT_OBJECT_0);
    // The worker that took it ran the idle procedures before.
    u32 first = s_idleWorkers.load();
    EXPECT_TRUE(first == 1 || first == 2) << first;

    // The other worker completes this one; it ran the idle procedures first.
    TestHandler *quick = new TestHandler;
    Request next;
    u32 nextId = ExeRequestQueue(quick, &next);
    EXPECT_EQ(ExeIoWait(nullptr, nextId, GIVE_UP_MS), 1u);
    EXPECT_EQ(s_idleWorkers.load(), 3u);
    EXPECT_NE(next.thread, 0u);

    SetEvent(handler->m_release);
    EXPECT_EQ(ExeIoWait(nullptr, heldId, GIVE_UP_MS), 1u);
    EXPECT_NE(held.thread, next.thread);
    EXPECT_TRUE(held.freed.load());
    EXPECT_TRUE(next.freed.load());
    EXPECT_EQ(handler->m_processed.load(), 1u);
    EXPECT_FALSE(s_idleOverlap.load());
    EXPECT_FALSE(s_idleWrongState.load());

    turn.Remove();
    CloseHandle(handler->m_entered);
    CloseHandle(handler->m_release);
    HandlerDrop(handler);
}

std::atomic<bool> s_hold;
std::atomic<DWORD> s_holder;
std::atomic<bool> s_holderChanged;

u32 HoldProc(u32, u32) {
    if (!s_hold.load())
        return EXE_IDLE_NO_LIMIT;
    DWORD self = GetCurrentThreadId();
    DWORD expected = 0;
    if (!s_holder.compare_exchange_strong(expected, self) && expected != self)
        s_holderChanged = true;
    return 0;
}

// While an idle procedure asks to run again at once, its worker keeps the
// token and takes no request; the other worker completes them all.
TEST_F(Pool, IdleProcedureReturningZeroKeepsItsWorkerAway) {
    constexpr u32 REQUESTS = 8;
    s_hold = true;
    s_holder = 0;
    s_holderChanged = false;
    IdleProcScope hold(HoldProc, [] { s_hold = false; });

    TestHandler *handler = new TestHandler;
    HandlerHold(handler);
    Request requests[REQUESTS];
    u32 ids[REQUESTS];
    for (u32 i = 0; i < REQUESTS; ++i)
        ids[i] = ExeRequestQueue(handler, &requests[i]);
    for (u32 id : ids)
        EXPECT_EQ(ExeIoWait(nullptr, id, GIVE_UP_MS), 1u);
    ASSERT_NE(s_holder.load(), 0u);
    for (const Request &request : requests) {
        EXPECT_NE(request.thread, 0u);
        EXPECT_NE(request.thread, s_holder.load());
    }
    EXPECT_FALSE(s_holderChanged.load());

    hold.Remove();
    // The holder gives the token back and sleeps again.
    EXPECT_TRUE(Eventually([] { return PlatformWaitingThreads() == WORKERS; }));
    HandlerDrop(handler);
}

// --- Idle procedure array ------------------------------------------------------------

std::atomic<u32> s_calls[16];
std::atomic<u32> s_callCount;

template <u32 N> u32 RecordProc(u32, u32) {
    u32 at = s_callCount.fetch_add(1);
    if (at < arrsize(s_calls))
        s_calls[at] = N;
    return EXE_IDLE_NO_LIMIT;
}

// Runs one idle pass by waking a worker with an empty request; returns the
// procedures' ids in the order of that pass.
void RunPass(u32 expected, u32 *out) {
    s_callCount = 0;
    TestHandler *handler = new TestHandler;
    Request request;
    ExeIoWait(nullptr, ExeRequestQueue(handler, &request), GIVE_UP_MS);
    ASSERT_TRUE(Eventually([expected] { return s_callCount.load() >= expected; }));
    for (u32 i = 0; i < expected; ++i)
        out[i] = s_calls[i].load();
    // A second pass may follow the request; let it end.
    ASSERT_TRUE(Eventually([] { return PlatformWaitingThreads() == WORKERS; }));
}

TEST_F(Pool, RemovingMovesTheLastIntoThePlace) {
    EXPECT_EQ(ExeIdleProcCount(), 0u);
    ExeIdleProcAdd(RecordProc<1>);
    ExeIdleProcAdd(RecordProc<2>);
    ExeIdleProcAdd(RecordProc<3>);
    u32 order[3];
    RunPass(3, order);
    EXPECT_EQ(order[0], 1u);
    EXPECT_EQ(order[1], 2u);
    EXPECT_EQ(order[2], 3u);

    ExeIdleProcRemove(RecordProc<1>);
    RunPass(2, order);
    EXPECT_EQ(order[0], 3u);
    EXPECT_EQ(order[1], 2u);

    ExeIdleProcRemove(RecordProc<1>); // absent: nothing
    EXPECT_EQ(ExeIdleProcCount(), 2u);
    ExeIdleProcAdd(RecordProc<2>); // twice: runs twice
    RunPass(3, order);
    EXPECT_EQ(order[0], 3u);
    EXPECT_EQ(order[1], 2u);
    EXPECT_EQ(order[2], 2u);

    ExeIdleProcRemove(RecordProc<2>);
    ExeIdleProcRemove(RecordProc<2>);
    ExeIdleProcRemove(RecordProc<3>);
    EXPECT_EQ(ExeIdleProcCount(), 0u);
}

// --- Requests and waits -----------------------------------------------------------------

unsigned WaitForIdProc(void *param) {
    u32 *slot = static_cast<u32 *>(param);
    *slot = ExeIoWait(nullptr, *slot, GIVE_UP_MS);
    return 0;
}

TEST_F(Pool, IoWaitResults) {
    // Never issued.
    EXPECT_EQ(ExeIoWait(nullptr, 0xFFFFFF00u, GIVE_UP_MS), 1u);

    TestHandler *handler = new TestHandler;
    HandlerHold(handler);
    handler->m_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handler->m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Request request;
    u32 id = ExeRequestQueue(handler, &request);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(handler->m_entered, GIVE_UP_MS), WAIT_OBJECT_0);

    // Running: no wait, then a wait that times out and takes its waiter back,
    // so that the completion below does not touch its closed event.
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 0u);
    EXPECT_EQ(ExeIoWait(nullptr, id, 20), 0u);

    // A waiter that is there at the completion is released by it.
    ASSERT_TRUE(Eventually([] { return PlatformWaitingThreads() == WORKERS; }));
    u32 waited = id;
    HANDLE waiter = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, WaitForIdProc, &waited, 0, nullptr));
    ASSERT_TRUE(Eventually([] { return PlatformWaitingThreads() == WORKERS + 1; }));
    SetEvent(handler->m_release);
    EXPECT_EQ(WaitForSingleObject(waiter, GIVE_UP_MS), WAIT_OBJECT_0);
    CloseHandle(waiter);
    EXPECT_EQ(waited, 1u);

    // Completed.
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 1u);
    EXPECT_EQ(ExeIoWait(nullptr, id, GIVE_UP_MS), 1u);
    EXPECT_TRUE(request.freed.load());

    // Ids follow each other.
    CloseHandle(handler->m_entered);
    handler->m_entered = nullptr;
    Request after;
    u32 next = ExeRequestQueue(handler, &after);
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(ExeIoWait(nullptr, next, GIVE_UP_MS), 1u);
    CloseHandle(handler->m_release);
    HandlerDrop(handler);
}

// A queued request holds a reference to its handler; the release of the
// last one destroys it.
TEST_F(Pool, LastReferenceDestroysTheHandler) {
    std::atomic<bool> destroyed{false};
    TestHandler *handler = new TestHandler(&destroyed);
    Request request;
    u32 id = ExeRequestQueue(handler, &request);
    EXPECT_EQ(ExeIoWait(nullptr, id, GIVE_UP_MS), 1u);
    // The completion signals its waiters and drops the reference under the
    // worker lock, which this second look takes after it.
    EXPECT_EQ(ExeIoWait(nullptr, id, 0), 1u);
    EXPECT_TRUE(destroyed.load());
    EXPECT_TRUE(request.freed.load());
}

// --- Park, wake and stop (children) -------------------------------------------------------------

unsigned GuardProc(void *param) {
    // Fails the child when it has not ended by then.
    if (WaitForSingleObject(static_cast<HANDLE>(param), GIVE_UP_MS) != WAIT_OBJECT_0) {
        fprintf(stderr, "hung\n");
        _exit(3);
    }
    return 0;
}

void GuardStart() {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    _beginthreadex(nullptr, 0, GuardProc, never, 0, nullptr);
}

u32 IdleNothing(u32, u32) {
    return EXE_IDLE_NO_LIMIT;
}

// A wake that came before a lazy use of the table still releases the park.
TEST(PoolThreads, WakeBeforeALazyUseIsKept) {
    EXPECT_EXIT(
        {
            GuardStart();
            ExeApiEnsureInit();
            ExeWake();
            ExeIdleProcAdd(IdleNothing);
            ExeIdleProcRemove(IdleNothing);
            ExeApiEnsureInit();
            ExeRun();
            exit(0); // the layer's shut-down runs, still under the guard
        },
        testing::ExitedWithCode(0), "");
}

std::atomic<u32> s_stopProcessed;
std::atomic<u32> s_stopDeadlockLogs;

void CountDeadlockLog(int, const char16_t *text) {
    if (StrStr(text, u"Deadlock"))
        s_stopDeadlockLogs.fetch_add(1);
}

class CountingHandler : public ExeRequestHandler {
public:
    void Process(void *, CCritSect *workerLock, u32) override {
        workerLock->Leave();
        Sleep(5);
        s_stopProcessed.fetch_add(1);
    }
    void FreeRequest(void *) override {}
};

// Registered before the layer's shut-down, so it runs after it.
void ReportStop() {
    bool clean = s_stopDeadlockLogs.load() == 0 && ExeCounterGet(EXE_COUNTER_THREADS_RUNNING) == 0;
    _exit(static_cast<int>(10 + s_stopProcessed.load() + (clean ? 0 : 50)));
}

// The exit-time shut-down first lets every queued request finish, then stops
// the workers; no thread is left for the deadlock check.
TEST(PoolThreads, ShutdownFinishesQueuedRequests) {
    EXPECT_EXIT(
        {
            GuardStart();
            atexit(ReportStop);
            LogHandlerAdd(CountDeadlockLog);
            CountingHandler *handler = new CountingHandler;
            handler->m_refCount = 1; // kept for the whole run
            for (int i = 0; i < 4; ++i) {
                ExeApiEnsureInit();
                ExeRequestQueue(handler, nullptr);
            }
            exit(0);
        },
        testing::ExitedWithCode(14), "");
}

TEST(PoolThreads, QueueAfterDestroyIsFatal) {
    EXPECT_EXIT(
        {
            ExeApiEnsureInit();
            ExeDestroy(INFINITE);
            ExeRequestQueue(new CountingHandler, nullptr);
        },
        testing::ExitedWithCode(1), "!s_destroying");
}

std::atomic<u32> s_againRuns;

u32 AgainProc(u32, u32) {
    s_againRuns.fetch_add(1);
    return EXE_IDLE_NO_LIMIT;
}

// After a complete stop, a lazy use builds the pool again.
TEST(PoolThreads, InitializeAfterDestroyStartsAgain) {
    EXPECT_EXIT(
        {
            GuardStart();
            ExeApiEnsureInit();
            ExeDestroy(INFINITE);
            if (ExeCounterGet(EXE_COUNTER_THREADS_RUNNING) != 0)
                _exit(4);
            ExeIdleProcAdd(AgainProc);
            TestHandler *handler = new TestHandler;
            Request request;
            if (ExeIoWait(nullptr, ExeRequestQueue(handler, &request), GIVE_UP_MS) != 1)
                _exit(5);
            if (!Eventually([] { return s_againRuns.load() > 0; }))
                _exit(6);
            ExeIdleProcRemove(AgainProc);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace w9xthread_threads_test
