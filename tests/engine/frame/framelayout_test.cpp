// The layout pass on a frame tree: rectangles, messages, popups, scrolling,
// window size, margins placement and layout items.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grtrans.h"
#include "tests/support/frame_fixture.h"

namespace {

// What a test frame answers and what it heard.
struct TestFrame {
    MathVec2 measure = {0, 0}; // answer to FRAME_MSG_MEASURE
    // Read in pairs: entries 0 and 2 are taken from the width, 1 and 3 from the height. The left
    // and bottom ones also shift the client origin.
    float insets[4] = {0, 0, 0, 0};
    // These counters grow until a test resets them, so a test that wants the effect of one step
    // must zero them just before it.
    int layouts = 0;
    int rectChanges = 0;
    int screenSizes = 0;
    // The room offered by the last measure message, with this frame's insets already taken off.
    MathVec2 available = {0, 0};
    // Copied by value, so a test can still read the message after the layout pass has returned.
    FrameMsgLayout lastLayout = {};
    FrameMsgRectChanged lastRect = {};
};

// Stands in for a real frame's procedure: it answers from the TestFrame and records what arrives.
// The frame holds a bare pointer to the TestFrame, which must therefore live as long as these
// messages can reach the frame.
int TestProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // On creation msg points at the pointer that was given to FrameCreate. It is kept in the
    // frame's param slot, where the later messages find it.
    if (hdr.msgId == FRAME_MSG_CREATE) {
        *hdr.param = (unsigned_ptr) * (void **)msg;
        return 0;
    }
    if (!hdr.param)
        return 0;
    TestFrame *t = (TestFrame *)*hdr.param;
    // A frame created with a null TestFrame ignores its messages.
    if (!t)
        return 0;
    switch (hdr.msgId) {
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        t->available = {m->availWidth, m->availHeight};
        // This is the bare content size. The caller adds the insets, so adding them here would
        // count them twice.
        m->size[0] = t->measure.x;
        m->size[1] = t->measure.y;
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // out must have room for four floats, in the order of insets.
        memcpy(out, t->insets, sizeof(t->insets));
        break;
    case FRAME_MSG_LAYOUT:
        ++t->layouts;
        t->lastLayout = *(FrameMsgLayout *)msg;
        break;
    case FRAME_MSG_RECT_CHANGED:
        ++t->rectChanges;
        t->lastRect = *(FrameMsgRectChanged *)msg;
        break;
    case FRAME_MSG_SCREEN_SIZE:
        ++t->screenSizes;
        break;
    }
    return 0;
}

// Compares edges, not sizes. The small tolerance absorbs float rounding, which matters most for
// coordinates in the tens of thousands.
void ExpectRect(const MathRect &actual, const MathRect &expected) {
    EXPECT_NEAR(actual.x0, expected.x0, 0.001f);
    EXPECT_NEAR(actual.y0, expected.y0, 0.001f);
    EXPECT_NEAR(actual.x1, expected.x1, 0.001f);
    EXPECT_NEAR(actual.y1, expected.y1, 0.001f);
}

// The result is in screen coordinates with y growing upwards, not relative to the parent. It
// reflects the last layout pass, so changes made since then do not show yet.
MathRect FrameRectOf(FrameId frameId) {
    MathRect rect;
    FrameGetFrameRect(&rect, frameId);
    return rect;
}

