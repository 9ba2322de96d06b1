// Stand-in of the map's visibility until it is built: each kind's bit map
// is either all visible or all hidden (normal view all visible, reflection
// all hidden at the start), and every request is counted, so that the
// modules that read visibility windows (props) can be driven by tests.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    MAP_VIS_NORMAL = 0,
    MAP_VIS_REFLECT = 1,
    MAP_VIS_KINDS = 2,
};

// The visibility window of `kind` at mip `level` (0..4): rows of
// ((400 >> level) + 31) / 32 words, 400 >> level rows.
const u32 *MapVisGetLevel(u32 kind, u32 level);

// --- Tests only ----------------------------------------------------------------
void MapVisStandinSet(u32 kind, u32 visible);
u32 MapVisStandinGetRequests();
// Normal visible, reflection hidden, no requests.
void MapVisStandinReset();
