// Stand-in of the mission client's player id and team table.
#include "vx/mission/missionteam_standin.h"

#include <cstdio>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/prop.h"
#include "vx/mission/missioncontext.h"

namespace {

// One flat row per party. A team exists only through the rows that name it, and row order decides
// which party is its n-th.
struct TeamParty {
    u32 team;
    u32 party;
    u32 color;
};

CArray<TeamParty> s_parties;

void NoteTeam(const char *name, u32 a, u32 b) {
    char text[80];
    // The size limit cuts an overlong note short and keeps it terminated.
    std::snprintf(text, sizeof(text), "%s %u %u", name, a, b);
    CallTraceNote(text);
}

} // namespace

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
        // `n` drops only on rows of the wanted team, so other teams' rows in between do not shift
        // the numbering.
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
    // The second value has no meaning for this call and is noted as 0.
    NoteTeam("MissionCliGetPartyGuildEmblem", party, 0);
    return nullptr;
}

void MissionTeamStandinSetPlayerId(u32 playerId) {
    // Tests may set the player before a context with records is current:
    // the current one gets a mission record then.
    MissionCliContext *context = MissionCliGetContext();
    if (!context) {
        context = static_cast<MissionCliContext *>(MissionCliContextCreate());
        // Installing the new context in the slot lets later MissionCliGetContext calls find the
        // same one.
        PropContextSetSlot(PROP_SLOT_MISSION, context);
    }
    context->m_playerId = playerId;
}

void MissionTeamStandinAddParty(u32 team, u32 party, u32 color) {
    ArrayAdd(s_parties, TeamParty{team, party, color});
}

void MissionTeamStandinReset() {
    // The context itself stays in place; only its player id is cleared.
    if (MissionCliContext *context = MissionCliGetContext())
        context->m_playerId = 0;
    ArrayClear(s_parties);
}
