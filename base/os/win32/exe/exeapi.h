// Operating-system function table and the per-thread record.
#pragma once

#include "base/rtl/types.h"

struct PropContext;

// The calling thread's current property context, or null.
PropContext *PropContextGet();
void PropContextSet(PropContext *context);

// Makes sure the layer's services exist: registers the exit-time shut-down
// once per process, then runs the table's initialize operation under the
// lazy-initialise lock. Every wrapper that may be the first use calls it.
void ExeApiEnsureInit();
// The layer's exit-time shut-down, registered by the first ExeApiEnsureInit.
void ExeApiShutdown();

void ExeSleep(u32 ms);
// Sets the shut-down event, which releases the main thread parked in ExeRun.
void ExeWake();
// Signals the workers once, then parks the calling (main) thread until the
// shut-down event is set.
void ExeRun();
// Waits up to waitMs for the queued request `id`: 1 when it is no longer
// queued or running, 0 on a time-out. The first argument is not used.
u32 ExeIoWait(void *ignored, u32 id, u32 waitMs);

// Counters of the layer, changed only by interlocked operations.
constexpr u32 NUM_IOPERF_COUNTERS = 17;
enum : u32 {
    EXE_COUNTER_THREADS_RUNNING = 1,
    EXE_COUNTER_THREADS_STARTED = 2,
    EXE_COUNTER_LOOKUPS_PENDING = 14,
    EXE_COUNTER_LOOKUPS_STARTED = 15,
};
u32 ExeCounterGet(u32 id);
void ExeCounterIncrement(u32 id);
void ExeCounterDecrement(u32 id);

// Fatal failure of the layer's own set-up: formats the message (at most 255
// characters) and reports it as an assertion without a source file.
[[noreturn]] void ExeFatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Thread-local wait guard: while a thread's value is nonzero, a blocking wait
// on that thread is an error. Blocking waits call AssertCanWait first.
void ExeWaitGuardSet(u32 value);
void AssertCanWait();
