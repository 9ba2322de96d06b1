// The shell's shared control classes (see uisharedctl.h).
#include "vx/ui/uisharedctl.h"

#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"

namespace {

// The base query of a shared class: its styles on the frame, its base and
// its text as the base's create parameter.
int SharedClass(const FrameMsgHdr &hdr, void *msg, void *out, FrameProc base, u32 styles, u32 textId) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.styles |= styles;
        *q.baseProc = base;
        *q.baseCreateParam = (void *)TextEncodeId(textId);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace

int UiBtnCancelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return SharedClass(hdr, msg, out, UiCtlBtnProc, UI_BTN_CANCEL_STYLES, UI_BTN_CANCEL_TEXT);
}

int UiBtnNextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return SharedClass(hdr, msg, out, UiCtlBtnProc, UI_BTN_NEXT_STYLES, UI_BTN_NEXT_TEXT);
}

int UiBtnPrevProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return SharedClass(hdr, msg, out, UiCtlBtnProc, UI_BTN_PREV_STYLES, UI_BTN_PREV_TEXT);
}

int UiTopBarTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return SharedClass(hdr, msg, out, UiCtlHeadingProc, UI_TOP_BAR_TEXT_STYLES, UI_TOP_BAR_TEXT);
}
