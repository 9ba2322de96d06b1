// The item type table: for every item type the equipment slot its items go
// to, the text that names the type, its type flags and the upgrades it
// accepts. Filled once at start-up, read-only afterwards.
#pragma once

#include "base/rtl/types.h"

// Equipment slots; 0 and 1 are the hands.
enum : u32 {
    ITEM_EQUIP_SLOT_MAIN_HAND = 0,
    ITEM_EQUIP_SLOT_OFF_HAND = 1,
    ITEM_EQUIP_SLOT_NONE = 9,
};
// The name text of a type without a name.
constexpr u32 ITEM_TYPE_NAME_NONE = 100298;

// Upgrade mask bits: bits 0-5 accept upgrades aimed at the type groups 40,
// 0, 41, 38, 39 and 37; bits 6-8 accept the three upgrade kinds (component
// data flags 0x4000000, 0x10000 and 0x100000); bit 9 restricts the last kind
// to base items with data flag 0x400.
enum : u32 {
    ITEM_UPGRADE_GROUP_40 = 0x1,
    ITEM_UPGRADE_GROUP_0 = 0x2,
    ITEM_UPGRADE_GROUP_41 = 0x4,
    ITEM_UPGRADE_GROUP_38 = 0x8,
    ITEM_UPGRADE_GROUP_39 = 0x10,
    ITEM_UPGRADE_GROUP_37 = 0x20,
    ITEM_UPGRADE_KIND_A = 0x40,
    ITEM_UPGRADE_KIND_B = 0x80,
    ITEM_UPGRADE_KIND_C = 0x100,
    ITEM_UPGRADE_KIND_C_RESTRICTED = 0x200,
};

struct ItemTypeRow {
    u32 equipSlot;
    u32 nameText;
    u32 flags;
    u32 upgradeMask;
};

// Fills the rows; start-up calls it (again: nothing changes).
void ItemTypeTableFill();
// The row of a type; types from 46 up read the "none" row.
const ItemTypeRow *ItemTypeGetRow(u32 type);
// The equipment slot of a type; ITEM_EQUIP_SLOT_NONE from 46 up.
u32 ItemCliTypeGetEquipSlot(u32 type);

// --- Tests only ----------------------------------------------------------------
// Every row back to "none", as before start-up.
void ItemTypeTableTestClear();
