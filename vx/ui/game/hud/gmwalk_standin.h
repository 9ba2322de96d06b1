// Stand-ins of the heads-up display's movement and core actions until the
// display is built: the game view hands them the player's keys, clicks and
// selections, and each notes in the call trace what it is asked
// (base/rtl/calltrace.h). Nothing walks; no key is taken; no agent has a
// default action (GM_CORE_ACTION_NONE) unless a test says otherwise.
#pragma once

#include "engine/frame/frame.h"

// The world actions of an agent; GM_CORE_ACTION_NONE: nothing to do.
constexpr u32 GM_CORE_ACTION_NONE = 6;

// The player whose character walks (the controlled one).
void GmWalkSetAgent(u32 playerId);
// Movement by keys and mouse. GmWalkOnKeyDown answers 1 when it took the
// key command.
void GmWalkRegisterKeys(FrameId view);
u32 GmWalkOnKeyDown(u32 key);
void GmWalkOnKeyUp(u32 key);
void GmWalkStop();
void GmWalkBeginMouseMove(float x, float y);
void GmWalkMouseButtonDown();
void GmWalkMouseButtonUp();
void GmWalkMouseButtons(u32 held, u32 down);
void GmWalkMouseMove(float x, float y);
void GmWalkClickToMove();
void GmWalkMoveToMapPoint(float x, float y);
// The map was left: nothing walks on.
void GmWalkShutdown();

// The agent's default world action and doing it.
u32 GmCoreActionGetDefault(u32 agent);
void GmCoreActionDo(u32 action, u32 agent, u32 singleClick);

// --- Tests only ----------------------------------------------------------------
void GmWalkTestSetDefaultAction(u32 action);
