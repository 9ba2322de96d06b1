#include "engine/frame/framemouse.h"

#include "engine/frame/frameint.h"

// No mouse input reaches frames yet: nothing is ever under the mouse, and
// the UI is never hidden.

void IFrameMouseConstruct(Frame *) {}

void IFrameMouseOnClassesReady(Frame *) {}

void IFrameMouseReleaseTies(Frame *) {}

void IFrameMouseTeardown(Frame *) {}

void IFrameMouseOnStateChange(Frame *, u32, u32) {}

void IFrameMouseRequestUpdate() {}

FrameId FrameGetMouseOverFrame() {
    return 0;
}

i32 IFrameGetShowUiCount() {
    return 0;
}
