// Stand-in of the scene's post-processing until the map and scene are built:
// it remembers whether it is running and its fade, has no materials, and
// renders a scene's two model lists straight to the device, each call noted
// in the call trace (base/rtl/calltrace.h) but the per-frame ones.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"

void PostProcInitialize();
void PostProcShutdown();
u32 PostProcIsInitialized();
// Back to no effect, and the fade towards its value in a mode.
void PostProcReset();
void PostProcSetFade(float fade, u32 mode);
// The base tint under every effect: strength, colour (blue, green, red) and
// saturation.
void PostProcSetBaseTint(float strength, const u8 color[3], float saturation);
void PostProcUpdate(float seconds);
// The material of an effect; none from the stand-in.
HGrMaterial PostProcGetMaterial(u32 effect);
// Draws the scene's list and the second list over it with the fog colour.
void PostProcRender(u32 count, const HGrModel *models, u32 secondCount, const HGrModel *second, u32 flags,
                    u32 fogColor);

// --- Tests only ----------------------------------------------------------------
// Not running, no fade.
void PostProcStandinReset();
float PostProcStandinGetFade();
// The last base tint: strength, saturation and the colour bytes as given.
void PostProcStandinGetBaseTint(float *strength, u8 color[3], float *saturation);
// Updates since the last reset, and their summed seconds.
u32 PostProcStandinGetUpdates(float *seconds);
