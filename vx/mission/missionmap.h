// Mission ids and map kinds: the values by which the mission client's parts
// name a map and say what kind of map the player is in.
#pragma once

#include "base/rtl/types.h"

// Rows of the mission table; a mission (map) id of MISSIONS means none.
constexpr u32 MISSIONS = 877;

// Map kinds: an outpost, a game map, or no map at all.
enum : u32 {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2,
};
