// Item requests.
#include "vx/item/itemrequest.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "net/msg/msgconn.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/net/cli/gcgame.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Turns calls into messages made of u32 values for the game connection. A typical call looks its
// ids up through RequestItem, RequestInventory or RequestKnownInventory, which assert on a miss,
// then hands its fields to RequestSend, which puts the message number in front. Move and split
// share MoveOrSplit, which answers 0 for an unusable bag or item instead. The items themselves are
// left as they are; ItemCliRequestEquipSnapshot alone also marks local data as no longer valid.
constexpr u32 REQUEST_MAX_FIELDS = 10;

// Sends {id, fields} (one u32 each, arrays in place).
void RequestSend(u32 id, u32 fieldCount, const u32 *fields) {
    // The limit keeps the copy below inside the record. The largest request here,
    // ItemCliCreatePvpItem, uses 8 fields.
    ASSERT(fieldCount <= REQUEST_MAX_FIELDS);
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return;
    u32 record[1 + REQUEST_MAX_FIELDS] = {id};
    for (u32 i = 0; i < fieldCount; ++i)
        record[1 + i] = fields[i];
    // Only the used part of the record goes out: a split has 4 fields, so 5 values or 20 bytes,
    // with the message number first.
    MsgConnSend(conn, (1 + fieldCount) * sizeof(u32), record);
}
void RequestSend(u32 id) {
    RequestSend(id, 0, nullptr);
}
// The parameter itself serves as a one-element array, which works because the fields are copied
// into the record during the call.
void RequestSend(u32 id, u32 a) {
    RequestSend(id, 1, &a);
}
void RequestSend(u32 id, u32 a, u32 b) {
    const u32 f[2] = {a, b};
    RequestSend(id, 2, f);
}
void RequestSend(u32 id, u32 a, u32 b, u32 c) {
    const u32 f[3] = {a, b, c};
    RequestSend(id, 3, f);
}
void RequestSend(u32 id, u32 a, u32 b, u32 c, u32 d) {
    const u32 f[4] = {a, b, c, d};
    RequestSend(id, 4, f);
}

// The caller passes the condition text, so the assertion names the id that failed even though file
// and line are those of this helper.
CItem *RequestItem(u32 itemId, const char *condition) {
    CItem *item = ItemCliGetContext()->itemTable.Get(itemId);
    if (!item)
        AssertFail(condition, __FILE__, __LINE__);
    return item;
}

CInventory *RequestInventory() {
    CInventory *inventory = ItemCliGetContext()->playerInventory;
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    return inventory;
}

// Searches all inventories the client holds by id, where RequestInventory takes the player's own.
CInventory *RequestKnownInventory(u32 inventoryId) {
    CInventory *inventory = ItemCliGetContext()->inventoryTable.HashFindDword(inventoryId, &CInventory::id);
    if (!inventory)
        AssertFail("context->inventoryTable.Get(inventoryId)", __FILE__, __LINE__);
    return inventory;
}

// The target bag of a move or split; null refuses.
const CBag *TargetBag(CInventory *inventory, u32 bagSlot) {
    // The search value must be replaced before the range test, which would otherwise refuse it as
    // too large. The test then covers both a slot given by the caller and the result of the
    // search.
    if (bagSlot == ITEM_BAG_SLOT_FIRST_WITH_ROOM)
        bagSlot = inventory->FindFirstBasicBagWithRoom();
    if (bagSlot >= ITEM_BAG_SLOTS)
        return nullptr;
    return inventory->GetBag(bagSlot);
}

