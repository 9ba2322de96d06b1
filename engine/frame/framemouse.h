// Mouse input of frames: hit testing, the frame under the mouse, capture and
// drag and drop.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/event/event.h"
#include "engine/frame/framemsg.h"

struct Frame;

// Kinds of mouse input a frame accepts (FrameSetMouseFlags). A hit test asks
// for one mask and takes a frame only when it has every bit of it.
enum : u32 {
    FRAME_MOUSE_BUTTON0 = 0x1, // left button
    FRAME_MOUSE_BUTTON1 = 0x2, // middle button
    FRAME_MOUSE_BUTTON2 = 0x4, // right button
    FRAME_MOUSE_DROP = 0x8,    // drop target while dragging
    FRAME_MOUSE_HOVER = 0x10,  // mouse-over and moves without buttons
    FRAME_MOUSE_WHEEL = 0x20,
    FRAME_MOUSE_DEFAULT = FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER,
};

// Hit codes: 0 nothing, 1 the client area; others name non-client elements.
enum : int {
    FRAME_HIT_NONE = 0,
    FRAME_HIT_CLIENT = 1,
};

// One pressed button captured by one frame: moves and the release of that
// button go to the frame wherever the mouse is.
struct FrameMouseDispatchNode {
    u32 button;
    Frame *frame;
    CLink m_globalLink; // in the capture list of the whole system
    CLink m_frameLink;  // in the frame's m_dispatchList
};

// Mouse part of a frame: button state and mouse flags.
struct FrameMousePart {
    u32 m_buttonState = 0; // bit n: button n is pressed and captured by this frame
    u32 m_flags = FRAME_MOUSE_DEFAULT;
    CListDecl<FrameMouseDispatchNode, &FrameMouseDispatchNode::m_frameLink> m_dispatchList;
};

void IFrameMouseConstruct(Frame *frame);
// The class chain is complete: an ephemeral frame takes the ephemeral role.
void IFrameMouseOnClassesReady(Frame *frame);
// Releases captures and every role the frame holds; hands the ephemeral role
// to the nearest ephemeral ancestor.
void IFrameMouseReleaseTies(Frame *frame);
void IFrameMouseTeardown(Frame *frame);
void IFrameMouseOnStateChange(Frame *frame, u32 newState, u32 changed);

// --- Interface -------------------------------------------------------------------

// flags = set | (flags & ~clear); returns the new flags.
u32 FrameSetMouseFlags(FrameId frameId, u32 set, u32 clear);
// The frame under the mouse; 0 for none.
FrameId FrameGetMouseOverFrame();
// Switches the held button into relative mode: motion then arrives as
// EVENT_MOUSE_MOVE_RELATIVE.
void FrameSetRelativeMouse(u32 button);

// Drag flags of FrameDragStart.
enum : u32 {
    // Drop on the next press of the drag button; without it the drop comes
    // when the drag button is let go.
    FRAME_DRAG_DROP_ON_PRESS = 0x1,
};
// Drag kinds the game's windows share: a skill dragged from a skill bar's
// slot or from a skill list, with the payload {skill id, agent id, slot
// index}; the slot index MOUSE_OP_DRAG_SKILL_NO_SLOT marks a skill that
// comes from no bar slot.
constexpr u32 MOUSE_OP_DRAG_SKILL = 8;
constexpr u32 MOUSE_OP_DRAG_SKILL_NO_SLOT = 8;
// The start menu's drags, with the item (u32) as the payload: an item
// dragged out of the menu, and a pinned icon being moved. A target answers
// with the kind it takes: the game view both, an icon's place a moved
// icon, the start menu bar 9 for a moved icon (which unpins it).
constexpr u32 MOUSE_OP_DRAG_MENU_ITEM = 9;
constexpr u32 MOUSE_OP_DRAG_MENU_ICON = 10;
// Starts a drag from the source frame with the button. With a size the data
// is copied for the drag's life; with 0 the pointer is passed on as given.
void FrameDragStart(FrameId sourceFrameId, u32 button, u32 dragFlags, u32 kind, const void *data, u32 size);
// Ends the running drag as not accepted; nothing without one.
void FrameDragCancel();
bool FrameIsDragging();
// Creates the drag-image frame (a popup of the root that is never hit) of
// the given size at the cursor less the hot-spot offset; returns its id.
FrameId FrameDragBegin(u32 styles, FrameProc frameProc, void *createParam, const MathVec2 &size,
                       const MathVec2 &offset);
// Closes the drag-image frame.
void FrameDragEnd();
// The drag-image frame and its hot-spot offset (null when none), for the
// cursor part that moves it with the mouse.
Frame *IFrameGetDragFrame(MathVec2 *offset);
bool IFrameIsDragFrame(const Frame *frame);

// Counted switch of the UI: +1 to show, -1 to hide. While the count is below
// 0, frames with FRAME_STATE_HIDE_WITH_UI are neither drawn nor hit. Returns
// whether the UI is shown.
bool FrameShowUi(bool show);
// The count of FrameShowUi: frames hidden with the UI are drawn while it is
// at or above 0.
i32 IFrameGetShowUiCount();

// Counted switch of mouse input: +1 to enable, -1 to disable. While the count
// is below 0 nothing is hit: presses, wheel and hover reach no frame, while
// releases still end the captures made before. Returns whether input is on.
bool FrameEnableInput(bool enable);
bool FrameIsInputEnabled();

// --- Inside the frame system -------------------------------------------------------

// Asks for the frame under the mouse to be found again on the next drawn frame.
void IFrameMouseRequestUpdate();
// Once per drawn frame: finds the frame under the mouse again if asked to.
void IFrameMouseRenderUpdate();
// The key part offers every key-down here first: Escape ends a running drag
// or closes the open ephemeral frame. True when the key was used up.
bool IFrameMouseOnKeyDown(u32 key);
// The key part's key-down and key-up handlers: the extra mouse buttons 3 and
// 4 arrive through them as keys 110 and 111.
void IFrameMouseSetKeyHandlers(EventHandler keyDown, EventHandler keyUp);
// The frame found under a mouse event for the mask, or null; *code receives
// the hit code.
Frame *IFrameHitTest(const EventMouse &evt, u32 mask, int *code);
// The last mouse event seen (x and y infinite before the first).
const EventMouse &IFrameGetLastMouseEvent();

// Event handlers, registered when the frame system starts.
void FrameOnMouseDown(const EventHdr *hdr, const void *data);
void FrameOnMouseLeave(const EventHdr *hdr, const void *data);
void FrameOnMouseMove(const EventHdr *hdr, const void *data);
void FrameOnMouseMoveRelative(const EventHdr *hdr, const void *data);
void FrameOnMouseUp(const EventHdr *hdr, const void *data);
void FrameOnMouseWheel(const EventHdr *hdr, const void *data);

// Engine keys the extra mouse buttons 3 and 4 become.
constexpr u32 FRAME_KEY_MOUSE_BUTTON3 = 110;
constexpr u32 FRAME_KEY_MOUSE_BUTTON4 = 111;
constexpr u32 FRAME_KEY_ESCAPE = 9;
