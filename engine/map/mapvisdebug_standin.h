// Stand-in of the map visibility's developer view until it is built: the
// view's picture and boxes are not made; the map's calls are noted in the
// call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

// Rebuilds the developer view after a visibility update.
void MapVisDebugUpdate();
// Appends the developer view's models; pass 0 with the map's models, pass 1
// after the sky.
void MapVisDebugQueueModels(u32 pass, CArray<HGrModel> *models);
// Releases the developer view's textures and models (the map goes).
void MapVisDebugRelease();
