// Frame ids and class stacks: building the stack from the creating procedure
// down to its bases, bottom-up creation, passing messages to base classes,
// changing classes, procedure registration and id reuse across ticks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/frameint.h"
#include "tests/engine/frame/frame_core_fixture.h"

namespace {

using FrameCoreTest = FrameCoreFixture;

TEST_F(FrameCoreTest, StackIsBuiltFromTheBasesAndCreatedBottomUp) {
    // Class 2 derives from 1, 1 from 0; class 2 gives its base flags 0x5 and
    // its own create parameter, class 1 leaves its base the same parameter.
    SetBase(2, 1, 0x5, &m_paramB);
    SetBase(1, 0, 0, nullptr);
    Frame *frame = Create(nullptr, 2, &m_paramA);

    // Queries top-down with frame id 0, creates bottom-up with the frame id.
    EXPECT_EQ(Calls(FRAME_MSG_QUERY_BASE), (std::vector<Seen>{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}));
    FrameId id = IFrameGetId(frame);
    EXPECT_EQ(Calls(FRAME_MSG_CREATE), (std::vector<Seen>{{0, 0, id}, {1, 1, id}, {2, 2, id}}));

    ASSERT_EQ(frame->msg.m_classes.Count(), 3u);
    EXPECT_EQ(frame->msg.m_classes[0].proc, Proc(0));
    EXPECT_EQ(frame->msg.m_classes[1].proc, Proc(1));
    EXPECT_EQ(frame->msg.m_classes[2].proc, Proc(2));
    EXPECT_EQ(frame->msg.m_classes[1].flags, 0x5u | CLASS_FLAG_DISPATCHABLE);
    EXPECT_EQ(frame->msg.m_classes[2].flags, CLASS_FLAG_DISPATCHABLE);

    // Each class's create gets its own parameter: the top the given one, the
    // bases what their derived class reported.
    EXPECT_EQ(m_createParam[2], &m_paramA);
    EXPECT_EQ(m_createParam[1], &m_paramB);
    EXPECT_EQ(m_createParam[0], &m_paramB);
    // The header flags are those before the dispatchable bit was set.
    for (const Record &r : m_records) {
        if (r.msgId == FRAME_MSG_CREATE) {
            EXPECT_FALSE(r.classFlags & CLASS_FLAG_DISPATCHABLE) << "class " << r.proc;
        }
    }
    Destroy(frame);
}

TEST_F(FrameCoreTest, MessageSentDuringCreateReachesTheClassBeingCreated) {
    SetBase(2, 1, 0, nullptr);
    SetBase(1, 0, 0, nullptr);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Class k sends a message to its own frame and subscribes it to a
        // broadcast it raises at once.
        m_onCreate = [k](int proc, const FrameMsgHdr &hdr) {
            if (proc != k)
                return;
            FrameSendMessage(hdr.frameId, FRAME_MSG_EX + 1, nullptr, nullptr);
            FrameSubscribe(hdr.frameId, FRAME_MSG_UI + 1);
            FrameBroadcast(FRAME_MSG_UI + 1, nullptr, nullptr);
        };
        Frame *frame = Create(nullptr, 2, nullptr);
        EXPECT_EQ(Calls(FRAME_MSG_EX + 1), (std::vector<Seen>{{k, (u32)k, IFrameGetId(frame)}}));
        EXPECT_EQ(Calls(FRAME_MSG_UI + 1), (std::vector<Seen>{{k, (u32)k, IFrameGetId(frame)}}));
        Destroy(frame);
        m_records.clear();
    }
}

TEST_F(FrameCoreTest, DestroyReachesEveryClassTopFirstStillDispatchable) {
    SetBase(2, 1, 0, nullptr);
    SetBase(1, 0, 0, nullptr);
    Frame *frame = Create(nullptr, 2, nullptr);
    FrameId id = IFrameGetId(frame);
    m_records.clear();
    IFrameMsgDestroy(frame);
    EXPECT_EQ(Calls(FRAME_MSG_DESTROY), (std::vector<Seen>{{2, 2, id}, {1, 1, id}, {0, 0, id}}));
    for (const Record &r : m_records)
        EXPECT_TRUE(r.classFlags & CLASS_FLAG_DISPATCHABLE);
    EXPECT_EQ(frame->msg.m_classes.Count(), 0u);
    Release(frame);
}

