// The skill bars: the table of bars by agent, the server's messages, the
// player's requests and the readers.
#include "vx/char/cli/chcliskillbar.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/frame/framedispatch.h"
#include "engine/model/mdlpreload.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/charprotosend.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"

namespace {

// The longest remaining time a recharge of message 233 may name, seconds:
// its end must stay within the half of the clock that reads as ahead.
constexpr float RECHARGE_REMAINING_MAX = 2147483.0f;

// Binary search over the bars, which are kept in ascending order of agent. On a miss *index is the
// place where the agent's bar belongs, which InsertBar relies on. With agents 3, 7 and 9, a search
// for 8 tries 7, then 9, and ends with index 2 and false.
bool FindBarIndex(const CharCliContext *context, u32 agent, u32 *index) {
    u32 low = 0, high = context->hotKeySortArray.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        const u32 key = context->hotKeySortArray[mid].agent;
        if (key == agent) {
            *index = mid;
            return true;
        }
        if (key < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return false;
}

// The pointer leads into the sorted array, so it goes stale once a bar is inserted or removed. An
// agent without a bar gives null, and the message handlers then drop their message.
HotKeyState *FindBar(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    return FindBarIndex(context, agent, &index) ? &context->hotKeySortArray[index] : nullptr;
}

// A new empty bar at its sorted place. The record holds an array, so it is
// made in place rather than copied in.
HotKeyState *InsertBar(CharCliContext *context, u32 index, u32 agent) {
    CArray<HotKeyState> &bars = context->hotKeySortArray;
    ArrayAddCount(bars, 1);
    // The count already includes the new bar, hence the - 1: inserting at 0 before two bars gives
    // a count of 3 and moves 2 records. The ranges overlap, so this has to be memmove.
    memmove((void *)&bars.m_data[index + 1], (const void *)&bars.m_data[index],
            (size_t)(bars.m_count - index - 1) * sizeof(HotKeyState));
    HotKeyState *state = &bars.m_data[index];
    // The slot still holds the bytes of the bar that moved up, its pending array included. That
    // array now belongs to the moved record, so it is overwritten here and not freed.
    MemZero(state, sizeof(*state));
    state->agent = agent;
    // The zeroing also wiped the array's chunk size, so it is set again.
    state->pending.m_chunk = 32;
    // A zero left here would mean that hot key 0 is active.
    state->activeHotKey = CHAR_SKILL_NO_ACTIVE;
    return state;
}

// The first key holding exactly the skill and copy, CHAR_SKILL_HOTKEYS
// when none does.
u32 FindKey(const HotKeyState *state, u32 skill, u32 copy) {
    // Both values must match, because a bar can hold the same skill more than once and the copy
    // number tells those keys apart.
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (state->hotKey[i].skill == skill && state->hotKey[i].copy == copy)
            return i;
    }
    return CHAR_SKILL_HOTKEYS;
}

// The key of a skill-and-copy message, null when the agent has no bar or
// the bar lacks the skill.
CharHotKey *FindSkillKey(u32 agent, u32 skill, u32 copy) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return nullptr;
    const u32 index = FindKey(state, skill, copy);
    return index < CHAR_SKILL_HOTKEYS ? &state->hotKey[index] : nullptr;
}

u32 PendingKey(u32 skill, u32 copy) {
    // The skill goes in the upper 16 bits and the copy in the lower: skill 5, copy 2 gives 327682.
    // Keys stay distinct as long as both values are below 65536.
    return skill * 65536 + copy;
}

bool FindPending(const HotKeyState *state, u32 key, u32 *index) {
    // The pending list is sorted by this key. On a miss the index is the place to insert it, which
    // CharSkillOnPendingAdd uses.
    return ArrayBinarySearch8(state->pending, key, index);
}

// The adrenaline a skill needs; 0 for skills the table does not hold.
u32 AdrenalineNeed(u32 skill) {
    return skill && skill < CONST_SKILLS ? ConstSkillGetData(skill)->adrenaline : 0;
}

