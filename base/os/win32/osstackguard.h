// Re-arms the stack's guard page after a stack overflow has been reported, so
// that the thread can go on and a later overflow is caught again.
#pragma once

#include "base/rtl/types.h"

constexpr u32 OS_EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// False, and nothing changed, unless the code is OS_EXCEPTION_STACK_OVERFLOW.
// Otherwise true when the thread has room to go on: the guard range (as many
// pages as the thread's stack guarantee plus one, or at least two, starting
// one page below the page of the current frame) stays above the stack's
// lowest page.
//
// Here the guard below a stack is never spent by an overflow, so nothing is
// re-armed: the stack's protections are left as they are.
bool OsStackGuardReset(u32 exceptionCode);
