// Stand-ins of the command sink, the track and the update queue (see
// agent_standin.h).
#include "engine/agent/agent_standin.h"

#include <atomic>

#include "engine/agent/agentlocal.h"

namespace {
// Holds one process-wide sink pointer, stored and loaded atomically, and answers the agent
// module's calls to its track and update queue. Creating and removing agents keeps a count in the
// current context, and the queue reports itself empty.
std::atomic<void *> s_commandSink;
} // namespace

void AgentSetCommandSink(void *sink) {
    s_commandSink.store(sink);
}

void *AgentStandinGetCommandSink() {
    return s_commandSink.load();
}

namespace IAgent {

void IAgentTrackOnCreate(CAgent *agent) {
    (void)agent;
    ++IAgentGetContext()->track.agentCount;
}

void IAgentTrackOnSegment(CAgent *agent) {
    (void)agent;
}

void IAgentTrackOnPlace(CAgent *agent) {
    (void)agent;
}

void IAgentTrackOnRemove(CAgent *agent) {
    (void)agent;
    --IAgentGetContext()->track.agentCount;
}

u32 IAgentTrackClockRate(u32 elapsedMs) {
    // The whole step is returned, so the asynchronous clock runs at full rate; lead just sums the
    // steps.
    IAgentGetContext()->lead += elapsedMs;
    return elapsedMs;
}

void IAgentTrackUpdate() {}

void IAgentTrackSetControlled(u32 agent, u32 controlled) {
    (void)agent;
    (void)controlled;
}

bool IAgentUpdateQueueIsEmpty() {
    return true;
}

u32 IAgentUpdateQueueDispatchOne() {
    return 0;
}

} // namespace IAgent
