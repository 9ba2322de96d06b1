// Stand-in of the water's part in the map's frame until the water is built:
// the surface height is the water record's level, the surface draws no
// model, and the reflection render only records the models it was given.
// Each call is noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

struct MapWater;

// The water surface height (z).
float MapWaterGetLevel(const MapWater *water);
// Appends the water surface model while the water is visible.
void MapWaterQueueModels(MapWater *water, CArray<HGrModel> *models);
// Draws the models into the water's reflection texture.
void MapWaterRenderReflection(MapWater *water, u32 count, const HGrModel *models);

// --- Tests only ----------------------------------------------------------------
struct MapWaterStandinCalls {
    u32 reflections;         // MapWaterRenderReflection calls
    CArray<HGrModel> lastReflectionModels{16}; // the models of the last one
};
MapWaterStandinCalls &MapWaterStandinGetCalls();
void MapWaterStandinReset();
