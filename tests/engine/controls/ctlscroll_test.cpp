// The scroll bar: thumb size and placement, drag rounding, the repeat of a
// held arrow, keys, the animated scroll and ensure-visible. The bar only
// reports; a recording parent collects what it reports.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlscroll.h"
#include "engine/frame/frametimer.h"
#include "tests/support/ctl_fixture.h"

namespace ctlscroll_test {

namespace {

// One notification from a bar. The parameter is the wanted position for a position report and 0
// for line and page steps.
struct Reported {
    u32 id;
    i32 param;
    bool operator==(const Reported &o) const { return id == o.id && param == o.param; }
};
std::vector<Reported> g_reported;

int RecordingParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The id is tested first, since only a notify message may be read as FrameMsgNotify. Ids below
    // FRAME_NOTIFY_EX are left out of the list, but every message still goes on to the base.
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        g_reported.push_back({n->notifyId, (i32)n->param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

struct Request {
    u32 element;
    MathRect rect;
    u32 layer;
};
// Kept in the order of arrival, which the paint tests rely on when they index it.
std::vector<Request> g_requests;
// The skin's answer: the bar's thickness, then the length of one arrow. With {0, 0} the bar falls
// back to 12 for each, as the measure test shows.
CtlScrollMetrics g_metrics;

// A skin: answers the metrics and records the look requests.
int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return 0;
    if (hdr.msgId == CTL_SCROLL_MSG_QUERY_METRICS) {
        *(CtlScrollMetrics *)out = g_metrics;
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_PREPAINT) {
        // Noted and answered without the base procedure, so a paint leaves only this list to look
        // at.
        const FrameMsgPrepaint *p = (const FrameMsgPrepaint *)msg;
        g_requests.push_back({p->element, {p->rect[0], p->rect[1], p->rect[2], p->rect[3]}, p->layer});
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Fixture for a bar driven by messages sent straight to it, so sizes, pointer positions and
// elapsed time are exactly what a test passes in. The bar's parent writes to g_reported and its
// skin to g_requests.
class CtlScroll : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The lists and the metrics are globals and would otherwise carry over from the test
        // before.
        g_reported.clear();
        g_requests.clear();
        g_metrics = {0, 0};
        m_parent = FrameCreate(0, 0, 1, RecordingParentProc, nullptr, nullptr);
    }

    // A bar of the given size, range {0, 99}, page 10, position 0.
    FrameId Bar(u32 styles, float width, float height) {
        // The skin is put on before the first paint so that g_metrics, as set at that moment, can
        // shape the bar. Tests with other metrics therefore set them before calling this. The
        // paint has to come before any mouse message, because the bar finds the element under the
        // pointer from the stored size.
        FrameId bar = FrameCreate(m_parent, styles, 3, CtlScrollProc, nullptr, nullptr);
        FrameSubclass(bar, SkinProc, 0);
        FrameSetRect(bar, {0, 0}, {width, height});
        SetRange(bar, 0, 99);
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)10, nullptr);
        Paint(bar, width, height, 0); // stores the size
        return bar;
    }
    static void SetRange(FrameId bar, i32 min, i32 max) {
        CtlScrollRange range = {min, max};
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    static void SetPos(FrameId bar, i32 pos) {
        // The position travels in the message pointer itself. Going through u32 first keeps a
        // negative value to its 32 bits instead of spreading its sign over the whole pointer.
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, (void *)(unsigned_ptr)(u32)pos, nullptr);
    }
    static i32 Pos(FrameId bar) {
        // Starts at -1, which no bar here can have as its position, so an unanswered message fails
        // the comparison.
        i32 pos = -1;
        FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return pos;
    }
    static u32 Page(FrameId bar) {
        u32 page = 0;
        FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
        return page;
    }
    static u32 Element(FrameId bar) {
        u32 element = 99;
        FrameSendMessage(bar, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element);
        return element;
    }
    // The layers are a bit mask: 0x20 asks for the thumb, 0x10 for the track and arrows, 0x30 for
    // both, and 0 for none, which still lets the bar learn its size.
    static void Paint(FrameId bar, float width, float height, u32 layers) {
        FrameMsgPaint paint = {layers, width, height, {0, 0, width, height}, {0, 0, width, height}};
        IFrameSendMessage(IFrameFromId(bar), FRAME_MSG_PAINT, &paint, nullptr);
    }
    // The button is the one that changed, 0 for left and 1 for right; buttons is the mask of those
    // held, with left as 1 and right as 2.
    static void Mouse(FrameId bar, u32 msgId, u32 button, u32 buttons, float x, float y) {
        FrameMsgMouse mouse = {button, 0, x, y, 1, buttons, 0};
        IFrameSendMessage(IFrameFromId(bar), msgId, &mouse, nullptr);
    }
    static void Tick(FrameId bar, float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameSendMessage(IFrameFromId(bar), FRAME_MSG_TICK, &tick, nullptr);
    }
    // Gives the first match or null. The pointer leads into g_requests, so it must not be kept
    // across another paint or a clear.
    const Request *Find(u32 element) const {
        for (const Request &r : g_requests)
            if (r.element == element)
                return &r;
        return nullptr;
    }

