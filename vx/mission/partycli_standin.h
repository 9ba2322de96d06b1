// Stand-in of the party client's member lookups and travel messages until
// it is built: the own party holds nobody unless a test puts a member in it,
// and the agents and player agents it is told of and the travels it is asked
// to send are noted in the call trace (base/rtl/calltrace.h) as
// "PartyCli<name> <values>".
#pragma once

#include "base/rtl/types.h"

struct TravelRequest;

// The own party's id, 0 without one (tests set it).
u32 PartyCliGetPartyId();
void PartyStandinSetPartyId(u32 partyId);

// Whether the local party holds the player, henchman or hero.
u32 PartyCliFindPlayer(u32 playerId);
u32 PartyCliFindHenchman(u32 agent);
u32 PartyCliFindHero(u32 agent);
// The member entry of an agent or player id in a party (0: the own party),
// or null.
const void *PartyCliFindAgentMember(u32 party, u32 agent);
const void *PartyCliFindPlayerMember(u32 party, u32 playerId);
// Adds or drops a display agent of a party.
void PartyCliAddAgent(u32 party, u32 agent);
void PartyCliRemoveAgent(u32 party, u32 agent);
// Records the agent of a party member's player id.
void PartyCliSetPlayerAgent(u32 playerId, u32 agent);
// Empties the party client when the player leaves a game.
void PartyCliReset();
// The party leader's travels, which take the whole party along.
void PartyCliSendTravelToGame(const TravelRequest &request, u32 flag);
void PartyCliSendTravelToMap(i32 mapId, i32 territory, i32 district, i32 language, u32 flag);
void PartyCliSendTravelReturn(u32 flag);

// --- Tests only ----------------------------------------------------------------
// The own party holds the member of this player id or agent (0: none) until
// the reset (at most 8 members).
void PartyCliStandinAddMember(u32 playerId, u32 agent);
void PartyCliStandinReset();
