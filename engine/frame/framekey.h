// Keyboard focus, modal frames and key registrations.
#pragma once

#include "engine/frame/framemsg.h"

struct Frame;

// Key part of a frame: the keys it holds and its key registrations.
struct FrameKeyPart {};

void IFrameKeyConstruct(Frame *frame);
// The class chain is complete: a modal frame takes the keyboard.
void IFrameKeyOnClassesReady(Frame *frame);
// Modal pop and focus, registrations and held keys.
void IFrameKeyReleaseTies(Frame *frame);
void IFrameKeyTeardown(Frame *frame);
void IFrameKeyOnStateChange(Frame *frame, u32 newState, u32 changed);

// The frame with the keyboard focus; 0 (null) for none.
FrameId FrameGetFocus();
Frame *IFrameGetFocus();
