// Stand-in of the ground-cover zones until terrain and ground cover are
// built: a map has no zones, and the placements of ground cover that the
// line-of-sight build asks for are the ones a test gives; every request is
// counted.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// One placed ground-cover model.
struct ZonesPlacement {
    const char16_t *fileName;
    MathVec3 position;
    MathVec3 up;
    float scale;
};

// Appends the ground-cover placements of the zones (`solid` and `visible`
// select which ground cover counts).
void ZonesGetPlacements(const void *zones, u32 solid, u32 visible, CArray<ZonesPlacement> *placements);

// --- Tests only ----------------------------------------------------------------
// Placements the next requests return (the names are borrowed).
void ZonesStandinAddPlacement(const ZonesPlacement &placement);
u32 ZonesStandinGetRequests();
void ZonesStandinReset();
