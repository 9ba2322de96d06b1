// The party module's definitions of the game channel and its start-up
// registration.
#include "vx/party/partymsg.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/comm/commcli.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partycontext.h"

namespace {

// These short names exist only for the tables below and are undefined again at the end of the
// namespace, because macros such as S and B would otherwise rewrite unrelated code. WORDS counts
// the u32 elements of a definition, the message id included, so {442} counts as 1.
#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// What the server sends.
const u32 PARTY_SRV_440[] = {440, U16, U8};
// The field order must match MsgBattle, which OnBattle copies the message into, and S(32) must
// equal PARTY_BATTLE_NAME_CHARS. Message 443 uses the same handler, so both definitions have to
// change together.
const u32 PARTY_SRV_441[] = {441, U8, U8, S(32), U32, U8, U32};
const u32 PARTY_SRV_442[] = {442};
const u32 PARTY_SRV_443[] = {443, U8, U8, S(32), U32, U8, U32};
const u32 PARTY_SRV_444[] = {444};
const u32 PARTY_SRV_445[] = {445, U8};
const u32 PARTY_SRV_446[] = {446, U8};
const u32 PARTY_SRV_447[] = {447};
const u32 PARTY_SRV_448[] = {448};
const u32 PARTY_SRV_449[] = {449, U16, U8, S(122)};
const u32 PARTY_SRV_450[] = {450, U8};
const u32 PARTY_SRV_451[] = {451, U32};
const u32 PARTY_SRV_452[] = {452, U8};
const u32 PARTY_SRV_453[] = {453, U16, U16, S(20), U8, U8};
const u32 PARTY_SRV_454[] = {454, U16, U16};
const u32 PARTY_SRV_455[] = {455, U16};
const u32 PARTY_SRV_456[] = {456, U16, U16, U16, U8, U8};
const u32 PARTY_SRV_457[] = {457, U16, U16, U16};
const u32 PARTY_SRV_458[] = {458, U16};
const u32 PARTY_SRV_459[] = {459, U16};
const u32 PARTY_SRV_460[] = {460, U16};
const u32 PARTY_SRV_461[] = {461, U16};
const u32 PARTY_SRV_462[] = {462, U16};
const u32 PARTY_SRV_463[] = {463, U16};
const u32 PARTY_SRV_464[] = {464, U8};
const u32 PARTY_SRV_465[] = {465, U16, U16, U8};
const u32 PARTY_SRV_466[] = {466, U16, U16};
const u32 PARTY_SRV_467[] = {467, U16, U16};
const u32 PARTY_SRV_468[] = {468, U16, U16};
const u32 PARTY_SRV_469[] = {469, U16, U16};
const u32 PARTY_SRV_470[] = {470, U16, U16};
const u32 PARTY_SRV_471[] = {471, U16, U16, U8};
const u32 PARTY_SRV_472[] = {472, U16};
const u32 PARTY_SRV_473[] = {473, U16};
const u32 PARTY_SRV_474[] = {474, S(122)};
const u32 PARTY_SRV_475[] = {475};
const u32 PARTY_SRV_476[] = {476, U8};
// Two lists in one message: up to 16 values, then up to 16 structures of three U32 each. Both
// limits must stay equal to SELECTION_MAX, since MsgSelection reserves exactly that much room.
const u32 PARTY_SRV_477[] = {477, MSG_VAR_COUNT(1, 16), MSG_VAR_BLOB, MSG_STRUCT(16), U32, U32, U32};
const u32 PARTY_SRV_478[] = {478};
const u32 PARTY_SRV_479[] = {479, U8, U8, S(122)};
const u32 PARTY_SRV_480[] = {480, U16, U8};
const u32 PARTY_SRV_481[] = {481, U16, U16};
const u32 PARTY_SRV_482[] = {482, U16, U16};
// The two strings have the sizes of the text and the name in PartyListing. The row hands this
// message to the party search's PartySearchOnListing.
const u32 PARTY_SRV_483[] = {483, U16, U16, U8, U8, U8, U8, U8, S(32), S(20), U8, U8, U8, U32};
const u32 PARTY_SRV_484[] = {484, U16};
const u32 PARTY_SRV_485[] = {485, U16};
const u32 PARTY_SRV_486[] = {486, U16, U8, U8};
// The ids jump from 486 to 488, so a row's place in the table cannot be computed from its message
// id.
const u32 PARTY_SRV_488[] = {488, U16, U8, U8};
const u32 PARTY_SRV_489[] = {489, U8};
const u32 PARTY_SRV_490[] = {490, S(122)};
const u32 PARTY_SRV_491[] = {491, U8};
const u32 PARTY_SRV_492[] = {492, U8};

// What the client sends.
const u32 PARTY_CLI_160[] = {160};
const u32 PARTY_CLI_161[] = {161};
const u32 PARTY_CLI_162[] = {162};
const u32 PARTY_CLI_163[] = {163, U8};
const u32 PARTY_CLI_164[] = {164, U16};
const u32 PARTY_CLI_165[] = {165, U16};
const u32 PARTY_CLI_166[] = {166, U16};
const u32 PARTY_CLI_167[] = {167, U16};
const u32 PARTY_CLI_168[] = {168, U16};
const u32 PARTY_CLI_169[] = {169, S(20)};
const u32 PARTY_CLI_170[] = {170};
const u32 PARTY_CLI_171[] = {171};
const u32 PARTY_CLI_172[] = {172, U8, S(64)};
const u32 PARTY_CLI_173[] = {173, U8};
const u32 PARTY_CLI_174[] = {174, U16, U32, U8};
const u32 PARTY_CLI_175[] = {175};
const u32 PARTY_CLI_176[] = {176, U16};
const u32 PARTY_CLI_177[] = {177, U16};
const u32 PARTY_CLI_178[] = {178, U8, S(32), U16};
const u32 PARTY_CLI_179[] = {179};
const u32 PARTY_CLI_180[] = {180, U16};
const u32 PARTY_CLI_181[] = {181, U16};
const u32 PARTY_CLI_182[] = {182, U8};
const u32 PARTY_CLI_183[] = {183, U8};
// The 16-byte blob has the size of the key that PartyCliTravelToKey takes.
const u32 PARTY_CLI_184[] = {184, B(16), U8};
const u32 PARTY_CLI_185[] = {185, U16, U8, U16, U8, U8};
const u32 PARTY_CLI_186[] = {186, U8};

// --- Handlers -------------------------------------------------------------------------

// The decoded forms.
struct MsgValue {
    u32 id, value;
};
// Fields the definitions send as U8 or U16 are whole u32 members here. The member order is the
// field order of the message, so reordering a member silently swaps values.
struct MsgPair {
    u32 id, first, second;
};
// Also used for messages 466 to 469, which define only two fields after the id; for those, third
// carries nothing and must not be read.
struct MsgTriple {
    u32 id, first, second, third;
};
struct MsgBattle {
    u32 id, index, type;
    char16_t name[PARTY_BATTLE_NAME_CHARS];
    u32 first, second, tournamentId;
};
// The number comes before the switch here, while the PartyUiNotice payload has them the other way
// round.
struct MsgNotice {
    u32 id, value, on;
    char16_t notice[PARTY_NOTICE_CHARS];
};
struct MsgState {
    u32 id, state, second;
    char16_t notice[PARTY_NOTICE_CHARS];
};
struct MsgText {
    u32 id;
    char16_t text[PARTY_NOTICE_CHARS];
};
struct MsgHenchman {
    u32 id, party, agent;
    char16_t name[PARTY_HENCHMAN_NAME_CHARS];
    u32 first, second;
};
struct MsgHero {
    u32 id, party, owner, agent, first, second;
};
// Sizes both arrays of MsgSelection and caps both counts when OnSelectionLists copies them.
constexpr u32 SELECTION_MAX = 16;
// Both arrays take their full room whatever the counts say, so tripleCount is at a fixed offset.
// Only the first valueCount and tripleCount elements are meaningful.
struct MsgSelection {
    u32 id, valueCount;
    u16 values[SELECTION_MAX];
    u32 tripleCount;
    PartySelectionTriple triples[SELECTION_MAX];
};

// Copies the message into a local structure instead of casting the pointer, so the handler needs
// no particular alignment and may change its copy, as Terminate does. T must be a plain structure
// laid out like the decoded message, because sizeof(T) bytes are taken as they are.
template <class T>
T Decode(const void *msg) {
    T m;
    memcpy(&m, msg, sizeof(m));
    return m;
}

// Reads just the leading id, for callers that log a message without knowing or needing the rest of
// its layout.
u32 MessageId(const void *msg) {
    u32 id;
    memcpy(&id, msg, sizeof(id));
    return id;
}

// Forces a terminator into the last character, so text that fills its field is still a valid
// string: a 20-character henchman name keeps at most 19. Shorter text keeps its own earlier
// terminator. chars must be the full array size and at least 1.
void Terminate(char16_t *text, u32 chars) {
    text[chars - 1] = 0;
}

// The payload is the address of the parameter, so it lives only until this call returns; a
// receiver that needs the id later has to copy it.
void BroadcastParty(u32 msgId, u32 party) {
    FrameBroadcast(msgId, &party, nullptr);
}

void BroadcastPair(u32 msgId, u32 first, u32 second) {
    u32 payload[2] = {first, second};
    FrameBroadcast(msgId, payload, nullptr);
}

// Looks the text up once and uses it for both the chat line and the window payload, so the two
// always agree. The chat line is posted before the windows are told.
void BroadcastReason(u32 msgId, u32 code, bool toChat) {
    const char16_t *text = PartyCliGetReasonText(code);
    if (toChat)
        CommCliPostMessage(PARTY_CHAT_CHANNEL, text);
    PartyUiReason payload = {code, text};
    FrameBroadcast(msgId, &payload, nullptr);
}

// Every form of battle answer goes out through this one payload. A real code comes with index
// PARTY_ANSWER_REASON, and a notice comes with code PARTY_REASONS, meaning no refusal.
void BroadcastAnswer(u32 code, u32 index, const char16_t *text) {
    PartyUiBattleAnswer payload = {code, index, text};
    FrameBroadcast(UI_MSG_PARTY_BATTLE_ANSWER, &payload, nullptr);
}

// The party a member message names: the one being built when the ids match
// (then `silent`), else a held party; null (logged) when neither.
PartyRecord *MemberParty(PartyCliContext *context, u32 msgId, u32 party, bool *silent) {
    *silent = false;
    // The build is checked before the held parties. When a held party is being rebuilt under the
    // same id, new members therefore go into the build, and the held record stays as it is until
    // OnBuildEnd. Silent tells the caller to skip the UI message, as windows cannot look up a
    // party still being built.
    if (context->building && context->building->partyId == party) {
        *silent = true;
        return context->building;
    }
    PartyRecord *record = PartyResolve(context, party);
    if (!record)
        GcGameDrop(msgId, "PartyCli message %u (party %u): Party not held; ignored", msgId, party);
    return record;
}

// A held party, or null (logged).
PartyRecord *HeldParty(PartyCliContext *context, u32 msgId, u32 party) {
    // Unlike MemberParty this never looks at the build. Removals, flag changes and invitations
    // therefore act on the held record, even while a build with the same id is running.
    PartyRecord *record = PartyResolve(context, party);
    if (!record)
        GcGameDrop(msgId, "PartyCli message %u (party %u): Party not held; ignored", msgId, party);
    return record;
}

// A held player of a held party, or null (logged).
PartyPlayer *HeldPlayer(PartyCliContext *context, u32 msgId, u32 party, u32 playerId, PartyRecord **record,
                        u32 *position) {
    *record = HeldParty(context, msgId, party);
    // On failure the caller gets null and position is left unset, so it may be read only after a
    // non-null return. The record, in contrast, is set even when only the player is missing.
    if (!*record)
        return nullptr;
    for (u32 i = 0; i < (*record)->players.Count(); ++i) {
        if ((*record)->players[i].playerId == playerId) {
            *position = i;
            // The pointer goes into the array's own storage, so it is good only until players are
            // added or removed.
            return &(*record)->players[i];
        }
    }
    GcGameDrop(msgId, "PartyCli message %u (party %u, player %u): Player not held; ignored", msgId, party, playerId);
    return nullptr;
}

// Chooses which held party is the own one and sets the leader flag. Id 0 keeps the current own
// party, possibly none, and changes just the flags. The party must already be held, so a build of
// it has to end before this message names it.
u32 OnOwnParty(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *own = m.first ? PartyResolve(context, m.first) : context->own;
    if (m.first && !own) {
        GcGameDrop(m.id, "PartyCliOnOwnParty (party %u): Party not held; ignored", m.first);
        return 1;
    }
    // Being told the own party settles outstanding requests: the start, leave and battle pending
    // bits are all dropped, even when the party stays the same.
    context->flags &= ~PARTY_FLAGS_PENDING;
    // The called list holds positions in the own party's players, which would point at the wrong
    // people in another party. It is kept when the same party is named again.
    if (own != context->own)
        ArrayClear(context->called);
    context->own = own;
    if (m.second)
        context->flags |= PARTY_FLAG_LEADER;
    else
        context->flags &= ~PARTY_FLAG_LEADER;
    // Sends the id as received, not through PartyUiId, so a window sees the real id here, or 0
    // when the server named none.
    BroadcastPair(UI_MSG_PARTY_OWN_SET, m.first, m.second);
    if (m.second)
        FrameBroadcast(UI_MSG_PARTY_LEADER_CHANGED, nullptr, nullptr);
    PartyRefreshAll();
    return 1;
}

// Stores a battle under the index the server gave it, replacing one already there. The battles
// array is therefore sparse and its readers must expect null slots.
u32 OnBattle(const void *msg, void *) {
    MsgBattle m = Decode<MsgBattle>(msg);
    Terminate(m.name, PARTY_BATTLE_NAME_CHARS);
    PartyCliContext *context = PartyGetContext();
    const u32 count = context->battles.Count();
    if (m.index >= count) {
        // Grows the array to reach the index and nulls the new slots, because later code deletes
        // or tests each slot. With 2 slots and index 5 the count becomes 6 and slots 2 to 5 are
        // set to null.
        ArraySetCount(context->battles, m.index + 1);
        for (u32 i = count; i <= m.index; ++i)
            context->battles[i] = nullptr;
    }
    PartyBattle *battle = new PartyBattle();
    battle->index = m.index;
    battle->type = m.type;
    memcpy(battle->name, m.name, sizeof(battle->name));
    battle->first = m.first;
    battle->second = m.second;
    battle->tournamentId = m.tournamentId;
    // The context owns the battles, so the one being replaced is freed here; deleting a null slot
    // does nothing. Pointers to the old battle held elsewhere end at this point.
    delete context->battles[m.index];
    context->battles[m.index] = battle;
    // Only PARTY_MSG_BATTLE announces the change at once. The other id on this handler stores
    // silently, as does an open tournament battle, and the windows learn of those from a later
    // change message.
    if (m.id == PARTY_MSG_BATTLE && m.type != PARTY_BATTLE_TOURNAMENT_OPEN)
        FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

u32 OnBattlesCleared(const void *, void *) {
    PartyFreeBattles(PartyGetContext());
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

// Changes no data; it tells the windows to read the battles again, which lets the server send
// several silent battles and announce them once.
u32 OnBattlesChanged(const void *, void *) {
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

u32 OnBattleRemoved(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    // The slot is emptied but not taken out, because the other battles are found by their index.
    // An index past the end removes nothing, yet the windows are still told.
    if (m.value < context->battles.Count()) {
        delete context->battles[m.value];
        context->battles[m.value] = nullptr;
    }
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    return 1;
}

// Ends the pending start request, so the request state is already clear when the chat line and the
// window message go out.
u32 OnStartRefused(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyGetContext()->flags &= ~PARTY_FLAG_START_PENDING;
    BroadcastReason(UI_MSG_PARTY_START_REFUSED, m.value, true);
    return 1;
}

// Takes the membership lock once per message, so each one needs its own OnUnlocked to bring the
// count back. The lock also answers a pending start request, whose bit is cleared in the same
// step.
u32 OnLocked(const void *, void *) {
    PartyCliContext *context = PartyGetContext();
    PartyTakeLock(context);
    context->flags = (context->flags & ~PARTY_FLAG_START_PENDING) | PARTY_FLAG_SERVER_LOCK;
    u32 on = 1;
    FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &on, nullptr);
    return 1;
}

// Undoes OnLocked and drops the offered battles as well. Battles, flags and window messages are
// handled whether or not the lock was held; only the count depends on it.
u32 OnUnlocked(const void *msg, void *) {
    PartyCliContext *context = PartyGetContext();
    PartyFreeBattles(context);
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    // The flags change before the lock message goes out, so a window that asks for the lock state
    // in response gets the new one.
    context->flags &= ~(PARTY_FLAG_START_PENDING | PARTY_FLAG_SERVER_LOCK);
    u32 on = 0;
    FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &on, nullptr);
    if (!PartyReleaseLock(context))
        GcGameDrop(MessageId(msg), "PartyCliOnUnlocked: Membership lock not held; count stays 0");
    return 1;
}

u32 OnNotice(const void *msg, void *) {
    MsgNotice m = Decode<MsgNotice>(msg);
    Terminate(m.notice, PARTY_NOTICE_CHARS);
    PartyCliContext *context = PartyGetContext();
    if (m.on)
        context->flags |= PARTY_FLAG_NOTICE;
    else
        context->flags &= ~PARTY_FLAG_NOTICE;
    // The text points into this function's local copy, so a receiver must copy it to keep it. It
    // is never null here, though it may be empty.
    PartyUiNotice payload = {m.notice, m.on, m.value};
    FrameBroadcast(UI_MSG_PARTY_NOTICE, &payload, nullptr);
    return 1;
}

u32 OnRequestRefused(const void *msg, void *) {
    BroadcastReason(UI_MSG_PARTY_REQUEST_REFUSED, Decode<MsgValue>(msg).value, true);
    return 1;
}

u32 OnOptionWord(const void *msg, void *) {
    // The word is stored before the refresh, so code run by the refresh can already see the new
    // value.
    PartyGetContext()->optionWord = Decode<MsgValue>(msg).value;
    MissionCliTournRefreshNotice();
    return 1;
}

u32 OnMode(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    // The flag keeps only on or off, while the windows receive the full number: a mode of 2 sets
    // the flag and is broadcast as 2.
    if (m.value)
        context->flags |= PARTY_FLAG_MODE;
    else
        context->flags &= ~PARTY_FLAG_MODE;
    u32 mode = m.value;
    FrameBroadcast(UI_MSG_PARTY_MODE_CHANGED, &mode, nullptr);
    return 1;
}

u32 OnHenchmanAdded(const void *msg, void *) {
    MsgHenchman m = Decode<MsgHenchman>(msg);
    Terminate(m.name, PARTY_HENCHMAN_NAME_CHARS);
    PartyCliContext *context = PartyGetContext();
    bool silent;
    PartyRecord *record = MemberParty(context, m.id, m.party, &silent);
    if (!record)
        return 1;
    // An agent already listed is ignored without a log entry or UI message, and the first entry
    // keeps its name and values.
    for (const PartyHenchman &henchman : record->henchmen) {
        if (henchman.agentId == m.agent)
            return 1;
    }
    PartyHenchman henchman = {};
    henchman.agentId = m.agent;
    memcpy(henchman.name, m.name, sizeof(henchman.name));
    henchman.first = m.first;
    henchman.second = m.second;
    ArrayAdd(record->henchmen, henchman);
    // The roster is a cache built from the member arrays, so every change to players, henchmen or
    // heroes has to set this flag or queries would return the old order.
    record->rosterDirty = true;
    if (silent)
        return 1;
    // The payload points at the element just added, inside the party's array. It stays valid only
    // until that array changes, so receivers should not keep it.
    PartyUiHenchman payload = {PartyUiId(context, m.party), &record->henchmen.Top()};
    FrameBroadcast(UI_MSG_PARTY_HENCHMAN_ADDED, &payload, nullptr);
    PartyRefreshAgent(m.agent);
    return 1;
}

u32 OnHenchmanRemoved(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.first);
    if (!record)
        return 1;
    for (u32 i = 0; i < record->henchmen.Count(); ++i) {
        if (record->henchmen[i].agentId != m.second)
            continue;
        // Ordered removal keeps the remaining henchmen in their sequence, which the roster and the
        // index accessors expose. An agent not found falls out of the loop with nothing changed or
        // announced.
        ArrayRemoveOrdered(record->henchmen, i);
        record->rosterDirty = true;
        BroadcastPair(UI_MSG_PARTY_HENCHMAN_REMOVED, PartyUiId(context, m.first), m.second);
        PartyRefreshAgent(m.second);
        return 1;
    }
    return 1;
}

u32 OnHenchmenCleared(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.value);
    if (!record)
        return 1;
    ArrayClear(record->henchmen);
    record->rosterDirty = true;
    BroadcastParty(UI_MSG_PARTY_HENCHMEN_CLEARED, PartyUiId(context, m.value));
    // All agents are refreshed because the ids of the removed henchmen are gone once the array is
    // cleared.
    PartyRefreshAll();
    return 1;
}

