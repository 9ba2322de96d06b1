/*
 * Shows one page through a clipping child frame, with an optional header and scroll bars around
 * it. The bars hold the scroll positions: layout sizes page and bars, and ApplyPageOffset turns
 * the bar positions into the clip's scroll offset. Wheel turns and bar notifications arrive
 * through CtlViewProc and drive the bars. The per-view state sits in the frame's param slot from
 * create to destroy. Control messages the view does not handle go down to the page, and extended
 * notifications from the page come up through clip and view to the parent.
 */
#include "engine/controls/ctlview.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlbase.h"
#include "engine/frame/framemouse.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frameint.h"

namespace {

constexpr u32 CREATED_STYLES = 0x300;
constexpr u32 SCROLL_STYLES = 0x100;
constexpr u32 MOUSE_ACCEPT_ALL = 0xFFFFFFFF;
constexpr u32 MOUSE_ACCEPT_WHEEL = FRAME_MOUSE_WHEEL;
// A page may overrun the space by this much without getting a bar: 100.05 in 100 still counts as
// fitting.
constexpr float FIT_TOLERANCE = 0.1f;
// Strip kept free between a bar and the content beside it.
constexpr float BAR_GAP = 4;

// Placements against the margins rectangle.
constexpr u32 PLACE_TOP_ROW = FrameMargins::TOP | FrameMargins::FILL_H | FrameMargins::CONSUME_V;       // 0x130
constexpr u32 PLACE_BOTTOM_ROW = FrameMargins::BOTTOM | FrameMargins::FILL_H | FrameMargins::CONSUME_V; // 0x121
constexpr u32 PLACE_LEFT_COLUMN = FrameMargins::LEFT | FrameMargins::FILL_V | FrameMargins::CONSUME_H;  // 0xC4
constexpr u32 PLACE_RIGHT_COLUMN = FrameMargins::RIGHT | FrameMargins::FILL_V | FrameMargins::CONSUME_H; // 0xC8
// Has no CONSUME flag, so it leaves the margins rectangle as it was; it is used for the clip,
// which is placed last and takes what the others left.
constexpr u32 PLACE_FILL = FrameMargins::FILL_H | FrameMargins::FILL_V;                                  // 0x60

struct CtlView {
    // Distance of one line or wheel step, and also the overlap kept when scrolling by a page.
    i32 step = CTL_VIEW_DEFAULT_SCROLL_STEP;
    FrameId frame = 0;
    // Zero hides the bars, but layout still creates and places them, so their positions and ranges
    // stay usable.
    u32 barsShown = 1;
};

// Valid only between create and destroy: the slot is empty outside that time and the second assert
// fires.
CtlView *ViewOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CtlView *ptr = (CtlView *)*hdr.param;
    ASSERT(ptr);
    return ptr;
}

FrameId Clip(FrameId viewId) {
    return FrameGetChild(viewId, CTL_VIEW_CHILD_CLIP);
}

// The page is the clip's child with code 0, the code CreatePage gives it. Returns 0 while the view
// has no page, which callers must check.
FrameId Page(FrameId viewId) {
    const FrameId clip = Clip(viewId);
    return clip ? FrameGetChild(clip, 0) : 0;
}

