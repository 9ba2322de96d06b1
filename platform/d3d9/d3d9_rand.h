// The C library's rand() as the program's own runtime had it: a linear
// congruential generator per thread (state = state * 214013 + 2531011; the
// result is bits 16 to 30 of the new state, 0 to 32767). The host's C
// library has a different generator, so code that relies on the sequence
// calls these instead.
#pragma once

#include <cstdint>

constexpr int D3D9_RAND_MAX = 0x7FFF;

// The calling thread's next value. A thread starts as if seeded with 1.
int D3d9Rand();
// Seeds the calling thread's generator.
void D3d9Srand(uint32_t seed);
