// Tooltips of frames. Any frame may carry a tip record: the procedure,
// styles and create parameter of a frame to show while the mouse is over it,
// and where to put that frame. One tooltip is shown at a time, as an
// ordinary popup of the root with control code -1 that never takes the mouse.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct Frame;

// Edge bits of a tip placement: which point of the owner's frame rectangle
// is the anchor, and which side of the tooltip goes to it. With neither bit
// of an axis, the middle of that axis.
enum : u32 {
    FRAME_TIP_EDGE_Y0 = 0x1, // the lower y
    FRAME_TIP_EDGE_X0 = 0x2, // the left x
    FRAME_TIP_EDGE_X1 = 0x4, // the right x
    FRAME_TIP_EDGE_Y1 = 0x8, // the higher y
    // By default the tooltip's lower-left corner sits on the owner's
    // upper-right corner.
    FRAME_TIP_OWNER_EDGES_DEFAULT = FRAME_TIP_EDGE_X1 | FRAME_TIP_EDGE_Y1,
    FRAME_TIP_TIP_EDGES_DEFAULT = FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y0,
};

// A tip record; the copied create bytes follow it in the same block.
struct alignas(16) FrameTip {
    u32 styles;        // of the tooltip frame; FRAME_STYLE_POPUP is added
    FrameProc proc;    // none: no tooltip
    void *createParam; // the copy behind the record, or the caller's pointer
    u32 createBytes;   // bytes copied behind the record
    u32 capacity;      // room behind the record
    u32 ownerEdges;
    u32 tipEdges;
    float offset[2]; // added to the tooltip's position
};

// Tip part of a frame: its tip record, or none.
struct FrameTipPart {
    FrameTip *m_tip = nullptr;
};

void IFrameTipConstruct(Frame *frame);
// Removes the shown tooltip when it is this frame's and frees the record.
void IFrameTipReleaseTies(Frame *frame);

// Sets the frame's tooltip: its styles, procedure and create parameter. With
// a byte count the bytes are copied and the copy is passed; with 0 the
// caller's pointer is passed and must stay valid while the tip exists. A
// shown tooltip of this frame is replaced at once.
void FrameSetTip(FrameId frameId, u32 styles, FrameProc frameProc, void *createParam, u32 createBytes);
// Where the tooltip goes: owner and tip edge bits (FRAME_TIP_EDGE_*) and an
// offset of two floats added to its position.
void FrameSetTipPlacement(FrameId frameId, u32 ownerEdges, u32 tipEdges, const float offset[2]);
// Removes the tooltip and keeps the placement; the frame stays the one whose
// tip is wanted, showing nothing.
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);
// The shown tooltip's content changed size (its text arrived): measures it
// again and places it against its owner as when it was shown. Nothing for a
// frame that is not the shown tooltip.
void FrameTipUpdatePlacement(FrameId tipFrameId);

// --- Inside the frame system ---------------------------------------------------

// The mouse part names the tip part of the frame under the mouse (null for
// none) on every move. The tooltip stays while the mouse is over it.
void IFrameSetActiveTip(FrameTipPart *part);
// The tip part whose tooltip is wanted now, or null.
FrameTipPart *IFrameGetActiveTip();
// The frame is the shown tooltip frame: the root's child with code -1.
bool IFrameIsTipFrame(const Frame *frame);
