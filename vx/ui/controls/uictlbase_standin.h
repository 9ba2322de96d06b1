// STAND-IN for the screen base class and its per-class frame procedure,
// which another branch builds; only what the drop menu's button needs:
// the object bound to its frame, the virtual operations in slot order, the
// dispatcher and the template procedure. Replaced when the branches join.
#pragma once

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framemsg.h"

class UiCtlBase {
public:
    virtual void OnUpdate(const void *) {}
    virtual void OnTick(const void *) {}
    virtual void OnPrePaint(const void *) {}
    virtual void OnChar(const void *) {}
    virtual void OnCloseQuery(int *) {}
    virtual void OnPaint(const void *) {}
    virtual void OnCreate(const void *) {}
    virtual void Reserved7() {}
    virtual void OnDestroy() {}
    virtual void OnEnable(u32) {}
    virtual void OnQueryMargins(float *) {}
    virtual void Reserved11(u32) {}
    virtual void Reserved12(u32) {}
    virtual void OnKeyDown(const void *) {}
    virtual void OnKeyBindingsChanged() {}
    virtual void OnLanguageChanged(const void *) {}
    virtual void OnMouseDown(const void *) {}
    virtual void OnMouseHover(u32) {}
    virtual void OnMouseMove(const void *) {}
    virtual void OnMouseUp(const void *) {}
    virtual void OnNetEvent(const void *) {}
    virtual void OnNotify(const void *) {}
    virtual void OnNotifySelf(const void *, int *) {}
    virtual void OnRectChanged(const void *) {}
    virtual void OnAnimate(const void *) {}
    virtual void OnCacheDraw(const void *) {}
    virtual void OnShow(u32) {}
    virtual void OnLayout(const void *) {}
    virtual void OnMeasure(void *) {}
    virtual void OnTextReady(const void *) {}
    virtual void OnTimer(const void *) {}
    virtual ~UiCtlBase() = default;

    // Calls the slot of a listed message, then passes every message on to
    // the lower classes and returns their result.
    int Dispatch(const FrameMsgHdr &hdr, void *msg, void *out);

    FrameId m_frameId = 0;
};

// The per-class frame procedure: makes the object on create, dispatches to
// it, deletes it on destroy.
template <class C>
int UiCtlInstance(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        C *obj = new C();
        obj->m_frameId = hdr.frameId;
        *hdr.param = (unsigned_ptr)static_cast<UiCtlBase *>(obj);
    }
    if (!hdr.param || !*hdr.param)
        return FrameCallBaseProc(hdr, msg, out);
    UiCtlBase *obj = (UiCtlBase *)*hdr.param;
    const int result = obj->Dispatch(hdr, msg, out);
    if (hdr.msgId == FRAME_MSG_DESTROY) {
        delete obj;
        *hdr.param = 0;
    }
    return result;
}
