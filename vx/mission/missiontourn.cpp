// Observable games and tournaments (see missiontourn.h).
#include "vx/mission/missiontourn.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missionproto.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partycli.h"

namespace {

// The map types whose tournaments the notice follows, and the kind of
// tournament each shows.
constexpr u32 TOURN_MAP_TYPE_KIND1 = 4;
constexpr u32 TOURN_MAP_TYPE_KIND0 = 15;
// Notice texts and the actions their buttons take.
constexpr u32 TOURN_TEXT_OPEN = 59884;
// Filled with the name, the type name and the numbers of fields 11 and 13, for a tournament in
// state 3.
constexpr u32 TOURN_TEXT_RUNNING = 59901;
constexpr u32 TOURN_TEXT_SIDE_READY = 63053;
constexpr u32 TOURN_TEXT_PARTY_READY = 59885;
// Chosen when no party is formed, and then paired with TOURN_ACTION_NO_PARTY.
constexpr u32 TOURN_TEXT_NO_PARTY = 61782;
constexpr u32 TOURN_ACTION_SHOW = 4;
constexpr u32 TOURN_ACTION_NO_PARTY = 5;
// Given only in state 2, when the party is formed, a pending party exists and the player leads;
// otherwise a formed party keeps TOURN_ACTION_SHOW.
constexpr u32 TOURN_ACTION_ENTER = 6;
// Side-entry kinds that take part in the notice.
constexpr u32 TOURN_NOTICE_KINDS = 1u << 1 | 1u << 4 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 |
                                   1u << 11 | 1u << 12;

// The decoded forms.
struct TournMsgRecord {
    u32 id;
    // Zero-based here, while MissionTournRecord numbers from 1: wire field 5 is fields[4] in the
    // message and fields[5] in the record.
    u32 fields[MISSION_TOURN_FIELDS]; // fields 1..23
};
struct TournMsgSide {
    u32 id, tournament, value, kind;
    char16_t name[64];
};
struct TournMsgParty {
    u32 id, partyId;
    char16_t name[64];
    char16_t tag[6];
    u32 values[MISSION_TOURN_PARTY_VALUES];
};
struct TournMsgStage {
    u32 id, tournament, stage, state;
};
struct TournMsgObserveParty {
    // The first value packs two flags in bits 0 and 1, which TournOnObserveAdd splits into
    // separate values.
    u32 bytes[7];
    u32 word, last;
    char16_t name[MISSION_OBSERVE_NAME_CHARS];
};
struct TournMsgObserve {
    u32 id, gameKey;
    u32 header[5];
    u32 count;
    TournMsgObserveParty parties[MISSION_OBSERVE_PARTIES];
};

// Copies sizeof(T) bytes whatever the message id, so `msg` must be at least that long and T must
// match the decoded layout exactly. Going through memcpy means the message needs no particular
// alignment.
template <class T>
void TournDecode(const void *msg, T *out) {
    memcpy(out, msg, sizeof(*out));
}

// `n` counts 32-bit words, not bytes: word 0 is the message id, and word 1 is the tournament index
// in the remove and drop messages.
u32 TournWord(const void *msg, u32 n) {
    u32 word;
    memcpy(&word, static_cast<const u8 *>(msg) + n * sizeof(u32), sizeof(word));
    return word;
}

// A copy of at most `chars` - 1 characters of `text`, terminated.
void TournCopyText(char16_t *out, u32 chars, const char16_t *text, u32 textChars) {
    u32 n = 0;
    // Stops at the first of three ends: room for the terminator, the end of the source array, or a
    // zero character. The source therefore need not be terminated. With `chars` 32, a 64-character
    // name is cut to 31. `chars` must be at least 1, as the terminator is written in every case.
    while (n + 1 < chars && n < textChars && text[n])
        out[n] = text[n], ++n;
    out[n] = 0;
}

// The state lives inside the mission context, so it is null whenever there is no context; the
// public functions then answer as if nothing were held.
MissionTourn *TournOf() {
    MissionCliContext *context = MissionCliGetContext();
    return context ? &context->m_tourn : nullptr;
}

// A record owns its stages through raw pointers, so they must be deleted before it.
void TournFreeRecord(MissionTournRecord *record) {
    for (MissionTournStage *stage : record->stages)
        delete stage;
    delete record;
}

void TournClearTable(MissionTournTable *table) {
    for (MissionTournRecord *&record : table->records) {
        if (record)
            TournFreeRecord(record);
        record = nullptr;
    }
    ArrayClear(table->records);
    table->used = 0;
}

// Tournament indexes may have gaps, so an index past the array and an empty slot both come back as
// null.
MissionTournRecord *TournRecordAt(const MissionTournTable &table, u32 index) {
    return index < table.records.Count() ? table.records[index] : nullptr;
}

// Takes a null record so that callers can pass a lookup's result straight in. `stage` is matched
// against the stage's own index, not its position in the array.
MissionTournStage *TournStageOf(const MissionTournRecord *record, u32 stage) {
    if (!record)
        return nullptr;
    for (MissionTournStage *s : record->stages) {
        if (s->index == stage)
            return s;
    }
    return nullptr;
}

// Several entries may name the same tournament; the earliest in the list wins. `position` is
// written only on a hit, and the returned pointer lasts only until `sides` next changes.
const MissionTournSide *TournFirstSide(const MissionTourn &t, u32 tournament, u32 *position = nullptr) {
    for (u32 i = 0; i < t.sides.Count(); ++i) {
        if (t.sides[i].tournament == tournament) {
            if (position)
                *position = i;
            return &t.sides[i];
        }
    }
    return nullptr;
}

// Takes out one entry per call; a second entry of the same tournament stays and becomes the first.
void TournRemoveFirstSide(MissionTourn *t, u32 tournament) {
    u32 position;
    if (TournFirstSide(*t, tournament, &position))
        ArrayRemoveOrdered(t->sides, position);
}

// No separate flag exists: the two table choices being different is what marks an open batch.
bool TournBatching(const MissionTourn &t) {
    return t.shown != t.filling;
}

// During a batch the messages write to the hidden table, so windows have nothing new to read yet;
// TournOnBatchEnd sends the one broadcast for all of them.
void TournChangedUnlessBatching(const MissionTourn &t) {
    if (!TournBatching(t))
        FrameBroadcast(UI_MSG_TOURN_CHANGED, nullptr, nullptr);
}

void TournFreeObserveList(CArray<MissionObserveGame *> *list) {
    for (MissionObserveGame *game : *list)
        delete game;
    ArrayClear(*list);
}

// Every game of the table is in the list; a freed game leaves the hash.
void TournClearObserveTable(MissionTourn *t) {
    TournFreeObserveList(&t->observeList);
}

// --- Tournaments ------------------------------------------------------------------------

void TournOnBatchBegin(MissionTourn *t, u32 id) {
    // A second begin must not clear the table again, or the records received so far in the open
    // batch would be lost.
    if (TournBatching(*t)) {
        GcGameDrop(id, "MissionCliTournBeginBatch: Batch open already; ignored");
        return;
    }
    // Picks the other of the two tables: shown 0 gives 1, shown 1 gives 0.
    t->filling = 1 - t->shown;
    TournClearTable(&t->tables[t->filling]);
    // Side entries have no second copy as the tables do, so the old ones go at the start and the
    // batch has to bring them again.
    ArrayClear(t->sides);
}

void TournOnBatchEnd(MissionTourn *t, u32 id) {
    if (!TournBatching(*t)) {
        GcGameDrop(id, "MissionCliTournEndBatch: No batch open; ignored");
        return;
    }
    // Frees the records the interface has been reading, so pointers from MissionCliTournGetEntry
    // or MissionCliTournEnum do not outlive a batch.
    TournClearTable(&t->tables[t->shown]);
    // Making the two choices equal closes the batch. It has to come before the refresh below,
    // which finds no notice while a batch is open.
    t->shown = t->filling;
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
    FrameBroadcast(UI_MSG_TOURN_CHANGED, nullptr, nullptr);
    MissionCliTournRefreshNotice();
}

void TournOnRecord(MissionTourn *t, const void *msg) {
    TournMsgRecord m;
    TournDecode(msg, &m);
    const u32 index = m.fields[0];
    // Checked before the array grows to index + 1, so that a wild index from the wire cannot force
    // a huge allocation.
    if (index >= MISSION_TOURN_RECORDS_MAX) {
        GcGameDrop(m.id, "MissionCli message %u (tournament %u): Index beyond %u; ignored", m.id, index,
                   MISSION_TOURN_RECORDS_MAX);
        return;
    }
    MissionTournTable &table = t->tables[t->filling];
    MissionTournRecord *old = TournRecordAt(table, index);
    // An update needs a record to replace, while an add for an index already held simply replaces
    // it.
    if (m.id == MISSION_MSG_TOURNAMENT_UPDATE && !old) {
        GcGameDrop(m.id, "MissionCli message %u (tournament %u): Tournament not held; ignored", m.id, index);
        return;
    }
    MissionTournRecord *record = new MissionTournRecord();
    record->index = index;
    record->kind = m.fields[1];
    for (u32 f = 1; f <= MISSION_TOURN_FIELDS; ++f)
        record->fields[f] = m.fields[f - 1];
    // Turns the relative field 5 into a fixed point on the local clock: 30 arriving at second 1000
    // gives 970. The notice later adds field 8 to it.
    record->startSeconds = TimeGetSeconds() - m.fields[4];
    // The slots between the old end and the new index are set to null so that they read as not
    // held: with 3 slots and index 6, slots 3 to 6 are cleared and slot 6 is then filled below.
    if (index >= table.records.Count()) {
        const u32 count = table.records.Count();
        ArraySetCount(table.records, index + 1);
        for (u32 i = count; i <= index; ++i)
            table.records[i] = nullptr;
    }
    // The old record goes together with its stages, and the new one starts without any. `used`
    // counts filled slots, so it rises only when the slot was empty.
    if (old)
        TournFreeRecord(old);
    else
        ++table.used;
    table.records[index] = record;
    TournChangedUnlessBatching(*t);
    MissionCliTournRefreshNotice();
}

void TournOnRemove(MissionTourn *t, u32 id, u32 index) {
    MissionTournTable &table = t->tables[t->filling];
    MissionTournRecord *record = TournRecordAt(table, index);
    if (!record) {
        GcGameDrop(id, "MissionCli message %u (tournament %u): Tournament not held; ignored", id, index);
        return;
    }
    // The side entry goes along with its tournament, though only the first one that names it.
    TournRemoveFirstSide(t, index);
    TournFreeRecord(record);
    // The slot is emptied rather than removed, because the position in the array is the tournament
    // index and the later records must keep theirs.
    table.records[index] = nullptr;
    --table.used;
    TournChangedUnlessBatching(*t);
}

// Unlike TournOnRemove, this keeps the record and its slot; only the stages and the first side
// entry go.
void TournOnDropStages(MissionTourn *t, u32 id, u32 index) {
    MissionTournRecord *record = TournRecordAt(t->tables[t->filling], index);
    if (!record) {
        GcGameDrop(id, "MissionCli message %u (tournament %u): Tournament not held; ignored", id, index);
        return;
    }
    for (MissionTournStage *stage : record->stages)
        delete stage;
    ArrayClear(record->stages);
    TournRemoveFirstSide(t, index);
    TournChangedUnlessBatching(*t);
    MissionCliTournRefreshNotice();
}

void TournOnSide(MissionTourn *t, const void *msg) {
    TournMsgSide m;
    TournDecode(msg, &m);
    if (m.id == MISSION_MSG_ENTRY_ADD) {
        // A full list loses only the new entry and keeps the ones it has, whereas the pending
        // stage parties and observable games are emptied on overflow.
        if (t->sides.Count() >= MISSION_TOURN_PENDING_MAX) {
            GcGameDrop(m.id, "MissionCli message %u: Side entries beyond %u; ignored", m.id,
                       MISSION_TOURN_PENDING_MAX);
            return;
        }
        MissionTournSide side = {m.tournament, m.value, m.kind, {}};
        TournCopyText(side.name, MISSION_TOURN_NAME_CHARS, m.name, 64);
        ArrayAdd(t->sides, side);
        FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
        MissionCliTournRefreshNotice();
        return;
    }
    for (u32 i = 0; i < t->sides.Count(); ++i) {
        MissionTournSide &side = t->sides[i];
        if (side.tournament != m.tournament)
            continue;
        if (m.id == MISSION_MSG_ENTRY_REMOVE) {
            // A value of 0 in the message matches any entry of the tournament. With entries (7,
            // 100) and (7, 200), a removal of 7 with value 200 skips the first and takes the
            // second, and one with value 0 takes the first.
            if (m.value && side.value != m.value)
                continue;
            ArrayRemoveOrdered(t->sides, i);
            FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
            MissionCliTournRefreshNotice();
            return;
        }
        // An update goes to the first entry of the tournament, whatever value it held; with no
        // entry the message does nothing.
        side.value = m.value;
        side.kind = m.kind;
        TournCopyText(side.name, MISSION_TOURN_NAME_CHARS, m.name, 64);
        FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
        // A refresh during a batch or with an empty shown table would withdraw a notice already on
        // display, so it is skipped here.
        if (!TournBatching(*t) && t->tables[t->shown].used)
            MissionCliTournRefreshNotice();
        return;
    }
}

// The message does not say which stage it belongs to: parties gather in `pendingParties` and go to
// the stage named by the next MISSION_MSG_STAGE_ATTACH.
void TournOnStageParty(MissionTourn *t, const void *msg) {
    TournMsgParty m;
    TournDecode(msg, &m);
    if (t->pendingParties.Count() >= MISSION_TOURN_PENDING_MAX) {
        // The stage's transfer is dropped whole: its closing message finds
        // only what follows.
        ArrayClear(t->pendingParties);
        GcGameDrop(m.id, "MissionCli message %u: Stage parties beyond %u; transfer dropped", m.id,
                   MISSION_TOURN_PENDING_MAX);
        return;
    }
    MissionTournParty party = {};
    party.id = m.partyId >= 0xFFFF ? 0xFFFFFFFF : m.partyId;
    TournCopyText(party.name, MISSION_TOURN_NAME_CHARS, m.name, 64);
    TournCopyText(party.tag, MISSION_TOURN_TAG_CHARS + 1, m.tag, 6);
    memcpy(party.values, m.values, sizeof(party.values));
    ArrayAdd(t->pendingParties, party);
}

void TournOnStage(MissionTourn *t, const void *msg) {
    TournMsgStage m;
    TournDecode(msg, &m);
    MissionTournRecord *record = TournRecordAt(t->tables[t->filling], m.tournament);
    if (!record) {
        // The waiting parties must go even though the stage is refused, or they would be attached
        // to the next stage that arrives.
        ArrayClear(t->pendingParties);
        GcGameDrop(m.id, "MissionCli message %u (tournament %u): Tournament not held; its parties dropped", m.id,
                   m.tournament);
        return;
    }
    MissionTournStage *stage = TournStageOf(record, m.stage);
    if (!stage) {
        stage = new MissionTournStage();
        stage->index = m.stage;
        ArrayAdd(record->stages, stage);
    }
    // Arrival counts as a request, so MissionCliTournRequestStage sends nothing for the next
    // MISSION_TOURN_STAGE_REQUEST_MS.
    stage->requestMs = TimeGetMs();
    stage->state = m.state;
    // The new list replaces the old one whole, which ends the life of pointers taken from
    // MissionCliTournGetParty for this stage.
    ArrayClear(stage->parties);
    for (u32 i = 0; i < t->pendingParties.Count(); ++i) {
        t->pendingParties[i].ordinal = i + 1;
        ArrayAdd(stage->parties, t->pendingParties[i]);
    }
    ArrayClear(t->pendingParties);
    u32 payload[2] = {m.tournament, m.stage};
    FrameBroadcast(UI_MSG_TOURN_STAGE_CHANGED, payload, nullptr);
}

// --- Observable games -----------------------------------------------------------------

void TournOnObserveAdd(MissionTourn *t, const void *msg) {
    TournMsgObserve m;
    TournDecode(msg, &m);
    if (t->observePending.Count() >= MISSION_TOURN_PENDING_MAX) {
        TournFreeObserveList(&t->observePending);
        GcGameDrop(m.id, "MissionCli message %u: Observable games beyond %u; transfer dropped", m.id,
                   MISSION_TOURN_PENDING_MAX);
        return;
    }
    MissionObserveGame *game = new MissionObserveGame();
    game->gameKey = m.gameKey;
    memcpy(game->header, m.header, sizeof(game->header));
    // Keeps the number from the wire even above MISSION_OBSERVE_PARTIES, while the loop fills two
    // parties at most; bound any walk over `parties` by both.
    game->partyCount = m.count;
    for (u32 i = 0; i < m.count && i < MISSION_OBSERVE_PARTIES; ++i) {
        const TournMsgObserveParty &in = m.parties[i];
        MissionObserveParty &out = game->parties[i];
        // {the second byte, bits 0 and 1 of the first, the third to seventh
        // bytes, the word, the last byte}
        out.values[0] = in.bytes[1];
        // A first value of 2 gives 0 here and 1 in the next slot; 3 gives 1 in both.
        out.values[1] = in.bytes[0] & 1;
        out.values[2] = (in.bytes[0] >> 1) & 1;
        // Values 2 to 6 land in slots 3 to 7, one further on, because the first value took two
        // slots.
        for (u32 b = 2; b < 7; ++b)
            out.values[1 + b] = in.bytes[b];
        out.values[8] = in.word;
        out.values[9] = in.last;
        TournCopyText(out.name, MISSION_OBSERVE_NAME_CHARS, in.name, MISSION_OBSERVE_NAME_CHARS);
    }
    ArrayAdd(t->observePending, game);
}

void TournOnObserveEnd(MissionTourn *t) {
    // The old games must be freed before the new ones are entered, since list and hash are shared.
    // An end with nothing pending leaves an empty list.
    TournClearObserveTable(t);
    for (MissionObserveGame *game : t->observePending) {
        t->observeHash.HashAdd(game, HashDword(game->gameKey));
        ArrayAdd(t->observeList, game);
    }
    // Only the pointers are dropped: the games now belong to `observeList`, and deleting them here
    // would leave it dangling.
    ArrayClear(t->observePending);
    FrameBroadcast(UI_MSG_OBSERVE_LIST_READY, nullptr, nullptr);
}

// --- The notice -----------------------------------------------------------------------

const char16_t *TournTypeName(const MissionTournRecord &record) {
    return ConstObserveGetTypeName(ConstObserveMatch{record.kind, record.fields[11], record.fields[13]});
}

} // namespace

