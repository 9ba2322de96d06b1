// The agent pool record.
#include "vx/char/charagentpools.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"

#include <cmath>

namespace {

// Value and float types of the agent messages that reach the pools.
enum : u32 {
    VALUE_POOL2_FULL = 32,
    VALUE_MAX_POOL01 = 41,
    VALUE_MAX_POOL2 = 42,
    FLOAT_ADD_POOL2 = 16,
    FLOAT_ADD_POOL2_ALT = 55,
    FLOAT_FRACTION_POOL0 = 33,
    FLOAT_FRACTION_POOL2 = 34,
    FLOAT_RATE_POOL0 = 43,
    FLOAT_RATE_POOL2 = 44,
    FLOAT_ADD_POOL0 = 52,
    FLOAT_ADD_POOL0_ALT = 62,
};


// x times the pool's maximum into `out`; false, with a log line, when the
// product leaves the floats (a rate of infinity turns the pool into NaN).
bool Scaled(u32 type, float x, const CharPool &pool, float *out) {
    const float product = x * pool.max;
    // Two finite numbers can still overflow: 1e38 times a maximum of 500 does not fit a float. On
    // failure the output is left untouched.
    if (std::isfinite(product)) {
        *out = product;
        return true;
    }
    LogMsg(2, "CharAgentPoolsOnFloat (type %u, %g): Value out of range", type, (double)x);
    return false;
}

// Sets the pool to the fraction the server sent, above 1.0 taken as 1.0:
// the pool's value never lies above its maximum.
void SetFraction(u32 type, float x, CharPool *pool, u32 now) {
    float scaled = 0.0f;
    // Only the range check matters here; the product is not used, since the pool takes the
    // fraction itself. So 1e38 with a maximum of 500 is dropped, while 1.2 goes on and is taken as
    // 1.
    if (!Scaled(type, x, *pool, &scaled))
        return;
    if (x > 1.0f) {
        LogMsg(2, "CharAgentPoolsOnFloat (type %u, %g): Fraction above 1; taken as 1", type, (double)x);
        x = 1.0f;
    }
    CharPoolSetFraction(pool, now, x);
}

void SetMax(CharAgentPools *pools, u32 index, float range, u32 now) {
    // Depends on the stored status flags, so a change of life or death must reach
    // CharAgentPoolsSetFlags before the new maximum arrives.
    const u32 keepGap = !(pools->statusFlags & CHAR_STATUS_DEAD);
    CharPoolSetMax(&pools->pool[index], now, range, keepGap);
}

} // namespace

void CharAgentPoolsInit(CharAgentPools *pools) {
    ASSERT(pools);
    for (CharPool &pool : pools->pool)
        CharPoolInit(&pool);
    pools->statusFlags = 0;
}

void CharAgentPoolsOnPool1(CharAgentPools *pools, float a, float b) {
    ASSERT(pools);
    if (!std::isfinite(a) || !std::isfinite(b)) {
        LogMsg(2, "CharAgentPoolsOnPool1 (%g, %g): Value not finite", (double)a, (double)b);
        return;
    }
    const u32 now = AgentGetTime();
    CharPool &pool = pools->pool[1];
    const float value = a * pool.max, rate = b * pool.max;
    // Both products are checked before either is applied, so a bad rate cannot leave the pool half
    // changed.
    if (!std::isfinite(value) || !std::isfinite(rate)) {
        LogMsg(2, "CharAgentPoolsOnPool1 (%g, %g): Value out of range", (double)a, (double)b);
        return;
    }
    CharPoolSetValue(&pool, now, value);
    CharPoolSetRate(&pool, now, rate);
}

