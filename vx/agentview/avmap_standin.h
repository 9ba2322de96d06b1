// Stand-in of the agent views' map hooks until agent views are built: each
// call is noted in the call trace (base/rtl/calltrace.h).
#pragma once

// Resets the agent-view managers after a map is created.
void AvResetForMap();
// Clears them before the map is destroyed.
void AvClearForMap();
