// Message delivery: sends to the top dispatchable class, notifications seen
// by the child before its parent, and broadcast to subscribers while
// handlers destroy, subscribe and broadcast again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "tests/engine/frame/frame_core_fixture.h"

namespace {

using FrameDispatchTest = FrameCoreFixture;

// The offset 7 is visible in a log line: the leak test at the end expects message 0x10000007,
// which is this id, so changing the offset means changing that pattern too.
constexpr u32 MSG_UI = FRAME_MSG_UI + 7;

// Each Seen entry lists the handler's number, the index of the class entry that ran and the frame
// id. The frame is created with proc 2, whose base is proc 1, so its own handler runs at entry 1
// and the base at entry 0.
TEST_F(FrameDispatchTest, SendReachesTheTopDispatchableClassOnly) {
    SetBase(2, 1, 0, nullptr);
    Frame *frame = Create(nullptr, 2, nullptr);
    FrameId id = IFrameGetId(frame);
    // The value set in m_answer for a proc is what its handler returns, and the send passes it
    // back: 5 from proc 2 here, 3 from proc 1 below.
    m_answer[2] = 5;
    int out = 0;
    m_records.clear();
    EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX, &m_paramA, &out), 5);
    EXPECT_EQ(Calls(FRAME_MSG_EX), (std::vector<Seen>{{2, 1, id}}));

    // An emptied top entry is skipped; so is a class not dispatchable.
    FrameSetClass(id, 1, nullptr, 0);
    m_answer[1] = 3;
    m_records.clear();
    EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX, nullptr, nullptr), 3);
    EXPECT_EQ(Calls(FRAME_MSG_EX), (std::vector<Seen>{{1, 0, id}}));
    // With entry 1 already emptied, clearing this flag leaves no class that can take the message.
    // The send then returns 0, although proc 1 would still answer 3, and no handler runs. The flag
    // is put back before the frame is destroyed.
    frame->msg.m_classes[0].flags &= ~CLASS_FLAG_DISPATCHABLE;
    m_records.clear();
    EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX, nullptr, nullptr), 0);
    EXPECT_TRUE(m_records.empty());
    frame->msg.m_classes[0].flags |= CLASS_FLAG_DISPATCHABLE;
    Destroy(frame);
}

