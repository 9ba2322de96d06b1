// Stand-in of the frames' queued model objects (see framemodels_standin.h).
#include "engine/frame/framemodels_standin.h"

#include "base/rtl/calltrace.h"

void FrameReleaseAllModels() {
    CallTraceNote("FrameReleaseAllModels");
}
