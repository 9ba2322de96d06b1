// An agent's pool record driven by the server's value and float updates on
// the stepped sync clock: maxima shared by pools 0 and 1, the dead status
// that holds values and stops every pool, and server values the pools
// cannot take, which are logged and change nothing (a fraction above 1
// counts as 1).
#include "vx/char/charagentpools.h"

#include "tests/vx/char/char_fixture.h"

#include <cmath>
#include <limits>

namespace {

// Puts one agent's pool record into a known state, sends it single values, floats or status flags,
// and checks what its three pools then read. Fractions and rates are scaled by the pool's maximum,
// so at a maximum of 100 a float of 0.25 means 25 points. A pool stores a value, a rate and a
// time, and the current value is worked out from them, so the tests step the sync clock instead of
// updating the pools. Tables of cases call Reset before each row, so no row sees the changes of
// another.
class CharAgentPoolsTest : public char_test::SyncClockFixture {
protected:
    // The maxima go first because a fraction is taken of the maximum at that moment. At the
    // initial maximum of 1, 0.6 would be stored as 0.6, and the later rise to 100 would keep the
    // gap of 0.4 and give 99.6.
    void SetUp() override {
        SyncClockFixture::SetUp();
        CharAgentPoolsInit(&m_pools);
        Step(1000);
        // Every pool at 60 of 100.
        CharAgentPoolsOnValue(&m_pools, 41, 100);
        CharAgentPoolsOnValue(&m_pools, 42, 100);
        CharAgentPoolsOnFloat(&m_pools, 33, 0.6f);
        CharAgentPoolsOnFloat(&m_pools, 34, 0.6f);
        CharAgentPoolsOnPool1(&m_pools, 0.6f, 0.0f);
    }
    // A fresh context and record, as the fixture starts each test.
    void Reset() {
        // This also destroys the log queue, so lines one row left unread cannot be counted in the
        // next.
        TearDown();
        SetUp();
    }
    // Computes the value without storing it, so a check between two steps does not disturb a later
    // one.
    float Now(u32 index) const { return CharPoolGet(&m_pools.pool[index], AgentGetTime()); }

