// Frame timers, counted in raw frame seconds.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Timer part of a frame: its link among the frames with timers and its timers.
struct FrameTimerPart {};

void IFrameTimerConstruct(Frame *frame);
// Kills the frame's timers.
void IFrameTimerReleaseTies(Frame *frame);
