// The hero commander slots (see gmherocommander.h).
#include "vx/ui/game/window/gmherocommander.h"

#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclihero.h"
#include "vx/mission/missioncli.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmfloatingdlg.h"

namespace {

// The window preferences that remember each slot's commander window open.
constexpr u32 SLOT_WINDOW_PREFS[GM_HERO_COMMANDER_SLOTS] = {51, 52, 53, 94, 95, 96, 97};
// The own party in the party client's numbering.
constexpr u32 OWN_PARTY = 0;

// The index of the first entry whose hero id is not below the key.
u32 LowerBound(const CArray<GmHeroCommander> &entries, u32 heroId) {
    // Binary search over the half-open range [low, high). With ids 3, 7, 9 and key 7 the range
    // shrinks from [0, 3) to [0, 1) to [1, 1) and the result is 1. Key 10 gives 3, the count, so a
    // caller must check the bound before it reads the entry.
    u32 low = 0, high = entries.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (entries[mid].heroId < heroId)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The pointer leads into the context's array. An insertion or removal shifts entries, so it must
// be looked up again after either.
GmHeroCommander *FindEntry(u32 heroId) {
    if (!GmContextExists())
        return nullptr;
    CArray<GmHeroCommander> &entries = GmContextGet()->commanders;
    const u32 at = LowerBound(entries, heroId);
    return at < entries.Count() && entries[at].heroId == heroId ? &entries[at] : nullptr;
}

// A hero already in the table gets its present entry back, slot and roster number untouched, which
// makes repeated calls harmless.
GmHeroCommander *AddEntry(u32 heroId) {
    if (GmHeroCommander *entry = FindEntry(heroId))
        return entry;
    if (!GmContextExists())
        return nullptr;
    GmContext *context = GmContextGet();
    // A slot holding 0 is free. The lowest free one is taken, so a slot given up by a departed
    // hero is reused first.
    u32 slot = 0;
    while (slot < GM_HERO_COMMANDER_SLOTS && context->heroCommanderSlot[slot])
        ++slot;
    if (slot == GM_HERO_COMMANDER_SLOTS) {
        LogMsg(2, "GmHeroCommanderAdd (hero %u): all %u commander slots are taken", heroId, GM_HERO_COMMANDER_SLOTS);
        return nullptr;
    }
    context->heroCommanderSlot[slot] = heroId;
    // Inserting at the lower bound keeps the array sorted by hero id, which FindEntry's search
    // depends on.
    const u32 at = LowerBound(context->commanders, heroId);
    ArrayInsert(context->commanders, at, GmHeroCommander{GM_HERO_ROSTER_UNSET, slot, heroId});
    return &context->commanders[at];
}

// Drops the entry at `index` and frees its slot.
void DropEntry(u32 index) {
    GmContext *context = GmContextGet();
    // The slot number is read before the removal, because afterwards this index belongs to the
    // next entry. The slot table and the array must change together.
    const u32 slot = context->commanders[index].slot;
    if (slot < GM_HERO_COMMANDER_SLOTS)
        context->heroCommanderSlot[slot] = 0;
    ArrayRemoveOrdered(context->commanders, index);
}

// The local player's heroes of the own party in party order, at most
// GM_HERO_COMMANDER_SLOTS; their count.
u32 PlayerHeroes(u32 (&heroes)[GM_HERO_COMMANDER_SLOTS]) {
    const u32 player = MissionCliGetPlayerId();
    u32 count = 0;
    // A hero's position in the result is its roster number, and heroes of other owners do not
    // count. If the player owns party entries 0 and 2, they get roster numbers 0 and 1.
    for (u32 i = 0; i < PartyCliGetHeroCount(OWN_PARTY); ++i) {
        const PartyHero *hero = PartyCliGetHero(OWN_PARTY, i);
        if (!hero || hero->ownerId != player)
            continue;
        if (count == GM_HERO_COMMANDER_SLOTS) {
            LogMsg(2, "GmHeroCommanderSync: the party holds more than %u heroes of the player; hero %u has no slot",
                   GM_HERO_COMMANDER_SLOTS, hero->first);
            continue;
        }
        heroes[count++] = hero->first;
    }
    return count;
}

} // namespace

const GmHeroCommander *GmHeroCommanderFind(u32 heroId) {
    return FindEntry(heroId);
}

const GmHeroCommander *GmHeroCommanderGet(u32 slot) {
    if (slot >= GM_HERO_COMMANDER_SLOTS)
        return nullptr;
    if (!GmContextExists())
        return nullptr;
    const u32 heroId = GmContextGet()->heroCommanderSlot[slot];
    return heroId ? FindEntry(heroId) : nullptr;
}

const GmHeroCommander *GmHeroCommanderEnum(u32 *cursor) {
    if (!cursor)
        AssertFail("enumIndex", __FILE__, __LINE__);
    // The cursor moves on before the slot is returned, so the next call resumes behind it. With
    // slots 0 and 3 taken, a cursor starting at 0 is left at 1, then 4, then 7 with no entry.
    while (*cursor < GM_HERO_COMMANDER_SLOTS) {
        if (const GmHeroCommander *entry = GmHeroCommanderGet((*cursor)++))
            return entry;
    }
    return nullptr;
}

const GmHeroCommander *GmHeroCommanderAdd(u32 heroId) {
    return AddEntry(heroId);
}

const GmHeroCommander *GmHeroCommanderFindRoster(u32 heroId) {
    u32 heroes[GM_HERO_COMMANDER_SLOTS];
    const u32 count = PlayerHeroes(heroes);
    for (u32 roster = 0; roster < count; ++roster) {
        if (heroes[roster] != heroId)
            continue;
        GmHeroCommander *entry = AddEntry(heroId);
        if (entry)
            entry->rosterIndex = roster;
        return entry;
    }
    LogMsg(2, "GmHeroCommanderFindRoster: hero %u is no hero of the player in the party", heroId);
    return nullptr;
}

void GmHeroCommanderSync() {
    if (!GmContextExists())
        return;
    u32 heroes[GM_HERO_COMMANDER_SLOTS];
    const u32 count = PlayerHeroes(heroes);
    CArray<GmHeroCommander> &entries = GmContextGet()->commanders;
    // Departed heroes go first, so that their slots are free for the newcomers below. Walking
    // backwards keeps the indices still to be visited valid while entries are removed.
    for (u32 i = entries.Count(); i-- > 0;) {
        bool stays = false;
        for (u32 n = 0; n < count && !stays; ++n)
            stays = heroes[n] == entries[i].heroId;
        if (!stays)
            DropEntry(i);
    }
    for (u32 roster = 0; roster < count; ++roster) {
        GmHeroCommander *entry = AddEntry(heroes[roster]);
        if (!entry)
            continue;
        entry->rosterIndex = roster;
        // The preference belongs to the slot and not to the hero, so it can be looked up only once
        // the entry has its slot.
        if (PrefIsInitialized() && PrefIsWindowOpen(SLOT_WINDOW_PREFS[entry->slot])) {
            u32 heroId = entry->heroId;
            FrameBroadcast(UI_MSG_OPEN_HERO_COMMANDER, &heroId, nullptr);
        }
    }
}

void GmHeroCommanderRemove(u32 heroId) {
    const GmHeroCommander *entry = FindEntry(heroId);
    if (!entry)
        return;
    // Copied before DropEntry, after which the entry pointer no longer refers to the removed hero.
    const u32 removed = entry->rosterIndex;
    DropEntry((u32)(entry - GmContextGet()->commanders.m_data));
    for (GmHeroCommander &other : GmContextGet()->commanders) {
        // With roster numbers 0, 1, 2, 3 and hero 1 removed, 0 stays, 2 becomes 1 and 3 becomes 2.
        // Unset numbers are left alone, and when the removed hero had none, nobody moves.
        if (other.rosterIndex == GM_HERO_ROSTER_UNSET || removed == GM_HERO_ROSTER_UNSET ||
            other.rosterIndex <= removed)
            continue;
        --other.rosterIndex;
        const CharHeroPoolEntry *heroData = CharCliFindHeroById(other.heroId);
        if (!heroData || !heroData->agent) {
            LogMsg(2, "GmHeroCommanderRemove: hero %u, renumbered, has no agent to tell", other.heroId);
            continue;
        }
        // The agent id itself travels in the message pointer, unlike the open message in
        // GmHeroCommanderSync, which passes the address of a hero id.
        FrameBroadcast(UI_MSG_HERO_COMMANDER_RENUMBERED, (void *)(uintptr_t)heroData->agent, nullptr);
    }
}
