// The resource pools and status flags the character client keeps for every
// agent: pools 0 and 1 share their maximum (a maximum update sets both),
// pool 2 has its own. The server changes them through the agent value and
// agent float messages and three messages of their own; the views and
// windows read the pools at the current time (charpool.h).
//
// Every operation reads the sync world's clock (AgentGetTime). Values come
// from the server: one the pools cannot take (a maximum of 0, a float that
// is not finite) is logged at severity 2 and changes nothing, and a
// fraction above 1.0 counts as 1.0.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charpool.h"

// Character status word: bit set while the character is dead (all pools
// empty and still).
constexpr u32 CHAR_STATUS_DEAD = 0x10;

constexpr u32 CHAR_AGENT_POOLS = 3;

struct CharAgentPools {
    CharPool pool[CHAR_AGENT_POOLS];
    u32 statusFlags;
};

// Three new pools (charpool.h) and no flags.
void CharAgentPoolsInit(CharAgentPools *pools);
// Pool 1's value and rate as fractions a and b of its maximum.
void CharAgentPoolsOnPool1(CharAgentPools *pools, float a, float b);
// An agent value update: type 32 refills pool 2 and stops it, 41 sets the
// maximum of pools 0 and 1, 42 that of pool 2; other types change nothing.
// While the agent is dead a new maximum leaves the values where they are;
// otherwise they move by as much as the maximum.
void CharAgentPoolsOnValue(CharAgentPools *pools, u32 type, u32 value);
// An agent float update, x a fraction of the pool's maximum: 33 and 34 set
// pool 0 and pool 2, 43 and 44 their rates, 16 and 55 add to pool 2, 52 and
// 62 set pool 0 to the smaller of pools 0 and 1 plus x; other types change
// nothing.
void CharAgentPoolsOnFloat(CharAgentPools *pools, u32 type, float x);
// Stores the status flags; CHAR_STATUS_DEAD empties and stops every pool.
void CharAgentPoolsSetFlags(CharAgentPools *pools, u32 flags);
