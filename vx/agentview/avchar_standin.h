// Stand-in of the character view forwarders until they are built: every
// call is noted in the call trace (base/rtl/calltrace.h) as
// "<name> <values>"; the professions a view shows are those of the
// character data.
#pragma once

#include "base/rtl/types.h"

// The professions a character's view shows.
void AvSetProfessions(u32 agent, u32 primary, u32 secondary);
// The professions of the character data (0 without a record).
void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary);
// Shows the character as another class, or as its own again.
void AvCharTransform(u32 agent, u32 classValue);
void AvCharUntransform(u32 agent);
// Queues the allegiance effect (relation 1..6) to the character's view.
void AvCharEffect8(u32 agent, u32 allegiance);
// Forgets the character data cached for the agent.
void AvResetCharData(u32 agent);
