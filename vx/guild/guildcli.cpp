// The guild client's context, its guild table, alliance, members,
// invitations, history and map guild table, the accessors and the resets.
#include "vx/guild/guildcli.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "net/msg/msgconn.h"
#include "vx/guild/guildcontext.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcgame.h"

namespace {

// The property slot deals in untyped pointers; this and DestroyRecord convert between them and the
// guild context.
void *CreateRecord() {
    return GuildCliContextCreate();
}

void DestroyRecord(void *record) {
    GuildCliContextDestroy(static_cast<GuildCliContext *>(record));
}

struct GuildSlotRegistration {
    GuildSlotRegistration() {
        PropRegisterCreate(PROP_SLOT_GUILD, CreateRecord);
        PropRegisterDestroy(PROP_SLOT_GUILD, DestroyRecord);
    }
};
// Constructing this static object registers the slot's two callbacks. The explicit priority
// matters because C++ leaves the order of static constructors in different source files open.
GuildSlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Lets text accessors return a readable empty string where there is nothing to show, instead of
// null.
const char16_t EMPTY_TEXT[1] = {0};

u32 KeyHash(const u8 *key) {
    // The byte hash of the key's four words, each as HashDword hashes it.
    u32 words[GUILD_KEY_BYTES / 4];
    for (u32 i = 0; i < GUILD_KEY_BYTES / 4; ++i) {
        u32 word;
        // Copied rather than read through a cast, because a byte pointer need not be aligned for a
        // u32.
        memcpy(&word, key + 4 * i, sizeof(word));
        words[i] = HashDword(word);
    }
    return HashBytes(words, sizeof(words));
}

// Compares the whole key; the hash lookups need this because different keys can share a hash.
bool SameKey(const u8 *a, const u8 *b) {
    return !memcmp(a, b, GUILD_KEY_BYTES);
}

// The guild of an id as stored, without the own-guild meaning of 0.
GuildClient::Guild *GuildById(GuildCliContext *context, u32 guildId) {
    // A null result covers three cases: id 0, an id beyond the table, and a slot inside it that
    // holds no guild.
    return guildId && guildId < context->guilds.Count() ? context->guilds[guildId] : nullptr;
}

// The shared first step of the per-guild accessors: id 0 reads the own guild, and a missing
// context looks the same to them as an unknown guild.
const GuildClient::Guild *ReadGuild(u32 guildId) {
    GuildCliContext *context = GuildGetContext();
    return context ? GuildResolve(context, guildId) : nullptr;
}

void Broadcast(u32 msgId, const void *payload) {
    FrameBroadcast(msgId, const_cast<void *>(payload), nullptr);
}

// The payload is the address of this function's own parameter, so it is good only until the call
// returns; a receiver that wants the number later has to copy it.
void BroadcastValue(u32 msgId, u32 value) {
    FrameBroadcast(msgId, &value, nullptr);
}

// Iterates by reference so that the slot itself becomes null, not a copy of it. The map's guild id
// is dropped too, as it would otherwise outlive the ids of the table.
void FreeGuildTable(GuildCliContext *context) {
    for (GuildClient::Guild *&guild : context->guilds) {
        delete guild;
        guild = nullptr;
    }
    ArrayClear(context->guilds);
    context->mapGuildId = 0;
}

void FreeEvents(GuildCliContext *context) {
    for (GuildEvent *event : context->events)
        delete event;
    ArrayClear(context->events);
}

void FreeMembers(GuildCliContext *context) {
    for (GuildMemberRecord *record : context->members)
        delete record;
    ArrayClear(context->members);
    // The free indexes and the counters have to go with the array: an index left behind would make
    // TakeIndex hand out a slot that the emptied array no longer has.
    ArrayClear(context->freeMembers);
    context->memberCount = 0;
    memset(context->rankCount, 0, sizeof(context->rankCount));
}

void FreePending(GuildCliContext *context) {
    delete context->pending;
    context->pending = nullptr;
}

// Index 0 of the invitation and member arrays is never used.
template <class T>
u32 TakeIndex(CArray<T *> &slots, CArray<u32> &freeIndexes) {
    // The first call puts a null in slot 0, so the first index handed out is 1. The returned slot
    // holds null until the caller stores its record there.
    if (!slots.Count())
        ArrayAdd(slots, static_cast<T *>(nullptr));
    // Freed indexes are used again, the latest first: after 2 and then 5 were freed, the next call
    // returns 5 and the array does not grow.
    if (freeIndexes.Count()) {
        const u32 index = freeIndexes.Top();
        ArrayTruncate(freeIndexes, freeIndexes.Count() - 1);
        return index;
    }
    return ArrayAdd(slots, static_cast<T *>(nullptr));
}

// The removal is announced before the delete because the message needs the entry's guild id. When
// the leader's entry goes, the own entry stands in for the alliance again and is announced.
void RemoveAllianceEntry(GuildCliContext *context, GuildAllianceEntry *entry) {
    BroadcastValue(UI_MSG_GUILD_ALLIANCE_REMOVED, entry->guildId);
    if (entry->state == GUILD_ALLIANCE_LEADER && context->ownEntry)
        Broadcast(UI_MSG_GUILD_ALLIANCE_ENTRY, context->ownEntry);
    delete entry;
}

// Drops the own guild with its UI messages but the invitations silently. The guild table goes
// after the alliance and own entries that refer to its ids. The map guild entries are not touched.
void ResetContext(GuildCliContext *context) {
    GuildClearOwn(context);
    GuildRemoveInvitations(context, GUILD_INVITE_KINDS, false);
    context->highestValue = 0;
    FreeGuildTable(context);
    memset(context->ownName, 0, sizeof(context->ownName));
    context->ready = 0;
    FreePending(context);
}

} // namespace

