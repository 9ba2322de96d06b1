// Mouse input of frames. The frame under the mouse is found by hit testing
// the draw list from the top; each press captures its button for the frame
// that got it, so moves and the release follow that frame; transient
// (ephemeral) frames close on a press outside them; a drag runs between a
// source and the drop target under the mouse.
#include "engine/frame/framemouse.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/frameint.h"

namespace {

// Each node stands for one button held by one frame. It sits on this list for dispatch and on its
// frame's m_dispatchList for cleanup, so freeing one has to leave both.
typedef CListDecl<FrameMouseDispatchNode, &FrameMouseDispatchNode::m_globalLink> CaptureList;

struct DragRecord {
    u32 button;
    u32 flags;
    u32 kind;
    const void *data;
    u32 size; // 0 when data is the caller's pointer
    // Set to 0 before each FRAME_MSG_DRAG_OVER and written by the target through a pointer in the
    // message, so a target that stays silent refuses.
    int accepted;
};

Frame *s_focus;           // the mouse-over frame
Frame *s_nonclientFocus;  // the frame whose non-client part follows the mouse
Frame *s_ephemeral;       // the innermost open ephemeral frame
Frame *s_dragSource;
Frame *s_dragTarget;
DragRecord s_drag;
Frame *s_dragFrame;       // the drag image
MathVec2 s_dragOffset;
CaptureList s_captures;
// Only FrameOnMouseMove stores a real event here. Infinite coordinates mean that no move has
// arrived yet, and IFrameHitTest then finds nothing.
EventMouse s_lastEvent = {0, 0, INFINITY, INFINITY, 0, 0};
bool s_updateRequested;
// Counts nested hides and shows: two hides give -2, and one show brings -1, which is still hidden.
// s_inputCount works the same way.
i32 s_showUiCount;
i32 s_inputCount;
// Receive mouse buttons 3 and 4 as key events; while null, those buttons are dropped.
EventHandler s_keyDown;
EventHandler s_keyUp;

const struct {
    u32 id;
    EventHandler handler;
} s_mouseHandlers[] = {
    {EVENT_MOUSE_DOWN, FrameOnMouseDown},   {EVENT_MOUSE_LEAVE, FrameOnMouseLeave},
    {EVENT_MOUSE_MOVE, FrameOnMouseMove},   {EVENT_MOUSE_MOVE_RELATIVE, FrameOnMouseMoveRelative},
    {EVENT_MOUSE_UP, FrameOnMouseUp},       {EVENT_MOUSE_WHEEL, FrameOnMouseWheel},
};

// Null gives 0, which Alive rejects. The frame is read, so take the id before sending a message
// that may destroy it, not afterwards.
FrameId MouseIdOf(const Frame *frame) {
    return frame ? frame->msg.m_frameId : 0;
}

bool Alive(FrameId id) {
    return id && FrameIdIsValid(id);
}

// --- Hooks into the cursor, tooltip and non-client parts ---------------------------------
// Those parts follow the mouse through these calls.

void CursorSelectForMouseOver(Frame *frame) {
    IFrameCursorSelect(frame);
}
void CursorMove(const EventMouse &evt) {
    IFrameCursorOnMouseMove(evt.x, evt.y);
}
void TipSetOwner(Frame *frame) {
    IFrameSetActiveTip(frame ? &frame->tip : nullptr);
}
void NonClientPress(Frame *frame, const EventMouse &evt, int hit) {
    IFrameNonClientPress(frame, evt, (u32)hit);
}
void NonClientMove(Frame *frame, const EventMouse &evt, int hit) {
    IFrameNonClientMove(frame, evt, (u32)hit);
}
void NonClientRelease(Frame *frame, const EventMouse &evt, int hit) {
    IFrameNonClientRelease(frame, evt, (u32)hit);
}
void NonClientLeave(Frame *frame) {
    IFrameNonClientLeave(frame);
}

// --- Points ---------------------------------------------------------------------------

MathVec2 ScreenPoint(const EventMouse &evt) {
    // Event coordinates are fractions of the screen: x = 0.25 on a screen 1600 units wide gives
    // 400.
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    return {evt.x * screen.x, evt.y * screen.y};
}

// The point in the receiver's units: from its client origin, or -1..1 of its
// client rectangle for a viewport.
MathVec2 ReceiverPoint(Frame *frame, const EventMouse &evt) {
    MathVec2 client;
    IFrameClientPointFromScreen(&client, frame, ScreenPoint(evt));
    if (frame->styles & FRAME_STYLE_VIEWPORT) {
        MathVec2 normalized;
        IFrameNormalizedPointFromClient(&normalized, frame, client);
        return normalized;
    }
    return client;
}

// The default 0 would match every frame in IFrameHitTest, since (flags & 0) == 0. Buttons 3 and 4
// don't get here, because the press and release handlers forward them as keys first.
u32 ButtonMask(u32 button) {
    switch (button) {
    case 0:
        return FRAME_MOUSE_BUTTON0;
    case 1:
        return FRAME_MOUSE_BUTTON1;
    case 2:
        return FRAME_MOUSE_BUTTON2;
    default:
        return 0;
    }
}

// A frame counts as inside itself. A null frame or a null ancestor gives false.
bool IsInside(const Frame *frame, const Frame *ancestor) {
    for (const Frame *f = frame; f; f = IFrameGetParent(f)) {
        if (f == ancestor)
            return true;
    }
    return false;
}

bool EnabledInTree(Frame *frame) {
    return frame && FrameIsEnabledInTree(MouseIdOf(frame));
}

// --- Hit testing --------------------------------------------------------------------------

int HitTestFrame(Frame *frame, const MathVec2 &point) {
    // The frame rectangle gives a first answer, which the frame's handler may overrule either way
    // through the pointer to code. The client area is asked only while the answer is still
    // FRAME_HIT_CLIENT, so a handler that claims a border or rejects the point settles it.
    MathRect clip;
    IFrameGetClipRect(&clip, frame);
    // Half-open on both axes, so frames sharing an edge never both claim it: with 0..100 beside
    // 100..200, x = 100 belongs to the second.
    if (!(clip.x0 <= point.x && point.x < clip.x1 && clip.y0 <= point.y && point.y < clip.y1))
        return FRAME_HIT_NONE;
    const MathRect &fr = frame->rect.m_frameRect;
    int code = (fr.x0 <= point.x && point.x < fr.x1 && fr.y0 <= point.y && point.y < fr.y1) ? FRAME_HIT_CLIENT
                                                                                             : FRAME_HIT_NONE;
    // Taken before the messages, because a handler may destroy the frame; a destroyed frame counts
    // as not hit.
    FrameId id = MouseIdOf(frame);
    FrameMsgHitTest msg = {{point.x - fr.x0, point.y - fr.y0}, {fr.x1 - fr.x0, fr.y1 - fr.y0}, &code};
    IFrameSendMessage(frame, FRAME_MSG_HIT_TEST, &msg, nullptr);
    if (code == FRAME_HIT_CLIENT && FrameIdIsValid(id)) {
        const MathRect &cr = frame->rect.m_clientRect;
        FrameMsgHitTest client = {{point.x - cr.x0, point.y - cr.y0}, {cr.x1 - cr.x0, cr.y1 - cr.y0}, &code};
        IFrameSendMessage(frame, FRAME_MSG_HIT_TEST_CLIENT, &client, nullptr);
    }
    return FrameIdIsValid(id) ? code : FRAME_HIT_NONE;
}

// --- Delivery ---------------------------------------------------------------------------

void DeliverMouse(Frame *frame, u32 msgId, const EventMouse &evt, bool over) {
    // The button state changes before the message goes out, so a press already includes its own
    // bit and a release no longer does. Pressing button 1 while 0 is held sends state 3; releasing
    // 0 then sends 2.
    FrameMousePart &part = frame->mouse;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // A second press of a button the frame already holds (its release was
        // lost by the window system, or a played-back file repeats it) keeps
        // the one capture, so the next release ends it.
        if (!(part.m_buttonState & (1u << evt.button))) {
            // Allocated with MEM_ALLOC and constructed in place, so it must go through FreeNode,
            // not delete.
            auto *node = new (MEM_ALLOC(sizeof(FrameMouseDispatchNode), 0)) FrameMouseDispatchNode();
            node->button = evt.button;
            node->frame = frame;
            s_captures.ListAddTail(node);
            part.m_dispatchList.ListAddTail(node);
        }
        part.m_buttonState |= 1u << evt.button;
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        part.m_buttonState &= ~(1u << evt.button);
    }
    MathVec2 p = ReceiverPoint(frame, evt);
    FrameMsgMouse msg = {evt.button, evt.flags & EVENT_MOUSE_FLAG_DOUBLE_CLICK, p.x, p.y, over ? 1u : 0u,
                         part.m_buttonState, evt.modifiers};
    FrameId id = MouseIdOf(frame);
    IFrameSendMessage(frame, msgId, &msg, nullptr);
    // The parent hears of the press after the frame itself, and only if the frame survived its own
    // handler.
    if (msgId == FRAME_MSG_MOUSE_DOWN && FrameIdIsValid(id))
        IFrameNotifyParent(frame, FRAME_NOTIFY_MOUSE_DOWN, (unsigned_ptr)&msg, 0);
}

