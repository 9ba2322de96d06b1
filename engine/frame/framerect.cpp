// Frame rectangles, anchoring and the frame coordinate system.
#include "engine/frame/framerect.h"

#include <cmath>
#include <cstring>

#include "engine/event/event.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grtrans.h"

// ---------------------------------------------------------------------------
// Globals

static MathVec2 s_screenSize = {1024.0f, 768.0f};
// Interface units per window pixel: 1 divided by the interface scale. It is set together with
// s_screenSize by IFrameComputeScreenSize, and the snapping below depends on the two staying in
// step.
static float s_pixelSize = 1.0f;
static bool s_windowDrawable;
// Latch set by FrameOnWindowSize and cleared when IFrameTakeClearRequest reads it, so several
// window size events before one read count as a single request.
static bool s_clearRequested;
static u32 s_windowSize[2]; // the last window client size in pixels
// The link lives inside FrameRectPart, so a frame can stand in the queue at most once and queueing
// needs no allocation. IFrameLayoutPass takes entries from the head.
static CList<FrameRectPart> s_layoutQueue(&FrameRectPart::m_layoutLink);

// ---------------------------------------------------------------------------
// Placement geometry

// One axis of a placement: the two edges relative to the parent's client
// origin for distances d1, d2 and anchor bits `low` (left/bottom) and `high`.
static void PlacementAxisToEdges(u32 flags, u32 low, u32 high, float d1, float d2, float parent,
                                 float *e0, float *e1) {
    // The meaning of d1 and d2 changes with the anchors: margins from both edges, two coordinates
    // from the low edge, two distances back from the high edge, or two extents around the centre.
    // In a parent of 200, a high anchor with 50 and 10 gives 150 to 190; no anchor with 30 and 20
    // gives 70 to 120.
    bool atLow = (flags & low) != 0;
    bool atHigh = (flags & high) != 0;
    // With both anchors a parent narrower than the two margins gives an empty extent, not an
    // inverted one: parent 100 with margins 60 and 70 gives 60 to 60. IFrameComputeRect then
    // treats that zero size as not set and looks for one elsewhere.
    if (atLow && atHigh) {
        *e0 = d1;
        *e1 = MathMax(d1, parent - d2);
    } else if (atLow) {
        *e0 = d1;
        *e1 = d2;
    } else if (atHigh) {
        *e0 = parent - d1;
        *e1 = parent - d2;
    } else {
        *e0 = parent / 2 - d1;
        *e1 = parent / 2 + d2;
    }
    // An inverted pair becomes empty at its upper edge, so the callers can rely on *e0 <= *e1.
    if (*e1 < *e0)
        *e0 = *e1;
}

// Inverse of PlacementAxisToEdges for one parent size. In a parent of 200, position 150 and size
// 40 become 50 and 10 under a high anchor, which resolve to 150 to 190 again. The parent size only
// serves this conversion; afterwards the stored distances follow the parent as it grows or
// shrinks.
static void PlacementAxisFromEdges(u32 flags, u32 low, u32 high, float pos, float size, float parent,
                                   float *d1, float *d2) {
    bool atLow = (flags & low) != 0;
    bool atHigh = (flags & high) != 0;
    if (atLow && atHigh) {
        *d1 = pos;
        *d2 = parent - pos - size;
    } else if (atLow) {
        *d1 = pos;
        *d2 = pos + size;
    } else if (atHigh) {
        *d1 = parent - pos;
        *d2 = parent - pos - size;
    } else {
        *d1 = parent / 2 - pos;
        *d2 = pos + size - parent / 2;
    }
}

// Changes the size while the anchored side stays put: the low edge under a low anchor, the high
// edge under a high one, the midpoint without either. With both anchors the parent decides the
// extent, so the call changes nothing.
static void PlacementAxisSetExtent(u32 flags, u32 low, u32 high, float size, float *d1, float *d2) {
    // A negative size becomes 1 and not 0, because a zero extent makes the layout pass look for a
    // form or measured size.
    if (size < 0)
        size = 1;
    bool atLow = (flags & low) != 0;
    bool atHigh = (flags & high) != 0;
    if (atLow && atHigh)
        return;
    if (atLow) {
        *d2 = *d1 + size;
    } else if (atHigh) {
        *d1 = *d2 + size;
    } else {
        // Offset of the present midpoint from the parent's centre, which must survive the change.
        // With d1 = 30, d2 = 20 and a new size of 80, half is -5 and the distances become 45 and
        // 35; in a parent of 200 the midpoint is 95 before and after.
        float half = (*d2 - *d1) / 2;
        *d1 = size / 2 - half;
        *d2 = size / 2 + half;
    }
}

// The result is relative to the parent's client origin with y running upward, so BOTTOM is the low
// anchor and TOP the high one.
MathRect IFramePlacementGetRect(const FramePlacement &placement, const MathVec2 &parentSize) {
    MathRect rect;
    PlacementAxisToEdges(placement.flags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, placement.x1, placement.x2,
                         parentSize.x, &rect.x0, &rect.x1);
    PlacementAxisToEdges(placement.flags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, placement.y1, placement.y2,
                         parentSize.y, &rect.y0, &rect.y1);
    return rect;
}

FramePlacement IFramePlacementFromRect(u32 flags, const MathVec2 &pos, const MathVec2 &size,
                                       const MathVec2 &parentSize) {
    FramePlacement placement;
    placement.flags = flags;
    PlacementAxisFromEdges(flags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, pos.x, size.x, parentSize.x, &placement.x1,
                           &placement.x2);
    PlacementAxisFromEdges(flags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, pos.y, size.y, parentSize.y, &placement.y1,
                           &placement.y2);
    return placement;
}

void IFramePlacementSetWidth(FramePlacement *placement, float width) {
    PlacementAxisSetExtent(placement->flags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, width, &placement->x1,
                           &placement->x2);
}

void IFramePlacementSetHeight(FramePlacement *placement, float height) {
    PlacementAxisSetExtent(placement->flags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, height, &placement->y1,
                           &placement->y2);
}

static bool NearlyEqual(float a, float b) {
    return std::fabs(a - b) < FRAME_RECT_TOLERANCE;
}

bool IFrameRectsEqual(const MathRect &a, const MathRect &b) {
    return NearlyEqual(a.x0, b.x0) && NearlyEqual(a.y0, b.y0) && NearlyEqual(a.x1, b.x1) && NearlyEqual(a.y1, b.y1);
}

