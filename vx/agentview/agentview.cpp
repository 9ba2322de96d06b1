// The agent-view API (see agentview.h).
#include "vx/agentview/agentview.h"

#include <cmath>
#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avfootprint.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avflag.h"
#include "vx/agentview/avgadget.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avmannequin.h"
#include "vx/agentview/avmusic.h"
#include "vx/agentview/avproj.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avshadow.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avstreak.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avutil.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclirelation.h"
#include "vx/composite/composite.h"
#include "vx/ui/ui.h"

namespace {

// The shadow quality while cinematic mode is on.
constexpr u32 CINEMATIC_SHADOW_QUALITY = 1;

// Set as the last step of AvInit and cleared as the last of AvShutdown. It gates the creation of
// views and the focus calls; the other calls here do not test it.
bool s_started;
MathVec3 s_eye;
MathVec3 s_target;
MathVec3 s_direction;
// Starts as a unit vector and is replaced only by another one, so AvGetViewDirection has a usable
// direction even before the first AvSetCamera.
MathVec2 s_horizontal = {1, 0};
// Written by AvCinematicBegin and put back by AvResetCharViews.
u32 s_savedShadowQuality;

// For calls where an agent without a view is a programming error. Queries that may meet such an
// agent, such as AvGetKind and AvMatches, use ManagerFindAgent and answer 0 instead.
CAgentView *Ptr(u32 agentId) {
    CAgentView *view = ManagerFindAgent(agentId);
    if (!view)
        AssertFail("ptr", __FILE__, __LINE__);
    return view;
}

void Broadcast(u32 msgId, u32 agentId) {
    // The id itself travels in the pointer's place, so receivers must cast it back and never
    // dereference it.
    FrameBroadcast(msgId, (void *)(uintptr_t)agentId, nullptr);
}

void NoteView(const char *name, u32 agent, u32 a, u32 b, u32 values) {
    // `values` says how many of a and b are printed, a in hex and b in decimal: agent 7, class
    // 0x12 and player 3 give "AvCreatePlayerView 7 0x12 3". A text that does not fit is cut, not
    // overrun.
    char text[80];
    if (values == 0)
        std::snprintf(text, sizeof(text), "%s %u", name, agent);
    else if (values == 1)
        std::snprintf(text, sizeof(text), "%s %u %#x", name, agent, a);
    else
        std::snprintf(text, sizeof(text), "%s %u %#x %u", name, agent, a, b);
    CallTraceNote(text);
}

// Character agents exist only while the views run (AvInit comes with the
// map, before the server's agents); a character made without them, as by
// the character client's own tests, has no view.
void CreateCharView(u32 agentId, u32 charClass, u32 playerId) {
    if (!s_started)
        return;
    // The relation is asked for once, here, and handed to the view as its starting value.
    CCharView *view = new CCharView(agentId, AV_KIND_CHAR, charClass, (u8)CharCliAgentGetRelation(agentId), playerId);
    // The view is registered before the selection and the interface hear of it, so that a handler
    // looking the agent up already finds it.
    ManagerAddAgent(view);
    AvSelectOnViewCreated(agentId);
    Broadcast(UI_MSG_AGENT_VIEW_CREATED, agentId);
}

} // namespace

// --- Start and stop ---------------------------------------------------------------------

void AvInit() {
    CallTraceNote("AvInit");
    // The manager comes up first and goes down last in AvShutdown, so it is there for the whole
    // life of the other modules. A module added here needs its counterpart there.
    ManagerInit();
    AvMapInit();
    FootprintInit();
    AvShadowInit();
    AnimSetCacheInit();
    AvCreateMannequin();
    AvSelectInit();
    AvSoundInit();
    AvMusicInit();
    AvTriggerResetClock();
    s_started = true;
}

void AvShutdown() {
    CallTraceNote("AvShutdown");
    // Agents are cleared before any module is shut down, while the modules their views may use are
    // still running.
    AgentClearAll(1);
    AvGadgetDropQueues();
    AvActionPointsShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    AvItemShutdown();
    AvCharViewShutdown();
    AvMannequinShutdown();
    AnimSetShutdown();
    AvShadowShutdown();
    FootprintShutdown();
    AvMapShutdown();
    AvActionPoolsDestroy();
    ManagerShutdown();
    s_started = false;
}

bool AvIsStarted() {
    return s_started;
}

// --- Per frame -------------------------------------------------------------------