u32 OnHeroAdded(const void *msg, void *) {
    const MsgHero m = Decode<MsgHero>(msg);
    PartyCliContext *context = PartyGetContext();
    bool silent;
    PartyRecord *record = MemberParty(context, m.id, m.party, &silent);
    if (!record)
        return 1;
    // The initialiser follows the member order of PartyHero, agent before owner, while the message
    // has the owner first. The two unused words are set to zero.
    ArrayAdd(record->heroes, PartyHero{m.agent, m.owner, m.first, {0, 0}, m.second});
    record->rosterDirty = true;
    if (silent)
        return 1;
    PartyUiHero payload = {PartyUiId(context, m.party), &record->heroes.Top()};
    FrameBroadcast(UI_MSG_PARTY_HERO_ADDED, &payload, nullptr);
    PartyRefreshAgent(m.agent);
    return 1;
}

u32 OnHeroRemoved(const void *msg, void *) {
    const MsgTriple m = Decode<MsgTriple>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.first);
    if (!record)
        return 1;
    for (u32 i = 0; i < record->heroes.Count(); ++i) {
        if (record->heroes[i].agentId != m.third)
            continue;
        // The owner is read before the removal because the payload needs it and the element is
        // gone afterwards.
        const u32 owner = record->heroes[i].ownerId;
        ArrayRemoveOrdered(record->heroes, i);
        record->rosterDirty = true;
        u32 payload[4] = {PartyUiId(context, m.first), m.second, m.third, owner};
        FrameBroadcast(UI_MSG_PARTY_HERO_REMOVED, payload, nullptr);
        break;
    }
    // Stands outside the loop, so the agent is refreshed even when the party had no such hero.
    PartyRefreshAgent(m.third);
    return 1;
}

