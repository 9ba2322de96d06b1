// Placement containers and the program-wide frame queues.
#include "vx/ui/uiplacement.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/frame/frame.h"
#include "engine/frame/framemouse.h"
#include "vx/ui/ui.h"

namespace {

// A registered queue; key = bitwise not of its priority, so that ascending
// keys walk from the highest priority down.
struct QueueEntry {
    FrameId frameId;
    // Priority 10 gives 0xFFFFFFF5 and priority 2 gives 0xFFFFFFFD, so the queue with priority 10
    // sorts first.
    u32 key;
};

// All live queues, sorted by ascending key. A queue enters at creation and leaves when destroyed;
// ActivateNext relies on the order.
CArray<QueueEntry> s_frameQueues;
// The one shown item of all queues together, 0 when there is none. It keeps its waiting order
// while shown and loses it in Dequeue.
FrameId s_activeQueueItem;
u32 s_queueOrder;

// Hands out increasing numbers, so a lower one means an older item. It wraps to 0 before reaching
// FRAMEQUEUE_NOT_QUEUED, as an item numbered with that value would count as not waiting.
u32 NextOrder() {
    const u32 order = s_queueOrder;
    s_queueOrder = order + 1 == FRAMEQUEUE_NOT_QUEUED ? 0 : order + 1;
    return order;
}

// The item's user data holds either its order number or the not queued mark, so items in a queue
// must not use their user data for anything else.
bool IsQueued(FrameId item) {
    return (u32)FrameGetUserData(item) != FRAMEQUEUE_NOT_QUEUED;
}

void BroadcastShown(u32 shown) {
    FrameBroadcast(UI_MSG_FRAME_QUEUE_SHOWN, (void *)(unsigned_ptr)shown, nullptr);
}

// Shows the oldest waiting item of the highest priority level that has one.
// Each queue offers only its first waiting child in sibling order.
void ActivateNext() {
    FrameId candidate = 0, candidateQueue = 0;
    u32 candidateOrder = 0;
    for (u32 i = 0; i < s_frameQueues.Count(); ++i) {
        const QueueEntry &entry = s_frameQueues.m_data[i];
        // Queues of equal priority compete by age, so the search goes on past the first find and
        // stops where the key changes. With keys 5, 5, 9 and a find in the first queue, the second
        // is still searched and the third is not.
        if (candidate && i && entry.key != s_frameQueues.m_data[i - 1].key)
            break;
        for (FrameId child = FrameGetRelative(entry.frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(entry.frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
            if (!IsQueued(child))
                continue;
            const u32 order = (u32)FrameGetUserData(child);
            if (!candidate || order < candidateOrder) {
                candidate = child;
                candidateOrder = order;
                candidateQueue = entry.frameId;
            }
            // Later siblings are not compared, because an item put back in the queue moves behind
            // its siblings when it gets its new number.
            break;
        }
    }
    // Set before the item is shown or told, so that an item asking whether it is active during
    // those calls gets yes. It also becomes 0 when nothing waits.
    s_activeQueueItem = candidate;
    if (!candidate)
        return;
    FrameShow(candidate, 1);
    FrameSendMessage(candidate, FRAMEQUEUE_ITEM_MSG_ACTIVATED, nullptr, nullptr);
    BroadcastShown(1);
    // The item's handler or a receiver of the broadcast may have destroyed the queue.
    if (FrameIsValid(candidateQueue)) {
        FrameInvalidateSize(candidateQueue);
        FrameInvalidateLayout(candidateQueue);
    }
}

// The item leaves its queue's waiting order and goes to the end of its
// siblings; the next item is shown when it was the shown one.
void Dequeue(FrameId item, bool hide) {
    // Must come before ActivateNext, which would otherwise find the same item again.
    FrameSetUserData(item, FRAMEQUEUE_NOT_QUEUED);
    FrameSetSiblingOrder(item, FRAME_SIBLING_BEFORE, 0);
    // Without hide the item stays on screen outside the queue, while the next one may be shown.
    if (hide) {
        FrameShow(item, 0);
        BroadcastShown(0);
    }
    if (item == s_activeQueueItem) {
        s_activeQueueItem = 0;
        ActivateNext();
    }
}

// Looks only at siblings behind the item; waiting ones in front of it do not count.
bool HasLaterQueuedSibling(FrameId queue, FrameId item) {
    for (FrameId next = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, item); next;
         next = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, next)) {
        if (IsQueued(next))
            return true;
    }
    return false;
}

// The item is passed in because it is still among the children while it reports its own
// destruction.
bool HasOtherChild(FrameId queue, FrameId item) {
    for (FrameId child = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (child != item)
            return true;
    }
    return false;
}

void OnItemNotify(const FrameMsgHdr &hdr, const FrameMsgNotify &n) {
    const FrameId queue = hdr.frameId, item = n.childId;
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYING:
        // Clears the active item if it is this one, so no destroyed frame stays recorded as
        // active, and lets the next item appear.
        Dequeue(item, true);
        // A temporary queue goes with its last child, unless its own destruction is what removes
        // the children.
        if ((hdr.styles & FRAMEQUEUE_STYLE_TEMPORARY) && !FrameIsDestroying(queue) && !HasOtherChild(queue, item))
            FrameDestroy(queue);
        return;
    case FRAMEQUEUE_NOTIFY_DONE:
        Dequeue(item, true);
        return;
    case FRAMEQUEUE_NOTIFY_DEQUEUE:
        Dequeue(item, false);
        return;
    case FRAMEQUEUE_NOTIFY_HIDE:
        // The item keeps its number and stays active if it was, so no other item takes its place.
        FrameShow(item, 0);
        BroadcastShown(0);
        return;
    case FRAMEQUEUE_NOTIFY_REQUEUE:
        // An active or waiting item keeps its place, so asking again does not send it to the back.
        if (item == s_activeQueueItem || IsQueued(item))
            return;
        FrameSetUserData(item, NextOrder());
        FrameSetSiblingOrder(item, FRAME_SIBLING_BEFORE, 0);
        if (!s_activeQueueItem)
            ActivateNext();
        return;
    case FRAMEQUEUE_NOTIFY_IS_ACTIVE: {
        int *isActive = (int *)n.param2;
        if (!isActive)
            AssertFail("isActive", __FILE__, __LINE__);
        *isActive = item == s_activeQueueItem;
        return;
    }
    case FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED: {
        int *isSiblingEnqueued = (int *)n.param2;
        if (!isSiblingEnqueued)
            AssertFail("isSiblingEnqueued", __FILE__, __LINE__);
        *isSiblingEnqueued = HasLaterQueuedSibling(queue, item);
        return;
    }
    }
}

