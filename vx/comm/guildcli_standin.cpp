// Stand-in of the guild client's records: short tables set by tests.
#include "vx/comm/guildcli_standin.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"

namespace {

struct Entry {
    u32 guildId;
    GuildEmblem emblem;
};
// Holds at most one entry per guild id, since GuildStandinSetEmblem overwrites an existing entry
// before it would add one.
CArray<Entry> s_emblems;
u32 s_ownStatus;
u8 s_membership[16];
u32 s_mapGuild;
u32 s_mapGuildFlagged;

} // namespace

// The result points into s_emblems, so don't keep it across a call that sets or resets emblems.
const GuildEmblem *GuildCliGetGuildEmblem(u32 guildId) {
    CallTraceNote("GuildCliGetGuildEmblem");
    for (const Entry &e : s_emblems)
        if (e.guildId == guildId)
            return &e.emblem;
    return nullptr;
}

u32 GuildCliGetGuildStatus(u32 guildId) {
    // Only the own guild, asked for as 0, has a status here; any other id gives 0.
    return guildId ? 0 : s_ownStatus;
}

u32 GuildCliIsGuildFlagged(u32 guildId) {
    // The first test keeps guild 0 unflagged even while s_mapGuild is 0 and would match it.
    return guildId && guildId == s_mapGuild ? s_mapGuildFlagged : 0;
}

const u8 *GuildCliGetMembership() {
    return s_membership;
}

u32 GuildCliGetMapGuildId() {
    return s_mapGuild;
}

void GuildStandinSetOwn(u32 status, const u8 key[16]) {
    s_ownStatus = status;
    memcpy(s_membership, key, sizeof(s_membership));
}

void GuildStandinSetMapGuild(u32 guildId, u32 flagged) {
    s_mapGuild = guildId;
    s_mapGuildFlagged = flagged;
}

void GuildStandinSetEmblem(u32 guildId, const GuildEmblem *emblem) {
    for (u32 i = 0; i < s_emblems.Count(); ++i)
        if (s_emblems[i].guildId == guildId) {
            if (emblem)
                s_emblems[i].emblem = *emblem;
            else
                ArrayRemoveOrdered(s_emblems, i);
            return;
        }
    // Removing the emblem of a guild that has none does nothing.
    if (emblem)
        ArrayAdd(s_emblems, Entry{guildId, *emblem});
}

void GuildStandinReset() {
    ArrayClear(s_emblems);
    s_ownStatus = 0;
    memset(s_membership, 0, sizeof(s_membership));
    s_mapGuild = s_mapGuildFlagged = 0;
}
