// The guild client's requests: each checks the player's rank (or the
// invitation it names) before it sends, and answers a refusal the way the
// server answers a request, so that the guild window handles both alike.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "vx/guild/guildcli.h"
#include "vx/guild/guildcontext.h"

namespace {

// The id goes out as the first word of its request record, so each value must stay the one that
// the game channel's send table has for that request.
enum : u32 {
    GUILD_REQ_187 = 187,
    GUILD_REQ_188 = 188,
    GUILD_REQ_189 = 189,
    GUILD_REQ_190 = 190,
    GUILD_REQ_191 = 191,
    GUILD_REQ_192 = 192,
    GUILD_REQ_193 = 193,
    GUILD_REQ_194 = 194,
    GUILD_REQ_195 = 195,
    GUILD_REQ_LEAVE_ALLIANCE = 196,
    GUILD_REQ_197 = 197,
    GUILD_REQ_ANNOUNCEMENT = 198,
    GUILD_REQ_199 = 199,
};

// The request records: the id, then the fields as the encoder reads them.
struct ReqCookie {
    u32 id, cookie;
};
// Shared by the five requests that go through SendName; they differ in id and in the rank they
// need, not in layout.
struct ReqName {
    u32 id, cookie;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
};
// Here the kind follows the guild name, while ReqKindGuild has it before the name, so the two
// records can't stand in for each other.
struct ReqGuildKind {
    u32 id, cookie;
    char16_t guildName[GUILD_NAME_CHARS];
    u32 kind;
};
// The key and the kind both come from the stored invitation, not from the caller.
struct ReqKey {
    u32 id, cookie;
    u8 key[GUILD_KEY_BYTES];
    u32 kind;
};
struct ReqGuildId {
    u32 id, cookie, guildId;
};
struct ReqAnnouncement {
    u32 id, cookie;
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
};
struct ReqKindGuild {
    u32 id, cookie, kind;
    char16_t guildName[GUILD_NAME_CHARS];
};

// Fills a fixed text field of a record. The count is in characters, so a field of 20 takes 40
// bytes in the memset. Clearing the whole field first means that what follows a short text goes
// out as zeros, and a null source is sent as an empty text.
void CopyText(char16_t *dest, const char16_t *source, u32 chars) {
    memset(dest, 0, chars * sizeof(char16_t));
    StrCopy(dest, source ? source : u"", chars);
}

// Answers within the client: the result message is broadcast to the frames and nothing goes to the
// server. The payload is the cookie, then the code, and the cookie tells the caller which request
// was refused.
void Refuse(u32 cookie, u32 code) {
    u32 payload[2] = {cookie, code};
    FrameBroadcast(UI_MSG_GUILD_RESULT, payload, nullptr);
}

// The rank check of every rank-bound request; a refusal is answered.
bool RankAllows(u32 minimum, u32 cookie) {
    // Ranks are ordered, so a higher rank passes a lower minimum. With a minimum of 5, rank 4 is
    // refused and rank 5 passes.
    if (GuildCliGetPlayerRank() >= minimum)
        return true;
    // The refusal is broadcast here, so callers just return on false; a Refuse of their own would
    // answer the same cookie twice.
    Refuse(cookie, GUILD_RESULT_RANK_TOO_LOW);
    return false;
}

void SendName(u32 id, u32 minimum, const char16_t *name, u32 cookie) {
    if (!RankAllows(minimum, cookie))
        return;
    ReqName record = {id, cookie, {}};
    CopyText(record.name, name, GUILD_PLAYER_NAME_CHARS);
    // The full fixed-size record is sent whatever the length of the name.
    GuildSend(&record, sizeof(record));
}

// The caller passes the minimum because it depends on the kind: the alliance kind needs the
// leader, the guest and member kinds an officer.
void Send189(u32 kind, u32 minimum, const char16_t *guildName, u32 cookie) {
    if (!RankAllows(minimum, cookie))
        return;
    ReqGuildKind record = {GUILD_REQ_189, cookie, {}, kind};
    CopyText(record.guildName, guildName, GUILD_NAME_CHARS);
    GuildSend(&record, sizeof(record));
}

// Makes no rank check; what the request needs is an invitation at this index. The index is
// resolved now and isn't sent: the record carries the invitation's key and kind in its place.
void SendInvitation(u32 id, u32 invitationIndex, u32 cookie) {
    const GuildInvitation *invitation = GuildCliGetInvitation(invitationIndex);
    if (!invitation) {
        Refuse(cookie, GUILD_RESULT_NO_INVITATION);
        return;
    }
    ReqKey record = {id, cookie, {}, invitation->kind};
    memcpy(record.key, invitation->key, GUILD_KEY_BYTES);
    GuildSend(&record, sizeof(record));
}

// Both kinds sent this way need an officer, so the minimum is fixed here, unlike in Send189.
void Send199(u32 kind, const char16_t *guildName, u32 cookie) {
    if (!RankAllows(GUILD_RANK_OFFICER, cookie))
        return;
    ReqKindGuild record = {GUILD_REQ_199, cookie, kind, {}};
    CopyText(record.guildName, guildName, GUILD_NAME_CHARS);
    GuildSend(&record, sizeof(record));
}

} // namespace

