// The frame system's focus and mouse-flag setters as the controls call them.
// Until the frame system's own keyboard-focus and mouse parts provide them,
// ctlfocus.cpp holds stand-ins.
#pragma once

#include "engine/frame/framemsg.h"

// Gives the keyboard focus to the frame (0: nobody); the answer of the new
// focus frame to FRAME_MSG_FOCUS 1, or 0.
int FrameSetFocus(FrameId frameId);
// flags = set | (flags & ~clear); returns the new flags.
u32 FrameSetMouseFlags(FrameId frameId, u32 set, u32 clear);
