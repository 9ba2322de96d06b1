// Stand-in of the agent system's update.
#include "engine/agent/agent_standin.h"

#include "base/rtl/calltrace.h"

void AgApiUpdate(u32 clearAll) {
    CallTraceNote(clearAll ? "AgApiUpdateClearAll" : "AgApiUpdate");
}
