// Stand-in of the item client's texts, counts and equipment lookups until it
// is built: no texts, and no inventory or equipped item unless a test set
// them; the item properties answer their defaults.
#pragma once

#include "base/rtl/types.h"

// Item property 587's value when an item has none.
constexpr u32 ITEM_STRIKE_TYPE_NONE = 14;

// An item's coded name or description, null when unknown (a test's, see
// below).
const char16_t *ItemCliGetName(u32 itemId, u32 flags, u32 reserved);
const char16_t *ItemCliGetDescription(u32 itemId, u32 flags, u32 reserved);
// An item's stack count, 0 when unknown (a test's, see below).
u32 ItemCliGetQuantity(u32 itemId);
// The local player's inventory id, 0 when none.
u32 ItemCliGetInventoryId();
// The item id in an equipment slot, 0 when empty; `second` receives 0.
u32 ItemCliGetEquippedItem(u32 inventoryId, u32 slot, u32 *second);
// Item property 598 (0 when absent) and item property 587.
u32 ItemCliGetKind598Value(u32 itemId);
u32 ItemCliGetDamageType(u32 itemId);
// The description of a PvP unlock: result 0 (none), no text, value 0.
u32 ItemCliGetPvpUnlockText(u32 unlock, u32 flags, u32 wordCount, const u32 *words, const char16_t **text,
                            u32 *value);

// --- Tests only ----------------------------------------------------------------
// The stack count of an item (at most ITEM_QUERY_STANDIN_QUANTITIES items at
// once); the reset forgets them all.
constexpr u32 ITEM_QUERY_STANDIN_QUANTITIES = 8;
void ItemQueryStandinSetQuantity(u32 itemId, u32 quantity);
// The coded name and description of an item (kept by pointer; at most
// ITEM_QUERY_STANDIN_QUANTITIES items at once).
void ItemQueryStandinSetTexts(u32 itemId, const char16_t *name, const char16_t *description);
// The local player's inventory id, and the item in one of its equipment
// slots (below ITEM_QUERY_STANDIN_SLOTS).
constexpr u32 ITEM_QUERY_STANDIN_SLOTS = 9;
void ItemQueryStandinSetInventory(u32 inventoryId);
void ItemQueryStandinSetEquipped(u32 slot, u32 itemId);
void ItemQueryStandinReset();