// Rank 5 is the highest rank: "rank 5" and "rank exactly 5" are one check.
void GuildCliSend187(const char16_t *name, u32 cookie) {
    SendName(GUILD_REQ_187, GUILD_RANK_LEADER, name, cookie);
}

void GuildCliSend188(const char16_t *name, u32 cookie) {
    SendName(GUILD_REQ_188, GUILD_RANK_LEADER, name, cookie);
}

void GuildCliSend189Kind0(const char16_t *guildName, u32 cookie) {
    Send189(GUILD_INVITE_ALLIANCE, GUILD_RANK_LEADER, guildName, cookie);
}

void GuildCliSend189Kind1(const char16_t *guildName, u32 cookie) {
    Send189(GUILD_INVITE_GUEST, GUILD_RANK_OFFICER, guildName, cookie);
}

void GuildCliSend189Kind2(const char16_t *guildName, u32 cookie) {
    Send189(GUILD_INVITE_MEMBER, GUILD_RANK_OFFICER, guildName, cookie);
}

void GuildCliSend190(u32 invitationIndex, u32 cookie) {
    SendInvitation(GUILD_REQ_190, invitationIndex, cookie);
}

void GuildCliSend191(u32 invitationIndex, u32 cookie) {
    SendInvitation(GUILD_REQ_191, invitationIndex, cookie);
}

void GuildCliSend192(const char16_t *name, u32 cookie) {
    SendName(GUILD_REQ_192, GUILD_RANK_OFFICER, name, cookie);
}

void GuildCliSend193(u32 guildId, u32 cookie) {
    if (!RankAllows(GUILD_RANK_LEADER, cookie))
        return;
    const ReqGuildId record = {GUILD_REQ_193, cookie, guildId};
    GuildSend(&record, sizeof(record));
}

void GuildCliSend194(const char16_t *name, u32 cookie) {
    SendName(GUILD_REQ_194, GUILD_RANK_OFFICER, name, cookie);
}

// Open to every rank: no check is made, and the record holds just the id and the cookie.
void GuildCliSend195(u32 cookie) {
    const ReqCookie record = {GUILD_REQ_195, cookie};
    GuildSend(&record, sizeof(record));
}

void GuildCliLeaveAlliance(u32 cookie) {
    const u32 own = GuildCliGetGuildId();
    // A guild that leads its alliance sends no request to leave it. The test of own keeps a player
    // without a guild id out of this case: if both ids were 0 they would compare equal, and the
    // request would be dropped for the wrong reason.
    if (own && GuildCliGetAllianceLeader() == own)
        return;
    const ReqCookie record = {GUILD_REQ_LEAVE_ALLIANCE, cookie};
    GuildSend(&record, sizeof(record));
}

void GuildCliSend197(const char16_t *name, u32 cookie) {
    SendName(GUILD_REQ_197, GUILD_RANK_OFFICER, name, cookie);
}

void GuildCliSetAnnouncement(const char16_t *text, u32 cookie) {
    if (!RankAllows(GUILD_RANK_OFFICER, cookie))
        return;
    ReqAnnouncement record = {GUILD_REQ_ANNOUNCEMENT, cookie, {}};
    CopyText(record.text, text, GUILD_ANNOUNCEMENT_CHARS);
    GuildSend(&record, sizeof(record));
}

void GuildCliSend199Kind0(const char16_t *guildName, u32 cookie) {
    Send199(GUILD_INVITE_ALLIANCE, guildName, cookie);
}

void GuildCliSend199Kind2(const char16_t *guildName, u32 cookie) {
    Send199(GUILD_INVITE_MEMBER, guildName, cookie);
}
