// Crash signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write the crash
// report and dump, then end the process by the same signal. The handler runs
// on the thread's alternate stack, so a stack overflow is reported too
// (without the memory around the registers). A breakpoint instruction reached
// without a debugger is stepped over without a report, except on a thread
// with a section of its own (ErrSetThreadSection), where it is a crash.
#pragma once

#include "base/rtl/types.h"

// Bytes of the alternate stack each thread gets for the report.
constexpr u32 ERR_SIGNAL_STACK_BYTES = 0x40000;

// Installs the handlers and the calling thread's alternate stack. Run by a
// static initialiser for the main thread; later calls only reinstall the
// handlers.
void ErrSignalInstall();

// Puts back the handlers the first ErrSignalInstall replaced (a sanitizer's,
// or the defaults), so that crashes reach whoever installed them; a fuzz
// program calls it, since the fuzzer reports crashes with their input.
void ErrSignalRemove();

// Gives the calling thread an alternate stack of ERR_SIGNAL_STACK_BYTES
// unless it has one at least that large; ErrThreadSignalStackRemove restores
// the one it had and frees ours. Every thread started by ThreadCreate runs
// between the two.
void ErrThreadSignalStackInstall();
void ErrThreadSignalStackRemove();
