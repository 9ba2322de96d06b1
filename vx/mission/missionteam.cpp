// The team table and the score lines of a game map (see missionteam.h).
#include "vx/mission/missionteam.h"

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/mission/missioncontext.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

// Bounds both the wire texts and the stack buffer of CopyScoreText, terminator included.
constexpr u32 SCORE_TEXT_CHARS = 122;

// Decoded messages.
struct MsgParty {
    u32 id;
    u32 partyId; // i16
    u32 token;
    u32 flags;
    u32 color;
    u32 attr;
    char16_t name[TEAM_NAME_CHARS];
};
struct MsgAccount {
    u32 id;
    u32 partyId;
    u32 value;
    u32 value2;
    char16_t name[TEAM_NAME_CHARS];
};
struct MsgGuild {
    u32 id;
    u32 partyId;
    u32 emblem[7]; // i8 x5, i16, i8
    u32 value;
    u32 value2;
    char16_t name[TEAM_GUILD_NAME_CHARS];
    char16_t tag[TEAM_GUILD_TAG_CHARS];
};
struct MsgScore {
    u32 id;
    u32 index;
    u32 flags;
    u32 limit;
    char16_t text1[SCORE_TEXT_CHARS];
    u32 b;
    char16_t text2[SCORE_TEXT_CHARS];
    u32 c;
    u32 d;
    u32 e;
};

template <class T>
void DecodeTeamMsg(const void *msg, T *out) {
    // Copies sizeof(T) bytes without a length check, so the message must be at least that long and
    // laid out as T. T must stay a plain struct of words and text arrays.
    memcpy(out, msg, sizeof(*out));
}

// Copies at most chars - 1 units of a text that may lack its terminator.
void CopyName(char16_t *dest, const char16_t *source, u32 chars) {
    // Stopping at i + 1 < chars reserves the last unit for the terminator: with 20 units at most
    // 19 are copied. `chars` must be at least 1, and units after the terminator are not cleared.
    u32 i = 0;
    for (; i + 1 < chars && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
}

// Grows a table of pointers so that `index` is valid; new slots are null.
template <class T>
void GrowTo(CArray<T *> &table, u32 index) {
    // The table never shrinks here. Index 5 on a table of 2 gives 6 slots, with 2 to 5 set to null
    // so that lookups can tell them from filled ones.
    const u32 old = table.Count();
    if (index < old)
        return;
    ArraySetCount(table, index + 1);
    for (u32 i = old; i <= index; ++i)
        table[i] = nullptr;
}

// Account and guild data belong to the party, and deleting a null one is harmless. The table's
// arrays are not touched, so the caller must drop both of its pointers to the party.
void FreeParty(MissionTeamParty *party) {
    delete party->account;
    delete party->guild;
    delete party;
}

// The texts come from StrDup and are released with MemFree, while the line itself comes from new.
// Keep each allocation paired with its own release.
void FreeScore(MissionScore *score) {
    if (score->text1)
        MemFree(score->text1);
    if (score->text2)
        MemFree(score->text2);
    delete score;
}

// Unlike GameTable this ignores the map kind, so handlers can fill the table whatever the current
// map is.
MissionTeamTable *TableOf(MissionCliContext *context) {
    return context ? &context->m_teams : nullptr;
}

// The table the party accessors read: the current context's, in a game map
// only.
MissionTeamTable *GameTable() {
    MissionCliContext *context = MissionCliGetContext();
    if (!context || context->m_mapKind != MISSION_MAP_GAME)
        return nullptr;
    return &context->m_teams;
}

// Ids index the array directly. Null covers a missing table, an id past the end and an unused slot
// alike.
MissionTeamParty *FindParty(MissionTeamTable *table, u32 partyId) {
    if (!table || partyId >= table->byId.Count())
        return nullptr;
    return table->byId[partyId];
}

// `n` counts down on matching parties only. With tokens 7, 9, 7 in the table, token 7 and n = 1
// give the third party.
MissionTeamParty *FindByToken(MissionTeamTable *table, u32 token, u32 n) {
    if (!table)
        return nullptr;
    for (MissionTeamParty *party : table->order) {
        if (party->token != token)
            continue;
        if (!n--)
            return party;
    }
    return nullptr;
}

// The party of a team message, of the kind it needs; null (logged) when
// there is none.
MissionTeamParty *PartyOfKind(u32 msgId, u32 partyId, u32 flag) {
    MissionTeamParty *party = FindParty(TableOf(MissionCliGetContext()), partyId);
    if (!party) {
        GcGameDrop(msgId, "Mission message %u (party %u): No such team party; ignored", msgId, partyId);
        return nullptr;
    }
    // Account data needs the account flag and guild data the guild flag, both fixed when the party
    // was added. The party message must therefore come before its details.
    if (!(party->flags & flag)) {
        GcGameDrop(msgId, "Mission message %u (party %u, flags 0x%x): Party of the other kind; ignored", msgId,
                   partyId, party->flags);
        return nullptr;
    }
    return party;
}

MissionScore *FindScore(MissionTeamTable *table, u32 index) {
    if (!table || index >= table->scores.Count())
        return nullptr;
    return table->scores[index];
}

// The bounded copy guarantees a terminator before StrDup reads the text. An empty text becomes
// null, so readers of a score line must expect null texts.
char16_t *CopyScoreText(const char16_t *wire) {
    char16_t text[SCORE_TEXT_CHARS];
    CopyName(text, wire, SCORE_TEXT_CHARS);
    return text[0] ? StrDup(text) : nullptr;
}

} // namespace

