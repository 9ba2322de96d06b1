// Stand-in of what the character view hands to later parts of the agent
// views until they are built: the pick-ups resolved and the wake removed.
// Every call is noted in the call trace (base/rtl/calltrace.h) as "<name>
// <agent> <values>" and does nothing else.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// The character's wake in the water goes at once.
void AvCharFxDestroyWaterGhost(u32 agent);

// The item views this agent picked up are resolved.
void AvCharFxPickupsDone(u32 agent);

