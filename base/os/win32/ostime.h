// The operating system's side of time: calendar records of real times, server
// date stamps, the user's clock format, the high-resolution performance
// counter; and beside them the machine's identity: new GUIDs, the computer
// and user names.
//
// Real time counts 100 ns units since 1601-01-01 00:00 UTC (see
// base/rtl/clock.h).
#pragma once

#include "base/rtl/types.h"

// A calendar time; no milliseconds.
struct TimeDesc {
    u32 year;      // four digits
    u32 month;     // 1..12
    u32 day;       // 1..31
    u32 dayOfWeek; // 0..6, 0 is Sunday
    u32 hour;      // 0..23
    u32 minute;    // 0..59
    u32 second;    // 0..59
};

// Days from 1601-01-01 to 1900-01-01, the origin of server date stamps.
constexpr u64 OS_TIME_DAYS_1601_TO_1900 = 109207;
constexpr u64 OS_TIME_UNITS_PER_DAY = 864000000000ull;
constexpr u64 OS_TIME_UNITS_PER_MINUTE = 600000000ull;

// OsGetTimeFormatFlags bits, as the clock-time formatter takes them.
enum : u32 {
    OS_TIME_FORMAT_24_HOUR = 0x1,
    OS_TIME_FORMAT_AM_PM = 0x2,
    OS_TIME_FORMAT_TWO_DIGIT_HOUR = 0x4,
};

// Split a real time as UTC, or as local time. A time the system cannot split
// (2^63 and above) gives an all-zero record.
void OsTimeGetDesc(u64 realTime, TimeDesc *desc);
void OsTimeGetLocalDesc(u64 realTime, TimeDesc *desc);

// The real time of a record taken as UTC (dayOfWeek is ignored); 0 for a
// date the system rejects.
u64 OsTimeFromDesc(const TimeDesc *desc);

// A server date stamp: bits 0..15 days since 1900-01-01, bits 16..31 the
// minute of that day (larger minutes run into the following days).
u64 OsTimeFromDayMinutes(u32 stamp);

// OS_TIME_FORMAT_* bits describing the user's clock format.
u32 OsGetTimeFormatFlags();

// The performance counter, and differences of its values in microseconds
// (wrapping at 32 bits, after about 71.6 minutes) and milliseconds. The
// frequency is read on every conversion.
u64 OsPerfCounterGet();
u32 OsPerfTicksToUs(u64 ticks);
u64 OsPerfTicksToMs(u64 ticks);
// The same in microseconds without the wrap, for any difference.
u64 OsPerfTicksToUs64(u64 ticks);

// A new GUID; false and 16 zero bytes when none can be made.
bool OsCreateGuid(u8 guid[16]);

// The computer and log-on user names into chars characters, always
// terminated; empty when the system cannot tell.
void OsGetComputerName(u32 chars, char16_t *dest);
void OsGetUserName(u32 chars, char16_t *dest);
