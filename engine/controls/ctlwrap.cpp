/*
 * Packs plain values into the pointer-sized argument of a frame message and hands back what the
 * control writes, so callers such as the message dialog can set and read a check box without casts
 * of their own.
 */
#include "engine/controls/ctlbase.h"

// Each wrapper is one send with a fixed id; identical wrappers of different
// controls are one function, so the effect is the target control's.

int CtlSendValue71(FrameId frameId, u32 value) {
    // The number itself travels in the pointer argument, so the receiver must read it as a value
    // and not dereference it.
    return FrameSendMessage(frameId, 71, (void *)(unsigned_ptr)value, nullptr);
}

u32 CtlQueryValue71(FrameId frameId) {
    // Zeroed before the send, so a control that writes no answer reads as 0.
    u32 value = 0;
    FrameSendMessage(frameId, 71, nullptr, &value);
    return value;
}

void CtlSendMsg72(FrameId frameId) {
    FrameSendMessage(frameId, 72, nullptr, nullptr);
}

int CtlSendMsg72Arg(FrameId frameId, u32 value) {
    return FrameSendMessage(frameId, 72, (void *)(unsigned_ptr)value, nullptr);
}

u32 CtlQueryValue72(FrameId frameId) {
    u32 value = 0;
    FrameSendMessage(frameId, 72, nullptr, &value);
    return value;
}

int CtlSendMsg73Arg(FrameId frameId, u32 value) {
    return FrameSendMessage(frameId, 73, (void *)(unsigned_ptr)value, nullptr);
}

u32 CtlQueryValue73(FrameId frameId) {
    u32 value = 0;
    FrameSendMessage(frameId, 73, nullptr, &value);
    return value;
}

int CtlSendMsg75(FrameId frameId, unsigned_ptr value) {
    return FrameSendMessage(frameId, 75, (void *)value, nullptr);
}

int CtlSetText(FrameId frameId, const char16_t *codedText) {
    return FrameSendMessage(frameId, 76, (void *)codedText, nullptr);
}

int CtlSendParam78(FrameId frameId, unsigned_ptr value) {
    return FrameSendMessage(frameId, 78, (void *)value, nullptr);
}

// Unlike the value queries, this returns the send's result and leaves initialising `out` to the
// caller.
int CtlQueryMsg70(FrameId frameId, void *out) {
    return FrameSendMessage(frameId, 70, nullptr, out);
}
