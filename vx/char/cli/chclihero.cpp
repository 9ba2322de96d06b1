// The heroes of the player: the hero pool and the activated heroes.
#include "vx/char/cli/chclihero.h"

#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/mission/missionteam.h"

namespace {

// The equipment slots of the two costume pieces.
constexpr u32 HERO_SLOT_COSTUME_BODY = 7;
// Looked up only when its own visibility bit, HERO_VIS_COSTUME_HAT, is set; the body piece is
// tested separately, so either can show without the other.
constexpr u32 HERO_SLOT_COSTUME_HAT = 8;
// Equipment visibility flags: the costume body and hat show on explorable
// maps.
constexpr u32 HERO_VIS_COSTUME_BODY = 0x10;
constexpr u32 HERO_VIS_COSTUME_HAT = 0x40;
// The appearance words a costume body takes and the body part each gets;
// word 2 is the hat's.
constexpr u32 HERO_BODY_WORDS[] = {0, 1, 3, 4};
// Runs parallel to HERO_BODY_WORDS and must keep its length and order: word 0 takes part 3, word 1
// part 1, word 3 part 0 and word 4 part 2.
constexpr u32 HERO_BODY_PARTS[] = {3, 1, 0, 2};
constexpr u32 HERO_HAT_WORD = 2;

CharHeroState *HeroState() {
    return &CharCliGetContext()->heroState;
}

// The index of the agent's activated hero, or where it belongs.
bool HeroFindActiveIndex(const CharHeroState *state, u32 agent, u32 *index) {
    // A lower-bound search, which relies on the table being sorted by agent. With agents 3, 8 and
    // 12, looking for 9 moves low to 2 and ends with index 2 and false, the place where 9 has to
    // be inserted; looking for 8 ends with index 1 and true. An empty table gives index 0 and
    // false.
    u32 low = 0, high = state->active.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (state->active[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // The bounds test comes first because low equals Count() when every agent is smaller, and
    // there is no entry to read there.
    return low < state->active.Count() && state->active[low].agent == agent;
}

// The index of the hero's pool entry, or where it belongs.
bool HeroFindPoolIndex(const CharHeroState *state, u32 hero, u32 *index) {
    // The same lower-bound search as HeroFindActiveIndex, keyed by hero id; HeroDataAdd inserts at
    // the index of a miss, which is what keeps the pool sorted.
    u32 low = 0, high = state->pool.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (state->pool[mid].hero < hero)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return low < state->pool.Count() && state->pool[low].hero == hero;
}

// Points into the table itself, so callers change the entry in place. Inserting or removing a hero
// shifts the entries behind it, so the pointer must not be kept across either.
CharHeroActive *HeroActive(u32 agent) {
    CharHeroState *state = HeroState();
    u32 index;
    return HeroFindActiveIndex(state, agent, &index) ? &state->active[index] : nullptr;
}

CharHeroPoolEntry *HeroPool(u32 hero) {
    CharHeroState *state = HeroState();
    u32 index;
    return HeroFindPoolIndex(state, hero, &index) ? &state->pool[index] : nullptr;
}

// The pool entry of an activated hero: activation requires one and pool
// entries stay until the state is reset.
CharHeroPoolEntry *HeroPoolOfActive(const CharHeroActive *active) {
    CharHeroPoolEntry *entry = HeroPool(active->hero);
    if (!entry)
        AssertFail("charHeroData", __FILE__, __LINE__);
    return entry;
}

// Takes the agent's hero out of the table and announces it as it was; false
// when the agent has none.
bool HeroRemoveActive(u32 agent) {
    CharHeroState *state = HeroState();
    u32 index;
    if (!HeroFindActiveIndex(state, agent, &index))
        return false;
    // Clears the link from pool to agent while the table entry still exists, since the hero id
    // needed to find the pool entry is read from it.
    HeroPoolOfActive(&state->active[index])->agent = 0;
    // Copied before the removal, because the later entries then move down over this index. The
    // broadcast follows the removal, so a listener that looks the agent up no longer finds it and
    // has only this local copy, valid until the function returns.
    CharHeroActive gone = state->active[index];
    ArrayRemoveOrdered(state->active, index);
    FrameBroadcast(UI_MSG_HERO_DEACTIVATED, &gone, nullptr);
    return true;
}

void HeroSetName(CharHeroPoolEntry *entry, const char16_t *name) {
    // A null name is stored as an empty string; the size passed counts the terminator, so 19
    // characters fit.
    StrCopy(entry->name, name ? name : u"", CHAR_HERO_NAME_CHARS + 1);
}

// An item word of a hero's appearance: the file id with the colour byte in
// bits 16..23.
u32 HeroItemWord(const ItemData *data, u32 fileId) {
    // The shift binds tighter than the or: file id 0x1234 with variant 5 gives 0x51234. The file
    // id has to stay below 0x10000 for the two to keep apart.
    return fileId | (u32)data->variant << 16;
}

// The costume pieces the player shows, for the controlled character's
// profession; a piece without a costume set leaves its words as they are.
void HeroDressCostume(CharHeroPoolEntry *entry, u32 hero, u32 inventoryId) {
    // A hidden piece, an empty slot and an item that belongs to no costume all end up as set 0,
    // which leaves the ordinary equipment words in place for that piece.
    const u32 visibility = CharCliGetEquipVisibility();
    const u32 body = visibility & HERO_VIS_COSTUME_BODY
                         ? ItemCliGetEquippedItem(inventoryId, HERO_SLOT_COSTUME_BODY, nullptr)
                         : 0;
    const u32 hat =
        visibility & HERO_VIS_COSTUME_HAT ? ItemCliGetEquippedItem(inventoryId, HERO_SLOT_COSTUME_HAT, nullptr) : 0;
    const ItemData *bodyData = body ? ItemCliGetData(body) : nullptr;
    const ItemData *hatData = hat ? ItemCliGetData(hat) : nullptr;
    const u32 bodySet = bodyData ? ConstCostumeFindBody(bodyData->fileId, 0) : 0;
    const u32 hatSet = hatData ? ConstCostumeFindHat(hatData->fileId, 0) : 0;
    if (!bodySet && !hatSet)
        return;
    // The costume tables have a row per profession 1 to 10; a character the
    // server gave none has no costume to copy.
    const u32 profession = CharProfGetPrimary(CharCliAgentGetControlled());
    if (profession == CHAR_PROFESSION_NONE || profession > COSTUME_PROFESSIONS) {
        LogMsg(2, "CharHeroSetAppearance (hero %u, profession %u): No costume for the profession", hero, profession);
        return;
    }
    if (bodySet) {
        for (u32 i = 0; i < arrsize(HERO_BODY_WORDS); ++i) {
            // The tables count professions from 0, so profession 1 reads row 0 and profession 10
            // row 9. The key replaces the item's own file id, while the colours still come from
            // the costume item.
            const u32 key = ConstCostumeGetBodyKey(bodySet, HERO_BODY_PARTS[i], profession - 1);
            entry->appearance[HERO_BODY_WORDS[i]] = HeroItemWord(bodyData, key);
            entry->dye[HERO_BODY_WORDS[i]] = bodyData->dyeColor;
        }
    }
    if (hatSet) {
        entry->appearance[HERO_HAT_WORD] = HeroItemWord(hatData, ConstCostumeGetHatKey(hatSet, profession - 1));
        entry->dye[HERO_HAT_WORD] = hatData->dyeColor;
    }
}

} // namespace

// Empties both tables together, as an activated hero must have a pool entry. Nothing is broadcast,
// not even deactivations.
void CharHeroReset(CharHeroState *state) {
    ArrayClear(state->active);
    ArrayClear(state->pool);
}

// --- Readers -------------------------------------------------------------------------

const CharHeroActive *CharHeroEnumActive(u32 *cursor) {
    CharHeroState *state = HeroState();
    // Start with a cursor of 0. The cursor moves on only when an entry is returned, so calling
    // again at the end keeps giving null. Removing an entry during the walk shifts the next one
    // into its place, and the walk then skips it.
    return *cursor < state->active.Count() ? &state->active[(*cursor)++] : nullptr;
}

const CharHeroPoolEntry *CharHeroEnumPool(u32 *cursor) {
    CharHeroState *state = HeroState();
    return *cursor < state->pool.Count() ? &state->pool[(*cursor)++] : nullptr;
}

const CharHeroActive *CharHeroFindActive(u32 agent) {
    return HeroActive(agent);
}

const CharHeroPoolEntry *CharHeroFindPool(u32 hero) {
    return HeroPool(hero);
}

u32 CharHeroIsDisabled(u32 hero) {
    const CharHeroPoolEntry *entry = HeroPool(hero);
    // An unknown hero and an enabled one both give 0; use CharHeroFindPool to tell them apart.
    return entry ? entry->flags & CHAR_HERO_FLAG_DISABLED : 0;
}

// --- The server's messages --------------------------------------------------------------

void CharHeroOnAiMode(u32 agent, u32 aiMode) {
    CharHeroActive *active = HeroActive(agent);
    if (!active)
        return;
    // Stored before the broadcast, because the payload is the live entry and listeners read the
    // new mode from it.
    active->aiMode = aiMode;
    FrameBroadcast(UI_MSG_HERO_AI_MODE, active, nullptr);
}

void CharHeroOnTarget(u32 agent, u32 target) {
    CharHeroActive *active = HeroActive(agent);
    if (!active)
        return;
    active->target = target;
    FrameBroadcast(UI_MSG_HERO_TARGET, active, nullptr);
}

void CommandMoveToPoint(u32 agent, float x, float y, u32 plane) {
    CharHeroActive *active = HeroActive(agent);
    if (!active) {
        LogMsg(2, "CommandMoveToPoint (agent %u, point %f, %f): Hero not activated", agent, (double)x, (double)y);
        return;
    }
    active->commandPoint = {x, y, plane, 0};
    // The point holds no agent id, so the payload pairs it with one; it lives on the stack and
    // lasts only for the broadcast.
    CharUiHeroCommandPoint payload = {agent, active->commandPoint};
    FrameBroadcast(UI_MSG_HERO_COMMAND_POINT, &payload, nullptr);
}

void HeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode) {
    CharHeroState *state = HeroState();
    u32 index;
    // On a miss the index is already the sorted place for this agent, and it stays valid for the
    // insert below because nothing changes the table in between.
    if (HeroFindActiveIndex(state, agent, &index)) {
        LogMsg(2, "HeroActivate (hero %u, agent %u, inventoryId %u, aiMode %u): Hero already activated", hero, agent,
               inventoryId, aiMode);
        return;
    }
    CharHeroPoolEntry *entry = HeroPool(hero);
    if (!entry) {
        LogMsg(2, "HeroActivate (hero %u, agent %u, inventoryId %u, aiMode %u): Hero not in hero pool", hero, agent,
               inventoryId, aiMode);
        return;
    }
    // The back link that HeroRemoveActive sets to 0 again. It is written only after both checks
    // have passed, so a refused activation leaves the pool untouched.
    entry->agent = agent;
    // Infinity marks that no point has been commanded yet; 0 would not do, being a valid
    // coordinate. CommandMoveToPoint later overwrites the whole point.
    const float none = std::numeric_limits<float>::infinity();
    const CharHeroActive active = {hero, agent, inventoryId, aiMode, {none, none, 0, 0}, 0};
    ArrayInsert(state->active, index, active);
    FrameBroadcast(UI_MSG_HERO_ACTIVATED, &state->active[index], nullptr);
}

void HeroDataAdd(u32 hero, u32 level, u32 primary, u32 secondary, u32 skeleton, u32 composite, u32 value,
                 u32 disabled, u32 custom, const u32 *words, const char16_t *name) {
    CharHeroState *state = HeroState();
    // The hero's name comes from its row of the hero table; an id without a
    // row names nobody.
    if (hero == HERO_UNUSED || hero >= CONST_HEROES) {
        LogMsg(2, "HeroDataAdd (hero %u, level %u): Hero id out of range", hero, level);
        return;
    }
    u32 index;
    if (HeroFindPoolIndex(state, hero, &index)) {
        LogMsg(2, "HeroDataAdd (hero %u, level %u): Hero already added", hero, level);
        return;
    }
    CharHeroPoolEntry entry;
    // Zeroing first leaves the agent at 0 (not activated), and the appearance, dye and name empty
    // when the message brings none.
    MemZero(&entry, sizeof(entry));
    entry.hero = hero;
    entry.level = level;
    entry.primary = primary;
    entry.secondary = secondary;
    entry.skeleton = skeleton;
    entry.composite = composite;
    entry.value = value;
    // Any nonzero value from the server becomes the single flag bit.
    entry.flags = disabled ? CHAR_HERO_FLAG_DISABLED : 0;
    entry.custom = custom;
    if (custom)
        HeroSetName(&entry, name);
    if (words) {
        MemCopy(entry.appearance, words, sizeof(entry.appearance));
        // The source holds ten words: 0 to 4 have gone to the appearance, 5 to 9 go to the dye, so
        // word 5 is the dye of equipment slot 2.
        MemCopy(entry.dye, words + CHAR_HERO_APPEARANCE_SLOTS, sizeof(entry.dye));
    }
    ArrayInsert(state->pool, index, entry);
    FrameBroadcast(UI_MSG_HERO_ADDED, &state->pool[index], nullptr);
}

// Unlike CharHeroOnAgentGone, this names an agent that should have a hero, so a miss is logged.
void HeroDeactivate(u32 agent) {
    if (!HeroRemoveActive(agent))
        LogMsg(2, "HeroDeactivate (agent %u): Hero not activated", agent);
}

void HeroDisable(u32 hero) {
    CharHeroPoolEntry *entry = HeroPool(hero);
    if (!entry) {
        LogMsg(2, "HeroDisable (hero %u): Hero not in hero pool", hero);
        return;
    }
    entry->flags |= CHAR_HERO_FLAG_DISABLED;
    FrameBroadcast(UI_MSG_HERO_DISABLED, entry, nullptr);
}

void HeroEnable(u32 hero) {
    CharHeroPoolEntry *entry = HeroPool(hero);
    if (!entry) {
        LogMsg(2, "HeroEnable (hero %u): Hero not in hero pool", hero);
        return;
    }
    // Clears this one bit and keeps the others. The broadcast goes out even if the hero was
    // already enabled.
    entry->flags &= ~CHAR_HERO_FLAG_DISABLED;
    FrameBroadcast(UI_MSG_HERO_ENABLED, entry, nullptr);
}

void CharHeroOnComposite(u32 hero, u32 composite) {
    CharHeroPoolEntry *entry = HeroPool(hero);
    if (!entry) {
        LogMsg(2, "HeroEnable (hero %u): Hero not in hero pool", hero);
        return;
    }
    entry->composite = composite;
    FrameBroadcast(UI_MSG_HERO_COMPOSITE, entry, nullptr);
}

void CharHeroOnAgentGone(u32 agent) {
    // The result is ignored on purpose: agents that are no heroes leave the world too, and that is
    // no contradiction worth a log line.
    HeroRemoveActive(agent);
}

void CharHeroOnLevel(u32 agent, u32 level) {
    // The message names the agent while the level is kept in the pool, so the active entry serves
    // to find the hero. No message is broadcast for it.
    if (const CharHeroActive *active = HeroActive(agent))
        HeroPoolOfActive(active)->level = level;
}

// --- The client's own requests ------------------------------------------------------------

void CharHeroSetAppearance(u32 hero, u32 value) {
    CharHeroPoolEntry *entry = HeroPool(hero);
    if (!entry) {
        LogMsg(2, "HeroEnable (hero %u): Hero not in hero pool", hero);
        return;
    }
    entry->custom = value;
    if (!value) {
        MemZero(entry->appearance, sizeof(entry->appearance));
        MemZero(entry->dye, sizeof(entry->dye));
        return;
    }
    // Without an inventory there is nothing to copy: the custom value is already stored, but
    // appearance, dye and name keep their former contents.
    const u32 inventoryId = ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    if (!inventoryId)
        return;
    for (u32 i = 0; i < CHAR_HERO_APPEARANCE_SLOTS; ++i) {
        // Word i belongs to slot 2 + i, so word 0 is slot 2 and word 4 slot 6. An empty slot
        // clears its word and dye, leaving nothing of an earlier appearance.
        const u32 item = ItemCliGetEquippedItem(inventoryId, CHAR_HERO_APPEARANCE_FIRST_SLOT + i, nullptr);
        const ItemData *data = item ? ItemCliGetData(item) : nullptr;
        entry->appearance[i] = data ? HeroItemWord(data, data->fileId) : 0;
        entry->dye[i] = data ? data->dyeColor : 0;
    }
    // Must follow the loop, since the costume overwrites words the loop has just filled. When it
    // finds no costume to copy it merely returns, and the name is still set.
    HeroDressCostume(entry, hero, inventoryId);
    HeroSetName(entry, CharCliPlayerGetAccountName(MissionCliGetPlayerId()));
}

// --- Accessors of the interface ----------------------------------------------------------

const CharHeroActive *CharCliEnumHeroes(u32 *cursor) {
    return CharHeroEnumActive(cursor);
}

const CharHeroPoolEntry *CharCliEnumHeroPool(u32 *cursor) {
    return CharHeroEnumPool(cursor);
}

u32 CharCliGetHeroCount() {
    // Counts activated heroes only; CharCliGetHeroPoolCount also includes those not in the world.
    return HeroState()->active.Count();
}

u32 CharCliGetHeroPoolCount() {
    return HeroState()->pool.Count();
}

const CharHeroActive *CharCliFindHero(u32 agent) {
    return CharHeroFindActive(agent);
}

const CharHeroPoolEntry *CharCliFindHeroById(u32 hero) {
    return CharHeroFindPool(hero);
}

u32 CharCliIsHeroDisabled(u32 hero) {
    return CharHeroIsDisabled(hero);
}
