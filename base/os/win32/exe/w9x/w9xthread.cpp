// The worker pool: request queue, idle procedures, the two workers and the
// pool's events.
#include "base/os/win32/exe/w9x/w9xthread.h"

#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exeops.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/exetime.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "platform/win32/kernel.h"

#include <new>

namespace {

constexpr u32 EXE_WORKERS = 2;
constexpr u32 EXE_DESTROY_POLL_MS = 10;
constexpr u32 EXE_IDLE_LOCAL_PROCS = 16; // copied on the stack; more go to the heap

// A thread waiting in ExeIoWait for one request.
struct ExeRequestWaiter {
    HANDLE event;
    CLink link;
};

typedef CListDecl<ExeRequestWaiter, &ExeRequestWaiter::link> ExeWaiterList;

struct ExeRequestRecord {
    ExeRequestHandler *handler;
    void *request;
    u32 id;
    ExeWaiterList waiters;
    CLink queueLink;
};

typedef CListDecl<ExeRequestRecord, &ExeRequestRecord::queueLink> ExeRequestList;
typedef CArray<ExeIdleProc> ExeIdleProcArray;

// Events. s_destroyEvent: manual-reset, set when the workers must stop.
// s_signalEvent: auto-reset, wakes one worker. s_shutdownEvent:
// manual-reset, releases the parked main thread. Created and closed under
// the lazy-initialise lock.
HANDLE s_destroyEvent;
HANDLE s_signalEvent;
HANDLE s_shutdownEvent;

// Under the worker lock.
HANDLE s_workers[EXE_WORKERS];

// -1 when free; a worker owns it when its increment returns 0.
LONG volatile s_idleToken = -1;

alignas(CCritSect) u8 s_idleLockSpace[sizeof(CCritSect)];
alignas(ExeIdleProcArray) u8 s_idleProcsSpace[sizeof(ExeIdleProcArray)];
CCritSect *s_idleLock;
ExeIdleProcArray *s_idleProcs;

alignas(CCritSect) u8 s_workerLockSpace[sizeof(CCritSect)];
alignas(ExeRequestList) u8 s_pendingSpace[sizeof(ExeRequestList)];
alignas(ExeRequestList) u8 s_runningSpace[sizeof(ExeRequestList)];
CCritSect *s_workerLock;
ExeRequestList *s_pending;
ExeRequestList *s_running;
u32 s_requestCounter; // under the worker lock
u32 s_destroying;     // under the worker lock

HANDLE EventCreate(BOOL manualReset) {
    return CreateEventW(nullptr, manualReset, FALSE, nullptr);
}

// Under the lazy-initialise lock.
void SignalEventEnsure() {
    if (!s_signalEvent) {
        s_signalEvent = EventCreate(FALSE);
        ASSERT(s_signalEvent);
    }
}

// Under the lazy-initialise lock.
void ShutdownEventEnsure() {
    if (!s_shutdownEvent) {
        s_shutdownEvent = EventCreate(TRUE);
        ASSERT(s_shutdownEvent);
    }
}

// Wake and park may come before any lazy use (a start-up that gives up at
// once): they create a missing event rather than act on none, so that such a
// wake is not lost and the park really waits for it.
void ParkEventsEnsure() {
    CCritSect *lock = ExeApiLazyInitLock();
    lock->Enter();
    SignalEventEnsure();
    ShutdownEventEnsure();
    lock->Leave();
}

ExeRequestRecord *RequestFind(ExeRequestList *list, u32 id) {
    for (ExeRequestRecord *record = list->Head(); record; record = list->Next(record)) {
        if (record->id == id)
            return record;
    }
    return nullptr;
}

// Completes the first pending request; false when there is none.
bool RequestCompleteOne() {
    s_workerLock->Enter();
    ExeRequestRecord *record = s_pending->Head();
    if (!record) {
        s_workerLock->Leave();
        return false;
    }
    s_running->ListAddTail(record);
    ExeRequestHandler *handler = record->handler;
    handler->Process(record->request, s_workerLock, record->id); // releases the worker lock
    handler->FreeRequest(record->request);

    s_workerLock->Enter();
    s_running->ListUnlink(record);
    while (ExeRequestWaiter *waiter = record->waiters.Head()) {
        record->waiters.ListUnlink(waiter);
        SetEvent(waiter->event);
    }
    i32 prevCount = handler->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete handler;
    s_workerLock->Leave();

    record->~ExeRequestRecord();
    MEM_FREE(record);
    return true;
}

u32 ExeWorkerThread(ThreadRecord *thread) {
    u32 workerId = static_cast<u32>(thread->m_param) + 1;
    ExeClock clock;
    ExeClockInit(&clock);
    bool owner = false;
    for (;;) {
        u32 wait = INFINITE;
        bool idlePass = false;
        if (!owner) {
            owner = InterlockedIncrement(&s_idleToken) == 0;
            if (!owner)
                InterlockedDecrement(&s_idleToken);
        }
        if (owner) {
            wait = ExeIdleProcsRun(ExeClockGetMs(&clock), workerId);
            if (wait) {
                InterlockedDecrement(&s_idleToken);
                owner = false;
            } else {
                idlePass = true; // keeps the token; takes no request this pass
            }
        }
        if (!idlePass && RequestCompleteOne())
            wait = 0;

        HANDLE events[2] = {s_destroyEvent, s_signalEvent};
        if (WaitForMultipleObjects(wait ? 2 : 1, events, FALSE, wait) == WAIT_OBJECT_0)
            break;
    }
    // A worker that stops while holding the token hands it back, so that the
    // workers of a later pool can run the idle procedures.
    if (owner)
        InterlockedDecrement(&s_idleToken);
    return 0;
}

} // namespace

