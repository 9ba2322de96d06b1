// The mission client's messages on the game connection (channel 0): the
// game server's 67 messages (ids 372 to 439 but 388) and the client's 15
// requests (ids 143 to 158 but 150), their definitions, and the decoded
// records of the messages whose handlers read more than a word or two.
//
// Field words: i8/i16/i32 are integers of 1, 2 and 4 bytes (decoded as u32
// slots; the handler sign-extends where a field is signed), strN a UTF-16
// string of fewer than N characters, blockN N opaque bytes, a position two
// 32-bit floats, counted(N) a u16 count of at most N and the bytes,
// repeat(N){...} a u8 count of at most N and the groups.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"
#include "vx/mission/missionmanifest.h"

// Messages of the game server.
enum : u32 {
    MISSION_MSG_PLAYER_FLAGS = 372,       // i8 flags: bit 0 server flag, 1 developer, 2 game master
    MISSION_MSG_TOURNAMENT_BEGIN = 373,   // none
    MISSION_MSG_TOURNAMENT_END = 374,     // none
    MISSION_MSG_TOURNAMENT_ADD = 375,     // a tournament record
    MISSION_MSG_TOURNAMENT_REMOVE = 376,  // i32 tournament index
    MISSION_MSG_TOURNAMENT_DROP = 377,    // i32 tournament index
    MISSION_MSG_TOURNAMENT_UPDATE = 378,  // as 375
    MISSION_MSG_ENTRY_ADD = 379,          // i32 tournament, i16 value, i8 kind, str64 name
    MISSION_MSG_ENTRY_REMOVE = 380,       // i32 tournament, i16 value
    MISSION_MSG_ENTRY_UPDATE = 381,       // as 379
    MISSION_MSG_STAGE_PARTY = 382,        // a party record of a stage
    MISSION_MSG_STAGE_ATTACH = 383,       // i32 tournament, i16 stage, i8 state
    MISSION_MSG_STATUS_SHOW = 384,        // i8 success
    MISSION_MSG_STATUS_PASS = 385,        // none
    MISSION_MSG_CHAPTERS = 386,           // i8 x4: the four chapter masks
    MISSION_MSG_PLAYER_NAME = 387,        // str20
    MISSION_MSG_CLOCK_REMOVE = 389,       // none
    MISSION_MSG_CLOCK_UPDATE = 390,       // i32
    MISSION_MSG_CLOCK_START = 391,        // str122, i8 flags, i32 elapsed, i32 limit
    MISSION_MSG_CLOCK_STOP = 392,         // i32
    MISSION_MSG_CLOCK_TEXT = 393,         // str122, i8 flag
    MISSION_MSG_CONFIG_INT_A = 394,       // str128 name, i32 value
    MISSION_MSG_CONFIG_STRING = 395,      // str128 name, str256 value
    MISSION_MSG_CONFIG_INT_B = 396,       // str128 name, i32 value
    MISSION_MSG_MISSION_VALUE = 397,      // i32
    MISSION_MSG_CHAR_CREATED = 398,       // block16, str20, i16, counted(1024)
    MISSION_MSG_PVP = 399,                // none: PvP mode, then the ready request
    MISSION_MSG_CREATE_CONNECTED = 400,   // none
    MISSION_MSG_CREATE_FAILED = 401,      // i32
    MISSION_MSG_CREATE_VALUE = 402,       // i8
    MISSION_MSG_IGNORED = 403,            // i16: accepted, without effect
    MISSION_MSG_OUTPOST_READY = 404,      // none
    MISSION_MSG_ENVIRONMENT_FADE = 405,   // i16 environment, i16 tag, i32 milliseconds
    MISSION_MSG_OUTCOME = 406,            // i8 kind, i32 team token
    MISSION_MSG_ERROR_REDIRECT = 407,     // i16 map id
    MISSION_MSG_FEAT_ADD = 408,           // i16 group, i8, i8 key, i8 index, i32, str64, repeat(8){str20}
    MISSION_MSG_FEAT_COMPLETE = 409,      // i16 group, i8 key
    MISSION_MSG_NOTICE_VALUE = 410,       // i8
    MISSION_MSG_MAP_CHANGE = 411,         // i32 map file id, position, i16, i8 heading, i8 map value, block8 time
    MISSION_MSG_MAP_JOIN = 415,           // u32 player, i16 map, i8 kind, i32 district, i8 language, i8 observer
    MISSION_MSG_SERVER_FLOAT = 416,       // i32: a 32-bit float
    MISSION_MSG_MUSIC = 417,              // i16
    MISSION_MSG_MESSAGE_BOX = 418,        // str122
    MISSION_MSG_OBSERVE_ADD = 419,        // an observable game
    MISSION_MSG_OBSERVE_END = 420,        // none
    MISSION_MSG_METER_ADD = 422,          // i8 id, str122, str122, i8, i32 x4
    MISSION_MSG_METER_REMOVE = 423,       // i8 id
    MISSION_MSG_METER_UPDATE = 424,       // i8 id, i8, i32 x4
    MISSION_MSG_METER_RENAME = 425,       // i8 id, str122, str122
    MISSION_MSG_MAP_INFO = 426,           // see MissionMsgMapInfo
    MISSION_MSG_REDIRECT = 427,           // block24 server, i32 game type, i8 region, i16 map, i8 explorable, i32
    MISSION_MSG_SCORE_SET = 428,          // i8 index, i8 flags, i32, str122, i32, str122, i32, i8, i8
    MISSION_MSG_SCORE_REMOVE = 429,       // i8 index
    MISSION_MSG_SCORE_TIMER_START = 430,  // i8 index, i32
    MISSION_MSG_SCORE_TIMER_STOP = 431,   // i8 index, i32
    MISSION_MSG_FIREWORKS = 432,          // i8 mode
    MISSION_MSG_ITEM_VALUE = 433,         // i32
    MISSION_MSG_TEAM_ACCOUNT = 434,       // i16 party, i32, i32, str20
    MISSION_MSG_TEAM_PARTY = 435,         // i16 party, i32 team token, i8 flags, i8 colour, i8, str20
    MISSION_MSG_TEAM_GUILD = 436,         // i16 party, i8 x5, i16, i8, i32, i32, str32, str6
    MISSION_MSG_STATUS_APPEND = 437,      // str122
    MISSION_MSG_DISTRICT = 438,           // i32 district number
    MISSION_MSG_SUMMARY_VALUES = 439,     // i16, i8, i32
};
constexpr u32 MISSION_RECV_FIRST = 372;
constexpr u32 MISSION_RECV_LAST = 439;
constexpr u32 MISSION_RECV_UNUSED = 388;
constexpr u32 MISSION_RECV_COUNT = 67;