// Relative motion: scaled to frame units, to the capturing frames only.
void DeliverRelative(Frame *frame, u32 msgId, const EventMouse &evt, bool) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // These are distances, so they are scaled but not moved to the receiver's origin as
    // ReceiverPoint would do.
    FrameMsgMouse msg = {evt.button, evt.flags & EVENT_MOUSE_FLAG_DOUBLE_CLICK, evt.x * screen.x, evt.y * screen.y, 0,
                         frame->mouse.m_buttonState, evt.modifiers};
    IFrameSendMessage(frame, msgId, &msg, nullptr);
}

// Leaves m_buttonState alone; the caller clears the bit, as CleanUp does itself and FrameOnMouseUp
// does through DeliverMouse.
void FreeNode(FrameMouseDispatchNode *node) {
    node->m_globalLink.Unlink();
    node->m_frameLink.Unlink();
    node->~FrameMouseDispatchNode();
    MEM_FREE(node);
}

typedef void (*HeldDelivery)(Frame *frame, u32 msgId, const EventMouse &evt, bool over);

// Sends the message to every frame that captured a held button, once per
// frame however many of the held buttons it holds.
void DispatchHeld(u32 msgId, const EventMouse &evt, Frame *hit, HeldDelivery deliver) {
    if (!evt.buttons)
        AssertFail("evt.buttonState", __FILE__, __LINE__);
    // Handlers may press, release or destroy while this runs, so no position in a list is kept
    // across a delivery. All captures move to pending and are taken from its head; nodes of
    // buttons not held go straight back. If A holds buttons 0 and 1 and B holds 2, A's second node
    // is set aside, and A and B get one message each.
    CaptureList pending, setAside;
    while (FrameMouseDispatchNode *node = s_captures.Head()) {
        s_captures.ListUnlink(node);
        pending.ListAddTail(node);
    }
    while (FrameMouseDispatchNode *node = pending.Head()) {
        pending.ListUnlink(node);
        if (!(evt.buttons & (1u << node->button))) {
            s_captures.ListAddTail(node);
            continue;
        }
        for (FrameMouseDispatchNode *other = pending.Head(); other;) {
            // Read before the unlink below, which would lose the way to the next node.
            FrameMouseDispatchNode *next = pending.Next(other);
            if (other->frame == node->frame) {
                pending.ListUnlink(other);
                setAside.ListAddTail(other);
            }
            other = next;
        }
        // Returned before the delivery, so a frame destroyed by its handler can still unlink and
        // free the node. The node must not be touched after the call. Captures made by handlers
        // join s_captures, not pending, and so wait for the next event.
        s_captures.ListAddTail(node);
        deliver(node->frame, msgId, evt, node->frame == hit);
    }
    while (FrameMouseDispatchNode *node = setAside.Head()) {
        setAside.ListUnlink(node);
        s_captures.ListAddTail(node);
    }
}

