// Stand-in of the water's frame calls (see mapwater_standin.h).
#include "engine/map/mapwater_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/map/mapwater.h"

namespace {

// Answers the water's frame calls without drawing: the level comes from the record (0 for null),
// and the others note themselves in the trace, the reflection call also storing its models in this
// shared record for the accessor until the reset.
MapWaterStandinCalls s_calls;

} // namespace

float MapWaterGetLevel(const MapWater *water) {
    return water ? water->level : 0.0f;
}

void MapWaterQueueModels(MapWater *water, CArray<HGrModel> *models) {
    (void)water;
    ASSERT(models);
    CallTraceNote("MapWaterQueueModels");
}

void MapWaterRenderReflection(MapWater *water, u32 count, const HGrModel *models) {
    (void)water;
    CallTraceNote("MapWaterRenderReflection");
    ++s_calls.reflections;
    // Cleared before the count test, so a call with no models leaves an empty list, not the
    // previous one.
    ArrayClear(s_calls.lastReflectionModels);
    if (count)
        ArrayAddRange(s_calls.lastReflectionModels, models, count);
}

MapWaterStandinCalls &MapWaterStandinGetCalls() {
    return s_calls;
}

void MapWaterStandinReset() {
    s_calls.reflections = 0;
    ArrayClear(s_calls.lastReflectionModels);
}
