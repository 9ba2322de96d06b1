// Inventories, bags and equipment: the server's grouping of a character's
// bags, gold and weapon sets. Items go into bag slots only through these
// operations, which keep each item's back references, each bag's occupied
// count and the weapon sets consistent and tell the interface of every
// change as it happens.
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "engine/frame/framedispatch.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemtype.h"

using ItemClient::CBag;
using ItemClient::CBagTable;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Moves items between bags and equipment slots while keeping both ends of each link in step: the
// bag's slot points to the item, and the item names its container and slot. TakeItem and PlaceItem
// are the primitives from which MoveItem, RemoveItem and SwapItems are built. A change in either
// hand passes through UpdateCurrentSet, SetEquipSet and SetEntry into the current weapon set and
// the item's set mask. Bags and inventories hold plain pointers to items without owning them, so
// they must be emptied, or the item forgotten, before a record is freed.
void InventoryBroadcast(u32 msgId, const u32 *words) {
    // The cast only meets the parameter type of FrameBroadcast. The first word is the inventory id
    // in the messages sent from here.
    FrameBroadcast(msgId, (void *)words, nullptr);
}

u32 IdOf(const CItem *item) {
    return item ? item->id : 0;
}

// The bag slots that hold bags of a type.
bool BagSlotsOfType(u32 bagType, u32 *first, u32 *last) {
    // Both ends are inclusive: carried bags give 0 to 4, storage 7 to 20. Types without a range,
    // such as equipment, return false and leave the outputs unset.
    switch (bagType) {
    case ITEM_BAG_CARRIED:
        *first = ITEM_BAG_SLOT_BASIC_FIRST;
        *last = ITEM_BAG_SLOT_BASIC_LAST;
        return true;
    case ITEM_BAG_AUXILIARY:
        *first = *last = ITEM_BAG_SLOT_AUXILIARY;
        return true;
    case ITEM_BAG_STORAGE:
        *first = ITEM_BAG_SLOT_STORAGE_FIRST;
        *last = ITEM_BAG_SLOT_STORAGE_LAST;
        return true;
    case ITEM_BAG_SPECIAL:
        *first = *last = ITEM_BAG_SLOT_SPECIAL;
        return true;
    default:
        return false;
    }
}

} // namespace

CInventory *CItem::GetInventory() const {
    // Also null for an item in a bag that has not been added to an inventory yet.
    return container ? container->inventory : nullptr;
}

// --- Bags ----------------------------------------------------------------------------

void CBag::Init(u32 bagType, u32 slot, u32 id, u32 slotCount, CItem *bagItem) {
    type = bagType;
    bagSlot = slot;
    bagId = id;
    item = bagItem;
    ArraySetCount(slots, slotCount);
    for (u32 i = 0; i < slotCount; ++i)
        slots[i] = nullptr;
    occupied = 0;
    // The link between a bag and its item runs both ways. Release undoes it when the bag goes,
    // ItemInventoryForgetItem when the item goes.
    if (bagItem)
        bagItem->bag = this;
}

CItem *CBag::GetItem(u32 slot) const {
    if (slot >= slots.Count())
        AssertFail("slot < m_slots.Count()", __FILE__, __LINE__);
    return slots[slot];
}

void CBag::SetItem(u32 slot, CItem *newItem) {
    if (slot >= slots.Count())
        AssertFail("slot < m_slots.Count()", __FILE__, __LINE__);
    // The count moves only when a slot changes between empty and filled; replacing one item by
    // another leaves it alone. The item's own container and slot are not touched here, so callers
    // must set them.
    if (!slots[slot] && newItem)
        ++occupied;
    else if (slots[slot] && !newItem)
        --occupied;
    slots[slot] = newItem;
}

void CBag::ClearItems() {
    for (u32 i = 0; i < slots.Count(); ++i) {
        if (CItem *held = slots[i]) {
            // The item's side of the link is reset too, since the record lives on outside the bag.
            // Its set mask stays and no message is sent.
            held->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
            held->container = nullptr;
            held->slot = 0;
            slots[i] = nullptr;
        }
    }
    occupied = 0;
}

