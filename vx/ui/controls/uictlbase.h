// The screen base: every game screen, window, page and composite control
// that keeps state of its own is an object of a class derived from
// UiCtlBase, bound to exactly one frame. The frame system knows only frame
// procedures; UiCtlInstance<C> is class C's procedure. It makes C's object
// when the frame is created (heap memory of exactly C's size, zeroed, in the
// frame's class parameter slot), routes every frame message through
// UiCtlBase::Dispatch to the object's virtual operation for it and on to the
// lower classes, answers C's own messages itself, and deletes the object
// when the frame is destroyed.
//
// Use a class by naming its procedure:
//
//   class UiMyPage : public UiCtlBase {
//   public:
//       void OnCreate(void *createParam) override { ... children of m_frameId ... }
//       void OnNotify(const FrameMsgNotify *notify) override { ... }
//       // Own messages (ids from FRAME_MSG_EX): answered ahead of the
//       // dispatcher; nothing below sees them.
//       static bool OwnsMessage(u32 msgId) { return msgId == UI_MY_PAGE_MSG_SET; }
//       int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);
//       u32 m_value;
//   };
//   FrameCreate(parent, 0, code, UiCtlInstance<UiMyPage>, param, u"Page");
//
// The virtual operations keep the slot order below (0 to 30); a derived
// class may add operations after them, which the dispatcher never calls.
// Every operation of the base does nothing. Appended fields start at zero:
// the object is made in zeroed memory and default-initialised.
#pragma once

#include <new>
#include <type_traits>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

class UiCtlBase {
public:
    // Calls the slot of the header's message id with its argument, then, for
    // every message, the lower classes (FrameCallBaseProc), whose result it
    // returns. No slot can stop a message from going down.
    int Dispatch(const FrameMsgHdr &hdr, void *msg, void *out);

    /* 0 */ virtual void OnUpdate(const FrameMsgUpdate *update) {}
    /* 1 */ virtual void OnTick(const FrameMsgTick *tick) {}
    /* 2 */ virtual void OnPrePaint(const FrameMsgPrepaint *prepaint) {}
    /* 3 */ virtual void OnChar(const FrameMsgChar *ch) {}
    // Setting *refuse non-zero refuses the close.
    /* 4 */ virtual void OnCloseQuery(int *refuse) {}
    /* 5 */ virtual void OnPaint(const FrameMsgPaint *paint) {}
    // The class's create parameter (the value given to FrameCreate, or set
    // by a deriving procedure).
    /* 6 */ virtual void OnCreate(void *createParam) {}
    // Slots 7, 11 and 12 hold their places; no message calls them.
    /* 7 */ virtual void Reserved7() {}
    /* 8 */ virtual void OnDestroy() {}
    /* 9 */ virtual void OnEnable(u32 enabled) {}
    // The client insets {left, bottom, right, top} to fill.
    /* 10 */ virtual void OnQueryMargins(float *insets) {}
    /* 11 */ virtual void Reserved11(u32 value) {}
    /* 12 */ virtual void Reserved12(u32 value) {}
    /* 13 */ virtual void OnKeyDown(const FrameMsgKey *key) {}
    /* 14 */ virtual void OnKeyBindingsChanged() {}
    /* 15 */ virtual void OnLanguageChanged(const FrameMsgLanguageChanged *change) {}
    /* 16 */ virtual void OnMouseDown(const FrameMsgMouse *mouse) {}
    /* 17 */ virtual void OnMouseHover(u32 entered) {}
    /* 18 */ virtual void OnMouseMove(const FrameMsgMouse *mouse) {}
    /* 19 */ virtual void OnMouseUp(const FrameMsgMouse *mouse) {}
    /* 20 */ virtual void OnNetEvent(const FrameMsgNetEvent *event) {}
    /* 21 */ virtual void OnNotify(const FrameMsgNotify *notify) {}
    // Setting *handled non-zero marks the notification handled.
    /* 22 */ virtual void OnNotifySelf(const FrameMsgNotify *notify, int *handled) {}
    /* 23 */ virtual void OnRectChanged(const FrameMsgRectChanged *change) {}
    /* 24 */ virtual void OnAnimate(const float *elapsedSeconds) {}
    /* 25 */ virtual void OnCacheDraw(const FrameMsgCacheDraw *draw) {}
    /* 26 */ virtual void OnShow(u32 shown) {}
    /* 27 */ virtual void OnLayout(const FrameMsgLayout *layout) {}
    /* 28 */ virtual void OnMeasure(const FrameMsgMeasure *measure) {}
    /* 29 */ virtual void OnTextReady(const FrameMsgTextReady *ready) {}
    /* 30 */ virtual void OnTimer(const FrameMsgTimer *timer) {}

    // A class's own messages: none in the base. A derived class hides both.
    static bool OwnsMessage(u32 msgId) { return false; }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { return 0; }

    // The frame the object serves; set right after the object is made,
    // before any operation runs.
    FrameId m_frameId;
};

// Number of the dispatcher's slots.
constexpr u32 UI_CTL_BASE_SLOTS = 31;

// The object of the class whose procedure is running: asserts that the
// header carries a parameter slot ("hdr.param") and that it holds an object
// ("ptr"). Own-message handlers use it.
template <class C = UiCtlBase>
C *UiCtlInstanceGet(const FrameMsgHdr &hdr);

// The checks and the heap block of the template procedure.
void IUiCtlInstanceAssertEmpty(const FrameMsgHdr &hdr);
UiCtlBase *IUiCtlInstanceGet(const FrameMsgHdr &hdr);
void *IUiCtlInstanceAlloc(u32 bytes);
void IUiCtlInstanceFree(void *block);

template <class C>
C *UiCtlInstanceGet(const FrameMsgHdr &hdr) {
    return static_cast<C *>(IUiCtlInstanceGet(hdr));
}

// Class C's frame procedure. C derives from UiCtlBase.
template <class C>
int UiCtlInstance(const FrameMsgHdr &hdr, void *msg, void *out) {
    static_assert(std::is_base_of_v<UiCtlBase, C>, "a screen class derives from UiCtlBase");
    if (hdr.msgId == FRAME_MSG_CREATE) {
        IUiCtlInstanceAssertEmpty(hdr);
        C *object = new (IUiCtlInstanceAlloc(sizeof(C))) C;
        *hdr.param = (unsigned_ptr)(UiCtlBase *)object;
        object->m_frameId = hdr.frameId;
    } else if (hdr.msgId >= FRAME_MSG_EX && C::OwnsMessage(hdr.msgId)) {
        return UiCtlInstanceGet<C>(hdr)->OnOwnMessage(hdr, msg, out);
    }
    // Messages without a slot (class registration, the base query) or to a
    // frame whose object is gone are not dispatched.
    if (!hdr.param || !*hdr.param)
        return FrameCallBaseProc(hdr, msg, out);
    C *object = static_cast<C *>((UiCtlBase *)*hdr.param);
    const int result = object->Dispatch(hdr, msg, out);
    if (hdr.msgId == FRAME_MSG_DESTROY) {
        // The exact class is known here: no virtual destructor is needed.
        object->C::~C();
        IUiCtlInstanceFree(object);
        *hdr.param = 0;
    }
    return result;
}
