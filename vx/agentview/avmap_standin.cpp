// Stand-in of the agent views' map hooks (see avmap_standin.h).
#include "vx/agentview/avmap_standin.h"

#include "base/rtl/calltrace.h"

void AvResetForMap() {
    CallTraceNote("AvResetForMap");
}

void AvClearForMap() {
    CallTraceNote("AvClearForMap");
}
