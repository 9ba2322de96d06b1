// Who plays in a game map, and the game's score lines. The game server
// describes every party of the game (435): its team token, its team colour
// and whether it stands for an account (434 adds the account's name) or a
// guild (436 adds the guild's name, tag and emblem). The party windows, the
// agent views and the gadget client read the table through the accessors
// below. Score lines (428-431) are numbered, each with two texts and
// optionally a timer that counts up or down.
//
// The accessors answer for the current map only when it is a game map;
// anywhere else every party accessor answers "none" (no party, colour 0,
// attribute 7, no emblem). Both tables are emptied with the mission
// context's reset.
//
// Server data that breaks the table (a party id already in use, account or
// guild data for a missing party or for one of the other kind) is logged
// once per message id and ignored.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
// The player id and the map kinds.
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteamtable.h"

// Frees every party and score line.
void MissionTeamTableClear(MissionTeamTable *table);

// Adds a party as message 435 does; false (nothing changed) when the id is
// in use.
bool MissionTeamAddParty(MissionCliContext *context, u32 partyId, u32 token, u32 flags, u32 color, u32 attr,
                         const char16_t *name);

// --- Accessors ----------------------------------------------------------------------------
u32 MissionCliGetTeamTableCount();
// The n-th party (from 0) of the team token; 0 past the end.
u32 MissionCliGetTeamPartyId(u32 token, u32 n);
// Appends every party's team token in table order (repeats possible).
void MissionCliGetTeams(CArray<u32> *tokens);
u32 MissionCliValidateTeam(u32 token);
// A coded text: the account's name, the guild's name and tag, else the
// party's own name; text 3 for an unknown party.
const char16_t *MissionCliGetPartyName(u32 partyId);
u32 MissionCliGetPartyTeamColor(u32 partyId);
// The values of the account or guild data; 0 before that data came.
u32 MissionCliGetPartyValue(u32 partyId);
u32 MissionCliGetPartyValue2(u32 partyId);
const GuildEmblem *MissionCliGetPartyGuildEmblem(u32 partyId);
u32 MissionCliGetPartyAttr(u32 partyId);
// A score line's timer: the time left (not below 0), or with limit 0 the
// time elapsed; 0 without the line or a timer.
u32 MissionCliScoreGetTime(u32 index);

// --- Handlers of the receive rows ------------------------------------------------------------
u32 MissionTeamOnAccount(const void *msg, void *);
u32 MissionTeamOnParty(const void *msg, void *);
u32 MissionTeamOnGuild(const void *msg, void *);
u32 MissionTeamOnScoreSet(const void *msg, void *);
u32 MissionTeamOnScoreRemove(const void *msg, void *);
u32 MissionTeamOnScoreTimerStart(const void *msg, void *);
u32 MissionTeamOnScoreTimerStop(const void *msg, void *);
