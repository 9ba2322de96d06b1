// Morale: one value per agent as the server reports it, for the party and
// match windows. Agents the server never gave a morale read 0.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

// UI message: an agent's morale changed {agent, morale}.
constexpr u32 UI_MSG_MORALE = 0x10000047;

struct CharUiMorale {
    u32 agent;
    i32 morale;
};

// One agent's morale; the agent id is the node's key and its own hash.
struct CharMoraleNode {
    u32 agent;
    CHashLink link;
    i32 morale;
};

struct CharMoraleState {
    CHash<CharMoraleNode> table{&CharMoraleNode::link};
};

// The agent's morale, 0 when none.
i32 CharMoraleGet(const CharMoraleState *state, u32 agent);
// The server's morale of an agent (an agent id from AGENT_ID_LIMIT on is
// logged and ignored).
void CharMoraleSet(CharMoraleState *state, u32 agent, i32 value);
// The agent is gone: its morale goes with it.
void CharMoraleRemoveAgent(CharMoraleState *state, u32 agent);
// Frees every node.
void CharMoraleReset(CharMoraleState *state);

// The character client's accessor: the agent's morale, 0 when none.
i32 CharCliGetMorale(u32 agent);
