// Stand-in of the character client until it is built: the controlled
// character is whatever a test sets, and the character's preference data
// sent to the game server is recorded instead of sent.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The agent of the controlled character, 0 when none.
u32 CharCliAgentGetControlled();
// Sends the character preference data while a controlled character exists;
// otherwise nothing.
void CharCliSendPrefData(u32 bytes, const void *data);
// Handler of the character's stored preference data: hands it to the
// preferences.
void CharCliOnPrefData(u32 bytes, const void *data);

// --- Tests only ----------------------------------------------------------------
void CharCliStandinSetControlled(u32 agent);
// Blocks sent since the reset, and a copy of the last one.
u32 CharCliStandinSentCount();
void CharCliStandinGetLastSent(CArray<u8> *out);
// No controlled character, nothing sent.
void CharCliStandinReset();