class FrameLayout : public FrameFixture {
protected:
    // Sets no position or size, so the frame's extent comes from its measured size or from a
    // layout item. The code is how layout items name a child, which is why siblings get different
    // ones.
    FrameId Create(FrameId parent, TestFrame *t, i32 code = 1, u32 styles = 0) {
        return FrameCreate(parent, styles, code, TestProc, t, nullptr);
    }
    // A frame at {x, y} of size {w, h} in its parent, anchored LEFT and BOTTOM.
    FrameId CreateAt(FrameId parent, TestFrame *t, MathRect rect, i32 code = 1, u32 styles = 0) {
        FrameId f = Create(parent, t, code, styles);
        // Here rect holds a position and a size, while ExpectRect takes edges: {100, 50, 300, 200}
        // is expected back as {100, 50, 400, 250}.
        FrameSetRect(f, {rect.x0, rect.y0}, {rect.x1, rect.y1});
        return f;
    }
    // Calls the handler directly instead of going through an event queue, so the new size has
    // taken effect on return. The byte count must match the two values exactly, because the
    // handler asserts on it.
    void SendWindowSize(u32 w, u32 h) {
        u32 size[2] = {w, h};
        EventHdr hdr = {0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnWindowSize(&hdr, size);
    }
};

TEST_F(FrameLayout, MeasuredFrameSitsAtItsParentsClientOrigin) {
    TestFrame parent;
    TestFrame child;
    parent.insets[0] = 5; // left
    parent.insets[1] = 6; // bottom
    child.measure = {40, 20};
    FrameId p = CreateAt(0, &parent, {100, 50, 300, 200});
    FrameId c = Create(p, &child);
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(p), {100, 50, 400, 250});
    MathRect client;
    FrameGetClientRect(&client, p);
    // Only left and bottom insets are set, so the right and top edges stay those of the frame.
    ExpectRect(client, {105, 56, 400, 250});
    // The client origin (105, 56) plus the measured 40 by 20.
    ExpectRect(FrameRectOf(c), {105, 56, 145, 76});
    // Unplaced extents are measured against the whole screen.
    EXPECT_FLOAT_EQ(child.available.x, 1024);
    EXPECT_FLOAT_EQ(child.available.y, 768);
    // The parent's layout message carries its frame rectangle from its client origin.
    EXPECT_EQ(parent.layouts, 1);
    // The frame is 300 wide and the left inset takes 5.
    EXPECT_FLOAT_EQ(parent.lastLayout.clientWidth, 295);
    EXPECT_FLOAT_EQ(parent.lastLayout.frameRect[0], -5);
    EXPECT_FLOAT_EQ(parent.lastLayout.frameRect[1], -6);
    EXPECT_EQ(child.rectChanges, 1);
    // The child is told the parent's client width, not its frame width of 300.
    EXPECT_FLOAT_EQ(child.lastRect.parentWidth, 295);
}

// A move alone sends only the rectangle message, a new size sends both, and setting the position a
// frame already has sends neither. Invalidating the layout repeats the layout message without a
// rectangle change.
TEST_F(FrameLayout, MessagesFollowWhatChanged) {
    struct Case {
        const char *name;
        std::function<void(FrameId)> change;
        int layouts;
        int rectChanges;
    } cases[] = {
        {"moved", [](FrameId f) { FrameSetPosition(f, {30, 40}); }, 0, 1},
        {"resized", [](FrameId f) { FrameSetSize(f, {60, 50}); }, 1, 1},
        {"unchanged", [](FrameId f) { FrameSetPosition(f, {10, 10}); }, 0, 0},
        {"layout invalidated", [](FrameId f) { FrameInvalidateLayout(f); }, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        FrameId f = CreateAt(0, &t, {10, 10, 50, 50});
        IFrameLayoutPass();
        EXPECT_EQ(t.layouts, 1);
        EXPECT_EQ(t.rectChanges, 1); // the first placement always tells
        // Clears what the first placement sent, so that the counts below come from the change
        // alone.
        t.layouts = t.rectChanges = 0;
        c.change(f);
        IFrameLayoutPass();
        EXPECT_EQ(t.layouts, c.layouts);
        EXPECT_EQ(t.rectChanges, c.rectChanges);
        // t ends with this iteration while the frame still points to it, so the frame has to go
        // first. Otherwise the next pass could write into a dead object.
        FrameDestroy(f);
    }
}

// The screen is 1024 by 768. A popup reaching 1100 is pushed left by 76 to start at 924, and one
// wider than the screen is cut to 1024. The modal one ignores its position: (1024 - 200) / 2 = 412
// and (768 - 100) / 2 = 334.
TEST_F(FrameLayout, PopupsStayOnTheScreenAndModalOnesAreCentred) {
    struct Case {
        const char *name;
        u32 styles;
        MathRect placed; // {x, y, w, h}
        MathRect rect;
    } cases[] = {
        {"partly off the right", FRAME_STYLE_POPUP, {1000, 100, 100, 50}, {924, 100, 1024, 150}},
        {"partly below", FRAME_STYLE_POPUP, {10, -20, 100, 50}, {10, 0, 110, 50}},
        {"larger than the screen", FRAME_STYLE_POPUP, {0, 0, 2000, 100}, {0, 0, 1024, 100}},
        {"modal", FRAME_STYLE_POPUP | FRAME_STYLE_MODAL, {0, 0, 200, 100}, {412, 334, 612, 434}},
        {"an ordinary frame may leave the screen", 0, {1000, 100, 100, 50}, {1000, 100, 1100, 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        FrameId f = CreateAt(0, &t, c.placed, 1, c.styles);
        IFrameLayoutPass();
        ExpectRect(FrameRectOf(f), c.rect);
        FrameDestroy(f);
    }
}

TEST_F(FrameLayout, TopAnchoredFrameWithoutHeightHangsDown) {
    TestFrame t;
    t.measure = {0, 20};
    FrameId f = Create(0, &t);
    // Both vertical offsets are 30 below the top, so the placement gives no height and both edges
    // fall on 768 - 30 = 738. The measured height then extends downwards: 738 - 20 = 718, and
    // later 738 - 45 = 693.
    FrameSetPlacement(f, {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 10, 30, 60, 30});
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(f), {10, 718, 60, 738});
    t.measure = {0, 45};
    // Changing measure only alters what the procedure will answer; this call makes the frame ask
    // again.
    FrameInvalidateSize(f);
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(f), {10, 693, 60, 738});
}

TEST_F(FrameLayout, ChildOfAnUnplacedParentFollowsItsParent) {
    TestFrame parent;
    TestFrame child;
    FrameId p = CreateAt(0, &parent, {0, 0, 100, 100});
    FrameId c = CreateAt(p, &child, {10, 10, 20, 20});
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(c), {10, 10, 30, 30});
    // The child reaches the queue first while its parent is not placed: it
    // waits for the parent, which takes it along in the same pass.
    Frame *parentFrame = IFrameFromId(p);
    // Takes the placed state away from the parent by hand, to set up the case where a child is
    // processed before its parent.
    IFrameChangeState(parentFrame, 0, FRAME_STATE_PLACED, 0);
    // Must come before the parent is moved, since the order of these two calls puts the child
    // ahead in the queue.
    FrameInvalidateLayout(c);
    FrameSetPosition(p, {200, 300});
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(c), {210, 310, 230, 330});
    EXPECT_TRUE(IFrameFromId(c)->state.Test(FRAME_STATE_PLACED));
}