// Move and split: the item must be one the client holds (an id gone stale
// in a window is refused, not looked up blindly) and must change place.
u32 MoveOrSplit(u32 itemId, bool split, u32 quantity, u32 bagSlot, u32 slot) {
    CInventory *inventory = RequestInventory();
    const CBag *bag = TargetBag(inventory, bagSlot);
    if (!bag)
        return 0;
    const CItem *item = ItemCliGetContext()->itemTable.Get(itemId);
    if (!item) {
        LogMsg(2, "ItemCliRequest%s (item %u): the client holds no such item", split ? "Split" : "Move", itemId);
        return 0;
    }
    // Both the bag and the slot must match for a refusal; the same slot number in another bag is a
    // real move. This applies to splits too.
    if (item->container == bag && item->slot == slot)
        return 0;
    if (split) {
        // A quantity equal to the whole stack passes: from a stack of 10, a split of 10 is sent
        // and one of 11 is refused.
        if (item->quantity < quantity)
            return 0;
        // The message names the bag by its own id, not by the bag slot the caller gave, so the bag
        // had to be resolved first.
        RequestSend(124, itemId, quantity, bag->bagId, slot);
    } else {
        RequestSend(121, itemId, bag->bagId, slot);
    }
    return 1;
}

} // namespace

void ItemCliSend108(u32 itemId) {
    RequestItem(itemId, "context->itemTable.Get(itemId)");
    RequestSend(108, itemId);
}

void ItemCliSend109(u32 sourceItemId, u32 targetItemId, u32 value) {
    RequestItem(sourceItemId, "context->itemTable.Get(sourceItemId)");
    RequestItem(targetItemId, "context->itemTable.Get(targetItemId)");
    RequestSend(109, sourceItemId, targetItemId, value);
}

void ItemCliRequestMoveToPage(u32 itemId, u32 page, u32 bagSlot, u32 slot) {
    RequestItem(itemId, "context->itemTable.Get(sourceItemId)");
    if (!(page < ITEM_BOOK_PAGES))
        AssertFail("page < 18", __FILE__, __LINE__);
    CInventory *inventory = RequestInventory();
    u32 bagId = 0;
    // Two values mean "no bag" and send bag id 0. Any other slot must hold a bag, or the request
    // is dropped without a message.
    if (bagSlot != (u32)-1 && bagSlot != ITEM_BAG_SLOT_NONE) {
        const CBag *bag = inventory->GetBag(bagSlot);
        if (!bag)
            return;
        bagId = bag->bagId;
    }
    RequestSend(110, itemId, page, bagId, slot);
}

void ItemCliRequestDestroy(u32 itemId) {
    RequestItem(itemId, "item");
    RequestSend(112, itemId);
}

void ItemCliRequestDyeMix(u32 targetItemId, u32 dyeItemCount, const u32 *dyeItemIds) {
    RequestItem(targetItemId, "context->itemTable.Get(dstItemId)");
    if (!(dyeItemCount > 0))
        AssertFail("dyeItemCount > 0", __FILE__, __LINE__);
    // Must hold before the loop below, which writes from index 2 on; four dyes end at index 5, the
    // last field.
    if (!(dyeItemCount <= ITEM_DYE_MIX_MAX))
        AssertFail("dyeItemCount <= ITEM_DYE_MIX_MAX", __FILE__, __LINE__);
    u32 fields[2 + ITEM_DYE_MIX_MAX] = {targetItemId, dyeItemCount};
    for (u32 i = 0; i < dyeItemCount; ++i) {
        RequestItem(dyeItemIds[i], "context->itemTable.Get(dyeItemId[index])");
        fields[2 + i] = dyeItemIds[i];
    }
    // The message has a fixed length of 6 fields whatever the count, with unused dye places left
    // 0. Target 20 with dyes 5 and 6 gives 20, 2, 5, 6, 0, 0.
    RequestSend(113, 2 + ITEM_DYE_MIX_MAX, fields);
}

void ItemCliSend114(u32 bagItemId, i32 value) {
    const CItem *item = RequestItem(bagItemId, "item");
    if (!(item->data.type == ITEM_TYPE_BAG))
        AssertFail("item->GetType() == ITEM_TYPE_BAG", __FILE__, __LINE__);
    // This request takes a bag item that has no bag object yet; ItemCliRequestEquipBag takes the
    // opposite case and asserts that there is one.
    if (item->GetBag())
        AssertFail("!item->GetBag()", __FILE__, __LINE__);
    // Shifted by one so that -1 travels as 0 and 0 as 1.
    RequestSend(114, bagItemId, (u32)(value + 1));
}

