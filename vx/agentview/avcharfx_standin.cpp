// Stand-in of the character view's later effects (see avcharfx_standin.h).
#include "vx/agentview/avcharfx_standin.h"

#include <cstdarg>
#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"

namespace {

void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CallTraceNote(text);
}

} // namespace

void AvCharFxFootstep(u32 agent, u32 foot) {
    Note("AvCharFxFootstep %u %u", agent, foot);
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->LeaveFootprint(foot);
}

void AvCharFxPickupsDone(u32 agent) {
    Note("AvCharFxPickupsDone %u", agent);
}

void AvCharFxSwingSound(u32 agent, bool fromSlot) {
    Note("AvCharFxSwingSound %u %u", agent, fromSlot ? 1u : 0u);
}

void AvCharFxWhoosh(u32 agent, float seconds, const MathVec3 &start, const MathVec3 &end) {
    Note("AvCharFxWhoosh %u %.3f (%g %g %g) (%g %g %g)", agent, (double)seconds, (double)start.x, (double)start.y,
         (double)start.z, (double)end.x, (double)end.y, (double)end.z);
}

void AvCharFxInterruptSound(u32 agent) {
    Note("AvCharFxInterruptSound %u", agent);
}

// --- What the effects hand on ----------------------------------------------------

void AvCharFxDestroyWaterGhost(u32 agent) {
    Note("AvCharFxDestroyWaterGhost %u", agent);
}

void AvCharFxModelSound(u32 agent, u32 event, bool own) {
    Note("AvCharFxModelSound %u %u %u", agent, event, (u32)own);
}

void AvCharFxHitSound(u32 agent, u32 kind, u32 material, const MathVec3 &, float delay, bool critical, bool lethal,
                      bool own) {
    Note("AvCharFxHitSound %u %u %u %g %u %u %u", agent, kind, material, (double)delay, (u32)critical, (u32)lethal,
         (u32)own);
}

void AvCharFxClashSound(u32 agent, u32 weaponSound, u32 material, u32 result, bool own) {
    Note("AvCharFxClashSound %u %u %u %u %u", agent, weaponSound, material, result, (u32)own);
}

u32 AvCharFxSoundKindOfItemType(u32) {
    return 0;
}

void AvCharFxCombatMusic() {
    Note("AvCharFxCombatMusic");
}
