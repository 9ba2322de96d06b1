// Stand-in of the agent system until agents are built: there are no agents
// to clear, and the movement-command sink is only kept. Calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// Runs the agent system's update; with clearAll every agent goes.
void AgApiUpdate(u32 clearAll);

// The world the agents of a new map live in: the map's rectangle.
void AgentSetWorldBounds(const MathRect &rect);

// The object that receives the client's movement commands (the game
// connection once it is keyed; null when there is none).
void AgentSetCommandSink(void *sink);
// --- Tests only ---
void *AgentStandinGetCommandSink();
// The last world bounds set (zeros before any).
MathRect AgentStandinGetWorldBounds();