void ItemCliSend115(u32 sourceItemId, u32 targetItemId) {
    RequestItem(sourceItemId, "context->itemTable.Get(srcItemId)");
    RequestItem(targetItemId, "context->itemTable.Get(dstItemId)");
    RequestSend(115, sourceItemId, targetItemId);
}

void ItemCliRequestSkillTome(u32 itemId, u32 skill) {
    RequestItem(itemId, "item");
    RequestSend(116, itemId, skill);
}

void ItemCliSend119(u32 itemId) {
    RequestItem(itemId, "item");
    RequestSend(119, itemId);
}

u32 ItemCliRequestMove(u32 itemId, u32 bagSlot, u32 slot) {
    return MoveOrSplit(itemId, false, 0, bagSlot, slot);
}

u32 ItemCliRequestSplit(u32 itemId, u32 quantity, u32 bagSlot, u32 slot) {
    return MoveOrSplit(itemId, true, quantity, bagSlot, slot);
}

void ItemCliRequestAcceptAll(u32 bagSlot) {
    // Any other bag slot is ignored without an assertion, as is an auxiliary slot that holds no
    // bag.
    if (bagSlot != ITEM_BAG_SLOT_AUXILIARY)
        return;
    if (const CBag *bag = RequestInventory()->GetBag(bagSlot))
        RequestSend(122, bag->bagId);
}

void ItemCliSend123(i32 bagSlot, i32 value) {
    // The sign tests come before the casts to u32; a value of -1 would otherwise go out as
    // 4294967295.
    if (bagSlot < 0 || value < 0 || (u32)bagSlot >= ITEM_BAG_SLOTS)
        return;
    // The bag is looked up only to see that it exists; unlike the move requests, this message
    // carries the slot number itself.
    if (RequestInventory()->GetBag((u32)bagSlot))
        RequestSend(123, (u32)bagSlot, (u32)value);
}

void ItemCliSend126(u32 sourceItemId, u32 targetInventoryId, u32 targetItemId) {
    if (!targetInventoryId)
        AssertFail("targetInventoryId", __FILE__, __LINE__);
    if (!sourceItemId)
        AssertFail("sourceItemId", __FILE__, __LINE__);
    if (!targetItemId)
        AssertFail("targetItemId", __FILE__, __LINE__);
    RequestKnownInventory(targetInventoryId);
    RequestItem(sourceItemId, "context->itemTable.Get(sourceItemId)");
    RequestItem(targetItemId, "context->itemTable.Get(targetItemId)");
    // The inventory id goes first in the message, although the function takes the source item
    // first.
    RequestSend(126, targetInventoryId, sourceItemId, targetItemId);
}

void ItemCliSend127() {
    RequestSend(127);
}
void ItemCliSend128() {
    RequestSend(128);
}
void ItemCliSend129() {
    RequestSend(129);
}
void ItemCliSend130(u32 value) {
    RequestSend(130, value);
}

void ItemCliRequestGoldSplit(u32 carriedGold, u32 storageGold) {
    RequestSend(131, carriedGold, storageGold);
}

void ItemCliRequestEquipBag(u32 bagItemId, u32 bagSlot, u32 value) {
    const CItem *item = RequestItem(bagItemId, "item");
    if (!(item->data.type == ITEM_TYPE_BAG))
        AssertFail("item->GetType() == ITEM_TYPE_BAG", __FILE__, __LINE__);
    if (!item->GetBag())
        AssertFail("item->GetBag()", __FILE__, __LINE__);
    const CBag *bag = RequestInventory()->GetBag(bagSlot);
    // An empty bag slot sends bag id 0 rather than refusing. The value is shifted by one and cut
    // to a byte: (u32)-1 becomes 0, 0 becomes 1 and 254 becomes 255, while 255 wraps to 0.
    RequestSend(132, bagItemId, bag ? bag->bagId : 0, (value + 1) & 0xFF);
}

void ItemCliSend133(u32 itemId) {
    if (!itemId)
        AssertFail("itemId", __FILE__, __LINE__);
    RequestItem(itemId, "item");
    RequestSend(133, itemId);
}