// A shown item that waits in the queue is asked whether it may hide, then
// leaves the queue; a shown item outside the queue stays; a hidden one goes.
void RemoveItem(FrameId item) {
    if (!FrameIsShown(item)) {
        FrameDestroy(item);
        return;
    }
    if (!IsQueued(item))
        return;
    // Stays 1 when the item does not answer, so hiding is the default.
    int hide = 1;
    FrameSendMessage(item, FRAMEQUEUE_ITEM_MSG_QUERY_HIDE, nullptr, &hide);
    // The item may destroy itself while being asked; its destruction notice has then already taken
    // it out of the queue.
    if (FrameIsValid(item))
        Dequeue(item, hide != 0);
}

FrameId Enqueue(FrameId queue, UiPlacementAdd *add) {
    FrameId item = 0;
    // The queue procedure has no case for this message, so its base, the placement container,
    // creates the child.
    FrameSendMessage(queue, PLACEMENT_MSG_ADD, add, &item);
    if (!item)
        return 0;
    FrameShow(item, 0);
    // An item that left the queue during its own creation already has the not queued mark. Giving
    // it a number here would put it back.
    if (IsQueued(item))
        FrameSetUserData(item, NextOrder());
    // The shown item stays, whatever the priority of the new one. It hears of the newcomer only
    // when both belong to the same queue.
    if (s_activeQueueItem) {
        if (FrameGetParent(s_activeQueueItem) == queue)
            FrameSendMessage(s_activeQueueItem, FRAMEQUEUE_ITEM_MSG_OTHER_WAITING, nullptr, nullptr);
    } else {
        // The new item can be shown and told so before this function returns its id to the caller.
        ActivateNext();
    }
    return item;
}

} // namespace

int UiPlacementContainerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(f, 0, ~0u);
        return 0;
    case FRAME_MSG_RECT_CHANGED: {
        const FrameMsgRectChanged &r = *(const FrameMsgRectChanged *)msg;
        const u8 anchor = UiComputeAnchorFlags({r.x, r.y}, {r.width, r.height}, {r.parentWidth, r.parentHeight}, 0);
        // The slot holds the anchor flags themselves, not a pointer. A move that leaves the anchor
        // unchanged needs no new layout.
        if (*hdr.param != anchor) {
            *hdr.param = anchor;
            FrameInvalidateLayout(f);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        const float w = l.clientWidth, h = l.clientHeight;
        const unsigned_ptr anchor = *hdr.param;
        for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child)) {
            MathVec2 size;
            // Each child is measured against the whole area, so several children overlap instead
            // of sharing the room.
            FrameMeasure(&size, child, {w, h});
            // With a width of 800 and a child of 200, left gives 0, right 600 and neither 300.
            // Left wins when both flags are set.
            const float x = (anchor & UI_ANCHOR_LEFT) ? 0 : (anchor & UI_ANCHOR_RIGHT) ? w - size.x : (w - size.x) / 2;
            // The y axis points up, so the bottom anchor is 0 and the top anchor is the height
            // minus the child's.
            const float y = (anchor & UI_ANCHOR_BOTTOM) ? 0 : (anchor & UI_ANCHOR_TOP) ? h - size.y : (h - size.y) / 2;
            FrameSetRect(child, {x, y}, size);
        }
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        m.size[0] = m.availWidth;
        m.size[1] = m.availHeight;
        return 1;
    }
    case PLACEMENT_MSG_ADD: {
        const UiPlacementAdd &add = *(const UiPlacementAdd *)msg;
        ASSERT(out);
        *(FrameId *)out = FrameCreate(f, add.styles | PLACEMENT_CHILD_STYLES, add.code, add.proc, add.createParam,
                                      nullptr);
        return 1;
    }
    case PLACEMENT_MSG_DESTROY_ITEM: {
        // The message value is the child code itself, not a pointer. The item must exist, whereas
        // FRAMEQUEUE_MSG_REMOVE ignores a missing one.
        const FrameId itemFrame = FrameGetChild(f, (i32)(unsigned_ptr)msg);
        if (!itemFrame)
            AssertFail("itemFrame", __FILE__, __LINE__);
        FrameDestroy(itemFrame);
        return 1;
    }
    case PLACEMENT_MSG_GET_ITEM: {
        FrameId *itemFrame = (FrameId *)out;
        if (!itemFrame)
            AssertFail("itemFrame", __FILE__, __LINE__);
        *itemFrame = FrameGetChild(f, (i32)(unsigned_ptr)msg);
        return 1;
    }
    }
    return 0;
}

int UiFrameQueueProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiPlacementContainerProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const i32 *priority = msg ? *(const i32 *const *)msg : nullptr;
        if (!priority)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        const u32 key = ~(u32)*priority;
        // With no queue registered no item can be waiting, so numbering can start again.
        if (!s_frameQueues.Count())
            s_queueOrder = 0;
        u32 at = 0;
        // Stops at the first key that is not smaller, so a new queue goes in front of others with
        // its priority. Item age decides between those.
        while (at < s_frameQueues.Count() && s_frameQueues.m_data[at].key < key)
            ++at;
        ArrayInsert(s_frameQueues, at, QueueEntry{f, key});
        FrameSetMouseFlags(f, 0, ~0u);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        u32 at = 0;
        while (at < s_frameQueues.Count() && s_frameQueues.m_data[at].frameId != f)
            ++at;
        if (at == s_frameQueues.Count())
            AssertFail("ptr != term", __FILE__, __LINE__);
        // The ordered removal keeps the remaining keys sorted.
        ArrayRemoveOrdered(s_frameQueues, at);
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        OnItemNotify(hdr, *(const FrameMsgNotify *)msg);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAMEQUEUE_MSG_CLEAR:
        FrameDestroyChildren(f);
        return 1;
    case FRAMEQUEUE_MSG_REMOVE: {
        const FrameId item = FrameGetChild(f, (i32)(unsigned_ptr)msg);
        if (item)
            RemoveItem(item);
        return 1;
    }
    case FRAMEQUEUE_MSG_ENQUEUE: {
        const FrameId item = Enqueue(f, (UiPlacementAdd *)msg);
        // The caller may pass no output when it does not need the item's id.
        if (out)
            *(FrameId *)out = item;
        return 1;
    }
    case FRAMEQUEUE_MSG_GET_ITEM: {
        FrameId *childFrame = (FrameId *)out;
        if (!childFrame)
            AssertFail("childFrame", __FILE__, __LINE__);
        *childFrame = FrameGetChild(f, (i32)(unsigned_ptr)msg);
        return 1;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

FrameId UiPlacementContainerAdd(FrameId container, u32 styles, i32 code, FrameProc proc, void *createParam) {
    UiPlacementAdd add = {styles, code, proc, createParam};
    // Stays 0 when the frame does not answer the message.
    FrameId item = 0;
    FrameSendMessage(container, PLACEMENT_MSG_ADD, &add, &item);
    return item;
}

FrameId UiPlacementContainerGet(FrameId container, i32 code) {
    FrameId item = 0;
    // Going through u32 keeps a negative code intact: -1 travels as 0xFFFFFFFF and the handler's
    // cast to i32 gives -1 again.
    FrameSendMessage(container, PLACEMENT_MSG_GET_ITEM, (void *)(unsigned_ptr)(u32)code, &item);
    return item;
}

FrameId UiFrameQueueTestGetActive() {
    return s_activeQueueItem;
}

u32 UiFrameQueueTestCount() {
    return s_frameQueues.Count();
}

// Index 0 is the queue with the smallest key, the first that ActivateNext searches.
FrameId UiFrameQueueTestGet(u32 index) {
    ASSERT(index < s_frameQueues.Count());
    return s_frameQueues.m_data[index].frameId;
}
