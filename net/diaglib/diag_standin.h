// Stand-in of the network diagnostics until they are built: the tests are
// not run and no log is written; the call is noted in the call trace
// (base/rtl/calltrace.h) and logged.
#pragma once

#include "base/rtl/types.h"

// The diagnostics log's file name.
const char16_t *DiagGetLogName();
// Runs the diagnostics writing to the log at `logPath`; what the dialog
// returned (0 here).
int DiagLibRun(const char16_t *logPath);
