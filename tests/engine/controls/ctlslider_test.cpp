// The slider and the progress bar: the slider's size, its drawn parts and
// thumb placement, dragging, holding the track and keys; the progress bar's
// texts, filled part, counting, invalidation and its own text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctlslider_test {

namespace {

// Drives sliders and progress bars with messages sent straight to their frames and checks what
// comes back by three routes: the replies, the notifications that reach the parent, and the
// drawing requests seen by a recorder subclassed onto the control. The recorders append to global
// vectors, which the fixtures empty before each test and the tests empty again before a step whose
// output they compare exactly. A control has to be painted before its parts or their models can be
// inspected. The progress bar fixture builds on the slider fixture and adds vectors for the bar's
// own messages.
struct Reported {
    u32 id;
    i32 param;
    bool operator==(const Reported &o) const { return id == o.id && param == o.param; }
};
std::vector<Reported> g_reported;

// Keeps notifications from CTL_NOTIFY_FIRST upward and lets lower ids pass unrecorded, so that
// exact comparisons of g_reported hold nothing but what the controls send. Recorded or not, the
// message goes on to the base class.
int RecordingParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= CTL_NOTIFY_FIRST) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        g_reported.push_back({n->notifyId, (i32)n->param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

struct Request {
    u32 element;
    MathRect rect;
    u32 layer;
    HGrModel model; // the model the default drawing returned, when asked for one
};
std::vector<Request> g_requests;

// Records the look requests and lets the control draw them.
int LookRecorderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Answered here with 0 instead of being passed on, so the query does not reach the classes
    // below the recorder.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return 0;
    if (hdr.msgId == FRAME_MSG_PREPAINT && ((const FrameMsgPrepaint *)msg)->element != 0) {
        const FrameMsgPrepaint *p = (const FrameMsgPrepaint *)msg;
        // The base class runs first because it is what fills in *p->model; read before this call,
        // the handle would not yet be the one drawn.
        const int result = FrameCallBaseProc(hdr, msg, out);
        // The rectangle and handle are copied out, since the message is valid only during the
        // call. A sender that asked for no model leaves p->model null, and the request then
        // records a null handle.
        g_requests.push_back(
            {p->element, {p->rect[0], p->rect[1], p->rect[2], p->rect[3]}, p->layer, p->model ? *p->model : nullptr});
        return result;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The fourth column of the world matrix holds the offset, so axis 0 gives x and axis 1 gives y.
// The model must be a real handle, which is why tests check it or take it from a painted slider.
float Translation(HGrModel model, u32 axis) {
    return IGrModelGetWorldMatrix(IGrModelFromHandle(model), 0)->m[axis][3];
}

// Places the frame and lets the content pass draw it.
void Paint(FrameId f, float width, float height) {
    // Size first, then layout, then drawing: the content pass draws with the size the layout pass
    // settled. Clearing the layers in between makes a second Paint of the same frame ask for its
    // parts again.
    FrameSetRect(f, {0, 0}, {width, height});
    IFrameLayoutPass();
    FrameClearContentLayers(f, FRAME_LAYERS_ALL);
    FrameContentUpdate(0);
}

// Goes straight to the frame without looking up what lies under the pointer, so a position far
// outside, such as x = 500 during a drag, still arrives.
void Mouse(FrameId f, u32 msgId, u32 buttons, float x, float y) {
    FrameMsgMouse mouse = {0, 0, x, y, 1, buttons, 0};
    IFrameSendMessage(IFrameFromId(f), msgId, &mouse, nullptr);
}

// The message carries a pointer to size.x and the answer is written as two floats from there,
// which relies on y following x in MathVec2. A frame that answers nothing leaves -1, which no test
// expects.
MathVec2 Measure(FrameId f, float w, float h) {
    MathVec2 size = {-1, -1};
    FrameMsgMeasure msg = {w, h, &size.x};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
}

// Gives each test a parent that records notifications, and helpers that talk to a slider by
// message alone. The progress bar tests inherit the parent and the emptied vectors.
class CtlSlider : public CtlFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the parent frame below is created in what it sets
        // up.
        CtlFixture::SetUp();
        g_reported.clear();
        g_requests.clear();
        m_parent = FrameCreate(0, 0, 1, RecordingParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {400, 300});
    }

    // A slider of range {0, 10}, 88 x 16 (or 16 x 88): the default thumb of
    // 8 x 16 travels 80 units, 8 per value.
    FrameId Slider(u32 styles = 0) {
        CtlSliderRange range = {0, 10};
        FrameId f = FrameCreate(m_parent, styles, 2, CtlSliderProc, &range, nullptr);
        // The recorder has to be in place before Paint, or the first drawing, which the tests read
        // their models from, would go unrecorded.
        FrameSubclass(f, LookRecorderProc, 0);
        const bool vertical = styles & CTL_SLIDER_STYLE_VERTICAL;
        Paint(f, vertical ? 16 : 88, vertical ? 88 : 16);
        return f;
    }
    static i32 Value(FrameId f) {
        // -1 lies outside the range {0, 10}, so a request left unanswered cannot pass for a value.
        i32 value = -1;
        FrameSendMessage(f, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return value;
    }
    static void SetValue(FrameId f, i32 value) {
        // The value travels in the pointer itself. Going through u32 first keeps -1 as 0xFFFFFFFF
        // instead of spreading its sign over a 64-bit pointer.
        FrameSendMessage(f, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)(u32)value, nullptr);
    }
    // Searches backwards for the newest request of that element and returns null if there was
    // none. The result points into g_requests, so it must not be kept across another paint or a
    // clear.
    const Request *Last(u32 element) const {
        for (auto r = g_requests.rbegin(); r != g_requests.rend(); ++r)
            if (r->element == element)
                return &*r;
        return nullptr;
    }

    FrameId m_parent = 0;
};

// The length is the number of values times half the breadth: across 16 that is 10 * 8 = 80, while
// an upright slider is 8 broad and gets 10 * 4 = 40. For {-5, 5} the distance between the ends
// counts, again 10.
TEST_F(CtlSlider, MeasuresTheRangeAtHalfTheBreadthPerValue) {
    struct Case {
        bool hasRange;
        CtlSliderRange range;
        u32 styles;
        MathVec2 size;
    } cases[] = {
        {true, {0, 10}, 0, {80, 16}},
        {true, {0, 10}, CTL_SLIDER_STYLE_VERTICAL, {8, 40}},
        {true, {-5, 5}, 0, {80, 16}},
        {false, {0, 0}, 0, {8, 16}}, // no range: {0, 1}
        {true, {3, 3}, 0, {8, 16}},  // no width: one value's step
    };
    for (const Case &c : cases) {
        CtlSliderRange range = c.range;
        FrameId f = FrameCreate(m_parent, c.styles, 2, CtlSliderProc, c.hasRange ? &range : nullptr, nullptr);
        const MathVec2 size = Measure(f, 500, 500);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.range.min << ".." << c.range.max;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.range.min << ".." << c.range.max;
        FrameDestroy(f);
    }
}

TEST_F(CtlSlider, WithoutARangeTheValueStaysDefined) {
    FrameId f = FrameCreate(m_parent, 0, 2, CtlSliderProc, nullptr, nullptr);
    FrameSubclass(f, LookRecorderProc, 0);
    Paint(f, 88, 16);
    EXPECT_EQ(Value(f), 0);
    FrameMsgKey right = {30, 0, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &right, nullptr);
    EXPECT_EQ(Value(f), 1);
    // The range is {0, 1}, so one step covers the whole travel of 88 - 8 = 80.
    EXPECT_FLOAT_EQ(Translation(Last(CTL_SLIDER_ELEMENT_THUMB)->model, 0), 80);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_CHANGE, 1}}));
}

