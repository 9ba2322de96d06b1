// The party client's requests: each checks the party state before it sends
// and, where the window waits for an answer, tells it why nothing was sent.
#include <cstdio>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/frame/framedispatch.h"
#include "vx/comm/commcli.h"
#include "vx/party/partycli.h"
#include "vx/party/partycontext.h"
#include "vx/party/partymsg.h"

namespace {

// Each Req record is the in-memory form of one request shape. The id comes first and the arguments
// follow, and PartySend takes the record's address and byte size. Records with the same arguments
// share a struct, so ReqValue serves requests as different as an invitation and a kick.
struct ReqValue {
    u32 id, value;
};
struct ReqName {
    u32 id;
    char16_t name[PARTY_INVITE_NAME_CHARS];
};
struct ReqBattle {
    u32 id, index;
    char16_t text[PARTY_REQUEST_TEXT_CHARS];
};
struct ReqJoin {
    u32 id, mapId, value, value2;
};
struct ReqKey {
    u32 id;
    u8 key[16];
    u32 value;
};
struct ReqMap {
    u32 id, mapId, region, district, language, value;
};

// Fills all of dest: at most chars - 1 characters are copied and the rest is zeroed. With chars =
// 4, "abcdef" becomes a, b, c, 0. A null source gives an empty text.
void CopyText(char16_t *dest, const char16_t *source, u32 chars) {
    u32 n = 0;
    for (; source && n + 1 < chars && source[n]; ++n)
        dest[n] = source[n];
    // Zeroing the whole tail, not just one terminator, keeps leftovers of an earlier text out of
    // the record.
    for (; n < chars; ++n)
        dest[n] = 0;
}

bool SendId(u32 id) {
    return PartySend(&id, sizeof(id));
}

bool SendValue(u32 id, u32 value) {
    const ReqValue record = {id, value};
    return PartySend(&record, sizeof(record));
}

// Reports a refusal to the windows listening for msgId and, when toChat is set, also as a line in
// the party chat channel. It sends nothing to the server and changes no flags.
void Refuse(u32 msgId, u32 code, bool toChat) {
    const char16_t *text = PartyCliGetReasonText(code);
    if (toChat)
        CommCliPostMessage(PARTY_CHAT_CHANNEL, text);
    PartyUiReason payload = {code, text};
    FrameBroadcast(msgId, &payload, nullptr);
}

// The context when the player has an own party, else null.
PartyCliContext *OwnContext() {
    // The context is used without a null check, so it must exist before a request is made.
    PartyCliContext *context = PartyGetContext();
    return context->own ? context : nullptr;
}

// The context when the player leads an own party, else null.
PartyCliContext *LeaderContext() {
    PartyCliContext *context = OwnContext();
    return context && (context->flags & PARTY_FLAG_LEADER) ? context : nullptr;
}

// Start and its cancel share these checks. Without an own party the call fails silently; the other
// refusals are broadcast with a reason.
bool RequestStart(bool cancel) {
    PartyCliContext *context = OwnContext();
    if (!context)
        return false;
    const bool locked = (context->flags & PARTY_FLAG_SERVER_LOCK) != 0;
    // PARTY_REASONS stands for "no objection" here and in the battle requests; any other code
    // refuses.
    u32 code = PARTY_REASONS;
    // The first match decides the reason, so a pending request hides the others. Starting needs
    // the server lock clear and cancelling needs it set: a cancel while unlocked gives
    // PARTY_REASON_NOT_ALLOWED, even for a player who is not the leader.
    if (context->flags & PARTY_FLAGS_PENDING)
        code = PARTY_REASON_PENDING;
    else if (cancel ? !locked : locked)
        code = PARTY_REASON_NOT_ALLOWED;
    else if (!(context->flags & PARTY_FLAG_LEADER))
        code = PARTY_REASON_NOT_LEADER;
    if (code != PARTY_REASONS) {
        Refuse(UI_MSG_PARTY_REQUEST_REFUSED, code, true);
        return false;
    }
    if (!SendId(cancel ? PARTY_REQ_CANCEL_START : PARTY_REQ_START))
        return false;
    // Set only after a successful send; otherwise a failed send would leave the party marked as
    // waiting.
    context->flags |= PARTY_FLAG_START_PENDING;
    return true;
}

bool InInvites(const PartyInviteList &list, u32 party) {
    for (const PartyRecord *record = list.head; record; record = record->next) {
        if (record->partyId == party)
            return true;
    }
    return false;
}

// The member pointer selects the list that must hold the party: invitesIn for accept and decline,
// invitesOut for cancel. The list itself is not changed here.
bool Invitation(u32 id, const PartyInviteList PartyCliContext::*list, u32 party) {
    PartyCliContext *context = LeaderContext();
    if (!context || !InInvites(context->*list, party))
        return false;
    return SendValue(id, party);
}

// Sends a battle request when the code says so; otherwise tells the window.
bool BattleAnswer(PartyCliContext *context, u32 code, const void *record, u32 bytes) {
    if (code == PARTY_REASONS && PartySend(record, bytes)) {
        context->flags |= PARTY_FLAG_BATTLE_PENDING;
        return true;
    }
    context->flags &= ~PARTY_FLAG_BATTLE_PENDING;
    // A failed send arrives here with code still PARTY_REASONS, so the window gets no answer and
    // only the return value tells the caller.
    if (code != PARTY_REASONS) {
        PartyUiBattleAnswer payload = {code, PARTY_ANSWER_REASON, PartyCliGetReasonText(code)};
        FrameBroadcast(UI_MSG_PARTY_BATTLE_ANSWER, &payload, nullptr);
    }
    return false;
}

bool RequestBattleAt(u32 battleIndex, const char16_t *text) {
    PartyCliContext *context = OwnContext();
    if (!context)
        return false;
    u32 code;
    // A battle can be requested only with the server lock set and no battleState. Then leadership
    // is checked before the index: index 0 gives a leader PARTY_REASON_NOT_ALLOWED, but anyone
    // else PARTY_REASON_NOT_LEADER.
    if (context->flags & PARTY_FLAGS_PENDING)
        code = PARTY_REASON_PENDING;
    else if ((context->flags & PARTY_FLAG_SERVER_LOCK) && !context->battleState)
        code = !(context->flags & PARTY_FLAG_LEADER)       ? PARTY_REASON_NOT_LEADER
               : battleIndex && PartyCliGetBattle(battleIndex) ? PARTY_REASONS
                                                              : PARTY_REASON_NOT_ALLOWED;
    else
        code = PARTY_REASON_NOT_ALLOWED;
    // Built even when the request is refused; BattleAnswer sends it only if code is PARTY_REASONS.
    ReqBattle record = {PARTY_REQ_BATTLE, battleIndex, {}};
    CopyText(record.text, text, PARTY_REQUEST_TEXT_CHARS);
    return BattleAnswer(context, code, &record, sizeof(record));
}

// The travels are noted in the call trace as they go out (with the values
// the wire carries), beside the mission client's own travel requests.
void NoteTravel(const char *format, u32 a, u32 b = 0, u32 c = 0, u32 d = 0, u32 e = 0) {
    char text[96];
    // Formats may use up to five %u; surplus arguments are ignored, and a longer text is cut to
    // fit the buffer.
    std::snprintf(text, sizeof(text), format, a, b, c, d, e);
    CallTraceNote(text);
}

} // namespace

