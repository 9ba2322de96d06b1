/*
 * Runs a scroll bar that reports what the user does and leaves the scrolling to its parent.
 * Presses, drags, keys and animation ticks become notifications, and the stored position changes
 * only when a set-position, set-page or set-range message comes in. CtlScrollProc keeps one
 * CCtlScroll in the frame's parameter from create to destroy, with a subclass for each axis.
 * Painting, hit testing and dragging share the geometry from Compute, which uses the size stored
 * by the latest paint. While the thumb is held it is drawn at the pointer instead of at the stored
 * position.
 */
#include "engine/controls/ctlscroll.h"

#include "base/rtl/mathutil.h"
#include "engine/controls/ctlbase.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

constexpr u32 LAYER_FRAME_MASK = 1u << CTL_SCROLL_LAYER_FRAME;
constexpr u32 LAYER_THUMB_MASK = 1u << CTL_SCROLL_LAYER_THUMB;
constexpr u32 REPEAT_TIMER = 0;
constexpr float REPEAT_FIRST_SECONDS = 0.5f;
constexpr float REPEAT_NEXT_SECONDS = 0.1f;
// Tied to CtlScrollAnimProgress, whose factor 4 makes it reach 1 at exactly 0.25 seconds. Change
// both together.
constexpr float ANIM_SECONDS = 0.25f;
// Keeps the thumb large enough to grab on long ranges; CtlScrollThumbMetrics lowers it on short
// tracks.
constexpr float MIN_THUMB = 32.0f;
// This and the next value apply when the metrics query leaves a zero.
constexpr float DEFAULT_BREADTH = 12.0f;
constexpr float DEFAULT_MIN_LENGTH = 24.0f;
constexpr u32 BUTTON_LEFT = 0;
// Compared with the whole set of held buttons on a press, so a press counts only when the left
// button is down alone.
constexpr u32 BUTTON_LEFT_MASK = 1;

// Engine keys.
constexpr u32 KEY_PAGE_DOWN = 26;
constexpr u32 KEY_PAGE_UP = 27;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;

struct ScrollAnim {
    // The whole distance in positions, signed; each tick reports its share of it.
    i32 distance;
    // Seconds since the start, held at ANIM_SECONDS at most.
    float elapsed;
};

// The geometry of one paint or one pointer event along the axis.
struct Geometry {
    float arrow;    // arrow length
    float nextEdge; // next-end edge of the track
    float prevEdge; // previous-end edge of the track
    float thumb;    // thumb length
    float unit;     // units per position
    float leading;  // thumb leading edge
    float trailing; // thumb trailing edge
};

// The private object; the two axes differ only in the virtual operations.
class CCtlScroll {
public:
    CCtlScroll() = default;
    // Virtual because CtlScrollProc deletes the object through this base type. The object owns the
    // animation, which is also why copying is disabled.
    virtual ~CCtlScroll() { delete m_anim; }
    CCtlScroll(const CCtlScroll &) = delete;
    CCtlScroll &operator=(const CCtlScroll &) = delete;

    virtual MathRect NextArrowRect(float a) const = 0;
    virtual MathRect PrevArrowRect(float b) const = 0;
    // The rectangle across the bar between two axis coordinates.
    virtual MathRect SpanRect(float p, float q) const = 0;
    // p lies beyond q toward the previous end.
    virtual bool Beyond(float p, float q) const = 0;
    // The track edge beside the next arrow; Mirror reflects it about the middle of the bar to get
    // the edge beside the previous arrow.
    virtual float NextEndEdge(float arrow) const = 0;
    virtual float Mirror(float x) const = 0;
    virtual float TrailingEdge(float leading, float thumb) const = 0;
    // While dragging, the edge comes from m_pointer and m_grab and k is ignored. Otherwise it lies
    // k steps from the previous-end edge.
    virtual float LeadingEdge(float prevEdge, float nextEdge, float unit, float thumb, bool dragging,
                              i32 k) const = 0;
    virtual float AxisLength() const = 0;
    virtual float CrossLength() const = 0;
    // Distance from the previous-end edge to a coordinate, toward the next end.
    virtual float FromPrevEdge(float prevEdge, float coordinate) const = 0;

