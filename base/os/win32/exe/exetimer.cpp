// The timer service.
#include "base/os/win32/exe/exetimer.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/rtl/log.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <new>

namespace {

// Keeps armed timers in a queue keyed by due time and runs their procedures one after another on a
// single thread, which ExeTimerCreate starts on demand. Each pass of the thread frees destroyed
// timers, then runs the head if it is due and queues it again by the procedure's result, or else
// sleeps until the head is due or the event is set. Callers change the queue under the lock and
// set the event when their timer is the head. ExeTimerStateCreate must come before all other
// calls, ExeTimerStateDestroy after them.
typedef CPriQDecl<ExeTimer, &ExeTimer::link> ExeTimerQueue;
typedef CListDecl<ExeTimer, &ExeTimer::deleteLink> ExeTimerList;

// The timer lock guards everything below except the running procedure, the
// run flag and the thread's handle and event, which change only while the
// thread is not running.
alignas(CCritSect) u8 s_timerLockSpace[sizeof(CCritSect)];
alignas(ExeTimerList) u8 s_deleteListSpace[sizeof(ExeTimerList)];
alignas(ExeTimerQueue) u8 s_timerProcsSpace[sizeof(ExeTimerQueue)];
CCritSect *s_timerLock;
ExeTimerList *s_deleteList;
ExeTimerQueue *s_timerProcs;

// Atomic because ExeTimerDestroy reads it without the lock.
std::atomic<ExeTimerProc> s_runningProc; // the procedure running now, or null
std::atomic<u32> s_timerRun;
HANDLE s_timerThread;
HANDLE s_timerEvent; // auto-reset: wakes the thread

// Under the lock.
void WarnNegative(ExeTimer *timer) {
    if (timer->warned)
        return;
    timer->warned = 1;
    LogMsg(2, "ExeTimer: negative sleep from %p", reinterpret_cast<void *>(timer->proc));
}

// Under the lock: queues the timer at `due`, or moves it there when queued.
void TimerQueueAt(ExeTimer *timer, u32 due) {
    // The key decides the place in the queue, so the timer leaves before its key changes.
    if (timer->link.IsLinked())
        s_timerProcs->PriQRemove(timer);
    timer->link.m_priority = static_cast<i32>(due);
    s_timerProcs->PriQInsert(timer);
}

// Holds across the 32-bit wrap while the times are less than 2^31 ms apart: 0xFFFFFFF0 against
// 0x10 gives -32, so the first is earlier although larger as unsigned.
bool DueBefore(u32 a, u32 b) {
    return static_cast<i32>(a - b) < 0;
}

// Under the lock.
void TimerFree(ExeTimer *timer) {
    // A destroyed timer may still be armed; freed while linked, it would leave the queue pointing
    // at dead memory.
    if (timer->link.IsLinked())
        s_timerProcs->PriQRemove(timer);
    timer->~ExeTimer();
    MEM_FREE(timer);
}

// Under the lock.
void DeleteListEmpty() {
    while (ExeTimer *timer = s_deleteList->Head()) {
        s_deleteList->ListUnlink(timer);
        TimerFree(timer);
    }
}

u32 ExeTimerThread(ThreadRecord *) {
    for (;;) {
        s_timerLock->Enter();
        u32 now = ExeTimeGetMs();
        u32 sleepMs;
        for (;;) {
            // Emptied on each pass before the root is read. A timer destroyed during its own
            // procedure is freed here and not sooner, so `head` stays valid after the call, and a
            // destroyed timer is not started again.
            DeleteListEmpty();
            ExeTimer *head = s_timerProcs->Root();
            if (!head) {
                sleepMs = INFINITE;
                break;
            }
            // An overdue timer comes out negative: due 990 at 1000 gives -10 and runs at once,
            // while due 0x10 at 0xFFFFFFF0 sleeps 32 ms.
            i32 untilDue = static_cast<i32>(static_cast<u32>(head->link.m_priority) - now);
            if (untilDue > 0) {
                sleepMs = static_cast<u32>(untilDue);
                break;
            }

            // Off the queue while it runs, so that ExeTimerSet can arm it afresh meanwhile. The
            // procedure is published before the lock is let go, which the wait in ExeTimerDestroy
            // relies on.
            s_timerProcs->PriQRemove(head);
            s_runningProc.store(head->proc);
            s_timerLock->Leave();
            PropContextSet(head->context);
            i32 result = static_cast<i32>(head->proc(head->param));
            s_runningProc.store(nullptr);
            PropContextSet(nullptr);
            s_timerLock->Enter();
            // Read again because the delay counts from the procedure's return and other timers may
            // have come due meanwhile.
            now = ExeTimeGetMs();

            if (result == EXE_TIMER_NEVER)
                continue;
            if (result < 0) {
                WarnNegative(head);
                result = EXE_TIMER_NEGATIVE_DELAY_MS;
            }
            // A result of 1000 at 5000 gives 6000; if ExeTimerSet queued the timer for 5200 during
            // the call, 5200 stays.
            u32 due = now + static_cast<u32>(result);
            // Re-armed while it ran: the earlier due time wins.
            if (head->link.IsLinked() && !DueBefore(due, static_cast<u32>(head->link.m_priority)))
                continue;
            TimerQueueAt(head, due);
        }
        s_timerLock->Leave();

        // The event stays signalled until a wait takes it, so a timer armed between the Leave and
        // this wait is not missed. Waking early does no harm: the next pass works out the sleep
        // anew.
        WaitForSingleObject(s_timerEvent, sleepMs);
        if (!s_timerRun.load())
            return 0;
    }
}

} // namespace

