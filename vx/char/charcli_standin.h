// Stand-in of the parts of the character client not built yet: what is
// known of the controlled character beyond its agent is whatever a test
// sets.
#pragma once

#include "base/rtl/types.h"
#include "vx/const/const.h"

// A 32-bit value of the agent's character class record.
u32 CharCliAgentGetClassValue(u32 agent);
// The played character's chapter as the game server gave it.
u32 CharCliGetChapter();

// --- Tests only ----------------------------------------------------------------
// The controlled character's class value and chapter.
void CharCliStandinSetCharacter(u32 classValue, u32 chapter);
// No controlled character values.
void CharCliStandinReset();
