// Frame timers. The frames that have timers form one global list, walked by
// the render pass with a marker so that handlers may set, kill and destroy
// freely while it runs; each frame's timers are walked the same way.
#include "engine/frame/frametimer.h"

#include <limits>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/pool.h"
#include "engine/frame/frameint.h"

namespace {

CListDecl<FrameTimerPart, &FrameTimerPart::m_link> s_frames;
CPool s_nodePool;
// Numbers the advance passes; a node stamped with the running pass is not
// advanced again in it.
u32 s_pass;

constexpr float TIMER_INFINITY = std::numeric_limits<float>::infinity();

FrameTimerNode *NewNode(u32 code, float seconds) {
    void *mem = s_nodePool.PoolAlloc(sizeof(FrameTimerNode), "FrameTimerNode");
    FrameTimerNode *node = new (mem) FrameTimerNode();
    node->code = code;
    node->period = seconds;
    node->elapsed = 0;
    return node;
}

void FreeNode(FrameTimerPart *part, FrameTimerNode *node) {
    part->m_timers.ListUnlink(node);
    --part->m_count;
    node->~FrameTimerNode();
    s_nodePool.PoolFree(node);
}

// A frame is on the list exactly while it has a timer.
void LeaveIfIdle(FrameTimerPart *part) {
    if (!part->m_count)
        part->m_link.Unlink();
}

// Advances one frame's timers. False when the frame was destroyed by a
// handler: its part is gone and the caller must not touch it.
bool AdvanceFrame(FrameTimerPart *part, float dt) {
    FrameTimerNode marker;
    marker.marker = true;
    marker.period = TIMER_INFINITY;
    part->m_timers.ListAddHead(&marker);
    for (;;) {
        FrameTimerNode *node = part->m_timers.Next(&marker);
        if (!node)
            break;
        part->m_timers.ListInsert(&marker, LIST_LINK_AFTER, node);
        // Markers of other walks, timers this pass already advanced (the
        // frame was walked again after a timer was set) and timers set
        // during this pass are left alone.
        if (node->marker || node->pass == s_pass)
            continue;
        node->pass = s_pass;
        node->elapsed = node->elapsed + dt;
        if (node->elapsed < node->period)
            continue;
        FrameMsgTimer msg = {node->code, node->elapsed};
        FreeNode(part, node);
        LeaveIfIdle(part);
        Frame *frame = Frame::FromTimer(part);
        IFrameSendMessage(frame, FRAME_MSG_TIMER, &msg, nullptr);
        if (!marker.link.IsLinked())
            return false;
    }
    part->m_timers.ListUnlink(&marker);
    return true;
}

Frame *FrameOf(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId);
}

} // namespace

void IFrameTimerConstruct(Frame *frame) {
    ASSERT(frame);
    ASSERT(!frame->timer.m_count);
}

void IFrameTimerReleaseTies(Frame *frame) {
    ASSERT(frame);
    FrameTimerPart *part = &frame->timer;
    while (FrameTimerNode *node = part->m_timers.Head()) {
        if (node->marker)
            part->m_timers.ListUnlink(node);
        else
            FreeNode(part, node);
    }
    ASSERT(!part->m_count);
    part->m_link.Unlink();
}

void FrameSetTimer(FrameId frameId, u32 code, float seconds) {
    ASSERT(frameId);
    ASSERT(seconds >= 0);
    ASSERT(seconds < TIMER_INFINITY);
    Frame *frame = FrameOf(frameId);
    FrameTimerPart *part = &frame->timer;
    FrameTimerNode *node = NewNode(code, seconds);
    // Stamped with the running pass (or the last one, between passes): a
    // timer set by a handler waits for the next pass, so a handler that
    // re-arms a 0-second timer cannot fire it again and again in one pass.
    node->pass = s_pass;
    part->m_timers.ListAddTail(node);
    ++part->m_count;
    s_frames.ListAddTail(part);
}

void FrameKillTimer(FrameId frameId, u32 code) {
    ASSERT(frameId);
    Frame *frame = FrameOf(frameId);
    FrameTimerPart *part = &frame->timer;
    FrameTimerNode *node = part->m_timers.Head();
    while (node) {
        FrameTimerNode *next = part->m_timers.Next(node);
        if (!node->marker && node->code == code)
            FreeNode(part, node);
        node = next;
    }
    LeaveIfIdle(part);
}

void IFrameAdvanceTimers(float seconds) {
    ++s_pass;
    FrameTimerPart marker;
    marker.m_marker = true;
    s_frames.ListAddHead(&marker);
    for (;;) {
        FrameTimerPart *part = s_frames.Next(&marker);
        if (!part)
            break;
        s_frames.ListInsert(&marker, LIST_LINK_AFTER, part);
        if (!part->m_marker)
            AdvanceFrame(part, seconds);
    }
    s_frames.ListUnlink(&marker);
}
