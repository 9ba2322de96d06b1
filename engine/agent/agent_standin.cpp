// Stand-in of the agent system's update.
#include "engine/agent/agent_standin.h"

#include "base/rtl/calltrace.h"

#include <atomic>

namespace {
std::atomic<void *> s_commandSink;
MathRect s_worldBounds; // the client thread's
} // namespace

void AgApiUpdate(u32 clearAll) {
    CallTraceNote(clearAll ? "AgApiUpdateClearAll" : "AgApiUpdate");
}

void AgentSetWorldBounds(const MathRect &rect) {
    CallTraceNote("AgentSetWorldBounds");
    s_worldBounds = rect;
}

MathRect AgentStandinGetWorldBounds() {
    return s_worldBounds;
}

void AgentSetCommandSink(void *sink) {
    s_commandSink.store(sink);
}

void *AgentStandinGetCommandSink() {
    return s_commandSink.load();
}