// Ignores position, which lets Compare tell a frame that only moved from one that was resized.
bool IFrameSizesEqual(const MathRect &a, const MathRect &b) {
    return NearlyEqual(a.x1 - a.x0, b.x1 - b.x0) && NearlyEqual(a.y1 - a.y0, b.y1 - b.y0);
}

// The lower edge is pulled to the upper one, so 50 to 30 becomes 30 to 30: empty, but never of
// negative size.
void IFrameRectCollapse(MathRect *rect) {
    if (rect->x1 < rect->x0)
        rect->x0 = rect->x1;
    if (rect->y1 < rect->y0)
        rect->y0 = rect->y1;
}

// ---------------------------------------------------------------------------
// Screen size and pixel grid

void IFrameComputeScreenSize(u32 width, u32 height, float uiScale, MathVec2 *screen, float *pixel) {
    // Turns the window's pixel size into interface units. The scale must not be zero, since the
    // pixel size is its reciprocal.
    float w = (float)width;
    float h = (float)height;
    float scale = uiScale;
    if (width < 792 || height < 536) {
        // Whole multiples of the smallest supported window only: any window
        // below 792 x 536 gives 0 here and keeps its size.
        u32 k = height / 536 < width / 792 ? height / 536 : width / 792;
        if (k > 0) {
            w /= (float)k;
            h /= (float)k;
        }
    } else if ((u64)width * width + (u64)height * height < 1638400) {
        // A diagonal shorter than 1280 pixels shows the interface a tenth smaller.
        scale = scale * 0.9f;
    }
    // With a uiScale of 1, a 1000 x 700 window has a squared diagonal of 1490000, below the limit,
    // so the scale is 0.9, a pixel is about 1.11 units and the screen about 1111 x 778 units. A
    // 1024 x 768 window hits 1638400 exactly and keeps scale 1. The 64-bit products keep large
    // windows from wrapping around.
    float p = 1.0f / scale;
    screen->x = w * p;
    screen->y = h * p;
    *pixel = p;
}

// Rounds up to the pixel grid. The 0.01 pixel of slack stops a float error just above a grid line
// from adding a whole pixel: with pixels of 0.5, 3.2 becomes 3.5 but 3.004 becomes 3.0.
float IFrameSnapValue(float value, float pixel) {
    return std::ceil(value / pixel - 0.01f) * pixel;
}

// Grows the rectangle to whole pixels so that partly covered border pixels stay inside. The slack
// works against the growth: with pixels of 1, 10.995 to 20.005 becomes 11 to 20, not 10 to 21.
MathRect IFrameSnapRectOutward(const MathRect &rect, float pixel) {
    MathRect out;
    out.x0 = std::floor(rect.x0 / pixel + 0.01f) * pixel;
    out.y0 = std::floor(rect.y0 / pixel + 0.01f) * pixel;
    out.x1 = std::ceil(rect.x1 / pixel - 0.01f) * pixel;
    out.y1 = std::ceil(rect.y1 / pixel - 0.01f) * pixel;
    return out;
}

void FrameGetScreenSize(MathVec2 *out) {
    ASSERT(out);
    *out = s_screenSize;
}

float FrameGetPixelSize() {
    return s_pixelSize;
}

float FrameSnapToPixel(float value) {
    return IFrameSnapValue(value, s_pixelSize);
}

// All four edges round the same way, unlike in IFrameSnapRectOutward, so two rectangles that share
// an edge still share it after snapping.
void FrameSnapRectToPixels(MathRect *out, const MathRect &rect) {
    ASSERT(out);
    out->x0 = IFrameSnapValue(rect.x0, s_pixelSize);
    out->y0 = IFrameSnapValue(rect.y0, s_pixelSize);
    out->x1 = IFrameSnapValue(rect.x1, s_pixelSize);
    out->y1 = IFrameSnapValue(rect.y1, s_pixelSize);
}

// Returns the globals to their initial values. With s_windowSize at zero, the next
// IFrameSetScreenSize with a real size broadcasts the screen size message again.
void IFrameRectShutdown() {
    s_layoutQueue.ListUnlinkAll();
    s_screenSize = {1024.0f, 768.0f};
    s_pixelSize = 1.0f;
    s_windowSize[0] = s_windowSize[1] = 0;
    s_windowDrawable = false;
    s_clearRequested = false;
}

bool IFrameIsWindowDrawable() {
    return s_windowDrawable;
}

void IFrameSetWindowDrawable(bool drawable) {
    s_windowDrawable = drawable;
}

bool IFrameTakeClearRequest() {
    bool requested = s_clearRequested;
    s_clearRequested = false;
    return requested;
}

// ---------------------------------------------------------------------------
// The other parts, as this file uses them

static Frame *RectParent(const Frame *frame) {
    return IFrameGetParent(frame);
}

static FrameId RectId(const Frame *frame) {
    return IFrameGetId(frame);
}

static u32 RectStyles(const Frame *frame) {
    return frame->styles;
}

static u32 RectState(const Frame *frame) {
    return frame->state.m_bits;
}

static void RectChangeState(Frame *frame, u32 set, u32 clear, u32 toggle = 0) {
    IFrameChangeState(frame, set, clear, toggle);
}

static int RectSend(Frame *frame, u32 msgId, void *msg, void *out) {
    return IFrameSendMessage(frame, msgId, msg, out);
}

static void RectNotifySizeChanged(Frame *frame) {
    IFrameNotifyParent(frame, FRAME_NOTIFY_SIZE_CHANGED, 0, 0);
}

static void RectContentInvalidate(Frame *frame, u32 element) {
    FrameContentInvalidate(frame, element);
}

static Frame *RectRoot() {
    return FrameGetRoot();
}

static Frame *RectFirstChild(Frame *frame) {
    return IFrameGetRelative(frame, FRAME_RELATION_FIRST_CHILD, nullptr);
}

// The root has no parent and so no siblings; the null ends the child loops below.
static Frame *RectNextSibling(Frame *frame) {
    Frame *parent = RectParent(frame);
    return parent ? IFrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, frame) : nullptr;
}

