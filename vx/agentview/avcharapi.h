// The agent-view API of characters: what the character client reports of a
// character (actions, effects, stat and status changes, equipment,
// appearance) and what the interface asks of one (health and energy, name
// colour, marker, professions). Each call takes an agent id, finds the
// agent's character view (ManagerFindCharAgent: a gadget or item view of the
// same agent counts as none) and hands on to one operation of CCharView.
//
// Most events also arrive for characters that have no view (out of sight,
// not yet made, already gone): the calls that change character data then
// write the agent's cached data (avchardata.h), so that a view made later
// and the interface see the true state; the others change nothing and a
// query answers its "unknown" value. Nothing the server reports ends the
// program for an agent without a view: agents out of sight are the ordinary
// case (only the interface's marker and colour queries need the view). Agent
// id 0 names no character; the calls that would write the cache for it log
// the call and change nothing.
//
// All calls come from the client's event thread.
#pragma once

#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/model/model.h"
#include "engine/sound/soundplay.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avchardata.h"
#include "vx/composite/composite.h"

class CCharView;

// --- Actions --------------------------------------------------------------------------
// Each queues the action of its number on the agent's view (codes and
// payloads in avcharaction.h); nothing without a view.
void AvCharAction0(u32 agentId);
void AvCharAction1(u32 agentId);
void AvCharAction2(u32 agentId);
void AvCharAction3(u32 agentId, u32 target, bool strong);
void AvCharAction5(u32 agentId, u32 key, u32 variant, u32 emoteFlags);
void AvCharAction6(u32 agentId, u32 value, u32 level);
void AvCharAction7(u32 agentId, u32 key, u32 level);
void AvCharAction8(u32 agentId, u32 key, u32 level);
// The item goes into the hand (0 main, 1 off-hand, 2..8 a composite slot).
void AvCharAction9(u32 agentId, u32 hand, u32 item);
// A projectile lands at the point after the flight time (seconds).
void AvCharAction11(u32 agentId, const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey);
void AvCharAction12(u32 agentId, u32 landingKey, u32 value);
void AvCharAction13(u32 agentId, u32 value);
void AvCharAction15(u32 agentId);
void AvCharAction17(u32 agentId);
void AvCharAction18(u32 agentId);
void AvCharAction19(u32 agentId);
void AvCharAction21(u32 agentId, u32 target, u32 skill);
void AvCharAction22(u32 agentId);
void AvCharAction23(u32 agentId);
// The next cast lasts the seconds.
void AvCharAction24(u32 agentId, float seconds);
void AvCharAction25(u32 agentId, u32 target, u32 skill);
// The hand's item is taken away.
void AvCharAction27(u32 agentId, u32 hand);
// The next attack or skill activation is of the off-hand: true when the agent
// has a view to take it.
bool AvCharMarkOffHandAttack(u32 agentId);
// The function runs at once when no action of any view is queued, else once
// every action queued before it has been played.
void AvQueueGlobalCallback(CharActionCallback function);

// --- Effects --------------------------------------------------------------------------
// Each queues the effect of its number on the agent's view (codes and
// payloads in avchareffect.h). Without a view, those that change character
// data write the cache; the others do nothing.
void AvCharEffect0(u32 agentId, u32 aura, u32 on);
void AvCharEffect1(u32 agentId);
// Damage: amount is a fraction of the health maximum; flags 0x2 leaves the
// health alone.
void AvCharEffect2(u32 agentId, u32 source, float amount, u32 skill, u32 flags);
// The marker over the character; 0 clears it at once.
void AvCharEffect3(u32 agentId, u32 marker);
void AvCharEffect4(u32 agentId, u32 value);
void AvCharEffect5(u32 agentId, u32 colour, u32 value);
void AvCharEffect6(u32 agentId, u32 level);
void AvCharEffect7(u32 agentId, u32 attacker, u32 result);
void AvCharEffect8(u32 agentId, u32 allegiance);
void AvCharEffect9(u32 agentId, u32 target, u32 effectId);
// An effect model on the ground at the point, on the mannequin view: seconds
// (whole, at most 255; 0 the model's own length) and a tint colour id.
void AvCharEffect10(const AgentPoint &point, u32 effectId, u32 value, u32 seconds, u32 tint);
void AvCharEffect11(u32 agentId, u32 source, u32 stat, float amount, u32 skill, u32 flags);
void AvCharEffect12(u32 agentId, u32 stat, float limit, float limitRate);
void AvCharEffect13(u32 agentId, u32 word, u32 number);
void AvCharEffect14(u32 agentId, u32 stat, u32 maximum);
void AvCharEffect15(u32 agentId, u32 stat, float rate);
// An energy change (stat 0 only).
void AvCharEffect16(u32 agentId, u32 stat, float amount);
// The status word, told whole (17) or by its changed bits (18).
void AvCharEffect17(u32 agentId, u32 status);
void AvCharEffect18(u32 agentId, u32 status);
// A knock-down for the seconds.
void AvCharEffect19(u32 agentId, float seconds);

