// Named, listed threads and the watchdog.
//
// Every long-lived thread except the watchdog and the crash-mail thread is
// started by ThreadCreate, which names it, keeps it in the process-wide
// thread list while its procedure runs and counts it. The deadlock report
// walks that list: on the watchdog's key chord (Ctrl+Alt+Shift+D+L) and at
// shut-down when listed threads did not end in time.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "platform/win32/wintypes.h"

struct ThreadRecord;

// A thread's procedure; its result is the thread's exit code.
typedef u32 (*ThreadProc)(ThreadRecord *record);

// Characters of a thread name, terminator included.
constexpr u32 THREAD_NAME_CHARS = 16;

// One started thread, on the heap from ThreadCreate until its procedure
// has returned.
struct ThreadRecord {
    CLink m_link; // in the thread list
    ThreadProc m_proc;
    HANDLE m_handle;
    unsigned_ptr m_param; // the creator's value, for the procedure
    u32 m_reserved;       // all bits set
    char16_t m_name[THREAD_NAME_CHARS];
};

typedef CList<ThreadRecord> ThreadList;

// Starts `proc` on a new thread named `name` (cut to 15 characters). The
// returned handle belongs to the caller, who waits for the thread and closes
// it (ThreadJoin). Failing to start a thread is fatal.
HANDLE ThreadCreate(ThreadProc proc, unsigned_ptr param, const char16_t *name);
// Waits without limit for the thread to end, then closes its handle.
void ThreadJoin(HANDLE thread);
// Threads now in the thread list.
u32 ThreadListCount();

// Watchdog flags.
enum : u32 {
    WATCHDOG_FLAG_KEY_REPORT = 0x1, // the key chord writes a deadlock report
};

// Updates the flags (set, then clear); the first call with nonzero setFlags
// starts the watchdog thread, which wakes every WATCHDOG_PERIOD_MS.
void WatchdogStart(u32 setFlags, u32 clearFlags);
// Stops the watchdog thread (waiting up to waitMs for it), then waits up to
// WATCHDOG_STOP_WAIT_MS for counted threads to end; threads still listed
// then are logged as "Deadlock on shutdown" and reported.
void WatchdogStop(u32 waitMs);

constexpr u32 WATCHDOG_PERIOD_MS = 5000;
constexpr u32 WATCHDOG_STOP_SLEEP_MS = 10;
constexpr u32 WATCHDOG_STOP_WAIT_MS = 10000;

// Tests only: shorter watchdog period and shut-down wait. Arguments of 0
// restore the values above.
void WatchdogTestSetTimes(u32 periodMs, u32 stopWaitMs);

// Static set-up and teardown of the thread lock and list, run in the layer's
// initialiser order.
void ThreadListCreate();
void ThreadListDestroy();