// --- Context ------------------------------------------------------------------------

GuildCliContext *GuildCliContextCreate() {
    return new GuildCliContext();
}

void GuildCliContextDestroy(GuildCliContext *context) {
    if (!context)
        return;
    // No UI hears of it: the frames of the context are gone.
    GuildAllianceClear(context, false);
    // With a null key this deletes the own entry and creates no new one.
    GuildSetOwnEntry(context, 0, nullptr);
    FreeEvents(context);
    FreeMembers(context);
    GuildRemoveInvitations(context, GUILD_INVITE_KINDS, false);
    FreeGuildTable(context);
    FreePending(context);
    // Removing the invitations leaves null slots and fills the free list, so both arrays are
    // cleared after it; clearing them first would lose the pointers to the records.
    ArrayClear(context->invitations);
    ArrayClear(context->freeInvitations);
    delete context;
}

// The result depends on the property context that is current at the call, and callers have to
// expect null.
GuildCliContext *GuildGetContext() {
    return static_cast<GuildCliContext *>(PropContextGetSlot(PROP_SLOT_GUILD));
}

// With ownGuildId 7, id 0 gives the guild in slot 7; with ownGuildId 0 as well, it gives null.
GuildClient::Guild *GuildResolve(GuildCliContext *context, u32 guildId) {
    return GuildById(context, guildId ? guildId : context->ownGuildId);
}

GuildClient::Guild *GuildFindKey(GuildCliContext *context, const u8 *key) {
    return context->guildKeys.HashFind(KeyHash(key),
                                       [&](const GuildClient::Guild *guild) { return SameKey(guild->key, key); });
}

