// The screen base: one object per frame made and deleted by its class's
// procedure, each frame message routed to its slot and then to the lower
// classes, own messages answered ahead of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/controls/uictlbase.h"

namespace {

// What the class below the screen class heard: message ids with the
// argument pointers they came with.
struct Heard {
    u32 msgId;
    void *msg;
    void *out;
};
std::vector<Heard> g_lower;
// Slots the recording class ran, in order.
std::vector<int> g_slots;
int g_destructed;
constexpr int LOWER_ANSWER = 4321;

int LowerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId != FRAME_MSG_QUERY_BASE && hdr.msgId != FRAME_MSG_CLASS_REGISTER &&
        hdr.msgId != FRAME_MSG_CLASS_UNREGISTER)
        g_lower.push_back({hdr.msgId, msg, out});
    return LOWER_ANSWER;
}

bool LowerHeard(u32 msgId) {
    for (const Heard &h : g_lower)
        if (h.msgId == msgId)
            return true;
    return false;
}

// Overrides every slot and notes which one ran.
class Recorder : public UiCtlBase {
public:
    ~Recorder() { ++g_destructed; }
    void OnUpdate(const FrameMsgUpdate *) override { g_slots.push_back(0); }
    void OnTick(const FrameMsgTick *) override { g_slots.push_back(1); }
    void OnPrePaint(const FrameMsgPrepaint *) override { g_slots.push_back(2); }
    void OnChar(const FrameMsgChar *) override { g_slots.push_back(3); }
    void OnCloseQuery(int *refuse) override {
        g_slots.push_back(4);
        *refuse = m_refuse;
    }
    void OnPaint(const FrameMsgPaint *) override { g_slots.push_back(5); }
    void OnCreate(void *createParam) override {
        g_slots.push_back(6);
        m_createParam = createParam;
        m_frameAtCreate = m_frameId;
        m_zeroAtCreate = !m_value && !m_refuse;
    }
    void OnDestroy() override { g_slots.push_back(8); }
    void OnEnable(u32) override { g_slots.push_back(9); }
    void OnQueryMargins(float *insets) override {
        g_slots.push_back(10);
        insets[0] = 3;
    }
    void OnKeyDown(const FrameMsgKey *) override { g_slots.push_back(13); }
    void OnKeyBindingsChanged() override { g_slots.push_back(14); }
    void OnLanguageChanged(const FrameMsgLanguageChanged *) override { g_slots.push_back(15); }
    void OnMouseDown(const FrameMsgMouse *) override { g_slots.push_back(16); }
    void OnMouseHover(u32) override { g_slots.push_back(17); }
    void OnMouseMove(const FrameMsgMouse *) override { g_slots.push_back(18); }
    void OnMouseUp(const FrameMsgMouse *) override { g_slots.push_back(19); }
    void OnNetEvent(const FrameMsgNetEvent *) override { g_slots.push_back(20); }
    void OnNotify(const FrameMsgNotify *) override { g_slots.push_back(21); }
    void OnNotifySelf(const FrameMsgNotify *, int *) override { g_slots.push_back(22); }
    void OnRectChanged(const FrameMsgRectChanged *) override { g_slots.push_back(23); }
    void OnAnimate(const float *) override { g_slots.push_back(24); }
    void OnCacheDraw(const FrameMsgCacheDraw *) override { g_slots.push_back(25); }
    void OnShow(u32) override { g_slots.push_back(26); }
    void OnLayout(const FrameMsgLayout *) override { g_slots.push_back(27); }
    void OnMeasure(const FrameMsgMeasure *) override { g_slots.push_back(28); }
    void OnTextReady(const FrameMsgTextReady *) override { g_slots.push_back(29); }
    void OnTimer(const FrameMsgTimer *) override { g_slots.push_back(30); }

    // One own message: a setter answering 1 when the value changed.
    enum : u32 { MSG_SET_VALUE = FRAME_MSG_EX };
    static bool OwnsMessage(u32 msgId) { return msgId == MSG_SET_VALUE; }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        Recorder *self = UiCtlInstanceGet<Recorder>(hdr);
        const u32 value = FrameMsgValue(msg);
        if (value == self->m_value)
            return 0;
        self->m_value = value;
        return 1;
    }

    void *m_createParam;
    FrameId m_frameAtCreate;
    bool m_zeroAtCreate;
    u32 m_value;
    int m_refuse;
};

// A class that overrides nothing.
class Plain : public UiCtlBase {
public:
    u32 m_appended[4];
};

// The classes' procedures name LowerProc as their base, in their own code
// ahead of the template.
template <class C>
int OverLower(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = LowerProc;
        return 0;
    }
    return UiCtlInstance<C>(hdr, msg, out);
}

// The object in the class parameter slot of the frame's class `proc`.
void *ClassObject(FrameId f, FrameProc proc) {
    for (const FrameClass &cls : IFrameFromId(f)->msg.m_classes)
        if (cls.proc == proc)
            return (void *)cls.param;
    return nullptr;
}

