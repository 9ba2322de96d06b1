#include "engine/controls/ctlfocus.h"

#include "engine/frame/frameint.h"

// Stand-ins until the frame system's keyboard-focus and mouse parts define
// these. The focus setter is a strong definition so that it replaces the
// frame system's own empty weak one; it goes when the real one comes.

namespace {
FrameId s_focus = 0;
} // namespace

int FrameSetFocus(FrameId frameId) {
    if (frameId && !FrameIsVisible(frameId))
        return 0;
    if (s_focus && (!FrameIsValid(s_focus) || !FrameHasFocus(s_focus)))
        s_focus = 0; // gone, or an id reused by a new frame
    if (frameId == s_focus)
        return 0;
    FrameId old = s_focus;
    s_focus = 0;
    if (old) {
        Frame *frame = IFrameFromId(old);
        IFrameChangeState(frame, 0, FRAME_STATE_FOCUS, 0);
        IFrameSendMessage(frame, FRAME_MSG_FOCUS, (void *)(unsigned_ptr)0, nullptr);
        if (s_focus)
            return 0; // a handler moved the focus meanwhile
        if (frameId && !FrameIsValid(frameId))
            return 0;
    }
    s_focus = frameId;
    if (!frameId)
        return 0;
    Frame *frame = IFrameFromId(frameId);
    IFrameChangeState(frame, FRAME_STATE_FOCUS, 0, 0);
    return IFrameSendMessage(frame, FRAME_MSG_FOCUS, (void *)(unsigned_ptr)1, nullptr);
}

__attribute__((weak)) u32 FrameSetMouseFlags(FrameId frameId, u32, u32) {
    ASSERT(frameId);
    return 0;
}