// A missing bar reads as all zeros, so callers need not ask first whether the axis has one.
CtlViewScrollData ScrollData(FrameId barId) {
    CtlViewScrollData data = {0, 0, 0, 0};
    if (!barId)
        return data;
    u32 page = 0;
    FrameSendMessage(barId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    const CtlScrollRange range = CtlScrollGetRange(barId);
    i32 pos = 0;
    FrameSendMessage(barId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    data = {(i32)page, range.min, range.max, pos};
    return data;
}

// Gives 0 for a missing bar, which is what puts the page back at its start when layout removes a
// bar.
i32 BarPos(FrameId barId) {
    i32 pos = 0;
    if (barId)
        FrameSendMessage(barId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return pos;
}

void ApplyPageOffset(FrameId viewId) {
    const float h = (float)BarPos(FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_H));
    const float v = (float)BarPos(FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_V));
    // The signs differ because y grows upward: scrolling right moves the page left, while
    // scrolling down moves it up. Bar positions 30 and 40 give the offset {-30, 40}.
    FrameSetScrollOffset(Clip(viewId), {-h, v});
}

MathVec2 PageSize(FrameId pageId) {
    MathRect rect;
    FrameGetFrameRect(&rect, pageId);
    return {rect.x1 - rect.x0, rect.y1 - rect.y0};
}

MathVec2 MarginsSize(const MathRect &rect) {
    return {rect.x1 - rect.x0, rect.y1 - rect.y0};
}

// The page's size for the available size: unbounded (0) on a scrolled axis,
// the available size on an axis that is not.
MathVec2 MeasurePage(FrameId pageId, const MathVec2 &available, bool scrollH, bool scrollV) {
    MathVec2 size;
    FrameMeasure(&size, pageId, {scrollH ? 0 : available.x, scrollV ? 0 : available.y});
    // An axis that does not scroll takes the available length whatever the page asked for, so the
    // page fills the view along it.
    if (!scrollH)
        size.x = available.x;
    if (!scrollV)
        size.y = available.y;
    return size;
}

// Creates, shows and places one bar, or destroys it when it is not needed.
void LayoutBar(const CtlView *view, i32 code, bool needed, u32 styles, FrameProc skin, u32 placement, u32 gapEdge,
               MathRect *remaining) {
    FrameId bar = FrameGetChild(view->frame, code);
    if (!needed) {
        if (bar)
            FrameDestroy(bar);
        return;
    }
    // The skin is applied only when the bar is made, so an existing bar keeps the look it was
    // created with until layout destroys and recreates it.
    if (!bar) {
        bar = FrameCreate(view->frame, styles, code, CtlScrollProc, nullptr, nullptr);
        if (skin)
            FrameSubclass(bar, skin, 0);
    }
    FrameShow(bar, view->barsShown != 0);
    // Placing consumes the bar's strip from the remaining rectangle, and the gap is then cut from
    // the same edge, so whatever is placed next starts clear of both.
    FramePlace(bar, placement, remaining, nullptr);
    FrameMarginsAdjust(BAR_GAP, gapEdge, remaining);
}

void SetBar(FrameId barId, float pageLength, float extent) {
    if (!barId)
        return;
    // The visible length is rounded to nearest but the extent is rounded up, so the last partial
    // unit can be reached: an extent of 250.2 gives the range 0 to 251.
    FrameSendMessage(barId, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)MathRoundToUnsigned(pageLength),
                     nullptr);
    CtlScrollRange range = {0, MathCeilToInt(extent)};
    FrameSendMessage(barId, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

void OnLayout(CtlView *view, u32 styles, const FrameMsgLayout &layout) {
    const FrameId viewId = view->frame;
    const FrameId pageId = Page(viewId);
    if (!pageId)
        return;
    const bool wantV = (styles & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT)) != 0;
    const bool wantH = (styles & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP)) != 0;
    const bool always = (styles & CTL_VIEW_STYLE_SCROLL_ALWAYS) != 0;

    // Shrinks with each placement below, so the order decides the geometry: the vertical bar gets
    // the full height, the horizontal bar the width left beside it, then the header its row, and
    // the clip the rest.
    MathRect remaining = {0, 0, layout.clientWidth, layout.clientHeight};
    const FrameId header = FrameGetChild(viewId, CTL_VIEW_CHILD_HEADER);
    const bool headerShown = header && FrameIsShown(header);
    MathVec2 available = MarginsSize(remaining);
    if (headerShown) {
        // A trial on a copy: the header's height must be known before the bars are chosen, yet the
        // header itself can only be placed after them, once its final width is known.
        MathRect below = remaining;
        MathVec2 occupied = {0, 0};
        FramePlaceOccupy(header, PLACE_TOP_ROW, &below, &occupied, nullptr);
        available = MarginsSize(below);
    }

    CtlViewPageResized resized;
    // The old size and scroll data must be read here, before the bars are created, destroyed or
    // given new ranges and the page gets its new rectangle.
    resized.sizeBefore = PageSize(pageId);
    resized.scrollHBefore = ScrollData(FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_H));
    resized.scrollVBefore = ScrollData(FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_V));
    MathVec2 size = MeasurePage(pageId, available, wantH, wantV);

    // Stays null when no class answers the query, and the bars then keep the plain CtlScrollProc.
    FrameProc skin = nullptr;
    FrameSendMessage(viewId, CTL_VIEW_MSG_QUERY_SCROLL_PROC, nullptr, &skin);

    const bool left = (styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) != 0;
    // Both bars are chosen from the first measurement, taken as if no bar used any room. With the
    // always style a wanted bar stays even when the page fits.
    LayoutBar(view, CTL_VIEW_CHILD_SCROLL_V, wantV && (always || size.y - available.y > FIT_TOLERANCE),
              SCROLL_STYLES, skin, left ? PLACE_LEFT_COLUMN : PLACE_RIGHT_COLUMN,
              left ? FrameMargins::LEFT : FrameMargins::RIGHT, &remaining);
    const bool top = (styles & CTL_VIEW_STYLE_SCROLL_ON_TOP) != 0;
    LayoutBar(view, CTL_VIEW_CHILD_SCROLL_H, wantH && (always || size.x - available.x > FIT_TOLERANCE),
              SCROLL_STYLES | CTL_SCROLL_STYLE_HORIZONTAL, skin, top ? PLACE_TOP_ROW : PLACE_BOTTOM_ROW,
              top ? FrameMargins::TOP : FrameMargins::BOTTOM, &remaining);
    if (headerShown)
        FramePlace(header, PLACE_TOP_ROW, &remaining, nullptr);

    const MathVec2 left_over = MarginsSize(remaining);
    // The bars took room, so the page is measured again: with 300 wide and a bar of 16 plus the
    // gap of 4, it now gets 280. This result sets the ranges and the page rectangle but does not
    // reopen the choice of bars.
    if (left_over.x != available.x || left_over.y != available.y) {
        available = left_over;
        size = MeasurePage(pageId, available, wantH, wantV);
    }

    // Looked up afresh because LayoutBar may have created or destroyed them; SetBar skips an id of
    // 0.
    const FrameId barV = FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_V);
    const FrameId barH = FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_H);
    SetBar(barV, available.y, size.y);
    SetBar(barH, available.x, size.x);

    FramePlace(Clip(viewId), PLACE_FILL, &remaining, nullptr);
    // Right alignment matters only while the page is narrower than the view: a page of 80 in 100
    // starts at x 20. A wider page starts at 0 and is reached by scrolling.
    const float x = ((styles & CTL_VIEW_STYLE_ALIGN_RIGHT) && size.x < available.x) ? available.x - size.x : 0;
    // Normally the page's top edge meets the view's top: a height of 250 in 100 gives y -150, so
    // the overflow hangs below. A short page aligned to the bottom sits at 0 instead.
    const float y = ((styles & CTL_VIEW_STYLE_ALIGN_BOTTOM) && size.y < available.y) ? 0 : available.y - size.y;
    FrameSetRect(pageId, {x, y}, size);
    // Comes after the ranges and the rectangle are set, so the offset follows the bars as they now
    // stand.
    ApplyPageOffset(viewId);

    const bool barShown = view->barsShown && (barV || barH);
    // The view takes the wheel only while a bar is visible; otherwise the flag is removed again.
    FrameSetMouseFlags(viewId, barShown ? MOUSE_ACCEPT_WHEEL : 0, barShown ? 0 : MOUSE_ACCEPT_WHEEL);

    // The parent hears of a changed page size only, not of every layout. The record is a local, so
    // the pointer must not be kept after the notification returns.
    if (size.x != resized.sizeBefore.x || size.y != resized.sizeBefore.y) {
        resized.sizeAfter = size;
        resized.scrollHAfter = ScrollData(barH);
        resized.scrollVAfter = ScrollData(barV);
        FrameNotifyParent(viewId, CTL_VIEW_NOTIFY_PAGE_RESIZED, (unsigned_ptr)&resized, 0);
    }
}

