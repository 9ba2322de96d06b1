// The stages a map file passes through, which also choose the form of the
// tagged sub-chunk streams inside its chunks: the editor's raw form, the
// stripped form delivered by the file servers, and the bloated form the
// client writes from it and loads at run time.
#pragma once

#include "base/rtl/types.h"

constexpr u32 MAP_STAGE_RAW = 0;
constexpr u32 MAP_STAGE_STRIP = 1;
constexpr u32 MAP_STAGE_BLOAT = 2;
constexpr u32 MAP_STAGES = 3;
