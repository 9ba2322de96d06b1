// Stand-in of the item client until it is built: the item records that the
// interface asks about are set by the tests; every other id is no live item.
#pragma once

#include "base/rtl/types.h"

// The fixed part of an item record.
struct ItemData {
    u32 fileId;
    u8 type;
    u8 variant;
    u16 dyeColor;
    u32 value;
    u32 dataFlags;
};
static_assert(sizeof(ItemData) == 16, "the item data record");

// Data flag: the item takes both hands.
constexpr u32 ITEM_DATA_FLAG_TWO_HANDED = 0x200000;

// Non-zero for an item the client holds.
u32 ItemCliValidate(u32 itemId);
// The item's data; asserts "ptr" for an item the client does not hold.
const ItemData *ItemCliGetData(u32 itemId);

// Forgets every item (the game changed).
void ItemCliReset();

// --- Tests only ----------------------------------------------------------------
void ItemStandinSet(u32 itemId, const ItemData &data);
void ItemStandinReset();
