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
// Character-stats visibility bit n (n below CHAR_STATS_VIS).
constexpr u32 CHAR_STATS_VIS = 8;
u32 CharCliIsStatVisible(u32 n);
// The same bits as the equipment visibility flags of the player: which
// hideable pieces (cape, helm, the two costume pieces) show.
u32 CharCliGetEquipVisibility();

// Handler of the character's stored preference data: hands it to the
// preferences.
void CharCliOnPrefData(u32 bytes, const void *data);

// --- Tests only ----------------------------------------------------------------
// The controlled character's class value, chapter and stats visibility
// bits.
void CharCliStandinSetCharacter(u32 classValue, u32 chapter, u32 statVisibility);
// No controlled character values.
void CharCliStandinReset();
