// Attribute state: ranks, points, pending changes and the shown list per
// agent.
#include "vx/char/cli/chcliattrib.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/chardata.h"
#include "vx/char/charprotosend.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/mission/missioncli.h"

namespace {

constexpr u32 ATTRIB_MODS_CHUNK = 16;
constexpr u32 ATTRIB_FREE_CHUNK = 64;
constexpr u32 ATTRIB_LIST_CHUNK = 64;
// Every chapter: the mask of the agents other than the controlled character.
constexpr u32 ATTRIB_ALL_CHAPTERS = 0xFFFFFFFF;
// Bit 0 of an agent's profession flags: the controlled character is a PvP
// character, whose attributes follow the PvP chapters.
constexpr u32 ATTRIB_PROF_FLAG_PVP = 0x1;

CArray<AttribState> &States() {
    return CharCliGetContext()->attribStateArray;
}

// The index of the agent's state, or where it belongs.
bool FindState(const CArray<AttribState> &states, u32 agent, u32 *index) {
    u32 low = 0, high = states.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        const u32 key = states[mid].agent;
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

AttribState *StateOf(u32 agent) {
    CArray<AttribState> &states = States();
    u32 index;
    return FindState(states, agent, &index) ? &states[index] : nullptr;
}

// The state of an agent the interface names: it must have one.
AttribState *StateRequired(u32 agent) {
    AttribState *attribState = StateOf(agent);
    if (!attribState)
        AssertFail("attribState", __FILE__, __LINE__);
    return attribState;
}

// The state of an agent a server message names; null, logged, when none.
AttribState *StateLogged(const char *operation, u32 agent) {
    AttribState *attribState = StateOf(agent);
    if (!attribState)
        LogMsg(2, "%s (agent %u): No attribute state", operation, agent);
    return attribState;
}

void StateFree(AttribState *attribState) {
    ArrayClear(attribState->mods);
    ArrayClear(attribState->freeSequences);
    ArrayClear(attribState->list);
}

void BroadcastValue(u32 msgId, u32 agent, u32 value) {
    CharUiAttribValue payload = {agent, value};
    FrameBroadcast(msgId, &payload, nullptr);
}

void BroadcastPointsAvail(const AttribState *attribState) {
    BroadcastValue(UI_MSG_ATTRIB_POINTS_AVAIL, attribState->agent, (u32)attribState->attribPointsAvail);
}

void BroadcastChanged(const AttribState *attribState, u32 attribute) {
    CharUiAttribChanged payload = {attribState->agent, &attribState->attrib[attribute]};
    FrameBroadcast(UI_MSG_ATTRIB_CHANGED, &payload, nullptr);
}

// A sequence number for a new change: the one given back last, else a new
// one.
u32 TakeSequence(AttribState *attribState) {
    CArray<u32> &free = attribState->freeSequences;
    if (free.Count()) {
        const u32 sequence = free.Top();
        ArrayTruncate(free, free.Count() - 1);
        return sequence;
    }
    return attribState->nextSequence++;
}

// Attributes of no profession (11 in the table; 0 names no profession
// either) belong to nobody.
bool ProfessionIsReal(u32 profession) {
    return profession != CHAR_PROFESSION_NONE && profession < CHAR_PROFESSIONS;
}

// Whether the agent's professions let it raise the attribute: it holds the
// attribute's profession, as primary for an attribute only a primary
// profession may raise.
bool ProfessionAllows(u32 agent, u32 attribute) {
    const u32 profession = ConstAttribGetProfession(attribute);
    if (!ProfessionIsReal(profession) || !CharProfHas(agent, profession))
        return false;
    return !ConstAttribIsPrimary(attribute) || profession == CharProfGetPrimary(agent);
}

bool ChapterInMask(u32 mask, u32 profession) {
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    return chapter < 32 && (mask >> chapter & 1);
}

// Refund and cost from the rank. A pending raise shows one rank above the
// server's rank until it is confirmed, so the shown rank can pass the top
// rank while the player's real rank is the top one; the top rank's refund
// and cost are then the right ones.
void UpdateCosts(AttribState *attribState, u32 attribute) {
    AttribEntry &entry = attribState->attrib[attribute];
    u32 rank = entry.baseValue < 0 ? 0 : (u32)entry.baseValue;
    if (rank > CHAR_ATTRIB_LEVEL_MAX)
        rank = CHAR_ATTRIB_LEVEL_MAX;
    entry.refund = (i32)CharDataAttribPointsBelow(rank);
    entry.cost = (i32)CharDataAttribPointsAbove(rank);
    if (!ProfessionAllows(attribState->agent, attribute))
        entry.cost = -1;
}

// Cuts a lowering to the rank there is to lower.
void CutBaseDelta(const AttribEntry &entry, AttribMod *mod) {
    if (mod->baseDelta < 0 && -mod->baseDelta > entry.baseValue)
        mod->baseDelta = -entry.baseValue;
}

// Cuts a spending to the points there are.
void CutPointsDelta(const AttribState *attribState, AttribMod *mod) {
    if (mod->pointsDelta < 0 && -mod->pointsDelta > attribState->attribPointsAvail)
        mod->pointsDelta = -attribState->attribPointsAvail;
}

void ModApply(AttribState *attribState, AttribMod *mod) {
    AttribEntry &entry = attribState->attrib[mod->attribute];
    CutBaseDelta(entry, mod);
    CutPointsDelta(attribState, mod);
    entry.baseValue += mod->baseDelta;
    entry.value += mod->baseDelta;
    attribState->attribPointsAvail += mod->pointsDelta;
    if (!(entry.baseValue >= 0))
        AssertFail("(int)attribState->attrib[attrib].baseValue >= 0", __FILE__, __LINE__);
    if (!(attribState->attribPointsAvail >= 0))
        AssertFail("(int)attribState->attribPointsAvail >= 0", __FILE__, __LINE__);
    BroadcastPointsAvail(attribState);
}

// Takes a change back; the entry's refund and cost follow its rank.
void ModUndo(AttribState *attribState, const AttribMod &mod) {
    AttribEntry &entry = attribState->attrib[mod.attribute];
    entry.baseValue -= mod.baseDelta;
    if (entry.baseValue < 0)
        entry.baseValue = 0;
    entry.value -= mod.baseDelta;
    if (entry.value < 0)
        entry.value = 0;
    attribState->attribPointsAvail -= mod.pointsDelta;
    if (attribState->attribPointsAvail < 0)
        attribState->attribPointsAvail = 0;
    UpdateCosts(attribState, mod.attribute);
    BroadcastPointsAvail(attribState);
}

// The entry as the server reports it, with the player's pending changes of
// the attribute on top.
void SetEntry(AttribState *attribState, u32 attribute, i32 base, i32 value) {
    AttribEntry &entry = attribState->attrib[attribute];
    entry = {attribute, base, value, 0, 0};
    for (AttribMod &mod : attribState->mods) {
        if (mod.attribute != attribute)
            continue;
        CutBaseDelta(entry, &mod);
        entry.baseValue += mod.baseDelta;
        entry.value += mod.baseDelta;
    }
    UpdateCosts(attribState, attribute);
}

bool ListHas(const AttribState *attribState, u32 attribute) {
    for (u32 id : attribState->list) {
        if (id == attribute)
            return true;
    }
    return false;
}

// Inserts at the sorted place, after an equal id.
void ListInsert(AttribState *attribState, u32 attribute) {
    CArray<u32> &list = attribState->list;
    u32 index = list.Count();
    while (index && list[index - 1] > attribute)
        --index;
    ArrayInsert(list, index, attribute);
}

// Whether the attribute belongs in the agent's list.
bool AttribShown(u32 agent, u32 attribute, u32 mask) {
    return ProfessionAllows(agent, attribute) && ChapterInMask(mask, ConstAttribGetProfession(attribute));
}

// Adds the attributes of a profession that the list lacks. An agent
// without professions reads a profession of none, which adds nothing.
void ListAddProfession(AttribState *attribState, u32 profession, u32 mask, bool skipPrimaryOnly) {
    if (!ProfessionIsReal(profession) || !ChapterInMask(mask, profession))
        return;
    u32 cursor = 0;
    for (u32 attribute; (attribute = ConstAttribNextOfProfession(profession, &cursor)) != CHAR_ATTRIBS;) {
        if (skipPrimaryOnly && ConstAttribIsPrimary(attribute))
            continue;
        if (ListHas(attribState, attribute))
            continue;
        ListInsert(attribState, attribute);
        SetEntry(attribState, attribute, 0, 0);
        BroadcastChanged(attribState, attribute);
    }
}

// The list follows the agent's professions and the chapters: attributes
// that no longer belong leave it unless they hold a rank (then they keep
// it, but a profession the agent lost lets nobody raise them), and the
// attributes of the primary and secondary professions join it.
void RefreshList(AttribState *attribState) {
    const u32 agent = attribState->agent;
    const u32 primary = CharProfGetPrimary(agent);
    const u32 secondary = CharProfGetSecondary(agent);
    u32 mask = ATTRIB_ALL_CHAPTERS;
    const u32 controlled = CharCliAgentGetControlled();
    if (controlled && agent == controlled)
        mask = (CharProfGetFlags(agent) & ATTRIB_PROF_FLAG_PVP) ? MissionCliGetChaptersPvp() : MissionCliGetChapters();

    CArray<u32> &list = attribState->list;
    for (u32 index = list.Count(); index-- > 0;) {
        const u32 attribute = list[index];
        if (AttribShown(agent, attribute, mask))
            continue;
        const AttribEntry &entry = attribState->attrib[attribute];
        if (entry.baseValue || entry.value)
            continue;
        ArrayRemoveOrdered(list, index);
        BroadcastValue(UI_MSG_ATTRIB_REMOVED, agent, attribute);
    }
    // What stays may have lost its profession: it can no longer be raised.
    for (u32 attribute : list)
        UpdateCosts(attribState, attribute);
    ListAddProfession(attribState, primary, mask, false);
    ListAddProfession(attribState, secondary, mask, true);
}

// Whether a rank of a server message fits the cost table; logged when not.
bool RankValid(const char *operation, u32 agent, u32 attribute, u32 base) {
    if (attribute >= CHAR_ATTRIBS) {
        LogMsg(2, "%s (agent %u, attribute %u): No such attribute", operation, agent, attribute);
        return false;
    }
    if (base > CHAR_ATTRIB_LEVEL_MAX) {
        LogMsg(2, "%s (agent %u, attribute %u, base %u): Rank above %u", operation, agent, attribute, base,
               CHAR_ATTRIB_LEVEL_MAX);
        return false;
    }
    return true;
}

void AttribRequired(u32 attribute) {
    if (!(attribute < CHAR_ATTRIBS))
        AssertFail("attrib < arrsize(attribState->attrib)", __FILE__, __LINE__);
}

} // namespace

// --- Requests --------------------------------------------------------------------------------

void CharAttribIncrease(u32 agent, u32 attribute) {
    AttribState *attribState = StateRequired(agent);
    AttribRequired(attribute);
    const AttribEntry &entry = attribState->attrib[attribute];
    if (entry.cost <= 0 || entry.cost > attribState->attribPointsAvail)
        return;
    const AttribMod mod = {TakeSequence(attribState), attribute, 1, -entry.cost};
    ArrayAdd(attribState->mods, mod);
    ModApply(attribState, &attribState->mods.Top());
    UpdateCosts(attribState, attribute);
    BroadcastChanged(attribState, attribute);
    CharProtoSendMsg16(agent, mod.sequence, attribute);
}

void CharAttribDecrease(u32 agent, u32 attribute) {
    AttribState *attribState = StateRequired(agent);
    AttribRequired(attribute);
    const AttribEntry &entry = attribState->attrib[attribute];
    if (entry.baseValue <= 0)
        return;
    const AttribMod mod = {TakeSequence(attribState), attribute, -1, entry.refund};
    ArrayAdd(attribState->mods, mod);
    ModApply(attribState, &attribState->mods.Top());
    UpdateCosts(attribState, attribute);
    BroadcastChanged(attribState, attribute);
    CharProtoSendMsg14(agent, mod.sequence, attribute);
}

void CharAttribRequestSet(u32 agent, u32 count, const u32 *attributes, const u32 *ranks) {
    StateRequired(agent);
    CharProtoSendMsg17(agent, count, attributes, ranks);
}

// --- Readers -----------------------------------------------------------------------------------

const AttribEntry *CharAttribGet(u32 agent, u32 attribute) {
    const AttribState *attribState = StateRequired(agent);
    AttribRequired(attribute);
    return &attribState->attrib[attribute];
}

const AttribEntry *CharAttribEnum(u32 agent, u32 *cursor) {
    const AttribState *attribState = StateRequired(agent);
    ASSERT(cursor);
    if (*cursor >= attribState->list.Count())
        return nullptr;
    return &attribState->attrib[attribState->list[(*cursor)++]];
}

bool CharAttribHasState(u32 agent) {
    return StateOf(agent) != nullptr;
}

u32 CharAttribGetPointsAvail(u32 agent) {
    return (u32)StateRequired(agent)->attribPointsAvail;
}

u32 CharAttribGetPointsTotal(u32 agent) {
    return StateRequired(agent)->pointsTotal;
}

// --- Entry points ------------------------------------------------------------------------------

void CharAttribOnAck(u32 agent, u32 sequence) {
    AttribState *attribState = StateOf(agent);
    if (!attribState)
        return;
    CArray<AttribMod> &mods = attribState->mods;
    if (!mods.Count()) {
        LogMsg(2, "CharAttribOnAck (agent %u, sequence %u): No change pending", agent, sequence);
        return;
    }
    if (mods[0].sequence != sequence) {
        LogMsg(2, "CharAttribOnAck (agent %u, sequence %u): The oldest pending change is %u", agent, sequence,
               mods[0].sequence);
        return;
    }
    const AttribMod mod = mods[0];
    ModUndo(attribState, mod);
    ArrayRemoveOrdered(mods, 0);
    ArrayAdd(attribState->freeSequences, mod.sequence);
}

void CharAttribOnCreate(u32 agent, u32 available, u32 total) {
    CArray<AttribState> &states = States();
    u32 index;
    if (FindState(states, agent, &index)) {
        LogMsg(2, "CharAttribOnCreate (agent %u): Attribute state already created", agent);
        return;
    }
    // The records hold arrays of their own: moved as bytes, never copied.
    ArrayAddCount(states, 1);
    memmove((void *)(states.m_data + index + 1), (const void *)(states.m_data + index),
            (size_t)(states.Count() - index - 1) * sizeof(AttribState));
    AttribState &attribState = states[index];
    MemZero(&attribState, sizeof(attribState));
    attribState.agent = agent;
    attribState.mods.m_chunk = ATTRIB_MODS_CHUNK;
    attribState.freeSequences.m_chunk = ATTRIB_FREE_CHUNK;
    attribState.list.m_chunk = ATTRIB_LIST_CHUNK;
    attribState.attribPointsAvail = (i32)available;
    attribState.pointsTotal = total;
}

void CharAttribOnPointsAvail(u32 agent, u32 available) {
    AttribState *attribState = StateLogged("CharAttribOnPointsAvail", agent);
    if (!attribState)
        return;
    attribState->attribPointsAvail = (i32)available;
    for (AttribMod &mod : attribState->mods) {
        CutPointsDelta(attribState, &mod);
        attribState->attribPointsAvail += mod.pointsDelta;
    }
    if (!(attribState->attribPointsAvail >= 0))
        AssertFail("(int)attribState->attribPointsAvail >= 0", __FILE__, __LINE__);
    // The interface hears the server's count; the pending changes it shows
    // on its own.
    BroadcastValue(UI_MSG_ATTRIB_POINTS_AVAIL, agent, available);
}

void CharAttribOnPointsTotal(u32 agent, u32 total) {
    AttribState *attribState = StateLogged("CharAttribOnPointsTotal", agent);
    if (!attribState)
        return;
    attribState->pointsTotal = total;
    BroadcastValue(UI_MSG_ATTRIB_POINTS_TOTAL, agent, total);
}

void CharAttribOnList(u32 agent, u32 count, const u32 *attributes, const u32 *bases, const u32 *values) {
    AttribState *attribState = StateLogged("CharAttribOnList", agent);
    if (!attribState)
        return;
    for (u32 i = 0; i < count; ++i) {
        if (!RankValid("CharAttribOnList", agent, attributes[i], bases[i]))
            return;
    }
    // The server's list replaces what the player changed: every pending
    // change is taken back and its number given back.
    for (const AttribMod &mod : attribState->mods) {
        ArrayAdd(attribState->freeSequences, mod.sequence);
        ModUndo(attribState, mod);
    }
    ArrayTruncate(attribState->mods, 0);
    MemZero(attribState->attrib, sizeof(attribState->attrib));
    ArrayTruncate(attribState->list, 0);
    for (u32 i = 0; i < count; ++i) {
        ListInsert(attribState, attributes[i]);
        SetEntry(attribState, attributes[i], (i32)bases[i], (i32)values[i]);
        BroadcastChanged(attribState, attributes[i]);
    }
    RefreshList(attribState);
}

void CharAttribOnSet(u32 agent, u32 attribute, u32 base, u32 value) {
    AttribState *attribState = StateLogged("CharAttribOnSet", agent);
    if (!attribState || !RankValid("CharAttribOnSet", agent, attribute, base))
        return;
    if (!ListHas(attribState, attribute))
        ListInsert(attribState, attribute);
    SetEntry(attribState, attribute, (i32)base, (i32)value);
    BroadcastChanged(attribState, attribute);
    RefreshList(attribState);
}

void CharAttribOnProfessions(u32 agent) {
    if (AttribState *attribState = StateOf(agent))
        RefreshList(attribState);
}

void CharAttribRemoveAgent(u32 agent) {
    CArray<AttribState> &states = States();
    u32 index;
    if (!FindState(states, agent, &index))
        return;
    StateFree(&states[index]);
    ArrayRemoveOrdered(states, index);
}

void CharAttribClearAll(CArray<AttribState> *states) {
    for (AttribState &attribState : *states)
        StateFree(&attribState);
    ArrayClear(*states);
}

// --- Accessors of the character client ---------------------------------------------------

const AttribEntry *CharCliAttribEnum(u32 agent, u32 *cursor) {
    return CharAttribEnum(agent, cursor);
}

const AttribEntry *CharCliGetAttribute(u32 agent, u32 attribute) {
    if (!(attribute < CHAR_ATTRIBS))
        AssertFail("attrib < CHAR_ATTRIBS", __FILE__, __LINE__);
    return CharAttribGet(agent, attribute);
}

u32 CharCliGetAttribPointsAvail(u32 agent) {
    return CharAttribGetPointsAvail(agent);
}

u32 CharCliGetAttribPointsTotal(u32 agent) {
    return CharAttribGetPointsTotal(agent);
}

void CharCliAttribIncrease(u32 agent, u32 attribute) {
    CharAttribIncrease(agent, attribute);
}

void CharCliAttribDecrease(u32 agent, u32 attribute) {
    CharAttribDecrease(agent, attribute);
}

void CharCliAttribRequestSet(u32 agent, u32 count, const u32 *attributes, const u32 *ranks) {
    CharAttribRequestSet(agent, count, attributes, ranks);
}
