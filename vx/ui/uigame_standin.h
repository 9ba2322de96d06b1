// Stand-ins of the game frame and the root's key procedure until screen
// switching is built: the game frame is an empty frame whose life is counted
// for the tests; the key procedure passes every key on.
#pragma once

#include "engine/frame/frame.h"

int UiGameProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiRootKeyProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// Game frames alive.
u32 UiGameStandinGetLiveCount();
