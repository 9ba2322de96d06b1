// Placement of children on a shrinking margins rectangle and the frame's
// declarative layout items.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Layout part of a frame: the layout items it owns.
struct FrameLayoutPart {
    u32 itemCount = 0;
};

void IFrameLayoutConstruct(Frame *frame);
// Destroys the frame's layout items, last first.
void IFrameLayoutTeardown(Frame *frame);