void ExeTimerStateCreate() {
    s_timerLock = new (s_timerLockSpace) CCritSect;
    s_deleteList = new (s_deleteListSpace) ExeTimerList;
    s_timerProcs = new (s_timerProcsSpace) ExeTimerQueue;
}

void ExeTimerStateDestroy() {
    s_timerProcs->~ExeTimerQueue();
    s_timerProcs = nullptr;
    s_deleteList->~ExeTimerList();
    s_deleteList = nullptr;
    s_timerLock->~CCritSect();
    s_timerLock = nullptr;
}

void ExeTimerCreate(ExeTimer **out, ExeTimerProc proc, i32 delayMs, unsigned_ptr param,
                    PropContext *context) {
    ExeTimer *timer = new (MEM_ALLOC(sizeof(ExeTimer), MEM_FLAG_ZERO)) ExeTimer();
    timer->link.m_priority = static_cast<i32>(ExeTimeGetMs() + static_cast<u32>(delayMs));
    timer->proc = proc;
    timer->reserved = nullptr;
    timer->param = param;
    timer->context = context;
    timer->warned = 0;
    *out = timer;

    // `*out` is written by now, since the procedure may run as soon as the timer is queued.
    s_timerLock->Enter();
    // Tested and set under the lock, so that two first callers start one thread. The event comes
    // first because the thread waits on it.
    if (!s_timerRun.load()) {
        s_timerRun.store(1);
        s_timerEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s_timerEvent)
            ExeFatal("CreateEvent %u", GetLastError());
        s_timerThread = ThreadCreate(ExeTimerThread, 0, u"ExeTimer");
    }
    if (delayMs != EXE_TIMER_NEVER)
        s_timerProcs->PriQInsert(timer);
    bool head = s_timerProcs->Root() == timer;
    s_timerLock->Leave();
    if (head)
        SetEvent(s_timerEvent);
}

void ExeTimerSet(ExeTimer *timer, i32 delayMs, u32 flags) {
    s_timerLock->Enter();
    // "Never" is later than any due time, so with the earlier-only flag it changes nothing.
    if (delayMs == EXE_TIMER_NEVER) {
        if (!(flags & EXE_TIMER_SET_EARLIER_ONLY) && timer->link.IsLinked())
            s_timerProcs->PriQRemove(timer);
        s_timerLock->Leave();
        return;
    }
    if (delayMs < 0) {
        WarnNegative(timer);
        delayMs = EXE_TIMER_NEGATIVE_DELAY_MS;
    }
    u32 due = ExeTimeGetMs() + static_cast<u32>(delayMs);
    if (!timer->link.IsLinked() || !(flags & EXE_TIMER_SET_EARLIER_ONLY) ||
        DueBefore(due, static_cast<u32>(timer->link.m_priority)))
        TimerQueueAt(timer, due);
    bool head = s_timerProcs->Root() == timer;
    s_timerLock->Leave();
    if (head)
        SetEvent(s_timerEvent);
}

void ExeTimerDestroy(ExeTimer *timer, u32 flags) {
    s_timerLock->Enter();
    ASSERT(!timer->deleteLink.IsLinked());
    ExeTimerProc proc = timer->proc; // the thread may free the timer from here on
    s_deleteList->ListAddTail(timer);
    s_timerLock->Leave();

    if (flags & EXE_TIMER_DESTROY_WAIT) {
        AssertCanWait();
        // Compares procedures because the timer may be gone. Once the lock was released, this
        // timer's procedure is either seen running here or will not start again.
        while (s_runningProc.load() == proc)
            ExeSleep(1);
    }
}

void ExeTimerShutdown(u32 waitMs) {
    // Cleared before the event is set: the thread looks at it only after waking.
    s_timerRun.store(0);
    if (s_timerThread) {
        SetEvent(s_timerEvent);
        WaitForSingleObject(s_timerThread, waitMs);
        CloseHandle(s_timerThread);
        s_timerThread = nullptr;
    }
    if (s_timerEvent) {
        CloseHandle(s_timerEvent);
        s_timerEvent = nullptr;
    }

    s_timerLock->Enter();
    // Timers destroyed since the thread's last pass are still on the list.
    DeleteListEmpty();
    bool queued = s_timerProcs->Root() != nullptr;
    s_timerLock->Leave();
    if (queued)
        AssertFail("!s_timerProcs.Root()", __FILE__, __LINE__);
    if (ExeIdleProcCount())
        AssertFail("!s_idleProcs.Count()", __FILE__, __LINE__);
}

// Also false while the procedure runs, unless it was re-armed meanwhile; `*dueMs` is then left
// untouched.
bool ExeTimerGetDue(ExeTimer *timer, u32 *dueMs) {
    s_timerLock->Enter();
    bool queued = timer->link.IsLinked();
    if (queued)
        *dueMs = static_cast<u32>(timer->link.m_priority);
    s_timerLock->Leave();
    return queued;
}