TEST_F(CtlSlider, PaintsTrackAndThumbAndPlacesTheThumbOnWholeValues) {
    struct Case {
        u32 styles;
        // Rectangles in the slider's own space at value 0. Both parts are centred across it: a
        // track 4 thick in a breadth of 16 starts at (16 - 4) / 2 = 6, and the upright slider's
        // thumb, 8 wide, at 4.
        MathRect track, thumb;
        u32 axis;
        float offset3; // thumb offset at value 3
    } cases[] = {
        {0, {0, 6, 88, 10}, {0, 0, 8, 16}, 0, 24},                           // 80 / 10 per value
        {CTL_SLIDER_STYLE_VERTICAL, {6, 0, 10, 88}, {4, 0, 12, 16}, 1, 21.6f}, // 72 / 10
    };
    for (const Case &c : cases) {
        // Slider() paints before it returns, so the vector must be empty beforehand for the count
        // of two to cover this slider alone.
        g_requests.clear();
        FrameId f = Slider(c.styles);
        ASSERT_EQ(g_requests.size(), 2u);
        EXPECT_EQ(g_requests[0].element, (u32)CTL_SLIDER_ELEMENT_THUMB);
        EXPECT_EQ(g_requests[0].layer, CTL_SLIDER_LAYER_THUMB);
        CtlExpectRect(g_requests[0].rect, c.thumb);
        EXPECT_EQ(g_requests[1].element, (u32)CTL_SLIDER_ELEMENT_TRACK);
        EXPECT_EQ(g_requests[1].layer, CTL_SLIDER_LAYER_TRACK);
        CtlExpectRect(g_requests[1].rect, c.track);
        // The handle is kept from the first drawing and nothing is painted after SetValue, so the
        // new offset has to show in this same model's transform.
        const HGrModel thumb = g_requests[0].model;
        ASSERT_TRUE(thumb);
        SetValue(f, 3);
        EXPECT_EQ(Value(f), 3);
        EXPECT_FLOAT_EQ(Translation(thumb, c.axis), c.offset3);
        EXPECT_FLOAT_EQ(Translation(thumb, 1 - c.axis), 0);
        EXPECT_TRUE(g_reported.empty()); // set by the program: not reported
        FrameDestroy(f);
    }
}

