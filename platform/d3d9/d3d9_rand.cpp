// Per-thread rand() of the program's runtime.

#include "platform/d3d9/d3d9_rand.h"

namespace {

thread_local uint32_t t_state = 1;

} // namespace

int D3d9Rand() {
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}

void D3d9Srand(uint32_t seed) {
    t_state = seed;
}
