#include "engine/frame/framedispatch.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "engine/frame/frameint.h"

namespace {

// The subscribers of one broadcast id, in subscription order. An entry lives
// from the first subscription to its id until the program exits.
struct FrameSubscriptionEntry {
    u32 id = 0;
    CHashLink hashLink;
    CListDecl<FrameSubscriptionNode, &FrameSubscriptionNode::entryLink> list;

    ~FrameSubscriptionEntry() {
        // A frame leaked at exit still holds subscriptions: say so and let go
        // of them rather than fail in an exit-time destructor.
        if (list.Head()) {
            u32 count = 0;
            for (FrameSubscriptionNode *node = list.Head(); node; node = list.Next(node))
                count += node->msg ? 1 : 0;
            LogMsg(2, "Frames: %u subscription(s) to message 0x%x outlive the frame system", count, id);
            list.ListUnlinkAll();
        }
    }
};

class CFrameBroadcastTable {
public:
    CHashDecl<FrameSubscriptionEntry, &FrameSubscriptionEntry::hashLink> m_hash;

    ~CFrameBroadcastTable() { Clear(); }

    void Clear() {
        while (FrameSubscriptionEntry *entry = m_hash.Head()) {
            entry->~FrameSubscriptionEntry();
            MEM_FREE(entry);
        }
    }

    FrameSubscriptionEntry *Find(u32 id) const {
        return m_hash.HashFindDword(id, &FrameSubscriptionEntry::id);
    }
};

// Destroyed before the log, so a leaked subscription can still be logged.
CFrameBroadcastTable s_broadcast VX_INIT_PRIORITY(VX_INIT_ENGINE);

FrameSubscriptionNode *FindNode(CMsg *msg, u32 id) {
    for (FrameSubscriptionNode *node = msg->m_subscriptions.Head(); node;
         node = msg->m_subscriptions.Next(node)) {
        if (node->id == id)
            return node;
    }
    return nullptr;
}

void FreeNode(FrameSubscriptionNode *node) {
    node->~FrameSubscriptionNode();
    MEM_FREE(node);
}

} // namespace

int IFrameSendMessage(Frame *frame, u32 msgId, void *msg, void *out) {
    ASSERT(frame);
    if (msgId == FRAME_MSG_CREATE)
        AssertFail("msgId != FRAME_MSG_CREATE", __FILE__, __LINE__);
    if (msgId == FRAME_MSG_DESTROY)
        AssertFail("msgId != FRAME_MSG_DESTROY", __FILE__, __LINE__);
    CArray<FrameClass> &classes = frame->msg.m_classes;
    for (u32 i = classes.Count(); i-- > 0;) {
        FrameClass &cls = classes[i];
        if (!cls.proc || !(cls.flags & CLASS_FLAG_DISPATCHABLE))
            continue;
        FrameMsgHdr hdr;
        hdr.frameId = frame->msg.m_frameId;
        hdr.msgId = msgId;
        hdr.param = &cls.param;
        hdr.styles = frame->styles;
        hdr.classFlags = cls.flags;
        hdr.reserved = i;
        return cls.proc(hdr, msg, out);
    }
    return 0;
}

int FrameSendMessage(FrameId frameId, u32 msgId, void *msg, void *out) {
    ASSERT(frameId);
    if (!(msgId >= FRAME_MSG_EX))
        AssertFail("msgId >= FRAME_MSG_EX", __FILE__, __LINE__);
    return IFrameSendMessage(IFrameFromId(frameId), msgId, msg, out);
}

int FrameSendTextMessage(FrameId frameId, u32 msgId, const char16_t *text, u32 count, const float rect[4],
                         u32 alignFlags, u32 fontFlags, u32 color, FrameTextParams *params,
                         CArray<HGrModel> *models) {
    ASSERT(frameId);
    if (!(msgId >= FRAME_MSG_EX))
        AssertFail("msgId >= FRAME_MSG_EX", __FILE__, __LINE__);
    ASSERT(text);
    ASSERT(rect);
    FrameTextMsg record;
    record.text = text;
    record.count = count;
    for (u32 i = 0; i < 4; ++i)
        record.rect[i] = rect[i];
    record.alignFlags = alignFlags;
    record.fontFlags = fontFlags;
    record.color = color;
    record.params = params;
    record.models = models;
    return IFrameSendMessage(IFrameFromId(frameId), msgId, &record, nullptr);
}

