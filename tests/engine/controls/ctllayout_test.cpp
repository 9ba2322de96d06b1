// Layout nodes: measuring and docking arrangement of a frame's children,
// margins, hidden children, dimension kinds and misuse.
#include <gtest/gtest.h>

#include "engine/controls/ctllayout.h"
#include "tests/support/ctl_fixture.h"

namespace {

using Ui::CLayout;
// Checks the sizes and positions that a tree of layout nodes gives to a parent's children. A test
// creates child frames with codes, builds the tree with begin, add and end calls that name those
// codes, measures it, then arranges it and reads the frame rectangles after a layout pass. The
// fixture owns one layout bound to one 200 x 100 parent, and a test that builds several trees
// clears it in between. The y axis grows upwards, so stacking from the top starts at y = 100 and
// goes down.
typedef CLayout::SizeNode SizeNode;

// Horizontally P_START is left and P_END is right; vertically P_START is top and P_END is bottom.
// The first value past the end, 4, serves as the invalid code in MisuseIsFatal.
enum : u32 { P_START = 0, P_CENTER = 1, P_END = 2, P_FILL = 3 }; // placement codes

class CtlLayout : public CtlFixture {
protected:
    // The parent has to exist before the layout is bound to it. Its code 100 stays clear of the
    // small codes the tests give to children.
    void SetUp() override {
        CtlFixture::SetUp();
        m_parent = CreateSizedAt(0, &m_parentSize, {0, 0, 200, 100}, 100);
        CLayoutInit(&m_layout);
        CLayoutSetFrame(&m_layout, m_parent);
    }
    // The layout is released first, while the frame system it is bound to is still up.
    void TearDown() override {
        CLayoutRelease(&m_layout);
        CtlFixture::TearDown();
    }
    // The frame goes on using *s after creation, as tests read s->available once a measure has
    // run. The tests that loop therefore destroy their frames before the SizedFrame leaves scope.
    FrameId Child(SizedFrame *s, i32 code, u32 styles = 0) { return CreateSized(m_parent, s, code, styles); }
    // Arranges in the parent's client area and runs the layout pass.
    MathRect Arrange(MathRect rect = {0, 0, 200, 100}) {
        // Cuts rect down in place by what the root node consumes, so the returned value is the
        // space left over.
        CLayoutArrange(&m_layout, &rect);
        // The children's rectangles are read only after this pass.
        IFrameLayoutPass();
        return rect;
    }

