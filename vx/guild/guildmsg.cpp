// The guild module's definitions of the game channel and its start-up
// registration.
#include "vx/guild/guildmsg.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcontext.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

// Each table below spells out one message: its id, then one entry for each field in wire order.
// The table drives the decoding, and a matching Msg struct further down reads the result, so a
// field added, dropped or moved in a table needs the same change in its struct. The short names
// are undefined again once the row tables have used them.
#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
// Counts the entries of a table, the id included: GUILD_SRV_284 gives 1, GUILD_SRV_282 gives 2. It
// needs the array itself, since a pointer would yield a wrong size.
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// What the server sends.
const u32 GUILD_SRV_281[] = {281, U16, B(16), U8, U32};
const u32 GUILD_SRV_282[] = {282, B(16)};
const u32 GUILD_SRV_283[] = {283, U16, B(16), U8};
const u32 GUILD_SRV_284[] = {284};
// After the tag come the seven cape fields in the order of GuildEmblem: five bytes for the
// colours, shape and pattern, a 16-bit emblem and a byte for the style. Messages 291 and 292 carry
// the same seven, so a change to the emblem record touches all three tables.
const u32 GUILD_SRV_285[] = {285, U16, U8, U8, U32, S(32), S(6), U8, U8, U8, U8, U8, U16, U8};
const u32 GUILD_SRV_286[] = {286, U32, U8};
const u32 GUILD_SRV_287[] = {287};
const u32 GUILD_SRV_288[] = {288, U8};
const u32 GUILD_SRV_289[] = {289, U16, U32};
const u32 GUILD_SRV_290[] = {290, U32, S(64)};
const u32 GUILD_SRV_291[] = {291, U16, B(16), S(32), S(6), U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U8};
// Differs from 291 by the region byte between status and cape, and by three standings before the
// flags, sent in the order C, B, A.
const u32 GUILD_SRV_292[] = {292, U16, B(16), S(32), S(6), U8, U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U32, U32, U32,
    U8};
const u32 GUILD_SRV_293[] = {293, U16, U8, U32};
const u32 GUILD_SRV_294[] = {294, B(16), S(32), S(6), S(20), U32, U32, U8};
const u32 GUILD_SRV_295[] = {295, B(16), U8};
const u32 GUILD_SRV_296[] = {296, U16, U32};
const u32 GUILD_SRV_297[] = {297, U16, U8};
const u32 GUILD_SRV_298[] = {298, S(20), S(20), S(20), S(64), U32, U32, U32, U32, U8};
const u32 GUILD_SRV_299[] = {299, S(20)};
const u32 GUILD_SRV_300[] = {300, S(20)};
const u32 GUILD_SRV_301[] = {301, S(20)};
const u32 GUILD_SRV_302[] = {302, U32, S(64)};
const u32 GUILD_SRV_303[] = {303, U32, U32};
const u32 GUILD_SRV_304[] = {304, U8};
const u32 GUILD_SRV_305[] = {305, U16};
const u32 GUILD_SRV_306[] = {306, S(256), S(20)};
const u32 GUILD_SRV_307[] = {307, U16, U32};
const u32 GUILD_SRV_308[] = {308};
const u32 GUILD_SRV_309[] = {309, U32, U8};
const u32 GUILD_SRV_310[] = {310, U32};
const u32 GUILD_SRV_311[] = {311};

// What the client sends.
const u32 GUILD_CLI_187[] = {187, U32, S(20)};
const u32 GUILD_CLI_188[] = {188, U32, S(20)};
const u32 GUILD_CLI_189[] = {189, U32, S(32), U8};
const u32 GUILD_CLI_190[] = {190, U32, B(16), U8};
const u32 GUILD_CLI_191[] = {191, U32, B(16), U8};
const u32 GUILD_CLI_192[] = {192, U32, S(20)};
const u32 GUILD_CLI_193[] = {193, U32, U16};
const u32 GUILD_CLI_194[] = {194, U32, S(20)};
const u32 GUILD_CLI_195[] = {195, U32};
const u32 GUILD_CLI_196[] = {196, U32};
const u32 GUILD_CLI_197[] = {197, U32, S(20)};
const u32 GUILD_CLI_198[] = {198, U32, S(256)};
// The byte stands before the string here but after it in 189, so the two requests cannot share one
// record layout.
const u32 GUILD_CLI_199[] = {199, U32, U8, S(32)};

// --- Handlers -------------------------------------------------------------------------