void Broadcast(u32 msgId, void *payload) {
    FrameBroadcast(msgId, payload, nullptr);
}

void BroadcastAgent(u32 msgId, u32 agent) {
    // The payload lives on this stack frame, so a receiver must copy what it wants to keep past
    // the broadcast.
    u32 payload = agent;
    Broadcast(msgId, &payload);
}

void BroadcastState(u32 msgId, u32 agent, u32 skill, u32 copy, u32 on) {
    CharUiSkillState payload = {agent, skill, copy, on};
    Broadcast(msgId, &payload);
}

void BroadcastRecharge(u32 agent, u32 skill, u32 copy, float remaining, float total) {
    CharUiSkillRecharge payload = {agent, skill, copy, remaining, total};
    Broadcast(UI_MSG_SKILL_RECHARGE, &payload);
}

// A recharge end that must not read as one of the two reserved ends.
u32 RechargeEnd(u32 end) {
    // A loop, since stepping off one reserved value may land on the other. The end moves by at
    // most 2 ms.
    while (end == CHAR_SKILL_READY || end == CHAR_SKILL_DISABLED_END)
        ++end;
    return end;
}

// A recharge starting: the key's adrenaline goes, with a word to the
// interface when it showed some.
void ZeroAdrenalineForRecharge(CharHotKey *key, u32 payloadAgent) {
    // Read before the zeroing below, which would otherwise hide whether the interface had anything
    // to update.
    const bool shown = key->adrenalineShown != 0;
    key->adrenaline = 0;
    key->adrenalineShown = 0;
    if (shown)
        BroadcastAgent(UI_MSG_SKILL_ADRENALINE, payloadAgent);
}