TEST_F(FrameCoreTest, CallBaseProcWalksDownSkippingEmptyEntries) {
    SetBase(2, 1, 0, nullptr);
    SetBase(1, 0, 0, nullptr);
    Frame *frame = Create(nullptr, 2, nullptr);
    FrameId id = IFrameGetId(frame);
    // Class 1 is emptied; class 2 passes everything on, class 0 answers 7.
    FrameSetClass(id, 1, nullptr, 0);
    m_answer[0] = 7;
    m_passOn[2] = true;
    m_records.clear();
    EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX, nullptr, nullptr), 7);
    EXPECT_EQ(Calls(FRAME_MSG_EX), (std::vector<Seen>{{2, 2, id}, {0, 0, id}}));
    // Class 0 sees its own parameter slot, not the caller's.
    ASSERT_EQ(m_records.back().param, &frame->msg.m_classes[0].param);

    // Nothing for the messages the class machinery delivers, for frameless
    // headers and for frames gone meanwhile.
    struct Case {
        FrameId frameId;
        u32 msgId;
    };
    const Case cases[] = {{id, FRAME_MSG_CREATE}, {id, FRAME_MSG_DESTROY}, {0, FRAME_MSG_EX}, {0xFFFFF, FRAME_MSG_EX}};
    for (const Case &c : cases) {
        m_records.clear();
        FrameMsgHdr hdr = {c.frameId, c.msgId, nullptr, 0, 0, 2};
        EXPECT_EQ(FrameCallBaseProc(hdr, nullptr, nullptr), 0) << c.msgId;
        EXPECT_TRUE(m_records.empty()) << c.msgId;
    }
    Destroy(frame);
}

TEST_F(FrameCoreTest, SubclassAndSetClassCreateAndDestroyTheirClass) {
    Frame *frame = Create(nullptr, 0, nullptr);
    FrameId id = IFrameGetId(frame);
    m_answer[3] = 11;
    m_records.clear();
    EXPECT_EQ(FrameSubclass(id, Proc(3), 0x2), 1u);
    EXPECT_EQ(Calls(FRAME_MSG_CREATE), (std::vector<Seen>{{3, 1, id}}));
    EXPECT_EQ(m_createParam[3], nullptr); // a zero create parameter
    EXPECT_TRUE(FrameHasClass(id, Proc(3)));
    EXPECT_EQ(frame->msg.m_classes[1].flags, 0x2u | CLASS_FLAG_DISPATCHABLE);

    // Replacing class 1: the old one is destroyed, the new one's create answer returned.
    m_records.clear();
    EXPECT_EQ(FrameSetClass(id, 1, Proc(4), 0), 0);
    EXPECT_EQ(Calls(FRAME_MSG_DESTROY), (std::vector<Seen>{{3, 1, id}}));
    EXPECT_EQ(Calls(FRAME_MSG_CREATE), (std::vector<Seen>{{4, 1, id}}));
    EXPECT_FALSE(FrameHasClass(id, Proc(3)));

    // Flags of every entry with the procedure.
    FrameSetClassFlags(id, Proc(4), 0x30, 0x1);
    EXPECT_EQ(frame->msg.m_classes[1].flags, 0x30u | CLASS_FLAG_DISPATCHABLE);

    // Emptied, then dropped without a message.
    FrameSetClass(id, 1, nullptr, 0);
    m_records.clear();
    FrameUnsubclass(id, 1);
    EXPECT_TRUE(m_records.empty());
    EXPECT_EQ(frame->msg.m_classes.Count(), 1u);
    Destroy(frame);
}

TEST_F(FrameCoreTest, ClassOperationsRefuseBadRequests) {
    Frame *frame = Create(nullptr, 0, nullptr);
    FrameId id = IFrameGetId(frame);
    FrameSubclass(id, Proc(1), 0);
    frame->msg.m_classes[1].param = 1; // class 1 left state behind
    m_records.clear();
    EXPECT_DEATH(FrameSetClass(id, 1, Proc(2), 0), "!m_classes\\[index\\].param");
    EXPECT_TRUE(m_records.empty()); // the old class heard nothing
    EXPECT_DEATH(FrameUnsubclass(id, 0), "index == m_classes.Count\\(\\) - 1");
    EXPECT_DEATH(FrameSetClassFlags(id, Proc(1), CLASS_FLAG_DISPATCHABLE, 0), "CLASS_FLAG_DISPATCHABLE");
    EXPECT_DEATH(FrameSetClassFlags(id, nullptr, 0, 0), "subclassFrameProc");
    frame->msg.m_classes[1].param = 0;
    Destroy(frame);
}

TEST_F(FrameCoreTest, QueryBaseMustNotLoopOrClaimTheDispatchableBit) {
    SetBase(1, 1, 0, nullptr);
    EXPECT_DEATH(Create(nullptr, 1, nullptr), "baseProc != proc");
    SetBase(1, 0, CLASS_FLAG_DISPATCHABLE, nullptr);
    EXPECT_DEATH(Create(nullptr, 1, nullptr), "baseFlags & CLASS_FLAG_DISPATCHABLE");
}

