// Resource pools read at later times: regeneration up to the maximum, the
// drain floor at zero (or at a value already below it), times that wrap,
// the additions with and without the floor, maximum and rate changes; and
// the timer re-armed for the earliest of several due times.
#include "vx/char/charpool.h"

#include "engine/agent/agent.h"
#include "tests/vx/char/char_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds pools field by field and checks each operation at times passed in by the test, so no
// clock is needed until the timer test. The value is the one at the stored time, and the rate is
// per second while times are in milliseconds: -0.25 takes 0.5 to 0.25 in 1000 ms. Reads work from
// that stored pair, and a call that changes the pool stores a new pair for later reads to start
// from. The timer test instead arms one waiter on the sync queue and steps its clock past the
// wrap.
CharPool Pool(float value, float max, float rate, u32 time) {
    return {value, max, rate, time};
}

TEST(CharPoolTest, NewPoolIsFullAndStill) {
    // Every field starts at 7, so one that CharPoolInit left alone would show.
    CharPool pool = Pool(7, 7, 7, 7);
    CharPoolInit(&pool);
    EXPECT_EQ(pool.value, 1.0f);
    EXPECT_EQ(pool.max, 1.0f);
    EXPECT_EQ(pool.rate, 0.0f);
    EXPECT_EQ(pool.time, 0u);
    EXPECT_EQ(CharPoolGet(&pool, 123456), 1.0f);
}

TEST(CharPoolTest, ValueAtALaterTime) {
    struct Case {
        const char *what;
        float value, max, rate;
        u32 time, now;
        float expected;
    };
    // In the last row the stored time lies 1000 ms before the wrap and the read 1000 ms after it.
    // The unsigned difference is 2000 ms, which at 10 a second gives 20.
    const Case cases[] = {
        {"drains", 0.5f, 1, -0.25f, 0, 1000, 0.25f},
        {"drains to zero, not below", 0.5f, 1, -0.25f, 0, 3000, 0.0f},
        {"regenerates", 0.25f, 1, 0.25f, 1000, 2000, 0.5f},
        {"regenerates up to the maximum", 0.25f, 1, 0.25f, 0, 60000, 1.0f},
        {"below zero, drains no further", -0.5f, 1, -1.0f, 0, 5000, -0.5f},
        {"below zero, regenerates", -0.5f, 1, 0.5f, 0, 2000, 0.5f},
        {"at zero, drains no further", 0.0f, 1, -1.0f, 0, 5000, 0.0f},
        {"the same time", 0.5f, 1, 1.0f, 777, 777, 0.5f},
        {"the clock wrapped", 0.0f, 100, 10.0f, 0xFFFFFC18, 1000, 20.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CharPool pool = Pool(c.value, c.max, c.rate, c.time);
        // The read comes before the update, which overwrites the value and time that the read must
        // leave as they were.
        EXPECT_FLOAT_EQ(CharPoolGet(&pool, c.now), c.expected);
        EXPECT_EQ(pool.value, c.value) << "a read changes nothing";
        EXPECT_EQ(pool.time, c.time);
        EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, c.now), c.expected);
        EXPECT_FLOAT_EQ(pool.value, c.expected);
        EXPECT_EQ(pool.time, c.now);
        EXPECT_EQ(pool.rate, c.rate);
    }
}

TEST(CharPoolTest, UpdateFromTheFloorStartsAgainFromThere) {
    // Drained to zero, then regenerating: the rise starts at zero, not at
    // the negative value the rate alone would give.
    CharPool pool = Pool(0.5f, 1, -0.25f, 0);
    // The rate alone would give 0.5 - 1.0 = -0.5. The update stores 0 instead, so a second at 0.5
    // reaches 0.5; from -0.5 it would only reach 0.
    CharPoolUpdate(&pool, 4000);
    ASSERT_TRUE(CharPoolSetRate(&pool, 4000, 0.5f));
    EXPECT_FLOAT_EQ(CharPoolGet(&pool, 5000), 0.5f);
}

TEST(CharPoolTest, Add) {
    struct Case {
        float base, delta;
        u32 floor;
        float expected;
    };
    // With the floor on, the result stops at zero or at a base already below it: -5 - 10 stays at
    // -5, while without the floor it is -15. The maximum holds either way.
    const Case cases[] = {
        {80, 10, 1, 90},   {80, 30, 1, 100},  {10, -30, 1, 0},   {10, -30, 0, -20},
        {-5, -10, 1, -5},  {-5, -10, 0, -15}, {-5, 20, 1, 15},   {0, -1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.delta << " floor " << c.floor);
        // The pool's own 50 and its drain up to 2500 ms play no part in the result, which is
        // worked out from the base passed in.
        CharPool pool = Pool(50, 100, -3, 0);
        EXPECT_EQ(CharPoolAdd(&pool, 2500, c.base, c.delta, c.floor), c.expected);
        EXPECT_EQ(pool.value, c.expected);
        EXPECT_EQ(pool.time, 2500u);
        EXPECT_EQ(pool.rate, -3.0f) << "the change goes on from the new value";
    }
}

TEST(CharPoolTest, SetFractionAndValue) {
    CharPool pool = Pool(10, 200, 5, 0);
    CharPoolSetFraction(&pool, 300, 0.25f);
    EXPECT_EQ(pool.value, 50.0f);
    EXPECT_EQ(pool.time, 300u);
    CharPoolSetValue(&pool, 400, 250);
    EXPECT_EQ(pool.value, 200.0f) << "held at the maximum";
    EXPECT_EQ(pool.time, 400u);
    // Only the upper end is held here: a negative value is stored as it is.
    CharPoolSetValue(&pool, 500, -7);
    EXPECT_EQ(pool.value, -7.0f);
    // A fraction above 1 is the caller's fault at this level; the agent pools limit it to 1 before
    // it gets here.
    EXPECT_DEATH(CharPoolSetFraction(&pool, 600, 1.5f), "fraction <= 1.0f");
}

