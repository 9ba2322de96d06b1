// The item client's queries: how the windows, agent views and composite
// models read items. They work on the calling thread's item context and
// change nothing.
//
// Queries handed ids by the interface assert on ids the client does not hold
// ("item") and, where they read the code list, on items whose details have
// not arrived ("item->IsDetailHigh()"). The lenient ones (ItemCliValidate,
// ItemCliGetValue, ItemCliGetFlaggedValue, ItemCliGetItemInventoryId,
// ItemCliHasInventory, ItemCliGetEquippedItem) are for ids that may be stale
// or come from the server.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/item/itemcli.h"

// Defaults of the code-list readers.
constexpr u32 ITEM_FORMULA_NONE = 1498;
constexpr u32 ITEM_COLOR_NONE = 14;
constexpr u32 ITEM_ELEMENT_NONE = 41;
constexpr u32 ITEM_BOOK_NONE = 33;
constexpr u32 ITEM_UPGRADE_TYPE_NONE = 46;
// The upgrade target groups a kind-603 code may name.
enum : u32 {
    ITEM_UPGRADE_TARGET_GROUP_0 = 0,
    ITEM_UPGRADE_TARGET_GROUP_37 = 37,
    ITEM_UPGRADE_TARGET_GROUP_38 = 38,
    ITEM_UPGRADE_TARGET_GROUP_39 = 39,
    ITEM_UPGRADE_TARGET_GROUP_40 = 40,
    ITEM_UPGRADE_TARGET_GROUP_41 = 41,
};

// Records.
u16 ItemCliGetQuantity(u32 itemId);
u16 ItemCliGetFormula(u32 itemId);
u8 ItemCliGetFormulaLevel(u32 itemId);
u8 ItemCliGetProfession(u32 itemId);
u8 ItemCliGetEquipSetMask(u32 itemId);
u8 ItemCliGetSlot(u32 itemId);
bool ItemCliIsInInventory(u32 itemId);
bool ItemCliHasDescription(u32 itemId);
bool ItemCliCanCustomize(u32 itemId);
// The detail value; false (and 0) for an unknown item, one without details
// or one whose data flag 0x40 is set (the flagged form wants it set).
bool ItemCliGetValue(u32 itemId, u32 *value);
bool ItemCliGetFlaggedValue(u32 itemId, u32 *value);

// The code list.
u32 ItemCliGetUpgradeItemType(u32 itemId);
u32 ItemCliGetDamageType(u32 itemId);
// The dye components (0 without a dye code); the result is 14 without one.
u32 ItemCliGetColor(u32 itemId, u32 *components);
u32 ItemCliGetElement(u32 itemId);
u32 ItemCliGetTool(u32 itemId);
u32 ItemCliGetBookId(u32 itemId);
u32 ItemCliGetBookPage(u32 itemId);
bool ItemCliGetBookText(u32 itemId, u32 page, const char16_t *texts[ITEM_BOOK_PAGE_TEXTS]);
u32 ItemCliGetKind598Value(u32 itemId);
u32 ItemCliGetKind614Value(u32 itemId);
u32 ItemCliGetPvpItemIndex(u32 itemId);

// Types and upgrades.
bool ItemCliIsTypeEquippable(u32 itemId);
bool ItemCliIsEquippable(u32 itemId);
bool ItemCliCanApplyUpgrade(u32 baseItemId, u32 componentItemId);

// Where an item lies.
u32 ItemCliGetItemInventoryId(u32 itemId);
u32 ItemCliGetContainerBagSlot(u32 itemId);
u32 ItemCliGetEquippedSlot(u32 itemId);
void ItemCliGetBagInfo(u32 itemId, u32 *bagSlot, u32 *count);

// The player's inventory; all but the first assert that it exists.
bool ItemCliHasInventory();
u32 ItemCliGetInventoryId();
u32 ItemCliGetGold();
u32 ItemCliGetGoldStorage();
u32 ItemCliGetStorageBagCount();
u32 ItemCliGetCurrentEquipSet();
void ItemCliGetEquipSet(u32 set, u32 *mainId, u32 *offId);
u32 ItemCliGetBagId(u32 bagSlot); // bag slot (u32)-1: 0
u32 ItemCliGetBagItemId(u32 bagSlot);
u32 ItemCliGetBagItemCount(u32 bagSlot);
u32 ItemCliGetBagSlotCount(u32 bagSlot);
// The item ids of the bag in a bag slot, 0 for empty slots; untouched when
// the slot holds no bag.
void ItemCliGetBagBySlot(u32 bagSlot, CArray<u32> *ids);
bool ItemCliIsCarriedBagSlot(u32 bagSlot);
u32 ItemCliFindNextByDetailValue(u32 value, u32 prevItemId);

// Any inventory.
// The items of the carried bags, then the equipped ones, up to max.
void ItemCliGetCarriedItems(u32 inventoryId, u32 max, u32 *ids, u32 *count);
// The item in an equipment slot and whether it shows (visible may be null);
// 0 for an empty slot or an inventory the client does not hold.
u32 ItemCliGetEquippedItem(u32 inventoryId, u32 slot, u32 *visible);
// Whether the equipment description asked for (ItemCliRequestEquipSnapshot)
// has arrived; false for an inventory the client does not hold.
bool ItemCliHasEquipSnapshot(u32 inventoryId);
// The inventory's equipment description once it has arrived (true), else
// all zero (false); asserts the inventory.
bool ItemCliGetEquipSnapshot(u32 inventoryId, ItemEquipSnapshot *snapshot);

// The attribute a PvP item asks its wearer for and the level it needs
// (CHAR_ATTRIBS and 0 for none); true when the item names one.
bool ItemCliGetPvpItemRequirement(u32 pvpItemIndex, u32 *attribute, u32 *level);

// Names and descriptions (coded text, null for none). Request flags as
// ITEM_NAME_REQ_*; a count of 0 means the item's quantity.
const char16_t *ItemCliGetName(u32 itemId, u32 request, u32 count);
void ItemCliGetTexts(u32 itemId, u32 request, u32 count, u32 level, const char16_t **name,
                     const char16_t **description);
void ItemCliGetTextsPlain(u32 itemId, u32 request, u32 count, const char16_t **name, const char16_t **description);
const char16_t *ItemCliGetDescription(u32 itemId, u32 request, u32 level);
