// The skill inventory: the held skills, their copy records and the server's
// changes to them.
#include "vx/char/cli/chcliskillinv.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"

namespace {

CharSkillInventory *Inventory() {
    return &CharCliGetContext()->skillInventory;
}

// The array is sorted by skill. On a miss, index receives the place where the record belongs,
// which GetCopies relies on to insert without breaking the order.
bool FindCopies(const CharSkillInventory *inventory, u32 skill, u32 *index) {
    return ArrayBinarySearch8(inventory->m_inventoryCountSortArray, skill, index);
}

// The record of a skill, made at its sorted place when missing.
CharSkillCopies *GetCopies(CharSkillInventory *inventory, u32 skill) {
    // A new record starts at 1, the count a missing record stands for. The pointer goes into the
    // array itself, so use it before the next insertion or removal.
    u32 index;
    if (!FindCopies(inventory, skill, &index))
        ArrayInsert(inventory->m_inventoryCountSortArray, index, CharSkillCopies{skill, 1});
    return &inventory->m_inventoryCountSortArray[index];
}

void RemoveCopies(CharSkillInventory *inventory, u32 skill) {
    u32 index;
    if (FindCopies(inventory, skill, &index))
        ArrayRemoveOrdered(inventory->m_inventoryCountSortArray, index);
}

// Copies of a skill whether held or not: the record's, else 1.
u32 CopiesOf(const CharSkillInventory *inventory, u32 skill) {
    u32 index;
    return FindCopies(inventory, skill, &index) ? inventory->m_inventoryCountSortArray[index].copies : 1;
}

void BroadcastAdded(u32 skill, u32 copy) {
    CharUiSkillInvAdded payload = {skill, copy, -1};
    FrameBroadcast(UI_MSG_SKILL_INV_ADDED, &payload, nullptr);
}

void BroadcastRemoved(u32 skill, u32 copy) {
    CharUiSkillInvRemoved payload = {skill, copy};
    FrameBroadcast(UI_MSG_SKILL_INV_REMOVED, &payload, nullptr);
}

void LoadBits(CBitArray *bits, u32 count, const u32 *words) {
    // The count is in 32-bit words and SetBytes takes bytes: 3 words become 12 bytes and cover
    // skills 0 to 95.
    if (count > CHAR_SKILL_INV_LOAD_WORDS)
        AssertFail("count <= CHAR_SKILL_INV_LOAD_WORDS", __FILE__, __LINE__);
    bits->SetBytes(words, count * 4);
}

} // namespace

// Works on the context passed in, not the one Inventory() looks up, and broadcasts nothing.
void CharSkillInvClear(CharCliContext *context) {
    CharSkillInventory &inventory = context->skillInventory;
    ArrayClear(inventory.secondSkillSet);
    ArrayClear(inventory.heldSkills);
    ArrayClear(inventory.m_inventoryCountSortArray);
}

// --- Readers -------------------------------------------------------------------------------

u32 CharSkillInvGetCopies(u32 skill) {
    const CharSkillInventory *inventory = Inventory();
    // The held bit has to be tested first, since CopiesOf answers 1 for a skill that merely lacks
    // a record.
    return inventory->heldSkills.BitTest(skill) ? CopiesOf(inventory, skill) : 0;
}

// Start with *cursor at 0 and pass it back unchanged between calls. The end leaves the cursor
// where it was.
bool CharSkillInvEnum(u32 *cursor, u32 *skill, u32 *copies) {
    const CharSkillInventory *inventory = Inventory();
    // The mask drops the skills below the cursor in its first word: cursor 37 starts at word 1
    // with bits 0 to 4 masked off, so skill 36 is not found again.
    const int next = inventory->heldSkills.FindNextSet(*cursor / 32, ~0u << (*cursor % 32));
    if (next < 0) {
        *skill = 0;
        *copies = 0;
        return false;
    }
    *skill = (u32)next;
    *copies = CopiesOf(inventory, *skill);
    // Holds because the load strips bit 0 and the other entry points refuse to set it.
    if (!*skill)
        AssertFail("*skill", __FILE__, __LINE__);
    if (!*copies)
        AssertFail("*copies", __FILE__, __LINE__);
    *cursor = *skill + 1;
    return true;
}

// --- Entry points ---------------------------------------------------------------------------

void CharSkillInvLoadFirst(u32 count, const u32 *bits) {
    LoadBits(&Inventory()->secondSkillSet, count, bits);
}

void CharSkillInvLoad(u32 count, const u32 *bits) {
    CharSkillInventory *inventory = Inventory();
    LoadBits(&inventory->heldSkills, count, bits);
    // Bit 0 must go before the broadcast: a listener that enumerates the set would otherwise hit
    // the assertion in CharSkillInvEnum. Only the bits are replaced here; the copy records stay.
    if (inventory->heldSkills.BitTest(0)) {
        LogMsg(2, "CharSkillInvLoad: Skill 0 held");
        BitArrayClearBit(&inventory->heldSkills, 0);
    }
    FrameBroadcast(UI_MSG_SKILL_INV_LOADED, nullptr, nullptr);
}