// Broadcasts nothing, so windows are not told; the cleared notice flag also means the next refresh
// without an event sends no withdrawal.
void MissionTournClear(MissionTourn *t) {
    ASSERT(t);
    for (MissionTournTable &table : t->tables)
        TournClearTable(&table);
    t->shown = t->filling = 0;
    ArrayClear(t->sides);
    ArrayClear(t->pendingParties);
    t->noticeFlags = 0;
    TournClearObserveTable(t);
    TournFreeObserveList(&t->observePending);
}

// `n` is a position in arrival order, not a game key. The pointer lasts until the next list is
// completed or the state is cleared.
const MissionObserveGame *MissionCliGetObserveEntry(u32 n) {
    const MissionTourn *t = TournOf();
    return t && n < t->observeList.Count() ? t->observeList[n] : nullptr;
}

const MissionObserveGame *MissionCliFindObservableGame(u32 gameKey) {
    const MissionTourn *t = TournOf();
    return t ? t->observeHash.HashFindDword(gameKey, &MissionObserveGame::gameKey) : nullptr;
}

u32 MissionCliGetObservableCount() {
    const MissionTourn *t = TournOf();
    return t ? t->observeList.Count() : 0;
}

const MissionTournRecord *MissionCliTournGetEntry(u32 index) {
    const MissionTourn *t = TournOf();
    return t ? TournRecordAt(t->tables[t->shown], index) : nullptr;
}

