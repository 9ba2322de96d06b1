// The deadlock check: a report on every listed thread, appended to the crash
// log while the program goes on.
#pragma once

#include "base/os/win32/exe/exethread.h"

// Threads whose registers one report can hold; further ones are named only.
constexpr u32 ERR_DEADLOCK_MAX_THREADS = 64;
// How long a thread may take to stop for the report.
constexpr u32 ERR_DEADLOCK_STOP_WAIT_MS = 1000;

// Appends "Crash", "Check Deadlock", "App", "System" and, for each listed
// thread under its name, its registers, code, trace and stack. Each thread is
// stopped by a signal whose handler hands over its registers and waits until
// every thread has been written; then all go on. The caller holds the thread
// lock, so no listed thread can end its bookkeeping meanwhile. The log gets
// one line per thread with what the host shows of it (scheduler state and the
// call it waits in).
void ErrReportDeadlock(ThreadList *threads);
