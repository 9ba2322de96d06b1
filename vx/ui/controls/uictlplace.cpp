// Placement frames over the customisable windows: they follow their window,
// move and resize it by the non-client handles or the arrow keys, and store
// the result as the window's preference.
#include "vx/ui/controls/uictlplace.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frametext.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"

namespace {

constexpr u32 PLACE_STYLES = 0x20;
constexpr u32 LAYER_OUTLINE = 0;
constexpr u32 LAYER_TITLE = 3;
constexpr u32 TITLE_ALIGN = 64;
constexpr float TITLE_OFFSET = 1.0f;
constexpr u32 SOLID = 0xFFFFFFFF;
// The window's size differs visibly from the frame's beyond this (squared).
constexpr float SIZE_MISMATCH_SQ = 64.0f;
// Arrow keys (engine keys).
constexpr u32 KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;

// The state of one placement frame: allocated in FRAME_MSG_CREATE, kept in *hdr.param and deleted
// in FRAME_MSG_DESTROY.
struct UiCtlPlace {
    // Nonzero exactly while the frame is subscribed to FRAME_MSG_TICK. StartWaiting and Follow
    // change the flag and the subscription together, and the tick handler asserts on it.
    u32 m_waitingForClientPosition;
    // The window's control code among the children of the placement frame's own parent.
    i32 m_clientCode;
    // The handle last reported as pressed, 0 if none. OnRectChanged needs it to know which edges
    // must stay put.
    u32 m_tracked;
    FrameId m_frameId;
    u32 m_pref;
    // The preference as it was when the frame was created; an Alt press on the move area writes it
    // back.
    PrefWindow m_saved;
};

UiCtlPlace *Get(const FrameMsgHdr &hdr) {
    UiCtlPlace *place = (UiCtlPlace *)*hdr.param;
    ASSERT(place);
    return place;
}

// The window is looked up at each use and its id is not kept, so it may come and go while the
// placement frame lives. Callers must check for 0.
FrameId Client(const UiCtlPlace *place) {
    return FrameGetChild(FrameGetParent(place->m_frameId), place->m_clientCode);
}

void GetRect(FrameId f, MathVec2 *pos, MathVec2 *size, MathVec2 *parent) {
    u32 anchor;
    FrameGetRects(f, pos, size, parent, &anchor);
}

// The style is read from the window, not from the placement frame, so both get the anchor that
// suits the window.
u32 AnchorFor(FrameId window, const MathVec2 &pos, const MathVec2 &size, const MathVec2 &parent) {
    return UiComputeAnchorFlags(pos, size, parent, FrameTestStyles(window, UICTLPLACE_CLIENT_STYLE_NO_CENTRE) != 0);
}

// Only the outline layer is dropped (mask 1 << 0 = 1). Focus, hover and size mismatch show in that
// layer alone, so the title can stay.
void Redraw(FrameId f) {
    FrameClearContentLayers(f, 1u << LAYER_OUTLINE);
}

// The early return keeps the tick subscription single when several causes ask for a wait.
void StartWaiting(UiCtlPlace *place) {
    if (place->m_waitingForClientPosition)
        return;
    place->m_waitingForClientPosition = 1;
    FrameSubscribe(place->m_frameId, FRAME_MSG_TICK);
}

// The frame takes the window's rectangle; without a window of some size it
// tries again on every tick.
void Follow(UiCtlPlace *place) {
    const FrameId window = Client(place);
    if (window) {
        MathVec2 pos, size, parent;
        GetRect(window, &pos, &size, &parent);
        // One positive extent is enough: {0, 20} is followed, {0, 0} means the window has no
        // layout yet and the wait goes on.
        if (size.x > 0 || size.y > 0) {
            FrameSetRectEx(place->m_frameId, pos, size, AnchorFor(window, pos, size, parent));
            if (place->m_waitingForClientPosition) {
                place->m_waitingForClientPosition = 0;
                FrameUnsubscribe(place->m_frameId, FRAME_MSG_TICK);
            }
            return;
        }
    }
    StartWaiting(place);
}

// Reads the position back from the window itself, so what is stored is what the window really
// took, not what the drag asked for.
void StoreWindow(const UiCtlPlace *place, FrameId window) {
    FramePlacement placement;
    FrameGetPosition(window, &placement);
    PrefWindow record;
    PrefWindowFromPlacement(place->m_pref, &placement, &record);
    PrefSetWindow(place->m_pref, &record);
}

void OnNonClientHover(UiCtlPlace *place, const FrameMsgNonClientHover &hover) {
    if (!Client(place))
        return;
    if (hover.clicked)
        FrameSetFocus(place->m_frameId);
    // Alt with a drag of the move area: back to where the window was when
    // the page opened, open or closed as it is now.
    if ((hover.mouseFlags & FRAME_MODIFIER_ALT) && hover.clicked == FRAME_NC_MOVE) {
        // Read before the saved record is written and put back after it, so that the record cannot
        // open or close the window.
        const u32 open = PrefIsWindowOpen(place->m_pref);
        PrefSetWindow(place->m_pref, &place->m_saved);
        PrefSetWindowOpen(place->m_pref, open);
    }
    // Stored on every hover message, so it falls back to 0 once nothing is pressed.
    place->m_tracked = hover.clicked;
    Redraw(place->m_frameId);
}

// The window follows the frame: measured for the new size, placed so that
// the edges opposite the dragged handle stay where they are.
void OnRectChanged(UiCtlPlace *place, const FrameMsgRectChanged &r) {
    const FrameId window = Client(place);
    // While the frame still waits to take the window's rectangle, its own is out of date and must
    // not be pushed onto the window.
    if (place->m_waitingForClientPosition || !window)
        return;
    MathVec2 measured;
    FrameMeasure(&measured, window, {r.width, r.height});
    // A measured extent of 0 means the window has no wish of its own there, so the frame's is
    // used: frame 200 x 100, measured {0, 80} gives 200 x 80.
    if (measured.x == 0)
        measured.x = r.width;
    if (measured.y == 0)
        measured.y = r.height;
    const MathVec2 origin = UiCtlPlaceClientOrigin(place->m_tracked, {r.x, r.y}, {r.width, r.height}, measured);
    FrameSetRectEx(window, origin, measured, AnchorFor(window, origin, measured, {r.parentWidth, r.parentHeight}));
    Redraw(place->m_frameId);
}

// Returns whether the key was an arrow. An arrow counts as handled even without a window, so it
// does not reach the base proc; other keys do.
bool OnKeyDown(UiCtlPlace *place, u32 key) {
    const float pixel = FrameGetPixelSize();
    MathVec2 delta;
    // One press moves by one pixel, converted to frame units. The y axis points up, so the down
    // key subtracts.
    switch (key) {
    case KEY_DOWN:
        delta = {0, -pixel};
        break;
    case KEY_LEFT:
        delta = {-pixel, 0};
        break;
    case KEY_RIGHT:
        delta = {pixel, 0};
        break;
    case KEY_UP:
        delta = {0, pixel};
        break;
    default:
        return false;
    }
    const FrameId window = Client(place);
    if (!window)
        return true;
    MathVec2 pos, size, parent;
    GetRect(window, &pos, &size, &parent);
    pos = {pos.x + delta.x, pos.y + delta.y};
    const u32 anchor = AnchorFor(window, pos, size, parent);
    // Window and frame get the same rectangle and anchor so that they stay on top of each other,
    // and the result is stored with each key press.
    FrameSetRectEx(window, pos, size, anchor);
    FrameSetRectEx(place->m_frameId, pos, size, anchor);
    StoreWindow(place, window);
    return true;
}

void Outline(FrameId f, const float rect[4], u32 color) {
    FrameRectOutline outline = {f, {rect[0], rect[1], rect[2], rect[3]}, color, SOLID, LAYER_OUTLINE, nullptr};
    FrameAddRectOutline(outline);
}

// Centres of handles 4 to 11 on the rectangle {x0, y0, x1, y1}.
void HandleCentres(const float r[4], MathVec2 out[8]) {
    // The order is a contract: UiCtlPlaceHitTest turns index i into handle FRAME_NC_TOP_LEFT + i.
    // With y up, r[3] is the top edge. For {0, 0, 100, 40} handle 8 is at {50, 40} and handle 11
    // at {0, 20}.
    const float cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    out[0] = {r[0], r[3]}; // 4 top-left
    out[1] = {r[2], r[3]}; // 5 top-right
    out[2] = {r[2], r[1]}; // 6 bottom-right
    out[3] = {r[0], r[1]}; // 7 bottom-left
    out[4] = {cx, r[3]};   // 8 top
    out[5] = {r[2], cy};   // 9 right
    out[6] = {cx, r[1]};   // 10 bottom
    out[7] = {r[0], cy};   // 11 left
}

// Draws the outline and title layers, each only when the paint asks for it. Without a window there
// is nothing to show.
void OnPaint(const UiCtlPlace *place, const FrameMsgPaint &p) {
    const FrameId f = place->m_frameId;
    const FrameId window = Client(place);
    if (!window)
        return;
    MathVec2 winPos, winSize, framePos, frameSize, parent;
    GetRect(window, &winPos, &winSize, &parent);
    GetRect(f, &framePos, &frameSize, &parent);
    if (p.layers & (1u << LAYER_OUTLINE)) {
        const bool focused = FrameHasFocus(f);
        const u32 color = focused                ? UICTLPLACE_COLOR_FOCUS
                          : FrameIsMouseOver(f) ? UICTLPLACE_COLOR_HOVER
                                                : UICTLPLACE_COLOR_PLAIN;
        // Both positions share the parent's coordinates, and their difference gives the window
        // inside this frame: window x 110 and frame x 100 put the outline at x 10.
        const float x0 = winPos.x - framePos.x, y0 = winPos.y - framePos.y;
        const float windowRect[4] = {x0, y0, x0 + winSize.x, y0 + winSize.y};
        Outline(f, windowRect, color);
        // Compares squared lengths to save the root. A difference of {8, 0} gives 64 and draws
        // nothing more; {6, 6} gives 72 and adds the frame's own rectangle.
        const float dx = winSize.x - frameSize.x, dy = winSize.y - frameSize.y;
        if (dx * dx + dy * dy > SIZE_MISMATCH_SQ)
            Outline(f, p.frameRect, UICTLPLACE_COLOR_FRAME);
        if (focused) {
            MathVec2 centres[8];
            // The handles sit on the frame's rectangle and not on the window's, because the hit
            // test works with the frame's size too.
            HandleCentres(p.frameRect, centres);
            const float half = UICTLPLACE_HANDLE_SIZE / 2;
            for (const MathVec2 &c : centres) {
                const float square[4] = {c.x - half, c.y - half, c.x + half, c.y + half};
                Outline(f, square, color);
            }
        }
    }
    if (p.layers & (1u << LAYER_TITLE)) {
        const char16_t *title = FrameGetTitle(window);
        if (title && *title) {
            // The whole rectangle is shifted one unit right and one unit down, not shrunk.
            const float rect[4] = {p.frameRect[0] + TITLE_OFFSET, p.frameRect[1] - TITLE_OFFSET,
                                   p.frameRect[2] + TITLE_OFFSET, p.frameRect[3] - TITLE_OFFSET};
            FrameAddText(f, title, StrLen(title), rect, TITLE_ALIGN, 0, 0, UICTLPLACE_COLOR_FOCUS, nullptr, nullptr,
                         LAYER_TITLE);
        }
    }
}

} // namespace