// Files a guild under its id and its key, creating the record if the slot is empty. With `full`
// false, a guild that keeps its key also keeps its flags, standings and region. The caller gets
// the stored record, which the table still owns.
GuildClient::Guild *GuildStore(GuildCliContext *context, u32 guildId, const u8 *key, bool full) {
    const u32 count = context->guilds.Count();
    // A table of 3 slots that receives id 5 grows to 6, and slots 3 to 5 are set to null, since
    // null is how the rest of the code recognises an id without a guild.
    if (guildId >= count) {
        ArraySetCount(context->guilds, guildId + 1);
        for (u32 i = count; i <= guildId; ++i)
            context->guilds[i] = nullptr;
    }
    GuildClient::Guild *guild = context->guilds[guildId];
    if (!guild) {
        guild = new GuildClient::Guild();
        guild->region = GUILD_REGION_NONE;
        context->guilds[guildId] = guild;
    } else if (!full && !SameKey(guild->key, key)) {
        // Another guild took the id: what the short form does not bring is
        // not this guild's.
        guild->flags = 0;
        guild->standingA = 0;
        guild->standingB = 0;
        guild->region = GUILD_REGION_NONE;
    }
    // The record is filed under the hash of its old key, so it leaves the hash table before the
    // key is overwritten and is added again under the new hash.
    guild->link.Unlink();
    memcpy(guild->key, key, GUILD_KEY_BYTES);
    guild->guildId = guildId;
    // This replaces all the flags, the allied one included; the alliance lookup below has to come
    // later to set that one again.
    if (full)
        guild->flags = GUILD_FLAG_FULL;
    context->guildKeys.HashAdd(guild, KeyHash(key));
    GuildAllianceEntry *entry = GuildFindAlliance(context, key);
    // The own entry is held outside the alliance table, so the lookup by key cannot find it and it
    // is compared separately.
    if (!entry && context->ownEntry && SameKey(context->ownEntry->key, key))
        entry = context->ownEntry;
    // Alliance entries are matched by key, and their id may be out of date or 0 after
    // GuildCliOnGameEnd; storing the guild gives the entry its current id.
    if (entry) {
        entry->guildId = guildId;
        guild->flags |= GUILD_FLAG_ALLIED;
    }
    return guild;
}

// Finds entries of the alliance table; context->ownEntry is not among them.
GuildAllianceEntry *GuildFindAlliance(GuildCliContext *context, const u8 *key) {
    return context->alliance.HashFind(KeyHash(key),
                                      [&](const GuildAllianceEntry *entry) { return SameKey(entry->key, key); });
}

// Keeps one entry per key by removing the old one first. A leader that is added again therefore
// produces four messages: leader removed, own entry shown, own entry removed, leader shown.
void GuildAllianceAdd(GuildCliContext *context, u32 guildId, u32 value, u32 state, const u8 *key) {
    if (GuildAllianceEntry *old = GuildFindAlliance(context, key))
        RemoveAllianceEntry(context, old);
    GuildAllianceEntry *entry = new GuildAllianceEntry();
    entry->guildId = guildId;
    entry->value = value;
    entry->state = state;
    memcpy(entry->key, key, GUILD_KEY_BYTES);
    context->alliance.HashAdd(entry, KeyHash(key));
    if (state == GUILD_ALLIANCE_LEADER) {
        // The own entry stands for the alliance while there is no leader entry. The UI is told
        // that it went, but the object stays for the time when the leader's entry is removed.
        if (context->ownEntry)
            BroadcastValue(UI_MSG_GUILD_ALLIANCE_REMOVED, context->ownEntry->guildId);
        // Moves the leader to the head of the list, where GuildCliGetAllianceLeader and
        // GuildCliGetFactionPoints look for it.
        context->alliance.HashMoveNode(entry, LIST_LINK_AFTER, nullptr);
    }
    Broadcast(UI_MSG_GUILD_ALLIANCE_ENTRY, entry);
}

void GuildAllianceRemove(GuildCliContext *context, const u8 *key) {
    GuildAllianceEntry *entry = GuildFindAlliance(context, key);
    GuildAllianceEntry *own = context->ownEntry;
    // The own key is tested first, because it ends the whole alliance and not one entry. Clearing
    // leaves context->ownEntry alone, so `own` is still valid for the broadcast after it. A key
    // that matches nothing changes nothing.
    if (own && SameKey(own->key, key)) {
        // The own guild left its alliance: the alliance is gone for it.
        GuildAllianceClear(context, true);
        Broadcast(UI_MSG_GUILD_ALLIANCE_ENTRY, own);
        return;
    }
    if (entry)
        RemoveAllianceEntry(context, entry);
}

void GuildAllianceClear(GuildCliContext *context, bool notify) {
    // The loop ends only because deleting an entry also takes it off the list, which brings up the
    // next head.
    while (GuildAllianceEntry *entry = context->alliance.Head())
        delete entry;
    if (notify)
        Broadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr);
}

