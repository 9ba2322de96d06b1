// Stand-in of the party client's member lookups and travel messages.
#include "vx/mission/partycli_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

// The own party's members a test put in it, by player id and by agent (0:
// an empty place).
constexpr u32 MEMBERS = 8;
// The two arrays run in parallel: the same position in both is one member.
u32 s_memberPlayer[MEMBERS];
u32 s_memberAgent[MEMBERS];

const void *FindMember(const u32 (&members)[MEMBERS], u32 party, u32 id) {
    // Only party 0, the player's own, has members here. An id of 0 must be refused early because
    // it marks empty places and would match one.
    if (party || !id)
        return nullptr;
    for (const u32 &member : members) {
        if (member == id)
            return &member;
    }
    return nullptr;
}

void NoteParty(const char *name, u32 a, u32 b) {
    char text[80];
    // Gives notes such as "PartyCliAddAgent 0 12", the form a test has to compare with.
    std::snprintf(text, sizeof(text), "%s %u %u", name, a, b);
    CallTraceNote(text);
}

} // namespace

static u32 s_ownPartyId;

u32 PartyCliGetPartyId() {
    return s_ownPartyId;
}

void PartyStandinSetPartyId(u32 partyId) {
    s_ownPartyId = partyId;
}

// This lookup and the two below find nothing, even for members added with
// PartyCliStandinAddMember.
u32 PartyCliFindPlayer(u32) {
    return 0;
}

u32 PartyCliFindHenchman(u32) {
    return 0;
}

u32 PartyCliFindHero(u32) {
    return 0;
}

const void *PartyCliFindAgentMember(u32 party, u32 agent) {
    return FindMember(s_memberAgent, party, agent);
}

const void *PartyCliFindPlayerMember(u32 party, u32 playerId) {
    return FindMember(s_memberPlayer, party, playerId);
}

void PartyCliAddAgent(u32 party, u32 agent) {
    NoteParty("PartyCliAddAgent", party, agent);
}

void PartyCliRemoveAgent(u32 party, u32 agent) {
    NoteParty("PartyCliRemoveAgent", party, agent);
}

void PartyCliSetPlayerAgent(u32 playerId, u32 agent) {
    NoteParty("PartyCliSetPlayerAgent", playerId, agent);
}

// Only the flag is noted; the contents of the request do not reach the trace.
void PartyCliSendTravelToGame(const TravelRequest &, u32 flag) {
    char text[48];
    std::snprintf(text, sizeof(text), "PartyCliSendTravelToGame %u", flag);
    CallTraceNote(text);
}

void PartyCliSendTravelToMap(i32 mapId, i32 territory, i32 district, i32 language, u32 flag) {
    char text[96];
    std::snprintf(text, sizeof(text), "PartyCliSendTravelToMap %d %d %d %d %u", mapId, territory, district, language,
                  flag);
    CallTraceNote(text);
}

void PartyCliSendTravelReturn(u32 flag) {
    char text[48];
    std::snprintf(text, sizeof(text), "PartyCliSendTravelReturn %u", flag);
    CallTraceNote(text);
}

void PartyCliStandinAddMember(u32 playerId, u32 agent) {
    for (u32 i = 0; i < MEMBERS; ++i) {
        // A place is free only when both ids are 0, so a member may have just one of them. Adding
        // 0 and 0 leaves the place free.
        if (!s_memberPlayer[i] && !s_memberAgent[i]) {
            s_memberPlayer[i] = playerId;
            s_memberAgent[i] = agent;
            return;
        }
    }
    // Reached only when all the places are taken.
    AssertFail("No free member place", __FILE__, __LINE__);
}

void PartyCliReset() {
    PartyCliStandinReset();
}

// Clears the party id and the members; notes already in the call trace are not touched.
void PartyCliStandinReset() {
    s_ownPartyId = 0;
    for (u32 i = 0; i < MEMBERS; ++i)
        s_memberPlayer[i] = s_memberAgent[i] = 0;
}