// Start with `*cursor` at 0. With slots 0 and 5 filled, the first call returns slot 0 and leaves
// 1, the second skips the gap, returns slot 5 and leaves 6.
const MissionTournRecord *MissionCliTournEnum(u32 *cursor) {
    ASSERT(cursor);
    const MissionTourn *t = TournOf();
    if (!t)
        return nullptr;
    const MissionTournTable &table = t->tables[t->shown];
    while (*cursor < table.records.Count()) {
        const MissionTournRecord *record = table.records[(*cursor)++];
        if (record)
            return record;
    }
    return nullptr;
}

u32 MissionCliTournGetCount() {
    const MissionTourn *t = TournOf();
    // The array's length would count empty slots too, so the separate count is used.
    return t ? t->tables[t->shown].used : 0;
}

u32 MissionCliTournGetSideValue(u32 tournament) {
    const MissionTourn *t = TournOf();
    const MissionTournSide *side = t ? TournFirstSide(*t, tournament) : nullptr;
    return side ? side->value : 0;
}

const MissionTournParty *MissionCliTournGetParty(u32 tournament, u32 stage, u32 n) {
    const MissionTournStage *s = TournStageOf(MissionCliTournGetEntry(tournament), stage);
    return s && n < s->parties.Count() ? &s->parties[n] : nullptr;
}