// The decoded forms: every integer widened to a u32, strings and keys in
// place at their full size.
struct MsgValue {
    u32 id, value;
};
// Shared by the standings (289, 296, 307) and the status (297), whose value is only a byte on the
// wire.
struct MsgGuildValue {
    u32 id, guildId, value;
};
struct MsgAlliance {
    u32 id, guildId;
    u8 key[GUILD_KEY_BYTES];
    u32 state, value;
};
struct MsgKey {
    u32 id;
    u8 key[GUILD_KEY_BYTES];
};
struct MsgOwn {
    u32 id, guildId;
    u8 key[GUILD_KEY_BYTES];
    u32 rank;
};
struct MsgMapGuild {
    u32 id, locationId, value, kind, number;
    char16_t name[GUILD_NAME_CHARS];
    // Six characters take 12 bytes, so the cape that follows lies on a 4-byte boundary without
    // padding. Five would take 10 bytes, and the compiler would insert two that the copy in Decode
    // does not expect. Every other array in these structs is a multiple of 4 bytes long too.
    char16_t tag[GUILD_TAG_WIRE_CHARS];
    GuildEmblem cape;
};
struct MsgMapComplete {
    u32 id, number, batchValue;
};
struct MsgEvent {
    u32 id, value;
    char16_t text[GUILD_EVENT_TEXT_CHARS];
};
struct MsgGuildShort {
    u32 id, guildId;
    u8 key[GUILD_KEY_BYTES];
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_WIRE_CHARS];
    u32 status;
    GuildEmblem cape;
    u32 faction, factionValue, wireFlags;
};
struct MsgGuildFull {
    u32 id, guildId;
    u8 key[GUILD_KEY_BYTES];
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_WIRE_CHARS];
    u32 status, region;
    GuildEmblem cape;
    u32 faction, factionValue, standingC, standingB, standingA, wireFlags;
};
struct MsgFaction {
    u32 id, guildId, faction, value;
};
struct MsgInvitation {
    u32 id;
    u8 key[GUILD_KEY_BYTES];
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_WIRE_CHARS];
    char16_t characterName[GUILD_PLAYER_NAME_CHARS];
    u32 firstValue, secondValue, kind;
};
struct MsgInvitationKey {
    u32 id;
    u8 key[GUILD_KEY_BYTES];
    u32 kind;
};
struct MsgMember {
    u32 id;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    char16_t characterName[GUILD_PLAYER_NAME_CHARS];
    char16_t thirdName[GUILD_PLAYER_NAME_CHARS];
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
    // The first number is not read by the handler but must keep its place, or the four values
    // after it would each be read one field too early.
    u32 unused, firstValue, secondValue, status, rank;
};
struct MsgName {
    u32 id;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
};
struct MsgText {
    // The number before the text is not used; it holds the place of the U32 in GUILD_SRV_302 so
    // that the text starts at the right offset.
    u32 id, unused;
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
};
// Fits both 303, with two 32-bit values, and 309, whose second value is a byte widened to a u32.
struct MsgPair {
    u32 id, first, second;
};
struct MsgAnnouncement {
    u32 id;
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
    char16_t author[GUILD_PLAYER_NAME_CHARS];
};

// The ids OnGuildValue tells apart; they must agree with the ids in GUILD_SRV_289, GUILD_SRV_296
// and GUILD_SRV_307.
enum : u32 {
    GUILD_MSG_STANDING_C = 289,
    GUILD_MSG_STANDING_A = 296,
    GUILD_MSG_STANDING_B = 307,
};

// Copies the decoded record into a local struct, so the handlers need not rely on the alignment or
// lifetime of the message buffer. It reads sizeof(T) bytes unconditionally: T has to be the struct
// that matches the table in the handler's row, for example 20 bytes for MsgKey.
template <class T>
T Decode(const void *msg) {
    T m;
    memcpy(&m, msg, sizeof(m));
    return m;
}

// Reads only the leading id, which each message has, for code that does not know the rest of the
// layout.
u32 MessageId(const void *msg) {
    u32 id;
    memcpy(&id, msg, sizeof(id));
    return id;
}

// A guild the server described on this connection, or null (logged).
GuildClient::Guild *HeldGuild(GuildCliContext *context, u32 msgId, u32 guildId) {
    // Id 0 is refused here, although elsewhere it stands for the own guild: a server message has
    // to name its guild outright. The range is tested before the table is indexed, and a slot
    // within range may still be empty.
    GuildClient::Guild *guild = guildId && guildId < context->guilds.Count() ? context->guilds[guildId] : nullptr;
    if (!guild)
        GcGameDrop(msgId, "GuildCli message %u (guild %u): Guild not held; ignored", msgId, guildId);
    return guild;
}