// --- Character data -------------------------------------------------------------------
// Shown and cached at once, or cached without a view.
void AvCharSetLevel(u32 agentId, u32 level);
void AvCharSetStatFraction(u32 agentId, u32 stat, float fraction);
void AvSetProfessions(u32 agentId, u32 primary, u32 secondary);
void AvCharSetGuild(u32 agentId, u32 guild);
// The guild's emblem and tint are applied again, changed or not (view only).
void AvCharRefreshGuild(u32 agentId, u32 guild);
void AvCharSetTeamColour(u32 agentId, u32 colour);
void AvCharSetPose(u32 agentId, u32 pose);
// View only: the guild emblem shown or hidden; a permanent colour glow.
void AvCharShowEmblem(u32 agentId, bool visible);
void AvCharSetGlow(u32 agentId, u32 glow);
// The cached data returns to its unknown state, view or not.
void AvResetCharData(u32 agentId);

// --- Queries ------------------------------------------------------------------------
// The energy (stat 0) and health (stat 1) as the view shows them, or from the
// cache.
void AvGetCharEnergy(u32 agentId, AvCharStatRecord *out);
void AvGetCharStat(u32 agentId, AvCharStatRecord *out);
// 255 when unknown.
u32 AvGetLevel(u32 agentId);
void AvGetProfessions(u32 agentId, u32 *primary, u32 *secondary);
// The status word.
u32 AvGetCharFlags(u32 agentId);
// A view, or cached data with a known level.
bool AvHasData(u32 agentId);
u32 AvGetPlayerId(u32 agentId);
// The agent's view belongs to a player's character.
bool AvIsPlayerAgent(u32 agentId);
// The composite a character agent's view shows and its model, for a
// portrait of the agent in the interface; false (both null) when the agent
// has no view or the view has no model yet. The handles stay the view's:
// a caller that keeps one duplicates it.
bool AvGetAgentModel(u32 agentId, HModel *model, HComposite *composite);
// The relation 1..6; 7 without a view.
u32 AvGetAllegiance(u32 agentId);
// Marker, team colour and name colour (ARGB): the interface asks only for
// agents it shows, so the view must exist.
u32 AvGetMarker(u32 agentId);
u32 AvGetTeamColour(u32 agentId);
u32 AvGetNameColour(u32 agentId, u32 variant);
// Class flag 0x10 (henchman) of the view's class.
bool AvHasClassFlag10(u32 agentId);
// The view, or null.
CCharView *AvGetCharView(u32 agentId);

// --- Other view operations (nothing without a view) -------------------------------------
bool AvPlayScriptedSequence(u32 agentId, u32 seqId, bool loop, u32 variant);
void AvStopScriptedSequence(u32 agentId);
void AvStartSequenceLayer(u32 agentId, u32 seqId, bool loop);
void AvStopSequenceLayer(u32 agentId, u32 seqId);
void AvSetSequenceLayerPosition(u32 agentId, u32 seqId, float position);
// The mouth follows the sound the caller started.
void AvStartLipSync(u32 agentId, HSound sound);
void AvStopLipSync(u32 agentId);
void AvPlayVoice(u32 agentId, const char16_t *fileName, u32 soundFlags);
void AvSetAlphaTarget(u32 agentId, float alpha, u32 milliseconds);
// The attack interval (seconds) and speed factor; values that are zero or
// not finite are logged and ignored.
void AvSetAttackSpeed(u32 agentId, float interval, float modifier);
// The character takes on the appearance of another class, or its own again.
void AvCharTransform(u32 agentId, u32 classValue);
void AvCharUntransform(u32 agentId);
// The marker model over a non-player character.
void AvCharSetNpcMarker(u32 agentId, u32 marker);
void AvCharClearNpcMarker(u32 agentId);
// The model is rebuilt for a new appearance, keeping the equipment.
void AvCharRefreshModel(u32 agentId);
// A separate copy of the character's appearance for the interface; the
// caller owns both handles (null without a view).
void AvCharCreatePortraitModel(u32 agentId, HModel *model, HComposite *composite);
// The hands are emptied (clear) or given the main and off-hand items the
// character client has for the agent.
void AvCharSetHandSlots(u32 agentId, bool clear);
// The party-ally state of the view, or of every character view, again (not
// on a map of kind 0).
void AvRefreshPartyState(u32 agentId);
void AvRefreshAllPartyStates();
