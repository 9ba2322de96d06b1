// The deadlock check: a report on every listed thread, written to the log
// while the program goes on.
#pragma once

#include "base/os/win32/exe/exethread.h"

// One log line per listed thread: its name and thread id, and what the host
// shows of it without stopping it (scheduler state, the kernel function it
// waits in, and for a thread blocked in a system call that call's number
// with its stack and instruction pointers). The caller holds the thread
// lock, so no listed thread can end its bookkeeping meanwhile.
void ErrReportDeadlock(ThreadList *threads);
