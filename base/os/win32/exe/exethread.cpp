// Named, listed threads and the watchdog.
#include "base/os/win32/exe/exethread.h"

#include "base/os/win32/exe/errdump/eddeadlock.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edsignal.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/keyboard.h"

#include <atomic>
#include <new>

namespace {

constexpr u32 THREAD_RESERVED = 0xFFFFFFFF;

alignas(CCritSect) u8 s_threadLockSpace[sizeof(CCritSect)];
alignas(ThreadList) u8 s_threadListSpace[sizeof(ThreadList)];
CCritSect *s_threadLock;
ThreadList *s_threadList;

// Watchdog state.
std::atomic<u32> s_watchdogFlags;
std::atomic<u32> s_watchdogStarted;
// Raised by each stop: a watchdog whose wait outlasted its stop finds the
// generation it was started with gone and leaves, rather than running on
// (into a later start's event, or past the thread list's destruction).
std::atomic<u32> s_watchdogGeneration;

// The wake-up event, shared by a watchdog and the stop that ends it: a stop
// whose wait runs out before the watchdog leaves must neither close the event
// under it nor leave it open for good, so whichever lets go last closes it.
struct WatchdogShare {
    HANDLE event; // auto-reset
    u32 generation;
    std::atomic<u32> refs;
};
WatchdogShare *s_watchdogShare;
HANDLE s_watchdogThread;
std::atomic<u32> s_watchdogPeriodMs{WATCHDOG_PERIOD_MS};
std::atomic<u32> s_watchdogStopWaitMs{WATCHDOG_STOP_WAIT_MS};

unsigned ThreadStart(void *param) {
    ThreadRecord *record = static_cast<ThreadRecord *>(param);
    ExeCounterIncrement(EXE_COUNTER_THREADS_STARTED);
    ExeCounterIncrement(EXE_COUNTER_THREADS_RUNNING);
    // Room to write a crash report even when this thread's stack overflows.
    ErrThreadSignalStackInstall();
    u32 result = record->m_proc(record);
    ErrThreadSignalStackRemove();

    s_threadLock->Enter();
    s_threadList->ListUnlink(record);
    s_threadLock->Leave();
    record->~ThreadRecord();
    MEM_FREE(record);
    ExeCounterDecrement(EXE_COUNTER_THREADS_RUNNING);
    return result;
}

bool KeyDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// Ctrl+Alt+Shift+D+L, tested in the order below up to the first key that is up.
bool KeyChordDown() {
    return KeyDown('D') && KeyDown('L') && KeyDown(VK_MENU) && KeyDown(VK_SHIFT) &&
           KeyDown(VK_CONTROL);
}

void WatchdogShareRelease(WatchdogShare *share) {
    if (share->refs.fetch_sub(1) != 1)
        return;
    CloseHandle(share->event);
    share->~WatchdogShare();
    MEM_FREE(share);
}

unsigned ThreadWatchdog(void *param) {
    WatchdogShare *share = static_cast<WatchdogShare *>(param);
    for (;;) {
        WaitForSingleObject(share->event, s_watchdogPeriodMs.load());
        if (s_watchdogGeneration.load() != share->generation) {
            WatchdogShareRelease(share);
            return 0;
        }
        s_threadLock->Enter();
        if ((s_watchdogFlags.load() & WATCHDOG_FLAG_KEY_REPORT) && KeyChordDown())
            ErrReportDeadlock(s_threadList);
        s_threadLock->Leave();
    }
}

} // namespace

void ThreadListCreate() {
    s_threadLock = new (s_threadLockSpace) CCritSect;
    s_threadList = new (s_threadListSpace) ThreadList(&ThreadRecord::m_link);
}

void ThreadListDestroy() {
    s_threadList->~ThreadList();
    s_threadList = nullptr;
    s_threadLock->~CCritSect();
    s_threadLock = nullptr;
}

HANDLE ThreadCreate(ThreadProc proc, unsigned_ptr param, const char16_t *name) {
    ThreadRecord *record = new (MEM_ALLOC(sizeof(ThreadRecord), 0)) ThreadRecord();
    record->m_proc = proc;
    record->m_handle = nullptr;
    record->m_param = param;
    record->m_reserved = THREAD_RESERVED;
    StrCopy(record->m_name, name, THREAD_NAME_CHARS);

    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ThreadStart, record, CREATE_SUSPENDED, nullptr));
    if (!thread) {
        LogMsg(2, "%s (%u)", __FILE__, GetLastError());
        AssertFail("_beginthreadex", __FILE__, __LINE__);
    }
    record->m_handle = thread;
    SetThreadDescription(thread, record->m_name);

    s_threadLock->Enter();
    s_threadList->ListAddTail(record);
    s_threadLock->Leave();
    ResumeThread(thread);
    return thread;
}

void ThreadJoin(HANDLE thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

u32 ThreadListCount() {
    u32 count = 0;
    s_threadLock->Enter();
    for (ThreadRecord *record = s_threadList->Head(); record; record = s_threadList->Next(record))
        ++count;
    s_threadLock->Leave();
    return count;
}

void WatchdogStart(u32 setFlags, u32 clearFlags) {
    u32 flags = s_watchdogFlags.load();
    while (!s_watchdogFlags.compare_exchange_weak(flags, (flags | setFlags) & ~clearFlags)) {
    }
    if (!setFlags)
        return;
    if (s_watchdogStarted.exchange(1))
        return;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        ExeFatal("CreateEvent %#x", GetLastError());
    WatchdogShare *share = new (MEM_ALLOC(sizeof(WatchdogShare), 0)) WatchdogShare;
    share->event = event;
    share->generation = s_watchdogGeneration.load();
    share->refs.store(2); // the watchdog's and the stop's
    s_watchdogShare = share;
    // Started directly, so that it is neither listed nor counted.
    s_watchdogThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadWatchdog, share, 0, nullptr));
    if (!s_watchdogThread)
        ExeFatal("_beginthreadex %#x", GetLastError());
    SetThreadPriority(s_watchdogThread, THREAD_PRIORITY_HIGHEST);
}

void WatchdogStop(u32 waitMs) {
    if (s_watchdogThread) {
        s_watchdogGeneration.fetch_add(1);
        SetEvent(s_watchdogShare->event);
        // A watchdog not gone within the wait closes the event when it leaves.
        WaitForSingleObject(s_watchdogThread, waitMs);
        WatchdogShareRelease(s_watchdogShare);
        s_watchdogShare = nullptr;
        CloseHandle(s_watchdogThread);
        s_watchdogThread = nullptr;
        s_watchdogStarted.store(0);
    }

    u32 sleeps = s_watchdogStopWaitMs.load() / WATCHDOG_STOP_SLEEP_MS;
    for (u32 slept = 0; ExeCounterGet(EXE_COUNTER_THREADS_RUNNING) && slept < sleeps; ++slept)
        ExeSleep(WATCHDOG_STOP_SLEEP_MS);

    s_threadLock->Enter();
    if (!s_threadList->IsEmpty()) {
        LogMsg(2, "Deadlock on shutdown");
        ErrReportDeadlock(s_threadList);
    }
    s_threadLock->Leave();
}

void WatchdogTestSetTimes(u32 periodMs, u32 stopWaitMs) {
    s_watchdogPeriodMs.store(periodMs ? periodMs : WATCHDOG_PERIOD_MS);
    s_watchdogStopWaitMs.store(stopWaitMs ? stopWaitMs : WATCHDOG_STOP_WAIT_MS);
}