TEST_F(CtlSlider, EnablingRedrawsTheThumbOnly) {
    // The thumb's colour tells whether the slider is enabled.
    FrameId f = Slider();
    // A reference into the live frame: zeroing it before each change leaves only the layers which
    // that change marked.
    u32 &invalid = IFrameFromId(f)->content.invalidLayers;
    // Disabling comes first because the slider starts enabled; both rounds are then real changes.
    // The exact comparison below also proves that the track's layer stays unmarked.
    for (int enabled = 0; enabled <= 1; ++enabled) {
        invalid = 0;
        FrameEnable(f, enabled);
        EXPECT_EQ(invalid, 1u << CTL_SLIDER_LAYER_THUMB) << enabled;
    }
}

TEST_F(CtlSlider, DraggingReportsEachNewValueAndSnapsOnRelease) {
    FrameId f = Slider();
    // Set by message, so it leaves nothing in g_reported for the press check below.
    SetValue(f, 1); // thumb at 8..16
    const HGrModel thumb = Last(CTL_SLIDER_ELEMENT_THUMB)->model;
    // The press falls on the thumb, so it starts a drag rather than stepping along the track. The
    // distance of 2 from the centre at 12 is kept for the whole drag.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 1, 14, 8); // grabbed 2 right of its centre
    // A pointer at x puts the thumb's centre at x - 2 and its left edge at x - 6, and the value is
    // (x - 6) / 8 rounded to the nearest. At 33 that is 27 / 8 = 3.375, still 3, so nothing is
    // reported; at 500 it is held at 10. Going back to 37 gives 31 / 8, so overshooting the end
    // does not shift the grip.
    struct Step {
        float x;
        std::vector<Reported> reported;
    } steps[] = {
        {30, {{CTL_SLIDER_NOTIFY_CHANGE, 3}}}, // centre at 28: 3 values
        {33, {}},                              // 3.375
        {35, {{CTL_SLIDER_NOTIFY_CHANGE, 4}}}, // 3.625
        {500, {{CTL_SLIDER_NOTIFY_CHANGE, 10}}},
        {37, {{CTL_SLIDER_NOTIFY_CHANGE, 4}}}, // 3.875
    };
    // The press is reported with 0, not with the current value 1, and by itself changes nothing.
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_PRESS, 0}}));
    for (const Step &s : steps) {
        g_reported.clear();
        Mouse(f, FRAME_MSG_MOUSE_MOVE, 1, s.x, 8);
        EXPECT_EQ(g_reported, s.reported) << s.x;
    }
    // 4 * 8 = 32, although the pointer itself would put the thumb at 31.
    EXPECT_FLOAT_EQ(Translation(thumb, 0), 32); // whole values while dragged
    g_reported.clear();
    Mouse(f, FRAME_MSG_MOUSE_UP, 0, 37, 8);
    // The release carries the final value, and no further change comes with it, since 4 was
    // already reported.
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_RELEASE, 4}}));
    EXPECT_EQ(Value(f), 4);
    // Snapped: a key step now moves exactly one value.
    FrameMsgKey right = {30, 0, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &right, nullptr);
    EXPECT_EQ(Value(f), 5);
    EXPECT_FLOAT_EQ(Translation(thumb, 0), 40);
}

