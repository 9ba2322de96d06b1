// The model preload cache: callers ask early for model files they will soon
// need; the loadable stream is read in the background, a model is made from
// it once the data is in, and up to MODEL_PRELOAD_KEEP such models stay
// alive so that their shared records stay loaded.
#pragma once

#include "base/rtl/types.h"

constexpr u32 MODEL_PRELOAD_KEEP = 32;

// 1 when nothing needs to wait (no archive file, the model is ready, its
// geometry is already loaded or its loadable stream is not there yet); 0
// while the preload is pending.
u32 ModelPreload(const char16_t *fileName);

// The model system's frame step: finishes pending preloads and trims the
// cache to MODEL_PRELOAD_KEEP records, never trimming a pending one.
void IMdlPreloadFrame();
// Destroys every record with its file and model (the model system's
// shut-down).
void IMdlPreloadDestroyAll();

// --- Tests ---------------------------------------------------------------------
// Records in the cache.
u32 IMdlPreloadCount();
// Whether the cache holds the file; *pending whether its model is not made.
bool IMdlPreloadHolds(u32 fileId, bool *pending);
