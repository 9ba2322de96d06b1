// The C runtime's rand(): a linear congruential generator with one state per
// thread (state = state x 214013 + 2531011, result bits 16..30, so 0..32767).
// The effects draw their random shapes and timings from it; nothing in the
// program seeds it, so a thread's sequence starts from state 1. Tests seed it
// to replay a sequence.
#pragma once

#include "base/rtl/types.h"

constexpr u32 RAND_LIMIT = 32767; // the largest value Rand returns

// Sets the calling thread's state.
void RandSeed(u32 seed);
// The next value of the calling thread's sequence, 0..RAND_LIMIT.
u32 Rand();
