// Stand-in of the scene's post-processing.
#include "engine/map/postproc_standin.h"

#include "base/rtl/calltrace.h"
#include "engine/gr/grdraw.h"

namespace {

// Keeps the post-processing settings in file-wide variables that the setters write and the test
// getters read back. Rendering passes the model lists to the device without using those settings,
// and drawing does not depend on the running flag.
u32 s_running;
float s_fade;
float s_tintStrength;
// Starts at 1 rather than 0, and PostProcStandinReset has to restore the same value.
float s_tintSaturation = 1.0f;
u8 s_tintColor[3];
u32 s_updates;
float s_updateSeconds;

} // namespace

void PostProcInitialize() {
    s_running = 1;
}

void PostProcShutdown() {
    s_running = 0;
}

u32 PostProcIsInitialized() {
    return s_running;
}

void PostProcReset() {
    CallTraceNote("PostProcReset");
    // Only the fade is cleared; the base tint and the update totals survive.
    s_fade = 0;
}

void PostProcSetFade(float fade, u32 mode) {
    s_fade = fade;
}

void PostProcSetBaseTint(float strength, const u8 color[3], float saturation) {
    s_tintStrength = strength;
    s_tintColor[0] = color[0];
    s_tintColor[1] = color[1];
    s_tintColor[2] = color[2];
    s_tintSaturation = saturation;
}

void PostProcUpdate(float seconds) {
    ++s_updates;
    s_updateSeconds += seconds;
}

HGrMaterial PostProcGetMaterial(u32 effect) {
    return nullptr;
}

void PostProcRender(u32 count, const HGrModel *models, u32 secondCount, const HGrModel *second, u32 flags,
                    u32 fogColor) {
    // An empty list makes no device call. The first list is drawn before the second; flags and fog
    // colour are not read.
    if (count)
        GrDeviceDrawModels(nullptr, count, models, 0);
    if (secondCount)
        GrDeviceDrawModels(nullptr, secondCount, second, 0);
}

// Returns every variable above to its starting value, so one test's state does not reach the next.
void PostProcStandinReset() {
    s_running = 0;
    s_fade = 0;
    s_tintStrength = 0;
    s_tintSaturation = 1.0f;
    s_tintColor[0] = s_tintColor[1] = s_tintColor[2] = 0;
    s_updates = 0;
    s_updateSeconds = 0;
}

void PostProcStandinGetBaseTint(float *strength, u8 color[3], float *saturation) {
    *strength = s_tintStrength;
    color[0] = s_tintColor[0];
    color[1] = s_tintColor[1];
    color[2] = s_tintColor[2];
    *saturation = s_tintSaturation;
}

u32 PostProcStandinGetUpdates(float *seconds) {
    *seconds = s_updateSeconds;
    return s_updates;
}

float PostProcStandinGetFade() {
    return s_fade;
}
