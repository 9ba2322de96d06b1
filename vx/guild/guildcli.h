// The guild client: what the player's client knows about guilds. It holds
// the table of guilds the game server described (names, tags, capes,
// status, faction), the player's own guild with the player's rank, its
// members, its alliance, its history events and its announcement, the
// invitations addressed to the player or the guild, and the table of guilds
// attached to map locations. The server changes it through the guild
// messages on the game channel (guildmsg.h); the guild window, the world
// map, the character views and the chat read it through the accessors
// below and ask the server through the requests, which check the player's
// rank first and answer a refusal the way the server answers a request.
//
// Guild arguments: 0 is the own guild; an id beyond the guild table or an
// empty slot gives the default each accessor names.
//
// Server data the client cannot use (a guild, member or invitation not held,
// a rank, kind or table entry out of range) is refused at the handler's
// entry: logged once per message id, nothing changed, the connection stays.
//
// Context in property slot PROP_SLOT_GUILD. Client thread only.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"

// Characters of the names and texts the guild client keeps, the terminator
// included.
constexpr u32 GUILD_NAME_CHARS = 32;
constexpr u32 GUILD_TAG_CHARS = 5;
constexpr u32 GUILD_TAG_WIRE_CHARS = 6;
constexpr u32 GUILD_PLAYER_NAME_CHARS = 20;
constexpr u32 GUILD_INVITER_NAME_CHARS = 32;
constexpr u32 GUILD_MEMBER_TEXT_CHARS = 64;
constexpr u32 GUILD_EVENT_TEXT_CHARS = 64;
constexpr u32 GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr u32 GUILD_KEY_BYTES = 16;

// Ranks in a guild, 0-5; 5 leads the guild.
constexpr u32 GUILD_RANKS = 6;
constexpr u32 GUILD_RANK_OFFICER = 4;
constexpr u32 GUILD_RANK_LEADER = 5;
// The cape is valid from this status up, the guild hall from the next.
constexpr u32 GUILD_STATUS_EMBLEM = 20;
constexpr u32 GUILD_STATUS_HALL = 40;
// The map id of no map: the guild hall before the server names it.
constexpr u32 GUILD_NO_MAP = 877;
constexpr u32 GUILD_FACTION_NONE = 4;
constexpr u32 GUILD_REGION_NONE = 7;
// Alliance states: 1 invited, 2 member, 3 the leading guild.
constexpr u32 GUILD_ALLIANCE_MEMBER = 2;
constexpr u32 GUILD_ALLIANCE_LEADER = 3;
// Invitation kinds: 0 to an alliance, 1 as a guest, 2 into a guild.
constexpr u32 GUILD_INVITE_ALLIANCE = 0;
constexpr u32 GUILD_INVITE_GUEST = 1;
constexpr u32 GUILD_INVITE_MEMBER = 2;
constexpr u32 GUILD_INVITE_KINDS = 3;
// Kinds of the map guild table's entries.
constexpr u32 GUILD_MAP_KINDS = 2;

// Codes of the answer to a request refused before it is sent.
constexpr u32 GUILD_RESULT_NO_INVITATION = 17;
constexpr u32 GUILD_RESULT_RANK_TOO_LOW = 25;

// The chat channel the announcement is posted to, and its text.
constexpr u32 GUILD_CHAT_CHANNEL = 10;
constexpr u32 GUILD_TEXT_ANNOUNCEMENT = 532;

// Bits of a guild record's flags.
enum : u32 {
    GUILD_FLAG_ALLIED = 0x1,    // in the own alliance
    GUILD_FLAG_FULL = 0x2,      // the full information arrived
    GUILD_FLAG_WIRE0 = 0x4,     // the server's flag bit 0
    GUILD_FLAG_MAP_OWNER = 0x8, // the server's flag bit 1: the guild owns the current map
};

