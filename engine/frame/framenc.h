// Non-client handling of frames: moving and sizing by the mouse, titles and
// hot-key texts.
//
// A frame's procedure answers FRAME_MSG_HIT_TEST with an element code; the
// codes below act by themselves: the close button, the move handle and the
// eight resize handles. Every other non-zero code except 1 is tracked for
// hover only. The frame hears FRAME_MSG_NONCLIENT_HOVER whenever the pressed
// or hovered element changes, so that it can draw them.
#pragma once

#include "base/rtl/types.h"

struct Frame;
struct EventMouse;
typedef u32 FrameId;

enum : u32 {
    FRAME_NC_CLOSE = 2,
    FRAME_NC_TOP_LEFT = 4,
    FRAME_NC_TOP_RIGHT = 5,
    FRAME_NC_BOTTOM_RIGHT = 6,
    FRAME_NC_BOTTOM_LEFT = 7,
    FRAME_NC_TOP = 8,
    FRAME_NC_RIGHT = 9,
    FRAME_NC_BOTTOM = 10,
    FRAME_NC_LEFT = 11,
    FRAME_NC_MOVE = 12,
};

// Distance in frame units the mouse travels before a move or resize starts.
constexpr float FRAME_NC_THRESHOLD = 4.0f;
// Smallest extent a resize by the mouse leaves.
constexpr float FRAME_NC_MIN_EXTENT = 10.0f;

// Non-client part of a frame: nothing of its own; titles live in a table
// of the frames that have one.
struct FrameNonClientPart {};

void IFrameNonClientConstruct(Frame *frame);
// Forgets the frame's title and hot-key text and their pending decodes.
void IFrameNonClientTeardown(Frame *frame);
// Decodes every title and hot-key text again (UI language change).
void IFrameNonClientRedecodeAll();

// The frame's title and hot-key text, given as coded text and decoded in the
// background; the frame's content is repainted when a text arrives.
void FrameSetTitle(FrameId frameId, const char16_t *encodedTitle);
void FrameSetHotkeyText(FrameId frameId, const char16_t *encodedHotkey);
// The decoded text, or "" while there is none.
const char16_t *FrameGetTitle(FrameId frameId);
const char16_t *FrameGetHotkeyText(FrameId frameId);

// --- For the mouse part: the frame whose non-client part follows the mouse ---
// `hit` is the frame's element code under the mouse, 0 over another frame.
void IFrameNonClientPress(Frame *frame, const EventMouse &event, u32 hit);
void IFrameNonClientMove(Frame *frame, const EventMouse &event, u32 hit);
void IFrameNonClientRelease(Frame *frame, const EventMouse &event, u32 hit);
// The frame no longer follows the mouse.
void IFrameNonClientLeave(Frame *frame);

// --- For the content and cursor parts ---
// The pressed and hovered elements of the frame; {0, 0} unless it follows
// the mouse.
void IFrameNonClientGetElements(const Frame *frame, u32 *clickElement, u32 *trackElement);
// The system cursor the non-client element under the mouse asks for; 0 for
// none.
u32 IFrameNonClientGetCursor();
