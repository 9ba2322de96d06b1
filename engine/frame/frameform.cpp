#include "engine/frame/frameform.h"

#include "engine/frame/frameint.h"

// No forms are registered yet: no frame has a form or a control entry.

void IFrameFormConstruct(Frame *frame) {
    frame->form.m_ctlSpec = -1;
    frame->form.m_formHash = 0xFFFFFFFFu;
}

bool FrameFormHasControl(const Frame *frame) {
    ASSERT(frame);
    return false;
}

void FrameFormGetDefSize(const Frame *frame, i32 size[2]) {
    ASSERT(frame && size);
    size[0] = size[1] = 0;
}

void FrameFormGetMinSize(const Frame *frame, i32 size[2]) {
    ASSERT(frame && size);
    size[0] = size[1] = 0;
}

void FrameFormGetPosition(const Frame *frame, const float *, const float *, const float *, float position[2]) {
    ASSERT(frame && position);
    position[0] = position[1] = 0.0f;
}

void FrameFormGetSize(const Frame *frame, const float *, float size[2]) {
    ASSERT(frame && size);
    size[0] = size[1] = 0.0f;
}