// UI messages; payloads are the records named, or none.
enum : u32 {
    UI_MSG_GUILD_ALLIANCE_ENTRY = 0x100000c6,   // const GuildAllianceEntry *
    UI_MSG_GUILD_ALLIANCE_REMOVED = 0x100000c7, // u32 guild id
    UI_MSG_GUILD_ALLIANCE_CLEARED = 0x100000c8, // none
    UI_MSG_GUILD_OWN_CHANGED = 0x100000c9,      // GuildUiOwn
    UI_MSG_GUILD_OWN_CLEARED = 0x100000ca,      // none
    UI_MSG_GUILD_MAP_TABLE_READY = 0x100000cb,  // none
    UI_MSG_GUILD_READY = 0x100000cc,            // none
    UI_MSG_GUILD_RANK_CHANGED = 0x100000cd,     // u32 rank
    UI_MSG_GUILD_INFO_FULL = 0x100000ce,        // GuildUiInfo
    UI_MSG_GUILD_INFO = 0x100000cf,             // GuildUiInfo
    UI_MSG_GUILD_STANDING_C = 0x100000d0,       // u32 value
    UI_MSG_GUILD_EVENT_ADDED = 0x100000d1,      // const GuildEvent *
    UI_MSG_GUILD_FACTION_CHANGED = 0x100000d2,  // u32[2] {faction, faction value}
    UI_MSG_GUILD_INVITE_ADDED = 0x100000d3,     // const GuildInvitation *
    UI_MSG_GUILD_INVITE_REMOVED = 0x100000d4,   // u32 invitation index
    UI_MSG_GUILD_STATUS_CHANGED = 0x100000d5,   // u32[2] {guild id, status}
    UI_MSG_GUILD_MEMBER_ADDED = 0x100000d6,     // const GuildMember *
    UI_MSG_GUILD_MEMBER_REMOVED = 0x100000d7,   // u32 member index
    UI_MSG_GUILD_MEMBER_UPDATED = 0x100000d8,   // GuildUiMemberUpdate
    UI_MSG_GUILD_HALL_MAP = 0x100000d9,         // u32 map id
    UI_MSG_GUILD_ANNOUNCEMENT = 0x100000da,     // GuildUiAnnouncement
    UI_MSG_GUILD_STANDING_A = 0x100000db,       // u32 value
    UI_MSG_GUILD_STANDING_B = 0x100000dc,       // u32 value
    UI_MSG_GUILD_RESULT = 0x100000dd,           // u32[2] {cookie, result code}
    UI_MSG_GUILD_NOTICE = 0x100000de,           // none
};

// A guild's cape, the emblem its members wear, in the order of the wire:
// three colours (high nibble palette row, low nibble shade), the shape,
// pattern and emblem indexes and the style (0 none).
struct GuildEmblem {
    u32 color[3];
    u32 shape;
    u32 pattern;
    u32 emblem;
    u32 style;
};
static_assert(sizeof(GuildEmblem) == 28, "the emblem record");

namespace GuildClient {

// A guild of the guild table. Its id is valid for one game connection, its
// key for good.
struct Guild {
    u8 key[GUILD_KEY_BYTES];
    CHashLink link;
    u32 guildId;
    u32 standingA;
    u32 status;
    char16_t name[GUILD_NAME_CHARS];
    u32 standingB;
    u32 faction;
    u32 factionValue;
    u32 standingC;
    char16_t tag[GUILD_TAG_CHARS];
    u32 flags;
    GuildEmblem cape;
    u32 region;
};

} // namespace GuildClient

// An entry of the own alliance.
struct GuildAllianceEntry {
    u32 guildId; // 0 after leaving a game, until the next server describes the guild
    u32 value;
    u32 state;
    u8 key[GUILD_KEY_BYTES];
    CHashLink link;
};

struct GuildInvitation {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t guildTag[GUILD_TAG_CHARS];
    char16_t characterName[GUILD_INVITER_NAME_CHARS];
    u32 secondValue;
    u32 arrivalTime; // TimeGetMs
    u32 firstValue;
    u32 index;
    u32 kind;
    u8 key[GUILD_KEY_BYTES];
};

// A member of the own guild, as the windows read it.
struct GuildMember {
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    char16_t characterName[GUILD_PLAYER_NAME_CHARS]; // the member name when the server sends none
    char16_t thirdName[GUILD_PLAYER_NAME_CHARS];
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
    u32 firstValue;
    u32 firstValueTime; // TimeGetMs when the first value arrived
    u32 secondValue;
    u32 rank;
    u32 status;
    u32 index;
};

struct GuildEvent {
    u32 value;
    char16_t text[GUILD_EVENT_TEXT_CHARS];
    u32 index;
    CLink link;
};

struct GuildMapEntry {
    u32 value;
    u32 kind;
    u32 number;
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    GuildEmblem cape;
    u32 locationId;
};

// UI payloads.
struct GuildUiOwn {
    const char16_t *name;
    const char16_t *tag;
    GuildEmblem cape;
};
struct GuildUiInfo {
    u32 guildId;
    const GuildClient::Guild *guild;
};
struct GuildUiMemberUpdate {
    const GuildMember *member;
    u32 previousTime;
    u32 previousStatus;
};
struct GuildUiAnnouncement {
    const char16_t *announcement;
    const char16_t *author; // empty when the announcement is
};

// --- Context ----------------------------------------------------------------------

struct GuildCliContext;
GuildCliContext *GuildCliContextCreate();
void GuildCliContextDestroy(GuildCliContext *context);

// --- Accessors ----------------------------------------------------------------------

