// Stand-in of the map visibility's developer view (see mapvisdebug_standin.h).
#include "engine/map/mapvisdebug_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

// Notes each developer-view call in the call trace, holds no state and leaves the model list
// untouched, so the calls may come in any order.
void MapVisDebugUpdate() {
    CallTraceNote("MapVisDebugUpdate");
}

void MapVisDebugQueueModels(u32 pass, CArray<HGrModel> *models) {
    ASSERT(models);
    CallTraceNote(pass ? "MapVisDebugQueueModels(after sky)" : "MapVisDebugQueueModels");
}

void MapVisDebugRelease() {
    CallTraceNote("MapVisDebugRelease");
}