void MissionTeamTableClear(MissionTeamTable *table) {
    // `order` holds each party exactly once, so the parties are freed through it. `byId` holds the
    // same pointers and is only emptied; freeing through both would delete them twice.
    for (MissionTeamParty *party : table->order)
        FreeParty(party);
    ArrayClear(table->order);
    ArrayClear(table->byId);
    // Slots are null where an index was skipped or its line was removed.
    for (MissionScore *score : table->scores)
        if (score)
            FreeScore(score);
    ArrayClear(table->scores);
}

bool MissionTeamAddParty(MissionCliContext *context, u32 partyId, u32 token, u32 flags, u32 color, u32 attr,
                         const char16_t *name) {
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    MissionTeamTable *table = &context->m_teams;
    // Tested before anything is allocated or changed, so a duplicate id leaves the first party
    // intact.
    if (FindParty(table, partyId))
        return false;
    // The empty parentheses zero the struct, which is what makes the account and guild pointers
    // start as null.
    MissionTeamParty *party = new MissionTeamParty();
    party->partyId = partyId;
    party->token = token;
    party->flags = flags;
    party->color = color;
    party->attr = attr;
    CopyName(party->name, name, TEAM_NAME_CHARS);
    // A party has to be in both arrays: `order` drives enumeration and freeing, `byId` the lookup
    // by id.
    ArrayAdd(table->order, party);
    // The array grows to the id itself, so id 65535 takes 65536 slots. Callers should pass ids
    // already cut to 16 bits, as the message handler does.
    GrowTo(table->byId, partyId);
    table->byId[partyId] = party;
    return true;
}

// --- Accessors --------------------------------------------------------------------------------

u32 MissionCliGetTeamTableCount() {
    MissionTeamTable *table = GameTable();
    return table ? table->order.Count() : 0;
}

u32 MissionCliGetTeamPartyId(u32 token, u32 n) {
    const MissionTeamParty *party = FindByToken(GameTable(), token, n);
    return party ? party->partyId : 0;
}

void MissionCliGetTeams(CArray<u32> *tokens) {
    if (!tokens)
        AssertFail("tokens", __FILE__, __LINE__);
    // Tokens are added behind whatever the caller's array already holds; outside a game map
    // nothing is added.
    if (MissionTeamTable *table = GameTable())
        for (const MissionTeamParty *party : table->order)
            ArrayAdd(*tokens, party->token);
}

u32 MissionCliValidateTeam(u32 token) {
    // Goes through TableOf, so unlike the party accessors it answers on any map kind. The result
    // is 1 or 0.
    return FindByToken(TableOf(MissionCliGetContext()), token, 0) != nullptr;
}