u32 MissionCliTournGetPartyCount(u32 tournament, u32 stage) {
    const MissionTournStage *s = TournStageOf(MissionCliTournGetEntry(tournament), stage);
    return s ? s->parties.Count() : 0;
}

u32 MissionCliTournRequestStage(u32 tournament, u32 stage) {
    MissionTournStage *s = TournStageOf(MissionCliTournGetEntry(tournament), stage);
    u32 known = 0;
    if (s) {
        const u32 now = TimeGetMs();
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to
        // 0x100 is 512.
        const u32 age = now - s->requestMs;
        if (age < MISSION_TOURN_STAGE_REQUEST_MS)
            return age;
        // An age of 1500 has already returned above; 2000 sends the held state as known, and 60001
        // or more sends 0.
        known = age >= MISSION_TOURN_STAGE_STALE_MS ? 0 : s->state;
        s->requestMs = now;
    }
    // A stage not yet held has nowhere to keep a request time, so its requests go out without a
    // wait.
    MissionCliSendTournamentStage(tournament, stage, known);
    return 0;
}

bool MissionCliTournIsBatching() {
    const MissionTourn *t = TournOf();
    return t && TournBatching(*t);
}

void MissionCliTournRefreshNotice() {
    MissionTourn *t = TournOf();
    if (!t)
        return;
    MissionTournNotice best = {nullptr, 0, 0, 0};
    u32 bestRemaining = 0xFFFFFFFF;
    const u32 mapType = MissionCliGetMapType();
    const MissionTournTable &table = t->tables[t->shown];
    // While a batch is open nothing is considered, so a refresh then withdraws a notice on
    // display; TournOnBatchEnd computes it anew.
    if (!TournBatching(*t) && table.used && (mapType == TOURN_MAP_TYPE_KIND1 || mapType == TOURN_MAP_TYPE_KIND0)) {
        const u32 now = TimeGetSeconds();
        for (const MissionTournRecord *record : table.records) {
            if (!record)
                continue;
            const MissionTournSide *side = TournFirstSide(*t, record->index);
            if (!side)
                continue;
            // Kinds 1 and 0 are each tied to one map type; a record of another kind passes on
            // both.
            if ((record->kind == 1 && mapType != TOURN_MAP_TYPE_KIND1) ||
                (record->kind == 0 && mapType != TOURN_MAP_TYPE_KIND0))
                continue;
            const u32 due = record->startSeconds + record->fields[8];
            // The signed difference copes with clock wrap and turns a past event into 0. With
            // startSeconds 970 and field 8 at 100, due is 1070: at second 1000 this gives 70, at
            // 1100 it gives 0.
            const u32 remaining = (i32)(due - now) > 0 ? due - now : 0;
            // On equal times the lower tournament index stays, as only a smaller value replaces
            // the best. The test against 32 must precede the shift, which is undefined for larger
            // counts. Kind 5 is refused because its bit is not in the mask.
            if (remaining >= bestRemaining || side->kind >= 32 || !(TOURN_NOTICE_KINDS & (1u << side->kind)))
                continue;
            const char16_t *name = TextEncodeId(record->fields[3]);
            const char16_t *text = nullptr;
            u32 action = TOURN_ACTION_SHOW;
            switch (record->fields[23]) {
            case 1:
                text = TextEncodeIdParams(TOURN_TEXT_OPEN, TEXT_PARAM_CODED1, name, 0);
                break;
            case 3:
                text = TextEncodeIdParams(TOURN_TEXT_RUNNING, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                                          TournTypeName(*record), TEXT_PARAM_NUM1, record->fields[11],
                                          TEXT_PARAM_NUM1 + 1, record->fields[13], 0);
                break;
            case 2: {
                u32 textId;
                // Side kind 1 does not depend on the party, so it is settled before the party
                // client is asked and keeps TOURN_ACTION_SHOW.
                if (side->kind == 1) {
                    textId = TOURN_TEXT_SIDE_READY;
                } else if (PartyCliIsPartyFormed()) {
                    textId = TOURN_TEXT_PARTY_READY;
                    if (PartyCliHasPendingParty() && PartyCliIsLeader())
                        action = TOURN_ACTION_ENTER;
                } else {
                    textId = TOURN_TEXT_NO_PARTY;
                    action = TOURN_ACTION_NO_PARTY;
                }
                text = TextEncodeIdParams(textId, TEXT_PARAM_NUM1, record->fields[11], TEXT_PARAM_NUM1 + 1,
                                          record->fields[13], TEXT_PARAM_CODED1, name, TEXT_PARAM_STR1, side->name,
                                          TEXT_PARAM_CODED1 + 1, TournTypeName(*record), 0);
                break;
            }
            default:
                // Moves on to the next record, not just out of the switch, so a tournament in
                // another state never sets `bestRemaining` and cannot hide a later one.
                continue;
            }
            bestRemaining = remaining;
            best = MissionTournNotice{text, action, record->index, remaining};
        }
    }
    if (best.text) {
        FrameBroadcast(UI_MSG_TOURN_NOTICE, &best, nullptr);
        // Remembers that the HUD has a notice, so that the empty one that withdraws it is sent
        // once and not on every refresh without an event.
        t->noticeFlags |= MISSION_TOURN_NOTICE_SHOWN;
    } else if (t->noticeFlags & MISSION_TOURN_NOTICE_SHOWN) {
        FrameBroadcast(UI_MSG_TOURN_NOTICE, &best, nullptr);
        t->noticeFlags &= ~MISSION_TOURN_NOTICE_SHOWN;
    }
}

