// The screen base's dispatcher and the checks of its template procedure.
#include "vx/ui/controls/uictlbase.h"

#include <cstring>

// Turns a frame message into a call of the matching virtual operation, and holds the checks and
// the heap block behind the template procedure. On create, that procedure asserts an empty slot,
// allocates a zeroed block and constructs the object in it. From then on the object is read back
// from the slot, until destroy runs its destructor and frees the block. Dispatch casts the untyped
// argument by message id alone, so a sender has to pass the type its id implies.
int UiCtlBase::Dispatch(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_UPDATE:
        OnUpdate((const FrameMsgUpdate *)msg);
        break;
    case FRAME_MSG_TICK:
        OnTick((const FrameMsgTick *)msg);
        break;
    case FRAME_MSG_PREPAINT:
        OnPrePaint((const FrameMsgPrepaint *)msg);
        break;
    case FRAME_MSG_CHAR:
        OnChar((const FrameMsgChar *)msg);
        break;
    case FRAME_MSG_CLOSE_QUERY:
        OnCloseQuery((int *)out);
        break;
    case FRAME_MSG_PAINT:
        OnPaint((const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_CREATE:
        // The argument points at a cell holding the create parameter, so one level is taken off
        // here. A null argument gives the operation a null parameter.
        OnCreate(msg ? *(void **)msg : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy();
        break;
    case FRAME_MSG_ENABLE:
        OnEnable(FrameMsgValue(msg));
        break;
    case FRAME_MSG_QUERY_MARGINS:
        OnQueryMargins((float *)out);
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown((const FrameMsgKey *)msg);
        break;
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
        OnKeyBindingsChanged();
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged((const FrameMsgLanguageChanged *)msg);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        OnMouseDown((const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_HOVER:
        OnMouseHover(FrameMsgValue(msg));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        OnMouseMove((const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP:
        OnMouseUp((const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_NET_EVENT:
        OnNetEvent((const FrameMsgNetEvent *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify((const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_NOTIFY_SELF:
        OnNotifySelf((const FrameMsgNotify *)msg, (int *)out);
        break;
    case FRAME_MSG_RECT_CHANGED:
        OnRectChanged((const FrameMsgRectChanged *)msg);
        break;
    case FRAME_MSG_ANIMATE:
        OnAnimate((const float *)msg);
        break;
    case FRAME_MSG_CACHE_DRAW:
        OnCacheDraw((const FrameMsgCacheDraw *)msg);
        break;
    case FRAME_MSG_SHOW:
        OnShow(FrameMsgValue(msg));
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout((const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure((const FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady((const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_TIMER:
        OnTimer((const FrameMsgTimer *)msg);
        break;
    }
    // The lower classes run after the operation, so on destroy OnDestroy comes before their own
    // teardown. Ids without a case go straight here.
    return FrameCallBaseProc(hdr, msg, out);
}

// Runs before the object is made. A slot that is already filled would be overwritten and its
// object lost.
void IUiCtlInstanceAssertEmpty(const FrameMsgHdr &hdr) {
    if (!hdr.param)
        AssertFail("hdr.param", __FILE__, __LINE__);
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
}

// The slot holds a UiCtlBase pointer, not a pointer to the derived class; callers cast down from
// it.
UiCtlBase *IUiCtlInstanceGet(const FrameMsgHdr &hdr) {
    if (!hdr.param)
        AssertFail("hdr.param", __FILE__, __LINE__);
    UiCtlBase *ptr = (UiCtlBase *)*hdr.param;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

void *IUiCtlInstanceAlloc(u32 bytes) {
    void *block = MemAlloc(bytes, 0, __FILE__, __LINE__);
    // The zeroing has to come before the constructor runs in this block, since it would wipe the
    // virtual table pointer afterwards.
    memset(block, 0, bytes);
    return block;
}

// Gives back memory only. The caller has to run the destructor first.
void IUiCtlInstanceFree(void *block) {
    MemFree(block);
}