// Requests of the client (143 and 154 to 157 are the manifests', missionmanifest.h).
enum : u32 {
    MISSION_MSG_READY_PVP = 144,        // none
    MISSION_MSG_CREATE_ANSWER = 145,    // none: the answer to 400
    MISSION_MSG_CHARACTER_NAME = 146,   // str20 name, block8
    MISSION_MSG_MAP_LOAD_FAILED = 147,  // none
    MISSION_MSG_FEAT_REQUEST = 148,     // i16 group, i8 key
    MISSION_MSG_OBSERVE_GAME = 149,     // i32 game key
    MISSION_MSG_OBSERVE_LIST = 151,     // none
    MISSION_MSG_MAP_LOADED = 152,       // block16 machine id
    MISSION_MSG_READY = 153,            // i8 text language, i8 second language
    MISSION_MSG_TOURNAMENT_STAGE = 158, // i32 tournament, i16 stage, i8 known state
};
constexpr u32 MISSION_SEND_COUNT = 15;

// Lengths of the strings the messages carry, terminator included.
constexpr u32 MISSION_PLAYER_NAME_CHARS = 20;
constexpr u32 MISSION_CONFIG_NAME_CHARS = 128;
constexpr u32 MISSION_CONFIG_TEXT_CHARS = 256;
constexpr u32 MISSION_SERVER_RECORD_BYTES = 24;
constexpr u32 MISSION_MACHINE_ID_BYTES = 16;
constexpr u32 MISSION_CHARACTER_BLOCK_BYTES = 8;

// The definitions, ordered by id, for the mission client's registration and
// the test peer's mirror: the client's requests, the server's messages.
extern const MsgSendEntry MISSION_SEND_DEFS[MISSION_SEND_COUNT];
extern const MsgSendEntry MISSION_RECV_DEFS[MISSION_RECV_COUNT];

// --- Decoded records -----------------------------------------------------------

// 426: the map of a game server just entered.
struct MissionMsgMapInfo {
    u32 id;
    u32 playerId;
    u32 mapId;     // i16
    u32 mapKind;   // i8
    u32 district;  // i32
    u32 language;  // i8
    u32 observer;  // i8
    u32 mapFileId; // i32
    float position[2];
    u32 unused;   // i16
    u32 heading;  // i8: 255 a full turn
    u32 mapValue; // i8
    char16_t playerName[MISSION_PLAYER_NAME_CHARS];
    u8 serverTime[8]; // 100 ns units since 1601
};
static_assert(sizeof(MissionMsgMapInfo) == 100, "426 decodes into 100 bytes");

// 415: the map of a game joined or observed.
struct MissionMsgMapJoin {
    u32 id;
    u32 playerId;
    u32 mapId;
    u32 mapKind;
    u32 district;
    u32 language;
    u32 observer;
};

// 411: a map change on the same server.
struct MissionMsgMapChange {
    u32 id;
    u32 mapFileId;
    float position[2];
    u32 unused;
    u32 heading;
    u32 mapValue;
    u8 serverTime[8];
};

// 394 and 396, and 395.
struct MissionMsgConfigInt {
    u32 id;
    char16_t name[MISSION_CONFIG_NAME_CHARS];
    u32 value;
};
struct MissionMsgConfigString {
    u32 id;
    char16_t name[MISSION_CONFIG_NAME_CHARS];
    char16_t value[MISSION_CONFIG_TEXT_CHARS];
};

// 427: a redirect to another game server.
struct MissionMsgRedirect {
    u32 id;
    u8 server[MISSION_SERVER_RECORD_BYTES];
    u32 gameType;
    u32 region; // i8, signed
    u32 mapId;  // i16
    u32 explorable;
    u32 value;
};
