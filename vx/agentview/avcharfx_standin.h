// Stand-in of what the character view hands to later parts of the agent
// views until they are built: footprints, the shadow's fade, held-item
// links, pending effect models, projectiles and streaks. Every call is noted in the call trace
// (base/rtl/calltrace.h) as "<name> <agent> <values>" and does nothing
// else.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// A foot (0 or 1) touches the ground: its footprint.
void AvCharFxFootstep(u32 agent, u32 foot);
// The character's shadow fades out over the seconds.
void AvCharFxShadowFadeOut(u32 agent, float seconds);

// --- What the effects hand on ----------------------------------------------------
// A linked model of the kind and key (auras: kind 1, key the aura id),
// scaled; removing it lets its running effects end first.
void AvCharFxAddKeyedLink(u32 agent, u32 kind, u32 key, u32 fileId, float scale);
void AvCharFxRemoveKeyedLink(u32 agent, u32 kind, u32 key);
// Every link but those of the kind goes (11 keeps none).
void AvCharFxRemoveLinksExcept(u32 agent, bool atOnce, u32 keepKind);
// The held items are shown again for the status's weapon looks, or the
// main hand's look of status bit 0x8000.
void AvCharFxRefreshHeldItems(u32 agent);
void AvCharFxRefreshStatusWeapon(u32 agent);
// A non-player takes its equipped main and off-hand items again.
void AvCharFxTakeEquippedItems(u32 agent);
// The struck-material bits of an equipment slot: until the slots are
// read, every slot is of the material a slot without flags has (0x8).
u32 AvCharFxGetSlotMaterial(u32 agent, u32 slot);
// A model file starts at the character (following it, with the target
// agent) or at a point, as a pending effect model with the options, life
// (0: the sequence's own), tint and ghost flags.
void AvCharFxPendingModel(u32 agent, u32 fileId, u32 target, u32 options, u32 ghostFlags);
void AvCharFxPendingModelAt(u32 agent, u32 fileId, const MathVec3 &point, u32 options, u32 seconds, u32 tint,
                            u32 ghostFlags);
// The item views of the character's drops are revealed.
void AvCharFxRevealOwnedItems(u32 agent);
// The character's wake in the water goes at once.
void AvCharFxDestroyWaterGhost(u32 agent);

// --- Held items and linked models ---------------------------------------------------
// Links a model file to the character as the link kind (key 0).
void AvCharFxAddLink(u32 agent, u32 kind, u32 fileId);
// Removes the links of the kind, at once or letting their effects end.
void AvCharFxRemoveLink(u32 agent, u32 kind, bool atOnce);
// The item goes into the hand (0 main, 1 off-hand, other a composite
// slot), or the hand's item is taken away.
void AvCharFxSetHeldItem(u32 agent, u32 hand, u32 item);
void AvCharFxRemoveHeldItem(u32 agent, u32 hand);
// The composite re-reads the agent's composite ids.
void AvCharFxCompositeRefresh(u32 agent);

// --- Effect models and ghosts -------------------------------------------------------
// A model file starts at the character as a pending effect model.
void AvCharFxEffectModel(u32 agent, u32 fileId);
// The effect models of the skill are preloaded.
void AvCharFxPreloadSkill(u32 agent, u32 skill);
// The dancer ghost of the file is made at the character and registered, or
// the agent's dancer is removed.
void AvCharFxAddDancer(u32 agent, u32 fileId);
void AvCharFxRemoveDancer(u32 agent);
// The item views this agent picked up are resolved.
void AvCharFxPickupsDone(u32 agent);

// --- Projectiles and streaks --------------------------------------------------------
// A weapon streak of the class lasts the seconds on the model holding the
// weapon (the own model, or the composite's slot 0: fromSlot).
void AvCharFxStreak(u32 agent, u32 streak, float seconds, bool fromSlot);
// A projectile of the model file flies from start to end in the seconds,
// with the streak class (0 none).
void AvCharFxProjectile(u32 agent, u32 fileId, const MathVec3 &start, const MathVec3 &end, float seconds, u32 streak);
