// The character list of the select screen (see uicharselectlist.h).
#include "vx/ui/char/uicharselectlist.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "vx/pref/pref.h"

namespace {
namespace char_list {

// An entry with an empty name is a free slot; the sorts, the padding and the stored order all tell
// the two apart this way.
bool Named(const CharSelectEntry &entry) {
    return entry.info.characterName[0] != 0;
}

int CompareNames(const CharSelectEntry &a, const CharSelectEntry &b) {
    return StrCmp(a.info.characterName, b.info.characterName, GC_CHARACTER_NAME_CHARS);
}

// An in-place quicksort of the entries by a comparison (not stable).
template <class Less>
void QuickSort(CharSelectEntry *entries, i32 lo, i32 hi, const Less &less) {
    // Each pass leaves lo..j not above the pivot and i..hi not below it. Recursing only into the
    // smaller part keeps the depth logarithmic even on badly split input.
    while (lo < hi) {
        // Taken as a copy because the swaps below may move the element it came from.
        const CharSelectEntry pivot = entries[lo + (hi - lo) / 2];
        i32 i = lo, j = hi;
        while (i <= j) {
            // The comparison must be strict: an element equal to the pivot stops both scans, which
            // keeps them inside the range.
            while (less(entries[i], pivot))
                ++i;
            while (less(pivot, entries[j]))
                --j;
            if (i <= j) {
                if (i != j) {
                    const CharSelectEntry t = entries[i];
                    entries[i] = entries[j];
                    entries[j] = t;
                }
                ++i;
                --j;
            }
        }
        // The smaller side recursively, the larger by the loop.
        if (j - lo < hi - i) {
            QuickSort(entries, lo, j, less);
            lo = i;
        } else {
            QuickSort(entries, i, hi, less);
            hi = j;
        }
    }
}

template <class Less>
void Sort(CArray<CharSelectEntry> *list, const Less &less) {
    if (list->Count() > 1)
        QuickSort(list->m_data, 0, (i32)list->Count() - 1, less);
}

// Stops at the first free slot, so the count is right only while the named entries stand in front,
// as every sort here leaves them.
u32 NamedCount(const CArray<CharSelectEntry> &list) {
    u32 n = 0;
    while (n < list.Count() && Named(list[n]))
        ++n;
    return n;
}

} // namespace char_list
} // namespace


u32 CharSelectSlotCount(u32 extraSlots) {
    return extraSlots + CHAR_SELECT_BASE_SLOTS;
}

void CharSelectSortByName(CArray<CharSelectEntry> *list) {
    // Empty names sort first by name; entries without one go last.
    char_list::Sort(list, [](const CharSelectEntry &a, const CharSelectEntry &b) {
        if (char_list::Named(a) != char_list::Named(b))
            return char_list::Named(a);
        return char_list::CompareNames(a, b) < 0;
    });
}

void CharSelectPad(CArray<CharSelectEntry> *list, u32 slotCount) {
    CharSelectEntry empty;
    MemZero(&empty, sizeof(empty));
    empty.index = -1;
    if (list->Count() < slotCount)
        ArrayReserve(*list, slotCount - list->Count());
    while (list->Count() < slotCount)
        ArrayAdd(*list, empty);
}

// Appends to the list without clearing it, so entries the caller put in beforehand are sorted and
// counted too; CharSelectForgetDeleted relies on this.
u32 CharSelectBuildList(CArray<CharSelectEntry> *list, u32 *slotCount) {
    CharSelectEntry entry;
    for (u32 i = 0;; ++i) {
        MemZero(&entry, sizeof(entry));
        if (!GcGetCharacterInfoByIndex(i, &entry.info))
            break;
        // A character deleted in this session stays in the connection
        // layer's records with its mark; it is gone for the player.
        if (entry.info.hidden)
            continue;
        entry.info.characterName[GC_CHARACTER_NAME_CHARS - 1] = 0;
        entry.index = -1;
        ArrayAdd(*list, entry);
    }
    // Taken before the padding, so the result counts characters and not free slots.
    const u32 count = list->Count();
    *slotCount = CharSelectSlotCount(GcGetAccountValue(CHAR_SELECT_ACCOUNT_VALUE_SLOTS));
    CharSelectSortByName(list);
    CharSelectPad(list, *slotCount);
    return count;
}

