// Frame lifecycle: starting and stopping the frame system, creating,
// closing and destroying frames, the state word with its change fan-out,
// show and enable, and the UI language switch.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grdev.h"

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
    // Destruction has passed the children and tears the frame itself down.
    bool m_tearingDown = false;
    // Destruction waits for a child whose own destruction is under way.
    bool m_destroyPending = false;
    bool Test(u32 mask) const { return (m_bits & mask) != 0; }
};

// --- The frame system ----------------------------------------------------------

// Starts the frame system on a renderer device, inside the interactive event
// context: binds the event system to the device, registers the frame
// system's event handlers and creates the root frame.
void FrameInitialize(HGrDevice device);
// Destroys every frame and stops the frame system; it may be started again.
void FrameShutdown();
bool FrameIsInitialized();

// --- Frames --------------------------------------------------------------------

// Creates a frame under the parent (0: the root) with its styles
// (FRAME_STYLE_*), control code, creating procedure, create parameter and an
// optional name. The returned id is already invalid when a handler destroyed
// the frame during its creation.
FrameId FrameCreate(FrameId parentId, u32 styles, i32 code, FrameProc proc, void *createParam,
                    const char16_t *name);
// Destroys the frame: its children first (the last first), then its
// classes (top first) and its parts. An id no longer valid is ignored.
void FrameDestroy(FrameId frameId);
// Destroys every child of the frame and keeps the frame.
void FrameDestroyChildren(FrameId frameId);
// Asks the frame's classes and then its parent whether it may close, and
// destroys it unless one of them refuses.
void FrameClose(FrameId frameId);
// Makes the popup holding the frame the active one.
void FrameActivate(FrameId frameId);

// Shows or hides the frame: without a change, the current state (1 shown, 0
// hidden); else the answer to FRAME_MSG_SHOW.
int FrameShow(FrameId frameId, int show);
// Enables or disables the frame, as FrameShow does with FRAME_MSG_ENABLE.
int FrameEnable(FrameId frameId, int enable);
bool FrameIsShown(FrameId frameId);
// Neither the frame nor an ancestor has a bit of FRAME_STATE_NOT_VISIBLE.
bool FrameIsVisible(FrameId frameId);
bool FrameIsEnabled(FrameId frameId);
// Neither the frame nor an ancestor up to the nearest popup or overlay
// (itself included) is disabled.
bool FrameIsEnabledInTree(FrameId frameId);
bool FrameHasFocus(FrameId frameId);
bool FrameIsMouseOver(FrameId frameId);
bool FrameIsDestroying(FrameId frameId);
void FrameSetOpacityNotify(FrameId frameId, int on);
void FrameSetStateFlag4000(FrameId frameId, int on);
// Clears FRAME_STATE_NO_CACHE_DRAW when enabled, sets it otherwise.
void FrameEnableCacheDraw(FrameId frameId, int enable);
// Frames with FRAME_STATE_HIDE_WITH_UI are drawn (the FrameShowUi count is
// not negative).
bool FrameIsUiShown();

// --- Global switches -------------------------------------------------------------

enum : u32 {
    FRAME_LANGUAGE_KEEP_FONTS = 0x1, // fonts, screen scale and placement stay
    FRAME_LANGUAGE_FLAG = 0x2,       // passed on as the broadcast's flag
};
// Switches the UI language: fonts, screen scale and placement are redone
// (unless FRAME_LANGUAGE_KEEP_FONTS), the non-client texts decoded again and
// FRAME_MSG_LANGUAGE_CHANGED broadcast with {language, flag}.
void FrameSetUiLanguage(u32 language, u32 flags);
// The UI size class (-1..2) last set by FrameSetUiSize.
int FrameGetUiSizeClass();
// Nothing chooses the size class automatically: always false.
bool FrameIsUiSizeAuto();
// Each coordinate to the nearest whole multiple of the pixel size.
void FrameSnapPointToPixel(float out[2], const float point[2]);

// --- Inside the frame system -----------------------------------------------------

// IFrameCreate and IFrameDestroy work on records; IFrameCreate returns null
// when a handler destroyed the new frame during its creation.
Frame *IFrameCreate(Frame *parent, u32 styles, i32 code, FrameProc proc, void *createParam,
                    const char16_t *name);
void IFrameDestroy(Frame *frame);
// Close request: true when the frame is gone afterwards, false when refused.
bool IFrameClose(Frame *frame);

// The one way to change a state word: new = ((old & ~clear) | set) ^ toggle;
// the cache, content, key and mouse parts are then told (new, old ^ new).
void IFrameChangeState(Frame *frame, u32 set, u32 clear, u32 toggle);
// Whether a change of the state word turned the frame (alone, ancestors
// aside) from visible to not visible or back.
inline bool IFrameStateVisibilityChanged(u32 newState, u32 changed) {
    u32 oldState = newState ^ changed;
    return !(oldState & FRAME_STATE_NOT_VISIBLE) != !(newState & FRAME_STATE_NOT_VISIBLE);
}
bool IFrameIsVisible(const Frame *frame);

void IFrameStateConstruct(Frame *frame);
// The class chain is complete: style 0x1 hides, style 0x2 disables.
void IFrameStateOnClassesReady(Frame *frame);

// The capture images of played-back input (640 x 480, ARGB 8888 and RGB 888
// level tables), or null while nothing is captured.
void **IFrameGetCaptureBits();
void **IFrameGetCaptureBufferBits();