// Replaces the own entry without telling the UI; a null key just removes it. `key` must not point
// into the present own entry, which is deleted before the key is copied.
void GuildSetOwnEntry(GuildCliContext *context, u32 guildId, const u8 *key) {
    delete context->ownEntry;
    context->ownEntry = nullptr;
    if (!key)
        return;
    GuildAllianceEntry *entry = new GuildAllianceEntry();
    entry->guildId = guildId;
    // A guild without an alliance counts as its own leader, so the state accessors report it as
    // one.
    entry->state = GUILD_ALLIANCE_LEADER;
    memcpy(entry->key, key, GUILD_KEY_BYTES);
    context->ownEntry = entry;
}

GuildMemberRecord *GuildFindMember(GuildCliContext *context, const char16_t *name) {
    return context->memberNames.HashFindString(name, &GuildMemberRecord::key);
}

// The index is saved first because the broadcast follows the delete. The record's rank must still
// be the one it was counted under, or the counters drift. `record` is invalid afterwards.
void GuildRemoveMember(GuildCliContext *context, GuildMemberRecord *record) {
    const u32 index = record->member.index;
    context->members[index] = nullptr;
    ArrayAdd(context->freeMembers, index);
    --context->memberCount;
    --context->rankCount[record->member.rank];
    delete record;
    BroadcastValue(UI_MSG_GUILD_MEMBER_REMOVED, index);
}

// A member is identified by name, so a second one of the same name replaces the first. The UI
// hears a removal and then an addition, usually a sign of changed data rather than of a departure.
// `member` must not refer to the stored record, which is deleted before the copy is made.
void GuildStoreMember(GuildCliContext *context, const GuildMember &member) {
    ASSERT(member.rank < GUILD_RANKS);
    if (GuildMemberRecord *old = GuildFindMember(context, member.name))
        GuildRemoveMember(context, old);
    GuildMemberRecord *record = new GuildMemberRecord();
    record->member = member;
    // The hash key points at the name inside the record's own copy, so it lives as long as the
    // record does and does not depend on the caller's buffer.
    record->key = record->member.name;
    const u32 index = TakeIndex(context->members, context->freeMembers);
    // Set after the copy, which would overwrite it. A replaced member gets its old index back, as
    // that index was the last one freed.
    record->member.index = index;
    context->members[index] = record;
    context->memberNames.HashAdd(record, StrHash(record->key));
    ++context->memberCount;
    ++context->rankCount[member.rank];
    Broadcast(UI_MSG_GUILD_MEMBER_ADDED, &record->member);
}

// Creates the update on first use and then returns the same one, so its parts can be gathered over
// several calls until GuildApplyPending consumes it.
GuildPendingUpdate *GuildPending(GuildCliContext *context) {
    if (!context->pending)
        context->pending = new GuildPendingUpdate();
    return context->pending;
}

// Applies the gathered parts to the named member. If the name is unknown it returns false and the
// pending update stays in place.
bool GuildApplyPending(GuildCliContext *context, const char16_t *name) {
    GuildMemberRecord *record = GuildFindMember(context, name);
    if (!record)
        return false;
    GuildMember &member = record->member;
    // Takes the time and status before the changes below, while the member pointer shows the new
    // values, so a receiver can compare old with new.
    GuildUiMemberUpdate payload = {&member, member.firstValueTime, member.status};
    if (const GuildPendingUpdate *update = context->pending) {
        if (update->flags & GUILD_UPDATE_CHARACTER_NAME)
            memcpy(member.characterName, update->characterName, sizeof(member.characterName));
        if (update->flags & GUILD_UPDATE_TEXT)
            memcpy(member.text, update->text, sizeof(member.text));
        // These three change together: the value is stamped with the client's clock at the moment
        // it is applied.
        if (update->flags & GUILD_UPDATE_FIRST_VALUE) {
            member.firstValue = update->firstValue;
            member.firstValueTime = TimeGetMs();
            member.status = update->status;
        }
        // A change from rank 2 to rank 4 lowers rankCount[2] and raises rankCount[4]; the member
        // total stays the same.
        if (update->flags & GUILD_UPDATE_RANK) {
            --context->rankCount[member.rank];
            member.rank = update->rank;
            ++context->rankCount[member.rank];
        }
    }
    Broadcast(UI_MSG_GUILD_MEMBER_UPDATED, &payload);
    // The update serves one member; dropping it keeps its parts from being applied to the next.
    FreePending(context);
    return true;
}

