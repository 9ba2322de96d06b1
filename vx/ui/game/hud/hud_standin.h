// Stand-ins of the heads-up display's controls until the display is built:
// each is a labelled panel that notes in the call trace what it is asked
// (vx/ui/uistandin.h).
#pragma once

#include "engine/frame/frame.h"

// The agent doll control: a small portrait of a player's character. Its
// messages: the player id, a pointer to an ARGB colour and an option word.
constexpr u32 GM_AGENT_DOLL_MSG_COLOUR = 71;
constexpr u32 GM_AGENT_DOLL_MSG_OPTIONS = 73;
constexpr u32 GM_AGENT_DOLL_MSG_PLAYER = 74;
int GmAgentDollProc(const FrameMsgHdr &hdr, void *msg, void *out);
