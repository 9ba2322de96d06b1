// Token table: keyword recognition by open addressing.
#include "base/services/tokentable.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"

void CTokenTable::Release() {
    ArrayClear(m_slots);
    ArrayClear(m_valueSlots);
    m_mask = 0;
    m_hashLength = 0;
}

void CTokenTable::Build(u32 count, const TokenTableEntry *entries) {
    ASSERT(count);
    Release();

    // The shortest keyword sets how many characters are hashed, so each keyword can be found from
    // the same prefix of a text: "map" and "model" give 3.
    m_hashLength = StrLen(entries[0].m_text);
    for (u32 i = 1; i < count; ++i) {
        u32 length = StrLen(entries[i].m_text);
        if (length < m_hashLength)
            m_hashLength = length;
    }
    ASSERT(m_hashLength);

    // The smallest power of two that is at least twice the count: 5 entries give 16 slots and mask
    // 15. At least half the slots stay empty, which is what ends the probe loops.
    u32 slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    m_mask = slots - 1;
    ArraySetCountExact(m_slots, slots);
    ArraySetCountExact(m_valueSlots, slots);
    // A null m_text marks a free slot, so both tables must be zeroed before inserting.
    memset((void *)m_slots.m_data, 0, (size_t)slots * sizeof(TokenSlot));
    memset((void *)m_valueSlots.m_data, 0, (size_t)slots * sizeof(TokenValueSlot));

    for (u32 i = 0; i < count; ++i) {
        const TokenTableEntry &entry = entries[i];
        u32 hash = StrHashI(entry.m_text, m_hashLength);
        u32 index = hash & m_mask;
        while (m_slots[index].m_text)
            index = (index + 1) & m_mask;
        // The slot keeps the entry's text pointer, not a copy, so the keyword texts must outlive
        // the table.
        m_slots[index] = {entry.m_text, entry.m_value, hash, StrLen(entry.m_text)};

        index = (u32)entry.m_value & m_mask;
        while (m_valueSlots[index].m_text)
            index = (index + 1) & m_mask;
        m_valueSlots[index] = {entry.m_text, entry.m_value};
    }
}

// Probes from the hash's slot until a keyword matches or a free slot is met. With STR_NO_LIMIT the
// text may continue past the keyword; if one keyword begins another, the entry listed earlier
// wins.
const CTokenTable::TokenSlot *CTokenTable::Lookup(const char16_t *text, u32 wholeLength) const {
    if (!m_slots.Count())
        return nullptr;
    u32 hash = StrHashI(text, m_hashLength);
    for (u32 index = hash & m_mask;; index = (index + 1) & m_mask) {
        const TokenSlot &slot = m_slots[index];
        if (!slot.m_text)
            return nullptr;
        if (slot.m_hash != hash)
            continue;
        if (wholeLength != STR_NO_LIMIT && slot.m_length != wholeLength)
            continue;
        if (!StrCmpI(slot.m_text, text, slot.m_length))
            return &slot;
    }
}

// Moves the caller's text past the keyword on a hit and leaves it in place on a miss.
bool CTokenTable::Match(const char16_t **text, i32 *value) const {
    const TokenSlot *slot = Lookup(*text, STR_NO_LIMIT);
    if (!slot) {
        *value = -1;
        return false;
    }
    *value = slot->m_value;
    *text += slot->m_length;
    return true;
}

bool CTokenTable::Find(const char16_t *text, i32 *value) const {
    const TokenSlot *slot = Lookup(text, StrLen(text));
    if (!slot) {
        *value = -1;
        return false;
    }
    *value = slot->m_value;
    return true;
}

// When several entries share a value, the first one listed is returned, since it was inserted
// earliest on the probe path.
const char16_t *CTokenTable::GetText(i32 value) const {
    if (!m_valueSlots.Count())
        return nullptr;
    for (u32 index = (u32)value & m_mask;; index = (index + 1) & m_mask) {
        const TokenValueSlot &slot = m_valueSlots[index];
        if (!slot.m_text)
            return nullptr;
        if (slot.m_value == value)
            return slot.m_text;
    }
}
