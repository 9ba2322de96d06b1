// The party client's context, its parties and their rosters, the called
// players, the membership lock, the battle list and its tournament filter,
// the reason texts and the reset.
#include "vx/party/partycli.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "vx/agentview/avcharapi.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/party/partycontext.h"

namespace {

// Keeps the client's party state in one context, held in the PROP_SLOT_PARTY property slot, and
// answers questions about it. Party id 0 means the player's own party; any other id is an index
// into the context's party table. Plain getters return zero, null or false without a context,
// while code that changes state goes through PartyGetContext, which asserts. A change to a party's
// minions marks its roster dirty and is broadcast to the frames; the flat roster and its two
// sorted indexes are rebuilt at the next roster lookup. Reset and slot destruction share
// ResetContext.
void *PartyCliContextCreate() {
    return new PartyCliContext();
}

void ResetContext(PartyCliContext *context);

// The context holds its parties and battles by plain pointer, so ResetContext frees them before
// the context itself is deleted.
void PartyCliContextDestroy(void *record) {
    PartyCliContext *context = static_cast<PartyCliContext *>(record);
    if (!context)
        return;
    ResetContext(context);
    delete context;
}

// Registration happens in the constructor, so the one static object below is enough to hook the
// create and destroy callbacks into the slot during static initialisation.
struct PartySlotRegistration {
    PartySlotRegistration() {
        PropRegisterCreate(PROP_SLOT_PARTY, PartyCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_PARTY, PartyCliContextDestroy);
    }
};
PartySlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Text ids of the reason codes; 0 where a code has none.
constexpr u32 REASON_TEXTS[PARTY_REASONS] = {
    59896, 63117, 0,     2582,  2583,  2584,  62668, 55090, 55091, 2585,  2587,  2588,  2589,  62670,
    2590,  2591,  59836, 59837, 61676, 59897, 64065, 64066, 64067, 61677, 59898, 59838, 59899, 61678,
    59900, 64903, 68607, 80958, 2592,  0,     2593,  2594,  2595,  2596,  2597,  2598,  0,     0,
    2599,  2600,  75274, 77637, 2601,  2602,  2603,  2604,  2605,  2606,  2607,  2608,  2609,  2610,
    2611,  2612,  2613,  2614,  2615,  57807, 57808, 2616,  51802, 2617,  51803, 2618,  57809, 2619,
    82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154, 89155, 89156,
};
// Used for a code past the table and for the codes whose entry is 0 (2, 33, 40 and 41). It is also
// the regular text of code 42.
constexpr u32 REASON_TEXT_NONE = 2599;
constexpr u32 REASON_NESTED_TEXT = 82779;
constexpr u32 NOTICE_TEXTS[PARTY_NOTICES] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

const PartyCliContext *ReadContext() {
    return static_cast<const PartyCliContext *>(PropContextGetSlot(PROP_SLOT_PARTY));
}

// Hands out a writable record even to the getters, because a roster lookup may have to rebuild the
// roster first.
PartyRecord *Resolve(u32 party) {
    PartyCliContext *context = static_cast<PartyCliContext *>(PropContextGetSlot(PROP_SLOT_PARTY));
    return context ? PartyResolve(context, party) : nullptr;
}

void AddIndex(CArray<PartyIndexPair> &index, u32 id, u32 position) {
    ArrayAdd(index, PartyIndexPair{id, position});
}

// Orders the pairs by id for the binary search in FindRoster. Equal ids keep their roster order,
// since only a strictly greater id is moved.
void SortIndex(CArray<PartyIndexPair> &index) {
    // Insertion sort: a party has a few dozen members at most.
    for (u32 i = 1; i < index.Count(); ++i) {
        const PartyIndexPair pair = index[i];
        // With ids 5, 9, 7 and i at 2, the 9 moves one place right, the 5 stops the loop, and 7
        // lands at place 1.
        u32 j = i;
        for (; j > 0 && index[j - 1].id > pair.id; --j)
            index[j] = index[j - 1];
        index[j] = pair;
    }
}

// The position is the count before the add, so an entry's position is its own place in the roster.
// The same number goes into the index that leads back to it.
void AddRoster(PartyRecord *record, u32 kind, u32 key) {
    const u32 position = record->roster.Count();
    ArrayAdd(record->roster, PartyRosterEntry{position, kind, key});
    AddIndex(kind == PARTY_ROSTER_PLAYER ? record->playerIndex : record->agentIndex, key, position);
}

// Lays out each player followed by the heroes that player owns, then the henchmen, then the
// minions. Player 1 with hero agent 20, player 2, henchman 30 and minion 40 take positions 0, 1,
// 2, 3 and 4. A hero whose owner is not among the players gets no entry. Entries handed out
// earlier are no longer good after a rebuild.
void RebuildRoster(PartyRecord *record) {
    if (!record->rosterDirty)
        return;
    ArrayClear(record->roster);
    ArrayClear(record->agentIndex);
    ArrayClear(record->playerIndex);
    for (const PartyPlayer &player : record->players) {
        AddRoster(record, PARTY_ROSTER_PLAYER, player.playerId);
        for (const PartyHero &hero : record->heroes) {
            if (hero.ownerId == player.playerId)
                AddRoster(record, PARTY_ROSTER_AGENT, hero.agentId);
        }
    }
    for (const PartyHenchman &henchman : record->henchmen)
        AddRoster(record, PARTY_ROSTER_AGENT, henchman.agentId);
    for (u32 agent : record->minions)
        AddRoster(record, PARTY_ROSTER_AGENT, agent);
    // The pairs were added in roster order, not id order, and the binary search finds ids only in
    // sorted pairs.
    SortIndex(record->agentIndex);
    SortIndex(record->playerIndex);
    record->rosterDirty = false;
}

const PartyRosterEntry *FindRoster(PartyRecord *record, CArray<PartyIndexPair> PartyRecord::*index, u32 id) {
    if (!record)
        return nullptr;
    // Has to come before the index is read, because a dirty record's pairs may still describe the
    // old members.
    RebuildRoster(record);
    const CArray<PartyIndexPair> &pairs = record->*index;
    // Finds the first pair whose id is not below the wanted one. For 7 among 5, 7, 9 the range
    // goes from 0..3 to 0..1 to 1..1, and pair 1 matches. An absent id ends on a larger pair or at
    // the count, which the test after the loop catches.
    u32 low = 0, high = pairs.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (pairs[mid].id < id)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < pairs.Count() && pairs[low].id == id)
        return &record->roster[pairs[low].position];
    return nullptr;
}