u32 OnInviteLinked(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.value);
    if (!record)
        return 1;
    // One handler serves both directions, and the message id alone decides which list the party
    // joins and which UI message is sent.
    const bool outgoing = m.id == PARTY_MSG_INVITE_OUT;
    PartyLink(outgoing ? &context->invitesOut : &context->invitesIn, record);
    BroadcastParty(outgoing ? UI_MSG_PARTY_INVITE_OUT_ADDED : UI_MSG_PARTY_INVITE_IN_ADDED,
                   PartyUiId(context, m.value));
    return 1;
}

u32 OnInviteUnlinked(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.value);
    if (!record)
        return 1;
    // 460 and 463 end an outgoing invitation, 461 and 462 an incoming one;
    // the reason is the message's place among the four.
    const bool outgoing = m.id == PARTY_MSG_INVITE_OUT_ENDED || m.id == PARTY_MSG_INVITE_OUT_GONE;
    PartyInviteList *list = outgoing ? &context->invitesOut : &context->invitesIn;
    // A party is in at most one invitation list, as it has a single list pointer and one pair of
    // neighbours. Checking it first stops an ending for one direction from unlinking the party
    // from the other list, or from none.
    if (record->list != list) {
        GcGameDrop(m.id, "PartyCli message %u (party %u): Party not in that invitation list; ignored", m.id,
                   m.value);
        return 1;
    }
    PartyUnlink(record);
    // Indexed by the distance from the first of four consecutive ids, so those ids must stay
    // together. Note the swapped start: 460 gives reason 1, 461 gives 0, 462 gives 2 and 463 gives
    // 3.
    static constexpr u32 REASONS[4] = {1, 0, 2, 3};
    BroadcastPair(UI_MSG_PARTY_INVITE_REMOVED, PartyUiId(context, m.value), REASONS[m.id - PARTY_MSG_INVITE_OUT_ENDED]);
    return 1;
}