// --- Roles ------------------------------------------------------------------------------

// Moves the mouse-over (or drag-target) role from the current holder to
// `next`, telling both.
void MoveRole(Frame **role, Frame *next, u32 stateBit, u32 hoverMsg) {
    if (!role)
        AssertFail("currFocus", __FILE__, __LINE__);
    if (*role == next)
        AssertFail("currFocus[0] != nextFocus", __FILE__, __LINE__);
    // Both ids are taken and the role is reassigned before anyone is told, so a handler that looks
    // at the role or moves it again sees the new holder.
    Frame *prev = *role;
    FrameId prevId = MouseIdOf(prev);
    FrameId nextId = MouseIdOf(next);
    *role = next;
    if (prev) {
        IFrameChangeState(prev, 0, stateBit, 0);
        if (FrameIdIsValid(prevId))
            IFrameSendMessage(prev, hoverMsg, (void *)(unsigned_ptr)0, nullptr);
    }
    // The previous holder's handler may have destroyed next or passed the role on; next must then
    // not get the state bit, as nothing would clear it later.
    if (next && FrameIdIsValid(nextId) && *role == next) {
        IFrameChangeState(next, stateBit, 0, 0);
        IFrameSendMessage(next, hoverMsg, (void *)(unsigned_ptr)1, nullptr);
    }
    // Mouse-over role only. The broadcast names s_focus as it stands now, not next, because the
    // handlers above may have moved it; a previous holder that is gone is reported as 0.
    if (hoverMsg == FRAME_MSG_MOUSE_HOVER) {
        FrameMsgMouseOverChanged changed = {MouseIdOf(s_focus), Alive(prevId) ? prevId : 0};
        IFrameBroadcast(FRAME_MSG_MOUSE_OVER_CHANGED, &changed, nullptr);
        CursorSelectForMouseOver(s_focus);
    }
}

// The test is needed because MoveRole asserts that the holder really changes.
void SetMouseOver(Frame *frame) {
    if (s_focus != frame)
        MoveRole(&s_focus, frame, FRAME_STATE_MOUSE_OVER, FRAME_MSG_MOUSE_HOVER);
}

void SetDragTarget(Frame *frame) {
    if (s_dragTarget != frame)
        MoveRole(&s_dragTarget, frame, FRAME_STATE_DRAG_HOVER, FRAME_MSG_DRAG_HOVER);
}

// The old holder is told that it is left; the new one hears nothing here and learns of the mouse
// from the NonClientMove or NonClientPress that follows.
void SetNonClientFocus(Frame *frame) {
    if (s_nonclientFocus == frame)
        return;
    if (s_nonclientFocus)
        NonClientLeave(s_nonclientFocus);
    s_nonclientFocus = frame;
}