bool PartyCliRequestStart() {
    return RequestStart(false);
}

bool PartyCliRequestCancelStart() {
    return RequestStart(true);
}

// Lists already held are broadcast at once and nothing is sent, so false here does not mean that
// the lists are unavailable.
bool PartyCliRequestSelectionLists() {
    if (PartyCliHasSelectionLists()) {
        PartySelectionLists lists = PartyCliGetSelectionLists();
        FrameBroadcast(UI_MSG_PARTY_SELECTION_LISTS, &lists, nullptr);
        return false;
    }
    return SendId(PARTY_REQ_SELECTION_LISTS);
}

bool PartyCliSetMode(u32 mode) {
    PartyCliContext *context = OwnContext();
    if (!context)
        return false;
    // Any nonzero mode sets the flag, but the value is sent unchanged: mode 3 sets the flag and
    // sends 3. Leadership is not required.
    if (mode)
        context->flags |= PARTY_FLAG_MODE;
    else
        context->flags &= ~PARTY_FLAG_MODE;
    return SendValue(PARTY_REQ_MODE, mode);
}

bool PartyCliAcceptInvite(u32 party) {
    return Invitation(PARTY_REQ_ACCEPT_INVITE, &PartyCliContext::invitesIn, party);
}

bool PartyCliCancelInvite(u32 party) {
    return Invitation(PARTY_REQ_CANCEL_INVITE, &PartyCliContext::invitesOut, party);
}

