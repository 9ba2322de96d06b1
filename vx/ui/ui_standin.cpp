// Stand-in of the interface's start-up.
#include "vx/ui/ui_standin.h"

#include <atomic>

#include "base/rtl/calltrace.h"
#include "engine/event/event.h"
#include "vx/param/param.h"

namespace {

// Starts at 1, so UiStartup succeeds until a test stores 0.
std::atomic<u32> s_startupResult{1};
std::atomic<u32> s_frameRateLimit;

} // namespace

u32 UiStartup(const ClientLoginInfo *loginInfo) {
    CallTraceNote("UiStartup");
    if (s_startupResult.load())
        return 1;
    EventContextQuit();
    return 0;
}

void UiShutdown() {
    CallTraceNote("UiShutdown");
}

void UiCreateRoot() {
    CallTraceNote("UiCreateRoot");
}

void UiSetFrameRateLimit(u32 request) {
    u32 cap = request;
    // Request 0 starts from 400 and takes the switch's value if that is set and lower: a switch of
    // 60 gives 60, 1000 leaves 400, and 5 is raised to 15 below. Another request skips the switch
    // and is just clamped.
    if (!cap) {
        cap = UI_FRAME_RATE_MAX;
        u32 fps = ParamGetValue(PARAM_VALUE_FPS);
        if (fps && fps < cap)
            cap = fps;
    }
    if (cap < UI_FRAME_RATE_MIN)
        cap = UI_FRAME_RATE_MIN;
    if (cap > UI_FRAME_RATE_MAX)
        cap = UI_FRAME_RATE_MAX;
    s_frameRateLimit.store(cap);
    EventSetFrameRateLimit(cap);
}

void UiStandinSetStartupResult(u32 result) {
    s_startupResult.store(result);
}

u32 UiStandinGetFrameRateLimit() {
    return s_frameRateLimit.load();
}