u32 OnLeader(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    if (m.value)
        context->flags |= PARTY_FLAG_LEADER;
    else
        context->flags &= ~PARTY_FLAG_LEADER;
    FrameBroadcast(UI_MSG_PARTY_LEADER_CHANGED, nullptr, nullptr);
    return 1;
}

u32 OnPlayerAdded(const void *msg, void *) {
    const MsgTriple m = Decode<MsgTriple>(msg);
    PartyCliContext *context = PartyGetContext();
    bool silent;
    PartyRecord *record = MemberParty(context, m.id, m.first, &silent);
    if (!record)
        return 1;
    // The mask lets only flags 1 and 2 in, so flag 4 always starts clear and is set by its own
    // message: a received 7 is stored as 3. The call value starts at 0, meaning no target is
    // called.
    ArrayAdd(record->players, PartyPlayer{m.second, 0, m.third & (PARTY_PLAYER_FLAG1 | PARTY_PLAYER_FLAG2)});
    record->rosterDirty = true;
    if (silent)
        return 1;
    PartyUiPlayer payload = {PartyUiId(context, m.first), &record->players.Top()};
    FrameBroadcast(UI_MSG_PARTY_PLAYER_ADDED, &payload, nullptr);
    return 1;
}

u32 OnPlayerFlag(const void *msg, void *) {
    const MsgTriple m = Decode<MsgTriple>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record;
    u32 position;
    PartyPlayer *player = HeldPlayer(context, m.id, m.first, m.second, &record, &position);
    if (!player)
        return 1;
    u32 uiMsg;
    // The first four cases set or clear one bit named by the id itself. Only the default case
    // reads m.third, since 471 is the only one of these messages that defines a third field.
    switch (m.id) {
    case PARTY_MSG_PLAYER_FLAG4_CLEAR:
        player->flags &= ~PARTY_PLAYER_FLAG4;
        uiMsg = UI_MSG_PARTY_PLAYER_FLAG4_CLEARED;
        break;
    case PARTY_MSG_PLAYER_FLAG4_SET:
        player->flags |= PARTY_PLAYER_FLAG4;
        uiMsg = UI_MSG_PARTY_PLAYER_FLAG4_SET;
        break;
    case PARTY_MSG_PLAYER_FLAG1_SET:
        player->flags |= PARTY_PLAYER_FLAG1;
        uiMsg = UI_MSG_PARTY_PLAYER_FLAG1_SET;
        break;
    case PARTY_MSG_PLAYER_FLAG1_CLEAR:
        player->flags &= ~PARTY_PLAYER_FLAG1;
        uiMsg = UI_MSG_PARTY_PLAYER_FLAG1_CLEARED;
        break;
    default: // 471
        if (m.third)
            player->flags |= PARTY_PLAYER_FLAG2;
        else
            player->flags &= ~PARTY_PLAYER_FLAG2;
        uiMsg = UI_MSG_PARTY_PLAYER_FLAG2_CHANGED;
        break;
    }
    // The payload carries the player after the change, so receivers see the new flags.
    PartyUiPlayer payload = {PartyUiId(context, m.first), player};
    FrameBroadcast(uiMsg, &payload, nullptr);
    return 1;
}