TEST_F(CtlSlider, HoldingTheTrackStepsTowardThePointer) {
    FrameId f = Slider();
    // The thumb covers 0 to 8, so this press lands on the track. The target is (84 - 4) / 8 = 10.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 1, 84, 8); // the far end
    // One value at once, the next after a quarter second, then ten a second.
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_CHANGE, 1}}));
    g_reported.clear();
    // 0.2 seconds is still short of the first delay; the next 0.06 brings the total to 0.26 and
    // passes it. The times stay clear of the exact limits so that float rounding cannot decide the
    // result.
    IFrameAdvanceTimers(0.2f);
    EXPECT_TRUE(g_reported.empty());
    IFrameAdvanceTimers(0.06f);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_CHANGE, 2}}));
    IFrameAdvanceTimers(0.11f);
    EXPECT_EQ(Value(f), 3);
    // The pointer moves back to value 4's centre: the target follows it.
    Mouse(f, FRAME_MSG_MOUSE_MOVE, 1, 36, 8);
    // Four passes of 0.11 leave time for four steps, yet one is enough to go from 3 to the new
    // target (36 - 4) / 8 = 4, and the value must stop there.
    for (int i = 0; i < 4; ++i)
        IFrameAdvanceTimers(0.11f);
    EXPECT_EQ(Value(f), 4);
    g_reported.clear();
    Mouse(f, FRAME_MSG_MOUSE_UP, 0, 36, 8);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_SLIDER_NOTIFY_RELEASE, 4}}));

    // A press half a step from the thumb's value does not move it.
    g_reported.clear();
    // 38 stands for (38 - 4) / 8 = 4.25, which rounds to the value 4 already shown.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 1, 38, 15);
    // A whole second is far longer than the first delay, so a repeat still running would show up
    // as a change.
    IFrameAdvanceTimers(1);
    Mouse(f, FRAME_MSG_MOUSE_UP, 0, 38, 15);
    EXPECT_EQ(g_reported,
              (std::vector<Reported>{{CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_RELEASE, 4}}));
}

// Keys 28 and 30 raise the value and 29 and 31 lower it, whichever way the slider lies. At an end
// the key has no effect, and no change is reported because the value stayed the same.
TEST_F(CtlSlider, ArrowKeysStepOneValueInsideTheRange) {
    struct Case {
        i32 start;
        u32 key;
        i32 value;
        bool reported;
    } cases[] = {
        {5, 28, 6, true}, {5, 30, 6, true}, {5, 29, 4, true}, {5, 31, 4, true},
        {10, 30, 10, false}, {0, 29, 0, false}, // the ends hold
    };
    FrameId f = Slider();
    for (const Case &c : cases) {
        // One slider serves all the cases, so each starts by setting its own value; the clear
        // after it leaves the key press as the sole source of reports.
        SetValue(f, c.start);
        g_reported.clear();
        FrameMsgKey key = {c.key, 0, 0};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &key, nullptr);
        EXPECT_EQ(Value(f), c.value) << c.start << " key " << c.key;
        std::vector<Reported> expected;
        if (c.reported)
            expected.push_back({CTL_SLIDER_NOTIFY_CHANGE, c.value});
        EXPECT_EQ(g_reported, expected) << c.start << " key " << c.key;
    }
}