TEST_F(FrameLayout, ScrollOffsetsReachBeyondSixteenBits) {
    TestFrame parent;
    TestFrame child;
    FrameId p = CreateAt(0, &parent, {0, 0, 200, 100});
    FrameId c = CreateAt(p, &child, {10, 10, 20, 20});
    IFrameLayoutPass();
    EXPECT_FALSE(IFrameFromId(c)->state.Test(FRAME_STATE_CLIPPED_OUT));
    struct Case {
        // Offsets are rounded to the nearest whole unit, also below zero: 40000.4 becomes 40000
        // and -70000.6 becomes -70001.
        MathVec2 offset;
        i32 stored[2];
        // The stored offset is added to the child's position: 10 + 40000 = 40010, and 10 - 70001 =
        // -69991. The parent sits at the screen origin, so no other shift enters.
        MathRect rect;
    } cases[] = {
        {{0, 40000.4f}, {0, 40000}, {10, 40010, 30, 40030}},
        {{-70000.6f, -5}, {-70001, -5}, {-69991, 5, -69971, 25}},
    };
    for (const Case &k : cases) {
        FrameSetScrollOffset(p, k.offset);
        IFrameLayoutPass();
        i32 stored[2];
        FrameGetScrollOffset(p, stored);
        EXPECT_EQ(stored[0], k.stored[0]);
        EXPECT_EQ(stored[1], k.stored[1]);
        ExpectRect(FrameRectOf(c), k.rect);
        EXPECT_TRUE(IFrameFromId(p)->state.Test(FRAME_STATE_CLIP_CHILDREN));
        // Scrolled out of the parent's visible rectangle: not drawn.
        EXPECT_TRUE(IFrameFromId(c)->state.Test(FRAME_STATE_CLIPPED_OUT));
    }
    FrameSetScrollOffset(p, {0, 0});
    IFrameLayoutPass();
    EXPECT_FALSE(IFrameFromId(c)->state.Test(FRAME_STATE_CLIPPED_OUT));
    ExpectRect(FrameRectOf(c), {10, 10, 30, 30});
}