void CharSkillInvAdd(u32 skill, u32 copies) {
    if (!skill || !copies) {
        LogMsg(2, "CharSkillInvAdd (skill %u, copies %u): No skill or no copies", skill, copies);
        return;
    }
    if (copies > CHAR_SKILL_INV_COPIES_MAX) {
        LogMsg(2, "CharSkillInvAdd (skill %u, copies %u): Too many copies", skill, copies);
        return;
    }
    CharSkillInventory *inventory = Inventory();
    inventory->heldSkills.BitSet(skill);
    // The count replaces the old one instead of adding to it: with copies 3 the record says 3, and
    // only copy 2 is announced. Even a count of 1 gets a record here, which bars the skill as a
    // target of CharSkillInvReplace.
    GetCopies(inventory, skill)->copies = copies;
    BroadcastAdded(skill, copies - 1);
}

void CharSkillInvSet(u32 skill, u32 copies) {
    if (!skill) {
        LogMsg(2, "CharSkillInvSet (copies %u): Skill 0", copies);
        return;
    }
    if (copies > CHAR_SKILL_INV_COPIES_MAX) {
        LogMsg(2, "CharSkillInvSet (skill %u, copies %u): Too many copies", skill, copies);
        return;
    }
    CharSkillInventory *inventory = Inventory();
    if (copies)
        inventory->heldSkills.BitSet(skill);
    else
        BitArrayClearBit(&inventory->heldSkills, skill);
    // Counts 0 and 1 need no record; the held bit tells them apart.
    if (copies > 1)
        GetCopies(inventory, skill)->copies = copies;
    else
        RemoveCopies(inventory, skill);
}

void CharSkillInvRemove(u32 skill) {
    CharSkillInventory *inventory = Inventory();
    BitArrayClearBit(&inventory->heldSkills, skill);
    // Read the count before the record goes, or it would always come out as 1. With 3 copies the
    // loop announces 2, 1, 0, and listeners already find the skill not held.
    const u32 copies = CopiesOf(inventory, skill);
    RemoveCopies(inventory, skill);
    for (u32 copy = copies; copy-- > 0;)
        BroadcastRemoved(skill, copy);
}

void CharSkillInvReplace(u32 targetSkill, u32 sourceSkill, u32 sourceCopy) {
    CharSkillInventory *inventory = Inventory();
    u32 index;
    const char *fault = nullptr;
    // All checks run before the first change, so a refused message leaves the inventory and the
    // bar untouched.
    if (!targetSkill)
        fault = "Skill 0";
    else if (targetSkill == sourceSkill)
        fault = "Skill replaced by itself";
    else if (FindCopies(inventory, targetSkill, &index))
        fault = "Target has a copy record";
    else if (sourceCopy >= CopiesOf(inventory, sourceSkill))
        fault = "Copy out of range";
    if (fault) {
        LogMsg(2, "CharSkillInvReplace (target %u, source %u, copy %u): %s", targetSkill, sourceSkill, sourceCopy,
               fault);
        return;
    }
    inventory->heldSkills.BitSet(targetSkill);
    BroadcastAdded(targetSkill, 0);
    // Looked up afresh, as index was last used for the target. During the added message above, the
    // source still has its old count.
    if (FindCopies(inventory, sourceSkill, &index)) {
        CharSkillCopies &record = inventory->m_inventoryCountSortArray[index];
        // A record can hold a single copy, so the last one takes both record and bit with it. A
        // count of 2 drops to 1 and keeps its record.
        if (record.copies < 2) {
            ArrayRemoveOrdered(inventory->m_inventoryCountSortArray, index);
            BitArrayClearBit(&inventory->heldSkills, sourceSkill);
        } else {
            --record.copies;
        }
    } else {
        // No record means one copy, and that copy has just been replaced.
        BitArrayClearBit(&inventory->heldSkills, sourceSkill);
    }
    BroadcastRemoved(sourceSkill, sourceCopy);
    // The bar renumbers the source's higher copies to match the lowered count: when copy 1 of 3 is
    // replaced, copy 2 becomes copy 1. Its assertion that the skills differ is met by the check
    // above.
    CharSkillReplaceOnBar(targetSkill, sourceSkill, sourceCopy);
}

// --- Accessors of the character client -----------------------------------------------------

bool CharCliSkillInvEnum(u32 *cursor, u32 *skill, u32 *copies) {
    return CharSkillInvEnum(cursor, skill, copies);
}

// Answers the number of copies, not just 0 or 1.
u32 CharCliIsSkillUnlocked(u32 skill) {
    return CharSkillInvGetCopies(skill);
}