void Animate(FrameId barId, i32 distance) {
    // The signed distance travels as its 32-bit pattern in the message pointer: -30 goes out as
    // 0xFFFFFFE2. The page is not moved here; that happens in OnNotify when the bar reports a
    // position.
    FrameSendMessage(barId, CTL_SCROLL_MSG_ANIMATE, (void *)(unsigned_ptr)(u32)distance, nullptr);
}

void OnNotify(CtlView *view, const FrameMsgNotify &notify) {
    const FrameId viewId = view->frame;
    if (notify.childCode == CTL_VIEW_CHILD_SCROLL_H || notify.childCode == CTL_VIEW_CHILD_SCROLL_V) {
        const FrameId bar = notify.childId;
        u32 page = 0;
        switch (notify.notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_NEXT:
            Animate(bar, view->step);
            break;
        case CTL_SCROLL_NOTIFY_LINE_PREV:
            Animate(bar, -view->step);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_NEXT:
            FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
            // One step less than a full page, so some of the old content stays in sight: a page of
            // 200 with a step of 30 moves by 170.
            Animate(bar, (i32)page - view->step);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_PREV:
            FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
            Animate(bar, view->step - (i32)page);
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            // The position is stored in the bar first because ApplyPageOffset reads it back from
            // there.
            FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, (void *)notify.param1, nullptr);
            ApplyPageOffset(viewId);
            break;
        }
        return;
    }
    // Extended notifications of the page reach the view with the clip as their sender, since the
    // clip raises them again under its own id.
    if (notify.childCode == CTL_VIEW_CHILD_CLIP && notify.notifyId >= FRAME_NOTIFY_EX)
        FrameNotifyParent(viewId, notify.notifyId, notify.param1, notify.param2);
}

