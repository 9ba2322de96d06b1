// Stand-in of the character state modules not built yet (attributes, skill
// bars, buffs, heroes, pets and professions): what the agent updates tell
// them changes nothing but is noted in the call trace (base/rtl/calltrace.h)
// as "<name> <values>".
#pragma once

#include "base/rtl/types.h"

// A character agent's state ends: each module forgets the agent.
void CharAttribRemoveAgent(u32 agent);
void CharSkillRemoveAgent(u32 agent);
void CharBuffRemoveAgent(u32 agent);
void CharHeroOnAgentGone(u32 agent);
void CharPetOnAgentGone(u32 agent);
void CharProfRemoveAgent(u32 agent);
// A hero's agent reached a level.
void CharHeroOnLevel(u32 agent, u32 level);
