// Stand-in of the agent system's update until agents are built: there are
// no agents to clear. Calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// Runs the agent system's update; with clearAll every agent goes.
void AgApiUpdate(u32 clearAll);
