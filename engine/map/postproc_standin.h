// Stand-in of the scene's post-processing until the map and scene are built:
// it only remembers whether it is running.
#pragma once

#include "base/rtl/types.h"

void PostProcInitialize();
void PostProcShutdown();
u32 PostProcIsInitialized();

// --- Tests only ----------------------------------------------------------------
// Not running.
void PostProcStandinReset();
