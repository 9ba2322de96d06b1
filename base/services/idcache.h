// A set of non-zero 32-bit ids with constant-time insertion and look-up, used
// to mark what has been visited or sent. Open addressing with linear probing;
// the id itself is the hash, and the load stays below two-thirds so probes
// stay short. An id cache belongs to one user and takes no lock.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CIdCache {
public:
    // True when the id was new. Id 0 marks an empty slot and cannot be stored.
    bool Add(u32 id);
    // Adds n ids; returns how many were new.
    u32 AddRange(u32 n, const u32 *ids);
    bool Contains(u32 id) const;
    // Sizes an empty set for n ids.
    void Reserve(u32 n);
    // Empties every slot; the slots stay allocated.
    void Clear();

    u32 Count() const { return m_count; }
    bool IsEmpty() const { return !m_count; }
    u32 SlotCount() const { return m_slots.Count(); }

private:
    // Stores the id without growing; true when it was new.
    bool Insert(u32 id);
    // Resizes for the stored ids plus n new ones and adds those.
    u32 Rebuild(u32 n, const u32 *ids);
    void SetSlotCount(u32 slots);

    u32 m_count = 0;
    u32 m_mask = 0;
    CArray<u32> m_slots;
};
