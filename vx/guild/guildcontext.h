// The guild client's context record and the helpers its handlers and
// requests share. Inside the guild module only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "vx/guild/guildcli.h"

// A member with the link of the name table; the name key points at the
// member's own name.
struct GuildMemberRecord {
    const char16_t *key = nullptr;
    GuildMember member = {};
    CHashLink link;
};

// Bits of the pending member update.
enum : u32 {
    GUILD_UPDATE_CHARACTER_NAME = 0x1,
    GUILD_UPDATE_TEXT = 0x2,
    GUILD_UPDATE_FIRST_VALUE = 0x4,
    GUILD_UPDATE_RANK = 0x8,
};

// The parts of a member update that arrived before the message naming the
// member.
struct GuildPendingUpdate {
    u32 flags;
    char16_t characterName[GUILD_PLAYER_NAME_CHARS];
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
    u32 firstValue;
    u32 rank;
    u32 status;
};

struct GuildCliContext {
    // The alliance: the list (the table's order) and the own entry, which
    // is in neither the list nor the table.
    CHash<GuildAllianceEntry> alliance{&GuildAllianceEntry::link};
    GuildAllianceEntry *ownEntry = nullptr;
    char16_t ownName[GUILD_PLAYER_NAME_CHARS] = {};
    u32 ready = 0;
    u32 ownGuildId = 0;
    u8 ownKey[GUILD_KEY_BYTES] = {};
    u32 hallMap = GUILD_NO_MAP;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
    char16_t author[GUILD_PLAYER_NAME_CHARS] = {};
    u32 ownRank = 0;
    u32 highestValue = 0;
    // The map guild table.
    CArray<GuildMapEntry> mapEntries{2};
    u32 mapKindCount[GUILD_MAP_KINDS] = {};
    u32 mapBatchValue = 0;
    u32 mapNumber = 0;
    bool mapComplete = true;
    // History events by index, and in arrival order.
    CArray<GuildEvent *> events{64};
    CList<GuildEvent> eventList{&GuildEvent::link};
    // The guild table: records by id and by key.
    CArray<GuildClient::Guild *> guilds{64};
    CHash<GuildClient::Guild> guildKeys{&GuildClient::Guild::link};
    u32 mapGuildId = 0;
    // Invitations by index (0 never used) and the freed indexes.
    CArray<GuildInvitation *> invitations{16};
    CArray<u32> freeInvitations{16};
    u32 inviteCount[GUILD_INVITE_KINDS] = {};
    // Members by index (0 never used), the freed indexes and the name table.
    CArray<GuildMemberRecord *> members{64};
    CArray<u32> freeMembers{16};
    u32 memberCount = 0;
    u32 rankCount[GUILD_RANKS] = {};
    CHash<GuildMemberRecord> memberNames{&GuildMemberRecord::link};
    GuildPendingUpdate *pending = nullptr;
};

// The context of the current property context, or null (a context made
// without records).
GuildCliContext *GuildGetContext();
// The held guild of an id (0: the own guild), or null.
GuildClient::Guild *GuildResolve(GuildCliContext *context, u32 guildId);
GuildClient::Guild *GuildFindKey(GuildCliContext *context, const u8 *key);
// Stores a guild record from messages 291 and 292 (`full`): the record at
// the id is reused or made, the key table and the alliance follow.
GuildClient::Guild *GuildStore(GuildCliContext *context, u32 guildId, const u8 *key, bool full);
// The alliance entry with the key in the list, or null.
GuildAllianceEntry *GuildFindAlliance(GuildCliContext *context, const u8 *key);
void GuildAllianceAdd(GuildCliContext *context, u32 guildId, u32 value, u32 state, const u8 *key);
// Removes the entry of the key, or dissolves the alliance when it is the
// own guild's.
void GuildAllianceRemove(GuildCliContext *context, const u8 *key);
// Frees every list entry; `notify` broadcasts the clear.
void GuildAllianceClear(GuildCliContext *context, bool notify);
// Replaces the own alliance entry (null key: removes it).
void GuildSetOwnEntry(GuildCliContext *context, u32 guildId, const u8 *key);
void GuildStoreMember(GuildCliContext *context, const GuildMember &member);
GuildMemberRecord *GuildFindMember(GuildCliContext *context, const char16_t *name);
void GuildRemoveMember(GuildCliContext *context, GuildMemberRecord *record);
// Applies the pending update to a held member; returns false when the
// member is not held (the update stays).
bool GuildApplyPending(GuildCliContext *context, const char16_t *name);
GuildPendingUpdate *GuildPending(GuildCliContext *context);
void GuildAddInvitation(GuildCliContext *context, const GuildInvitation &invitation);
void GuildRemoveInvitation(GuildCliContext *context, u32 index, bool notify);
// Removes every invitation of a kind (GUILD_INVITE_KINDS: of every kind).
void GuildRemoveInvitations(GuildCliContext *context, u32 kind, bool notify);
void GuildAddEvent(GuildCliContext *context, u32 value, const char16_t *text);
void GuildMapAdd(GuildCliContext *context, const GuildMapEntry &entry);
void GuildMapComplete(GuildCliContext *context, u32 number, u32 batchValue);
// What messages 284 and 308 share: the own guild, its alliance, history
// and members forgotten.
void GuildClearOwn(GuildCliContext *context);
void GuildRefreshOwnName(GuildCliContext *context);
// Sends a request record (the id first) on the game connection; false
// without one.
bool GuildSend(const void *record, u32 bytes);
