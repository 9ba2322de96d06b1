// Buffs on and by agents (see chclibuff.h).
#include "vx/char/cli/chclibuff.h"

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// Keeps two sorted buff lists per agent in the character context and tells the interface about
// additions, extensions and single removals. A handler finds the agent's state by binary search,
// then the buff by its id in one list, changes the list and broadcasts last, so receivers see the
// new state. Additions create a missing state, while removals and extensions only look it up and
// log when it is absent. Dropping an agent or clearing the context broadcasts nothing. Pointers
// into the tables are short-lived, because insertions and removals shift the records.
constexpr u32 SOURCE_BUFF_CHUNK = 16;
constexpr u32 TARGET_BUFF_CHUNK = 10;

// Binary search of a table sorted by `key`: true with the record's index,
// or false with the index where it belongs.
template <class T, class Key>
bool FindSorted(const CArray<T> &table, u32 value, Key key, u32 *index) {
    u32 low = 0, high = table.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        // Records below low have smaller keys and records from high on do not, so the loop ends at
        // the first key not below value. With keys 3, 7, 9 and value 8, mid 1 moves low to 2, mid
        // 2 moves high to 2, and the result is false with index 2.
        if (key(table[mid]) < value)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // The bounds test comes first: a value above the last key, or an empty table, leaves low at
    // Count, where there is no record to read.
    return low < table.Count() && key(table[low]) == value;
}

bool FindState(const CharCliContext *context, u32 agent, u32 *index) {
    return FindSorted(context->buffStateArray, agent, [](const BuffState &s) { return s.agent; }, index);
}

BuffState *GetState(CharCliContext *context, u32 agent) {
    u32 index;
    return FindState(context, agent, &index) ? &context->buffStateArray[index] : nullptr;
}

// The agent's state, made empty at its sorted place when it has none.
BuffState *GetOrAddState(CharCliContext *context, u32 agent) {
    CArray<BuffState> &table = context->buffStateArray;
    u32 index;
    if (FindState(context, agent, &index))
        return &table[index];
    // The records own arrays: they move as bytes and are made in place.
    ArrayAddCount(table, 1);
    // Taken after the count has grown, since growing may move the storage and leave an earlier
    // pointer stale.
    BuffState *state = table.m_data + index;
    // Count already includes the new record. With three old records and index 1 it is 4, so 4 - 1
    // - 1 = 2 records move up.
    MemMove(state + 1, state, (table.Count() - index - 1) * sizeof(BuffState));
    // The gap may still hold the bytes of the record just moved up, array pointers included.
    // Without the zeroing two agents would share the same lists.
    MemZero(state, sizeof(*state));
    state->agent = agent;
    state->sourceBuffs.m_chunk = SOURCE_BUFF_CHUNK;
    state->targetBuffs.m_chunk = TARGET_BUFF_CHUNK;
    return state;
}

bool FindSource(const BuffState *state, u32 buffId, u32 *index) {
    return FindSorted(state->sourceBuffs, buffId, [](const BuffSource &b) { return b.buffId; }, index);
}

bool FindTarget(const BuffState *state, u32 buffId, u32 *index) {
    return FindSorted(state->targetBuffs, buffId, [](const BuffTarget &b) { return b.buffId; }, index);
}

// Adds a target buff unless its id is on the agent already.
void TargetAdd(u32 agent, const BuffTarget &buff) {
    BuffState *state = GetOrAddState(CharCliGetContext(), agent);
    u32 index;
    // A duplicate means the state existed before this call, so returning here leaves no newly made
    // empty state behind.
    if (FindTarget(state, buff.buffId, &index)) {
        LogMsg(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", (int)agent,
               (int)buff.skill, (int)buff.buffId);
        return;
    }
    ArrayInsert(state->targetBuffs, index, buff);
    // The payload points at the stored record, so it is built after the insertion, which can shift
    // or move the list.
    CharUiBuffTargetAdded payload = {agent, &state->targetBuffs[index]};
    FrameBroadcast(UI_MSG_BUFF_TARGET_ADDED, &payload, nullptr);
}

template <class T>
const T *Enum(const CArray<T> &list, u32 *cursor) {
    // The cursor is a plain index that starts at 0 and stays put at the end, so further calls keep
    // returning null.
    if (*cursor >= list.Count())
        return nullptr;
    return &list[(*cursor)++];
}

} // namespace

// --- Operations of the server's messages -------------------------------------------

