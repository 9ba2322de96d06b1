// Item helpers of the game's windows (see gmitem.h).
#include "vx/ui/game/inventory/gmitem.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemrequest.h"
#include "vx/item/itemtype.h"
#include "vx/ui/ui.h"

namespace {

// Checks and routes what the windows do with items. Masks are tested against the hand and armor
// bits, and agents and inventories are mapped to each other by asking the character and item
// clients anew on each call, so nothing is cached here. A give or a move first checks its
// arguments, then whether the agent belongs to the player, and then sends one request; moving a
// worn item resolves its wearer and continues in the function that empties an equipment slot.
void CheckMask(u32 equipMask) {
    if (equipMask != (equipMask & EQUIP_MASK_ALL))
        AssertFail("equipMask == (equipMask & EQUIP_MASK_ALL)", __FILE__, __LINE__);
}

void PlaySound(u32 fileId) {
    // The handle is released at once because nothing here controls the sound afterwards; a null
    // handle is skipped.
    if (HSound played = UiSoundPlay(fileId, 0))
        HandleRelease(played);
}

// Whether the agent is one the player gives items to and takes them from:
// the controlled character or one of the player's heroes in the world.
bool OwnsItems(u32 agentId) {
    return agentId == CharCliAgentGetControlled() || CharCliFindHero(agentId);
}

} // namespace

bool GmItemEquipMaskIsArmor(u32 equipMask) {
    CheckMask(equipMask);
    return (equipMask & GM_ITEM_EQUIP_ARMOR) != 0;
}

bool GmItemIsWeaponMask(u32 equipMask) {
    CheckMask(equipMask);
    // The two mask tests do not exclude each other: 0x5 has bit 0 and bit 2 set, so it passes
    // both.
    return (equipMask & GM_ITEM_EQUIP_HANDS) != 0;
}

u32 GmItemGetInventoryAgent(u32 inventoryId) {
    if (!inventoryId)
        AssertFail("inventoryId", __FILE__, __LINE__);
    // Whether an inventory exists is asked before its id is read.
    if (ItemCliHasInventory() && inventoryId == ItemCliGetInventoryId())
        return CharCliAgentGetControlled();
    // The cursor has to start at 0; the enumeration keeps its place in it between calls and ends
    // the loop with null.
    u32 cursor = 0;
    while (const CharHeroActive *hero = CharCliEnumHeroes(&cursor))
        if (hero->inventoryId == inventoryId)
            return hero->agent;
    return 0;
}

u32 GmItemGetAgentInventory(u32 agentId) {
    if (!agentId)
        AssertFail("agentId", __FILE__, __LINE__);
    if (agentId == CharCliAgentGetControlled())
        return ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    const CharHeroActive *hero = CharCliFindHero(agentId);
    return hero ? hero->inventoryId : 0;
}

bool GmItemGiveToAgent(u32 itemId, u32 agentId) {
    if (!itemId)
        AssertFail("sourceItemId", __FILE__, __LINE__);
    if (!agentId)
        AssertFail("targetAgentId", __FILE__, __LINE__);
    // Ownership is tested before the sound, so a refused give is silent as well as unsent.
    if (!OwnsItems(agentId)) {
        LogMsg(2, "GmItemGiveToAgent: agent %u is neither the player's character nor a hero; item %u not given",
               agentId, itemId);
        return false;
    }
    PlaySound(GM_ITEM_GIVE_SOUND);
    if (agentId == CharCliAgentGetControlled())
        CharCliSend55(itemId);
    else
        CharCliSend56(agentId, itemId);
    return true;
}

bool GmItemMoveToBag(u32 itemId, u32 quantity, u32 targetBag, u32 targetSlot) {
    if (!itemId)
        AssertFail("sourceItemId", __FILE__, __LINE__);
    if (!ItemCliValidate(itemId))
        AssertFail("ItemCliValidate(sourceItemId)", __FILE__, __LINE__);
    if (!quantity)
        AssertFail("quantity", __FILE__, __LINE__);
    if (!(targetBag < ITEM_BAG_SLOTS))
        AssertFail("targetBag < ITEM_BAG_SLOTS", __FILE__, __LINE__);

    // A bag item that is itself placed as a bag: it goes into the slot only
    // when nothing lies in it.
    u32 placedAt = ITEM_BAG_SLOT_NONE, held = 0;
    ItemCliGetBagInfo(itemId, &placedAt, &held);
    // The slot keeps its preset "none" value unless the item is placed as a bag, so the same query
    // also tells the two kinds of item apart.
    const bool placedBag = placedAt != ITEM_BAG_SLOT_NONE;
    if (placedBag && held)
        return false;

    const u32 equipSlot = ItemCliGetEquippedSlot(itemId);
    const u32 total = ItemCliGetQuantity(itemId);
    if (equipSlot == ITEM_EQUIP_SLOT_NONE) {
        if (placedBag) {
            // The request's outcome is not looked at on this path; true means it was made.
            ItemCliRequestEquipBag(itemId, targetBag, targetSlot);
            return true;
        }
        // With a stack of 20, a quantity of 20 moves the item whole, while 5 asks for a split.
        return quantity == total ? ItemCliRequestMove(itemId, targetBag, targetSlot) != 0
                                 : ItemCliRequestSplit(itemId, quantity, targetBag, targetSlot) != 0;
    }

    if (quantity != total)
        AssertFail("quantity == sourceQuantityTotal", __FILE__, __LINE__);
    const u32 inventoryId = ItemCliGetItemInventoryId(itemId);
    // The lookup asserts a nonzero inventory, so 0 is kept away from it and ends in the logged
    // refusal below.
    const u32 agentId = inventoryId ? GmItemGetInventoryAgent(inventoryId) : 0;
    if (!agentId) {
        LogMsg(2, "GmItemMoveToBag: item %u is worn in inventory %u, which no agent of the player carries; not moved",
               itemId, inventoryId);
        return false;
    }
    // From here the item is identified by its wearer and slot; its id is no longer passed.
    return GmItemMoveFromAgent(agentId, equipSlot, targetBag, targetSlot);
}

bool GmItemMoveFromAgent(u32 agentId, u32 equipSlot, u32 targetBag, u32 targetSlot) {
    if (!agentId)
        AssertFail("sourceAgentId", __FILE__, __LINE__);
    if (!OwnsItems(agentId)) {
        LogMsg(2, "GmItemMoveFromAgent: agent %u is neither the player's character nor a hero; slot %u not emptied",
               agentId, equipSlot);
        return false;
    }
    PlaySound(GM_ITEM_UNEQUIP_SOUND);
    // Callers name the bag by index, but the requests carry its id.
    const u32 bagId = ItemCliGetBagId(targetBag);
    if (agentId == CharCliAgentGetControlled())
        CharCliSend86(equipSlot, bagId, targetSlot);
    else
        CharCliSend87(agentId, equipSlot, bagId, targetSlot);
    return true;
}