// Expects the list in name order: byte i holds the display position, counted from 1, of the i-th
// entry by name. With A, B, C and the bytes 2, 3, 1 the indexes become 1, 2, 0, which displays as
// C, A, B. Every entry ends with a distinct index even if the order is bad; false tells the caller
// that the bytes didn't fit the list.
bool CharSelectApplyOrder(CArray<CharSelectEntry> *list, const u8 *order, u32 bytes) {
    const u32 count = list->Count();
    const u32 named = char_list::NamedCount(*list);
    CArray<u8> taken;
    ArraySetCount(taken, count);
    if (count)
        MemZero(taken.m_data, count);
    bool usable = bytes == named;
    for (u32 i = 0; i < count; ++i)
        (*list)[i].index = -1;
    for (u32 i = 0; i < bytes && i < count; ++i) {
        const i32 idx = (i32)order[i] - 1;
        // Rejects a zero byte, a position past the list and a position already given out. The
        // entry then stays at -1 for the loop below.
        if (idx >= 0 && (u32)idx < count && !taken[(u32)idx]) {
            (*list)[i].index = idx;
            taken[(u32)idx] = 1;
        } else {
            usable = false;
        }
    }
    // Entries without a position take the lowest free ones in list order. For three names and the
    // bytes 3, 3 the first keeps index 2, the second gets 0 and the third 1.
    u32 next = 0;
    for (u32 i = 0; i < count; ++i) {
        if ((*list)[i].index >= 0)
            continue;
        while (next < count && taken[next])
            ++next;
        // Holds because there are as many positions as entries and each entry takes just one.
        ASSERT(next < count);
        (*list)[i].index = (i32)next;
        taken[next] = 1;
    }
    return usable;
}

// The inverse of CharSelectApplyOrder: the list must still be in name order with its indexes
// assigned, since a byte's place stands for the name's rank.
u32 CharSelectOrderBytes(const CArray<CharSelectEntry> &list, u8 *out, u32 capacity) {
    ASSERT(capacity > 0);
    u32 n = 0;
    for (u32 slotIndex = 0; slotIndex < list.Count() && n + 1 < capacity; ++slotIndex) {
        if (!char_list::Named(list[slotIndex]))
            break;
        // The cast turns an unassigned index of -1 into a huge value, so it fails here too.
        if (!((u32)list[slotIndex].index <= list.Count()))
            AssertFail("characterList[slotIndex].index <= characterList.Count()", __FILE__, __LINE__);
        // Counting from 1 keeps zero free as the terminator.
        out[n++] = (u8)(list[slotIndex].index + 1);
    }
    out[n] = 0;
    return n;
}

// Each character carries two bytes, the low one first, and a zero byte ends the order: 0x0302,
// 0x0001 gives 2, 3, 1.
u32 CharSelectOrderFromText(const char16_t *text, u8 *out, u32 capacity) {
    u32 n = 0;
    for (u32 i = 0; text[i] && n < capacity; ++i) {
        const u8 lo = (u8)(text[i] & 0xFF), hi = (u8)(text[i] >> 8);
        if (!lo)
            break;
        out[n++] = lo;
        if (!hi || n >= capacity)
            break;
        out[n++] = hi;
    }
    return n;
}

void CharSelectOrderToText(const u8 *order, u32 bytes, char16_t *out, u32 chars) {
    ASSERT(chars > 0);
    u32 c = 0;
    // An odd last byte gets a zero high half, which the reader takes as the end.
    for (u32 i = 0; i < bytes && c + 1 < chars; i += 2)
        out[c++] = (char16_t)(order[i] | (i + 1 < bytes ? order[i + 1] << 8 : 0));
    out[c] = 0;
}

bool CharSelectApplyStoredOrder(CArray<CharSelectEntry> *list) {
    u8 order[CHAR_SELECT_ORDER_BYTES];
    const u32 bytes = CharSelectOrderFromText(PrefGetString(PREF_STRING_SLOT_ORDER), order, sizeof(order));
    return CharSelectApplyOrder(list, order, bytes);
}

