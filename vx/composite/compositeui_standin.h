// Stand-in of the composite system's interface textures of items until item
// models are rendered: each load gives a new blank 64 x 64 modifiable
// texture and is counted, with its arguments, for the tests.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

// The item's interface texture by item id.
HGrTexture LoadUiTexture(u32 itemId);
// A PvP item's texture from its model file, flags, second key and row value.
HGrTexture LoadUiTexture(u32 fileId, u32 itemFlags, u32 value, u32 rowValue);
// A PvP unlock's texture from its model file and flags.
HGrTexture LoadUiTexture(u32 fileId, u32 itemFlags);

// --- Tests only ----------------------------------------------------------------
struct CompositeStandinUiLoad {
    u32 args[4];
    u32 argCount;
};
// Loads since the last reset, and the last one's arguments.
u32 CompositeStandinUiLoadCount();
CompositeStandinUiLoad CompositeStandinLastUiLoad();
void CompositeStandinUiReset();
