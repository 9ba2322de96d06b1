// Stand-in of the mission client until it is built: the configuration
// values the server would send are the callers' defaults unless a test set
// them; the questions are counted.
#pragma once

#include "base/rtl/types.h"

// The server's configuration value `name`, else `defaultValue`.
u32 MissionCliGetConfigValue(const char *name, u32 defaultValue);

// The current map's district language (0 until a test sets one).
u32 MissionCliGetDistrictLanguage();
// Whether the player is a game master (no, until a test says so).
u32 MissionCliIsGameMaster();

// --- Tests only ----------------------------------------------------------------
void MissionCliStandinSetDistrictLanguage(u32 language);
void MissionCliStandinSetGameMaster(u32 gameMaster);
// A value the server "sent" (null name: forget all).
void MissionCliStandinSetConfigValue(const char *name, u32 value);
// How many values were asked for.
u32 MissionCliStandinAskedCount();
