// What every control shares: the default control and dialog procedures that
// sit under the control procedures, the keyboard-focus walk driven by Tab
// and Shift+Tab, the numbering of control messages and notifications, and
// the thin wrappers through which callers send control messages.
//
// A control is a frame whose procedure understands its own messages, which
// each control numbers from CTL_MSG_FIRST (70) upward independently, and
// raises notifications to its parent numbered from CTL_NOTIFY_FIRST (6)
// upward, again per control. An id therefore means nothing without the
// target's class. A plain control's chain is: its procedure, CtlDefProc,
// FrameDefProc; an engine dialog's: its procedure, CtlDefDlgProc.
//
// A plain control procedure keeps its private record in the class parameter
// slot of the message header from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Frame style bit: the control takes the keyboard focus on a left mouse down
// and is a stop of the Tab walk.
constexpr u32 CTL_STYLE_FOCUSABLE = 0x1000;

// Control message and notification numbering.
constexpr u32 CTL_MSG_FIRST = FRAME_MSG_EX;       // 70: each control's first message
constexpr u32 CTL_NOTIFY_FIRST = FRAME_NOTIFY_EX; // 6: each control's first notification

// The engine key that moves the focus, and the one modifier that reverses it.
constexpr u32 CTL_KEY_TAB = 22;

// Flags of CtlFocusNext.
enum : u32 {
    CTL_FOCUS_BACKWARD = 0x1,  // last child first, previous siblings
    CTL_FOCUS_SKIP_SELF = 0x2, // the start and its subtree are not offered
};

// A focus-walk visitor: nonzero accepts the frame and stops the walk.
typedef int (*CtlFocusVisitor)(FrameId frameId, unsigned_ptr user);

// --- Procedures ----------------------------------------------------------------------

// The default control procedure: no default background, Tab and Shift+Tab
// inside a dialog, focus on a left mouse down for focusable controls.
int CtlDefProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The default dialog procedure (bottom class of an engine dialog): focus
// kept inside the dialog, enabling and disabling its whole tree.
int CtlDefDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Focus walk ----------------------------------------------------------------------

// Walks the frames after (or, backward, before) the start in tab order,
// children before their parent, offering each enabled, visible frame that
// has CtlDefProc to the visitor. The walk wraps only inside a dialog.
// Returns nonzero when it stopped (a frame accepted, or the walk came back to
// its start), 0 when it ran out of frames.
FrameId CtlFocusNext(FrameId start, u32 flags, CtlFocusVisitor visitor, unsigned_ptr user);
// The visitor used by the controls: a frame with CTL_STYLE_FOCUSABLE takes
// the keyboard focus and is accepted.
int CtlFocusTakeIfFocusable(FrameId frameId, unsigned_ptr user);
// Offers the frame's subtree, children first and the frame last; 1 when a
// frame accepted or the stop frame was met.
int CtlFocusSearchSubtree(FrameId frameId, FrameId stopId, u32 flags, CtlFocusVisitor visitor, unsigned_ptr user);
// Enables or disables every descendant of the dialog except popups and
// their subtrees.
void CtlDlgEnableTree(FrameId dialogId, int enable);

// --- Message wrappers ----------------------------------------------------------------
// One FrameSendMessage each; what the message does is the target control's.

int CtlSendValue71(FrameId frameId, u32 value);
u32 CtlQueryValue71(FrameId frameId);
void CtlSendMsg72(FrameId frameId);
int CtlSendMsg72Arg(FrameId frameId, u32 value);
u32 CtlQueryValue72(FrameId frameId);
int CtlSendMsg73Arg(FrameId frameId, u32 value);
u32 CtlQueryValue73(FrameId frameId);
int CtlSendMsg75(FrameId frameId, unsigned_ptr value);
int CtlSetText(FrameId frameId, const char16_t *codedText);
int CtlSendParam78(FrameId frameId, unsigned_ptr value);
int CtlQueryMsg70(FrameId frameId, void *out);
