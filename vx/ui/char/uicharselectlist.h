// The character list of the select screen: one entry per character slot,
// built afresh from the connection layer's character records for every
// relist, sorted by the player's chosen mode (their own order, by name, or
// by type), with empty entries for the free slots after the characters.
//
// The player's own order is kept in a string preference: one byte per list
// position, the entry's custom index plus 1, two bytes packed into each
// UTF-16 character (low byte first), ending at the first zero byte. A stored
// order that names a missing index, names one twice, or is shorter or
// longer than the list is repaired (free indexes go to the entries left
// without one, in list order) and the caller writes it back.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/net/cli/gclogin.h"

// One slot of the list: the custom index (-1 = none yet) and the record;
// an empty slot has index -1 and an all-zero record.
struct CharSelectEntry {
    i32 index;
    GcCharacterInfo info;
};
static_assert(sizeof(CharSelectEntry) == 136, "list entries are 136 bytes");

// Sort modes (enum preference 0).
enum : u32 {
    CHAR_SELECT_SORT_CUSTOM = 0,
    CHAR_SELECT_SORT_NAME = 1,
    CHAR_SELECT_SORT_TYPE = 2,
};
// Slots every account has besides those of account value 1.
constexpr u32 CHAR_SELECT_BASE_SLOTS = 2;
// The account value of the extra slots.
constexpr u32 CHAR_SELECT_ACCOUNT_VALUE_SLOTS = 1;
// Bytes of a stored order at most (the preference's characters, two each).
constexpr u32 CHAR_SELECT_ORDER_BYTES = 2 * 254;

// Whether a record's summary decodes, and its PvP flag when it does.
typedef bool (*CharSelectPvpProc)(const GcCharacterInfo &info, u32 *pvp);

// Appends the live characters (records not marked deleted) after the
// entries already in the list, sorts all by name and pads the list with
// empty entries to the slot count. Returns the number of entries before the
// padding; *slotCount receives the account's slots.
u32 CharSelectBuildList(CArray<CharSelectEntry> *list, u32 *slotCount);
// Pure parts of the above: the slot count of an account value, sorting by
// name, padding.
u32 CharSelectSlotCount(u32 extraSlots);
void CharSelectSortByName(CArray<CharSelectEntry> *list);
void CharSelectPad(CArray<CharSelectEntry> *list, u32 slotCount);

// Gives the entries their custom indexes from the stored order bytes;
// returns whether the order was fully usable (every byte a fresh index
// inside the list, and one byte for each character).
bool CharSelectApplyOrder(CArray<CharSelectEntry> *list, const u8 *order, u32 bytes);
// The order bytes of the list: index + 1 for the leading named entries,
// then a zero byte. Returns the count without the zero byte.
u32 CharSelectOrderBytes(const CArray<CharSelectEntry> &list, u8 *out, u32 capacity);
// Order bytes to and from the preference's text.
u32 CharSelectOrderFromText(const char16_t *text, u8 *out, u32 capacity);
void CharSelectOrderToText(const u8 *order, u32 bytes, char16_t *out, u32 chars);
// The stored order applied; a repaired order is written back at once.
bool CharSelectApplyStoredOrder(CArray<CharSelectEntry> *list);
void CharSelectSaveOrder(const CArray<CharSelectEntry> &list);

// Sorts by the custom indexes, the empty slots last.
void CharSelectSortByOrder(CArray<CharSelectEntry> *list);
// Takes a deleted character out of the stored order, the others keeping
// their places: the list as it stood before the delete gets the stored
// order, loses the deleted entry and is stored again.
void CharSelectForgetDeleted(const char16_t *name);

// Sorts the list by the mode: by name as built, by type (PvP first, each
// group by name, entries whose summary does not decode after, empty entries
// last), or by the custom order (the stored order applied and repaired).
void CharSelectSortList(CArray<CharSelectEntry> *list, u32 mode, CharSelectPvpProc pvpOf);
// The order of mode 2: negative when a goes first.
int UiCharSelectCompareByType(const CharSelectEntry &a, const CharSelectEntry &b, CharSelectPvpProc pvpOf);
