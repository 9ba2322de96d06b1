// The worker-pool implementation of the operating-system function table.
// So far the pool is its two events: the shut-down event on which the main
// thread parks and the workers' signal event. Worker threads, file requests
// and sockets fill their slots as they are built; until then those slots
// fail with "Not implemented".
#include "base/os/win32/exe/exeops.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "platform/win32/kernel.h"

namespace {

HANDLE s_signalEvent;   // auto-reset: wakes one worker
HANDLE s_shutdownEvent; // manual-reset: releases the parked main thread

void OpNotImplemented() {
    AssertFail("Not implemented", __FILE__, __LINE__);
}

void OpSocketSetNotifyProc() {
    AssertFail("SocketSetNotifyProc", __FILE__, __LINE__);
}

void OpNothing() {
}

u32 OpReturnOne() {
    return 1;
}

u32 OpReturnZero() {
    return 0;
}

void *OpAllocate(u32 bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

void OpFree(void *block) {
    MemFree(block);
}

void OpSleep(u32 ms) {
    Sleep(ms);
}

void SignalEventCreate() {
    s_signalEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT(s_signalEvent);
}

void ShutdownEventCreate() {
    s_shutdownEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT(s_shutdownEvent);
}

// Runs under the lazy-initialise lock on every lazy use of the table.
void ExeInitialize() {
    if (!s_signalEvent)
        SignalEventCreate();
    if (s_shutdownEvent)
        ResetEvent(s_shutdownEvent);
    else
        ShutdownEventCreate();
}

// Wake and park may come before any lazy use (a start-up that gives up at
// once): they create a missing event rather than act on none, so that such a
// wake is not lost and the park really waits for it.
void EventsEnsure() {
    CCritSect *lock = ExeApiLazyInitLock();
    lock->Enter();
    if (!s_signalEvent)
        SignalEventCreate();
    if (!s_shutdownEvent)
        ShutdownEventCreate();
    lock->Leave();
}

void ExeWakeOp() {
    EventsEnsure();
    SetEvent(s_shutdownEvent);
}

void ExeParkOp() {
    EventsEnsure();
    SetEvent(s_signalEvent);
    WaitForSingleObject(s_shutdownEvent, INFINITE);
}

void ExeDestroy(u32 waitMs) {
    CloseHandle(s_shutdownEvent);
    CloseHandle(s_signalEvent);
    s_shutdownEvent = nullptr;
    s_signalEvent = nullptr;
}

} // namespace

void ExeOpsInit(ExeApiOps *ops) {
    ops->wake = ExeWakeOp;
    ops->park = ExeParkOp;
    ops->initialize = ExeInitialize;
    ops->destroy = ExeDestroy;
    ops->sleep = OpSleep;
    ops->reserved5 = OpNotImplemented;
    ops->allocate = OpAllocate;
    ops->free = OpFree;
    ops->fileOpen = OpNotImplemented;
    ops->fileOpenEx = OpNotImplemented;
    ops->fileClose = OpNotImplemented;
    ops->fileRead = OpNotImplemented;
    ops->fileWrite = OpNotImplemented;
    ops->fileFlush = OpNotImplemented;
    ops->reserved14 = OpReturnOne;
    ops->ioWait = OpNotImplemented;
    ops->fileNotify = OpNotImplemented;
    ops->fileSetTime = OpNotImplemented;
    ops->socketConnect = OpNotImplemented;
    ops->socketCancel = OpNotImplemented;
    ops->socketSend = OpNotImplemented;
    ops->socketSendNotify = OpNotImplemented;
    ops->socketDisconnect = OpNotImplemented;
    ops->socketClose = OpNotImplemented;
    ops->socketSetNotifyProc = OpSocketSetNotifyProc;
    ops->reserved25 = OpNothing;
    ops->socketSetOption = OpNotImplemented;
    ops->reserved27 = OpReturnZero;
    ops->reserved28 = OpNothing;
    ops->reserved29 = OpNothing;
}
