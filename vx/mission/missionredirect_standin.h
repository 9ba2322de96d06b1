// Stand-in of the mission client's game redirects and game connection until
// they are built: redirects through the network client's travel request and
// game entry, the game connection's end, the reconnect record, and the party
// client's travel messages. A redirect raises UI_MSG_MISSION_REDIRECT_RESULT
// with the travel's result and, once the game server is entered,
// UI_MSG_GAME_CONNECTING; the entry marks the player connected, sets the
// context's connect-done flag and tries the ready request
// (MissionCliSendReadyRequest). The end of the game connection stops the
// manifests, resets the mission context, raises
// UI_MSG_GAME_CONNECTION_CLOSED and, for reason 7 (closed), saves the
// reconnect record of the current character. The game server's redirect
// (427) is logged and dropped.
//
// Every request is noted in the call trace (base/rtl/calltrace.h) as
// "MissionCli<name> <values>".
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"
#include "vx/mission/missionproto.h"

struct TravelRequest;

void MissionCliRedirect(u32 gameType, i32 mapId, i32 territory, i32 district, i32 language);
void MissionCliRedirectByKey(u32 gameType, const TravelRequest &request);
void MissionCliRetryRedirect();
void MissionCliCancelRequests();
void MissionCliLeaveGameView();
void MissionCliRequestCharCreate(u32 pvp);

// Whether the saved reconnect record holds the key; forgetting it; 1 when a
// reconnection started.
u32 MissionCliReconnectMatches(const u8 key[16]);
void MissionCliForgetReconnect();
u32 MissionCliReconnect();
// The current game server's address, and that of the saved reconnect
// record; all zero when there is none.
void MissionCliGetServerAddress(ExeSockAddr *address);
void MissionCliGetReconnectAddress(ExeSockAddr *address);

void PartyCliSendTravelToGame(const TravelRequest &request, u32 flag);
void PartyCliSendTravelToMap(i32 mapId, i32 territory, i32 district, i32 language, u32 flag);
void PartyCliSendTravelReturn(u32 flag);

// The mission messages the redirects answer: 404 in an outpost, the error
// redirect 407 to `mapId` (MISSIONS: none) and the redirect 427.
void MissionRedirectStandinOnOutpostReady();
void MissionRedirectStandinOnErrorRedirect(u32 mapId);
void MissionRedirectStandinOnRedirect(const MissionMsgRedirect &redirect);

// --- Tests only ----------------------------------------------------------------
// No redirect, no record, no addresses; the event handler removed.
void MissionCliStandinReset();
void MissionCliStandinSetReconnectKey(const u8 *key);
void MissionCliStandinSetServerAddress(const ExeSockAddr *address);
void MissionCliStandinSetReconnectAddress(const ExeSockAddr *address);
