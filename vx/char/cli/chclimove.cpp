// The controlled character's walking state (see chclimove.h).
#include "vx/char/cli/chclimove.h"

#include <cmath>

#include "engine/agent/agent.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// The agent the goal was set for (0: none) and the goal.
u32 s_goalAgent;
MathVec2 s_goal;
u32 s_hidden;

} // namespace

void CharCliGetMoveGoal(MathVec2 *out) {
    const u32 agent = CharCliAgentGetControlled();
    // The goal counts only for the agent it was set for. It is not cleared when control passes to
    // another agent, so it applies again once the first one is controlled again. The test for 0
    // rejects a goal set while nobody was controlled.
    if (agent && agent == s_goalAgent) {
        *out = s_goal;
        return;
    }
    *out = {1, 0};
    if (agent && AvValidate(agent))
        AvGetFacing(out, agent);
}

void CharCliSetMoveGoal(const MathVec2 &direction) {
    s_goalAgent = CharCliAgentGetControlled();
    s_goal = direction;
}

u32 CharCliMoveGoalIsRecent() {
    const u32 agent = CharCliAgentGetControlled();
    return agent && agent == s_goalAgent;
}

u32 CharCliIsMoving() {
    const CCharBase *character = CharCliGetContext()->playerControlledChar;
    if (!character || !AgentIsValid(character->m_agent))
        return 0;
    float x = 0, y = 0;
    AgentGetMoveVector(&x, &y, character->m_agent);
    // Movement along either axis is enough; the path is looked at only when the agent stands
    // still.
    if (x != 0 || y != 0)
        return 1;
    // An empty path entry lies at infinity.
    return std::isfinite(character->m_path[0].position.x) ? 1 : 0;
}

void CharCliSetHiddenByCamera(u32 hidden) {
    // Any nonzero value is stored as 1, so the getter returns just 0 or 1.
    s_hidden = hidden ? 1 : 0;
}

u32 CharCliIsHiddenByCamera() {
    return s_hidden;
}

void CharCliMoveReset() {
    // Agent 0 alone makes the goal unset for both readers.
    s_goalAgent = 0;
    s_goal = {1, 0};
    s_hidden = 0;
}