void ItemCliSend134(u32 value, u32 upgradeItemId) {
    if (!upgradeItemId)
        AssertFail("upgradeItemId", __FILE__, __LINE__);
    RequestItem(upgradeItemId, "context->itemTable.Get(upgradeItemId)");
    RequestSend(134, value, upgradeItemId);
}

void ItemCliSend135(u32 targetInventoryId, u32 targetItemId) {
    if (!targetInventoryId)
        AssertFail("targetInventoryId", __FILE__, __LINE__);
    RequestKnownInventory(targetInventoryId);
    if (!targetItemId)
        AssertFail("targetItemId", __FILE__, __LINE__);
    RequestItem(targetItemId, "item");
    RequestSend(135, targetInventoryId, targetItemId);
}

void ItemCliSend136() {
    RequestSend(136);
}
void ItemCliSend137() {
    RequestSend(137);
}

void ItemCliRequestSlotColor(u32 equipSlot, u32 color) {
    // The request names an equipment slot rather than an item, so range checks take the place of a
    // table lookup.
    if (!(equipSlot < ITEM_EQUIP_SLOTS))
        AssertFail("equipSlot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
    if (!(color < ITEM_COLORS))
        AssertFail("color < ITEM_COLORS", __FILE__, __LINE__);
    RequestSend(139, equipSlot, color);
}

void ItemCliRequestEquipSnapshot(u32 inventoryId) {
    CInventory *inventory = ItemCliGetContext()->inventoryTable.HashFindDword(inventoryId, &CInventory::id);
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    // Cleared before asking, so that a description left from an earlier request does not pass for
    // the answer to this one.
    inventory->GetEquipSpec()->valid = 0;
    RequestSend(140, inventoryId);
}

void ItemCliCreatePvpItem(u32 inventoryId, u32 pvpItemIndex, u32 unlockCount, const u32 *unlockIds, u32 value1,
                          u32 equipSlot, u32 value2) {
    RequestKnownInventory(inventoryId);
    if (!(unlockCount <= ITEM_UPGRADE_SLOTS))
        AssertFail("unlockCount <= ITEM_UPGRADE_SLOTS", __FILE__, __LINE__);
    if (!(pvpItemIndex < ITEM_PVP_ITEM_COUNT))
        AssertFail("pvpItemIndex < ITEM_PVP_ITEM_COUNT", __FILE__, __LINE__);
    // Unlike ItemCliRequestSlotColor, this accepts ITEM_EQUIP_SLOTS itself, one past the last
    // slot.
    if (!(equipSlot <= ITEM_EQUIP_SLOTS))
        AssertFail("equipSlot <= ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
    // The unlock ids travel as up to four u16 values, in place.
    constexpr u32 UNLOCKS_MAX = 4;
    if (!(unlockCount < UNLOCKS_MAX))
        AssertFail("unlockCount < ITEM_UPGRADE_SLOTS_MAX", __FILE__, __LINE__);
    // The unlisted fields start at 0, which the packing below relies on because it only ORs bits
    // in.
    u32 fields[3 + UNLOCKS_MAX / 2 + 3] = {inventoryId, pvpItemIndex, unlockCount};
    for (u32 i = 0; i < unlockCount; ++i) {
        if (!(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT))
            AssertFail("unlockId[index] < ITEM_PVP_UNLOCK_COUNT", __FILE__, __LINE__);
        // Even indexes fill the low half of a field and odd ones the high half: ids 0x12, 0x34 and
        // 0x56 give 0x00340012 and 0x00000056. At most three ids pass the checks, so the last half
        // stays 0.
        fields[3 + i / 2] |= (unlockIds[i] & 0xFFFF) << (16 * (i % 2));
    }
    // The three closing values sit at indexes 5 to 7 whatever the unlock count, so the message
    // always has 8 fields.
    fields[3 + UNLOCKS_MAX / 2] = value1;
    fields[4 + UNLOCKS_MAX / 2] = equipSlot;
    fields[5 + UNLOCKS_MAX / 2] = value2;
    RequestSend(141, 6 + UNLOCKS_MAX / 2, fields);
}