// Adds to whatever the array already holds, in the order the invitations were linked.
void AppendIds(const PartyInviteList &list, CArray<u32> *ids) {
    ASSERT(ids);
    for (const PartyRecord *record = list.head; record; record = record->next)
        ArrayAdd(*ids, record->partyId);
}

// A battle that names a tournament is hidden while the tournament's record is not there. The open
// type needs a record with kind 0 and types A and B one with a non-zero kind, so these three fail
// with tournament id 0 as well. Other types pass.
bool PassesFilter(const PartyBattle *battle) {
    const MissionTournRecord *tournament =
        battle->tournamentId ? MissionCliTournGetEntry(battle->tournamentId) : nullptr;
    if (battle->tournamentId && !tournament)
        return false;
    switch (battle->type) {
    case PARTY_BATTLE_TOURNAMENT_OPEN:
        return tournament && !tournament->kind;
    case PARTY_BATTLE_TOURNAMENT_A:
    case PARTY_BATTLE_TOURNAMENT_B:
        return tournament && tournament->kind;
    default:
        return true;
    }
}

void BroadcastCall(u32 current, u32 value, u32 cleared) {
    // Current player, that player's call value, and the player whose call ended, with 0 for none.
    // The array lives on this stack frame, so a receiver must copy what it wants to keep.
    u32 payload[3] = {current, value, cleared};
    FrameBroadcast(UI_MSG_PARTY_CALL_CHANGED, payload, nullptr);
}

} // namespace

// --- Shared with the handlers and requests ------------------------------------------------

