// Stand-in of the target selection until it is built: the manual target and
// the highlighted agent are kept, and their views are marked selected or
// highlighted, which puts a plain ring (textures 9089 and 9091) under them;
// there is no automatic target and no target cursor.
#pragma once

#include "base/rtl/types.h"
#include "engine/map/mapoverlay.h"

void AvSelectInit();
void AvSelectShutdown();
void AvSelectUpdate(float seconds);
// While suspended (views hidden) no view is marked.
void AvSelectSuspend(bool on);
void AvSelectOnViewCreated(u32 agentId);
void AvSelectOnViewRemoved(u32 agentId, bool isChar);
// The agent's marker is made again, for a change of the colours it takes.
void AvSelectRefreshAgent(u32 agentId);
// A ring of the radius: art 0 and 1 plain, 2 dashed.
HMapOverlay AvSelectCreateMarker(float radius, u32 art);
void AvSelectSetManual(u32 agentId);
void AvSelectSetHighlight(u32 agentId);
u32 AvSelectGetManual();
u32 AvSelectGetAuto();
u32 AvSelectGetHighlighted();
