// The one exit for failed preconditions and invariants.
#pragma once

#include "base/rtl/types.h"

// Writes "Assertion failed: ..." to standard error, appends the crash report
// to the crash log (edreport.h), writes the dump and ends the process with
// exit code 1 without running exit-time destructors. `file` may be null (the
// reporter's own file); callable before main, on any thread, under any lock.
[[noreturn]] void AssertFail(const char *expression, const char *file, int line);

// With `aborts` set, AssertFail writes its line and aborts instead of
// reporting, so that a fuzzer takes the failure for a crash and reports it
// with its input. Fuzz programs set it before the fuzzing starts.
void ErrSetAssertAborts(bool aborts);

// Writes text to standard error without locks or allocation, so it is safe
// on the way out of a failing process.
void ErrWriteStderr(const char *text, u32 bytes);

#define ASSERT(expr)                                                                               \
    do {                                                                                           \
        if (!(expr))                                                                               \
            AssertFail(#expr, __FILE__, __LINE__);                                                 \
    } while (0)

// Closed switches: any value outside the handled set is fatal.
#define ASSERT_NO_VALID_CASE(var)                                                                  \
    AssertFail("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