TEST_F(FrameCoreTest, ProceduresRegisterOnFirstUseAndUnregisterWithTheLastFrame) {
    ASSERT_EQ(IFrameGetLiveCount(), 1u); // the root
    SetBase(1, 0, 0, nullptr);
    Frame *a = Create(nullptr, 1, nullptr);
    // Registered once, each before its first query.
    std::vector<std::pair<int, u32>> firstTwo;
    for (const Record &r : m_records) {
        if (r.msgId == FRAME_MSG_CLASS_REGISTER || r.msgId == FRAME_MSG_QUERY_BASE)
            firstTwo.push_back({r.proc, r.msgId});
    }
    EXPECT_EQ(firstTwo, (std::vector<std::pair<int, u32>>{{1, FRAME_MSG_CLASS_REGISTER},
                                                          {1, FRAME_MSG_QUERY_BASE},
                                                          {0, FRAME_MSG_CLASS_REGISTER},
                                                          {0, FRAME_MSG_QUERY_BASE}}));
    Frame *b = Create(nullptr, 1, nullptr);
    EXPECT_EQ(Calls(FRAME_MSG_CLASS_REGISTER).size(), 2u);
    Destroy(a);
    Destroy(b);
    EXPECT_TRUE(Calls(FRAME_MSG_CLASS_UNREGISTER).empty());
    m_records.clear();
    Destroy(m_root);
    // Highest address first, with a header of zeros but for the id.
    std::vector<Seen> unregistered = Calls(FRAME_MSG_CLASS_UNREGISTER);
    ASSERT_EQ(unregistered.size(), 3u);
    for (size_t i = 1; i < unregistered.size(); ++i)
        EXPECT_GT((unsigned_ptr)Proc(unregistered[i - 1].proc), (unsigned_ptr)Proc(unregistered[i].proc));
    for (const Record &r : m_records) {
        if (r.msgId == FRAME_MSG_CLASS_UNREGISTER) {
            EXPECT_EQ(r.frameId, 0u);
            EXPECT_EQ(r.param, nullptr);
        }
    }
    // New frames register their procedures again.
    m_records.clear();
    CreateRoot();
    Create(nullptr, 0, nullptr);
    EXPECT_EQ(Calls(FRAME_MSG_CLASS_REGISTER), (std::vector<Seen>{{ROOT_PROC, 0, 0}, {0, 0, 0}}));
}

TEST_F(FrameCoreTest, ReleasedIdsComeBackFromTheNextTickLastReleasedFirst) {
    Frame *frames[4];
    for (Frame *&f : frames)
        f = Create(nullptr, 0, nullptr);
    FrameId x = IFrameGetId(frames[1]);
    FrameId y = IFrameGetId(frames[3]);
    Destroy(frames[1]);
    Destroy(frames[3]);
    EXPECT_FALSE(FrameIsValid(x));
    EXPECT_FALSE(FrameIsValid(y));

    // Same tick: neither released id is given out.
    Frame *sameTick = Create(nullptr, 0, nullptr);
    EXPECT_NE(IFrameGetId(sameTick), x);
    EXPECT_NE(IFrameGetId(sameTick), y);

    IFrameRecycleIds();
    Frame *next1 = Create(nullptr, 0, nullptr);
    Frame *next2 = Create(nullptr, 0, nullptr);
    EXPECT_EQ(IFrameGetId(next1), y);
    EXPECT_EQ(IFrameGetId(next2), x);
    EXPECT_EQ(IFrameFromId(y), next1);

    for (Frame *f : {frames[0], frames[2], sameTick, next1, next2})
        Destroy(f);
}

TEST_F(FrameCoreTest, FirstFrameOfAFreshProcessGetsIdOne) {
    // The death-test child starts afresh: its root is the first frame.
    EXPECT_EXIT(exit(IFrameGetId(m_root) == 1 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(FrameCoreTest, LookUpsRefuseNoneFreeAndReleasedIds) {
    Frame *frame = Create(nullptr, 0, nullptr, 42);
    FrameId id = IFrameGetId(frame);
    EXPECT_TRUE(FrameIsValid(id));
    EXPECT_EQ(FrameGetPointer(id), frame);
    EXPECT_EQ(FrameGetControlCode(id), 42);
    FrameSetUserData(id, 0x1234);
    EXPECT_EQ(FrameGetUserData(id), 0x1234u);
    frame->styles = 0x30;
    EXPECT_EQ(FrameTestStyles(id, 0x21), 0x20u);
    Destroy(frame);

    for (FrameId bad : {(FrameId)0, id, (FrameId)0xFFFFF}) {
        EXPECT_FALSE(FrameIsValid(bad)) << bad;
        EXPECT_DEATH(IFrameFromId(bad), "Validate\\(id\\)") << bad;
    }
    EXPECT_DEATH(FrameGetControlCode(0), "frameId");
}

} // namespace
