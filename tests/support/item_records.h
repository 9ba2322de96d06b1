// Items for the tests of the item client's readers: records made through
// the real item table, in the calling thread's property context (given an
// item context and a text context, for the composed names, when it has
// none, as the default context of a test program has not).
#pragma once

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"

namespace item_test {

inline ItemCliContext *Context() {
    if (!PropContextGetSlot(PROP_SLOT_ITEM))
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
    if (!PropContextGetSlot(PROP_SLOT_TEXT))
        PropContextSetSlot(PROP_SLOT_TEXT, TextContextCreate());
    return ItemCliGetContext();
}

// A summary of the item with these data (the file id as the server sends it
// for a file already at hand).
inline void Set(u32 itemId, const ItemData &data) {
    ItemCliContext *context = Context();
    u32 existed;
    context->itemTable.SetSummary(context, itemId, data.fileId, data.type, data.variant, data.dyeColor, 0, 0,
                                  data.dataFlags, data.value, &existed);
}

// The details of a known item: its quantity, base name (coded text; null:
// text 1) and code list.
inline void Detail(u32 itemId, u32 quantity, const char16_t *baseName = nullptr, u32 codeCount = 0,
                   const u32 *codes = nullptr) {
    ItemCliContext *context = Context();
    context->itemTable.SetDetail(context, itemId, 0, quantity, baseName ? baseName : TextEncodeId(1), codeCount,
                                 codes);
}

// An inventory, made when the client does not hold it: the player's, or
// another's with `other`.
inline ItemClient::CInventory *Inventory(u32 inventoryId, u32 other = 0) {
    ItemCliContext *context = Context();
    if (ItemClient::CInventory *inventory =
            context->inventoryTable.HashFindDword(inventoryId, &ItemClient::CInventory::id))
        return inventory;
    return ItemClient::CInventory::Create(context, inventoryId, other);
}

// A bag of an inventory, opened by a bag item (0: none).
inline ItemClient::CBag *Bag(u32 inventoryId, u32 type, u32 bagSlot, u32 bagId, u32 slotCount, u32 bagItemId = 0) {
    ItemCliContext *context = Context();
    ItemClient::CBag *bag = context->bagTable.Create();
    bag->Init(type, bagSlot, bagId, slotCount, bagItemId ? context->itemTable.Get(bagItemId) : nullptr);
    Inventory(inventoryId)->AddBag(bag);
    return bag;
}

// A known item placed in a slot of a bag, or of the inventory's equipment
// (its bag made on first use).
inline void Place(u32 inventoryId, ItemClient::CBag *bag, u32 slot, u32 itemId) {
    Inventory(inventoryId)->PlaceItem(Context()->itemTable.Get(itemId), bag, slot);
}
inline void Equip(u32 inventoryId, u32 slot, u32 itemId) {
    ItemClient::CInventory *inventory = Inventory(inventoryId);
    if (!inventory->m_bagEquip)
        Bag(inventoryId, ITEM_BAG_EQUIPMENT, ITEM_BAG_SLOT_NONE, 0xFFFF, ITEM_EQUIP_SLOTS);
    Place(inventoryId, inventory->m_bagEquip, slot, itemId);
}

inline void Reset() {
    ItemCliReset();
}

} // namespace item_test