void CBag::Resize(u32 count) {
    // Items in slots that the bag loses leave it: nothing may point into a
    // slot that no longer exists.
    for (u32 i = count; i < slots.Count(); ++i) {
        if (CItem *held = slots[i]) {
            held->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
            held->container = nullptr;
            held->slot = 0;
            slots[i] = nullptr;
            --occupied;
        }
    }
    // Growing from 5 to 8 makes the loop below null slots 5, 6 and 7. Shrinking from 8 to 5 leaves
    // it nothing to do, as the loop above has emptied those slots.
    const u32 old = slots.Count();
    ArraySetCount(slots, count);
    for (u32 i = old; i < count; ++i)
        slots[i] = nullptr;
}

void CBag::Compact() {
    u32 to = 0;
    for (u32 from = 0; from < slots.Count(); ++from) {
        CItem *held = slots[from];
        if (!held)
            continue;
        // The target never runs ahead of the source, so a differing target slot is already empty.
        // A, empty, B, empty, C becomes A, B, C and two empty slots: the order holds and the
        // occupied count needs no change.
        if (from != to) {
            slots[to] = held;
            slots[from] = nullptr;
            held->slot = (u8)to;
        }
        ++to;
    }
}

// --- Bag table -----------------------------------------------------------------------

CBag *CBagTable::Create() {
    u32 index;
    // The index freed last is used first. With five bags and index 2 released, the next bag takes
    // index 2 and the array stays at five entries.
    if (m_freeIndices.Count()) {
        index = m_freeIndices.Top();
        ArraySetCount(m_freeIndices, m_freeIndices.Count() - 1);
    } else {
        index = m_bagArray.Count();
        ArrayAdd(m_bagArray, (CBag *)nullptr);
    }
    // The pool gives raw memory, so the constructor is run explicitly to set up the slot array;
    // Release runs the destructor to match.
    CBag *bag = new (m_pool.PoolAlloc(sizeof(CBag), "ItemClient::CBag")) CBag();
    bag->type = ITEM_BAG_UNINITIALISED;
    bag->bagSlot = 0;
    bag->bagId = 0;
    bag->item = nullptr;
    bag->occupied = 0;
    bag->inventory = nullptr;
    m_bagArray[index] = bag;
    return bag;
}

void CBagTable::Release(CBag *bag) {
    u32 slot = 0;
    while (slot < m_bagArray.Count() && m_bagArray[slot] != bag)
        ++slot;
    if (slot == m_bagArray.Count())
        AssertFail("slot != m_bagArray.Count()", __FILE__, __LINE__);
    // The entry is emptied, not removed, so the other bags keep their indices.
    m_bagArray[slot] = nullptr;
    ArrayAdd(m_freeIndices, slot);
    // The item's pointer is cleared only if it still names this bag, as it may have been given
    // another one since.
    if (bag->item && bag->item->bag == bag)
        bag->item->bag = nullptr;
    // Held items are not looked at here, so a caller has to empty or detach the slots first.
    bag->~CBag();
    m_pool.PoolFree(bag);
}

CBag *CBagTable::Find(u32 bagId) const {
    for (u32 i = 0; i < m_bagArray.Count(); ++i) {
        if (m_bagArray[i] && m_bagArray[i]->bagId == bagId)
            return m_bagArray[i];
    }
    return nullptr;
}

void CBagTable::Clear() {
    for (u32 i = 0; i < m_bagArray.Count(); ++i) {
        if (CBag *bag = m_bagArray[i]) {
            // Release keeps the array's length, so the index stays valid while the loop runs.
            bag->ClearItems();
            Release(bag);
        }
    }
    ArrayClear(m_bagArray);
    // The loop has just put the released indices here. If they stayed, the next Create would write
    // beyond the end of the emptied array.
    ArrayClear(m_freeIndices);
    m_pool.PoolDestroy();
}

// --- Inventories ---------------------------------------------------------------------

