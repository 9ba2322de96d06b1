// Message delivery: sending to one frame, notifications from a child to its
// own classes and then its parent, and broadcast to the frames subscribed to
// an id. All delivery is synchronous and runs on the interactive context's
// thread; any handler may destroy any frame, so callers check FrameIsValid
// again before touching a frame after a send.
#pragma once

#include "base/rtl/list.h"
#include "engine/frame/framemsg.h"

struct Frame;
class CMsg;

// One subscription of one frame to one broadcast id; linked in the id's
// table entry (subscription order) and in the frame's own list.
struct FrameSubscriptionNode {
    CMsg *msg = nullptr; // the subscribing frame's message part
    u32 id = 0;
    CLink entryLink;
    CLink frameLink;
};

// Delivers to the frame's top dispatchable class; asserts "frameId" and
// "msgId >= FRAME_MSG_EX".
int FrameSendMessage(FrameId frameId, u32 msgId, void *msg, void *out);
// Builds a FrameTextMsg (count 0xFFFFFFFF: up to the terminating 0) and sends
// it with a null answer pointer.
int FrameSendTextMessage(FrameId frameId, u32 msgId, const char16_t *text, u32 count, const float rect[4],
                         u32 alignFlags, u32 fontFlags, u32 color, FrameTextParams *params,
                         CArray<HGrModel> *models);
// Asks the frame's top class for an element's look (FRAME_MSG_PREPAINT).
int FrameRequestPrepaint(FrameId frameId, u32 element, u32 value, const float rect[4], u32 layer,
                         HGrModel *modelOut);
// Raises a control notification (id FRAME_NOTIFY_EX and up): the child's own
// classes see it first as FRAME_MSG_NOTIFY_SELF and may keep it; otherwise
// the parent gets FRAME_MSG_NOTIFY. Returns the parent's answer, or 0.
int FrameNotifyParent(FrameId childId, u32 notifyId, unsigned_ptr param1, unsigned_ptr param2);

// At most one subscription per frame and id; subscribing again does nothing.
void FrameSubscribe(FrameId frameId, u32 msgId);
void FrameUnsubscribe(FrameId frameId, u32 msgId);
// Delivers to every subscriber of the id in subscription order, the same msg
// and out to each. Frames subscribing meanwhile wait for the next broadcast;
// frames destroyed or unsubscribed before their turn are skipped.
void FrameBroadcast(u32 msgId, void *msg, void *out);

// --- Inside the frame system ---------------------------------------------------

// FrameBroadcast without the id check, for the frame system's own 60 to 69.
void IFrameBroadcast(u32 msgId, void *msg, void *out);
// Delivery to the top dispatchable class, without the id range check.
int IFrameSendMessage(Frame *frame, u32 msgId, void *msg, void *out);
// The notification worker, without the id check (the frame system's own 1 to 5).
int IFrameNotifyParent(Frame *frame, u32 notifyId, unsigned_ptr param1, unsigned_ptr param2);
// Unlinks and frees every subscription of a frame (its message part's teardown).
void IFrameFreeSubscriptions(CMsg *msg);