// Lets 0 to 5 through and logs the rest. Handlers call it before they store anything, because the
// context's per-rank counts have just GUILD_RANKS elements.
bool ValidRank(u32 msgId, u32 rank) {
    if (rank < GUILD_RANKS)
        return true;
    GcGameDrop(msgId, "GuildCli message %u (rank %u): No such rank; ignored", msgId, rank);
    return false;
}

// Adds or updates an entry of the own alliance. The guild must have been described by 291 or 292
// first, since its record receives the allied flag; without that record nothing is changed.
u32 OnAllianceEntry(const void *msg, void *) {
    const MsgAlliance m = Decode<MsgAlliance>(msg);
    GuildCliContext *context = GuildGetContext();
    GuildClient::Guild *guild =
        m.guildId && m.guildId < context->guilds.Count() ? context->guilds[m.guildId] : nullptr;
    if (!guild) {
        GcGameDrop(m.id, "Guild: %d Rank: %d", m.guildId, m.state);
        return 1;
    }
    // State 2 makes the open alliance invitations pointless, so they go, and the windows are told
    // of it. The other states leave them alone.
    if (m.state == GUILD_ALLIANCE_MEMBER)
        GuildRemoveInvitations(context, GUILD_INVITE_ALLIANCE, true);
    // The message has the state before the value, while this call takes the value first. Both are
    // u32, so the compiler would not notice a swap.
    GuildAllianceAdd(context, m.guildId, m.value, m.state, m.key);
    guild->flags |= GUILD_FLAG_ALLIED;
    return 1;
}

u32 OnAllianceRemoved(const void *msg, void *) {
    const MsgKey m = Decode<MsgKey>(msg);
    GuildCliContext *context = GuildGetContext();
    // The guild may not be in the table on this connection. The alliance entry is found by key,
    // which outlasts a connection, so the removal below goes ahead either way.
    if (GuildClient::Guild *guild = GuildFindKey(context, m.key))
        guild->flags &= ~GUILD_FLAG_ALLIED;
    GuildAllianceRemove(context, m.key);
    return 1;
}

// Makes a guild already held the player's own. Both checks come before the first write, so a
// refused message leaves the former guild, key and rank together as they were.
u32 OnOwnGuild(const void *msg, void *) {
    const MsgOwn m = Decode<MsgOwn>(msg);
    GuildCliContext *context = GuildGetContext();
    const GuildClient::Guild *guild = HeldGuild(context, m.id, m.guildId);
    if (!guild || !ValidRank(m.id, m.rank))
        return 1;
    context->ownGuildId = m.guildId;
    memcpy(context->ownKey, m.key, GUILD_KEY_BYTES);
    context->ownRank = m.rank;
    // Invitations into a guild lose their meaning once the player is in one. They are dropped
    // without a message of their own.
    GuildRemoveInvitations(context, GUILD_INVITE_MEMBER, false);
    GuildRefreshOwnName(context);
    GuildSetOwnEntry(context, m.guildId, guild->key);
    // The name and tag point into the held guild record and the cape is a copy. The payload itself
    // lives on this stack frame, so a receiver must copy whatever it keeps.
    GuildUiOwn payload = {guild->name, guild->tag, guild->cape};
    FrameBroadcast(UI_MSG_GUILD_OWN_CHANGED, &payload, nullptr);
    return 1;
}

// The state is cleared before the broadcast, so a window that reads the accessors in answer no
// longer finds the old guild. Unlike OnAllCleared, this handler does not itself drop the
// invitations or reset the highest value.
u32 OnOwnCleared(const void *, void *) {
    GuildCliContext *context = GuildGetContext();
    GuildClearOwn(context);
    GuildRefreshOwnName(context);
    FrameBroadcast(UI_MSG_GUILD_OWN_CLEARED, nullptr, nullptr);
    return 1;
}

u32 OnMapGuild(const void *msg, void *) {
    const MsgMapGuild m = Decode<MsgMapGuild>(msg);
    // The context counts map guilds per kind in an array of two, so only 0 and 1 may pass.
    if (m.kind >= GUILD_MAP_KINDS) {
        GcGameDrop(m.id, "GuildCli message %u (kind %u): No such map guild kind; ignored", m.id, m.kind);
        return 1;
    }
    GuildMapEntry entry = {};
    entry.value = m.value;
    entry.kind = m.kind;
    entry.number = m.number;
    StrCopy(entry.guildName, m.name, GUILD_NAME_CHARS);
    // The wire tag has 6 characters, the stored one 5 with its terminator, which leaves room for
    // four. This is why the entry is filled field by field.
    StrCopy(entry.tag, m.tag, GUILD_TAG_CHARS);
    entry.cape = m.cape;
    entry.locationId = m.locationId;
    GuildMapAdd(GuildGetContext(), entry);
    return 1;
}

