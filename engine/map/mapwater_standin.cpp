// Stand-in of the water's frame calls (see mapwater_standin.h).
#include "engine/map/mapwater_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapwater.h"

namespace {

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
    (void)water, (void)models;
    CallTraceNote("MapWaterRenderReflection");
    ++s_calls.reflections;
    s_calls.lastReflectionCount = count;
    // The eye is where the view's inverse takes the origin.
    MathVec3 eye = {0, 0, 0};
    GrTransformPoints(GR_TRANSFORM_VIEW, true, 1, &eye);
    s_calls.lastReflectionEye = eye;
}

MapWaterStandinCalls &MapWaterStandinGetCalls() {
    return s_calls;
}

void MapWaterStandinReset() {
    s_calls = {};
}
