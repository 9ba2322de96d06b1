#include "engine/frame/framecursor.h"

#include "engine/frame/frameint.h"

// Frames have no cursor art of their own yet, and no cursor is drawn.

void IFrameCursorConstruct(Frame *) {}

void IFrameCursorTeardown(Frame *) {}

void FrameShowCursor(int) {}
