// Post-processing effect state and the pass chain of a frame.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grprogram.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/postproc/postprocint.h"

namespace {

// Every smoothed value is a critically damped spring; one- and two-component
// ones use the leading components of a three-component spring (each
// component is stepped alone, with the same factor).
MathSpring3 SpringAt(float smoothTime) {
    return {smoothTime, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
}

// Weight of the overrides against the base values: 0 shows the base, 1 the overrides. Only x is
// used, and its target is either 0 or 1.
MathSpring3 s_level = SpringAt(1.0f);
float s_bloomBase;
u32 s_bloomAddSmooth;
MathSpring3 s_bloomOverride = SpringAt(1.0f);
float s_bloomAmount;
// x is the amplitude, y the frequency and z the phase rate; the phase itself is summed up in
// s_distortPhase.
MathSpring3 s_distort = SpringAt(1.0f);
float s_distortPhase;
// Opacity 0 and zoom 1: nothing of the previous picture is blended in, and it would not be
// enlarged.
float s_motionBlurNeutral[2] = {0, 1};
MathSpring3 s_motionBlur = SpringAt(1.0f);
float s_motionBlurOut[2] = {0, 1};
float s_tintBase[2] = {0, 1};
MathSpring3 s_tint = SpringAt(1.0f);
float s_tintOut[2] = {0, 1};
float s_tintColorBase[3] = {1, 1, 1};
MathSpring3 s_tintColor = SpringAt(1.0f);
float s_tintColorOut[3] = {1, 1, 1};
// A set bit means that the effect's spring has been given its start value and now overrides the
// base; the setters test it to tell a first call from a later one.
u32 s_overrideFlags;
u32 s_activePasses;
u32 s_allowedPasses;
u32 s_initialized;

// A colour byte as a float: byte x (1/255), in double precision.
float ByteUnit(u8 value) {
    return (float)((double)value * (1.0 / 255.0));
}

// Level 0 gives base and 1 gives value, with no clamping between. out may be the same array as
// base, since an element is read before it is written.
void Lerp(float *out, const float *base, const float *value, float level, u32 count) {
    for (u32 i = 0; i < count; ++i)
        out[i] = base[i] + (value[i] - base[i]) * level;
}

} // namespace

namespace {
void ResetState();
} // namespace

// --- Effect state ---------------------------------------------------------------

void PostProcSetLevel(float smoothTime) {
    s_level.smoothTime = smoothTime;
    s_level.target.x = 1.0f;
}

void PostProcSetOrReset(float smoothTime) {
    // A time of 0 cuts the level to 0 at once and keeps the old smoothing time; any other time
    // lets PostProcUpdate bring it down gradually.
    if (smoothTime != 0) {
        s_level.smoothTime = smoothTime;
        s_level.target.x = 0;
    } else {
        s_level.target.x = 0;
        s_level.value.x = 0;
    }
}

void PostProcFadeLevel(float amount) {
    s_bloomOverride.target.x = amount;
    if (!(s_overrideFlags & POSTPROC_EFFECT_BLOOM)) {
        // The first call starts from the base amount so that the bloom does not jump; later calls
        // move just the target. With base 0.2 and amount 0.8 the spring runs from 0.2 to 0.8.
        s_bloomOverride.value.x = s_bloomBase;
        s_overrideFlags |= POSTPROC_EFFECT_BLOOM;
    }
}

void PostProcSetEffect2(float amplitude, float frequency, float phaseRate) {
    s_distort.target = {amplitude, frequency, phaseRate};
    if (!(s_overrideFlags & POSTPROC_EFFECT_DISTORT)) {
        // The amplitude grows from 0, while frequency and phase rate start at their targets so
        // that the waves do not sweep through other frequencies on the way in.
        s_distort.value = {0, frequency, phaseRate};
        s_distortPhase = 0;
        s_overrideFlags |= POSTPROC_EFFECT_DISTORT;
    }
}

void PostProcSetEffect4(float opacity, float zoom) {
    s_motionBlur.target = {opacity, zoom, 0};
    if (!(s_overrideFlags & POSTPROC_EFFECT_MOTION_BLUR)) {
        // The first call starts at the target, so the fade-in comes from the level alone. Later
        // calls leave the value in place and are smoothed by the spring.
        s_motionBlur.value = s_motionBlur.target;
        s_overrideFlags |= POSTPROC_EFFECT_MOTION_BLUR;
    }
}

void PostProcSetTint(float strength, const u8 color[3], float saturation) {
    s_tint.target = {strength, saturation, 0};
    // The bytes are taken in reverse: color[2] goes to x and color[0] to z, so {0, 128, 255}
    // becomes about (1, 0.502, 0).
    s_tintColor.target = {ByteUnit(color[2]), ByteUnit(color[1]), ByteUnit(color[0])};
    if (!(s_overrideFlags & POSTPROC_EFFECT_TINT)) {
        s_tint.value = s_tint.target;
        s_tintColor.value = s_tintColor.target;
        s_overrideFlags |= POSTPROC_EFFECT_TINT;
    }
}

void PostProcSetFade(float amount, u32 addSmooth) {
    // The base needs neither a level nor an override flag; it shows from the next PostProcUpdate
    // on.
    s_bloomBase = amount;
    s_bloomAddSmooth = addSmooth;
}

void PostProcSetBaseTint(float strength, const u8 color[3], float saturation) {
    s_tintBase[0] = strength;
    s_tintBase[1] = saturation;
    s_tintColorBase[0] = ByteUnit(color[2]);
    s_tintColorBase[1] = ByteUnit(color[1]);
    s_tintColorBase[2] = ByteUnit(color[0]);
}

void PostProcReset() {
    CallTraceNote("PostProcReset");
    ResetState();
}

namespace {

void ResetState() {
    // This resets the inputs. The values that PostProcRender draws with, such as s_bloomAmount and
    // s_tintOut, keep their last state until PostProcUpdate computes them again.
    s_level.target.x = 0;
    s_level.value.x = 0;
    s_bloomBase = 0;
    s_bloomAddSmooth = 0;
    s_overrideFlags = 0;
    s_motionBlurNeutral[0] = 0;
    s_motionBlurNeutral[1] = 1;
    s_tintBase[0] = 0;
    s_tintBase[1] = 1;
    s_tintColorBase[0] = s_tintColorBase[1] = s_tintColorBase[2] = 1;
}

} // namespace

// Turns the targets left by the setters into the values and pass bits that PostProcRender reads,
// so it has to run before the frame that should show them.
void PostProcUpdate(float elapsed) {
    s_activePasses = 0;
    MathSmoothDamp3(&s_level, elapsed);
    float amount = s_bloomBase;
    // The target is tested too, because right after PostProcSetLevel the value is still near 0 and
    // the flags just set must survive. While fading out, the target is 0 and the value alone keeps
    // the overrides alive.
    if (!(s_level.value.x > POSTPROC_THRESHOLD) && !(s_level.target.x > 0)) {
        // Everything faded out: the base values, and the next override
        // starts afresh.
        s_motionBlurOut[0] = s_motionBlurNeutral[0];
        s_motionBlurOut[1] = s_motionBlurNeutral[1];
        s_tintOut[0] = s_tintBase[0];
        s_tintOut[1] = s_tintBase[1];
        for (u32 i = 0; i < 3; ++i)
            s_tintColorOut[i] = s_tintColorBase[i];
        s_overrideFlags = 0;
    } else {
        // While anything shows the level moves twice a frame.
        MathSmoothDamp3(&s_level, elapsed);
        const float level = s_level.value.x;
        if (s_overrideFlags & POSTPROC_EFFECT_DISTORT) {
            MathSmoothDamp3(&s_distort, elapsed);
            // Summing the smoothed rate keeps the phase continuous when the rate changes;
            // multiplying the total time by the rate would make the waves jump.
            s_distortPhase += elapsed * s_distort.value.z;
        }
        if (s_overrideFlags & POSTPROC_EFFECT_BLOOM) {
            MathSmoothDamp3(&s_bloomOverride, elapsed);
            // With base 0.2, override 0.8 and level 0.5 the amount is 0.2 + 0.6 x 0.5 = 0.5.
            amount = s_bloomBase + (s_bloomOverride.value.x - s_bloomBase) * level;
        }
        if (s_overrideFlags & POSTPROC_EFFECT_MOTION_BLUR) {
            MathSmoothDamp3(&s_motionBlur, elapsed);
            const float value[2] = {s_motionBlur.value.x, s_motionBlur.value.y};
            Lerp(s_motionBlurOut, s_motionBlurNeutral, value, level, 2);
        } else {
            s_motionBlurOut[0] = s_motionBlurNeutral[0];
            s_motionBlurOut[1] = s_motionBlurNeutral[1];
        }
        if (s_overrideFlags & POSTPROC_EFFECT_TINT) {
            MathSmoothDamp3(&s_tint, elapsed);
            MathSmoothDamp3(&s_tintColor, elapsed);
            const float value[2] = {s_tint.value.x, s_tint.value.y};
            Lerp(s_tintOut, s_tintBase, value, level, 2);
            // The colour approaches the override from where it last was.
            const float color[3] = {s_tintColor.value.x, s_tintColor.value.y, s_tintColor.value.z};
            // As the output is also the base, the blend compounds: at level 0.5, a component at 1
            // with override 0 goes to 0.5, then 0.25. A falling level therefore does not lead back
            // to the base colour; the branches that copy s_tintColorBase do that.
            Lerp(s_tintColorOut, s_tintColorOut, color, level, 3);
        } else {
            s_tintOut[0] = s_tintBase[0];
            s_tintOut[1] = s_tintBase[1];
            for (u32 i = 0; i < 3; ++i)
                s_tintColorOut[i] = s_tintColorBase[i];
        }
    }
    s_bloomAmount = amount;
    if (amount > POSTPROC_THRESHOLD)
        s_activePasses |= POSTPROC_PASS_BLOOM;
    if (s_motionBlurOut[0] > POSTPROC_THRESHOLD)
        s_activePasses |= POSTPROC_PASS_MOTION_BLUR;
    // Lowered saturation needs the pass even without a tint: strength 0 with saturation 0.5 sets
    // the bit, and RunCombine then takes the saturation material.
    if (s_tintOut[0] > POSTPROC_THRESHOLD || s_tintOut[1] < 0.98f)
        s_activePasses |= POSTPROC_PASS_TINT;
}

// Level, target and flags are live and change as soon as a setter runs; the blended outputs and
// active passes date from the last PostProcUpdate.
void PostProcGetEffectState(PostProcEffectState *state) {
    state->level = s_level.value.x;
    state->levelTarget = s_level.target.x;
    state->bloomAmount = s_bloomAmount;
    state->motionBlur[0] = s_motionBlurOut[0];
    state->motionBlur[1] = s_motionBlurOut[1];
    state->tint[0] = s_tintOut[0];
    state->tint[1] = s_tintOut[1];
    for (u32 i = 0; i < 3; ++i)
        state->tintColor[i] = s_tintColorOut[i];
    state->distort[0] = s_distort.value.x;
    state->distort[1] = s_distort.value.y;
    state->distort[2] = s_distort.value.z;
    state->distortPhase = s_distortPhase;
    state->overrideFlags = s_overrideFlags;
    state->activePasses = s_activePasses;
    state->allowedPasses = s_allowedPasses;
    state->bloomAddSmooth = s_bloomAddSmooth;
}

// --- Module life ------------------------------------------------------------------

void PostProcInitialize() {
    // Stays 0 unless the checks below succeed, which keeps PostProcRender on its plain path.
    s_allowedPasses = 0;
    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const u32 memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    // Every pass draws with a vertex and a pixel program: without them the
    // passes could only draw their fixed-function layers, which cannot
    // place the full-screen quad, so they stay off.
    const u32 programs = POSTPROC_CAPS_PIXEL_SHADERS | POSTPROC_CAPS_VERTEX_SHADERS;
    const u32 needed = programs | POSTPROC_CAPS_RENDER_TARGET | POSTPROC_CAPS_ANY_TEXTURE_SIZE;
    // One comparison tests both conditions: the needed bits must all be set and the must-be-clear
    // bits must all be zero.
    if ((caps & (needed | POSTPROC_CAPS_MUST_BE_CLEAR)) != needed) {
        LogMsg(1, "Post-processing passes off: the device lacks %s.",
               (caps & programs) != programs ? "pixel or vertex programs" : "render targets of any size");
    } else if (memory < POSTPROC_MIN_VIDEO_MEMORY) {
        LogMsg(1, "Post-processing passes off: %u bytes of video memory, fewer than %u.", memory,
               POSTPROC_MIN_VIDEO_MEMORY);
    } else {
        s_allowedPasses = 0xFFFFFFFF;
        s_renderTargets.wanted |= POSTPROC_WANTED_TARGETS;
        s_renderTargets.failed = 0;
        // The result is not needed here, since PostProcRender calls this again before it runs
        // passes and draws plainly if it fails.
        IPostProcUpdateTargets();
        // Entry i belongs to name i of g_postProcConstantNames, so the order of the names must
        // match the POSTPROC_CONST values, and the index array must not outgrow the ten names.
        for (u32 i = 0; i < arrsize(s_constantIndex); ++i)
            s_constantIndex[i] = GrMaterialConstantGet(g_postProcConstantNames[i]);
    }
    s_initialized = 1;
}

void PostProcShutdown() {
    IPostProcReleasePasses();
    IPostProcReleaseTargets();
    ResetState();
    s_allowedPasses = 0;
    s_initialized = 0;
}

u32 PostProcIsInitialized() {
    return s_initialized;
}

// --- The frame ----------------------------------------------------------------------

namespace {

void RunCombine(u32 mask) {
    // Maps 0..1 to 0.008..0.988, so 0.5 becomes 0.498. The pixel programs double the product with
    // the bloom.
    const float bloom = s_bloomAmount * 0.98f + 0.008f;
    IPostProcSetConstant(POSTPROC_CONST_BLOOM_AMOUNT, bloom, bloom, bloom, bloom);
    const float saturation = s_tintOut[1] * 0.98f + 0.008f;
    const float *rgb = s_tintColorOut;
    const u32 sources[2] = {POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM};
    // Distortion is tested first because its material uses the same pixel program as the tint and
    // so covers tint and saturation as well; at strength 0 the tint colour has no effect.
    if (s_overrideFlags & POSTPROC_EFFECT_DISTORT) {
        IPostProcSetConstant(POSTPROC_CONST_SATURATION, saturation, saturation, saturation, saturation);
        IPostProcSetConstant(POSTPROC_CONST_TINT_COLOR, rgb[0], rgb[1], rgb[2], s_tintOut[0]);
        IPostProcSetConstant(POSTPROC_CONST_TINT_COLOR_COMP, 1 - rgb[0], 1 - rgb[1], 1 - rgb[2], s_tintOut[0]);
        // The level scales the amplitude, so the waves flatten out as the effects fade. The vertex
        // program expects the frequency already multiplied by pi.
        IPostProcSetConstant(POSTPROC_CONST_DISTORT_AFT, s_distort.value.x * s_level.value.x,
                             s_distort.value.y * 3.14159265f, s_distortPhase, 0);
        IPostProcRunPass(1, POSTPROC_MATERIAL_DISTORT, 2, sources, POSTPROC_TARGET_BACK, true);
    } else if (mask & POSTPROC_PASS_TINT) {
        // The tint and saturation programs can only add the bloom; there is no smooth variant of
        // them, so the two settings must not meet.
        if (s_bloomAddSmooth)
            AssertFail("!s_bloomAddSmooth", __FILE__, __LINE__);
        IPostProcSetConstant(POSTPROC_CONST_SATURATION, saturation, saturation, saturation, saturation);
        if (s_tintOut[0] > 0) {
            IPostProcSetConstant(POSTPROC_CONST_TINT_COLOR, rgb[0], rgb[1], rgb[2], s_tintOut[0]);
            IPostProcSetConstant(POSTPROC_CONST_TINT_COLOR_COMP, 1 - rgb[0], 1 - rgb[1], 1 - rgb[2], s_tintOut[0]);
            IPostProcRunPass(0, POSTPROC_MATERIAL_COMBINE_TINT, 2, sources, POSTPROC_TARGET_BACK, false);
        } else {
            IPostProcRunPass(0, POSTPROC_MATERIAL_COMBINE_SATURATION, 2, sources, POSTPROC_TARGET_BACK, false);
        }
    } else {
        // Smooth computes 1 - (1 - bloom)(1 - scene), which stays within 1 for inputs up to 1:
        // scene 0.8 and bloom 0.5 give 0.9, where adding gives 1.3 and clips.
        IPostProcRunPass(0, s_bloomAddSmooth ? POSTPROC_MATERIAL_COMBINE_SMOOTH : POSTPROC_MATERIAL_COMBINE_ADD, 2,
                         sources, POSTPROC_TARGET_BACK, false);
    }
}

// Blur with spread 1 from one quarter target into the other.
void RunBlur(u32 slot, EPostProcPassMaterial material, u32 source, u32 dest) {
    u32 w, h;
    IPostProcTargetDims(source, &w, &h);
    // The texel size is the source's, as the taps are offsets in the texture being read. The last
    // component scales the tap distances; the material decides the axis.
    IPostProcSetConstant(POSTPROC_CONST_BLUR_PARAMS, 1.0f / (float)w, 1.0f / (float)h, 0, 1.0f);
    IPostProcRunPass(slot, material, 1, &source, dest, false);
}

// The constant holds until it is set again. RunCombine relies on this: it does not set it and uses
// the scene size set before the downsample.
void SetDimsInv(u32 source) {
    u32 w, h;
    IPostProcTargetDims(source, &w, &h);
    IPostProcSetConstant(POSTPROC_CONST_SCREEN_DIMS_INV, 1.0f / (float)w, 1.0f / (float)h, 0, 0);
}

} // namespace

void PostProcRender(CArray<HGrModel> *models, CArray<HGrModel> *afterModels, u32 clearColor, const u32 *color) {
    CallTraceNote("PostProcRender");
    const bool after = afterModels && afterModels->Count();
    u32 mask = s_activePasses | (after ? (u32)POSTPROC_PASS_AFTER_MODELS : 0u);
    mask &= s_allowedPasses;
    const bool debug = GrDeviceGetDebugMode(nullptr) >= 2;
    if (GrDeviceGetMetric(nullptr, GR_METRIC_QUALITY) == 0 || debug) {
        mask = 0;
    } else if (mask) {
        if (s_activeRenderTarget)
            AssertFail("!s_activeRenderTarget", __FILE__, __LINE__);
        // Without the targets no pass can run, so the frame falls back to the plain path.
        if (!IPostProcUpdateTargets())
            mask = 0;
    }
    // Depth is cleared in either case; colour only on request.
    const u32 clearFlags = clearColor ? (u32)(DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH) : (u32)DDI_CLEAR_DEPTH;

    if (!mask) {
        // Stands in for the bloom pass. The quad is appended to the caller's own array, so it must
        // come before the draw below, and the array is longer afterwards.
        if (s_bloomAmount > 0 && !debug)
            IPostProcAppendFallbackQuad(models, s_bloomAmount, s_bloomAddSmooth);
        GrDeviceClear(nullptr, clearFlags, color);
        GrDeviceDrawModels(nullptr, models->Count(), models->m_data, 0);
        GrDeviceFlush(nullptr);
        return;
    }

    // The scene into target 3: straight when nothing reads the back buffer,
    // else through the back buffer (multisampling, or the motion blur that
    // blends the previous picture in target 3 over the new one).
    HGrTexture scene = s_renderTargets.target[POSTPROC_TARGET_SCENE];
    if (GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS) == 0 && !(mask & POSTPROC_PASS_MOTION_BLUR)) {
        IPostProcBindTarget(scene, (clearFlags & DDI_CLEAR_DEPTH) != 0);
        GrDeviceClear(nullptr, clearFlags, color);
        GrDeviceDrawModels(nullptr, models->Count(), models->m_data, 0);
    } else {
        IPostProcBindTarget(nullptr, true);
        GrDeviceClear(nullptr, clearFlags, color);
        GrDeviceDrawModels(nullptr, models->Count(), models->m_data, 0);
        if (mask & POSTPROC_PASS_MOTION_BLUR) {
            // Zoom 1 gives t = 0, the whole picture. Zoom 1.1 gives t = 0.05 and scale 0.9, so
            // coordinates 0.05 to 0.95 are stretched over the screen and the old picture grows
            // outwards.
            const float t = (s_motionBlurOut[1] - 1.0f) * 0.5f;
            SetDimsInv(POSTPROC_TARGET_SCENE);
            IPostProcSetConstant(POSTPROC_CONST_MOTION_BLUR, t, 1.0f - 2.0f * t, 0, s_motionBlurOut[0]);
            const u32 source = POSTPROC_TARGET_SCENE;
            IPostProcRunPass(10, POSTPROC_MATERIAL_MOTION_BLUR, 1, &source, POSTPROC_TARGET_BACK, false);
        }
        // Must follow the motion blur pass, which still needs the last frame in this target. The
        // copy includes the blend, so trails build up: at opacity 0.5 older frames weigh 0.5,
        // 0.25, 0.125 and so on.
        IPostProcCopyBackBuffer(POSTPROC_TARGET_SCENE);
    }