u32 OnPlayerRemoved(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record;
    u32 position;
    if (!HeldPlayer(context, m.id, m.first, m.second, &record, &position))
        return 1;
    // Uses the position HeldPlayer found. The pointer it returned is not kept, because it would
    // refer to a different player, or to none, after this removal.
    ArrayRemoveOrdered(record->players, position);
    record->rosterDirty = true;
    if (record == context->own) {
        // The called players are positions in the players: the removed one
        // leaves them and the later ones move down with their players.
        for (u32 i = context->called.Count(); i-- > 0;) {
            // Walking from the end means a removal shifts only entries already visited. With
            // called positions {0, 2, 3} and the player at 2 removed, 3 becomes 2, the old 2 is
            // taken out and {0, 2} is left, still oldest first.
            if (context->called[i] == position)
                ArrayRemoveOrdered(context->called, i);
            else if (context->called[i] > position)
                --context->called[i];
        }
    }
    BroadcastPair(UI_MSG_PARTY_PLAYER_REMOVED, PartyUiId(context, m.first), m.second);
    // Only the refresh needs an agent, so a player without one (0) is skipped. The lookup uses the
    // player id and does not depend on the entry just removed.
    if (const u32 agent = CharCliPlayerGetAgent(m.second))
        PartyRefreshAgent(agent);
    return 1;
}

// Opens a new record that the add messages fill silently until OnBuildEnd. Until then it is
// reachable only through context->building, so accessors by party id do not find it. Only one
// build can run at a time, and an unfinished one is freed first.
u32 OnBuildStart(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    if (context->building) {
        GcGameDrop(m.id, "PartyCliOnBuildStart (party %u): Build of party %u not finished; it is dropped", m.value,
                   context->building->partyId);
        PartyFree(context->building);
    }
    context->building = new PartyRecord();
    context->building->partyId = m.value;
    return 1;
}

