// Stand-in of the skill bars until they are built: a hot key holds the
// skill, copy and recharge a test gave it, and nothing else. A use the
// client puts in flight is noted in the call trace (base/rtl/calltrace.h)
// as "CharSkillOnPendingAdd <agent> <skill> <copy>".
#pragma once

#include "base/rtl/types.h"

// The skill and copy on the agent's hot key (below CHAR_SKILL_HOTKEYS);
// skill 0 when the key is empty.
void CharSkillGetHotKey(u32 agent, u32 hotKey, u32 *skill, u32 *copy);
// Milliseconds until the hot key's skill is ready; 0 when it is.
u32 CharSkillGetRecharge(u32 agent, u32 hotKey);
// A use of the skill is in flight.
void CharSkillOnPendingAdd(u32 agent, u32 skill, u32 copy);

// --- Tests only ----------------------------------------------------------------
void CharSkillStandinSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy, u32 recharge);
// Every hot key empty.
void CharSkillStandinReset();
