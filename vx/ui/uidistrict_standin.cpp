// Stand-ins of the UI language rules and district counts (see
// uidistrict_standin.h).
#include "vx/ui/uidistrict_standin.h"

#include "base/rtl/calltrace.h"

u32 UiLanguageIsAllowed() {
    return 1;
}

void UiLanguageResetDefault() {
    CallTraceNote("UiLanguageResetDefault");
}

void DistrictCountsExpire() {
    CallTraceNote("DistrictCountsExpire");
}