    // The element being held, or none. Compute takes the thumb value as the sign that a drag is
    // going on.
    u32 m_element = CTL_SCROLL_ELEMENT_NONE;
    FrameId m_frame = 0;
    // Written only by OnPaint, so it is zero until the first paint.
    MathVec2 m_size = {0, 0};
    float m_pointer = 0;
    u32 m_page = 0;
    i32 m_pos = 0;
    // Both ends are included, so 0 to 0 is one position.
    CtlScrollRange m_range = {0, 0};
    // 1 for a vertical bar, 0 for a horizontal one; it must match the subclass.
    u32 m_axis = 0;
    ScrollAnim *m_anim = nullptr;
    // Distance from the thumb's leading edge to the point where it was pressed, never negative. It
    // keeps the thumb from jumping to the pointer when a drag starts.
    float m_grab = 0;
};

// Here the previous end lies at large y. With a height of 200 and arrows of 12, the next arrow
// covers 0 to 12, the previous arrow 188 to 200, and the position grows as y falls.
class CCtlScrollV final : public CCtlScroll {
public:
    MathRect NextArrowRect(float a) const override { return {0, 0, m_size.x, a}; }
    MathRect PrevArrowRect(float b) const override { return {0, b, m_size.x, m_size.y}; }
    // The first argument must be the edge nearer the next end. Swapped arguments give an inverted
    // rectangle, which Request drops.
    MathRect SpanRect(float p, float q) const override { return {0, p, m_size.x, q}; }
    bool Beyond(float p, float q) const override { return p > q; }
    float NextEndEdge(float arrow) const override { return arrow; }
    float Mirror(float x) const override { return m_size.y - x; }
    float TrailingEdge(float leading, float thumb) const override { return leading - thumb; }
    float LeadingEdge(float prevEdge, float nextEdge, float unit, float thumb, bool dragging,
                      i32 k) const override {
        if (!dragging)
            return prevEdge - unit * (float)k;
        float e = m_pointer + m_grab;
        // The leading edge must leave room for the whole thumb: with the next edge at 12 and a
        // thumb of 44 it stops at 56.
        if (e < nextEdge + thumb)
            e = nextEdge + thumb;
        return e > prevEdge ? prevEdge : e;
    }
    float AxisLength() const override { return m_size.y; }
    float CrossLength() const override { return m_size.x; }
    float FromPrevEdge(float prevEdge, float coordinate) const override { return prevEdge - coordinate; }
};

// The mirror image of the vertical bar: the previous end is at x = 0 and the position grows with
// x. With a width of 200 and arrows of 12 the track runs from 12 to 188.
class CCtlScrollH final : public CCtlScroll {
public:
    MathRect NextArrowRect(float a) const override { return {a, 0, m_size.x, m_size.y}; }
    MathRect PrevArrowRect(float b) const override { return {0, 0, b, m_size.y}; }
    MathRect SpanRect(float p, float q) const override { return {q, 0, p, m_size.y}; }
    bool Beyond(float p, float q) const override { return p < q; }
    float NextEndEdge(float arrow) const override { return m_size.x - arrow; }
    float Mirror(float x) const override { return m_size.x - x; }
    float TrailingEdge(float leading, float thumb) const override { return leading + thumb; }
    float LeadingEdge(float prevEdge, float nextEdge, float unit, float thumb, bool dragging,
                      i32 k) const override {
        if (!dragging)
            return prevEdge + unit * (float)k;
        float e = m_pointer - m_grab;
        if (e > nextEdge - thumb)
            e = nextEdge - thumb;
        return e < prevEdge ? prevEdge : e;
    }
    float AxisLength() const override { return m_size.x; }
    float CrossLength() const override { return m_size.y; }
    float FromPrevEdge(float prevEdge, float coordinate) const override { return coordinate - prevEdge; }
};

// Valid only between create and destroy, when the frame's parameter holds the object.
CCtlScroll *ScrollOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlScroll *bar = (CCtlScroll *)*hdr.param;
    ASSERT(bar);
    return bar;
}