// Values one past either end stop the program with an assertion instead of being clamped. Each
// death statement runs in a child process, so the slider here stays usable for the next one.
// Asking for the value without a place to put it is refused as well.
TEST_F(CtlSlider, ValueOutsideTheRangeIsRefused) {
    FrameId f = Slider();
    EXPECT_DEATH(SetValue(f, 11), "value <= m_range.max");
    EXPECT_DEATH(SetValue(f, -1), "value >= m_range.min");
    EXPECT_DEATH(FrameSendMessage(f, CTL_SLIDER_MSG_GET_VALUE, nullptr, nullptr), "value");
}

// --- Progress bar ------------------------------------------------------------------

struct Drawn {
    u32 current, max;
    std::u16string text;
    // Kept apart from the text, because the string below is empty both for an empty text and for
    // none at all.
    bool hasText;
};
std::vector<Drawn> g_drawn;
std::vector<std::u16string> g_texts;
// The value sent with each invalidation. In the tests below 3 goes with a changed amount, 4 with a
// changed text of its own, and 7 with an amount that is also written out as text.
std::vector<u32> g_invalidated;

// Records what the bar asks of its classes, then lets it draw.
int BarRecorderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return 0;
    case CTL_PROGRESS_MSG_DRAW: {
        const CtlProgressDraw *d = (const CtlProgressDraw *)msg;
        // The text is copied because the pointer belongs to the message, and a null is replaced
        // first, since a string cannot be built from a null pointer.
        g_drawn.push_back({d->current, d->max, d->text ? d->text : u"", d->text != nullptr});
        break;
    }
    case CTL_PROGRESS_MSG_TEXT: // drawn here: the tests have no text styles
        g_texts.push_back(((const FrameTextMsg *)msg)->text);
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
        g_invalidated.push_back(FrameMsgValue(msg));
        break;
    }
    // Goes through the look recorder rather than directly to the base, so the filled part lands in
    // g_requests as the slider's parts do.
    return LookRecorderProc(hdr, msg, out);
}

// Runs one of the two formatting functions into a buffer of 64. The longest result in the tests,
// two ten-digit numbers with " / " between them, needs 23 characters and the terminator.
std::u16string Text(void (*format)(char16_t *, u32, u32, u32), u32 current, u32 max) {
    char16_t text[64];
    format(text, 64, current, max);
    return text;
}

class CtlProgress : public CtlSlider {
protected:
    void SetUp() override {
        CtlSlider::SetUp();
        g_drawn.clear();
        g_texts.clear();
        g_invalidated.clear();
        // A string file that never comes: decodes stay pending until a test
        // delivers their result.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
    }
    // Creates the bar without painting it, unlike Slider(), because most tests choose the size
    // themselves or need none. The invalidations caused by setting the two values are dropped, so
    // a test sees just those of its own messages.
    FrameId Bar(u32 styles, u32 current, u32 max) {
        FrameId f = FrameCreate(m_parent, styles, 3, CtlProgressProc, nullptr, nullptr);
        FrameSubclass(f, BarRecorderProc, 0);
        FrameSendMessage(f, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)max, nullptr);
        FrameSendMessage(f, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)current, nullptr);
        g_invalidated.clear();
        return f;
    }
    static u32 Current(FrameId f) {
        u32 value = 12345;
        FrameSendMessage(f, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
        return value;
    }
    // Hands the tick to this one frame, so the time that passes is exactly what the test says.
    static void Tick(FrameId f, float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TICK, &tick, nullptr);
    }
};

