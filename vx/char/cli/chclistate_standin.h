// Stand-in of the observer focus until it is built: what the agent updates
// tell it changes nothing but is noted in the call trace (base/rtl/calltrace.h)
// as "<name> <values>".
#pragma once

#include "base/rtl/types.h"

// What the observing player looks at: an agent, or a map marker.
class CObserver {
public:
    void FocusAgent(u32 agent);
    void FocusMarker(u32 marker);
};
// The observer focus of the character client.
CObserver *CharCliGetObserver();
