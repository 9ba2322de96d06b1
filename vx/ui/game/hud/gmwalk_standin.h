// Stand-ins of the heads-up display's movement until it is built: the game
// view and the core actions hand them the player's keys, clicks and walks,
// and each notes in the call trace what it is asked (base/rtl/calltrace.h).
// Nothing walks; no key is taken.
#pragma once

#include "engine/frame/frame.h"
#include "vx/char/cli/chclicontext.h"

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
// A walk to a map point (a world action on an agent without a living
// character).
void GmWalkMoveToPoint(const CharMapPosition &point);
// The map was left: nothing walks on.
void GmWalkShutdown();
