// Stand-in of the composite character models' item slots and emblem
// textures until the composite system is built: a composite keeps the item
// and dye of each slot for the tests; an emblem texture is a plain cape
// picture whose painting is only counted.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

struct GuildEmblem;

HANDLE_DECLARE(HComposite);

constexpr u32 COMPOSITE_KEY = HandleMakeKey("comp");
constexpr u32 ITEM_EQUIP_SLOTS = 9;

// Sets the item (0: none) and dye (0: the item's own) of an equipment slot.
void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 dye);
// The item of a slot.
u32 CompositeGetSlotItem(HComposite composite, u32 slot);

// Emblem texture resolutions.
constexpr u32 COMPOSITE_RESOLUTION_FULL = 0;
constexpr u32 COMPOSITE_RESOLUTION_HALF = 1;
// An emblem texture to paint into: 64 x 128 at full resolution, 32 x 64 at
// half.
HGrTexture CompositeCreateEmblemTexture(u32 resolution);
// Paints an emblem (none: the plain cape) into the texture.
void CompositeSetEmblem(HGrTexture texture, u32 resolution, const GuildEmblem *emblem, u32 value);

// --- Tests only ----------------------------------------------------------------
HComposite CompositeStandinCreate();
u32 CompositeStandinGetSlotDye(HComposite composite, u32 slot);
// Slot settings since the composite was made.
u32 CompositeStandinGetSetCount(HComposite composite);

struct CompositeStandinEmblemCall {
    u32 resolution;
    bool withEmblem;
    u32 firstColor; // the emblem's first colour, 0 without one
    u32 value;
};
u32 CompositeStandinEmblemTextureCount();
u32 CompositeStandinEmblemPaintCount();
CompositeStandinEmblemCall CompositeStandinLastEmblemPaint();
void CompositeStandinEmblemReset();