void AvUpdate(float seconds) {
    // A frame with no elapsed time changes nothing, not even the pending ghosts or shadow
    // transitions.
    if (seconds == 0.0f)
        return;
    // Agents run on whole milliseconds, rounded to the nearest: 0.0166 s advances them by 17. A
    // step of 0.0004 s advances them by 0, though the updates below still get the exact seconds.
    // Agent time moves first so that the views are updated against the new time.
    AgentAdvanceTime((i32)std::lround(seconds * 1000.0f));
    AvPendingGhostUpdate();
    AvMusicUpdate(seconds);
    AvTriggerUpdate(seconds);
    ManagerUpdate(seconds);
    AvSelectUpdate(seconds);
    AvShadowUpdateTransitions();
}

u32 AvCollectModels(float seconds, CArray<HGrModel> *drawList, u32 *firstViewModel, u32 *viewModelCount) {
    // The order of the calls fixes the order of the list: footprints and ghosts, then the views'
    // models, then projectiles and streaks. The caller gets the middle part as a range, so
    // whatever adds view models must stay between the two counts.
    CompositeUpdatePending();
    AvShadowReassign(ManagerGetFocusAgent());
    FootprintCollectModels(drawList);
    AvGhostUpdateAll(seconds, drawList);
    *firstViewModel = drawList->Count();
    // With 5 models in the list before this call and 25 after it, the first view model is 5 and
    // the count 20. Models that were in the list on entry are included in the first index.
    ManagerDraw(seconds, drawList);
    *viewModelCount = drawList->Count() - *firstViewModel;
    AvProjUpdateAll(seconds, drawList);
    // The result is whatever the streak update returns, not a count taken here.
    return AvStreakUpdateAll(seconds, drawList);
}

void AvSetCamera(const MathVec3 &eye, const MathVec3 &target) {
    s_eye = eye;
    s_target = target;
    const MathVec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    // With the eye on the target there is no direction to normalise, so the previous one is kept.
    if (MathVec3LengthSq(d) > 0)
        MathNormalize(&s_direction, d);
    // The direction on the ground plane is handled apart: looking straight down, as with d = (0,
    // 0, -5), leaves x and y at 0 and the last horizontal direction stands.
    const MathVec2 h = {d.x, d.y};
    if (h.x != 0 || h.y != 0)
        MathNormalize(&s_horizontal, h);
}

// Refers to the stored camera itself, so the value seen through it changes with the next
// AvSetCamera; copy it to keep it.
const MathVec3 &AvGetEye() {
    return s_eye;
}

const MathVec2 &AvGetViewDirection() {
    return s_horizontal;
}

float AvDistanceToEye(const MathVec3 &p) {
    const MathVec3 d = {p.x - s_eye.x, p.y - s_eye.y, p.z - s_eye.z};
    return std::sqrt(MathVec3LengthSq(d));
}

// --- Views -----------------------------------------------------------------------

void AvCreateCharView(u32 agentId, u32 charClass) {
    NoteView("AvCreateCharView", agentId, charClass, 0, 1);
    // Player id 0 marks a character that was not created for a player.
    CreateCharView(agentId, charClass, 0);
}

void AvCreatePlayerView(u32 agentId, u32 charClass, u32 playerId) {
    NoteView("AvCreatePlayerView", agentId, charClass, playerId, 2);
    CreateCharView(agentId, charClass, playerId);
}

void AvRemoveCharView(u32 agentId) {
    NoteView("AvRemoveCharView", agentId, 0, 0, 0);
    // Only a character view is removed; a gadget or item view under the same id stays. The message
    // goes out in either case, so receivers must cope with an agent for which they saw no view
    // created.
    if (CCharView *view = ManagerFindCharAgent(agentId))
        ManagerRemoveAgent(view);
    Broadcast(UI_MSG_AGENT_VIEW_REMOVED, agentId);
}

// A gadget's view replaces whatever view the agent has, as an item's does:
// the gadget client's messages come from the server, and a second view for
// an agent must not end the client.
void AvCreateGadgetView(u32 agentId, u32 gadgetType) {
    if (!s_started)
        return;
    if (CAgentView *old = ManagerFindAgent(agentId)) {
        LogMsg(2, "Agentview type %d replaced by gadget", (int)old->m_kindMask);
        // The old view goes before the new one is added, so the manager does not hold two views
        // for one agent. Unlike character views, no created or removed message is broadcast here.
        ManagerRemoveAgent(old);
    }
    ManagerAddAgent(new CGadgetView(agentId, gadgetType));
}