// The percentage is cut off, not rounded: 100 / 3 gives 33. A maximum of 0 gives 0% instead of a
// division by zero. 50000000 * 100 is 5000000000, more than 32 bits hold, so the product needs a
// wider type.
TEST(CtlProgressText, PercentAndCount) {
    struct Case {
        u32 current, max;
        const char16_t *percent;
        const char16_t *count;
    } cases[] = {
        {50, 200, u"25%", u"50 / 200"},
        {0, 0, u"0%", u"0 / 0"}, // no maximum
        {7, 0, u"0%", u"7 / 0"},
        {50000000, 100000000, u"50%", u"50000000 / 100000000"}, // x 100 passes 32 bits
        {4294967295u, 4294967295u, u"100%", u"4294967295 / 4294967295"},
        {1, 3, u"33%", u"1 / 3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text(CtlProgressPercentText, c.current, c.max), c.percent) << c.current << " " << c.max;
        EXPECT_EQ(Text(CtlProgressCountText, c.current, c.max), c.count) << c.current << " " << c.max;
    }
}

// A rectangle is vertical only if it is higher than wide, so a square is not. Turning swaps the
// axes and negates the old x: y from 3 to 103 becomes x, and x from 2 to 12 becomes y from -12 to
// -2, with the ends exchanged so that the lower one stays first.
TEST(CtlProgressGeometry, VerticalRectanglesTurnOnTheirSide) {
    EXPECT_TRUE(CtlProgressRectIsVertical({0, 0, 10, 11}));
    EXPECT_FALSE(CtlProgressRectIsVertical({0, 0, 10, 10}));
    MathRect rect = {2, 3, 12, 103};
    CtlProgressRotateRect(&rect);
    CtlExpectRect(rect, {3, -12, 103, -2});
    MathRect wide = {0, 0, 100, 10};
    // 100 x 10 is already lying, and turning it is refused.
    EXPECT_DEATH(CtlProgressRotateRect(&wide), "CtlProgressRectIsVertical");
    EXPECT_DEATH(CtlProgressRectIsVertical({5, 0, 0, 10}), "MathRectIsValid");
}

TEST_F(CtlProgress, PaintShowsTheAutomaticTextAndFillsTheBar) {
    // The heights are built from the font height, so the cases stay just at or below the limit for
    // text whatever font is in use.
    const float font = FrameGetFontHeight(m_parent);
    ASSERT_GT(font, 0);
    struct Case {
        u32 styles;
        float width, height;
        // What the draw message carries, which may differ from what is put on the bar: with too
        // little height the text is still formatted and passed along, but no text is added. With
        // both text styles set, the percentage wins.
        const char16_t *drawnText; // null: none
        bool textAdded;
        // 50 of 200 fills a quarter of the length 200, so 50. The upright bar of 20 x 200 is first
        // turned to {0, -20, 200, 0} and then filled the same way.
        MathRect filled;
    } cases[] = {
        {CTL_PROGRESS_STYLE_TEXT_PERCENT, 200, font, u"25%", true, {0, 0, 50, font}},
        {CTL_PROGRESS_STYLE_TEXT_COUNT, 200, font, u"50 / 200", true, {0, 0, 50, font}},
        {CTL_PROGRESS_AUTO_TEXT_STYLE_MASK, 200, font, u"25%", true, {0, 0, 50, font}},
        {0, 200, font, nullptr, false, {0, 0, 50, font}},
        // Too low for the text, and upright: drawn sideways, without text.
        {CTL_PROGRESS_STYLE_TEXT_PERCENT, 200, font * 0.8f, u"25%", false, {0, 0, 50, font * 0.8f}},
        {CTL_PROGRESS_STYLE_TEXT_PERCENT, 20, 200, u"25%", false, {0, -20, 50, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " " << c.width << " x " << c.height);
        FrameId f = Bar(c.styles, 50, 200);
        // Cleared right before painting, so that the counts of one below speak for this single
        // pass.
        g_drawn.clear();
        g_texts.clear();
        g_requests.clear();
        Paint(f, c.width, c.height);
        ASSERT_EQ(g_drawn.size(), 1u);
        EXPECT_EQ(g_drawn[0].current, 50u);
        EXPECT_EQ(g_drawn[0].max, 200u);
        EXPECT_EQ(g_drawn[0].hasText, c.drawnText != nullptr);
        if (c.drawnText) {
            EXPECT_EQ(g_drawn[0].text, c.drawnText);
        }
        EXPECT_EQ(g_texts, c.textAdded ? std::vector<std::u16string>{c.drawnText} : std::vector<std::u16string>{});
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].element, CTL_PROGRESS_ELEMENT_BAR);
        EXPECT_EQ(g_requests[0].layer, 4u);
        CtlExpectRect(g_requests[0].rect, c.filled);
        // An upright bar is built lying down and turned back by its transform.
        const FrameContentLayer &bar = IFrameFromId(f)->content.layers[4];
        ASSERT_EQ(bar.models.Count(), 1u);
        const GrMatrix *world = IGrModelGetWorldMatrix(IGrModelFromHandle(bar.models[0]), 0);
        const bool upright = c.height > c.width;
        // For the upright bar a point (x, y) goes to (-y, x). The filled part {0, -20, 50, 0}
        // therefore ends up at x from 0 to 20 and y from 0 to 50, back inside the frame.
        EXPECT_FLOAT_EQ(world->m[0][0], upright ? 0 : 1);
        EXPECT_FLOAT_EQ(world->m[0][1], upright ? -1 : 0);
        EXPECT_FLOAT_EQ(world->m[1][0], upright ? 1 : 0);
        FrameDestroy(f);
    }
}

