// The model system's switches and shut-down as the client's start-up calls
// them: the counted switches are kept here (ModelUpdate reads the full
// detail count, the keep-unused switch decides whether the last model's
// going empties the unused records), and the shut-down destroys the unused
// records. Calls are noted in the call trace (base/rtl/calltrace.h).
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
