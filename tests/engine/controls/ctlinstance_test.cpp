// Frame procedures made from classes: the object's life, its layout, and
// which messages reach which handler.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlinstance.h"
#include "tests/support/ctl_fixture.h"

namespace {

// Checks that a frame procedure generated from a class ties an object's life to its frame, fills
// the object's layout and sorts messages between two handlers. Panel's handlers write to the
// shared g_log, which the tests read after each call into the frame system, so the fixture resets
// it before a test starts. One test follows a single frame from creation through arrangement to
// destruction; the other sends a table of message ids and compares where each one landed with the
// answer of CtlInstanceIsHooked.
struct Log {
    std::vector<u32> hooked, other;
    void *createParam = nullptr;
    int builds = 0, destroys = 0;
};
Log g_log;

class Panel : public CtlInstance {
public:
    void OnCreate(void *createParam) { g_log.createParam = createParam; }
    void OnDestroy() { ++g_log.destroys; }
    void OnMessage(const FrameMsgHdr &hdr, void *, void *) { g_log.hooked.push_back(hdr.msgId); }
    // FRAME_MSG_CREATED is filtered out, so creating a frame leaves no entry for that id in the
    // log.
    void OnOther(const FrameMsgHdr &hdr, void *, void *) {
        if (hdr.msgId != FRAME_MSG_CREATED)
            g_log.other.push_back(hdr.msgId);
    }
    // Begin, member and end each add a node, which gives the 3 nodes counted in
    // ObjectLivesWithItsFrame. The 7 is the code by which the layout finds the child frame.
    void BuildLayout(Ui::CLayout *layout) override {
        ++g_log.builds;
        CLayoutBeginColumn(layout, 0, 0, true);
        CLayoutAddFrame(layout, 7, 0, 0, true);
        CLayoutEnd(layout);
    }
};

class CtlInstanceTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_log = Log();
    }
};

TEST_F(CtlInstanceTest, ObjectLivesWithItsFrame) {
    int param = 0;
    FrameId f = FrameCreate(0, 0, 1, CtlInstanceProc<Panel>, &param, nullptr);
    EXPECT_EQ(g_log.createParam, &param);
    EXPECT_EQ(g_log.builds, 1);
    Frame *frame = IFrameFromId(f);
    ASSERT_EQ(frame->msg.m_classes.Count(), 1u); // the bottom class itself
    // The class entry's param holds the object. The cast is valid because the frame was created
    // with CtlInstanceProc<Panel>; another class here would need another cast.
    Panel *panel = (Panel *)frame->msg.m_classes[0].param;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_frameId, f);
    EXPECT_EQ(panel->m_layout.m_frameId, f);
    EXPECT_EQ(panel->m_layout.m_nodes.Count(), 3u);

    // The layout arranges the frame's child.
    SizedFrame size{{30, 10}};
    // Code 7 has to match the node added in BuildLayout, or the layout would have no child to
    // place.
    FrameId child = CreateSized(f, &size, 7);
    FrameSetRect(f, {0, 0}, {100, 50});
    MathRect rect = {0, 0, 100, 50};
    CLayoutArrange(&panel->m_layout, &rect);
    IFrameLayoutPass();
    // Placement codes 0, 0 dock the child at the top left. The y axis grows upwards, so it spans
    // 50 - 10 = 40 to 50.
    CtlExpectRect(CtlFrameRect(child), {0, 40, 30, 50});

    FrameDestroy(f);
    EXPECT_EQ(g_log.destroys, 1);
}

TEST_F(CtlInstanceTest, MessagesReachTheirHandlers) {
    FrameId f = FrameCreate(0, 0, 1, CtlInstanceProc<Panel>, nullptr, nullptr);
    g_log.hooked.clear();
    g_log.other.clear();
    struct Case {
        u32 msgId;
        bool hooked;
    } cases[] = {
        {FRAME_MSG_PREPAINT, true},       {FRAME_MSG_ACTIVATE, false},     {FRAME_MSG_CHAR, true},
        {FRAME_MSG_ENABLE, true},         {FRAME_MSG_HIT_TEST, false},     {FRAME_MSG_KEY_DOWN, true},
        {FRAME_MSG_FOCUS, false},         {FRAME_MSG_KEY_UP, false},       {FRAME_MSG_MOUSE_DOWN, true},
        {FRAME_MSG_NONCLIENT_HOVER, false}, {FRAME_MSG_MOUSE_MOVE, true},  {FRAME_MSG_MOUSE_WHEEL, false},
        {FRAME_MSG_MOUSE_UP, true},       {FRAME_MSG_TEXT_STYLE, false},   {FRAME_MSG_TEXT_READY, true},
        {FRAME_MSG_MOVE_BEGIN, false},    {FRAME_MSG_UPDATE, true},        {FRAME_MSG_INPUT_LANGUAGE_CHANGED, false},
        {FRAME_MSG_ANIMATE, true},        {FRAME_MSG_FRAME_END, false},    {FRAME_MSG_SCREEN_SIZE, false},
        {FRAME_MSG_EX, false},            {FRAME_MSG_EX + 5, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.msgId);
        EXPECT_EQ(CtlInstanceIsHooked(k.msgId), k.hooked);
        g_log.hooked.clear();
        g_log.other.clear();
        // Panel's handlers read only hdr.msgId, so a null payload is enough for them.
        IFrameSendMessage(IFrameFromId(f), k.msgId, nullptr, nullptr);
        EXPECT_EQ(g_log.hooked, k.hooked ? std::vector<u32>{k.msgId} : std::vector<u32>{});
        EXPECT_EQ(g_log.other, k.hooked ? std::vector<u32>{} : std::vector<u32>{k.msgId});
    }
    // Every id of the frame system goes one way or the other, never both.
    u32 hooked = 0;
    for (u32 id = 1; id < FRAME_MSG_EX; ++id)
        hooked += CtlInstanceIsHooked(id);
    // Each hooked id adds 1 to the sum, so hooking or unhooking an id below FRAME_MSG_EX means
    // changing this number too.
    EXPECT_EQ(hooked, 32u);
    FrameDestroy(f);
}

} // namespace
