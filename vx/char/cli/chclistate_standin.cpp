// Stand-in of the character state modules not built yet.
#include "vx/char/cli/chclistate_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "vx/const/const.h"

namespace {

void Note(const char *name, u32 a) {
    char note[64];
    snprintf(note, sizeof(note), "%s %u", name, a);
    CallTraceNote(note);
}

CObserver s_observer;

// The professions of the agents set so far; the stand-in holds a few.
struct ProfRecord {
    u32 agent;
    u32 primary;
    u32 secondary;
    u32 flags;
};
constexpr u32 PROF_RECORDS = 32;
ProfRecord s_prof[PROF_RECORDS];
u32 s_profCount;

ProfRecord *ProfFind(u32 agent) {
    for (u32 i = 0; i < s_profCount; ++i) {
        if (s_prof[i].agent == agent)
            return &s_prof[i];
    }
    return nullptr;
}

} // namespace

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
    if (ProfRecord *record = ProfFind(agent))
        *record = s_prof[--s_profCount];
}

void CharProfOnSet(u32 agent, u32 primary, u32 secondary, u32 flag) {
    ProfRecord *record = ProfFind(agent);
    if (!record) {
        if (s_profCount == PROF_RECORDS) {
            LogMsg(2, "CharProfOnSet (agent %u): The stand-in's table is full", agent);
            return;
        }
        record = &s_prof[s_profCount++];
    }
    *record = {agent, primary, secondary, flag ? 1u : 0u};
}

u32 CharProfGetPrimary(u32 agent) {
    const ProfRecord *record = ProfFind(agent);
    return record ? record->primary : CHAR_PROFESSIONS;
}

u32 CharProfGetSecondary(u32 agent) {
    const ProfRecord *record = ProfFind(agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}

u32 CharProfGetFlags(u32 agent) {
    const ProfRecord *record = ProfFind(agent);
    return record ? record->flags : 0;
}

u32 CharProfHas(u32 agent, u32 profession) {
    const ProfRecord *record = ProfFind(agent);
    return record && (record->primary == profession || record->secondary == profession);
}

void CharHeroOnLevel(u32 agent, u32 level) {
    char note[64];
    snprintf(note, sizeof(note), "CharHeroOnLevel %u %u", agent, level);
    CallTraceNote(note);
}

void CObserver::FocusAgent(u32 agent) {
    Note("CObserver::FocusAgent", agent);
}

void CObserver::FocusMarker(u32 marker) {
    Note("CObserver::FocusMarker", marker);
}

CObserver *CharCliGetObserver() {
    return &s_observer;
}
