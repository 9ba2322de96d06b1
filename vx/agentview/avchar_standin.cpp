// Stand-in of the agent views' character calls.
#include "vx/agentview/avchar_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

u32 s_cinematic;

void NoteView(const char *name, u32 agent) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u", name, agent);
    CallTraceNote(text);
}

void NoteView(const char *name, u32 agent, u32 a) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x", name, agent, a);
    CallTraceNote(text);
}

void NoteView(const char *name, u32 agent, u32 a, u32 b) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x %u", name, agent, a, b);
    CallTraceNote(text);
}

} // namespace

void AvCreateCharView(u32 agent, u32 classValue) {
    NoteView("AvCreateCharView", agent, classValue);
}

void AvCreatePlayerView(u32 agent, u32 classValue, u32 playerId) {
    NoteView("AvCreatePlayerView", agent, classValue, playerId);
}

void AvRemoveCharView(u32 agent) {
    NoteView("AvRemoveCharView", agent);
}

void AvFocusAgent(u32 agent) {
    NoteView("AvFocusAgent", agent);
}

void AvSetProfessions(u32 agent, u32 primary, u32 secondary) {
    NoteView("AvSetProfessions", agent, primary, secondary);
}

void AvCharTransform(u32 agent, u32 classValue) {
    NoteView("AvCharTransform", agent, classValue);
}

void AvCharUntransform(u32 agent) {
    NoteView("AvCharUntransform", agent);
}

void AvCharEffect8(u32 agent, u32 allegiance) {
    NoteView("AvCharEffect8", agent, allegiance);
}

void AvResetCharData(u32 agent) {
    NoteView("AvResetCharData", agent);
}

u32 AvIsCinematic() {
    return s_cinematic;
}

void AvCharStandinSetCinematic(u32 cinematic) {
    s_cinematic = cinematic;
}
