// The mission client: where the player is and what the game server says of
// it. The game server's map information (426 entering a game server, 415
// joining or observing a game, 411 a map change on the same server) sets the
// current map, its kind and district and loads the map; 415 and 399 make the
// client send the ready request once the game connection's result is in too.
// The server also sends the player's flags and name, the account's chapters,
// the district number and configuration values.
//
// Every accessor reads the current property context's record
// (missioncontext.h); without one it answers as in no game (map MISSIONS,
// kind MISSION_MAPS, the caller's default configuration value, nothing
// connected).
//
// Server data the client cannot use is refused at the handler's entry: the
// first refused message of each id is logged at severity 2, the message
// changes nothing and the connection stays. A map id of MISSIONS or more has
// no map row: it is kept as MISSIONS (logged) and the map still loads; a map
// kind other than outpost or game is refused; a district language of
// MISSION_LANGUAGES or more is kept as MISSION_LANGUAGES.
//
// Client thread only.
#pragma once

#include "base/rtl/types.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missionmap.h"

// UI messages of the mission client.
enum : u32 {
    UI_MSG_CHAPTERS_CHANGED = 0x10000006,     // no payload
    UI_MSG_PLAYER_FLAGS_CHANGED = 0x1000008A, // no payload
    UI_MSG_DISTRICT_NUMBER = 0x100000C3,      // the number itself in place of the payload
};

// Game types (GAME_TYPES: none) and the map types the game-type table knows.
constexpr u32 GAME_TYPES = 17;

// Registers the mission client's rows of channel 0, both directions; once,
// with the other modules' rows, before a game connection holds the channel.
void MissionCliRegister();
// Installs the game connection's event handler (missionredirect.h);
// MissionCliShutdown removes it, leaves a game the player is connected to
// and deletes the resume record.
void MissionCliStartup();
void MissionCliShutdown();

// --- The current map ------------------------------------------------------------
u32 MissionCliGetMap(); // the map kind
u32 MissionCliGetMapId();
u32 MissionCliGetOwnMapId();
u32 MissionCliGetOwnMap(); // the own map's kind
u32 MissionCliGetDistrictNumber();
u32 MissionCliGetDistrictLanguage();
// Fields of the current map's row; 0 without a map.
u32 MissionCliGetMapType();
u32 MissionCliGetMapWorld();
u32 MissionCliGetMapFlags();
u32 MissionCliMapIsChapter5();
// The game type of a map (GAME_TYPES when none fits); `explorable` is 1 for
// an explorable area.
u32 MissionCliGetGameType(u32 mapId, u32 explorable);
u32 MissionCliMapIgnoresRegion();

// --- The player -------------------------------------------------------------------
u32 MissionCliGetPlayerId();
const char16_t *MissionCliGetPlayerName();
void MissionCliSetPlayerName(const char16_t *name);
const u8 *MissionCliGetCharacterGuid();
void MissionCliSetCharacterGuid(const u8 guid[16]);
const char16_t *MissionCliGetPregameText();
void MissionCliSetPregameText(const char16_t *text);
// The account's name as the shell logged in with it, for the character
// screens.
const char16_t *MissionCliGetAccountName();
void MissionCliSetAccountName(const char16_t *name);
// The character's location word for its summary, 0 until set.
u32 MissionCliGetLocationValue();
u32 MissionCliIsConnected();
u32 MissionCliIsDeveloper();
u32 MissionCliIsGameMaster();
u32 MissionCliIsObserver();
u32 MissionCliIsPvp();
u32 MissionCliIsRedirecting();
// The game server's real time (100 ns units since 1601).
u64 MissionCliGetServerTime();

// --- Account and server values --------------------------------------------------------
u32 MissionCliGetChapters();
u32 MissionCliGetChaptersOwned();
u32 MissionCliGetChaptersPvp();
void MissionCliInvalidateChapters();
u32 MissionCliUseAltContent();
// The server's integer value `name` (table B), else `defaultValue`.
u32 MissionCliGetConfigValue(const char *name, u32 defaultValue);
u32 MissionCliGetItemValue();
u32 MissionCliGetMissionValue();

// --- Languages ------------------------------------------------------------------------
// The player chose a text or second language: tells the game server (while
// connected, languages up to 10) and restarts the mission mask.
void MissionCliSetTextLanguage(u32 language);
void MissionCliSetSecondLanguage(u32 language);

// --- Requests ---------------------------------------------------------------------------
// Each goes at once on the game connection; without one it is logged and
// dropped.
//
// The ready request: sent only when both the game connection's result and
// the map information are in (MISSION_FLAG_CONNECT_DONE and
// MISSION_FLAG_MAP_INFO); 144 in a PvP game, else 153 with the player's text
// and second language. Called after each of the two; whichever comes second
// sends it.
void MissionCliSendReadyRequest();
void MissionCliSendCreateAnswer();
// `name` (fewer than MISSION_PLAYER_NAME_CHARS characters) and the
// character-creation screens' 8 bytes.
void MissionCliSendCharacterName(const char16_t *name, const u8 block[MISSION_CHARACTER_BLOCK_BYTES]);
void MissionCliSendMapLoadFailed();
void MissionCliSendFeatRequest(u32 group, u32 key);
void MissionCliObserveGame(u32 gameKey);
// Request 151, at most once in 15 seconds: a second request within them
// sends nothing and broadcasts UI_MSG_OBSERVE_LIST_READY at once.
void MissionCliRequestObservableGames();
constexpr u32 MISSION_OBSERVE_LIST_MS = 15000;
constexpr u32 UI_MSG_OBSERVE_LIST_READY = 0x1000010D;
void MissionCliSendMapLoaded();
void MissionCliSendTournamentStage(u32 tournament, u32 stage, u32 knownState);

// --- Map load ----------------------------------------------------------------------------
// Asks the game frame to load the map of `mapFileId` (UI_MSG_MAP_FILE_READY)
// at a position and heading (255 a full turn). A load that did not start
// deletes the map file's linked ids from the archive and sends request 147;
// one that started, with `reportLoaded`, sends request 152.
void MissionCliLoadMap(u32 mapFileId, u32 mapId, u32 mapKind, const float position[2], u32 heading,
                       u32 mapValue, u32 reportLoaded);
// The angle of a wire heading.
float MissionCliHeadingAngle(u32 heading);
