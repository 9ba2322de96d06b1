// Non-client handling of frames: moving and sizing by the mouse, titles and
// hot-key texts.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Non-client part of a frame: its title and hot-key text records, or none.
struct FrameNonClientPart {};

void IFrameNonClientConstruct(Frame *frame);
// Frees the frame's title and hot-key texts.
void IFrameNonClientTeardown(Frame *frame);
// Decodes every title and hot-key text again (UI language change).
void IFrameNonClientRedecodeAll();
