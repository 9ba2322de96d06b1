/*
 * Backs the CtlInstanceProc template: it turns a header's class parameter slot into the object
 * stored there, decides which messages reach OnMessage rather than OnOther, and asserts the state
 * of the slot at each stage. The slot must be empty at FRAME_MSG_CREATE, hold the object from then
 * on, and go back to zero at FRAME_MSG_DESTROY.
 */
#include "engine/controls/ctlinstance.h"

CtlInstance *CtlInstance::Get(const FrameMsgHdr &hdr) {
    if (!hdr.param)
        AssertFail("hdr.param", __FILE__, __LINE__);
    if (!*hdr.param)
        AssertFail("*hdr.param", __FILE__, __LINE__);
    return (CtlInstance *)*hdr.param;
}

// A listed id needs a live object, because the procedure then goes through Get, which asserts on a
// missing or empty slot. An unlisted id whose header has no slot bypasses the class instead.
bool CtlInstanceIsHooked(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_PREPAINT:
    case FRAME_MSG_CHAR:
    case FRAME_MSG_CLOSE_QUERY:
    case FRAME_MSG_PAINT:
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_QUERY_MARGINS:
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_HOVER:
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_HOVER:
    case FRAME_MSG_DRAG_OVER:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP:
    case FRAME_MSG_NOTIFY:
    case FRAME_MSG_NOTIFY_SELF:
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_CACHE_DRAW:
    case FRAME_MSG_SHOW:
    case FRAME_MSG_LAYOUT:
    case FRAME_MSG_MEASURE:
    case FRAME_MSG_TEXT_READY:
    case FRAME_MSG_TIMER:
    case FRAME_MSG_UPDATE:
    case FRAME_MSG_TICK:
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
    case FRAME_MSG_LANGUAGE_CHANGED:
    case FRAME_MSG_MOUSE_OVER_CHANGED:
    case FRAME_MSG_NET_EVENT:
    case FRAME_MSG_ANIMATE:
        return true;
    default:
        return false;
    }
}

void ICtlInstanceAssertNoObject(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
}

void ICtlInstanceAssertStored(const FrameMsgHdr &hdr, const CtlInstance *ptr) {
    if (CtlInstance::Get(hdr) != ptr)
        AssertFail("Ptr(hdr) == ptr", __FILE__, __LINE__);
}

void ICtlInstanceAssertSlot(const FrameMsgHdr &hdr) {
    if (!(hdr.param == nullptr || *hdr.param != 0))
        AssertFail("hdr.param == NULL || *hdr.param != NULL", __FILE__, __LINE__);
}
