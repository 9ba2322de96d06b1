// Stand-in of the guild client's table lookups until it is built: the
// player has no guild and no guild is known unless a test sets one.
#pragma once

#include "base/rtl/types.h"

// The local player's guild id, 0 when none.
u32 GuildCliGetGuildId();
// A guild's tag text, or null.
const char16_t *GuildCliGetGuildTag(u32 guildId);
// Bit 0x1 of the guild record's flag word.
u32 GuildCliGetGuildFlag(u32 guildId);
// The value word of the guild's table entry, 0 when absent.
u32 GuildCliGetGuildValue(u32 guildId);

// Guild ids are valid for one game connection: the player's own guild id
// is forgotten when a game connection comes up, and the known guilds too
// when the player leaves a game.
void GuildCliForgetOwnId();
void GuildCliOnGameEnd();

// --- Tests only ----------------------------------------------------------------
// The player's own guild (0: none).
void GuildQueryStandinSetOwn(u32 guildId);
// A guild's tag (kept by pointer), flag and value.
void GuildQueryStandinSetGuild(u32 guildId, const char16_t *tag, u32 flag, u32 value);
void GuildQueryStandinReset();