int FrameRequestPrepaint(FrameId frameId, u32 element, u32 value, const float rect[4], u32 layer,
                         HGrModel *modelOut) {
    ASSERT(frameId);
    FrameMsgPrepaint record;
    record.element = element;
    record.value = value;
    for (u32 i = 0; i < 4; ++i)
        record.rect[i] = rect ? rect[i] : 0.0f;
    record.layer = layer;
    record.model = modelOut;
    return IFrameSendMessage(IFrameFromId(frameId), FRAME_MSG_PREPAINT, &record, nullptr);
}

int IFrameNotifyParent(Frame *frame, u32 notifyId, unsigned_ptr param1, unsigned_ptr param2) {
    ASSERT(frame);
    if (!IFrameGetParent(frame))
        return 0;
    FrameId id = frame->msg.m_frameId;
    FrameMsgNotify record;
    record.childId = id;
    record.childCode = frame->msg.m_code;
    record.notifyId = notifyId;
    record.param1 = param1;
    record.param2 = param2;
    int handled = 0;
    IFrameSendMessage(frame, FRAME_MSG_NOTIFY_SELF, &record, &handled);
    if (!FrameIdIsValid(id) || handled)
        return 0;
    // Looked up again: the child's own handler may have moved it.
    Frame *parent = IFrameGetParent(frame);
    if (!parent)
        return 0;
    return IFrameSendMessage(parent, FRAME_MSG_NOTIFY, &record, nullptr);
}

int FrameNotifyParent(FrameId childId, u32 notifyId, unsigned_ptr param1, unsigned_ptr param2) {
    ASSERT(childId);
    if (!(notifyId >= FRAME_NOTIFY_EX))
        AssertFail("notifyId >= FRAME_NOTIFY_EX", __FILE__, __LINE__);
    return IFrameNotifyParent(IFrameFromId(childId), notifyId, param1, param2);
}

void FrameSubscribe(FrameId frameId, u32 msgId) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    if (FindNode(&frame->msg, msgId))
        return;
    FrameSubscriptionEntry *entry = s_broadcast.Find(msgId);
    if (!entry) {
        entry = new (MEM_ALLOC(sizeof(FrameSubscriptionEntry), 0)) FrameSubscriptionEntry();
        entry->id = msgId;
        s_broadcast.m_hash.HashAdd(entry, HashDword(msgId));
    }
    FrameSubscriptionNode *node = new (MEM_ALLOC(sizeof(FrameSubscriptionNode), 0)) FrameSubscriptionNode();
    node->msg = &frame->msg;
    node->id = msgId;
    entry->list.ListAddTail(node);
    frame->msg.m_subscriptions.ListAddTail(node);
}

void FrameUnsubscribe(FrameId frameId, u32 msgId) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    if (FrameSubscriptionNode *node = FindNode(&frame->msg, msgId))
        FreeNode(node);
}

void IFrameFreeSubscriptions(CMsg *msg) {
    ASSERT(msg);
    while (FrameSubscriptionNode *node = msg->m_subscriptions.Head())
        FreeNode(node);
}

void IFrameBroadcast(u32 msgId, void *msg, void *out) {
    FrameSubscriptionEntry *entry = s_broadcast.Find(msgId);
    if (!entry)
        return;
    // Work on a local list of the subscribers not yet served; each goes back
    // to the entry's list just before its delivery. A frame destroyed or
    // unsubscribed meanwhile drops out of whichever list holds it, and a
    // nested broadcast of the same id sees only the frames served so far and
    // the new ones. A marker keeps the served frames ahead of the frames that
    // subscribe during the broadcast, so that the list stays in subscription
    // order; markers (no frame) are passed over by every walk.
    CListDecl<FrameSubscriptionNode, &FrameSubscriptionNode::entryLink> pending;
    pending.ListSplice(&entry->list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    FrameSubscriptionNode marker;
    marker.id = entry->id;
    entry->list.ListAddTail(&marker);
    while (FrameSubscriptionNode *node = pending.Head()) {
        if (node->id != entry->id)
            AssertFail("node->id == GetValue()", __FILE__, __LINE__);
        entry->list.ListInsert(node, LIST_LINK_BEFORE, &marker);
        if (node->msg)
            IFrameSendMessage(Frame::FromMsg(node->msg), msgId, msg, out);
    }
    entry->list.ListUnlink(&marker);
}

void FrameBroadcast(u32 msgId, void *msg, void *out) {
    if (!(msgId >= FRAME_MSG_EX))
        AssertFail("msgId >= FRAME_MSG_EX", __FILE__, __LINE__);
    IFrameBroadcast(msgId, msg, out);
}
