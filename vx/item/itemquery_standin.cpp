// Stand-in of the item client's texts, counts and equipment lookups.
#include "vx/item/itemquery_standin.h"

const char16_t *ItemCliGetName(u32, u32, u32) {
    return nullptr;
}

const char16_t *ItemCliGetDescription(u32, u32, u32) {
    return nullptr;
}

u32 ItemCliGetQuantity(u32) {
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
