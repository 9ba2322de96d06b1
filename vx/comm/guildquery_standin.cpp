// Stand-in of the guild client's table lookups.
#include "vx/comm/guildquery_standin.h"

#include "base/rtl/array.h"

namespace {

struct Guild {
    u32 id;
    // Not copied: the caller's text must live as long as the entry.
    const char16_t *tag;
    u32 flag;
    u32 value;
};

u32 s_own;
CArray<Guild> s_guilds;

// Id 0 means no guild and finds nothing, even if an entry was added under 0. The first entry with
// the id wins.
const Guild *FindGuild(u32 guildId) {
    for (const Guild &g : s_guilds)
        if (guildId && g.id == guildId)
            return &g;
    return nullptr;
}

} // namespace

u32 GuildCliGetGuildId() {
    return s_own;
}

const char16_t *GuildCliGetGuildTag(u32 guildId) {
    const Guild *g = FindGuild(guildId);
    return g ? g->tag : nullptr;
}

u32 GuildCliGetGuildFlag(u32 guildId) {
    const Guild *g = FindGuild(guildId);
    // Masks before choosing: a flag word of 3 gives 1, a word of 2 gives 0, and an unknown guild
    // gives 0.
    return g ? g->flag & 1 : 0;
}

u32 GuildCliGetGuildValue(u32 guildId) {
    const Guild *g = FindGuild(guildId);
    return g ? g->value : 0;
}

// Leaves s_guilds alone, so tags and values can still be looked up; GuildCliOnGameEnd clears both.
void GuildCliForgetOwnId() {
    s_own = 0;
}

void GuildCliOnGameEnd() {
    s_own = 0;
    ArrayClear(s_guilds);
}

void GuildQueryStandinSetOwn(u32 guildId) {
    s_own = guildId;
}

void GuildQueryStandinSetGuild(u32 guildId, const char16_t *tag, u32 flag, u32 value) {
    // Adds without looking for the id, so a guild set twice keeps answering with its first entry
    // until a reset.
    ArrayAdd(s_guilds, Guild{guildId, tag, flag, value});
}

void GuildQueryStandinReset() {
    s_own = 0;
    ArrayClear(s_guilds);
}