// The form's size of the frame's control for a parent client size rounded to
// whole units.
static MathVec2 RectFormSize(Frame *frame, const MathVec2 &parentSize) {
    float parent[2] = {std::nearbyint(parentSize.x), std::nearbyint(parentSize.y)};
    float size[2];
    FrameFormGetSize(frame, parent, size);
    return {size[0], size[1]};
}

static MathVec2 RectFormMinSize(Frame *frame) {
    i32 size[2];
    FrameFormGetMinSize(frame, size);
    return {(float)size[0], (float)size[1]};
}

// The form's position of the frame's control, measured downward from the
// parent's top-left corner; false without a form control.
static bool RectFormPosition(Frame *frame, Frame *parent, const MathVec2 &parentSize, const MathVec2 &size,
                             MathVec2 *out);

static void RectRecreateCursor() {
    IFrameCursorOnWindowSize();
}

// ---------------------------------------------------------------------------
// Frames


static Frame *FrameOfRect(FrameRectPart *part) {
    // Steps back from the embedded part to the frame that contains it. This holds only for a part
    // that is the rect member of a Frame, as the parts in s_layoutQueue are.
    return (Frame *)((unsigned_ptr)part - (unsigned_ptr)(intptr_t)MemberOffset(&Frame::rect));
}

// Zero is an error here, whereas FrameGetRects and ClientOrigin take it to mean the root.
static Frame *Lookup(FrameId frameId) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    return IFrameFromId(frameId);
}

static bool IsPopupOrOverlay(const Frame *frame) {
    return (RectStyles(frame) & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) != 0;
}

static MathVec2 RectSize(const MathRect &rect) {
    return {rect.x1 - rect.x0, rect.y1 - rect.y0};
}

// Disjoint inputs give an empty rectangle: 0 to 10 against 20 to 30 first yields 20 to 10 and is
// then collapsed to 10 to 10.
static MathRect Intersect(const MathRect &a, const MathRect &b) {
    MathRect r = {MathMax(a.x0, b.x0), MathMax(a.y0, b.y0), MathMin(a.x1, b.x1), MathMin(a.y1, b.y1)};
    IFrameRectCollapse(&r);
    return r;
}

static MathRect ScreenRect() {
    return {0, 0, s_screenSize.x, s_screenSize.y};
}

static bool RectFormPosition(Frame *frame, Frame *parent, const MathVec2 &parentSize, const MathVec2 &size,
                             MathVec2 *out) {
    if (!FrameFormHasControl(frame))
        return false;
    // Whole units, measured downward from the top of the screen.
    const MathRect &client = parent->rect.m_clientRect;
    // Frame coordinates run upward and form coordinates downward, so the client's top edge is
    // subtracted from the screen height: 700 on a screen of 768 becomes 68.
    float origin[2] = {std::nearbyint(client.x0), std::nearbyint(s_screenSize.y - client.y1)};
    float parentWhole[2] = {std::nearbyint(parentSize.x), std::nearbyint(parentSize.y)};
    float own[2] = {std::nearbyint(size.x), std::nearbyint(size.y)};
    float position[2];
    FrameFormGetPosition(frame, origin, parentWhole, own, position);
    *out = {position[0], position[1]};
    return true;
}

// The client size of a frame's parent (the screen for the root).
static MathVec2 ParentClientSize(Frame *frame) {
    Frame *parent = RectParent(frame);
    return parent ? RectSize(parent->rect.m_clientRect) : s_screenSize;
}

// With `pending` the frame receives FRAME_MSG_LAYOUT even if its client size stays the same;
// without it only the rectangle is computed again and the message depends on a size change. A
// frame already queued keeps its place.
void IFrameQueueLayout(Frame *frame, bool pending) {
    if (pending)
        RectChangeState(frame, FRAME_STATE_LAYOUT_PENDING, 0);
    if (!frame->rect.m_layoutLink.IsLinked())
        s_layoutQueue.ListAddTail(&frame->rect);
}

// The children are queued without the pending flag, so one that merely moves along with its parent
// is not made to lay out its own content again.
static void QueueChildren(Frame *frame) {
    for (Frame *child = RectFirstChild(frame); child; child = RectNextSibling(child))
        IFrameQueueLayout(child, false);
}

// --- Hooks

