// The timer service. The manual clock holds ExeTimeGetMs still, so due times
// are exact and a timer runs only when the test moves the clock.
#include "base/os/win32/exe/exetimer.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "tests/support/eventually.h"
#include "platform/win32/mmsystem.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

namespace exetimer_threads_test {

namespace {

std::atomic<u32> s_negativeLogs;

void CountNegativeLog(int severity, const char16_t *text) {
    if (severity == 2 && StrStr(text, u"ExeTimer: negative sleep from "))
        s_negativeLogs.fetch_add(1);
}

class Timer : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(0x12340000, 0);
        s_negativeLogs = 0;
        LogHandlerAdd(CountNegativeLog);
    }
    void TearDown() override {
        LogHandlerRemove(CountNegativeLog);
        // Stops the thread and frees the destroyed timers; fails when a test
        // left a timer queued.
        ExeTimerShutdown(INFINITE);
        PlatformClockLive();
    }

    u32 Now() { return ExeTimeGetMs(); }
};

// A timer's procedure: counts its runs and answers from a script of results.
struct Script {
    std::atomic<u32> runs{0};
    const i32 *results = nullptr; // one per run; the last one repeats
    u32 count = 0;
    ExeTimer *timer = nullptr;
    PropContext *contextSeen = nullptr;
    std::atomic<ExeTimer *> created{nullptr}; // made from inside the procedure
    std::atomic<u32> createdRuns{0};
};

u32 ScriptProc(unsigned_ptr param) {
    Script *script = reinterpret_cast<Script *>(param);
    u32 run = script->runs.load();
    script->contextSeen = PropContextGet();
    i32 result = script->results[run < script->count ? run : script->count - 1];
    script->runs.fetch_add(1);
    return static_cast<u32>(result);
}

TEST_F(Timer, ResultSaysWhenToRunAgain) {
    // 0 runs again at once, -1 disarms.
    const i32 results[] = {0, 0, 0, EXE_TIMER_NEVER};
    Script script;
    script.results = results;
    script.count = arrsize(results);
    PropContext *context = reinterpret_cast<PropContext *>(0x5000);
    ExeTimerCreate(&script.timer, ScriptProc, 0, reinterpret_cast<unsigned_ptr>(&script), context);
    ASSERT_TRUE(Eventually([&] { return script.runs.load() == 4; }));
    u32 due;
    EXPECT_TRUE(Eventually([&] { return !ExeTimerGetDue(script.timer, &due); }));
    EXPECT_EQ(script.contextSeen, context);

    // Re-armed, it runs at its due time and not before.
    ExeTimerSet(script.timer, 50, 0);
    ASSERT_TRUE(ExeTimerGetDue(script.timer, &due));
    EXPECT_EQ(due, Now() + 50);
    PlatformClockAdvance(49);
    Sleep(20);
    EXPECT_EQ(script.runs.load(), 4u);
    PlatformClockAdvance(1);
    EXPECT_TRUE(Eventually([&] { return script.runs.load() == 5; }));
    ExeTimerDestroy(script.timer, EXE_TIMER_DESTROY_WAIT);
}

TEST_F(Timer, CreatedDisarmedRunsOnlyWhenSet) {
    const i32 results[] = {EXE_TIMER_NEVER};
    Script script;
    script.results = results;
    script.count = 1;
    ExeTimerCreate(&script.timer, ScriptProc, EXE_TIMER_NEVER,
                   reinterpret_cast<unsigned_ptr>(&script), nullptr);
    u32 due;
    EXPECT_FALSE(ExeTimerGetDue(script.timer, &due));
    ExeTimerSet(script.timer, 0, 0);
    EXPECT_TRUE(Eventually([&] { return script.runs.load() == 1; }));
    ExeTimerDestroy(script.timer, EXE_TIMER_DESTROY_WAIT);
}

struct SetCase {
    i32 delayMs;
    u32 flags;
    bool queued; // afterwards
    i32 dueFromNow;
};

// Starting from a timer queued 100000 ms ahead.
TEST_F(Timer, SetRearmsOrDisarms) {
    const SetCase cases[] = {
        {EXE_TIMER_NEVER, 0, false, 0},                             // disarmed
        {EXE_TIMER_NEVER, EXE_TIMER_SET_EARLIER_ONLY, true, 100000}, // left queued
        {200000, 0, true, 200000},                                  // moved later
        {200000, EXE_TIMER_SET_EARLIER_ONLY, true, 100000},          // the earlier is kept
        {50000, EXE_TIMER_SET_EARLIER_ONLY, true, 50000},            // brought forward
        {-7, 0, true, EXE_TIMER_NEGATIVE_DELAY_MS},                  // logged, two minutes
    };
    const i32 results[] = {EXE_TIMER_NEVER};
    Script script;
    script.results = results;
    script.count = 1;
    ExeTimer *timer;
    ExeTimerCreate(&timer, ScriptProc, 100000, reinterpret_cast<unsigned_ptr>(&script), nullptr);
    for (const SetCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " flags " << c.flags);
        ExeTimerSet(timer, 100000, 0);
        ExeTimerSet(timer, c.delayMs, c.flags);
        u32 due = 0;
        ASSERT_EQ(ExeTimerGetDue(timer, &due), c.queued);
        if (c.queued) {
            EXPECT_EQ(due, Now() + static_cast<u32>(c.dueFromNow));
        }
    }
    // Not queued, the flag does not matter: it is queued.
    ExeTimerSet(timer, EXE_TIMER_NEVER, 0);
    ExeTimerSet(timer, 300000, EXE_TIMER_SET_EARLIER_ONLY);
    u32 due;
    ASSERT_TRUE(ExeTimerGetDue(timer, &due));
    EXPECT_EQ(due, Now() + 300000);
    EXPECT_EQ(s_negativeLogs.load(), 1u);
    ExeTimerDestroy(timer, 0);
    EXPECT_EQ(script.runs.load(), 0u);
}