PartyCliContext *PartyGetContext() {
    PartyCliContext *context = static_cast<PartyCliContext *>(PropContextGetSlot(PROP_SLOT_PARTY));
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

// Null is a normal answer: there may be no own party, the id may be past the table, or its slot
// may be empty.
PartyRecord *PartyResolve(PartyCliContext *context, u32 party) {
    if (!party)
        return context->own;
    return party < context->parties.Count() ? context->parties[party] : nullptr;
}

// Gives frames the same convention the getters take. With own party 12, id 12 becomes 0 and id 7
// stays 7.
u32 PartyUiId(const PartyCliContext *context, u32 partyId) {
    return context->own && context->own->partyId == partyId ? 0 : partyId;
}

PartyRecord *PartyResolveOrCreate(PartyCliContext *context, u32 party) {
    if (PartyRecord *record = PartyResolve(context, party))
        return record;
    // Id 0 never creates a party, as it only refers to the own one. The upper bound keeps a wild
    // id from growing the table without limit.
    if (!party || party >= PARTY_IDS)
        return nullptr;
    const u32 count = context->parties.Count();
    if (party >= count) {
        // Fills the gap with null so that PartyResolve can tell an empty slot: with 3 slots and id
        // 6 the count becomes 7 and slots 3 to 6 are cleared before the new record goes into 6.
        ArraySetCount(context->parties, party + 1);
        for (u32 i = count; i <= party; ++i)
            context->parties[i] = nullptr;
    }
    PartyRecord *record = new PartyRecord();
    record->partyId = party;
    context->parties[party] = record;
    return record;
}

// Unlinking first keeps the neighbours in an invite list from pointing at freed memory. Clearing
// the party table's slot, or any other pointer to the record, is left to the caller.
void PartyFree(PartyRecord *record) {
    if (!record)
        return;
    PartyUnlink(record);
    delete record;
}

void PartyLink(PartyInviteList *list, PartyRecord *record) {
    // A record has one pair of links and so can be in one list at a time. This must run before the
    // tail is read, since the record may itself be the tail of the same list; linking it again
    // then moves it to the end.
    PartyUnlink(record);
    record->list = list;
    record->prev = list->tail;
    record->next = nullptr;
    if (list->tail)
        list->tail->next = record;
    else
        list->head = record;
    list->tail = record;
    ++list->count;
}

void PartyUnlink(PartyRecord *record) {
    PartyInviteList *list = record->list;
    // A null list means the record is in none, which makes a second unlink harmless.
    if (!list)
        return;
    if (record->prev)
        record->prev->next = record->next;
    else
        list->head = record->next;
    if (record->next)
        record->next->prev = record->prev;
    else
        list->tail = record->prev;
    --list->count;
    record->list = nullptr;
    record->prev = record->next = nullptr;
}

// Locks nest, and frames hear only of the change between unlocked and locked: two takes followed
// by two releases send one message with 1 and one with 0.
void PartyTakeLock(PartyCliContext *context) {
    if (++context->lockCount == 1) {
        u32 locked = 1;
        FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked, nullptr);
    }
}

bool PartyReleaseLock(PartyCliContext *context) {
    // A release without a matching take is reported as false, and the count does not wrap below
    // zero.
    if (!context->lockCount)
        return false;
    if (--context->lockCount == 0) {
        u32 locked = 0;
        FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked, nullptr);
    }
    return true;
}

void PartyFreeBattles(PartyCliContext *context) {
    for (PartyBattle *battle : context->battles)
        delete battle;
    ArrayClear(context->battles);
}

void PartyRefreshAgent(u32 agentId) {
    AvRefreshPartyState(agentId);
}

void PartyRefreshAll() {
    AvRefreshAllPartyStates();
}

// False means there is no game connection and nothing was sent. The record is passed on as raw
// bytes, so the size must cover the whole message.
bool PartySend(const void *record, u32 bytes) {
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return false;
    MsgConnSend(conn, bytes, record);
    return true;
}

// --- Accessors ----------------------------------------------------------------------------

u32 PartyCliGetPartyId() {
    const PartyCliContext *context = ReadContext();
    return context && context->own ? context->own->partyId : 0;
}

u32 PartyCliGetPlayerCount(u32 party) {
    const PartyRecord *record = Resolve(party);
    return record ? record->players.Count() : 0;
}

// Points into the party's own array, as the henchman, hero and minion getters do, so use it before
// the array next changes.
const PartyPlayer *PartyCliGetPlayer(u32 party, u32 index) {
    const PartyRecord *record = Resolve(party);
    return record && index < record->players.Count() ? &record->players[index] : nullptr;
}

u32 PartyCliGetHenchmanCount(u32 party) {
    const PartyRecord *record = Resolve(party);
    return record ? record->henchmen.Count() : 0;
}

const PartyHenchman *PartyCliGetHenchman(u32 party, u32 index) {
    const PartyRecord *record = Resolve(party);
    return record && index < record->henchmen.Count() ? &record->henchmen[index] : nullptr;
}

