// The mission client stand-in's messages on the game connection (channel
// 0): of the game server's messages it reads only the map information, and
// of its own requests it sends only the ready request
// (vx/mission/missioncli_standin.h says when).
#pragma once

#include "base/rtl/types.h"

// The map information message of the game server, and the length of the
// player name it carries (terminator included).
constexpr u32 MISSION_MSG_MAP_INFO = 426;
constexpr u32 MISSION_PLAYER_NAME_CHARS = 20;
// The ready request: the client has entered the game server and holds the
// map information, so the server may send the world. In a PvP game it
// carries nothing; otherwise the player's text language and second
// language (each 0 when the server would not know it).
constexpr u32 MISSION_MSG_READY_PVP = 144;
constexpr u32 MISSION_MSG_READY = 153;

// Registers the stand-in's rows of the game channel; once, with the other
// modules' rows, before a game connection holds the channel.
void MissionCliRegister();
