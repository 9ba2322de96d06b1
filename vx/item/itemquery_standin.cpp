// Stand-in of the item client's texts, counts and equipment lookups.
#include "vx/item/itemquery_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

struct Quantity {
    u32 itemId;
    u32 quantity;
};
Quantity s_quantities[ITEM_QUERY_STANDIN_QUANTITIES];

} // namespace

const char16_t *ItemCliGetName(u32, u32, u32) {
    return nullptr;
}

const char16_t *ItemCliGetDescription(u32, u32, u32) {
    return nullptr;
}

u32 ItemCliGetQuantity(u32 itemId) {
    for (const Quantity &q : s_quantities)
        if (itemId && q.itemId == itemId)
            return q.quantity;
    return 0;
}

u32 ItemCliGetInventoryId() {
    return 0;
}

u32 ItemCliGetEquippedItem(u32, u32, u32 *second) {
    if (second)
        *second = 0;
    return 0;
}

u32 ItemCliGetStyleFlag(u32) {
    return 0;
}

u32 ItemCliGetStrikeType(u32) {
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
        if (q.itemId == itemId || !q.itemId) {
            q = {itemId, quantity};
            return;
        }
    }
    AssertFail("a free quantity slot", __FILE__, __LINE__);
}

void ItemQueryStandinReset() {
    for (Quantity &q : s_quantities)
        q = {};
}
