// Call trace: an ordered record of named steps from any thread, for tests
// that check the order in which the program starts and stops its modules
// (modules that are only stand-ins so far have nothing else to observe).
// Off until a test turns it on; while off, notes cost one atomic load.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Starts (clearing what was recorded) or stops recording.
void CallTraceEnable(bool enable);
// Appends the step's name while recording. `name` is copied.
void CallTraceNote(const char *name);
// Sets `dest` to the recorded names in order, each followed by one blank,
// terminated ("" when nothing was recorded).
void CallTraceGet(CArray<char> *dest);