void OnWheel(CtlView *view, const FrameMsgMouse &wheel) {
    FrameId bar = FrameGetChild(view->frame, CTL_VIEW_CHILD_SCROLL_V);
    // The wheel drives the horizontal bar only when there is no vertical one.
    if (!bar)
        bar = FrameGetChild(view->frame, CTL_VIEW_CHILD_SCROLL_H);
    if (!bar)
        return;
    // The wheel's turn is carried in the button field and only its sign counts: positive scrolls
    // back, zero or negative forward, by one step either way.
    Animate(bar, (i32)wheel.button <= 0 ? view->step : -view->step);
}

void OnMeasure(CtlView *view, FrameMsgMeasure *measure) {
    const FrameId pageId = Page(view->frame);
    if (!pageId)
        return;
    MathVec2 size;
    FrameMeasure(&size, pageId, {measure->availWidth, measure->availHeight});
    // The view never asks for more than it was offered, as the rest can be scrolled: a page
    // wanting 300 where 200 is available reports 200.
    measure->size[0] = size.x < measure->availWidth ? size.x : measure->availWidth;
    measure->size[1] = size.y < measure->availHeight ? size.y : measure->availHeight;
}

void CreatePage(FrameId clipId, const CtlViewPageSpec &desc) {
    FrameCreate(clipId, desc.styles | CREATED_STYLES, 0, desc.proc, desc.param, nullptr);
}

void OnCreate(const FrameMsgHdr &hdr, const CtlViewPageSpec *desc) {
    // The slot must be empty. The view owns the state allocated here and frees it on
    // FRAME_MSG_DESTROY.
    ASSERT(!*hdr.param);
    CtlView *view = new CtlView;
    view->frame = hdr.frameId;
    *hdr.param = (unsigned_ptr)view;
    const FrameId m_frame = hdr.frameId;
    // Each axis can have its bar on one side only, because there is a single child code per axis.
    ASSERT(!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
             FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)));
    ASSERT(!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
             FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP)));
    const FrameId clip = FrameCreate(m_frame, CREATED_STYLES, CTL_VIEW_CHILD_CLIP, CtlViewClipProc, nullptr, nullptr);
    FrameSetScrollOffset(clip, {0, 0});
    // The clip takes no mouse input of its own, which leaves the wheel to the view.
    FrameSetMouseFlags(clip, 0, MOUSE_ACCEPT_ALL);
    // Without a page description the clip stays empty, and layout and measuring do nothing until
    // CTL_VIEW_MSG_SET_PAGE_CONTENT supplies a page.
    if (desc)
        CreatePage(clip, *desc);
}

void SetPosition(FrameId viewId, i32 code, i32 position) {
    const FrameId bar = FrameGetChild(viewId, code);
    // A position for an axis without a bar is dropped, not remembered, so setting one before
    // layout has made the bar has no effect.
    if (!bar || BarPos(bar) == position)
        return;
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, (void *)(unsigned_ptr)(u32)position, nullptr);
    ApplyPageOffset(viewId);
}

// Equal edges pass, so an empty rectangle is a valid scroll target.
bool ViewRectIsValid(const MathRect &rect) {
    return rect.x0 <= rect.x1 && rect.y0 <= rect.y1;
}