void AvCreateItemView(u32 agentId, u32 itemId) {
    if (!s_started)
        return;
    // Whatever kind of view holds the id is replaced, including a character's, and the log line
    // gives its kind mask.
    if (CAgentView *old = ManagerFindAgent(agentId)) {
        LogMsg(2, "Agentview type %d replaced by item", (int)old->m_kindMask);
        ManagerRemoveAgent(old);
    }
    ManagerAddAgent(new CItemView(agentId, itemId));
}

// --- Queries ---------------------------------------------------------------------

u32 AvValidate(u32 agentId) {
    // Both halves count: a view may be registered for an agent the engine no longer holds valid,
    // and an agent may have no view.
    return ManagerFindAgent(agentId) && AgentIsValid(agentId);
}

u32 AvGetKind(u32 agentId) {
    const CAgentView *view = ManagerFindAgent(agentId);
    return view ? view->m_kindMask : 0;
}

u32 AvMatches(u32 agentId, u32 mask) {
    CAgentView *view = ManagerFindAgent(agentId);
    // MatchFlags wants a place for its score; only the yes or no is used here.
    float score;
    return view && view->MatchFlags(mask, &score) ? 1 : 0;
}

void AvGetPosition(MathVec3 *out, u32 agentId) {
    *out = Ptr(agentId)->m_position;
}

void AvGetFacing(MathVec2 *out, u32 agentId) {
    *out = Ptr(agentId)->m_facing;
}

float AvGetHeight(u32 agentId) {
    return Ptr(agentId)->GetHeight();
}

void AvGetVelocity(MathVec3 *out, u32 agentId) {
    Ptr(agentId)->GetVelocity(out);
}

void AvSetBaseOpacity(u32 agentId, u8 opacity) {
    Ptr(agentId)->SetBaseOpacity(opacity);
}

void AvEnumAgents(u32 mask, CArray<u32> *ids) {
    ManagerEnumAgents(mask, ids);
}

void AvEnumAgentsInRect(const MathRect &rect, u32 mask, CArray<u32> *ids) {
    ManagerEnumAgentsInRect(rect, mask, ids);
}

u32 AvPick(u32 mask, const float screenPoint[2]) {
    const CAgentView *view = ManagerPick(mask, screenPoint);
    // 0 means that nothing matching the mask was picked.
    return view ? view->m_agentId : 0;
}

// --- Focus -----------------------------------------------------------------------

u32 AvGetFocusAgent() {
    return ManagerGetFocusAgent();
}

u32 AvGetFocusMarker() {
    return ManagerGetFocusMarker();
}

void AvFocusAgent(u32 agentId) {
    NoteView("AvFocusAgent", agentId, 0, 0, 0);
    if (!s_started)
        return;
    // The focus is changed before the message, so a receiver asking AvGetFocusAgent is not told
    // the previous agent.
    AvSetFocusAgent(agentId);
    Broadcast(UI_MSG_FOCUS_AGENT_CHANGED, agentId);
}

void AvFocusMarker(u32 markerId) {
    NoteView("AvFocusMarker", markerId, 0, 0, 0);
    // Before the start the manager is not touched at all, and when it does not take the marker
    // neither the lookup nor the message follows.
    if (!s_started || !ManagerSetFocusMarker(markerId))
        return;
    CharMapMarkerInfo marker;
    CharCliGetMapMarker(markerId, &marker);
    // Unlike Broadcast, this passes a real pointer to a local, so a receiver must copy what it
    // wants to keep after the message.
    AvUiFocusMarker payload = {markerId, marker.position.x, marker.position.y, marker.position.plane,
                               marker.position.reserved};
    FrameBroadcast(UI_MSG_FOCUS_MARKER_SET, &payload, nullptr);
}

// --- Names, hiding and modes ----------------------------------------------------------

void AvSetNameMask(u32 mask) {
    ManagerSetNameMask(mask);
}

void AvSetNearNameMask(u32 mask) {
    ManagerSetNearNameMask(mask);
}

void AvHideViews() {
    CallTraceNote("AvHideViews");
    ManagerHideViews();
}

void AvShowViews() {
    CallTraceNote("AvShowViews");
    ManagerShowViews();
}