u32 OnMapComplete(const void *msg, void *) {
    const MsgMapComplete m = Decode<MsgMapComplete>(msg);
    GuildMapComplete(GuildGetContext(), m.number, m.batchValue);
    return 1;
}

u32 OnReady(const void *, void *) {
    // The flag is set before the broadcast so that listeners already find the client ready.
    GuildGetContext()->ready = 1;
    FrameBroadcast(UI_MSG_GUILD_READY, nullptr, nullptr);
    return 1;
}

// Changes only the player's own rank in the context. The rank in the member list is a separate
// value that arrives through 304 and 301.
u32 OnRank(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    if (!ValidRank(m.id, m.value))
        return 1;
    GuildGetContext()->ownRank = m.value;
    u32 rank = m.value;
    FrameBroadcast(UI_MSG_GUILD_RANK_CHANGED, &rank, nullptr);
    return 1;
}

// Standings A, B and C of a held guild (296, 307, 289).
u32 OnGuildValue(const void *msg, void *) {
    const MsgGuildValue m = Decode<MsgGuildValue>(msg);
    GuildCliContext *context = GuildGetContext();
    GuildClient::Guild *guild = HeldGuild(context, m.id, m.guildId);
    if (!guild)
        return 1;
    // The id selects both the field and the UI message. Standing C is the remaining case, so
    // another message id routed to this handler would be stored as C unless it gets its own
    // branch.
    u32 uiMsg;
    if (m.id == GUILD_MSG_STANDING_A) {
        guild->standingA = m.value;
        uiMsg = UI_MSG_GUILD_STANDING_A;
    } else if (m.id == GUILD_MSG_STANDING_B) {
        guild->standingB = m.value;
        uiMsg = UI_MSG_GUILD_STANDING_B;
    } else {
        guild->standingC = m.value;
        uiMsg = UI_MSG_GUILD_STANDING_C;
    }
    // The value is stored for any held guild but announced only for the own one, because the UI
    // message carries no guild id to tell them apart.
    if (m.guildId == context->ownGuildId) {
        u32 value = m.value;
        FrameBroadcast(uiMsg, &value, nullptr);
    }
    return 1;
}

u32 OnEvent(const void *msg, void *) {
    const MsgEvent m = Decode<MsgEvent>(msg);
    GuildAddEvent(GuildGetContext(), m.value, m.text);
    return 1;
}

// Takes a guild's short description. Unlike the handlers that call HeldGuild, it accepts an id not
// held yet, since GuildStore makes or reuses the record; only id 0 is refused, as it names no
// slot.
u32 OnGuildShort(const void *msg, void *) {
    const MsgGuildShort m = Decode<MsgGuildShort>(msg);
    if (!m.guildId) {
        GcGameDrop(m.id, "GuildCli message %u: Guild id 0 names no guild; ignored", m.id);
        return 1;
    }
    GuildCliContext *context = GuildGetContext();
    GuildClient::Guild *guild = GuildStore(context, m.guildId, m.key, false);
    StrCopy(guild->name, m.name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, m.tag, GUILD_TAG_CHARS);
    guild->status = m.status;
    guild->cape = m.cape;
    guild->faction = m.faction;
    guild->factionValue = m.factionValue;
    // The short form carries no standings. C is zeroed, while A, B and the region are not written
    // here and stay as GuildStore returned them.
    guild->standingC = 0;
    // The server's bits cannot be copied as they are, because 0x1 and 0x2 already mean allied and
    // full in the record. Bit 0x1 becomes 0x4 and bit 0x2 becomes 0x8, so wire flags of 3 add 0xC.
    // A bit that is not set changes nothing here.
    if (m.wireFlags & 0x1)
        guild->flags |= GUILD_FLAG_WIRE0;
    if (m.wireFlags & 0x2) {
        guild->flags |= GUILD_FLAG_MAP_OWNER;
        context->mapGuildId = m.guildId;
    }
    GuildUiInfo payload = {m.guildId, guild};
    FrameBroadcast(UI_MSG_GUILD_INFO, &payload, nullptr);
    return 1;
}