u32 PartyCliGetHeroCount(u32 party) {
    const PartyRecord *record = Resolve(party);
    return record ? record->heroes.Count() : 0;
}

const PartyHero *PartyCliGetHero(u32 party, u32 index) {
    const PartyRecord *record = Resolve(party);
    return record && index < record->heroes.Count() ? &record->heroes[index] : nullptr;
}

u32 PartyCliGetMinionCount(u32 party) {
    const PartyRecord *record = Resolve(party);
    return record ? record->minions.Count() : 0;
}

const u32 *PartyCliGetMinion(u32 party, u32 index) {
    const PartyRecord *record = Resolve(party);
    return record && index < record->minions.Count() ? &record->minions[index] : nullptr;
}

// The index is the place in the players array, not the roster position, and is written only on
// success. Pass null to ask just whether the player is there.
bool PartyCliFindPlayer(u32 party, u32 playerId, u32 *index) {
    const PartyRecord *record = Resolve(party);
    if (!record)
        return false;
    for (u32 i = 0; i < record->players.Count(); ++i) {
        if (record->players[i].playerId == playerId) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

bool PartyCliFindHenchman(u32 party, u32 agentId, u32 *index) {
    const PartyRecord *record = Resolve(party);
    if (!record)
        return false;
    for (u32 i = 0; i < record->henchmen.Count(); ++i) {
        if (record->henchmen[i].agentId == agentId) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// Unlike the player and henchman searches, this one reports the hero's owner, not an index.
bool PartyCliFindHero(u32 party, u32 agentId, u32 *owner) {
    const PartyRecord *record = Resolve(party);
    if (!record)
        return false;
    for (const PartyHero &hero : record->heroes) {
        if (hero.agentId == agentId) {
            if (owner)
                *owner = hero.ownerId;
            return true;
        }
    }
    return false;
}

u32 PartyCliGetPartyValue(u32 party) {
    const PartyRecord *record = Resolve(party);
    return record ? record->value : 0;
}

const PartyRosterEntry *PartyCliGetRosterEntry(u32 party, u32 position) {
    PartyRecord *record = Resolve(party);
    if (!record)
        return nullptr;
    RebuildRoster(record);
    return position < record->roster.Count() ? &record->roster[position] : nullptr;
}

const PartyRosterEntry *PartyCliFindRosterAgent(u32 party, u32 agentId) {
    return FindRoster(Resolve(party), &PartyRecord::agentIndex, agentId);
}

const PartyRosterEntry *PartyCliFindRosterPlayer(u32 party, u32 playerId) {
    return FindRoster(Resolve(party), &PartyRecord::playerIndex, playerId);
}

const PartyPlayer *PartyCliGetCalledPlayer(u32 n) {
    const PartyCliContext *context = ReadContext();
    if (!context || !context->own || n >= context->called.Count())
        return nullptr;
    // The array holds positions in the own party's players, oldest call first, so it is read from
    // the back: with 2, 0, 5 stored, n = 0 gives position 5 and n = 2 gives position 2.
    const u32 position = context->called[context->called.Count() - 1 - n];
    const PartyRecord *own = context->own;
    return position < own->players.Count() ? &own->players[position] : nullptr;
}

bool PartyCliGetPlayerFlag2(u32 party, u32 playerId) {
    u32 index;
    if (!PartyCliFindPlayer(party, playerId, &index))
        return false;
    // Needs no null check, because the search just found this index in the same party.
    return (PartyCliGetPlayer(party, index)->flags & PARTY_PLAYER_FLAG2) != 0;
}

u32 PartyCliGetFlags() {
    const PartyCliContext *context = ReadContext();
    return context ? context->flags : 0;
}

bool PartyCliIsLeader() {
    return (PartyCliGetFlags() & PARTY_FLAG_LEADER) != 0;
}

bool PartyCliGetModeFlag() {
    return (PartyCliGetFlags() & PARTY_FLAG_MODE) != 0;
}

bool PartyCliIsServerLocked() {
    return (PartyCliGetFlags() & PARTY_FLAG_SERVER_LOCK) != 0;
}

bool PartyCliIsMapRequested() {
    return (PartyCliGetFlags() & PARTY_FLAG_MAP_REQUESTED) != 0;
}

u32 PartyCliGetMembershipLockCount() {
    const PartyCliContext *context = ReadContext();
    return context ? context->lockCount : 0;
}

bool PartyCliIsMembershipLocked() {
    return PartyCliGetMembershipLockCount() > 0;
}

u32 PartyCliGetBattleState() {
    const PartyCliContext *context = ReadContext();
    return context ? context->battleState : 0;
}

bool PartyCliHasPendingParty() {
    return PartyCliGetBattleState() != 0;
}

bool PartyCliIsPartyFormed() {
    const PartyCliContext *context = ReadContext();
    return context && (context->battleState == 3 || (context->optionWord & 1));
}

void PartyCliGetInvitesIn(CArray<u32> *ids) {
    if (const PartyCliContext *context = ReadContext())
        AppendIds(context->invitesIn, ids);
}

void PartyCliGetInvitesOut(CArray<u32> *ids) {
    if (const PartyCliContext *context = ReadContext())
        AppendIds(context->invitesOut, ids);
}

bool PartyCliIsInvitedPlayer(u32 playerId) {
    const PartyCliContext *context = ReadContext();
    if (!context)
        return false;
    for (const PartyRecord *record = context->invitesOut.head; record; record = record->next) {
        for (const PartyPlayer &player : record->players) {
            if (player.playerId == playerId)
                return true;
        }
    }
    return false;
}

// Ignores the tournament filter that PartyCliNextBattle applies, and may return null for a slot
// inside the range.
const PartyBattle *PartyCliGetBattle(u32 battleIndex) {
    const PartyCliContext *context = ReadContext();
    if (!context || battleIndex >= context->battles.Count())
        return nullptr;
    return context->battles[battleIndex];
}

// Start with the cursor at 0 and call until null. The cursor is left one past the battle returned,
// so that battle's index is the cursor less 1: if slots 0 and 1 are empty or filtered out, slot 2
// comes back with the cursor at 3.
const PartyBattle *PartyCliNextBattle(u32 *cursor) {
    ASSERT(cursor);
    const PartyCliContext *context = ReadContext();
    if (!context)
        return nullptr;
    for (; *cursor < context->battles.Count(); ++*cursor) {
        const PartyBattle *battle = context->battles[*cursor];
        if (battle && PassesFilter(battle)) {
            ++*cursor;
            return battle;
        }
    }
    return nullptr;
}

const char16_t *PartyCliGetReasonText(u32 code) {
    const u32 textId = code < PARTY_REASONS && REASON_TEXTS[code] ? REASON_TEXTS[code] : REASON_TEXT_NONE;
    if (code == 46 || code == 47 || code == 68) {
        // The current map's party sizes: the least and the most, and for 68
        // how many more the map allows than the party has room for.
        const ConstMissionClientData *row =
            MissionCliGetMapId() < MISSIONS ? ConstMissionGetClientData(MissionCliGetMapId()) : nullptr;
        // Without a row for the current map both sizes are 0. With limits of 4 and 8, codes 46 and
        // 47 get 4 and 8, and code 68 gets 8 - 4 = 4.
        const u32 least = row ? row->partyLimit[0] : 0;
        const u32 most = row ? row->partyLimit[1] : 0;
        if (code == 68)
            return TextEncodeIdParams(textId, TEXT_PARAM_NUM1, most - least, 0);
        return TextEncodeIdParams(textId, TEXT_PARAM_NUM1, least, TEXT_PARAM_NUM1 + 1, most, 0);
    }
    // This text takes another encoded text as its parameter instead of a number.
    if (code == 70)
        return TextEncodeIdParams(textId, TEXT_PARAM_CODED1, TextEncodeId(REASON_NESTED_TEXT), 0);
    return TextEncodeId(textId);
}

// Returns null for an index past the table, where PartyCliGetReasonText falls back to a default
// text.
const char16_t *PartyCliGetNoticeText(u32 index) {
    return index < PARTY_NOTICES ? TextEncodeId(NOTICE_TEXTS[index]) : nullptr;
}

bool PartyCliHasSelectionLists() {
    const PartyCliContext *context = ReadContext();
    return context && (context->contextFlags & PARTY_CONTEXT_SELECTION);
}

// Asserts that there is a context. The two pointers lead into it, so the lists change under the
// caller and are emptied by a reset.
PartySelectionLists PartyCliGetSelectionLists() {
    const PartyCliContext *context = PartyGetContext();
    return PartySelectionLists{&context->selectionValues, &context->selectionTriples};
}

void PartyCliReset() {
    if (PartyCliContext *context = static_cast<PartyCliContext *>(PropContextGetSlot(PROP_SLOT_PARTY)))
        ResetContext(context);
}

namespace {

void ResetContext(PartyCliContext *context) {
    PartyFree(context->building);
    context->building = nullptr;
    // The parties go before the invite lists are reset, because PartyFree unlinks each one through
    // its pointer to the list it is in.
    for (PartyRecord *record : context->parties)
        PartyFree(record);
    ArrayClear(context->parties);
    // The own party is among the parties; a team agent's party too.
    context->own = nullptr;
    context->invitesIn = PartyInviteList();
    context->invitesOut = PartyInviteList();
    PartyFreeBattles(context);
    ArrayClear(context->called);
    // The flags, the lock count and the battle state drop to zero here without a broadcast from
    // this function.
    context->flags = 0;
    context->lockCount = 0;
    context->battleState = 0;
    PartySearchFreeListings(&context->search);
    ArrayClear(context->selectionValues);
    ArrayClear(context->selectionTriples);
    context->contextFlags = 0;
}

} // namespace

// --- The character module's calls ------------------------------------------------------------

void PartyCliAddMinion(u32 party, u32 agentId) {
    PartyCliContext *context = PartyGetContext();
    // Creates the party when the id is not known yet. A minion already listed returns early, with
    // no message and no refresh.
    PartyRecord *record = PartyResolveOrCreate(context, party);
    if (!record)
        return;
    for (u32 agent : record->minions) {
        if (agent == agentId)
            return;
    }
    ArrayAdd(record->minions, agentId);
    record->rosterDirty = true;
    // Carries a pointer to the new last element of the minion array, so it is good only until that
    // array changes.
    PartyUiMinion payload = {PartyUiId(context, record->partyId), &record->minions.Top()};
    FrameBroadcast(UI_MSG_PARTY_MINION_ADDED, &payload, nullptr);
    PartyRefreshAgent(agentId);
}

void PartyCliRemoveMinion(u32 party, u32 agentId) {
    PartyCliContext *context = PartyGetContext();
    if (PartyRecord *record = PartyResolve(context, party)) {
        for (u32 i = 0; i < record->minions.Count(); ++i) {
            if (record->minions[i] != agentId)
                continue;
            // Leaving the loop after one removal is enough, since PartyCliAddMinion lists an agent
            // once. The ordered removal keeps the remaining minions in their roster order.
            ArrayRemoveOrdered(record->minions, i);
            record->rosterDirty = true;
            u32 payload[2] = {PartyUiId(context, record->partyId), agentId};
            FrameBroadcast(UI_MSG_PARTY_MINION_REMOVED, payload, nullptr);
            break;
        }
    }
    // Runs even when the party or the minion was not found, unlike the broadcast.
    PartyRefreshAgent(agentId);
}

// Works on the own party only and ignores players who are not in it. A non-zero value makes the
// player's call the newest, and zero ends it. With positions 1 and 3 called, a new value for 1
// reorders them to 3, 1; clearing 1 then leaves 3 as the newest.
void PartyCliSetCallValue(u32 playerId, u32 value) {
    PartyCliContext *context = PartyGetContext();
    u32 position;
    if (!context->own || !PartyCliFindPlayer(0, playerId, &position))
        return;
    PartyPlayer &player = context->own->players[position];
    const u32 old = player.callValue;
    player.callValue = value;
    bool wasNewest = false;
    // The old entry goes before a new one is added, so a player is in the array once at most.
    if (old) {
        for (u32 i = 0; i < context->called.Count(); ++i) {
            if (context->called[i] == position) {
                // Has to be worked out before the removal, which changes the count it is compared
                // with.
                wasNewest = i + 1 == context->called.Count();
                ArrayRemoveOrdered(context->called, i);
                break;
            }
        }
    }
    if (value) {
        ArrayAdd(context->called, position);
        BroadcastCall(playerId, value, 0);
        return;
    }
    if (wasNewest) {
        // The cleared call has already left the array, so number 0 is now the call made before it,
        // and frames are told to show that one again.
        if (const PartyPlayer *newest = PartyCliGetCalledPlayer(0)) {
            BroadcastCall(newest->playerId, newest->callValue, playerId);
            return;
        }
    }
    BroadcastCall(0, 0, playerId);
}

void PartyCliSetPlayerAgent(u32 playerId, u32 agentId) {
    PartyCliSetCallValue(playerId, agentId);
}
