// Stand-in of the hero pool.
#include "vx/char/cli/chclihero_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

// Both requests format their name and arguments into a local buffer and pass it to the call trace,
// without touching any hero state.
void HeroDisable(u32 hero) {
    char note[32];
    snprintf(note, sizeof(note), "HeroDisable %u", hero);
    CallTraceNote(note);
}

void CharHeroSetAppearance(u32 hero, u32 value) {
    char note[48];
    snprintf(note, sizeof(note), "CharHeroSetAppearance %u %#x", hero, value);
    CallTraceNote(note);
}
