#include "engine/frame/frametimer.h"

#include "engine/frame/frameint.h"

// Frames have no timers yet.

void IFrameTimerConstruct(Frame *) {}

void IFrameTimerReleaseTies(Frame *) {}
