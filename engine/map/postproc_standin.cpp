// Stand-in of the scene's post-processing.
#include "engine/map/postproc_standin.h"

namespace {

u32 s_running;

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

void PostProcStandinReset() {
    s_running = 0;
}
