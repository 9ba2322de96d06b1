// Tooltips: placement of the tooltip frame by the edge bits, the one shown
// tooltip following the active tip part, and the tip records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/frame_fixture.h"

namespace {

constexpr float TIP_WIDTH = 50;
constexpr float TIP_HEIGHT = 20;

class FrameTipTest : public FrameFixture {
protected:
    void SetUp() override {
        s_test = this;
        FrameFixture::SetUp();
    }
    void TearDown() override {
        FrameFixture::TearDown();
        s_test = nullptr;
    }

    // A frame at {x0, y0, x1, y1} under the root.
    FrameId Make(i32 code, const MathRect &r) {
        FrameId id = FrameCreate(0, 0, code, OwnerProc, nullptr, nullptr);
        FrameSetRectEx(id, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        IFrameLayoutPass();
        return id;
    }
    static void Activate(FrameId id) { IFrameSetActiveTip(id ? &IFrameFromId(id)->tip : nullptr); }
    static FrameId Tooltip() { return FrameGetChild(0, FRAME_CODE_TOOLTIP); }
    static MathRect TooltipRect() {
        IFrameLayoutPass();
        MathRect r = {};
        FrameGetFrameRect(&r, Tooltip());
        return r;
    }

    static int OwnerProc(const FrameMsgHdr &, void *, void *) { return 0; }
    // The tooltip answers its measure with a fixed size and notes the
    // create parameter it was given.
    static int TipProc(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == FRAME_MSG_QUERY_BASE)
            s_test->m_createParams.push_back(((FrameMsgQueryBase *)msg)->createParam);
        if (hdr.msgId == FRAME_MSG_MEASURE) {
            FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
            m->size[0] = TIP_WIDTH + s_test->m_grow;
            m->size[1] = TIP_HEIGHT;
        }
        return 0;
    }

    std::vector<void *> m_createParams;
    float m_grow = 0; // added to the tooltip's width
    static inline FrameTipTest *s_test;
};

TEST_F(FrameTipTest, PlacementByEdges) {
    const MathRect owner = {100, 200, 300, 260};
    const float none[2] = {0, 0};
    struct Case {
        const char *name;
        bool setPlacement;
        u32 ownerEdges;
        u32 tipEdges;
        float offset[2];
        MathRect expected;
    } cases[] = {
        {"defaults: lower-left on the owner's upper-right", false, 0, 0, {0, 0}, {300, 260, 350, 280}},
        {"middles on middles", true, 0, 0, {0, 0}, {175, 220, 225, 240}},
        {"upper-right on the owner's lower-left", true, FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y0,
         FRAME_TIP_EDGE_X1 | FRAME_TIP_EDGE_Y1, {0, 0}, {50, 180, 100, 200}},
        {"below, centred, with an offset", true, FRAME_TIP_EDGE_Y0, FRAME_TIP_EDGE_Y1, {5, -3}, {180, 177, 230, 197}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Make(1, owner);
        if (c.setPlacement)
            FrameSetTipPlacement(f, c.ownerEdges, c.tipEdges, c.offset);
        FrameSetTip(f, 0, TipProc, nullptr, 0);
        Activate(f);
        ASSERT_TRUE(Tooltip());
        MathRect r = TooltipRect();
        EXPECT_FLOAT_EQ(r.x0, c.expected.x0);
        EXPECT_FLOAT_EQ(r.y0, c.expected.y0);
        EXPECT_FLOAT_EQ(r.x1, c.expected.x1);
        EXPECT_FLOAT_EQ(r.y1, c.expected.y1);
        // A later placement moves the shown tooltip at once.
        FrameSetTipPlacement(f, FRAME_TIP_OWNER_EDGES_DEFAULT, FRAME_TIP_TIP_EDGES_DEFAULT, none);
        r = TooltipRect();
        EXPECT_FLOAT_EQ(r.x0, 300);
        EXPECT_FLOAT_EQ(r.y0, 260);
        FrameDestroy(f);
        EXPECT_FALSE(Tooltip());
        EXPECT_EQ(IFrameGetActiveTip(), nullptr);
    }
}

TEST_F(FrameTipTest, OneTooltipFollowsTheActiveTip) {
    FrameId a = Make(1, {0, 0, 100, 100});
    FrameId b = Make(2, {200, 0, 300, 100});
    FrameId plain = Make(3, {400, 0, 500, 100});
    int textA = 1;
    FrameSetTip(a, 0x4000, TipProc, &textA, 0);
    FrameSetTip(b, 0, TipProc, &textA, sizeof(textA));
    EXPECT_TRUE(FrameHasTip(a));
    EXPECT_FALSE(FrameHasTip(plain));

    Activate(a);
    FrameId shown = Tooltip();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IFrameIsTipFrame(IFrameFromId(shown)));
    EXPECT_FALSE(IFrameIsTipFrame(IFrameFromId(a)));
    EXPECT_EQ(FrameTestStyles(shown, ~0u), 0x4000u | FRAME_STYLE_POPUP);
    EXPECT_EQ(FrameSetMouseFlags(shown, 0, 0), 0u) << "the tooltip must never take the mouse";
    ASSERT_FALSE(m_createParams.empty());
    EXPECT_EQ(m_createParams.back(), &textA) << "no bytes: the caller's pointer";

    // The mouse onto the tooltip itself keeps it.
    Activate(shown);
    EXPECT_EQ(Tooltip(), shown);
    EXPECT_EQ(IFrameGetActiveTip(), &IFrameFromId(a)->tip);

    // Another frame with a tip replaces it; its bytes were copied.
    Activate(b);
    EXPECT_FALSE(FrameIsValid(shown));
    shown = Tooltip();
    ASSERT_TRUE(shown);
    EXPECT_NE(m_createParams.back(), &textA);
    EXPECT_EQ(*(int *)m_createParams.back(), 1);

    // A new tip on the shown owner replaces the tooltip frame at once.
    int textB = 2;
    FrameSetTip(b, 0, TipProc, &textB, sizeof(textB));
    EXPECT_FALSE(FrameIsValid(shown));
    shown = Tooltip();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*(int *)m_createParams.back(), 2);