TEST(CharPoolTest, SetMax) {
    struct Case {
        const char *what;
        float value, max, range;
        u32 keepGap;
        float expected;
    };
    // Keeping the gap holds the distance to the maximum: 80 of 100 is 20 short, so at 150 it
    // becomes 130. 50 of 100 is 50 short, so at 80 it becomes 30.
    const Case cases[] = {
        {"rise keeps the gap", 80, 100, 150, 1, 130},
        {"rise of a full pool", 100, 100, 150, 1, 150},
        {"fall keeps the gap", 100, 100, 80, 1, 80},
        {"fall keeps the gap below", 50, 100, 80, 1, 30},
        {"rise, value stays", 80, 100, 150, 0, 80},
        {"fall, value stays", 50, 100, 80, 0, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CharPool pool = Pool(c.value, c.max, 0, 0);
        EXPECT_TRUE(CharPoolSetMax(&pool, 1000, c.range, c.keepGap));
        EXPECT_EQ(pool.max, c.range);
        EXPECT_EQ(pool.value, c.expected);
        EXPECT_EQ(pool.time, 1000u);
    }
    // The pool first advances to the time of the change.
    CharPool moving = Pool(50, 100, 10, 0);
    // One second at 10 brings the value to 60, which is 40 short of 100, so it becomes 160.
    // Without the advance it would be 150.
    EXPECT_TRUE(CharPoolSetMax(&moving, 1000, 200, 1));
    EXPECT_EQ(moving.value, 160.0f);
    // The same maximum: nothing changes, not even the time.
    EXPECT_FALSE(CharPoolSetMax(&moving, 5000, 200, 1));
    EXPECT_EQ(moving.time, 1000u);
    EXPECT_EQ(moving.value, 160.0f);
    EXPECT_DEATH(CharPoolSetMax(&moving, 6000, 0, 1), "range > 0");
}

TEST(CharPoolTest, SetRate) {
    CharPool pool = Pool(10, 100, 2, 0);
    // Leaving the old time loses nothing, because the rate goes on from there: the real change
    // below still counts all five seconds, 10 + 2 * 5 = 20.
    EXPECT_FALSE(CharPoolSetRate(&pool, 5000, 2));
    EXPECT_EQ(pool.time, 0u) << "an unchanged rate leaves the time";
    EXPECT_EQ(pool.value, 10.0f);
    EXPECT_TRUE(CharPoolSetRate(&pool, 5000, -1));
    EXPECT_EQ(pool.time, 5000u);
    EXPECT_EQ(pool.value, 20.0f) << "advanced at the old rate";
    EXPECT_EQ(CharPoolGet(&pool, 8000), 17.0f);
}

// Records the sync clock's time at each firing, then leaves the queue so that one arming gives one
// entry.
class Waiter : public CAgentTimer {
public:
    Waiter() : CAgentTimer(0) {}
    void OnTimer() override {
        m_firedAt.push_back(char_test::SyncClockFixture::SyncQueue().GetTime());
        Unlink();
    }
    std::vector<u32> m_firedAt;
};

using CharTimerTest = char_test::SyncClockFixture;

TEST_F(CharTimerTest, EarliestSelectedTimeWinsAcrossTheWrap) {
    // The clock starts 0x1000 ms before the wrap, so 0xFFFFF100 is due after 0x100 ms and
    // 0x00000050 only after 0x1050, though it is the smaller number.
    SyncQueue().ResetClock(0xFFFFF000);
    const u32 times[4] = {0x00000100, 0xFFFFFF00, 0xFFFFF100, 0x00000050};
    struct Case {
        u32 mask;
        u32 target;
    };
    // Later entries win only by a negative signed difference, so a time
    // past the wrap is later than one before it.
    const Case cases[] = {
        {0xF, 0xFFFFF100}, {0x1, 0x00000100}, {0x3, 0xFFFFFF00}, {0x9, 0x00000050}, {0xB, 0xFFFFFF00},
    };
    // One waiter serves every row, so each call must replace the earlier target even when the new
    // one is later, as from 0xFFFFF100 to 0x00000100.
    Waiter waiter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        CharTimerScheduleEarliest(&waiter, c.mask, 4, times);
        EXPECT_TRUE(waiter.IsLinked());
        EXPECT_EQ(waiter.GetTargetMs(), c.target);
    }
    // With no time selected the timer is taken out of the queue.
    CharTimerScheduleEarliest(&waiter, 0, 4, times);
    EXPECT_FALSE(waiter.IsLinked());
    CharTimerScheduleEarliest(&waiter, 0, 4, times);
    EXPECT_FALSE(waiter.IsLinked()) << "leaving a queue it is not in changes nothing";

    // Armed for the earliest, it fires once at that time.
    CharTimerScheduleEarliest(&waiter, 0x9, 4, times);
    // This brings the clock to 0x40, 0x10 ms short of the target. The next step ends at 0x60, past
    // it, yet the waiter sees 0x50: the clock stands at the due time while a timer fires.
    Step(0x1000 + 0x40);
    EXPECT_TRUE(waiter.m_firedAt.empty());
    Step(0x20);
    ASSERT_EQ(waiter.m_firedAt.size(), 1u);
    EXPECT_EQ(waiter.m_firedAt[0], 0x00000050u);
}

} // namespace
