// Stand-in of the mission client until it is built: the configuration
// values the server would send are the callers' defaults unless a test set
// them; the questions are counted.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

// The server's configuration value `name`, else `defaultValue`.
u32 MissionCliGetConfigValue(const char *name, u32 defaultValue);

// The current map's district language (0 until a test sets one).
u32 MissionCliGetDistrictLanguage();
// Whether the player is a game master (no, until a test says so).
u32 MissionCliIsGameMaster();
// The current game server's address; all zero when there is none.
void MissionCliGetServerAddress(ExeSockAddr *address);
// The game server of the saved reconnect record; all zero when none is saved.
void MissionCliGetReconnectAddress(ExeSockAddr *address);
// The game server's time (100 ns units since 1601); 0 before a game server
// told it.
u64 MissionCliGetServerTime();
// Whether skill images use their alternate icons (no, until a test says so).
u32 MissionCliUseAltContent();

// --- Tests only ----------------------------------------------------------------
void MissionCliStandinSetDistrictLanguage(u32 language);
void MissionCliStandinSetGameMaster(u32 gameMaster);
// A value the server "sent" (null name: forget all).
void MissionCliStandinSetConfigValue(const char *name, u32 value);
// How many values were asked for.
u32 MissionCliStandinAskedCount();
// The addresses and time the mission client reports (null: none).
void MissionCliStandinSetServerAddress(const ExeSockAddr *address);
void MissionCliStandinSetReconnectAddress(const ExeSockAddr *address);
void MissionCliStandinSetServerTime(u64 time);
void MissionCliStandinSetAltContent(u32 altContent);
