// Stand-in of the mission client's connection side until it is built: names
// and the character key, redirects through the network client's travel
// request and game entry, the game connection's end, the reconnect record,
// and the party client's travel messages. A redirect raises
// UI_MSG_MISSION_REDIRECT_RESULT with the travel's result and, once the game
// server is entered, UI_MSG_GAME_CONNECTING; the end of the game connection
// raises UI_MSG_GAME_CONNECTION_CLOSED and, for reason 7 (closed), saves the
// reconnect record of the current character.
//
// Of the game server's messages the stand-in reads only the map information
// (MISSION_MSG_MAP_INFO, vx/mission/missioncli_proto_standin.h): the local player's id, the map, its kind and
// district, the player's name, and the map file with the start point, which
// it hands to the game frame as UI_MSG_MAP_FILE_READY. The character
// client's record of the controlled character then opens the game view. A
// map id, map kind or map file the client does not know is logged and
// ignored. Once both the game server's entry result and a good map
// information are in, whichever comes second sends the ready request
// (MISSION_MSG_READY, or MISSION_MSG_READY_PVP in a PvP game), once per
// game connection: the server holds the world back until then.
// Every request is noted in the call trace (base/rtl/calltrace.h) as
// "MissionCli<name> <values>".
#pragma once

#include "base/rtl/types.h"

#include "vx/mission/missioncli_proto_standin.h"

struct TravelRequest;

void MissionCliStartNetEvents();
void MissionCliStopNetEvents();

void MissionCliSetAccountName(const char16_t *name);
const char16_t *MissionCliGetAccountName();
void MissionCliSetPlayerName(const char16_t *name);
const char16_t *MissionCliGetPlayerName();
void MissionCliSetCharacterKey(const u8 key[16]);
const u8 *MissionCliGetCharacterKey();

// The current map (877 none), its kind (0 outpost, 1 game) and type, the map
// of the player's own game (877 none).
i32 MissionCliGetMapId();
u32 MissionCliGetMap();
u32 MissionCliGetMapType();
i32 MissionCliGetOwnMapId();
u32 MissionCliGetDistrictNumber();
// The 32-bit value of the game server's one-word location message, kept
// until the map context is reset.
u32 MissionCliGetLocationValue();
// The game type of a map for requests.
u32 MissionCliGetGameType(i32 mapId, u32 flag);

u32 MissionCliIsConnected();
u32 MissionCliIsConnecting();
u32 MissionCliIsObserver();
u32 MissionCliIsPvp();
// The account's chapter masks for role-playing and PvP characters.
u32 MissionCliGetChapters();
u32 MissionCliGetChaptersPvp();
void MissionCliInvalidateChapters();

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

void PartyCliSendTravelToGame(const TravelRequest &request, u32 flag);
void PartyCliSendTravelToMap(i32 mapId, i32 territory, i32 district, i32 language, u32 flag);
void PartyCliSendTravelReturn(u32 flag);

// --- Tests only ----------------------------------------------------------------
// Nothing connected, no map, no names, no record.
void MissionCliStandinReset();
void MissionCliStandinSetConnected(u32 connected);
void MissionCliStandinSetMap(i32 mapId, u32 kind, u32 type);
void MissionCliStandinSetDistrictNumber(u32 districtNumber);
void MissionCliStandinSetLocationValue(u32 value);
void MissionCliStandinSetOwnMap(i32 mapId);
void MissionCliStandinSetReconnectKey(const u8 *key);
void MissionCliStandinSetPvp(u32 pvp);
// The chapter masks (both 1 after a reset).
void MissionCliStandinSetChapters(u32 chapters, u32 chaptersPvp);
