/*
 * Set and kill calls start nothing here: they overwrite one shared record, so a reader sees just
 * the latest call, whichever frame it named.
 */
#include "engine/controls/ctltimer.h"

#include "engine/frame/frameint.h"

namespace {
CtlTimerCall s_last = {0, 0, -1};
} // namespace

__attribute__((weak)) void FrameSetTimer(FrameId frameId, u32 code, float seconds) {
    ASSERT(frameId);
    ASSERT(seconds >= 0);
    s_last = {frameId, code, seconds};
}

__attribute__((weak)) void FrameKillTimer(FrameId frameId, u32 code) {
    ASSERT(frameId);
    s_last = {frameId, code, -1};
}

CtlTimerCall CtlTimerLastCall() {
    return s_last;
}
