// The hero commander slots: which of the seven agent commander windows
// belongs to each of the player's heroes in the own party, and the hero's
// roster number (its place among the player's heroes in the party list,
// which the window shows in its title). A hero keeps its slot while it
// stays in the party, so that its window stays where the player put it.
// The table lives in the game context (gmapi.h, sorted by hero id); the
// game view keeps it in step with the party. The party's records come from
// the server: a hero the table cannot hold or find is logged and skipped.
// Client thread only; needs the game context.
#pragma once

#include "base/rtl/types.h"
#include "vx/ui/game/gmapi.h"

// Broadcast with a hero's agent id (as the value) when its roster number
// changed.
constexpr u32 UI_MSG_HERO_COMMANDER_RENUMBERED = 0x10000184;
// A roster number not known yet.
constexpr u32 GM_HERO_ROSTER_UNSET = (u32)-1;

// The entry of a hero, of a slot (0..6), none for a free slot or none.
const GmHeroCommander *GmHeroCommanderFind(u32 heroId);
const GmHeroCommander *GmHeroCommanderGet(u32 slot);
// The entry of the next occupied slot at or after *cursor (the cursor moved
// past it), none when no slot is left.
const GmHeroCommander *GmHeroCommanderEnum(u32 *cursor);
// The hero's entry; a new one takes the first free slot with its roster
// number unset. None (logged) when all seven slots are taken.
const GmHeroCommander *GmHeroCommanderAdd(u32 heroId);
// The hero's entry (made when needed) with its roster number read from the
// own party; none (logged) when the party holds no such hero of the player.
const GmHeroCommander *GmHeroCommanderFindRoster(u32 heroId);
// The table rebuilt from the own party: heroes that left free their slots,
// those that stay keep them, new ones take free slots; a hero whose slot's
// window the player left open gets it opened again (UI_MSG_OPEN_HERO_COMMANDER).
void GmHeroCommanderSync();
// A hero left the party: its slot is freed and the heroes after it in the
// roster move up one (each told with UI_MSG_HERO_COMMANDER_RENUMBERED).
void GmHeroCommanderRemove(u32 heroId);
