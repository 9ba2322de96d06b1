// Stand-ins of the model system's switches and shut-down until the model
// system is built: they keep the counted switches for tests and change
// nothing else. Calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

void ModelSetKeepUnused(u32 keep);
// Counted switches: on adds one, off removes one.
void ModelForceFullAnimation(u32 on);
void ModelSuppressImpostors(u32 on);
void ModelShutdown();

// --- Tests only ----------------------------------------------------------------
u32 ModelStandinGetKeepUnused();
u32 ModelStandinGetFullAnimationCount();
u32 ModelStandinGetSuppressImpostorsCount();
void ModelStandinReset();