u32 OnBuildEnd(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *built = context->building;
    // The id must match the one the build was started with. On a mismatch the running build is
    // left alone and can still be ended by its proper message.
    if (!built || built->partyId != m.value) {
        GcGameDrop(m.id, "PartyCliOnBuildEnd (party %u): No build of that party started; ignored", m.value);
        return 1;
    }
    PartyRecord *target = PartyResolve(context, m.value);
    // The build is detached first, because each path below either frees the record or hands it to
    // the parties array; context->building must not keep a second pointer to it.
    context->building = nullptr;
    if (target) {
        // An existing party takes over the new member arrays but stays the same record, so the own
        // pointer and the invitation links to it remain valid. Its team agents and its value are
        // not part of a build and are kept. The casts move the arrays instead of copying them.
        target->players = static_cast<CArray<PartyPlayer> &&>(built->players);
        target->henchmen = static_cast<CArray<PartyHenchman> &&>(built->henchmen);
        target->heroes = static_cast<CArray<PartyHero> &&>(built->heroes);
        target->rosterDirty = true;
        // The players were replaced, so stored positions no longer name the same people.
        if (target == context->own)
            ArrayClear(context->called);
        PartyFree(built);
    } else if (!m.value) {
        GcGameDrop(m.id, "PartyCliOnBuildEnd (party 0): No own party to build into; dropped");
        PartyFree(built);
        return 1;
    } else {
        // A party not held before is stored as the built record itself, which from here on belongs
        // to the parties array. The array is indexed by party id: with 3 slots and id 7 it grows
        // to 8, and slots 3 to 6 stay null.
        const u32 count = context->parties.Count();
        if (m.value >= count) {
            ArraySetCount(context->parties, m.value + 1);
            for (u32 i = count; i <= m.value; ++i)
                context->parties[i] = nullptr;
        }
        built->rosterDirty = true;
        context->parties[m.value] = built;
    }
    PartyRefreshAll();
    return 1;
}

u32 OnMapRequested(const void *, void *) {
    PartyGetContext()->flags |= PARTY_FLAG_MAP_REQUESTED;
    FrameBroadcast(UI_MSG_OPEN_MAP_WINDOW, nullptr, nullptr);
    return 1;
}

u32 OnLeaveBattleAnswer(const void *msg, void *) {
    // The answer ends the leave request whatever its code is, so a new request is no longer
    // blocked by this bit.
    PartyGetContext()->flags &= ~PARTY_FLAG_LEAVE_PENDING;
    BroadcastReason(UI_MSG_PARTY_LEAVE_BATTLE_ANSWER, Decode<MsgValue>(msg).value, true);
    return 1;
}

u32 OnSelectionLists(const void *msg, void *) {
    const MsgSelection m = Decode<MsgSelection>(msg);
    PartyCliContext *context = PartyGetContext();
    context->contextFlags |= PARTY_CONTEXT_SELECTION;
    // The lists are replaced, not extended. The values arrive as 16-bit numbers and are widened
    // one by one, while the triples already have the stored layout and are assigned as a block.
    ArrayClear(context->selectionValues);
    for (u32 i = 0; i < m.valueCount && i < SELECTION_MAX; ++i)
        ArrayAdd(context->selectionValues, (u32)m.values[i]);
    // The count is capped at the 16 triples the local copy has room for, so a larger number never
    // reads past the array.
    ArrayAssign(context->selectionTriples, m.triples, m.tripleCount < SELECTION_MAX ? m.tripleCount : SELECTION_MAX);
    // The payload holds pointers to the context's own lists, so the next message 477 changes what
    // a kept copy of it shows.
    PartySelectionLists lists = PartyCliGetSelectionLists();
    FrameBroadcast(UI_MSG_PARTY_SELECTION_LISTS, &lists, nullptr);
    return 1;
}

u32 OnStartable(const void *, void *) {
    PartyGetContext()->flags |= PARTY_FLAG_STARTABLE;
    FrameBroadcast(UI_MSG_PARTY_BATTLE_STARTABLE, nullptr, nullptr);
    return 1;
}

// Follows the party's battle state, where 0 means none. Going from 0 to another state takes the
// membership lock and opens the battle window; going back to 0 closes it and releases the lock. A
// change between two non-zero states only stores the new one, so the states 0, 1, 2, 0 take and
// release the lock once.
u32 OnBattleState(const void *msg, void *) {
    MsgState m = Decode<MsgState>(msg);
    Terminate(m.notice, PARTY_NOTICE_CHARS);
    PartyCliContext *context = PartyGetContext();
    // Done before the comparison below, so even a repeat of the current state ends pending leave
    // and battle requests and updates the notice flag.
    context->flags &= ~(PARTY_FLAG_LEAVE_PENDING | PARTY_FLAG_BATTLE_PENDING | PARTY_FLAG_NOTICE);
    // The notice flag can be on only while there is a battle state; with state 0 it stays cleared
    // whatever the second field says.
    if (m.state && m.second)
        context->flags |= PARTY_FLAG_NOTICE;
    if (m.state == context->battleState)
        return 1;
    if (m.state && !context->battleState) {
        PartyTakeLock(context);
        u32 on = 1;
        FrameBroadcast(UI_MSG_OPEN_PARTY_BATTLE, &on, nullptr);
        // An empty text sends no notice. The text is used only on entering from state 0 and is
        // ignored in every other change.
        if (m.notice[0]) {
            PartyUiNotice payload = {m.notice, m.second, 0};
            FrameBroadcast(UI_MSG_PARTY_NOTICE, &payload, nullptr);
        }
    } else if (!m.state) {
        u32 on = 0;
        FrameBroadcast(UI_MSG_OPEN_PARTY_BATTLE, &on, nullptr);
        if (!PartyReleaseLock(context))
            GcGameDrop(m.id, "PartyCliOnBattleState (state 0): Membership lock not held; count stays 0");
    }
    // Stored after the broadcasts but before the tournament refresh, so code run by the broadcasts
    // still reads the previous state and code run by the refresh reads the new one.
    context->battleState = m.state;
    MissionCliTournRefreshNotice();
    return 1;
}