// Each EXPECT_DEATH statement runs in a child process, so the failed assertion ends only that
// child. The frame here stays intact and serves the next check. Ids one below the public limit
// test the exact boundary.
TEST_F(FrameDispatchTest, PublicSendsRefuseTheFrameSystemsOwnIds) {
    Frame *frame = Create(nullptr, 0, nullptr);
    FrameId id = IFrameGetId(frame);
    const float rect[4] = {0, 0, 1, 1};
    EXPECT_DEATH(FrameSendMessage(id, FRAME_MSG_EX - 1, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameSendTextMessage(id, FRAME_MSG_SIZE_END, u"a", 1, rect, 0, 0, 0, nullptr, nullptr),
                 "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameBroadcast(FRAME_MSG_TICK, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameNotifyParent(id, FRAME_NOTIFY_EX - 1, 0, 0), "notifyId >= FRAME_NOTIFY_EX");
    EXPECT_DEATH(IFrameSendMessage(frame, FRAME_MSG_CREATE, nullptr, nullptr), "msgId != FRAME_MSG_CREATE");
    EXPECT_DEATH(IFrameSendMessage(frame, FRAME_MSG_DESTROY, nullptr, nullptr), "msgId != FRAME_MSG_DESTROY");
    // Id 0 names no frame, so the send must stop on it before looking at the message.
    EXPECT_DEATH(FrameSendMessage(0, FRAME_MSG_EX, nullptr, nullptr), "frameId");
    Destroy(frame);
}

TEST_F(FrameDispatchTest, TextAndPrepaintRequestsCarryTheirRecords) {
    Frame *frame = Create(nullptr, 0, nullptr);
    FrameId id = IFrameGetId(frame);
    FrameTextMsg text = {};
    FrameMsgPrepaint prepaint = {};
    // The handler copies the records by value, so the checks after the call don't depend on how
    // long the sender's own record lives. The hook stays set until the test ends, so the null
    // check on out also covers messages sent while the frame is destroyed.
    m_onMessage = [&](int, const FrameMsgHdr &hdr, void *msg, void *out) {
        EXPECT_EQ(out, nullptr);
        if (hdr.msgId == FRAME_MSG_EX + 3)
            text = *(FrameTextMsg *)msg;
        if (hdr.msgId == FRAME_MSG_PREPAINT)
            prepaint = *(FrameMsgPrepaint *)msg;
    };
    const float rect[4] = {1, 2, 3, 4};
    HGrModel model = nullptr;
    FrameSendTextMessage(id, FRAME_MSG_EX + 3, u"text", 0xFFFFFFFF, rect, 0x1, 0x8, 0xFF00FF00, nullptr, nullptr);
    // The count arrives just as it was passed. It is not replaced by the length of the text, which
    // is 4 here.
    EXPECT_EQ(text.count, 0xFFFFFFFFu);
    EXPECT_EQ(text.rect[3], 4.0f);
    EXPECT_EQ(text.alignFlags, 0x1u);
    EXPECT_EQ(text.fontFlags, 0x8u);
    EXPECT_EQ(text.color, 0xFF00FF00u);
    FrameRequestPrepaint(id, 3, 9, rect, 6, &model);
    EXPECT_EQ(prepaint.element, 3u);
    EXPECT_EQ(prepaint.value, 9u);
    EXPECT_EQ(prepaint.rect[1], 2.0f);
    EXPECT_EQ(prepaint.layer, 6u);
    // The record carries the address of the caller's handle, not its value, which is how a handler
    // can hand a model back although out is null.
    EXPECT_EQ(prepaint.model, &model);
    Destroy(frame);
}

TEST_F(FrameDispatchTest, NotificationReachesTheChildThenItsParent) {
    Frame *parent = Create(nullptr, 0, nullptr);
    // The last argument, 17, is the child's code. The parent gets it back in childCode, next to
    // the frame id.
    Frame *child = Create(parent, 1, nullptr, 17);
    FrameId childId = IFrameGetId(child);
    FrameMsgNotify seenByParent = {};
    bool swallow = false;
    bool destroyChild = false;
    m_onMessage = [&](int proc, const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_NOTIFY_SELF) {
            // A non-zero value written to out tells the notifier that the child has dealt with the
            // notification, so the parent is not called and the result is 0.
            if (swallow)
                *(int *)out = 1;
            // The child is destroyed inside its own handler. The notifier has to notice this after
            // the handler returns and stop with 0 instead of going on to the parent.
            if (destroyChild)
                Destroy(IFrameFromId(hdr.frameId));
        }
        if (hdr.msgId == FRAME_MSG_NOTIFY) {
            EXPECT_EQ(out, nullptr);
            seenByParent = *(FrameMsgNotify *)msg;
        }
    };
    // Proc 0 is the parent's handler, so 9 can come back only when the notification gets as far as
    // the parent.
    m_answer[0] = 9;

    struct Case {
        bool swallow;
        bool destroyChild;
        int result;
        std::vector<Seen> calls;
    };
    const FrameId parentId = IFrameGetId(parent);
    // The destroying case must stay last, because the child no longer exists after it. Only the
    // first case reaches the parent, so the seenByParent values checked after the loop come from
    // that one.
    const Case cases[] = {
        {false, false, 9, {{1, 0, childId}, {0, 0, parentId}}},
        {true, false, 0, {{1, 0, childId}}},  // the child keeps it
        {false, true, 0, {{1, 0, childId}}},  // the child is gone
    };
    for (const Case &c : cases) {
        swallow = c.swallow;
        destroyChild = c.destroyChild;
        m_records.clear();
        EXPECT_EQ(FrameNotifyParent(childId, FRAME_NOTIFY_EX + 2, 0x11, 0x22), c.result);
        // Calls returns the entries of one message id, so the two messages are fetched separately
        // and joined, the child's entry first, to match the layout of the expected lists.
        std::vector<Seen> calls = Calls(FRAME_MSG_NOTIFY_SELF);
        for (const Seen &s : Calls(FRAME_MSG_NOTIFY))
            calls.push_back(s);
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(seenByParent.childId, childId);
    EXPECT_EQ(seenByParent.childCode, 17);
    EXPECT_EQ(seenByParent.notifyId, FRAME_NOTIFY_EX + 2);
    EXPECT_EQ(seenByParent.param1, 0x11u);
    EXPECT_EQ(seenByParent.param2, 0x22u);

    // A frame without a parent notifies nobody, not even itself.
    m_records.clear();
    EXPECT_EQ(IFrameNotifyParent(m_root, FRAME_NOTIFY_CREATED, 0, 0), 0);
    EXPECT_TRUE(m_records.empty());
    Destroy(parent);
}

TEST_F(FrameDispatchTest, SubscriptionsAreOnePerFrameAndId) {
    Frame *frame = Create(nullptr, 0, nullptr);
    FrameId id = IFrameGetId(frame);
    FrameSubscribe(id, MSG_UI);
    // The repeated subscription adds nothing: one broadcast still gives one call. The subscription
    // to MSG_UI + 1 is separate and must survive the removal of MSG_UI below.
    FrameSubscribe(id, MSG_UI);
    FrameSubscribe(id, MSG_UI + 1);
    m_records.clear();
    FrameBroadcast(MSG_UI, nullptr, nullptr);
    EXPECT_EQ(Calls(MSG_UI).size(), 1u);
    FrameUnsubscribe(id, MSG_UI);
    FrameUnsubscribe(id, MSG_UI); // no longer subscribed: nothing
    m_records.clear();
    FrameBroadcast(MSG_UI, nullptr, nullptr);
    FrameBroadcast(MSG_UI + 2, nullptr, nullptr); // never subscribed to
    EXPECT_TRUE(m_records.empty());
    FrameBroadcast(MSG_UI + 1, nullptr, nullptr);
    EXPECT_EQ(Calls(MSG_UI + 1).size(), 1u);
    Destroy(frame);
}

// A broadcast's subscribers as frame ids, in delivery order.
std::vector<FrameId> Receivers(const std::vector<FrameCoreFixture::Seen> &seen) {
    std::vector<FrameId> ids;
    for (const FrameCoreFixture::Seen &s : seen)
        ids.push_back(s.frame);
    return ids;
}

TEST_F(FrameDispatchTest, BroadcastSkipsFramesGoneBeforeTheirTurnAndDefersNewOnes) {
    Frame *a = Create(nullptr, 0, nullptr);
    // Only b has proc 1, so the hook below can tell the second subscriber from the others by its
    // proc number.
    Frame *b = Create(nullptr, 1, nullptr);
    Frame *c = Create(nullptr, 0, nullptr);
    FrameId ida = IFrameGetId(a), idb = IFrameGetId(b), idc = IFrameGetId(c);
    for (FrameId id : {ida, idb, idc})
        FrameSubscribe(id, MSG_UI);
    FrameId idd = 0;
    int out = 0;
    m_onMessage = [&](int proc, const FrameMsgHdr &hdr, void *msg, void *o) {
        // Creating and destroying frames inside the handler can bring other messages through this
        // hook. They must leave before the checks on msg and o, which hold only for the broadcast.
        if (hdr.msgId != MSG_UI)
            return;
        EXPECT_EQ(msg, &m_paramA);
        EXPECT_EQ(o, &out);
        // The test on idd makes this happen once. Without it the second broadcast would destroy c
        // again and add another frame.
        if (proc == 1 && !idd) {
            DestroyId(idc);
            idd = IFrameGetId(Create(nullptr, 0, nullptr));
            FrameSubscribe(idd, MSG_UI);
        }
    };
    FrameBroadcast(MSG_UI, &m_paramA, &out);
    // c was subscribed when the broadcast began but is gone before its turn. The new frame
    // subscribed during the broadcast, so it has to wait for the next one.
    EXPECT_EQ(Receivers(Calls(MSG_UI)), (std::vector<FrameId>{ida, idb}));
    m_records.clear();
    FrameBroadcast(MSG_UI, &m_paramA, &out);
    EXPECT_EQ(Receivers(Calls(MSG_UI)), (std::vector<FrameId>{ida, idb, idd}));
}

TEST_F(FrameDispatchTest, NestedBroadcastReachesOnlyServedAndNewSubscribers) {
    Frame *frames[4];
    FrameId ids[4];
    for (int i = 0; i < 4; ++i) {
        frames[i] = Create(nullptr, i == 1 ? 1 : 0, nullptr);
        ids[i] = IFrameGetId(frames[i]);
        FrameSubscribe(ids[i], MSG_UI);
    }
    // The second subscriber subscribes a new frame and broadcasts again from
    // inside its handler, once.
    FrameId idNew = 0;
    std::vector<FrameId> inner;
    int depth = 0;
    m_onMessage = [&](int proc, const FrameMsgHdr &hdr, void *, void *) {
        if (hdr.msgId != MSG_UI)
            return;
        // depth is non-zero only while the inner broadcast runs, so this list separates its
        // receivers from the outer ones, which m_records mixes together.
        if (depth)
            inner.push_back(hdr.frameId);
        // The inner broadcast reaches this same frame again. idNew is already set by then, which
        // stops the recursion after one level.
        if (proc == 1 && !idNew) {
            idNew = IFrameGetId(Create(nullptr, 0, nullptr));
            FrameSubscribe(idNew, MSG_UI);
            ++depth;
            FrameBroadcast(MSG_UI, nullptr, nullptr);
            --depth;
        }
    };
    FrameBroadcast(MSG_UI, nullptr, nullptr);
    // The inner broadcast leaves out frames 2 and 3, whose turn in the outer one is still to come,
    // but does reach the frame that has just subscribed.
    EXPECT_EQ(inner, (std::vector<FrameId>{ids[0], ids[1], idNew}));
    // The outer broadcast goes on with the rest, and the order survives.
    std::vector<FrameId> all = Receivers(Calls(MSG_UI));
    // The first five calls are two from the outer broadcast (0, 1) and three from the inner one
    // (0, 1, new). What follows is the rest of the outer broadcast, and the new frame must not
    // appear in it.
    EXPECT_EQ(std::vector<FrameId>(all.begin() + 5, all.end()), (std::vector<FrameId>{ids[2], ids[3]}));
    m_records.clear();
    FrameBroadcast(MSG_UI, nullptr, nullptr);
    EXPECT_EQ(Receivers(Calls(MSG_UI)), (std::vector<FrameId>{ids[0], ids[1], ids[2], ids[3], idNew}));
}

TEST_F(FrameDispatchTest, DestroyedFrameLeavesEveryBroadcast) {
    Frame *a = Create(nullptr, 0, nullptr);
    Frame *b = Create(nullptr, 0, nullptr);
    FrameId ida = IFrameGetId(a);
    for (u32 msg = MSG_UI; msg < MSG_UI + 3; ++msg) {
        FrameSubscribe(ida, msg);
        FrameSubscribe(IFrameGetId(b), msg);
    }
    // b never unsubscribes. Destroying it must remove it from all three message lists, while a
    // stays on each of them.
    Destroy(b);
    for (u32 msg = MSG_UI; msg < MSG_UI + 3; ++msg) {
        m_records.clear();
        FrameBroadcast(msg, nullptr, nullptr);
        EXPECT_EQ(Receivers(Calls(msg)), (std::vector<FrameId>{ida})) << msg;
    }
}

// The death test matches its pattern against the child's stderr, so log text has to be written
// there. The cast keeps only the low byte of each character, which is enough for the ASCII text
// expected.
void CopyToStderr(int, const char16_t *text) {
    for (; *text; ++text)
        fputc((char)*text, stderr);
    fputc('\n', stderr);
}

// Kept reachable so the leak checker leaves the deliberately leaked frame alone.
Frame *s_leaked;

// The body runs in a child process, where exit(0) starts the shutdown with the frame and its
// subscriptions still in place. The exit code must stay 0, so the leak may be logged but must not
// abort.
TEST_F(FrameDispatchTest, FrameLeakedAtExitIsLoggedNotFatal) {
    EXPECT_EXIT(
        {
            LogHandlerAdd(CopyToStderr);
            s_leaked = Create(nullptr, 0, nullptr);
            FrameSubscribe(IFrameGetId(s_leaked), MSG_UI);
            FrameSubscribe(IFrameGetId(s_leaked), MSG_UI + 1);
            exit(0);
        },
        testing::ExitedWithCode(0), "subscription\\(s\\) to message 0x10000007 outlive the frame system");
}

} // namespace
