// Cursors: the system cursors, per-frame cursor art and the drag image frame.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Cursor part of a frame: its own cursor art, or none.
struct FrameCursorPart {};

void IFrameCursorConstruct(Frame *frame);
void IFrameCursorTeardown(Frame *frame);

// Counted switch of the cursor: shown while the count is at or above 0.
void FrameShowCursor(int show);
