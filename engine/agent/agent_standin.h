// Stand-ins of the agents' parts that come with the agent protocol: the
// connection the client's movement commands go to (only kept), the track
// that will steer the shown agents along the server's paths (told of every
// change, doing nothing yet) and the queue of server messages (always
// empty).
#pragma once

#include "base/rtl/types.h"

// The object that receives the client's movement commands (the game
// connection once it is keyed; null when there is none).
void AgentSetCommandSink(void *sink);
// --- Tests only ---
void *AgentStandinGetCommandSink();
