// Stand-in of the character state modules not built yet.
#include "vx/char/cli/chclistate_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

// Writes the name and value as one line, such as "CharPetOnAgentGone 12", and hands it to the
// trace. snprintf cuts a text longer than 63 characters instead of overrunning the buffer.
void Note(const char *name, u32 a) {
    char note[64];
    snprintf(note, sizeof(note), "%s %u", name, a);
    CallTraceNote(note);
}

} // namespace

void CharAttribRemoveAgent(u32 agent) {
    Note("CharAttribRemoveAgent", agent);
}

void CharSkillRemoveAgent(u32 agent) {
    Note("CharSkillRemoveAgent", agent);
}

void CharBuffRemoveAgent(u32 agent) {
    Note("CharBuffRemoveAgent", agent);
}

void CharHeroOnAgentGone(u32 agent) {
    Note("CharHeroOnAgentGone", agent);
}

void CharPetOnAgentGone(u32 agent) {
    Note("CharPetOnAgentGone", agent);
}

void CharProfRemoveAgent(u32 agent) {
    Note("CharProfRemoveAgent", agent);
}

// Formats its own note because Note takes a single value; the agent comes first, then the level,
// as in "CharHeroOnLevel 12 20".
void CharHeroOnLevel(u32 agent, u32 level) {
    char note[64];
    snprintf(note, sizeof(note), "CharHeroOnLevel %u %u", agent, level);
    CallTraceNote(note);
}