void BuffSourceAdd(u32 targetAgent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    // The state is the source agent's. The target agent is only noted in the record, and its own
    // list is filled by BuffTargetAdd.
    BuffState *state = GetOrAddState(CharCliGetContext(), sourceAgent);
    u32 index;
    if (FindSource(state, buffId, &index)) {
        LogMsg(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", (int)sourceAgent,
               (int)skill);
        return;
    }
    ArrayInsert(state->sourceBuffs, index, BuffSource{skill, value, buffId, targetAgent});
    CharUiBuffSourceAdded payload = {sourceAgent, &state->sourceBuffs[index]};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_ADDED, &payload, nullptr);
}

void BuffSourceRemove(u32 agent, u32 buffId) {
    BuffState *state = GetState(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", (int)agent, (int)buffId);
        return;
    }
    u32 index;
    if (!FindSource(state, buffId, &index)) {
        LogMsg(2, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", (int)agent, (int)buffId);
        return;
    }
    // The order must survive the removal, because FindSource searches by halves. A state whose
    // lists become empty stays in the table.
    ArrayRemoveOrdered(state->sourceBuffs, index);
    CharUiBuffSourceRemoved payload = {agent, buffId};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_REMOVED, &payload, nullptr);
}

void BuffTargetAdd(u32 targetAgent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    TargetAdd(targetAgent, BuffTarget{skill, value, buffId, sourceAgent, 0.0f, 0});
}

void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration) {
    // Source agent 0 marks the buff as timed, which is what lets BuffTargetExtendTimed accept it
    // later.
    TargetAdd(agent, BuffTarget{skill, value, buffId, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float duration) {
    BuffState *state = GetState(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", (int)agent,
               (int)buffId);
        return;
    }
    u32 index;
    if (!FindTarget(state, buffId, &index)) {
        LogMsg(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", (int)agent,
               (int)buffId);
        return;
    }
    BuffTarget *buff = &state->targetBuffs[index];
    // A maintained buff lasts while its source keeps it up; a duration
    // would make it a timed one that the readers count down.
    if (buff->sourceAgent) {
        LogMsg(2, "BuffTargetExtendTimed (agent %d, buffId %d): Buff is maintained by agent %d", (int)agent,
               (int)buffId, (int)buff->sourceAgent);
        return;
    }
    // The new duration counts from now and replaces the old one, with no time left carried over.
    // The message's value is only broadcast; the record keeps its own.
    buff->duration = duration;
    buff->startTime = TimeGetMs();
    CharUiBuffTargetExtended payload = {buffId, value, duration};
    FrameBroadcast(UI_MSG_BUFF_TARGET_EXTENDED, &payload, nullptr);
}

void BuffTargetRemove(u32 agent, u32 buffId) {
    BuffState *state = GetState(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", (int)agent, (int)buffId);
        return;
    }
    u32 index;
    if (!FindTarget(state, buffId, &index)) {
        LogMsg(2, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", (int)agent, (int)buffId);
        return;
    }
    ArrayRemoveOrdered(state->targetBuffs, index);
    // The id itself travels in the pointer argument, so a receiver must convert it back and never
    // dereference it.
    FrameBroadcast(UI_MSG_BUFF_TARGET_REMOVED, (void *)(unsigned_ptr)buffId, nullptr);
}

void CharBuffRemoveAgent(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    if (!FindState(context, agent, &index))
        return;
    BuffState *state = &context->buffStateArray[index];
    // Both lists are emptied while the record is still at index, since the removal below puts the
    // next agent's record there.
    ArrayClear(state->sourceBuffs);
    ArrayClear(state->targetBuffs);
    ArrayRemoveOrdered(context->buffStateArray, index);
}

// --- Readers ------------------------------------------------------------------------

const BuffSource *CharBuffEnumSource(u32 agent, u32 *cursor) {
    ASSERT(cursor);
    const BuffState *state = GetState(CharCliGetContext(), agent);
    return state ? Enum(state->sourceBuffs, cursor) : nullptr;
}

const BuffTarget *CharBuffEnumTarget(u32 agent, u32 *cursor) {
    ASSERT(cursor);
    const BuffState *state = GetState(CharCliGetContext(), agent);
    return state ? Enum(state->targetBuffs, cursor) : nullptr;
}

const BuffSource *CharCliBuffEnumSource(u32 agent, u32 *cursor) {
    return CharBuffEnumSource(agent, cursor);
}

const BuffTarget *CharCliBuffEnumTarget(u32 agent, u32 *cursor) {
    return CharBuffEnumTarget(agent, cursor);
}

void CharBuffClear(CharCliContext *context) {
    // The inner arrays go first: once the table is cleared, their owners can no longer be reached.
    for (BuffState &state : context->buffStateArray) {
        ArrayClear(state.sourceBuffs);
        ArrayClear(state.targetBuffs);
    }
    ArrayClear(context->buffStateArray);
}
