// Token table: recognises keywords at the start of a text without regard to
// ASCII case and maps them to values. Built once from a static list; open
// addressing over a hash of the first m_hashLength characters, the length of
// the shortest token. Token texts are not copied: the table points at the
// caller's strings, which must outlive it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct TokenTableEntry {
    const char16_t *m_text;
    i32 m_value;
};

class CTokenTable {
public:
    // Builds from `count` (> 0) tokens, none empty. Tokens that share their
    // first m_hashLength characters are matched in list order.
    void Build(u32 count, const TokenTableEntry *entries);
    // Frees the slots; the table is empty afterwards.
    void Release();

    // Recognises a token at the start of *text and advances *text past it.
    // False with value -1 when none matches. The earliest listed matching
    // token wins, not necessarily the longest.
    bool Match(const char16_t **text, i32 *value) const;
    // The whole text must equal a token (ignoring case); false with value -1
    // otherwise.
    bool Find(const char16_t *text, i32 *value) const;
    // The first listed token of a value, or null.
    const char16_t *GetText(i32 value) const;

    u32 SlotCount() const { return m_slots.Count(); }

    u32 m_hashLength = 0;

private:
    struct TokenSlot {
        const char16_t *m_text; // null: empty
        i32 m_value;
        u32 m_hash;
        u32 m_length;
    };
    struct TokenValueSlot {
        const char16_t *m_text; // null: empty
        i32 m_value;
    };

    // The first slot from the hash's start whose token begins `text`; with
    // `wholeLength` set the token must also have that length.
    const TokenSlot *Lookup(const char16_t *text, u32 wholeLength) const;

    u32 m_mask = 0;
    CArrayExact<TokenSlot> m_slots;
    CArrayExact<TokenValueSlot> m_valueSlots;
};
