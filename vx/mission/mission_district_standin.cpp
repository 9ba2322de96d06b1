// Stand-in of the mission client's map and district answers (see
// mission_district_standin.h).
#include "vx/mission/mission_district_standin.h"

namespace {

// Answers map and district queries from two statics, which MissionCliStandinSetMap replaces
// together; until its first call they read 877 and 0. The game type is fixed, whatever the
// arguments.
constexpr u32 MAP_NONE = 877;
constexpr u32 GAME_TYPE_MAP = 11;
u32 s_mapId = MAP_NONE;
u32 s_districtNumber;

} // namespace

u32 MissionCliGetMapId() {
    return s_mapId;
}

u32 MissionCliGetDistrictNumber() {
    return s_districtNumber;
}

u32 MissionCliGetGameType(u32, u32) {
    return GAME_TYPE_MAP;
}

void MissionCliStandinSetMap(u32 mapId, u32 districtNumber) {
    s_mapId = mapId;
    s_districtNumber = districtNumber;
}

// Plain offset without a range check: language 17 gives 68187.
u32 LangGetTextId(u32 language, u32) {
    constexpr u32 TEXT_LANGUAGE_FIRST = 68170;
    return TEXT_LANGUAGE_FIRST + language;
}
