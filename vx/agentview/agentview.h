// The agent-view API: the only door into the agent views for the rest of
// the client. The game view starts and stops the views with the map, drives
// them every frame, collects their models for drawing, asks what lies under
// the mouse and moves the camera focus; the character client creates and
// removes the views of its agents. Every call finds the view by agent id
// through the view manager (avmanager.h); requests for agents without a view
// do nothing unless said otherwise. All calls come from the client's event
// thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/gr/grmodel.h"

// UI messages of the views' life and the focus; the payload is the agent id
// itself.
constexpr u32 UI_MSG_AGENT_VIEW_CREATED = 0x10000007;
constexpr u32 UI_MSG_AGENT_VIEW_REMOVED = 0x10000008;
constexpr u32 UI_MSG_FOCUS_AGENT_CHANGED = 0x10000022;
// The payload of UI_MSG_FOCUS_MARKER_SET (vx/ui/ui.h): a map marker became
// the focus.
struct AvUiFocusMarker {
    u32 markerId;
    float x, y;
    u32 plane;
    u32 reserved;
};

// Preference 0: the shadow quality, 0..4.
constexpr u32 AV_PREF_SHADOWS = 0;
constexpr u32 AV_PREFS = 1;

// --- Start and stop with the map ------------------------------------------------------
void AvInit();
void AvShutdown();
// Whether the views are started.
bool AvIsStarted();

// --- Per frame -------------------------------------------------------------------
// Nothing at all for 0 seconds.
void AvUpdate(float seconds);
// Appends the models to draw; [*firstViewModel, + *viewModelCount) are the
// views' own.
u32 AvCollectModels(float seconds, CArray<HGrModel> *drawList, u32 *firstViewModel, u32 *viewModelCount);
void AvSetCamera(const MathVec3 &eye, const MathVec3 &target);
const MathVec3 &AvGetEye();
// The horizontal unit view direction.
const MathVec2 &AvGetViewDirection();
float AvDistanceToEye(const MathVec3 &point);

// --- Views -----------------------------------------------------------------------
void AvCreateCharView(u32 agentId, u32 charClass);
void AvCreatePlayerView(u32 agentId, u32 charClass, u32 playerId);
// Broadcasts UI_MSG_AGENT_VIEW_REMOVED whether or not there was a view.
void AvRemoveCharView(u32 agentId);
// A view of a gadget or an item; a view the agent already has is replaced,
// with a log line.
void AvCreateGadgetView(u32 agentId, u32 gadgetType);
void AvCreateItemView(u32 agentId, u32 itemId);

// --- Gadgets (the gadget client; all but the launch, point and hit actions
// assert a gadget view) --------------------------------------------------------------
void AvRemoveGadgetView(u32 agentId);
// The flags word comes with the server's request (see CGadgetView).
void AvGadgetPlayActivate(u32 agentId, u32 flags);
void AvGadgetPlayIdle(u32 agentId, u32 flags);
void AvGadgetLaunch(u32 agentId);
// A shot from the gadget at the ground point, landing after the flight
// time, and what its landing does (queued on the interface mannequin until
// the shot with that key lands).
void AvGadgetPointAction(u32 agentId, const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey);
void AvGadgetHitAction(u32 agentId, u32 landingKey, u32 value);
// A colour id (0: the model's own colours), or the colour of a team.
void AvGadgetSetTint(u32 agentId, u32 colourId);
void AvGadgetSetTeamColor(u32 agentId, u32 team);
// A disabled gadget cannot be selected or targeted.
void AvGadgetSetDisabled(u32 agentId, bool disabled);
// The flag word of the gadget's type row.
u32 AvGadgetGetFlags(u32 agentId);
// The gadget client's commands from the server's gadget messages; each
// does nothing for an agent without a gadget view. Whether the agent shows
// through a gadget view:
u32 AvGadgetHasView(u32 agentId);
// The server triggered the gadget: its activation plays, as an activation
// request without flags.
void AvGadgetTrigger(u32 agentId);
// A value the server gives the gadget, kept by its view (0 until given).
void AvGadgetSetValue(u32 agentId, u32 value);
u32 AvGadgetGetValue(u32 agentId);
// The gadget's state went active (its activation plays) or inactive (its
// idle plays); the state word is the flags word of those requests.
void AvGadgetSetActive(u32 agentId, u32 state);
void AvGadgetSetInactive(u32 agentId, u32 state);
// While the state's flag bit is set the gadget is out of targeting.
void AvGadgetSetFlag(u32 agentId, u32 on);

