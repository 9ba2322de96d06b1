// The C runtime's small random generator.
#include "base/rtl/rand.h"

static thread_local u32 s_randState = 1;

u32 Rand() {
    s_randState = s_randState * 214013u + 2531011u;
    return (s_randState >> 16) & 0x7FFF;
}

void RandSeed(u32 seed) {
    s_randState = seed;
}

u32 RandGetState() {
    return s_randState;
}