class ScreenBase : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        g_lower.clear();
        g_slots.clear();
        g_destructed = 0;
    }
    static Recorder *Object(FrameId f) {
        return (Recorder *)ClassObject(f, OverLower<Recorder>);
    }
    int Send(FrameId f, u32 msgId, void *msg, void *out) { return IFrameSendMessage(IFrameFromId(f), msgId, msg, out); }
};

TEST_F(ScreenBase, CreateMakesTheObjectAndDestroyDeletesItAfterOnDestroy) {
    int param = 0;
    const FrameId f = FrameCreate(0, 0, 1, OverLower<Recorder>, &param, nullptr);
    Recorder *object = Object(f);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_frameId, f);
    EXPECT_EQ(object->m_frameAtCreate, f) << "m_frameId is set before OnCreate";
    EXPECT_EQ(object->m_createParam, &param);
    EXPECT_TRUE(object->m_zeroAtCreate) << "appended fields start at zero";
    ASSERT_FALSE(g_slots.empty());
    EXPECT_EQ(g_slots.front(), 6) << "OnCreate is the first operation";
    EXPECT_TRUE(LowerHeard(FRAME_MSG_CREATE));

    g_slots.clear();
    g_lower.clear();
    FrameDestroy(f);
    ASSERT_FALSE(g_slots.empty());
    EXPECT_EQ(g_slots.back(), 8) << "OnDestroy is the last operation";
    EXPECT_EQ(g_destructed, 1);
    EXPECT_TRUE(LowerHeard(FRAME_MSG_DESTROY)) << "the lower classes see the destroy, before the object goes";
}

// Each listed message reaches its slot with its argument, and then the lower
// classes with the same pointers; the lower classes' answer comes back.
TEST_F(ScreenBase, EachMessageReachesItsSlotThenTheLowerClasses) {
    const FrameId f = FrameCreate(0, 0, 1, OverLower<Recorder>, nullptr, nullptr);
    struct Row {
        u32 msgId;
        int slot;
    };
    const Row rows[] = {
        {FRAME_MSG_UPDATE, 0},       {FRAME_MSG_TICK, 1},         {FRAME_MSG_PREPAINT, 2},
        {FRAME_MSG_CHAR, 3},         {FRAME_MSG_CLOSE_QUERY, 4},  {FRAME_MSG_PAINT, 5},
        {FRAME_MSG_ENABLE, 9},       {FRAME_MSG_QUERY_MARGINS, 10}, {FRAME_MSG_KEY_DOWN, 13},
        {FRAME_MSG_KEY_BINDINGS_CHANGED, 14}, {FRAME_MSG_LANGUAGE_CHANGED, 15}, {FRAME_MSG_MOUSE_DOWN, 16},
        {FRAME_MSG_MOUSE_HOVER, 17}, {FRAME_MSG_MOUSE_MOVE, 18},  {FRAME_MSG_MOUSE_UP, 19},
        {FRAME_MSG_NET_EVENT, 20},   {FRAME_MSG_NOTIFY, 21},      {FRAME_MSG_NOTIFY_SELF, 22},
        {FRAME_MSG_RECT_CHANGED, 23}, {FRAME_MSG_ANIMATE, 24},    {FRAME_MSG_CACHE_DRAW, 25},
        {FRAME_MSG_SHOW, 26},        {FRAME_MSG_LAYOUT, 27},      {FRAME_MSG_MEASURE, 28},
        {FRAME_MSG_TEXT_READY, 29},  {FRAME_MSG_TIMER, 30},
        // Unlisted frame messages: no slot.
        {FRAME_MSG_KEY_UP, -1},      {FRAME_MSG_FOCUS, -1},       {FRAME_MSG_MOUSE_WHEEL, -1},
    };
    // A record big enough for any of the messages' arguments.
    alignas(16) unsigned char record[256] = {};
    alignas(16) unsigned char answer[64] = {};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.msgId);
        g_slots.clear();
        g_lower.clear();
        const int result = Send(f, row.msgId, record, answer);
        EXPECT_EQ(result, LOWER_ANSWER);
        EXPECT_EQ(g_slots, row.slot < 0 ? std::vector<int>{} : std::vector<int>{row.slot});
        ASSERT_EQ(g_lower.size(), 1u);
        EXPECT_EQ(g_lower[0].msgId, row.msgId);
        EXPECT_EQ(g_lower[0].msg, (void *)record);
        EXPECT_EQ(g_lower[0].out, (void *)answer);
    }
    FrameDestroy(f);
}