// Works like OnGuildShort but also fills the region and all three standings, and passes true so
// that GuildStore knows the full form arrived. It has its own UI message, which lets a window tell
// the two apart.
u32 OnGuildFull(const void *msg, void *) {
    const MsgGuildFull m = Decode<MsgGuildFull>(msg);
    if (!m.guildId) {
        GcGameDrop(m.id, "GuildCli message %u: Guild id 0 names no guild; ignored", m.id);
        return 1;
    }
    GuildCliContext *context = GuildGetContext();
    GuildClient::Guild *guild = GuildStore(context, m.guildId, m.key, true);
    StrCopy(guild->name, m.name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, m.tag, GUILD_TAG_CHARS);
    guild->status = m.status;
    guild->region = m.region;
    guild->cape = m.cape;
    guild->faction = m.faction;
    guild->factionValue = m.factionValue;
    guild->standingC = m.standingC;
    guild->standingB = m.standingB;
    guild->standingA = m.standingA;
    if (m.wireFlags & 0x1)
        guild->flags |= GUILD_FLAG_WIRE0;
    if (m.wireFlags & 0x2) {
        guild->flags |= GUILD_FLAG_MAP_OWNER;
        context->mapGuildId = m.guildId;
    }
    GuildUiInfo payload = {m.guildId, guild};
    FrameBroadcast(UI_MSG_GUILD_INFO_FULL, &payload, nullptr);
    return 1;
}

u32 OnFaction(const void *msg, void *) {
    const MsgFaction m = Decode<MsgFaction>(msg);
    GuildCliContext *context = GuildGetContext();
    GuildClient::Guild *guild = HeldGuild(context, m.id, m.guildId);
    if (!guild)
        return 1;
    guild->faction = m.faction;
    guild->factionValue = m.value;
    // As with the standings, the payload names no guild, so only a change to the own guild is
    // broadcast.
    if (m.guildId == context->ownGuildId) {
        u32 payload[2] = {m.faction, m.value};
        FrameBroadcast(UI_MSG_GUILD_FACTION_CHANGED, payload, nullptr);
    }
    return 1;
}

u32 OnInvitation(const void *msg, void *) {
    const MsgInvitation m = Decode<MsgInvitation>(msg);
    // Kinds 0 to 2 index the invitation counts. The value 3 must not get in for another reason
    // too: GuildRemoveInvitations reads it as every kind.
    if (m.kind >= GUILD_INVITE_KINDS) {
        GcGameDrop(m.id, "GuildCli message %u (kind %u): No such invitation kind; ignored", m.id, m.kind);
        return 1;
    }
    GuildInvitation invitation = {};
    StrCopy(invitation.guildName, m.guildName, GUILD_NAME_CHARS);
    StrCopy(invitation.guildTag, m.tag, GUILD_TAG_CHARS);
    // The bound is the 20 characters of the source field, not the 32 of the destination, so the
    // copy cannot read past the end of the message's name.
    StrCopy(invitation.characterName, m.characterName, GUILD_PLAYER_NAME_CHARS);
    invitation.secondValue = m.secondValue;
    // The arrival is stamped with the client's clock; the message brings no such time.
    invitation.arrivalTime = TimeGetMs();
    invitation.firstValue = m.firstValue;
    invitation.kind = m.kind;
    memcpy(invitation.key, m.key, GUILD_KEY_BYTES);
    GuildAddInvitation(GuildGetContext(), invitation);
    return 1;
}

// Finds the invitation by kind and key together, since one guild can have invitations of different
// kinds open. The scan starts at 1 because index 0 is never used, and skips freed slots. It stops
// at the first match, so it does not go on through a table that the removal has just changed. No
// match is passed over silently.
u32 OnInvitationRemoved(const void *msg, void *) {
    const MsgInvitationKey m = Decode<MsgInvitationKey>(msg);
    GuildCliContext *context = GuildGetContext();
    for (u32 i = 1; i < context->invitations.Count(); ++i) {
        const GuildInvitation *invitation = context->invitations[i];
        if (invitation && invitation->kind == m.kind && !memcmp(invitation->key, m.key, GUILD_KEY_BYTES)) {
            GuildRemoveInvitation(context, i, true);
            return 1;
        }
    }
    return 1;
}

