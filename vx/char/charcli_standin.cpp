// Stand-in of the parts of the character client not built yet.
#include "vx/char/charcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/pref/pref.h"

namespace {

u32 s_classValue;
u32 s_chapter;
u32 s_statVisibility;
// Indexed by agent id, grown to the highest id a message named.
CArray<CharAgentPools> s_agentPools;

// The agent's pool record, grown to it; null, with a log line, for an id
// no agent table holds.
CharAgentPools *GrowPools(const char *operation, u32 type, u32 agent) {
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "%s (type %u, agent %u): Agent id out of range", operation, type, agent);
        return nullptr;
    }
    const u32 old = s_agentPools.Count();
    if (agent >= old) {
        ArraySetCount(s_agentPools, agent + 1);
        for (u32 i = old; i <= agent; ++i)
            CharAgentPoolsInit(&s_agentPools[i]);
    }
    return &s_agentPools[agent];
}

} // namespace

u32 CharCliAgentGetClassValue(u32 agent) {
    return agent && agent == CharCliAgentGetControlled() ? s_classValue : 0;
}

u32 CharCliGetChapter() {
    return s_chapter;
}

u32 CharCliIsStatVisible(u32 n) {
    if (!(n < CHAR_STATS_VIS))
        AssertFail("vis < CHAR_STATS_VIS", __FILE__, __LINE__);
    return (s_statVisibility >> n) & 1;
}

void CharCliOnAgentValue(u32 type, u32 agent, u32 sourceAgent, u32 value) {
    if (CharAgentPools *pools = GrowPools("CharCliOnAgentValue", type, agent))
        CharAgentPoolsOnValue(pools, type, value);
}

void CharCliOnAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value) {
    if (CharAgentPools *pools = GrowPools("CharCliOnAgentFloat", type, agent))
        CharAgentPoolsOnFloat(pools, type, value);
}

void CharCliOnPrefData(u32 bytes, const void *data) {
    PrefSetCharacterData(bytes, data);
}

void CharCliStandinSetCharacter(u32 classValue, u32 chapter, u32 statVisibility) {
    s_classValue = classValue;
    s_chapter = chapter;
    s_statVisibility = statVisibility;
}

const CharAgentPools *CharCliStandinGetPools(u32 agent) {
    return agent < s_agentPools.Count() ? &s_agentPools[agent] : nullptr;
}

void CharCliStandinReset() {
    s_classValue = s_chapter = s_statVisibility = 0;
    ArrayClear(s_agentPools);
}
