#include "engine/frame/framekey.h"

#include "engine/frame/frameint.h"

// Nothing holds the keyboard yet: focus and key routing come with the input
// routing of frames.

void IFrameKeyConstruct(Frame *) {}

void IFrameKeyOnClassesReady(Frame *) {}

void IFrameKeyReleaseTies(Frame *) {}

void IFrameKeyTeardown(Frame *) {}

void IFrameKeyOnStateChange(Frame *, u32, u32) {}

FrameId FrameGetFocus() {
    return 0;
}

Frame *IFrameGetFocus() {
    return nullptr;
}