const char16_t *MissionCliGetPartyName(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    if (!party)
        return TextEncodeId(TEAM_TEXT_UNKNOWN);
    // Before its account or guild data came, a party shows its own name.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->account)
        return TextEncodeIdParams(TEAM_TEXT_ACCOUNT, TEXT_PARAM_STR1, party->account->name, 0);
    // Reached only if the account branch did not apply, so account data wins when a party has
    // both.
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild)
        return TextEncodeIdParams(TEAM_TEXT_GUILD, TEXT_PARAM_STR1, party->guild->name, TEXT_PARAM_STR1 + 1,
                                  party->guild->tag, 0);
    return TextEncodeIdParams(TEAM_TEXT_PARTY, TEXT_PARAM_STR1, party->name, 0);
}

u32 MissionCliGetPartyTeamColor(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    return party ? party->color : 0;
}

u32 MissionCliGetPartyValue(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    if (!party)
        return 0;
    // The same order as in MissionCliGetPartyName, account before guild, so name and value
    // describe the same source.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->account)
        return party->account->value;
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild)
        return party->guild->value;
    return 0;
}

u32 MissionCliGetPartyValue2(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    if (!party)
        return 0;
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->account)
        return party->account->value2;
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild)
        return party->guild->value2;
    return 0;
}

const GuildEmblem *MissionCliGetPartyGuildEmblem(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    // The flag alone is not enough: it comes with the party message, while the emblem exists only
    // after the guild message.
    if (!party || !(party->flags & TEAM_PARTY_FLAG_EMBLEM) || !party->guild)
        return nullptr;
    // Points into the party's own guild data. A later guild message rewrites it in place, and
    // clearing the table frees it.
    return &party->guild->emblem;
}

u32 MissionCliGetPartyAttr(u32 partyId) {
    const MissionTeamParty *party = FindParty(GameTable(), partyId);
    return party ? party->attr : TEAM_ATTR_NONE;
}

u32 MissionCliScoreGetTime(u32 index) {
    const MissionScore *score = FindScore(TableOf(MissionCliGetContext()), index);
    if (!score || !(score->flags & SCORE_FLAG_TIMER))
        return 0;
    // `start` has two meanings: a clock reading while the timer runs, the elapsed time while it is
    // stopped. The unsigned subtraction stays right when the millisecond clock wraps.
    const u32 elapsed = (score->flags & SCORE_FLAG_RUNNING) ? TimeGetMs() - score->start : score->start;
    if (!score->limit)
        return elapsed;
    // With limit 60000, a start at 100000 and the clock at 115000, 45000 remain. Comparing first
    // keeps an expired timer at 0 instead of wrapping to a huge value.
    return elapsed < score->limit ? score->limit - elapsed : 0;
}

// --- Handlers -----------------------------------------------------------------------------------

u32 MissionTeamOnParty(const void *msg, void *) {
    MsgParty m;
    DecodeTeamMsg(msg, &m);
    MissionCliContext *context = MissionCliGetContext();
    if (!context) {
        GcGameDrop(m.id, "Mission message %u: No mission context; dropped", m.id);
        return 1;
    }
    // The id is a signed 16-bit value held in a 32-bit word; the mask removes any sign extension,
    // so -1 becomes 65535 and can index the table.
    const u32 partyId = m.partyId & 0xFFFF;
    if (!MissionTeamAddParty(context, partyId, m.token, m.flags & 0xFF, m.color & 0xFF, m.attr & 0xFF, m.name))
        GcGameDrop(m.id, "Mission message %u (party %u): Party id in use; ignored", m.id, partyId);
    return 1;
}

u32 MissionTeamOnAccount(const void *msg, void *) {
    MsgAccount m;
    DecodeTeamMsg(msg, &m);
    MissionTeamParty *party = PartyOfKind(m.id, m.partyId & 0xFFFF, TEAM_PARTY_FLAG_ACCOUNT);
    if (!party)
        return 1;
    // Allocated on the first message only. Later ones overwrite the same object, so the pointer in
    // the party stays valid.
    if (!party->account)
        party->account = new MissionTeamAccount();
    party->account->value = m.value;
    party->account->value2 = m.value2;
    CopyName(party->account->name, m.name, TEAM_NAME_CHARS);
    return 1;
}

