// What the shell's tests still read of the model's start-up: thin wrappers
// over the impostor manager.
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

