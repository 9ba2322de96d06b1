// The mission client stand-in's messages on the game connection (channel
// 0): of the game server's messages it reads only the map information
// (vx/mission/missioncli_standin.h says what it does with it).
#pragma once

#include "base/rtl/types.h"

// The map information message of the game server, and the length of the
// player name it carries (terminator included).
constexpr u32 MISSION_MSG_MAP_INFO = 426;
constexpr u32 MISSION_PLAYER_NAME_CHARS = 20;

// Registers the stand-in's rows of the game channel; once, with the other
// modules' rows, before a game connection holds the channel.
void MissionCliRegister();