// Squares are half open and tested before the move area, corners before edges. For size {100, 40}
// the point {2, 38} lies in handle 4, which covers x -4 to 4 and y 36 to 44, so handles can also
// be grabbed up to 4 units outside the frame. On a frame of 8 x 8 or less the corner squares cover
// everything and no move area is left.
u32 UiCtlPlaceHitTest(const MathVec2 &point, const MathVec2 &size) {
    const float rect[4] = {0, 0, size.x, size.y};
    MathVec2 centres[8];
    HandleCentres(rect, centres);
    const float half = UICTLPLACE_HANDLE_SIZE / 2;
    for (u32 i = 0; i < 8; ++i) {
        if (point.x >= centres[i].x - half && point.x < centres[i].x + half && point.y >= centres[i].y - half &&
            point.y < centres[i].y + half)
            return FRAME_NC_TOP_LEFT + i;
    }
    if (point.x >= 0 && point.x < size.x && point.y >= 0 && point.y < size.y)
        return FRAME_NC_MOVE;
    return 0;
}

// Differs from pos only where the window measured another size than the frame. Dragging the left
// handle to pos {90, 50}, size {110, 100} with measured {100, 100} gives x = 90 + 110 - 100 = 100,
// so the right edge stays at 200. Unless a top handle is dragged, the top edge is kept and a lower
// height lifts the origin; a plain move keeps left and top.
MathVec2 UiCtlPlaceClientOrigin(u32 tracked, const MathVec2 &pos, const MathVec2 &size, const MathVec2 &measured) {
    const bool leftEdge = tracked == FRAME_NC_TOP_LEFT || tracked == FRAME_NC_BOTTOM_LEFT || tracked == FRAME_NC_LEFT;
    const bool topEdge = tracked == FRAME_NC_TOP_LEFT || tracked == FRAME_NC_TOP_RIGHT || tracked == FRAME_NC_TOP;
    return {leftEdge ? pos.x + size.x - measured.x : pos.x, topEdge ? pos.y : pos.y + size.y - measured.y};
}

