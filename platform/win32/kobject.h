// Kernel objects behind HANDLEs in the stand-in platform layer.
//
// Every waitable object keeps its state under one process-wide wait lock and
// every change that may release a waiter wakes all waiters, which then test
// their own objects. That keeps waits on several objects at once simple.
#pragma once

#include "platform/win32/wintypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

constexpr uint32_t KOBJECT_MAGIC = 0x4B4F424A;

// Kernel objects alive now (created and not yet destroyed).
extern std::atomic<uint32_t> g_kObjectsAlive;

struct KObject {
    uint32_t magic = KOBJECT_MAGIC;
    std::atomic<int> refs{1}; // one for the handle, more while in use

    KObject() { g_kObjectsAlive.fetch_add(1); }
    virtual ~KObject() {
        magic = 0;
        g_kObjectsAlive.fetch_sub(1);
    }

    // Under the wait lock. A wait enters, tries until it succeeds or gives up,
    // and leaves only when it gave up. The ticket carries per-wait state.
    virtual uint64_t WaitEnter() = 0;
    virtual bool WaitTry(uint64_t ticket) = 0;
    virtual void WaitLeave(uint64_t ticket) = 0;
};

// Both live until the process ends (never destroyed at exit), since detached
// threads may still signal while exit-time destructors run.
extern std::mutex g_kWaitLock;
std::condition_variable &KWaitCond();

// Procedures that a thread started by _beginthreadex runs as it ends, before
// its handle is signalled, as Windows ends a thread's own state (the window
// system's message queue) before waiters see the thread gone. Registered
// from static initialisers; at most KTHREAD_EXIT_PROCS.
constexpr int KTHREAD_EXIT_PROCS = 4;
void KThreadAddExitProc(void (*proc)());

// The object of a handle with one reference added, or null (last error set).
KObject *KObjectFromHandle(HANDLE handle);
void KObjectRelease(KObject *object);
