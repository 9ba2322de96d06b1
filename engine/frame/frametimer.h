// Frame timers: one-shot timers per frame, counted in the raw frame seconds
// of the render pass rather than wall-clock time. A timer that fires is
// gone; a repeating timer is re-armed by its FRAME_MSG_TIMER handler.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct Frame;

// One timer of a frame. Walk markers are nodes too, with an infinite period
// so that none is ever taken for a timer.
struct FrameTimerNode {
    u32 code = 0;
    float period = 0;  // seconds
    float elapsed = 0; // seconds advanced so far
    // The advance pass that last advanced the node or, for a node set during
    // a pass, that pass: such a node waits for the next one.
    u32 pass = 0;
    bool marker = false;
    CLink link;
};

// Timer part of a frame: its link among the frames that have timers and its
// timers in the order they were set.
struct FrameTimerPart {
    CLink m_link;
    CListDecl<FrameTimerNode, &FrameTimerNode::link> m_timers;
    u32 m_count = 0; // timers in m_timers, markers aside
    bool m_marker = false;
};

void IFrameTimerConstruct(Frame *frame);
// Frees the frame's timers and takes it off the list of frames with timers;
// a walk marker in its list is only unlinked.
void IFrameTimerReleaseTies(Frame *frame);

// Adds a timer of `seconds` (0 or more, finite) with a code of the frame's choosing at
// the end of its timers and moves the frame to the end of the frames with
// timers. A timer with the same code is not replaced: both run.
void FrameSetTimer(FrameId frameId, u32 code, float seconds);
// Removes every timer of the frame with this code.
void FrameKillTimer(FrameId frameId, u32 code);

// Advances every frame timer by the raw frame seconds; called once by each
// render pass that has a positive frame time. Each timer advances at most
// once per pass, and timers set during the pass wait for the next one.
void IFrameAdvanceTimers(float seconds);