    FrameId m_parent = 0;
};

TEST(CtlScrollMath, ThumbLengthAndUnitsPerPosition) {
    // The thumb is track * page / range, raised to 32 or to half the track if that is less. The
    // unit is the free track over the free positions: (200 - 32) / (100 - 10) = 168 / 90. When the
    // page covers the range there are no free positions, and the unit is 0 instead of a division
    // by zero.
    struct Case {
        float track;
        u32 page;
        i32 rangeLength;
        float thumb;
        float unit;
    } cases[] = {
        {200, 10, 100, 32, 168.0f / 90},  // 20 by proportion, raised to 32
        {200, 50, 100, 100, 100.0f / 50}, // by proportion
        {40, 1, 100, 20, 20.0f / 99},     // half the track when that is below 32
        {200, 100, 100, 200, 0},          // the page covers the range
        {200, 150, 100, 200, 0},
    };
    for (const Case &c : cases) {
        float thumb = -1, unit = -1;
        CtlScrollThumbMetrics(c.track, c.page, c.rangeLength, &thumb, &unit);
        EXPECT_FLOAT_EQ(thumb, c.thumb) << c.track << " " << c.page << " " << c.rangeLength;
        EXPECT_FLOAT_EQ(unit, c.unit) << c.track << " " << c.page << " " << c.rangeLength;
    }
}

TEST(CtlScrollMath, PositionClamp) {
    // The last valid position is max - page + 1, but never below min: range {0, 99} with page 10
    // gives 90, while {5, 99} with page 200 would give -100 and so ends at 5.
    struct Case {
        i32 pos;
        u32 page;
        CtlScrollRange range;
        i32 expected;
    } cases[] = {
        {50, 10, {0, 99}, 50}, {95, 10, {0, 99}, 90}, {-3, 10, {0, 99}, 0},  {7, 100, {0, 99}, 0},
        {7, 200, {5, 99}, 5},  {0, 10, {5, 99}, 5},   {99, 1, {5, 99}, 99}, {100, 1, {5, 99}, 99},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CtlScrollClampPos(c.pos, c.page, c.range), c.expected) << c.pos << " " << c.page;
}

TEST(CtlScrollMath, AnimationIsQuickestAtTheStart) {
    // The three points lie on 1 - (1 - 4t)^2 over a quarter of a second: halfway through the time,
    // three quarters of the way is done.
    EXPECT_FLOAT_EQ(CtlScrollAnimProgress(0), 0);
    EXPECT_FLOAT_EQ(CtlScrollAnimProgress(0.125f), 0.75f);
    EXPECT_FLOAT_EQ(CtlScrollAnimProgress(0.25f), 1);
}

TEST_F(CtlScroll, PageAndPositionAreClampedAndNeverNotified) {
    FrameId bar = Bar(0, 12, 248);
    // The page travels in the message pointer, so a null pointer here is a page of 0.
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, nullptr, nullptr);
    EXPECT_EQ(Page(bar), 1u); // page 0 counts as 1
    SetPos(bar, 500);
    // With a page of 1 the last position is 99. Setting the page back to 10 then pulls the stored
    // position down to 90 with no further call.
    EXPECT_EQ(Pos(bar), 99);
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)10, nullptr);
    EXPECT_EQ(Pos(bar), 90);
    EXPECT_TRUE(CtlScrollIsNeeded(bar));
    SetRange(bar, 0, 5);
    EXPECT_EQ(Pos(bar), 0); // the page covers the range
    EXPECT_FALSE(CtlScrollIsNeeded(bar));
    const CtlScrollRange range = CtlScrollGetRange(bar);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 5);
    // Setters correct the position silently; reports are kept for what the user does. A parent
    // that answers a report by setting the position therefore causes no new report.
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(CtlScroll, PaintAsksForThumbTrackAndArrows) {
    // Rectangles are left, bottom, right, top, with y growing upward, so position 0 of a plain
    // vertical bar has its thumb at the top. Position 45 moves it down by 45 * 192 / 90 = 96, from
    // 204 to 108.
    struct Case {
        u32 styles;
        float width, height;
        i32 pos;
        MathRect thumb, track, prev, next;
    } cases[] = {
        // Vertical, 12 x 248: arrows 12 long, track 12..236 (224), thumb 32,
        // (224 - 32) / 90 units per position.
        {0, 12, 248, 0, {0, 204, 12, 236}, {0, 12, 12, 236}, {0, 236, 12, 248}, {0, 0, 12, 12}},
        {0, 12, 248, 90, {0, 12, 12, 44}, {0, 12, 12, 236}, {0, 236, 12, 248}, {0, 0, 12, 12}},
        {0, 12, 248, 45, {0, 108, 12, 140}, {0, 12, 12, 236}, {0, 236, 12, 248}, {0, 0, 12, 12}},
        // Reversed: position 0 sits at the far (bottom) end.
        {CTL_SCROLL_STYLE_REVERSED, 12, 248, 0, {0, 12, 12, 44}, {0, 12, 12, 236}, {0, 236, 12, 248}, {0, 0, 12, 12}},
        // Horizontal, 248 x 12: the previous end is on the left.
        {CTL_SCROLL_STYLE_HORIZONTAL, 248, 12, 0, {12, 0, 44, 12}, {12, 0, 236, 12}, {0, 0, 12, 12}, {236, 0, 248, 12}},
        {CTL_SCROLL_STYLE_HORIZONTAL, 248, 12, 90, {204, 0, 236, 12}, {12, 0, 236, 12}, {0, 0, 12, 12},
         {236, 0, 248, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " pos " << c.pos);
        FrameId bar = Bar(c.styles, c.width, c.height);
        SetPos(bar, c.pos);
        // Creating the bar and setting its position may already have asked for looks; only the
        // paint below is to be counted.
        g_requests.clear();
        Paint(bar, c.width, c.height, 0x30);
        ASSERT_EQ(g_requests.size(), 4u);
        EXPECT_EQ(g_requests[0].element, (u32)CTL_SCROLL_ELEMENT_TRACK_PREV); // the thumb's look
        EXPECT_EQ(g_requests[0].layer, CTL_SCROLL_LAYER_THUMB);
        CtlExpectRect(g_requests[0].rect, c.thumb);
        EXPECT_EQ(g_requests[1].element, (u32)CTL_SCROLL_ELEMENT_TRACK_NEXT);
        CtlExpectRect(g_requests[1].rect, c.track);
        EXPECT_EQ(g_requests[2].element, (u32)CTL_SCROLL_ELEMENT_ARROW_PREV);
        CtlExpectRect(g_requests[2].rect, c.prev);
        EXPECT_EQ(g_requests[3].element, (u32)CTL_SCROLL_ELEMENT_ARROW_NEXT);
        CtlExpectRect(g_requests[3].rect, c.next);
        for (u32 i = 1; i < 4; ++i)
            EXPECT_EQ(g_requests[i].layer, CTL_SCROLL_LAYER_FRAME);
        // The next case creates its bar under the same parent with the same child number.
        FrameDestroy(bar);
    }
}

TEST_F(CtlScroll, PaintOfOneLayerAndArrowsOnly) {
    FrameId bar = Bar(0, 12, 248);
    g_requests.clear();
    Paint(bar, 12, 248, 0x20);
    ASSERT_EQ(g_requests.size(), 1u); // only the thumb is rebuilt
    EXPECT_EQ(g_requests[0].layer, CTL_SCROLL_LAYER_THUMB);

    FrameId arrows = Bar(CTL_SCROLL_STYLE_ARROWS_ONLY, 12, 248);
    g_requests.clear();
    Paint(arrows, 12, 248, 0x30);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests[0].element, (u32)CTL_SCROLL_ELEMENT_ARROW_PREV);
    EXPECT_EQ(g_requests[1].element, (u32)CTL_SCROLL_ELEMENT_ARROW_NEXT);

    // The skin's arrow length, at most half the bar.
    g_metrics = {0, 100};
    // The skin wants arrows of 100, but half of 60 is 30. The two arrows then fill the bar and
    // leave a track of length 0.
    FrameId shortBar = Bar(0, 12, 60);
    g_requests.clear();
    Paint(shortBar, 12, 60, 0x10);
    ASSERT_TRUE(Find(CTL_SCROLL_ELEMENT_ARROW_NEXT));
    CtlExpectRect(Find(CTL_SCROLL_ELEMENT_ARROW_NEXT)->rect, {0, 0, 12, 30});
    EXPECT_FALSE(Find(CTL_SCROLL_ELEMENT_TRACK_NEXT)); // an empty track is not asked for
}

