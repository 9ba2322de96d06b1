#include "engine/frame/framemouse.h"

#include "engine/frame/frameint.h"

// No mouse input reaches frames yet: nothing is ever under the mouse.

void IFrameMouseConstruct(Frame *) {}

void IFrameMouseOnClassesReady(Frame *) {}

void IFrameMouseReleaseTies(Frame *) {}

void IFrameMouseTeardown(Frame *) {}

void IFrameMouseOnStateChange(Frame *, u32, u32) {}

void IFrameMouseRequestUpdate() {}

FrameId FrameGetMouseOverFrame() {
    return 0;
}
