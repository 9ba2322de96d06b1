// The store's previous and next buttons (see storebtn.h).
#include "vx/ui/store/storebtn.h"

#include "engine/frame/framedispatch.h"
#include "engine/frame/frameclass.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uierror.h"

namespace {

// A label shown as it stands, with no string of its own.
const char16_t *ArrowLabel(const char16_t *arrow) {
    return TextEncodeIdParams(UI_TEXT_LITERAL, TEXT_PARAM_STR1, arrow, 0);
}

int ArrowButtonProc(const FrameMsgHdr &hdr, void *msg, void *out, const char16_t *arrow) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The skinned button takes its create parameter for its label; the
        // owner's parameter (a screen's own record) is no text.
        FrameMsgQueryBase &query = *(FrameMsgQueryBase *)msg;
        *query.baseProc = UiCtlBtnProc;
        *query.baseCreateParam = (void *)ArrowLabel(arrow);
        return 0;
    }
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

} // namespace

int StoreBtnPrevProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ArrowButtonProc(hdr, msg, out, u"<");
}

int StoreBtnNextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ArrowButtonProc(hdr, msg, out, u">");
}