    CharAgentPools m_pools;
};

TEST_F(CharAgentPoolsTest, NewRecord) {
    // A record of its own, since SetUp has already changed m_pools.
    CharAgentPools pools;
    CharAgentPoolsInit(&pools);
    EXPECT_EQ(pools.statusFlags, 0u);
    for (const CharPool &pool : pools.pool) {
        EXPECT_EQ(pool.value, 1.0f);
        EXPECT_EQ(pool.max, 1.0f);
        EXPECT_EQ(pool.rate, 0.0f);
    }
}

TEST_F(CharAgentPoolsTest, FloatTypes) {
    struct Case {
        u32 type;
        float x;
        u32 stepMs;
        float pool0, pool1, pool2;
    };
    // Each row starts at 60 of 100. A rate of 0.05 is 5 points a second, so 2000 ms bring pool 0
    // to 70; adding -0.8 would give 60 - 80 = -20 and stops at 0.
    const Case cases[] = {
        {33, 0.25f, 0, 25, 60, 60},    // pool 0 fraction
        {34, 0.25f, 0, 60, 60, 25},    // pool 2 fraction
        {43, 0.05f, 2000, 70, 60, 60}, // pool 0 rate 5/s
        {44, -0.1f, 2000, 60, 60, 40}, // pool 2 rate -10/s
        {16, 0.3f, 0, 60, 60, 90},     // pool 2 adds
        {55, -0.8f, 0, 60, 60, 0},     // pool 2 adds, held at zero
        {52, 0.1f, 0, 70, 60, 60},     // the smaller of pools 0 and 1 plus 10
        {62, -0.7f, 0, 0, 60, 60},
        {17, 0.9f, 0, 60, 60, 60}, // other types change nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Reset();
        CharAgentPoolsOnFloat(&m_pools, c.type, c.x);
        Step(c.stepMs);
        EXPECT_FLOAT_EQ(Now(0), c.pool0);
        EXPECT_FLOAT_EQ(Now(1), c.pool1);
        EXPECT_FLOAT_EQ(Now(2), c.pool2);
        // A type the pools do not use is passed over without a log line, unlike a bad value of a
        // type they do use.
        EXPECT_TRUE(Failures().empty());
    }
}

TEST_F(CharAgentPoolsTest, SmallerOfPoolsZeroAndOnePlusFraction) {
    CharAgentPoolsOnFloat(&m_pools, 33, 0.8f);
    EXPECT_FLOAT_EQ(Now(0), 80);
    // Pool 1 is still at 60, so the result is 60 + 10 = 70: pool 0 drops from 80 although the
    // float is positive.
    CharAgentPoolsOnFloat(&m_pools, 52, 0.1f);
    EXPECT_FLOAT_EQ(Now(0), 70);
}

TEST_F(CharAgentPoolsTest, PoolOneValueAndRateAsFractions) {
    CharAgentPoolsOnPool1(&m_pools, 0.5f, 0.1f);
    EXPECT_FLOAT_EQ(Now(1), 50);
    // 0.1 of 100 is 10 points a second, so three seconds add 30. Pool 0 shares only the maximum
    // with pool 1, so it stays at 60.
    Step(3000);
    EXPECT_FLOAT_EQ(Now(1), 80);
    EXPECT_FLOAT_EQ(Now(0), 60);
}

TEST_F(CharAgentPoolsTest, MaximumMovesTheValuesOnlyWhileAlive) {
    struct Case {
        u32 type;
        u32 value;
        u32 flags;
        float pool0, pool1, pool2, max01, max2;
    };
    // Alive, a value moves by as much as its maximum: 60 + (150 - 100) = 110, and 60 - (100 - 80)
    // = 40.
    const Case cases[] = {
        {41, 150, 0, 110, 110, 60, 150, 100},
        {41, 80, 0, 40, 40, 60, 80, 100},
        {42, 150, 0, 60, 60, 110, 100, 150},
        {99, 150, 0, 60, 60, 60, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Reset();
        CharAgentPoolsOnValue(&m_pools, c.type, c.value);
        EXPECT_FLOAT_EQ(Now(0), c.pool0);
        EXPECT_FLOAT_EQ(Now(1), c.pool1);
        EXPECT_FLOAT_EQ(Now(2), c.pool2);
        EXPECT_EQ(m_pools.pool[0].max, c.max01);
        EXPECT_EQ(m_pools.pool[1].max, c.max01);
        EXPECT_EQ(m_pools.pool[2].max, c.max2);
    }
    // Dead, the values hold where they are (emptied by the status) while
    // the maximum changes.
    CharAgentPoolsSetFlags(&m_pools, CHAR_STATUS_DEAD);
    // Alive, this rise from 100 to 150 would have lifted both empty pools to 50.
    CharAgentPoolsOnValue(&m_pools, 41, 150);
    EXPECT_EQ(m_pools.pool[0].max, 150.0f);
    EXPECT_EQ(Now(0), 0.0f);
    EXPECT_EQ(Now(1), 0.0f);
    // The dead status does not block a fraction, so half of 150 gives 75. The fall back to 100
    // would take a living agent's pool to 25.
    CharAgentPoolsOnFloat(&m_pools, 33, 0.5f);
    CharAgentPoolsOnValue(&m_pools, 41, 100);
    EXPECT_FLOAT_EQ(Now(0), 75) << "dead: only the maximum changes";
}

TEST_F(CharAgentPoolsTest, DeadStatusEmptiesAndStopsEveryPool) {
    // Every pool gets a rate of 10 points a second before the status arrives, so a rate that
    // outlived it would show after the first second.
    CharAgentPoolsOnFloat(&m_pools, 43, 0.1f);
    CharAgentPoolsOnFloat(&m_pools, 44, 0.1f);
    CharAgentPoolsOnPool1(&m_pools, 0.6f, 0.1f);
    CharAgentPoolsSetFlags(&m_pools, CHAR_STATUS_DEAD | 0x1);
    EXPECT_EQ(m_pools.statusFlags, CHAR_STATUS_DEAD | 0x1);
    for (u32 ms : {0u, 1000u, 60000u}) {
        Step(ms);
        EXPECT_EQ(Now(0), 0.0f);
        EXPECT_EQ(Now(1), 0.0f);
        EXPECT_EQ(Now(2), 0.0f);
    }
    // Other flags are stored and leave the pools alone.
    CharAgentPoolsOnFloat(&m_pools, 33, 0.5f);
    // The new word replaces the old one, which clears the dead bit. Pool 0 keeps the 50 it was
    // given while dead; it is neither refilled nor emptied.
    CharAgentPoolsSetFlags(&m_pools, 0x1);
    EXPECT_EQ(m_pools.statusFlags, 0x1u);
    EXPECT_FLOAT_EQ(Now(0), 50);
}

TEST_F(CharAgentPoolsTest, Type32RefillsPoolTwoAndStopsIt) {
    CharAgentPoolsOnFloat(&m_pools, 44, -0.1f);
    Step(2000);
    EXPECT_FLOAT_EQ(Now(2), 40);
    CharAgentPoolsOnValue(&m_pools, 32, 0);
    EXPECT_FLOAT_EQ(Now(2), 100);
    // At the old rate of -10 points a second the pool would be at 50 after this step.
    Step(5000);
    EXPECT_FLOAT_EQ(Now(2), 100);
}

TEST_F(CharAgentPoolsTest, ServerValuesThePoolsCannotTakeAreLoggedAndIgnored) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *what;
        u32 type;
        float x;
        u32 value; // for agent values (x is NaN then)
        const char *log;
        float pool0, pool2;
    };
    // 3e38 is itself a finite float, but scaled by the maximum of 100 it is not, so the last row
    // is caught only by a check of the scaled rate.
    const Case cases[] = {
        {"fraction above 1", 33, 1.5f, 0, "CharAgentPoolsOnFloat (type 33, 1.5): Fraction above 1; taken as 1", 100, 60},
        {"fraction above 1, pool 2", 34, 7.0f, 0, "CharAgentPoolsOnFloat (type 34, 7): Fraction above 1; taken as 1",
         60, 100},
        {"maximum 0", 41, nan, 0, "CharAgentPoolsOnValue (type 41, 0): Maximum of 0; ignored", 60, 60},
        {"maximum 0, pool 2", 42, nan, 0, "CharAgentPoolsOnValue (type 42, 0): Maximum of 0; ignored", 60, 60},
        {"infinite fraction", 33, inf, 0, "CharAgentPoolsOnFloat (type 33, inf): Value not finite", 60, 60},
        {"NaN rate", 43, nan, 1, "CharAgentPoolsOnFloat (type 43, nan): Value not finite", 60, 60},
        {"NaN addition", 52, nan, 1, "CharAgentPoolsOnFloat (type 52, nan): Value not finite", 60, 60},
        {"rate beyond the floats", 44, 3e38f, 1, "CharAgentPoolsOnFloat (type 44, 3e+38): Value out of range", 60, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (c.type == 41 || c.type == 42)
            CharAgentPoolsOnValue(&m_pools, c.type, c.value);
        else
            CharAgentPoolsOnFloat(&m_pools, c.type, c.x);
        // A second passes so that a rate taken by mistake would move its pool off the expected
        // value.
        Step(1000);
        EXPECT_FLOAT_EQ(Now(0), c.pool0);
        EXPECT_FLOAT_EQ(Now(1), 60);
        EXPECT_FLOAT_EQ(Now(2), c.pool2);
        EXPECT_EQ(m_pools.pool[0].max, 100.0f);
        EXPECT_EQ(m_pools.pool[2].max, 100.0f);
        const std::vector<std::string> failures = Failures();
        // Ends the test on a wrong count, since the next check reads the first entry.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], c.log);
    }
    // One bad argument rejects the whole update: the good rate is not stored beside the NaN
    // fraction, nor the good fraction, which would read 50, beside the rate that overflows.
    CharAgentPoolsOnPool1(&m_pools, nan, 0.1f);
    CharAgentPoolsOnPool1(&m_pools, 0.5f, 3e38f);
    EXPECT_FLOAT_EQ(Now(1), 60);
    EXPECT_EQ(m_pools.pool[1].rate, 0.0f);
    EXPECT_EQ(Failures().size(), 2u);
}

} // namespace
