// Stand-in of the skill bars.
#include "vx/char/cli/chcliskill_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "vx/char/charproto.h"

namespace {

// Answers the skill-bar readers from one table of hot keys that a test fills beforehand. Each key
// carries its own agent, so setting a key for one agent takes it from another, and a reader asking
// for the wrong agent sees an empty key. Pending uses change nothing in the table; they only leave
// a note in the call trace.
struct HotKey {
    u32 agent;
    u32 skill;
    u32 copy;
    u32 recharge;
};

// One agent's bar is enough for the tests.
HotKey s_hotKeys[CHAR_SKILL_HOTKEYS];

const HotKey *Find(u32 agent, u32 hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    const HotKey &key = s_hotKeys[hotKey];
    // Skill 0 marks an empty key, which keeps a reset table from matching agent 0.
    return key.agent == agent && key.skill ? &key : nullptr;
}

} // namespace

void CharSkillGetHotKey(u32 agent, u32 hotKey, u32 *skill, u32 *copy) {
    const HotKey *key = Find(agent, hotKey);
    *skill = key ? key->skill : 0;
    *copy = key ? key->copy : 0;
}

u32 CharSkillGetRecharge(u32 agent, u32 hotKey) {
    const HotKey *key = Find(agent, hotKey);
    return key ? key->recharge : 0;
}

void CharSkillOnPendingAdd(u32 agent, u32 skill, u32 copy) {
    char note[64];
    snprintf(note, sizeof(note), "CharSkillOnPendingAdd %u %u %u", agent, skill, copy);
    CallTraceNote(note);
}

void CharSkillStandinSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy, u32 recharge) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    s_hotKeys[hotKey] = {agent, skill, copy, recharge};
}

void CharSkillStandinReset() {
    for (HotKey &key : s_hotKeys)
        key = {};
}