CInventory *CInventory::Create(ItemCliContext *context, u32 inventoryId, u32 other) {
    CInventory *inventory = (CInventory *)MEM_ALLOC(sizeof(CInventory), MEM_FLAG_ZERO);
    // The hash link must be constructed before HashAdd links the inventory through it.
    new (inventory) CInventory();
    inventory->id = inventoryId;
    context->inventoryTable.HashAdd(inventory, HashDword(inventoryId));
    // A non-zero argument marks the inventory as foreign, and the operations that change weapon
    // sets then return without doing anything.
    if (!other)
        context->playerInventory = inventory;
    else
        inventory->foreign = 1;
    return inventory;
}

void CInventory::Destroy(ItemCliContext *context, u32 inventoryId) {
    CInventory *inventory = context->inventoryTable.HashFindDword(inventoryId, &CInventory::id);
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    if (context->playerInventory == inventory)
        context->playerInventory = nullptr;
    for (CBag *&bag : inventory->m_bag) {
        if (bag) {
            // Items are detached before the bag is freed, or their container pointers would lead
            // to released memory.
            bag->ClearItems();
            context->bagTable.Release(bag);
            bag = nullptr;
        }
    }
    // The equipment bag goes with its inventory too, so that no item keeps
    // pointing at an inventory that is gone.
    if (CBag *equip = inventory->m_bagEquip) {
        equip->ClearItems();
        context->bagTable.Release(equip);
        inventory->m_bagEquip = nullptr;
    }
    // Its weapons are weapons of no set any more.
    for (EquipSet &set : inventory->equipSets) {
        for (CItem *weapon : {set.main, set.off}) {
            // This writes to item records, which is why a context reset destroys the inventories
            // before the items.
            if (weapon)
                weapon->equipSetMask = 0;
        }
    }
    if (inventory->m_equipSpec)
        MEM_FREE(inventory->m_equipSpec);
    inventory->~CInventory();
    MEM_FREE(inventory);
}

void CInventory::Broadcast(u32 msgId, u32 a, u32 b, u32 c) const {
    // Four words are sent each time; a message with fewer fields has zeros at the end.
    const u32 words[4] = {id, a, b, c};
    InventoryBroadcast(msgId, words);
}

