// Id cache: open-addressing set of non-zero 32-bit ids.
#include "base/services/idcache.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Smallest power of two not below `n`.
u32 IdCacheSlotsFor(u64 n) {
    // Counted in 64 bits so that doubling cannot wrap to zero. 12 gives 16; 0 and 1 give one slot.
    u64 slots = 1;
    while (slots < n)
        slots <<= 1;
    return slots > 0x80000000ull ? 0xFFFFFFFFu : (u32)slots;
}

// True while `count` ids fit in `slots` below two-thirds load.
bool IdCacheFits(u64 count, u32 slots) {
    // Eight slots take 5 ids (15 < 16) but not 6 (18). With no slots nothing fits, so the first
    // Add allocates through Rebuild.
    return count * 3 < (u64)slots * 2;
}

} // namespace

// Discards the stored ids, so Rebuild copies them out first.
void CIdCache::SetSlotCount(u32 slots) {
    ArraySetCountExact(m_slots, slots);
    memset(m_slots.m_data, 0, (size_t)slots * sizeof(u32));
    m_mask = slots - 1;
    m_count = 0;
}

bool CIdCache::Insert(u32 id) {
    u32 start = id & m_mask;
    u32 index = start;
    for (;;) {
        u32 slot = m_slots[index];
        if (slot == id)
            return false;
        // Ids are not removed singly, so the first empty slot on the probe path proves that the id
        // is absent.
        if (!slot) {
            m_slots[index] = id;
            ++m_count;
            return true;
        }
        index = (index + 1) & m_mask;
        // Coming back to the start means a full table; the callers' load check keeps a slot free.
        ASSERT(index != start);
    }
}

u32 CIdCache::Rebuild(u32 n, const u32 *ids) {
    CArray<u32> all;
    ArrayReserve(all, m_count + n);
    for (u32 i = 0; i < m_slots.Count(); ++i) {
        if (m_slots[i])
            ArrayAdd(all, m_slots[i]);
    }
    u32 before = m_count;
    ArrayAddRange(all, ids, n);
    // Sized for twice the ids, duplicates included: 3 stored and 3 new ask for 12 and get 16
    // slots.
    SetSlotCount(IdCacheSlotsFor(2 * (u64)all.Count()));
    for (u32 i = 0; i < all.Count(); ++i)
        Insert(all[i]);
    // SetSlotCount zeroed m_count and Insert counted it up again, skipping duplicates, so the
    // difference is the number of new ids.
    return m_count - before;
}

bool CIdCache::Add(u32 id) {
    ASSERT(id);
    if (IdCacheFits((u64)m_count + 1, m_slots.Count()))
        return Insert(id);
    return Rebuild(1, &id) != 0;
}

u32 CIdCache::AddRange(u32 n, const u32 *ids) {
    if (!n)
        return 0;
    for (u32 i = 0; i < n; ++i)
        ASSERT(ids[i]);
    // Counts every id as new, so a range of known ids may still cause a rebuild.
    if (!IdCacheFits((u64)m_count + n, m_slots.Count()))
        return Rebuild(n, ids);
    u32 added = 0;
    for (u32 i = 0; i < n; ++i)
        added += Insert(ids[i]);
    return added;
}

bool CIdCache::Contains(u32 id) const {
    // An empty set may have no slots to index, and id 0 would match an empty slot.
    if (!m_count || !id)
        return false;
    u32 index = id & m_mask;
    for (u32 probes = 0; probes < m_slots.Count(); ++probes) {
        u32 slot = m_slots[index];
        if (slot == id)
            return true;
        if (!slot)
            return false;
        index = (index + 1) & m_mask;
    }
    return false;
}

void CIdCache::Reserve(u32 n) {
    ASSERT(!m_count);
    SetSlotCount(IdCacheSlotsFor(2 * (u64)n));
}

void CIdCache::Clear() {
    if (m_slots.Count())
        memset(m_slots.m_data, 0, (size_t)m_slots.Count() * sizeof(u32));
    m_count = 0;
}