u32 GuildCliGetGuildId();
// The own guild's key (zeros without a guild).
const u8 *GuildCliGetMembership();
u32 GuildCliGetPlayerRank();
// The player's character name as the guild client keeps it, or null.
const char16_t *GuildCliGetOwnName();
const char16_t *GuildCliGetGuildName(u32 guildId);
const char16_t *GuildCliGetGuildTag(u32 guildId);
u32 GuildCliGetGuildStatus(u32 guildId);
// The cape, or null below GUILD_STATUS_EMBLEM.
const GuildEmblem *GuildCliGetGuildEmblem(u32 guildId);
// GUILD_FACTION_NONE and 0 when the guild is not held.
void GuildCliGetGuildFaction(u32 guildId, u32 *faction, u32 *value);
u32 GuildCliGetStandingA(u32 guildId);
u32 GuildCliGetStandingB(u32 guildId);
u32 GuildCliGetStandingC(u32 guildId);
// GUILD_REGION_NONE when the guild is not held.
u32 GuildCliGetRegion(u32 guildId);
// Guild flag GUILD_FLAG_ALLIED / GUILD_FLAG_WIRE0.
u32 GuildCliIsAllied(u32 guildId);
u32 GuildCliGetWireFlag0(u32 guildId);
// The alliance state of the guild's alliance entry (0 without one): what
// the character views tell an allied guild's members by.
u32 GuildCliGetGuildValue(u32 guildId);
// The guild hall's map id from GUILD_STATUS_HALL up, else GUILD_NO_MAP.
u32 GuildCliGetHallMap();
u32 GuildCliGetMapGuildId();
const char16_t *GuildCliGetAnnouncement();
// An empty text while there is no announcement.
const char16_t *GuildCliGetAnnouncementAuthor();
u32 GuildCliGetHighestValue();
u32 GuildCliIsReady();
const GuildMember *GuildCliFindMember(u32 memberIndex);
// The next member at or after `*cursor`, the cursor advanced past it; null
// at the end.
const GuildMember *GuildCliEnumMembers(u32 *cursor);
// Members of ranks 3, 4 and 5.
u32 GuildCliGetMemberCount();
const GuildEvent *GuildCliGetEvent(u32 eventIndex);
const GuildInvitation *GuildCliGetInvitation(u32 invitationIndex);
const u8 *GuildCliGetInvitationKey(u32 invitationIndex);
const GuildInvitation *GuildCliNextInvitation(u32 *cursor);
u32 GuildCliGetInvitationCount(u32 kind);
// Null gives the first alliance entry (the own entry while the list is
// empty); an entry gives the next list entry or null.
const GuildAllianceEntry *GuildCliNextAlliance(const GuildAllianceEntry *previous);
const u8 *GuildCliGetAllianceKey(u32 guildId);
u32 GuildCliGetAllianceState(u32 guildId);
u32 GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
// The alliance's faction and its points: the faction of the first entry's
// guild and the faction values of the member and leading guilds of that
// faction.
void GuildCliGetFactionPoints(u32 *faction, u32 *points);
const GuildMapEntry *GuildCliFindMapGuild(u32 locationId);
u32 GuildCliGetMapBatchValue();

// --- Changes from the other modules --------------------------------------------------

// The player left a game: the guild ids of the next server will differ.
void GuildCliOnGameEnd();
void GuildCliForgetOwnId();
// Everything the own-guild clear clears, and the guild table, the own
// name, the ready flag and the pending member update; then
// UI_MSG_GUILD_OWN_CLEARED.
void GuildCliReset();

// --- Requests ------------------------------------------------------------------------
// Each takes its operands and the caller's cookie last; the server answers
// with UI_MSG_GUILD_RESULT {cookie, code}, and a refusal before sending is
// broadcast the same way (GUILD_RESULT_RANK_TOO_LOW, GUILD_RESULT_NO_INVITATION).
// Without a game connection nothing is sent.

void GuildCliSend187(const char16_t *name, u32 cookie);
void GuildCliSend188(const char16_t *name, u32 cookie);
void GuildCliSend189Kind0(const char16_t *guildName, u32 cookie);
void GuildCliSend189Kind1(const char16_t *guildName, u32 cookie);
void GuildCliSend189Kind2(const char16_t *guildName, u32 cookie);
void GuildCliSend190(u32 invitationIndex, u32 cookie);
void GuildCliSend191(u32 invitationIndex, u32 cookie);
void GuildCliSend192(const char16_t *name, u32 cookie);
void GuildCliSend193(u32 guildId, u32 cookie);
void GuildCliSend194(const char16_t *name, u32 cookie);
void GuildCliSend195(u32 cookie);
// Nothing is sent, nor reported, when the own guild leads the alliance.
void GuildCliLeaveAlliance(u32 cookie);
void GuildCliSend197(const char16_t *name, u32 cookie);
void GuildCliSetAnnouncement(const char16_t *text, u32 cookie);
void GuildCliSend199Kind0(const char16_t *guildName, u32 cookie);
void GuildCliSend199Kind2(const char16_t *guildName, u32 cookie);
