// The heroes of the player: the hero pool, one entry per hero the player
// owns (level, professions, model, whether it is disabled, and an optional
// custom appearance and name), and the activated heroes, one entry per hero
// that stands in the world as an agent (inventory, AI mode, the point it
// was commanded to, its target). The server fills both through the
// operations below; the party and hero windows read them through the
// accessors. The state is a member of the character context and is emptied
// when the client leaves the game.
//
// The server is relied on to add a hero to the pool before it activates
// it; a message that contradicts what the client holds (a second
// activation, a hero not in the pool, an agent without a hero) is logged at
// severity 2 and changes nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Equipment slots 2 to 6 give a hero's custom appearance, one word each.
constexpr u32 CHAR_HERO_APPEARANCE_SLOTS = 5;
constexpr u32 CHAR_HERO_APPEARANCE_FIRST_SLOT = 2;
// A custom name keeps at most this many characters, then the terminator.
constexpr u32 CHAR_HERO_NAME_CHARS = 19;
// Pool entry flags: the hero cannot be taken into the party.
constexpr u32 CHAR_HERO_FLAG_DISABLED = 0x1;

// UI messages of the hero state. The payload is the entry named; a
// deactivation hands a copy of the entry as it was before it left the table.
enum : u32 {
    UI_MSG_HERO_ACTIVATED = 0x10000038,     // CharHeroActive
    UI_MSG_HERO_ADDED = 0x10000039,         // CharHeroPoolEntry
    UI_MSG_HERO_AI_MODE = 0x1000003a,       // CharHeroActive
    UI_MSG_HERO_DEACTIVATED = 0x1000003b,   // CharHeroActive
    UI_MSG_HERO_DISABLED = 0x1000003c,      // CharHeroPoolEntry
    UI_MSG_HERO_ENABLED = 0x1000003d,       // CharHeroPoolEntry
    UI_MSG_HERO_COMPOSITE = 0x1000003e,     // CharHeroPoolEntry
    UI_MSG_HERO_TARGET = 0x1000003f,        // CharHeroActive
    UI_MSG_HERO_COMMAND_POINT = 0x1000009e, // CharUiHeroCommandPoint
};

// A point in the world: x and y (+infinity when there is none), the plane
// and a word that is always 0.
struct CharHeroCommandPoint {
    float x, y;
    u32 plane;
    u32 extra;
};

// A hero standing in the world as an agent.
struct CharHeroActive {
    u32 hero;
    u32 agent;
    u32 inventoryId;
    u32 aiMode;
    CharHeroCommandPoint commandPoint;
    u32 target;
};

// A hero the player owns.
struct CharHeroPoolEntry {
    u32 hero;
    u32 agent; // while activated, else 0
    u32 level;
    u32 primary;
    u32 secondary; // 0: none
    u32 skeleton;  // the skeleton file of the hero's composite model
    u32 composite; // the composite id of the hero's model
    // A value of the server's, stored as received; the skill builder tells
    // zero and nonzero apart.
    u32 value;
    u32 flags; // CHAR_HERO_FLAG_*
    // 0 without a custom appearance; else the value it was given.
    u32 custom;
    // Per equipment slot 2..6: the item's file id with its colour byte in
    // bits 16..23, and its colour word.
    u32 appearance[CHAR_HERO_APPEARANCE_SLOTS];
    u32 dye[CHAR_HERO_APPEARANCE_SLOTS];
    char16_t name[CHAR_HERO_NAME_CHARS + 1]; // used when custom is nonzero
};

// The payload of UI_MSG_HERO_COMMAND_POINT.
struct CharUiHeroCommandPoint {
    u32 agent;
    CharHeroCommandPoint point;
};

// The hero state of the character context: activated heroes sorted by
// agent id, pool entries sorted by hero id.
struct CharHeroState {
    CArray<CharHeroActive> active{7};
    CArray<CharHeroPoolEntry> pool{2};
};

// Forgets every hero (the context's reset when the client leaves a game).
void CharHeroReset(CharHeroState *state);

// --- Readers -------------------------------------------------------------------------
// The next entry from *cursor on (the cursor advanced), null at the end.
const CharHeroActive *CharHeroEnumActive(u32 *cursor);
const CharHeroPoolEntry *CharHeroEnumPool(u32 *cursor);
// The activated hero of an agent, the pool entry of a hero; null when none.
const CharHeroActive *CharHeroFindActive(u32 agent);
const CharHeroPoolEntry *CharHeroFindPool(u32 hero);
// The disabled bit of a hero, 0 for a hero not in the pool.
u32 CharHeroIsDisabled(u32 hero);

// --- The server's messages --------------------------------------------------------------
// 98, 99: an activated hero's AI mode and target; nothing for an agent
// without one (it may be a pet).
void CharHeroOnAiMode(u32 agent, u32 aiMode);
void CharHeroOnTarget(u32 agent, u32 target);
// 102: the point an activated hero was commanded to.
void CommandMoveToPoint(u32 agent, float x, float y, u32 plane);
// 114: a hero of the pool enters the world as the agent.
void HeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode);
// 115 and 116: a hero joins the pool. Message 115 passes custom 0, no words
// and no name; 116 its custom flag, the ten appearance words (five
// appearance words, then five dye words) and the name, of which the first
// CHAR_HERO_NAME_CHARS characters are kept when custom is nonzero. Hero
// ids are 1 to HEROES - 1, the rows of the compiled-in hero table.
void HeroDataAdd(u32 hero, u32 level, u32 primary, u32 secondary, u32 skeleton, u32 composite, u32 value,
                 u32 disabled, u32 custom, const u32 *words, const char16_t *name);
// 117: the agent's hero leaves the world.
void HeroDeactivate(u32 agent);
// 118, 119: the hero can or cannot be taken into the party. The client's
// own hero requests disable a hero too.
void HeroDisable(u32 hero);
void HeroEnable(u32 hero);
// 121: the composite id of a hero's model.
void CharHeroOnComposite(u32 hero, u32 composite);
// 249: the agent is gone; its hero, if any, is deactivated.
void CharHeroOnAgentGone(u32 agent);
// Agent value 37: the level of an activated hero's agent.
void CharHeroOnLevel(u32 agent, u32 level);

// --- The client's own requests ------------------------------------------------------------
// The hero's custom appearance: 0 clears it (the name stays); any other
// value dresses the hero as the local player is dressed (equipment slots 2
// to 6, the costume pieces the player shows) and names it after the
// player's account. Nothing is broadcast.
void CharHeroSetAppearance(u32 hero, u32 value);

// --- Accessors of the interface ----------------------------------------------------------
const CharHeroActive *CharCliEnumHeroes(u32 *cursor);
const CharHeroPoolEntry *CharCliEnumHeroPool(u32 *cursor);
u32 CharCliGetHeroCount();
u32 CharCliGetHeroPoolCount();
const CharHeroActive *CharCliFindHero(u32 agent);
const CharHeroPoolEntry *CharCliFindHeroById(u32 hero);
u32 CharCliIsHeroDisabled(u32 hero);
