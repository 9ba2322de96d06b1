// Placement containers and frame queues.
//
// A placement container is an invisible frame that places each child against
// the screen edge the container itself lies nearest to (or centred), so that
// a box in the lower right corner grows up and to the left.
//
// A frame queue is a placement container that shows its children one at a
// time. Screens post frames (speech bubbles, notices, dialogue lines) into
// queues; over all queues of the program exactly one queued frame is shown at
// a time: the oldest waiting one of the highest priority that has any.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Messages of the placement container.
enum : u32 {
    PLACEMENT_MSG_ADD = 70,          // UiPlacementAdd; out: FrameId
    PLACEMENT_MSG_DESTROY_ITEM = 71, // child code as value
    PLACEMENT_MSG_GET_ITEM = 72,     // child code as value; out: FrameId or 0
};

// Messages of the frame queue (beyond the container's).
enum : u32 {
    FRAMEQUEUE_MSG_CLEAR = 73,
    FRAMEQUEUE_MSG_REMOVE = 74,   // child code as value
    FRAMEQUEUE_MSG_ENQUEUE = 75,  // UiPlacementAdd; out: FrameId
    FRAMEQUEUE_MSG_GET_ITEM = 77, // child code as value; out: FrameId or 0
};

// Messages a queue sends its items.
enum : u32 {
    FRAMEQUEUE_ITEM_MSG_ACTIVATED = 70,     // the item is now shown
    FRAMEQUEUE_ITEM_MSG_QUERY_HIDE = 71,    // out: int, preset 1; 0 keeps it shown
    FRAMEQUEUE_ITEM_MSG_OTHER_WAITING = 72, // another item was posted to its queue
};

// Notifications an item raises to its queue (FrameNotifyParent).
enum : u32 {
    FRAMEQUEUE_NOTIFY_DONE = 6,                // dequeue and hide
    FRAMEQUEUE_NOTIFY_DEQUEUE = 7,             // leave the queue but stay visible
    FRAMEQUEUE_NOTIFY_HIDE = 8,                // hide, stay queued
    FRAMEQUEUE_NOTIFY_REQUEUE = 9,             // post again
    FRAMEQUEUE_NOTIFY_IS_ACTIVE = 10,          // param2: int *, 1 when shown by the queue
    FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED = 11, // param2: int *, 1 when a later sibling waits
};

// Broadcast with 1 when a queued frame is shown, 0 when one is hidden.
constexpr u32 UI_MSG_FRAME_QUEUE_SHOWN = 0x1000009a;

// A temporary queue: it destroys itself with its last item.
constexpr u32 FRAMEQUEUE_STYLE_TEMPORARY = 0x1000;
// Styles every placed child gets on top of its own.
constexpr u32 PLACEMENT_CHILD_STYLES = 0x300;
// A frame's user data word while it is not queued.
constexpr u32 FRAMEQUEUE_NOT_QUEUED = 0xFFFFFFFF;

// PLACEMENT_MSG_ADD and FRAMEQUEUE_MSG_ENQUEUE.
struct UiPlacementAdd {
    u32 styles;
    i32 code;
    FrameProc proc;
    void *createParam;
};

// The container's procedure; its class slot holds the anchor flags
// (UI_ANCHOR_*) of where it lies.
int UiPlacementContainerProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The queue's procedure; its create parameter points to the priority (i32).
int UiFrameQueueProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Creates a child in the container; its id.
FrameId UiPlacementContainerAdd(FrameId container, u32 styles, i32 code, FrameProc proc, void *createParam);
// The container's child with the code, or 0.
FrameId UiPlacementContainerGet(FrameId container, i32 code);

// --- Tests only ----------------------------------------------------------------------

// The queued frame shown now, or 0.
FrameId UiFrameQueueTestGetActive();
// Registered queues; the one at `index` in walk order (highest priority first).
u32 UiFrameQueueTestCount();
FrameId UiFrameQueueTestGet(u32 index);
