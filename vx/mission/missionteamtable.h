// The records of the team table and the score lines of a game map, kept in
// the mission context (missionteam.h holds the accessors and handlers).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/guild/guildcli.h"

// Flags of a team party.
enum : u32 {
    TEAM_PARTY_FLAG_ACCOUNT = 0x1,
    TEAM_PARTY_FLAG_GUILD = 0x2,
    TEAM_PARTY_FLAG_EMBLEM = 0x4, // the guild data's emblem is shown
};

// Lengths of the team texts, terminator included.
constexpr u32 TEAM_NAME_CHARS = 20;
constexpr u32 TEAM_GUILD_NAME_CHARS = 32;
constexpr u32 TEAM_GUILD_TAG_CHARS = 6;
// The attribute of a party the server has not set one for.
constexpr u32 TEAM_ATTR_NONE = 7;

// Coded texts of a party's name.
enum : u32 {
    TEAM_TEXT_UNKNOWN = 3,
    TEAM_TEXT_ACCOUNT = 8,   // the account's name as a literal
    TEAM_TEXT_GUILD = 2654,  // the guild's name and tag
    TEAM_TEXT_PARTY = 2656,  // the party's own name
};

// UI messages of the score lines.
enum : u32 {
    UI_MSG_SCORE_SET = 0x100000AF,    // UiScoreSet
    UI_MSG_SCORE_REMOVE = 0x100000B0, // the index (u32)
};

// Flags of a score line.
enum : u32 {
    SCORE_FLAG_TIMER = 0x2,
    SCORE_FLAG_RUNNING = 0x8,
};

struct MissionTeamAccount {
    u32 value;
    u32 value2;
    char16_t name[TEAM_NAME_CHARS];
};

struct MissionTeamGuild {
    u32 value;
    u32 value2;
    GuildEmblem emblem;
    char16_t name[TEAM_GUILD_NAME_CHARS];
    char16_t tag[TEAM_GUILD_TAG_CHARS];
};

struct MissionTeamParty {
    u32 token;
    u32 partyId; // below 0x10000
    u32 flags;   // TEAM_PARTY_FLAG_*
    u32 color;   // colour id 0..7
    u32 attr;
    char16_t name[TEAM_NAME_CHARS];
    MissionTeamAccount *account; // null until the account's data came
    MissionTeamGuild *guild;     // null until the guild's data came
};

struct MissionScore {
    u32 flags;
    u32 limit; // milliseconds; 0 counts up
    char16_t *text1;
    u32 b;
    char16_t *text2;
    u32 c;
    u32 d;
    u32 e;
    u32 start; // TimeGetMs at the start while running, else the frozen elapsed time
};

// The payload of UI_MSG_SCORE_SET: the score line's index and its fields.
struct UiScoreFields {
    u32 flags;
    u32 limit;
    const char16_t *text1;
    u32 b;
    const char16_t *text2;
    u32 c;
    u32 d;
    u32 e;
};
struct UiScoreSet {
    u32 index;
    const UiScoreFields *fields;
};

struct MissionTeamTable {
    CArray<MissionTeamParty *> byId;  // indexed by party id, null slots
    CArray<MissionTeamParty *> order; // every party, in the order they came
    CArray<MissionScore *> scores;    // indexed by score index, null slots
};
