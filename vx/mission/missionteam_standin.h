// Stand-in of the mission client's game roster until it is built: the local
// player's id is the one the game server's map information gave (or a test
// set), the current game's team table whatever a test sets; by default there
// is no player and no team. Reads are noted in the call
// trace (base/rtl/calltrace.h) as "MissionCli<name> <values>".
#pragma once

#include "base/rtl/types.h"
// The player id and the map kinds.
#include "vx/mission/missioncli.h"

struct GuildEmblem;

// The number of entries of the current game's team table.
u32 MissionCliGetTeamTableCount();
// The n-th party id of a team; 0 ends the list.
u32 MissionCliGetTeamPartyId(u32 team, u32 n);
// A party's team colour id, 0 when none.
u32 MissionCliGetPartyTeamColor(u32 party);
// A party's guild emblem, or null.
const GuildEmblem *MissionCliGetPartyGuildEmblem(u32 party);

// Sets the local player's id in the mission context (tests; the map
// information sets it otherwise).
void MissionTeamStandinSetPlayerId(u32 playerId);

// --- Tests only ----------------------------------------------------------------
// Adds a party to a team (teams are numbered from 0) with its colour.
void MissionTeamStandinAddParty(u32 team, u32 party, u32 color);
// No player, no teams.
void MissionTeamStandinReset();
