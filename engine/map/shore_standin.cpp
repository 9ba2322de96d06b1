// Stand-in of the shore (see shore_standin.h).
#include "engine/map/shore_standin.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"

// Keeps only the last water level, which ShoreSetWaterLevel stores and ShoreStandinGetWaterLevel
// returns. The light and queue calls leave their arguments untouched.
struct IShore {
    float waterLevel;
};

IShore *ShoreCreate(const MapParams &params) {
    (void)params;
    // The empty parentheses zero the struct, so the level reads 0 until one is set.
    return new (MEM_ALLOC(sizeof(IShore), 2)) IShore();
}

void ShoreDestroy(IShore *shore) {
    // The struct has nothing to destruct, so freeing the block is enough.
    MEM_FREE(shore);
}

void ShoreSetWaterLevel(IShore *shore, float dt, float waterLevel, const MathVec3 &eye) {
    (void)dt, (void)eye;
    CallTraceNote("ShoreSetWaterLevel");
    // A null shore is accepted here, but the getter asserts on it.
    if (shore)
        shore->waterLevel = waterLevel;
}

void ShoreUpdate(IShore *shore, const MathVec3 &lightDirection, const u8 lightColor[3], float lightScale,
                 const u8 ambientColor[3], float ambientScale) {
    (void)shore, (void)lightDirection, (void)lightColor, (void)lightScale, (void)ambientColor, (void)ambientScale;
    CallTraceNote("ShoreUpdate");
}

void ShoreQueueModels(IShore *shore, CArray<HGrModel> *models) {
    (void)shore;
    ASSERT(models);
    CallTraceNote("ShoreQueueModels");
}

float ShoreStandinGetWaterLevel(const IShore *shore) {
    ASSERT(shore);
    return shore->waterLevel;
}