i32 RangeLength(const CtlScrollRange &range) {
    return range.max - range.min + 1;
}

bool Reversed(const CCtlScroll *bar) {
    // Read from the frame on each call instead of being stored, so a style change takes effect at
    // the next use.
    return FrameTestStyles(bar->m_frame, CTL_SCROLL_STYLE_REVERSED) != 0;
}

CtlScrollMetrics QueryMetrics(FrameId frameId) {
    // The zeros survive if no procedure answers the query, and callers read zero as "use the
    // default".
    CtlScrollMetrics metrics = {0, 0};
    FrameSendMessage(frameId, CTL_SCROLL_MSG_QUERY_METRICS, nullptr, &metrics);
    return metrics;
}

// For a vertical bar of 12 by 200 without metrics, the arrows are 12 and the track is 176 long.
// With range 0 to 99 and page 25 the thumb is 176 * 25 / 100 = 44 and a position is (176 - 44) /
// 75 = 1.76 units. Position 75 puts the leading edge at 188 - 132 = 56 and the trailing edge at
// 12, the end of the track.
Geometry Compute(const CCtlScroll *bar) {
    Geometry g;
    CtlScrollMetrics metrics = QueryMetrics(bar->m_frame);
    g.arrow = metrics.arrowLength != 0 ? metrics.arrowLength : bar->CrossLength();
    // The two arrows may fill the bar but not overlap; the track then has length 0.
    if (g.arrow > bar->AxisLength() * 0.5f)
        g.arrow = bar->AxisLength() * 0.5f;
    g.nextEdge = bar->NextEndEdge(g.arrow);
    g.prevEdge = bar->Mirror(g.nextEdge);
    float length = g.prevEdge - g.nextEdge;
    // On the horizontal bar the previous edge is the smaller coordinate, so the difference is
    // negative and its sign is dropped.
    CtlScrollThumbMetrics(length < 0 ? -length : length, bar->m_page, RangeLength(bar->m_range), &g.thumb, &g.unit);
    i32 k = bar->m_pos;
    // A reversed bar counts from the other end. With range 0 to 99 and page 25, position 0 becomes
    // 75 and position 75 becomes 0.
    if (Reversed(bar))
        k = bar->m_range.max + bar->m_range.min - (i32)bar->m_page - bar->m_pos + 1;
    // Steps along the track count from the range's start.
    k -= bar->m_range.min;
    const bool dragging = bar->m_element == CTL_SCROLL_ELEMENT_THUMB;
    g.leading = bar->LeadingEdge(g.prevEdge, g.nextEdge, g.unit, g.thumb, dragging, k);
    g.trailing = bar->TrailingEdge(g.leading, g.thumb);
    return g;
}