u32 OnStatus(const void *msg, void *) {
    const MsgGuildValue m = Decode<MsgGuildValue>(msg);
    GuildClient::Guild *guild = HeldGuild(GuildGetContext(), m.id, m.guildId);
    if (!guild)
        return 1;
    guild->status = m.value;
    // The status of any held guild is broadcast, not just the own one's, so the payload includes
    // the guild id.
    u32 payload[2] = {m.guildId, m.value};
    FrameBroadcast(UI_MSG_GUILD_STATUS_CHANGED, payload, nullptr);
    return 1;
}

u32 OnMember(const void *msg, void *) {
    const MsgMember m = Decode<MsgMember>(msg);
    if (!ValidRank(m.id, m.rank))
        return 1;
    GuildMember member = {};
    StrCopy(member.name, m.name, GUILD_PLAYER_NAME_CHARS);
    // An empty character name falls back to the member name, so readers of the list need not
    // handle a blank.
    StrCopy(member.characterName, m.characterName[0] ? m.characterName : m.name, GUILD_PLAYER_NAME_CHARS);
    StrCopy(member.thirdName, m.thirdName, GUILD_PLAYER_NAME_CHARS);
    StrCopy(member.text, m.text, GUILD_MEMBER_TEXT_CHARS);
    member.firstValue = m.firstValue;
    // Records when the first value arrived, so that a reader can work out how old it is.
    member.firstValueTime = TimeGetMs();
    member.secondValue = m.secondValue;
    member.rank = m.rank;
    member.status = m.status;
    GuildStoreMember(GuildGetContext(), member);
    return 1;
}

u32 OnMemberRemoved(const void *msg, void *) {
    // The copy is not const because its last character, index 19, is forced to zero. A name that
    // filled all 20 characters would otherwise have no end for the lookup to stop at.
    MsgName m = Decode<MsgName>(msg);
    m.name[GUILD_PLAYER_NAME_CHARS - 1] = 0;
    GuildCliContext *context = GuildGetContext();
    if (GuildMemberRecord *record = GuildFindMember(context, m.name))
        GuildRemoveMember(context, record);
    else
        GcGameDrop(m.id, "GuildCli message %u: Member not held; ignored", m.id);
    return 1;
}

// One of four messages that gather a member update before the member is known: 300, 302, 303 and
// 304 each fill a part and set its flag, and 301 then names the member and applies them. For
// example 302 and 304 leave flags 0x2 and 0x8, together 0xA. A part sent twice before 301 keeps
// the later value. The name here is the new character name, not the one that picks the member.
u32 OnUpdateName(const void *msg, void *) {
    const MsgName m = Decode<MsgName>(msg);
    GuildPendingUpdate *update = GuildPending(GuildGetContext());
    StrCopy(update->characterName, m.name, GUILD_PLAYER_NAME_CHARS);
    update->flags |= GUILD_UPDATE_CHARACTER_NAME;
    return 1;
}

u32 OnUpdateApply(const void *msg, void *) {
    MsgName m = Decode<MsgName>(msg);
    m.name[GUILD_PLAYER_NAME_CHARS - 1] = 0;
    // A member not held keeps the update for the next member named.
    GuildApplyPending(GuildGetContext(), m.name);
    return 1;
}

u32 OnUpdateText(const void *msg, void *) {
    const MsgText m = Decode<MsgText>(msg);
    GuildPendingUpdate *update = GuildPending(GuildGetContext());
    StrCopy(update->text, m.text, GUILD_MEMBER_TEXT_CHARS);
    update->flags |= GUILD_UPDATE_TEXT;
    return 1;
}

u32 OnUpdateValue(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    GuildPendingUpdate *update = GuildPending(GuildGetContext());
    update->firstValue = m.first;
    // The status has no flag of its own: GUILD_UPDATE_FIRST_VALUE covers both numbers, so they
    // must be written together.
    update->status = m.second;
    update->flags |= GUILD_UPDATE_FIRST_VALUE;
    return 1;
}

u32 OnUpdateRank(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    // Tested before the pending update is touched, so a bad rank is left out while the parts
    // gathered earlier remain.
    if (!ValidRank(m.id, m.value))
        return 1;
    GuildPendingUpdate *update = GuildPending(GuildGetContext());
    update->rank = m.value;
    update->flags |= GUILD_UPDATE_RANK;
    return 1;
}

u32 OnHallMap(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    GuildGetContext()->hallMap = m.value;
    u32 map = m.value;
    FrameBroadcast(UI_MSG_GUILD_HALL_MAP, &map, nullptr);
    return 1;
}

