// Item moves the game's windows make on a drop: giving or using an item on
// the player's character or one of the player's heroes. Each plays the
// interface's sound and sends one request through the character client.
// Client thread only.
#pragma once

#include "base/rtl/types.h"

// The sound of giving an item.
constexpr u32 GM_ITEM_GIVE_SOUND = 91608;

// Gives the item to the agent (nonzero both): the controlled character uses
// it, a hero of the player is given it. Any other agent (a hero that left
// meanwhile) is logged and gets nothing; false then.
bool GmItemGiveToAgent(u32 itemId, u32 agentId);