// --- Drag and drop ------------------------------------------------------------------------

FrameMsgDrag DragMessage(Frame *receiver, const EventMouse &evt, unsigned_ptr accept) {
    // The accept field has two meanings: for the target it is the address of s_drag.accepted, to
    // be written; for the source it is the value itself.
    MathVec2 p = ReceiverPoint(receiver, evt);
    return {p.x, p.y, s_drag.kind, s_drag.data, accept, evt.modifiers, evt.flags & EVENT_MOUSE_FLAG_DOUBLE_CLICK};
}

void SendDragOver(const EventMouse &evt) {
    // Callers set s_drag.accepted to 0 first, so an answer to an earlier position can't carry
    // over.
    if (!s_dragTarget)
        AssertFail("s_dragTarget", __FILE__, __LINE__);
    FrameMsgDrag msg = DragMessage(s_dragTarget, evt, (unsigned_ptr)&s_drag.accepted);
    IFrameSendMessage(s_dragTarget, FRAME_MSG_DRAG_OVER, &msg, nullptr);
}

void SendToSource(u32 msgId, const EventMouse &evt) {
    if (!s_dragSource)
        AssertFail("s_dragSource", __FILE__, __LINE__);
    FrameMsgDrag msg = DragMessage(s_dragSource, evt, (unsigned_ptr)(intptr_t)s_drag.accepted);
    IFrameSendMessage(s_dragSource, msgId, &msg, nullptr);
}

void EndDrag(const EventMouse &evt) {
    // The source is told first, while s_drag still holds the data that the message points to. The
    // record and s_dragSource are cleared before the image closes and the target is left, so
    // handlers run by those steps see no drag in progress.
    Frame *source = s_dragSource;
    if (Alive(MouseIdOf(source)))
        SendToSource(FRAME_MSG_DRAG_END, evt);
    // Only a copy made by FrameDragStart has a size; with 0 the pointer belongs to the caller and
    // is not freed.
    if (s_drag.size)
        MEM_FREE((void *)s_drag.data);
    s_drag = {};
    s_dragSource = nullptr;
    FrameDragEnd();
    SetDragTarget(nullptr);
    IFrameMouseRequestUpdate();
}

void EndDragNotAccepted() {
    s_drag.accepted = 0;
    EndDrag(s_lastEvent);
}

// On every press and release while dragging. True when the drag dropped
// (the press then goes no further).
bool DropCheck(const EventMouse &evt, bool press) {
    // There are two ways to drop: on a new press of the drag button, or as soon as that button is
    // missing from evt.buttons. For a drag with button 0 in the second mode, buttons = 2 drops,
    // while buttons = 3 carries on.
    bool drop;
    if (s_drag.flags & FRAME_DRAG_DROP_ON_PRESS)
        drop = press && evt.button == s_drag.button;
    else
        drop = !(evt.buttons & (1u << s_drag.button));
    if (!drop)
        return false;
    // The target is asked again at the place of the drop, so the answer from the last move is not
    // relied on.
    s_drag.accepted = 0;
    if (s_dragTarget) {
        Frame *target = s_dragTarget;
        SendDragOver(evt);
        // The FRAME_MSG_DRAG_OVER handler may have cancelled the drag or changed the target. The
        // drop message passes the address of accepted once more, so the target can still change
        // the result that the source reads in FRAME_MSG_DRAG_END.
        if (s_drag.accepted && s_dragTarget == target && s_dragSource) {
            FrameMsgDrag msg = DragMessage(target, evt, (unsigned_ptr)&s_drag.accepted);
            IFrameSendMessage(target, FRAME_MSG_DROP, &msg, nullptr);
        }
    }
    if (s_dragSource)
        EndDrag(evt);
    return true;
}

// --- The mouse update -------------------------------------------------------------------

void MouseUpdate(const EventMouse &evt) {
    // Cleared first, so that a request made by a handler during this update survives and leads to
    // another one.
    s_updateRequested = false;
    int code;
    if (s_dragSource) {
        Frame *hit = IFrameHitTest(evt, FRAME_MOUSE_DROP, &code);
        // Set before the enabled test, so a disabled frame still becomes the tip owner. The same
        // holds outside a drag.
        TipSetOwner(hit);
        if (hit && !EnabledInTree(hit))
            hit = nullptr;
        SetDragTarget(hit);
        s_drag.accepted = 0;
        if (s_dragTarget)
            SendDragOver(evt);
        // Tested again because the target's handlers may have ended the drag.
        if (s_dragSource)
            SendToSource(FRAME_MSG_DRAG_MOVE, evt);
        return;
    }
    Frame *hit = IFrameHitTest(evt, FRAME_MOUSE_HOVER, &code);
    TipSetOwner(hit);
    if (hit && !EnabledInTree(hit))
        hit = nullptr;
    // While a button is held, mouse-over and non-client focus stay where they are and moves go to
    // the capturing frames; hit only decides whether each is told that the mouse is over it.
    if (evt.buttons) {
        DispatchHeld(FRAME_MSG_MOUSE_MOVE, evt, hit, DeliverMouse);
    } else {
        SetNonClientFocus(hit);
        // Over a non-client part the frame holds the non-client focus, but no frame holds
        // mouse-over.
        SetMouseOver(code == FRAME_HIT_CLIENT ? hit : nullptr);
        if (s_focus)
            DeliverMouse(s_focus, FRAME_MSG_MOUSE_MOVE, evt, true);
    }
    if (s_nonclientFocus)
        NonClientMove(s_nonclientFocus, evt, s_nonclientFocus == hit ? code : FRAME_HIT_NONE);
}

