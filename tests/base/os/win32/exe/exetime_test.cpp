// The layer's clocks, driven by the platform's manual clock.
#include "base/os/win32/exe/exetime.h"

#include "platform/control/platform_control.h"
#include "platform/win32/mmsystem.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

class ExeTime : public testing::Test {
protected:
    void TearDown() override {
        PlatformClockLive();
        PlatformFaultReset();
    }
};

TEST_F(ExeTime, FirstValueLiesJustBelowAWrap) {
    const u32 starts[] = {0,          1,          0x7F,       0x80,       0xFF,
                          0xFFFF,     0x10000,    0x12345678, 0x876543AB, 0xFFFFFF7F,
                          0xFFFFFF80, 0xFFFFFFFF, 0x0000FF00, 0x7FFFFFFF, 0x80000000};
    for (u32 t : starts) {
        SCOPED_TRACE(testing::Message() << std::hex << t);
        u32 offset = ExeTimeComputeOffset(t);
        EXPECT_EQ(offset & 1, 1u);
        u32 first = t + offset;
        // Heading for the 32-bit wrap when bit 7 of t is clear, the signed
        // wrap when it is set, with t's low half below it (plus at most 1).
        u32 wrap = (t & 0x80) ? 0x80000000u : 0u;
        EXPECT_LE(wrap - first, 0x10000u);
        EXPECT_LE(first - ((wrap - 0x10000u) | (t & 0xFFFF)), 1u);
    }
}

TEST_F(ExeTime, MillisecondsFollowTheMultimediaTimer) {
    PlatformClockManual(1000, 0);
    u32 offset = ExeTimeGetMs() - timeGetTime();
    EXPECT_EQ(offset & 1, 1u);
    for (u32 ms : {0u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        PlatformClockSetMs(ms);
        EXPECT_EQ(ExeTimeGetMs(), ms + offset);
    }
    PlatformClockLive();
    u64 units = ExeTimeGetFileTime();
    i64 unixSeconds = static_cast<i64>((units - 116444736000000000ull) / 10000000);
    EXPECT_LE(llabs(unixSeconds - static_cast<i64>(time(nullptr))), 2);
}

// The clock starts 20 ms before the 32-bit wrap so that every step below
// also crosses it; results are compared by signed difference.
TEST_F(ExeTime, ClockNeverRunsBackAndFollowsForwardJumps) {
    PlatformClockManual(0, 0);
    u32 offset = ExeTimeGetMs();
    u32 startMs = 0u - offset - 20;
    PlatformClockManual(startMs, 5000000000);
    ExeClock clock;
    ExeClockInit(&clock);
    u32 base = ExeTimeGetMs();
    ASSERT_EQ(base, 0xFFFFFFECu);

    PlatformClockAdvance(50);
    EXPECT_EQ(ExeClockGetMs(&clock), base + 50);
    PlatformClockAdvance(2000); // long enough to move the base by a second
    EXPECT_EQ(ExeClockGetMs(&clock), base + 2050);
    PlatformClockAdvance(30);
    u32 last = ExeClockGetMs(&clock);
    EXPECT_EQ(last, base + 2080);

    // The multimedia clock jumps back 500 ms: the result holds, never falls.
    PlatformClockSetMs(timeGetTime() - 500);
    for (int step = 0; step < 8; ++step) {
        u32 now = ExeClockGetMs(&clock);
        EXPECT_GE(static_cast<i32>(now - last), 0) << step;
        last = now;
        PlatformClockAdvance(100);
    }

    // It jumps forward by more than 100 ms: the clock follows it.
    PlatformClockSetMs(timeGetTime() + 5000);
    last = ExeClockGetMs(&clock);
    EXPECT_EQ(last, ExeTimeGetMs());
    PlatformClockAdvance(40);
    EXPECT_EQ(ExeClockGetMs(&clock), last + 40);

    // Small disagreements within 100 ms go by the counter.
    PlatformClockSetCounter(0);
    ExeClockInit(&clock);
    base = ExeTimeGetMs();
    PlatformClockSetCounter(90 * 1000000);
    EXPECT_EQ(ExeClockGetMs(&clock), base + 90);
}

TEST_F(ExeTime, CounterFailureAsserts) {
    EXPECT_EXIT(
        {
            PlatformFaultSet("QueryPerformanceCounter", PLATFORM_FAULT_ALWAYS);
            ExeClock clock;
            ExeClockInit(&clock);
        },
        testing::ExitedWithCode(1), "Assertion failed: result,");
}

} // namespace
