// Stand-in of the full-screen world map until the map, compass and quest
// frames are built: a labelled panel over the whole game view that notes
// what it is sent (vx/ui/uistandin.h). The game view creates it as its
// child 133 with the world of the player's own map as create parameter.
#pragma once

#include "engine/frame/frame.h"

// Message 70 with 1 opens the map, with 0 closes it; a closing map
// notifies its parent with GM_MAP_WORLD_NOTIFY_CLOSED.
constexpr u32 GM_MAP_WORLD_MSG_OPEN = 70;
constexpr u32 GM_MAP_WORLD_NOTIFY_CLOSED = 6;

int GmMapWorldProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// The world the last map was created for.
u32 GmMapWorldGetWorld();
