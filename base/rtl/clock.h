// Clocks: the 32-bit millisecond clock for intervals and the 64-bit real time
// (100 ns units since 1601-01-01 00:00 UTC).
//
// While event contexts exist the clock mode is "replay": the time functions
// read the calling thread's context clock, which the event system advances
// once per pass, so all logic of one pass sees one time and recorded input
// replays with the recorded times. Otherwise they read the operating system.
#pragma once

#include "base/rtl/types.h"

// Real time of 2001-01-01 00:00 UTC, the origin of the seconds and minutes clocks.
constexpr u64 TIME_EPOCH_2001 = 126227808000000000ull;
constexpr u64 TIME_UNITS_PER_SECOND = 10000000ull;
constexpr u64 TIME_UNITS_PER_MS = 10000ull;

// The clock record of a property context (slot PROP_SLOT_CLOCK).
struct TimeClock {
    u64 realTime; // 0 until TimeSetRealTime
    u32 ms;
};

// Units of TimeSplitElapsed.
enum : u32 {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

struct TimeElapsed {
    u32 unit;
    u32 count;
};

// Clock mode, set by the event system: replay when its first context is
// created, live when its last one is destroyed.
void TimeSetReplay();
void TimeSetLive();

u32 TimeGetMs();
u32 TimeGetSystemMs(); // always the operating system's clock
u64 TimeGetRealTime();

// Seconds and minutes since 2001-01-01 00:00 UTC.
u32 TimeGetSeconds();
u32 TimeToSeconds(u64 realTime);
u32 TimeGetMinutes();
u64 TimeFromSeconds(u32 seconds);

// The current context's clock: set once when the context starts, then
// advanced by the elapsed milliseconds of every pass; returns the new
// millisecond clock.
void TimeSetRealTime(u64 realTime, u32 ms);
u32 TimeAdvance(u32 ms);

// The largest unit that fits `seconds` and the whole count of it.
TimeElapsed TimeSplitElapsed(u32 seconds);
