// The frame render cache: the draw list of visible frames in drawing order
// and the command list replayed every drawn frame.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Cache part of a frame.
struct FrameCachePart {
    u32 depthKey = 0; // written when the draw list is built
};

void IFrameCacheConstruct(Frame *frame);
void IFrameCacheOnStateChange(Frame *frame, u32 newState, u32 changed);
void IFrameCacheTeardown(Frame *frame);
