// The resume record: while the player is in an explorable area the client
// keeps, in the data archive, what it needs to connect to the same game
// server again after a crash or a dropped connection: the game connect's
// values, the character and the minute it was written. A record is good for
// ten minutes and for the build that wrote it only; anything else in its
// file reads as no record and is left as it is.
//
// Client thread only.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

struct MissionGameConnect;

// The record's archive file and its bytes: u8 version; u32 build, game type,
// map id, explorable flag; 24-byte game-server record; u32 value, enter
// flag; 16-byte character guid; u32 minute written (minutes since
// 2001-01-01 UTC); u32 CRC-32 of the bytes before it. Little-endian, no
// padding.
constexpr u32 MISSION_RESUME_FILE_ID = 11;
constexpr u32 MISSION_RESUME_BYTES = 73;
constexpr u32 MISSION_RESUME_CRC_OFFSET = 69;
constexpr u32 MISSION_RESUME_VERSION = 1;
// A record this many minutes old is still good; one a minute older is not.
constexpr u32 MISSION_RESUME_MAX_AGE_MINUTES = 10;

struct MissionResumeRecord {
    u32 build;
    u32 gameType;
    u32 mapId;
    u32 explorable;
    ExeSockAddr server;
    u32 value;
    u32 enterFlag;
    u8 characterGuid[16];
    u32 minute;
};

// The file's bytes of `record` (version 1, the CRC computed).
void MissionResumeEncode(const MissionResumeRecord &record, u8 out[MISSION_RESUME_BYTES]);
// 1 and `record` filled when `bytes` are a good record for `build` at
// `minuteNow`: its length, version, build and CRC right, written neither
// after `minuteNow` nor more than MISSION_RESUME_MAX_AGE_MINUTES before it.
// Else 0 and `record` zeroed.
u32 MissionResumeDecode(const void *bytes, u32 length, u32 build, u32 minuteNow, MissionResumeRecord *record);

// Writes the record of `connect` for the character `characterGuid` now, or
// deletes the file when the connect was not to an explorable area or the
// game is PvP (`pvp`): only such games can be rejoined.
void MissionResumeWrite(const MissionGameConnect &connect, const u8 characterGuid[16], u32 pvp);
// Reads the record file: 1 and `record` filled when it holds a good record
// now, else 0 and `record` zeroed.
u32 MissionResumeRead(MissionResumeRecord *record);

// Whether a good record exists and holds this character.
u32 MissionCliHasResumeRecord(const u8 characterGuid[16]);
// The game server of the good record; all zero when there is none.
void MissionCliGetResumeServer(ExeSockAddr *server);
void MissionCliDeleteResumeRecord();
