// Forms: default sizes and control positions of frames, from form files or
// registered from code.
#pragma once

#include "base/rtl/types.h"

struct Frame;

// Form part of a frame: its control entry and its bound form, -1 for none.
struct FrameFormPart {
    i32 m_ctlSpec = -1;
    u32 m_formHash = 0xFFFFFFFFu;
};

void IFrameFormConstruct(Frame *frame);

// For placement. Every answer is {0, 0} for a frame without a form or a
// form control.
bool FrameFormHasControl(const Frame *frame);
// Default size of the frame's own bound form.
void FrameFormGetDefSize(const Frame *frame, i32 size[2]);
// Minimum size of the frame's control entry.
void FrameFormGetMinSize(const Frame *frame, i32 size[2]);
// Position of the frame's control from the parent's client origin and size
// and the frame's own size.
void FrameFormGetPosition(const Frame *frame, const float parentOrigin[2], const float parentSize[2],
                          const float ownSize[2], float position[2]);
// Size of the frame's control for the parent's client size.
void FrameFormGetSize(const Frame *frame, const float parentSize[2], float size[2]);
