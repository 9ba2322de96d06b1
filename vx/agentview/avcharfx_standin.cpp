// Stand-in of the character view's later effects (see avcharfx_standin.h).
#include "vx/agentview/avcharfx_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

void AvCharFxFootstep(u32 agent, u32 foot) {
    char text[64];
    std::snprintf(text, sizeof(text), "AvCharFxFootstep %u %u", agent, foot);
    CallTraceNote(text);
}

void AvCharFxShadowFadeOut(u32 agent, float seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "AvCharFxShadowFadeOut %u %g", agent, (double)seconds);
    CallTraceNote(text);
}