u32 OnAnnouncement(const void *msg, void *) {
    const MsgAnnouncement m = Decode<MsgAnnouncement>(msg);
    GuildCliContext *context = GuildGetContext();
    // The texts are stored first, and both the chat line and the payload use the stored copies,
    // which outlive this call, rather than the local message.
    StrCopy(context->announcement, m.text, GUILD_ANNOUNCEMENT_CHARS);
    StrCopy(context->author, m.author, GUILD_PLAYER_NAME_CHARS);
    // An empty text means there is no announcement now: no chat line is posted, but the windows
    // still get the broadcast below and can clear their display.
    if (context->announcement[0])
        CommCliPostMessage(GUILD_CHAT_CHANNEL, TextEncodeIdParams(GUILD_TEXT_ANNOUNCEMENT, TEXT_PARAM_STR1,
                                                                  context->author, TEXT_PARAM_STR1 + 1,
                                                                  context->announcement, 0));
    // The author is taken through the accessor, which gives an empty text when there is no
    // announcement, even if the message named an author.
    GuildUiAnnouncement payload = {context->announcement, GuildCliGetAnnouncementAuthor()};
    FrameBroadcast(UI_MSG_GUILD_ANNOUNCEMENT, &payload, nullptr);
    return 1;
}

// Goes further than OnOwnCleared: invitations of every kind are removed without notice and the
// highest value is reset. Both end in the same UI message, so listeners cannot tell which of the
// two arrived.
u32 OnAllCleared(const void *, void *) {
    GuildCliContext *context = GuildGetContext();
    GuildClearOwn(context);
    GuildRemoveInvitations(context, GUILD_INVITE_KINDS, false);
    context->highestValue = 0;
    FrameBroadcast(UI_MSG_GUILD_OWN_CLEARED, nullptr, nullptr);
    return 1;
}

// Passes the server's answer on without keeping it; matching the cookie to a request is left to
// the receiver. The code is a byte on the wire, so it lies between 0 and 255.
u32 OnResult(const void *msg, void *) {
    const MsgPair m = Decode<MsgPair>(msg);
    u32 payload[2] = {m.first, m.second};
    FrameBroadcast(UI_MSG_GUILD_RESULT, payload, nullptr);
    return 1;
}

u32 OnHighestValue(const void *msg, void *) {
    const MsgValue m = Decode<MsgValue>(msg);
    GuildCliContext *context = GuildGetContext();
    // Keeps a running maximum that only 0 resets: the values 5, 3, 8, 0 leave 5, 5, 8, 0. Nothing
    // is broadcast, so readers have to ask for it.
    if (!m.value)
        context->highestValue = 0;
    else if (m.value > context->highestValue)
        context->highestValue = m.value;
    return 1;
}

u32 OnNotice(const void *, void *) {
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    return 1;
}

// Every handler needs the guild client's record: a connection whose
// context has none (one made without records) drops the message.
template <MsgDispatchProc Handler>
u32 Held(const void *msg, void *param) {
    // This test is what allows the handlers to use GuildGetContext() without checking for null. A
    // handler put into the table without Held would lose that protection. As a template parameter
    // the handler needs no lookup: each row gets a plain function of its own.
    if (!GuildGetContext()) {
        const u32 id = MessageId(msg);
        GcGameDrop(id, "Guild message %u: No guild context; dropped", id);
        return 1;
    }
    return Handler(msg, param);
}

