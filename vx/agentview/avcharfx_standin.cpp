// Stand-in of the character view's later effects (see avcharfx_standin.h).
#include "vx/agentview/avcharfx_standin.h"

#include <cstdarg>
#include <cstdio>

#include "base/rtl/calltrace.h"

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
}

void AvCharFxShadowFadeOut(u32 agent, float seconds) {
    Note("AvCharFxShadowFadeOut %u %g", agent, (double)seconds);
}

void AvCharFxAddLink(u32 agent, u32 kind, u32 fileId) {
    Note("AvCharFxAddLink %u %u %u", agent, kind, fileId);
}

void AvCharFxRemoveLink(u32 agent, u32 kind, bool atOnce) {
    Note("AvCharFxRemoveLink %u %u %u", agent, kind, atOnce ? 1u : 0u);
}

void AvCharFxSetHeldItem(u32 agent, u32 hand, u32 item) {
    Note("AvCharFxSetHeldItem %u %u %u", agent, hand, item);
}

void AvCharFxRemoveHeldItem(u32 agent, u32 hand) {
    Note("AvCharFxRemoveHeldItem %u %u", agent, hand);
}

void AvCharFxCompositeRefresh(u32 agent) {
    Note("AvCharFxCompositeRefresh %u", agent);
}

void AvCharFxEffectModel(u32 agent, u32 fileId) {
    Note("AvCharFxEffectModel %u %u", agent, fileId);
}

void AvCharFxPreloadSkill(u32 agent, u32 skill) {
    Note("AvCharFxPreloadSkill %u %u", agent, skill);
}

void AvCharFxAddDancer(u32 agent, u32 fileId) {
    Note("AvCharFxAddDancer %u %u", agent, fileId);
}

void AvCharFxRemoveDancer(u32 agent) {
    Note("AvCharFxRemoveDancer %u", agent);
}

void AvCharFxPickupsDone(u32 agent) {
    Note("AvCharFxPickupsDone %u", agent);
}

void AvCharFxStreak(u32 agent, u32 streak, float seconds, bool fromSlot) {
    Note("AvCharFxStreak %u %u %.3f %u", agent, streak, (double)seconds, fromSlot ? 1u : 0u);
}

void AvCharFxProjectile(u32 agent, u32 fileId, const MathVec3 &start, const MathVec3 &end, float seconds, u32 streak) {
    Note("AvCharFxProjectile %u %u (%g %g %g) (%g %g %g) %.3f %u", agent, fileId, (double)start.x, (double)start.y,
         (double)start.z, (double)end.x, (double)end.y, (double)end.z, (double)seconds, streak);
}

// --- What the effects hand on ----------------------------------------------------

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
    return 0x8;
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