    if (mask & (POSTPROC_PASS_BLOOM | POSTPROC_PASS_TINT)) {
        const u32 source = POSTPROC_TARGET_SCENE;
        SetDimsInv(POSTPROC_TARGET_SCENE);
        // Tint alone comes this way too, because the combine programs sample the bloom target and
        // it has to hold this frame's picture.
        IPostProcRunPass(8, POSTPROC_MATERIAL_BRIGHT_DOWNSAMPLE, 1, &source, POSTPROC_TARGET_BLOOM, false);
        // Each round goes to the second target and back, so the result ends in the bloom target,
        // where RunCombine reads it.
        for (u32 i = 0; i < 2; ++i) {
            RunBlur(2, POSTPROC_MATERIAL_BLUR_H, POSTPROC_TARGET_BLOOM, POSTPROC_TARGET_BLOOM_B);
            RunBlur(3, POSTPROC_MATERIAL_BLUR_V, POSTPROC_TARGET_BLOOM_B, POSTPROC_TARGET_BLOOM);
        }
        RunCombine(mask);
    } else if (mask & POSTPROC_PASS_AFTER_MODELS) {
        // No combine ran, so the scene must be copied to the back buffer before the after models
        // go on top. Motion blur alone needs neither branch: its picture is already there.
        const u32 source = POSTPROC_TARGET_SCENE;
        SetDimsInv(POSTPROC_TARGET_SCENE);
        IPostProcRunPass(6, POSTPROC_MATERIAL_COPY, 1, &source, POSTPROC_TARGET_BACK, false);
    }

    // The after models belong on the back buffer, and the next frame with passes asserts that no
    // target is still bound.
    if (s_activeRenderTarget)
        IPostProcBindTarget(nullptr, true);
    if (after) {
        // Drawn over the finished picture, these models get no bloom, tint or distortion, and they
        // are not in the scene target that the next motion blur reads.
        GrDeviceDrawModels(nullptr, afterModels->Count(), afterModels->m_data, GR_DRAW_SORT_16_ONLY);
        GrDeviceFlush(nullptr);
    }
}
