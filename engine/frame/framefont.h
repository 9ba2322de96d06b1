// Frame fonts and text styles: the font registration table, the font cache,
// character ranges, the UI scale of text and the compiled-in text styles.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Text part of a frame: its text style index.
struct FrameTextPart {
    u32 style = 0;
};

// Inherits the parent's text style (none for the root).
void IFrameTextConstruct(Frame *frame, Frame *parent);
// Cancels the frame's pending text decodes.
void IFrameTextReleaseTies(Frame *frame);