// A drag runs through several messages: the hit test names the handle, the hover message records
// it, each rectangle change moves the window along, and the end of the move or size stores the
// preference. In the other direction, a changed preference or a window without size starts a wait
// on ticks until Follow can copy the window's rectangle.
int UiCtlPlaceProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->styles |= PLACE_STYLES;
        return 0;
    case FRAME_MSG_CREATE: {
        const UiCtlPlaceCreate *create = msg ? *(const UiCtlPlaceCreate *const *)msg : nullptr;
        ASSERT(create);
        UiCtlPlace *place = new UiCtlPlace{0, create->clientCode, 0, f, create->pref, {}};
        *hdr.param = (unsigned_ptr)place;
        // Taken before anything here can store a new position, so it stays the state to return to.
        PrefGetWindow(place->m_pref, &place->m_saved);
        // The state must already be in *hdr.param here: setting the rectangle can bring messages
        // whose handlers fetch it through Get, which asserts on null.
        Follow(place);
        FrameSubscribe(f, UI_MSG_CUSTOMIZE_END);
        FrameSubscribe(f, UI_MSG_CUSTOMIZE_SHOW);
        FrameSubscribe(f, UI_MSG_PREF_WINDOW_CHANGED);
        return 1;
    }
    case FRAME_MSG_DESTROY:
        delete (UiCtlPlace *)*hdr.param;
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_TICK: {
        // Ticks are subscribed to only during a wait, so one that comes without the flag means
        // flag and subscription have drifted apart.
        UiCtlPlace *place = Get(hdr);
        if (!place->m_waitingForClientPosition)
            AssertFail("m_waitingForClientPosition", __FILE__, __LINE__);
        Follow(place);
        return 0;
    }
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest &hit = *(const FrameMsgHitTest *)msg;
        *hit.result = (int)UiCtlPlaceHitTest({hit.point[0], hit.point[1]}, {hit.size[0], hit.size[1]});
        return 1;
    }
    case FRAME_MSG_NONCLIENT_HOVER:
        OnNonClientHover(Get(hdr), *(const FrameMsgNonClientHover *)msg);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        OnRectChanged(Get(hdr), *(const FrameMsgRectChanged *)msg);
        return 0;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END: {
        UiCtlPlace *place = Get(hdr);
        // Following first snaps the frame back onto the rectangle the window really took, which
        // may differ from the dragged one. If the window is gone, this starts a wait and nothing
        // is stored.
        Follow(place);
        if (const FrameId window = Client(place))
            StoreWindow(place, window);
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
        if (OnKeyDown(Get(hdr), ((const FrameMsgKey *)msg)->key))
            return 1;
        break;
    case FRAME_MSG_FOCUS:
        Redraw(f);
        return 0;
    case FRAME_MSG_PAINT:
        OnPaint(Get(hdr), *(const FrameMsgPaint *)msg);
        return 0;
    case UI_MSG_PREF_WINDOW_CHANGED: {
        UiCtlPlace *place = Get(hdr);
        // The rectangle is not copied at once but on a later tick, since the window may not have
        // taken its new place when this message arrives.
        if (((const UiMsgPrefWindowChanged *)msg)->pref == place->m_pref && !place->m_waitingForClientPosition)
            StartWaiting(place);
        return 0;
    }
    case UI_MSG_CUSTOMIZE_SHOW:
        FrameShow(f, FrameMsgValue(msg) != 0);
        return 0;
    case UI_MSG_CUSTOMIZE_END:
        FrameDestroy(f);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
