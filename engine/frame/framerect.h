// Frame rectangles: placement, the layout queue and pass, the frame, client
// and visible rectangles, screen size, UI scale and the pixel grid.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Rect part of a frame.
struct FrameRectPart {
    u32 anchorFlags = 0;
};

void IFrameRectConstruct(Frame *frame);
// The class chain is complete: the frame's layout is invalidated.
void IFrameRectOnClassesReady(Frame *frame);
void IFrameRectTeardown(Frame *frame);