// With a maximum of 0 the filled share is 0 even though the current value is 5. The bar is still
// requested, with a width of 0.
TEST_F(CtlProgress, EmptyMaximumFillsNothing) {
    FrameId f = Bar(CTL_PROGRESS_STYLE_TEXT_PERCENT, 5, 0);
    Paint(f, 200, 20);
    ASSERT_EQ(g_requests.size(), 1u);
    CtlExpectRect(g_requests[0].rect, {0, 0, 0, 20});
}

TEST_F(CtlProgress, ValuesInvalidateOnlyWhenTheyChange) {
    struct Case {
        u32 styles;
        u32 msgId;
        u32 value;
        u32 current;
        // Setting the value already held sends nothing. Percentages are judged by the amount they
        // lead to: 25 of 200 is the 50 already there, while 50 gives 100 and invalidates.
        std::vector<u32> invalidated;
    } cases[] = {
        {0, CTL_PROGRESS_MSG_SET_CURRENT, 50, 50, {}},
        {0, CTL_PROGRESS_MSG_SET_CURRENT, 60, 60, {3}},
        {CTL_PROGRESS_STYLE_TEXT_COUNT, CTL_PROGRESS_MSG_SET_CURRENT, 60, 60, {7}},
        {0, CTL_PROGRESS_MSG_SET_MAX, 200, 50, {}},
        {CTL_PROGRESS_STYLE_TEXT_PERCENT, CTL_PROGRESS_MSG_SET_MAX, 400, 50, {7}},
        {0, CTL_PROGRESS_MSG_SET_PERCENT, 25, 50, {}},
        {0, CTL_PROGRESS_MSG_SET_PERCENT, 50, 100, {3}},
    };
    for (const Case &c : cases) {
        FrameId f = Bar(c.styles, 50, 200);
        FrameSendMessage(f, c.msgId, (void *)(unsigned_ptr)c.value, nullptr);
        EXPECT_EQ(Current(f), c.current) << c.msgId << " " << c.value;
        EXPECT_EQ(g_invalidated, c.invalidated) << c.msgId << " " << c.value;
        FrameDestroy(f);
    }
    // A percentage of a large maximum does not wrap.
    FrameId big = Bar(0, 0, 4000000000u);
    // 4000000000 * 50 does not fit in 32 bits, so the multiplication has to be done in a wider
    // type to arrive at 2000000000.
    FrameSendMessage(big, CTL_PROGRESS_MSG_SET_PERCENT, (void *)(unsigned_ptr)50, nullptr);
    EXPECT_EQ(Current(big), 2000000000u);
}

