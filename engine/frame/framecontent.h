// Frame content: the content layers of renderer models, the repaint queue,
// opacity and fades, modal dimming and the default frame procedure.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Content part of a frame.
struct FrameContent {
    float opacity = 1.0f;
};

void FrameContentInit(Frame *frame);
// The class chain is complete: a modal frame gets its dimming record.
void FrameContentCreateDim(Frame *frame);
void FrameContentOnStateChange(Frame *frame, u32 newState, u32 changed);
void FrameContentDestroy(Frame *frame);
