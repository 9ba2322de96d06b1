/*
 * Checks the time conversions and a clock that reads either the operating system or a time stored
 * in the current PropContext. The live or replay mode is shared by all contexts, while the stored
 * real time and millisecond count belong to one context. A stored clock must be set once with
 * TimeSetRealTime before TimeAdvance can move it or replay mode can read it. The fixture gives
 * each test a new context in live mode and undoes both afterwards.
 */
#include "base/rtl/clock.h"

#include <gtest/gtest.h>

#include "base/os/win32/exe/exetime.h"
#include "base/rtl/prop.h"

namespace {

// The start of 2001 as a Windows file time, in units of 100 ns since 1601: 146097 days * 86400 s *
// 10000000.
constexpr u64 EPOCH_2001 = 126227808000000000ull;

TEST(TimeConvertTest, SecondsSince2001) {
    EXPECT_EQ(TimeFromSeconds(0), EPOCH_2001);
    EXPECT_EQ(TimeFromSeconds(1), EPOCH_2001 + 10000000);
    // The ull suffix makes the product 64 bits wide. In 32 bits it would wrap.
    EXPECT_EQ(TimeFromSeconds(0xFFFFFFFF), EPOCH_2001 + 0xFFFFFFFFull * 10000000);
    EXPECT_EQ(TimeToSeconds(EPOCH_2001), 0u);
    EXPECT_EQ(TimeToSeconds(EPOCH_2001 + 19999999), 1u) << "whole seconds, rounded down";
    EXPECT_EQ(TimeToSeconds(TimeFromSeconds(123456789)), 123456789u);
}

TEST(TimeConvertTest, SplitElapsedPicksTheLargestUnit) {
    // The cases sit on both sides of each unit boundary. A year starts at 31556926 s, just before
    // twelve months of 2629744 s (31556928 s), so the month count stops at 11.
    struct Case {
        u32 seconds, unit, count;
    } const cases[] = {
        {0, TIME_UNIT_SECONDS, 0},   {59, TIME_UNIT_SECONDS, 59},   {60, TIME_UNIT_MINUTES, 1},
        {3599, TIME_UNIT_MINUTES, 59}, {3600, TIME_UNIT_HOURS, 1},  {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},  {604799, TIME_UNIT_DAYS, 6},   {604800, TIME_UNIT_WEEKS, 1},
        {2629743, TIME_UNIT_WEEKS, 4}, {2629744, TIME_UNIT_MONTHS, 1}, {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1}, {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (const Case &c : cases) {
        TimeElapsed e = TimeSplitElapsed(c.seconds);
        EXPECT_EQ(e.unit, c.unit) << c.seconds;
        EXPECT_EQ(e.count, c.count) << c.seconds;
    }
}

// True when `value` lies in [before, after] of a wrapping millisecond clock.
bool MsWithin(u32 before, u32 value, u32 after) {
    // The signed difference keeps the order across a wrap: from 0xFFFFFFF0 to 5 it is 21, where a
    // plain comparison would fail. This holds while the times are less than 2^31 ms apart.
    return (i32)(value - before) >= 0 && (i32)(after - value) >= 0;
}

// Each test runs with a fresh context current and restores the live mode.
class ClockTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        // The context's event record switched the clocks to replay; each
        // test starts from live and chooses the mode itself.
        TimeSetLive();
    }
    void TearDown() override {
        TimeSetLive();
        // The context is made non-current before it is destroyed, so the current pointer does not
        // refer to freed memory.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // Both OS clocks read through TimeGetMs and TimeGetRealTime.
    void ExpectOsClocks() {
        // The direct OS readings before and after bracket the two calls, so the check needs no
        // tolerance. The millisecond count may wrap in between and goes through MsWithin.
        u32 before = ExeTimeGetMs();
        u64 realBefore = ExeTimeGetFileTime();
        u32 ms = TimeGetMs();
        u64 real = TimeGetRealTime();
        u32 after = ExeTimeGetMs();
        u64 realAfter = ExeTimeGetFileTime();
        EXPECT_TRUE(MsWithin(before, ms, after)) << before << " " << ms << " " << after;
        EXPECT_GE(real, realBefore);
        EXPECT_LE(real, realAfter);
    }

    PropContext *m_context = nullptr;
};

TEST_F(ClockTest, NewContextHasAnUnsetClock) {
    TimeClock *clock = (TimeClock *)m_context->slots[PROP_SLOT_CLOCK];
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->realTime, 0u);
    EXPECT_EQ(clock->ms, 0u);
    PropContextSet(nullptr);
    EXPECT_EQ(PropContextGetSlot(PROP_SLOT_CLOCK), nullptr) << "the default context has no clock";
}

TEST_F(ClockTest, ReplayModeReadsTheContextClock) {
    // A context time far from the OS clock's, at 2001-01-01 00:01 UTC.
    u32 start = ExeTimeGetMs() + 0x40000000;
    TimeSetRealTime(TimeFromSeconds(60), start);
    TimeSetReplay();
    EXPECT_EQ(TimeGetMs(), start);
    EXPECT_EQ(TimeGetRealTime(), EPOCH_2001 + 600000000);
    EXPECT_EQ(TimeGetSeconds(), 60u);
    EXPECT_EQ(TimeGetMinutes(), 1u);

    u32 before = ExeTimeGetMs();
    u32 system = TimeGetSystemMs();
    EXPECT_TRUE(MsWithin(before, system, ExeTimeGetMs())) << "the system clock ignores the mode";

    // An advance moves both times together: 250 ms is 2500000 units of 100 ns. The later 59750 ms
    // completes one minute, taking 60 s to 120 s.
    EXPECT_EQ(TimeAdvance(250), start + 250);
    EXPECT_EQ(TimeGetMs(), start + 250);
    EXPECT_EQ(TimeGetRealTime(), EPOCH_2001 + 600000000 + 2500000);
    EXPECT_EQ(TimeAdvance(59750), start + 60000);
    EXPECT_EQ(TimeGetMinutes(), 2u);
    EXPECT_EQ(TimeGetSeconds(), 120u);

    TimeSetLive();
    ExpectOsClocks();
    TimeSetReplay();
    EXPECT_EQ(TimeGetMs(), start + 60000) << "the context clock kept its time";
}

TEST_F(ClockTest, MillisecondClockWraps) {
    TimeSetRealTime(EPOCH_2001, 0xFFFFFF00);
    // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits. The 64-bit real time does not wrap and gains
    // the full 512 ms.
    EXPECT_EQ(TimeAdvance(0x200), 0x100u);
    EXPECT_EQ(TimeAdvance(0), 0x100u);
    TimeSetReplay();
    EXPECT_EQ(TimeGetRealTime(), EPOCH_2001 + 0x200ull * 10000);
}

TEST_F(ClockTest, EachContextKeepsItsOwnClock) {
    PropContext *other = PropContextCreate(0);
    // Creating the other context did not make it current, so this still sets the clock of
    // m_context.
    TimeSetRealTime(TimeFromSeconds(1000), 111);
    PropContextSet(other);
    TimeSetRealTime(TimeFromSeconds(2000), 222);
    TimeAdvance(5);
    TimeSetReplay();
    EXPECT_EQ(TimeGetMs(), 227u);
    EXPECT_EQ(TimeGetSeconds(), 2000u);
    // Replay mode stays on across the switch. The first clock still shows 111 because the advance
    // moved just the clock that was current then.
    PropContextSet(m_context);
    EXPECT_EQ(TimeGetMs(), 111u);
    EXPECT_EQ(TimeGetSeconds(), 1000u);
    PropContextDestroy(other);
}

TEST_F(ClockTest, OsClocksWithoutAContextClockOrOutsideReplay) {
    TimeSetRealTime(TimeFromSeconds(60), 5000);
    ExpectOsClocks(); // live mode

    TimeSetReplay();
    PropContextSet(nullptr); // the default context has no clock
    ExpectOsClocks();
    // A context made without records has no clock slot to read, so replay mode falls back to the
    // OS clocks.
    PropContext *bare = PropContextCreate(PROP_CONTEXT_NO_RECORDS);
    PropContextSet(bare);
    ExpectOsClocks();
    PropContextSet(nullptr);
    PropContextDestroy(bare);
}

TEST_F(ClockTest, ClockMisuseFails) {
    // A real time of 0 marks a clock that is not set, so it cannot be passed as a time. Each
    // statement runs in a child process, so a clock or mode set in one does not reach the next.
    EXPECT_EXIT(TimeSetRealTime(0, 5), testing::ExitedWithCode(1), "failed: realTime,");
    EXPECT_EXIT(
        {
            TimeSetRealTime(EPOCH_2001, 5);
            TimeSetRealTime(EPOCH_2001, 5);
        },
        testing::ExitedWithCode(1), "failed: !context->realTime,");
    EXPECT_EXIT(TimeAdvance(16), testing::ExitedWithCode(1), "failed: context->realTime,");
    EXPECT_EXIT(
        {
            TimeSetReplay();
            TimeGetMs();
        },
        testing::ExitedWithCode(1), "failed: context->realTime,");
    EXPECT_EXIT(
        {
            TimeSetReplay();
            TimeGetRealTime();
        },
        testing::ExitedWithCode(1), "failed: context->realTime,");
    // Setting or advancing a clock needs a context that has one.
    EXPECT_EXIT(
        {
            PropContextSet(nullptr);
            TimeSetRealTime(EPOCH_2001, 5);
        },
        testing::ExitedWithCode(1), "failed: context,");
}

} // namespace