// A negative result other than -1 is logged once per timer and taken as two
// minutes; a second one logs nothing.
TEST_F(Timer, NegativeResultLogsOnceAndWaitsTwoMinutes) {
    const i32 results[] = {-5};
    Script script;
    script.results = results;
    script.count = 1;
    u32 start = Now();
    ExeTimerCreate(&script.timer, ScriptProc, 0, reinterpret_cast<unsigned_ptr>(&script), nullptr);
    u32 due = 0;
    ASSERT_TRUE(Eventually([&] { return script.runs.load() == 1; }));
    ASSERT_TRUE(Eventually([&] { return ExeTimerGetDue(script.timer, &due); }));
    EXPECT_EQ(due, start + 120000);
    EXPECT_EQ(s_negativeLogs.load(), 1u);

    // Run again now (the thread sleeps by the host's clock, not the manual
    // one): the second -5 logs nothing and again waits two minutes.
    ExeTimerSet(script.timer, 0, 0);
    ASSERT_TRUE(Eventually([&] { return script.runs.load() == 2; }));
    ASSERT_TRUE(Eventually([&] { return ExeTimerGetDue(script.timer, &due); }));
    EXPECT_EQ(due, start + 120000);
    EXPECT_EQ(s_negativeLogs.load(), 1u);
    ExeTimerDestroy(script.timer, EXE_TIMER_DESTROY_WAIT);
}

// Re-armed by its own procedure, a timer keeps the earlier of the two times.
// The procedure counts its run before it re-arms, and pauses in between: a
// test that stepped the clock on the count alone would step it before the
// re-arm, whose due time would then lie beyond a clock that never moves
// again. The test waits for the re-arm itself.
std::atomic<u32> s_rearmRuns;
std::atomic<bool> s_rearmed;
ExeTimer *s_rearmTimer;

u32 RearmProc(unsigned_ptr) {
    if (s_rearmRuns.fetch_add(1) == 0) {
        Sleep(20);
        ExeTimerSet(s_rearmTimer, 10, 0);
        s_rearmed.store(true);
        return 1000;
    }
    return static_cast<u32>(EXE_TIMER_NEVER);
}

TEST_F(Timer, RearmedWhileRunningTheEarlierWins) {
    s_rearmRuns = 0;
    s_rearmed = false;
    u32 start = Now();
    ExeTimerCreate(&s_rearmTimer, RearmProc, EXE_TIMER_NEVER, 0, nullptr);
    ExeTimerSet(s_rearmTimer, 0, 0);
    ASSERT_TRUE(Eventually([] { return s_rearmed.load(); }));
    // Due 10 ms on from the re-arm, whatever the procedure's result adds.
    u32 due = 0;
    ASSERT_TRUE(ExeTimerGetDue(s_rearmTimer, &due));
    EXPECT_EQ(due, start + 10);
    PlatformClockAdvance(9);
    Sleep(20);
    EXPECT_EQ(s_rearmRuns.load(), 1u);
    PlatformClockAdvance(1);
    EXPECT_TRUE(Eventually([] { return s_rearmRuns.load() == 2; }));
    ExeTimerDestroy(s_rearmTimer, EXE_TIMER_DESTROY_WAIT);
}

std::atomic<u32> s_order[4];
std::atomic<u32> s_orderCount;

u32 OrderProc(unsigned_ptr param) {
    s_order[s_orderCount.fetch_add(1) & 3] = static_cast<u32>(param);
    return static_cast<u32>(EXE_TIMER_NEVER);
}

// Due times on both sides of the clock's 32-bit wrap run in time order.
TEST_F(Timer, OrderSurvivesTheWrap) {
    // Puts ExeTimeGetMs 16 ms before the wrap.
    PlatformClockSetMs(timeGetTime() + (0xFFFFFFF0u - Now()));
    ASSERT_EQ(Now(), 0xFFFFFFF0u);
    s_orderCount = 0;
    const i32 delays[3] = {30, 5, 20}; // due 0x0E, 0xFFFFFFF5, 0x04
    ExeTimer *timers[3];
    for (u32 i = 0; i < 3; ++i)
        ExeTimerCreate(&timers[i], OrderProc, delays[i], i, nullptr);
    PlatformClockAdvance(40);
    ASSERT_TRUE(Eventually([] { return s_orderCount.load() == 3; }));
    EXPECT_EQ(s_order[0].load(), 1u);
    EXPECT_EQ(s_order[1].load(), 2u);
    EXPECT_EQ(s_order[2].load(), 0u);
    for (ExeTimer *timer : timers)
        ExeTimerDestroy(timer, 0);
}