const EventMouse &MouseEvent(const EventHdr *hdr, const void *data) {
    // The reference returned points into the event's own data, so it must not be kept;
    // FrameOnMouseMove copies the event to remember it.
    ASSERT(hdr->bytes == sizeof(EventMouse));
    return *(const EventMouse *)data;
}

void ForwardButtonKey(EventHandler handler, u32 eventId, const EventMouse &evt) {
    if (!handler)
        return;
    // Any button but 3 maps to FRAME_KEY_MOUSE_BUTTON4, so callers must pass only 3 or 4. The
    // handler gets a local stop flag, which is ignored afterwards.
    EventKey key = {evt.button == 3 ? FRAME_KEY_MOUSE_BUTTON3 : FRAME_KEY_MOUSE_BUTTON4, 0, evt.modifiers};
    int stop = 0;
    EventHdr hdr = {0, eventId, sizeof(key), &stop, nullptr};
    handler(&hdr, &key);
}

// Releases every capture of the frame and the roles it holds.
void CleanUp(Frame *frame) {
    // Each held button ends with a made-up release at the last move's position, marked as not over
    // the frame. A frame holding buttons 0 and 2, pressed in that order, gets two releases, with
    // states 4 and then 0. The node is freed before its message, so a nested cleanup can't release
    // it twice.
    FrameMousePart &part = frame->mouse;
    FrameId id = MouseIdOf(frame);
    while (FrameMouseDispatchNode *node = part.m_dispatchList.Head()) {
        if (node->frame != frame)
            AssertFail("node->frame == Frame::FromMouse(this)", __FILE__, __LINE__);
        u32 button = node->button;
        FreeNode(node);
        part.m_buttonState &= ~(1u << button);
        MathVec2 p = ReceiverPoint(frame, s_lastEvent);
        FrameMsgMouse msg = {button, 0, p.x, p.y, 0, part.m_buttonState, s_lastEvent.modifiers};
        IFrameSendMessage(frame, FRAME_MSG_MOUSE_UP, &msg, nullptr);
        // The release handler destroyed the frame, so neither it nor part may be read any more.
        if (!FrameIdIsValid(id))
            return;
    }
    if (s_dragSource == frame)
        EndDragNotAccepted();
    if (s_dragTarget == frame)
        SetDragTarget(nullptr);
    if (s_focus == frame)
        SetMouseOver(nullptr);
    if (s_nonclientFocus == frame) {
        NonClientLeave(frame);
        s_nonclientFocus = nullptr;
    }
}

} // namespace

// --- Part hooks ----------------------------------------------------------------------------

void IFrameMouseConstruct(Frame *frame) {
    frame->mouse.m_buttonState = 0;
    frame->mouse.m_flags = FRAME_MOUSE_DEFAULT;
    // The root is built while the frame system starts: the mouse handlers
    // come with it. The root stands for the bare screen and takes no mouse
    // input, so a press beside every frame hits nothing (and closes an open
    // menu).
    if (!FrameIsInitialized()) {
        frame->mouse.m_flags = 0;
        if (EventContextGetActive()) {
            for (const auto &h : s_mouseHandlers)
                EventSetHandler(h.id, h.handler, 0);
        }
    }
    IFrameMouseRequestUpdate();
}

void IFrameMouseOnClassesReady(Frame *frame) {
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    // An ephemeral frame opened inside the current one, such as a submenu, leaves it open; one
    // opened elsewhere closes it. The destruction rewrites s_ephemeral through
    // IFrameMouseReleaseTies, so the assignment has to come after it.
    if (s_ephemeral && !IsInside(frame, s_ephemeral))
        IFrameDestroy(s_ephemeral);
    s_ephemeral = frame;
}

void IFrameMouseReleaseTies(Frame *frame) {
    // Must run before IFrameMouseTeardown, which asserts that no capture or role is left. It sends
    // messages, so the frame must still be able to receive them.
    CleanUp(frame);
    if (s_ephemeral == frame) {
        // The role falls back to the nearest ephemeral ancestor: when a submenu goes, its menu
        // becomes the innermost again.
        Frame *next = IFrameGetParent(frame);
        while (next && !(next->styles & FRAME_STYLE_EPHEMERAL))
            next = IFrameGetParent(next);
        s_ephemeral = next;
    }
    if (s_dragFrame == frame)
        s_dragFrame = nullptr;
    // The root goes last, as the frame system stops: so do the handlers, and
    // the switches start afresh for the next start.
    if (!IFrameGetParent(frame)) {
        if (EventContextGetActive()) {
            for (const auto &h : s_mouseHandlers)
                EventClearHandler(h.id, h.handler);
        }
        s_lastEvent = {0, 0, INFINITY, INFINITY, 0, 0};
        s_showUiCount = 0;
        s_inputCount = 0;
    }
}

