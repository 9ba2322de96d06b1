/*
 * Implements two frame controls, a slider and a progress bar, each as a message procedure whose
 * state object hangs from the frame's parameter slot between create and destroy. The slider turns
 * mouse, key and timer input into a fraction of its range and derives the integer value from it;
 * the progress bar keeps integer counts that a caller sets or a tick advances. Both draw through
 * prepaint or draw messages sent back to their own frame, so the state code stays apart from the
 * default look. Notifications can lead to the frame's destruction, so code that uses the state
 * after one first checks that the frame is valid.
 */
#include "engine/controls/ctlslider.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr u32 SLIDER_BUTTON_LEFT = 0;
constexpr u32 SLIDER_BUTTON_LEFT_MASK = 1;

// Engine keys.
constexpr u32 SLIDER_KEY_DOWN = 28;
constexpr u32 SLIDER_KEY_LEFT = 29;
constexpr u32 SLIDER_KEY_RIGHT = 30;
constexpr u32 SLIDER_KEY_UP = 31;

constexpr u32 NO_COUNT_LIMIT = 0xFFFFFFFF;

// --- Slider --------------------------------------------------------------------------

constexpr u32 SLIDER_DRAGGING = 0x1;
constexpr u32 SLIDER_TRACK_MASK = 1u << CTL_SLIDER_LAYER_TRACK;
constexpr u32 SLIDER_THUMB_MASK = 1u << CTL_SLIDER_LAYER_THUMB;
constexpr u32 SLIDER_STEP_TIMER = 0;
// The pause between the first step of a press beside the thumb and the second. Later steps are one
// over the span apart, so in a range of 0 to 20 they come every 0.05 seconds.
constexpr float SLIDER_FIRST_STEP_SECONDS = 0.25f;
constexpr CtlSliderMetrics SLIDER_DEFAULT_METRICS = {4, 16, 8};

constexpr u32 SLIDER_TRACK_COLOR = 0xFFC8C8C8;
constexpr u32 SLIDER_THUMB_COLOR = 0xFF808080;
constexpr u32 SLIDER_THUMB_DISABLED_COLOR = 0xFFC8C8C8;

// The position is held as a fraction from 0 to 1, and the integer value is worked out from it on
// demand by ValueOf. During a drag the fraction can lie between two values; the release brings it
// back onto one.
struct CtlSlider {
    u32 flags = 0;
    // Distance along the axis from the thumb's centre to the point where it was grabbed; used only
    // while SLIDER_DRAGGING is set.
    float grab = 0;
    FrameId frame = 0;
    CtlSliderRange m_range = {0, 1};
    float fraction = 0;
    // The fraction under the pointer, toward which the step timer moves the thumb after a press
    // beside it.
    float target = 0;
    MathVec2 thumbSize = {0, 0};
    // The frame's size less the thumb's, so the distance the thumb can cover on each axis. It is
    // written by the paint handler and is zero until the first paint.
    MathVec2 travel = {0, 0};
    // Owned here: the prepaint request fills it in and ReleaseThumbModel gives it back. It is kept
    // between paints so that a move only needs a new transform.
    HGrModel thumbModel = nullptr;
};

CtlSlider *GetSlider(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CtlSlider *slider = (CtlSlider *)*hdr.param;
    ASSERT(slider);
    return slider;
}

bool IsVertical(const CtlSlider *slider) {
    return FrameTestStyles(slider->frame, CTL_SLIDER_STYLE_VERTICAL) != 0;
}

// A range without width would leave the fraction and the step undefined.
CtlSliderRange UsableRange(const CtlSliderRange &range) {
    // A range of 5 to 5, or one turned round such as 5 to 2, becomes 5 to 6, so Span is at least 1
    // and can be divided by.
    if (range.max > range.min)
        return range;
    // The minimum moves down when it is the largest value, so that the
    // range keeps one step.
    if (range.min == 0x7FFFFFFF)
        return {range.min - 1, range.min};
    return {range.min, range.min + 1};
}

// max - min, which does not fit 32 bits for the widest ranges.
float Span(const CtlSlider *slider) {
    // Both ends are widened before the subtraction, because -2,000,000,000 to 2,000,000,000 spans
    // 4,000,000,000, more than an i32 holds.
    return (float)((i64)slider->m_range.max - (i64)slider->m_range.min);
}

// Whole steps from the minimum; past the fast rounding's reach (ranges of
// millions of values) halves round up.
i64 Steps(const CtlSlider *slider, float fraction) {
    const float steps = fraction * Span(slider);
    if (steps < 0x100000)
        return MathRoundToInt(steps);
    return (i64)((double)steps + 0.5);
}

i32 ValueOf(const CtlSlider *slider, float fraction) {
    return (i32)((i64)slider->m_range.min + Steps(slider, fraction));
}

