// The road to a game server: the interface asks to enter the game with the
// selected character, to join a game by key or to go to a map; the network
// client asks the authentication server for a game server (its answer is
// network event 29), connects to it (event 30) and reports the connection's
// end (event 31). A game server may send the client on to another game
// server (message 427) or back to a map after an error (message 407); while
// the player is in an explorable area message 404 has the client keep the
// resume record (missionresume.h) and refresh it every minute.
//
// The UI hears of it through UI_MSG_GAME_CONNECTING (a connect starts),
// UI_MSG_MISSION_REDIRECT_RESULT (a redirect or connect failed, or the
// connect's result) and UI_MSG_GAME_CONNECTION_CLOSED. A redirect from the
// game server that arrives while a connect is being set up waits for the
// connect's result and then starts; only the last such redirect is kept.
// When the game connection closes while the player is connected, the client
// leaves the game: the manifest download stops, the mission client's state
// is reset and the account, cinematic, communication, party, character,
// item, guild and trade clients are told that the game ended, in this order.
//
// Server data the road cannot use (a map id without a map row, event 30
// while already connected) is logged once per message and changes nothing.
//
// Client thread only.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

// Redirect kinds.
enum : u32 {
    MISSION_REDIRECT_NONE = 0,
    MISSION_REDIRECT_ENTER = 1, // enter the game with the selected character
    MISSION_REDIRECT_KEY = 2,   // join a game by its key
    MISSION_REDIRECT_MAP = 3,   // go to a map
};

// The region of a redirect that keeps the current one.
constexpr i32 MISSION_REGION_CURRENT = -3;

// The values of a game connect: where to, the game server, and what the
// connection layer passes on to it.
struct MissionGameConnect {
    u32 gameType;
    u32 mapId;
    u32 explorable; // 1 for an explorable area
    ExeSockAddr server;
    u32 value;
    u32 guildValue; // the guild client's, read when the connect starts
    u32 enterFlag;  // 1 when entering with a character record
};

// Handlers of the game server's messages 404 (keep the resume record), 407
// (back to a map after an error) and 427 (on to another game server), for
// the mission client's receive table (missionrecv.cpp).
u32 MissionCliOnKeepResume(const void *msg, void *param);
u32 MissionCliOnErrorRedirect(const void *msg, void *param);
u32 MissionCliOnRedirect(const void *msg, void *param);

// Redirects. `characterRecord` (may be null) only says whether the player
// enters with a character; `key` is the game's 16 bytes. A game type whose
// low five bits are above 16 is a caller's fault.
void MissionCliEnterGame(const void *characterRecord);
void MissionCliEnterGameByKey(u32 gameType, const u8 key[16]);
void MissionCliRedirectMission(u32 gameType, i32 mapId, i32 region, i32 district, i32 lastValue);
// Repeats the last redirect; returns its kind (MISSION_REDIRECT_NONE when
// there was none, and nothing is sent).
u32 MissionCliRetryRedirect();
// Cancels an outstanding redirect and a connect being set up.
void MissionCliCancelRedirect();
// Cancels a connect being set up, then closes the game connection.
void MissionCliDisconnect();
// Starts the connect to the game server of a good resume record: 1, or 0
// when there is none.
u32 MissionCliResume();
// The game server of the last game connect; all zero before the first.
void MissionCliGetGameServer(ExeSockAddr *server);

// --- Tests only ------------------------------------------------------------------
// The redirect record's kind and map id, the connect being set up or last
// made and the one kept waiting.
struct MissionRedirectTestState {
    u32 kind;
    i32 mapId;
    MissionGameConnect connect;
    MissionGameConnect pending;
};
void MissionRedirectTestGetState(MissionRedirectTestState *state);
// The game server of the last connect, as a connect to `server` (null: all
// zero) would leave it.
void MissionRedirectTestSetGameServer(const ExeSockAddr *server);
// Forgets every record and the messages already logged; removes the timer.
void MissionRedirectTestReset();
