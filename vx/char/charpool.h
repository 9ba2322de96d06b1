// Resource pools: values that regenerate or drain linearly in time between
// the server's updates, such as a character's health and energy. The pool
// keeps its value at the last update, its maximum, its change per second and
// the time of that update, and is read at any later time without further
// messages. A pool never rises above its maximum, never drains below zero
// from a positive value and never drains further once at or below zero.
//
// Times are u32 milliseconds of the sync world's clock (AgentGetTime); a
// difference is taken as unsigned 32-bit, so the clock may wrap.
#pragma once

#include "base/rtl/types.h"

class CAgentTimer;

struct CharPool {
    float value; // at `time`
    float max;
    float rate; // per second; negative drains
    u32 time;
};

// A full pool of maximum 1.0 that does not change.
void CharPoolInit(CharPool *pool);
// Advances the pool to `now`, stores the result and returns the value.
float CharPoolUpdate(CharPool *pool, u32 now);
// The value CharPoolUpdate would give, changing nothing.
float CharPoolGet(const CharPool *pool, u32 now);
// Sets the value to base + delta at `now`, above the maximum held at the
// maximum; with `floor` nonzero a result below the lower limit (0 for a
// positive base, base itself otherwise) is held at that limit. Returns the
// new value.
float CharPoolAdd(CharPool *pool, u32 now, float base, float delta, u32 floor);
// The value becomes fraction (at most 1.0) of the maximum at `now`.
void CharPoolSetFraction(CharPool *pool, u32 now, float fraction);
// The value becomes the smaller of `value` and the maximum at `now`.
void CharPoolSetValue(CharPool *pool, u32 now, float value);
// Sets the maximum to range (> 0) after advancing to `now`; with keepGap the
// value moves by as much as the maximum did, rising no higher than the new
// maximum. False, changing nothing, when the maximum already is range.
bool CharPoolSetMax(CharPool *pool, u32 now, float range, u32 keepGap);
// Sets the rate after advancing to `now`; false, changing nothing, when the
// rate already is `rate`.
bool CharPoolSetRate(CharPool *pool, u32 now, float rate);

// Re-arms an agent timer for the earliest of several times: entry i of
// `times` (i below count, at most 32) takes part when bit i of mask is set,
// and times compare by their signed 32-bit difference. With mask 0 the
// timer leaves its queue; with no entry selected the target is 0.
void CharTimerScheduleEarliest(CAgentTimer *timer, u32 mask, u32 count, const u32 *times);