bool MayEditBar() {
    // A synthetic client may edit on any map, other clients only in an outpost.
    return MissionCliGetMap() == MISSION_MAP_OUTPOST || (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

void AssertHotKey(u32 hotKey) {
    if (!(hotKey < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey < arrsize(hotKeyState->hotKey)", __FILE__, __LINE__);
}

const CharHotKey *ReadKey(u32 agent, u32 hotKey) {
    AssertHotKey(hotKey);
    const HotKeyState *state = FindBar(agent);
    // Null means that the agent has no bar; the readers then answer as for an empty key and the
    // requests send nothing.
    return state ? &state->hotKey[hotKey] : nullptr;
}

} // namespace

// --- Context ----------------------------------------------------------------------------

void CharSkillBarClear(CharCliContext *context) {
    // The pending arrays are freed first, while the bars that own them can still be reached.
    for (HotKeyState &state : context->hotKeySortArray)
        ArrayClear(state.pending);
    ArrayClear(context->hotKeySortArray);
    // Emptying the queue is what lets a catch-up callback still waiting in the views return
    // without doing anything.
    ArrayClear(context->skillAdrenalineUpdateArray);
}

// --- Readers ------------------------------------------------------------------------------

void CharSkillGetHotKey(u32 agent, u32 hotKey, u32 *skill, u32 *copy) {
    const CharHotKey *key = ReadKey(agent, hotKey);
    *skill = key ? key->skill : 0;
    *copy = key ? key->copy : 0;
}

u32 CharSkillGetAdrenalineShown(u32 agent, u32 hotKey) {
    const CharHotKey *key = ReadKey(agent, hotKey);
    // The shown amount trails the real one after a gain, until CharSkillOnAdrenalineCatchUp copies
    // it over.
    return key ? key->adrenalineShown : 0;
}

u32 CharSkillGetRecharge(u32 agent, u32 hotKey) {
    const CharHotKey *key = ReadKey(agent, hotKey);
    if (!key || key->rechargeEnd == CHAR_SKILL_READY)
        return 0;
    if (key->rechargeEnd == CHAR_SKILL_DISABLED_END)
        return CHAR_SKILL_RECHARGE_DISABLED;
    // The signed difference stays right when the millisecond clock wraps: an end of 0x10 seen at
    // 0xFFFFFFF0 gives 32 ms left.
    const i32 left = (i32)(key->rechargeEnd - TimeGetMs());
    // A recharge whose time has run out still reports 1 ms. The key reads as ready only once its
    // end is set to CHAR_SKILL_READY.
    return left > 0 ? (u32)left : 1;
}

bool CharSkillIsDisabled(u32 agent, u32 hotKey) {
    AssertHotKey(hotKey);
    const HotKeyState *state = FindBar(agent);
    // The disabled state is kept by key position, one bit per hot key, and not with the skill in
    // the key.
    return state && (state->disabledBits & (1u << hotKey));
}

bool CharSkillIsActive(u32 agent, u32 hotKey) {
    AssertHotKey(hotKey);
    const HotKeyState *state = FindBar(agent);
    return state && state->activeHotKey == hotKey;
}

bool CharSkillIsPending(u32 agent, u32 hotKey) {
    AssertHotKey(hotKey);
    const HotKeyState *state = FindBar(agent);
    if (!state)
        return false;
    const CharHotKey &key = state->hotKey[hotKey];
    u32 index;
    // Pending uses are found by skill and copy, so the state follows a skill that moves to another
    // key.
    return FindPending(state, PendingKey(key.skill, key.copy), &index);
}

// --- Requests -------------------------------------------------------------------------------

void CharSkillUse(u32 agent, u32 hotKey, u32 target) {
    const CharHotKey *key = ReadKey(agent, hotKey);
    if (!key || MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    CharProtoSendMsg31(agent, key->skill, key->copy, target);
}

void CharSkillCancel(u32 agent, u32 hotKey) {
    const CharHotKey *key = ReadKey(agent, hotKey);
    if (!key || MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    CharProtoSendMsg32(agent, key->skill, key->copy);
}

void CharSkillSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    AssertHotKey(hotKey);
    HotKeyState *state = FindBar(agent);
    if (!state || !MayEditBar())
        return;
    CharProtoSendMsg99(agent, hotKey, skill, copy);
    // The bar changes at once, without waiting for the server's answer. The new skill starts with
    // no adrenaline and no recharge, and the line below lifts the disabled state of the key's
    // former skill.
    state->hotKey[hotKey] = CharHotKey{0, 0, CHAR_SKILL_READY, skill, copy};
    state->disabledBits &= ~(1u << hotKey);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharSkillSetBar(u32 agent, u32 count, const u32 *skills) {
    if (!(count <= CHAR_SKILL_HOTKEYS))
        AssertFail("count <= arrsize(hotKeyState->hotKey)", __FILE__, __LINE__);
    HotKeyState *state = FindBar(agent);
    if (!state || !MayEditBar())
        return;
    CharProtoSendMsg100(agent, count, skills);
    // Runs over all the hot keys, not just the given ones, so that keys from count on end up
    // empty.
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        state->hotKey[i] = CharHotKey{};
        if (i >= count)
            continue;
        u32 copy = 0;
        // The copy number is how many earlier keys hold the same skill: skills 5, 9, 5 get copies
        // 0, 0, 1.
        for (u32 j = 0; j < i; ++j)
            copy += skills[j] == skills[i];
        state->hotKey[i].skill = skills[i];
        state->hotKey[i].copy = copy;
    }
    state->disabledBits = 0;
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharSkillSwapHotKeys(u32 agent, u32 hotKey1, u32 hotKey2) {
    if (!(hotKey1 < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey1 < arrsize(hotKeyState->hotKey)", __FILE__, __LINE__);
    if (!(hotKey2 < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey2 < arrsize(hotKeyState->hotKey)", __FILE__, __LINE__);
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    CharHotKey &key1 = state->hotKey[hotKey1];
    CharHotKey &key2 = state->hotKey[hotKey2];
    // Two skills trade places with message 101; a lone skill moves to the other key with message
    // 102. Two empty keys send nothing. This must come before the swap, because key1 and key2 are
    // references and would then name the other skill.
    if (key1.skill && key2.skill)
        CharProtoSendMsg101(agent, key1.skill, key1.copy, key2.skill, key2.copy);
    else if (key1.skill)
        CharProtoSendMsg102(agent, key1.skill, key1.copy, hotKey2);
    else if (key2.skill)
        CharProtoSendMsg102(agent, key2.skill, key2.copy, hotKey1);
    // Whole keys are swapped, so adrenaline and recharge travel with their skill.
    const CharHotKey swap = key1;
    key1 = key2;
    key2 = swap;
    // Both bits are read before either is cleared. With keys 1 and 4 and bits 0b00010, bit1 is 1
    // and bit2 is 0, and the result is 0b10000. Swapping a key with itself leaves its bit as it
    // was.
    const u32 bit1 = (state->disabledBits >> hotKey1) & 1;
    const u32 bit2 = (state->disabledBits >> hotKey2) & 1;
    state->disabledBits &= ~((1u << hotKey1) | (1u << hotKey2));
    state->disabledBits |= (bit1 << hotKey2) | (bit2 << hotKey1);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// --- Entry points ---------------------------------------------------------------------------

void CharSkillOnDisabled(u32 agent, u32 hotKey, u32 on) {
    // The hot key is a message's value, so a bad one is logged and dropped where the interface's
    // own requests assert.
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(2, "CharSkillOnDisabled (agent %u, hot key %u): Hot key out of range", agent, hotKey);
        return;
    }
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    if (on)
        state->disabledBits |= 1u << hotKey;
    else
        state->disabledBits &= ~(1u << hotKey);
    CharUiSkillDisabled payload = {agent, hotKey, on};
    Broadcast(UI_MSG_SKILL_DISABLED, &payload);
}

void CharSkillOnDisabledBits(u32 agent, u32 bits) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    // Only keys whose state differs are announced, and bits above the last hot key are masked out.
    // Going from 0b0011 to 0b0110 leaves 0b0101: key 0 is announced as enabled and key 2 as
    // disabled.
    const u32 changed = (state->disabledBits ^ bits) & ((1u << CHAR_SKILL_HOTKEYS) - 1);
    // Stored before the broadcasts, so a receiver that reads the bar back already sees the new
    // state of all keys.
    state->disabledBits = bits;
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (!(changed & (1u << i)))
            continue;
        CharUiSkillDisabled payload = {agent, i, (bits >> i) & 1};
        Broadcast(UI_MSG_SKILL_DISABLED, &payload);
    }
}

void CharSkillOnActive(u32 agent, u32 skill, u32 copy) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    const u32 index = FindKey(state, skill, copy);
    if (index >= CHAR_SKILL_HOTKEYS) {
        LogMsg(2, "CharSkillOnActive (agent %u, skill %u, copy %u): Skill not on the bar", agent, skill, copy);
        return;
    }
    // A repeated message for the key that is already active stays silent.
    if (state->activeHotKey == index)
        return;
    const u32 previous = state->activeHotKey;
    state->activeHotKey = index;
    // The previous value may be CHAR_SKILL_NO_ACTIVE, which is no index into the keys. The old
    // skill is announced as off before the new one as on.
    if (previous < CHAR_SKILL_HOTKEYS) {
        const CharHotKey &old = state->hotKey[previous];
        BroadcastState(UI_MSG_SKILL_ACTIVE, agent, old.skill, old.copy, 0);
    }
    BroadcastState(UI_MSG_SKILL_ACTIVE, agent, skill, copy, 1);
}

void CharSkillOnActiveClear(u32 agent) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    const u32 previous = state->activeHotKey;
    // Cleared before the broadcast, so a receiver asking CharSkillIsActive no longer finds the old
    // key active.
    state->activeHotKey = CHAR_SKILL_NO_ACTIVE;
    if (previous < CHAR_SKILL_HOTKEYS) {
        const CharHotKey &old = state->hotKey[previous];
        BroadcastState(UI_MSG_SKILL_ACTIVE, agent, old.skill, old.copy, 0);
    }
}

void CharSkillOnAdrenalineGain(u32 agent, u32 amount) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    bool gained = false;
    for (CharHotKey &key : state->hotKey) {
        // Keys that are recharging or disabled gain nothing, nor do skills that need no
        // adrenaline.
        const u32 need = key.rechargeEnd == CHAR_SKILL_READY ? AdrenalineNeed(key.skill) : 0;
        if (!need)
            continue;
        // The sum is taken in 64 bits so that a large amount cannot wrap, then held at the skill's
        // need: 90 plus 25 with a need of 100 gives 100.
        const u64 sum = (u64)key.adrenaline + amount;
        key.adrenaline = sum < need ? (u32)sum : need;
        // Set for a key that was already full as well, so the gain is still announced.
        gained = true;
    }
    if (!gained)
        return;
    CharUiSkillAdrenalineGained payload = {agent, 25.0f};
    Broadcast(UI_MSG_SKILL_ADRENALINE_GAINED, &payload);
    // Each gain queues one agent and one callback, and each callback takes one agent off the
    // front. The two must stay paired, or some agent's shown amounts would fall behind.
    ArrayAdd(CharCliGetContext()->skillAdrenalineUpdateArray, agent);
    AvQueueGlobalCallback(CharSkillOnAdrenalineCatchUp);
}

void CharSkillOnAdrenalineCatchUp() {
    CharCliContext *context = CharCliGetContext();
    // The character context may have been reset while the catch-up waited
    // for the views: the gain it stood for is gone with it.
    if (!context->skillAdrenalineUpdateArray.Count())
        return;
    const u32 agent = context->skillAdrenalineUpdateArray[0];
    // Taken off before the bar is looked up, so an agent whose bar has gone meanwhile does not
    // block those behind it.
    ArrayRemoveOrdered(context->skillAdrenalineUpdateArray, 0);
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    // Copies the amounts as they are now. When a second gain arrived during the wait, the first
    // catch-up already shows both.
    for (CharHotKey &key : state->hotKey)
        key.adrenalineShown = key.adrenaline;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharSkillOnAdrenalineClear(u32 agent) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    for (CharHotKey &key : state->hotKey) {
        // A loss shows at once: both amounts go together, without the catch-up that a gain waits
        // for.
        key.adrenaline = 0;
        key.adrenalineShown = 0;
    }
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharSkillOnAdrenalineSet(u32 agent, u32 skill, u32 copy, u32 value) {
    if (!skill) {
        LogMsg(2, "CharSkillOnAdrenalineSet (agent %u, copy %u): Skill 0", agent, copy);
        return;
    }
    CharHotKey *key = FindSkillKey(agent, skill, copy);
    if (!key)
        return;
    // The value is taken as given, without the cap at the skill's need that a gain has.
    key->adrenaline = value;
    key->adrenalineShown = value;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharSkillOnSkillUsed(u32 agent, u32 skill, u32 copy) {
    if (!skill) {
        LogMsg(2, "CharSkillOnSkillUsed (agent %u, copy %u): Skill 0", agent, copy);
        return;
    }
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    // The used skill loses all its adrenaline, and each other skill loses
    // CHAR_SKILL_ADRENALINE_USE_LOSS. If the used skill is not on the bar, all the skills there
    // take the smaller loss.
    for (CharHotKey &key : state->hotKey) {
        if (!key.skill)
            continue;
        if (key.skill == skill && key.copy == copy) {
            key.adrenaline = 0;
            key.adrenalineShown = 0;
            continue;
        }
        // The comparison comes first because the amounts are unsigned and would wrap below zero.
        // The real and the shown amount are lowered separately, since they may differ while a
        // catch-up waits.
        key.adrenaline = key.adrenaline > CHAR_SKILL_ADRENALINE_USE_LOSS ? key.adrenaline - CHAR_SKILL_ADRENALINE_USE_LOSS
                                                                         : 0;
        key.adrenalineShown = key.adrenalineShown > CHAR_SKILL_ADRENALINE_USE_LOSS
                                  ? key.adrenalineShown - CHAR_SKILL_ADRENALINE_USE_LOSS
                                  : 0;
    }
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharSkillOnHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(2, "CharSkillOnHotKey (agent %u, hot key %u): Hot key out of range", agent, hotKey);
        return;
    }
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    state->hotKey[hotKey] = CharHotKey{0, 0, CHAR_SKILL_READY, skill, copy};
    // Effects are loaded ahead only on a game map, the one kind of map where CharSkillUse sends a
    // use.
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharSkillPreloadEffects(skill);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharSkillOnBar(u32 agent, u32 count, const u32 *skills, u32 copyCount, const u32 *copies, u32 create) {
    // Checked before anything changes, since the count bounds the writes into the bar's fixed
    // array of keys.
    if (count > CHAR_SKILL_HOTKEYS) {
        LogMsg(2, "CharSkillOnBar (agent %u, count %u): More skills than hot keys", agent, count);
        return;
    }
    CharCliContext *context = CharCliGetContext();
    u32 index;
    HotKeyState *state;
    if (FindBarIndex(context, agent, &index)) {
        state = &context->hotKeySortArray[index];
    } else {
        // Without create the message only updates an existing bar; an unknown agent is ignored.
        if (!create)
            return;
        state = InsertBar(context, index, agent);
    }
    // The old keys, looked up by skill and copy, so that a reordered skill
    // keeps its adrenaline and recharge.
    CharHotKey old[CHAR_SKILL_HOTKEYS];
    MemCopy(old, state->hotKey, sizeof(old));
    // The active state and the disabled bits go by key position, so they would point at the wrong
    // skills after a reorder. The pending list goes by skill and copy and is kept.
    state->activeHotKey = CHAR_SKILL_NO_ACTIVE;
    state->disabledBits = 0;
    for (CharHotKey &key : state->hotKey)
        key = CharHotKey{};
    const bool preload = MissionCliGetMap() == MISSION_MAP_GAME;
    for (u32 i = 0; i < count; ++i) {
        const u32 skill = skills[i];
        // The copy list may be shorter than the skill list; the skills beyond its end get copy 0.
        const u32 copy = i < copyCount ? copies[i] : 0;
        CharHotKey &key = state->hotKey[i];
        key.skill = skill;
        key.copy = copy;
        // A message with create starts all its keys afresh, even if the agent already had a bar.
        // Otherwise a skill that moved from key 2 to key 5 brings its old record along.
        if (!create) {
            for (const CharHotKey &was : old) {
                if (was.skill == skill && was.copy == copy) {
                    key = was;
                    break;
                }
            }
        }
        if (preload)
            CharSkillPreloadEffects(skill);
    }
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharSkillOnPendingAdd(u32 agent, u32 skill, u32 copy) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    const u32 key = PendingKey(skill, copy);
    u32 index;
    // The same skill and copy can be in flight more than once. Further uses only raise the count,
    // so the interface hears of the first one alone.
    if (FindPending(state, key, &index)) {
        ++state->pending[index].refCount;
        return;
    }
    // Inserting at the index of the failed search keeps the list sorted, which the binary search
    // depends on.
    ArrayInsert(state->pending, index, CharSkillPending{key, 1});
    BroadcastState(UI_MSG_SKILL_PENDING, agent, skill, copy, 1);
}

void CharSkillOnPendingDone(u32 agent, u32 skill, u32 copy) {
    HotKeyState *state = FindBar(agent);
    if (!state)
        return;
    u32 index;
    if (!FindPending(state, PendingKey(skill, copy), &index)) {
        LogMsg(2, "Pending skill %u copy %d not found", skill, (int)copy);
        return;
    }
    CharSkillPending &pending = state->pending[index];
    if (!pending.refCount)
        AssertFail("pending->refCount", __FILE__, __LINE__);
    // After two adds, the first done lowers the count from 2 to 1 and says nothing; the second
    // removes the entry and tells the interface.
    if (--pending.refCount)
        return;
    ArrayRemoveOrdered(state->pending, index);
    BroadcastState(UI_MSG_SKILL_PENDING, agent, skill, copy, 0);
}

void CharSkillOnRecharge(u32 agent, u32 skill, u32 copy, u32 seconds) {
    CharHotKey *key = FindSkillKey(agent, skill, copy);
    if (!key)
        return;
    ZeroAdrenalineForRecharge(key, CharCliAgentGetControlled());
    // Zero seconds means ready at once. Any other end passes through RechargeEnd, so that it
    // cannot be taken for the ready or the disabled mark.
    key->rechargeEnd = seconds ? RechargeEnd(TimeGetMs() + seconds * 1000) : CHAR_SKILL_READY;
    BroadcastRecharge(agent, skill, copy, (float)seconds, (float)seconds);
}

void CharSkillOnRechargeEx(u32 agent, u32 skill, u32 copy, u32 total, float remaining) {
    // Written as a negated range so that a NaN is refused too, as it fails both comparisons. The
    // upper limit comes to 2147483000 ms, just below 2^31, which keeps the signed difference in
    // CharSkillGetRecharge positive.
    if (!(remaining >= 0.0f && remaining <= RECHARGE_REMAINING_MAX)) {
        LogMsg(2, "CharSkillOnRechargeEx (agent %u, skill %u, copy %u): Remaining time out of range", agent, skill,
               copy);
        return;
    }
    CharHotKey *key = FindSkillKey(agent, skill, copy);
    if (!key)
        return;
    ZeroAdrenalineForRecharge(key, CharCliAgentGetControlled());
    // The key's end comes from the remaining time alone, 1.5 seconds giving now + 1500 ms. The
    // total only goes to the interface, together with the remaining time.
    key->rechargeEnd = remaining == 0.0f ? CHAR_SKILL_READY
                                         : RechargeEnd(TimeGetMs() + (u32)std::lround(remaining * 1000.0f));
    BroadcastRecharge(agent, skill, copy, remaining, (float)total);
}

void CharSkillOnRechargeClear(u32 agent, u32 skill, u32 copy) {
    if (CharHotKey *key = FindSkillKey(agent, skill, copy))
        key->rechargeEnd = CHAR_SKILL_READY;
}

void CharSkillOnRechargeDisable(u32 agent, u32 skill, u32 copy) {
    CharHotKey *key = FindSkillKey(agent, skill, copy);
    if (!key)
        return;
    ZeroAdrenalineForRecharge(key, agent);
    // A reserved mark rather than a time: CharSkillGetRecharge answers
    // CHAR_SKILL_RECHARGE_DISABLED until another message sets a new end.
    key->rechargeEnd = CHAR_SKILL_DISABLED_END;
    BroadcastRecharge(agent, skill, copy, INFINITY, INFINITY);
}

void CharSkillRemoveAgent(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    if (!FindBarIndex(context, agent, &index))
        return;
    // The pending list is freed before its bar leaves the array. Removing in order keeps the
    // remaining bars sorted for FindBarIndex.
    ArrayClear(context->hotKeySortArray[index].pending);
    ArrayRemoveOrdered(context->hotKeySortArray, index);
}

// --- For the skill inventory ----------------------------------------------------------------

void CharSkillReplaceOnBar(u32 targetSkill, u32 sourceSkill, u32 sourceCopy) {
    if (!(targetSkill != sourceSkill))
        AssertFail("targetSkill != sourceSkill", __FILE__, __LINE__);
    HotKeyState *state = FindBar(CharCliAgentGetControlled());
    // The controlled character may have no bar; the preload and the broadcast below happen all the
    // same.
    if (state) {
        for (CharHotKey &key : state->hotKey) {
            if (key.skill != sourceSkill)
                continue;
            // The replaced copy leaves a gap that the higher copies close. With skill 5 on the bar
            // as copies 0, 1 and 2, replacing copy 1 keeps copy 0 and turns copy 2 into copy 1.
            if (key.copy == sourceCopy)
                key = CharHotKey{0, 0, CHAR_SKILL_READY, targetSkill, 0};
            else if (key.copy > sourceCopy)
                --key.copy;
        }
    }
    CharSkillPreloadEffects(targetSkill);
    BroadcastAgent(UI_MSG_SKILL_BAR, CharCliAgentGetControlled());
}

void CharSkillPreloadEffects(u32 skill) {
    // Empty keys and ids beyond the skill table have no data to look up, so callers may pass a
    // message's skill unchecked.
    if (!skill || skill >= CONST_SKILLS)
        return;
    const ConstSkill *data = ConstSkillGetData(skill);
    for (u32 effect : data->effect) {
        if (effect == CONST_EFFECT_NONE)
            continue;
        const u32 fileId = ConstEffectGetData(effect)->fileId;
        // An effect with file id 0 has no model file to load.
        if (!fileId)
            continue;
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(fileId, name);
        ModelPreload(name);
    }
}

// --- Accessors of the character client -----------------------------------------------------

namespace {

// The readers' agent: 0 only for a synthetic client, which asks without a
// character of its own.
void AssertReaderAgent(u32 agent) {
    const CharCliContext *context = CharCliGetContext();
    if (!(agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)))
        AssertFail("agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)", __FILE__, __LINE__);
}

} // namespace

// The requests pass straight through to the skill bar functions, which do their own checks. The
// readers further down first assert that an agent was given.
void CharCliSkillUse(u32 agent, u32 hotKey, u32 target) {
    CharSkillUse(agent, hotKey, target);
}

void CharCliSkillCancel(u32 agent, u32 hotKey) {
    CharSkillCancel(agent, hotKey);
}

void CharCliSkillSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    CharSkillSetHotKey(agent, hotKey, skill, copy);
}

void CharCliSkillSetBar(u32 agent, u32 count, const u32 *skills) {
    CharSkillSetBar(agent, count, skills);
}

void CharCliSkillSwapHotKeys(u32 agent, u32 hotKey1, u32 hotKey2) {
    CharSkillSwapHotKeys(agent, hotKey1, hotKey2);
}

void CharCliGetSkillBarSkill(u32 agent, u32 hotKey, u32 *skill, u32 *copy) {
    // Catches a caller that asks before it has an agent. Without this check, agent 0 would
    // normally just find no bar and read as an empty key.
    AssertReaderAgent(agent);
    CharSkillGetHotKey(agent, hotKey, skill, copy);
}

u32 CharCliGetSkillAdrenaline(u32 agent, u32 hotKey) {
    AssertReaderAgent(agent);
    return CharSkillGetAdrenalineShown(agent, hotKey);
}

bool CharCliIsSkillDisabled(u32 agent, u32 hotKey) {
    AssertReaderAgent(agent);
    return CharSkillIsDisabled(agent, hotKey);
}

bool CharCliIsSkillPending(u32 agent, u32 hotKey) {
    AssertReaderAgent(agent);
    return CharSkillIsPending(agent, hotKey);
}

bool CharCliIsSkillActive(u32 agent, u32 hotKey) {
    AssertReaderAgent(agent);
    return CharSkillIsActive(agent, hotKey);
}

u32 CharCliGetSkillRecharge(u32 agent, u32 hotKey) {
    AssertReaderAgent(agent);
    return CharSkillGetRecharge(agent, hotKey);
}
