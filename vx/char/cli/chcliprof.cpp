// The professions of the character agents (see chcliprof.h).
#include "vx/char/cli/chcliprof.h"

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"

namespace {

// The index of the agent's entry, or where it belongs.
bool FindProf(const CArray<CharProfession> &table, u32 agent, u32 *index) {
    // Binary search for the first entry whose agent is not below the wanted one: everything before
    // low is smaller, nothing from high on is. With agents 3, 7, 12 and a search for 8, low goes
    // to 2, then high to 2, so *index is 2 and the result false.
    u32 low = 0, high = table.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (table[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // The bound is tested first because low equals Count() for an empty table or an agent above
    // all entries.
    return low < table.Count() && table[low].agent == agent;
}

const CharProfession *Find(u32 agent) {
    const CArray<CharProfession> &table = CharCliGetContext()->profSortArray;
    u32 index;
    // The pointer leads into the table itself, so it must not be kept across an insert or removal,
    // which can move the entries.
    return FindProf(table, agent, &index) ? &table[index] : nullptr;
}

} // namespace

// --- Entry points ----------------------------------------------------------------------

void OnProfessionSecondaryBits(u32 agent, u32 bits) {
    CArray<CharProfession> &table = CharCliGetContext()->profSortArray;
    u32 index;
    if (!FindProf(table, agent, &index)) {
        LogMsg(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array", (int)agent,
               (int)bits);
        return;
    }
    // Replaces the whole mask; bits set earlier are not merged in.
    table[index].secondaryBits = bits;
    CharUiProfessionBits payload = {agent, bits};
    FrameBroadcast(UI_MSG_PROFESSION_BITS, &payload, nullptr);
}

void CharProfOnSet(u32 agent, u32 primary, u32 secondary, u32 flag) {
    CArray<CharProfession> &table = CharCliGetContext()->profSortArray;
    // Profession ids index the game's tables; 11 stands for none.
    if (agent >= AGENT_ID_LIMIT || primary > CHAR_PROFESSIONS || secondary > CHAR_PROFESSIONS) {
        LogMsg(2, "CharProfOnSet (agent %d, primary %d, secondary %d): Out of range", (int)agent, (int)primary,
               (int)secondary);
        return;
    }
    u32 index;
    // Inserting at the index the search gave keeps the table sorted, which FindProf relies on. An
    // agent that already has an entry keeps its secondaryBits.
    if (!FindProf(table, agent, &index))
        ArrayInsert(table, index, CharProfession{agent, 0, 0, 0, 0});
    // The reference is taken only now because the insert may move the table's storage; index still
    // names the agent's entry.
    CharProfession &entry = table[index];
    entry.flags = flag ? 1 : 0;
    entry.primary = primary;
    entry.secondary = secondary;
    CharUiProfessions payload = {agent, primary, secondary};
    // Sent after the entry is filled, so a listener that calls the readers gets the new values.
    // The payload leaves out the flag, which has to be read with CharProfGetFlags.
    FrameBroadcast(UI_MSG_PROFESSIONS, &payload, nullptr);
}

void CharProfRemoveAgent(u32 agent) {
    CArray<CharProfession> &table = CharCliGetContext()->profSortArray;
    u32 index;
    // An agent without an entry is passed over silently. The ordered removal keeps the remaining
    // entries sorted.
    if (FindProf(table, agent, &index))
        ArrayRemoveOrdered(table, index);
}

// --- Readers ---------------------------------------------------------------------

u32 CharProfGetPrimary(u32 agent) {
    const CharProfession *entry = Find(agent);
    return entry ? entry->primary : CHAR_PROFESSIONS;
}

u32 CharProfGetSecondary(u32 agent) {
    const CharProfession *entry = Find(agent);
    return entry ? entry->secondary : CHAR_PROFESSIONS;
}

u32 CharProfGetSecondaryBits(u32 agent) {
    const CharProfession *entry = Find(agent);
    return entry ? entry->secondaryBits : 0;
}

u32 CharProfGetFlags(u32 agent) {
    const CharProfession *entry = Find(agent);
    return entry ? entry->flags : 0;
}

u32 CharProfHas(u32 agent, u32 profession) {
    const CharProfession *entry = Find(agent);
    // Asking for CHAR_PROFESSIONS gives 1 for an entry with primary 1 and secondary 11, but 0 for
    // an agent that has no entry at all.
    return entry && (entry->primary == profession || entry->secondary == profession) ? 1 : 0;
}

u32 CharCliGetPrimaryProfession(u32 agent) {
    return CharProfGetPrimary(agent);
}

u32 CharCliGetSecondaryProfession(u32 agent) {
    return CharProfGetSecondary(agent);
}

u32 CharCliGetProfessionMask(u32 agent) {
    return CharProfGetSecondaryBits(agent);
}

// --- Life cycle ----------------------------------------------------------------------

void CharProfReset(CharCliContext *context) {
    ArrayClear(context->profSortArray);
}
