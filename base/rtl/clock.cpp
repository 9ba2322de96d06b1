// Clocks: the clock mode, the context clock record and the time conversions.
#include "base/rtl/clock.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exetime.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"

enum : u32 {
    TIME_MODE_START = 0,  // operating-system clocks
    TIME_MODE_REPLAY = 1, // context clocks
    TIME_MODE_LIVE = 2,   // operating-system clocks
};

// Written by the event system under its own lock, read by everyone without one.
static std::atomic<u32> s_mode{TIME_MODE_START};

static void *TimeCreateClock() {
    // Zero-filled because a real time of 0 marks a clock that has not been set, which the
    // assertions below test.
    return MEM_ALLOC(sizeof(TimeClock), MEM_FLAG_ZERO);
}

static void TimeDestroyClock(void *record) {
    MEM_FREE(record);
}

namespace {

class CTimeRegister {
public:
    // Has the property system create and destroy a clock record for the clock slot through the two
    // functions above.
    CTimeRegister() {
        PropRegisterCreate(PROP_SLOT_CLOCK, TimeCreateClock);
        PropRegisterDestroy(PROP_SLOT_CLOCK, TimeDestroyClock);
    }
};

} // namespace

static CTimeRegister s_timeRegister VX_INIT_PRIORITY(VX_INIT_RTL);

// The calling thread's clock record while context clocks are on, else null.
static TimeClock *TimeGetReplayClock() {
    // A null result, here or from an empty slot, sends the callers to the operating system's
    // clock.
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_REPLAY)
        return nullptr;
    return (TimeClock *)PropContextGetSlot(PROP_SLOT_CLOCK);
}

// The current context's clock record, which must exist.
static TimeClock *TimeGetContextClock() {
    // Does not look at the clock mode, so a context's clock can be set whatever the mode is.
    TimeClock *context = (TimeClock *)PropContextGetSlot(PROP_SLOT_CLOCK);
    ASSERT(context);
    return context;
}

void TimeSetReplay() {
    s_mode.store(TIME_MODE_REPLAY, std::memory_order_relaxed);
}

void TimeSetLive() {
    s_mode.store(TIME_MODE_LIVE, std::memory_order_relaxed);
}

u32 TimeGetMs() {
    if (TimeClock *context = TimeGetReplayClock()) {
        ASSERT(context->realTime);
        return context->ms;
    }
    return ExeTimeGetMs();
}

u32 TimeGetSystemMs() {
    return ExeTimeGetMs();
}

u64 TimeGetRealTime() {
    if (TimeClock *context = TimeGetReplayClock()) {
        ASSERT(context->realTime);
        return context->realTime;
    }
    return ExeTimeGetFileTime();
}

u32 TimeToSeconds(u64 realTime) {
    // The time must not lie before 2001, as the subtraction is unsigned. Part seconds are dropped:
    // 25,000,000 units past the origin give 2.
    return (u32)((realTime - TIME_EPOCH_2001) / TIME_UNITS_PER_SECOND);
}

u32 TimeGetSeconds() {
    return TimeToSeconds(TimeGetRealTime());
}

u32 TimeGetMinutes() {
    // The origin is a whole number of minutes, so dividing before subtracting gives the same
    // result as subtracting first.
    return (u32)(TimeGetRealTime() / (60 * TIME_UNITS_PER_SECOND) - TIME_EPOCH_2001 / (60 * TIME_UNITS_PER_SECOND));
}

u64 TimeFromSeconds(u32 seconds) {
    // The constant is 64 bits wide, so the product cannot overflow for any 32-bit count.
    return seconds * TIME_UNITS_PER_SECOND + TIME_EPOCH_2001;
}

void TimeSetRealTime(u64 realTime, u32 ms) {
    TimeClock *context = TimeGetContextClock();
    ASSERT(realTime);
    // A clock is set only once; after that it moves through TimeAdvance.
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->ms = ms;
}

u32 TimeAdvance(u32 ms) {
    TimeClock *context = TimeGetContextClock();
    ASSERT(context->realTime);
    context->realTime += ms * TIME_UNITS_PER_MS;
    // The 32-bit count wraps after about 49.7 days while the real time runs on; unsigned
    // differences of it stay right across the wrap.
    context->ms += ms;
    return context->ms;
}

TimeElapsed TimeSplitElapsed(u32 seconds) {
    // Indexed by the TIME_UNIT values. A month is a twelfth of the year entry, rounded up, so
    // anything short of a year gives at most 11 months.
    static const u32 s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    u32 unit;
    if (seconds >= s_unitSeconds[TIME_UNIT_YEARS])
        unit = TIME_UNIT_YEARS;
    else if (seconds >= s_unitSeconds[TIME_UNIT_MONTHS])
        unit = TIME_UNIT_MONTHS;
    else if (seconds >= s_unitSeconds[TIME_UNIT_WEEKS])
        unit = TIME_UNIT_WEEKS;
    else if (seconds >= s_unitSeconds[TIME_UNIT_DAYS])
        unit = TIME_UNIT_DAYS;
    else if (seconds >= s_unitSeconds[TIME_UNIT_HOURS])
        unit = TIME_UNIT_HOURS;
    else if (seconds < s_unitSeconds[TIME_UNIT_MINUTES])
        unit = TIME_UNIT_SECONDS;
    else
        unit = TIME_UNIT_MINUTES;
    // The remainder is dropped: 5400 seconds give 1 hour, and 0 gives 0 seconds.
    return {unit, seconds / s_unitSeconds[unit]};
}
