// The layer's clocks: the program-wide millisecond clock and the per-worker
// high-resolution clock that follows it.
#pragma once

#include "base/rtl/types.h"

// Milliseconds of the multimedia timer plus a fixed offset chosen so that the
// clock crosses the 32-bit wrap or the signed wrap within about 65 seconds
// of start-up: compare its values only by signed difference.
u32 ExeTimeGetMs();
// The real time in 100 ns units since 1601-01-01 UTC.
u64 ExeTimeGetFileTime();

// Chooses the offset if it is still unset (static initialiser).
void ExeTimeInitOffset();
// The offset the clock takes when the multimedia timer reads `now`; odd,
// so never 0.
u32 ExeTimeComputeOffset(u32 now);

// A millisecond clock driven by the performance counter, kept within 100 ms
// of ExeTimeGetMs and never running backwards.
struct ExeClock {
    u64 m_frequency;   // counter ticks per second
    u64 m_baseCounter; // counter at m_baseMs
    u32 m_baseMs;
    u32 m_lastResult;
};

void ExeClockInit(ExeClock *clock);
u32 ExeClockGetMs(ExeClock *clock);