TEST_F(CtlScroll, ThumbDragReportsRoundedPositions) {
    // Vertical 12 x 248, thumb at 204..236 for position 0, 2.1333 units per
    // position; grabbed 6 below its top.
    FrameId bar = Bar(0, 12, 248);
    // The press only takes hold of the thumb. Later moves count from this point, so the thumb does
    // not jump to put its edge under the pointer.
    Mouse(bar, FRAME_MSG_MOUSE_DOWN, 0, 1, 6, 230);
    EXPECT_EQ(Element(bar), (u32)CTL_SCROLL_ELEMENT_THUMB);
    // The wanted position is (230 - y) / 2.1333, rounded and clamped to 0..90. The last step
    // reports 0 although the stored position is 0 all along: a drag compares with what it last
    // reported, not with the stored position. That is also why the first step, still at 0, reports
    // nothing.
    struct Step {
        float y;
        std::vector<Reported> reported;
    } steps[] = {
        {229, {}},                                 // 0.47 positions: still 0
        {225, {{CTL_SCROLL_NOTIFY_POSITION, 2}}},  // 2.34
        {224, {{CTL_SCROLL_NOTIFY_POSITION, 3}}},  // 2.81
        {-500, {{CTL_SCROLL_NOTIFY_POSITION, 90}}}, // far past the end: the last position
        {900, {{CTL_SCROLL_NOTIFY_POSITION, 0}}},
    };
    for (const Step &s : steps) {
        g_reported.clear();
        Mouse(bar, FRAME_MSG_MOUSE_MOVE, 0, 1, 6, s.y);
        EXPECT_EQ(g_reported, s.reported) << s.y;
    }
    EXPECT_EQ(Pos(bar), 0); // the bar never moves itself
    // The release comes far outside the bar and must still end the drag.
    Mouse(bar, FRAME_MSG_MOUSE_UP, 0, 0, 6, 900);
    EXPECT_EQ(Element(bar), (u32)CTL_SCROLL_ELEMENT_NONE);

    // Reversed: dragging the thumb toward the top lowers the position.
    FrameId reversed = Bar(CTL_SCROLL_STYLE_REVERSED, 12, 248);
    // Six units down are 2.81 positions, and 90 - 2.81 = 87.19 rounds to 87.
    SetPos(reversed, 90); // thumb at the top
    Mouse(reversed, FRAME_MSG_MOUSE_DOWN, 0, 1, 6, 230);
    g_reported.clear();
    Mouse(reversed, FRAME_MSG_MOUSE_MOVE, 0, 1, 6, 224);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SCROLL_NOTIFY_POSITION, 87}}));
}