void IFrameRectConstruct(Frame *frame) {
    // A new frame has no explicit size limits, since zero means not set, and its rectangles stay
    // empty until a layout pass reaches it. It is queued at once for that purpose.
    FrameRectPart &part = frame->rect;
    part.m_placement = {FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    part.m_clientRect = part.m_visibleRect = part.m_frameRect = {0, 0, 0, 0};
    part.m_maxSize[0] = part.m_maxSize[1] = 0;
    part.m_minSize[0] = part.m_minSize[1] = 0;
    part.m_scrollOffset[0] = part.m_scrollOffset[1] = 0;
    s_layoutQueue.ListAddTail(&part);
}

// The parent's share of a content size change: a parent sized or laid out by
// its children is re-measured or re-laid out.
static void InvalidateParent(Frame *frame) {
    // FrameInvalidateSize calls back into this function for the parent, so a size change climbs
    // from parent to parent for as long as the frames carry FRAME_STYLE_PARENT_SIZE. That climb
    // sends notifications whose handlers may destroy frames, hence the validity check before the
    // parent is queued.
    Frame *parent = RectParent(frame);
    if (!parent)
        return;
    u32 styles = RectStyles(frame);
    if (styles & FRAME_STYLE_PARENT_SIZE)
        FrameInvalidateSize(RectId(parent));
    if (!FrameIsValid(RectId(parent)))
        return;
    if (styles & FRAME_STYLE_PARENT_LAYOUT)
        IFrameQueueLayout(parent, true);
}

void IFrameRectOnClassesReady(Frame *frame) {
    InvalidateParent(frame);
}

void IFrameRectTeardown(Frame *frame) {
    // The part is embedded in the frame, so it has to leave the queue before the frame goes away;
    // otherwise the layout pass would follow a dangling link.
    frame->rect.m_layoutLink.Unlink();
    InvalidateParent(frame);
}

// --- Setters

static void SetPlacement(Frame *frame, const FramePlacement &placement) {
    // Only stores and queues. The frame, client and visible rectangles keep their old values until
    // the next layout pass, so reading them straight after a setter gives the previous geometry.
    frame->rect.m_placement = placement;
    IFrameQueueLayout(frame, false);
}

void FrameSetRectEx(FrameId frameId, const MathVec2 &pos, const MathVec2 &size, u32 anchorFlags) {
    Frame *frame = Lookup(frameId);
    // The root always covers the screen, so a rectangle set on it is ignored.
    if (!RectParent(frame))
        return;
    // The distances are computed against the parent's client size as it stands now, from the last
    // layout, not the one a queued layout will produce.
    SetPlacement(frame, IFramePlacementFromRect(anchorFlags, pos, size, ParentClientSize(frame)));
}

void FrameSetRect(FrameId frameId, const MathVec2 &pos, const MathVec2 &size) {
    FrameSetRectEx(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Resolves the current size first and then anchors the frame LEFT and BOTTOM, which drops its
// earlier anchors. An axis with zero size keeps zero and is therefore still sized by form or
// measuring after the move.
void FrameSetPosition(FrameId frameId, const MathVec2 &pos) {
    Frame *frame = Lookup(frameId);
    MathRect rect = IFramePlacementGetRect(frame->rect.m_placement, ParentClientSize(frame));
    MathVec2 size = RectSize(rect);
    SetPlacement(frame, {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos.x, pos.y, pos.x + size.x, pos.y + size.y});
}

// A width of 0 hands the axis back to form or measured sizing. A frame anchored both LEFT and
// RIGHT keeps its distances, though it is still queued.
void FrameSetWidth(FrameId frameId, float width) {
    Frame *frame = Lookup(frameId);
    FramePlacement placement = frame->rect.m_placement;
    IFramePlacementSetWidth(&placement, width);
    SetPlacement(frame, placement);
}

void FrameSetHeight(FrameId frameId, float height) {
    Frame *frame = Lookup(frameId);
    FramePlacement placement = frame->rect.m_placement;
    IFramePlacementSetHeight(&placement, height);
    SetPlacement(frame, placement);
}

void FrameSetSize(FrameId frameId, const MathVec2 &size) {
    FrameSetWidth(frameId, size.x);
    FrameSetHeight(frameId, size.y);
}

void FrameSetPlacement(FrameId frameId, const FramePlacement &placement) {
    SetPlacement(Lookup(frameId), placement);
}

void FrameGetPosition(FrameId frameId, FramePlacement *position) {
    Frame *frame = Lookup(frameId);
    if (!position)
        AssertFail("position", __FILE__, __LINE__);
    *position = frame->rect.m_placement;
}

// A negative limit becomes 0, which means not set. It is tested before the unsigned comparison,
// where it would look like a huge value.
static u16 ClampSizeLimit(i32 value) {
    if (value < 0)
        return 0;
    return (u32)value > FRAME_SIZE_LIMIT_MAX ? (u16)FRAME_SIZE_LIMIT_MAX : (u16)value;
}

// The comparison uses the clamped values, so setting an out-of-range limit again does not queue
// another layout.
static void SetSizeLimit(Frame *frame, u16 *stored, const i32 size[2]) {
    u16 w = ClampSizeLimit(size[0]);
    u16 h = ClampSizeLimit(size[1]);
    if (stored[0] == w && stored[1] == h)
        return;
    stored[0] = w;
    stored[1] = h;
    IFrameQueueLayout(frame, false);
}

void FrameSetMinSize(FrameId frameId, const i32 size[2]) {
    Frame *frame = Lookup(frameId);
    SetSizeLimit(frame, frame->rect.m_minSize, size);
}

void FrameSetMaxSize(FrameId frameId, const i32 size[2]) {
    Frame *frame = Lookup(frameId);
    SetSizeLimit(frame, frame->rect.m_maxSize, size);
}

void FrameGetMaxSize(FrameId frameId, u32 size[2]) {
    Frame *frame = Lookup(frameId);
    size[0] = frame->rect.m_maxSize[0];
    size[1] = frame->rect.m_maxSize[1];
}

// Nearest whole unit, saturated to the 32-bit range.
static i32 RoundOffset(float value) {
    // Converting an out-of-range float to an integer is undefined, so both ends are tested first,
    // in double because a float cannot hold 2147483647 exactly. The negated comparison also
    // catches NaN, which ends up at the lower bound.
    double rounded = std::nearbyint((double)value);
    if (!(rounded > -2147483648.0))
        return (i32)0x80000000;
    if (rounded > 2147483647.0)
        return 0x7FFFFFFF;
    return (i32)rounded;
}

void FrameSetScrollOffset(FrameId frameId, const MathVec2 &offset) {
    Frame *frame = Lookup(frameId);
    i32 x = RoundOffset(offset.x);
    i32 y = RoundOffset(offset.y);
    FrameRectPart &part = frame->rect;
    bool clipping = (RectState(frame) & FRAME_STATE_CLIP_CHILDREN) != 0;
    // Setting an offset, even 0, also turns on child clipping. The early return therefore needs
    // clipping to be on already; otherwise a first call with 0, 0 would be lost.
    if (clipping && part.m_scrollOffset[0] == x && part.m_scrollOffset[1] == y)
        return;
    part.m_scrollOffset[0] = x;
    part.m_scrollOffset[1] = y;
    // The visible rectangle depends on FRAME_STATE_CLIP_CHILDREN, so the frame itself must be
    // processed again when the flag first goes on. Later offset changes only move the children.
    if (!clipping) {
        RectChangeState(frame, FRAME_STATE_CLIP_CHILDREN, 0);
        IFrameQueueLayout(frame, false);
    }
    // IFrameComputeRect adds the parent's offset to each child's position, so the children have to
    // be recomputed even though this frame has not moved.
    QueueChildren(frame);
}

void FrameGetScrollOffset(FrameId frameId, i32 offset[2]) {
    Frame *frame = Lookup(frameId);
    offset[0] = frame->rect.m_scrollOffset[0];
    offset[1] = frame->rect.m_scrollOffset[1];
}

void FrameInvalidateLayout(FrameId frameId) {
    IFrameQueueLayout(Lookup(frameId), true);
}

// Call this when the frame's content needs a different size. The parent is told first, by style
// flags and by notification, and either may run handlers that destroy this frame, so its id is
// checked after each step.
void FrameInvalidateSize(FrameId frameId) {
    Frame *frame = Lookup(frameId);
    if (RectParent(frame)) {
        InvalidateParent(frame);
        if (!FrameIsValid(frameId))
            return;
        RectNotifySizeChanged(frame);
        if (!FrameIsValid(frameId))
            return;
    }
    // A frame sized by measuring must be measured again.
    MathVec2 parentSize = ParentClientSize(frame);
    MathVec2 size = RectSize(IFramePlacementGetRect(frame->rect.m_placement, parentSize));
    MathVec2 formSize = RectFormSize(frame, parentSize);
    // An axis is measured only when both placement and form leave it at zero, and one such axis is
    // enough: a placement of 120 x 0 with a form size of 0 x 0 is queued, one of 120 x 40 is not.
    if ((size.x == 0 && formSize.x == 0) || (size.y == 0 && formSize.y == 0))
        IFrameQueueLayout(frame, false);
}

// --- Measuring

static MathRect QueryInsets(Frame *frame) {
    // Four border widths in the order left, bottom, right, top, carried in a MathRect for
    // convenience; they are not a rectangle. They stay zero if no handler fills them. The message
    // may destroy the frame, so callers check its id before using it again.
    float insets[4] = {0, 0, 0, 0};
    RectSend(frame, FRAME_MSG_QUERY_MARGINS, nullptr, insets);
    return {insets[0], insets[1], insets[2], insets[3]};
}

void FrameGetClientInsets(MathRect *out, FrameId frameId) {
    Frame *frame = Lookup(frameId);
    ASSERT(out);
    *out = QueryInsets(frame);
}

void FrameGetMinSize(u32 out[2], FrameId frameId) {
    Frame *frame = Lookup(frameId);
    MathVec2 form = {0, 0};
    // Each axis is decided separately: an explicit limit wins and a zero one falls back to the
    // form. Limits of 120 x 0 with a form minimum of 80 x 30 give 120 x 30.
    if (!frame->rect.m_minSize[0] || !frame->rect.m_minSize[1])
        form = RectFormMinSize(frame);
    out[0] = frame->rect.m_minSize[0] ? frame->rect.m_minSize[0] : (u32)MathMax(form.x, 0);
    out[1] = frame->rect.m_minSize[1] ? frame->rect.m_minSize[1] : (u32)MathMax(form.y, 0);
}

// Used for an axis without a bound. It is finite, so subtracting insets from it still gives an
// ordinary number.
static const float MEASURE_UNBOUNDED = 100000.0f;

// Finds the content size inside the insets and adds the insets back. Each axis takes the first
// nonzero answer from the measure message, the form and the layout items. With 300 x 0 available,
// insets of 5 on each side and smaller minimum sizes, the message offers 290 x 99990; content of
// 200 x 40 then returns 210 x 50.
void FrameMeasure(MathVec2 *out, FrameId frameId, const MathVec2 &available) {
    ASSERT(out);
    Frame *frame = Lookup(frameId);
    u32 minSize[2];
    FrameGetMinSize(minSize, frameId);
    float aw = available.x <= 0 ? MEASURE_UNBOUNDED : MathMax(available.x, (float)minSize[0]);
    float ah = available.y <= 0 ? MEASURE_UNBOUNDED : MathMax(available.y, (float)minSize[1]);
    MathRect insets = QueryInsets(frame);
    // The handler may have destroyed the frame. The result is then zero, which looks like a real
    // empty size, so callers that go on using the frame must check its id themselves.
    if (!FrameIsValid(frameId)) {
        *out = {0, 0};
        return;
    }
    MathVec2 client = {MathMax(aw - insets.x0 - insets.x1, 0), MathMax(ah - insets.y0 - insets.y1, 0)};
    MathVec2 content = {0, 0};
    FrameMsgMeasure msg = {client.x, client.y, &content.x};
    RectSend(frame, FRAME_MSG_MEASURE, &msg, nullptr);
    if (!FrameIsValid(frameId)) {
        *out = {0, 0};
        return;
    }
    if (content.x == 0 || content.y == 0) {
        // Only the form size is capped to the available client size. Content from the message or
        // from the layout items is taken as it is, so the result can exceed `available`.
        MathVec2 form = RectFormSize(frame, ParentClientSize(frame));
        if (content.x == 0)
            content.x = MathMin(client.x, form.x);
        if (content.y == 0)
            content.y = MathMin(client.y, form.y);
    }
    if (content.x == 0 || content.y == 0) {
        MathVec2 items = IFrameLayoutMeasureItems(frame, client);
        if (!FrameIsValid(frameId)) {
            *out = {0, 0};
            return;
        }
        if (content.x == 0)
            content.x = items.x;
        if (content.y == 0)
            content.y = items.y;
    }
    *out = {content.x + insets.x0 + insets.x1, content.y + insets.y0 + insets.y1};
}

void FrameMeasureUnconstrained(MathVec2 *out, FrameId frameId) {
    FrameMeasure(out, frameId, {0, 0});
}

// --- Reading

void FrameGetRects(FrameId frameId, MathVec2 *pos, MathVec2 *size, MathVec2 *parentSize, u32 *anchorFlags) {
    // Id 0 means the root, and null outputs are skipped. The rectangles come from the last layout,
    // while the anchor flags come from the stored placement, which may still be waiting in the
    // queue.
    Frame *frame = frameId ? IFrameFromId(frameId) : RectRoot();
    Frame *parent = RectParent(frame);
    const MathRect &rect = frame->rect.m_frameRect;
    if (pos) {
        if (parent)
            *pos = {rect.x0 - parent->rect.m_clientRect.x0, rect.y0 - parent->rect.m_clientRect.y0};
        else
            *pos = {0, 0};
    }
    if (size)
        *size = RectSize(rect);
    if (parentSize)
        *parentSize = ParentClientSize(frame);
    if (anchorFlags)
        *anchorFlags = frame->rect.m_placement.flags;
}

void FrameGetVisibleRect(MathRect *out, FrameId frameId) {
    ASSERT(out);
    *out = Lookup(frameId)->rect.m_visibleRect;
}

void FrameGetFrameRect(MathRect *out, FrameId frameId) {
    ASSERT(out);
    *out = Lookup(frameId)->rect.m_frameRect;
}

void FrameGetClientRect(MathRect *out, FrameId frameId) {
    ASSERT(out);
    *out = Lookup(frameId)->rect.m_clientRect;
}

static MathVec2 ClientOrigin(FrameId frameId) {
    Frame *frame = frameId ? IFrameFromId(frameId) : RectRoot();
    return {frame->rect.m_clientRect.x0, frame->rect.m_clientRect.y0};
}

void FrameConvertPoint(MathVec2 *out, FrameId srcFrameId, const MathVec2 &point, FrameId dstFrameId) {
    ASSERT(out);
    if (srcFrameId == dstFrameId)
        AssertFail("srcFrameId != dstFrameId", __FILE__, __LINE__);
    // Goes through screen coordinates: with client origins of (100, 50) and (30, 20), the point
    // (5, 5) becomes (75, 35).
    MathVec2 src = ClientOrigin(srcFrameId);
    MathVec2 dst = ClientOrigin(dstFrameId);
    *out = {point.x + src.x - dst.x, point.y + src.y - dst.y};
}

// Maps -1 to 1 onto the client area: 0.5 across a width of 200 gives 150.
// IFrameNormalizedPointFromClient is the inverse.
void FrameMapNormalizedPoint(MathVec2 *out, FrameId frameId, const MathVec2 &point) {
    ASSERT(out);
    MathVec2 size = RectSize(Lookup(frameId)->rect.m_clientRect);
    *out = {(point.x + 1) / 2 * size.x, (point.y + 1) / 2 * size.y};
}

void IFrameClientPointFromScreen(MathVec2 *out, Frame *frame, const MathVec2 &screenPoint) {
    *out = {screenPoint.x - frame->rect.m_clientRect.x0, screenPoint.y - frame->rect.m_clientRect.y0};
}

void IFrameNormalizedPointFromClient(MathVec2 *out, Frame *frame, const MathVec2 &clientPoint) {
    MathVec2 size = RectSize(frame->rect.m_clientRect);
    // An empty client area has no normalized coordinates, so the centre value 0 is returned and
    // the division by zero avoided.
    out->x = size.x > 0 ? clientPoint.x / size.x * 2 - 1 : 0;
    out->y = size.y > 0 ? clientPoint.y / size.y * 2 - 1 : 0;
}

void IFrameSetPlacementFromTopLeft(Frame *frame, const MathVec2 &offset, const MathVec2 &size) {
    // Anchored LEFT and TOP: y distances run downward from the parent's top edge.
    SetPlacement(frame, {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, offset.x, offset.y, offset.x + size.x,
                         offset.y + size.y});
}

void IFrameGetOffsetFromTopLeft(MathVec2 *out, Frame *frame) {
    // Measures downward from the top of the parent's client area to the frame's top edge: 700 and
    // 680 give 20. It reads the laid-out rectangle, not the placement.
    Frame *parent = RectParent(frame);
    MathRect client = parent ? parent->rect.m_clientRect : ScreenRect();
    *out = {frame->rect.m_frameRect.x0 - client.x0, client.y1 - frame->rect.m_frameRect.y1};
}

// --- Layout pass

void IFrameComputeRect(Frame *frame, MathRect *out) {
    // Settles the size first, because the position can depend on it. An axis that is zero after
    // the placement takes the form size, then the measured size, and the minimum applies last. If
    // measuring destroys the frame, `out` is left unwritten, so the caller must check the id
    // before reading it.
    Frame *parent = RectParent(frame);
    if (!parent) {
        *out = ScreenRect();
        return;
    }
    u32 styles = RectStyles(frame);
    if (styles & FRAME_STYLE_PARENT_RECT) {
        *out = parent->rect.m_clientRect;
        return;
    }
    FrameId frameId = RectId(frame);
    const MathRect &parentClient = parent->rect.m_clientRect;
    MathVec2 parentSize = RectSize(parentClient);
    const FramePlacement &placement = frame->rect.m_placement;
    MathRect rel = IFramePlacementGetRect(placement, parentSize);
    float w = rel.x1 - rel.x0;
    float h = rel.y1 - rel.y0;
    if (w == 0 || h == 0) {
        MathVec2 form = RectFormSize(frame, parentSize);
        if (w == 0)
            w = form.x;
        if (h == 0)
            h = form.y;
    }
    if (w == 0 || h == 0) {
        MathVec2 measured;
        // An axis that is already known is passed as the bound for the other one, so a frame of
        // fixed width is measured for the height it needs at that width. An unknown axis is
        // bounded by the screen.
        FrameMeasure(&measured, frameId, {w != 0 ? w : s_screenSize.x, h != 0 ? h : s_screenSize.y});
        if (!FrameIsValid(frameId))
            return;
        if (w == 0)
            w = measured.x;
        if (h == 0)
            h = measured.y;
    }
    u32 minSize[2];
    FrameGetMinSize(minSize, frameId);
    w = MathMax(w, (float)minSize[0]);
    h = MathMax(h, (float)minSize[1]);

    float x;
    float y;
    if (!(placement.flags & FRAME_ANCHOR_FORM)) {
        x = rel.x0;
        // A TOP anchor with both distances 20 in a parent 300 high resolves to 280; a measured
        // height of 50 then places the frame from 230 to 280.
        y = rel.y0;
        // A top-anchored frame left to measuring hangs down from its anchor.
        if ((placement.flags & FRAME_ANCHOR_TOP) && rel.y1 - rel.y0 == 0)
            y = rel.y0 - h;
    } else {
        MathVec2 formPos;
        if (RectFormPosition(frame, parent, parentSize, {w, h}, &formPos)) {
            x = formPos.x;
            // Turns the form's downward position into an upward one: in a parent 300 high, a form
            // y of 20 and a height of 50 give 230.
            y = parentSize.y - formPos.y - h;
        } else {
            x = 0;
            y = 0;
        }
    }

    MathRect rect;
    // A frame with both styles is centred on the screen, ignoring its placement and the parent's
    // scroll offset: 300 wide on a screen of 1024 starts at 362. A popup without MODAL is still
    // placed relative to its parent.
    if ((styles & (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) == (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) {
        rect.x0 = s_screenSize.x / 2 - w / 2;
        rect.y0 = s_screenSize.y / 2 - h / 2;
    } else {
        rect.x0 = parentClient.x0 + (float)parent->rect.m_scrollOffset[0] + x;
        rect.y0 = parentClient.y0 + (float)parent->rect.m_scrollOffset[1] + y;
    }
    rect.x1 = rect.x0 + w;
    rect.y1 = rect.y0 + h;
    IFrameRectCollapse(&rect);
    *out = rect;
}

// Reads the parent's visible rectangle, so the parent must have been laid out first. Popups and
// overlays may extend beyond their parent and are limited by the screen alone.
void IFrameGetClipRect(MathRect *out, Frame *frame) {
    Frame *parent = RectParent(frame);
    if (!parent || IsPopupOrOverlay(frame))
        *out = ScreenRect();
    else
        *out = IFrameSnapRectOutward(parent->rect.m_visibleRect, s_pixelSize);
}

enum RectChange { RECT_UNCHANGED, RECT_MOVED, RECT_RESIZED };

static RectChange Compare(const MathRect &before, const MathRect &after) {
    if (IFrameRectsEqual(before, after))
        return RECT_UNCHANGED;
    return IFrameSizesEqual(before, after) ? RECT_MOVED : RECT_RESIZED;
}

// The steps run from the frame rectangle inward, each using what the earlier ones stored, so their
// order matters. Messages sent on the way may destroy the frame, after which `frame` and `part`
// dangle; hence the repeated id checks.
void IFrameApplyRect(Frame *frame, const MathRect &rectIn) {
    if (!MathRectIsValid(rectIn))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    FrameId frameId = RectId(frame);
    FrameRectPart &part = frame->rect;
    Frame *parent = RectParent(frame);
    u32 styles = RectStyles(frame);
    MathRect rect = rectIn;

    // 1. Popups are pushed back onto the screen, then cut to it.
    if (styles & FRAME_STYLE_POPUP) {
        // The low edge is tested first. On a screen of 1024, a popup from 900 to 1100 shifts by
        // -76 to 824 to 1024, while one from -10 to 1090 shifts to 0 to 1100 and is then cut at
        // 1024.
        float dx = rect.x0 < 0 ? -rect.x0 : rect.x1 > s_screenSize.x ? s_screenSize.x - rect.x1 : 0;
        float dy = rect.y0 < 0 ? -rect.y0 : rect.y1 > s_screenSize.y ? s_screenSize.y - rect.y1 : 0;
        rect = {rect.x0 + dx, rect.y0 + dy, rect.x1 + dx, rect.y1 + dy};
        rect = Intersect(rect, ScreenRect());
    }

    // 2. Frame rectangle.
    RectChange frameChange = Compare(part.m_frameRect, rect);
    part.m_frameRect = rect;

    // 3. Clip test.
    MathRect clip;
    IFrameGetClipRect(&clip, frame);
    // Merely touching the clip edge counts as outside, since no area is shared.
    bool outside = rect.x1 <= clip.x0 || rect.x0 >= clip.x1 || rect.y1 <= clip.y0 || rect.y0 >= clip.y1;
    bool wasOutside = (RectState(frame) & FRAME_STATE_CLIPPED_OUT) != 0;
    if (outside != wasOutside)
        RectChangeState(frame, 0, 0, FRAME_STATE_CLIPPED_OUT);
    if (!FrameIsValid(frameId))
        return;

    // 4. Client rectangle.
    MathRect insets = QueryInsets(frame);
    if (!FrameIsValid(frameId))
        return;
    MathRect client = {rect.x0 + insets.x0, rect.y0 + insets.y0, rect.x1 - insets.x1, rect.y1 - insets.y1};
    // Insets wider than the frame would invert the client area: 0 to 10 with 8 on each side gives
    // 8 to 2, which becomes an empty 2 to 2.
    IFrameRectCollapse(&client);
    RectChange clientChange = Compare(part.m_clientRect, client);
    part.m_clientRect = client;

    // 5. Visible rectangle.
    MathRect visible;
    // This test comes first, so even a popup is cut to its parent's visible rectangle when it
    // clips. Other popups and overlays start again from the whole screen, and ordinary frames
    // inherit the parent's area unchanged.
    if (parent && ((styles & FRAME_STYLE_VIEWPORT) || (RectState(frame) & FRAME_STATE_CLIP_CHILDREN)))
        visible = Intersect(client, parent->rect.m_visibleRect);
    else if (!parent || IsPopupOrOverlay(frame))
        visible = ScreenRect();
    else
        visible = parent->rect.m_visibleRect;
    IFrameRectCollapse(&visible);
    bool visibleChanged = !IFrameRectsEqual(part.m_visibleRect, visible);
    if (visibleChanged)
        part.m_visibleRect = visible;

    // 6. Content.
    RectContentInvalidate(frame, frameChange == RECT_RESIZED ? 2 : 3);
    if (!FrameIsValid(frameId))
        return;
    if (clientChange == RECT_RESIZED)
        RectContentInvalidate(frame, 0);
    else if (clientChange == RECT_MOVED || visibleChanged)
        RectContentInvalidate(frame, 1);
    if (!FrameIsValid(frameId))
        return;

    // 7. Children follow a moved client or visible rectangle.
    if (clientChange != RECT_UNCHANGED || visibleChanged)
        QueueChildren(frame);

    // 8. Layout.
    if (clientChange == RECT_RESIZED || (RectState(frame) & FRAME_STATE_LAYOUT_PENDING)) {
        // Cleared before the message goes out, so a handler that invalidates the layout again sets
        // the flag anew and the request is not lost.
        RectChangeState(frame, 0, FRAME_STATE_LAYOUT_PENDING);
        MathVec2 clientSize = RectSize(client);
        // The last four values are the frame rectangle in client coordinates, so its low edges are
        // zero or negative when the insets are positive: a left inset of 5 gives -5.
        FrameMsgLayout msg = {clientSize.x, clientSize.y,
                              {rect.x0 - client.x0, rect.y0 - client.y0, rect.x1 - client.x0, rect.y1 - client.y0}};
        RectSend(frame, FRAME_MSG_LAYOUT, &msg, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }

    // 9. Rectangle changed (always on the first placement).
    if (frameChange == RECT_UNCHANGED && (RectState(frame) & FRAME_STATE_PLACED))
        return;
    // The position is relative to the parent's client area and includes its scroll offset. The
    // root has no parent and gets no such message.
    if (parent) {
        const MathRect &parentClient = parent->rect.m_clientRect;
        MathVec2 parentSize = RectSize(parentClient);
        FrameMsgRectChanged msg = {rect.x0 - parentClient.x0, rect.y0 - parentClient.y0, rect.x1 - rect.x0,
                                   rect.y1 - rect.y0, parentSize.x, parentSize.y};
        RectSend(frame, FRAME_MSG_RECT_CHANGED, &msg, nullptr);
    }
}

void IFrameLayoutPass() {
    // The head is fetched anew each time because handlers may queue or destroy frames while the
    // pass runs. The pass ends only when the queue is empty, so a layout handler must not
    // invalidate itself unconditionally.
    while (FrameRectPart *part = s_layoutQueue.Head()) {
        // Unlinked before any work, so the frame can be queued again by its own handlers.
        s_layoutQueue.ListUnlink(part);
        Frame *frame = FrameOfRect(part);
        Frame *parent = RectParent(frame);
        // The parent's own layout queues its children again.
        if (parent && !(RectState(parent) & FRAME_STATE_PLACED))
            continue;
        FrameId frameId = RectId(frame);
        MathRect rect;
        IFrameComputeRect(frame, &rect);
        if (!FrameIsValid(frameId))
            continue;
        IFrameApplyRect(frame, rect);
        if (!FrameIsValid(frameId))
            continue;
        // Runs after the frame's own layout message and uses the client rectangle just stored, so
        // the items see the final client size.
        IFrameLayoutRunItems(frame, RectSize(frame->rect.m_clientRect));
        if (!FrameIsValid(frameId))
            continue;
        // Set last, because IFrameApplyRect takes the missing flag as the sign of a first
        // placement. Children queued meanwhile are only taken in later rounds, when they find this
        // parent placed.
        RectChangeState(frame, FRAME_STATE_PLACED, 0);
    }
}

static void PlaceAll(Frame *frame) {
    RectChangeState(frame, 0, FRAME_STATE_PLACED);
    // Emptying the rectangles makes the next layout see them as changed, so sizes and messages go
    // through the whole tree again. Until that pass runs, readers get empty rectangles.
    frame->rect.m_frameRect = frame->rect.m_clientRect = frame->rect.m_visibleRect = {0, 0, 0, 0};
    IFrameQueueLayout(frame, false);
    for (Frame *child = RectFirstChild(frame); child; child = RectNextSibling(child))
        PlaceAll(child);
}

void IFramePlaceAll() {
    PlaceAll(RectRoot());
}

// --- Screen

void IFrameSetScreenSize(u32 width, u32 height) {
    // Computed even for an unchanged window size, because the interface scale may have changed.
    // Only a new pixel size is broadcast. No frame is queued here, so callers follow up with
    // IFramePlaceAll.
    IFrameComputeScreenSize(width, height, FrameGetUiScale(), &s_screenSize, &s_pixelSize);
    if (width != s_windowSize[0] || height != s_windowSize[1]) {
        s_windowSize[0] = width;
        s_windowSize[1] = height;
        IFrameBroadcast(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
    }
}

void FrameOnWindowSize(const EventHdr *hdr, const void *data) {
    struct Size {
        u32 width;
        u32 height;
    };
    if (!(hdr->bytes == sizeof(Size)))
        AssertFail("hdr.bytes == sizeof(*data)", __FILE__, __LINE__);
    Size size;
    memcpy(&size, data, sizeof(size));
    // With a zero width or height, the last screen size and layout are kept and the window is only
    // marked as not drawable.
    bool drawable = size.width && size.height;
    s_windowDrawable = drawable;
    if (!drawable)
        return;
    IFrameSetScreenSize(size.width, size.height);
    IFramePlaceAll();
    RectRecreateCursor();
    s_clearRequested = true;
}

void FrameSetUiSize(int sizeClass) {
    FrameFontSetUiSize(sizeClass);
    // The window's size; without one the last size the frames were given.
    u32 size[2];
    EventGetClientSize(size);
    // If either dimension is missing, both are replaced, each by its last recorded value or by the
    // 1024 x 768 default.
    if (!size[0] || !size[1]) {
        size[0] = s_windowSize[0] ? s_windowSize[0] : 1024;
        size[1] = s_windowSize[1] ? s_windowSize[1] : 768;
    }
    IFrameSetScreenSize(size[0], size[1]);
    IFramePlaceAll();
}

// --- Drawing transforms

static void SetTransform(const MathRect &rect, const MathVec2 &origin) {
    // Both transforms are reset before the test, so an empty rectangle leaves identity and not the
    // transforms of whatever was set up before.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0))
        return;
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
    // The origin is rounded to whole pixels so that content keeps its alignment to the pixel grid
    // as the frame moves: with pixels of 0.5, 10.3 becomes 10.5.
    MathVec3 offset = {std::nearbyint(origin.x / s_pixelSize) * s_pixelSize,
                       std::nearbyint(origin.y / s_pixelSize) * s_pixelSize, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, offset);
}

// Projects the visible area but puts the origin at the client corner, so drawing uses client
// coordinates even when part of the client area is cut off.
void IFrameSetContentTransform(Frame *frame) {
    const MathRect &client = frame->rect.m_clientRect;
    SetTransform(IFrameSnapRectOutward(frame->rect.m_visibleRect, s_pixelSize), {client.x0, client.y0});
}

// For drawing in the parent's client coordinates, limited to this frame's clip rectangle; the root
// uses the screen origin.
void IFrameSetParentTransform(Frame *frame) {
    MathRect clip;
    IFrameGetClipRect(&clip, frame);
    Frame *parent = RectParent(frame);
    MathVec2 origin = parent ? MathVec2{parent->rect.m_clientRect.x0, parent->rect.m_clientRect.y0} : MathVec2{0, 0};
    SetTransform(clip, origin);
}

void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 perspectiveType) {
    Frame *frame = Lookup(frameId);
    if (!(fov > 0.0f))
        AssertFail("fov > 0.0f", __FILE__, __LINE__);
    if (!(zFar > 0.0f))
        AssertFail("zFar > 0.0f", __FILE__, __LINE__);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const MathRect &visible = frame->rect.m_visibleRect;
    MathVec2 size = RectSize(visible);
    // An empty visible area leaves the identity projection and avoids dividing by a zero height
    // below.
    if (!(size.x > 0 && size.y > 0))
        return;
    EGrPerspectiveType type = (EGrPerspectiveType)perspectiveType;
    // A nonzero type has the angle converted from a diagonal one at a fixed 4:3 shape; type 0
    // passes it on unchanged. The projection itself still uses the real proportions of the visible
    // area.
    if (perspectiveType)
        fov = GrPerspectiveConvertFov(fov, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, type);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, size.x / size.y, type);
}

