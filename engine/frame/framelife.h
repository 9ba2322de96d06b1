// Frame lifecycle: starting and stopping the frame system, creating,
// closing and destroying frames, the state word with its change fan-out,
// show and enable, and the UI language switch.
#pragma once

#include "base/rtl/types.h"

struct Frame;

enum : u32 {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_POPUP = 0x20,
    FRAME_STYLE_VIEWPORT = 0x40,
    FRAME_STYLE_PARENT_RECT = 0x80,
    FRAME_STYLE_PARENT_LAYOUT = 0x100,
    FRAME_STYLE_PARENT_SIZE = 0x200,
    FRAME_STYLE_OVERLAY = 0x400,
};

enum : u32 {
    FRAME_STATE_CLIP_CHILDREN = 0x1,
    FRAME_STATE_CLIPPED_OUT = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_DESTROYING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUS = 0x20,
    FRAME_STATE_MOUSE_OVER = 0x40,
    FRAME_STATE_DRAG_HOVER = 0x80,
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_OPACITY_NOTIFY = 0x400,
    FRAME_STATE_PLACED = 0x800,
    FRAME_STATE_NO_CACHE_DRAW = 0x1000,
    FRAME_STATE_LAYOUT_PENDING = 0x2000,
    FRAME_STATE_HIDE_WITH_UI = 0x4000,
    FRAME_STATE_MOVING = 0x8000,
    FRAME_STATE_SIZING = 0x10000,
    FRAME_STATE_TRANSPARENT = 0x20000,
    // Any of these in a frame or an ancestor: not visible.
    FRAME_STATE_NOT_VISIBLE = 0x20202,
};

// State part of a frame.
struct FrameState {
    u32 m_bits = FRAME_STATE_HIDE_WITH_UI;
    bool Test(u32 mask) const { return (m_bits & mask) != 0; }
};

void IFrameStateConstruct(Frame *frame);
// The class chain is complete: style 0x1 hides, style 0x2 disables.
void IFrameStateOnClassesReady(Frame *frame);
