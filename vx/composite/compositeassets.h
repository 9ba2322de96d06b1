// Which assets a player composite is built from, and its size: the race,
// sex and profession whose skeleton, face, hair, body parts and colour
// choices the composite data file and the colour tables hold, with a
// substitute when the character's own are missing, and the model scale of
// the character's height.
#pragma once

#include "base/rtl/types.h"

// Races a player composite can be built for.
constexpr u32 CHAR_APPEARANCE_RACES = 3;
// Creation flag: the skeleton is of type 2 instead of 1.
constexpr u32 COMPOSITE_CREATE_SKELETON_2 = 0x1;

struct CompositeAssetChoice {
    u32 race;
    u32 sex;
    u32 profession;
};

// 1 when every asset a player composite of the race, sex and profession
// needs is there; with `report`, the first missing one is logged.
u32 CompositeCheckAssets(u32 createFlags, u32 race, u32 sex, u32 profession, u32 report);
// Finds the combination to build: the given one, else the next race, then
// the other sex, then the next profession that has every asset (the
// substitute is logged). Values outside the tables (a server's appearance
// word) start the search at 0. 0, logged, when no combination has them.
u32 CompositeFindAssets(u32 createFlags, CompositeAssetChoice *choice);
// The model scale of a player composite: its profession's base size, lower
// for sex 1, spread over the 16 heights of appearance slot 5.
float CompositeGetPlayerScale(u32 appearance, u32 sex, u32 profession);
