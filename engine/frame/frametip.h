// Tooltips of frames.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Tip part of a frame: its tooltip record, or none.
struct FrameTipPart {};

void IFrameTipConstruct(Frame *frame);
// Destroys the frame's shown tooltip frame.
void IFrameTipReleaseTies(Frame *frame);