// --- Static set-up -------------------------------------------------------------

void ExeIdleProcsCreate() {
    s_idleLock = new (s_idleLockSpace) CCritSect;
    s_idleProcs = new (s_idleProcsSpace) ExeIdleProcArray;
}

void ExeIdleProcsDestroy() {
    s_idleProcs->~ExeIdleProcArray();
    s_idleProcs = nullptr;
    s_idleLock->~CCritSect();
    s_idleLock = nullptr;
}

void ExeWorkerStateCreate() {
    s_workerLock = new (s_workerLockSpace) CCritSect;
    s_pending = new (s_pendingSpace) ExeRequestList;
    s_running = new (s_runningSpace) ExeRequestList;
}

void ExeWorkerStateDestroy() {
    s_running->~ExeRequestList();
    s_running = nullptr;
    s_pending->~ExeRequestList();
    s_pending = nullptr;
    s_workerLock->~CCritSect();
    s_workerLock = nullptr;
}

// --- Idle procedures -------------------------------------------------------------

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeApiEnsureInit();
    s_idleLock->Enter();
    ArrayAdd(*s_idleProcs, proc);
    s_idleLock->Leave();
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    s_idleLock->Enter();
    u32 count = s_idleProcs->Count();
    for (u32 i = 0; i < count; ++i) {
        if ((*s_idleProcs)[i] == proc) {
            (*s_idleProcs)[i] = (*s_idleProcs)[count - 1];
            ArrayTruncate(*s_idleProcs, count - 1);
            break;
        }
    }
    s_idleLock->Leave();
}

u32 ExeIdleProcCount() {
    s_idleLock->Enter();
    u32 count = s_idleProcs->Count();
    s_idleLock->Leave();
    return count;
}

u32 ExeIdleProcsRun(u32 nowMs, u32 workerId) {
    PropContextSet(nullptr);

    // Procedures run on a copy without the lock, so they may add and remove
    // procedures.
    ExeIdleProc local[EXE_IDLE_LOCAL_PROCS];
    ExeIdleProc *procs = local;
    s_idleLock->Enter();
    u32 count = s_idleProcs->Count();
    if (count > EXE_IDLE_LOCAL_PROCS)
        procs = static_cast<ExeIdleProc *>(MEM_ALLOC(count * sizeof(ExeIdleProc), 0));
    ArrayCopy(procs, s_idleProcs->m_data, count);
    s_idleLock->Leave();

    ExeWaitGuardSet(0);
    u32 wait = EXE_IDLE_NO_LIMIT;
    for (u32 i = 0; i < count; ++i) {
        u32 result = procs[i](nowMs, workerId);
        if (result < wait)
            wait = result;
    }
    ExeWaitGuardSet(1);
    PropContextSet(nullptr);

    if (procs != local)
        MEM_FREE(procs);
    return wait;
}