u32 MissionTeamOnGuild(const void *msg, void *) {
    MsgGuild m;
    DecodeTeamMsg(msg, &m);
    MissionTeamParty *party = PartyOfKind(m.id, m.partyId & 0xFFFF, TEAM_PARTY_FLAG_GUILD);
    if (!party)
        return 1;
    if (!party->guild)
        party->guild = new MissionTeamGuild();
    MissionTeamGuild *guild = party->guild;
    guild->value = m.value;
    guild->value2 = m.value2;
    static_assert(sizeof(guild->emblem) == sizeof(m.emblem), "seven emblem values");
    // Copied as seven consecutive words, so GuildEmblem must keep its fields in wire order; the
    // assertion above checks only the total size.
    memcpy(&guild->emblem, m.emblem, sizeof(m.emblem));
    CopyName(guild->name, m.name, TEAM_GUILD_NAME_CHARS);
    CopyName(guild->tag, m.tag, TEAM_GUILD_TAG_CHARS);
    return 1;
}

u32 MissionTeamOnScoreSet(const void *msg, void *) {
    MissionCliContext *context = MissionCliGetContext();
    if (!context) {
        GcGameDrop(MISSION_MSG_SCORE_SET, "Mission message %u: No mission context; dropped", MISSION_MSG_SCORE_SET);
        return 1;
    }
    MsgScore m;
    DecodeTeamMsg(msg, &m);
    MissionTeamTable *table = &context->m_teams;
    const u32 index = m.index & 0xFF;
    GrowTo(table->scores, index);
    // A set message for an index in use replaces the whole line, so the old line and its texts are
    // freed first.
    if (table->scores[index])
        FreeScore(table->scores[index]);
    MissionScore *score = new MissionScore();
    score->flags = m.flags & 0xFF;
    score->limit = m.limit;
    score->text1 = CopyScoreText(m.text1);
    score->b = m.b;
    score->text2 = CopyScoreText(m.text2);
    score->c = m.c;
    score->d = m.d & 0xFF;
    score->e = m.e & 0xFF;
    // A line with a timer starts running at once, from an elapsed time of 0.
    if (score->flags & SCORE_FLAG_TIMER) {
        score->flags |= SCORE_FLAG_RUNNING;
        score->start = TimeGetMs();
    }
    table->scores[index] = score;
    // The fields borrow the texts owned by the score line, and both structs live on this stack
    // frame. Receivers that need them after the broadcast must copy them.
    const UiScoreFields fields = {score->flags, score->limit, score->text1, score->b,
                                  score->text2, score->c,     score->d,     score->e};
    UiScoreSet set = {index, &fields};
    FrameBroadcast(UI_MSG_SCORE_SET, &set, nullptr);
    return 1;
}

u32 MissionTeamOnScoreRemove(const void *msg, void *) {
    const u32 index = static_cast<const u32 *>(msg)[1] & 0xFF;
    MissionTeamTable *table = TableOf(MissionCliGetContext());
    // A missing context gives a null table and therefore no score, so `table` is used only when it
    // exists.
    if (MissionScore *score = FindScore(table, index)) {
        FreeScore(score);
        // The slot is emptied rather than removed, because the other lines are found by their
        // index.
        table->scores[index] = nullptr;
    }
    u32 removed = index;
    // Sent even when no such line was stored.
    FrameBroadcast(UI_MSG_SCORE_REMOVE, &removed, nullptr);
    return 1;
}

u32 MissionTeamOnScoreTimerStart(const void *msg, void *) {
    MissionScore *score = FindScore(TableOf(MissionCliGetContext()), static_cast<const u32 *>(msg)[1] & 0xFF);
    // A running timer is left alone: its `start` is a clock reading, and subtracting it again
    // would corrupt it.
    if (score && (score->flags & SCORE_FLAG_TIMER) && !(score->flags & SCORE_FLAG_RUNNING)) {
        score->flags |= SCORE_FLAG_RUNNING;
        // Shifts the start back by the time already elapsed. Stopped at 15000 and resumed at clock
        // 200000, it becomes 185000, so counting goes on from 15000.
        score->start = TimeGetMs() - score->start;
    }
    return 1;
}

u32 MissionTeamOnScoreTimerStop(const void *msg, void *) {
    const u32 *words = static_cast<const u32 *>(msg);
    MissionScore *score = FindScore(TableOf(MissionCliGetContext()), words[1] & 0xFF);
    if (score && (score->flags & SCORE_FLAG_RUNNING)) {
        score->flags &= ~SCORE_FLAG_RUNNING;
        // The elapsed time to freeze is taken from the message, not from the local clock, so the
        // display ends on the server's value.
        score->start = words[2];
    }
    return 1;
}
