// The player's skill inventory: which skills the player holds and, for a
// skill held more than once, how many copies. The server sends the whole
// set and its changes; when it replaces one copy of a skill by another
// skill, the controlled character's bar follows (vx/char/cli/chcliskillbar.h).
//
// A message that breaks what the server promises (zero copies added, skill
// 0 held, a replacement into a skill that has a copy record, from a copy the
// source lacks, or of a skill by itself) is logged at severity 2 and changes
// nothing; a loaded set that holds skill 0 is kept without it. A skill's
// copies are announced one by one when it goes, so a count above
// CHAR_SKILL_INV_COPIES_MAX is refused the same way.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/types.h"

// The most words of bits one load message carries.
constexpr u32 CHAR_SKILL_INV_LOAD_WORDS = 128;

// The most copies of one skill the inventory keeps: far more than the
// bars could ever place, few enough to announce each when the skill goes.
constexpr u32 CHAR_SKILL_INV_COPIES_MAX = 1024;

// UI messages of the skill inventory.
enum : u32 {
    UI_MSG_SKILL_INV_ADDED = 0x10000051,   // CharUiSkillInvAdded
    UI_MSG_SKILL_INV_LOADED = 0x1000005f,  // no payload
    UI_MSG_SKILL_INV_REMOVED = 0x10000060, // CharUiSkillInvRemoved
};

struct CharUiSkillInvAdded {
    u32 skill;
    u32 copy;     // the index of the copy added
    i32 reserved; // always -1
};
struct CharUiSkillInvRemoved {
    u32 skill;
    u32 copy;
};

// The copies of a skill held more than once (or added with its count).
struct CharSkillCopies {
    u32 skill;
    u32 copies;
};

struct CharSkillInventory {
    // The set of message 212; nothing in the client reads it.
    CBitArray secondSkillSet;
    // Bit s: the player holds skill s.
    CBitArray heldSkills;
    // Sorted by skill; a held skill without a record has one copy.
    CArray<CharSkillCopies> m_inventoryCountSortArray{32};
};

struct CharCliContext;

// Frees the sets and the copy records.
void CharSkillInvClear(CharCliContext *context);

// --- Readers -------------------------------------------------------------------------------
// 0 when the skill is not held, else its copies.
u32 CharSkillInvGetCopies(u32 skill);
// The next held skill at or after *cursor with its copies, the cursor moved
// past it; false at the end, with skill and copies 0.
bool CharSkillInvEnum(u32 *cursor, u32 *skill, u32 *copies);

// --- Entry points of the server's messages ---------------------------------------------------
// 212, 220: the second set, the held skills, from `count` words of bits.
void CharSkillInvLoadFirst(u32 count, const u32 *bits);
void CharSkillInvLoad(u32 count, const u32 *bits);
// 221: a skill held with `copies` copies (announced as copy copies - 1).
void CharSkillInvAdd(u32 skill, u32 copies);
// 222: a skill's copies set without a word to the interface (0: not held).
void CharSkillInvSet(u32 skill, u32 copies);
// 223: a skill no longer held; each of its copies is announced removed,
// the highest first (one copy for a skill that was not held).
void CharSkillInvRemove(u32 skill);
// 215: copy `sourceCopy` of the source skill becomes the target skill.
void CharSkillInvReplace(u32 targetSkill, u32 sourceSkill, u32 sourceCopy);

// --- Accessors of the character client -----------------------------------------------------
// As CharSkillInvEnum; the copies the player holds of a skill (0: locked).
bool CharCliSkillInvEnum(u32 *cursor, u32 *skill, u32 *copies);
u32 CharCliIsSkillUnlocked(u32 skill);
