// Stand-in of the item client's texts, counts and equipment lookups.
#include "vx/item/itemquery_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Holds small fixed tables that the setters fill and the queries read back, so answers depend only
// on what was set since the last reset. Item id 0 marks an unused row in both the quantity and the
// text table. Rows fill from the front and only ItemQueryStandinReset frees them, so a scan meets
// an item's own row before an unused one.
struct Quantity {
    u32 itemId;
    u32 quantity;
};
Quantity s_quantities[ITEM_QUERY_STANDIN_QUANTITIES];
struct Texts {
    u32 itemId;
    const char16_t *name;
    const char16_t *description;
};
Texts s_texts[ITEM_QUERY_STANDIN_QUANTITIES];

// The test for a nonzero id keeps a query for item 0 from matching an unused row and getting a
// pointer to it instead of null.
const Texts *TextsOf(u32 itemId) {
    for (const Texts &t : s_texts)
        if (itemId && t.itemId == itemId)
            return &t;
    return nullptr;
}
u32 s_inventoryId;
u32 s_equipped[ITEM_QUERY_STANDIN_SLOTS];

} // namespace

const char16_t *ItemCliGetName(u32 itemId, u32, u32) {
    const Texts *t = TextsOf(itemId);
    return t ? t->name : nullptr;
}

const char16_t *ItemCliGetDescription(u32 itemId, u32, u32) {
    const Texts *t = TextsOf(itemId);
    return t ? t->description : nullptr;
}

u32 ItemCliGetQuantity(u32 itemId) {
    for (const Quantity &q : s_quantities)
        if (itemId && q.itemId == itemId)
            return q.quantity;
    return 0;
}

u32 ItemCliGetInventoryId() {
    return s_inventoryId;
}

u32 ItemCliGetEquippedItem(u32 inventoryId, u32 slot, u32 *second) {
    if (second)
        *second = 0;
    // Equipment can be set before the inventory id; until that id is set, inventory 0 must not
    // match the initial 0. With inventory 7 holding item 50 in slot 2, (7, 2) gives 50, while (8,
    // 2) and (7, 9) give 0.
    return inventoryId && inventoryId == s_inventoryId && slot < ITEM_QUERY_STANDIN_SLOTS ? s_equipped[slot] : 0;
}

u32 ItemCliGetKind598Value(u32) {
    return 0;
}

u32 ItemCliGetDamageType(u32) {
    return ITEM_STRIKE_TYPE_NONE;
}

u32 ItemCliGetPvpUnlockText(u32, u32, u32, const u32 *, const char16_t **text, u32 *value) {
    if (text)
        *text = nullptr;
    if (value)
        *value = 0;
    return 0;
}

void ItemQueryStandinSetQuantity(u32 itemId, u32 quantity) {
    ASSERT(itemId);
    for (Quantity &q : s_quantities) {
        // Overwrites the item's row or takes the first unused one: with ids 5 and 6 stored,
        // setting 6 replaces the second row and setting 9 takes the third. A ninth different id
        // finds no row and asserts.
        if (q.itemId == itemId || !q.itemId) {
            q = {itemId, quantity};
            return;
        }
    }
    AssertFail("a free quantity slot", __FILE__, __LINE__);
}

void ItemQueryStandinSetTexts(u32 itemId, const char16_t *name, const char16_t *description) {
    ASSERT(itemId);
    for (Texts &t : s_texts) {
        if (t.itemId == itemId || !t.itemId) {
            // Only the pointers are stored, so both strings must outlive their use by the queries,
            // until they are replaced or reset.
            t = {itemId, name, description};
            return;
        }
    }
    AssertFail("a free texts slot", __FILE__, __LINE__);
}

void ItemQueryStandinSetInventory(u32 inventoryId) {
    s_inventoryId = inventoryId;
}

void ItemQueryStandinSetEquipped(u32 slot, u32 itemId) {
    ASSERT(slot < ITEM_QUERY_STANDIN_SLOTS);
    s_equipped[slot] = itemId;
}

void ItemQueryStandinReset() {
    for (Quantity &q : s_quantities)
        q = {};
    for (Texts &t : s_texts)
        t = {};
    s_inventoryId = 0;
    for (u32 &item : s_equipped)
        item = 0;
}
