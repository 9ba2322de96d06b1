// Stand-ins of the game's skill interface (see gmskill_standin.h).
#include "vx/ui/game/skill/gmskill_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"

void SkillListContextNotify(u32 agent, u32 attribute) {
    char line[64];
    std::snprintf(line, sizeof(line), "SkillListContextNotify %u %u", agent, attribute);
    CallTraceNote(line);
}

void SkillListContextSyncAgent(const PartyHero &hero) {
    char line[64];
    std::snprintf(line, sizeof(line), "SkillListContextSyncAgent %u %u", hero.agentId, hero.ownerId);
    CallTraceNote(line);
}

// Notes the agents whose attributes the contexts would take: the
// controlled character, then each hero.
void SkillListContextSyncAgents() {
    char line[256];
    int used = std::snprintf(line, sizeof(line), "SkillListContextSyncAgents %u", CharCliAgentGetControlled());
    u32 cursor = 0;
    while (const CharHeroActive *hero = CharCliEnumHeroes(&cursor)) {
        if (used < 0 || (size_t)used >= sizeof(line))
            break;
        used += std::snprintf(line + used, sizeof(line) - (size_t)used, " %u", hero->agent);
    }
    CallTraceNote(line);
}

void SkillListContextResetAll() {
    CallTraceNote("SkillListContextResetAll");
}