void IFrameMouseTeardown(Frame *frame) {
    FrameMousePart &part = frame->mouse;
    if (part.m_dispatchList.Head())
        AssertFail("!m_dispatchList.Head()", __FILE__, __LINE__);
    if (frame == s_dragSource)
        AssertFail("Frame::FromMouse(this) != s_dragSource", __FILE__, __LINE__);
    if (frame == s_dragTarget)
        AssertFail("Frame::FromMouse(this) != s_dragTarget", __FILE__, __LINE__);
    if (frame == s_ephemeral)
        AssertFail("Frame::FromMouse(this) != s_ephemeral", __FILE__, __LINE__);
    if (frame == s_focus)
        AssertFail("Frame::FromMouse(this) != s_focus", __FILE__, __LINE__);
    if (frame == s_nonclientFocus)
        AssertFail("Frame::FromMouse(this) != s_nonclientFocus", __FILE__, __LINE__);
    if (part.m_buttonState)
        AssertFail("!m_buttonState", __FILE__, __LINE__);
    // Whatever lay beneath the frame may now be under a mouse that hasn't moved.
    IFrameMouseRequestUpdate();
}

void IFrameMouseOnStateChange(Frame *frame, u32 newState, u32 changed) {
    if (IFrameStateVisibilityChanged(newState, changed))
        IFrameMouseRequestUpdate();
    // Acts only on the change from enabled to disabled; enabling gives nothing back.
    if ((changed & FRAME_STATE_DISABLED) && (newState & FRAME_STATE_DISABLED))
        CleanUp(frame);
}

// --- Interface ----------------------------------------------------------------------------

u32 FrameSetMouseFlags(FrameId frameId, u32 set, u32 clear) {
    ASSERT(frameId);
    FrameMousePart &part = IFrameFromId(frameId)->mouse;
    // Clearing comes first, so a bit passed in both set and clear ends up set.
    part.m_flags = set | (part.m_flags & ~clear);
    return part.m_flags;
}

FrameId FrameGetMouseOverFrame() {
    return MouseIdOf(s_focus);
}

void FrameSetRelativeMouse(u32 button) {
    EventSetRelativeMouse(button);
}

void FrameDragStart(FrameId sourceFrameId, u32 button, u32 dragFlags, u32 kind, const void *data, u32 size) {
    ASSERT(sourceFrameId);
    Frame *source = IFrameFromId(sourceFrameId);
    // A drag still running ends as not accepted, and its source is told before the record is
    // filled again.
    if (s_dragSource)
        EndDragNotAccepted();
    s_drag.button = button;
    s_drag.flags = dragFlags;
    s_drag.kind = kind;
    s_drag.accepted = -1;
    s_drag.size = 0;
    s_drag.data = data;
    // With a size the data is copied, so the caller may free its own at once. With size 0 the
    // pointer is passed on as it is and must stay valid until the drag ends.
    if (size && data) {
        void *copy = MEM_ALLOC(size, 0);
        memcpy(copy, data, size);
        s_drag.data = copy;
        s_drag.size = size;
    }
    s_dragSource = source;
    SetMouseOver(source);
    // The hover handlers run by SetMouseOver may have cancelled this drag. If it still runs, the
    // update looks for a target at once instead of waiting for the next move.
    if (s_dragSource == source)
        MouseUpdate(s_lastEvent);
}

void FrameDragCancel() {
    if (s_dragSource)
        EndDragNotAccepted();
}

bool FrameIsDragging() {
    return s_dragSource != nullptr;
}

