// The worker pool: two "W9xWorker" threads that complete queued requests and
// take turns, one at a time, at running the idle procedures; and the events
// through which the main thread parks and is released.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

class CCritSect;

// --- Idle procedures ---------------------------------------------------------

// Called with the worker's clock (ExeClockGetMs) and the worker's id (1 or 2);
// returns the milliseconds until it wants to run again: 0 for at once, all
// bits set for no limit.
typedef u32 (*ExeIdleProc)(u32 nowMs, u32 workerId);

constexpr u32 EXE_IDLE_NO_LIMIT = 0xFFFFFFFF;

// Makes sure the pool exists, then appends the procedure; a procedure added
// twice runs twice.
void ExeIdleProcAdd(ExeIdleProc proc);
// Removes the first entry equal to `proc` by moving the last entry into its
// place; nothing when absent.
void ExeIdleProcRemove(ExeIdleProc proc);
// Runs every procedure once, in array order, on a copy of the array, and
// returns the smallest result (all bits set when there are none). Only the
// worker that holds the idle token calls it.
u32 ExeIdleProcsRun(u32 nowMs, u32 workerId);
// Procedures now registered.
u32 ExeIdleProcCount();

// --- Requests ------------------------------------------------------------------

// The owner of queued requests (the file object is the one the program has).
// A queued request holds one reference to its handler; the release of the
// last reference destroys the handler.
class ExeRequestHandler : public CRefObject {
public:
    // Completes `request` on a worker thread. Called with the worker lock
    // held; takes whatever lock it needs and releases the worker lock exactly
    // once, before it does any input or output.
    virtual void Process(void *request, CCritSect *workerLock, u32 id) = 0;
    // Frees the request after Process, without any lock held.
    virtual void FreeRequest(void *request) = 0;
};

// Queues a request and wakes one worker; returns its id (never 0). Queuing
// after the pool's destruction has begun is fatal ("!s_destroying").
u32 ExeRequestQueue(ExeRequestHandler *handler, void *request);

// --- Operations of the function table ----------------------------------------

// initialize: creates what is missing (events, worker threads). A set
// shut-down or destroy event is never reset here, so a wake or a stop that
// happened before a lazy use is not lost.
void ExeInitialize();
// destroy: waits for every queued and running request, stops the workers
// (waiting up to waitMs for each) and closes the events.
void ExeDestroy(u32 waitMs);
// wake: sets the shut-down event.
void ExeWakeOp();
// park: signals the workers once, waits for the shut-down event and consumes
// it, so that a later park waits for a later wake.
void ExeParkOp();
// wait for a queued request: 1 when the request is no longer queued or
// running, or when it completes within waitMs; 0 on a time-out (at once
// when waitMs is 0). The first argument is not used.
u32 ExeIoWaitOp(void *ignored, u32 id, u32 waitMs);

// Static set-up and teardown of the idle-procedure lock and array and of
// the worker lock and request lists, run in the layer's initialiser order.
void ExeIdleProcsCreate();
void ExeIdleProcsDestroy();
void ExeWorkerStateCreate();
void ExeWorkerStateDestroy();
