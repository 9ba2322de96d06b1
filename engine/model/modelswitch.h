// The model system's switches and shut-down, as the client's start-up and
// other subsystems set them (calls are noted in the call trace,
// base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// While set, the last model's going leaves the records no instance uses to
// the periodic purge instead of destroying them at once.
void ModelSetKeepUnused(u32 keep);
// Counted switches: on adds one, off takes one (the step, +1 or -1, is
// returned). The count is not clamped: unbalanced calls leave it below zero,
// and any non-zero count holds. Full animation keeps every model at level of
// detail 1; suppressing impostors draws no model as its impostor.
i32 ModelForceFullAnimation(u32 on);
i32 ModelSuppressImpostors(u32 on);
// While effects are suppressed new materials do not wait for their textures
// and every model counts as ready to draw.
i32 ModelSuppressEffects(u32 on);
// The effects quality level of the current screen (0 by default; the
// pregame scene asks for 1). A non-zero level doubles the lit colour of
// model materials; a change frees the unused material sets.
void ModelSetEffectsLevel(u32 level);
u32 ModelGetEffectsLevel();
// At program end: the preload records, every record no instance uses and
// the material cache go.
void ModelShutdown();

// --- Tests ------------------------------------------------------------------------
// The keep-unused switch and the counted switches back to off.
void IModelResetSwitches();
u32 IModelGetKeepUnused();
i32 IModelGetFullAnimationCount();
i32 IModelGetSuppressImpostorsCount();