// Goes through the frame rather than reading the defaults directly, so that a class which handles
// the query ahead of CtlSliderProc can supply its own sizes.
CtlSliderMetrics QuerySliderMetrics(FrameId frameId) {
    CtlSliderMetrics metrics = {0, 0, 0};
    FrameSendMessage(frameId, CTL_SLIDER_MSG_QUERY_METRICS, nullptr, &metrics);
    return metrics;
}

// Moves the existing model by transform instead of drawing it again. In a range of 0 to 4 with a
// travel of 100, a fraction of 0.3 is 1.2 steps, which rounds to 1 and puts the thumb at 25.
// Without a model it clears the thumb layer instead.
void PlaceThumb(CtlSlider *slider) {
    if (!slider->thumbModel) {
        FrameClearContentLayers(slider->frame, SLIDER_THUMB_MASK);
        return;
    }
    const float span = Span(slider);
    const float travel = IsVertical(slider) ? slider->travel.y : slider->travel.x;
    // The thumb sits on whole values.
    const float offset = (float)Steps(slider, slider->fraction) * travel / span;
    // The push and pop keep the caller's world transform intact; the identity makes the offset
    // count from the place where the thumb was built, not from whatever was on the stack.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, IsVertical(slider) ? MathVec3{0, offset, 0} : MathVec3{offset, 0, 0});
    GrModelSetWorldTransform(slider->thumbModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ReleaseThumbModel(CtlSlider *slider) {
    if (slider->thumbModel)
        GrModelRelease(slider->thumbModel);
    // The null sends PlaceThumb down its path without a model and makes a second release do
    // nothing.
    slider->thumbModel = nullptr;
}

// The path for changes to the position: it clamps, stores, moves the thumb and, if asked, tells
// the parent. Callers can therefore pass fractions outside 0 to 1, as the key handler does at
// either end.
void SetFraction(CtlSlider *slider, float fraction, bool notify) {
    if (fraction < 0)
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    if (fraction == slider->fraction)
        return;
    // Taken before the fraction is overwritten, because the parent hears about whole values only.
    // In a range of 0 to 4, going from 0.26 to 0.30 stays on value 1 and sends nothing.
    const i32 before = ValueOf(slider, slider->fraction);
    slider->fraction = fraction;
    PlaceThumb(slider);
    const i32 after = ValueOf(slider, fraction);
    // The notification comes last, after the state is complete, because the parent may destroy the
    // frame while handling it. The cast through u32 passes a negative value as its 32-bit pattern,
    // -1 as 0xFFFFFFFF, without sign extension to pointer width.
    if (notify && after != before)
        FrameNotifyParent(slider->frame, CTL_SLIDER_NOTIFY_CHANGE, (unsigned_ptr)(u32)after, 0);
}

// Gives the fraction that would centre the thumb on the point. With a thumb 8 long and a travel of
// 100, a point at 29 gives (29 - 4) / 100 = 0.25. A frame with no room to travel, or not yet
// painted, gives 0.
float FractionAt(const CtlSlider *slider, float x, float y) {
    float f;
    if (IsVertical(slider))
        f = slider->travel.y > 0 ? (y - slider->thumbSize.y / 2) / slider->travel.y : 0;
    else
        f = slider->travel.x > 0 ? (x - slider->thumbSize.x / 2) / slider->travel.x : 0;
    if (f < 0)
        return 0;
    return f > 1 ? 1 : f;
}

// One step toward the target; false when a step would not bring the thumb
// closer.
bool Step(CtlSlider *slider) {
    // One whole value as a fraction, 0.1 in a range of 0 to 10.
    const float step = 1.0f / Span(slider);
    const float distance = slider->target - slider->fraction;
    const float moved = slider->fraction + (distance < 0 ? -step : step);
    const float after = slider->target - moved;
    // Stops the thumb from swinging around the target. In a range of 0 to 10 with the target at
    // 0.62, the step from 0.5 to 0.6 cuts the distance from 0.12 to 0.02 and is taken; the next,
    // to 0.7, would raise it to 0.08 and is refused.
    if ((after < 0 ? -after : after) >= (distance < 0 ? -distance : distance))
        return false;
    // This may notify the parent, so after a true result callers check the frame before they touch
    // the slider again.
    SetFraction(slider, moved, true);
    return true;
}

void OnSliderPaint(CtlSlider *slider, const FrameMsgPaint &paint) {
    const CtlSliderMetrics m = QuerySliderMetrics(slider->frame);
    const bool vertical = IsVertical(slider);
    const float w = paint.width;
    const float h = paint.height;
    // Stored on every paint, whichever layers are due, because the hit test and FractionAt work
    // from these sizes.
    slider->thumbSize = {m.thumbWidth, m.thumbHeight};
    slider->travel = {w - m.thumbWidth, h - m.thumbHeight};
    if (paint.layers & SLIDER_THUMB_MASK) {
        // The old model goes first, since the prepaint request writes a new handle over the field.
        ReleaseThumbModel(slider);
        // The rectangle lies at the start of the axis, as for fraction 0, and is centred across
        // it. PlaceThumb adds the offset along the axis, so putting the position in here as well
        // would count it twice.
        const float thumb[4] = {vertical ? w / 2 - m.thumbWidth / 2 : 0, vertical ? 0 : h / 2 - m.thumbHeight / 2,
                                vertical ? w / 2 + m.thumbWidth / 2 : m.thumbWidth,
                                vertical ? m.thumbHeight : h / 2 + m.thumbHeight / 2};
        FrameRequestPrepaint(slider->frame, CTL_SLIDER_ELEMENT_THUMB, 0, thumb, CTL_SLIDER_LAYER_THUMB,
                             &slider->thumbModel);
        // If the prepaint produced no model, PlaceThumb would clear the very layer that is being
        // painted.
        if (slider->thumbModel)
            PlaceThumb(slider);
    }
    if (paint.layers & SLIDER_TRACK_MASK) {
        const float t = m.trackThickness;
        const float track[4] = {vertical ? w / 2 - t / 2 : 0, vertical ? 0 : h / 2 - t / 2,
                                vertical ? w / 2 + t / 2 : w, vertical ? h : h / 2 + t / 2};
        FrameRequestPrepaint(slider->frame, CTL_SLIDER_ELEMENT_TRACK, 0, track, CTL_SLIDER_LAYER_TRACK, nullptr);
    }
}

void AddSolid(FrameId frameId, const FrameMsgPrepaint &prepaint, u32 color) {
    HGrMaterial material = GrBuildColorMaterialEx(color, 992, 0);
    FrameAddTexture(frameId, prepaint.rect, material, {1, 1}, {0, 0}, prepaint.layer, prepaint.model);
    GrMaterialRelease(material);
}

// True means the element was drawn and the message ends here; false lets CtlSliderProc pass an
// element it does not know on to the base class.
bool OnSliderPrepaint(FrameId frameId, const FrameMsgPrepaint &prepaint) {
    switch (prepaint.element) {
    case CTL_SLIDER_ELEMENT_TRACK:
        AddSolid(frameId, prepaint, SLIDER_TRACK_COLOR);
        return true;
    case CTL_SLIDER_ELEMENT_THUMB:
        AddSolid(frameId, prepaint, FrameIsEnabled(frameId) ? SLIDER_THUMB_COLOR : SLIDER_THUMB_DISABLED_COLOR);
        return true;
    default:
        return false;
    }
}

void OnSliderMouseDown(CtlSlider *slider, const FrameMsgMouse &mouse) {
    if (mouse.button != SLIDER_BUTTON_LEFT)
        return;
    // The press is announced before anything moves, so the parent hears of it ahead of the first
    // change. It may destroy the frame in answer, hence the check that follows.
    FrameNotifyParent(slider->frame, CTL_SLIDER_NOTIFY_PRESS, 0, 0);
    if (!FrameIsValid(slider->frame))
        return;
    const bool vertical = IsVertical(slider);
    const float along = vertical ? mouse.y : mouse.x;
    const float across = vertical ? mouse.x : mouse.y;
    const float length = vertical ? slider->thumbSize.y : slider->thumbSize.x;
    const float breadth = vertical ? slider->thumbSize.x : slider->thumbSize.y;
    const float s = slider->fraction * (vertical ? slider->travel.y : slider->travel.x);
    if (along >= s && along < s + length && across >= 0 && across < breadth) {
        // Remembering the offset from the centre keeps the thumb from jumping under the pointer.
        // With a travel of 100, a length of 8 and a fraction of 0.25 the centre is at 29; a press
        // at 31 stores 2, and 31 - 2 leads back to 0.25.
        slider->grab = along - (s + length / 2);
        slider->flags |= SLIDER_DRAGGING;
        SetFraction(slider, FractionAt(slider, mouse.x - (vertical ? 0 : slider->grab),
                                       mouse.y - (vertical ? slider->grab : 0)),
                    true);
        return;
    }
    // Beside the thumb the press does not jump there: one step is taken at once and the timer goes
    // on from it. The timer is set only if that step was taken and the frame outlived its
    // notification.
    slider->target = FractionAt(slider, mouse.x, mouse.y);
    if (Step(slider) && FrameIsValid(slider->frame))
        FrameSetTimer(slider->frame, SLIDER_STEP_TIMER, SLIDER_FIRST_STEP_SECONDS);
}

float GrabbedFraction(const CtlSlider *slider, const FrameMsgMouse &mouse) {
    const bool vertical = IsVertical(slider);
    return FractionAt(slider, mouse.x - (vertical ? 0 : slider->grab), mouse.y - (vertical ? slider->grab : 0));
}

// A drag moves the thumb directly. While the button is held after a press beside the thumb, only
// the target follows the pointer and the step timer does the moving.
void OnSliderMouseMove(CtlSlider *slider, const FrameMsgMouse &mouse) {
    if (slider->flags & SLIDER_DRAGGING)
        SetFraction(slider, GrabbedFraction(slider, mouse), true);
    else if (mouse.buttons & SLIDER_BUTTON_LEFT_MASK)
        slider->target = FractionAt(slider, mouse.x, mouse.y);
}

void OnSliderMouseUp(CtlSlider *slider, const FrameMsgMouse &mouse) {
    if (mouse.button != SLIDER_BUTTON_LEFT)
        return;
    if (slider->flags & SLIDER_DRAGGING) {
        // Snaps the fraction to the nearest value: in a range of 0 to 4, letting go at 0.3 gives
        // value 1 and stores 0.25. No change notification is sent for this, as the release
        // notification below carries the final value.
        const i32 value = ValueOf(slider, GrabbedFraction(slider, mouse));
        SetFraction(slider, (float)((i64)value - (i64)slider->m_range.min) / Span(slider), false);
        slider->flags &= ~SLIDER_DRAGGING;
    } else {
        FrameKillTimer(slider->frame, SLIDER_STEP_TIMER);
    }
    FrameNotifyParent(slider->frame, CTL_SLIDER_NOTIFY_RELEASE, (unsigned_ptr)(u32)ValueOf(slider, slider->fraction),
                      0);
}

// Down and right raise the value whatever the axis, matching a thumb whose offset grows along x or
// y. A handled key is used up even at the end of the range, where SetFraction has nothing to
// change.
bool OnSliderKeyDown(CtlSlider *slider, const FrameMsgKey &key) {
    const float step = 1.0f / Span(slider);
    switch (key.key) {
    case SLIDER_KEY_DOWN:
    case SLIDER_KEY_RIGHT:
        SetFraction(slider, slider->fraction + step, true);
        return true;
    case SLIDER_KEY_LEFT:
    case SLIDER_KEY_UP:
        SetFraction(slider, slider->fraction - step, true);
        return true;
    default:
        return false;
    }
}

// Asks for half the breadth in length for each value of the range: a breadth of 16 and a span of
// 10 give 80. The breadth is the larger of track and thumb across the axis.
void OnSliderMeasure(CtlSlider *slider, FrameMsgMeasure *measure) {
    const CtlSliderMetrics m = QuerySliderMetrics(slider->frame);
    const float span = Span(slider);
    if (IsVertical(slider)) {
        const float width = m.trackThickness > m.thumbWidth ? m.trackThickness : m.thumbWidth;
        measure->size[0] = width;
        measure->size[1] = span * width * 0.5f;
    } else {
        const float height = m.trackThickness > m.thumbHeight ? m.trackThickness : m.thumbHeight;
        measure->size[0] = span * height * 0.5f;
        measure->size[1] = height;
    }
}

void OnSliderSetValue(CtlSlider *slider, i32 value) {
    if (!(value >= slider->m_range.min))
        AssertFail("value >= m_range.min", __FILE__, __LINE__);
    if (!(value <= slider->m_range.max))
        AssertFail("value <= m_range.max", __FILE__, __LINE__);
    // A value set by message sends no change notification, so a parent may set it while handling
    // one without starting a loop.
    SetFraction(slider, (float)((i64)value - (i64)slider->m_range.min) / Span(slider), false);
}

// --- Progress bar ------------------------------------------------------------------------

constexpr u32 PROGRESS_TEXT_CHUNK = 128;
constexpr u32 PROGRESS_AUTO_TEXT_CHARS = 64;
constexpr u32 PROGRESS_BAR_LAYER = 4;
// Two bits; either one is enough to clear the bar layer in the invalidate handler.
constexpr u32 PROGRESS_INVALIDATE_BAR = 3;
constexpr u32 PROGRESS_INVALIDATE_TEXT = 4;
constexpr u32 PROGRESS_TEXT_ALIGN = 21; // centred on one line
constexpr u32 PROGRESS_TEXT_FONT_FLAGS = 16;
constexpr float PROGRESS_TEXT_MIN_HEIGHT = 0.85f; // of the font height
constexpr float PROGRESS_MEASURE_HEIGHT = 1.5f;   // of the font height

struct CtlProgress {
    FrameId frame = 0;
    u32 current = 0;
    u32 max = 100;
    // Increments per second, negative to count down; 0 means the bar is not counting.
    float rate = 0;
    // Time in seconds not yet turned into increments, not a number of increments.
    float accumulator = 0;
    // The text as it was given, kept so that it can be decoded again when the language changes.
    // Both arrays count their terminator.
    CArray<char16_t> codedText{PROGRESS_TEXT_CHUNK};
    // The text that is drawn: the decoded form of the coded text, or the automatic percent or
    // count text.
    CArray<char16_t> shownText{PROGRESS_TEXT_CHUNK};
    // A decode of the coded text is awaited: a result that arrives after the
    // text was dropped is ignored.
    bool decodePending = false;
};

CtlProgress *GetProgress(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CtlProgress *bar = (CtlProgress *)*hdr.param;
    if (!bar)
        AssertFail("ptr", __FILE__, __LINE__);
    return bar;
}

bool HasAutoText(FrameId frameId) {
    return FrameTestStyles(frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) != 0;
}

// Sent as a message rather than clearing the layers directly, so that a class above the bar can
// see what changed. Handlers may act on it freely, which is why callers check the frame
// afterwards.
void Invalidate(CtlProgress *bar, u32 mask) {
    FrameSendMessage(bar->frame, CTL_PROGRESS_MSG_INVALIDATE, (void *)(unsigned_ptr)mask, nullptr);
}

// The bar changed; an automatic text shows the values and changes with it.
void InvalidateValues(CtlProgress *bar) {
    Invalidate(bar, HasAutoText(bar->frame) ? PROGRESS_INVALIDATE_BAR | PROGRESS_INVALIDATE_TEXT
                                            : PROGRESS_INVALIDATE_BAR);
}

u32 Length(const char16_t *text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

void CopyText(CArray<char16_t> *dest, const char16_t *text) {
    ArrayTruncate(*dest, 0);
    ArrayAddRange(*dest, text, Length(text) + 1);
}

bool SameText(const CArray<char16_t> &held, const char16_t *text) {
    // Nothing held differs from an empty text held, which counts 1 for its terminator. The test
    // also keeps StrCmp away from an array without content.
    if (!held.Count())
        return false;
    return StrCmp(held.m_data, text) == 0;
}

void SetCurrent(CtlProgress *bar, u32 value) {
    if (value == bar->current)
        return;
    bar->current = value;
    InvalidateValues(bar);
}

void StopCounting(CtlProgress *bar) {
    bar->rate = 0;
    FrameUnsubscribe(bar->frame, FRAME_MSG_TICK);
}

// Turns elapsed time into whole increments and keeps the remainder. Counting ends at 0 or at the
// maximum, or at once when the current value already lies above the maximum; the parent is then
// told that it is done.
void OnProgressTick(CtlProgress *bar, const FrameMsgTick &tick) {
    if (bar->rate == 0) {
        FrameUnsubscribe(bar->frame, FRAME_MSG_TICK);
        return;
    }
    if (bar->current <= bar->max) {
        bar->accumulator += tick.seconds;
        const float speed = bar->rate < 0 ? -bar->rate : bar->rate;
        // At 20 increments per second, 0.13 seconds make 2.6: the bar moves by 2, which used 0.1
        // seconds, and 0.03 seconds stay for the next tick.
        const double whole = (double)bar->accumulator * (double)speed;
        if (!(whole >= 1)) // a rate that is not a number never counts
            return;
        // A huge rate can make more increments than the bar has room for.
        const u32 room = bar->rate < 0 ? bar->current : bar->max - bar->current;
        u32 n = room;
        // Compared as doubles before the cast, because a count too large for a u32 must not be
        // converted. At or past the limit the bar takes exactly the room left, so the unsigned
        // value can neither pass the maximum nor wrap below 0.
        if (whole < (double)room) {
            n = (u32)whole;
            bar->accumulator = (float)(bar->accumulator - (double)n / speed);
        } else {
            bar->accumulator = 0;
        }
        if (bar->rate < 0)
            bar->current -= n;
        else
            bar->current += n;
        InvalidateValues(bar);
        if (!FrameIsValid(bar->frame))
            return;
        // Still between the ends, so the count goes on with the next tick.
        if (bar->current != 0 && bar->current != bar->max)
            return;
    }
    // Stopped before the notification: the parent may set a new rate in answer, which a later stop
    // would wipe out, or destroy the frame and the bar with it.
    StopCounting(bar);
    FrameNotifyParent(bar->frame, CTL_PROGRESS_NOTIFY_DONE, 0, 0);
}

void FillAutoText(CtlProgress *bar, u32 styles) {
    // The array first serves as a print buffer of fixed size and is then cut to the text and its
    // terminator, so its count means the same as for a decoded text.
    ArraySetCount(bar->shownText, PROGRESS_AUTO_TEXT_CHARS);
    if (styles & CTL_PROGRESS_STYLE_TEXT_PERCENT)
        CtlProgressPercentText(bar->shownText.m_data, PROGRESS_AUTO_TEXT_CHARS, bar->current, bar->max);
    else
        CtlProgressCountText(bar->shownText.m_data, PROGRESS_AUTO_TEXT_CHARS, bar->current, bar->max);
    ArraySetCount(bar->shownText, Length(bar->shownText.m_data) + 1);
}

void OnProgressPaint(CtlProgress *bar, u32 styles, const FrameMsgPaint &paint) {
    if (styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
        FillAutoText(bar, styles);
    CtlProgressDraw draw;
    draw.layers = paint.layers;
    draw.width = paint.width;
    draw.height = paint.height;
    for (u32 i = 0; i < 4; ++i)
        draw.frameRect[i] = paint.frameRect[i];
    draw.current = bar->current;
    draw.max = bar->max;
    // The count includes the terminator, so 2 is the shortest text with a character to draw. The
    // pointer leads into the bar's own array and is meant for the length of the send only.
    draw.text = bar->shownText.Count() >= 2 ? bar->shownText.m_data : nullptr;
    FrameSendMessage(bar->frame, CTL_PROGRESS_MSG_DRAW, &draw, nullptr);
}

void OnProgressDraw(FrameId frameId, const CtlProgressDraw &draw) {
    MathRect rect = {draw.frameRect[0], draw.frameRect[1], draw.frameRect[2], draw.frameRect[3]};
    const bool vertical = CtlProgressRectIsVertical(rect);
    if (draw.layers & (1u << PROGRESS_BAR_LAYER)) {
        // The division is done in double, since a float cannot hold every u32 exactly; a maximum
        // of 0 draws an empty bar.
        const float fraction = draw.max ? (float)((double)draw.current / (double)draw.max) : 0;
        MathRect bar = rect;
        // A vertical bar is laid out lying down, so that the fill below needs only the x axis, and
        // the finished model is turned upright afterwards. The rectangle {0, 0, 10, 100} becomes
        // {0, -10, 100, 0}, and a quarter filled is {0, -10, 25, 0}.
        if (vertical)
            CtlProgressRotateRect(&bar);
        const float filled[4] = {bar.x0, bar.y0, bar.x0 + (bar.x1 - bar.x0) * fraction, bar.y1};
        HGrModel model = nullptr;
        FrameRequestPrepaint(frameId, CTL_PROGRESS_ELEMENT_BAR, 0, filled, PROGRESS_BAR_LAYER, &model);
        if (model) {
            if (vertical)
                CtlProgressRotateModels(1, &model);
            // The handle was needed only for the rotation, so it is given back here; the slider,
            // by contrast, keeps its thumb model to move it.
            GrModelRelease(model);
        }
    }
    // Text appears only on a horizontal bar that is tall enough: with a font height of 20 the
    // frame must be at least 17 high.
    if ((draw.layers & (1u << FRAME_LAYER_TEXT)) && draw.text && !vertical &&
        draw.height >= PROGRESS_TEXT_MIN_HEIGHT * FrameGetFontHeight(frameId))
        FrameSendTextMessage(frameId, CTL_PROGRESS_MSG_TEXT, draw.text, NO_COUNT_LIMIT, draw.frameRect,
                             PROGRESS_TEXT_ALIGN, PROGRESS_TEXT_FONT_FLAGS, 0, nullptr, nullptr);
}

void OnProgressSetText(CtlProgress *bar, const char16_t *codedText) {
    if (HasAutoText(bar->frame))
        AssertFail("!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)", __FILE__, __LINE__);
    if (!codedText) {
        // Lowered before the early return, so that a decode still under way cannot bring the
        // dropped text back.
        bar->decodePending = false;
        if (!bar->codedText.Count() && !bar->shownText.Count())
            return;
        ArrayTruncate(bar->codedText, 0);
        ArrayTruncate(bar->shownText, 0);
        Invalidate(bar, PROGRESS_INVALIDATE_TEXT);
        return;
    }
    // The comparison is with the coded form, so setting the same text again costs no second
    // decode.
    if (SameText(bar->codedText, codedText))
        return;
    CopyText(&bar->codedText, codedText);
    // Raised before the request, so that an answer delivered during the call would be accepted
    // too.
    bar->decodePending = true;
    FrameDecodeText(bar->frame, bar->codedText.m_data, 0);
}

void OnProgressTextReady(CtlProgress *bar, const FrameMsgTextReady &ready) {
    if (!bar->decodePending || ready.tag != 0)
        return;
    bar->decodePending = false;
    CopyText(&bar->shownText, ready.text ? ready.text : u"");
    Invalidate(bar, PROGRESS_INVALIDATE_TEXT);
}

} // namespace

// --- Slider --------------------------------------------------------------------------

int CtlSliderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE: {
        CtlSlider *slider = new CtlSlider;
        slider->frame = hdr.frameId;
        // The message argument points to the creation parameter, which is itself a pointer to the
        // range. Without one the slider keeps its default of 0 to 1.
        const CtlSliderRange *range = *(const CtlSliderRange **)msg;
        if (range)
            slider->m_range = UsableRange(*range);
        *hdr.param = (unsigned_ptr)slider;
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            CtlSlider *slider = (CtlSlider *)*hdr.param;
            ReleaseThumbModel(slider);
            delete slider;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PREPAINT:
        if (OnSliderPrepaint(hdr.frameId, *(const FrameMsgPrepaint *)msg))
            return 0;
        break;
    case FRAME_MSG_PAINT:
        OnSliderPaint(GetSlider(hdr), *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_ENABLE:
        // The thumb's colour shows whether the slider is enabled.
        FrameClearContentLayers(hdr.frameId, SLIDER_THUMB_MASK);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        OnSliderMouseDown(GetSlider(hdr), *(const FrameMsgMouse *)msg);
        // The press or change notification may have destroyed the frame, and the base class must
        // not be called for it then.
        if (!FrameIsValid(hdr.frameId))
            return 0;
        break;
    case FRAME_MSG_MOUSE_MOVE:
        OnSliderMouseMove(GetSlider(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP:
        OnSliderMouseUp(GetSlider(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_TIMER: {
        CtlSlider *slider = GetSlider(hdr);
        // The order matters: Step may notify the parent, and the slider can be read for the next
        // interval only if the frame is still there. A refused step sets no timer, which ends the
        // run.
        if (((const FrameMsgTimer *)msg)->code == SLIDER_STEP_TIMER && Step(slider) && FrameIsValid(hdr.frameId))
            FrameSetTimer(hdr.frameId, SLIDER_STEP_TIMER, 1.0f / Span(slider)); // a full sweep in one second
        break;
    }
    case FRAME_MSG_KEY_DOWN:
        if (OnSliderKeyDown(GetSlider(hdr), *(const FrameMsgKey *)msg))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        OnSliderMeasure(GetSlider(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateSize(hdr.frameId);
        break;

    case CTL_SLIDER_MSG_SET_RANGE: {
        const CtlSliderRange *range = (const CtlSliderRange *)msg;
        ASSERT(range);
        // The fraction stays as it is, so the value scales with the range: 5 in 0 to 10 reads as
        // 50 once the range is 0 to 100. No notification is sent. The size is invalidated because
        // the measured length depends on the span.
        GetSlider(hdr)->m_range = UsableRange(*range);
        FrameClearContentLayers(hdr.frameId, SLIDER_THUMB_MASK);
        FrameInvalidateSize(hdr.frameId);
        break;
    }
    case CTL_SLIDER_MSG_SET_VALUE:
        OnSliderSetValue(GetSlider(hdr), (i32)(unsigned_ptr)msg);
        break;
    case CTL_SLIDER_MSG_GET_VALUE: {
        i32 *value = (i32 *)out;
        if (!value)
            AssertFail("value", __FILE__, __LINE__);
        const CtlSlider *slider = GetSlider(hdr);
        *value = ValueOf(slider, slider->fraction);
        break;
    }
    case CTL_SLIDER_MSG_QUERY_METRICS: {
        CtlSliderMetrics *metrics = (CtlSliderMetrics *)out;
        ASSERT(metrics);
        *metrics = SLIDER_DEFAULT_METRICS;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Progress bar --------------------------------------------------------------------

bool CtlProgressRectIsVertical(const MathRect &rect) {
    if (!MathRectIsValid(rect))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

// Maps (x, y) to (y, -x). Negation swaps the order of the x ends, so x1 supplies the new y0 and
// the result keeps its smaller corner first.
void CtlProgressRotateRect(MathRect *rect) {
    if (!rect)
        AssertFail("rect", __FILE__, __LINE__);
    if (!CtlProgressRectIsVertical(*rect))
        AssertFail("CtlProgressRectIsVertical(*rect)", __FILE__, __LINE__);
    const MathRect r = *rect;
    *rect = {r.y0, -r.x1, r.y1, -r.x0};
}

// The counterpart of CtlProgressRotateRect: read as rows, the vectors take (x, y) to (-y, x), so
// the corner (25, -10) of a fill returns to (10, 25).
void CtlProgressRotateModels(u32 count, const HGrModel *models) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, MathVec4{0, -1, 0, 0}, MathVec4{1, 0, 0, 0}, MathVec4{0, 0, 1, 0});
    for (u32 i = 0; i < count; ++i)
        GrModelSetWorldTransform(models[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The rate travels by address because the message argument is a pointer; the handler copies the
// float during the send.
int CtlProgressSet(FrameId frameId, float incrementsPerSecond) {
    return FrameSendMessage(frameId, CTL_PROGRESS_MSG_SET_RATE, &incrementsPerSecond, nullptr);
}

// The division rounds down, so 199 of 200 shows 99% and 100% appears only once the maximum is
// reached.
void CtlProgressPercentText(char16_t *dest, u32 chars, u32 current, u32 max) {
    // 64 bits: current x 100 passes 32 bits from 42,949,673 on. A bar
    // without a maximum has done nothing.
    const u64 percent = max ? (u64)current * 100 / max : 0;
    StrPrintf(dest, chars, u"%I64u%%", percent);
}

void CtlProgressCountText(char16_t *dest, u32 chars, u32 current, u32 max) {
    StrPrintf(dest, chars, u"%u / %u", current, max);
}

int CtlProgressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT(hdr.param);
        // The slot must be empty, since overwriting it would lose the object already there.
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        CtlProgress *bar = new CtlProgress;
        bar->frame = hdr.frameId;
        *hdr.param = (unsigned_ptr)bar;
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            delete (CtlProgress *)*hdr.param;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PAINT:
        OnProgressPaint(GetProgress(hdr), hdr.styles, *(const FrameMsgPaint *)msg);
        return 0;
    case FRAME_MSG_TICK:
        OnProgressTick(GetProgress(hdr), *(const FrameMsgTick *)msg);
        return 0;
    case FRAME_MSG_TEXT_READY:
        OnProgressTextReady(GetProgress(hdr), *(const FrameMsgTextReady *)msg);
        return 0;
    case FRAME_MSG_LANGUAGE_CHANGED: {
        CtlProgress *bar = GetProgress(hdr);
        // Only a text that was set needs decoding again; the old one stays on show until the
        // answer arrives.
        if (bar->codedText.Count()) {
            bar->decodePending = true;
            FrameDecodeText(hdr.frameId, bar->codedText.m_data, 0);
        }
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE: {
        CtlProgress *bar = GetProgress(hdr);
        InvalidateValues(bar);
        // Each invalidation sends a message whose handlers might destroy the frame, so it is
        // checked before every further use of the bar.
        if (!FrameIsValid(hdr.frameId))
            return 0;
        Invalidate(bar, PROGRESS_INVALIDATE_TEXT);
        if (FrameIsValid(hdr.frameId))
            FrameInvalidateSize(hdr.frameId);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *measure = (FrameMsgMeasure *)msg;
        // Takes all the width on offer and a height from the font: a font height of 20 gives 30.
        measure->size[0] = measure->availWidth;
        measure->size[1] = PROGRESS_MEASURE_HEIGHT * FrameGetFontHeight(hdr.frameId);
        return 0;
    }

    case CTL_PROGRESS_MSG_GET_CURRENT: {
        u32 *curr = (u32 *)out;
        if (!curr)
            AssertFail("curr", __FILE__, __LINE__);
        *curr = GetProgress(hdr)->current;
        return 0;
    }
    case CTL_PROGRESS_MSG_GET_MAX: {
        u32 *max = (u32 *)out;
        if (!max)
            AssertFail("max", __FILE__, __LINE__);
        *max = GetProgress(hdr)->max;
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_CURRENT:
        SetCurrent(GetProgress(hdr), FrameMsgValue(msg));
        return 0;
    case CTL_PROGRESS_MSG_SET_RATE: {
        const float *rate = (const float *)msg;
        if (!rate)
            AssertFail("incrementsPerSecond", __FILE__, __LINE__);
        CtlProgress *bar = GetProgress(hdr);
        // Setting the same rate again keeps the time already gathered, so repeated calls do not
        // hold the count back. A new rate starts from zero, as the old remainder was measured at
        // another speed.
        if (*rate == bar->rate)
            return 0;
        bar->rate = *rate;
        bar->accumulator = 0;
        if (*rate != 0)
            FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        else
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_MAX: {
        CtlProgress *bar = GetProgress(hdr);
        const u32 max = FrameMsgValue(msg);
        // The current value is left alone. If it now lies above the maximum, a counting bar stops
        // at its next tick and reports that it is done.
        if (max != bar->max) {
            bar->max = max;
            InvalidateValues(bar);
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        CtlProgress *bar = GetProgress(hdr);
        // 64 bits, so that large maximums do not wrap.
        SetCurrent(bar, (u32)((u64)FrameMsgValue(msg) * bar->max / 100));
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_TEXT:
        OnProgressSetText(GetProgress(hdr), (const char16_t *)msg);
        return 0;
    // The text sent by OnProgressDraw arrives here, unless a class above has drawn it its own way.
    case CTL_PROGRESS_MSG_TEXT:
        FrameAddTextEx(hdr.frameId, (const FrameTextMsg *)msg);
        return 0;
    case CTL_PROGRESS_MSG_DRAW: {
        const CtlProgressDraw *draw = (const CtlProgressDraw *)msg;
        ASSERT(draw);
        OnProgressDraw(hdr.frameId, *draw);
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE: {
        // Translates the change mask into content layers; a mask with none of the known bits
        // clears nothing.
        const u32 mask = FrameMsgValue(msg);
        u32 layers = 0;
        if (mask & PROGRESS_INVALIDATE_BAR)
            layers |= 1u << PROGRESS_BAR_LAYER;
        if (mask & PROGRESS_INVALIDATE_TEXT)
            layers |= 1u << FRAME_LAYER_TEXT;
        if (layers)
            FrameClearContentLayers(hdr.frameId, layers);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