bool PartyCliDeclineInvite(u32 party) {
    return Invitation(PARTY_REQ_DECLINE_INVITE, &PartyCliContext::invitesIn, party);
}

bool PartyCliInviteAgent(u32 agentId) {
    return LeaderContext() && SendValue(PARTY_REQ_INVITE_AGENT, agentId);
}

bool PartyCliInvitePlayer(u32 playerId) {
    return LeaderContext() && SendValue(PARTY_REQ_INVITE_PLAYER, playerId);
}

bool PartyCliInviteName(const char16_t *name) {
    ASSERT(name);
    if (!LeaderContext())
        return false;
    ReqName record = {PARTY_REQ_INVITE_NAME, {}};
    // A name longer than PARTY_INVITE_NAME_CHARS - 1 characters is cut.
    CopyText(record.name, name, PARTY_INVITE_NAME_CHARS);
    return PartySend(&record, sizeof(record));
}

bool PartyCliLeave() {
    PartyCliContext *context = OwnContext();
    if (!context)
        return false;
    const PartyRecord *own = context->own;
    // A party of one has nothing to leave. Henchmen and heroes count too, so one player with one
    // hero makes 2 and the request goes out.
    if (own->players.Count() + own->henchmen.Count() + own->heroes.Count() < 2)
        return false;
    return SendId(PARTY_REQ_LEAVE);
}

bool PartyCliLeaveBattle() {
    PartyCliContext *context = OwnContext();
    if (!context)
        return false;
    // Either pending flag refuses with PARTY_REASON_NOT_ALLOWED, not PARTY_REASON_PENDING as in
    // the other requests.
    if (context->flags & (PARTY_FLAG_LEAVE_PENDING | PARTY_FLAG_BATTLE_PENDING)) {
        Refuse(UI_MSG_PARTY_REQUEST_REFUSED, PARTY_REASON_NOT_ALLOWED, true);
        return false;
    }
    if (!SendId(PARTY_REQ_LEAVE_BATTLE))
        return false;
    context->flags |= PARTY_FLAG_LEAVE_PENDING;
    return true;
}

bool PartyCliRequestBattle(u32 battleIndex, const char16_t *text) {
    return RequestBattleAt(battleIndex, text);
}

bool PartyCliRequestTournament(u32 tournamentId) {
    // Stays 0 when no battle has this tournament id, and RequestBattleAt never sends index 0. If
    // several match, the first is used.
    u32 battleIndex = 0;
    u32 cursor = 0;
    while (const PartyBattle *battle = PartyCliNextBattle(&cursor)) {
        if (battle->tournamentId == tournamentId) {
            battleIndex = battle->index;
            break;
        }
    }
    return RequestBattleAt(battleIndex, u"");
}

