// The item type table's rows and readers.
#include "vx/item/itemtype.h"

#include "vx/item/itemcli.h"

namespace {

// Answers item type lookups from a constant table, with this row for anything that has no entry. A
// single flag decides whether the table is visible: ItemTypeTableFill raises it,
// ItemTypeTableTestClear lowers it, and ItemTypeGetRow checks it on each call.
constexpr ItemTypeRow NONE_ROW = {ITEM_EQUIP_SLOT_NONE, ITEM_TYPE_NAME_NONE, 0, 0};

// The compiled-in rows, by item type.
constexpr ItemTypeRow ROWS[ITEM_TYPES] = {
    {2, 37284, 0x2, 0x0},        {0, 100298, 0x0, 0x400},     {0, 37285, 0x2000000, 0x1E9},
    {9, 100298, 0x0, 0x0},       {5, 37287, 0x2, 0x182},      {0, 37288, 0x2200000, 0x1E9},
    {0, 100298, 0x800, 0x400},   {2, 37289, 0x2, 0x182},      {9, 37290, 0x1000000, 0x0},
    {9, 37291, 0x1080000, 0x0},  {9, 37292, 0x1080000, 0x0},  {9, 37293, 0x80000, 0x0},
    {1, 37294, 0x0, 0x351},      {6, 37295, 0x2, 0x182},      {9, 100298, 0x0, 0x0},
    {0, 37297, 0x2200000, 0x1E9}, {4, 37308, 0x2, 0x182},     {9, 37309, 0x0, 0x0},
    {9, 37310, 0x1080000, 0x0},  {3, 37311, 0x2, 0x182},      {9, 37312, 0x80000, 0x0},
    {9, 37313, 0x0, 0x0},        {0, 37314, 0x2000000, 0x365}, {9, 100298, 0x0, 0x0},
    {1, 37316, 0x0, 0x351},      {2, 100298, 0x0, 0x400},     {0, 37317, 0x2200000, 0x1E5},
    {0, 37318, 0x2000000, 0x1E9}, {0, 37319, 0x0, 0x400},     {9, 37320, 0x1000000, 0x0},
    {9, 37322, 0x80000, 0x0},    {9, 37379, 0x1080000, 0x0},  {0, 37380, 0x2200000, 0x1E9},
    {9, 100298, 0x1000000, 0x0}, {9, 37381, 0x1000000, 0x0},  {0, 37382, 0x2200000, 0x1E9},
    {0, 37383, 0x2000000, 0x1E9}, {9, 37395, 0x0, 0x400},     {9, 37384, 0x0, 0x400},
    {9, 37403, 0x0, 0x400},      {9, 37397, 0x0, 0x400},      {9, 56061, 0x0, 0x400},
    {0, 57908, 0x0, 0x400},      {9, 69414, 0x1000000, 0x0},  {7, 89031, 0x2, 0x2},
    {8, 89032, 0x2, 0x2},
};

// Rows read "none" until start-up fills them; constant-initialised, so that
// no static initialiser's order matters.
bool s_filled;

} // namespace

// The rows are compile-time constants, so nothing is copied and a repeated call is harmless.
void ItemTypeTableFill() {
    s_filled = true;
}

const ItemTypeRow *ItemTypeGetRow(u32 type) {
    // Never returns null, so callers can read the result unchecked. After the fill, type 2 gives
    // slot 0 and mask 0x1E9; type 46 gives the "none" row.
    return s_filled && type < ITEM_TYPES ? &ROWS[type] : &NONE_ROW;
}

u32 ItemCliTypeGetEquipSlot(u32 type) {
    // Type 44 gives slot 7 once filled, but 9 before that.
    return ItemTypeGetRow(type)->equipSlot;
}

// Affects later lookups only; a row pointer already obtained still reads its old row.
void ItemTypeTableTestClear() {
    s_filled = false;
}
