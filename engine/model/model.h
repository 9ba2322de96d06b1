// Models: instances of model files, animated and turned into renderer models
// for drawing.
//
// For now this module holds only what the interface's model controls use,
// over a stand-in model: a model is "loaded" once its file can be opened
// (a file still downloading cannot), and a loaded model is one square of
// two units in the x-z plane, facing -y, in one solid colour. Until it is
// loaded an update yields no renderer model.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

HANDLE_DECLARE(HModel);

constexpr u32 MODEL_KEY = HandleMakeKey("mdl");
// The colour of the stand-in model's square.
constexpr u32 MODEL_STANDIN_COLOR = 0xFF30C060;

// A model of the named file (a path or an archive file name) at `position`;
// `flags` and the blit-texture count choose how the model system builds it.
HModel ModelCreateEx(const char16_t *fileName, const MathVec3 *position, u32 flags, u32 blitTextures);
// Starts the model's first sequence with that id (the stand-in has none).
void ModelPlaySequenceById(HModel model, u32 sequenceId, u32 flags);
// Advances the model by `seconds` and appends its renderer models to the
// list; they stay the model's (no reference is added). A loaded model
// appends at least one.
void ModelUpdate(HModel model, float seconds, CArray<HGrModel> *renderList, u32 flags);
