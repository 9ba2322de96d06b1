// Placement containers place their children against the edge they lie
// nearest to; frame queues show one queued frame program-wide, by queue
// priority and then by the order frames were posted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/framerect.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiplacement.h"

namespace {

// What the items heard, as "name:message" in order.
std::vector<std::string> g_heard;
std::map<FrameId, std::string> g_names;
// The answer items give to FRAMEQUEUE_ITEM_MSG_QUERY_HIDE.
int g_hideAnswer = 1;
std::vector<u32> g_shownBroadcasts;

// A queued item 40 x 20 that records the queue's messages to it.
int ItemProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        if (const std::string *name = *(const std::string *const *)msg)
            g_names[hdr.frameId] = *name;
        return 0;
    case FRAMEQUEUE_ITEM_MSG_ACTIVATED:
    case FRAMEQUEUE_ITEM_MSG_OTHER_WAITING:
        g_heard.push_back(g_names[hdr.frameId] + ":" + std::to_string(hdr.msgId));
        return 1;
    case FRAMEQUEUE_ITEM_MSG_QUERY_HIDE:
        *(int *)out = g_hideAnswer;
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        m.size[0] = 40;
        m.size[1] = 20;
        return 1;
    }
    }
    return 0;
}

int ShownRecorderProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_FRAME_QUEUE_SHOWN)
        g_shownBroadcasts.push_back(FrameMsgValue(msg));
    return 0;
}

class Placement : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_heard.clear();
        g_names.clear();
        g_hideAnswer = 1;
        g_shownBroadcasts.clear();
        m_recorder = FrameCreate(0, 0, 900, ShownRecorderProc, nullptr, nullptr);
        FrameSubscribe(m_recorder, UI_MSG_FRAME_QUEUE_SHOWN);
    }
    void TearDown() override {
        Enter();
        for (FrameId q : m_queues)
            FrameDestroy(q);
        FrameDestroy(m_recorder);
        EXPECT_EQ(UiFrameQueueTestCount(), 0u);
        EXPECT_EQ(UiFrameQueueTestGetActive(), 0u);
        FrameFixture::TearDown();
    }

    FrameId MakeQueue(i32 priority, u32 styles = 0) {
        FrameId q = FrameCreate(0, styles, 100 + (i32)m_queues.size(), UiFrameQueueProc, &priority, nullptr);
        m_queues.push_back(q);
        return q;
    }
    FrameId Post(FrameId queue, const std::string &name) {
        UiPlacementAdd add = {0, ++m_code, ItemProc, (void *)&name};
        FrameId item = 0;
        FrameSendMessage(queue, FRAMEQUEUE_MSG_ENQUEUE, &add, &item);
        EXPECT_NE(item, 0u);
        return item;
    }
    static std::string Active() {
        FrameId a = UiFrameQueueTestGetActive();
        return a ? g_names[a] : "";
    }
    static int Ask(FrameId item, u32 notifyId) {
        int answer = -1;
        FrameNotifyParent(item, notifyId, 0, (unsigned_ptr)&answer);
        return answer;
    }
    // Finishes the shown items one after the other; their names in order.
    static std::string DrainOrder() {
        std::string order;
        for (int guard = 0; guard < 20 && UiFrameQueueTestGetActive(); ++guard) {
            FrameId active = UiFrameQueueTestGetActive();
            order += g_names[active] + " ";
            EXPECT_TRUE(FrameIsShown(active));
            FrameNotifyParent(active, FRAMEQUEUE_NOTIFY_DONE, 0, 0);
            EXPECT_FALSE(FrameIsShown(active));
        }
        return order;
    }

    std::vector<FrameId> m_queues;
    FrameId m_recorder = 0;
    i32 m_code = 0;
};

