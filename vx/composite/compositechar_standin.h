// Stand-in of the composite character models' item slots until the
// composite system is built: a composite keeps the item and dye of each slot
// for the tests. The emblem textures are the composite textures'
// (vx/composite/compositetexture.h).
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"
#include "vx/composite/compositetexture.h"

HANDLE_DECLARE(HComposite);

constexpr u32 COMPOSITE_KEY = HandleMakeKey("comp");
constexpr u32 ITEM_EQUIP_SLOTS = 9;

// Sets the item (0: none) and dye (0: the item's own) of an equipment slot.
void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 dye);
// The item of a slot.
u32 CompositeGetSlotItem(HComposite composite, u32 slot);

// --- Tests only ----------------------------------------------------------------
HComposite CompositeStandinCreate();
u32 CompositeStandinGetSlotDye(HComposite composite, u32 slot);
// Slot settings since the composite was made.
u32 CompositeStandinGetSetCount(HComposite composite);
