// The frame timers as the controls call them. Until the frame system's timer
// part provides them, ctltimer.cpp holds weak stand-ins that only remember
// the last call, so a control's timing can be checked by driving
// FRAME_MSG_TIMER by hand.
#pragma once

#include "engine/frame/framemsg.h"

// Starts a one-shot timer of the frame that sends FRAME_MSG_TIMER {code}
// after the given seconds.
void FrameSetTimer(FrameId frameId, u32 code, float seconds);
// Removes every timer of the frame with this code.
void FrameKillTimer(FrameId frameId, u32 code);

// What the stand-ins last saw (seconds -1 after a kill).
struct CtlTimerCall {
    FrameId frameId;
    u32 code;
    float seconds;
};
CtlTimerCall CtlTimerLastCall();