// Stores its own copy, so the caller keeps the one it passed. The kind is asserted because it
// indexes the counters, and the index in the copy is replaced by the slot taken here.
void GuildAddInvitation(GuildCliContext *context, const GuildInvitation &invitation) {
    ASSERT(invitation.kind < GUILD_INVITE_KINDS);
    GuildInvitation *record = new GuildInvitation(invitation);
    record->index = TakeIndex(context->invitations, context->freeInvitations);
    context->invitations[record->index] = record;
    ++context->inviteCount[record->kind];
    Broadcast(UI_MSG_GUILD_INVITE_ADDED, record);
}

// The index must lie in the array and name a live invitation. It goes on the free list at once, so
// the next invitation added can carry the same number.
void GuildRemoveInvitation(GuildCliContext *context, u32 index, bool notify) {
    GuildInvitation *record = context->invitations[index];
    ASSERT(record);
    context->invitations[index] = nullptr;
    --context->inviteCount[record->kind];
    ArrayAdd(context->freeInvitations, index);
    delete record;
    if (notify)
        BroadcastValue(UI_MSG_GUILD_INVITE_REMOVED, index);
}

// GUILD_INVITE_KINDS as the kind stands for all kinds. Removing inside the loop is sound because a
// removal empties the slot without shortening the array. Slot 0 is skipped as it holds no
// invitation.
void GuildRemoveInvitations(GuildCliContext *context, u32 kind, bool notify) {
    for (u32 i = 1; i < context->invitations.Count(); ++i) {
        const GuildInvitation *record = context->invitations[i];
        if (record && (kind == GUILD_INVITE_KINDS || record->kind == kind))
            GuildRemoveInvitation(context, i, notify);
    }
}

// An event is in two containers: the array finds it by index and the list keeps the order of
// arrival. Text beyond GUILD_EVENT_TEXT_CHARS is cut off.
void GuildAddEvent(GuildCliContext *context, u32 value, const char16_t *text) {
    GuildEvent *event = new GuildEvent();
    event->value = value;
    StrCopy(event->text, text, GUILD_EVENT_TEXT_CHARS);
    event->index = ArrayAdd(context->events, event);
    context->eventList.ListAddTail(event);
    Broadcast(UI_MSG_GUILD_EVENT_ADDED, event);
}

void GuildMapAdd(GuildCliContext *context, const GuildMapEntry &entry) {
    ASSERT(entry.kind < GUILD_MAP_KINDS);
    // A finished table stays readable until the first entry of the next batch arrives. That entry
    // clears it, so after a complete table of 3 entries the next add leaves 1.
    if (context->mapComplete) {
        ArrayClear(context->mapEntries);
        memset(context->mapKindCount, 0, sizeof(context->mapKindCount));
        context->mapComplete = false;
    }
    ArrayAdd(context->mapEntries, entry);
    ++context->mapKindCount[entry.kind];
}

void GuildMapComplete(GuildCliContext *context, u32 number, u32 batchValue) {
    context->mapNumber = number;
    context->mapBatchValue = batchValue;
    context->mapComplete = true;
    // Insertion sort, stable: a batch names the locations of one map.
    CArray<GuildMapEntry> &entries = context->mapEntries;
    // GuildCliFindMapGuild searches by halving and needs this order. Locations 5, 2, 9 become 2,
    // 5, 9: the 2 is lifted out, the 5 moves up one slot and the 2 goes into slot 0. The strict
    // comparison leaves equal locations in their order of arrival.
    for (u32 i = 1; i < entries.Count(); ++i) {
        const GuildMapEntry entry = entries[i];
        u32 j = i;
        for (; j > 0 && entries[j - 1].locationId > entry.locationId; --j)
            entries[j] = entries[j - 1];
        entries[j] = entry;
    }
    Broadcast(UI_MSG_GUILD_MAP_TABLE_READY, nullptr);
}

// Forgets what belongs to the own guild: key, id, rank, hall, announcement, alliance, events and
// members. The alliance is cleared with one message, while events and members go without any.
// Guild table, invitations and player name stay.
void GuildClearOwn(GuildCliContext *context) {
    memset(context->ownKey, 0, sizeof(context->ownKey));
    context->ownGuildId = 0;
    context->hallMap = GUILD_NO_MAP;
    memset(context->announcement, 0, sizeof(context->announcement));
    memset(context->author, 0, sizeof(context->author));
    context->ownRank = 0;
    GuildAllianceClear(context, true);
    GuildSetOwnEntry(context, 0, nullptr);
    FreeEvents(context);
    FreeMembers(context);
}