// Ties each field table to the handler that decodes it. Nothing checks that the handler's struct
// matches the table beside it, so a wrong pairing compiles and misreads the message. The rows run
// from 281 to 311 without a gap, and 289, 296 and 307 share one handler.
const MsgRecvEntry s_guildRecvRows[] = {
    {GUILD_SRV_281, WORDS(GUILD_SRV_281), Held<OnAllianceEntry>},
    {GUILD_SRV_282, WORDS(GUILD_SRV_282), Held<OnAllianceRemoved>},
    {GUILD_SRV_283, WORDS(GUILD_SRV_283), Held<OnOwnGuild>},
    {GUILD_SRV_284, WORDS(GUILD_SRV_284), Held<OnOwnCleared>},
    {GUILD_SRV_285, WORDS(GUILD_SRV_285), Held<OnMapGuild>},
    {GUILD_SRV_286, WORDS(GUILD_SRV_286), Held<OnMapComplete>},
    {GUILD_SRV_287, WORDS(GUILD_SRV_287), Held<OnReady>},
    {GUILD_SRV_288, WORDS(GUILD_SRV_288), Held<OnRank>},
    {GUILD_SRV_289, WORDS(GUILD_SRV_289), Held<OnGuildValue>},
    {GUILD_SRV_290, WORDS(GUILD_SRV_290), Held<OnEvent>},
    {GUILD_SRV_291, WORDS(GUILD_SRV_291), Held<OnGuildShort>},
    {GUILD_SRV_292, WORDS(GUILD_SRV_292), Held<OnGuildFull>},
    {GUILD_SRV_293, WORDS(GUILD_SRV_293), Held<OnFaction>},
    {GUILD_SRV_294, WORDS(GUILD_SRV_294), Held<OnInvitation>},
    {GUILD_SRV_295, WORDS(GUILD_SRV_295), Held<OnInvitationRemoved>},
    {GUILD_SRV_296, WORDS(GUILD_SRV_296), Held<OnGuildValue>},
    {GUILD_SRV_297, WORDS(GUILD_SRV_297), Held<OnStatus>},
    {GUILD_SRV_298, WORDS(GUILD_SRV_298), Held<OnMember>},
    {GUILD_SRV_299, WORDS(GUILD_SRV_299), Held<OnMemberRemoved>},
    {GUILD_SRV_300, WORDS(GUILD_SRV_300), Held<OnUpdateName>},
    {GUILD_SRV_301, WORDS(GUILD_SRV_301), Held<OnUpdateApply>},
    {GUILD_SRV_302, WORDS(GUILD_SRV_302), Held<OnUpdateText>},
    {GUILD_SRV_303, WORDS(GUILD_SRV_303), Held<OnUpdateValue>},
    {GUILD_SRV_304, WORDS(GUILD_SRV_304), Held<OnUpdateRank>},
    {GUILD_SRV_305, WORDS(GUILD_SRV_305), Held<OnHallMap>},
    {GUILD_SRV_306, WORDS(GUILD_SRV_306), Held<OnAnnouncement>},
    {GUILD_SRV_307, WORDS(GUILD_SRV_307), Held<OnGuildValue>},
    {GUILD_SRV_308, WORDS(GUILD_SRV_308), Held<OnAllCleared>},
    {GUILD_SRV_309, WORDS(GUILD_SRV_309), Held<OnResult>},
    {GUILD_SRV_310, WORDS(GUILD_SRV_310), Held<OnHighestValue>},
    {GUILD_SRV_311, WORDS(GUILD_SRV_311), Held<OnNotice>},
};
// The count comes from the header and is handed out as the array's length, so a row added here
// without raising it stops the build. Only the number is checked, not the order or the pairing.
static_assert(sizeof(s_guildRecvRows) / sizeof(s_guildRecvRows[0]) == GUILD_MSG_RECV_COUNT, "every row");

// Outgoing messages need no handler, just their layout. The rows cover requests 187 to 199.
const MsgSendEntry s_guildSendRows[] = {
    {GUILD_CLI_187, WORDS(GUILD_CLI_187)},
    {GUILD_CLI_188, WORDS(GUILD_CLI_188)},
    {GUILD_CLI_189, WORDS(GUILD_CLI_189)},
    {GUILD_CLI_190, WORDS(GUILD_CLI_190)},
    {GUILD_CLI_191, WORDS(GUILD_CLI_191)},
    {GUILD_CLI_192, WORDS(GUILD_CLI_192)},
    {GUILD_CLI_193, WORDS(GUILD_CLI_193)},
    {GUILD_CLI_194, WORDS(GUILD_CLI_194)},
    {GUILD_CLI_195, WORDS(GUILD_CLI_195)},
    {GUILD_CLI_196, WORDS(GUILD_CLI_196)},
    {GUILD_CLI_197, WORDS(GUILD_CLI_197)},
    {GUILD_CLI_198, WORDS(GUILD_CLI_198)},
    {GUILD_CLI_199, WORDS(GUILD_CLI_199)},
};
static_assert(sizeof(s_guildSendRows) / sizeof(s_guildSendRows[0]) == GUILD_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

// Hands over pointers to the static tables, which stay valid for the life of the program.
void GuildMsgRegister() {
    MsgChannelRegister(0, nullptr, s_guildSendRows, GUILD_MSG_SEND_COUNT, s_guildRecvRows, GUILD_MSG_RECV_COUNT);
}

// Gives read access to the same rows that are registered. The count is written unconditionally, so
// it must not be null; the table is static and the caller does not free it.
const MsgRecvEntry *GuildMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = GUILD_MSG_RECV_COUNT;
    return s_guildRecvRows;
}

const MsgSendEntry *GuildMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = GUILD_MSG_SEND_COUNT;
    return s_guildSendRows;
}
