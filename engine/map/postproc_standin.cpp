// Stand-in of the scene's post-processing.
#include "engine/map/postproc_standin.h"

#include "base/rtl/calltrace.h"
#include "engine/gr/grdraw.h"

namespace {

u32 s_running;
float s_fade;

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
    s_fade = 0;
}

void PostProcSetFade(float fade, u32 mode) {
    s_fade = fade;
}

void PostProcUpdate(float seconds) {}

HGrMaterial PostProcGetMaterial(u32 effect) {
    return nullptr;
}

void PostProcRender(u32 count, const HGrModel *models, u32 secondCount, const HGrModel *second, u32 flags,
                    u32 fogColor) {
    if (count)
        GrDeviceDrawModels(nullptr, count, models, 0);
    if (secondCount)
        GrDeviceDrawModels(nullptr, secondCount, second, 0);
}

void PostProcStandinReset() {
    s_running = 0;
    s_fade = 0;
}

float PostProcStandinGetFade() {
    return s_fade;
}
