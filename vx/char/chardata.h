// Compiled-in rules of the character data that the character client, the
// character screens and the interface share: the packing of a character's
// appearance into one word, the attribute point costs per level, the
// experience a number of skills needs and the skill trainer's prices. Pure
// functions over constant tables.
#pragma once

#include "base/rtl/types.h"

// Appearance slots of a packed appearance word; together they fill all 32
// bits.
constexpr u32 CHAR_APPEARANCE_SLOTS = 8;
// The slots the client reads: the primary profession, and the sex (1:
// female) that coded texts take for the player's grammatical forms.
constexpr u32 CHAR_APPEARANCE_SLOT_PROFESSION = 3;
constexpr u32 CHAR_APPEARANCE_SLOT_SEX = 6;
// Attribute levels run from 0 to this; the top level cannot be raised.
constexpr u32 CHAR_ATTRIB_LEVEL_MAX = 12;
// The cost of raising an attribute that is at the top level.
constexpr u32 CHAR_ATTRIB_POINTS_NONE = 0xFFFFFFFF;

// The value, masked to the slot's width, moved to the slot's bits; `slot`
// below CHAR_APPEARANCE_SLOTS.
u32 CharDataAppearancePack(u32 slot, u32 value);
// The slot's field of an appearance word, shifted down; `slot` below
// CHAR_APPEARANCE_SLOTS.
u32 CharDataAppearanceUnpack(u32 slot, u32 appearance);

// The points that lowering an attribute from `level` (at most
// CHAR_ATTRIB_LEVEL_MAX) by one gives back; 0 at level 0.
u32 CharDataAttribPointsBelow(u32 level);
// The points that raising an attribute from `level` (at most
// CHAR_ATTRIB_LEVEL_MAX) costs; CHAR_ATTRIB_POINTS_NONE at the top level.
u32 CharDataAttribPointsAbove(u32 level);

// The experience `skills` skills need.
u32 CharDataExperienceGetSkillRequirement(u32 skills);
// The requirements of the skill count that `experience` reaches and of the
// next count: lower <= experience < upper. Experience so high that the
// next count's requirement leaves 32 bits gives an upper bound of
// 0xFFFFFFFF.
void CharDataExperienceGetSkillBounds(u32 experience, u32 *lower, u32 *upper);

// The skill trainer's price of step `index`; steps past the table cost its
// last price.
u32 CharDataGetSkillPrice(u32 index);