FrameId FrameDragBegin(u32 styles, FrameProc frameProc, void *createParam, const MathVec2 &size,
                       const MathVec2 &offset) {
    if (!frameProc || s_dragFrame)
        AssertFail("frameProc && !s_dragFrame", __FILE__, __LINE__);
    Frame *frame = IFrameCreate(FrameGetRoot(), styles | FRAME_STYLE_POPUP, -2, frameProc, createParam, nullptr);
    if (!frame)
        return 0;
    s_dragFrame = frame;
    s_dragOffset = offset;
    // Without flags, hit tests pass over the image; otherwise it would lie under the cursor and
    // hide the drop targets.
    frame->mouse.m_flags = 0;
    MathVec2 cursor = {0, 0};
    if (std::isfinite(s_lastEvent.x) && std::isfinite(s_lastEvent.y))
        cursor = ScreenPoint(s_lastEvent);
    // offset is the cursor's place within the image: a cursor at (400, 300) with offset (10, 5)
    // puts the lower left corner at (390, 295). Before the first move, (0, 0) serves as the
    // cursor.
    FrameSetRectEx(MouseIdOf(frame), {cursor.x - offset.x, cursor.y - offset.y}, size,
                   FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return MouseIdOf(frame);
}

void FrameDragEnd() {
    Frame *frame = s_dragFrame;
    // Forgotten before the close, so handlers find no drag image. If the close is refused, the
    // frame stays on as an ordinary one.
    s_dragFrame = nullptr;
    if (frame)
        IFrameClose(frame);
}

Frame *IFrameGetDragFrame(MathVec2 *offset) {
    // Written even without a drag image; it then holds the offset of an earlier drag, so test the
    // result before using it.
    if (offset)
        *offset = s_dragOffset;
    return s_dragFrame;
}

bool IFrameIsDragFrame(const Frame *frame) {
    return frame && frame == s_dragFrame;
}

bool FrameShowUi(bool show) {
    bool wasShown = s_showUiCount >= 0;
    s_showUiCount += show ? 1 : -1;
    bool shown = s_showUiCount >= 0;
    // The draw list is invalidated only when the count crosses between -1 and 0; deeper nesting
    // changes nothing on screen.
    if (shown != wasShown)
        FrameCacheInvalidateDrawList();
    return shown;
}

i32 IFrameGetShowUiCount() {
    return s_showUiCount;
}

bool FrameEnableInput(bool enable) {
    bool wasEnabled = s_inputCount >= 0;
    s_inputCount += enable ? 1 : -1;
    bool enabled = s_inputCount >= 0;
    // While the count is negative, IFrameHitTest finds nothing, so a crossing needs an update to
    // drop or restore the mouse-over frame.
    if (enabled != wasEnabled)
        IFrameMouseRequestUpdate();
    return enabled;
}

bool FrameIsInputEnabled() {
    return s_inputCount >= 0;
}

// --- Inside the frame system ---------------------------------------------------------------

void IFrameMouseRequestUpdate() {
    s_updateRequested = true;
}

void IFrameMouseRenderUpdate() {
    // Replays the last move, so frames that appear, vanish or move under a resting mouse still
    // gain or lose their roles.
    if (s_updateRequested)
        MouseUpdate(s_lastEvent);
}

bool IFrameMouseOnKeyDown(u32 key) {
    // One Escape undoes one thing: a drag first, then the innermost ephemeral frame. With a
    // submenu open, the first press closes it and the second closes its menu. The result tells
    // whether the key was used.
    if (key != FRAME_KEY_ESCAPE)
        return false;
    if (s_dragSource) {
        EndDragNotAccepted();
        return true;
    }
    if (s_ephemeral) {
        IFrameDestroy(s_ephemeral);
        return true;
    }
    return false;
}

void IFrameMouseSetKeyHandlers(EventHandler keyDown, EventHandler keyUp) {
    s_keyDown = keyDown;
    s_keyUp = keyUp;
}

Frame *IFrameHitTest(const EventMouse &evt, u32 mask, int *code) {
    if (!code)
        AssertFail("element", __FILE__, __LINE__);
    *code = FRAME_HIT_NONE;
    // Callers can rely on the result being null exactly when *code is FRAME_HIT_NONE.
    if (!std::isfinite(evt.x) || !std::isfinite(evt.y) || s_inputCount < 0)
        return nullptr;
    MathVec2 point = ScreenPoint(evt);
    u32 count;
    Frame *const *list = FrameCacheGetDrawList(&count);
    for (u32 i = count; i-- > 0;) {
        Frame *frame = list[i];
        // The frame must have every bit of the mask; others are skipped as if the mouse could see
        // through them.
        if ((frame->mouse.m_flags & mask) == mask) {
            FrameId id = MouseIdOf(frame);
            *code = HitTestFrame(frame, point);
            if (*code != FRAME_HIT_NONE)
                return frame;
            // A handler may have destroyed frames and so the list.
            if (!FrameIdIsValid(id))
                return nullptr;
            // Fetched again because a handler may have had the list rebuilt. The next round reads
            // index i - 1, so i == count is still in range: with i = 5, a count of 5 goes on and a
            // count of 4 stops.
            list = FrameCacheGetDrawList(&count);
            if (i > count)
                return nullptr;
        }
        // A modal frame ends the search even when it was not hit itself, so nothing drawn below it
        // can be reached.
        if (frame->styles & FRAME_STYLE_MODAL)
            break;
    }
    return nullptr;
}

const EventMouse &IFrameGetLastMouseEvent() {
    return s_lastEvent;
}

// --- Event handlers ------------------------------------------------------------------------

void FrameOnMouseDown(const EventHdr *hdr, const void *data) {
    const EventMouse &evt = MouseEvent(hdr, data);
    if (evt.button == 3 || evt.button == 4) {
        ForwardButtonKey(s_keyDown, EVENT_KEY_DOWN, evt);
        return;
    }
    if (s_dragSource && DropCheck(evt, true))
        return;
    int code;
    Frame *hit = IFrameHitTest(evt, ButtonMask(evt.button), &code);
    if (code != FRAME_HIT_NONE && !hit)
        AssertFail("underMouse", __FILE__, __LINE__);
    // Activating the frame and closing the ephemeral one can both run handlers that destroy the
    // hit frame, so the id is checked after each step.
    FrameId hitId = MouseIdOf(hit);
    if (hit)
        IFrameActivate(hit);
    if (hit && !FrameIdIsValid(hitId))
        hit = nullptr, code = FRAME_HIT_NONE;
    // A press on the ephemeral frame's direct parent doesn't close it, which leaves the parent to
    // decide, for example a button that toggles its own menu.
    if (s_ephemeral && !(hit && (IsInside(hit, s_ephemeral) || hit == IFrameGetParent(s_ephemeral)))) {
        IFrameDestroy(s_ephemeral);
        if (hit && !FrameIdIsValid(hitId))
            hit = nullptr, code = FRAME_HIT_NONE;
    }
    // True only for the first button down. Pressing button 1 while 0 is held gives buttons = 3,
    // not 2, so the roles stay and the second press goes to the frame that already has the mouse.
    if (evt.buttons == (1u << evt.button)) {
        if (hit && !EnabledInTree(hit))
            hit = nullptr, code = FRAME_HIT_NONE;
        SetNonClientFocus(hit);
        SetMouseOver(code == FRAME_HIT_CLIENT ? hit : nullptr);
    }
    if (s_focus)
        DeliverMouse(s_focus, FRAME_MSG_MOUSE_DOWN, evt, true);
    if (s_nonclientFocus)
        NonClientPress(s_nonclientFocus, evt, s_nonclientFocus == hit ? code : FRAME_HIT_NONE);
}

void FrameOnMouseUp(const EventHdr *hdr, const void *data) {
    const EventMouse &evt = MouseEvent(hdr, data);
    if (evt.button == 3 || evt.button == 4) {
        ForwardButtonKey(s_keyUp, EVENT_KEY_UP, evt);
        return;
    }
    // Unlike a press, a release carries on after a drop, so the frame that captured the button
    // still gets its FRAME_MSG_MOUSE_UP.
    if (s_dragSource)
        DropCheck(evt, false);
    int code;
    Frame *hit = IFrameHitTest(evt, ButtonMask(evt.button), &code);
    if (s_nonclientFocus)
        NonClientRelease(s_nonclientFocus, evt, s_nonclientFocus == hit ? code : FRAME_HIT_NONE);
    FrameId hitId = MouseIdOf(hit);
    // Drained through pending for the same reason as in DispatchHeld: handlers may add or free
    // captures meanwhile.
    CaptureList pending;
    while (FrameMouseDispatchNode *node = s_captures.Head()) {
        s_captures.ListUnlink(node);
        pending.ListAddTail(node);
    }
    while (FrameMouseDispatchNode *node = pending.Head()) {
        pending.ListUnlink(node);
        if (node->button != evt.button) {
            s_captures.ListAddTail(node);
            continue;
        }
        Frame *frame = node->frame;
        // Freed before the delivery, so that if the handler destroys or disables the frame,
        // CleanUp finds no capture and sends no second release.
        FreeNode(node);
        bool over = Alive(hitId) && frame == hit;
        DeliverMouse(frame, FRAME_MSG_MOUSE_UP, evt, over);
    }
}

void FrameOnMouseMove(const EventHdr *hdr, const void *data) {
    const EventMouse &evt = MouseEvent(hdr, data);
    CursorMove(evt);
    MouseUpdate(evt);
    // Stored after the update, so handlers run by it still get the previous move from
    // IFrameGetLastMouseEvent.
    s_lastEvent = evt;
}

void FrameOnMouseMoveRelative(const EventHdr *hdr, const void *data) {
    const EventMouse &evt = MouseEvent(hdr, data);
    if (!evt.buttons)
        AssertFail("evt->buttonState", __FILE__, __LINE__);
    // There is no position to test against, so no frame is given as hit. Without a capture nobody
    // receives the motion.
    DispatchHeld(FRAME_MSG_MOUSE_MOVE_RELATIVE, evt, nullptr, DeliverRelative);
}

void FrameOnMouseWheel(const EventHdr *hdr, const void *data) {
    const EventMouse &evt = MouseEvent(hdr, data);
    int code;
    Frame *hit = IFrameHitTest(evt, FRAME_MOUSE_WHEEL, &code);
    // The wheel goes to the frame under the mouse, whoever holds captures or mouse-over. A
    // disabled frame swallows it instead of letting it through to the one below.
    if (!hit || !EnabledInTree(hit))
        return;
    DeliverMouse(hit, FRAME_MSG_MOUSE_WHEEL, evt, true);
}

void FrameOnMouseLeave(const EventHdr *, const void *) {
    // Captures stay, so a frame holding a button still gets its moves and release if they arrive
    // after the mouse has left.
    SetMouseOver(nullptr);
}