bool PartyCliJoinBattle(u32 mapId, u32 value, u32 value2) {
    // Takes the context directly, so a missing own party does not end the call silently; the flags
    // and battleState alone decide the answer.
    PartyCliContext *context = PartyGetContext();
    u32 code = context->battleState                  ? PARTY_REASON_NOT_ALLOWED
               : context->flags & PARTY_FLAG_LEADER ? PARTY_REASONS
                                                    : PARTY_REASON_NOT_LEADER;
    // Tested last so that it overrides the code chosen above: with battleState set and a request
    // pending, the reason is PARTY_REASON_PENDING.
    if (context->flags & PARTY_FLAGS_PENDING)
        code = PARTY_REASON_PENDING;
    // Without a map the shorter record is sent, and value2 is dropped.
    if (mapId == PARTY_JOIN_NO_MAP) {
        const ReqValue record = {PARTY_REQ_JOIN_NO_MAP, value};
        return BattleAnswer(context, code, &record, sizeof(record));
    }
    const ReqJoin record = {PARTY_REQ_JOIN_MAP, mapId, value, value2};
    return BattleAnswer(context, code, &record, sizeof(record));
}

bool PartyCliStartBattle() {
    PartyCliContext *context = PartyGetContext();
    constexpr u32 CHECKED = PARTY_FLAG_LEADER | PARTY_FLAG_STARTABLE | PARTY_FLAGS_PENDING;
    // One comparison demands that the leader and startable bits are both set and every pending bit
    // is clear; a single pending bit makes the masked value differ. Refusals are silent here.
    if ((context->flags & CHECKED) != (PARTY_FLAG_LEADER | PARTY_FLAG_STARTABLE) || context->battleState)
        return false;
    if (!SendId(PARTY_REQ_START_BATTLE))
        return false;
    context->flags |= PARTY_FLAG_BATTLE_PENDING;
    return true;
}

bool PartyCliKickHenchman(u32 agentId) {
    return LeaderContext() && SendValue(PARTY_REQ_KICK_HENCHMAN, agentId);
}

bool PartyCliKickPlayer(u32 playerId) {
    return LeaderContext() && SendValue(PARTY_REQ_KICK_PLAYER, playerId);
}

bool PartyCliRequestPlayerFlag2(u32 on) {
    // Any nonzero value is sent as 1, so 5 goes out as 1.
    return OwnContext() && SendValue(PARTY_REQ_PLAYER_FLAG2, on ? 1 : 0);
}

bool PartyCliTravelToKey(const u8 key[16], u32 value) {
    ASSERT(key);
    // Noted before the send, so the trace shows the attempt even if PartySend fails. Only the low
    // byte is noted: 0x102 appears as 2, while the record keeps the full value.
    NoteTravel("PartyCliTravelToKey %u", value & 0xFF);
    ReqKey record = {PARTY_REQ_TRAVEL_KEY, {}, value};
    // The size comes from record.key because the key parameter is really a pointer; sizeof(key)
    // would give the pointer's size. The caller must supply 16 readable bytes.
    memcpy(record.key, key, sizeof(record.key));
    return PartySend(&record, sizeof(record));
}

bool PartyCliTravelToMap(u32 mapId, u32 region, u32 district, u32 language, u32 value) {
    // The masks affect only the note: mapId 65537 is noted as 1, but the record below holds 65537.
    NoteTravel("PartyCliTravelToMap %u %u %u %u %u", mapId & 0xFFFF, region & 0xFF, district & 0xFFFF, language & 0xFF,
               value & 0xFF);
    const ReqMap record = {PARTY_REQ_TRAVEL_MAP, mapId, region, district, language, value};
    return PartySend(&record, sizeof(record));
}

bool PartyCliTravelOther(u32 value) {
    NoteTravel("PartyCliTravelOther %u", value & 0xFF);
    return SendValue(PARTY_REQ_TRAVEL_OTHER, value);
}
