// Resource pools and the earliest-time timer helper.
#include "vx/char/charpool.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agent.h"

namespace {

// The value a pool advanced to `now` holds.
float Advanced(const CharPool &pool, u32 now) {
    // Unsigned subtraction keeps the elapsed time right when the clock wraps: now 5 with time
    // 0xFFFFFFFB gives 10 ms, or 0.01 s.
    const float seconds = (float)(now - pool.time) * 0.001f;
    const float v = pool.value + pool.rate * seconds;
    if (v > pool.max)
        return pool.max;
    // A pool holding 5 at rate -2 stops at 0 after 3 s, while one already at -3 stays at -3 and is
    // not lifted to 0.
    const float lower = pool.value > 0.0f ? 0.0f : pool.value;
    if (v < lower)
        return lower;
    return v;
}

} // namespace

void CharPoolInit(CharPool *pool) {
    ASSERT(pool);
    pool->value = 1.0f;
    pool->max = 1.0f;
    pool->rate = 0.0f;
    pool->time = 0;
}

float CharPoolUpdate(CharPool *pool, u32 now) {
    ASSERT(pool);
    pool->value = Advanced(*pool, now);
    pool->time = now;
    return pool->value;
}

float CharPoolGet(const CharPool *pool, u32 now) {
    ASSERT(pool);
    return Advanced(*pool, now);
}

float CharPoolAdd(CharPool *pool, u32 now, float base, float delta, u32 floor) {
    ASSERT(pool);
    // The stored value is not advanced first: the sum starts from base, so a caller wanting the
    // current amount has to pass it.
    pool->time = now;
    float v = base + delta;
    if (v > pool->max) {
        v = pool->max;
    } else if (floor) {
        const float lower = base > 0.0f ? 0.0f : base;
        if (v < lower)
            v = lower;
    }
    pool->value = v;
    return v;
}

void CharPoolSetFraction(CharPool *pool, u32 now, float fraction) {
    ASSERT(pool);
    if (!(fraction <= 1.0f))
        AssertFail("fraction <= 1.0f", __FILE__, __LINE__);
    pool->time = now;
    pool->value = fraction * pool->max;
}

void CharPoolSetValue(CharPool *pool, u32 now, float value) {
    ASSERT(pool);
    pool->value = value < pool->max ? value : pool->max;
    pool->time = now;
}

bool CharPoolSetMax(CharPool *pool, u32 now, float range, u32 keepGap) {
    ASSERT(pool);
    if (!(range > 0.0f))
        AssertFail("range > 0", __FILE__, __LINE__);
    if (pool->max == range)
        return false;
    // The elapsed time is settled under the old maximum before it changes.
    CharPoolUpdate(pool, now);
    const float gap = range - pool->max;
    pool->max = range;
    if (keepGap) {
        // With 80 of 100, a maximum of 120 gives 100 and one of 70 gives 50; without keepGap a
        // value above a smaller maximum is held to it on the next read.
        float v = pool->value + gap;
        if (gap > 0.0f && v > range)
            v = range;
        pool->value = v;
    }
    return true;
}

bool CharPoolSetRate(CharPool *pool, u32 now, float rate) {
    ASSERT(pool);
    if (pool->rate == rate)
        return false;
    CharPoolUpdate(pool, now);
    pool->rate = rate;
    return true;
}

void CharTimerScheduleEarliest(CAgentTimer *timer, u32 mask, u32 count, const u32 *times) {
    ASSERT(timer);
    ASSERT(count <= 32);
    if (!mask) {
        timer->Unlink();
        return;
    }
    ASSERT(times);
    bool chosen = false;
    u32 target = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The first selected entry is taken as it is, since target's initial 0 is no time to
        // compare with.
        if (!chosen || (i32)(times[i] - target) < 0)
            target = times[i];
        chosen = true;
    }
    AgentTimerSetTarget(timer, target);
}