// A procedure that destroys its own timer and asks to run again at once is
// freed before it can run again.
std::atomic<u32> s_selfRuns;
std::atomic<u32> s_sentinelRuns;
std::atomic<u32> s_selfRunsAtSentinel;
ExeTimer *s_selfTimer;
ExeTimer *s_sentinel;

u32 SentinelProc(unsigned_ptr) {
    // The second run comes after everything that was due at the first. Its
    // observation is stored before the count the test waits for.
    if (s_sentinelRuns.load() == 1) {
        s_selfRunsAtSentinel = s_selfRuns.load();
        s_sentinelRuns = 2;
        return static_cast<u32>(EXE_TIMER_NEVER);
    }
    s_sentinelRuns.fetch_add(1);
    return 0;
}

u32 SelfDestroyProc(unsigned_ptr) {
    s_selfRuns.fetch_add(1);
    ExeTimerCreate(&s_sentinel, SentinelProc, 0, 0, nullptr);
    ExeTimerDestroy(s_selfTimer, 0);
    return 0;
}

TEST_F(Timer, DestroyedWhileRunningIsNotRunAgain) {
    s_selfRuns = 0;
    s_sentinelRuns = 0;
    s_selfRunsAtSentinel = 0;
    ExeTimerCreate(&s_selfTimer, SelfDestroyProc, 0, 0, nullptr);
    ASSERT_TRUE(Eventually([] { return s_sentinelRuns.load() == 2; }));
    EXPECT_EQ(s_selfRunsAtSentinel.load(), 1u);
    EXPECT_EQ(s_selfRuns.load(), 1u);
    ExeTimerDestroy(s_sentinel, EXE_TIMER_DESTROY_WAIT);
}

// Destroying with the wait flag returns only once the procedure is done.
HANDLE s_blockEntered;
HANDLE s_blockRelease;

u32 BlockProc(unsigned_ptr) {
    SetEvent(s_blockEntered);
    WaitForSingleObject(s_blockRelease, INFINITE);
    return static_cast<u32>(EXE_TIMER_NEVER);
}

unsigned DestroyWaitProc(void *param) {
    ExeTimerDestroy(static_cast<ExeTimer *>(param), EXE_TIMER_DESTROY_WAIT);
    return 0;
}

TEST_F(Timer, DestroyWaitsForTheRunningProcedure) {
    s_blockEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_blockRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ExeTimer *timer;
    ExeTimerCreate(&timer, BlockProc, 0, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(s_blockEntered, GIVE_UP_MS), WAIT_OBJECT_0);
    HANDLE destroyer = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, DestroyWaitProc, timer, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(destroyer, 50), WAIT_TIMEOUT);
    SetEvent(s_blockRelease);
    EXPECT_EQ(WaitForSingleObject(destroyer, GIVE_UP_MS), WAIT_OBJECT_0);
    CloseHandle(destroyer);
    CloseHandle(s_blockEntered);
    CloseHandle(s_blockRelease);
}

u32 NeverProc(unsigned_ptr) {
    return static_cast<u32>(EXE_TIMER_NEVER);
}

u32 IdleNothing(u32, u32) {
    return EXE_IDLE_NO_LIMIT;
}

TEST_F(Timer, MisuseIsFatal) {
    EXPECT_EXIT(
        {
            // The thread is kept busy, so it cannot free the timer in between.
            s_blockEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            s_blockRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ExeTimer *busy;
            ExeTimerCreate(&busy, BlockProc, 0, 0, nullptr);
            WaitForSingleObject(s_blockEntered, INFINITE);
            ExeTimer *timer;
            ExeTimerCreate(&timer, NeverProc, EXE_TIMER_NEVER, 0, nullptr);
            ExeTimerDestroy(timer, 0);
            ExeTimerDestroy(timer, 0);
        },
        testing::ExitedWithCode(1), "!timer->deleteLink.IsLinked\\(\\)");
    EXPECT_EXIT(
        {
            ExeTimer *timer;
            ExeTimerCreate(&timer, NeverProc, EXE_TIMER_NEVER, 0, nullptr);
            ExeWaitGuardSet(1);
            ExeTimerDestroy(timer, EXE_TIMER_DESTROY_WAIT);
        },
        testing::ExitedWithCode(1), "AssertCanWait");
    EXPECT_EXIT(
        {
            ExeTimer *timer;
            ExeTimerCreate(&timer, NeverProc, 100000, 0, nullptr);
            ExeTimerShutdown(INFINITE);
        },
        testing::ExitedWithCode(1), "!s_timerProcs.Root\\(\\)");
    EXPECT_EXIT(
        {
            ExeIdleProcAdd(IdleNothing);
            ExeTimerShutdown(INFINITE);
        },
        testing::ExitedWithCode(1), "!s_idleProcs.Count\\(\\)");
}

} // namespace

} // namespace exetimer_threads_test
