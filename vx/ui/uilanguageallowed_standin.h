// Stand-in of the language rules' acceptance test until they are built: the
// languages the language stand-in accepts (0 to 10 and 17), for both uses,
// unless a test refuses one.
#pragma once

#include "base/rtl/types.h"

// Uses: 0 the text language, 1 the audio language.
u32 UiLanguageIsAllowed(u32 language, u32 use);

// --- Tests only ----------------------------------------------------------------
// Refuses (or accepts again) one language for both uses in UiLanguageIsAllowed.
void UiLanguageAllowedStandinRefuse(u32 language, u32 refuse);
void UiLanguageAllowedStandinReset();