void CharSelectSaveOrder(const CArray<CharSelectEntry> &list) {
    // One byte more than the order itself, for the terminator.
    u8 order[CHAR_SELECT_ORDER_BYTES + 1];
    const u32 bytes = CharSelectOrderBytes(list, order, sizeof(order));
    char16_t text[PREF_STRING_CHARS];
    CharSelectOrderToText(order, bytes, text, PREF_STRING_CHARS);
    PrefSetString(PREF_STRING_SLOT_ORDER, text);
}

// Named entries come first, then those pvpOf can answer for, then those with a nonzero value; ties
// fall back to the name, so the unstable sort still gives a fixed order.
int UiCharSelectCompareByType(const CharSelectEntry &a, const CharSelectEntry &b, CharSelectPvpProc pvpOf) {
    if (char_list::Named(a) != char_list::Named(b))
        return char_list::Named(a) ? -1 : 1;
    if (!char_list::Named(a))
        return 0;
    u32 pvpA = 0, pvpB = 0;
    const bool okA = pvpOf(a.info, &pvpA), okB = pvpOf(b.info, &pvpB);
    if (okA != okB)
        return okA ? -1 : 1;
    if (okA && (pvpA != 0) != (pvpB != 0))
        return pvpA ? -1 : 1;
    return char_list::CompareNames(a, b);
}

void CharSelectSortList(CArray<CharSelectEntry> *list, u32 mode, CharSelectPvpProc pvpOf) {
    switch (mode) {
    case CHAR_SELECT_SORT_NAME:
        // Nothing to do, as CharSelectBuildList already leaves the list in name order.
        return;
    case CHAR_SELECT_SORT_TYPE:
        char_list::Sort(list, [pvpOf](const CharSelectEntry &a, const CharSelectEntry &b) {
            return UiCharSelectCompareByType(a, b, pvpOf) < 0;
        });
        return;
    default: {
        // An account without a stored order gets its first one written; a
        // damaged one is worth a line in the log.
        const char16_t *stored = PrefGetString(PREF_STRING_SLOT_ORDER);
        const bool none = !stored || !stored[0];
        if (!CharSelectApplyStoredOrder(list)) {
            if (!none)
                LogMsg(1, "Character order repaired");
            // Must run before the sort by order, while positions in the list still mean name
            // ranks. With nothing stored, the indexes were filled in sequence, so the first saved
            // order is alphabetical.
            CharSelectSaveOrder(*list);
        }
        CharSelectSortByOrder(list);
        return;
    }
    }
}

void CharSelectSortByOrder(CArray<CharSelectEntry> *list) {
    // An order with gaps (a character deleted) may give an empty slot a
    // lower index than a character: the empty slots still go last.
    char_list::Sort(list, [](const CharSelectEntry &a, const CharSelectEntry &b) {
        if (char_list::Named(a) != char_list::Named(b))
            return char_list::Named(a);
        return a.index < b.index;
    });
}

// Call it once the record is marked hidden; otherwise the name would be listed twice and the
// stored bytes would no longer line up.
void CharSelectForgetDeleted(const char16_t *name) {
    // The list as it stood before the delete, so that the stored order
    // still matches it: the deleted name first, then the live characters.
    CArray<CharSelectEntry> list;
    CharSelectEntry deleted;
    MemZero(&deleted, sizeof(deleted));
    deleted.index = -1;
    StrCopy(deleted.info.characterName, name, GC_CHARACTER_NAME_CHARS);
    ArrayAdd(list, deleted);
    u32 slotCount = 0;
    CharSelectBuildList(&list, &slotCount);
    CharSelectApplyStoredOrder(&list);
    for (u32 i = 0; i < list.Count(); ++i)
        if (!StrCmp(list[i].info.characterName, deleted.info.characterName, GC_CHARACTER_NAME_CHARS)) {
            // The rest must stay in name order for the save. The remaining indexes aren't closed
            // up: removing A from A, B, C with indexes 1, 2, 0 stores 3, 1, and the gap at 2 later
            // falls to a free slot.
            ArrayRemoveOrdered(list, i);
            break;
        }
    CharSelectSaveOrder(list);
}