u32 OnPartyValue(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    PartyCliContext *context = PartyGetContext();
    PartyRecord *record = HeldParty(context, m.id, m.first);
    if (!record)
        return 1;
    record->value = m.second;
    BroadcastPair(UI_MSG_PARTY_VALUE_CHANGED, PartyUiId(context, m.first), m.second);
    return 1;
}

u32 OnBattleAnswer(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    PartyGetContext()->flags &= ~PARTY_FLAG_BATTLE_PENDING;
    // The id decides what the value means. For the reason message, value 42 goes out as code 42
    // with index PARTY_ANSWER_REASON; otherwise value 3 is notice 3 and the code is PARTY_REASONS.
    if (m.id == PARTY_MSG_BATTLE_REASON)
        BroadcastAnswer(m.value, PARTY_ANSWER_REASON, PartyCliGetReasonText(m.value));
    else
        BroadcastAnswer(PARTY_REASONS, m.value, PartyCliGetNoticeText(m.value));
    return 1;
}

u32 OnBattleAnswerText(const void *msg, void *) {
    MsgText m = Decode<MsgText>(msg);
    Terminate(m.text, PARTY_NOTICE_CHARS);
    PartyGetContext()->flags &= ~PARTY_FLAG_BATTLE_PENDING;
    // The server supplies the text itself, so neither the code nor the index names one of the
    // client's texts, and the receiver has to show the text given.
    BroadcastAnswer(PARTY_REASONS, PARTY_ANSWER_REASON, m.text);
    return 1;
}

u32 OnNoticeText(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    // An index of PARTY_NOTICES or more gives a null text, so receivers must check it. This
    // message answers no request and leaves the pending bits alone.
    PartyUiNoticeText payload = {m.value, PartyCliGetNoticeText(m.value)};
    FrameBroadcast(UI_MSG_PARTY_NOTICE_TEXT, &payload, nullptr);
    return 1;
}

// Every handler needs the party client's record: a connection whose
// context has none (one made without records) drops the message.
template <MsgDispatchProc Handler>
u32 Held(const void *msg, void *param) {
    // This one check lets the handlers use PartyGetContext without testing for null. The handler
    // is a template argument, so each row still holds a plain function pointer. Any new handler
    // that touches the party context has to be wrapped too.
    if (!PropContextGetSlot(PROP_SLOT_PARTY)) {
        const u32 id = MessageId(msg);
        GcGameDrop(id, "Party message %u: No party context; dropped", id);
        return 1;
    }
    return Handler(msg, param);
}

// Ties each definition to its handler; several ids share a handler that tells them apart by m.id.
// Message 474 is the only row not wrapped in Held, because it goes straight to the mission
// display's message box.
const MsgRecvEntry s_partyRecvRows[] = {
    {PARTY_SRV_440, WORDS(PARTY_SRV_440), Held<OnOwnParty>},
    {PARTY_SRV_441, WORDS(PARTY_SRV_441), Held<OnBattle>},
    {PARTY_SRV_442, WORDS(PARTY_SRV_442), Held<OnBattlesCleared>},
    {PARTY_SRV_443, WORDS(PARTY_SRV_443), Held<OnBattle>},
    {PARTY_SRV_444, WORDS(PARTY_SRV_444), Held<OnBattlesChanged>},
    {PARTY_SRV_445, WORDS(PARTY_SRV_445), Held<OnBattleRemoved>},
    {PARTY_SRV_446, WORDS(PARTY_SRV_446), Held<OnStartRefused>},
    {PARTY_SRV_447, WORDS(PARTY_SRV_447), Held<OnLocked>},
    {PARTY_SRV_448, WORDS(PARTY_SRV_448), Held<OnUnlocked>},
    {PARTY_SRV_449, WORDS(PARTY_SRV_449), Held<OnNotice>},
    {PARTY_SRV_450, WORDS(PARTY_SRV_450), Held<OnRequestRefused>},
    {PARTY_SRV_451, WORDS(PARTY_SRV_451), Held<OnOptionWord>},
    {PARTY_SRV_452, WORDS(PARTY_SRV_452), Held<OnMode>},
    {PARTY_SRV_453, WORDS(PARTY_SRV_453), Held<OnHenchmanAdded>},
    {PARTY_SRV_454, WORDS(PARTY_SRV_454), Held<OnHenchmanRemoved>},
    {PARTY_SRV_455, WORDS(PARTY_SRV_455), Held<OnHenchmenCleared>},
    {PARTY_SRV_456, WORDS(PARTY_SRV_456), Held<OnHeroAdded>},
    {PARTY_SRV_457, WORDS(PARTY_SRV_457), Held<OnHeroRemoved>},
    {PARTY_SRV_458, WORDS(PARTY_SRV_458), Held<OnInviteLinked>},
    {PARTY_SRV_459, WORDS(PARTY_SRV_459), Held<OnInviteLinked>},
    {PARTY_SRV_460, WORDS(PARTY_SRV_460), Held<OnInviteUnlinked>},
    {PARTY_SRV_461, WORDS(PARTY_SRV_461), Held<OnInviteUnlinked>},
    {PARTY_SRV_462, WORDS(PARTY_SRV_462), Held<OnInviteUnlinked>},
    {PARTY_SRV_463, WORDS(PARTY_SRV_463), Held<OnInviteUnlinked>},
    {PARTY_SRV_464, WORDS(PARTY_SRV_464), Held<OnLeader>},
    {PARTY_SRV_465, WORDS(PARTY_SRV_465), Held<OnPlayerAdded>},
    {PARTY_SRV_466, WORDS(PARTY_SRV_466), Held<OnPlayerFlag>},
    {PARTY_SRV_467, WORDS(PARTY_SRV_467), Held<OnPlayerFlag>},
    {PARTY_SRV_468, WORDS(PARTY_SRV_468), Held<OnPlayerFlag>},
    {PARTY_SRV_469, WORDS(PARTY_SRV_469), Held<OnPlayerFlag>},
    {PARTY_SRV_470, WORDS(PARTY_SRV_470), Held<OnPlayerRemoved>},
    {PARTY_SRV_471, WORDS(PARTY_SRV_471), Held<OnPlayerFlag>},
    {PARTY_SRV_472, WORDS(PARTY_SRV_472), Held<OnBuildStart>},
    {PARTY_SRV_473, WORDS(PARTY_SRV_473), Held<OnBuildEnd>},
    {PARTY_SRV_474, WORDS(PARTY_SRV_474), MissionDisplayOnMessageBox},
    {PARTY_SRV_475, WORDS(PARTY_SRV_475), Held<OnMapRequested>},
    {PARTY_SRV_476, WORDS(PARTY_SRV_476), Held<OnLeaveBattleAnswer>},
    {PARTY_SRV_477, WORDS(PARTY_SRV_477), Held<OnSelectionLists>},
    {PARTY_SRV_478, WORDS(PARTY_SRV_478), Held<OnStartable>},
    {PARTY_SRV_479, WORDS(PARTY_SRV_479), Held<OnBattleState>},
    {PARTY_SRV_480, WORDS(PARTY_SRV_480), Held<OnPartyValue>},
    {PARTY_SRV_481, WORDS(PARTY_SRV_481), Held<PartySearchOnRequest>},
    {PARTY_SRV_482, WORDS(PARTY_SRV_482), Held<PartySearchOnRequestEnded>},
    {PARTY_SRV_483, WORDS(PARTY_SRV_483), Held<PartySearchOnListing>},
    {PARTY_SRV_484, WORDS(PARTY_SRV_484), Held<PartySearchOnOwnId>},
    {PARTY_SRV_485, WORDS(PARTY_SRV_485), Held<PartySearchOnRemoved>},
    {PARTY_SRV_486, WORDS(PARTY_SRV_486), Held<PartySearchOnValues>},
    {PARTY_SRV_488, WORDS(PARTY_SRV_488), Held<PartySearchOnType>},
    {PARTY_SRV_489, WORDS(PARTY_SRV_489), Held<OnBattleAnswer>},
    {PARTY_SRV_490, WORDS(PARTY_SRV_490), Held<OnBattleAnswerText>},
    {PARTY_SRV_491, WORDS(PARTY_SRV_491), Held<OnBattleAnswer>},
    {PARTY_SRV_492, WORDS(PARTY_SRV_492), Held<OnNoticeText>},
};
// The count is declared apart from the table and is what registration passes on, so a row added or
// removed without changing it stops the build.
static_assert(sizeof(s_partyRecvRows) / sizeof(s_partyRecvRows[0]) == PARTY_MSG_RECV_COUNT, "every row");

