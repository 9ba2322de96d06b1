// Stand-in of the mission client's player id and team table.
#include "vx/mission/missionteam_standin.h"

#include <cstdio>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"

namespace {

struct TeamParty {
    u32 team;
    u32 party;
    u32 color;
};

u32 s_playerId;
CArray<TeamParty> s_parties;

void NoteTeam(const char *name, u32 a, u32 b) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %u", name, a, b);
    CallTraceNote(text);
}

} // namespace

u32 MissionCliGetPlayerId() {
    return s_playerId;
}

u32 MissionCliGetTeamTableCount() {
    u32 count = 0;
    for (const TeamParty &p : s_parties)
        if (p.team + 1 > count)
            count = p.team + 1;
    return count;
}

u32 MissionCliGetTeamPartyId(u32 team, u32 n) {
    NoteTeam("MissionCliGetTeamPartyId", team, n);
    for (const TeamParty &p : s_parties) {
        if (p.team != team)
            continue;
        if (!n--)
            return p.party;
    }
    return 0;
}

u32 MissionCliGetPartyTeamColor(u32 party) {
    for (const TeamParty &p : s_parties)
        if (p.party == party)
            return p.color;
    return 0;
}

const GuildEmblem *MissionCliGetPartyGuildEmblem(u32 party) {
    NoteTeam("MissionCliGetPartyGuildEmblem", party, 0);
    return nullptr;
}

void MissionTeamStandinSetPlayerId(u32 playerId) {
    s_playerId = playerId;
}

void MissionTeamStandinAddParty(u32 team, u32 party, u32 color) {
    ArrayAdd(s_parties, TeamParty{team, party, color});
}

void MissionTeamStandinReset() {
    s_playerId = 0;
    ArrayClear(s_parties);
}
