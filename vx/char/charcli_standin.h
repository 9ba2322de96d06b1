// Stand-in of the parts of the character client not built yet: what is
// known of the controlled character beyond its agent is whatever a test
// sets. The agent value and agent float messages reach the agents' pool
// records and, of all their rows, only those of character data (level,
// maxima, team colour, the stat pools, damage) the character views; the
// status words of messages 241 and 242 reach both and the character
// record.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/char/charagentpools.h"
#include "vx/const/const.h"

// A 32-bit value of the agent's character class record.
u32 CharCliAgentGetClassValue(u32 agent);
// The played character's chapter as the game server gave it.
u32 CharCliGetChapter();
// Character-stats visibility bit n (n below CHAR_STATS_VIS).
constexpr u32 CHAR_STATS_VIS = 8;
u32 CharCliIsStatVisible(u32 n);

// Handler of the character's stored preference data: hands it to the
// preferences.
void CharCliOnPrefData(u32 bytes, const void *data);

// Entry points of the agent value messages (a u32 value) and the agent
// float messages: the agent's pool record takes the value by its type, and
// the agent's view (or, without one, its cached character data) the rows of
// character data: level (value types 36, 37), the maxima (41, 42), the team
// colour (65), a full health pool (32); damage (float types 16 to 18, the
// skill of the last value type 10 with it), the fractions (33, 34), rates
// (43, 44) and changes (52, 53, 55, 56, 62) of energy and health. With the
// synthetic-client flag set the views are left alone. An agent id at or
// above AGENT_ID_LIMIT is logged and the message ignored.
void CharCliOnAgentValue(u32 type, u32 agent, u32 sourceAgent, u32 value);
void CharCliOnAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value);
// Message 158: the limit fraction of the energy and its rate.
void CharCliOnAgentLimit(u32 agent, float fraction, float rate);
// Messages 241 (whole) and 242 (a change): the agent's status word for its
// pool record, its view or cached data and its character record.
void CharCliOnAgentStatus(u32 agent, u32 status, bool whole);

// --- Tests only ----------------------------------------------------------------
// The controlled character's class value, chapter and stats visibility
// bits.
void CharCliStandinSetCharacter(u32 classValue, u32 chapter, u32 statVisibility);
// The agent's pool record, null before a message named the agent.
const CharAgentPools *CharCliStandinGetPools(u32 agent);
// No controlled character values, no pool records.
void CharCliStandinReset();