void AvCinematicBegin() {
    ManagerSetMode(AV_MODE_CINEMATIC);
    AvHideViews();
    // The quality has to be read before the next line lowers it, or the cinematic value would be
    // what AvResetCharViews puts back.
    s_savedShadowQuality = AvShadowGetQuality();
    AvShadowSetQuality(CINEMATIC_SHADOW_QUALITY);
}

void AvResetCharViews() {
    ManagerClearMode(AV_MODE_CINEMATIC);
    AvShowViews();
    // A cinematic may have played scripted sequences and put things in the
    // characters' hands: each character goes back to its own animation and
    // the weapons the character client says it holds.
    CArray<u32> ids;
    // The ids are collected into a list first, so the loop does not depend on the manager's own
    // containers while it works on each character.
    ManagerEnumAgents(AV_KIND_CHAR, &ids);
    for (u32 id : ids) {
        AvStopScriptedSequence(id);
        AvCharSetHandSlots(id, false);
    }
    AvShadowSetQuality(s_savedShadowQuality);
}

u32 AvIsCinematic() {
    return ManagerTestMode(AV_MODE_CINEMATIC) ? 1 : 0;
}

void AvSetSkillNumberPref(u32 value) {
    ManagerSetSkillNumberPref(value);
}

void AvSetDisplayOptions(u32 value) {
    AvSelectSetScoredMode(value != 0);
}

void AvSetDisplayOptions2(u32 value) {
    AvSelectSetNearestMode(value != 0);
}

void AvSetDisplayOption3(u32 value) {
    AvSetSkillNumberPref(value);
}

u32 AvPrefsGet(u32 pref) {
    // Shadows are the one preference kept here; any other value is a programming error. AvPrefsSet
    // keeps the same rule, and a new preference has to be added to both.
    if (pref != AV_PREF_SHADOWS)
        AssertFail("No valid case for switch variable 'pref'", __FILE__, __LINE__);
    return AvShadowGetQuality();
}

void AvPrefsSet(u32 pref, u32 value) {
    if (pref != AV_PREF_SHADOWS)
        AssertFail("No valid case for switch variable 'pref'", __FILE__, __LINE__);
    AvShadowSetQuality(value);
}

void AvSaveLog(const char16_t *) {
    LogMsg(2, "AgentView log saved to disk");
}

// --- Selection and targeting ------------------------------------------------------------

u32 AvSelectGetTarget() {
    // A target chosen by hand wins over the automatic one: manual 7 and auto 12 give 7, manual 0
    // and auto 12 give 12.
    const u32 manual = AvSelectGetManual();
    return manual ? manual : AvSelectGetAuto();
}

u32 AvSelectGetAutoTarget() {
    return AvSelectGetAuto();
}

u32 AvSelectGetManualTarget() {
    return AvSelectGetManual();
}

u32 AvSelectGetHighlight() {
    return AvSelectGetHighlighted();
}

void AvSelectSetManualTarget(u32 agentId) {
    AvSelectSetManual(agentId);
}

void AvSetHighlight(u32 agentId) {
    AvSelectSetHighlight(agentId);
}

void AvPlaceTargetCursor(const MathVec2 &point, u32 plane) {
    AvSelectPlaceTargetCursor(point, plane);
}

namespace {
u32 TakeTarget(CAgentView *view) {
    // A search that finds nothing passes 0 on, which clears the manual target instead of keeping
    // the old one; AvSelectGetTarget then falls back to the automatic target. All five searches
    // below share this.
    const u32 agent = view ? view->m_agentId : 0;
    AvSelectSetManual(agent);
    return agent;
}
} // namespace

u32 AvTargetNearest(u32 mask) {
    return TakeTarget(ManagerTargetNearest(mask));
}

u32 AvTargetNext(u32 mask) {
    return TakeTarget(ManagerTargetNext(mask));
}

u32 AvTargetPrevious(u32 mask) {
    return TakeTarget(ManagerTargetPrevious(mask));
}

u32 AvTargetRight(u32 mask) {
    return TakeTarget(ManagerTargetRight(mask));
}

u32 AvTargetLeft(u32 mask) {
    return TakeTarget(ManagerTargetLeft(mask));
}

void AvTargetClear() {
    // The searches only ever set the manual target, while a clear also resets the manager's
    // targeting and removes the highlight; id 0 stands for no agent in both calls below.
    ManagerTargetReset();
    AvSelectSetManual(0);
    AvSelectSetHighlight(0);
}