// Sent messages need only their layout, so these rows have no handler. The requests build a
// structure with the id first, and its fields must follow the matching definition.
const MsgSendEntry s_partySendRows[] = {
    {PARTY_CLI_160, WORDS(PARTY_CLI_160)},
    {PARTY_CLI_161, WORDS(PARTY_CLI_161)},
    {PARTY_CLI_162, WORDS(PARTY_CLI_162)},
    {PARTY_CLI_163, WORDS(PARTY_CLI_163)},
    {PARTY_CLI_164, WORDS(PARTY_CLI_164)},
    {PARTY_CLI_165, WORDS(PARTY_CLI_165)},
    {PARTY_CLI_166, WORDS(PARTY_CLI_166)},
    {PARTY_CLI_167, WORDS(PARTY_CLI_167)},
    {PARTY_CLI_168, WORDS(PARTY_CLI_168)},
    {PARTY_CLI_169, WORDS(PARTY_CLI_169)},
    {PARTY_CLI_170, WORDS(PARTY_CLI_170)},
    {PARTY_CLI_171, WORDS(PARTY_CLI_171)},
    {PARTY_CLI_172, WORDS(PARTY_CLI_172)},
    {PARTY_CLI_173, WORDS(PARTY_CLI_173)},
    {PARTY_CLI_174, WORDS(PARTY_CLI_174)},
    {PARTY_CLI_175, WORDS(PARTY_CLI_175)},
    {PARTY_CLI_176, WORDS(PARTY_CLI_176)},
    {PARTY_CLI_177, WORDS(PARTY_CLI_177)},
    {PARTY_CLI_178, WORDS(PARTY_CLI_178)},
    {PARTY_CLI_179, WORDS(PARTY_CLI_179)},
    {PARTY_CLI_180, WORDS(PARTY_CLI_180)},
    {PARTY_CLI_181, WORDS(PARTY_CLI_181)},
    {PARTY_CLI_182, WORDS(PARTY_CLI_182)},
    {PARTY_CLI_183, WORDS(PARTY_CLI_183)},
    {PARTY_CLI_184, WORDS(PARTY_CLI_184)},
    {PARTY_CLI_185, WORDS(PARTY_CLI_185)},
    {PARTY_CLI_186, WORDS(PARTY_CLI_186)},
};
static_assert(sizeof(s_partySendRows) / sizeof(s_partySendRows[0]) == PARTY_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

void PartyMsgRegister() {
    // The tables are passed by pointer and not copied here; they are static constants, so they
    // stay valid for the whole run of the program.
    MsgChannelRegister(0, nullptr, s_partySendRows, PARTY_MSG_SEND_COUNT, s_partyRecvRows, PARTY_MSG_RECV_COUNT);
}

const MsgRecvEntry *PartyMsgGetRecvRows(u32 *count) {
    // The count is written without any further check, so callers must pass a valid pointer. The
    // returned rows belong to this module and are read-only.
    ASSERT(count);
    *count = PARTY_MSG_RECV_COUNT;
    return s_partyRecvRows;
}

const MsgSendEntry *PartyMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = PARTY_MSG_SEND_COUNT;
    return s_partySendRows;
}