    // Clearing removes it; the owner stays the active one, showing nothing.
    FrameClearTip(b);
    EXPECT_FALSE(Tooltip());
    EXPECT_FALSE(FrameHasTip(b));
    EXPECT_EQ(IFrameGetActiveTip(), &IFrameFromId(b)->tip);
    FrameSetTip(b, 0, TipProc, nullptr, 0);
    EXPECT_TRUE(Tooltip());

    // A frame without a tip, and no frame at all, remove any tooltip.
    Activate(plain);
    EXPECT_FALSE(Tooltip());
    Activate(a);
    EXPECT_TRUE(Tooltip());
    Activate(0);
    EXPECT_FALSE(Tooltip());
    EXPECT_EQ(IFrameGetActiveTip(), nullptr);
}

TEST_F(FrameTipTest, RecordsGrowOnlyForMoreBytesAndKeepThePlacement) {
    FrameId f = Make(1, {0, 0, 10, 10});
    u8 bytes[24];
    for (u32 i = 0; i < sizeof(bytes); ++i)
        bytes[i] = (u8)(i + 1);
    const float offset[2] = {3, 4};

    FrameSetTip(f, 0, TipProc, bytes, 16);
    FrameSetTipPlacement(f, FRAME_TIP_EDGE_X0, FRAME_TIP_EDGE_Y1, offset);

    FrameSetTip(f, 0, TipProc, bytes, 24);
    FrameTip *large = IFrameFromId(f)->tip.m_tip;
    EXPECT_EQ(large->ownerEdges, FRAME_TIP_EDGE_X0);
    EXPECT_EQ(large->tipEdges, FRAME_TIP_EDGE_Y1);
    EXPECT_EQ(large->offset[1], 4);
    EXPECT_EQ(large->createBytes, 24u);
    EXPECT_EQ(memcmp(large->createParam, bytes, 24), 0);
    EXPECT_NE(large->createParam, (void *)bytes);

    FrameSetTip(f, 0, TipProc, bytes + 8, 8);
    EXPECT_EQ(IFrameFromId(f)->tip.m_tip, large) << "8 bytes fit the record";
    EXPECT_EQ(memcmp(large->createParam, bytes + 8, 8), 0);

    // The record's own copy passed back in is copied safely.
    FrameSetTip(f, 0, TipProc, large->createParam, 8);
    EXPECT_EQ(memcmp(IFrameFromId(f)->tip.m_tip->createParam, bytes + 8, 8), 0);

    FrameSetTip(f, 0, TipProc, bytes, 0);
    EXPECT_EQ(IFrameFromId(f)->tip.m_tip->createParam, (void *)bytes);

    // A placement on a frame without a record creates one without a tooltip.
    FrameId g = Make(2, {0, 0, 10, 10});
    FrameSetTipPlacement(g, 0, 0, offset);
    EXPECT_FALSE(FrameHasTip(g));
    Activate(g);
    EXPECT_FALSE(Tooltip());
}

// Content that arrives after the tooltip showed (a decoded text) makes it
// measure again; it keeps its anchor on the owner.
TEST_F(FrameTipTest, UpdatedPlacementFollowsTheNewSize) {
    FrameId f = Make(1, {100, 200, 300, 260});
    const float none[2] = {0, 0};
    FrameSetTipPlacement(f, FRAME_TIP_OWNER_EDGES_DEFAULT, FRAME_TIP_EDGE_X1 | FRAME_TIP_EDGE_Y0, none);
    FrameSetTip(f, 0, TipProc, nullptr, 0);
    Activate(f);
    ASSERT_TRUE(Tooltip());
    EXPECT_FLOAT_EQ(TooltipRect().x0, 300 - TIP_WIDTH);
    m_grow = 30;
    FrameTipUpdatePlacement(f); // not the tooltip: nothing
    EXPECT_FLOAT_EQ(TooltipRect().x0, 300 - TIP_WIDTH);
    FrameTipUpdatePlacement(Tooltip());
    const MathRect r = TooltipRect();
    EXPECT_FLOAT_EQ(r.x0, 300 - TIP_WIDTH - 30);
    EXPECT_FLOAT_EQ(r.x1, 300);
    EXPECT_FLOAT_EQ(r.y0, 260);
    FrameDestroy(f);
}

} // namespace
