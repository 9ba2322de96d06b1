// The mission client's context: where the player is (the map, its kind,
// the district and its language), the player as the game server sees him
// (id, name, flags), the server clock, the account's chapter masks, the
// server's configuration values and the map manifests. One record per
// property context, in the mission slot; the accessors of missioncli.h read
// the current context's record.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/mission/missionmanifest.h"
#include "vx/mission/missionmap.h"
#include "vx/mission/missionproto.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionteamtable.h"
#include "vx/mission/missiontourn.h"

// Languages of a district; MISSION_LANGUAGES means none.
constexpr u32 MISSION_LANGUAGES = 18;
// The account's chapter masks: owned, PvP, extra and a fourth.
constexpr u32 MISSION_CHAPTER_MASKS = 4;
constexpr u32 MISSION_CHAPTERS_UNKNOWN = 0xFFFFFFFF;
constexpr u32 MISSION_PREGAME_TEXT_CHARS = 64;
constexpr u32 MISSION_ACCOUNT_NAME_CHARS = 64;

// Bits of MissionCliContext::m_flags.
enum : u32 {
    MISSION_FLAG_PVP = 0x1,               // the game is a PvP game (399)
    MISSION_FLAG_CONNECT_CANCELLED = 0x2, // the game connect's cancel was sent
    MISSION_FLAG_REDIRECT_CANCELLED = 0x4,
    MISSION_FLAG_RESUME_KEPT = 0x8,       // the resume record is kept up to date
    MISSION_FLAG_REDIRECT_PENDING = 0x10, // a redirect came while another was connecting
    MISSION_FLAG_CONNECTING = 0x20,       // the game connection is being set up
    MISSION_FLAG_CONNECT_DONE = 0x40,     // the game connection's result came in
    MISSION_FLAG_MAP_INFO = 0x80,         // the map information came in
    MISSION_FLAG_REDIRECT_OUTSTANDING = 0x200,
};

// Bits of MissionCliContext::m_playerFlags.
enum : u32 {
    PLAYER_FLAG_SERVER = 0x1,
    PLAYER_FLAG_CONNECTED = 0x2,
    PLAYER_FLAG_DEVELOPER = 0x4,
    PLAYER_FLAG_GAME_MASTER = 0x8,
    PLAYER_FLAG_OBSERVER = 0x10,
};

// The server's configuration tables.
enum : u32 {
    MISSION_CONFIG_INT_A = 0,
    MISSION_CONFIG_INT_B = 1,
    MISSION_CONFIG_STRING = 2,
    MISSION_CONFIG_TABLES = 3,
};
struct MissionConfigEntry {
    u32 hash;   // StrHash of the name
    char *name; // MemAlloc'd
    u32 value;
    char16_t *text; // the string table's value, MemAlloc'd; null when absent
};

struct MissionCliContext {
    u32 m_chapterMasks[MISSION_CHAPTER_MASKS]; // MISSION_CHAPTERS_UNKNOWN: not computed
    u8 m_characterGuid[16];
    char16_t m_playerName[MISSION_PLAYER_NAME_CHARS];
    char16_t m_accountName[MISSION_ACCOUNT_NAME_CHARS];
    char16_t m_pregameText[MISSION_PREGAME_TEXT_CHARS];
    CArray<MissionConfigEntry> m_config[MISSION_CONFIG_TABLES];
    u32 m_missionValue;
    MissionManifest m_manifest;
    u32 m_flags;
    u32 m_districtNumber;   // 0xFFFFFFFF none
    u32 m_districtLanguage; // MISSION_LANGUAGES none
    u32 m_mapId;            // MISSIONS none
    u32 m_ownMapId;         // the map of the player's own game, kept while observing
    u32 m_mapKind;          // MISSION_MAP_*; MISSION_MAPS none
    u32 m_ownMapKind;
    u32 m_lastObserveRequest; // TimeGetMs of the last request 151, 0 none
    u32 m_playerFlags;
    u32 m_playerId;
    i64 m_serverTimeOffset; // server real time minus local real time, 100 ns units
    u32 m_itemValue;        // message 433
    u32 m_locationValue;    // the character's location word for the summary
    MissionTeamTable m_teams; // the game's parties and score lines
    MissionDisplays m_displays; // the clock, feats, meters and status text
    MissionTourn m_tourn;       // observable games and tournaments
};

// The current property context's record; null when it has none.
MissionCliContext *MissionCliGetContext();
// Slot functions (registered for the mission slot).
void *MissionCliContextCreate();
void MissionCliContextDestroy(void *record);
// Back to no game: no map, no district, no flags, no player, no server
// clock, no open manifest transfer. The chapter masks, the own map, the
// character guid, the names, the configuration values and the pre-game text
// stay.
void MissionCliContextReset(MissionCliContext *context);
// Adds `name` to configuration table `table` (MISSION_CONFIG_*) with its
// value, or updates the entry of that exact name; the string table keeps a
// copy of `text` (null: absent).
void MissionCliContextSetConfig(MissionCliContext *context, u32 table, const char *name, u32 value,
                                const char16_t *text);