TEST_F(CtlScroll, PressesOfOtherButtonsAreIgnored) {
    FrameId bar = Bar(0, 12, 248);
    // A press counts only when the left button goes down and is the only one held. Both presses
    // are over the lower arrow, which would otherwise report a line step.
    Mouse(bar, FRAME_MSG_MOUSE_DOWN, 1, 2, 6, 5);     // right button
    Mouse(bar, FRAME_MSG_MOUSE_DOWN, 0, 3, 6, 5);     // left with the right held
    EXPECT_EQ(Element(bar), (u32)CTL_SCROLL_ELEMENT_NONE);
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(CtlScroll, HeldElementsRepeatAfterHalfASecondThenEveryTenth) {
    // Elements are named by their place on the bar and notifications by the direction of the
    // position, so the reversed style keeps the element and swaps the notification. At position 0
    // the plain thumb is at 204 to 236, with y 100 below it; the reversed one is at 12 to 44, with
    // y 220 above it.
    struct Case {
        u32 styles;
        float y;
        u32 element;
        u32 notifyId;
    } cases[] = {
        {0, 5, CTL_SCROLL_ELEMENT_ARROW_NEXT, CTL_SCROLL_NOTIFY_LINE_NEXT},
        {0, 240, CTL_SCROLL_ELEMENT_ARROW_PREV, CTL_SCROLL_NOTIFY_LINE_PREV},
        {0, 100, CTL_SCROLL_ELEMENT_TRACK_NEXT, CTL_SCROLL_NOTIFY_PAGE_NEXT},
        {CTL_SCROLL_STYLE_REVERSED, 5, CTL_SCROLL_ELEMENT_ARROW_NEXT, CTL_SCROLL_NOTIFY_LINE_PREV},
        {CTL_SCROLL_STYLE_REVERSED, 220, CTL_SCROLL_ELEMENT_TRACK_PREV, CTL_SCROLL_NOTIFY_PAGE_NEXT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " y " << c.y);
        FrameId bar = Bar(c.styles, 12, 248);
        g_reported.clear();
        Mouse(bar, FRAME_MSG_MOUSE_DOWN, 0, 1, 6, c.y);
        EXPECT_EQ(Element(bar), c.element);
        EXPECT_EQ(g_reported, (std::vector<Reported>{{c.notifyId, 0}})); // at once
        // The frame timers: the first repeat after half a second, then every tenth.
        IFrameAdvanceTimers(0.45f);
        // After 0.45 s the half second is not yet over; 0.06 more makes 0.51 and brings the first
        // repeat, and another 0.11 makes 0.62, past the next tenth.
        EXPECT_EQ(g_reported.size(), 1u);
        IFrameAdvanceTimers(0.06f);
        EXPECT_EQ(g_reported.size(), 2u);
        IFrameAdvanceTimers(0.11f);
        EXPECT_EQ(g_reported.size(), 3u);
        // Off the element the repeat pauses.
        Mouse(bar, FRAME_MSG_MOUSE_MOVE, 0, 1, 6, c.y < 124 ? 246.0f : 2.0f);
        // The pointer is now over the arrow at the other end. That arrow must not start to report
        // either, since the press belongs to the element where it began.
        IFrameAdvanceTimers(0.11f);
        EXPECT_EQ(g_reported.size(), 3u);
        Mouse(bar, FRAME_MSG_MOUSE_UP, 0, 0, 6, c.y);
        // Released: no timer fires any more.
        IFrameAdvanceTimers(1.0f);
        IFrameAdvanceTimers(1.0f);
        EXPECT_EQ(g_reported.size(), 3u);
        EXPECT_EQ(Element(bar), (u32)CTL_SCROLL_ELEMENT_NONE);
        FrameDestroy(bar);
    }
}

TEST_F(CtlScroll, KeysReportStepsAndPages) {
    // The reversed style swaps next and previous for each of these keys and leaves line and page
    // steps as they are.
    struct Case {
        u32 key;
        u32 plain;
        u32 reversed;
    } cases[] = {
        {26, CTL_SCROLL_NOTIFY_PAGE_NEXT, CTL_SCROLL_NOTIFY_PAGE_PREV},
        {27, CTL_SCROLL_NOTIFY_PAGE_PREV, CTL_SCROLL_NOTIFY_PAGE_NEXT},
        {28, CTL_SCROLL_NOTIFY_LINE_NEXT, CTL_SCROLL_NOTIFY_LINE_PREV},
        {30, CTL_SCROLL_NOTIFY_LINE_NEXT, CTL_SCROLL_NOTIFY_LINE_PREV},
        {29, CTL_SCROLL_NOTIFY_LINE_PREV, CTL_SCROLL_NOTIFY_LINE_NEXT},
        {31, CTL_SCROLL_NOTIFY_LINE_PREV, CTL_SCROLL_NOTIFY_LINE_NEXT},
    };
    FrameId plain = Bar(0, 12, 248);
    FrameId reversed = Bar(CTL_SCROLL_STYLE_REVERSED, 12, 248);
    for (const Case &c : cases) {
        FrameMsgKey key = {c.key, 0, 0};
        g_reported.clear();
        IFrameSendMessage(IFrameFromId(plain), FRAME_MSG_KEY_DOWN, &key, nullptr);
        IFrameSendMessage(IFrameFromId(reversed), FRAME_MSG_KEY_DOWN, &key, nullptr);
        // One list holds both answers; the plain bar comes first because it is sent the key first.
        EXPECT_EQ(g_reported, (std::vector<Reported>{{c.plain, 0}, {c.reversed, 0}})) << c.key;
    }
    FrameMsgKey other = {22, 0, 0};
    g_reported.clear();
    IFrameSendMessage(IFrameFromId(plain), FRAME_MSG_KEY_DOWN, &other, nullptr);
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(CtlScroll, AnimatedScrollStepsSumToTheDistance) {
    FrameId bar = Bar(0, 12, 248);
    SetPos(bar, 20);
    // The message takes a distance in positions, not a target.
    FrameSendMessage(bar, CTL_SCROLL_MSG_ANIMATE, (void *)(unsigned_ptr)10, nullptr);
    for (int i = 0; i < 5; ++i)
        Tick(bar, 0.0625f);
    // Positions from 20 by steps of round((p(new) - p(old)) * 10): 4.375,
    // 3.125, 1.875, 0.625; the fifth tick finds no animation left.
    std::vector<Reported> expected = {{10, 24}, {10, 23}, {10, 22}, {10, 21}};
    // The parent never sets the position, so each report is the stored 20 plus the step of that
    // tick alone: 4, 3, 2 and 1 after rounding, together the 10 asked for. A parent that did set
    // it would see the bar arrive at 30.
    EXPECT_EQ(g_reported, expected);

    // Backward, clamped to the range, and a press stops it.
    g_reported.clear();
    // After half the time three quarters of -100 are due: 20 - 75 = -55, which is clamped to 0.
    FrameSendMessage(bar, CTL_SCROLL_MSG_ANIMATE, (void *)(unsigned_ptr)(u32)-100, nullptr);
    Tick(bar, 0.125f);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{10, 0}}));
    Mouse(bar, FRAME_MSG_MOUSE_DOWN, 0, 1, 6, 100);
    Mouse(bar, FRAME_MSG_MOUSE_UP, 0, 0, 6, 100);
    // The press on the track reports a page step of its own, which is dropped here. The animation
    // had half its time left, so the tick that follows would report if the press had not stopped
    // it.
    g_reported.clear();
    Tick(bar, 0.05f);
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(CtlScroll, EnsureVisibleAsksForTheLeastMovement) {
    // Page [20, 30) of range {0, 99}.
    struct Case {
        CtlScrollRange span;
        i32 target; // -1: nothing reported
    } cases[] = {
        {{22, 25}, -1}, {{20, 30}, -1}, {{15, 40}, -1}, // inside, or covering the page
        {{10, 15}, 10}, {{35, 38}, 28},                 // fits: the nearer edge
        {{25, 45}, 25}, {{5, 25}, 15},                  // longer: keep the end that was inside
        {{40, 60}, 40}, {{0, 8}, 0},                   // outside
        {{95, 110}, 90},                                // clamped
    };
    FrameId bar = Bar(0, 12, 248);
    // Set once for all cases: the bar only reports, so the position is still 20 when the next case
    // starts.
    SetPos(bar, 20);
    for (const Case &c : cases) {
        g_reported.clear();
        CtlScrollRange span = c.span;
        FrameSendMessage(bar, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
        std::vector<Reported> expected;
        if (c.target >= 0)
            expected.push_back({CTL_SCROLL_NOTIFY_POSITION, c.target});
        EXPECT_EQ(g_reported, expected) << c.span.min << ".." << c.span.max;
    }
}

TEST_F(CtlScroll, MeasureUsesTheSkinMetrics) {
    // Along its length the bar takes what is available, but not less than its two arrows: 10
    // becomes 2 * 12 = 24, and with arrows of 20 an offer of 30 becomes 40. Without a track the
    // length is just the arrows. The horizontal style exchanges width and height.
    struct Case {
        u32 styles;
        CtlScrollMetrics metrics;
        float availWidth, availHeight;
        float width, height;
    } cases[] = {
        {0, {0, 0}, 100, 300, 12, 300},
        {0, {0, 0}, 100, 10, 12, 24},
        {CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, 100, 300, 12, 24},
        {0, {16, 20}, 100, 30, 16, 40},
        {CTL_SCROLL_STYLE_HORIZONTAL, {16, 20}, 200, 30, 200, 16},
        {CTL_SCROLL_STYLE_HORIZONTAL | CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, 200, 30, 24, 12},
    };
    for (const Case &c : cases) {
        g_metrics = c.metrics;
        // The 10 by 10 given here does not enter the result; the measure works from the available
        // space and the metrics.
        FrameId bar = Bar(c.styles, 10, 10);
        float size[2] = {0, 0};
        FrameMsgMeasure measure = {c.availWidth, c.availHeight, size};
        IFrameSendMessage(IFrameFromId(bar), FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_FLOAT_EQ(size[0], c.width) << c.styles;
        EXPECT_FLOAT_EQ(size[1], c.height) << c.styles;
        FrameDestroy(bar);
    }
}

} // namespace

} // namespace ctlscroll_test
