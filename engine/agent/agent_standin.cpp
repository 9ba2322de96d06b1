// Stand-in of the agent system's update.
#include "engine/agent/agent_standin.h"

#include "base/rtl/calltrace.h"

#include <atomic>

namespace {
std::atomic<void *> s_commandSink;
}

void AgApiUpdate(u32 clearAll) {
    CallTraceNote(clearAll ? "AgApiUpdateClearAll" : "AgApiUpdate");
}

void AgentSetCommandSink(void *sink) {
    s_commandSink.store(sink);
}

void *AgentStandinGetCommandSink() {
    return s_commandSink.load();
}