void CInventory::AddBag(CBag *bag) {
    if (bag->type == ITEM_BAG_EQUIPMENT) {
        if (m_bagEquip)
            AssertFail("!m_bagEquip", __FILE__, __LINE__);
        m_bagEquip = bag;
    } else if (bag->bagSlot < ITEM_BAG_SLOTS) {
        if (m_bag[bag->bagSlot])
            AssertFail("!m_bag[bagSlot]", __FILE__, __LINE__);
        m_bag[bag->bagSlot] = bag;
    }
    if (bag->type == ITEM_BAG_STORAGE)
        ++storageBagCount;
    // Items may have been put into the bag before it joined an inventory; they count as lying in
    // one from here on.
    for (CItem *held : bag->slots) {
        if (held)
            held->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    bag->inventory = this;
    BagAdded(bag);
}

void CInventory::BagAdded(CBag *bag) {
    if (bag->type != ITEM_BAG_CARRIED)
        return;
    // The bag is announced before its contents, so a window knows the bag by the time it hears of
    // the items.
    Broadcast(UI_MSG_ITEM_BAG_ADDED, bag->bagSlot, IdOf(bag->item));
    for (u32 slot = 0; slot < bag->slots.Count(); ++slot) {
        if (CItem *held = bag->slots[slot])
            Broadcast(UI_MSG_ITEM_ADDED, held->id, bag->bagSlot, slot);
    }
}

void CInventory::RemoveBag(CBag *bag) {
    for (CItem *held : bag->slots) {
        if (!held)
            continue;
        // Only the flag goes. The items keep their container and slot and stay in the bag, so
        // BagRemoved can still list them.
        held->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        if (held->equipSetMask)
            LeaveEquipSets(held);
    }
    if (bag->type == ITEM_BAG_EQUIPMENT) {
        if (!m_bagEquip)
            AssertFail("m_bagEquip", __FILE__, __LINE__);
        m_bagEquip = nullptr;
    } else {
        if (bag->bagSlot >= ITEM_BAG_SLOTS)
            AssertFail("bagSlot < ITEM_BAG_SLOTS", __FILE__, __LINE__);
        if (!m_bag[bag->bagSlot])
            AssertFail("m_bag[bagSlot]", __FILE__, __LINE__);
        m_bag[bag->bagSlot] = nullptr;
    }
    if (bag->type == ITEM_BAG_STORAGE)
        --storageBagCount;
    BagRemoved(bag);
}

void CInventory::BagRemoved(CBag *bag) {
    if (bag->type != ITEM_BAG_CARRIED)
        return;
    // Items are reported before their bag, the reverse of BagAdded.
    for (u32 slot = 0; slot < bag->slots.Count(); ++slot) {
        if (CItem *held = bag->slots[slot]) {
            const u32 words[4] = {id, held->id, bag->bagSlot, slot};
            InventoryBroadcast(UI_MSG_ITEM_REMOVED, words);
        }
    }
    Broadcast(UI_MSG_ITEM_BAG_REMOVED, bag->bagSlot);
}

void CInventory::RemoveBasicBag(CBag *bag) {
    if (bag->bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
        AssertFail("bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= ITEM_BAG_SLOT_BASIC_LAST", __FILE__,
                   __LINE__);
    m_bag[bag->bagSlot] = nullptr;
    BagRemoved(bag);
}

void CInventory::SwapBasicBags(u32 slot1, u32 slot2) {
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST)
        AssertFail("slot <= ITEM_BAG_SLOT_BASIC_LAST", __FILE__, __LINE__);
    // The first slot must hold a bag while the second may be empty, which turns the swap into a
    // move.
    if (!m_bag[slot1])
        AssertFail("m_bag[slot1]", __FILE__, __LINE__);
    CBag *first = m_bag[slot1];
    CBag *second = m_bag[slot2];
    m_bag[slot2] = first;
    m_bag[slot1] = second;
    // Only the bags need new slot numbers: items point to their bag and not to its number.
    first->bagSlot = slot2;
    if (second)
        second->bagSlot = slot1;
    Broadcast(UI_MSG_ITEM_BAGS_SWAPPED, slot1, slot2);
}

void CInventory::ResizeBag(CBag *bag, u32 count) {
    bag->Resize(count);
    Broadcast(UI_MSG_ITEM_BAG_RESIZED, bag->bagSlot, count);
}

void CInventory::CompactBag(CBag *bag) {
    bag->Compact();
    if (bag->type == ITEM_BAG_CARRIED)
        Broadcast(UI_MSG_ITEM_BAG_COMPACTED, bag->bagSlot);
}

void CInventory::PlaceItem(CItem *item, CBag *bagParent, u32 slot) {
    if (!bagParent)
        AssertFail("bagParent", __FILE__, __LINE__);
    if (slot >= bagParent->SlotCount())
        AssertFail("slot < bagParent->SlotCount()", __FILE__, __LINE__);
    if (bagParent->GetItem(slot))
        AssertFail("!bagParent->GetItem(slot)", __FILE__, __LINE__);
    bagParent->SetItem(slot, item);
    // The flag, container and slot are set before any message, because IsEquipVisible reads the
    // flag and the slot, and listeners should find the item in place.
    item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->container = bagParent;
    item->slot = (u8)slot;
    switch (bagParent->type) {
    case ITEM_BAG_EQUIPMENT: {
        const u32 words[4] = {id, item->id, slot, IsEquipVisible(item) ? 1u : 0u};
        InventoryBroadcast(UI_MSG_ITEM_EQUIPPED, words);
        if (slot <= ITEM_EQUIP_SLOT_OFF_HAND) {
            // One hand affects how the other is shown: a two-handed weapon put in slot 0 hides the
            // item in slot 1, so 1 - slot is sent again with its new visibility.
            RefreshHand(1 - slot);
            UpdateCurrentSet();
        }
        break;
    }
    case ITEM_BAG_CARRIED:
    case ITEM_BAG_AUXILIARY:
    case ITEM_BAG_STORAGE:
    case ITEM_BAG_SPECIAL: {
        const u32 words[4] = {id, item->id, bagParent->bagSlot, slot};
        InventoryBroadcast(UI_MSG_ITEM_ADDED, words);
        break;
    }
    default:
        break;
    }
}

void CInventory::TakeItem(CItem *item, CBag *bag, u32 slot) {
    if (!bag)
        AssertFail("bag", __FILE__, __LINE__);
    if (bag->GetItem(slot) != item)
        AssertFail("bag->GetItem(slot) == item", __FILE__, __LINE__);
    // The slot is emptied first, so that the refresh of the other hand and the update of the
    // current set below see the hand as empty.
    bag->SetItem(slot, nullptr);
    item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->container = nullptr;
    item->slot = 0;
    if (bag->type == ITEM_BAG_EQUIPMENT) {
        Broadcast(UI_MSG_ITEM_UNEQUIPPED, item->id, slot);
        if (slot <= ITEM_EQUIP_SLOT_OFF_HAND)
            RefreshHand(1 - slot);
    }
    // Type 2, equipment, lies inside this range, so taking off a piece sends the removed message
    // as well as the unequipped one.
    if (bag->type >= ITEM_BAG_CARRIED && bag->type <= ITEM_BAG_SPECIAL) {
        const u32 words[4] = {id, item->id, bag->bagSlot, slot};
        InventoryBroadcast(UI_MSG_ITEM_REMOVED, words);
    }
    if (bag->type == ITEM_BAG_EQUIPMENT && slot <= ITEM_EQUIP_SLOT_OFF_HAND)
        UpdateCurrentSet();
}

void CInventory::MoveItem(CItem *item, CBag *bag, u32 slot) {
    // The item has to leave its old slot first, since TakeItem clears the very fields that
    // PlaceItem then fills.
    if (item->container)
        TakeItem(item, item->container, item->slot);
    PlaceItem(item, bag, slot);
    // Weapons in storage belong to no set. Moving to a carried bag keeps the item's places in the
    // other sets.
    if (bag->type == ITEM_BAG_STORAGE && item->equipSetMask)
        LeaveEquipSets(item);
}

void CInventory::RemoveItem(CItem *item) {
    if (item->container)
        TakeItem(item, item->container, item->slot);
    // Taking the item from a hand has already cleared the current set's bit; this clears the bits
    // of the remaining sets.
    if (item->equipSetMask)
        LeaveEquipSets(item);
}

void CInventory::SwapItems(CItem *item1, CItem *item2) {
    if (!item1->IsInInventory())
        AssertFail("item1->IsInInventory()", __FILE__, __LINE__);
    if (!item2->IsInInventory())
        AssertFail("item2->IsInInventory()", __FILE__, __LINE__);
    // Both positions are saved up front because TakeItem resets container and slot.
    CBag *bag1 = item1->container;
    CBag *bag2 = item2->container;
    const u32 slot1 = item1->slot;
    const u32 slot2 = item2->slot;
    // Tested crosswise: item2 is headed for bag1 and item1 for bag2, and whichever lands in
    // storage leaves its sets.
    if (bag1->type == ITEM_BAG_STORAGE && item2->equipSetMask)
        LeaveEquipSets(item2);
    if (bag2->type == ITEM_BAG_STORAGE && item1->equipSetMask)
        LeaveEquipSets(item1);
    // Both items are taken out before either is placed, since PlaceItem asserts that its target
    // slot is empty.
    TakeItem(item1, bag1, slot1);
    TakeItem(item2, bag2, slot2);
    PlaceItem(item1, bag2, slot2);
    PlaceItem(item2, bag1, slot1);
}

void CInventory::SetHeldItem(CItem *item) {
    // Stored before the refresh, as both calls decide visibility by it; null means that nothing is
    // held any more.
    heldItem = item;
    RefreshHand(ITEM_EQUIP_SLOT_MAIN_HAND);
    RefreshHand(ITEM_EQUIP_SLOT_OFF_HAND);
}

void CInventory::RefreshHand(u32 slot) {
    if (m_bagEquip && slot < m_bagEquip->SlotCount()) {
        // The equipped item is sent first, hidden while something is held; a held item of the
        // right type then follows as the visible one for slot 0.
        if (CItem *item = m_bagEquip->GetItem(slot)) {
            const u32 words[4] = {id, item->id, slot, IsEquipVisible(item) ? 1u : 0u};
            InventoryBroadcast(UI_MSG_ITEM_EQUIPPED, words);
        }
    }
    if (slot == ITEM_EQUIP_SLOT_MAIN_HAND && heldItem && heldItem->data.type == ITEM_TYPE_HELD) {
        const u32 words[4] = {id, heldItem->id, 0, 1};
        InventoryBroadcast(UI_MSG_ITEM_EQUIPPED, words);
    }
}

bool CInventory::IsEquipVisible(const CItem *item) const {
    // The decision rests on the item's slot alone, not on the kind of bag, so it makes sense only
    // for items in the equipment bag. A held item hides both hands, a two-handed main weapon hides
    // the off hand, and slots from 2 up are always shown.
    if (!item->IsInInventory())
        return false;
    if (item->slot == ITEM_EQUIP_SLOT_MAIN_HAND)
        return !heldItem;
    if (item->slot == ITEM_EQUIP_SLOT_OFF_HAND) {
        if (heldItem)
            return false;
        const CItem *main = m_bagEquip && m_bagEquip->SlotCount() ? m_bagEquip->GetItem(0) : nullptr;
        return !(main && (main->data.dataFlags & ITEM_DATA_FLAG_TWO_HANDED));
    }
    return true;
}

void CInventory::SetEntry(CItem **entry, CItem *item, u32 set) {
    // An unchanged entry sends no mask message.
    if (*entry == item)
        return;
    if (CItem *old = *entry) {
        // Each set owns one bit: a mask of 5 means sets 0 and 2, and leaving set 2 makes it 1.
        old->equipSetMask &= (u8)~(1u << set);
        Broadcast(UI_MSG_ITEM_EQUIP_SET_MASK, old->id, old->equipSetMask);
    }
    if (item) {
        item->equipSetMask |= (u8)(1u << set);
        Broadcast(UI_MSG_ITEM_EQUIP_SET_MASK, item->id, item->equipSetMask);
    }
    *entry = item;
}

void CInventory::SetEquipSet(u32 set, CItem *main, CItem *off) {
    if (foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("set < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    SetEntry(&equipSets[set].main, main, set);
    SetEntry(&equipSets[set].off, off, set);
    // Sent even when both entries stayed the same.
    Broadcast(UI_MSG_ITEM_EQUIP_SET_CHANGED, set);
}

void CInventory::SelectEquipSet(u32 set) {
    if (foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("set < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    if (set == currentSet)
        return;
    // This only changes the selection; the weapons themselves move through separate calls.
    currentSet = set;
    Broadcast(UI_MSG_ITEM_EQUIP_SET_SELECTED, set);
}

void CInventory::GetEquipSet(u32 set, u32 *mainId, u32 *offId) const {
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("set < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    // With a two-handed main weapon the off-hand id is reported as 0, though the set's entry keeps
    // the item.
    const EquipSet &entry = equipSets[set];
    *mainId = IdOf(entry.main);
    *offId = entry.main && (entry.main->data.dataFlags & ITEM_DATA_FLAG_TWO_HANDED) ? 0 : IdOf(entry.off);
}

void CInventory::UpdateCurrentSet() {
    // The current set mirrors what the hands hold, so each change to a hand ends here.
    if (foreign || !m_bagEquip)
        return;
    // The server sizes the equipment bag; a hand it left out holds nothing.
    const u32 count = m_bagEquip->SlotCount();
    SetEquipSet(currentSet, count > ITEM_EQUIP_SLOT_MAIN_HAND ? m_bagEquip->GetItem(ITEM_EQUIP_SLOT_MAIN_HAND) : nullptr,
                count > ITEM_EQUIP_SLOT_OFF_HAND ? m_bagEquip->GetItem(ITEM_EQUIP_SLOT_OFF_HAND) : nullptr);
}

void CInventory::LeaveEquipSets(CItem *item) {
    if (foreign)
        return;
    // The item's type decides which half of a set it can occupy; an item for any other slot is in
    // no set.
    const u32 hand = ItemCliTypeGetEquipSlot(item->data.type);
    if (hand != ITEM_EQUIP_SLOT_MAIN_HAND && hand != ITEM_EQUIP_SLOT_OFF_HAND)
        return;
    // A copy is taken because SetEntry clears bits of the item's mask during the loop. A mask of 5
    // visits sets 0 and 2.
    const u32 setMask = item->equipSetMask;
    if (setMask & ~ITEM_EQUIP_SET_MASK)
        AssertFail("!(setMask & ~ITEM_EQUIP_SET_MASK)", __FILE__, __LINE__);
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(setMask & (1u << set)))
            continue;
        if (hand == ITEM_EQUIP_SLOT_MAIN_HAND)
            SetEntry(&equipSets[set].main, nullptr, set);
        else
            SetEntry(&equipSets[set].off, nullptr, set);
        Broadcast(UI_MSG_ITEM_EQUIP_SET_CHANGED, set);
    }
}

void CInventory::AddGold(i32 delta) {
    // Unsigned addition also handles a negative delta: 100 with -30 wraps round to 70. The message
    // carries the new total, not the change.
    gold += (u32)delta;
    Broadcast(UI_MSG_ITEM_GOLD_CHANGED, gold);
}

void CInventory::AddStorageGold(i32 delta) {
    storageGold += (u32)delta;
    Broadcast(UI_MSG_ITEM_STORAGE_GOLD_CHANGED, storageGold);
}

CBag *CInventory::GetBag(u32 bagSlot) const {
    if (bagSlot >= ITEM_BAG_SLOTS)
        AssertFail("bagSlot < ITEM_BAG_SLOTS", __FILE__, __LINE__);
    return m_bag[bagSlot];
}

u32 CInventory::GetBagId(u32 bagSlot) const {
    const CBag *bag = GetBag(bagSlot);
    // Here 0 means that the slot is empty, whereas a slot number of 21 or more asserts in GetBag.
    return bag ? bag->bagId : 0;
}

CItem *CInventory::GetEquippedItem(u32 slot) const {
    // Without an equipment bag any slot gives null; with one, a slot beyond its size asserts.
    if (!m_bagEquip)
        return nullptr;
    return m_bagEquip->GetItem(slot);
}

u32 CInventory::FindFirstBasicBagWithRoom() const {
    for (u32 slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
        const CBag *bag = m_bag[slot];
        // Relies on the occupied count, so no slots are scanned. When all five bags are full or
        // absent, the result is 21, the number for no slot.
        if (bag && bag->occupied < bag->SlotCount())
            return slot;
    }
    return ITEM_BAG_SLOT_NONE;
}

void CInventory::EnumItems(u32 bagType, u32 max, u32 *out, u32 *count) const {
    // The count is both input and output and the limit is a total: with 7 ids present and a limit
    // of 10, at most 3 are appended. Callers can therefore gather several bag types in one buffer,
    // but must set the count before the first call.
    if (*count >= max)
        return;
    auto visit = [&](const CBag *bag) {
        if (!bag)
            return;
        for (u32 slot = 0; slot < bag->SlotCount() && *count < max; ++slot) {
            if (const CItem *held = bag->slots[slot])
                out[(*count)++] = held->id;
        }
    };
    // The equipment bag has a field of its own and no bag slot, so it is visited directly.
    if (bagType == ITEM_BAG_EQUIPMENT) {
        visit(m_bagEquip);
        return;
    }
    u32 first, last;
    if (!BagSlotsOfType(bagType, &first, &last))
        AssertFail("No valid case for switch variable 'bagType'", __FILE__, __LINE__);
    for (u32 bagSlot = first; bagSlot <= last && *count < max; ++bagSlot)
        visit(m_bag[bagSlot]);
}

CItem *CInventory::FindNextByDetailValue(u32 bagType, u32 value, const CItem *previous) const {
    u32 bagSlot = 0;
    u32 slot = 0;
    // Passing the last result back continues the search just behind it; null starts from the first
    // bag. The previous item must still lie in this inventory.
    if (previous) {
        if (previous->GetInventory() != this)
            AssertFail("prevItem->GetInventory() == this", __FILE__, __LINE__);
        const CBag *container = previous->container;
        if (container->type != bagType || container->bagSlot >= ITEM_BAG_SLOTS)
            return nullptr;
        bagSlot = container->bagSlot;
        slot = previous->slot + 1u;
    } else {
        while (bagSlot < ITEM_BAG_SLOTS && (!m_bag[bagSlot] || m_bag[bagSlot]->type != bagType)) {
            if (m_bag[bagSlot] && m_bag[bagSlot]->type > bagType)
                return nullptr;
            ++bagSlot;
        }
    }
    // The start slot applies to the first bag visited only; each later bag is searched from slot
    // 0.
    for (; bagSlot < ITEM_BAG_SLOTS; ++bagSlot, slot = 0) {
        const CBag *bag = m_bag[bagSlot];
        if (!bag)
            continue;
        if (bag->type > bagType)
            return nullptr;
        if (bag->type != bagType)
            continue;
        for (; slot < bag->SlotCount(); ++slot) {
            CItem *held = bag->slots[slot];
            if (held && held->detailValue == value)
                return held;
        }
    }
    return nullptr;
}

ItemClient::ItemEquipSpec *CInventory::GetEquipSpec() {
    // Zeroed memory makes a new description start out empty and not valid. The inventory owns it
    // and frees it in Destroy.
    if (!m_equipSpec)
        m_equipSpec = (ItemEquipSpec *)MEM_ALLOC(sizeof(ItemEquipSpec), MEM_FLAG_ZERO);
    return m_equipSpec;
}

void CInventory::SetEquipSpecValid() {
    if (!m_equipSpec)
        AssertFail("m_equipSpec", __FILE__, __LINE__);
    m_equipSpec->valid = 1;
    Broadcast(UI_MSG_ITEM_EQUIP_SPEC);
}

void ItemInventoryForgetItem(ItemCliContext *context, CItem *item) {
    if (CBag *container = item->container) {
        // The slot is cleared only if it really holds this item, and through SetItem so that the
        // occupied count stays right.
        if (item->slot < container->SlotCount() && container->slots[item->slot] == item)
            container->SetItem(item->slot, nullptr);
        item->container = nullptr;
        item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    }
    if (item->bag) {
        // The bag itself stays, with its contents; it merely has no item of its own any more.
        item->bag->item = nullptr;
        item->bag = nullptr;
    }
    // Every inventory is searched, because a weapon set or the held item can name the record
    // without its lying in a hand. No message is sent from here.
    for (CInventory *inventory = context->inventoryTable.Head(); inventory;
         inventory = context->inventoryTable.Next(inventory)) {
        if (inventory->heldItem == item)
            inventory->heldItem = nullptr;
        for (CInventory::EquipSet &set : inventory->equipSets) {
            if (set.main == item)
                set.main = nullptr;
            if (set.off == item)
                set.off = nullptr;
        }
    }
}

void ItemInventoryDestroyAll(ItemCliContext *context) {
    // Destroy must take the inventory off the table, or this loop would not end.
    while (CInventory *inventory = context->inventoryTable.Head())
        CInventory::Destroy(context, inventory->id);
    context->playerInventory = nullptr;
    // Bags placed in an inventory are gone by now; this frees those that were in none or had no
    // slot.
    context->bagTable.Clear();
}
