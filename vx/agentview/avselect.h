// Target selection and target markers. Three agent ids are kept: the
// manual target (the one the player or the server chose), the automatic
// target (picked every other frame from the hostile characters ahead of the
// camera, or the nearest interactable thing) and the highlighted agent. The
// module drives the views' selected, secondary-mark and highlight flags,
// makes their ground rings in three arts, places the target cursor where the
// player clicked and announces every target change to the UI. All of it runs
// on the client's event thread.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/mapoverlay.h"

struct AvGhost;

// The target change: six words, shown target (the manual one, else the
// automatic one) and whether it changed, the automatic target and whether it
// changed, the manual target and whether it changed.
constexpr u32 UI_MSG_TARGET_CHANGED = 0x10000020;
struct AvTargetChangedMsg {
    u32 target;
    u32 targetChanged;
    u32 autoTarget;
    u32 autoChanged;
    u32 manualTarget;
    u32 manualChanged;
};

// Marker arts 0..2: a turning dashed ring, two pulsing rings, a plain ring.
constexpr u32 SELECT_ART = 3;

void AvSelectInit();
void AvSelectShutdown();
HMapOverlay AvSelectCreateMarker(float radius, u32 art);
// The one place the targets change. An id that has no view counts as 0: the
// server names agents by id, and one out of sight has none.
void AvSelectSetTargets(u32 manualAgentId, u32 autoAgentId);
void AvSelectSetManual(u32 agentId);
void AvSelectSetHighlight(u32 agentId);
void AvSelectUpdate(float seconds);
void AvSelectUpdateAutoTarget();
u32 AvSelectPickScored();
void AvSelectOnViewCreated(u32 agentId);
void AvSelectOnViewRemoved(u32 agentId, bool rememberManual);
void AvSelectRefreshAgent(u32 agentId);
void AvSelectSuspend(bool hide);
// The ground marker where the player clicked: the point on the ground layer.
void AvSelectPlaceTargetCursor(const MathVec2 &point, u32 plane);
void AvSelectOnCursorDestroyed(AvGhost *ghost);

u32 AvSelectGetManual();
u32 AvSelectGetAuto();
u32 AvSelectGetHighlighted();
// Tests: the current target cursor, or null.
AvGhost *AvSelectGetTargetCursor();
