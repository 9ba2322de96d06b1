// Stand-in of the guild client's records until the guild client is built:
// the tests set a guild's emblem, status and flag (guild 0 the player's
// own), the own guild's membership key and the guild that owns the map.
#pragma once

#include "base/rtl/types.h"

// A guild's emblem, the cape its members wear: three emblem colours (high
// nibble palette row, low nibble shade), the shape, pattern and emblem
// indexes and the style (0 none).
struct GuildEmblem {
    u32 color[3];
    u32 shape;
    u32 pattern;
    u32 emblem;
    u32 style;
};
static_assert(sizeof(GuildEmblem) == 28, "the emblem record");

// The guild's emblem (guild 0: the player's own guild), or null when it has
// none.
const GuildEmblem *GuildCliGetGuildEmblem(u32 guildId);
// The player's status in the guild (0: the own guild); 0 when unknown.
u32 GuildCliGetGuildStatus(u32 guildId);
// Whether flag bit 2 of the guild's record is set.
u32 GuildCliIsGuildFlagged(u32 guildId);
// The own guild's 16-byte membership key.
const u8 *GuildCliGetMembership();
// The guild that owns the current map, 0 for none.
u32 GuildCliGetMapGuildId();

// --- Tests only ----------------------------------------------------------------
// Sets (or with null removes) the emblem of a guild.
void GuildStandinSetEmblem(u32 guildId, const GuildEmblem *emblem);
// The own guild: the player's status in it and its membership key.
void GuildStandinSetOwn(u32 status, const u8 key[16]);
// The guild that owns the current map, and whether its flag bit 2 is set.
void GuildStandinSetMapGuild(u32 guildId, u32 flagged);
void GuildStandinReset();