// --- Requests ----------------------------------------------------------------------

u32 ExeRequestQueue(ExeRequestHandler *handler, void *request) {
    ExeRequestRecord *record = new (MEM_ALLOC(sizeof(ExeRequestRecord), 0)) ExeRequestRecord();
    record->handler = handler;
    record->request = request;

    s_workerLock->Enter();
    ASSERT(!s_destroying);
    handler->m_refCount.fetch_add(1, std::memory_order_relaxed);
    if (++s_requestCounter == 0)
        s_requestCounter = 1;
    u32 id = s_requestCounter;
    record->id = id;
    s_pending->ListAddTail(record);
    s_workerLock->Leave();

    SetEvent(s_signalEvent);
    return id;
}

u32 ExeIoWaitOp(void *, u32 id, u32 waitMs) {
    s_workerLock->Enter();
    ExeRequestRecord *record = RequestFind(s_pending, id);
    if (!record)
        record = RequestFind(s_running, id);
    if (!record) {
        s_workerLock->Leave();
        return 1;
    }
    if (!waitMs) {
        s_workerLock->Leave();
        return 0;
    }
    ExeRequestWaiter waiter;
    waiter.event = EventCreate(FALSE);
    ASSERT(waiter.event);
    record->waiters.ListAddTail(&waiter);
    s_workerLock->Leave();

    u32 result = 1;
    if (WaitForSingleObject(waiter.event, waitMs) != WAIT_OBJECT_0) {
        // The completion may still come: it must not find this waiter.
        s_workerLock->Enter();
        waiter.link.Unlink();
        s_workerLock->Leave();
        result = 0;
    }
    CloseHandle(waiter.event);
    return result;
}

// --- Pool start and stop -------------------------------------------------------------

void ExeInitialize() {
    // A destroy event exists from here until a finished ExeDestroy closes
    // it. An existing one is never reset: it may carry the stop of a destroy
    // in progress.
    bool fresh = !s_destroyEvent;
    if (fresh) {
        s_destroyEvent = EventCreate(TRUE);
        ASSERT(s_destroyEvent);
    }
    SignalEventEnsure();
    // Never reset here: a wake that came before this lazy use must still
    // release the park.
    ShutdownEventEnsure();

    s_workerLock->Enter();
    if (fresh)
        s_destroying = 0;
    if (!s_destroying) {
        for (u32 i = 0; i < EXE_WORKERS; ++i) {
            if (!s_workers[i])
                s_workers[i] = ThreadCreate(ExeWorkerThread, i, u"W9xWorker");
        }
    }
    s_workerLock->Leave();
}

void ExeDestroy(u32 waitMs) {
    for (;;) {
        s_workerLock->Enter();
        if (s_pending->IsEmpty() && s_running->IsEmpty())
            break;
        s_workerLock->Leave();
        ExeSleep(EXE_DESTROY_POLL_MS);
    }
    s_destroying = 1;
    HANDLE workers[EXE_WORKERS];
    for (u32 i = 0; i < EXE_WORKERS; ++i) {
        workers[i] = s_workers[i];
        s_workers[i] = nullptr;
    }
    s_workerLock->Leave();
    if (s_destroyEvent)
        SetEvent(s_destroyEvent);

    for (u32 i = EXE_WORKERS; i-- > 0;) {
        if (workers[i]) {
            WaitForSingleObject(workers[i], waitMs);
            CloseHandle(workers[i]);
        }
    }

    SocketThreadStop();

    CCritSect *lock = ExeApiLazyInitLock();
    lock->Enter();
    for (HANDLE *event : {&s_destroyEvent, &s_shutdownEvent, &s_signalEvent}) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
    lock->Leave();
}

void ExeWakeOp() {
    ParkEventsEnsure();
    SetEvent(s_shutdownEvent);
}

void ExeParkOp() {
    ParkEventsEnsure();
    SetEvent(s_signalEvent);
    WaitForSingleObject(s_shutdownEvent, INFINITE);
    ResetEvent(s_shutdownEvent);
}
