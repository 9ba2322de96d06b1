// The view manager: owns every agent view of the current map. It finds a
// view by agent id in constant time, keeps the views in a spatial partition
// for drawing and area queries, updates them every frame, collects their
// models for drawing, finds the view under the mouse, cycles through targets
// for the targeting keys, and keeps the state all views share: the focus
// agent and point, the name masks, the hide counter, the mode bits and the
// alert count. It lives from ManagerInit to ManagerShutdown (the agent-view
// API's AvInit and AvShutdown) on the client's event thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"

class CAgentView;
class CCharView;

// Mode bits.
enum : u32 {
    AV_MODE_CINEMATIC = 0x1,
    AV_MODE_NO_HOVER = 0x2,
    AV_MODE_FOREIGN_FOCUS = 0x4, // the focus is not the controlled character
};

// How far the pick ray reaches, and how much a score of 1.0 moves a view
// back in the choice.
constexpr float AV_PICK_LENGTH = 5000.0f;
constexpr float AV_PICK_SCORE_DISTANCE = 200.0f;
// Targets score at most this.
constexpr float AV_TARGET_SCORE_LIMIT = 4500.0f;

// --- Table and lifecycle ------------------------------------------------------------
void ManagerInit();
// Removes every view in table order and frees everything.
void ManagerShutdown();
void ManagerAddAgent(CAgentView *view);
// Takes the view out of everything and destroys it.
void ManagerRemoveAgent(CAgentView *view);
CAgentView *ManagerFindAgent(u32 agentId);
// The view when its kind mask is exactly the kind's.
CCharView *ManagerFindCharAgent(u32 agentId);
CAgentView *ManagerFindGadgetAgent(u32 agentId);
CAgentView *ManagerFindItemAgent(u32 agentId);
u32 ManagerGetTableCount();
void ManagerUpdate(float seconds);
void ManagerDraw(float seconds, CArray<HGrModel> *drawList);
void ManagerReleaseModelLater(HModel model);
// The frame model array of the last drawing pass.
const CArray<HGrModel> &ManagerGetFrameModels();

// --- Queries ---------------------------------------------------------------------
void ManagerEnumAgents(u32 mask, CArray<u32> *ids);
void ManagerEnumAgentsInRect(const MathRect &rect, u32 mask, CArray<u32> *ids);
// The view under the screen point (-1..1 each way), or null.
CAgentView *ManagerPick(u32 mask, const float screenPoint[2]);

// --- Focus -----------------------------------------------------------------------
u32 ManagerGetFocusAgent();
void AvSetFocusAgent(u32 agentId);
// Makes a map marker the focus, at its point on the ground; false, logged,
// with the focus as it was, when the character client has no such marker.
bool ManagerSetFocusMarker(u32 markerId);
void ManagerSetFocusPoint(const MathVec3 &point);
const MathVec3 &ManagerGetFocusPoint();
u32 ManagerGetFocusMarker();
bool ManagerFocusIsForeign();

// --- Masks, modes and counters -----------------------------------------------------
void ManagerSetNameMask(u32 mask);
void ManagerSetNearNameMask(u32 mask);
void ManagerRefreshMasks(CAgentView *view);
void ManagerSetMode(u32 bits);
void ManagerClearMode(u32 bits);
u32 ManagerTestMode(u32 bits);
void ManagerAlertAdd();
void ManagerAlertRemove();
bool ManagerIsAlert();
// A counted pair: n hides need n shows.
void ManagerHideViews();
void ManagerShowViews();
bool ManagerViewsShown();
// The counter itself (0 shown, below 0 hidden); it outlives the manager.
i32 ManagerGetHideCounter();
// Tests only: shown again, whatever was requested.
void ManagerResetHideCounter();
void ManagerSetSkillNumberPref(u32 value);
u32 ManagerGetSkillNumberPref();

// --- Target cycle ------------------------------------------------------------------
CAgentView *ManagerTargetNearest(u32 mask);
CAgentView *ManagerTargetNext(u32 mask);
CAgentView *ManagerTargetPrevious(u32 mask);
CAgentView *ManagerTargetRight(u32 mask);
CAgentView *ManagerTargetLeft(u32 mask);
void ManagerTargetReset();
