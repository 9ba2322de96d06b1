// Stand-in of the composite character models.
#include "vx/composite/composite_standin.h"

#include "base/rtl/calltrace.h"

void CompositeDataLoad(u32 fileId) {
    CallTraceNote("CompositeDataLoad");
}

void CompositeReleaseAll() {
    CallTraceNote("CompositeReleaseAll");
}
