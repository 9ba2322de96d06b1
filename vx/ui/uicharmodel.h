// Services of the screens that show a character model outside the world: a
// two-light set-up shared by every such screen while any holds it, the
// dressing of a composite character slot by slot from item ids, and the idle
// stance that suits the weapon held.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"
#include "vx/composite/composite.h"

// The lighting: each screen takes a reference for the life of its model
// views (begin) and drops it (end); the first reference makes the two
// lights, the last releases them. The effects level read at the first begin
// decides their strength (halved when it is non-zero).
void UiCharLightBegin();
// Attaches the shared lighting to the renderer models a screen draws.
void UiCharLightSetModels(u32 count, const HGrModel *models);
void UiCharLightEnd();

// Flags of UiCompositeSetItem.
enum : u32 {
    UI_COMPOSITE_HIDE_SLOT_4 = 0x1,
    UI_COMPOSITE_STANCE_MODE = 0x2, // the stance plays with the second play mode
    UI_COMPOSITE_HIDE_SLOT_7 = 0x4,
    UI_COMPOSITE_HIDE_SLOT_8 = 0x8,
};

// Dresses slot `slot` of the composite from the item ids (and dyes, or
// none) of all nine slots; the two hand slots are always set together, and
// a change of a hand slot plays the stance of the weapon held.
void UiCompositeSetItem(HComposite composite, HModel model, const u32 *itemIds, const u32 *dyes, u32 slot,
                        u32 flags);
// Plays the first idle stance of the weapon's order that the model has
// (sequence index 0 when it has none); `mode` picks the second play mode.
void UiCharModelPlayStance(HModel model, u32 weaponItemId, u32 mode);

// --- Inside the interface and tests ---------------------------------------------------
// The sequence id a stance letter stands for (a zero byte: the plain idle).
u32 UiCharStanceSequenceId(char letter);
// The stance order for a weapon's item type (46: no weapon): 7 letters.
const char *UiCharStanceOrder(u32 itemType);
// The shared lights and zone while referenced, else null; the reference
// count.
HGrLight IUiCharLightGet(u32 index);
HGrLightZone IUiCharLightGetZone();
u32 IUiCharLightGetRefCount();
