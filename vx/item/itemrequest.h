// Item requests: the windows never change items themselves; they call one
// of these, which checks its arguments against the item client's tables and
// sends one message on the game connection. The server answers with the
// item messages. Without a game connection nothing is sent.
//
// Preconditions named by the interface's own reads (items, inventories and
// slots it has just had from the item client) assert; refusals (no room, no
// bag, nothing to change, too large a quantity, an item the client does not
// hold) send nothing and return 0.
#pragma once

#include "base/rtl/types.h"

constexpr u32 ITEM_DYE_MIX_MAX = 4;
constexpr u32 ITEM_UPGRADE_SLOTS = 3;
constexpr u32 ITEM_BOOK_PAGES = 18;
// The bag slot that asks for the first carried bag with room.
constexpr u32 ITEM_BAG_SLOT_FIRST_WITH_ROOM = (u32)-1;

void ItemCliSend108(u32 itemId);
void ItemCliSend109(u32 sourceItemId, u32 targetItemId, u32 value);
void ItemCliRequestMoveToPage(u32 itemId, u32 page, u32 bagSlot, u32 slot);
void ItemCliRequestDestroy(u32 itemId);
void ItemCliRequestDyeMix(u32 targetItemId, u32 dyeItemCount, const u32 *dyeItemIds);
void ItemCliSend114(u32 bagItemId, i32 value);
void ItemCliSend115(u32 sourceItemId, u32 targetItemId);
void ItemCliRequestSkillTome(u32 itemId, u32 skill);
void ItemCliSend119(u32 itemId);
// Moves an item (or part of its stack) to a slot of the bag in a bag slot of
// the player's inventory; 1 when sent.
u32 ItemCliRequestMove(u32 itemId, u32 bagSlot, u32 slot);
u32 ItemCliRequestSplit(u32 itemId, u32 quantity, u32 bagSlot, u32 slot);
void ItemCliRequestAcceptAll(u32 bagSlot);
void ItemCliSend123(i32 bagSlot, i32 value);
void ItemCliSend126(u32 sourceItemId, u32 targetInventoryId, u32 targetItemId);
void ItemCliSend127();
void ItemCliSend128();
void ItemCliSend129();
void ItemCliSend130(u32 value);
void ItemCliRequestGoldSplit(u32 carriedGold, u32 storageGold);
void ItemCliRequestEquipBag(u32 bagItemId, u32 bagSlot, u32 value);
void ItemCliSend133(u32 itemId);
void ItemCliSend134(u32 value, u32 upgradeItemId);
void ItemCliSend135(u32 targetInventoryId, u32 targetItemId);
void ItemCliSend136();
void ItemCliSend137();
void ItemCliRequestSlotColor(u32 equipSlot, u32 color);
void ItemCliRequestEquipSnapshot(u32 inventoryId);
void ItemCliCreatePvpItem(u32 inventoryId, u32 pvpItemIndex, u32 unlockCount, const u32 *unlockIds, u32 value1,
                          u32 equipSlot, u32 value2);
