// The positional sounds of characters and their effects: footsteps by
// ground and boot material, armour rustle, weapon hits by weapon kind and
// struck material (with a crowd when a fight gets busy), weapon clashes,
// missile whooshes, impacts and the sound events a model lists. The module
// picks the archive files, starts them through the sound system at their
// place in the world, hands the sound scripts their values and leaves the
// playing sound to the sound system. Client event thread only.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"
#include "engine/sound/soundplay.h"

// Sound effects by number: 0 the interruption of a cast.
constexpr u32 SOUND_EFFECTS = 1;
constexpr u32 SOUND_EFFECT_INTERRUPTION = 0;

// The model sound events.
enum : u32 {
    AV_SOUND_EVENT_IMPACT = 0,
    AV_SOUND_EVENT_HURT_SMALL = 2,
    AV_SOUND_EVENT_HURT = 3,
    AV_SOUND_EVENT_HURT_BIG = 4,
    AV_SOUND_EVENT_SWING = 5,
    AV_SOUND_EVENTS = 6,
};

// Hit sound kinds 0..15 (0: the striking model's own sounds); the struck
// material is a mask of 10 bits.
constexpr u32 AV_SOUND_HIT_KINDS = 16;
constexpr u32 AV_SOUND_MATERIAL_BITS = 10;

// Footstep tile types 1..12 and boot materials 1..10.
constexpr u32 AV_SOUND_TILE_TYPES = 12;
constexpr u32 AV_SOUND_MATERIALS = 10;

// Builds the hit table and empties the hit-rate window (agent views start);
// the shutdown frees them again.
void AvSoundInit();
void AvSoundShutdown();
// Before main: the module's record and the hit table's first slots. At
// process exit the hit table must have been emptied by the shutdown.
void AvSoundPrepare();
void AvSoundExit();

// A random file among those the model lists under the sound id (an archive
// name or path of the model's name list), or null.
const char16_t *AvSoundPickModelSound(HModel model, u32 soundId);
// The model's sound of the event, forgotten once started; `own` marks the
// controlled character's sounds. Null (the sound is the sound system's), or
// null with a null model.
HSound AvSoundPlayModelSound(HModel model, u32 event, const MathVec3 &position, bool own);
// An archive file, or sound effect `effect` (< SOUND_EFFECTS), at the place.
void AvSoundPlayFile(u32 fileId, const MathVec3 &position, bool own);
void AvSoundPlayEffect(u32 effect, const MathVec3 &position, bool own);
// A foot (0, 1) of the boot material (0 counts as 2; 1..10) on the tile
// type (1..12; 0 asserted): the model's sound of that step.
void AvSoundPlayFootstep(HModel model, u32 foot, u32 material, u32 tileType, const MathVec3 &position, bool own);
// Armour rustle of a movement kind (0, 1) for the armour's material bits,
// at sound quality 1 and up for the own character, 2 and up for others.
void AvSoundPlayRustle(u32 movementKind, u32 armourBits, const MathVec3 &position, bool own);
// A blow of the weapon kind on one of the struck materials (mask not 0),
// counted in the hit-rate window; `value` is the sound system's range of
// the sound (0: the default); critical and final reach the sound script.
void AvSoundPlayHit(HModel model, u32 kind, u32 materialMask, const MathVec3 &position, float value, bool critical,
                    bool final, bool own);
// A parried blow: weapon kind `a`, the struck material's highest bit and
// the attack result `c` reach the sound script.
void AvSoundPlayClash(u32 a, u32 materialMask, u32 c, const MathVec3 &position, bool own);
// The whoosh of a missile flying from `from` to `to`, heard near the end
// of its way and timed by the flight.
void AvSoundPlayWhoosh(float flightSeconds, const MathVec3 &from, const MathVec3 &to, bool own);
// The hit sound kind of a struck item's type.
u32 AvSoundKindOfItemType(u32 itemType);