void ScrollToRect(FrameId viewId, const MathRect *data) {
    if (!data || !ViewRectIsValid(*data))
        AssertFail("MathRectIsValid(data)", __FILE__, __LINE__);
    const FrameId barH = FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_H);
    if (barH) {
        // Rounded outward so that the span covers the whole rectangle: 10.4 to 20.2 becomes 10 to
        // 21.
        CtlScrollRange span = {MathFloorToInt(data->x0), MathCeilToInt(data->x1)};
        FrameSendMessage(barH, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
    }
    const FrameId barV = FrameGetChild(viewId, CTL_VIEW_CHILD_SCROLL_V);
    if (barV) {
        // Page coordinates grow upward but the vertical bar counts down from the top, so the span
        // is flipped against the range's end, which is the page height rounded up. With 250, a
        // rectangle from y 200 to 240 becomes 10 to 50.
        const i32 m = CtlScrollGetRange(barV).max;
        CtlScrollRange span = {m - MathCeilToInt(data->y1), m - MathFloorToInt(data->y0)};
        FrameSendMessage(barV, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
    }
}

} // namespace

// Passes the page's extended notifications to the view, which knows them by the clip's child code.
// Lower ids are not raised again, and every message still reaches the base procedure.
int CtlViewClipProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify *notify = (const FrameMsgNotify *)msg;
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(hdr.frameId, notify->notifyId, notify->param1, notify->param2);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Handled messages leave the switch with break and then also run the base procedure; only control
// messages passed to the page return early, with the page's own result.
int CtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId viewId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, *(const CtlViewPageSpec *const *)msg);
        break;
    case FRAME_MSG_DESTROY:
        // Clearing the slot after the delete makes ViewOf assert on a late message instead of
        // handing out freed memory.
        if (hdr.param && *hdr.param) {
            delete (CtlView *)*hdr.param;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        OnWheel(ViewOf(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(ViewOf(hdr), *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(ViewOf(hdr), hdr.styles, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(ViewOf(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_FOCUS: {
        const FrameId pageId = Page(viewId);
        // Focus changes are handed on to the page under the same message id, before the view's own
        // base handling.
        if (pageId)
            IFrameSendMessage(IFrameFromId(pageId), hdr.msgId, msg, out);
        break;
    }

    case CTL_VIEW_MSG_GET_HEADER: {
        FrameId *headerId = (FrameId *)out;
        ASSERT(headerId);
        *headerId = FrameGetChild(viewId, CTL_VIEW_CHILD_HEADER);
        break;
    }
    case CTL_VIEW_MSG_GET_SCROLL_H:
    case CTL_VIEW_MSG_GET_SCROLL_V: {
        CtlViewScrollData *scrollData = (CtlViewScrollData *)out;
        ASSERT(scrollData);
        const i32 code = hdr.msgId == CTL_VIEW_MSG_GET_SCROLL_H ? CTL_VIEW_CHILD_SCROLL_H : CTL_VIEW_CHILD_SCROLL_V;
        *scrollData = ScrollData(FrameGetChild(viewId, code));
        break;
    }
    // Needs its own case although it does nothing: in the default branch an unanswered query could
    // be sent on to the page.
    case CTL_VIEW_MSG_QUERY_SCROLL_PROC:
        break; // answered by a class above
    case CTL_VIEW_MSG_GET_PAGE: {
        FrameId *pageId = (FrameId *)out;
        ASSERT(pageId);
        *pageId = Page(viewId);
        break;
    }
    case CTL_VIEW_MSG_SHOW_SCROLL_BARS:
        // Only stored here; the bars and the wheel flag change at the next layout.
        ViewOf(hdr)->barsShown = FrameMsgValue(msg);
        FrameInvalidateLayout(viewId);
        break;
    case CTL_VIEW_MSG_SCROLL_TO_RECT:
        ScrollToRect(viewId, (const MathRect *)msg);
        break;
    case CTL_VIEW_MSG_CREATE_HEADER: {
        const CtlViewPageSpec *desc = (const CtlViewPageSpec *)msg;
        ASSERT(desc);
        // The old header goes first so that only one child carries the header code. The new one is
        // a child of the view, not of the clip, and so does not scroll with the page.
        const FrameId old = FrameGetChild(viewId, CTL_VIEW_CHILD_HEADER);
        if (old)
            FrameDestroy(old);
        FrameCreate(viewId, desc->styles | CREATED_STYLES, CTL_VIEW_CHILD_HEADER, desc->proc, desc->param, nullptr);
        FrameInvalidateLayout(viewId);
        break;
    }
    case CTL_VIEW_MSG_SET_SCROLL_H:
        SetPosition(viewId, CTL_VIEW_CHILD_SCROLL_H, (i32)(unsigned_ptr)msg);
        break;
    case CTL_VIEW_MSG_SET_SCROLL_STEP:
        ViewOf(hdr)->step = (i32)(unsigned_ptr)msg;
        break;
    case CTL_VIEW_MSG_SET_PAGE_CONTENT: {
        const CtlViewPageSpec *desc = (const CtlViewPageSpec *)msg;
        ASSERT(desc);
        const FrameId clip = Clip(viewId);
        // The clip must be emptied first, because Page finds the page by code 0. The bars keep
        // their positions here; the layout requested below fits them to the new page.
        FrameDestroyChildren(clip);
        CreatePage(clip, *desc);
        FrameInvalidateLayout(viewId);
        break;
    }
    case CTL_VIEW_MSG_SET_SCROLL_V:
        SetPosition(viewId, CTL_VIEW_CHILD_SCROLL_V, (i32)(unsigned_ptr)msg);
        break;
    case CTL_VIEW_MSG_SHOW_HEADER: {
        const FrameId headerId = FrameGetChild(viewId, CTL_VIEW_CHILD_HEADER);
        // A header must already have been created. Layout has to run again because it reserves the
        // header's row only while the header is shown.
        ASSERT(headerId);
        FrameShow(headerId, (int)FrameMsgValue(msg));
        FrameInvalidateLayout(viewId);
        break;
    }
    default:
        if (hdr.msgId >= CTL_MSG_FIRST) {
            // Lets callers address the page's control through the view's id. Without a page the
            // result is 0.
            const FrameId pageId = Page(viewId);
            return pageId ? FrameSendMessage(pageId, hdr.msgId, msg, out) : 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

FrameId CtlViewGetHeader(FrameId viewId) {
    FrameId headerId = 0;
    FrameSendMessage(viewId, CTL_VIEW_MSG_GET_HEADER, nullptr, &headerId);
    return headerId;
}

// Reads the horizontal bar; data must not be null and comes back all zeros when that bar does not
// exist.
void CtlViewGetScrollData2(FrameId viewId, CtlViewScrollData *data) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_GET_SCROLL_H, nullptr, data);
}

FrameId CtlViewGetPage(FrameId viewId) {
    FrameId pageId = 0;
    FrameSendMessage(viewId, CTL_VIEW_MSG_GET_PAGE, nullptr, &pageId);
    return pageId;
}

// The vertical counterpart of CtlViewGetScrollData2, with the same zeros for a missing bar.
void CtlViewGetScrollData3(FrameId viewId, CtlViewScrollData *data) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_GET_SCROLL_V, nullptr, data);
}

void CtlViewShowScrollBars(FrameId viewId, u32 show) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SHOW_SCROLL_BARS, (void *)(unsigned_ptr)show, nullptr);
}

void CtlViewScrollToRect(FrameId viewId, const MathRect &rect) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SCROLL_TO_RECT, (void *)&rect, nullptr);
}