bool RectIsValid(const MathRect &r) {
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// Leaves the frame layer alone, so moving the thumb does not repaint the arrows and the track.
void ClearThumb(FrameId frameId) {
    FrameClearContentLayers(frameId, LAYER_THUMB_MASK);
}

void Request(FrameId frameId, u32 element, const MathRect &rect, u32 layer) {
    // An empty rectangle, such as a track squeezed to nothing by its arrows, is not requested.
    if (!RectIsValid(rect))
        return;
    const float r[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    FrameRequestPrepaint(frameId, element, 0, r, layer, nullptr);
}

void OnPaint(CCtlScroll *bar, u32 styles, const FrameMsgPaint &paint) {
    // The size must be stored before Compute, which reads it.
    bar->m_size = {paint.width, paint.height};
    const Geometry g = Compute(bar);
    const bool arrowsOnly = (styles & CTL_SCROLL_STYLE_ARROWS_ONLY) != 0;
    // In painting, the track elements stand for other areas than in HitTest: TRACK_PREV is the
    // thumb, and TRACK_NEXT below is the whole track between the arrows.
    if (!arrowsOnly && (paint.layers & LAYER_THUMB_MASK))
        Request(bar->m_frame, CTL_SCROLL_ELEMENT_TRACK_PREV, bar->SpanRect(g.trailing, g.leading),
                CTL_SCROLL_LAYER_THUMB);
    if (paint.layers & LAYER_FRAME_MASK) {
        if (!arrowsOnly)
            Request(bar->m_frame, CTL_SCROLL_ELEMENT_TRACK_NEXT, bar->SpanRect(g.nextEdge, g.prevEdge),
                    CTL_SCROLL_LAYER_FRAME);
        Request(bar->m_frame, CTL_SCROLL_ELEMENT_ARROW_PREV, bar->PrevArrowRect(g.prevEdge), CTL_SCROLL_LAYER_FRAME);
        Request(bar->m_frame, CTL_SCROLL_ELEMENT_ARROW_NEXT, bar->NextArrowRect(g.nextEdge), CTL_SCROLL_LAYER_FRAME);
    }
}

// The default look: a solid colour per element. Returns false for elements
// that are not the bar's.
bool OnPrepaint(FrameId frameId, const FrameMsgPrepaint &prepaint) {
    u32 color;
    switch (prepaint.element) {
    case CTL_SCROLL_ELEMENT_ARROW_NEXT:
    case CTL_SCROLL_ELEMENT_ARROW_PREV:
        color = 0xFF606060;
        break;
    case CTL_SCROLL_ELEMENT_TRACK_NEXT:
        color = 0xFFC8C8C8;
        break;
    case CTL_SCROLL_ELEMENT_TRACK_PREV:
        color = 0xFF808080;
        break;
    default:
        // The caller then passes the message on to the base procedure.
        return false;
    }
    HGrMaterial material = GrBuildColorMaterialEx(color, 992, 0);
    FrameAddTexture(frameId, prepaint.rect, material, {1, 1}, {0, 0}, prepaint.layer, prepaint.model);
    GrMaterialRelease(material);
    return true;
}

// The element under an axis coordinate.
u32 HitTest(CCtlScroll *bar, float x, bool storeGrab) {
    // The tests run from the previous end to the next. In the example at Compute with position 0,
    // the thumb spans 144 to 188: 190 is the previous arrow, 160 the thumb and 100 the next part
    // of the track. The comparisons are strict, so a point exactly on the thumb's edge belongs to
    // the thumb.
    if (x < 0 || x > bar->AxisLength())
        return CTL_SCROLL_ELEMENT_NONE;
    const Geometry g = Compute(bar);
    if (bar->Beyond(x, g.prevEdge))
        return CTL_SCROLL_ELEMENT_ARROW_PREV;
    if (bar->Beyond(g.nextEdge, x))
        return CTL_SCROLL_ELEMENT_ARROW_NEXT;
    if (bar->Beyond(x, g.leading))
        return CTL_SCROLL_ELEMENT_TRACK_PREV;
    if (bar->Beyond(g.trailing, x))
        return CTL_SCROLL_ELEMENT_TRACK_NEXT;
    // Only a press stores the distance; the check in RepeatAction must not disturb it. Pressing at
    // 160 with the leading edge at 188 stores 28.
    if (storeGrab)
        bar->m_grab = g.leading > x ? g.leading - x : x - g.leading;
    return CTL_SCROLL_ELEMENT_THUMB;
}

float AxisCoordinate(const CCtlScroll *bar, const FrameMsgMouse &mouse) {
    return bar->m_axis ? mouse.y : mouse.x;
}

i32 PosForCoordinate(CCtlScroll *bar, float coordinate) {
    // The inverse of the step from position to edge in Compute. With the previous edge at 188, a
    // grab of 28 and a pointer at 72, (116 - 28) / 1.76 gives position 50.
    const Geometry g = Compute(bar);
    const CtlScrollRange &range = bar->m_range;
    // When the page covers the whole range there is just one possible position.
    if ((i32)bar->m_page >= RangeLength(range))
        return range.min;
    i32 d = 0;
    if (g.unit != 0) {
        float steps = (bar->FromPrevEdge(g.prevEdge, coordinate) - bar->m_grab) / g.unit;
        // A pointer far off the bar must not overflow the rounding.
        if (steps > 1e6f)
            steps = 1e6f;
        if (steps < -1e6f)
            steps = -1e6f;
        d = MathRoundToInt(steps);
    }
    d += range.min;
    // The same reflection as in Compute, so it undoes itself: step 50 with range 0 to 99 and page
    // 25 becomes position 25.
    if (Reversed(bar))
        d = range.max + range.min - (i32)bar->m_page - d + 1;
    return CtlScrollClampPos(d, bar->m_page, range);
}

void Notify(CCtlScroll *bar, u32 notifyId, unsigned_ptr param) {
    FrameNotifyParent(bar->m_frame, notifyId, param, 0);
}

void NotifyPosition(CCtlScroll *bar, i32 pos) {
    // Sends the position without storing it; the parent has to send it back to move the bar. The
    // cast through u32 keeps the 32-bit pattern, so a receiver must convert to i32 to get negative
    // positions back.
    Notify(bar, CTL_SCROLL_NOTIFY_POSITION, (unsigned_ptr)(u32)CtlScrollClampPos(pos, bar->m_page, bar->m_range));
}

void RepeatAction(CCtlScroll *bar) {
    // Nothing is sent while the pointer is off the held element, but the timer goes on, so
    // returning resumes the repeat. This also ends paging once the thumb arrives under the
    // pointer.
    if (HitTest(bar, bar->m_pointer, false) != bar->m_element)
        return;
    const bool reversed = Reversed(bar);
    u32 notifyId;
    switch (bar->m_element) {
    case CTL_SCROLL_ELEMENT_ARROW_NEXT:
        // On a reversed bar the arrow at the next end lowers the position, so each pair of
        // notifications is swapped.
        notifyId = reversed ? CTL_SCROLL_NOTIFY_LINE_PREV : CTL_SCROLL_NOTIFY_LINE_NEXT;
        break;
    case CTL_SCROLL_ELEMENT_ARROW_PREV:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_LINE_NEXT : CTL_SCROLL_NOTIFY_LINE_PREV;
        break;
    case CTL_SCROLL_ELEMENT_TRACK_NEXT:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_PAGE_PREV : CTL_SCROLL_NOTIFY_PAGE_NEXT;
        break;
    case CTL_SCROLL_ELEMENT_TRACK_PREV:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_PAGE_NEXT : CTL_SCROLL_NOTIFY_PAGE_PREV;
        break;
    default:
        // Both callers let only arrows and track elements through.
        ASSERT_NO_VALID_CASE(m_element);
        return;
    }
    Notify(bar, notifyId, 0);
}

void OnMouseDown(CCtlScroll *bar, const FrameMsgMouse &mouse) {
    if (mouse.button != BUTTON_LEFT || mouse.buttons != BUTTON_LEFT_MASK)
        return;
    // A press stops a running animation, which would otherwise keep moving the bar under the
    // user's hand. The next tick finds no animation and unsubscribes.
    delete bar->m_anim;
    bar->m_anim = nullptr;
    bar->m_pointer = AxisCoordinate(bar, mouse);
    bar->m_element = HitTest(bar, bar->m_pointer, true);
    FrameClearContent(bar->m_frame);
    // Relies on the arrow and track elements being consecutive constants, with none and thumb
    // outside them.
    if (bar->m_element >= CTL_SCROLL_ELEMENT_ARROW_NEXT && bar->m_element <= CTL_SCROLL_ELEMENT_TRACK_PREV) {
        RepeatAction(bar);
        FrameSetTimer(bar->m_frame, REPEAT_TIMER, REPEAT_FIRST_SECONDS);
    }
}

void OnMouseMove(CCtlScroll *bar, const FrameMsgMouse &mouse) {
    if (!(mouse.buttons & BUTTON_LEFT_MASK) || bar->m_element == CTL_SCROLL_ELEMENT_NONE)
        return;
    const float coordinate = AxisCoordinate(bar, mouse);
    if (bar->m_element != CTL_SCROLL_ELEMENT_THUMB) {
        // Just remembered here; RepeatAction tests it when the timer fires.
        bar->m_pointer = coordinate;
        return;
    }
    // Old and new pointer places are compared, so the parent hears only of real changes. This must
    // happen before m_pointer is overwritten.
    const i32 before = PosForCoordinate(bar, bar->m_pointer);
    const i32 after = PosForCoordinate(bar, coordinate);
    bar->m_pointer = coordinate;
    if (before != after)
        Notify(bar, CTL_SCROLL_NOTIFY_POSITION, (unsigned_ptr)(u32)after);
    // Cleared even when the position is unchanged, because the held thumb follows the pointer
    // between positions.
    ClearThumb(bar->m_frame);
}

void OnMouseUp(CCtlScroll *bar, const FrameMsgMouse &mouse) {
    if (mouse.button != BUTTON_LEFT)
        return;
    // From here on the thumb is drawn from m_pos again, so it snaps to the position the parent
    // last set.
    bar->m_element = CTL_SCROLL_ELEMENT_NONE;
    FrameClearContent(bar->m_frame);
    FrameKillTimer(bar->m_frame, REPEAT_TIMER);
}

void OnKeyDown(CCtlScroll *bar, const FrameMsgKey &key) {
    const bool reversed = Reversed(bar);
    u32 notifyId;
    switch (key.key) {
    case KEY_PAGE_DOWN:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_PAGE_PREV : CTL_SCROLL_NOTIFY_PAGE_NEXT;
        break;
    case KEY_PAGE_UP:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_PAGE_NEXT : CTL_SCROLL_NOTIFY_PAGE_PREV;
        break;
    // Both arrow key pairs work on either axis.
    case KEY_DOWN:
    case KEY_RIGHT:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_LINE_PREV : CTL_SCROLL_NOTIFY_LINE_NEXT;
        break;
    case KEY_LEFT:
    case KEY_UP:
        notifyId = reversed ? CTL_SCROLL_NOTIFY_LINE_NEXT : CTL_SCROLL_NOTIFY_LINE_PREV;
        break;
    default:
        // Other keys send no notification, but CtlScrollProc still forwards them to the base.
        return;
    }
    Notify(bar, notifyId, 0);
}

void OnMeasure(CCtlScroll *bar, u32 styles, FrameMsgMeasure *measure) {
    const CtlScrollMetrics metrics = QueryMetrics(bar->m_frame);
    const float breadth = metrics.breadth != 0 ? metrics.breadth : DEFAULT_BREADTH;
    // Room for the two arrows: an arrow length of 10 asks for at least 20.
    float length = metrics.arrowLength != 0 ? metrics.arrowLength * 2 : DEFAULT_MIN_LENGTH;
    if (!(styles & CTL_SCROLL_STYLE_ARROWS_ONLY)) {
        const float available = bar->m_axis ? measure->availHeight : measure->availWidth;
        // A bar with a track takes all the length on offer; an arrows-only bar stays at its
        // minimum.
        if (length < available)
            length = available;
    }
    // A vertical bar's breadth is its width, element 0; for a horizontal bar the two swap.
    measure->size[bar->m_axis ? 0 : 1] = breadth;
    measure->size[bar->m_axis ? 1 : 0] = length;
}

void OnTick(const FrameMsgHdr &hdr, CCtlScroll *bar, const FrameMsgTick &tick) {
    ScrollAnim *anim = bar->m_anim;
    if (!anim) {
        // The subscription outlives the animation by one tick and is dropped here, whether the
        // animation ended or a press cancelled it.
        FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
        return;
    }
    const float before = anim->elapsed;
    float after = before + tick.seconds;
    if (after > ANIM_SECONDS)
        after = ANIM_SECONDS;
    anim->elapsed = after;
    // Each tick moves by the growth in progress. With a distance of 100, a tick of 0.125 seconds
    // gives 75 positions and a second one the remaining 25.
    const i32 step =
        MathRoundToInt((CtlScrollAnimProgress(after) - CtlScrollAnimProgress(before)) * (float)anim->distance);
    // Removed before the notification, so a parent that starts a new animation in its handler does
    // not lose it.
    if (after >= ANIM_SECONDS) {
        delete anim;
        bar->m_anim = nullptr;
    }
    // The step is added to the current m_pos, so the movement adds up only if the parent sets each
    // reported position.
    NotifyPosition(bar, bar->m_pos + step);
}

void OnAnimate(const FrameMsgHdr &hdr, CCtlScroll *bar, i32 distance) {
    // A running animation is reused and restarted; the rest of its old distance is dropped.
    if (!bar->m_anim)
        bar->m_anim = new ScrollAnim;
    bar->m_anim->distance = distance;
    bar->m_anim->elapsed = 0;
    FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
}

void OnEnsureVisible(CCtlScroll *bar, const CtlScrollRange &span) {
    ASSERT(span.max >= span.min);
    const i32 pageStart = bar->m_pos;
    // One past the last visible position: position 20 with page 10 shows 20 up to 30.
    const i32 pageEnd = bar->m_pos + (i32)bar->m_page;
    if (span.min >= pageStart && span.max <= pageEnd)
        return; // inside
    if (span.min <= pageStart && span.max >= pageEnd)
        return; // covers the page
    // A span that fits is brought in whole, a longer one only until it fills the page. From
    // position 20 with page 10, span 5 to 8 gives 5, span 5 to 25 gives 15, span 35 to 38 gives 28
    // and span 25 to 50 gives 25.
    const bool fits = span.max - span.min <= (i32)bar->m_page;
    i32 target;
    if (span.min < pageStart)
        target = fits ? span.min : span.max - (i32)bar->m_page;
    else
        target = fits ? span.max - (i32)bar->m_page : span.min;
    NotifyPosition(bar, target);
}

// Run after any change of position, page or range, since each can push the position out of bounds.
// The parent is not told of the correction.
void SetAndClamp(CCtlScroll *bar) {
    bar->m_pos = CtlScrollClampPos(bar->m_pos, bar->m_page, bar->m_range);
    ClearThumb(bar->m_frame);
}

void OnCreate(const FrameMsgHdr &hdr) {
    CCtlScroll *bar;
    // The subclass and m_axis are chosen together; mouse and measure code read m_axis, geometry
    // uses the subclass.
    if (hdr.styles & CTL_SCROLL_STYLE_HORIZONTAL) {
        bar = new CCtlScrollH;
        bar->m_axis = 0;
    } else {
        bar = new CCtlScrollV;
        bar->m_axis = 1;
    }
    bar->m_frame = hdr.frameId;
    *hdr.param = (unsigned_ptr)bar;
}

} // namespace

void CtlScrollThumbMetrics(float trackLength, u32 page, i32 rangeLength, float *thumbLength, float *unitsPerPos) {
    // Compared in 64 bits because page is unsigned and the length signed. Taking this branch also
    // makes the divisor below at least 1.
    if ((i64)page < (i64)rangeLength) {
        float t = trackLength * (float)page / (float)rangeLength;
        // On a 176 track a page of 1 in 100 would give 1.76, so the thumb becomes 32. On a track
        // of 40 the limit is half, 20, which leaves room to move.
        if (t < MIN_THUMB)
            t = trackLength * 0.5f < MIN_THUMB ? trackLength * 0.5f : MIN_THUMB;
        *thumbLength = t;
        *unitsPerPos = (trackLength - t) / (float)(rangeLength - (i32)page);
    } else {
        *thumbLength = trackLength;
        *unitsPerPos = 0;
    }
}

i32 CtlScrollClampPos(i32 pos, u32 page, const CtlScrollRange &range) {
    if ((i64)page >= (i64)RangeLength(range))
        return range.min;
    // The last position that still shows a full page: range 0 to 99 with page 25 gives 75.
    const i32 last = range.max - (i32)page + 1;
    if (pos < range.min)
        return range.min;
    return pos > last ? last : pos;
}

float CtlScrollAnimProgress(float t) {
    // A curve that starts fast and slows down: 0 at t = 0, 0.75 at 0.125 and 1 at 0.25. Past 0.25
    // it falls again, so OnTick limits the time first.
    const float r = 1 - 4 * t;
    return 1 - r * r;
}

// After its own handling each message goes on to the base procedure. The one exception is a
// prepaint that OnPrepaint has drawn.
int CtlScrollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            delete (CCtlScroll *)*hdr.param;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PREPAINT:
        if (OnPrepaint(hdr.frameId, *(const FrameMsgPrepaint *)msg))
            return 0;
        break;
    case FRAME_MSG_PAINT:
        OnPaint(ScrollOf(hdr), hdr.styles, *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(ScrollOf(hdr), *(const FrameMsgKey *)msg);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        OnMouseDown(ScrollOf(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_MOVE:
        OnMouseMove(ScrollOf(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP:
        OnMouseUp(ScrollOf(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(ScrollOf(hdr), hdr.styles, (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TIMER: {
        CCtlScroll *bar = ScrollOf(hdr);
        // A timer that fires after the button is released finds no element and is not set again,
        // which ends the repeat.
        if (bar->m_element != CTL_SCROLL_ELEMENT_NONE && bar->m_element != CTL_SCROLL_ELEMENT_THUMB) {
            RepeatAction(bar);
            FrameSetTimer(hdr.frameId, ((const FrameMsgTimer *)msg)->code, REPEAT_NEXT_SECONDS);
        }
        break;
    }
    case FRAME_MSG_TICK:
        OnTick(hdr, ScrollOf(hdr), *(const FrameMsgTick *)msg);
        break;

    case CTL_SCROLL_MSG_GET_ELEMENT: {
        u32 *element = (u32 *)out;
        ASSERT(element);
        *element = ScrollOf(hdr)->m_element;
        break;
    }
    case CTL_SCROLL_MSG_GET_PAGE: {
        u32 *size = (u32 *)out;
        ASSERT(size);
        *size = ScrollOf(hdr)->m_page;
        break;
    }
    case CTL_SCROLL_MSG_GET_POS: {
        i32 *pos = (i32 *)out;
        ASSERT(pos);
        *pos = ScrollOf(hdr)->m_pos;
        break;
    }
    case CTL_SCROLL_MSG_GET_RANGE: {
        CtlScrollRange *range = (CtlScrollRange *)out;
        ASSERT(range);
        *range = ScrollOf(hdr)->m_range;
        break;
    }
    case CTL_SCROLL_MSG_ANIMATE:
        // The distance travels in the message pointer itself; nothing is read through it.
        // Set-position works the same way.
        OnAnimate(hdr, ScrollOf(hdr), (i32)(unsigned_ptr)msg);
        break;
    case CTL_SCROLL_MSG_ENSURE_VISIBLE: {
        const CtlScrollRange *span = (const CtlScrollRange *)msg;
        ASSERT(span);
        OnEnsureVisible(ScrollOf(hdr), *span);
        break;
    }
    case CTL_SCROLL_MSG_SET_PAGE: {
        CCtlScroll *bar = ScrollOf(hdr);
        const u32 page = FrameMsgValue(msg);
        // A page is at least one position long.
        bar->m_page = page ? page : 1;
        SetAndClamp(bar);
        break;
    }
    case CTL_SCROLL_MSG_SET_POS: {
        CCtlScroll *bar = ScrollOf(hdr);
        bar->m_pos = (i32)(unsigned_ptr)msg;
        SetAndClamp(bar);
        break;
    }
    case CTL_SCROLL_MSG_SET_RANGE: {
        const CtlScrollRange *range = (const CtlScrollRange *)msg;
        ASSERT(range);
        // Equal ends are allowed and mean a single position.
        ASSERT(range->max >= range->min);
        CCtlScroll *bar = ScrollOf(hdr);
        bar->m_range = *range;
        SetAndClamp(bar);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

CtlScrollRange CtlScrollGetRange(FrameId frameId) {
    CtlScrollRange range = {0, 0};
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    return range;
}

bool CtlScrollIsNeeded(FrameId frameId) {
    u32 page = 0;
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    const CtlScrollRange range = CtlScrollGetRange(frameId);
    // True when the range has more positions than a page shows: 0 to 99 needs a bar at page 25 but
    // not at page 100. The 64-bit sum keeps the widest ranges from overflowing.
    return (i64)page < (i64)range.max - (i64)range.min + 1;
}