// The walk order of the queues and the order in which posted items are shown.
TEST_F(Placement, QueuedFramesAreShownByPriorityThenByPostOrder) {
    FrameId low = MakeQueue(0), blurb = MakeQueue(0), npc = MakeQueue(3), temp = MakeQueue(1);
    // Highest priority first; a newer queue before older ones of its priority.
    const FrameId walk[] = {npc, temp, blurb, low};
    ASSERT_EQ(UiFrameQueueTestCount(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(UiFrameQueueTestGet(i), walk[i]) << i;

    // The first post is shown at once; later ones wait, and posting to the
    // shown item's queue tells that item.
    Post(low, "a");
    EXPECT_EQ(Active(), "a");
    Post(blurb, "b");
    Post(low, "c");
    Post(temp, "d");
    Post(npc, "e");
    EXPECT_EQ(Active(), "a");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a:70", "a:72"}));
    // Priority 3, then 1, then the two queues of priority 0 by post order.
    EXPECT_EQ(DrainOrder(), "a e d b c ");
    EXPECT_EQ(g_shownBroadcasts, (std::vector<u32>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(Placement, AnItemCanHideLeaveAndRejoinItsQueue) {
    FrameId q = MakeQueue(0), other = MakeQueue(0);
    FrameId a = Post(q, "a"), b = Post(q, "b");
    Post(other, "c");
    EXPECT_EQ(Ask(a, FRAMEQUEUE_NOTIFY_IS_ACTIVE), 1);
    EXPECT_EQ(Ask(b, FRAMEQUEUE_NOTIFY_IS_ACTIVE), 0);
    EXPECT_EQ(Ask(a, FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED), 1);
    EXPECT_EQ(Ask(b, FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED), 0);

    // Hidden, the item stays the shown one: nothing else comes up.
    FrameNotifyParent(a, FRAMEQUEUE_NOTIFY_HIDE, 0, 0);
    EXPECT_FALSE(FrameIsShown(a));
    EXPECT_EQ(Active(), "a");
    EXPECT_FALSE(FrameIsShown(b));
    // Leaving the queue without hiding lets the next one show; "a" goes to
    // the end of its siblings and is no longer counted as waiting.
    FrameShow(a, 1);
    FrameNotifyParent(a, FRAMEQUEUE_NOTIFY_DEQUEUE, 0, 0);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_EQ(Active(), "b");
    EXPECT_EQ(FrameGetRelative(q, FRAME_RELATION_LAST_CHILD, 0), a);
    EXPECT_EQ(Ask(b, FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED), 0);
    // Posted again, it waits behind "c", which was posted before.
    FrameNotifyParent(a, FRAMEQUEUE_NOTIFY_REQUEUE, 0, 0);
    EXPECT_EQ(Ask(b, FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED), 1);
    EXPECT_EQ(DrainOrder(), "b c a ");
}

TEST_F(Placement, RemovingAsksTheShownItemAndDestroysHiddenOnes) {
    FrameId q = MakeQueue(0);
    FrameId a = Post(q, "a"), b = Post(q, "b");
    // A hidden, waiting item is destroyed.
    FrameSendMessage(q, FRAMEQUEUE_MSG_REMOVE, (void *)(unsigned_ptr)(u32)FrameGetControlCode(b), nullptr);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(Active(), "a");
    // The shown item may refuse to hide: it leaves the queue but stays.
    Post(q, "c");
    g_hideAnswer = 0;
    FrameSendMessage(q, FRAMEQUEUE_MSG_REMOVE, (void *)(unsigned_ptr)(u32)FrameGetControlCode(a), nullptr);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_EQ(Active(), "c");
    // Shown but no longer queued: it stays.
    FrameSendMessage(q, FRAMEQUEUE_MSG_REMOVE, (void *)(unsigned_ptr)(u32)FrameGetControlCode(a), nullptr);
    EXPECT_TRUE(FrameIsValid(a));
    FrameId got = 0;
    FrameSendMessage(q, FRAMEQUEUE_MSG_GET_ITEM, (void *)(unsigned_ptr)(u32)FrameGetControlCode(a), &got);
    EXPECT_EQ(got, a);
    // Destroying the shown item shows nothing more; clearing empties the queue.
    FrameDestroy(UiFrameQueueTestGetActive());
    EXPECT_EQ(Active(), "");
    FrameSendMessage(q, FRAMEQUEUE_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(FrameGetRelative(q, FRAME_RELATION_FIRST_CHILD, 0), 0u);
}

TEST_F(Placement, ATemporaryQueueGoesWithItsLastItem) {
    FrameId q = MakeQueue(1, FRAMEQUEUE_STYLE_TEMPORARY);
    m_queues.pop_back(); // it destroys itself
    FrameId a = Post(q, "a"), b = Post(q, "b");
    FrameDestroy(a);
    EXPECT_TRUE(FrameIsValid(q));
    EXPECT_EQ(Active(), "b");
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(q));
    EXPECT_EQ(UiFrameQueueTestCount(), 0u);
}

// Where a container lies decides where its children go: x and y of a 40 x 20
// child in a 200 x 100 container.
TEST_F(Placement, ChildrenSitAgainstTheNearestEdgeOrCentred) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    struct Case {
        const char *where;
        float x, y; // the container's position (y grows upwards)
        float childX, childY;
    } cases[] = {
        {"lower left", 0, 0, 0, 0},
        {"upper right", screen.x - 200, screen.y - 100, 160, 80},
        {"centred", (screen.x - 200) / 2, (screen.y - 100) / 2, 80, 40},
        {"right edge, centred vertically", screen.x - 210, (screen.y - 100) / 2, 160, 40},
        {"near the top, left", 10, screen.y - 120, 0, 80},
    };
    for (const Case &c : cases) {
        FrameId container = FrameCreate(0, 0, 50, UiPlacementContainerProc, nullptr, nullptr);
        FrameSetRect(container, {c.x, c.y}, {200, 100});
        FrameId child = UiPlacementContainerAdd(container, 0, 7, ItemProc, nullptr);
        EXPECT_EQ(UiPlacementContainerGet(container, 7), child);
        EXPECT_EQ(UiPlacementContainerGet(container, 8), 0u);
        IFrameLayoutPass();
        MathVec2 pos, size, parent;
        u32 anchor;
        FrameGetRects(child, &pos, &size, &parent, &anchor);
        EXPECT_FLOAT_EQ(pos.x, c.childX) << c.where;
        EXPECT_FLOAT_EQ(pos.y, c.childY) << c.where;
        EXPECT_FLOAT_EQ(size.x, 40) << c.where;
        FrameSendMessage(container, PLACEMENT_MSG_DESTROY_ITEM, (void *)(unsigned_ptr)7u, nullptr);
        EXPECT_FALSE(FrameIsValid(child));
        FrameDestroy(container);
    }
}

} // namespace
