// Morale of the agents.
#include "vx/char/cli/chclimorale.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"

// Keeps the agents' morale in a hash table that holds a node just for agents that were given a
// value, so a lookup that finds none reads as 0. CharMoraleSet creates or updates the node and
// then broadcasts the value, while removal and reset free nodes without a broadcast.
i32 CharMoraleGet(const CharMoraleState *state, u32 agent) {
    ASSERT(state);
    const CharMoraleNode *node = state->table.HashFindById(agent, &CharMoraleNode::agent);
    return node ? node->morale : 0;
}

void CharMoraleSet(CharMoraleState *state, u32 agent, i32 value) {
    ASSERT(state);
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "CharMoraleSet (agent %u): Agent id out of range", agent);
        return;
    }
    CharMoraleNode *node = state->table.HashFindById(agent, &CharMoraleNode::agent);
    if (!node) {
        node = new CharMoraleNode();
        node->agent = agent;
        state->table.HashAdd(node, agent);
    }
    // Stored before the broadcast, so a receiver that asks for the morale reads the new value. An
    // unchanged value is broadcast too.
    node->morale = value;
    CharUiMorale payload = {agent, value};
    FrameBroadcast(UI_MSG_MORALE, &payload, nullptr);
}

void CharMoraleRemoveAgent(CharMoraleState *state, u32 agent) {
    ASSERT(state);
    // Deleting null does nothing, so an agent without a node needs no test.
    delete state->table.HashFindById(agent, &CharMoraleNode::agent);
}

void CharMoraleReset(CharMoraleState *state) {
    ASSERT(state);
    // Ends only because a deleted node leaves the table, which gives Head a new node each time.
    while (CharMoraleNode *node = state->table.Head())
        delete node;
}

i32 CharCliGetMorale(u32 agent) {
    return CharMoraleGet(&CharCliGetContext()->morale, agent);
}
