// STAND-IN: see uictlbase_standin.h.
#include "vx/ui/controls/uictlbase_standin.h"

#include "engine/frame/frame.h"

// Maps a frame message id to one virtual operation of the object bound to the frame, then hands
// the same message to the lower classes and returns their result. Arguments stay untyped, so an
// override casts them itself. Operations that answer a query write through the out pointer before
// the lower classes see it.
int UiCtlBase::Dispatch(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_UPDATE: OnUpdate(msg); break;
    case FRAME_MSG_TICK: OnTick(msg); break;
    case FRAME_MSG_PREPAINT: OnPrePaint(msg); break;
    case FRAME_MSG_CHAR: OnChar(msg); break;
    case FRAME_MSG_CLOSE_QUERY: OnCloseQuery((int *)out); break;
    case FRAME_MSG_PAINT: OnPaint(msg); break;
    // The operation gets the message argument itself, not the create parameter it may point to, so
    // an override has to dereference it.
    case FRAME_MSG_CREATE: OnCreate(msg); break;
    case FRAME_MSG_DESTROY: OnDestroy(); break;
    case FRAME_MSG_ENABLE: OnEnable(FrameMsgValue(msg)); break;
    case FRAME_MSG_QUERY_MARGINS: OnQueryMargins((float *)out); break;
    case FRAME_MSG_KEY_DOWN: OnKeyDown(msg); break;
    case FRAME_MSG_KEY_BINDINGS_CHANGED: OnKeyBindingsChanged(); break;
    case FRAME_MSG_LANGUAGE_CHANGED: OnLanguageChanged(msg); break;
    case FRAME_MSG_MOUSE_DOWN: OnMouseDown(msg); break;
    case FRAME_MSG_MOUSE_HOVER: OnMouseHover(FrameMsgValue(msg)); break;
    case FRAME_MSG_MOUSE_MOVE: OnMouseMove(msg); break;
    case FRAME_MSG_MOUSE_UP: OnMouseUp(msg); break;
    case FRAME_MSG_NET_EVENT: OnNetEvent(msg); break;
    case FRAME_MSG_NOTIFY: OnNotify(msg); break;
    case FRAME_MSG_NOTIFY_SELF: OnNotifySelf(msg, (int *)out); break;
    case FRAME_MSG_RECT_CHANGED: OnRectChanged(msg); break;
    case FRAME_MSG_ANIMATE: OnAnimate(msg); break;
    case FRAME_MSG_CACHE_DRAW: OnCacheDraw(msg); break;
    case FRAME_MSG_SHOW: OnShow(FrameMsgValue(msg)); break;
    case FRAME_MSG_LAYOUT: OnLayout(msg); break;
    case FRAME_MSG_MEASURE: OnMeasure(msg); break;
    case FRAME_MSG_TEXT_READY: OnTextReady(msg); break;
    case FRAME_MSG_TIMER: OnTimer(msg); break;
    }
    // Reached for ids without a case too, so no operation can keep a message from the lower
    // classes.
    return FrameCallBaseProc(hdr, msg, out);
}
