// Stand-ins of the UI language rules and the district population counts
// until they are built: the current language is always allowed, and both
// calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// Whether the chosen text language is allowed in the current state.
u32 UiLanguageIsAllowed();
// Back to the default text language.
void UiLanguageResetDefault();
// Drops the district-count records older than their expiry.
void DistrictCountsExpire();