void CharAgentPoolsOnValue(CharAgentPools *pools, u32 type, u32 value) {
    ASSERT(pools);
    const u32 now = AgentGetTime();
    switch (type) {
    case VALUE_POOL2_FULL:
        CharPoolSetFraction(&pools->pool[2], now, 1.0f);
        // The rate is cleared as well, so the full pool does not go on changing by an old rate.
        CharPoolSetRate(&pools->pool[2], now, 0.0f);
        break;
    case VALUE_MAX_POOL01:
    case VALUE_MAX_POOL2:
        // A maximum of 0 is refused and the pools keep their old one, since the other messages are
        // scaled by it.
        if (!value) {
            LogMsg(2, "CharAgentPoolsOnValue (type %u, %u): Maximum of 0; ignored", type, value);
            return;
        }
        if (type == VALUE_MAX_POOL01) {
            // Pools 0 and 1 share one maximum and are set together, which lets the float handler
            // compare their values directly.
            SetMax(pools, 0, (float)value, now);
            SetMax(pools, 1, (float)value, now);
        } else {
            SetMax(pools, 2, (float)value, now);
        }
        break;
    default:
        break;
    }
}

void CharAgentPoolsOnFloat(CharAgentPools *pools, u32 type, float x) {
    ASSERT(pools);
    // Checked before the type, so a NaN or infinity is logged and dropped even for a type the
    // switch would ignore.
    if (!std::isfinite(x)) {
        LogMsg(2, "CharAgentPoolsOnFloat (type %u, %g): Value not finite", type, (double)x);
        return;
    }
    const u32 now = AgentGetTime();
    CharPool &pool0 = pools->pool[0];
    CharPool &pool2 = pools->pool[2];
    float scaled = 0.0f;
    switch (type) {
    case FLOAT_ADD_POOL2:
    case FLOAT_ADD_POOL2_ALT:
        // The addition starts from the pool's value at this moment, with x as a share of the
        // maximum: 0.1 of 50 adds 5.
        if (Scaled(type, x, pool2, &scaled))
            CharPoolAdd(&pool2, now, CharPoolGet(&pool2, now), scaled, 1);
        break;
    case FLOAT_FRACTION_POOL0:
        SetFraction(type, x, &pool0, now);
        break;
    case FLOAT_FRACTION_POOL2:
        SetFraction(type, x, &pool2, now);
        break;
    case FLOAT_RATE_POOL0:
        if (Scaled(type, x, pool0, &scaled))
            CharPoolSetRate(&pool0, now, scaled);
        break;
    case FLOAT_RATE_POOL2:
        if (Scaled(type, x, pool2, &scaled))
            CharPoolSetRate(&pool2, now, scaled);
        break;
    case FLOAT_ADD_POOL0:
    case FLOAT_ADD_POOL0_ALT:
        if (Scaled(type, x, pool0, &scaled)) {
            // The addition starts from the lower of pools 0 and 1: with 300 and 250, a maximum of
            // 480 and x = 0.1, it adds 48 to 250 and not to 300.
            const float v0 = CharPoolGet(&pool0, now), v1 = CharPoolGet(&pools->pool[1], now);
            CharPoolAdd(&pool0, now, v0 < v1 ? v0 : v1, scaled, 1);
        }
        break;
    default:
        break;
    }
}

void CharAgentPoolsSetFlags(CharAgentPools *pools, u32 flags) {
    ASSERT(pools);
    // The flags are stored whole, replacing the old ones. Clearing the dead bit later leaves the
    // pools at 0 until new messages fill them.
    pools->statusFlags = flags;
    if (!(flags & CHAR_STATUS_DEAD))
        return;
    const u32 now = AgentGetTime();
    static const u32 s_order[CHAR_AGENT_POOLS] = {2, 0, 1};
    // Empties all three pools, in the order 2, 0, 1, each time flags with the dead bit arrive.
    for (u32 index : s_order) {
        CharPoolSetFraction(&pools->pool[index], now, 0.0f);
        // Without this a rate set before death would go on moving the emptied pool.
        CharPoolSetRate(&pools->pool[index], now, 0.0f);
    }
}
