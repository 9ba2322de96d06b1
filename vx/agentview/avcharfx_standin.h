// Stand-in of what the character view hands to later parts of the agent
// views until they are built: footstep sounds and the agent sounds. Every
// call is noted in the call trace (base/rtl/calltrace.h) as "<name> <agent>
// <values>" and does nothing else; a footstep also leaves its footprint.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// A foot (0 or 1) touches the ground: sound and rustle (noted), and the
// footprint (left).
void AvCharFxFootstep(u32 agent, u32 foot);

// --- What the effects hand on ----------------------------------------------------
// The character's wake in the water goes at once.
void AvCharFxDestroyWaterGhost(u32 agent);
// Sounds: a model sound event of the character (2..4 hurt), a blow's hit,
// a parried blow's clash; the sound kind of a projectile's item type.
void AvCharFxModelSound(u32 agent, u32 event, bool own);
void AvCharFxHitSound(u32 agent, u32 kind, u32 material, const MathVec3 &position, float delay, bool critical,
                      bool lethal, bool own);
void AvCharFxClashSound(u32 agent, u32 weaponSound, u32 material, u32 result, bool own);
u32 AvCharFxSoundKindOfItemType(u32 itemType);
// The battle music hears of a fight between the party and others.
void AvCharFxCombatMusic();

// The item views this agent picked up are resolved.
void AvCharFxPickupsDone(u32 agent);

// --- Sounds -------------------------------------------------------------------------
// The weapon's swing (model sound event 5).
void AvCharFxSwingSound(u32 agent, bool fromSlot);
// The whoosh of a thrown projectile.
void AvCharFxWhoosh(u32 agent, float seconds, const MathVec3 &start, const MathVec3 &end);
// The sound of an interrupted cast.
void AvCharFxInterruptSound(u32 agent);
