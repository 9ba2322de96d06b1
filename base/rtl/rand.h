// The C runtime's small random generator, reimplemented so that effects draw
// the same numbers on every platform: state = state x 214013 + 2531011, the
// result is bits 16..30 of the new state (0..RAND_LIMIT). The state belongs
// to the calling thread and starts at 1; nothing in the system seeds it.
#pragma once

#include "base/rtl/types.h"

constexpr u32 RAND_LIMIT = 32767;

u32 Rand();
// Sets the calling thread's state (tests and tools).
void RandSeed(u32 seed);
u32 RandGetState();