// A class that overrides nothing still gets its object, and its frame
// behaves as if the class were absent.
TEST_F(ScreenBase, ClassWithoutOverridesIsTransparent) {
    const FrameId f = FrameCreate(0, 0, 1, OverLower<Plain>, nullptr, nullptr);
    Plain *object = (Plain *)ClassObject(f, OverLower<Plain>);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_frameId, f);
    for (u32 word : object->m_appended)
        EXPECT_EQ(word, 0u);
    g_lower.clear();
    int veto = 0;
    EXPECT_EQ(Send(f, FRAME_MSG_CLOSE_QUERY, nullptr, &veto), LOWER_ANSWER);
    EXPECT_EQ(veto, 0);
    EXPECT_EQ(Send(f, Recorder::MSG_SET_VALUE, (void *)5, nullptr), LOWER_ANSWER)
        << "a message the class does not own goes down";
    ASSERT_EQ(g_lower.size(), 2u);
    EXPECT_EQ(g_lower[1].msgId, (u32)Recorder::MSG_SET_VALUE);
    FrameDestroy(f);
}

TEST_F(ScreenBase, CloseQueryRefusedByTheObjectStillReachesTheLowerClasses) {
    const FrameId f = FrameCreate(0, 0, 1, OverLower<Recorder>, nullptr, nullptr);
    Object(f)->m_refuse = 1;
    g_lower.clear();
    FrameClose(f);
    ASSERT_TRUE(FrameIdIsValid(f)) << "the close was refused";
    EXPECT_TRUE(LowerHeard(FRAME_MSG_CLOSE_QUERY));
    Object(f)->m_refuse = 0;
    FrameClose(f);
    EXPECT_FALSE(FrameIdIsValid(f));
}

// Own messages are answered ahead of the dispatcher; nothing below sees
// them. Ids of 68 and up that the class does not own go down unchanged.
TEST_F(ScreenBase, OwnMessagesStopAtTheClassOthersGoDown) {
    const FrameId f = FrameCreate(0, 0, 1, OverLower<Recorder>, nullptr, nullptr);
    g_slots.clear();
    g_lower.clear();
    EXPECT_EQ(FrameSendMessage(f, Recorder::MSG_SET_VALUE, (void *)7, nullptr), 1);
    EXPECT_EQ(FrameSendMessage(f, Recorder::MSG_SET_VALUE, (void *)7, nullptr), 0) << "an equal value changes nothing";
    EXPECT_EQ(Object(f)->m_value, 7u);
    EXPECT_TRUE(g_lower.empty());
    EXPECT_TRUE(g_slots.empty());

    int word = 0;
    for (u32 msgId : {(u32)FRAME_MSG_FRAME_END, (u32)FRAME_MSG_SCREEN_SIZE, (u32)FRAME_MSG_EX + 1, FRAME_MSG_UI + 5}) {
        SCOPED_TRACE(msgId);
        g_lower.clear();
        EXPECT_EQ(Send(f, msgId, &word, &word), LOWER_ANSWER);
        ASSERT_EQ(g_lower.size(), 1u);
        EXPECT_EQ(g_lower[0].msg, (void *)&word);
    }
    EXPECT_TRUE(g_slots.empty());
    FrameDestroy(f);
}

// The template's own steps on a bare header: the slot holds the object from
// the create to the destroy and is empty afterwards, so a stray message is
// not dispatched.
TEST_F(ScreenBase, SlotIsEmptyAfterDestroyAndStrayMessagesAreNotDispatched) {
    unsigned_ptr slot = 0;
    FrameMsgHdr hdr = {};
    hdr.param = &slot;
    void *param = nullptr;
    hdr.msgId = FRAME_MSG_CREATE;
    UiCtlInstance<Recorder>(hdr, &param, nullptr);
    ASSERT_NE(slot, 0u);
    hdr.msgId = FRAME_MSG_DESTROY;
    UiCtlInstance<Recorder>(hdr, nullptr, nullptr);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(g_destructed, 1);
    g_slots.clear();
    hdr.msgId = FRAME_MSG_SHOW;
    UiCtlInstance<Recorder>(hdr, (void *)1, nullptr);
    EXPECT_TRUE(g_slots.empty());
    // Class registration comes without a slot.
    FrameMsgHdr frameless = {};
    frameless.msgId = FRAME_MSG_CLASS_REGISTER;
    EXPECT_EQ(UiCtlInstance<Recorder>(frameless, nullptr, nullptr), 0);
}

using ScreenBaseDeath = ScreenBase;

TEST_F(ScreenBaseDeath, SecondObjectForAFilledSlotAsserts) {
    unsigned_ptr slot = 1;
    FrameMsgHdr hdr = {};
    hdr.param = &slot;
    hdr.msgId = FRAME_MSG_CREATE;
    void *param = nullptr;
    EXPECT_DEATH(UiCtlInstance<Recorder>(hdr, &param, nullptr), "!\\*hdr.param");
    FrameMsgHdr empty = {};
    empty.param = &(slot = 0);
    empty.msgId = Recorder::MSG_SET_VALUE;
    EXPECT_DEATH(UiCtlInstance<Recorder>(empty, nullptr, nullptr), "ptr");
    empty.param = nullptr;
    EXPECT_DEATH(UiCtlInstance<Recorder>(empty, nullptr, nullptr), "hdr.param");
}

} // namespace
