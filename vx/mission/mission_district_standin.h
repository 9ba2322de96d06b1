// Stand-in of the mission client's map and district answers until the
// mission client is built: the current map (877, none, until a test sets
// one), its district number and the game type a request names for a map.
#pragma once

#include "base/rtl/types.h"

// UI messages of the party client the district picker listens to.
enum : u32 {
    UI_MSG_PARTY_REQUEST_REFUSED = 0x10000117, // {reason code, reason text}
    UI_MSG_OPEN_PARTY_BATTLE = 0x1000012E,     // {value}
};

u32 MissionCliGetMapId();
u32 MissionCliGetDistrictNumber();
// The game type of a map for requests (flag 0: the map's own).
u32 MissionCliGetGameType(u32 mapId, u32 flag);

// --- Tests only ----------------------------------------------------------------
void MissionCliStandinSetMap(u32 mapId, u32 districtNumber);

// The text id of a language's name (the mission client's language table);
// the stand-in names language n by text 68170 + n.
u32 LangGetTextId(u32 language, u32 flag);