// Whole increments are added and the unused part of the time is carried over. At rate 10 a quarter
// second is worth 2.5: the first tick adds 2, the second has 3 and reaches 5. At rate 3 the sums
// are 0.75, 1.5 and 2.25, which show as 0, 1 and 2.
TEST_F(CtlProgress, CountsAtItsRateAndReportsTheEndOnce) {
    struct Case {
        float rate;
        u32 start;
        std::vector<u32> afterTicks; // current after each tick of a quarter second
    } cases[] = {
        {10, 0, {2, 5, 5}},
        {-10, 5, {3, 0, 0}},
        {3, 0, {0, 1, 2}}, // below one increment a tick, the seconds add up
        {1e30f, 1, {5, 5}}, // no more than the room left
    };
    for (const Case &c : cases) {
        FrameId f = Bar(0, c.start, 5);
        g_reported.clear();
        CtlProgressSet(f, c.rate);
        std::vector<u32> seen;
        for (size_t i = 0; i < c.afterTicks.size(); ++i) {
            Tick(f, 0.25f);
            seen.push_back(Current(f));
        }
        EXPECT_EQ(seen, c.afterTicks) << c.rate;
        // 0 and 5 are the two ends of the bar made above. The cases that arrive go on ticking
        // there or stay at the end, and still expect a single report.
        const bool ends = c.afterTicks.back() == 0 || c.afterTicks.back() == 5;
        std::vector<Reported> expected;
        if (ends)
            expected.push_back({CTL_PROGRESS_NOTIFY_DONE, 0});
        EXPECT_EQ(g_reported, expected) << c.rate;
        FrameDestroy(f);
    }
}

TEST_F(CtlProgress, CodedTextShowsOnceDecodedAndCanBeDropped) {
    FrameId f = Bar(0, 50, 200);
    // Held in a string because the same coded text is sent again below, to this bar and to
    // another.
    const std::u16string coded = TextEncodeId(5);
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_TEXT, (void *)coded.c_str(), nullptr);
    FrameMsgTextReady ready = {0, u"Loading"};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    // A single invalidation for both messages: setting the text while its decode is pending sends
    // none, and the one here comes with the result.
    EXPECT_EQ(g_invalidated, (std::vector<u32>{4}));
    // Exactly one font height, the least at which the bar adds its text.
    Paint(f, 200, FrameGetFontHeight(f));
    EXPECT_EQ(g_texts, (std::vector<std::u16string>{u"Loading"}));

    // The same text again changes nothing; dropping it clears the text.
    g_invalidated.clear();
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_TEXT, (void *)coded.c_str(), nullptr);
    EXPECT_TRUE(g_invalidated.empty());
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_TEXT, nullptr, nullptr);
    EXPECT_EQ(g_invalidated, (std::vector<u32>{4}));
    g_drawn.clear();
    Paint(f, 200, 20);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_FALSE(g_drawn[0].hasText);

    // A decode overtaken by dropping the text does not bring it back.
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_TEXT, (void *)TextEncodeId(6), nullptr);
    // Dropping the text must also make the bar ignore a result that is still on its way, which the
    // late message below then plays.
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_TEXT, nullptr, nullptr);
    ready.text = u"Late";
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    g_drawn.clear();
    Paint(f, 200, 20);
    EXPECT_FALSE(g_drawn[0].hasText);

    // A bar that writes its own percentage or count refuses a text from outside, since the two
    // would compete for the same place.
    FrameId automatic = Bar(CTL_PROGRESS_STYLE_TEXT_PERCENT, 0, 10);
    EXPECT_DEATH(FrameSendMessage(automatic, CTL_PROGRESS_MSG_SET_TEXT, (void *)coded.c_str(), nullptr),
                 "CTL_PROGRESS_AUTO_TEXT_STYLE_MASK");
}

// The width is taken as offered, while the height comes from the font and not from the 100
// offered.
TEST_F(CtlProgress, MeasuresOneAndAHalfLines) {
    FrameId f = Bar(0, 0, 10);
    const MathVec2 size = Measure(f, 300, 100);
    EXPECT_FLOAT_EQ(size.x, 300);
    EXPECT_FLOAT_EQ(size.y, 1.5f * FrameGetFontHeight(f));
}

} // namespace

} // namespace ctlslider_test
