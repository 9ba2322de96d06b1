// Stand-ins of the heads-up display's core actions until they are built:
// the game view hands them the player's selections, and each notes in the
// call trace what it is asked (base/rtl/calltrace.h). No agent has a default
// action (GM_CORE_ACTION_NONE) unless a test says otherwise.
#pragma once

#include "engine/frame/frame.h"

// The world actions of an agent; GM_CORE_ACTION_NONE: nothing to do.
constexpr u32 GM_CORE_ACTION_NONE = 6;

// The agent's default world action and doing it.
u32 GmCoreActionGetDefault(u32 agent);
void GmCoreActionDo(u32 action, u32 agent, u32 singleClick);

// --- Tests only ----------------------------------------------------------------
void GmWalkTestSetDefaultAction(u32 action);
