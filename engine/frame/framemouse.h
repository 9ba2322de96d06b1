// Mouse input of frames: hit testing, the frame under the mouse, capture and
// drag and drop.
#pragma once

#include "engine/frame/framemsg.h"

struct Frame;

// Mouse part of a frame: button state and mouse flags.
struct FrameMousePart {};

void IFrameMouseConstruct(Frame *frame);
void IFrameMouseOnClassesReady(Frame *frame);
void IFrameMouseReleaseTies(Frame *frame);
void IFrameMouseTeardown(Frame *frame);
void IFrameMouseOnStateChange(Frame *frame, u32 newState, u32 changed);

// Asks for the frame under the mouse to be found again on the next drawn frame.
void IFrameMouseRequestUpdate();
// The frame under the mouse; 0 for none.
FrameId FrameGetMouseOverFrame();
// The count of FrameShowUi: frames hidden with the UI are drawn while it is
// at or above 0.
i32 IFrameGetShowUiCount();
