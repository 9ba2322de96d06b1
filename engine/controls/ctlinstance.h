// A frame procedure made from a class: CtlInstanceProc<T> keeps one T per
// frame in the class parameter slot, from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY, with a layout bound to the frame and built once after
// creation by the class's BuildLayout.
//
// T derives from CtlInstance and hides the handlers it wants:
//   static void OnClassRegister();   static void OnClassUnregister();
//   void OnCreate(void *createParam); void OnDestroy();
//   void OnMessage(const FrameMsgHdr &, void *msg, void *out); // the hooked ids
//   void OnOther(const FrameMsgHdr &, void *msg, void *out);   // every other id, own messages (70 up) included
// Every message is passed down to the next class afterwards; the procedure
// answers nothing to FRAME_MSG_QUERY_BASE, so it is the bottom class unless a
// caller subclasses it.
#pragma once

#include "engine/controls/ctllayout.h"
#include "engine/frame/frame.h"

class CtlInstance {
public:
    CtlInstance() { CLayoutInit(&m_layout); }
    virtual ~CtlInstance() = default;
    CtlInstance(const CtlInstance &) = delete;
    CtlInstance &operator=(const CtlInstance &) = delete;

    // Fills the layout with the class's nodes; the base adds none.
    virtual void BuildLayout(Ui::CLayout *layout) {}

    // The object in the header's class parameter slot.
    static CtlInstance *Get(const FrameMsgHdr &hdr);

    static void OnClassRegister() {}
    static void OnClassUnregister() {}
    void OnCreate(void *createParam) {}
    void OnDestroy() {}
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {}
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {}

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;
};

// Whether a frame message goes to a class's OnMessage (else to OnOther).
bool CtlInstanceIsHooked(u32 msgId);

// The checks of the template procedure.
void ICtlInstanceAssertNoObject(const FrameMsgHdr &hdr);
void ICtlInstanceAssertStored(const FrameMsgHdr &hdr, const CtlInstance *object);
void ICtlInstanceAssertSlot(const FrameMsgHdr &hdr);

template <class T>
int CtlInstanceProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        break;
    case FRAME_MSG_CLASS_REGISTER:
        T::OnClassRegister();
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        T::OnClassUnregister();
        break;
    case FRAME_MSG_CREATE: {
        ICtlInstanceAssertNoObject(hdr);
        T *object = new T;
        *hdr.param = (unsigned_ptr)(CtlInstance *)object;
        ICtlInstanceAssertStored(hdr, object);
        object->m_frameId = hdr.frameId;
        CLayoutSetFrame(&object->m_layout, hdr.frameId);
        object->OnCreate(*(void **)msg);
        object->BuildLayout(&object->m_layout);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            T *object = static_cast<T *>(CtlInstance::Get(hdr));
            object->OnDestroy();
            CLayoutRelease(&object->m_layout);
            delete object;
            *hdr.param = 0;
        }
        break;
    default:
        if (CtlInstanceIsHooked(hdr.msgId)) {
            static_cast<T *>(CtlInstance::Get(hdr))->OnMessage(hdr, msg, out);
        } else if (hdr.param) {
            ICtlInstanceAssertSlot(hdr);
            static_cast<T *>((CtlInstance *)*hdr.param)->OnOther(hdr, msg, out);
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
