// Stand-in of the font caches' trimming (see grfonttrim_standin.h).
#include "engine/gr/grfonttrim_standin.h"

#include "base/rtl/calltrace.h"

void GrFontTrimCaches() {
    CallTraceNote("GrFontTrimCaches");
}