// A missing name is stored as empty text, which GuildCliGetOwnName turns back into null.
void GuildRefreshOwnName(GuildCliContext *context) {
    const char16_t *name = MissionCliGetPlayerName();
    StrCopy(context->ownName, name ? name : EMPTY_TEXT, GUILD_PLAYER_NAME_CHARS);
}

// False means there is no game connection and nothing was sent; true means the record was handed
// to the connection, not that it arrived.
bool GuildSend(const void *record, u32 bytes) {
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return false;
    MsgConnSend(conn, bytes, record);
    return true;
}

// --- Accessors ----------------------------------------------------------------------

u32 GuildCliGetGuildId() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->ownGuildId : 0;
}

// Returns a static zero key when there is no context, so callers can compare bytes without a null
// test.
const u8 *GuildCliGetMembership() {
    static const u8 s_noKey[GUILD_KEY_BYTES] = {};
    const GuildCliContext *context = GuildGetContext();
    return context ? context->ownKey : s_noKey;
}

u32 GuildCliGetPlayerRank() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->ownRank : 0;
}

const char16_t *GuildCliGetOwnName() {
    const GuildCliContext *context = GuildGetContext();
    return context && context->ownName[0] ? context->ownName : nullptr;
}

// The text lies inside the guild's record and must not be kept beyond the life of that record; the
// same goes for the tag and the emblem.
const char16_t *GuildCliGetGuildName(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->name : nullptr;
}

const char16_t *GuildCliGetGuildTag(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->tag : nullptr;
}

u32 GuildCliGetGuildStatus(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->status : 0;
}

// A stored guild whose status is below GUILD_STATUS_EMBLEM gives null, just as an unknown one
// does.
const GuildEmblem *GuildCliGetGuildEmblem(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild && guild->status >= GUILD_STATUS_EMBLEM ? &guild->cape : nullptr;
}

void GuildCliGetGuildFaction(u32 guildId, u32 *faction, u32 *value) {
    ASSERT(faction && value);
    const GuildClient::Guild *guild = ReadGuild(guildId);
    *faction = guild ? guild->faction : GUILD_FACTION_NONE;
    *value = guild ? guild->factionValue : 0;
}

u32 GuildCliGetStandingA(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->standingA : 0;
}

u32 GuildCliGetStandingB(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->standingB : 0;
}

u32 GuildCliGetStandingC(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->standingC : 0;
}

u32 GuildCliGetRegion(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->region : GUILD_REGION_NONE;
}

// The result is the flag bit itself and not necessarily 1, so test it against zero.
u32 GuildCliIsAllied(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->flags & GUILD_FLAG_ALLIED : 0;
}

u32 GuildCliGetWireFlag0(u32 guildId) {
    const GuildClient::Guild *guild = ReadGuild(guildId);
    return guild ? guild->flags & GUILD_FLAG_WIRE0 : 0;
}

u32 GuildCliGetGuildValue(u32 guildId) {
    return GuildCliGetAllianceState(guildId);
}

// Id 0 asks for the own guild's status; the stored map is withheld while that status is below
// GUILD_STATUS_HALL.
u32 GuildCliGetHallMap() {
    const GuildCliContext *context = GuildGetContext();
    return context && GuildCliGetGuildStatus(0) >= GUILD_STATUS_HALL ? context->hallMap : GUILD_NO_MAP;
}

u32 GuildCliGetMapGuildId() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->mapGuildId : 0;
}

const char16_t *GuildCliGetAnnouncement() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->announcement : EMPTY_TEXT;
}

// An author without an announcement is reported as empty text.
const char16_t *GuildCliGetAnnouncementAuthor() {
    const GuildCliContext *context = GuildGetContext();
    return context && context->announcement[0] ? context->author : EMPTY_TEXT;
}

u32 GuildCliGetHighestValue() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->highestValue : 0;
}

u32 GuildCliIsReady() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->ready : 0;
}

