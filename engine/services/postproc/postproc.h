// Post-processing: the rendered scene becomes the final picture through a
// short chain of full-screen passes: bloom (a bright, blurred copy added
// back), colour tint with desaturation, a wavy screen distortion, and a
// zoom-style motion blur that blends the previous picture over the current
// one.
//
// One module-wide state, used only from the thread that owns the device.
// The environment sets base values every frame (PostProcSetFade,
// PostProcSetBaseTint) and advances the effects (PostProcUpdate); game code
// sets overrides and fades them in and out through a master level
// (PostProcSetLevel, PostProcSetOrReset); the drawing code hands the frame's
// models to PostProcRender instead of drawing them itself.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"

// Override flags: which overrides are set.
enum : u32 {
    POSTPROC_EFFECT_BLOOM = 1,
    POSTPROC_EFFECT_DISTORT = 2,
    POSTPROC_EFFECT_MOTION_BLUR = 4,
    POSTPROC_EFFECT_TINT = 8,
};

// Pass bits: which passes the current values need.
enum : u32 {
    POSTPROC_PASS_BLOOM = 1,
    POSTPROC_PASS_AFTER_MODELS = 2,
    POSTPROC_PASS_MOTION_BLUR = 4,
    POSTPROC_PASS_TINT = 8,
};

// Values at or below this count as off.
constexpr float POSTPROC_THRESHOLD = 1.0f / 512.0f;

// --- Effect state -----------------------------------------------------------------

// Fades the overrides in over `smoothTime` seconds.
void PostProcSetLevel(float smoothTime);
// Fades the overrides out over `smoothTime` seconds; 0 cuts them at once.
void PostProcSetOrReset(float smoothTime);
// Overriding bloom amount; the first set starts from the base amount.
void PostProcFadeLevel(float amount);
// Overriding distortion; the first set starts at amplitude 0, phase 0.
void PostProcSetEffect2(float amplitude, float frequency, float phaseRate);
// Overriding motion blur (opacity, zoom).
void PostProcSetEffect4(float opacity, float zoom);
// Overriding tint; `color` is blue, green, red.
void PostProcSetTint(float strength, const u8 color[3], float saturation);
// Base bloom amount and mode (addSmooth 1: screen-like, 0: additive).
void PostProcSetFade(float amount, u32 addSmooth);
// Base tint; `color` is blue, green, red.
void PostProcSetBaseTint(float strength, const u8 color[3], float saturation);
// Back to no overrides and neutral base values.
void PostProcReset();
// Advances every smoothing by `elapsed` seconds and works out the outputs
// and the passes they need.
void PostProcUpdate(float elapsed);

// --- Module life and drawing ---------------------------------------------------

// Checks the device and prepares the targets; passes run only on a device
// with pixel and vertex programs, render targets, any texture size and at
// least 32 MiB of video memory (else a log line says why they stay off).
void PostProcInitialize();
// Releases the passes and targets and resets the effect state.
void PostProcShutdown();
u32 PostProcIsInitialized();
// Draws `models` through the pass chain into the back buffer, then
// `afterModels` (may be null) on top. clearColor non-zero clears the colour
// to *color as well as the depth.
void PostProcRender(CArray<HGrModel> *models, CArray<HGrModel> *afterModels, u32 clearColor, const u32 *color);
// The render target that holds the scene before bloom and tint, the one
// callers ask PostProcGetMaterial for.
constexpr u32 POSTPROC_TARGET_SCENE = 3;
// Render target `index`; none when it is not made.
HGrTexture PostProcGetMaterial(u32 index);

// --- Looking at the state (the options dialog and tests) -----------------------

struct PostProcEffectState {
    float level;           // master level L
    float levelTarget;
    float bloomAmount;     // effective bloom amount E
    float motionBlur[2];   // effective (opacity, zoom)
    float tint[2];         // effective (strength, saturation)
    float tintColor[3];    // effective red, green, blue
    float distort[3];      // (amplitude, frequency, phase rate)
    float distortPhase;
    u32 overrideFlags;     // POSTPROC_EFFECT_*
    u32 activePasses;      // POSTPROC_PASS_*
    u32 allowedPasses;
    u32 bloomAddSmooth;
};
void PostProcGetEffectState(PostProcEffectState *state);
