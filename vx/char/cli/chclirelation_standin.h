// Stand-in of the character client's relation rules until they are built:
// every character relates to the local player as a test says (0 by default:
// no relation known).
#pragma once

#include "base/rtl/types.h"

// The relation (1..6) of a character agent to the local player.
u32 CharCliAgentGetRelation(u32 agent);

// --- Tests only ----------------------------------------------------------------
void CharCliRelationStandinSet(u32 relation);