const GuildMember *GuildCliFindMember(u32 memberIndex) {
    const GuildCliContext *context = GuildGetContext();
    if (!context || memberIndex >= context->members.Count() || !context->members[memberIndex])
        return nullptr;
    return &context->members[memberIndex]->member;
}

// Start with a cursor of 0. With members in slots 1 and 3, the calls return slot 1 (cursor 2),
// slot 3 (cursor 4) and then null. Without a context the cursor is left unchanged.
const GuildMember *GuildCliEnumMembers(u32 *cursor) {
    ASSERT(cursor);
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return nullptr;
    for (u32 i = *cursor; i < context->members.Count(); ++i) {
        if (const GuildMemberRecord *record = context->members[i]) {
            *cursor = i + 1;
            return &record->member;
        }
    }
    *cursor = context->members.Count();
    return nullptr;
}

// Counts ranks 3, 4 and 5 alone, unlike context->memberCount: rank counts of 1, 2, 0, 10, 3, 1
// give 14, not 17.
u32 GuildCliGetMemberCount() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->rankCount[3] + context->rankCount[4] + context->rankCount[5] : 0;
}

const GuildEvent *GuildCliGetEvent(u32 eventIndex) {
    const GuildCliContext *context = GuildGetContext();
    return context && eventIndex < context->events.Count() ? context->events[eventIndex] : nullptr;
}

const GuildInvitation *GuildCliGetInvitation(u32 invitationIndex) {
    const GuildCliContext *context = GuildGetContext();
    return context && invitationIndex < context->invitations.Count() ? context->invitations[invitationIndex]
                                                                     : nullptr;
}

const u8 *GuildCliGetInvitationKey(u32 invitationIndex) {
    const GuildInvitation *invitation = GuildCliGetInvitation(invitationIndex);
    return invitation ? invitation->key : nullptr;
}

// The cursor works as in GuildCliEnumMembers: start at 0, and the empty slots of removed
// invitations are passed over.
const GuildInvitation *GuildCliNextInvitation(u32 *cursor) {
    ASSERT(cursor);
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return nullptr;
    for (u32 i = *cursor; i < context->invitations.Count(); ++i) {
        if (const GuildInvitation *invitation = context->invitations[i]) {
            *cursor = i + 1;
            return invitation;
        }
    }
    *cursor = context->invitations.Count();
    return nullptr;
}

// Needs a real kind; GUILD_INVITE_KINDS, which means all kinds on removal, fails the assert here.
u32 GuildCliGetInvitationCount(u32 kind) {
    ASSERT(kind < GUILD_INVITE_KINDS);
    const GuildCliContext *context = GuildGetContext();
    return context ? context->inviteCount[kind] : 0;
}

// Null starts the walk. The own entry is returned only when the alliance list is empty, and it
// ends the walk because it is not linked into that list. `previous` must still be alive.
const GuildAllianceEntry *GuildCliNextAlliance(const GuildAllianceEntry *previous) {
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return nullptr;
    if (!previous)
        return context->alliance.Head() ? context->alliance.Head() : context->ownEntry;
    if (previous == context->ownEntry)
        return nullptr;
    return context->alliance.Next(previous);
}

namespace {

const GuildAllianceEntry *AllianceOf(u32 guildId) {
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return nullptr;
    const u32 id = guildId ? guildId : context->ownGuildId;
    // An id of 0 skips the list, as entries whose id was reset to 0 would otherwise match it. The
    // own entry is then the answer whatever its id; with a real id it has to match.
    if (id) {
        for (const GuildAllianceEntry *entry = context->alliance.Head(); entry; entry = context->alliance.Next(entry))
            if (entry->guildId == id)
                return entry;
    }
    return context->ownEntry && (!id || context->ownEntry->guildId == id) ? context->ownEntry : nullptr;
}

} // namespace

const u8 *GuildCliGetAllianceKey(u32 guildId) {
    const GuildAllianceEntry *entry = AllianceOf(guildId);
    return entry ? entry->key : nullptr;
}

u32 GuildCliGetAllianceState(u32 guildId) {
    const GuildAllianceEntry *entry = AllianceOf(guildId);
    return entry ? entry->state : 0;
}

