// The timer service: timer procedures run one at a time on the "ExeTimer"
// thread, each in its own property context. A procedure's result is its
// next delay, so a periodic timer needs no re-arming.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"

struct PropContext;

// Returns the delay in milliseconds from its return until it runs again;
// EXE_TIMER_NEVER (-1 as i32) leaves the timer disarmed. Any other negative
// value is an error: logged once per timer and taken as
// EXE_TIMER_NEGATIVE_DELAY_MS.
typedef u32 (*ExeTimerProc)(unsigned_ptr param);

constexpr i32 EXE_TIMER_NEVER = -1;
constexpr i32 EXE_TIMER_NEGATIVE_DELAY_MS = 120000;

// ExeTimerSet flags.
enum : u32 {
    EXE_TIMER_SET_EARLIER_ONLY = 0x1, // only bring a queued timer forward
};

// ExeTimerDestroy flags.
enum : u32 {
    EXE_TIMER_DESTROY_WAIT = 0x1, // wait until its procedure is not running
};

struct ExeTimer {
    CPriQLink link; // in the timer queue; priority = due time on ExeTimeGetMs
    ExeTimerProc proc;
    void *reserved; // always null
    unsigned_ptr param;
    PropContext *context; // current while the procedure runs
    CLink deleteLink;     // linked while the timer waits in the delete list
    u32 warned;           // the negative-delay message has been logged
};

// Creates a timer due after delayMs (EXE_TIMER_NEVER: disarmed) and starts
// the timer thread when it is not running.
void ExeTimerCreate(ExeTimer **out, ExeTimerProc proc, i32 delayMs, unsigned_ptr param,
                    PropContext *context);
// Re-arms the timer delayMs from now, or disarms it with EXE_TIMER_NEVER.
// With EXE_TIMER_SET_EARLIER_ONLY a queued timer keeps an earlier due time,
// and EXE_TIMER_NEVER leaves it queued.
void ExeTimerSet(ExeTimer *timer, i32 delayMs, u32 flags);
// Hands the timer to the timer thread, which frees it. With
// EXE_TIMER_DESTROY_WAIT, waits until no timer with this procedure is
// running; a procedure must not destroy its own timer so.
void ExeTimerDestroy(ExeTimer *timer, u32 flags);
// Stops the timer thread (waiting up to waitMs), frees destroyed timers and
// checks that no timer is queued and no idle procedure is registered.
void ExeTimerShutdown(u32 waitMs);

// The timer's due time while it is queued; false when it is not queued.
bool ExeTimerGetDue(ExeTimer *timer, u32 *dueMs);

// Static set-up and teardown of the timer lock, delete list and queue, run
// in the layer's initialiser order.
void ExeTimerStateCreate();
void ExeTimerStateDestroy();
