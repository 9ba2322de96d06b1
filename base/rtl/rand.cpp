// The C runtime's rand().
#include "base/rtl/rand.h"

namespace {

thread_local u32 t_randState = 1;

} // namespace

void RandSeed(u32 seed) {
    t_randState = seed;
}

u32 Rand() {
    t_randState = t_randState * 214013u + 2531011u;
    return (t_randState >> 16) & 0x7FFF;
}
