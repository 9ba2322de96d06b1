// Item helpers of the game's windows: the tests on equipment-slot masks, the
// mapping between the agents that own inventories (the player's character
// and the player's heroes) and those inventories, and the three moves the
// windows make on a drop: giving or using an item on an agent, moving a
// quantity of an item into a bag slot, and taking an equipped item off an
// agent into a bag slot. Each move plays the interface's sound and sends
// one request through the item client or the character client.
//
// Arguments the windows take from their own reads are asserted (a zero id,
// a bag index past the bags, a mask with bits past the equipment slots).
// An agent that left meanwhile (a hero dismissed while its item was being
// dragged) is the server's doing: logged at severity 2, nothing sent.
// Client thread only.
#pragma once

#include "base/rtl/types.h"

// Equipment masks: one bit per equipment slot (ITEM_EQUIP_SLOTS). Bits 0
// and 1 are the hands, bits 2 to 8 the pieces worn.
constexpr u32 EQUIP_MASK_ALL = 0x1ff;
constexpr u32 GM_ITEM_EQUIP_HANDS = 0x3;
constexpr u32 GM_ITEM_EQUIP_ARMOR = 0x1fc;

// The sounds of giving an item and of taking one off an agent.
constexpr u32 GM_ITEM_GIVE_SOUND = 91608;
constexpr u32 GM_ITEM_UNEQUIP_SOUND = 91625;

// Whether an equipment mask (within EQUIP_MASK_ALL, asserted) holds a worn
// piece: any of bits 2 to 8.
bool GmItemEquipMaskIsArmor(u32 equipMask);
// Whether an equipment mask (within EQUIP_MASK_ALL, asserted) holds a hand:
// the item is a weapon or is held in the off hand.
bool GmItemIsWeaponMask(u32 equipMask);

// The agent that owns an inventory (nonzero): the controlled character for
// the player's own inventory, else the agent of the first of the player's
// heroes in the world that carries it; 0 for any other.
u32 GmItemGetInventoryAgent(u32 inventoryId);
// The inventory of an agent (nonzero): the player's own for the controlled
// character, else that of the player's hero; 0 for any other agent.
u32 GmItemGetAgentInventory(u32 agentId);

// Gives the item to the agent (nonzero both): the controlled character uses
// it, a hero of the player is given it. Any other agent is logged and gets
// nothing; false then.
bool GmItemGiveToAgent(u32 itemId, u32 agentId);

// Moves `quantity` (nonzero) of a live item into a slot of the bag in bag
// index `targetBag` (below ITEM_BAG_SLOTS) of the player's inventory:
// - a bag that is placed as a bag goes there as an item when it is empty,
//   and stays when it holds anything;
// - an item in a bag moves whole when the quantity is its stack's, else
//   that part of it is split off;
// - an equipped item (the whole stack, asserted) comes off the agent that
//   wears it (GmItemMoveFromAgent).
// Returns true when a request was sent; the item client refuses a move to
// the place the item already lies in, and more than the stack.
bool GmItemMoveToBag(u32 itemId, u32 quantity, u32 targetBag, u32 targetSlot);
// Takes what the agent (nonzero) wears in an equipment slot off into a slot
// of the bag in bag index `targetBag` of the player's inventory. Any agent
// but the controlled character and the player's heroes is logged and sent
// nothing; false then.
bool GmItemMoveFromAgent(u32 agentId, u32 equipSlot, u32 targetBag, u32 targetSlot);