void CtlViewCreateHeader(FrameId viewId, const CtlViewPageSpec &desc) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_CREATE_HEADER, (void *)&desc, nullptr);
}

// Sets the horizontal position. A negative value survives the trip through the message pointer,
// since the handler casts the same 32 bits back to signed.
void CtlViewSetScroll2(FrameId viewId, i32 position) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SET_SCROLL_H, (void *)(unsigned_ptr)(u32)position, nullptr);
}

void CtlViewSetScrollStep(FrameId viewId, i32 step) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SET_SCROLL_STEP, (void *)(unsigned_ptr)(u32)step, nullptr);
}

// Destroys the current page, so frame ids obtained earlier from CtlViewGetPage are no longer
// valid.
void CtlViewSetPageContent(FrameId viewId, const CtlViewPageSpec &desc) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SET_PAGE_CONTENT, (void *)&desc, nullptr);
}

// Sets the vertical position, counted downward from the top of the page.
void CtlViewSetScroll3(FrameId viewId, i32 position) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SET_SCROLL_V, (void *)(unsigned_ptr)(u32)position, nullptr);
}

void CtlViewShowHeader(FrameId viewId, int show) {
    FrameSendMessage(viewId, CTL_VIEW_MSG_SHOW_HEADER, (void *)(unsigned_ptr)(u32)show, nullptr);
}
