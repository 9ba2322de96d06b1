// Stand-ins of the model parts that later work builds, called where the
// real ones will be: the model combination. The per-frame steps
// note their call in the call trace (base/rtl/calltrace.h); none changes
// anything, except that the combination takes its first part's geometry as
// the result.
#pragma once

#include "base/rtl/types.h"
#include "base/rtl/array.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

class CModel;
class CModelGeom;
class CModelSkel;

// --- Tests only ------------------------------------------------------------------
// Whether the impostor sheets were asked for (the shell's start-up).
u32 ModelStandinImpostorsBudgeted();
void ModelStandinResetShell();

// --- Combination -------------------------------------------------------------------
// Fills `target` from the parts for the skeleton; here the first part's
// geometry, read again from its file.
void MdlCombineModels(CModelGeom *target, u32 partCount, CModelGeom *const *parts, CModelSkel *skel,
                      const HGrTexture *blitTextures, u32 *words);