TEST_F(FrameLayout, SizeLimitsAreClamped) {
    TestFrame t;
    FrameId f = CreateAt(0, &t, {0, 0, 10, 10});
    // Limits are held within 0 to 65535, so one value tests each end. The maximum below uses
    // 65536, the first value past the range.
    const i32 minSize[2] = {70000, -3};
    FrameSetMinSize(f, minSize);
    u32 min[2];
    // The getter for the minimum takes its output first, while the one for the maximum takes the
    // frame first.
    FrameGetMinSize(min, f);
    EXPECT_EQ(min[0], 65535u);
    EXPECT_EQ(min[1], 0u);
    const i32 maxSize[2] = {65536, 100};
    FrameSetMaxSize(f, maxSize);
    u32 max[2];
    FrameGetMaxSize(f, max);
    EXPECT_EQ(max[0], 65535u);
    EXPECT_EQ(max[1], 100u);
    // The minimum raises the frame.
    const i32 raise[2] = {30, 0};
    // Replaces the clamped minimum. Only the width is below its new limit and grows from 10 to 30;
    // a minimum of 0 leaves the height at 10.
    FrameSetMinSize(f, raise);
    IFrameLayoutPass();
    ExpectRect(FrameRectOf(f), {0, 0, 30, 10});
}

TEST_F(FrameLayout, WindowSizeSetsTheScreenAndPlacesEverything) {
    TestFrame t;
    FrameId f = CreateAt(0, &t, {0, 0, 10, 10});
    // The size broadcast reaches a frame through its subscription; screenSizes counts these
    // messages.
    FrameSubscribe(f, FRAME_MSG_SCREEN_SIZE);
    IFrameLayoutPass();
    struct Case {
        u32 w, h;
        // The screen is measured in frame units: window pixels times the pixel size. At 1000 by
        // 700 a pixel is 1 / 0.9 units, which makes the screen about 1111 by 778.
        MathVec2 screen;
        float pixel;
    } cases[] = {
        {1000, 700, {1000 / 0.9f, 700 / 0.9f}, 1 / 0.9f},
        {640, 480, {640, 480}, 1},
        {1024, 768, {1024, 768}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        t.screenSizes = 0;
        SendWindowSize(c.w, c.h);
        EXPECT_EQ(t.screenSizes, 1);
        EXPECT_TRUE(IFrameIsWindowDrawable());
        EXPECT_TRUE(IFrameTakeClearRequest());
        // Taking the request also clears it, so a second call finds nothing.
        EXPECT_FALSE(IFrameTakeClearRequest());
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        EXPECT_FLOAT_EQ(screen.x, c.screen.x);
        EXPECT_FLOAT_EQ(screen.y, c.screen.y);
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel);
        // Everything is placed again: the frame hears of its rectangle.
        t.rectChanges = 0;
        IFrameLayoutPass();
        // The frame's own rectangle stays {0, 0, 10, 10}. The message comes because the parent
        // size it reports has changed.
        EXPECT_EQ(t.rectChanges, 1);
        MathVec2 parentSize;
        FrameGetRects(f, nullptr, nullptr, &parentSize, nullptr);
        EXPECT_FLOAT_EQ(parentSize.x, c.screen.x);
    }
    // The same size again: no broadcast, but the device is still cleared
    // once. No size: not drawable, screen kept.
    t.screenSizes = 0;
    // Relies on the last case of the loop having left the window at 1024 by 768.
    SendWindowSize(1024, 768);
    EXPECT_EQ(t.screenSizes, 0);
    EXPECT_TRUE(IFrameTakeClearRequest());
    // One zero dimension is enough to make the window undrawable.
    SendWindowSize(0, 768);
    EXPECT_FALSE(IFrameIsWindowDrawable());
    EXPECT_FALSE(IFrameTakeClearRequest());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 1024);
    // Three values give 12 bytes where the handler expects 8.
    u32 bad[3] = {1, 2, 3};
    EventHdr hdr = {0, EVENT_WINDOW_SIZE, sizeof(bad), nullptr, nullptr};
    EXPECT_DEATH(FrameOnWindowSize(&hdr, bad), "hdr.bytes == sizeof\\(\\*data\\)");
}