u32 GuildCliGetAllianceLeader() {
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return 0;
    const GuildAllianceEntry *first = context->alliance.Head();
    // The head is the leader only if its state says so, since a list can hold members before the
    // leader's entry has come. Otherwise the own guild is named, or 0 without an own entry.
    if (first && first->state == GUILD_ALLIANCE_LEADER)
        return first->guildId;
    return context->ownEntry ? context->ownEntry->guildId : 0;
}

bool GuildCliIsAllianceLeader() {
    const GuildCliContext *context = GuildGetContext();
    // The test for a non-zero own id matters: without a leader GuildCliGetAllianceLeader returns
    // 0, which would equal an unset own id.
    return context && context->ownGuildId && context->ownRank == GUILD_RANK_LEADER &&
           GuildCliGetAllianceLeader() == context->ownGuildId;
}

void GuildCliGetFactionPoints(u32 *faction, u32 *points) {
    ASSERT(faction && points);
    *faction = GUILD_FACTION_NONE;
    *points = 0;
    GuildCliContext *context = GuildGetContext();
    if (!context)
        return;
    const GuildAllianceEntry *first = context->alliance.Head();
    // Without alliance entries the own guild stands alone, and its faction and points are the
    // whole result.
    if (!first) {
        if (const GuildClient::Guild *guild = context->ownEntry ? GuildById(context, context->ownEntry->guildId) : nullptr) {
            *faction = guild->faction;
            *points = guild->factionValue;
        }
        return;
    }
    const GuildClient::Guild *lead = GuildById(context, first->guildId);
    if (!lead)
        return;
    *faction = lead->faction;
    // Adds up the guilds that are at least members and share the faction of the first entry; the
    // first entry passes the same test. With points of 500 and 300 in that faction and 200 in
    // another, the sum is 800. Entries whose guild is not stored add nothing.
    for (const GuildAllianceEntry *entry = first; entry; entry = context->alliance.Next(entry)) {
        const GuildClient::Guild *guild = GuildById(context, entry->guildId);
        if (guild && entry->state >= GUILD_ALLIANCE_MEMBER && guild->faction == *faction)
            *points += guild->factionValue;
    }
}

const GuildMapEntry *GuildCliFindMapGuild(u32 locationId) {
    const GuildCliContext *context = GuildGetContext();
    if (!context)
        return nullptr;
    const CArray<GuildMapEntry> &entries = context->mapEntries;
    u32 low = 0, high = entries.Count();
    // Finds the first entry not below the location, which needs the order made by
    // GuildMapComplete. In 2, 5, 9 a search for 5 ends at slot 1 and matches; a search for 6 ends
    // at slot 2, which holds 9, and gives null.
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (entries[mid].locationId < locationId)
            low = mid + 1;
        else
            high = mid;
    }
    return low < entries.Count() && entries[low].locationId == locationId ? &entries[low] : nullptr;
}

u32 GuildCliGetMapBatchValue() {
    const GuildCliContext *context = GuildGetContext();
    return context ? context->mapBatchValue : 0;
}

// --- Changes from the other modules --------------------------------------------------

void GuildCliOnGameEnd() {
    GuildCliContext *context = GuildGetContext();
    if (!context)
        return;
    // Guild ids are dropped but keys are kept, so the alliance entries survive with id 0 until
    // GuildStore matches them by key and gives them new ids. Members, invitations and events stay.
    context->ownGuildId = 0;
    context->ownRank = 0;
    for (GuildAllianceEntry *entry = context->alliance.Head(); entry; entry = context->alliance.Next(entry))
        entry->guildId = 0;
    if (context->ownEntry)
        context->ownEntry->guildId = 0;
    FreeGuildTable(context);
}

// From here on, id 0 resolves to no guild; the guild table and the own key stay.
void GuildCliForgetOwnId() {
    if (GuildCliContext *context = GuildGetContext()) {
        context->ownGuildId = 0;
        context->ownRank = 0;
    }
}

void GuildCliReset() {
    CallTraceNote("GuildCliReset");
    GuildCliContext *context = GuildGetContext();
    if (!context)
        return;
    ResetContext(context);
    // Sent after the reset, so a receiver that calls the accessors reads the cleared state.
    Broadcast(UI_MSG_GUILD_OWN_CLEARED, nullptr);
}