    // Passed by address to the parent frame in SetUp, so it is a member and not a local there.
    SizedFrame m_parentSize{{200, 100}};
    FrameId m_parent = 0;
    CLayout m_layout;
};

TEST_F(CtlLayout, ColumnStacksFromTheTop) {
    SizedFrame a{{30, 10}}, b{{50, 20}}, c{{40, 5}};
    FrameId fa = Child(&a, 1), fb = Child(&b, 2), fc = Child(&c, 3);
    CLayoutBeginColumn(&m_layout, P_START, P_START, true);
    for (i32 code = 1; code <= 3; ++code)
        CLayoutAddFrame(&m_layout, code, P_START, P_START, true);
    CLayoutEnd(&m_layout);

    MathVec2 size = CLayoutMeasure(&m_layout, {0, 0});
    EXPECT_FLOAT_EQ(size.x, 50); // the widest member
    EXPECT_FLOAT_EQ(size.y, 35); // the sum of the heights
    // Measuring with 0 asks against the unbounded extent.
    EXPECT_FLOAT_EQ(a.available.x, CLayout::UNBOUNDED);

    MathRect left = Arrange();
    // Each member starts where the one above ended: 100 - 10 = 90, 90 - 20 = 70, 70 - 5 = 65.
    CtlExpectRect(CtlFrameRect(fa), {0, 90, 30, 100});
    CtlExpectRect(CtlFrameRect(fb), {0, 70, 50, 90});
    CtlExpectRect(CtlFrameRect(fc), {0, 65, 40, 70});
    // The root column consumed its height from the top.
    CtlExpectRect(left, {0, 0, 200, 65});
}

TEST_F(CtlLayout, RowDocksBothSidesAndFillsBetween) {
    SizedFrame a{{30, 10}}, b{{20, 10}}, c{{10, 10}};
    FrameId fa = Child(&a, 1), fb = Child(&b, 2), fc = Child(&c, 3);
    CLayoutBeginRow(&m_layout, P_FILL, P_FILL, false);
    CLayoutAddFrame(&m_layout, 1, P_START, P_FILL, true);
    CLayoutAddFrame(&m_layout, 2, P_END, P_FILL, true);
    CLayoutAddSpace(&m_layout, 5, P_START, P_START);
    // Added last because it gets whatever the earlier members left: 30 is gone on the left, 20 on
    // the right and 5 to the space, leaving 35 to 180. The vertical P_FILL stretches it to 100
    // despite its own height of 10.
    CLayoutAddFrame(&m_layout, 3, P_FILL, P_FILL, false);
    CLayoutEnd(&m_layout);
    Arrange();
    CtlExpectRect(CtlFrameRect(fa), {0, 0, 30, 100});
    CtlExpectRect(CtlFrameRect(fb), {180, 0, 200, 100});
    CtlExpectRect(CtlFrameRect(fc), {35, 0, 180, 100}); // after the 5 of space
}

TEST_F(CtlLayout, CentredMemberTakesNoHeight) {
    SizedFrame a{{30, 20}}, b{{40, 10}}, c{{30, 15}};
    FrameId fa = Child(&a, 1), fb = Child(&b, 2), fc = Child(&c, 3);
    CLayoutBeginColumn(&m_layout, P_FILL, P_FILL, false);
    CLayoutAddFrame(&m_layout, 1, P_START, P_START, true);
    // Asks to consume, but a centred axis gets no consume flag, so the third member still starts
    // at y = 80, right below the first.
    CLayoutAddFrame(&m_layout, 2, P_CENTER, P_CENTER, true);
    CLayoutAddFrame(&m_layout, 3, P_START, P_START, true);
    CLayoutEnd(&m_layout);
    Arrange();
    CtlExpectRect(CtlFrameRect(fa), {0, 80, 30, 100});
    // The first member leaves 200 x 80, so x starts at (200 - 40) / 2 = 80 and y at (80 - 10) / 2
    // = 35.
    CtlExpectRect(CtlFrameRect(fb), {80, 35, 120, 45}); // centred in what is left
    CtlExpectRect(CtlFrameRect(fc), {0, 65, 30, 80});
}

TEST_F(CtlLayout, HiddenChildTakesNoSpaceUnlessKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        SizedFrame a{{30, 20}}, b{{40, 10}};
        FrameId fa = Child(&a, 1, FRAME_STYLE_HIDDEN), fb = Child(&b, 2);
        // The nodes of the previous round are still in the layout and would be mixed with the new
        // ones.
        CLayoutClear(&m_layout);
        CLayoutBeginColumn(&m_layout, P_START, P_START, true);
        CLayoutAddFrame(&m_layout, 1, P_START, P_START, true)->SetKeepSpace(keep);
        CLayoutAddFrame(&m_layout, 2, P_START, P_START, true);
        CLayoutAddFrame(&m_layout, 9, P_START, P_START, true); // no such child: never visible
        CLayoutEnd(&m_layout);
        MathVec2 size = CLayoutMeasure(&m_layout, {200, 100});
        // The width is the same either way, as the visible child's 40 exceeds the hidden child's
        // 30. Only the height tells the two rounds apart: 20 + 10 = 30 when the space is kept,
        // else 10.
        EXPECT_FLOAT_EQ(size.x, keep ? 40 : 40);
        EXPECT_FLOAT_EQ(size.y, keep ? 30 : 10);
        Arrange();
        // With the space kept, the hidden child's 20 still comes off the top, so the visible one
        // ends at 80 instead of 100.
        CtlExpectRect(CtlFrameRect(fb), keep ? MathRect{0, 70, 40, 80} : MathRect{0, 90, 40, 100});
        // Frees codes 1 and 2 for the next round, while the SizedFrames behind them still exist.
        FrameDestroy(fa);
        FrameDestroy(fb);
    }
}

