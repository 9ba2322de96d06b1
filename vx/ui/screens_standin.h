// Stand-in of the download status widgets' switch until they join: the flag
// is kept for the tests.
#pragma once

#include "base/rtl/types.h"

void DnStatSetEnabled(u32 flag);

// --- Tests only ----------------------------------------------------------------
u32 DnStatStandinGetEnabled();
