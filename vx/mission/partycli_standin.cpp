// Stand-in of the party client's member lookups.
#include "vx/mission/partycli_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

void NoteParty(const char *name, u32 a, u32 b) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %u", name, a, b);
    CallTraceNote(text);
}

} // namespace

u32 PartyCliFindPlayer(u32) {
    return 0;
}

u32 PartyCliFindHenchman(u32) {
    return 0;
}

u32 PartyCliFindHero(u32) {
    return 0;
}

const void *PartyCliFindAgentMember(u32, u32) {
    return nullptr;
}

const void *PartyCliFindPlayerMember(u32, u32) {
    return nullptr;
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
