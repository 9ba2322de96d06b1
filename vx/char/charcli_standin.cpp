// Stand-in of the parts of the character client not built yet.
#include "vx/char/charcli_standin.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/char/cli/chclibase.h"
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

// The skill the next damage or health change comes from (agent value 10).
u32 s_pendingSkillId;

// Agent value types the views show, and the last type with a row.
enum : u32 {
    VALUE_SKILL = 10,
    VALUE_HEALTH_FULL = 32,
    VALUE_LEVEL = 36,
    VALUE_LEVEL_UP = 37,
    VALUE_MAX_ENERGY = 41,
    VALUE_MAX_HEALTH = 42,
    VALUE_TEAM_COLOUR = 65,
    VALUE_LAST_ROW = 66,
};
// Agent float types the views show.
enum : u32 {
    FLOAT_DAMAGE = 16,
    FLOAT_DAMAGE_CRITICAL = 17,
    FLOAT_DAMAGE_OTHER = 18,
    FLOAT_ENERGY_FRACTION = 33,
    FLOAT_HEALTH_FRACTION = 34,
    FLOAT_ENERGY_RATE = 43,
    FLOAT_HEALTH_RATE = 44,
    FLOAT_ENERGY_CHANGE = 52,
    FLOAT_ENERGY_CHANGE_QUIET = 53,
    FLOAT_HEALTH_CHANGE = 55,
    FLOAT_HEALTH_CHANGE_QUIET = 56,
    FLOAT_ENERGY_ADD = 62,
};

// What the agent's view shows of a value update: the character data rows
// (level, maxima, team colour, a full health pool).
void ShowAgentValue(u32 type, u32 agent, u32 value) {
    if (type == VALUE_SKILL)
        s_pendingSkillId = value;
    if ((CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > VALUE_LAST_ROW)
        return;
    switch (type) {
    case VALUE_HEALTH_FULL:
        AvCharEffect15(agent, AV_CHAR_STAT_HEALTH, 0.0f);
        AvCharSetStatFraction(agent, AV_CHAR_STAT_HEALTH, 1.0f);
        break;
    case VALUE_LEVEL:
        AvCharSetLevel(agent, value);
        break;
    case VALUE_LEVEL_UP:
        AvCharEffect6(agent, value);
        break;
    case VALUE_MAX_ENERGY:
    case VALUE_MAX_HEALTH:
        // A maximum of 0 was logged with the pools.
        if (value)
            AvCharEffect14(agent, type == VALUE_MAX_ENERGY ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH, value);
        break;
    case VALUE_TEAM_COLOUR:
        AvCharSetTeamColour(agent, value);
        break;
    default:
        break;
    }
}

// The skill of a damage or health change, used once.
u32 TakePendingSkill() {
    const u32 skill = s_pendingSkillId;
    s_pendingSkillId = 0;
    return skill;
}

// What the agent's view shows of a float update: damage, the pools'
// fractions, rates and changes.
void ShowAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value) {
    if (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    // A value that is no number was logged with the pools.
    if (!std::isfinite(value))
        return;
    switch (type) {
    case FLOAT_DAMAGE:
    case FLOAT_DAMAGE_CRITICAL:
    case FLOAT_DAMAGE_OTHER:
        AvCharEffect2(agent, sourceAgent, value, TakePendingSkill(), type - FLOAT_DAMAGE);
        break;
    case FLOAT_ENERGY_FRACTION:
    case FLOAT_HEALTH_FRACTION:
        // A fraction above 1 was logged with the pools and counts as 1.
        AvCharSetStatFraction(agent, type == FLOAT_ENERGY_FRACTION ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH,
                              value > 1.0f ? 1.0f : value);
        break;
    case FLOAT_ENERGY_RATE:
    case FLOAT_HEALTH_RATE:
        AvCharEffect15(agent, type == FLOAT_ENERGY_RATE ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH, value);
        break;
    case FLOAT_ENERGY_CHANGE:
    case FLOAT_ENERGY_CHANGE_QUIET:
        AvCharEffect11(agent, sourceAgent, AV_CHAR_STAT_ENERGY, value, 0, type - FLOAT_ENERGY_CHANGE);
        break;
    case FLOAT_HEALTH_CHANGE:
    case FLOAT_HEALTH_CHANGE_QUIET:
        AvCharEffect11(agent, sourceAgent, AV_CHAR_STAT_HEALTH, value, TakePendingSkill(),
                       type - FLOAT_HEALTH_CHANGE);
        break;
    case FLOAT_ENERGY_ADD:
        AvCharEffect16(agent, AV_CHAR_STAT_ENERGY, value);
        break;
    default:
        break;
    }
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
    CharAgentPools *pools = GrowPools("CharCliOnAgentValue", type, agent);
    if (!pools)
        return;
    CharAgentPoolsOnValue(pools, type, value);
    (void)sourceAgent;
    ShowAgentValue(type, agent, value);
}

void CharCliOnAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value) {
    CharAgentPools *pools = GrowPools("CharCliOnAgentFloat", type, agent);
    if (!pools)
        return;
    CharAgentPoolsOnFloat(pools, type, value);
    ShowAgentFloat(type, agent, sourceAgent, value);
}

void CharCliOnAgentLimit(u32 agent, float fraction, float rate) {
    CharAgentPools *pools = GrowPools("CharCliOnAgentLimit", 158, agent);
    if (!pools)
        return;
    CharAgentPoolsOnPool1(pools, fraction, rate);
    // Values that are no numbers were logged with the pools.
    if (std::isfinite(fraction) && std::isfinite(rate))
        AvCharEffect12(agent, AV_CHAR_STAT_ENERGY, fraction, rate);
}

void CharCliOnAgentStatus(u32 agent, u32 status, bool whole) {
    CharAgentPools *pools = GrowPools("CharCliOnAgentStatus", whole ? 241 : 242, agent);
    if (!pools)
        return;
    CharAgentPoolsSetFlags(pools, status);
    if (whole)
        AvCharEffect17(agent, status);
    else
        AvCharEffect18(agent, status);
    // A character agent's record keeps it too (it stops the agent on death).
    u32 def = 0;
    void *classData = nullptr;
    if (AgentGetDef(agent, &def, &classData) && def == VX_AGENTDEF_CHAR && classData)
        static_cast<CCharBase *>(classData)->SetStateFlags(status);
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
    s_pendingSkillId = 0;
    ArrayClear(s_agentPools);
}
