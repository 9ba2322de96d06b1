// Stand-in of the character view's later effects (see avcharfx_standin.h).
#include "vx/agentview/avcharfx_standin.h"

#include <cstdarg>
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

// --- What the effects hand on ----------------------------------------------------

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

void AvCharFxAddKeyedLink(u32 agent, u32 kind, u32 key, u32 fileId, float scale) {
    Note("AvCharFxAddKeyedLink %u %u %u %u %g", agent, kind, key, fileId, (double)scale);
}

void AvCharFxRemoveKeyedLink(u32 agent, u32 kind, u32 key) {
    Note("AvCharFxRemoveKeyedLink %u %u %u", agent, kind, key);
}

void AvCharFxRemoveLinksExcept(u32 agent, bool atOnce, u32 keepKind) {
    Note("AvCharFxRemoveLinksExcept %u %u %u", agent, (u32)atOnce, keepKind);
}

void AvCharFxRefreshHeldItems(u32 agent) {
    Note("AvCharFxRefreshHeldItems %u", agent);
}

void AvCharFxRefreshStatusWeapon(u32 agent) {
    Note("AvCharFxRefreshStatusWeapon %u", agent);
}

void AvCharFxTakeEquippedItems(u32 agent) {
    Note("AvCharFxTakeEquippedItems %u", agent);
}

u32 AvCharFxGetSlotMaterial(u32, u32) {
    return 0;
}

void AvCharFxPendingModel(u32 agent, u32 fileId, u32 target, u32 options, u32 ghostFlags) {
    Note("AvCharFxPendingModel %u %u %u %#x %u", agent, fileId, target, options, ghostFlags);
}

void AvCharFxPendingModelAt(u32 agent, u32 fileId, const MathVec3 &point, u32 options, u32 seconds, u32 tint,
                            u32 ghostFlags) {
    Note("AvCharFxPendingModelAt %u %u %g %g %g %#x %u %u %u", agent, fileId, (double)point.x, (double)point.y,
         (double)point.z, options, seconds, tint, ghostFlags);
}

void AvCharFxRevealOwnedItems(u32 agent) {
    Note("AvCharFxRevealOwnedItems %u", agent);
}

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
