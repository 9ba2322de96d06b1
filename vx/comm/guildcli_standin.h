// Stand-in of the guild client's emblem records until the guild client is
// built: the tests set the emblem of a guild (0 the player's own).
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

// --- Tests only ----------------------------------------------------------------
// Sets (or with null removes) the emblem of a guild.
void GuildStandinSetEmblem(u32 guildId, const GuildEmblem *emblem);
void GuildStandinReset();
