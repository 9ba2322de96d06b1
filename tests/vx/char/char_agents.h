// Character agents made as the server's create message makes them, and the
// server's value for an agent, played through the agent module's own entry
// points, for tests outside the character client's own fixtures.
#pragma once

#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "vx/char/cli/chclicontext.h"

namespace char_test {

// A character agent of `classValue` standing at (x, y) on plane 0; 1 when
// it was made.
inline u32 CreateCharacter(u32 agent, u32 classValue, float x, float y) {
    IAgent::AgentCreateParams p = {};
    p.agent = agent;
    p.classValue = classValue;
    p.agentDef = VX_AGENTDEF_CHAR;
    p.point = {{x, y}, 0, 0};
    p.facing = {1, 0};
    p.facingMode = 1;
    p.baseSpeed = 100;
    p.moveSpeed = 1.0f;
    p.boundingRadius = 20;
    p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
    p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
    const u32 created = IAgent::IAgentCreateInWorlds(p);
    IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    return created;
}

// The server's value for an agent (bit 0: controlled, bit 1: reset).
inline void ServerValue(u32 agent, u32 value) {
    IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, agent), nullptr, value);
    IAgent::IAgentGetContext()->notifyQueue.Dispatch();
}

} // namespace char_test
