// How another character relates to the local player, and whether a
// character is a valid target for a skill's target type. The agent views
// colour names and rings by the relation, the character records derive
// flags from it and the skill bar greys out skills whose target is invalid.
//
// Both rules read only the agents' team tokens, the class flags (appearance
// word 4 of the character's base class) and the server status of the
// character records; pets are read for the pet target type and the party
// client for the party-member type.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/cli/chclicontext.h"

// Relations of a character to the local player:
//   1  the own team: a player, or a monster class with class flag 0x10 or 0x20
//   2  another team whose token is 'anim'
//   3  another team: a foe
//   4  the own team: a monster class without the flags 0x10, 0x20, 0x100, 0x200
//   5  the own team: a monster class with 0x100 (and without 0x10, 0x20, 0x200)
//   6  the own team: a monster class with 0x200 (and without 0x10, 0x20); or
//      another team whose token is neutral (ConstTeamTokenIsNeutral)
constexpr u32 CHAR_RELATION_FOE = 3;
constexpr u32 CHAR_TEAM_TOKEN_ANIM = 0x616E696D; // 'anim'

// Skill target types: 17 and those from CHAR_TARGET_TYPES on do not exist.
constexpr u32 CHAR_TARGET_TYPES = 20;

// The relation (1..6) of a character agent to the local player; asserts that
// the agent is a character.
u32 CharCliAgentGetRelation(u32 agent);
// True for every relation but hostile.
bool CharCliRelationIsFriendly(u32 relation);
// Whether the character targetAgent (nonzero) is a valid target of a skill
// of targetType for the controlled character; false for an agent that is no
// character. Asserts that there is a controlled character; a target type of
// 17 or from CHAR_TARGET_TYPES on is a fault of the caller's skill data.
bool CharCliAgentIsValidTarget(u32 targetType, u32 targetAgent);
// Whether the agent is a team's display (CharCliOnDisplay).
bool CharCliAgentHasDisplay(u32 agent);
// The monster class of the agent's display; asserts that the agent has a
// display of a monster class.
const CharMonsterClass *CharCliGetDisplayClass(u32 agent);
// Advances *cursor through the skill ids after it (below CONST_SKILLS),
// copying it to *skill, to the next skill that templates may hold and that
// belongs to the chapter and the profession; false when the ids run out.
bool CharCliEnumSkillsByChapter(u32 chapter, u32 profession, u32 *cursor, u32 *skill);