TEST_F(CtlLayout, DimensionKinds) {
    struct Case {
        const char *name;
        MathVec2 child;
        // A 0 leaves that axis to the child: fixed {50, 0} around a child 60 high measures 60
        // high.
        MathVec2 dims;
        u32 kind;
        // Includes the margins of 5 on each side, so a fixed width of 50 measures 60.
        MathVec2 measured; // the layout's measure in 200 x 100
        // Margins come out of a maximum but are added around a minimum or fixed size. A maximum of
        // 60 leaves the child 60 - 10 = 50, from 5 to 55; a fixed 50 keeps its full 50 and covers
        // the same span.
        MathRect placed;
    } cases[] = {
        // Maximum (200, 0): at most 200 minus the margins wide, the height unbounded.
        {"maximum", {300, 60}, {200, 0}, CLayout::DIMS_MAXIMUM, {200, 60}, {5, 40, 195, 100}},
        {"maximum narrow", {300, 60}, {60, 0}, CLayout::DIMS_MAXIMUM, {200, 60}, {5, 40, 55, 100}},
        {"minimum", {30, 10}, {50, 20}, CLayout::DIMS_MINIMUM, {60, 20}, {5, 80, 55, 100}},
        {"minimum below the child", {30, 10}, {20, 0}, CLayout::DIMS_MINIMUM, {40, 10}, {5, 90, 35, 100}},
        {"fixed", {300, 60}, {50, 20}, CLayout::DIMS_FIXED, {60, 20}, {5, 80, 55, 100}},
        {"fixed width only", {300, 60}, {50, 0}, CLayout::DIMS_FIXED, {60, 60}, {5, 40, 55, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SizedFrame a{c.child};
        FrameId fa = Child(&a, 1);
        CLayoutClear(&m_layout);
        CLayoutBeginColumn(&m_layout, P_START, P_START, true);
        SizeNode *node = CLayoutAddFrame(&m_layout, 1, P_START, P_START, true);
        node->SetDims(c.dims.x, c.dims.y, c.kind);
        // The order is left, bottom, right, top, so only the horizontal margins are set here.
        node->SetMargins(5, 0, 5, 0);
        CLayoutEnd(&m_layout);
        MathVec2 size = CLayoutMeasure(&m_layout, {200, 100});
        EXPECT_FLOAT_EQ(size.x, c.measured.x);
        EXPECT_FLOAT_EQ(size.y, c.measured.y);
        Arrange();
        CtlExpectRect(CtlFrameRect(fa), c.placed);
        FrameDestroy(fa);
    }
}

TEST_F(CtlLayout, MinimumRaisesAndFixedSkipsTheChild) {
    SizedFrame a{{10, 10}}, b{{10, 10}};
    FrameId fa = Child(&a, 1), fb = Child(&b, 2);
    CLayoutBeginColumn(&m_layout, P_START, P_START, true);
    // The width is raised from 10 to 40, while the 0 leaves the child's own height of 10.
    CLayoutAddFrame(&m_layout, 1, P_START, P_START, true)->SetDims(40, 0, CLayout::DIMS_MINIMUM);
    CLayoutAddFrame(&m_layout, 2, P_START, P_START, true)->SetDims(25, 15, CLayout::DIMS_FIXED);
    CLayoutEnd(&m_layout);
    MathVec2 size = CLayoutMeasure(&m_layout, {200, 100});
    EXPECT_FLOAT_EQ(size.x, 40);
    // The raised child's own 10 plus the fixed 15.
    EXPECT_FLOAT_EQ(size.y, 25);
    EXPECT_FLOAT_EQ(b.available.x, 0); // a fixed node never asks its child
    Arrange();
    CtlExpectRect(CtlFrameRect(fa), {0, 90, 40, 100});
    CtlExpectRect(CtlFrameRect(fb), {0, 75, 25, 90});
}

TEST_F(CtlLayout, RowThatUsesUpTheWidthReportsAllOfIt) {
    SizedFrame a{{60, 10}}, b{{70, 20}};
    Child(&a, 1);
    Child(&b, 2);
    CLayoutBeginRow(&m_layout, P_START, P_START, true);
    CLayoutAddFrame(&m_layout, 1, P_START, P_START, true);
    CLayoutAddFrame(&m_layout, 2, P_START, P_START, true); // cut down to the 40 left
    CLayoutEnd(&m_layout);
    // The first member takes 60 of the 100 and the second, though 70 wide, gets the remaining 40,
    // so the whole width is used. The height is that of the taller member.
    MathVec2 size = CLayoutMeasure(&m_layout, {100, 50});
    EXPECT_FLOAT_EQ(size.x, 100);
    EXPECT_FLOAT_EQ(size.y, 20);
    // Not used up: the sum of the widths.
    size = CLayoutMeasure(&m_layout, {150, 50});
    EXPECT_FLOAT_EQ(size.x, 130);
}

TEST_F(CtlLayout, MarginsComeOffAndReturn) {
    SizedFrame a{{30, 10}}, b{{30, 10}}, c{{30, 10}};
    FrameId fa = Child(&a, 1), fb = Child(&b, 2), fc = Child(&c, 3);
    CLayoutBeginColumn(&m_layout, P_FILL, P_FILL, false);
    // Left 5, bottom 2, top 3: the width is not consumed, so the next member
    // starts at the left edge again; the height takes both vertical margins.
    CLayoutAddFrame(&m_layout, 1, P_START, P_START, true)->SetMargins(5, 2, 0, 3);
    CLayoutAddFrame(&m_layout, 2, P_START, P_START, true);
    // Right-aligned at the bottom: right margin from the right edge.
    CLayoutAddFrame(&m_layout, 3, P_END, P_END, true)->SetMargins(0, 4, 6, 0);
    CLayoutEnd(&m_layout);
    MathRect left = Arrange();
    // The top margin puts the upper edge at 100 - 3 = 97 and the height of 10 puts the lower edge
    // at 87. The bottom margin then moves the next member's start down to 85.
    CtlExpectRect(CtlFrameRect(fa), {5, 87, 35, 97});
    CtlExpectRect(CtlFrameRect(fb), {0, 75, 30, 85});
    // The right edge is 200 - 6 = 194 and the lower edge is the bottom margin, 4.
    CtlExpectRect(CtlFrameRect(fc), {164, 4, 194, 14});
    CtlExpectRect(left, {0, 0, 200, 100}); // the root neither consumes nor has margins
    MathVec2 size = CLayoutMeasure(&m_layout, {200, 100});
    // The third member decides the width: 30 + 6 = 36 against 5 + 30 = 35 for the first.
    EXPECT_FLOAT_EQ(size.x, 36); // the widest member with its margins
    // The heights with margins add up across both docking directions: 15 + 10 + 14 = 39.
    EXPECT_FLOAT_EQ(size.y, 39);
}

// With no nodes at all, measuring gives zero and arranging leaves the rectangle as it was, without
// an assertion.
TEST_F(CtlLayout, EmptyLayout) {
    MathVec2 size = CLayoutMeasure(&m_layout, {200, 100});
    EXPECT_FLOAT_EQ(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, 0);
    MathRect rect = {0, 0, 200, 100};
    CLayoutArrange(&m_layout, &rect);
    CtlExpectRect(rect, {0, 0, 200, 100});
}

// The consume request is decided per axis: it adds a flag for an axis placed at start, end or
// fill, and none for a centred one. So end with centre consumes only horizontally, and centre on
// both axes yields the single CENTER bit and no consume flag.
TEST_F(CtlLayout, PlacementFlags) {
    struct Case {
        u32 h, v;
        bool consume;
        u32 flags;
    } cases[] = {
        {P_START, P_START, false, CLayout::LEFT | CLayout::TOP},
        {P_CENTER, P_CENTER, true, CLayout::CENTER},
        {P_END, P_CENTER, true, CLayout::RIGHT | CLayout::CENTER | CLayout::CONSUME_H},
        {P_FILL, P_END, true, CLayout::FILL_H | CLayout::BOTTOM | CLayout::CONSUME_H | CLayout::CONSUME_V},
        {P_CENTER, P_FILL, true, CLayout::CENTER | CLayout::FILL_V | CLayout::CONSUME_V},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CLayoutPlacementFlags(c.h, c.v, c.consume), c.flags) << c.h << "," << c.v;
}

// EXPECT_DEATH runs its statement in a child process, so a call that dies there changes nothing in
// m_layout here. Only the calls outside the macro move the test from one state to the next, which
// makes their order matter.
TEST_F(CtlLayout, MisuseIsFatal) {
    const u32 L = CLayout::LEFT, R = CLayout::RIGHT, T = CLayout::TOP, B = CLayout::BOTTOM;
    struct Case {
        u32 flags;
        // Matched as a regular expression against the failure output, hence the escaped brackets
        // and bars.
        const char *assertion;
    } flagCases[] = {
        {T, "marginFlags & HORIZONTAL_MASK"},
        {L, "marginFlags & VERTICAL_MASK"},
        {L | R | T, "\\(RIGHT\\)\\)\\)"},
        {L | B | T, "\\(TOP\\)\\)\\)"},
        {CLayout::FILL_H | L | T, "\\(LEFT \\| RIGHT\\)"},
        {CLayout::FILL_V | L | B, "\\(BOTTOM \\| TOP\\)"},
    };
    for (const Case &c : flagCases)
        EXPECT_DEATH(CLayoutCheckFlags(c.flags), c.assertion) << c.flags;
    CLayoutCheckFlags(CLayout::CENTER); // centred on both axes is valid

    // No group is open yet, so a member has nowhere to go.
    EXPECT_DEATH(CLayoutAddFrame(&m_layout, 1, P_START, P_START, true), "m_nodes.Count\\(\\) != 0");
    EXPECT_DEATH(CLayoutBeginColumn(&m_layout, 4, P_START, true), "No valid case for switch variable 'hPlace'");
    EXPECT_DEATH(CLayoutAddSpace(&m_layout, 4, P_FILL, P_START), "FILL_H \\| FILL_V");
    // The node list is still empty, because the begin call above ran only in its child process.
    EXPECT_DEATH(CLayoutEnd(&m_layout), "m_nodes.Count\\(\\)");
    // Opened in the test process itself and left open on purpose until the first measure below has
    // been checked.
    SizeNode *root = CLayoutBeginColumn(&m_layout, P_FILL, P_FILL, false);
    EXPECT_DEATH(root->SetDims(1, 1, 3), "No valid case for switch variable 'dimsType'");
    // An open group runs off the end of the nodes.
    EXPECT_DEATH(CLayoutMeasure(&m_layout, {10, 10}), "node == NULL");
    CLayoutEnd(&m_layout);
    CLayoutEnd(&m_layout); // one closing entry too many
    EXPECT_DEATH(CLayoutMeasure(&m_layout, {10, 10}), "index == m_nodes.Count\\(\\) - 1");
    // Drops the surplus closing entry, so that a well-formed tree can be built for the arrange
    // checks.
    CLayoutClear(&m_layout);
    CLayoutBeginColumn(&m_layout, P_FILL, P_FILL, false);
    CLayoutEnd(&m_layout);
    // Setting frame 0 is accepted; the assertion comes only when arranging.
    CLayoutSetFrame(&m_layout, 0);
    MathRect rect = {0, 0, 10, 10};
    EXPECT_DEATH(CLayoutArrange(&m_layout, &rect), "m_frameId");
    // A real frame is bound again so that the rectangle check is the one that fires. The rectangle
    // is invalid because its left edge, 10, lies beyond its right edge, 0.
    CLayoutSetFrame(&m_layout, m_parent);
    rect = {10, 0, 0, 10};
    EXPECT_DEATH(CLayoutArrange(&m_layout, &rect), "MathRectIsValid\\(rect\\)");
}

} // namespace