// --- Items (the item client; nothing for agents without an item view) -----------------
// The item shows when the source's animation reveals it: a character's
// death, a gadget's activation. Nothing when the source has no view.
void AvItemSpawnFrom(u32 itemAgent, u32 sourceAgent);
// Reserves the item for a character (0: anyone).
void AvItemSetOwner(u32 itemAgent, u32 owner);
// The item's assignment: the server's value is the character it is reserved
// for while the assignment lasts (0: the assignment ended, anyone may take
// it).
void AvItemSetAssignment(u32 itemAgent, u32 value);
// 0 without an item view.
u32 AvItemGetItemId(u32 itemAgent);
void AvItemReloadModel(u32 itemAgent);
// Removes the view unless a character is picking the item up.
void AvItemRemove(u32 itemAgent);
// The item goes at the picker's pick-up event; at once when the picker has
// no character view.
void AvItemPickUp(u32 itemAgent, u32 pickerAgent);
// The picker's pick-up event: the items it picked up go.
void AvItemPickupsDone(u32 pickerAgent);
// An item event the server raised at an agent: its view (of any kind) keeps
// the value for its next update; nothing without a view.
void AvItemEvent(u32 value, u32 agentId);
// The value of the agent's last item event, 0 without one or without a view.
u32 AvItemGetEvent(u32 agentId);

// --- Mannequins (dressed figures without an agent, index 0..63) ----------------------
// Dresses the figure in `count` composite items with their colour words and
// colour bytes, at its stored place.
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 itemIds[], const u32 colours[],
                    const u32 colourBytes[]);
// Takes the figure away (its place stays).
void AvMannequinClear(u32 index);
// Stores the place; a dressed figure moves there when it is dressed again.
void AvMannequinPlace(u32 index, const float position[3], const float facing[2]);

// --- Map flags (0..7, planted by the compass) ------------------------------------------
// Plants the flag at the ground point, or moves it there; while the views
// are hidden it only takes the flag away.
void AvFlagSet(u32 flag, const AgentPoint &point);
void AvFlagClear(u32 flag);

// --- Queries (all but AvValidate, AvGetKind and AvMatches assert a view) -----------------
u32 AvValidate(u32 agentId);
u32 AvGetKind(u32 agentId);
u32 AvMatches(u32 agentId, u32 mask);
void AvGetPosition(MathVec3 *out, u32 agentId);
void AvGetFacing(MathVec2 *out, u32 agentId);
float AvGetHeight(u32 agentId);
void AvGetVelocity(MathVec3 *out, u32 agentId);
void AvSetBaseOpacity(u32 agentId, u8 opacity);
void AvEnumAgents(u32 mask, CArray<u32> *ids);
void AvEnumAgentsInRect(const MathRect &rect, u32 mask, CArray<u32> *ids);
// The agent under the screen point (-1..1 each way), 0 for none.
u32 AvPick(u32 mask, const float screenPoint[2]);

// --- Focus -----------------------------------------------------------------------
u32 AvGetFocusAgent();
u32 AvGetFocusMarker();
void AvFocusAgent(u32 agentId);
// A map marker becomes the focus; a marker the character client does not
// hold is logged and changes nothing.
void AvFocusMarker(u32 markerId);

// --- Names, hiding and modes ----------------------------------------------------------
void AvSetNameMask(u32 mask);
void AvSetNearNameMask(u32 mask);
// A counted pair: n hides need n shows.
void AvHideViews();
void AvShowViews();
void AvCinematicBegin();
// The end of cinematic mode.
void AvResetCharViews();
u32 AvIsCinematic();
void AvSetSkillNumberPref(u32 value);
// The display switches the game view passes on from the player's
// preferences: automatic targeting of the hostiles ahead (combat), of the
// nearest interactable thing (outside combat), and the skill numbers'
// mark (vx/ui/game/gmview.h).
void AvSetDisplayOptions(u32 value);
void AvSetDisplayOptions2(u32 value);
void AvSetDisplayOption3(u32 value);
u32 AvPrefsGet(u32 pref);
void AvPrefsSet(u32 pref, u32 value);
void AvSaveLog(const char16_t *fileName);

// --- Selection and targeting ------------------------------------------------------------
u32 AvSelectGetTarget();
u32 AvSelectGetAutoTarget();
u32 AvSelectGetManualTarget();
u32 AvSelectGetHighlight();
void AvSelectSetManualTarget(u32 agentId);
void AvSetHighlight(u32 agentId);
// Automatic targeting by score among the hostiles ahead, and of the nearest
// interactable thing; each runs the automatic pick at once when it changes.
void AvSelectSetScoredMode(bool on);
void AvSelectSetNearestMode(bool on);
// The target cursor at the point on the ground layer.
void AvPlaceTargetCursor(const MathVec2 &point, u32 plane);
u32 AvTargetNearest(u32 mask);
u32 AvTargetNext(u32 mask);
u32 AvTargetPrevious(u32 mask);
u32 AvTargetRight(u32 mask);
u32 AvTargetLeft(u32 mask);
void AvTargetClear();