TEST_F(FrameLayout, PointsConvertBetweenClientAreas) {
    TestFrame a;
    TestFrame b;
    a.insets[0] = 5;
    a.insets[1] = 5;
    FrameId fa = CreateAt(0, &a, {100, 50, 100, 100});
    FrameId fb = CreateAt(0, &b, {300, 200, 50, 50}, 2);
    IFrameLayoutPass();
    MathVec2 out;
    // The point goes through screen space: a's client origin is (105, 55) with its insets, so (1,
    // 2) lies at (106, 57). Subtracting b's origin (300, 200) gives (-194, -143).
    FrameConvertPoint(&out, fa, {1, 2}, fb);
    EXPECT_FLOAT_EQ(out.x, 1 + 105 - 300);
    EXPECT_FLOAT_EQ(out.y, 2 + 55 - 200);
    // Frame 0 stands for the screen, so the point stays at (106, 57).
    FrameConvertPoint(&out, fa, {1, 2}, 0);
    EXPECT_FLOAT_EQ(out.x, 106);
    EXPECT_FLOAT_EQ(out.y, 57);
    // Normalized coordinates run from -1 to 1 across the client area: 0.5 maps to (0.5 + 1) / 2 *
    // 50 = 37.5.
    FrameMapNormalizedPoint(&out, fb, {-1, 0.5f});
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, 37.5f);
    EXPECT_DEATH(FrameConvertPoint(&out, fa, {1, 2}, fa), "srcFrameId != dstFrameId");
}

TEST_F(FrameLayout, MeasureAddsTheInsetsToTheContent) {
    TestFrame t;
    t.measure = {40, 20};
    t.insets[0] = 1;
    t.insets[1] = 2;
    t.insets[2] = 3;
    t.insets[3] = 4;
    FrameId f = Create(0, &t);
    MathVec2 size;
    FrameMeasureUnconstrained(&size, f);
    EXPECT_FLOAT_EQ(size.x, 44);
    EXPECT_FLOAT_EQ(size.y, 26);
    // Unconstrained measuring offers 100000 units each way, less the insets: 1 + 3 across and 2 +
    // 4 up.
    EXPECT_FLOAT_EQ(t.available.x, 100000 - 4);
    EXPECT_FLOAT_EQ(t.available.y, 100000 - 6);
    // The height of 3 is less than the 6 the vertical insets need, which would leave -3 for the
    // content.
    FrameMeasure(&size, f, {50, 3});
    EXPECT_FLOAT_EQ(t.available.x, 46);
    EXPECT_FLOAT_EQ(t.available.y, 0); // never below 0
}