// Returns 1 on every path, even without a context. Stage parties must come before their
// MISSION_MSG_STAGE_ATTACH and observable games before MISSION_MSG_OBSERVE_END, as those closing
// messages take whatever is pending.
u32 MissionTournOnMessage(const void *msg, void *) {
    MissionTourn *t = TournOf();
    const u32 id = TournWord(msg, 0);
    if (!t)
        return 1;
    switch (id) {
    case MISSION_MSG_TOURNAMENT_BEGIN:
        TournOnBatchBegin(t, id);
        break;
    case MISSION_MSG_TOURNAMENT_END:
        TournOnBatchEnd(t, id);
        break;
    case MISSION_MSG_TOURNAMENT_ADD:
    case MISSION_MSG_TOURNAMENT_UPDATE:
        TournOnRecord(t, msg);
        break;
    case MISSION_MSG_TOURNAMENT_REMOVE:
        TournOnRemove(t, id, TournWord(msg, 1));
        break;
    case MISSION_MSG_TOURNAMENT_DROP:
        TournOnDropStages(t, id, TournWord(msg, 1));
        break;
    case MISSION_MSG_ENTRY_ADD:
    case MISSION_MSG_ENTRY_REMOVE:
    case MISSION_MSG_ENTRY_UPDATE:
        TournOnSide(t, msg);
        break;
    case MISSION_MSG_STAGE_PARTY:
        TournOnStageParty(t, msg);
        break;
    case MISSION_MSG_STAGE_ATTACH:
        TournOnStage(t, msg);
        break;
    case MISSION_MSG_OBSERVE_ADD:
        TournOnObserveAdd(t, msg);
        break;
    case MISSION_MSG_OBSERVE_END:
        TournOnObserveEnd(t);
        break;
    default:
        // A message id routed to this handler needs its own case above, or it ends in this
        // assertion.
        AssertFail("No valid case for switch variable 'id'", __FILE__, __LINE__);
    }
    return 1;
}