TEST_F(FrameLayout, PlaceMovesTheChildAndOccupyOnlyCounts) {
    TestFrame parent;
    TestFrame first;
    TestFrame second;
    first.measure = {30, 20};
    second.measure = {30, 20};
    FrameId p = CreateAt(0, &parent, {0, 0, 200, 100});
    FrameId c1 = Create(p, &first, 1);
    FrameId c2 = Create(p, &second, 2);
    MathRect margins = {0, 0, 100, 50};
    FrameMarginsParams params = {};
    // The 30 by 20 child goes to the top left and covers y from 30 to 50. Consuming vertically
    // then lowers the top margin from 50 to 30, which is also what outY reports.
    FramePlace(c1, FrameMargins::LEFT | FrameMargins::TOP | FrameMargins::CONSUME_V, &margins, &params);
    ExpectRect(margins, {0, 0, 100, 30});
    EXPECT_FLOAT_EQ(params.outY, 30);
    FramePlacement placement;
    FrameGetPosition(c1, &placement);
    // The child was placed at the top, but its position is stored as offsets from the left and
    // bottom.
    EXPECT_EQ(placement.flags, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    EXPECT_FLOAT_EQ(placement.y1, 30);
    EXPECT_FLOAT_EQ(placement.x2, 30);
    EXPECT_FLOAT_EQ(placement.y2, 50);

    // The occupied size builds up over the calls, so it has to start at zero.
    MathVec2 occupied = {0, 0};
    FramePlaceOccupy(c2, FrameMargins::LEFT | FrameMargins::BOTTOM | FrameMargins::CONSUME_H, &margins, &occupied,
                     nullptr);
    ExpectRect(margins, {30, 0, 100, 30});
    EXPECT_FLOAT_EQ(occupied.x, 30);
    EXPECT_FLOAT_EQ(occupied.y, 20);
    FrameGetPosition(c2, &placement);
    EXPECT_EQ(placement.flags, FRAME_ANCHOR_FORM); // never moved
    FramePlaceOccupy(c2, FrameMargins::RIGHT | FrameMargins::BOTTOM | FrameMargins::CONSUME_H, &margins, &occupied,
                     nullptr);
    // Consuming horizontally adds up the widths, 30 + 30, while the height stays at 20 instead of
    // growing to 40.
    EXPECT_FLOAT_EQ(occupied.x, 60);
    EXPECT_FLOAT_EQ(occupied.y, 20);
    EXPECT_DEATH(FramePlaceOccupy(c2, FrameMargins::LEFT, &margins, nullptr, nullptr), "occupiedDims");
    EXPECT_DEATH(FramePlace(0, FrameMargins::LEFT, &margins, nullptr), "frameId");
}

TEST_F(FrameLayout, RightAlignedLayoutItemFollowsItsChild) {
    TestFrame box;
    TestFrame button;
    button.measure = {30, 20};
    FrameId e = CreateAt(0, &box, {0, 0, 200, 40});
    FrameId b = Create(e, &button, 7);
    // The 7 is the child's code, not its frame id, and so must match the code the button was
    // created with.
    FrameAddLayoutItem(e, 7, FRAME_LAYOUT_OWNER | FRAME_LAYOUT_ALIGN_RIGHT, -1);
    IFrameLayoutPass();
    // At the right client edge, centred vertically, at its measured size.
    ExpectRect(FrameRectOf(b), {170, 10, 200, 30});
    // The button was created without styles, so adding the item set these two. Comparing with the
    // full mask makes sure that both are there.
    EXPECT_TRUE(FrameTestStyles(b, FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE) ==
                (FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE));
    // Its size change lays the box out again.
    int layouts = box.layouts;
    button.measure = {50, 30};
    FrameInvalidateSize(b);
    IFrameLayoutPass();
    EXPECT_EQ(box.layouts, layouts + 1);
    ExpectRect(FrameRectOf(b), {150, 5, 200, 35});
    // Measuring the box asks the item: the button's size.
    MathVec2 size;
    // The result comes from the item, not from the 200 by 40 the box was placed with.
    FrameMeasureUnconstrained(&size, e);
    EXPECT_FLOAT_EQ(size.x, 50);
    EXPECT_FLOAT_EQ(size.y, 30);
}

TEST_F(FrameLayout, LayoutItemsPlaceAgainstSiblings) {
    TestFrame owner;
    TestFrame label;
    TestFrame field;
    TestFrame hint;
    label.measure = {40, 10};
    field.measure = {60, 20};
    hint.measure = {30, 10};
    FrameId o = CreateAt(0, &owner, {0, 0, 300, 100});
    FrameId l = Create(o, &label, 1);
    FrameId f = Create(o, &field, 2);
    FrameId h = Create(o, &hint, 3);
    // Label at the owner's top left; the field right of it, spaced by a line
    // and top-aligned; the hint below the field, left-aligned with it.
    FrameAddLayoutItem(o, 1, FRAME_LAYOUT_ALIGN_LEFT | FRAME_LAYOUT_ALIGN_TOP, -1);
    // The last argument names the sibling to place against by its code, here the label.
    FrameAddLayoutItem(o, 2, FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_SPACED | FRAME_LAYOUT_ALIGN_TOP, 1);
    // With -1 the item goes against the one added just before it, the field.
    FrameAddLayoutItem(o, 3, FRAME_LAYOUT_BELOW | FRAME_LAYOUT_ALIGN_LEFT, -1);
    IFrameLayoutPass();
    // Expected positions are built from the line height, so they hold whatever font the style
    // uses.
    float lh = FrameGetStyleFontHeight(0);
    ExpectRect(FrameRectOf(l), {0, 90, 40, 100});
    ExpectRect(FrameRectOf(f), {40 + lh, 80, 100 + lh, 100});
    ExpectRect(FrameRectOf(h), {40 + lh, 70, 70 + lh, 80});
    // A missing child takes no room but keeps its place.
    FrameDestroy(l);
    IFrameLayoutPass();
    // The label's item remains with no width, so the field starts one line height from the owner's
    // left edge.
    ExpectRect(FrameRectOf(f), {lh, 80, 60 + lh, 100});
}

TEST_F(FrameLayout, MeasuringRaisesTheOwnerToItsSideBySideNeeds) {
    TestFrame owner;
    TestFrame label;
    TestFrame field;
    label.measure = {40, 10};
    field.measure = {60, 20};
    FrameId o = Create(0, &owner);
    Create(o, &label, 1);
    Create(o, &field, 2);
    FrameAddLayoutItem(o, 1, FRAME_LAYOUT_ALIGN_LEFT, -1);
    // In the owner's area, centred, and right of the label: the label's
    // width and a line on both sides of it.
    FrameAddLayoutItem(o, 2, FRAME_LAYOUT_OWNER | FRAME_LAYOUT_RIGHT_OF, 1);
    float lh = FrameGetStyleFontHeight(0);
    MathVec2 size;
    FrameMeasureUnconstrained(&size, o);
    // The field is centred, so the 40 + lh needed on its left must be free on its right as well.
    // The height is that of the taller child.
    EXPECT_FLOAT_EQ(size.x, 2 * (40 + lh) + 60);
    EXPECT_FLOAT_EQ(size.y, 20);
}

TEST_F(FrameLayout, DrawingTransformsFillTheViewportWithTheRectangle) {
    TestFrame plain;
    TestFrame viewport;
    // The fraction shows the snapping: the expected origin below is computed from 100, not 100.4.
    FrameId p = CreateAt(0, &plain, {100.4f, 50, 200, 100});
    FrameId v = CreateAt(0, &viewport, {100, 50, 200, 100}, 2, FRAME_STYLE_VIEWPORT);
    IFrameLayoutPass();
    struct Case {
        const char *name;
        FrameId frame;
        bool content;
        MathVec3 point;
        float x, y;
    } cases[] = {
        // A viewport's own content: its client area is the whole viewport.
        {"viewport origin", v, true, {0, 0, 0}, -1, -1},
        {"viewport far corner", v, true, {200, 100, 0}, 1, 1},
        // Other content is clipped by the screen; the origin sits on the grid.
        {"plain origin", p, true, {0, 0, 0}, (100 - 512) / 512.0f, (50 - 384) / 384.0f},
        // Inside the parent: the parent's (the root's) client space.
        {"in the parent", p, false, {100, 50, 0}, (100 - 512) / 512.0f, (50 - 384) / 384.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame *frame = IFrameFromId(c.frame);
        if (c.content)
            IFrameSetContentTransform(frame);
        else
            IFrameSetParentTransform(frame);
        // The transforms write into the point, so a copy is used. View has to run before
        // projection to end in the -1 to 1 range of the viewport.
        MathVec3 point = c.point;
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &point);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, &point);
        EXPECT_NEAR(point.x, c.x, 1e-5f);
        EXPECT_NEAR(point.y, c.y, 1e-5f);
    }
    // A field of view or far distance of zero is refused, each by its own assertion.
    EXPECT_DEATH(FrameSetProjection(v, 0, 100, 0), "fov > 0.0f");
    EXPECT_DEATH(FrameSetProjection(v, 1, 0, 0), "zFar > 0.0f");
}

TEST_F(FrameLayout, UiSizeClassScalesTheScreen) {
    TestFrame t;
    CreateAt(0, &t, {0, 0, 10, 10});
    SendWindowSize(1024, 768);
    // Uses up the first placement, so that the count below shows only the effect of the new size
    // class.
    IFrameLayoutPass();
    // Size class -1 shows everything a tenth smaller: more frame units fit.
    FrameSetUiSize(-1);
    MathVec2 screen;
    // The screen size changes with the call itself; the frames follow in the next layout pass.
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1 / 0.9f);
    EXPECT_FLOAT_EQ(screen.x, 1024 / 0.9f);
    EXPECT_FLOAT_EQ(screen.y, 768 / 0.9f);
    t.rectChanges = 0;
    IFrameLayoutPass();
    EXPECT_EQ(t.rectChanges, 1); // placed again
    FrameSetUiSize(0);
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 1024);
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1);
}

} // namespace
